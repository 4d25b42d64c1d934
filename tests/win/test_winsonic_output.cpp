// The spatial-audio output against a scripted spatial stream: the bed, dynamic objects placed by
// their direction, ports that open, close and open again, a stream that stops signalling, failing
// calls, and the references it gives back.
#include "scripted_audio.h"

#include "../channel/control_fixture.h"

#include "zavi.h"
#include "zavi_dsp_effects.h"
#include "zavi_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace Scripted;

namespace
{
class WinSonicOutput : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        mSpeakers = mMachine->add(L"{spatial}", L"Spatial speakers", eRender, 2, 48000, 3);
        mSpeakers->mSpatial = true;
        mSpeakers->mMaxDynamicObjects = 4;
        mMachine->setDefault(eRender, mSpeakers);
        // The device signals its period every few milliseconds while the test wants it to.
        mTicker = std::thread([this] {
            while (!mStop.load())
            {
                SpatialStream *stream = mSpeakers->stream();
                if (stream && mTicking.load())
                {
                    SetEvent(stream->mEvent);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void TearDown() override
    {
        releaseSystem();
        mStop = true;
        mTicker.join();
        MachineTest::TearDown();
    }

    ZAVI_RESULT init(int rate = 48000, int maxObjects = 0)
    {
        EXPECT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WINSONIC), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, rate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ZAVI_ADVANCEDSETTINGS settings{};
        settings.cbSize = sizeof(settings);
        EXPECT_EQ(ZAVI_System_GetAdvancedSettings(mSystem, &settings), ZAVI_OK);
        settings.maxSpatialObjects = maxObjects;
        EXPECT_EQ(ZAVI_System_SetAdvancedSettings(mSystem, &settings), ZAVI_OK);
        return ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr);
    }

    ZAVI_DSP *playConstant(ZAVI_CHANNELGROUP *group, ZAVI_CHANNEL **channel)
    {
        const ZAVI_DSP_DESCRIPTION description = controltest::constantDescription();
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_PlayDSP(mSystem, unit, group, 0, channel), ZAVI_OK);
        mUnits.push_back(unit);
        return unit;
    }

    // Starts the output with a constant source on a channel of the main mix, placed by an object
    // panner; null when the output did not start.
    ZAVI_DSP *startWithObjectPanner(SpatialStream **stream, ZAVI_CHANNEL **channel)
    {
        if (init() != ZAVI_OK || !(*stream = mSpeakers->stream()))
        {
            return nullptr;
        }
        playConstant(nullptr, channel);
        ZAVI_DSP *panner = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_OBJECTPAN, &panner), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_AddDSP(*channel, 0, panner), ZAVI_OK);
        return panner;
    }

    // Keeps the host's update running until the condition holds.
    bool pumpUntil(const std::function<bool()> &condition)
    {
        return waitFor([&] {
            EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
            return condition();
        });
    }

    // The newest port stream that plays.
    AudioClient *startedPort()
    {
        AudioClient *port = nullptr;
        for (AudioClient *client : mSpeakers->clients())
        {
            std::lock_guard<std::mutex> lock(client->mMutex);
            if (client->mInitialized && client->mStarted)
            {
                port = client;
            }
        }
        return port;
    }

    // The last frame the bed played on channel c.
    float bed(SpatialStream *stream, int c)
    {
        std::lock_guard<std::mutex> lock(stream->mMutex);
        return stream->mBedPlayed.size() >= 12 ? stream->mBedPlayed[stream->mBedPlayed.size() - 12 + size_t(c)] : 0.0f;
    }

    Endpoint *mSpeakers = nullptr;
    std::vector<ZAVI_DSP *> mUnits;
    std::thread mTicker;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mTicking{true};
};

bool closeTo(float a, float b) { return std::fabs(a - b) < 1e-4f; }

