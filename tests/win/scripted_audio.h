// A scripted audio machine behind the Windows core audio interfaces: endpoints with the mix format
// a test gives them, audio clients that keep what is played, capture clients fed packet by packet,
// and a spatial audio stream with a bed and dynamic objects. The library reaches it through the
// device enumerator factory, exactly as it reaches the system's. Every object counts its
// references, so that a test can check that the library gave back every one it took, and any call
// can be told to fail.
#ifndef SCRIPTED_AUDIO_H
#define SCRIPTED_AUDIO_H

#include "zavi_win_audio.h"

#include "zavi.h"

#include <gtest/gtest.h>

#include <spatialaudioclient.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Scripted
{
// Objects alive, over every kind.
extern std::atomic<int> gLiveObjects;

// Makes the next `times` calls of the method named (as "IAudioClient::Initialize") fail with hr.
void failNext(const std::string &call, HRESULT hr, int times = 1);
void clearFailures();
// The failure due for this call of the method, or S_OK.
HRESULT injected(const char *call);

// Reference counting and the object count shared by every scripted object.
class RefCounted
{
public:
    RefCounted() { gLiveObjects++; }
    virtual ~RefCounted() { gLiveObjects--; }
    ULONG addRef() { return ULONG(++mRefs); }
    ULONG release()
    {
        const long refs = --mRefs;
        if (refs == 0)
        {
            delete this;
        }
        return ULONG(refs);
    }
    long refs() const { return mRefs; }

private:
    std::atomic<long> mRefs{1};
};

#define SCRIPTED_UNKNOWN                                                                                               \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                                     \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

class Endpoint;

// What one render stream received, frame by frame.
struct Played
{
    std::vector<float> samples;     // interleaved, at the stream's channel count
    std::vector<uint32_t> requests; // frames asked for by each GetBuffer
};

class AudioClient final : public IAudioClient, public RefCounted
{
public:
    explicit AudioClient(Endpoint *endpoint);
    ~AudioClient() override;
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME period, const WAVEFORMATEX *format, LPCGUID session) override;
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32 *frames) override;
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME *latency) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32 *padding) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX *, WAVEFORMATEX **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX **format) override;
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME *period, REFERENCE_TIME *minimum) override;
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override;
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void **service) override;

    // The device plays frames of what is queued and signals the stream.
    void consume(uint32_t frames);
    // A capture packet arrives and the stream is signalled.
    void capture(std::vector<float> packet, DWORD flags = 0);

    HRESULT check(const char *call) const;

    Endpoint *mEndpoint;
    mutable std::mutex mMutex;
    bool mInitialized = false;
    bool mStarted = false;
    bool mInvalidated = false;
    DWORD mFlags = 0;
    REFERENCE_TIME mDuration = 0;
    WAVEFORMATEXTENSIBLE mFormat = {};
    uint32_t mBufferFrames = 0;
    uint32_t mPadding = 0;
    HANDLE mEvent = nullptr;
    Played mPlayed;
    std::vector<float> mStaging;
    struct Packet
    {
        std::vector<float> samples;
        DWORD flags;
    };
    std::vector<Packet> mPackets;
};

class Endpoint final : public IMMDevice, public IMMEndpoint, public RefCounted
{
public:
    Endpoint(std::wstring id, std::wstring name, EDataFlow flow, uint32_t channels, uint32_t rate, DWORD mask);
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT *parameters, void **object) override;
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore **store) override;
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD *state) override;
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow *flow) override;

    // The mix format the device reports.
    WAVEFORMATEXTENSIBLE mixFormat() const;
    // Every client made on it so far, newest last (the endpoint holds a reference to each).
    std::vector<AudioClient *> clients() const;
    AudioClient *lastClient() const;
    // The device goes away under its clients: each gives AUDCLNT_E_DEVICE_INVALIDATED from then on.
    void invalidate();
    ~Endpoint() override;

    std::wstring mId;
    std::wstring mName;
    EDataFlow mFlow;
    uint32_t mChannels;
    uint32_t mRate;
    DWORD mMask;
    bool mExtensible = true;
    bool mStereoOnly = false;      // Initialize refuses every format but two channels
    bool mOwnChannelsOnly = false; // Initialize refuses every channel count but the device's own
    bool mNameIsText = true;
    bool mSpatial = false;     // answers ISpatialAudioClient
    bool mAudioClients = true; // answers IAudioClient
    uint32_t mMaxDynamicObjects = 0;
    mutable std::mutex mMutex;
    std::vector<AudioClient *> mClients;
    // The spatial objects made on it, each with a reference the endpoint holds for the test.
    std::vector<RefCounted *> mOthers;
    void hold(RefCounted *object);
    // The newest spatial stream made on it.
    class SpatialStream *stream() const;
    std::vector<class SpatialStream *> mStreams;
};

