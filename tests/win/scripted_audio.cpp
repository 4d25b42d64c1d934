/*
 * Stands in for the Windows audio device interfaces in memory, so that tests run without hardware
 * and decide what fails and when. A Machine owns the endpoints and is reached through gMachine;
 * its enumerator hands out endpoints, an endpoint activates audio or spatial clients, and these
 * make the render, capture and stream objects. Many calls ask injected() first and return an error
 * queued with failNext. Time passes only when a test calls consume, capture or period. Endpoints
 * and streams keep a reference of their own on what they hand out, so tests can inspect it after
 * its release, and onlyEndpointsLeft checks that just those references remain.
 */
#include "scripted_audio.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Scripted
{
// Compared in onlyEndpointsLeft with the number of objects that can be reached from the machine; a
// leaked object shows up as the difference.
std::atomic<int> gLiveObjects{0};
// Set by the Machine constructor and cleared by its destructor. createEnumerator uses it without a
// check, so a Machine has to exist by then, and only one at a time.
Machine *gMachine = nullptr;

namespace
{
// Calls are made from the test's thread and from audio threads. injected() is often entered with a
// client's mMutex held, so this is the innermost lock: nothing may take another one while holding
// it.
std::mutex gFailureMutex;
// Maps the name of a call, such as "IAudioClient::Start", to the error it returns and the number
// of times it still does so. The name must match the string at the call exactly.
std::map<std::string, std::pair<HRESULT, int>> gFailures;

// A played stream keeps at most this many frames, so that a test that runs long stays small.
constexpr size_t kMaxPlayedFrames = 48000 * 4;

// COM strings are freed by the receiver with CoTaskMemFree, so they must come from the task
// allocator. The + 1 takes the terminating zero along: a text of 3 characters copies 4.
wchar_t *taskCopy(const std::wstring &text)
{
    wchar_t *copy = static_cast<wchar_t *>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

// Knows a single property, the friendly name. With isText false, even that one reads as empty,
// which lets a test cover a device without a usable name.
class PropertyStore final : public IPropertyStore, public RefCounted
{
public:
    PropertyStore(std::wstring name, bool isText) : mName(std::move(name)), mIsText(isText) {}
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IPropertyStore)))
        {
            *object = static_cast<IPropertyStore *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD *count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT *value) override
    {
        // Initialised before the injected failure, so that the caller may clear the value whatever
        // the result.
        PropVariantInit(value);
        if (HRESULT hr = injected("IPropertyStore::GetValue"); FAILED(hr))
        {
            return hr;
        }
        // For another key, or a name that is not text, the value stays VT_EMPTY and the call still
        // succeeds, so callers have to test the type and not just the result.
        if (IsEqualPropertyKey(key, ZAVI::kDeviceFriendlyName) && mIsText)
        {
            value->vt = VT_LPWSTR;
            value->pwszVal = taskCopy(mName);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }

private:
    std::wstring mName;
    bool mIsText;
};

// Keeps no stream state itself: the staging buffer, the padding and the played samples live in the
// AudioClient, where tests can read them after this object is gone.
class RenderClient final : public IAudioRenderClient, public RefCounted
{
public:
    // The reference keeps the AudioClient alive as long as the service is held, and makes a
    // service that was never released visible in the client's count.
    explicit RenderClient(AudioClient *client) : mClient(client) { mClient->AddRef(); }
    ~RenderClient() override { mClient->Release(); }
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE **data) override
    {
        std::lock_guard<std::mutex> lock(mClient->mMutex);
        if (HRESULT hr = mClient->check("IAudioRenderClient::GetBuffer"); FAILED(hr))
        {
            return hr;
        }
        // The request must fit in the free part of the buffer. With 480 frames and a padding of
        // 300, 180 are granted and 200 are refused.
        if (mClient->mPadding + frames > mClient->mBufferFrames)
        {
            return ZAVI::kBufferTooLarge;
        }
        mClient->mPlayed.requests.push_back(frames);
        // One float for each channel of each frame, zeroed, so frames the caller does not write
        // play as silence. The pointer handed out is good until the next GetBuffer refills the
        // vector.
        mClient->mStaging.assign(size_t(frames) * mClient->mFormat.Format.nChannels, 0.0f);
        *data = reinterpret_cast<BYTE *>(mClient->mStaging.data());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override
    {
        std::lock_guard<std::mutex> lock(mClient->mMutex);
        if (HRESULT hr = mClient->check("IAudioRenderClient::ReleaseBuffer"); FAILED(hr))
        {
            return hr;
        }
        const size_t samples = size_t(frames) * mClient->mFormat.Format.nChannels;
        // With the silent flag, whatever was written to the buffer does not count.
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
        {
            std::fill(mClient->mStaging.begin(), mClient->mStaging.end(), 0.0f);
        }
        std::vector<float> &played = mClient->mPlayed.samples;
        // The limit is tested before the insert, so the last buffer may go past it. The max avoids
        // a division by zero when no format has been set.
        if (played.size() / std::max<size_t>(mClient->mFormat.Format.nChannels, 1) < kMaxPlayedFrames)
        {
            // The min keeps the copy inside the staging buffer if more frames are released than
            // were requested; if fewer are, only the first ones are played.
            played.insert(played.end(), mClient->mStaging.begin(),
                          mClient->mStaging.begin() + long(std::min(samples, mClient->mStaging.size())));
        }
        // The padding grows even when the samples are no longer kept, so the flow of the stream
        // does not change in a long test. Only consume lowers it.
        mClient->mPadding += frames;
        return S_OK;
    }

private:
    AudioClient *mClient;
};

// Reads the packets a test queued with AudioClient::capture, oldest first. GetBuffer only looks at
// the front packet; ReleaseBuffer removes it.
class CaptureClient final : public IAudioCaptureClient, public RefCounted
{
public:
    explicit CaptureClient(AudioClient *client) : mClient(client) { mClient->AddRef(); }
    ~CaptureClient() override { mClient->Release(); }
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE **data, UINT32 *frames, DWORD *flags, UINT64 *, UINT64 *) override
    {
        std::lock_guard<std::mutex> lock(mClient->mMutex);
        if (HRESULT hr = mClient->check("IAudioCaptureClient::GetBuffer"); FAILED(hr))
        {
            return hr;
        }
        // This is a success code, so FAILED() does not catch it; the caller has to see the zero
        // frames.
        if (mClient->mPackets.empty())
        {
            *data = nullptr;
            *frames = 0;
            *flags = 0;
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        // The data pointer leads into the queued packet itself, which stays in place until
        // ReleaseBuffer. A second GetBuffer without a release returns the same packet.
        AudioClient::Packet &packet = mClient->mPackets.front();
        *data = reinterpret_cast<BYTE *>(packet.samples.data());
        *frames = UINT32(packet.samples.size() / mClient->mFormat.Format.nChannels);
        *flags = packet.flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override
    {
        std::lock_guard<std::mutex> lock(mClient->mMutex);
        if (HRESULT hr = mClient->check("IAudioCaptureClient::ReleaseBuffer"); FAILED(hr))
        {
            return hr;
        }
        // Releasing 0 frames leaves the packet queued to be read again. Any other count removes
        // the whole packet, even if it is smaller than the packet.
        if (frames != 0 && !mClient->mPackets.empty())
        {
            releases.push_back(frames);
            mClient->mPackets.erase(mClient->mPackets.begin());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32 *frames) override
    {
        // Queued failures and invalidation do not reach this call; it goes on reporting the front
        // packet, and GetBuffer returns the error.
        std::lock_guard<std::mutex> lock(mClient->mMutex);
        *frames = mClient->mPackets.empty()
                      ? 0
                      : UINT32(mClient->mPackets.front().samples.size() / mClient->mFormat.Format.nChannels);
        return S_OK;
    }
    // The frame counts of the releases that removed a packet, in order. Written under the client's
    // mutex.
    std::vector<uint32_t> releases;

private:
    AudioClient *mClient;
};

// A fixed list taken when the endpoints were enumerated. It holds a reference on each, so
// endpoints added later do not show up and listed ones stay valid.
class Collection final : public IMMDeviceCollection, public RefCounted
{
public:
    explicit Collection(std::vector<Endpoint *> endpoints) : mEndpoints(std::move(endpoints))
    {
        for (Endpoint *endpoint : mEndpoints)
        {
            endpoint->AddRef();
        }
    }
    ~Collection() override
    {
        for (Endpoint *endpoint : mEndpoints)
        {
            endpoint->Release();
        }
    }
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT *count) override
    {
        if (HRESULT hr = injected("IMMDeviceCollection::GetCount"); FAILED(hr))
        {
            return hr;
        }
        *count = UINT(mEndpoints.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice **device) override
    {
        if (HRESULT hr = injected("IMMDeviceCollection::Item"); FAILED(hr))
        {
            *device = nullptr;
            return hr;
        }
        if (index >= mEndpoints.size())
        {
            *device = nullptr;
            return E_INVALIDARG;
        }
        *device = mEndpoints[index];
        // The caller receives a reference of its own, on top of the collection's.
        mEndpoints[index]->AddRef();
        return S_OK;
    }

private:
    std::vector<Endpoint *> mEndpoints;
};

// Holds the machine as a plain pointer, so the machine has to outlive every enumerator made from
// it.
class Enumerator final : public IMMDeviceEnumerator, public RefCounted
{
public:
    explicit Enumerator(Machine *machine) : mMachine(machine) {}
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMDeviceEnumerator)))
        {
            *object = static_cast<IMMDeviceEnumerator *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD, IMMDeviceCollection **collection) override
    {
        *collection = nullptr;
        if (HRESULT hr = injected("IMMDeviceEnumerator::EnumAudioEndpoints"); FAILED(hr))
        {
            return hr;
        }
        std::vector<Endpoint *> listed;
        for (Endpoint *endpoint : mMachine->mEndpoints)
        {
            // The state mask is ignored: endpoints always report themselves as active, so each one
            // with a matching flow is listed.
            if (flow == eAll || endpoint->mFlow == flow)
            {
                listed.push_back(endpoint);
            }
        }
        *collection = new Collection(std::move(listed));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice **device) override
    {
        *device = nullptr;
        if (HRESULT hr = injected("IMMDeviceEnumerator::GetDefaultAudioEndpoint"); FAILED(hr))
        {
            return hr;
        }
        // The role is ignored, and any flow other than eRender is answered with the capture
        // default. With no default set, the result is kNotFound.
        Endpoint *endpoint = flow == eRender ? mMachine->mDefaultRender : mMachine->mDefaultCapture;
        if (!endpoint)
        {
            return ZAVI::kNotFound;
        }
        endpoint->AddRef();
        *device = endpoint;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice **device) override
    {
        *device = nullptr;
        if (HRESULT hr = injected("IMMDeviceEnumerator::GetDevice"); FAILED(hr))
        {
            return hr;
        }
        for (Endpoint *endpoint : mMachine->mEndpoints)
        {
            // Compares the text of the id, since mId is a std::wstring, so the caller may pass a
            // copy.
            if (endpoint->mId == id)
            {
                endpoint->AddRef();
                *device = endpoint;
                return S_OK;
            }
        }
        return ZAVI::kNotFound;
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient *client) override
    {
        if (HRESULT hr = injected("IMMDeviceEnumerator::RegisterEndpointNotificationCallback"); FAILED(hr))
        {
            return hr;
        }
        std::lock_guard<std::mutex> lock(mMachine->mMutex);
        // The client is stored without a reference, so whoever registers it must unregister it
        // before it goes away.
        mMachine->mNotify.push_back(client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient *client) override
    {
        std::lock_guard<std::mutex> lock(mMachine->mMutex);
        // Removes one entry only; a client registered twice has to be unregistered twice.
        auto found = std::find(mMachine->mNotify.begin(), mMachine->mNotify.end(), client);
        if (found == mMachine->mNotify.end())
        {
            return E_INVALIDARG;
        }
        mMachine->mNotify.erase(found);
        return S_OK;
    }

private:
    Machine *mMachine;
};
// Offers a single format: one channel of 32-bit float at 48000 Hz. The block size is 1 x 4 = 4
// bytes, and 48000 x 4 = 192000 bytes pass each second.
class FormatEnumerator final : public IAudioFormatEnumerator, public RefCounted
{
public:
    FormatEnumerator()
    {
        mFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        mFormat.nChannels = 1;
        mFormat.nSamplesPerSec = 48000;
        mFormat.nAvgBytesPerSec = 48000 * 4;
        mFormat.nBlockAlign = 4;
        mFormat.wBitsPerSample = 32;
    }
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32 *count) override
    {
        *count = 1;
        return S_OK;
    }
    // The format returned lies inside this object and is valid only while the enumerator is held.
    HRESULT STDMETHODCALLTYPE GetFormat(UINT32 index, WAVEFORMATEX **format) override
    {
        *format = index == 0 ? &mFormat : nullptr;
        return index == 0 ? S_OK : E_INVALIDARG;
    }

private:
    WAVEFORMATEX mFormat = {};
};
} // namespace

