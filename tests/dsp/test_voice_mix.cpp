// Voices that play a sample straight through their fader into a group are resampled, spread by
// their mix matrix and added into the group's sum. What the master group hears must be each
// voice's linear interpolation of its sample at its own step, times its matrix and volume,
// summed: worked out here from the samples, at every block size, and after the levels, meters
// and effects of a voice change between blocks.
#include "master_tap.h"
#include "raw_sound.h"
#include "zavi.h"
#include "zavi_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kFrames = 48000; // one second of source: no voice reaches its end in a test

struct Voice
{
    float speed; // of the output rate
    float left;
    float right;
    int seed;
};

// A source of its own for each voice: two sines and a slow ramp, so that a voice heard in the
// place of another, or at another position, is told apart.
std::vector<int16_t> sourceOf(int seed)
{
    std::vector<int16_t> samples(kFrames);
    for (int i = 0; i < kFrames; i++)
    {
        const double t = double(i) / kRate;
        const double value = 0.4 * std::sin(2.0 * std::numbers::pi * (220.0 + 37.0 * seed) * t) +
                             0.3 * std::sin(2.0 * std::numbers::pi * (1500.0 + 111.0 * seed) * t + seed) +
                             0.2 * (t - 0.5);
        samples[size_t(i)] = int16_t(std::lround(value * 32767.0));
    }
    return samples;
}

// The voice's step in 32.32 frames an output frame, as the source works it out: in single
// precision, truncated.
uint64_t stepOf(const Voice &voice)
{
    const float frequency = float(kRate) * voice.speed;
    return uint64_t(frequency / float(kRate) * 4294967296.0f);
}

// One voice's linear interpolation of its source, from position 0, over frames output frames.
std::vector<double> interpolated(const std::vector<int16_t> &samples, uint64_t step, size_t frames)
{
    std::vector<double> out(frames);
    uint64_t position = 0;
    for (size_t f = 0; f < frames; f++)
    {
        const size_t i = size_t(position >> 32);
        const double t = double(uint32_t(position)) / 4294967296.0;
        out[f] = (samples[i] * (1.0 - t) + samples[i + 1] * t) / 32768.0;
        position += step;
    }
    return out;
}

class VoiceMixTest : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        gMasterCaptured.clear();
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, GetParam(), 4), ZAVI_OK);
        ASSERT_EQ(initCapturing(mSystem, ZAVI_DSP_RESAMPLER_LINEAR), ZAVI_OK);
    }
    void TearDown() override
    {
        for (ZAVI_SOUND *sound : mSounds)
        {
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        }
    }

    // Starts the voices, each through its own matrix, all in the same block.
    void play(const std::vector<Voice> &voices)
    {
        for (const Voice &voice : voices)
        {
            mSources.push_back(sourceOf(voice.seed));
            ZAVI_SOUND *sound = nullptr;
            ASSERT_EQ(createRawSample(mSystem, mSources.back(), 1, kRate, ZAVI_SOUND_FORMAT_PCM16,
                                      ZAVI_LOOP_OFF | ZAVI_2D, &sound),
                      ZAVI_OK);
            mSounds.push_back(sound);
            ZAVI_CHANNEL *channel = nullptr;
            ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
            ASSERT_EQ(ZAVI_Channel_SetFrequency(channel, float(kRate) * voice.speed), ZAVI_OK);
            setGains(channel, voice.left, voice.right);
            mChannels.push_back(channel);
        }
        for (ZAVI_CHANNEL *channel : mChannels)
        {
            ASSERT_EQ(ZAVI_Channel_SetPaused(channel, false), ZAVI_OK);
        }
    }

    static void setGains(ZAVI_CHANNEL *channel, float left, float right)
    {
        float column[2] = {left, right};
        ASSERT_EQ(ZAVI_Channel_SetMixMatrix(channel, column, 2, 1, 0), ZAVI_OK);
    }

    void mix(int blocks)
    {
        for (int b = 0; b < blocks; b++)
        {
            ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
    }

    size_t framesMixed() const { return gMasterCaptured.size() / 2; }

    // Each heard frame against the sum of the voices, voice v weighed from frame weights[v].from
    // on by weights[v].left and .right; the 64 frames from each frame in ramps are left out.
    struct Weight
    {
        size_t from;
        float left;
        float right;
    };
    void expectHeard(const std::vector<Voice> &voices, const std::vector<std::vector<Weight>> &weights,
                     const std::vector<size_t> &ramps)
    {
        const size_t frames = framesMixed();
        std::vector<double> expected(2 * frames, 0.0);
        for (size_t v = 0; v < voices.size(); v++)
        {
            const std::vector<double> y = interpolated(mSources[v], stepOf(voices[v]), frames);
            for (size_t f = 0; f < frames; f++)
            {
                Weight w = {0, voices[v].left, voices[v].right};
                for (const Weight &change : weights[v])
                {
                    if (f >= change.from)
                    {
                        w = change;
                    }
                }
                expected[2 * f] += y[f] * w.left;
                expected[2 * f + 1] += y[f] * w.right;
            }
        }
        int reported = 0;
        for (size_t s = 0; s < 2 * frames && reported < 5; s++)
        {
            bool ramping = false;
            for (size_t ramp : ramps)
            {
                ramping = ramping || (s / 2 >= ramp && s / 2 < ramp + 64);
            }
            if (!ramping && std::fabs(gMasterCaptured[s] - expected[s]) > 2e-5)
            {
                ADD_FAILURE() << "frame " << s / 2 << " channel " << s % 2 << ": heard " << gMasterCaptured[s]
                              << ", expected " << expected[s];
                reported++;
            }
        }
    }

    ZAVI_SYSTEM *mSystem = nullptr;
    std::vector<std::vector<int16_t>> mSources;
    std::vector<ZAVI_SOUND *> mSounds;
    std::vector<ZAVI_CHANNEL *> mChannels;
};

