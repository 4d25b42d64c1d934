// Recording through a plug-in output's record driver into a sample: one-shot and looping, at the
// sound's rate and through the resampler, with the device's channels folded into the sound's,
// on a direct and on a buffered output. The device's signal is a 1 kHz sine on its first channel.
#include "device_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace devicefixture;

namespace
{
struct RecordCase
{
    const char *name;
    ZAVI_OUTPUT_METHOD method;
    int deviceRate;
    int deviceChannels;
    bool loop;
    bool emptyLocks; // the device hands out nothing: the sound stays silent, the one-shot ends
};

constexpr unsigned kSoundFrames = 24000; // 500 periods of 1 kHz at 48 kHz
// The equal-power fold of a front pair into one channel.
constexpr float kPairToMono = 0.70710678f;

// Amplitude of the 1 kHz component over frames [from, to), and what is left beside it.
void fitTone(const float *samples, unsigned from, unsigned to, double *amplitude, double *residual)
{
    double s = 0.0, c = 0.0;
    for (unsigned j = from; j < to; j++)
    {
        const double phase = 2.0 * kPi * 1000.0 * j / kRate;
        s += samples[j] * std::sin(phase);
        c += samples[j] * std::cos(phase);
    }
    const double n = double(to - from);
    s *= 2.0 / n;
    c *= 2.0 / n;
    *amplitude = std::sqrt(s * s + c * c);
    double error = 0.0;
    for (unsigned j = from; j < to; j++)
    {
        const double phase = 2.0 * kPi * 1000.0 * j / kRate;
        const double d = samples[j] - (s * std::sin(phase) + c * std::cos(phase));
        error = std::max(error, std::fabs(d));
    }
    *residual = error;
}
} // namespace

class Recording : public PluginDevice, public ::testing::WithParamInterface<RecordCase>
{
protected:
    std::vector<float> samples(ZAVI_SOUND *sound)
    {
        void *p1 = nullptr, *p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        std::vector<float> out(kSoundFrames);
        EXPECT_EQ(ZAVI_Sound_Lock(sound, 0, kSoundFrames * sizeof(float), &p1, &p2, &l1, &l2), ZAVI_OK);
        std::memcpy(out.data(), p1, std::min<size_t>(l1, out.size() * sizeof(float)));
        EXPECT_EQ(ZAVI_Sound_Unlock(sound, p1, p2, l1, l2), ZAVI_OK);
        return out;
    }
    bool recording()
    {
        ZAVI_BOOL on = 0;
        EXPECT_EQ(ZAVI_System_IsRecording(mSystem, 0, &on), ZAVI_OK);
        return on != 0;
    }
};