TEST_F(WinSonicOutput, TheMixPlaysOnTheTwelveBedObjects)
{
    ASSERT_EQ(init(), ZAVI_OK);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(ZAVI_System_GetOutput(mSystem, &type), ZAVI_OK);
    ASSERT_EQ(type, ZAVI_OUTPUTTYPE_WINSONIC);
    SpatialStream *stream = mSpeakers->stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->mStaticMask, 0x1FFEu);
    EXPECT_EQ(stream->mMaxDynamic, 4u);
    const std::vector<SpatialObject *> beds = [&] {
        std::lock_guard<std::mutex> lock(stream->mMutex);
        return stream->mObjects;
    }();
    ASSERT_EQ(beds.size(), 12u);
    for (size_t c = 0; c < beds.size(); c++)
    {
        EXPECT_EQ(DWORD(beds[c]->mType), DWORD(2u << c)) << c;
    }

    ZAVI_CHANNEL *channel = nullptr;
    playConstant(nullptr, &channel);
    // A mono source in a stereo mix reaches the bed's front pair only.
    ASSERT_TRUE(pumpUntil([&] { return bed(stream, 0) != 0.0f; }));
    EXPECT_TRUE(closeTo(bed(stream, 0), bed(stream, 1)));
    for (int c = 2; c < 12; c++)
    {
        EXPECT_EQ(bed(stream, c), 0.0f) << c;
    }
}

TEST_F(WinSonicOutput, OnlyTheSpatialRateIsTaken) { EXPECT_EQ(init(44100), ZAVI_ERR_PLUGIN_ERROR); }

// A 3D source through the object panner gets a dynamic object: its direction, with the engine's z
// turned round, its gain as the volume and its samples as they were mixed.
TEST_F(WinSonicOutput, DynamicObjectsGetTheirDirectionAndSamples)
{
    SpatialStream *stream = nullptr;
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_DSP *panner = startWithObjectPanner(&stream, &channel);
    ASSERT_NE(panner, nullptr);
    struct Case
    {
        ZAVI_VECTOR position;
        float x, y, z;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 10.0f}, 0.0f, 0.0f, -1.0f},
        {{3.0f, 4.0f, 0.0f}, 0.6f, 0.8f, 0.0f},
        {{0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.y << " " << c.position.z);
        ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes{};
        attributes.numlisteners = 1;
        attributes.relative[0] = {c.position, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        ASSERT_EQ(ZAVI_DSP_SetParameterData(panner, ZAVI_DSP_OBJECTPAN_3D_POSITION, &attributes, sizeof(attributes)),
                  ZAVI_OK);
        // Read between passes only, under the stream's lock: during one the engine is still
        // writing the buffer.
        float volume = 0.0f;
        std::vector<float> buffer;
        ASSERT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> lock(stream->mMutex);
            for (SpatialObject *candidate : stream->mObjects)
            {
                if (!stream->mUpdating && candidate->mType == AudioObjectType_Dynamic && !candidate->mEnded &&
                    closeTo(candidate->mPosition[0], c.x) && closeTo(candidate->mPosition[1], c.y) &&
                    closeTo(candidate->mPosition[2], c.z) && candidate->mBuffer[0] != 0.0f)
                {
                    volume = candidate->mVolume;
                    buffer = candidate->mBuffer;
                    return true;
                }
            }
            return false;
        }));
        EXPECT_GT(volume, 0.0f);
        EXPECT_LE(volume, 1.0f);
        for (float sample : buffer)
        {
            EXPECT_EQ(sample, buffer[0]);
        }
    }
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(panner), ZAVI_OK);
}