const std::vector<Voice> kVoices = {
    {0.75f, 0.9f, 0.1f, 1},
    {0.9187f, 0.5f, 0.5f, 2},
    {1.0f, 0.2f, 0.7f, 3},
    {1.25f, -0.3f, 0.6f, 4},
};

TEST_P(VoiceMixTest, VoicesAddTheirInterpolatedSamplesThroughTheirMatrices)
{
    play(kVoices);
    mix(int(4096 / GetParam()));
    ASSERT_EQ(framesMixed(), 4096u);
    expectHeard(kVoices, std::vector<std::vector<Weight>>(kVoices.size()), {});
}

// A change lands at the start of the next block and ramps over 64 frames; from then on the
// voice is heard at its new level. A meter or an effect that passes the sound unchanged changes
// nothing that is heard.
TEST_P(VoiceMixTest, ChangesBetweenBlocksAreHeardFromTheirBlockOn)
{
    play(kVoices);
    const unsigned block = GetParam();
    const auto blocksFor = [block](size_t frames) { return int(frames / block); };
    std::vector<std::vector<Weight>> weights(kVoices.size());

    mix(blocksFor(512));
    setGains(mChannels[0], 0.25f, 0.75f);
    weights[0].push_back({framesMixed(), 0.25f, 0.75f});
    ZAVI_DSP *fader = nullptr;
    ASSERT_EQ(ZAVI_Channel_GetDSP(mChannels[1], ZAVI_CHANNELCONTROL_DSP_HEAD, &fader), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetMeteringEnabled(fader, true, true), ZAVI_OK);
    const size_t firstChange = framesMixed();

    mix(blocksFor(512));
    ASSERT_EQ(ZAVI_DSP_SetMeteringEnabled(fader, false, false), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetVolume(mChannels[2], 0.5f), ZAVI_OK);
    weights[2].push_back({framesMixed(), 0.1f, 0.35f});
    ZAVI_DSP *gain = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_FADER, &gain), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(mChannels[3], 1, gain), ZAVI_OK);
    const size_t secondChange = framesMixed();

    mix(blocksFor(512));
    ASSERT_EQ(ZAVI_Channel_RemoveDSP(mChannels[3], gain), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_Release(gain), ZAVI_OK);
    mix(blocksFor(512));

    ASSERT_EQ(framesMixed(), 2048u);
    expectHeard(kVoices, weights, {firstChange, secondChange});
}

INSTANTIATE_TEST_SUITE_P(Blocks, VoiceMixTest, ::testing::Values(16u, 64u, 512u),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                             return std::to_string(info.param) + "Frames";
                         });
} // namespace