TEST_P(Recording, TheSoundHoldsTheDeviceSignal)
{
    const RecordCase &c = GetParam();
    mState.device.make(c.deviceRate, c.deviceChannels);
    mState.device.emptyLocks = c.emptyLocks;
    start(c.method);
    ZAVI_SOUND *sound = makeSound(ZAVI_CREATESAMPLE, ZAVI_SOUND_FORMAT_PCMFLOAT, kSoundFrames);
    ASSERT_NE(sound, nullptr);

    int drivers = 0, connected = 0;
    ASSERT_EQ(ZAVI_System_GetRecordNumDrivers(mSystem, &drivers, &connected), ZAVI_OK);
    ASSERT_EQ(drivers, 1);
    ASSERT_EQ(connected, 1);
    ASSERT_EQ(ZAVI_System_RecordStart(mSystem, 0, sound, c.loop), ZAVI_OK);
    ASSERT_TRUE(recording());

    if (c.loop)
    {
        // Past the end of the sound and round again: the recording keeps going.
        unsigned position = 0;
        ASSERT_TRUE(pumpUntil([&] { return mState.device.written > 1.5 * kSoundFrames * c.deviceRate / kRate; }));
        EXPECT_TRUE(recording());
        EXPECT_EQ(ZAVI_System_GetRecordPosition(mSystem, 0, &position), ZAVI_OK);
        EXPECT_LT(position, kSoundFrames);
        ASSERT_EQ(ZAVI_System_RecordStop(mSystem, 0), ZAVI_OK);
        EXPECT_FALSE(recording());
    }
    else
    {
        // A one-shot stops itself at the end of the sound, its position where the last piece began.
        ASSERT_TRUE(pumpUntil([&] { return !recording(); }));
        unsigned position = 0;
        EXPECT_EQ(ZAVI_System_GetRecordPosition(mSystem, 0, &position), ZAVI_OK);
        EXPECT_EQ(position, 0u); // no recording any more
    }

    const std::vector<float> recorded = samples(sound);
    const float gain = 0.5f * (c.deviceChannels == 2 ? kPairToMono : 1.0f);
    if (c.emptyLocks)
    {
        EXPECT_EQ(*std::max_element(recorded.begin(), recorded.end()), 0.0f);
        EXPECT_EQ(*std::min_element(recorded.begin(), recorded.end()), 0.0f);
    }
    else if (c.deviceRate == kRate)
    {
        // Frame for frame, from the first device frame on.
        for (unsigned j = 0; j < kSoundFrames; j++)
        {
            const float expected = gain * float(std::sin(2.0 * kPi * 1000.0 * j / kRate));
            ASSERT_NEAR(recorded[j], expected, 1e-5f) << "frame " << j;
        }
    }
    else
    {
        // Through the resampler: the tone keeps its frequency and level at the sound's rate.
        double amplitude = 0.0, residual = 0.0;
        const unsigned settle = c.loop ? 0 : 64;
        fitTone(recorded.data(), settle, kSoundFrames, &amplitude, &residual);
        EXPECT_NEAR(amplitude, gain, 0.01 * gain);
        EXPECT_LT(residual, 0.02 * gain);
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recording,
    ::testing::Values(RecordCase{"DirectOneShot", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 48000, 1, false, false},
                      RecordCase{"DirectDownmixOneShot", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 48000, 2, false, false},
                      RecordCase{"DirectResampledDownmixLoop", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 44100, 2, true, false},
                      RecordCase{"DirectResampledOneShot", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 44100, 1, false, false},
                      // Resampler blocks of 3840 device frames, more than a piece, through the fold.
                      RecordCase{"DirectFastDeviceDownmix", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 384000, 2, false, false},
                      RecordCase{"DirectEmptyLocks", ZAVI_OUTPUT_METHOD_MIX_DIRECT, 48000, 2, false, true},
                      RecordCase{"BufferedDownmixOneShot", ZAVI_OUTPUT_METHOD_MIX_BUFFERED, 48000, 2, false, false},
                      RecordCase{"BufferedResampledLoop", ZAVI_OUTPUT_METHOD_MIX_BUFFERED, 44100, 1, true, false}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// While the mixer is suspended the public calls refuse with ZAVI_ERR_RECORD_DISCONNECTED, but
// releasing the sound still stops its recording; a stream or a bad driver is refused before
// anything starts.
TEST_F(PluginDevice, RecordingRefusalsAndStopsWhileSuspended)
{
    mState.device.make(48000, 1);
    start(ZAVI_OUTPUT_METHOD_MIX_DIRECT);
    ZAVI_SOUND *sound = makeSound(ZAVI_CREATESAMPLE, ZAVI_SOUND_FORMAT_PCM16, 4800);
    ZAVI_SOUND *stream = makeSound(ZAVI_CREATESTREAM, ZAVI_SOUND_FORMAT_PCM16, 4800);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(stream, nullptr);

    ZAVI_BOOL on = 0;
    EXPECT_EQ(ZAVI_System_RecordStart(mSystem, 0, stream, 0), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_RecordStart(mSystem, 1, sound, 0), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_IsRecording(mSystem, 1, &on), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_System_RecordStart(mSystem, 0, sound, 1), ZAVI_OK);
    // A second start on the driver replaces the first recording.
    ASSERT_EQ(ZAVI_System_RecordStart(mSystem, 0, sound, 1), ZAVI_OK);
    pump(3);

    ASSERT_EQ(ZAVI_System_MixerSuspend(mSystem), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_RecordStop(mSystem, 0), ZAVI_ERR_RECORD_DISCONNECTED);
    EXPECT_EQ(ZAVI_System_IsRecording(mSystem, 0, &on), ZAVI_ERR_RECORD_DISCONNECTED);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_MixerResume(mSystem), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_IsRecording(mSystem, 0, &on), ZAVI_OK);
    EXPECT_FALSE(on);
    EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
}

// The driver list follows the devices: an unplugged driver keeps its entry as neither connected
// nor default, the new first device becomes the default, and a device plugged in again finds
// its old entry by its GUID.
TEST_F(PluginDevice, RecordDriversAreFoundAgainByTheirGUID)
{
    mState.device.make(48000, 1);
    mState.captureDevices = {0x11, 0x22};
    start(ZAVI_OUTPUT_METHOD_MIX_DIRECT);
    ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(mSystem);

    struct Step
    {
        std::vector<uint8_t> plugged;
        int drivers;
        int connected;
        ZAVI_DRIVER_STATE first;  // the entry of device 0x11
        ZAVI_DRIVER_STATE second; // the entry of device 0x22
    };
    const ZAVI_DRIVER_STATE kDefault = ZAVI_DRIVER_STATE_CONNECTED | ZAVI_DRIVER_STATE_DEFAULT;
    const Step steps[] = {
        {{0x11, 0x22}, 2, 2, kDefault, ZAVI_DRIVER_STATE_CONNECTED},
        {{0x22}, 2, 1, 0, kDefault},
        {{0x22, 0x11}, 2, 2, ZAVI_DRIVER_STATE_CONNECTED, kDefault},
    };
    for (const Step &step : steps)
    {
        mState.captureDevices = step.plugged;
        mState.captureListChanged = true;
        system->mLastRecordEnumeration = 0; // as if a second had passed
        int drivers = 0, connected = 0;
        ASSERT_EQ(ZAVI_System_GetRecordNumDrivers(mSystem, &drivers, &connected), ZAVI_OK);
        EXPECT_EQ(drivers, step.drivers);
        EXPECT_EQ(connected, step.connected);
        ZAVI_DRIVER_STATE states[2] = {};
        for (int i = 0; i < 2; i++)
        {
            ZAVI_GUID guid{};
            ASSERT_EQ(
                ZAVI_System_GetRecordDriverInfo(mSystem, i, nullptr, 0, &guid, nullptr, nullptr, nullptr, &states[i]),
                ZAVI_OK);
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(&guid)[0], i == 0 ? 0x11 : 0x22);
        }
        EXPECT_EQ(states[0], step.first);
        EXPECT_EQ(states[1], step.second);
    }
    // A disconnected driver answers 80 but still reports what is cached.
    mState.captureDevices = {0x22};
    mState.captureListChanged = true;
    system->mLastRecordEnumeration = 0;
    unsigned position = 1;
    EXPECT_EQ(ZAVI_System_GetRecordPosition(mSystem, 0, &position), ZAVI_ERR_RECORD_DISCONNECTED);
    EXPECT_EQ(position, 0u);
}

// The record callback names the sound and its record position after each fill, on the mixing
// thread; a locked call from inside it is refused with ZAVI_ERR_WRONG_THREAD.
namespace
{
struct RecordCallbackLog
{
    ZAVI_SOUND *sound = nullptr;
    std::atomic<int> calls{0};
    std::atomic<unsigned> lastPosition{0};
    std::atomic<ZAVI_RESULT> locked{ZAVI_OK};
};
RecordCallbackLog *gLog = nullptr;

ZAVI_RESULT ZAVI_CALL recordCallback(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data1, void *data2,
                                     void *)
{
    if (type == ZAVI_CALLBACK_RECORD_POSITION && data1 == gLog->sound)
    {
        gLog->lastPosition = unsigned(reinterpret_cast<uintptr_t>(data2));
        ZAVI_CHANNELGROUP *group = nullptr;
        gLog->locked = ZAVI_System_CreateChannelGroup(system, "inside", &group);
        gLog->calls++;
    }
    return ZAVI_OK;
}
} // namespace

TEST_F(PluginDevice, TheRecordCallbackReportsEachFill)
{
    mState.device.make(48000, 1);
    start(ZAVI_OUTPUT_METHOD_MIX_DIRECT);
    RecordCallbackLog log;
    gLog = &log;
    log.sound = makeSound(ZAVI_CREATESAMPLE, ZAVI_SOUND_FORMAT_PCMFLOAT, 4800);
    ASSERT_NE(log.sound, nullptr);
    ASSERT_EQ(ZAVI_System_SetCallback(mSystem, recordCallback, ZAVI_CALLBACK_RECORD_POSITION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_RecordStart(mSystem, 0, log.sound, 1), ZAVI_OK);
    pump(3);
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(log.lastPosition, 3 * kBlock);
    EXPECT_EQ(log.locked, ZAVI_ERR_WRONG_THREAD);
    ASSERT_EQ(ZAVI_System_SetCallback(mSystem, nullptr, 0), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(log.sound), ZAVI_OK);
    gLog = nullptr;
}
