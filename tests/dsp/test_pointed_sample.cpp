// A sample played from the host's own block (ZAVI_OPENMEMORY_POINT) has no spare frames around
// its data. Played with every interpolation, looping, ping-pong, one-shot and backwards, it must
// never read outside the block, and must sound as the same data loaded as a copy.
#include "master_tap.h"
#include "zavi.h"
#include "zavi_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr unsigned kBlock = 256;
constexpr int kFrames = 37; // short enough that every block crosses the ends many times

struct Case
{
    const char *name;
    ZAVI_SOUND_FORMAT format;
    int channels;
    ZAVI_MODE loop;
    float speed;        // of the sound's own rate; negative plays backwards
    unsigned loopStart; // frames; the loop always ends with the data
};

class PointedSampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
    }
    void TearDown() override
    {
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        }
    }

    void init(int method) { ASSERT_EQ(initCapturing(mSystem, method), ZAVI_OK); }

    // Plays block, raw PCM of the case's format, for a few mix blocks and returns the mix.
    std::vector<float> play(const Case &c, const std::vector<uint8_t> &block, ZAVI_MODE memoryMode)
    {
        ZAVI_CREATESOUNDEXINFO exinfo = {};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(block.size());
        exinfo.numchannels = c.channels;
        exinfo.defaultfrequency = kRate;
        exinfo.format = c.format;
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(mSystem, reinterpret_cast<const char *>(block.data()),
                                          memoryMode | ZAVI_OPENRAW | ZAVI_CREATESAMPLE, &exinfo, &sound),
                  ZAVI_OK);
        if (!sound)
        {
            return {};
        }
        if (c.loop != ZAVI_LOOP_OFF)
        {
            // The loop points first: the copy lays out its spare frames once, for this loop.
            EXPECT_EQ(ZAVI_Sound_SetLoopPoints(sound, c.loopStart, ZAVI_TIMEUNIT_PCM, kFrames - 1, ZAVI_TIMEUNIT_PCM),
                      ZAVI_OK);
            EXPECT_EQ(ZAVI_Sound_SetMode(sound, c.loop), ZAVI_OK);
        }
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetFrequency(channel, float(kRate) * c.speed), ZAVI_OK);
        if (c.speed < 0)
        {
            EXPECT_EQ(ZAVI_Channel_SetPosition(channel, kFrames - 1, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        }
        gMasterCaptured.clear();
        EXPECT_EQ(ZAVI_Channel_SetPaused(channel, false), ZAVI_OK);
        for (int i = 0; i < 6; i++)
        {
            EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        return gMasterCaptured;
    }

    ZAVI_SYSTEM *mSystem = nullptr;
};

// Loud full-scale noise-like data with no zero crossings at the ends, so that a frame read as
// anything but what a loaded sample holds there shows in the mix.
std::vector<uint8_t> pcm(ZAVI_SOUND_FORMAT format, int channels)
{
    const size_t samples = size_t(kFrames) * size_t(channels);
    const size_t width = format == ZAVI_SOUND_FORMAT_PCM8 ? 1 : format == ZAVI_SOUND_FORMAT_PCM16 ? 2 : 4;
    std::vector<uint8_t> bytes;
    bytes.reserve(samples * width); // exactly: the first byte past the data is outside the allocation
    for (size_t i = 0; i < samples; i++)
    {
        const double v = 0.9 * std::sin(double(i) * 2.39996 + 0.7);
        if (format == ZAVI_SOUND_FORMAT_PCM8)
        {
            bytes.push_back(uint8_t(int8_t(std::lround(v * 127))));
        }
        else if (format == ZAVI_SOUND_FORMAT_PCM16)
        {
            const int16_t s = int16_t(std::lround(v * 32767));
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&s), reinterpret_cast<const uint8_t *>(&s) + 2);
        }
        else
        {
            const float s = float(v);
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&s), reinterpret_cast<const uint8_t *>(&s) + 4);
        }
    }
    return bytes;
}

TEST_F(PointedSampleTest, PlaysInsideTheHostsBlockAndSoundsAsALoadedCopy)
{
    const Case cases[] = {
        {"16-bit mono loop", ZAVI_SOUND_FORMAT_PCM16, 1, ZAVI_LOOP_NORMAL, 0.77f, 0},
        {"16-bit stereo loop from the middle", ZAVI_SOUND_FORMAT_PCM16, 2, ZAVI_LOOP_NORMAL, 1.31f, 11},
        {"8-bit mono ping-pong", ZAVI_SOUND_FORMAT_PCM8, 1, ZAVI_LOOP_BIDI, 0.61f, 5},
        {"8-bit stereo one-shot", ZAVI_SOUND_FORMAT_PCM8, 2, ZAVI_LOOP_OFF, 0.43f, 0},
        {"float stereo loop", ZAVI_SOUND_FORMAT_PCMFLOAT, 2, ZAVI_LOOP_NORMAL, 0.29f, 0},
        {"float mono one-shot", ZAVI_SOUND_FORMAT_PCMFLOAT, 1, ZAVI_LOOP_OFF, 1.0f, 0},
        {"16-bit stereo loop backwards", ZAVI_SOUND_FORMAT_PCM16, 2, ZAVI_LOOP_NORMAL, -0.53f, 0},
        {"float mono one-shot backwards", ZAVI_SOUND_FORMAT_PCMFLOAT, 1, ZAVI_LOOP_OFF, -0.71f, 0},
    };
    for (int method :
         {ZAVI_DSP_RESAMPLER_NOINTERP, ZAVI_DSP_RESAMPLER_LINEAR, ZAVI_DSP_RESAMPLER_CUBIC, ZAVI_DSP_RESAMPLER_SPLINE})
    {
        init(method);
        for (const Case &c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            // Exactly the data's size, from the ordinary heap: a read past either end is caught.
            const std::vector<uint8_t> host = pcm(c.format, c.channels);
            const std::vector<float> pointed = play(c, host, ZAVI_OPENMEMORY_POINT);
            // Loading reads raw 8-bit data as unsigned and keeps it signed; pointing plays the
            // bytes as they stand, so the copy is given the same values unsigned.
            std::vector<uint8_t> copy = host;
            for (uint8_t &b : copy)
            {
                b = c.format == ZAVI_SOUND_FORMAT_PCM8 ? uint8_t(b ^ 0x80) : b;
            }
            const std::vector<float> loaded = play(c, copy, ZAVI_OPENMEMORY);
            ASSERT_GE(pointed.size(), size_t(6 * kBlock));
            ASSERT_EQ(pointed.size(), loaded.size());
            size_t heard = 0;
            for (size_t i = 0; i < pointed.size(); i++)
            {
                ASSERT_TRUE(std::isfinite(pointed[i])) << i;
                // Runs split at the ends may round the last bit otherwise than one long run.
                ASSERT_NEAR(pointed[i], loaded[i], 1e-6f) << i;
                heard += pointed[i] != 0.0f;
            }
            EXPECT_GE(heard, size_t(kFrames));
        }
        ASSERT_EQ(ZAVI_System_Close(mSystem), ZAVI_OK);
    }
}
} // namespace
