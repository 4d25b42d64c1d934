// The mixing scene (mixing_scene.h) of N voices in blocks of 512 frames, on ZAVI and, for
// comparison, on OpenAL Soft's loopback device. Each reports the time per voice and frame as the
// counter "ns_per_voice_frame".
// ZaviProfiledScene is the ZAVI scene with the profiler on, alone (argument 0) and with a tool on
// loopback subscribed to every snapshot and statistic (argument 1). The tool is a thread of the
// benchmark's process that reads with blocking reads, as a tool's own program would; it shares
// the CPUs that the benchmark is given. Beside the time, the ZAVI scenes report processor time
// per update: "update_cpu_us" of the update thread, which mixes, and "engine_cpu_us" of every
// thread but the tool's (the update thread and the connection's threads); "tool_cpu_us" is the
// tool's own.
#include "zavi.h"
#include "zavi.hpp"
#include "zavi_os.h"

#include "figures.h"
#include "mixing_scene.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using figures::cpuNs;
constexpr int kBlock = 512;

// Nanoseconds per voice and frame, from the time the loop took.
template <class Mix> void timeBlocks(benchmark::State &state, int voices, Mix mix)
{
    std::chrono::nanoseconds total{0};
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        mix();
        total += std::chrono::steady_clock::now() - start;
    }
    state.counters["ns_per_voice_frame"] = double(total.count()) / (double(state.iterations()) * voices * kBlock);
}

// A profiling tool that subscribes to everything the system sends and reads it, packet by packet,
// until the connection ends. A real tool is another program, often on another machine; this one
// is a thread of the benchmark's own process, so it runs on the same CPUs as the engine and its
// reads are charged to no engine thread but are seen in the process's time.
class ProfilingTool
{
public:
    ~ProfilingTool()
    {
        // Ends a read that waits for a packet that will not come.
        ZAVI_OS_Net_Interrupt(mSocket);
        if (mReader.joinable())
        {
            mReader.join();
        }
        ZAVI_OS_Net_Close(mSocket);
    }
    bool start(uint16_t port)
    {
        if (ZAVI_OS_Net_Connect("127.0.0.1", port, false, &mSocket) != ZAVI_OK)
        {
            return false;
        }
        // Control packets: size 18, type 0; then the type, subtype 255 (all) and no least interval.
        for (uint8_t type : {uint8_t(1), uint8_t(9), uint8_t(10)})
        {
            uint8_t control[18] = {18, 0, 0, 0};
            control[12] = type;
            control[13] = 255;
            std::memset(control + 14, type == 10 ? 0 : 0xFF, 4);
            uint32_t written = 0;
            if (ZAVI_OS_Net_Write(mSocket, control, sizeof(control), &written) != ZAVI_OK)
            {
                return false;
            }
        }
        mReader = std::thread([this] { read(); });
        return true;
    }
    uint64_t bytes() const { return mBytes; }
    uint64_t packets() const { return mPackets; }
    // The reading thread's processor time so far, in nanoseconds.
    int64_t cpuNs() { return threadCpuNs(mReader.native_handle()); }

    static int64_t threadCpuNs(pthread_t thread)
    {
        clockid_t clock{};
        return pthread_getcpuclockid(thread, &clock) == 0 ? figures::cpuNs(clock) : 0;
    }

private:
    // Blocking reads: the header, then the rest of the packet that its size gives.
    void read()
    {
        std::vector<uint8_t> payload(1 << 16);
        for (;;)
        {
            uint8_t header[12];
            uint32_t got = 0;
            if (ZAVI_OS_Net_Read(mSocket, header, sizeof(header), &got) != ZAVI_OK)
            {
                return;
            }
            uint32_t size = 0;
            std::memcpy(&size, header, sizeof(size));
            if (size < sizeof(header))
            {
                return;
            }
            const uint32_t rest = size - uint32_t(sizeof(header));
            if (rest > payload.size())
            {
                payload.resize(rest);
            }
            if (rest != 0 && ZAVI_OS_Net_Read(mSocket, payload.data(), rest, &got) != ZAVI_OK)
            {
                return;
            }
            mBytes += size;
            mPackets++;
        }
    }

    ZAVI_OS_SOCKET mSocket = ZAVI_OS_INVALID_SOCKET;
    std::thread mReader;
    std::atomic<uint64_t> mBytes{0};
    std::atomic<uint64_t> mPackets{0};
};

// A port that nothing listens on now.
uint16_t freePort()
{
    // The socket layer is started for the process (WSAStartup on Windows) before the probes.
    static const bool started = ZAVI_OS_Net_Init() == ZAVI_OK;
    for (uint16_t port = 29264; started && port < 29464; port++)
    {
        ZAVI_OS_SOCKET probe = ZAVI_OS_INVALID_SOCKET;
        if (ZAVI_OS_Net_Listen(port, true, &probe) == ZAVI_OK)
        {
            ZAVI_OS_Net_Close(probe);
            return port;
        }
    }
    return 0;
}

void zaviScene(benchmark::State &state, bool profiled, bool tool)
{
    const int voices = int(state.range(0));
    const uint16_t port = profiled ? freePort() : 0;
    mixing_scene::ZaviScene scene;
    bool ok = scene.open(voices, kBlock, port);
    ProfilingTool peer;
    ok = ok && (!tool || (scene.system()->update() == ZAVI_OK && peer.start(port)));
    if (!ok || !scene.play())
    {
        state.SkipWithError("the scene could not be set up with every voice real");
        return;
    }
    // Processor time of the update thread (which mixes), of the whole process and of the tool,
    // so that the engine's cost (every thread but the tool's: the update and the connection's
    // threads) is shown beside the update's own.
    const int64_t update0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    const int64_t process0 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t tool0 = tool ? peer.cpuNs() : 0;
    const uint64_t packets0 = peer.packets();
    timeBlocks(state, voices, [&scene] { scene.mixBlock(); });
    const double updates = double(state.iterations());
    const int64_t toolNs = tool ? peer.cpuNs() - tool0 : 0;
    state.counters["update_cpu_us"] = double(cpuNs(CLOCK_THREAD_CPUTIME_ID) - update0) / 1e3 / updates;
    state.counters["engine_cpu_us"] = double(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - process0 - toolNs) / 1e3 / updates;
    if (tool)
    {
        state.counters["tool_cpu_us"] = double(toolNs) / 1e3 / updates;
        state.counters["tool_packets"] = double(peer.packets() - packets0) / updates;
        state.counters["tool_bytes"] = double(peer.bytes());
        state.SetLabel("tool: a thread of this process, on the same CPUs");
    }
}

void ZaviScene(benchmark::State &state) { zaviScene(state, false, false); }
void ZaviProfiledScene(benchmark::State &state) { zaviScene(state, true, state.range(1) != 0); }

void OpenALScene(benchmark::State &state)
{
    const int voices = int(state.range(0));
    mixing_scene::OpenALScene scene;
    if (const char *error = scene.open(voices, kBlock))
    {
        state.SkipWithError(error);
        return;
    }
    timeBlocks(state, voices, [&scene] { scene.mixBlock(); });
}
} // namespace

BENCHMARK(ZaviScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZaviProfiledScene)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenALScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