class SpatialClient final : public ISpatialAudioClient, public RefCounted
{
public:
    // The endpoint is kept without a reference on purpose of ownership: the endpoint holds this
    // client through hold(), and a reference back would form a cycle that never ends.
    explicit SpatialClient(Endpoint *endpoint) : mEndpoint(endpoint) {}
    SCRIPTED_UNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetStaticObjectPosition(AudioObjectType, float *, float *, float *) override
    {
        return E_NOTIMPL;
    }
    // Twelve bits are set, the same number of static objects EndUpdatingAudioObjects needs before
    // it records the bed.
    HRESULT STDMETHODCALLTYPE GetNativeStaticObjectTypeMask(AudioObjectType *mask) override
    {
        *mask = AudioObjectType(0x1FFE);
        return S_OK;
    }
    // The count is written even when a failure was queued for the call.
    HRESULT STDMETHODCALLTYPE GetMaxDynamicObjectCount(UINT32 *value) override
    {
        *value = mEndpoint->mMaxDynamicObjects;
        return injected("ISpatialAudioClient::GetMaxDynamicObjectCount");
    }
    HRESULT STDMETHODCALLTYPE GetSupportedAudioObjectFormatEnumerator(IAudioFormatEnumerator **enumerator) override
    {
        *enumerator = new FormatEnumerator();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxFrameCount(const WAVEFORMATEX *, UINT32 *count) override
    {
        *count = 480;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsAudioObjectFormatSupported(const WAVEFORMATEX *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsSpatialAudioStreamAvailable(REFIID, const PROPVARIANT *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateSpatialAudioStream(const PROPVARIANT *params, REFIID riid, void **stream) override
    {
        *stream = nullptr;
        if (HRESULT hr = injected("ISpatialAudioClient::ActivateSpatialAudioStream"); FAILED(hr))
        {
            return hr;
        }
        // The blob is read as the activation structure below, so its size must match exactly
        // first. Only the plain object render stream can be asked for.
        if (!params || params->vt != VT_BLOB ||
            params->blob.cbSize != sizeof(SpatialAudioObjectRenderStreamActivationParams) ||
            !IsEqualIID(riid, __uuidof(ISpatialAudioObjectRenderStream)))
        {
            return E_INVALIDARG;
        }
        const auto &activation =
            *reinterpret_cast<const SpatialAudioObjectRenderStreamActivationParams *>(params->blob.pBlobData);
        SpatialStream *made = new SpatialStream(mEndpoint, activation);
        // hold() locks mMutex itself, and a std::mutex cannot be locked twice by one thread, so
        // this call has to stay ahead of the lock below.
        mEndpoint->hold(made);
        std::lock_guard<std::mutex> lock(mEndpoint->mMutex);
        // This list takes no reference; the one added by hold() keeps the stream alive for it.
        mEndpoint->mStreams.push_back(made);
        *stream = static_cast<ISpatialAudioObjectRenderStream *>(made);
        return S_OK;
    }

private:
    Endpoint *mEndpoint;
};

void failNext(const std::string &call, HRESULT hr, int times)
{
    std::lock_guard<std::mutex> lock(gFailureMutex);
    // Replaces whatever was queued for the same call. With times 2, the next two calls fail and
    // the third works. A negative count does not reach zero, so the call goes on failing until
    // clearFailures.
    gFailures[call] = {hr, times};
}

void clearFailures()
{
    std::lock_guard<std::mutex> lock(gFailureMutex);
    gFailures.clear();
}

HRESULT injected(const char *call)
{
    std::lock_guard<std::mutex> lock(gFailureMutex);
    auto found = gFailures.find(call);
    // A used-up entry stays in the map with count 0 and behaves like no entry at all.
    if (found == gFailures.end() || found->second.second == 0)
    {
        return S_OK;
    }
    found->second.second--;
    return found->second.first;
}

// Polls about once a millisecond until the condition holds or the limit has passed. The condition
// is tested before the clock, so one that already holds succeeds even with a limit of zero. It
// runs on the caller's thread and may therefore also drive the work being waited for.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---- AudioClient ----

AudioClient::AudioClient(Endpoint *endpoint) : mEndpoint(endpoint) {}
AudioClient::~AudioClient() = default;

HRESULT AudioClient::check(const char *call) const
{
    // A lost device takes precedence, and the queued failure is not used up by such a call.
    if (mInvalidated)
    {
        return ZAVI::kDeviceInvalidated;
    }
    return injected(call);
}

HRESULT STDMETHODCALLTYPE AudioClient::QueryInterface(REFIID riid, void **object)
{
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IAudioClient)))
    {
        *object = static_cast<IAudioClient *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE AudioClient::Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                                  REFERENCE_TIME, const WAVEFORMATEX *format, LPCGUID)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (HRESULT hr = check("IAudioClient::Initialize"); FAILED(hr))
    {
        return hr;
    }
    // Set only after full success, so a client whose format was refused can be initialised again
    // with another one.
    if (mInitialized)
    {
        return AUDCLNT_E_ALREADY_INITIALIZED;
    }
    // The size of the extension is tested before the cast below, which copies the whole extensible
    // structure. A plain WAVEFORMATEX is refused.
    if (mode != AUDCLNT_SHAREMODE_SHARED || format->wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
        format->cbSize < ZAVI::kExtensibleExtraBytes)
    {
        return E_INVALIDARG;
    }
    // Lets an endpoint act like a device that takes only stereo, or only its own number of
    // channels, to exercise the caller's fallback.
    if ((mEndpoint->mStereoOnly && format->nChannels != 2) ||
        (mEndpoint->mOwnChannelsOnly && format->nChannels != mEndpoint->mChannels))
    {
        return ZAVI::kUnsupportedFormat;
    }
    mFormat = *reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format);
    mFlags = flags;
    // The frame count below is worked out in 64 bits, since 800000 x 48000 does not fit in 32.
    // Those 80 ms give exactly 3840 frames, while 100001 units at 44100 Hz come to just over 441
    // and are rounded up to 442.
    mDuration = duration;
    // Shared mode keeps at least the duration asked for, rounded up to whole frames.
    mBufferFrames = uint32_t((uint64_t(duration) * format->nSamplesPerSec + ZAVI::kHundredNsPerSecond - 1) /
                             ZAVI::kHundredNsPerSecond);
    mInitialized = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioClient::GetBufferSize(UINT32 *frames)
{
    std::lock_guard<std::mutex> lock(mMutex);
    *frames = mBufferFrames;
    return check("IAudioClient::GetBufferSize");
}

// Times are in units of 100 ns, so this is 10 ms.
HRESULT STDMETHODCALLTYPE AudioClient::GetStreamLatency(REFERENCE_TIME *latency)
{
    *latency = 100000;
    return check("IAudioClient::GetStreamLatency");
}

HRESULT STDMETHODCALLTYPE AudioClient::GetCurrentPadding(UINT32 *padding)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (HRESULT hr = check("IAudioClient::GetCurrentPadding"); FAILED(hr))
    {
        return hr;
    }
    // For a capture stream, padding means frames waiting to be read; for a render stream, frames
    // still to be played. A loopback client sits on a render endpoint but reads, so the flow alone
    // does not decide it.
    if (mEndpoint->mFlow == eCapture || (mFlags & AUDCLNT_STREAMFLAGS_LOOPBACK))
    {
        uint32_t frames = 0;
        for (const Packet &packet : mPackets)
        {
            frames += uint32_t(packet.samples.size() / mFormat.Format.nChannels);
        }
        *padding = frames;
    }
    else
    {
        *padding = mPadding;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioClient::GetMixFormat(WAVEFORMATEX **format)
{
    *format = nullptr;
    if (HRESULT hr = check("IAudioClient::GetMixFormat"); FAILED(hr))
    {
        return hr;
    }
    const WAVEFORMATEXTENSIBLE mix = mEndpoint->mixFormat();
    // The full structure is allocated even when the endpoint reports a plain format. Format is its
    // first member, so the pointer returned is also the one CoTaskMemFree needs.
    WAVEFORMATEXTENSIBLE *copy = static_cast<WAVEFORMATEXTENSIBLE *>(CoTaskMemAlloc(sizeof(mix)));
    *copy = mix;
    *format = &copy->Format;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioClient::GetDevicePeriod(REFERENCE_TIME *period, REFERENCE_TIME *minimum)
{
    // Either result may be left out. The periods are 10 ms and, as the minimum, 3 ms.
    if (period)
    {
        *period = 100000;
    }
    if (minimum)
    {
        *minimum = 30000;
    }
    return check("IAudioClient::GetDevicePeriod");
}

HRESULT STDMETHODCALLTYPE AudioClient::Start()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (HRESULT hr = check("IAudioClient::Start"); FAILED(hr))
    {
        return hr;
    }
    mStarted = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioClient::Stop()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The stream counts as stopped even if the call then reports an error, unlike Start, which
    // sets the flag only on success.
    mStarted = false;
    return check("IAudioClient::Stop");
}

HRESULT STDMETHODCALLTYPE AudioClient::SetEventHandle(HANDLE event)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the handle value is stored, so the event must stay open as long as consume may signal
    // it.
    mEvent = event;
    return check("IAudioClient::SetEventHandle");
}

HRESULT STDMETHODCALLTYPE AudioClient::GetService(REFIID riid, void **service)
{
    *service = nullptr;
    if (HRESULT hr = check("IAudioClient::GetService"); FAILED(hr))
    {
        return hr;
    }
    // Each request makes a new service object, and its first reference goes to the caller. The
    // cast to the interface comes before the conversion to void, because these classes have
    // several bases and the caller will use the pointer as that interface.
    if (IsEqualIID(riid, __uuidof(IAudioRenderClient)))
    {
        *service = static_cast<IAudioRenderClient *>(new RenderClient(this));
        return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IAudioCaptureClient)))
    {
        *service = static_cast<IAudioCaptureClient *>(new CaptureClient(this));
        return S_OK;
    }
    return E_NOINTERFACE;
}

