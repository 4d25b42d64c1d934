// The WASAPI output against a scripted machine: the format it agrees with the device, the blocks it
// writes, the endpoint list, a device lost while playing, failing calls, and the references it
// gives back.
#include "scripted_audio.h"

#include "zavi.h"
#include "zavi_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace Scripted;

namespace
{
class WasapiOutput : public MachineTest
{
protected:
    ZAVI_RESULT init(int blockLength = 512, int blocks = 4, int rate = 48000)
    {
        EXPECT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, unsigned(blockLength), blocks), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, rate, ZAVI_SPEAKERMODE_DEFAULT, 0), ZAVI_OK);
        return ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr);
    }

    ZAVI_OUTPUTTYPE outputType()
    {
        ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
        EXPECT_EQ(ZAVI_System_GetOutput(mSystem, &type), ZAVI_OK);
        return type;
    }

    // A sine on a channel, through the mix to the device.
    void playTone()
    {
        ZAVI_DSP *tone = nullptr;
        ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_OSCILLATOR, &tone), ZAVI_OK);
        ZAVI_CHANNEL *channel = nullptr;
        ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, tone, nullptr, 0, &channel), ZAVI_OK);
        mTone = tone;
    }

    // Lets the device play a buffer's worth and waits until the output has written frames more.
    static bool play(AudioClient *client, size_t frames)
    {
        size_t start = 0;
        {
            std::lock_guard<std::mutex> lock(client->mMutex);
            start = client->mPlayed.samples.size() / client->mFormat.Format.nChannels;
        }
        return waitFor([&] {
            client->consume(client->mBufferFrames);
            std::lock_guard<std::mutex> lock(client->mMutex);
            return client->mPlayed.samples.size() / client->mFormat.Format.nChannels >= start + frames;
        });
    }

    static bool audible(AudioClient *client, size_t fromFrame)
    {
        std::lock_guard<std::mutex> lock(client->mMutex);
        const size_t from = fromFrame * client->mFormat.Format.nChannels;
        for (size_t i = from; i < client->mPlayed.samples.size(); i++)
        {
            if (std::fabs(client->mPlayed.samples[i]) > 0.01f)
            {
                return true;
            }
        }
        return false;
    }

    ZAVI_DSP *mTone = nullptr;
};

TEST_F(WasapiOutput, AutoDetectionPlaysOnTheDefaultEndpointInItsFloatFormat)
{
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    mMachine->setDefault(eRender, speakers);
    ASSERT_EQ(init(1024, 4), ZAVI_OK);
    EXPECT_EQ(outputType(), ZAVI_OUTPUTTYPE_WASAPI);

    AudioClient *client = speakers->lastClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->mStarted);
    EXPECT_EQ(client->mFlags, DWORD(AUDCLNT_STREAMFLAGS_EVENTCALLBACK));
    // 4 blocks of 1024 frames at 48000 Hz, in units of 100 ns: 4096 / 48000 s.
    EXPECT_EQ(client->mDuration, 853333);
    const WAVEFORMATEXTENSIBLE &format = client->mFormat;
    EXPECT_EQ(format.Format.nChannels, 2);
    EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.Format.wBitsPerSample, 32);
    EXPECT_EQ(format.Format.nBlockAlign, 8);
    EXPECT_EQ(format.dwChannelMask, 3u);
    EXPECT_TRUE(IsEqualGUID(format.SubFormat, ZAVI::kSubtypeIEEEFloat));

    playTone();
    ASSERT_TRUE(play(client, 4096));
    std::lock_guard<std::mutex> lock(client->mMutex);
    // The device started on a buffer of silence; then whole blocks.
    ASSERT_GE(client->mPlayed.requests.size(), 2u);
    EXPECT_EQ(client->mPlayed.requests[0], client->mBufferFrames);
    for (size_t i = 1; i < client->mPlayed.requests.size(); i++)
    {
        EXPECT_EQ(client->mPlayed.requests[i], 1024u);
    }
    EXPECT_LE(client->mPadding, client->mBufferFrames);
}

