// The mixing scene, which the mixing benchmarks and figures share (zavi_scene.h), mixed three
// ways: by ZAVI (the non-real-time no-sound output, one block an update), by OpenAL Soft's
// loopback device (linear resampler, no HRTF, no limiter) and by the plain loop that does the
// arithmetic alone.
#ifndef ZAVI_BENCH_MIXING_SCENE_H
#define ZAVI_BENCH_MIXING_SCENE_H

#include "zavi_scene.h"

#include <AL/alc.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace mixing_scene
{
// The scene on OpenAL Soft's loopback device; each mixBlock() renders one block.
class OpenALScene
{
public:
    OpenALScene() = default;
    OpenALScene(const OpenALScene &) = delete;
    OpenALScene &operator=(const OpenALScene &) = delete;
    ~OpenALScene();

    // Null when the scene is set up, else what failed.
    const char *open(int voices, int block);
    void mixBlock();

private:
    ALCdevice *mDevice = nullptr;
    ALCcontext *mContext = nullptr;
    std::vector<unsigned> mSources;
    unsigned mBuffer = 0;
    std::vector<float> mBlock;
};

// The arithmetic of the scene alone, the yardstick of the mixer: for each voice, a linear
// resample of the mono 16-bit source at its pitch, times its two pan gains, added into a stereo
// float sum, written plainly so that the compiler vectorises it.
class PlainLoopScene
{
public:
    PlainLoopScene(int voices, int block);
    void mixBlock();
    const float *output() const { return mSum.data(); }

private:
    struct Voice
    {
        float step; // source frames per output frame
        float left; // pan gains
        float right;
        int32_t index; // the source frame at or before the position
        float fraction;
    };
    std::vector<int16_t> mSource; // the samples, with the loop's start repeated past its end
    std::vector<Voice> mVoices;
    std::vector<float> mSum;
    int mBlock;
};
} // namespace mixing_scene

#endif