// Ports: refused types and indices, two at most, and a port closed and opened again gets a fresh
// audio client of its own, since an initialised client cannot be initialised again.
TEST_F(WinSonicOutput, PortsOpenCloseAndOpenAgain)
{
    ASSERT_EQ(init(), ZAVI_OK);
    ZAVI_CHANNELGROUP *groups[3] = {};
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(ZAVI_System_CreateChannelGroup(mSystem, "port", &groups[i]), ZAVI_OK);
    }
    ZAVI_CHANNEL *channel = nullptr;
    playConstant(groups[0], &channel);
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, 0, groups[0], 0),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_VOICE, ZAVI_PORT_INDEX_NONE, groups[0], 0),
              ZAVI_ERR_BAD_PARAMETER);

    const size_t clientsBefore = mSpeakers->clients().size();
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(
            ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, groups[0], 0),
            ZAVI_OK);
        AudioClient *port = startedPort();
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->mFormat.Format.nChannels, 2);
        EXPECT_EQ(port->mDuration, 213333);
        // The port's audio reaches its stream.
        ASSERT_TRUE(pumpUntil([&] {
            port->consume(port->mBufferFrames);
            std::lock_guard<std::mutex> lock(port->mMutex);
            return !port->mPlayed.samples.empty() && port->mPlayed.samples.back() != 0.0f;
        }));
        ASSERT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, groups[0]), ZAVI_OK);
        EXPECT_FALSE(port->mStarted);
    }
    EXPECT_GE(mSpeakers->clients().size(), clientsBefore + 1);

    ASSERT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, groups[0], 0),
              ZAVI_OK);
    ASSERT_EQ(
        ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_PASSTHROUGH, ZAVI_PORT_INDEX_NONE, groups[1], 0),
        ZAVI_OK);
    // A third group on a port type already open shares that port.
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, groups[2], 0),
              ZAVI_OK);
}

// A device that refuses the port's stereo stream gets one of its own channel count: the port's pair
// reaches front left and right with the other channels silent, or is folded into one channel.
TEST_F(WinSonicOutput, PortsOnDevicesThatRefuseStereoGetTheirPairFolded)
{
    struct Case
    {
        uint32_t channels;
        DWORD mask;
        bool ownChannelsOnly;
    };
    const Case cases[] = {{2, 3, false}, {1, 4, true}, {6, 0x3F, true}};
    float left = 0.0f, right = 0.0f; // the pair as a stereo device plays it
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.channels);
        mSpeakers->mChannels = c.channels;
        mSpeakers->mMask = c.mask;
        mSpeakers->mOwnChannelsOnly = c.ownChannelsOnly;
        ASSERT_EQ(init(), ZAVI_OK);
        ZAVI_CHANNELGROUP *group = nullptr;
        ASSERT_EQ(ZAVI_System_CreateChannelGroup(mSystem, "port", &group), ZAVI_OK);
        ZAVI_CHANNEL *channel = nullptr;
        playConstant(group, &channel);
        // Off centre, so that the two sides differ.
        ASSERT_EQ(ZAVI_Channel_SetPan(channel, -0.5f), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, group, 0),
                  ZAVI_OK);
        AudioClient *port = startedPort();
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(port->mFormat.Format.nChannels, c.channels);
        std::vector<float> frame;
        ASSERT_TRUE(pumpUntil([&] {
            port->consume(port->mBufferFrames);
            std::lock_guard<std::mutex> lock(port->mMutex);
            const std::vector<float> &played = port->mPlayed.samples;
            if (played.size() < c.channels)
            {
                return false;
            }
            frame.assign(played.end() - long(c.channels), played.end());
            return frame[0] != 0.0f;
        }));
        if (c.channels == 2)
        {
            left = frame[0];
            right = frame[1];
            ASSERT_GT(std::fabs(left - right), 0.01f);
        }
        else if (c.channels == 1)
        {
            EXPECT_TRUE(closeTo(frame[0], 0.5f * (left + right)));
        }
        else
        {
            EXPECT_TRUE(closeTo(frame[0], left));
            EXPECT_TRUE(closeTo(frame[1], right));
            for (uint32_t ch = 2; ch < c.channels; ch++)
            {
                EXPECT_EQ(frame[ch], 0.0f) << ch;
            }
        }
        releaseSystem();
        mUnits.clear();
    }
}

