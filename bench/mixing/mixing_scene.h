// What the mixing benchmarks share: the source every voice loops, made into a sample, and the
// processor-time clocks they read.
#ifndef ZAVI_BENCH_MIXING_SCENE_H
#define ZAVI_BENCH_MIXING_SCENE_H

#include "raw_sound.h"
#include "zavi.hpp"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <vector>

namespace mixing_scene
{
constexpr int kSourceRate = 44100;
constexpr int kSourceFrames = kSourceRate; // one second, looped

// One second of a 441 Hz sine: a whole number of periods, so that the loop is seamless.
inline std::vector<int16_t> sourceSamples()
{
    std::vector<int16_t> samples(kSourceFrames);
    for (int i = 0; i < kSourceFrames; i++)
    {
        samples[size_t(i)] = int16_t(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / kSourceRate)));
    }
    return samples;
}

// The samples as a looping mono 16-bit sound; dimension is ZAVI_2D or ZAVI_3D.
inline bool createLoopingSound(ZAVI::System *system, const std::vector<int16_t> &samples, ZAVI_MODE dimension,
                               ZAVI::Sound **sound)
{
    ZAVI_SOUND *made = nullptr;
    const ZAVI_RESULT result = createRawSample(reinterpret_cast<ZAVI_SYSTEM *>(system), samples, 1, kSourceRate,
                                               ZAVI_SOUND_FORMAT_PCM16, ZAVI_LOOP_NORMAL | dimension, &made);
    *sound = reinterpret_cast<ZAVI::Sound *>(made);
    return result == ZAVI_OK;
}

// Nanoseconds of processor time on a clock such as CLOCK_THREAD_CPUTIME_ID; 0 when it cannot be read.
inline int64_t cpuNs(clockid_t clock)
{
    timespec now{};
    return clock_gettime(clock, &now) == 0 ? int64_t(now.tv_sec) * 1000000000 + now.tv_nsec : 0;
}
} // namespace mixing_scene

#endif