void AudioClient::consume(uint32_t frames)
{
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The min keeps the unsigned padding from wrapping: consuming 480 frames with 100 queued
        // leaves 0.
        mPadding -= std::min(frames, mPadding);
        event = mEvent;
    }
    if (event)
    {
        // Signalled after the lock is released, since the thread this wakes will want mMutex at
        // once for its next GetBuffer.
        SetEvent(event);
    }
}

void AudioClient::capture(std::vector<float> packet, DWORD flags)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The samples are interleaved in the stream's format. No event is signalled, so the reader has
    // to poll for the packet.
    mPackets.push_back({std::move(packet), flags});
}

// ---- Endpoint ----

Endpoint::Endpoint(std::wstring id, std::wstring name, EDataFlow flow, uint32_t channels, uint32_t rate, DWORD mask)
    : mId(std::move(id)), mName(std::move(name)), mFlow(flow), mChannels(channels), mRate(rate), mMask(mask)
{}

// Gives back the references taken in Activate and hold(), often the last ones.
Endpoint::~Endpoint()
{
    for (AudioClient *client : mClients)
    {
        client->Release();
    }
    for (RefCounted *other : mOthers)
    {
        other->release();
    }
}

HRESULT STDMETHODCALLTYPE Endpoint::QueryInterface(REFIID riid, void **object)
{
    // The endpoint implements two COM interfaces with separate base objects, so each branch
    // returns its own cast; IMMEndpoint is the one that tells the flow.
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMDevice)))
    {
        *object = static_cast<IMMDevice *>(this);
    }
    else if (IsEqualIID(riid, __uuidof(IMMEndpoint)))
    {
        *object = static_cast<IMMEndpoint *>(this);
    }
    else
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Endpoint::Activate(REFIID iid, DWORD, PROPVARIANT *parameters, void **object)
{
    *object = nullptr;
    if (HRESULT hr = injected("IMMDevice::Activate"); FAILED(hr))
    {
        return hr;
    }
    // With mAudioClients or mSpatial turned off, the endpoint answers like a device without that
    // interface and the call ends in E_NOINTERFACE.
    if (IsEqualIID(iid, __uuidof(IAudioClient)) && mAudioClients)
    {
        AudioClient *client = new AudioClient(this);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The new client now has two references, the caller's and the endpoint's. The second
            // keeps it readable for the test after the code under test has released it.
            client->AddRef();
            mClients.push_back(client);
        }
        *object = static_cast<IAudioClient *>(client);
        return S_OK;
    }
    if (IsEqualIID(iid, __uuidof(ISpatialAudioClient)) && mSpatial)
    {
        // The activation parameters name the program and the library's version.
        if (!parameters || parameters->vt != VT_BLOB || parameters->blob.cbSize != 48)
        {
            return E_INVALIDARG;
        }
        SpatialClient *client = new SpatialClient(this);
        // Spatial clients and streams go to mOthers instead of mClients, so lastClient() only ever
        // returns audio clients.
        hold(client);
        *object = static_cast<ISpatialAudioClient *>(client);
        return S_OK;
    }
    return E_NOINTERFACE;
}

