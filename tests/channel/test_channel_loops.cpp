// A finite loop heard at the master group's head: a sample played at the mixer rate runs its
// loop the number of times asked and then plays its own frames after the loop to its end, with
// every interpolation, mono and stereo, 16-bit and float. Each expected frame is the sample's.
#include "master_tap.h"
#include "raw_sound.h"
#include "zavi.h"
#include "zavi_dsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr unsigned kBlock = 256;

// A value for every sample that no other sample of the sound repeats, exact in 16 bits.
int16_t sampleValue(uint32_t frame, int channel)
{
    return int16_t(int32_t((frame * 37u + uint32_t(channel) * 20011u) % 60000u) - 30000);
}
float heard(uint32_t frame, int channel) { return float(sampleValue(frame, channel)) / 32768.0f; }

struct Loop
{
    uint32_t frames;
    uint32_t start;
    uint32_t end; // inclusive
};

// Plays the sound once with loop count 2 and returns the captured mix.
std::vector<float> playLooped(int method, ZAVI_SOUND_FORMAT format, int channels, const Loop &loop, int blocks)
{
    ZAVI_SYSTEM *system = nullptr;
    EXPECT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetSoftwareFormat(system, kRate,
                                            channels == 1 ? ZAVI_SPEAKERMODE_MONO : ZAVI_SPEAKERMODE_STEREO, 0),
              ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetDSPBufferSize(system, kBlock, 4), ZAVI_OK);
    EXPECT_EQ(initCapturing(system, method), ZAVI_OK);

    ZAVI_SOUND *sound = nullptr;
    if (format == ZAVI_SOUND_FORMAT_PCM16)
    {
        std::vector<int16_t> samples;
        for (uint32_t n = 0; n < loop.frames; n++)
        {
            for (int c = 0; c < channels; c++)
            {
                samples.push_back(sampleValue(n, c));
            }
        }
        EXPECT_EQ(createRawSample(system, samples, channels, kRate, format, ZAVI_LOOP_NORMAL, &sound), ZAVI_OK);
    }
    else
    {
        std::vector<float> samples;
        for (uint32_t n = 0; n < loop.frames; n++)
        {
            for (int c = 0; c < channels; c++)
            {
                samples.push_back(heard(n, c));
            }
        }
        EXPECT_EQ(createRawSample(system, samples, channels, kRate, format, ZAVI_LOOP_NORMAL, &sound), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_Sound_SetLoopPoints(sound, loop.start, ZAVI_TIMEUNIT_PCM, loop.end, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_SetLoopCount(sound, 2), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    gMasterCaptured.clear();
    EXPECT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, false, &channel), ZAVI_OK);
    for (int i = 0; i < blocks; i++)
    {
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    return gMasterCaptured;
}
} // namespace

TEST(FiniteLoop, PlaysTheLoopCountPlusOneTimesAndThenTheSamplesOwnFramesToItsEnd)
{
    const Loop loops[] = {{300, 100, 199}, {3500, 1000, 2999}};
    for (int method :
         {ZAVI_DSP_RESAMPLER_NOINTERP, ZAVI_DSP_RESAMPLER_LINEAR, ZAVI_DSP_RESAMPLER_CUBIC, ZAVI_DSP_RESAMPLER_SPLINE})
    {
        for (ZAVI_SOUND_FORMAT format : {ZAVI_SOUND_FORMAT_PCM16, ZAVI_SOUND_FORMAT_PCMFLOAT})
        {
            for (int channels : {1, 2})
            {
                for (const Loop &loop : loops)
                {
                    SCOPED_TRACE(testing::Message() << "method " << method << ", format " << format << ", " << channels
                                                    << " channels, loop " << loop.start << ".." << loop.end);
                    // The frames a listener hears: up to the loop's end, the loop twice more,
                    // then the rest of the sample.
                    std::vector<uint32_t> frames;
                    for (uint32_t n = 0; n <= loop.end; n++)
                    {
                        frames.push_back(n);
                    }
                    for (int pass = 0; pass < 2; pass++)
                    {
                        for (uint32_t n = loop.start; n <= loop.end; n++)
                        {
                            frames.push_back(n);
                        }
                    }
                    for (uint32_t n = loop.end + 1; n < loop.frames; n++)
                    {
                        frames.push_back(n);
                    }
                    const int blocks = int(frames.size() / kBlock) + 3;
                    const std::vector<float> out = playLooped(method, format, channels, loop, blocks);
                    ASSERT_GE(out.size(), size_t(blocks) * kBlock * size_t(channels));
                    for (size_t i = 0; i < frames.size(); i++)
                    {
                        for (int c = 0; c < channels; c++)
                        {
                            ASSERT_EQ(out[i * size_t(channels) + size_t(c)], heard(frames[i], c))
                                << "output frame " << i << " (sample frame " << frames[i] << "), channel " << c;
                        }
                    }
                    for (size_t i = frames.size() * size_t(channels); i < out.size(); i++)
                    {
                        ASSERT_EQ(out[i], 0.0f) << "after the end, sample " << i;
                    }
                }
            }
        }
    }
}
