// zavi_win_audio.cpp: the device enumerator's factory, the endpoint walk, the endpoint watch and
// the stream formats that the Windows audio outputs share.
#include "zavi_win_audio.h"

#include "zavi_memory.h"
#include "output/zavi_output_builtin.h"

#include <mmsystem.h>

#include <new>

namespace ZAVI
{
namespace
{
constexpr CLSID kDeviceEnumeratorClass = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
} // namespace

// A constant-initialised function pointer, so it holds the system factory before dynamic
// initialisers run; it is atomic because a replacement may be stored while another thread loads
// it.
std::atomic<DeviceEnumeratorFactory> gDeviceEnumeratorFactory{createSystemDeviceEnumerator};

HRESULT createSystemDeviceEnumerator(IMMDeviceEnumerator **enumerator)
{
    return CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void **>(enumerator));
}

// Tries the factory first and starts COM only when the factory reports that the thread has none,
// so a thread that already chose its own COM mode is left as it is. On success failedCall is not
// written.
HRESULT createDeviceEnumerator(IMMDeviceEnumerator **enumerator, const char **failedCall, bool *comStarted)
{
    *enumerator = nullptr;
    *comStarted = false;
    // Loaded once, so the retry after starting COM goes to the same factory even if another is
    // stored in between.
    const DeviceEnumeratorFactory factory = gDeviceEnumeratorFactory.load();
    HRESULT hr = factory(enumerator);
    if (hr == kComNotInitialized)
    {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com))
        {
            *failedCall = "CoInitializeEx";
            return com;
        }
        *comStarted = true;
        // The first result is replaced by the retry's. If this fails as well, comStarted stays
        // true, because COM is by then running on the thread.
        hr = factory(enumerator);
    }
    if (FAILED(hr))
    {
        *enumerator = nullptr;
        *failedCall = "CoCreateInstance";
    }
    return hr;
}

// Interleaved float samples: with 2 channels at 48000 Hz a frame is 8 bytes and a second is 384000
// bytes.
WAVEFORMATEXTENSIBLE floatStreamFormat(uint32_t channels, uint32_t rate, DWORD channelMask)
{
    WAVEFORMATEXTENSIBLE format = {};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = WORD(channels);
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = WORD(channels * sizeof(float));
    // Derived from nBlockAlign, which must therefore be set first.
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    // Counts only the bytes that follow the WAVEFORMATEX part: 40 - 18 = 22.
    format.Format.cbSize = kExtensibleExtraBytes;
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = channelMask;
    format.SubFormat = kSubtypeIEEEFloat;
    return format;
}

DWORD channelMaskOf(const WAVEFORMATEX *format)
{
    // Both tests come before the cast, since the mask lies past the end of a plain WAVEFORMATEX
    // and reading it there would run off the allocation.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= kExtensibleExtraBytes)
    {
        return reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format)->dwChannelMask;
    }
    return 0;
}

void logMixFormat(ZAVI_OUTPUT_STATE *state, const char *function, const WAVEFORMATEX *format)
{
    ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_LOG, function,
                    "Mix Format (WAVEFORMATEX): wFormatTag=0x%X, nChannels=%d, nSamplesPerSec=%d, nAvgBytesPerSec=%d, "
                    "nBlockAlign=%d, wBitsPerSample=%d, cbSize=%d.\n",
                    unsigned(format->wFormatTag), int(format->nChannels), int(format->nSamplesPerSec),
                    int(format->nAvgBytesPerSec), int(format->nBlockAlign), int(format->wBitsPerSample),
                    int(format->cbSize));
    // The extensible fields can be read only when cbSize says that they follow the basic
    // structure.
    if (format->cbSize >= kExtensibleExtraBytes)
    {
        const WAVEFORMATEXTENSIBLE *extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format);
        const GUID &sub = extensible->SubFormat;
        ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_LOG, function,
                        "Mix Format (WAVEFORMATEXTENSIBLE): wValidBitsPerSample=%d, dwChannelMask=0x%08X, "
                        "SubFormat=%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X.\n",
                        int(extensible->Samples.wValidBitsPerSample), unsigned(extensible->dwChannelMask),
                        unsigned(sub.Data1), unsigned(sub.Data2), unsigned(sub.Data3), sub.Data4[0], sub.Data4[1],
                        sub.Data4[2], sub.Data4[3], sub.Data4[4], sub.Data4[5], sub.Data4[6], sub.Data4[7]);
    }
}

