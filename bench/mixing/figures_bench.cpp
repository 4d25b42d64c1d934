// The mixer's figures of the README's speed table (figures.h): the mixing scene on ZAVI against
// OpenAL Soft and against the plain loop, at 256 voices in 512-frame blocks and at 64 voices in
// small blocks, each side timed as the calling thread's processor time; and the mixer thread's
// processor time with 4095 channels of which 64 are real against the same with 64 channels.
#include "figures.h"
#include "mixing_scene.h"
#include "moving_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using mixing_scene::OpenALScene;
using mixing_scene::PlainLoopScene;
using mixing_scene::ZaviScene;

// A repetition mixes about half a million voice-frames (4 blocks of the 256-voice scene, about a
// millisecond), whatever the scene's size.
constexpr int kVoiceFrames = 4 * 256 * 512;
constexpr int kPairs = 401;

template <class Scene> auto repetition(Scene &scene, int voices, int block)
{
    const int blocks = std::max(1, kVoiceFrames / (voices * block));
    return [&scene, blocks] {
        return figures::cpuNsOf([&] {
            for (int i = 0; i < blocks; i++)
            {
                scene.mixBlock();
            }
        });
    };
}

// ZAVI's scene over another's, `voices` voices in blocks of `block` frames.
template <class Other> void zaviOver(benchmark::State &state, const char *row, int voices, int block, Other &other)
{
    ZaviScene zavi;
    if (!zavi.open(voices, block) || !zavi.play())
    {
        state.SkipWithError("the scene could not be set up with every voice real");
        return;
    }
    figures::Ratio ratio;
    for (auto _ : state)
    {
        ratio = figures::interleaved(kPairs, repetition(zavi, voices, block), repetition(other, voices, block));
    }
    figures::report(state, row, ratio);
}

void zaviOverOpenAL(benchmark::State &state, const char *row, int voices, int block)
{
    OpenALScene openal;
    if (const char *error = openal.open(voices, block))
    {
        state.SkipWithError(error);
        return;
    }
    zaviOver(state, row, voices, block, openal);
}

void FigureMixing(benchmark::State &state)
{
    zaviOverOpenAL(state, "256-voice mixing scene, ZAVI / OpenAL Soft, 512-frame blocks", 256, 512);
}

void FigureMixingPlain(benchmark::State &state)
{
    PlainLoopScene plain(256, 512);
    zaviOver(state, "the same, ZAVI / the plain vectorised mono-to-stereo mixing loop (the arithmetic alone)", 256, 512,
             plain);
    benchmark::DoNotOptimize(plain.output());
}

void FigureMixing64(benchmark::State &state)
{
    zaviOverOpenAL(state, "64 voices at 64-frame blocks, ZAVI / OpenAL Soft", 64, 64);
}

void FigureMixing16(benchmark::State &state)
{
    zaviOverOpenAL(state, "64 voices at 16-frame blocks, ZAVI / OpenAL Soft", 64, 16);
}

// Both scenes mix in real time on their own mixer threads while the host moves and updates both
// a hundred times a second; the windows take turns, each charging its own scene's mixer thread
// the processor time it took in the window, over the window's length.
void FigureVirtualChannels(benchmark::State &state)
{
    constexpr auto kTick = std::chrono::milliseconds(10);
    constexpr int kTicksPerWindow = 50;
    constexpr int kWindowPairs = 11;
    mixing_scene::MovingScene crowded;
    mixing_scene::MovingScene plain;
    if (!crowded.open(4095, true) || !plain.open(64, true))
    {
        state.SkipWithError("the scenes could not be set up with every voice playing and 64 real");
        return;
    }
    const auto window = [&](const mixing_scene::MovingScene &measured) {
        const int64_t cpu0 = measured.mixerCpuNs();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int tick = 0; tick < kTicksPerWindow; tick++)
        {
            for (mixing_scene::MovingScene *scene : {&crowded, &plain})
            {
                scene->move();
                scene->update();
            }
            next += kTick;
            std::this_thread::sleep_until(next);
        }
        const double wall = double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
        return double(measured.mixerCpuNs() - cpu0) / wall;
    };
    figures::Ratio ratio;
    for (auto _ : state)
    {
        ratio = figures::interleaved(
            kWindowPairs, [&] { return window(crowded); }, [&] { return window(plain); });
    }
    figures::report(state,
                    "mixer thread with 4095 channels of which 64 are real, over the same with 64 channels (CPU "
                    "time of the mixer thread)",
                    ratio);
}
} // namespace

ZAVI_FIGURE(FigureMixing);
ZAVI_FIGURE(FigureMixingPlain);
ZAVI_FIGURE(FigureMixing64);
ZAVI_FIGURE(FigureMixing16);
ZAVI_FIGURE(FigureVirtualChannels);
