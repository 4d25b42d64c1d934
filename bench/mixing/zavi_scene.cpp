// The mixing scene on ZAVI.
#include "zavi_scene.h"

#include "zavi.h"

namespace mixing_scene
{
ZaviScene::~ZaviScene()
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

bool ZaviScene::open(int voices, int block, uint16_t profilePort, const char *wavPath)
{
    ZAVI_SYSTEM *handle = nullptr;
    if (ZAVI_System_Create(&handle, ZAVI_VERSION) != ZAVI_OK)
    {
        return false;
    }
    mSystem = reinterpret_cast<ZAVI::System *>(handle);
    mVoices = voices;
    ZAVI_ADVANCEDSETTINGS advanced{};
    advanced.cbSize = sizeof(advanced);
    mSystem->getAdvancedSettings(&advanced);
    advanced.resamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
    advanced.profilePort = profilePort;
    // The WAV writer's drivers are its sample formats, the fifth 32-bit floats, the mix as it is;
    // it takes its file's path as the driver data.
    constexpr int kFloatWavDriver = 4;
    void *driverData = const_cast<char *>(wavPath);
    return mSystem->setAdvancedSettings(&advanced) == ZAVI_OK &&
           mSystem->setOutput(wavPath ? ZAVI_OUTPUTTYPE_WAVWRITER_NRT : ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
           (!wavPath || mSystem->setDriver(kFloatWavDriver) == ZAVI_OK) &&
           mSystem->setSoftwareFormat(kMixRate, ZAVI_SPEAKERMODE_STEREO, 0) == ZAVI_OK &&
           mSystem->setDSPBufferSize(unsigned(block), 4) == ZAVI_OK &&
           mSystem->setSoftwareChannels(voices) == ZAVI_OK &&
           mSystem->init(voices, profilePort != 0 ? ZAVI_INIT_PROFILE_ENABLE : ZAVI_INIT_NORMAL, driverData) == ZAVI_OK;
}

bool ZaviScene::play()
{
    mSamples = sourceSamples();
    bool ok = createLoopingSound(mSystem, mSamples, ZAVI_2D, &mSound);
    for (int voice = 0; ok && voice < mVoices; voice++)
    {
        ZAVI::Channel *channel = nullptr;
        ok = mSystem->playSound(mSound, nullptr, true, &channel) == ZAVI_OK &&
             channel->setFrequency(float(kSourceRate) * voicePitch(voice, mVoices)) == ZAVI_OK &&
             channel->setPan(voicePan(voice, mVoices)) == ZAVI_OK && channel->setPaused(false) == ZAVI_OK;
    }
    // Settle: the first updates start the voices and sort them.
    for (int i = 0; ok && i < 4; i++)
    {
        ok = mSystem->update() == ZAVI_OK;
    }
    int real = 0;
    return ok && mSystem->getChannelsPlaying(nullptr, &real) == ZAVI_OK && real == mVoices;
}
} // namespace mixing_scene
