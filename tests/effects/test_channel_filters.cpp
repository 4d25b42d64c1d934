// A channel's own filters and reverb sends, heard in the rendered mix: tones played through the
// C interface into the non-real-time WAV writer, their levels read back and compared with the
// cut-offs that the low-pass gain and the distance filter set.
#include "raw_sound.h"
#include "test_wav.h"
#include "zavi.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr unsigned kBlock = 256;
constexpr int kFloatDriver = 4;

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

class ChannelFilters : public ::testing::Test
{
protected:
    void SetUp() override { mDir = zavi_test::workDir("channel_filters"); }

    // Starts a stereo float system with the channels' low-pass and distance filters.
    void start(const std::string &name)
    {
        mPath = (mDir / (name + ".wav")).string();
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDriver(mSystem, kFloatDriver), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, mRate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 16, ZAVI_INIT_CHANNEL_DISTANCEFILTER | ZAVI_INIT_STREAM_FROM_UPDATE,
                                   const_cast<char *>(mPath.c_str())),
                  ZAVI_OK);
    }

    // A looping mono float sound of one second, a whole number of periods of the frequency, or
    // of length frames of noise followed by silence when frequency is 0.
    ZAVI_SOUND *sound(double frequency, int frames, bool loop)
    {
        std::vector<float> samples(size_t(frames), 0.0f);
        uint32_t noise = 12345;
        for (int i = 0; i < frames; i++)
        {
            if (frequency > 0)
            {
                samples[size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / mRate));
            }
            else if (i < frames / 4)
            {
                noise = noise * 1664525u + 1013904223u;
                samples[size_t(i)] = float(int32_t(noise) / 4294967296.0);
            }
        }
        ZAVI_SOUND *made = nullptr;
        EXPECT_EQ(
            createRawSample(mSystem, samples, 1, mRate, ZAVI_SOUND_FORMAT_PCMFLOAT, loop ? ZAVI_LOOP_NORMAL : 0, &made),
            ZAVI_OK);
        return made;
    }

    void mix(int blocks)
    {
        for (int i = 0; i < blocks; i++)
        {
            ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
    }

    // Releases the system and reads the file back.
    Wav finish()
    {
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        return readWav(mPath);
    }

    // RMS of the left channel over frames [from, to).
    static double rms(const Wav &wav, size_t from, size_t to)
    {
        double sum = 0;
        to = std::min(to, wav.frames());
        for (size_t f = from; f < to; f++)
        {
            sum += double(wav.sample(f, 0)) * wav.sample(f, 0);
        }
        return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    }

    // The steady level of a looping tone on one channel, set up by configure.
    template <class Configure> double toneLevel(const std::string &name, double frequency, Configure configure)
    {
        start(name);
        ZAVI_SOUND *tone = sound(frequency, mRate, true);
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, tone, nullptr, true, &channel), ZAVI_OK);
        configure(channel);
        EXPECT_EQ(ZAVI_Channel_SetPaused(channel, 0), ZAVI_OK);
        mix(40);
        const Wav wav = finish();
        // Past the ramps and the filters' settling: the last 20 blocks.
        return rms(wav, 20 * kBlock, 40 * kBlock);
    }

    std::filesystem::path mDir;
    std::string mPath;
    ZAVI_SYSTEM *mSystem = nullptr;
    int mRate = kRate;
};

// Low-pass gain g puts the channel's low-pass (two one-pole sections) at 22050 g^2 Hz: 220.5 Hz
// for g = 0.1, which leaves 100 Hz nearly whole (about -1.6 dB) and takes 8 kHz down by far more
// than 20 dB.
TEST_F(ChannelFilters, LowPassGainCutsHighTonesAndKeepsLowOnes)
{
    auto none = [](ZAVI_CHANNEL *) {};
    auto lowPass = [](ZAVI_CHANNEL *channel) { EXPECT_EQ(ZAVI_Channel_SetLowPassGain(channel, 0.1f), ZAVI_OK); };
    const double lowOpen = toneLevel("low_open", 100, none);
    const double lowCut = toneLevel("low_cut", 100, lowPass);
    const double highOpen = toneLevel("high_open", 8000, none);
    const double highCut = toneLevel("high_cut", 8000, lowPass);
    ASSERT_GT(lowOpen, 0.1);
    ASSERT_GT(highOpen, 0.1);
    EXPECT_GT(decibels(lowCut / lowOpen), -3.0);
    EXPECT_LT(decibels(highCut / highOpen), -20.0);
}