// What the device's mix format makes of the output: its rate and channels, and the block frames
// that keep the block's duration at the device rate.
TEST_F(WasapiOutput, TheDeviceFormatDecidesRateChannelsAndBlockFrames)
{
    struct Case
    {
        uint32_t channels, rate;
        DWORD mask;
        bool stereoOnly;
        int blockLength;
        WORD streamChannels;
        DWORD streamMask;
        uint32_t blockFrames;
        ZAVI_SPEAKERMODE mode;
    };
    const Case cases[] = {
        {2, 44100, 3, false, 512, 2, 3, 470, ZAVI_SPEAKERMODE_STEREO}, // 512 x 44100 / 48000
        {2, 48000, 3, false, 448, 2, 3, 448, ZAVI_SPEAKERMODE_STEREO}, // whole, not 447
        {3, 48000, 7, false, 512, 3, 7, 512, ZAVI_SPEAKERMODE_RAW},
        {6, 48000, 0x3F, false, 512, 6, 0x3F, 512, ZAVI_SPEAKERMODE_5POINT1},
        {6, 48000, 0x3F, true, 512, 2, 3, 512, ZAVI_SPEAKERMODE_STEREO}, // refused: stereo
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << ", stereo only " << c.stereoOnly);
        Endpoint *device = mMachine->add(L"{device}", L"Device", eRender, c.channels, c.rate, c.mask);
        device->mStereoOnly = c.stereoOnly;
        mMachine->setDefault(eRender, device);
        ASSERT_EQ(init(c.blockLength, 4), ZAVI_OK);
        ASSERT_EQ(outputType(), ZAVI_OUTPUTTYPE_WASAPI);
        AudioClient *client = device->lastClient();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->mFormat.Format.nChannels, c.streamChannels);
        EXPECT_EQ(client->mFormat.dwChannelMask, c.streamMask);
        EXPECT_EQ(client->mFormat.Format.nSamplesPerSec, c.rate);
        playTone();
        ASSERT_TRUE(play(client, 2 * c.blockFrames));
        {
            std::lock_guard<std::mutex> lock(client->mMutex);
            EXPECT_EQ(client->mPlayed.requests.back(), c.blockFrames);
        }
        EXPECT_TRUE(audible(client, client->mBufferFrames));
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        EXPECT_TRUE(mMachine->onlyEndpointsLeft());
        mMachine->mEndpoints.clear();
        device->Release();
        mMachine->mDefaultRender = nullptr;
    }
}

// A 5.1 device whose mask names its surround pair as back speakers has them placed at +-150
// degrees; side speakers stay at +-110.
TEST_F(WasapiOutput, AFiveOneDeviceWithBackSpeakersPlacesItsSurroundPairBehind)
{
    const struct
    {
        DWORD mask;
        float azimuth;
    } cases[] = {{0x3F, 150.0f}, {0x60F, 110.0f}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
        Endpoint *device = mMachine->add(L"{device}", L"Device", eRender, 6, 48000, c.mask);
        mMachine->setDefault(eRender, device);
        ASSERT_EQ(init(), ZAVI_OK);
        for (const auto &[speaker, sign] :
             {std::pair{ZAVI_SPEAKER_SURROUND_LEFT, -1.0f}, {ZAVI_SPEAKER_SURROUND_RIGHT, 1.0f}})
        {
            float x = 0.0f, y = 0.0f;
            ZAVI_BOOL active = 0;
            ASSERT_EQ(ZAVI_System_GetSpeakerPosition(mSystem, speaker, &x, &y, &active), ZAVI_OK);
            EXPECT_NEAR(std::atan2(x, y) * 57.29578f, sign * c.azimuth, 0.01f);
            EXPECT_TRUE(active);
        }
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        mMachine->mEndpoints.clear();
        device->Release();
        mMachine->mDefaultRender = nullptr;
    }
}

