// A whole system on a plug-in output that the test registers: its update callback pulls one
// block per System::update (and copies every open port), its record driver hands out a known
// signal from a ring that moves on by one mixed block's worth per position query, and its ports
// and device objects keep what they receive. Direct or buffered, as the test asks.
#ifndef DEVICE_FIXTURE_H
#define DEVICE_FIXTURE_H

#include "dsp/zavi_dsp_resampler.h"
#include "output/zavi_outputi.h"
#include "system/zavi_plugin_factory.h"
#include "foundation/zavi_string.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace devicefixture
{
// Stands in for a sound device so that tests can see what the engine sends to an output and feed
// it known input. A test fills in mState and calls start, which registers the static callbacks,
// selects the output and initialises the system. The callbacks reach the test's settings and
// captures through gState, so one device exists at a time. Test code then pumps updates and reads
// back the main mix, port and object captures, taking the matching mutex because a buffered output
// mixes on another thread. TearDown releases the system before it clears gState.
constexpr int kRate = 48000;
constexpr unsigned kBlock = 512;
constexpr int kOutputChannels = 2;
constexpr double kPi = 3.14159265358979323846;

// The capture device: frame k of channel c is level(c) * sin(2 pi f k / rate); the ring holds a
// whole number of periods, so the signal runs on across its end.
struct CaptureDevice
{
    int rate = kRate;
    int channels = 1;
    unsigned length = 0;
    double frequency = 1000.0;
    std::vector<float> ring;
    // The fraction matters when the device rate differs from the mixer's: at 44100 Hz a block is
    // worth 470.4 frames.
    std::atomic<double> written{0.0}; // frames the device has written, fractional; the mixer's
    unsigned position = 0;
    bool emptyLocks = false; // every lock hands out nothing

    // Channel 0 alone carries the sine, at half scale; further channels are silent.
    float level(int channel) const { return channel == 0 ? 0.5f : 0.0f; }
    // Must run before recording starts, since recordPosition takes a remainder by length. Set
    // frequency first; it has to be a multiple of 10 Hz for the 100 ms ring to hold whole periods.
    void make(int deviceRate, int deviceChannels)
    {
        rate = deviceRate;
        channels = deviceChannels;
        length = unsigned(deviceRate / 10); // 100 ms: 100 periods of 1 kHz
        ring.assign(size_t(length) * size_t(channels), 0.0f);
        for (unsigned k = 0; k < length; k++)
        {
            for (int c = 0; c < channels; c++)
            {
                ring[size_t(k) * size_t(channels) + size_t(c)] =
                    level(c) * float(std::sin(2.0 * kPi * frequency * k / deviceRate));
            }
        }
        written = 0.0;
        position = 0;
    }
};

// What a port or a device object received.
struct Capture
{
    // The callbacks hold this while they append samples or placements and while they count opens
    // and closes.
    std::mutex lock;
    std::vector<float> samples;
    std::vector<ZAVI_OUTPUT_OBJECT3DINFO> placements; // buffer cleared
    int opens = 0;
    int closes = 0;
};

struct DeviceState
{
    ZAVI_OUTPUT_METHOD method = ZAVI_OUTPUT_METHOD_MIX_DIRECT;
    // With 5, one update reads 2560 frames in a single call.
    unsigned readBlocks = 1; // blocks of the main mix that each update takes
    int portRate = kRate;
    int portId = -1; // the open port, -1 when none
    // Any value but ZAVI_OK makes openPort return it before it counts an open or sets portId.
    ZAVI_RESULT openPortResult = ZAVI_OK;
    // The capture devices plugged in, by the byte their GUIDs are made of, the default first; and
    // whether the list changed since the last query.
    std::vector<uint8_t> captureDevices = {0x17};
    bool captureListChanged = false;
    CaptureDevice device;
    Capture port;
    Capture object;
    std::vector<float> mix; // the main mix the output received, interleaved
    std::mutex mixLock;
};

// Set by start before the system exists, cleared by TearDown after the system is gone. The
// callbacks read it without a null check.
inline DeviceState *gState = nullptr;

struct Callbacks
{
    static ZAVI_RESULT ZAVI_CALL numDrivers(ZAVI_OUTPUT_STATE *, int *count)
    {
        *count = 1;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL driverInfo(ZAVI_OUTPUT_STATE *, int, char *name, int length, ZAVI_GUID *guid,
                                            int *rate, ZAVI_SPEAKERMODE *mode, int *channels)
    {
        if (name)
        {
            ZAVI_strcpy_safe(name, "test device", length);
        }
        if (guid)
        {
            // Every byte is the same, so the GUID is stable from query to query.
            std::memset(guid, 0x42, sizeof(*guid));
        }
        *rate = kRate;
        *mode = ZAVI_SPEAKERMODE_STEREO;
        *channels = kOutputChannels;
        return ZAVI_OK;
    }
    // Overrides whatever the system proposes. update depends on this answer: it reads into floats
    // and sizes its buffers for kOutputChannels.
    static ZAVI_RESULT ZAVI_CALL init(ZAVI_OUTPUT_STATE *, int, ZAVI_INITFLAGS, int *rate, ZAVI_SPEAKERMODE *mode,
                                      int *channels, ZAVI_SOUND_FORMAT *format, int, int *, int *additional, void *)
    {
        // A buffered device keeps two blocks more than the mixer asks for, as spatial devices do.
        *additional = gState->method == ZAVI_OUTPUT_METHOD_MIX_BUFFERED ? 2 : 0;
        *rate = kRate;
        *mode = ZAVI_SPEAKERMODE_STEREO;
        *channels = kOutputChannels;
        *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        return ZAVI_OK;
    }
    // The main mix's blocks, then every open port's block.
    static ZAVI_RESULT ZAVI_CALL update(ZAVI_OUTPUT_STATE *state)
    {
        // The vector is sized in samples, 512 * 1 * 2 = 1024 by default, while readfrommixer is
        // given frames.
        std::vector<float> block(size_t(kBlock) * gState->readBlocks * kOutputChannels);
        // Mixing happens outside mixLock, which is held just for the append. The port comes after
        // this read because in a direct output the read is what mixes the block.
        ZAVI_CHECK(state->readfrommixer(state, block.data(), kBlock * gState->readBlocks));
        {
            std::lock_guard<std::mutex> hold(gState->mixLock);
            gState->mix.insert(gState->mix.end(), block.begin(), block.end());
        }
        if (gState->portId >= 0)
        {
            // The port's share of one block at its own rate: 512 * 24000 / 48000 = 256 frames.
            // Multiplying first keeps the ratio exact here, and the 64-bit product cannot
            // overflow. It stays one block even when readBlocks is larger.
            const unsigned frames = unsigned(uint64_t(kBlock) * unsigned(gState->portRate) / kRate);
            std::vector<float> port(size_t(frames) * kOutputChannels);
            ZAVI_CHECK(state->copyport(state, gState->portId, port.data(), frames));
            std::lock_guard<std::mutex> hold(gState->port.lock);
            gState->port.samples.insert(gState->port.samples.end(), port.begin(), port.end());
        }
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL openPort(ZAVI_OUTPUT_STATE *, ZAVI_PORT_TYPE, ZAVI_PORT_INDEX, int *id, int *rate,
                                          int *channels, ZAVI_SOUND_FORMAT *format)
    {
        if (gState->openPortResult != ZAVI_OK)
        {
            return gState->openPortResult;
        }
        *id = 7;
        *rate = gState->portRate;
        *channels = kOutputChannels;
        *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        std::lock_guard<std::mutex> hold(gState->port.lock);
        // The id is 7 at every open, so this count is what tells a reopened port from the first
        // one.
        gState->port.opens++;
        gState->portId = *id;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL closePort(ZAVI_OUTPUT_STATE *, int id)
    {
        std::lock_guard<std::mutex> hold(gState->port.lock);
        // Counts every close, whatever the id; the next line forgets the open port only when the
        // id matches, which stops update from copying it.
        gState->port.closes++;
        gState->portId = id == gState->portId ? -1 : gState->portId;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL objectInfo(ZAVI_OUTPUT_STATE *, int *max)
    {
        *max = 4;
        return ZAVI_OK;
    }
    // Every object gets the same Capture, so the blocks of several objects would follow one
    // another in a single sample list. It belongs to DeviceState, which is why objectFree has
    // nothing to release.
    static ZAVI_RESULT ZAVI_CALL objectAlloc(ZAVI_OUTPUT_STATE *, void **object)
    {
        *object = &gState->object;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL objectFree(ZAVI_OUTPUT_STATE *, void *) { return ZAVI_OK; }
    static ZAVI_RESULT ZAVI_CALL objectUpdate(ZAVI_OUTPUT_STATE *, void *object, const ZAVI_OUTPUT_OBJECT3DINFO *info)
    {
        Capture *capture = static_cast<Capture *>(object);
        std::lock_guard<std::mutex> hold(capture->lock);
        capture->samples.insert(capture->samples.end(), info->buffer, info->buffer + info->bufferlength);
        ZAVI_OUTPUT_OBJECT3DINFO placement = *info;
        // The samples are already copied, so the stored placement keeps no pointer into the
        // caller's block.
        placement.buffer = nullptr;
        capture->placements.push_back(placement);
        return ZAVI_OK;
    }

    static ZAVI_RESULT ZAVI_CALL recordNumDrivers(ZAVI_OUTPUT_STATE *, int *count, int *changed)
    {
        *count = int(gState->captureDevices.size());
        *changed = gState->captureListChanged;
        // A change is reported once; a test sets the flag again for the next one.
        gState->captureListChanged = false;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL recordDriverInfo(ZAVI_OUTPUT_STATE *, int id, char *name, int length, ZAVI_GUID *guid,
                                                  int *rate, ZAVI_SPEAKERMODE *mode, int *channels)
    {
        ZAVI_strcpy_safe(name, "test capture", length);
        // The GUID repeats the device's byte, so two entries with equal bytes look like the same
        // device. An id outside the list makes at() throw. All listed devices share one rate,
        // channel count and ring.
        std::memset(guid, gState->captureDevices.at(size_t(id)), sizeof(*guid));
        *rate = gState->device.rate;
        *mode = ZAVI_SPEAKERMODE_DEFAULT;
        *channels = gState->device.channels;
        return ZAVI_OK;
    }
    // Describes the ring and rewinds to frame 0, leaving the ring's contents as make wrote them.
    // The position and lock callbacks find the device again through plugindata.
    static ZAVI_RESULT ZAVI_CALL recordStart(ZAVI_OUTPUT_STATE *, ZAVI_OUTPUT_RECORDINFO *record)
    {
        CaptureDevice &device = gState->device;
        record->format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        record->rate = device.rate;
        record->channels = device.channels;
        record->length = device.length;
        record->position = 0;
        record->plugindata = &device;
        device.written = 0.0;
        device.position = 0;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL recordStop(ZAVI_OUTPUT_STATE *, ZAVI_OUTPUT_RECORDINFO *) { return ZAVI_OK; }
    // One mixed block's worth of device frames per query.
    static ZAVI_RESULT ZAVI_CALL recordPosition(ZAVI_OUTPUT_STATE *, ZAVI_OUTPUT_RECORDINFO *record, unsigned *position)
    {
        CaptureDevice &device = *static_cast<CaptureDevice *>(record->plugindata);
        // Carrying the fraction avoids drift: at 44100 Hz five queries give 2352 frames, where
        // whole steps of 470 would give 2350.
        const double written = device.written.load() + double(kBlock) * device.rate / kRate;
        // A separate load and store, not an atomic add, so positions must be queried from one
        // thread at a time.
        device.written.store(written);
        // Wraps into the ring: with 4800 frames, the tenth query at 48 kHz has written 5120 and
        // reports 320.
        device.position = unsigned(uint64_t(written) % device.length);
        *position = device.position;
        return ZAVI_OK;
    }
    // offset and length are in bytes. A range that crosses the end comes back in two parts: in a
    // ring of 19200 bytes, offset 18000 and length 2000 give 1200 bytes at the end and 800 from
    // the start. Otherwise the second part is null and 0 long. The offset must not exceed the
    // ring, or the unsigned subtraction wraps, and length must not exceed it either.
    static ZAVI_RESULT ZAVI_CALL recordLock(ZAVI_OUTPUT_STATE *, ZAVI_OUTPUT_RECORDINFO *record, int offset, int length,
                                            void **ptr1, void **ptr2, unsigned *len1, unsigned *len2)
    {
        CaptureDevice &device = *static_cast<CaptureDevice *>(record->plugindata);
        if (device.emptyLocks)
        {
            *ptr1 = *ptr2 = nullptr;
            *len1 = *len2 = 0;
            // The lock still succeeds, so the caller meets two empty parts rather than an error
            // code.
            return ZAVI_OK;
        }
        uint8_t *bytes = reinterpret_cast<uint8_t *>(device.ring.data());
        const unsigned total = unsigned(device.ring.size() * sizeof(float));
        *ptr1 = bytes + offset;
        *len1 = std::min(unsigned(length), total - unsigned(offset));
        *ptr2 = *len1 < unsigned(length) ? bytes : nullptr;
        *len2 = unsigned(length) - *len1;
        return ZAVI_OK;
    }
    // The lock hands out pointers into the ring itself, so there is nothing to copy back.
    static ZAVI_RESULT ZAVI_CALL recordUnlock(ZAVI_OUTPUT_STATE *, ZAVI_OUTPUT_RECORDINFO *, void *, void *, unsigned,
                                              unsigned)
    {
        return ZAVI_OK;
    }
};

class PluginDevice : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (mSystem)
        {
            // Release comes before gState is cleared because callbacks may still run while the
            // system shuts down.
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        }
        gState = nullptr;
    }

    // Settings that init or the first update read, such as readBlocks, must be in mState before
    // this call. A failed ASSERT here leaves only start, not the calling test.
    void start(ZAVI_OUTPUT_METHOD method)
    {
        mState.method = method;
        gState = &mState;
        // Value-initialised, so each callback not assigned below is null.
        ZAVI_OUTPUT_DESCRIPTION_EX description{};
        ZAVI_OUTPUT_DESCRIPTION &base = description.base;
        base.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
        base.name = "test device";
        base.method = method;
        base.getnumdrivers = Callbacks::numDrivers;
        base.getdriverinfo = Callbacks::driverInfo;
        base.init = Callbacks::init;
        base.update = Callbacks::update;
        base.openport = Callbacks::openPort;
        base.closeport = Callbacks::closePort;
        base.object3dgetinfo = Callbacks::objectInfo;
        base.object3dalloc = Callbacks::objectAlloc;
        base.object3dfree = Callbacks::objectFree;
        base.object3dupdate = Callbacks::objectUpdate;
        description.type = ZAVI_OUTPUTTYPE_USER;
        description.record_getnumdrivers = Callbacks::recordNumDrivers;
        description.record_getdriverinfo = Callbacks::recordDriverInfo;
        description.record_start = Callbacks::recordStart;
        description.record_stop = Callbacks::recordStop;
        description.record_getposition = Callbacks::recordPosition;
        description.record_lock = Callbacks::recordLock;
        description.record_unlock = Callbacks::recordUnlock;

        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(mSystem);
        ZAVI::PluginFactory *factory = nullptr;
        ASSERT_EQ(system->pluginFactory(&factory), ZAVI_OK);
        unsigned handle = 0;
        ASSERT_EQ(factory->registerOutputInternal(&description, &handle), ZAVI_OK);
        // The output and the block size are chosen before ZAVI_System_Init, which brings the
        // device up with them.
        ASSERT_EQ(ZAVI_System_SetOutputByPlugin(mSystem, handle), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 16, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);
    }

    // Updates until done() holds; a buffered output mixes on its own thread, so it may need a
    // little while after each update.
    template <class Done> bool pumpUntil(Done done, int updates = 400)
    {
        // done() is tested before each update, so a condition that already holds costs no update.
        for (int i = 0; i < updates; i++)
        {
            if (done())
            {
                return true;
            }
            // A failed update is reported, but the loop goes on.
            EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
            if (mState.method == ZAVI_OUTPUT_METHOD_MIX_BUFFERED)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Looks once more, because the last update may have made the condition true.
        return done();
    }
    // A mono sound of frames frames at the mixer rate, made from nothing but its format.
    ZAVI_SOUND *makeSound(ZAVI_MODE mode, ZAVI_SOUND_FORMAT format, unsigned frames)
    {
        ZAVI_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.numchannels = 1;
        exinfo.defaultfrequency = kRate;
        exinfo.format = format;
        // In bytes: 512 mono frames of PCM16 are 1024.
        exinfo.length = frames * ZAVI::bytesPerSample(format);
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(mSystem, nullptr, ZAVI_OPENUSER | mode, &exinfo, &sound), ZAVI_OK);
        return sound;
    }
    void pump(int updates)
    {
        int n = 0;
        // For pump(3), done() sees n as 0, 1 and 2 and lets three updates run, then sees 3 and
        // stops. The extra turn leaves room for that last look.
        pumpUntil([&] { return n++ >= updates; }, updates + 1);
    }

    ZAVI_SYSTEM *mSystem = nullptr;
    DeviceState mState;
};

inline const char *methodName(ZAVI_OUTPUT_METHOD method)
{
    return method == ZAVI_OUTPUT_METHOD_MIX_DIRECT ? "Direct" : "Buffered";
}

} // namespace devicefixture

#endif