HANDLE createStreamEvent(ZAVI_OUTPUT_STATE *state, const char *function)
{
    // Auto-reset and initially unsignalled: one wait consumes one signal, and no wait returns
    // before the stream has asked for data. The handle belongs to the caller.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
    {
        ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_ERROR, function, "CreateEvent failed, getLastError = 0x%X.\n",
                        unsigned(GetLastError()));
    }
    return event;
}

// The client must already be initialised for event callbacks. The first failing call ends the
// sequence; when that is after GetService, renderClient still holds a reference that the caller
// has to give back.
HRESULT startRenderStream(IAudioClient *client, HANDLE event, IAudioRenderClient **renderClient, UINT32 *bufferFrames,
                          const char **failedCall)
{
    // An event-driven stream refuses to start without its event, so this comes before Start.
    HRESULT hr = client->SetEventHandle(event);
    if (FAILED(hr))
    {
        *failedCall = "IAudioClient::SetEventHandle";
        return hr;
    }
    if (FAILED(hr = client->GetBufferSize(bufferFrames)))
    {
        *failedCall = "IAudioClient::GetBufferSize";
        return hr;
    }
    if (FAILED(hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void **>(renderClient))))
    {
        *renderClient = nullptr;
        *failedCall = "IAudioClient::GetService";
        return hr;
    }
    BYTE *data = nullptr;
    // The whole buffer can be asked for only because nothing is queued yet; on a running stream
    // the frames still waiting would have to be subtracted.
    if (FAILED(hr = (*renderClient)->GetBuffer(*bufferFrames, &data)))
    {
        *failedCall = "IAudioRenderClient::GetBuffer";
        return hr;
    }
    // The silent flag makes the engine treat the frames as silence whatever the memory holds, so
    // data is never written. Queuing them before Start gives the device something to play until
    // the first real block arrives.
    if (FAILED(hr = (*renderClient)->ReleaseBuffer(*bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT)))
    {
        *failedCall = "IAudioRenderClient::ReleaseBuffer";
        return hr;
    }
    if (FAILED(hr = client->Start()))
    {
        *failedCall = "IAudioClient::Start";
    }
    return hr;
}

HRESULT dataFlowOf(IMMDevice *device, EDataFlow *flow, const char **failedCall)
{
    ComRef<IMMEndpoint> endpoint;
    // The direction is not on IMMDevice itself but on the IMMEndpoint interface of the same
    // object.
    HRESULT hr = device->QueryInterface(__uuidof(IMMEndpoint), endpoint.outVoid());
    if (FAILED(hr))
    {
        *failedCall = "IMMDevice::QueryInterface";
        return hr;
    }
    if (FAILED(hr = endpoint->GetDataFlow(flow)))
    {
        *failedCall = "IMMEndpoint::GetDataFlow";
    }
    return hr;
}

HRESULT friendlyNameOf(IMMDevice *device, PROPVARIANT *value, const char **failedCall)
{
    // Done before anything can fail, so that the caller may clear value on every path, including
    // when the property store does not open.
    PropVariantInit(value);
    ComRef<IPropertyStore> properties;
    HRESULT hr = device->OpenPropertyStore(STGM_READ, properties.out());
    if (FAILED(hr))
    {
        *failedCall = "IMMDevice::OpenPropertyStore";
        return hr;
    }
    if (FAILED(hr = properties->GetValue(kDeviceFriendlyName, value)))
    {
        *failedCall = "IPropertyStore::GetValue";
    }
    return hr;
}