void Endpoint::hold(RefCounted *object)
{
    std::lock_guard<std::mutex> lock(mMutex);
    object->addRef();
    mOthers.push_back(object);
}

// Returns the newest stream, or null if none was activated. The pointer is borrowed; the
// endpoint's reference keeps it valid.
SpatialStream *Endpoint::stream() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStreams.empty() ? nullptr : mStreams.back();
}

// ---- Spatial audio ----

HRESULT STDMETHODCALLTYPE SpatialObject::GetBuffer(BYTE **buffer, UINT32 *bytes)
{
    if (HRESULT hr = injected("ISpatialAudioObject::GetBuffer"); FAILED(hr))
    {
        return hr;
    }
    // Marks the object as filled for this period. The buffer is not cleared, so without the mark
    // EndUpdatingAudioObjects would replay old samples.
    mWritten = true;
    *buffer = reinterpret_cast<BYTE *>(mBuffer.data());
    *bytes = UINT32(mBuffer.size() * sizeof(float));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialObject::SetEndOfStream(UINT32)
{
    if (HRESULT hr = injected("ISpatialAudioObject::SetEndOfStream"); FAILED(hr))
    {
        return hr;
    }
    // An ended dynamic object gives its slot back at once, even while the caller still holds it.
    mEnded = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialObject::SetPosition(float x, float y, float z)
{
    if (HRESULT hr = injected("ISpatialAudioObject::SetPosition"); FAILED(hr))
    {
        return hr;
    }
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialObject::SetVolume(float volume)
{
    // Stored even when the call is made to fail, unlike the position.
    mVolume = volume;
    return injected("ISpatialAudioObject::SetVolume");
}

SpatialStream::SpatialStream(Endpoint *endpoint, const SpatialAudioObjectRenderStreamActivationParams &params)
    : mEndpoint(endpoint), mEvent(params.EventHandle), mMaxDynamic(params.MaxDynamicObjectCount),
      mStaticMask(DWORD(params.StaticObjectTypeMask))
{}

SpatialStream::~SpatialStream()
{
    for (SpatialObject *object : mObjects)
    {
        object->release();
    }
}

HRESULT STDMETHODCALLTYPE SpatialStream::GetAvailableDynamicObjectCount(UINT32 *count)
{
    std::lock_guard<std::mutex> lock(mMutex);
    uint32_t active = 0;
    for (SpatialObject *object : mObjects)
    {
        // A dynamic object uses a slot while it has not ended and somebody besides the stream
        // still holds it; the stream's own reference accounts for the 1. With a maximum of 16 and
        // 3 such objects, 13 are available.
        active += object->mType == AudioObjectType_Dynamic && !object->mEnded && object->refs() > 1;
    }
    *count = mMaxDynamic - std::min(active, mMaxDynamic);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialStream::Start()
{
    mStarted = true;
    return injected("ISpatialAudioObjectRenderStream::Start");
}

HRESULT STDMETHODCALLTYPE SpatialStream::Stop()
{
    mStarted = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialStream::BeginUpdatingAudioObjects(UINT32 *count, UINT32 *frames)
{
    if (HRESULT hr = injected("ISpatialAudioObjectRenderStream::BeginUpdatingAudioObjects"); FAILED(hr))
    {
        return hr;
    }
    // Locks mMutex itself, so it must run before the lock below is taken.
    GetAvailableDynamicObjectCount(count);
    std::lock_guard<std::mutex> lock(mMutex);
    // A second begin without an end between them is an error, as is an end without a begin.
    if (mUpdating)
    {
        return SPTLAUDCLNT_E_OUT_OF_ORDER;
    }
    mUpdating = true;
    *frames = mFrames;
    for (SpatialObject *object : mObjects)
    {
        // Each period starts unwritten; GetBuffer sets the mark again for the objects the caller
        // fills.
        object->mWritten = false;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialStream::EndUpdatingAudioObjects()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mUpdating)
        {
            return SPTLAUDCLNT_E_OUT_OF_ORDER;
        }
        mUpdating = false;
        // Collects the static objects in the order they were activated, which is also the channel
        // order of the recording.
        std::vector<SpatialObject *> bed;
        for (SpatialObject *object : mObjects)
        {
            if (object->mType != AudioObjectType_Dynamic)
            {
                bed.push_back(object);
            }
        }
        // Recorded only once all twelve static objects exist, so that every recorded frame has the
        // same width. Recording stops after about 48000 x 4 frames to keep a long test small.
        if (bed.size() == 12 && mBedPlayed.size() < 48000 * 12 * 4)
        {
            for (uint32_t f = 0; f < mFrames; f++)
            {
                for (SpatialObject *object : bed)
                {
                    // Interleaved: with twelve objects, frame f of object c lands at f x 12 + c.
                    // An object not filled in this period adds silence.
                    mBedPlayed.push_back(object->mWritten ? object->mBuffer[f] : 0.0f);
                }
            }
        }
    }
    // Counted after the samples are stored, because period() waits on this number and its caller
    // reads the recording next.
    mUpdates++;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SpatialStream::ActivateSpatialAudioObject(AudioObjectType type, ISpatialAudioObject **object)
{
    *object = nullptr;
    if (HRESULT hr = injected("ISpatialAudioObjectRenderStream::ActivateSpatialAudioObject"); FAILED(hr))
    {
        return hr;
    }
    if (type == AudioObjectType_Dynamic)
    {
        UINT32 available = 0;
        // Called without the lock, which it takes itself.
        GetAvailableDynamicObjectCount(&available);
        if (available == 0)
        {
            return SPTLAUDCLNT_E_NO_MORE_OBJECTS;
        }
    }
    else if (!(mStaticMask & DWORD(type)))
    {
        return SPTLAUDCLNT_E_STATIC_OBJECT_NOT_AVAILABLE;
    }
    SpatialObject *made = new SpatialObject(type, 1024);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Sets the buffer to one period of the stream, whatever length the object was made with.
        made->mBuffer.resize(mFrames);
        // This reference belongs to mObjects and is dropped in the destructor; the first one goes
        // to the caller.
        made->addRef();
        mObjects.push_back(made);
    }
    *object = made;
    return S_OK;
}

bool SpatialStream::period()
{
    // Read before the event is set. Read afterwards, it could already include the update being
    // waited for, and the wait would run to its limit of two seconds.
    const int before = mUpdates.load();
    SetEvent(mEvent);
    return waitFor([&] { return mUpdates.load() > before; }, std::chrono::seconds(2));
}

// The list is a copy, but its pointers are borrowed from the stream and carry no references.
std::vector<SpatialObject *> SpatialStream::objects(AudioObjectType type) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<SpatialObject *> found;
    for (SpatialObject *object : mObjects)
    {
        if (object->mType == type)
        {
            found.push_back(object);
        }
    }
    return found;
}

HRESULT STDMETHODCALLTYPE Endpoint::OpenPropertyStore(DWORD, IPropertyStore **store)
{
    *store = nullptr;
    if (HRESULT hr = injected("IMMDevice::OpenPropertyStore"); FAILED(hr))
    {
        return hr;
    }
    *store = new PropertyStore(mName, mNameIsText);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Endpoint::GetId(LPWSTR *id)
{
    *id = nullptr;
    if (HRESULT hr = injected("IMMDevice::GetId"); FAILED(hr))
    {
        return hr;
    }
    *id = taskCopy(mId);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Endpoint::GetState(DWORD *state)
{
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Endpoint::GetDataFlow(EDataFlow *flow)
{
    *flow = mFlow;
    return S_OK;
}

WAVEFORMATEXTENSIBLE Endpoint::mixFormat() const
{
    WAVEFORMATEXTENSIBLE format = ZAVI::floatStreamFormat(mChannels, mRate, mMask);
    // Without the extension the format is tagged as plain float, and a cbSize of 0 says that
    // nothing follows the basic structure.
    if (!mExtensible)
    {
        format.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.Format.cbSize = 0;
    }
    return format;
}

std::vector<AudioClient *> Endpoint::clients() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returned as a copy, so callers can walk the list without holding the endpoint's lock.
    // invalidate() depends on that: it takes the clients' locks one by one with the endpoint's
    // already released.
    return mClients;
}

AudioClient *Endpoint::lastClient() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mClients.empty() ? nullptr : mClients.back();
}

void Endpoint::invalidate()
{
    for (AudioClient *client : clients())
    {
        std::lock_guard<std::mutex> lock(client->mMutex);
        // From here on the calls that go through check() report a lost device. Nothing undoes
        // this; recovery takes a new client.
        client->mInvalidated = true;
    }
}

// ---- Machine ----

Machine::Machine() { gMachine = this; }

// Drops the machine's reference on each endpoint. One that is still held elsewhere lives on, but
// can no longer be found through the machine.
Machine::~Machine()
{
    for (Endpoint *endpoint : mEndpoints)
    {
        endpoint->Release();
    }
    gMachine = nullptr;
}

Endpoint *Machine::add(const wchar_t *id, const wchar_t *name, EDataFlow flow, uint32_t channels, uint32_t rate,
                       DWORD mask)
{
    Endpoint *endpoint = new Endpoint(id, name, flow, channels, rate, mask);
    // The machine keeps the first reference; the pointer returned is borrowed and must not be
    // released by the test.
    mEndpoints.push_back(endpoint);
    return endpoint;
}

HRESULT Machine::createEnumerator(IMMDeviceEnumerator **enumerator)
{
    if (HRESULT hr = injected("CoCreateInstance"); FAILED(hr))
    {
        *enumerator = nullptr;
        return hr;
    }
    // Counts only enumerators really made; a failure queued under "CoCreateInstance" returns
    // before this.
    gMachine->mEnumeratorsMade++;
    *enumerator = new Enumerator(gMachine);
    return S_OK;
}

void Machine::notifyAdded(const wchar_t *id)
{
    std::vector<IMMNotificationClient *> clients;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Copied under the lock and called without it, since a client may register or unregister
        // from inside its callback, which needs the same mutex.
        clients = mNotify;
    }
    for (IMMNotificationClient *client : clients)
    {
        client->OnDeviceAdded(id);
    }
}

void Machine::switchDefault(Endpoint *endpoint)
{
    std::vector<IMMNotificationClient *> clients;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The default changes before anyone is told, so a client that asks for the default
        // endpoint from its callback already gets the new one.
        setDefault(endpoint->mFlow, endpoint);
        clients = mNotify;
    }
    for (IMMNotificationClient *client : clients)
    {
        client->OnDefaultDeviceChanged(endpoint->mFlow, eConsole, endpoint->mId.c_str());
    }
}

ZAVI_SOUND *makeRecordSound(ZAVI_SYSTEM *system, int channels, int rate, unsigned frames)
{
    ZAVI_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.numchannels = channels;
    info.defaultfrequency = rate;
    info.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    // The length is in bytes: 2400 frames of 2 channels take 2400 x 2 x 4 = 19200.
    info.length = unsigned(frames * channels * sizeof(float));
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, nullptr, ZAVI_OPENUSER | ZAVI_CREATESAMPLE, &info, &sound), ZAVI_OK);
    return sound;
}

