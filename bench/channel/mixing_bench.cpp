// The mixing scene: N looping mono 16-bit 44.1 kHz voices, all real, pitches spread over 0.75 to
// 1.25, each panned, linear interpolation, mixed to 48 kHz stereo float in 512-frame blocks. The
// same scene runs on OpenAL Soft's loopback device (linear resampler, no HRTF, no limiter) in the
// same program, so that the two costs are measured on the same machine in the same run. Each
// benchmark reports the time per voice and output frame.
#include "zavi.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr int kOutputRate = 48000;
constexpr int kSourceRate = 44100;
constexpr unsigned kBlock = 512;
constexpr uint32_t kSourceFrames = 44100; // one second, looped
constexpr float kLowPitch = 0.75f;
constexpr float kHighPitch = 1.25f;

// A mono 16-bit second of a 440 Hz tone.
std::vector<int16_t> tone()
{
    std::vector<int16_t> samples(kSourceFrames);
    for (uint32_t n = 0; n < kSourceFrames; n++)
    {
        samples[n] = int16_t(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / kSourceRate));
    }
    return samples;
}

// Voice v of n: its pitch and its pan, both spread evenly.
float pitchOf(int v, int n) { return n > 1 ? kLowPitch + (kHighPitch - kLowPitch) * float(v) / float(n - 1) : 1.0f; }
float panOf(int v, int n) { return n > 1 ? -1.0f + 2.0f * float(v) / float(n - 1) : 0.0f; }

// Seconds per voice and output frame (shown with its prefix, "n" for nanoseconds).
void reportPerVoiceFrame(benchmark::State &state, int voices)
{
    state.counters["per_voice_frame"] = benchmark::Counter(double(state.iterations()) * voices * kBlock,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ZaviMixingScene(benchmark::State &state)
{
    const int voices = int(state.range(0));
    ZAVI_SYSTEM *system = nullptr;
    if (ZAVI_System_Create(&system, ZAVI_VERSION) != ZAVI_OK ||
        ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT) != ZAVI_OK ||
        ZAVI_System_SetSoftwareFormat(system, kOutputRate, ZAVI_SPEAKERMODE_STEREO, 0) != ZAVI_OK ||
        ZAVI_System_SetDSPBufferSize(system, kBlock, 4) != ZAVI_OK ||
        ZAVI_System_SetSoftwareChannels(system, voices) != ZAVI_OK ||
        ZAVI_System_Init(system, voices, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr) != ZAVI_OK)
    {
        state.SkipWithError("system init failed");
        return;
    }
    std::vector<int16_t> samples = tone();
    ZAVI_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.length = unsigned(samples.size() * sizeof(int16_t));
    info.numchannels = 1;
    info.defaultfrequency = kSourceRate;
    info.format = ZAVI_SOUND_FORMAT_PCM16;
    ZAVI_SOUND *sound = nullptr;
    if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(samples.data()),
                                ZAVI_OPENMEMORY | ZAVI_OPENRAW | ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, &info,
                                &sound) != ZAVI_OK)
    {
        state.SkipWithError("sound creation failed");
        ZAVI_System_Release(system);
        return;
    }
    for (int v = 0; v < voices; v++)
    {
        ZAVI_CHANNEL *channel = nullptr;
        ZAVI_System_PlaySound(system, sound, nullptr, true, &channel);
        ZAVI_Channel_SetFrequency(channel, kSourceRate * pitchOf(v, voices));
        ZAVI_Channel_SetPan(channel, panOf(v, voices));
        ZAVI_Channel_SetPaused(channel, 0);
    }
    // Settle the graph and the virtual-voice decision before measuring.
    for (int i = 0; i < 4; i++)
    {
        ZAVI_System_Update(system);
    }
    int real = 0;
    ZAVI_System_GetChannelsPlaying(system, nullptr, &real);
    if (real != voices)
    {
        state.SkipWithError("not every voice is real");
    }
    for (auto _ : state)
    {
        ZAVI_System_Update(system);
    }
    reportPerVoiceFrame(state, voices);
    ZAVI_Sound_Release(sound);
    ZAVI_System_Release(system);
}

// OpenAL Soft through its loopback device, which renders on the calling thread on request.
void OpenALMixingScene(benchmark::State &state)
{
    const int voices = int(state.range(0));
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !renderSamples)
    {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice *device = openLoopback(nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,           kOutputRate,     ALC_HRTF_SOFT,        ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,       ALC_MONO_SOURCES,     voices,
                                 0};
    ALCcontext *context = device ? alcCreateContext(device, attributes) : nullptr;
    if (!context)
    {
        state.SkipWithError("no loopback context");
        if (device)
        {
            alcCloseDevice(device);
        }
        return;
    }
    alcMakeContextCurrent(context);

    // The linear resampler by name, as its index differs between versions.
    ALint linear = -1;
    auto resamplerName = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; resamplerName && i < resamplers; i++)
    {
        if (std::strcmp(resamplerName(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0)
        {
            linear = i;
        }
    }

    const std::vector<int16_t> samples = tone();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * sizeof(int16_t)), kSourceRate);
    std::vector<ALuint> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (int v = 0; v < voices; v++)
    {
        const ALuint source = sources[size_t(v)];
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_PITCH, pitchOf(v, voices));
        // Panned on a half circle in front of the listener.
        const float angle = panOf(v, voices) * float(std::numbers::pi) / 2.0f;
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
        if (linear >= 0)
        {
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        }
        alSourcePlay(source);
    }
    std::vector<float> out(kBlock * 2);
    renderSamples(device, out.data(), kBlock);
    for (auto _ : state)
    {
        renderSamples(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    reportPerVoiceFrame(state, voices);
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
} // namespace

BENCHMARK(ZaviMixingScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenALMixingScene)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
