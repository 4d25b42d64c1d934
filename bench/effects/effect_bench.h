// effect_bench.h: the cost of one effect unit at 48 kHz stereo in 512-frame blocks, as a multiple
// of real time, for loud noise and for the decaying tail that follows it (silence still
// processed), so that a unit whose state decays through the denormal range shows it.
#ifndef ZAVI_EFFECT_BENCH_H
#define ZAVI_EFFECT_BENCH_H

#include "effects/effect_harness.h"

#include <benchmark/benchmark.h>

namespace ZAVI::bench
{
constexpr uint32_t kBenchBlock = 512;
constexpr int kBenchChannels = 2;
constexpr double kBenchRate = 48000.0;

// Runs the unit on noise (tail false) or, after ten seconds of noise, on silence (tail true).
// setup, when given, prepares the unit after its creation (false: it could not).
inline void runEffect(benchmark::State &state, const DSPDescriptionEx *(*get)(), bool tail,
                      bool (*setup)(test::EffectHarness &unit) = nullptr)
{
    test::EffectHarness unit(get());
    if (unit.create() != ZAVI_OK || (setup && !setup(unit)))
    {
        state.SkipWithError("create failed");
        return;
    }
    const std::vector<float> signal = test::noise(kBenchBlock * kBenchChannels, 0.9f);
    const std::vector<float> silence(signal.size(), 0.0f);
    std::vector<float> out(signal.size());
    // Each block runs as the engine runs it: the node's clock moves on, the clock-time update runs
    // first, so that units which take their settings or lay out their lines there are timed in
    // their settled state, not before it, then the query, which units with a tail use to keep
    // their network running. The silence of the tail is an input that is present, so that the
    // unit goes on processing its decay.
    uint64_t clock = 0;
    const auto runBlock = [&](const std::vector<float> &in) {
        unit.setClock(clock);
        clock += kBenchBlock;
        unit.node()->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
        if (unit.query(false, kBenchBlock, kBenchChannels) == ZAVI_OK)
        {
            unit.process(in.data(), out.data(), kBenchBlock, kBenchChannels);
        }
    };
    const int warmup = tail ? int(10.0 * kBenchRate / kBenchBlock) : 4;
    for (int b = 0; b < warmup; b++)
    {
        runBlock(signal);
    }
    const std::vector<float> &in = tail ? silence : signal;
    for (auto _ : state)
    {
        runBlock(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(kBenchBlock) / kBenchRate, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace ZAVI::bench

// A unit's two benchmarks, signal and tail, after an optional set-up.
#define ZAVI_BENCH_EFFECT_WITH(Name, Getter, Setup)                                                                    \
    static void Name##_Signal(benchmark::State &state) { ZAVI::bench::runEffect(state, Getter, false, Setup); }        \
    static void Name##_Tail(benchmark::State &state) { ZAVI::bench::runEffect(state, Getter, true, Setup); }           \
    BENCHMARK(Name##_Signal)->UseRealTime();                                                                           \
    BENCHMARK(Name##_Tail)->UseRealTime()

// A unit's two benchmarks, signal and tail.
#define ZAVI_BENCH_EFFECT(Name, Getter)                                                                                \
    static void Name##_Signal(benchmark::State &state) { ZAVI::bench::runEffect(state, Getter, false); }               \
    static void Name##_Tail(benchmark::State &state) { ZAVI::bench::runEffect(state, Getter, true); }                  \
    BENCHMARK(Name##_Signal);                                                                                          \
    BENCHMARK(Name##_Tail)

#endif