// Each failure is put to the visitor, whose answer decides between going on and stopping. The
// device references are scoped, so every one is given back before the next endpoint is fetched.
ZAVI_RESULT walkEndpoints(IMMDeviceEnumerator *enumerator, EDataFlow defaultFlow, EDataFlow listFlow,
                          EndpointVisitor &visitor)
{
    using Step = EndpointVisitor::Step;
    {
        ComRef<IMMDevice> device;
        const HRESULT hr = enumerator->GetDefaultAudioEndpoint(defaultFlow, eConsole, device.out());
        if (SUCCEEDED(hr))
        {
            ZAVI_CHECK(visitor.defaultEndpoint(device.get()));
        }
        else if (hr != kNotFound)
        {
            // Reached only for real errors. If the visitor answers ZAVI_OK, the list is still
            // walked, just without a default endpoint before it.
            ZAVI_CHECK(visitor.failed(Step::DefaultEndpoint, "IMMDeviceEnumerator::GetDefaultAudioEndpoint", hr));
        }
    }

    ComRef<IMMDeviceCollection> collection;
    HRESULT hr = enumerator->EnumAudioEndpoints(listFlow, DEVICE_STATE_ACTIVE, collection.out());
    if (FAILED(hr))
    {
        // The visitor's answer is the result of the walk, so a visitor that returns ZAVI_OK here
        // turns a failed enumeration into an empty list.
        return visitor.failed(Step::Enumerate, "IMMDeviceEnumerator::EnumAudioEndpoints", hr);
    }
    UINT count = 0;
    if (FAILED(hr = collection->GetCount(&count)))
    {
        return visitor.failed(Step::Count, "IMMDeviceCollection::GetCount", hr);
    }
    // The visitor may shorten the walk: with 5 active endpoints and an answer of 3, items 0 to 2
    // are visited.
    count = visitor.visitCount(count);
    for (UINT i = 0; i < count; i++)
    {
        ComRef<IMMDevice> device;
        if (FAILED(hr = collection->Item(i, device.out())))
        {
            ZAVI_CHECK(visitor.failed(Step::Item, "IMMDeviceCollection::Item", hr));
            // An item that cannot be fetched is passed over, so the visitor may see fewer
            // endpoints than the count it was given.
            continue;
        }
        ComTaskMem<wchar_t> id;
        if (FAILED(hr = device->GetId(id.out())))
        {
            ZAVI_CHECK(visitor.failed(Step::ItemId, "IMMDevice::GetId", hr));
            continue;
        }
        // The id goes by reference: a visitor that detaches it owns the string, otherwise it is
        // freed at the end of this pass.
        ZAVI_CHECK(visitor.endpoint(device.get(), id));
    }
    return ZAVI_OK;
}

HRESULT STDMETHODCALLTYPE EndpointWatch::QueryInterface(REFIID riid, void **object)
{
    if (!object)
    {
        return E_POINTER;
    }
    // No AddRef goes with the pointer handed out, since the counts do nothing; the owner alone
    // decides how long the object lives.
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMNotificationClient)))
    {
        *object = static_cast<IMMNotificationClient *>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT EndpointWatch::stamp()
{
    // The system calls this on its own notification threads, so it only records a time and leaves
    // the enumerating to whoever calls takeChange. The times passed there must come from this same
    // clock.
    mChange.mark(timeGetTime());
    return S_OK;
}

EndpointWatch *EndpointWatch::create()
{
    void *memory = globalPool()->calloc(sizeof(EndpointWatch), __FILE__, __LINE__, ZAVI_MEMORY_PERSISTENT);
    // The pool gives raw memory, so the constructor is run in place.
    return memory ? new (memory) EndpointWatch() : nullptr;
}

// The watch must be unregistered first: a registration does not keep it alive, and a late
// notification would reach freed memory.
void EndpointWatch::destroy(EndpointWatch *watch)
{
    if (watch)
    {
        // Placement new has no matching delete, so the destructor is called by hand before the
        // memory goes back to the pool.
        watch->~EndpointWatch();
        globalPool()->free(watch, __FILE__, __LINE__);
    }
}
} // namespace ZAVI
