// music_fixture.h: a system on the non-real-time output that opens modules from memory and reads
// their PCM through the public interface, and the measures the tests take of it: a note's level,
// and its playback rate from a sawtooth sample, whose value gives the sample position directly.
#ifndef ZAVI_TEST_MUSIC_FIXTURE_H
#define ZAVI_TEST_MUSIC_FIXTURE_H

#include "music_bytes.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zavi_test
{
constexpr int kMixRate = 48000;
// Samples per tick at 125 BPM: 48000 / (125 x 0.4).
constexpr int kTick = 960;

// The left channel's gain of a pan in -1..1 (constant power).
inline float leftGain(float pan) { return std::sqrt(1.0f - (pan + 1.0f) * 0.5f); }
inline float rightGain(float pan) { return std::sqrt((pan + 1.0f) * 0.5f); }

class MusicSystem : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override
    {
        for (ZAVI_SOUND *sound : mSounds)
        {
            ZAVI_Sound_Release(sound);
        }
        if (mSystem)
        {
            ZAVI_System_Release(mSystem);
        }
    }

    // Opens bytes as a sound; the result of the open.
    ZAVI_RESULT open(const std::vector<uint8_t> &bytes, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(bytes.size());
        *sound = nullptr;
        const ZAVI_RESULT result = ZAVI_System_CreateSound(mSystem, reinterpret_cast<const char *>(bytes.data()),
                                                           ZAVI_OPENMEMORY | mode, &info, sound);
        if (result == ZAVI_OK)
        {
            mSounds.push_back(*sound);
        }
        return result;
    }
    ZAVI_SOUND *openStream(const std::vector<uint8_t> &bytes, ZAVI_MODE mode = 0)
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(bytes, ZAVI_CREATESTREAM | mode, &sound), ZAVI_OK);
        // The stream has decoded its first block ahead: reading starts over from the song's start.
        if (sound)
        {
            EXPECT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
        }
        return sound;
    }
    // The next frames stereo frames of a stream.
    static std::vector<float> render(ZAVI_SOUND *sound, int frames)
    {
        std::vector<float> pcm(size_t(frames) * 2);
        unsigned int read = 0;
        EXPECT_EQ(ZAVI_Sound_ReadData(sound, pcm.data(), unsigned(pcm.size() * sizeof(float)), &read), ZAVI_OK);
        EXPECT_EQ(read, pcm.size() * sizeof(float));
        return pcm;
    }
    static unsigned int length(ZAVI_SOUND *sound, ZAVI_TIMEUNIT unit = ZAVI_TIMEUNIT_PCM)
    {
        unsigned int value = 0;
        EXPECT_EQ(ZAVI_Sound_GetLength(sound, &value, unit), ZAVI_OK);
        return value;
    }
    // A module's cells (records of row, channel and cell) written into its first pattern, and
    // the first ticks ticks of it played as a stream.
    template <class Module, class Cells> std::vector<float> playRows(Module module, const Cells &cells, int ticks)
    {
        for (const auto &c : cells)
        {
            module.set(0, c.row, c.channel, c.cell);
        }
        ZAVI_SOUND *sound = openStream(module.bytes());
        return sound ? render(sound, ticks * kTick) : std::vector<float>();
    }
    // The length in samples of a module opened for its exact length.
    template <class Module> unsigned int exactLength(const Module &module)
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(module.bytes(), ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
        return sound ? length(sound) : 0;
    }
    // Each header field of a good file patched to a 16-bit little-endian value, one at a time,
    // fails the open.
    struct HeaderPatch
    {
        const char *name;
        size_t offset;
        uint16_t value;
    };
    void expectRefused(const std::vector<uint8_t> &good, const std::vector<HeaderPatch> &patches)
    {
        for (const HeaderPatch &c : patches)
        {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> bytes = good;
            bytes[c.offset] = uint8_t(c.value);
            bytes[c.offset + 1] = uint8_t(c.value >> 8);
            ZAVI_SOUND *sound = nullptr;
            EXPECT_NE(open(bytes, ZAVI_CREATESTREAM, &sound), ZAVI_OK);
        }
    }

    // A table of cases, each a song (base) with cells, and the values that measure(pcm, tick)
    // gives at the ticks from firstTick on.
    template <class Case, class Measure>
    void checkTicks(const std::vector<Case> &cases, Measure measure, double tolerance)
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> pcm = playRows(c.base, c.cells, c.firstTick + int(c.values.size()));
            ASSERT_FALSE(pcm.empty());
            for (size_t i = 0; i < c.values.size(); i++)
            {
                const int tick = c.firstTick + int(i);
                EXPECT_NEAR(measure(pcm, tick), c.values[i], tolerance) << "tick " << tick;
            }
        }
    }

    ZAVI_SYSTEM *mSystem = nullptr;
    std::vector<ZAVI_SOUND *> mSounds;
};

// The left value at a frame.
inline float leftAt(const std::vector<float> &pcm, int frame) { return pcm[size_t(frame) * 2]; }
inline float rightAt(const std::vector<float> &pcm, int frame) { return pcm[size_t(frame) * 2 + 1]; }

// The playback rate in Hz of the sawtooth sample over frames [from, to) of the left channel,
// played at left gain: each output frame moves the position by rate / 48000 samples, and each
// sample step of the saw is 1/128 of full scale. The median step leaves out the frames around
// the saw's wrap.
inline double sawRate(const std::vector<float> &pcm, int from, int to, float gain)
{
    std::vector<double> steps;
    for (int i = from + 1; i < to; i++)
    {
        const double step = double(leftAt(pcm, i)) - double(leftAt(pcm, i - 1));
        if (step > 0.0)
        {
            steps.push_back(step);
        }
    }
    if (steps.empty())
    {
        return 0.0;
    }
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return steps[steps.size() / 2] * 128.0 / gain * kMixRate;
}

// The rate over the middle of a tick, clear of its edges.
inline double tickRate(const std::vector<float> &pcm, int tick, float gain)
{
    return sawRate(pcm, tick * kTick + 100, (tick + 1) * kTick - 100, gain);
}

} // namespace zavi_test

#endif