// One dynamic or bed object of a spatial stream and what it was last given.
class SpatialObject final : public ISpatialAudioObject, public RefCounted
{
public:
    SpatialObject(AudioObjectType type, uint32_t frames) : mType(type), mBuffer(frames, 0.0f) {}
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE **buffer, UINT32 *bytes) override;
    HRESULT STDMETHODCALLTYPE SetEndOfStream(UINT32) override;
    HRESULT STDMETHODCALLTYPE IsActive(WINBOOL *active) override
    {
        *active = !mEnded;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAudioObjectType(AudioObjectType *type) override
    {
        *type = mType;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPosition(float x, float y, float z) override;
    HRESULT STDMETHODCALLTYPE SetVolume(float volume) override;

    AudioObjectType mType;
    std::vector<float> mBuffer;
    float mPosition[3] = {};
    float mVolume = -1.0f;
    bool mEnded = false;
    bool mWritten = false; // GetBuffer was called this period
};

class SpatialStream final : public ISpatialAudioObjectRenderStream, public RefCounted
{
public:
    SpatialStream(Endpoint *endpoint, const SpatialAudioObjectRenderStreamActivationParams &params);
    ~SpatialStream() override;
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetAvailableDynamicObjectCount(UINT32 *count) override;
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void **service) override
    {
        *service = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginUpdatingAudioObjects(UINT32 *count, UINT32 *frames) override;
    HRESULT STDMETHODCALLTYPE EndUpdatingAudioObjects() override;
    HRESULT STDMETHODCALLTYPE ActivateSpatialAudioObject(AudioObjectType type, ISpatialAudioObject **object) override;

    // Signals one period and waits until the pass has ended its update.
    bool period();
    std::vector<SpatialObject *> objects(AudioObjectType type) const;

    Endpoint *mEndpoint;
    mutable std::mutex mMutex;
    HANDLE mEvent;
    uint32_t mMaxDynamic;
    DWORD mStaticMask;
    bool mStarted = false;
    bool mUpdating = false;
    uint32_t mFrames = 480;
    std::atomic<int> mUpdates{0};
    std::vector<SpatialObject *> mObjects;
    // The bed's twelve channels as the device played them, interleaved.
    std::vector<float> mBedPlayed;
};

class Machine
{
public:
    Machine();
    ~Machine();
    Endpoint *add(const wchar_t *id, const wchar_t *name, EDataFlow flow, uint32_t channels = 2, uint32_t rate = 48000,
                  DWORD mask = 3);
    void setDefault(EDataFlow flow, Endpoint *endpoint)
    {
        (flow == eRender ? mDefaultRender : mDefaultCapture) = endpoint;
    }
    // The library's enumerators come from here while the machine lives.
    static HRESULT createEnumerator(IMMDeviceEnumerator **enumerator);
    // Tells every registered notification client that an endpoint was added.
    void notifyAdded(const wchar_t *id);
    // Makes the endpoint the default of its flow and tells every registered notification client.
    void switchDefault(Endpoint *endpoint);

    // Every scripted object is gone but the endpoints, which hold one reference each.
    bool onlyEndpointsLeft() const;

    std::vector<Endpoint *> mEndpoints;
    Endpoint *mDefaultRender = nullptr;
    Endpoint *mDefaultCapture = nullptr;
    std::mutex mMutex;
    std::vector<IMMNotificationClient *> mNotify;
    int mEnumeratorsMade = 0;
};

extern Machine *gMachine;

// A float sound of that format and length for recording into, and its samples.
ZAVI_SOUND *makeRecordSound(ZAVI_SYSTEM *system, int channels, int rate, unsigned frames);
std::vector<float> soundSamples(ZAVI_SOUND *sound, size_t samples);

// What the system lists of one record driver.
struct RecordDriverRow
{
    const char *name;
    int rate;
    int channels;
};
// The system's record drivers are these, in order, the first of them the default.
void expectRecordDrivers(ZAVI_SYSTEM *system, const std::vector<RecordDriverRow> &rows);

// Records five capture packets of the endpoint (the third flagged silent) into a one-shot float
// sound of its format through record driver `driver`, while pump keeps the output mixing; the
// sound must hold them in order, the silent one as zeros, and the stream must be gone at the end.
void checkCaptureIntoSound(ZAVI_SYSTEM *system, int driver, Endpoint *source, const std::function<void()> &pump);

// Polls until the condition holds, at most the time given.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// A test on a scripted machine: the library's enumerators come from it while the test runs, and
// at the end the library must have given back every reference it took.
class MachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mMachine = new Machine();
        ZAVI::gDeviceEnumeratorFactory.store(Machine::createEnumerator);
    }
    void TearDown() override
    {
        releaseSystem();
        ZAVI::gDeviceEnumeratorFactory.store(ZAVI::createSystemDeviceEnumerator);
        clearFailures();
        EXPECT_TRUE(mMachine->onlyEndpointsLeft()) << "objects alive: " << gLiveObjects.load();
        delete mMachine;
        EXPECT_EQ(gLiveObjects.load(), 0);
    }
    // Inits a new system on the output while the call fails, and gives init's result and the
    // output it then runs (or AUTODETECT when init failed). The system is released again, and
    // must have given back every reference.
    ZAVI_RESULT initWhileFailing(ZAVI_OUTPUTTYPE output, const char *call, HRESULT hr, ZAVI_OUTPUTTYPE *running)
    {
        *running = ZAVI_OUTPUTTYPE_AUTODETECT;
        EXPECT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        // The endpoint watch registered when the system was made; what follows is the output's.
        failNext(call, hr, 100);
        EXPECT_EQ(ZAVI_System_SetOutput(mSystem, output), ZAVI_OK);
        const ZAVI_RESULT result = ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr);
        if (result == ZAVI_OK)
        {
            EXPECT_EQ(ZAVI_System_GetOutput(mSystem, running), ZAVI_OK);
        }
        releaseSystem();
        clearFailures();
        EXPECT_TRUE(mMachine->onlyEndpointsLeft());
        return result;
    }
    void releaseSystem()
    {
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
            mSystem = nullptr;
        }
    }

    Machine *mMachine = nullptr;
    ZAVI_SYSTEM *mSystem = nullptr;
};

} // namespace Scripted

#endif
