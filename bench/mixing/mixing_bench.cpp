// The mixing scene: N looping mono 16-bit 44.1 kHz voices, all real, their pitches spread over
// 0.75 to 1.25 and each panned, resampled with linear interpolation into 48 kHz stereo float in
// blocks of 512 frames. The same scene runs on ZAVI (the non-real-time no-sound output, one block
// an update) and, for comparison, on OpenAL Soft's loopback device (linear resampler, no HRTF, no
// limiter). Each reports the time per voice and frame as the counter "ns_per_voice_frame".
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

#include "mixing_scene.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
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
using mixing_scene::cpuNs;
using mixing_scene::createLoopingSound;
using mixing_scene::kSourceRate;
using mixing_scene::sourceSamples;
constexpr int kMixRate = 48000;
constexpr int kBlock = 512;

float voicePitch(int voice, int voices) { return voices > 1 ? 0.75f + 0.5f * float(voice) / float(voices - 1) : 1.0f; }
float voicePan(int voice, int voices) { return voices > 1 ? -1.0f + 2.0f * float(voice) / float(voices - 1) : 0.0f; }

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
        timespec now{};
        if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0)
        {
            return 0;
        }
        return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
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
    ZAVI_SYSTEM *handle = nullptr;
    if (ZAVI_System_Create(&handle, ZAVI_VERSION) != ZAVI_OK)
    {
        state.SkipWithError("System_Create failed");
        return;
    }
    ZAVI::System *system = reinterpret_cast<ZAVI::System *>(handle);
    ZAVI_ADVANCEDSETTINGS advanced{};
    advanced.cbSize = sizeof(advanced);
    system->getAdvancedSettings(&advanced);
    advanced.resamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
    advanced.profilePort = profiled ? freePort() : 0;
    bool ok = system->setAdvancedSettings(&advanced) == ZAVI_OK &&
              system->setOutput(ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
              system->setSoftwareFormat(kMixRate, ZAVI_SPEAKERMODE_STEREO, 0) == ZAVI_OK &&
              system->setDSPBufferSize(kBlock, 4) == ZAVI_OK && system->setSoftwareChannels(voices) == ZAVI_OK &&
              system->init(voices, profiled ? ZAVI_INIT_PROFILE_ENABLE : ZAVI_INIT_NORMAL, nullptr) == ZAVI_OK;
    ProfilingTool peer;
    ok = ok && (!tool || (system->update() == ZAVI_OK && peer.start(advanced.profilePort)));

    const std::vector<int16_t> samples = sourceSamples();
    ZAVI::Sound *sound = nullptr;
    ok = ok && createLoopingSound(system, samples, ZAVI_2D, &sound);
    for (int voice = 0; ok && voice < voices; voice++)
    {
        ZAVI::Channel *channel = nullptr;
        ok = system->playSound(sound, nullptr, true, &channel) == ZAVI_OK &&
             channel->setFrequency(float(kSourceRate) * voicePitch(voice, voices)) == ZAVI_OK &&
             channel->setPan(voicePan(voice, voices)) == ZAVI_OK && channel->setPaused(false) == ZAVI_OK;
    }
    // Settle: the first updates start the voices and sort them.
    for (int i = 0; ok && i < 4; i++)
    {
        ok = system->update() == ZAVI_OK;
    }
    int real = 0;
    ok = ok && system->getChannelsPlaying(nullptr, &real) == ZAVI_OK && real == voices;
    if (!ok)
    {
        state.SkipWithError("the scene could not be set up with every voice real");
    }
    else
    {
        // Processor time of the update thread (which mixes), of the whole process and of the tool,
        // so that the engine's cost (every thread but the tool's: the update and the
        // connection's threads) is shown beside the update's own.
        const int64_t update0 = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        const int64_t process0 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const int64_t tool0 = tool ? peer.cpuNs() : 0;
        const uint64_t packets0 = peer.packets();
        timeBlocks(state, voices, [system] { system->update(); });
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
    if (sound)
    {
        sound->release();
    }
    system->release();
}

void ZaviScene(benchmark::State &state) { zaviScene(state, false, false); }
void ZaviProfiledScene(benchmark::State &state) { zaviScene(state, true, state.range(1) != 0); }

void OpenALScene(benchmark::State &state)
{
    const int voices = int(state.range(0));
    ALCdevice *device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device)
    {
        state.SkipWithError("no loopback device");
        return;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 kMixRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 voices,
                                 ALC_STEREO_SOURCES,
                                 0,
                                 0};
    ALCcontext *context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context))
    {
        state.SkipWithError("no loopback context");
        alcCloseDevice(device);
        return;
    }
    // The resampler named "Linear".
    auto getStringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    ALint linear = -1;
    const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; getStringi && i < resamplers; i++)
    {
        if (std::strcmp(getStringi(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0)
        {
            linear = i;
        }
    }
    const std::vector<int16_t> samples = sourceSamples();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * sizeof(int16_t)), kSourceRate);
    std::vector<ALuint> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (int voice = 0; voice < voices; voice++)
    {
        const ALuint source = sources[size_t(voice)];
        // Panned on the front half circle, at unit distance, without distance attenuation.
        const float angle = voicePan(voice, voices) * std::numbers::pi_v<float> * 0.5f;
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
        alSourcef(source, AL_PITCH, voicePitch(voice, voices));
        if (linear >= 0)
        {
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        }
    }
    alSourcePlayv(voices, sources.data());
    std::vector<float> block(size_t(kBlock) * 2);
    if (alGetError() != AL_NO_ERROR || linear < 0)
    {
        state.SkipWithError("the scene could not be set up");
    }
    else
    {
        timeBlocks(state, voices, [&] {
            alcRenderSamplesSOFT(device, block.data(), kBlock);
            benchmark::DoNotOptimize(block.data());
        });
    }
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
} // namespace

BENCHMARK(ZaviScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZaviProfiledScene)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenALScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
