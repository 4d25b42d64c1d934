// The crowded 3D scene, and where it finds its mixer thread.
#include "moving_scene.h"

#include "mixing_scene.h"
#include "zavi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace mixing_scene
{
namespace
{
constexpr float kHalfSide = 100.0f;

// A small linear congruential generator, so that every run places its voices alike.
float nextUnit(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return float(*state >> 8) / float(1u << 24);
}

// The ids of this process's threads that are mixer threads (the kernel keeps the first 15
// characters of their name).
std::set<int> mixerThreads()
{
    std::set<int> ids;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("ZAVI mixer"))
        {
            ids.insert(std::atoi(task.path().filename().c_str()));
        }
    }
    return ids;
}
} // namespace

MovingScene::~MovingScene()
{
    if (mSound)
    {
        mSound->release();
    }
    if (mSystem)
    {
        mSystem->release();
    }
}

bool MovingScene::open(int voices, bool mixerThread)
{
    ZAVI_SYSTEM *handle = nullptr;
    if (ZAVI_System_Create(&handle, ZAVI_VERSION) != ZAVI_OK)
    {
        return false;
    }
    mSystem = reinterpret_cast<ZAVI::System *>(handle);
    const std::set<int> before = mixerThreads();
    bool ok = mSystem->setOutput(mixerThread ? ZAVI_OUTPUTTYPE_NOSOUND : ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
              mSystem->setSoftwareChannels(kSoftwareVoices) == ZAVI_OK &&
              mSystem->init(voices, ZAVI_INIT_NORMAL, nullptr) == ZAVI_OK;
    mSamples = sourceSamples();
    ok = ok && createLoopingSound(mSystem, mSamples, ZAVI_3D, &mSound);

    mMovers.resize(size_t(ok ? voices : 0));
    uint32_t seed = 12345;
    for (Mover &mover : mMovers)
    {
        mover.position = {kHalfSide * (2.0f * nextUnit(&seed) - 1.0f), 0.0f,
                          kHalfSide * (2.0f * nextUnit(&seed) - 1.0f)};
        mover.velocity = {2.0f * nextUnit(&seed) - 1.0f, 0.0f, 2.0f * nextUnit(&seed) - 1.0f};
        ok = ok && mSystem->playSound(mSound, nullptr, true, &mover.channel) == ZAVI_OK &&
             mover.channel->set3DAttributes(&mover.position, &mover.velocity) == ZAVI_OK &&
             mover.channel->setPaused(false) == ZAVI_OK;
    }
    // Settle: the first updates start the voices and choose the real ones, which the mixer
    // thread then starts.
    const int wanted = std::min(voices, kSoftwareVoices);
    int playing = 0;
    int real = 0;
    for (int i = 0; ok && i < 200 && real < wanted; i++)
    {
        ok = mSystem->update() == ZAVI_OK && mSystem->getChannelsPlaying(&playing, &real) == ZAVI_OK;
        if (mixerThread)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The mixer thread names itself once it runs, which it has by now: it is the one that was not
    // there before.
    for (int id : mixerThreads())
    {
        mMixerThread = before.contains(id) ? mMixerThread : id;
    }
    return ok && playing == voices && real == wanted && (!mixerThread || mMixerThread != 0);
}

void MovingScene::move()
{
    for (Mover &mover : mMovers)
    {
        for (float ZAVI_VECTOR::*axis : {&ZAVI_VECTOR::x, &ZAVI_VECTOR::z})
        {
            mover.position.*axis += 0.1f * mover.velocity.*axis;
            if (std::fabs(mover.position.*axis) > kHalfSide)
            {
                mover.velocity.*axis = -(mover.velocity.*axis);
            }
        }
        mover.channel->set3DAttributes(&mover.position, &mover.velocity);
    }
}

int64_t MovingScene::mixerCpuNs() const
{
    // The first field of a thread's schedstat is its time on a processor, in nanoseconds.
    if (mMixerThread == 0)
    {
        return 0;
    }
    std::ifstream stat("/proc/self/task/" + std::to_string(mMixerThread) + "/schedstat");
    long long ns = 0;
    return stat >> ns ? int64_t(ns) : 0;
}
} // namespace mixing_scene
