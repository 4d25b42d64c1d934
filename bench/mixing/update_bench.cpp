// The update of a crowded 3D scene: N looping 3D voices spread over a square of 200 m around the
// listener, every one of them moving between updates, with 64 software voices, so that all but
// 64 are virtual and the nearest 64 play. Only System::update is timed (moving the voices is
// not): the benchmark's time is that of one update. With the second argument 0 the update mixes
// one block too (the non-real-time no-sound output); with 1 the mixer runs on its own thread (the
// real-time no-sound output) and the update only waits for it where the command queue is full.
//
// The ratio of the 4095-voice time to the 1024-voice time shows how the update scales. On a
// loaded machine the time is mostly waiting for a core; the counter update_cpu_us is the CPU
// time of the updating thread in one update, which waiting does not change.
#include "zavi.h"
#include "zavi.hpp"

#include "mixing_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
constexpr int kSoftwareVoices = 64;
constexpr float kHalfSide = 100.0f;

struct Mover
{
    ZAVI::Channel *channel;
    ZAVI_VECTOR position;
    ZAVI_VECTOR velocity;
};

// A small linear congruential generator, so that both runs place their voices alike.
float nextUnit(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return float(*state >> 8) / float(1u << 24);
}

void UpdateMovingScene(benchmark::State &state)
{
    const int voices = int(state.range(0));
    const bool mixerThread = state.range(1) != 0;
    ZAVI_SYSTEM *handle = nullptr;
    if (ZAVI_System_Create(&handle, ZAVI_VERSION) != ZAVI_OK)
    {
        state.SkipWithError("System_Create failed");
        return;
    }
    ZAVI::System *system = reinterpret_cast<ZAVI::System *>(handle);
    bool ok = system->setOutput(mixerThread ? ZAVI_OUTPUTTYPE_NOSOUND : ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
              system->setSoftwareChannels(kSoftwareVoices) == ZAVI_OK &&
              system->init(voices, ZAVI_INIT_NORMAL, nullptr) == ZAVI_OK;

    const std::vector<int16_t> samples = mixing_scene::sourceSamples();
    ZAVI::Sound *sound = nullptr;
    ok = ok && mixing_scene::createLoopingSound(system, samples, ZAVI_3D, &sound);

    std::vector<Mover> movers(size_t(ok ? voices : 0));
    uint32_t seed = 12345;
    for (Mover &mover : movers)
    {
        mover.position = {kHalfSide * (2.0f * nextUnit(&seed) - 1.0f), 0.0f,
                          kHalfSide * (2.0f * nextUnit(&seed) - 1.0f)};
        mover.velocity = {2.0f * nextUnit(&seed) - 1.0f, 0.0f, 2.0f * nextUnit(&seed) - 1.0f};
        ok = ok && system->playSound(sound, nullptr, true, &mover.channel) == ZAVI_OK &&
             mover.channel->set3DAttributes(&mover.position, &mover.velocity) == ZAVI_OK &&
             mover.channel->setPaused(false) == ZAVI_OK;
    }
    // Settle: the first updates start the voices and choose the real ones, which the mixer
    // thread then starts.
    int playing = 0;
    int real = 0;
    for (int i = 0; ok && i < 200 && real < kSoftwareVoices; i++)
    {
        ok = system->update() == ZAVI_OK && system->getChannelsPlaying(&playing, &real) == ZAVI_OK;
        if (mixerThread)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ok = ok && playing == voices && real == kSoftwareVoices;
    if (!ok)
    {
        state.SkipWithError("the scene could not be set up with every voice playing and 64 real");
    }
    else
    {
        double updateCpu = 0.0;
        // Each update the voices move a tenth of their velocity, turning back at the square's edge.
        for (auto _ : state)
        {
            for (Mover &mover : movers)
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
            const int64_t cpuStart = mixing_scene::cpuNs(CLOCK_THREAD_CPUTIME_ID);
            const auto start = std::chrono::steady_clock::now();
            system->update();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            updateCpu += double(mixing_scene::cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e-9;
        }
        state.counters["update_cpu_us"] = benchmark::Counter(updateCpu * 1e6, benchmark::Counter::kAvgIterations);
    }
    if (sound)
    {
        sound->release();
    }
    system->release();
}
} // namespace

BENCHMARK(UpdateMovingScene)->ArgsProduct({{1024, 4095}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