std::vector<float> soundSamples(ZAVI_SOUND *sound, size_t samples)
{
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    std::vector<float> out(samples);
    EXPECT_EQ(ZAVI_Sound_Lock(sound, 0, unsigned(samples * sizeof(float)), &p1, &p2, &l1, &l2), ZAVI_OK);
    // Copies the first locked part only, so samples missing from it stay zero and show up in the
    // caller's comparison.
    std::memcpy(out.data(), p1, std::min<size_t>(l1, samples * sizeof(float)));
    EXPECT_EQ(ZAVI_Sound_Unlock(sound, p1, p2, l1, l2), ZAVI_OK);
    return out;
}

void expectRecordDrivers(ZAVI_SYSTEM *system, const std::vector<RecordDriverRow> &rows)
{
    int drivers = 0, connected = 0;
    ASSERT_EQ(ZAVI_System_GetRecordNumDrivers(system, &drivers, &connected), ZAVI_OK);
    // An assertion here, because the loop uses the driver number as an index into rows. It ends
    // only this helper, not the test that called it.
    ASSERT_EQ(size_t(drivers), rows.size());
    EXPECT_EQ(connected, drivers);
    for (int i = 0; i < drivers; i++)
    {
        char name[64] = {};
        ZAVI_GUID guid;
        int rate = 0, channels = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        ZAVI_DRIVER_STATE state = 0;
        ASSERT_EQ(
            ZAVI_System_GetRecordDriverInfo(system, i, name, sizeof(name), &guid, &rate, &mode, &channels, &state),
            ZAVI_OK);
        EXPECT_STREQ(name, rows[size_t(i)].name);
        EXPECT_EQ(rate, rows[size_t(i)].rate);
        EXPECT_EQ(channels, rows[size_t(i)].channels);
        // Driver 0, and no other, must be flagged as the default.
        EXPECT_EQ((state & ZAVI_DRIVER_STATE_DEFAULT) != 0, i == 0) << i;
    }
}

