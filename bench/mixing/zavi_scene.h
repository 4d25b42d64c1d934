// The mixing scene as ZAVI plays it, which the mixing benchmarks, figures and the renderer that
// writes the scene's mix to a file share: N looping mono 16-bit 44.1 kHz voices, all real, their
// pitches spread over 0.75 to 1.25 and each panned, resampled with linear interpolation into
// 48 kHz stereo float in blocks of a given length, one block an update. It needs the library's
// public interface alone.
#ifndef ZAVI_BENCH_ZAVI_SCENE_H
#define ZAVI_BENCH_ZAVI_SCENE_H

#include "raw_sound.h"
#include "zavi.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace mixing_scene
{
constexpr int kSourceRate = 44100;
constexpr int kSourceFrames = kSourceRate; // one second, looped
constexpr int kMixRate = 48000;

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

// The scene's voices, from first to last: pitches from 0.75 to 1.25, pans from left to right.
inline float voicePitch(int voice, int voices)
{
    return voices > 1 ? 0.75f + 0.5f * float(voice) / float(voices - 1) : 1.0f;
}
inline float voicePan(int voice, int voices)
{
    return voices > 1 ? -1.0f + 2.0f * float(voice) / float(voices - 1) : 0.0f;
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

// The scene on ZAVI. open() makes the system, play() starts the voices; each mixBlock() is one
// update, which mixes one block.
class ZaviScene
{
public:
    ZaviScene() = default;
    ZaviScene(const ZaviScene &) = delete;
    ZaviScene &operator=(const ZaviScene &) = delete;
    ~ZaviScene();

    // A profilePort other than 0 turns the profiler on, listening there. With a wavPath the mix
    // goes into that WAV file of 32-bit floats, a block an update, instead of to no sound.
    bool open(int voices, int block, uint16_t profilePort = 0, const char *wavPath = nullptr);
    // Starts the voices and settles them: true when every one of them is real.
    bool play();
    void mixBlock() { mSystem->update(); }
    ZAVI::System *system() const { return mSystem; }

private:
    ZAVI::System *mSystem = nullptr;
    ZAVI::Sound *mSound = nullptr;
    std::vector<int16_t> mSamples;
    int mVoices = 0;
};

} // namespace mixing_scene

#endif
