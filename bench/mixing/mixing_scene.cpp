// The mixing scene on OpenAL Soft.
#include "mixing_scene.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstring>
#include <numbers>

namespace mixing_scene
{
// Plays one looping mono source per voice, all from a single shared buffer, on a loopback device
// that renders only when mixBlock() asks. open() must have returned null before mixBlock() is
// called. After a failed open() the destructor still releases whatever was stored, sources before
// the buffer they hold and the context before its device.
OpenALScene::~OpenALScene()
{
    if (mContext)
    {
        alDeleteSources(ALsizei(mSources.size()), mSources.data());
        alDeleteBuffers(1, &mBuffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(mContext);
    }
    if (mDevice)
    {
        alcCloseDevice(mDevice);
    }
}

const char *OpenALScene::open(int voices, int block)
{
    mDevice = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!mDevice)
    {
        return "no loopback device";
    }
    // The stereo float format must match mBlock. Of the two closing zeros, the first is the stereo
    // source count and the second ends the list.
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
    ALCcontext *context = alcCreateContext(mDevice, attributes);
    // A context that cannot be made current is destroyed here, since mContext is still null and
    // the destructor would pass it over.
    if (!context || !alcMakeContextCurrent(context))
    {
        if (context)
        {
            alcDestroyContext(context);
        }
        return "no loopback context";
    }
    mContext = context;
    // The resampler named "Linear".
    auto getStringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    // Staying at -1, when the name or the function is not found, makes open() fail at the end.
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
    alGenBuffers(1, &mBuffer);
    alBufferData(mBuffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * sizeof(int16_t)), kSourceRate);
    mSources.resize(size_t(voices));
    alGenSources(voices, mSources.data());
    for (int voice = 0; voice < voices; voice++)
    {
        const ALuint source = mSources[size_t(voice)];
        // Panned on the front half circle, at unit distance, without distance attenuation.
        const float angle = voicePan(voice, voices) * std::numbers::pi_v<float> * 0.5f;
        alSourcei(source, AL_BUFFER, ALint(mBuffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        // The default listener faces negative z: pan 0 gives (0, 0, -1), straight ahead, and pan 1
        // gives (1, 0, 0), fully right.
        alSource3f(source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
        alSourcef(source, AL_PITCH, voicePitch(voice, voices));
        if (linear >= 0)
        {
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        }
    }
    alSourcePlayv(voices, mSources.data());
    mBlock.resize(size_t(block) * 2);
    // OpenAL keeps the first error until it is read, so this one check covers the calls above.
    return alGetError() != AL_NO_ERROR || linear < 0 ? "the scene could not be set up" : nullptr;
}

// The count is in frames, not floats: a 512-frame block has 1024 floats.
void OpenALScene::mixBlock() { alcRenderSamplesSOFT(mDevice, mBlock.data(), ALCsizei(mBlock.size() / 2)); }
} // namespace mixing_scene
