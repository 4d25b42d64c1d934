// The figures of the README's speed table. Each is a ratio of two sides measured in the same run:
// the sides take turns, one repetition of each making a pair, the order within a pair alternating
// from one pair to the next, and the figure is the median of the pairs' ratios, so that what the
// machine does meanwhile falls on both sides alike. A figure is a benchmark named Figure..., run
// once, whose label is its row of the table and whose counters are the median ratio ("ratio"),
// its quartiles and the number of pairs. `./zavi.sh figures` runs them all and prints the table.
#ifndef ZAVI_BENCH_FIGURES_H
#define ZAVI_BENCH_FIGURES_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace figures
{
// Nanoseconds of processor time on a clock such as CLOCK_THREAD_CPUTIME_ID; 0 when it cannot be read.
inline int64_t cpuNs(clockid_t clock)
{
    timespec now{};
    return clock_gettime(clock, &now) == 0 ? int64_t(now.tv_sec) * 1000000000 + now.tv_nsec : 0;
}

// The processor time of one run of work on the calling thread, in nanoseconds: a side that runs on
// the calling thread is charged its own time, not the time it waited for a core that another
// program held.
template <class Work> double cpuNsOf(Work &&work)
{
    const int64_t start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    work();
    return double(cpuNs(CLOCK_THREAD_CPUTIME_ID) - start);
}

struct Ratio
{
    double median = 0.0;
    double lowerQuartile = 0.0;
    double upperQuartile = 0.0;
    int pairs = 0;
};

// Runs `pairs` pairs of one repetition of each side, after one pair that warms both and counts
// for nothing; first() and second() run a repetition and return its cost. The figure is the
// median of first's cost over second's, pair by pair.
template <class First, class Second> Ratio interleaved(int pairs, First &&first, Second &&second)
{
    (void)first();
    (void)second();
    std::vector<double> ratios;
    ratios.reserve(size_t(pairs));
    for (int pair = 0; pair < pairs; pair++)
    {
        double a = 0.0;
        double b = 0.0;
        if (pair % 2 == 0)
        {
            a = first();
            b = second();
        }
        else
        {
            b = second();
            a = first();
        }
        if (a > 0.0 && b > 0.0)
        {
            ratios.push_back(a / b);
        }
    }
    Ratio ratio;
    ratio.pairs = int(ratios.size());
    if (ratios.empty())
    {
        return ratio;
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double fraction) { return ratios[size_t(fraction * double(ratios.size() - 1) + 0.5)]; };
    ratio.median = at(0.5);
    ratio.lowerQuartile = at(0.25);
    ratio.upperQuartile = at(0.75);
    return ratio;
}

// Reports a figure: its row of the table as the label, the ratio and its spread as counters.
inline void report(benchmark::State &state, const char *row, const Ratio &ratio)
{
    if (ratio.pairs == 0)
    {
        state.SkipWithError("no pair could be measured");
        return;
    }
    state.SetLabel(row);
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_q1"] = ratio.lowerQuartile;
    state.counters["ratio_q3"] = ratio.upperQuartile;
    state.counters["pairs"] = ratio.pairs;
}
} // namespace figures

// A figure runs its pairs in one iteration of its benchmark.
#define ZAVI_FIGURE(function) BENCHMARK(function)->Iterations(1)->Unit(benchmark::kSecond)

#endif