// A device that offers no audio client beside its spatial stream leaves the port slots empty:
// opening a port there is refused, and the output plays on.
TEST_F(WinSonicOutput, APortSlotWithoutClientIsRefused)
{
    mSpeakers->mAudioClients = false;
    ASSERT_EQ(init(), ZAVI_OK);
    ZAVI_CHANNELGROUP *group = nullptr;
    ASSERT_EQ(ZAVI_System_CreateChannelGroup(mSystem, "port", &group), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, group, 0),
              ZAVI_ERR_INTERNAL_ERROR);
    SpatialStream *stream = mSpeakers->stream();
    ZAVI_CHANNEL *channel = nullptr;
    playConstant(nullptr, &channel);
    ASSERT_TRUE(pumpUntil([&] { return bed(stream, 0) != 0.0f; }));
}

// Capture endpoints and, as loopback sources, render endpoints: names and formats are read from
// the device when asked, and each records into a sound.
TEST_F(WinSonicOutput, CaptureAndLoopbackSourcesRecordIntoSounds)
{
    Endpoint *mic = mMachine->add(L"{mic}", L"Microphone", eCapture, 1, 44100, 4);
    mMachine->setDefault(eCapture, mic);
    ASSERT_EQ(init(), ZAVI_OK);
    expectRecordDrivers(mSystem, {{"Microphone", 44100, 1}, {"Spatial speakers [loopback]", 48000, 2}});
    const auto pump = [&] { EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK); };
    checkCaptureIntoSound(mSystem, 0, mic, pump);
    checkCaptureIntoSound(mSystem, 1, mSpeakers, pump);
}

// Failing capture calls: a start that fails gives 57 and holds nothing; a failing read ends the
// recording, and the output plays on.
TEST_F(WinSonicOutput, FailingCaptureCallsGiveTheStatedResults)
{
    Endpoint *mic = mMachine->add(L"{mic}", L"Microphone", eCapture);
    mMachine->setDefault(eCapture, mic);
    ASSERT_EQ(init(), ZAVI_OK);
    int drivers = 0, connected = 0;
    ASSERT_EQ(ZAVI_System_GetRecordNumDrivers(mSystem, &drivers, &connected), ZAVI_OK);
    ZAVI_SOUND *sound = makeRecordSound(mSystem, 2, 48000, 4800);
    ASSERT_NE(sound, nullptr);
    for (const char *call : {"IAudioClient::Initialize", "IAudioClient::GetService", "IAudioClient::Start"})
    {
        SCOPED_TRACE(call);
        failNext(call, ZAVI::kDeviceInvalidated);
        EXPECT_EQ(ZAVI_System_RecordStart(mSystem, 0, sound, 1), ZAVI_ERR_RECORD_INIT);
        std::lock_guard<std::mutex> lock(mic->lastClient()->mMutex);
        EXPECT_FALSE(mic->lastClient()->mStarted);
    }
    ASSERT_EQ(ZAVI_System_RecordStart(mSystem, 0, sound, 1), ZAVI_OK);
    mic->lastClient()->capture(std::vector<float>(960, 0.25f));
    failNext("IAudioCaptureClient::GetBuffer", E_FAIL);
    ASSERT_TRUE(pumpUntil([&] {
        ZAVI_BOOL on = 1;
        EXPECT_EQ(ZAVI_System_IsRecording(mSystem, 0, &on), ZAVI_OK);
        return !on;
    }));
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A pass that fails after it began its update still ends it, so the next pass plays; an object
// whose end of stream the device refuses is given back all the same.
TEST_F(WinSonicOutput, FailuresInsideAnUpdateEndItAndReleaseTheObject)
{
    SpatialStream *stream = nullptr;
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_DSP *panner = startWithObjectPanner(&stream, &channel);
    ASSERT_NE(panner, nullptr);
    SpatialObject *object = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> lock(stream->mMutex);
        for (SpatialObject *candidate : stream->mObjects)
        {
            if (candidate->mType == AudioObjectType_Dynamic && candidate->mBuffer[0] != 0.0f)
            {
                object = candidate;
            }
        }
        return object != nullptr;
    }));

    const int updates = stream->mUpdates.load();
    failNext("ISpatialAudioObject::GetBuffer", E_FAIL, 3);
    ASSERT_TRUE(pumpUntil([&] { return stream->mUpdates.load() >= updates + 6; }));
    {
        std::lock_guard<std::mutex> lock(stream->mMutex);
        EXPECT_FALSE(stream->mUpdating);
    }

    // A pass that failed may have given its object up and taken another: the object whose end
    // fails is the one that plays now.
    object = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> lock(stream->mMutex);
        for (SpatialObject *candidate : stream->mObjects)
        {
            if (!stream->mUpdating && candidate->mType == AudioObjectType_Dynamic && !candidate->mEnded &&
                candidate->mBuffer[0] != 0.0f)
            {
                object = candidate;
            }
        }
        return object != nullptr;
    }));
    failNext("ISpatialAudioObject::SetEndOfStream", E_FAIL);
    ASSERT_EQ(ZAVI_Channel_RemoveDSP(channel, panner), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_Release(panner), ZAVI_OK);
    // The endpoint's own reference is the last one.
    ASSERT_TRUE(pumpUntil([&] { return object->refs() == 1; }));
    EXPECT_FALSE(object->mEnded);
    ASSERT_TRUE(pumpUntil([&] { return bed(stream, 0) != 0.0f; }));
}