TEST_F(WasapiOutput, TheDefaultEndpointIsDriverZeroAndListedOnce)
{
    Endpoint *headset = mMachine->add(L"{headset}", L"Headset", eRender);
    mMachine->add(L"{mic}", L"Microphone", eCapture);
    Endpoint *hdmi = mMachine->add(L"{hdmi}", L"HDMI \u00e9cran", eRender, 8, 48000, 0x63F);
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender, 2, 44100);
    speakers->mNameIsText = false;
    mMachine->setDefault(eRender, hdmi);
    ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WASAPI), ZAVI_OK);
    int count = 0;
    ASSERT_EQ(ZAVI_System_GetNumDrivers(mSystem, &count), ZAVI_OK);
    ASSERT_EQ(count, 3);
    const char *names[] = {"HDMI \xc3\xa9"
                           "cran",
                           "Headset", "Unknown"};
    const int rates[] = {48000, 48000, 44100};
    const int channels[] = {8, 2, 2};
    for (int i = 0; i < count; i++)
    {
        char name[64] = {};
        ZAVI_GUID guid;
        int rate = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        int modeChannels = 0;
        ASSERT_EQ(ZAVI_System_GetDriverInfo(mSystem, i, name, sizeof(name), &guid, &rate, &mode, &modeChannels),
                  ZAVI_OK);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(rate, rates[i]);
        EXPECT_EQ(modeChannels, channels[i]);
    }
    // A short buffer takes what fits.
    char shortName[5] = {};
    ASSERT_EQ(ZAVI_System_GetDriverInfo(mSystem, 1, shortName, sizeof(shortName), nullptr, nullptr, nullptr, nullptr),
              ZAVI_OK);
    EXPECT_STREQ(shortName, "Head");
    (void)headset;
}

// The device goes away while playing: the pass reports it, the system opens the driver again at its
// next update, and play goes on into the new stream.
TEST_F(WasapiOutput, ALostDeviceResetsTheOutputAndPlayGoesOn)
{
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    mMachine->setDefault(eRender, speakers);
    ASSERT_EQ(init(), ZAVI_OK);
    playTone();
    AudioClient *first = speakers->lastClient();
    ASSERT_TRUE(play(first, 2048));

    speakers->invalidate();
    first->consume(first->mBufferFrames);
    ASSERT_TRUE(waitFor([&] {
        EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        return speakers->clients().size() >= 3; // the list's client, the lost one, the new one
    }));
    AudioClient *second = speakers->lastClient();
    ASSERT_NE(second, first);
    EXPECT_EQ(outputType(), ZAVI_OUTPUTTYPE_WASAPI);
    ASSERT_TRUE(play(second, 2048));
    EXPECT_TRUE(audible(second, second->mBufferFrames));
}

// The default endpoint changes while playing: once the list has been quiet for a second the system
// opens the new default, and play goes on there.
TEST_F(WasapiOutput, ADefaultDeviceSwitchMovesPlayToTheNewDefault)
{
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    Endpoint *headset = mMachine->add(L"{headset}", L"Headset", eRender, 2, 44100);
    mMachine->setDefault(eRender, speakers);
    ASSERT_EQ(init(), ZAVI_OK);
    playTone();
    ASSERT_TRUE(play(speakers->lastClient(), 2048));

    mMachine->switchDefault(headset);
    AudioClient *moved = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
            for (AudioClient *client : headset->clients())
            {
                std::lock_guard<std::mutex> lock(client->mMutex);
                if (client->mStarted)
                {
                    moved = client;
                }
            }
            return moved != nullptr;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(outputType(), ZAVI_OUTPUTTYPE_WASAPI);
    EXPECT_EQ(moved->mFormat.Format.nSamplesPerSec, 44100u);
    EXPECT_FALSE(speakers->lastClient()->mStarted);
    ASSERT_TRUE(play(moved, 2048));
    EXPECT_TRUE(audible(moved, moved->mBufferFrames));
}

