// A crowded 3D scene: N looping 3D voices spread over a square of 200 m around the listener,
// every one of them moving between updates, with 64 software voices, so that all but 64 are
// virtual and the nearest 64 play. On the non-real-time no-sound output each update mixes one
// block; on the real-time one the mixer runs on its own thread, whose processor time the scene
// can read.
#ifndef ZAVI_BENCH_MOVING_SCENE_H
#define ZAVI_BENCH_MOVING_SCENE_H

#include "zavi.hpp"

#include <cstdint>
#include <vector>

namespace mixing_scene
{
class MovingScene
{
public:
    static constexpr int kSoftwareVoices = 64;

    MovingScene() = default;
    MovingScene(const MovingScene &) = delete;
    MovingScene &operator=(const MovingScene &) = delete;
    ~MovingScene();

    // Starts the voices and settles them: true when every voice plays and 64 (or all, if fewer)
    // are real.
    bool open(int voices, bool mixerThread);
    // Moves every voice a tenth of its velocity, turning back at the square's edge.
    void move();
    ZAVI_RESULT update() { return mSystem->update(); }
    // The mixer thread's processor time so far in nanoseconds; 0 without a mixer thread.
    int64_t mixerCpuNs() const;

private:
    struct Mover
    {
        ZAVI::Channel *channel;
        ZAVI_VECTOR position;
        ZAVI_VECTOR velocity;
    };
    ZAVI::System *mSystem = nullptr;
    ZAVI::Sound *mSound = nullptr;
    std::vector<int16_t> mSamples;
    std::vector<Mover> mMovers;
    int mMixerThread = 0; // its id, 0 when there is none
};
} // namespace mixing_scene

#endif