// A stream that stops signalling is lost: the pass asks for a reset, the system opens the driver
// again at its next update, and the bed plays on in the new stream.
TEST_F(WinSonicOutput, ALostStreamResetsTheOutputAndPlayGoesOn)
{
    ASSERT_EQ(init(), ZAVI_OK);
    SpatialStream *first = mSpeakers->stream();
    ZAVI_CHANNEL *channel = nullptr;
    playConstant(nullptr, &channel);
    ASSERT_TRUE(pumpUntil([&] { return bed(first, 0) != 0.0f; }));
    mTicking = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    mTicking = true;
    ASSERT_TRUE(pumpUntil([&] { return mSpeakers->stream() != first; }));
    SpatialStream *second = mSpeakers->stream();
    ASSERT_TRUE(pumpUntil([&] { return bed(second, 0) != 0.0f; }));
}

TEST_F(WinSonicOutput, FailingCallsGiveTheStatedResults)
{
    struct Case
    {
        const char *call;
        HRESULT hr;
        ZAVI_RESULT result;
    };
    const Case cases[] = {
        {"ISpatialAudioClient::ActivateSpatialAudioStream", E_FAIL, ZAVI_ERR_OUTPUT_INIT},
        {"ISpatialAudioClient::GetMaxDynamicObjectCount", E_FAIL, ZAVI_ERR_OUTPUT_INIT},
        {"ISpatialAudioObjectRenderStream::ActivateSpatialAudioObject", E_FAIL, ZAVI_ERR_OUTPUT_INIT},
        {"ISpatialAudioObjectRenderStream::Start", E_FAIL, ZAVI_ERR_OUTPUT_INIT},
        {"IMMDeviceEnumerator::RegisterEndpointNotificationCallback", E_FAIL, ZAVI_ERR_RECORD_INIT},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.call);
        ZAVI_OUTPUTTYPE running = ZAVI_OUTPUTTYPE_AUTODETECT;
        EXPECT_EQ(initWhileFailing(ZAVI_OUTPUTTYPE_WINSONIC, c.call, c.hr, &running), c.result);
    }
    // A device without spatial audio is no device for this output: the system goes on without sound.
    mSpeakers->mSpatial = false;
    ASSERT_EQ(init(), ZAVI_OK);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(ZAVI_System_GetOutput(mSystem, &type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_OUTPUTTYPE_NOSOUND);
}
} // namespace