// The channel's low-pass is tuned for the mixer's own rate. At 16000 Hz a low-pass gain that puts
// the cutoff at 2000 Hz gives each one-pole section c = dt / (RC + dt) = 0.43990; a 1000 Hz tone
// then keeps |c / (1 - (1 - c) e^-jw)|^2 of its level, w = 2 pi 1000 / 16000: -3.17 dB. Tuned for
// 48000 Hz instead, the same cutoff would take it down by 11.6 dB.
TEST_F(ChannelFilters, TheLowPassIsTunedForTheMixersRate)
{
    mRate = 16000;
    const double cutoff = 2000.0, frequency = 1000.0;
    const double dt = 1.0 / mRate, rc = 1.0 / (2.0 * std::numbers::pi * cutoff);
    const double c = dt / (rc + dt);
    const double w = 2.0 * std::numbers::pi * frequency / mRate;
    const double section = c / std::sqrt(1.0 - 2.0 * (1.0 - c) * std::cos(w) + (1.0 - c) * (1.0 - c));
    const float gain = float(std::sqrt(cutoff / 22050.0));
    const double open = toneLevel("rate_open", frequency, [](ZAVI_CHANNEL *) {});
    const double cut = toneLevel("rate_cut", frequency, [gain](ZAVI_CHANNEL *channel) {
        EXPECT_EQ(ZAVI_Channel_SetLowPassGain(channel, gain), ZAVI_OK);
    });
    ASSERT_GT(open, 0.1);
    EXPECT_NEAR(decibels(cut / open), decibels(section * section), 0.1);
}

// The full custom distance filter (level 1) around a 1000 Hz centre: the high-pass at 1000 Hz
// (first order: 100 Hz about -20 dB) and the low-pass at 1000 Hz (8 kHz about -36 dB); the
// centre itself loses about 9 dB, three at each of the three sections.
TEST_F(ChannelFilters, TheDistanceFilterLeavesABandAroundItsCentre)
{
    auto place = [](ZAVI_CHANNEL *channel, bool custom) {
        ASSERT_EQ(ZAVI_Channel_SetMode(channel, ZAVI_3D), ZAVI_OK);
        const ZAVI_VECTOR ahead = {0.0f, 0.0f, 0.5f};
        ASSERT_EQ(ZAVI_Channel_Set3DAttributes(channel, &ahead, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_Channel_Set3DDistanceFilter(channel, custom, 1.0f, 1000.0f), ZAVI_OK);
    };
    for (const double frequency : {100.0, 1000.0, 8000.0})
    {
        const std::string tag = std::to_string(int(frequency));
        const double open = toneLevel("distance_open_" + tag, frequency, [&](ZAVI_CHANNEL *c) { place(c, false); });
        const double filtered = toneLevel("distance_" + tag, frequency, [&](ZAVI_CHANNEL *c) { place(c, true); });
        ASSERT_GT(open, 0.05) << frequency;
        const double change = decibels(filtered / open);
        if (frequency == 1000.0)
        {
            EXPECT_GT(change, -12.0) << frequency;
            EXPECT_LT(change, -6.0) << frequency;
        }
        else
        {
            EXPECT_LT(change, -15.0) << frequency;
        }
    }
}

// A burst of noise sent to reverb instance 0 leaves a tail after it ends; with the channel's send
// level at 0 the mix is silent once the burst is over.
TEST_F(ChannelFilters, ReverbSendsLeaveATailAfterTheSound)
{
    auto tail = [this](const std::string &name, float wet) {
        start(name);
        ZAVI_REVERB_PROPERTIES properties = {1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, 0};
        EXPECT_EQ(ZAVI_System_SetReverbProperties(mSystem, 0, &properties), ZAVI_OK);
        // 4096 frames: a quarter of noise, then silence; played once.
        ZAVI_SOUND *burst = sound(0, 4096, false);
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, burst, nullptr, true, &channel), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetReverbProperties(channel, 0, wet), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetPaused(channel, 0), ZAVI_OK);
        mix(60);
        const Wav wav = finish();
        // From 20 blocks on the sound has long ended (16 blocks): only a reverb can be heard.
        return std::make_pair(rms(wav, 0, 4 * kBlock), rms(wav, 20 * kBlock, 60 * kBlock));
    };
    const auto [wetBurst, wetTail] = tail("send_on", 1.0f);
    const auto [dryBurst, dryTail] = tail("send_off", 0.0f);
    ASSERT_GT(dryBurst, 0.05);
    ASSERT_GT(wetBurst, 0.05);
    EXPECT_LT(dryTail, 1e-6);
    EXPECT_GT(wetTail, 1e-3);
}
} // namespace
