// The update of the crowded 3D scene (moving_scene.h) of N voices. Only System::update is timed
// (moving the voices is not): the benchmark's time is that of one update. With the second
// argument 0 the update mixes one block too (the non-real-time no-sound output); with 1 the mixer
// runs on its own thread (the real-time no-sound output) and the update only waits for it where
// the command queue is full.
//
// The ratio of the 4095-voice time to the 1024-voice time shows how the update scales. On a
// loaded machine the time is mostly waiting for a core; the counter update_cpu_us is the CPU
// time of the updating thread in one update, which waiting does not change.
#include "figures.h"
#include "moving_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace
{
void UpdateMovingScene(benchmark::State &state)
{
    mixing_scene::MovingScene scene;
    if (!scene.open(int(state.range(0)), state.range(1) != 0))
    {
        state.SkipWithError("the scene could not be set up with every voice playing and 64 real");
        return;
    }
    double updateCpu = 0.0;
    for (auto _ : state)
    {
        scene.move();
        const int64_t cpuStart = figures::cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        scene.update();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        updateCpu += double(figures::cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e-9;
    }
    state.counters["update_cpu_us"] = benchmark::Counter(updateCpu * 1e6, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK(UpdateMovingScene)->ArgsProduct({{1024, 4095}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