// Capture endpoints and, as loopback sources, render endpoints are listed with the default capture
// endpoint first, and record into sounds.
TEST_F(WasapiOutput, CaptureAndLoopbackSourcesRecordIntoSounds)
{
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    Endpoint *line = mMachine->add(L"{line}", L"Line in", eCapture, 1, 44100, 4);
    Endpoint *mic = mMachine->add(L"{mic}", L"Microphone", eCapture);
    mMachine->setDefault(eRender, speakers);
    mMachine->setDefault(eCapture, mic);
    ASSERT_EQ(init(), ZAVI_OK);
    AudioClient *render = speakers->lastClient();
    expectRecordDrivers(mSystem, {{"Microphone", 48000, 2}, {"Speakers [loopback]", 48000, 2}, {"Line in", 44100, 1}});
    const auto pump = [&] {
        render->consume(render->mBufferFrames);
        EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    };
    checkCaptureIntoSound(mSystem, 0, mic, pump);
    checkCaptureIntoSound(mSystem, 1, speakers, pump);
    checkCaptureIntoSound(mSystem, 2, line, pump);
}

TEST_F(WasapiOutput, WithoutAnEndpointInitFallsBackToNoSound)
{
    mMachine->add(L"{mic}", L"Microphone", eCapture);
    ASSERT_EQ(init(), ZAVI_OK);
    EXPECT_EQ(outputType(), ZAVI_OUTPUTTYPE_NOSOUND);
}

// Failing calls at init: a device that went away is "no drivers" (and no sound), any other failure
// the output's init error.
TEST_F(WasapiOutput, FailingCallsGiveTheStatedResults)
{
    struct Case
    {
        const char *call;
        HRESULT hr;
        ZAVI_RESULT result;
        ZAVI_OUTPUTTYPE output;
    };
    const Case cases[] = {
        {"IAudioClient::Initialize", E_FAIL, ZAVI_ERR_OUTPUT_INIT, ZAVI_OUTPUTTYPE_AUTODETECT},
        {"IAudioClient::Initialize", ZAVI::kDeviceInvalidated, ZAVI_OK, ZAVI_OUTPUTTYPE_NOSOUND},
        {"IAudioClient::GetService", E_OUTOFMEMORY, ZAVI_ERR_OUTPUT_INIT, ZAVI_OUTPUTTYPE_AUTODETECT},
        {"IAudioClient::Start", E_FAIL, ZAVI_ERR_OUTPUT_INIT, ZAVI_OUTPUTTYPE_AUTODETECT},
        {"IMMDeviceEnumerator::EnumAudioEndpoints", E_FAIL, ZAVI_ERR_OUTPUT_INIT, ZAVI_OUTPUTTYPE_AUTODETECT},
        {"IMMDeviceEnumerator::RegisterEndpointNotificationCallback", E_FAIL, ZAVI_ERR_OUTPUT_INIT,
         ZAVI_OUTPUTTYPE_AUTODETECT},
        {"IMMDeviceEnumerator::GetDefaultAudioEndpoint", ZAVI::kNotFound, ZAVI_OK, ZAVI_OUTPUTTYPE_WASAPI},
    };
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    mMachine->setDefault(eRender, speakers);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.call);
        ZAVI_OUTPUTTYPE running = ZAVI_OUTPUTTYPE_AUTODETECT;
        EXPECT_EQ(initWhileFailing(ZAVI_OUTPUTTYPE_WASAPI, c.call, c.hr, &running), c.result);
        EXPECT_EQ(running, c.output);
    }
}

TEST_F(WasapiOutput, TheHandleIsTheEnumeratorAndAPassFailureLeavesPlayRunning)
{
    Endpoint *speakers = mMachine->add(L"{speakers}", L"Speakers", eRender);
    mMachine->setDefault(eRender, speakers);
    ASSERT_EQ(init(), ZAVI_OK);
    void *handle = nullptr;
    ASSERT_EQ(ZAVI_System_GetOutputHandle(mSystem, &handle), ZAVI_OK);
    EXPECT_NE(handle, nullptr);
    playTone();
    AudioClient *client = speakers->lastClient();
    failNext("IAudioRenderClient::GetBuffer", E_FAIL, 2);
    ASSERT_TRUE(play(client, 4096));
    EXPECT_TRUE(audible(client, client->mBufferFrames));
    EXPECT_EQ(speakers->clients().size(), 2u);
}
} // namespace