void checkCaptureIntoSound(ZAVI_SYSTEM *system, int driver, Endpoint *source, const std::function<void()> &pump)
{
    constexpr unsigned kPacketFrames = 480;
    constexpr unsigned kPackets = 5;
    const unsigned channels = source->mChannels;
    // The sound holds exactly the five packets, 5 x 480 = 2400 frames, and the recording does not
    // loop, so it ends by itself once all of them have arrived.
    ZAVI_SOUND *sound = makeRecordSound(system, int(channels), int(source->mRate), kPacketFrames * kPackets);
    ASSERT_NE(sound, nullptr);
    // Compared after the start, to be sure lastClient() returns the client made for this recording
    // and not an earlier one.
    const size_t clientsBefore = source->clients().size();
    ASSERT_EQ(ZAVI_System_RecordStart(system, driver, sound, 0), ZAVI_OK);
    ASSERT_GT(source->clients().size(), clientsBefore);
    AudioClient *client = source->lastClient();
    {
        std::lock_guard<std::mutex> lock(client->mMutex);
        EXPECT_TRUE(client->mStarted);
        EXPECT_EQ(client->mDuration, 800000);
        // A render endpoint can be recorded only in loopback, while a capture endpoint must be
        // opened without flags.
        EXPECT_EQ(client->mFlags, source->mFlow == eRender ? DWORD(AUDCLNT_STREAMFLAGS_LOOPBACK) : 0u);
        EXPECT_EQ(client->mFormat.Format.nChannels, channels);
        EXPECT_EQ(client->mFormat.Format.nSamplesPerSec, source->mRate);
        EXPECT_TRUE(IsEqualGUID(client->mFormat.SubFormat, ZAVI::kSubtypeIEEEFloat));
    }
    std::vector<float> expected;
    for (unsigned p = 0; p < kPackets; p++)
    {
        std::vector<float> packet(kPacketFrames * channels);
        for (size_t i = 0; i < packet.size(); i++)
        {
            // Every sample has its own non-zero value, so a lost, repeated or shifted one shows
            // up. With two channels the second packet starts at 961 / 65536. The divisor is a
            // power of two, which keeps the values exact in a float.
            packet[i] = float(expected.size() + i + 1) / 65536.0f;
        }
        // The third packet still carries its ramp but is flagged silent, so the recording must
        // write zeros for it instead of copying the data.
        const bool silent = p == 2;
        expected.insert(expected.end(), packet.begin(), packet.end());
        if (silent)
        {
            std::fill(expected.end() - long(packet.size()), expected.end(), 0.0f);
        }
        client->capture(std::move(packet), silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0);
    }
    ASSERT_TRUE(waitFor([&] {
        // Pumped on each poll, so the wait itself moves the recording forward.
        pump();
        // Starts as recording, so that a query that fails is not taken for the end.
        ZAVI_BOOL on = 1;
        EXPECT_EQ(ZAVI_System_IsRecording(system, driver, &on), ZAVI_OK);
        return !on;
    }));
    EXPECT_EQ(soundSamples(sound, expected.size()), expected);
    {
        std::lock_guard<std::mutex> lock(client->mMutex);
        // The end of the recording must also have stopped the stream. The endpoint's reference
        // keeps the client valid for this look.
        EXPECT_FALSE(client->mStarted);
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// True when nothing outside the machine still holds an object: every endpoint, client and spatial
// object is down to its one kept reference, and no further object is alive.
bool Machine::onlyEndpointsLeft() const
{
    for (Endpoint *endpoint : mEndpoints)
    {
        if (endpoint->refs() != 1)
        {
            return false;
        }
        for (AudioClient *client : endpoint->clients())
        {
            if (client->refs() != 1)
            {
                return false;
            }
        }
        for (RefCounted *other : endpoint->mOthers)
        {
            if (other->refs() != 1)
            {
                return false;
            }
        }
    }
    size_t clients = 0;
    for (Endpoint *endpoint : mEndpoints)
    {
        // Streams are already counted through mOthers, so the walk over mStreams adds only their
        // objects.
        clients += endpoint->clients().size() + endpoint->mOthers.size();
        for (SpatialStream *stream : endpoint->mStreams)
        {
            std::lock_guard<std::mutex> lock(stream->mMutex);
            for (SpatialObject *object : stream->mObjects)
            {
                if (object->refs() != 1)
                {
                    return false;
                }
                clients++;
            }
        }
    }
    // Catches objects the walk cannot reach. An unreleased property store, for one, holds no
    // reference on its endpoint and shows up only in this total. Two endpoints with one client
    // each make 4.
    return size_t(gLiveObjects.load()) == mEndpoints.size() + clients;
}

} // namespace Scripted
