// zavi_output_winsonic.cpp: the spatial-audio output. The mix, in 7.1.4, goes to the twelve static
// bed objects of a spatial audio stream, and every 3D sound that gets a dynamic object of its own is
// placed by its direction. It is the buffered output: the stream signals its period, and the pass
// on the feeder thread reads that many frames from the engine's ring. Beside the stream it plays up
// to two ports through ordinary shared WASAPI render streams on the same device, fed once a period,
// and it records from capture endpoints and, as loopback sources, from render endpoints.
#include "zavi_output_winsonic.h"

#include "zavi_win_capture.h"

#include "zavi_memory.h"
#include "zavi_os.h"
#include "output/zavi_output_builtin.h"
#include "system/zavi_systemi.h"

#include <spatialaudioclient.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// Ten times a 480-frame period at 48 kHz, which lasts 10 ms, and more than four times the largest
// block of 1024 frames, about 21.3 ms. A wait that runs this long therefore means that the stream
// has stopped, not that one period came late.
constexpr DWORD kPeriodWaitMs = 100;
// The same twelve counts the channels of the interleaved mix, the static objects and the entries
// of kBedTypes. They have to change together, since writeBed uses the object index as the channel
// index.
constexpr uint32_t kBedChannels = 12;
constexpr int32_t kMaxDevices = 32;
constexpr int kPortSlots = 2;
constexpr int kPortChannels = 2;
// REFERENCE_TIME counts units of 100 ns, so this is 1024 frames at 48 kHz: 1024 / 48000 s =
// 0.0213333 s. That gives a port stream room for the largest block the pass can deliver.
constexpr REFERENCE_TIME kPortDuration = 213333; // 21.3 ms
// Tested apart from other failures in WinSonic_Object3DAlloc, where running out of dynamic objects
// is an ordinary answer and not an error to log.
constexpr HRESULT kNoMoreObjects = static_cast<HRESULT>(0x88890103);
constexpr HRESULT kOutOfOrder = static_cast<HRESULT>(0x88890101);
constexpr int kCategoryGameEffects = 6;

// The bed, in the order of the mix's 7.1.4 channels; each type is one bit of the static mask.
constexpr AudioObjectType kBedTypes[kBedChannels] = {
    AudioObjectType_FrontLeft,     AudioObjectType_FrontRight,  AudioObjectType_FrontCenter,
    AudioObjectType_LowFrequency,  AudioObjectType_SideLeft,    AudioObjectType_SideRight,
    AudioObjectType_BackLeft,      AudioObjectType_BackRight,   AudioObjectType_TopFrontLeft,
    AudioObjectType_TopFrontRight, AudioObjectType_TopBackLeft, AudioObjectType_TopBackRight};
// Bits 1 to 12 are set, one for each entry of kBedTypes. Bit 0 is AudioObjectType_Dynamic and
// stays clear, because dynamic objects are requested by count and not through the static mask. A
// type that startBed activates must have its bit here, or the stream refuses the object.
constexpr AudioObjectType kBedMask = AudioObjectType(0x1FFE);

// The program's identity towards spatial audio, and the library's version beside it.
constexpr GUID kApplicationId = {0x6B2E4F0A, 0x93D1, 0x4C57, {0xA8, 0x1E, 0x2F, 0x7C, 0x05, 0xB9, 0x64, 0xD3}};
// ZAVI_VERSION packs one byte per part below the top byte: 0x00020307, for instance, gives major
// 2, minor 3 and release 7.
constexpr int kVersionMajor = (ZAVI_VERSION >> 16) & 0xFF;
constexpr int kVersionMinor = (ZAVI_VERSION >> 8) & 0xFF;
constexpr int kVersionRelease = ZAVI_VERSION & 0xFF;
constexpr int kVersionBuild = 0;

// The activation parameters of a spatial audio client, as the system reads them.
struct ClientActivationParams
{
    // Field order and sizes are a binary contract: two 16-byte GUIDs and four 4-byte integers make
    // 16 + 16 + 4 * 4 = 48 bytes. The block is handed over as an untyped blob, so a moved field
    // would compile and be misread.
    GUID tracingContextId;
    GUID appId;
    int majorVersion;
    int minorVersion1;
    int minorVersion2;
    int minorVersion3;
};
static_assert(sizeof(ClientActivationParams) == 48, "the system reads 48 bytes");

// Accepts both ways in which a wave format can say 32-bit style float: the plain tag, or the
// extensible tag with the float subformat. The order of the tests matters, since cbSize must show
// that the extensible part follows before the cast reads SubFormat.
bool isFloatFormat(const WAVEFORMATEX *format)
{
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
    {
        return true;
    }
    return format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= kExtensibleExtraBytes &&
           IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(format)->SubFormat, kSubtypeIEEEFloat);
}

// Gives the constant's own name for the log lines of WinSonic_OpenPort. An unnamed value raises
// the assertion and still yields a printable string, so a caller can pass the result to a %s
// without a null check.
const char *portDisplayName(int type)
{
    switch (type)
    {
    case ZAVI_PORT_TYPE_MUSIC: return "ZAVI_PORT_TYPE_MUSIC";
    case ZAVI_PORT_TYPE_COPYRIGHT_MUSIC: return "ZAVI_PORT_TYPE_COPYRIGHT_MUSIC";
    case ZAVI_PORT_TYPE_VOICE: return "ZAVI_PORT_TYPE_VOICE";
    case ZAVI_PORT_TYPE_CONTROLLER: return "ZAVI_PORT_TYPE_CONTROLLER";
    case ZAVI_PORT_TYPE_PERSONAL: return "ZAVI_PORT_TYPE_PERSONAL";
    case ZAVI_PORT_TYPE_VIBRATION: return "ZAVI_PORT_TYPE_VIBRATION";
    case ZAVI_PORT_TYPE_PASSTHROUGH: return "ZAVI_PORT_TYPE_PASSTHROUGH";
    default: assertFailed("portType", __FILE__, __LINE__, "WinSonic_GetPortDisplayName"); return "???";
    }
}

// The copy comes from the global pool and is given back with ZAVI_Memory_Free, unlike the endpoint
// ids, which belong to CoTaskMemFree. The size includes the terminator: a name of 8 characters
// takes (8 + 1) * 2 = 18 bytes. A failed allocation gives null.
wchar_t *copyWide(const wchar_t *text)
{
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    wchar_t *copy = static_cast<wchar_t *>(ZAVI_Memory_Alloc(uint32_t(bytes)));
    if (copy)
    {
        std::memcpy(copy, text, bytes);
    }
    return copy;
}

// UTF-16 into at most size - 1 bytes of UTF-8, never splitting a character.
void toUtf8(const wchar_t *text, char *destination, int size)
{
    // Without room for even the terminator nothing is written. From here on size is at least 1,
    // which makes the write of destination[0] valid.
    if (!destination || size <= 0)
    {
        return;
    }
    // Terminated up front, so that an empty source, or one of which no prefix fits, leaves an
    // empty string.
    destination[0] = 0;
    int length = int(std::wcslen(text));
    while (length > 0)
    {
        // Measures first and converts only when the whole prefix fits; otherwise one UTF-16 unit
        // is dropped from the end and the measure repeated. With size 4, a text of three two-byte
        // characters measures 6, then 4, then 2 bytes, and the one character that fits within 3
        // bytes is written.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
        if (bytes > 0 && bytes <= size - 1)
        {
            WideCharToMultiByte(CP_UTF8, 0, text, length, destination, bytes, nullptr, nullptr);
            destination[bytes] = 0;
            return;
        }
        // The length is passed explicitly, so the shortened prefix needs no terminator of its own
        // and the source stays untouched.
        length--;
    }
}

// Ends a spatial update on every way out of the pass once it has begun.
class UpdateScope
{
public:
    // Must be made right after BeginUpdatingAudioObjects has succeeded, since its destructor ends
    // an update without asking whether one was begun. It borrows the stream and holds no
    // reference, so the stream has to outlive it.
    explicit UpdateScope(ISpatialAudioObjectRenderStream *stream) : mStream(stream) {}
    ~UpdateScope() { end(); }
    UpdateScope(const UpdateScope &) = delete;
    UpdateScope &operator=(const UpdateScope &) = delete;
    // Clears the pointer after the first call, so an explicit end followed by the destructor
    // closes the update once. A second call does nothing and gives S_OK.
    HRESULT end()
    {
        HRESULT hr = S_OK;
        if (mStream)
        {
            hr = mStream->EndUpdatingAudioObjects();
            mStream = nullptr;
        }
        return hr;
    }

private:
    ISpatialAudioObjectRenderStream *mStream;
};
} // namespace

// ---- The plug-in data ----

struct WinSonic_State
{
    // The one rate this output runs at: WinSonic_Init refuses any other, the spatial objects and
    // the ports are opened with it, and WinSonic_GetDriverInfo reports it for every device.
    static constexpr uint32_t SAMPLE_RATE = 48000;
    // Upper bound of the frames in one period. The bed buffer is sized by it, so
    // WinSonic_MixerThread checks the stream's frame count against it before reading the mix.
    static constexpr uint32_t BLOCK_SIZE_MAX = 1024;

    // One port's stream. The client may come from the output's init, while the render client and
    // the event exist from startPortClient until closePortStream. writePorts looks at open alone,
    // so open may be true only while renderClient is valid.
    struct PortSlot
    {
        IAudioClient *audioClient = nullptr;
        IAudioRenderClient *renderClient = nullptr;
        HANDLE event = nullptr;
        // Stays set when closePortStream gives the client up, which is how WinSonic_OpenPort tells
        // a slot that may activate a new client from one the device never served. releaseStream
        // clears it.
        bool hasClient = false; // the device offered an audio client at init
        bool open = false;
    };
    struct Device
    {
        wchar_t *id = nullptr;   // CoTaskMem, from the device
        wchar_t *name = nullptr; // global pool
    };

    // Back pointer for the log macro and for helpers that receive only this record but need the
    // engine's callbacks, such as alloc and copyport.
    ZAVI_OUTPUT_STATE *state = nullptr;
    // Interleaved 7.1.4 floats for one period. writePorts uses the same memory as scratch space
    // once the bed objects have their samples, so its contents are the mix only up to that point.
    float *bedBuffer = nullptr;
    HANDLE event = nullptr;
    ISpatialAudioClient *spatialClient = nullptr;
    ISpatialAudioObjectRenderStream *renderStream = nullptr;
    ISpatialAudioObject *bedObjects[kBedChannels] = {};
    // Set by the first timed-out wait and never set back within this record's life. A new record,
    // made after WinSonic_Close, starts with false. It is atomic because the exchange both sets it
    // and tells whether a reset was already requested.
    std::atomic<bool> streamLost{false};
    // The count of dynamic objects last announced by the stream. startBed puts UINT32_MAX here,
    // and the pass replaces it with each change it sees.
    uint32_t dynamicObjects = 0;
    // Says that the device list is current. An empty list can be current too, so the count alone
    // could not tell.
    bool enumerated = false;
    PortSlot ports[kPortSlots];
    uint32_t portChannels = 0;
    Device devices[kMaxDevices];
    int32_t deviceCount = 0;
    // Index into devices of the endpoint chosen at init; the ports are activated on the endpoint
    // it selects.
    int32_t driver = 0;
    IMMDeviceEnumerator *enumerator = nullptr;
    EndpointWatch *notificationClient = nullptr;
    int32_t recordCount = 0;
    // CoTaskMem strings owned by this record; the first recordCount entries are in use. The index
    // is the record driver id that the engine passes in.
    wchar_t *recordIds[kMaxDevices] = {};
};

namespace
{
// Room for the largest period: 1024 frames * 12 channels * 4 bytes = 49152 bytes.
constexpr uint32_t kBedBufferBytes = WinSonic_State::BLOCK_SIZE_MAX * kBedChannels * sizeof(float);

WinSonic_State *stateOf(ZAVI_OUTPUT_STATE *state) { return static_cast<WinSonic_State *>(state->plugindata); }

#define WINSONIC_LOG(data, level, function, ...) ZAVI_OUTPUT_LOG((data)->state, (level), (function), __VA_ARGS__)

// Empties the list and marks it stale, so the next driver count enumerates again. Each string goes
// back to the allocator it came from: the id to CoTaskMem, the name to the global pool. Resetting
// the entry keeps a second call from freeing it twice.
void cleanUpEnumerate(WinSonic_State *data)
{
    for (int32_t i = 0; i < data->deviceCount; i++)
    {
        CoTaskMemFree(data->devices[i].id);
        ZAVI_Memory_Free(data->devices[i].name);
        data->devices[i] = WinSonic_State::Device{};
    }
    data->deviceCount = 0;
    data->enumerated = false;
}

void freeRecordIds(WinSonic_State *data)
{
    for (int32_t i = 0; i < data->recordCount; i++)
    {
        CoTaskMemFree(data->recordIds[i]);
        data->recordIds[i] = nullptr;
    }
    data->recordCount = 0;
}

// Creates the device enumerator on first need and keeps it until WinSonic_Close. The render list
// and the capture list share it, so whichever is walked first creates it. The warning is logged
// even when creation then fails, because starting COM is reported separately from the result.
ZAVI_RESULT ensureEnumerator(WinSonic_State *data)
{
    static constexpr char kFunction[] = "WinSonic_Enumerate";
    if (data->enumerator)
    {
        return ZAVI_OK;
    }
    const char *failedCall = nullptr;
    bool comStarted = false;
    const HRESULT hr = createDeviceEnumerator(&data->enumerator, &failedCall, &comStarted);
    if (comStarted)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_WARNING, kFunction, "%s", kComStartedWarning);
    }
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "%s returned 0x%X.\n", failedCall, unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    return ZAVI_OK;
}

// The friendly name as a UTF-16 copy; "Unknown" when it is not text.
ZAVI_RESULT copyDeviceName(WinSonic_State *data, IMMDevice *device, wchar_t **name)
{
    static constexpr char kFunction[] = "Winsonic_CopyDeviceName";
    PROPVARIANT value;
    const char *failedCall = nullptr;
    const HRESULT hr = friendlyNameOf(device, &value, &failedCall);
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "%s returned 0x%X\n", failedCall, unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    *name = copyWide(value.vt == VT_LPWSTR && value.pwszVal ? value.pwszVal : L"Unknown");
    // The property owns the text that copyWide has just read, so it is cleared after the copy and
    // not before.
    PropVariantClear(&value);
    if (!*name)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ZAVI_strdupW for name failed.\n");
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    return ZAVI_OK;
}

// The spatial output's endpoint lists end at the first failure: a failing item gives
// ZAVI_ERR_OUTPUT_DRIVER_CALL, every other failure the list's own result. The log notes a device
// that went away after a failed id, and on the capture list after every call but an item.
class DeviceList : public EndpointVisitor
{
public:
    // Turns a failing step of the endpoint walk into the log line and the result for this list.
    // The step matters twice: it decides whether the line carries the unplugged note, and
    // Step::Item has a result of its own. Both lists share it and differ by the general code and
    // mNoteEveryCall.
    ZAVI_RESULT failed(Step step, const char *call, HRESULT hr) override
    {
        if (step == Step::ItemId || (mNoteEveryCall && step != Step::Item))
        {
            WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, mFunction, "%s returned 0x%X.%s\n", call, unsigned(hr),
                         unpluggedNote(hr));
        }
        else
        {
            WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, mFunction, "%s returned 0x%X\n", call, unsigned(hr));
        }
        return step == Step::Item ? ZAVI_ERR_OUTPUT_DRIVER_CALL : mGeneral;
    }

protected:
    // The function name is kept as a pointer and used for later log lines, so it must outlive the
    // list; both derived lists pass string literals.
    DeviceList(WinSonic_State *data, const char *function, ZAVI_RESULT general, bool noteEveryCall)
        : mData(data), mFunction(function), mGeneral(general), mNoteEveryCall(noteEveryCall)
    {}
    // Protected and not virtual: the lists live on the stack as their final types and are not
    // deleted through this base.
    ~DeviceList() = default;
    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;

    // The default endpoint's id, or the list's failure.
    ZAVI_RESULT defaultId(IMMDevice *device, wchar_t **id)
    {
        // The out pointer is reset on failure, so that neither the id holder nor the capture list
        // is left with a value nobody owns.
        const HRESULT hr = device->GetId(id);
        if (FAILED(hr))
        {
            *id = nullptr;
            return failed(Step::DefaultEndpoint, "IMMDevice::GetId", hr);
        }
        return ZAVI_OK;
    }

    WinSonic_State *mData;
    const char *mFunction;

private:
    ZAVI_RESULT mGeneral;
    bool mNoteEveryCall;
};

// The render endpoints with their names, the first kMaxDevices of the collection; the default
// endpoint is moved to device 0.
class RenderList final : public DeviceList
{
public:
    explicit RenderList(WinSonic_State *data)
        : DeviceList(data, "WinSonic_Enumerate", ZAVI_ERR_OUTPUT_DRIVER_CALL, false)
    {}

    // Only remembers the id. The default is recognised later, by comparing ids while the
    // collection is walked, because it appears there as an ordinary item.
    ZAVI_RESULT defaultEndpoint(IMMDevice *device) override { return defaultId(device, mDefaultId.out()); }

    // The bound protects the fixed devices array: endpoint stores at deviceCount without testing
    // it.
    UINT visitCount(UINT count) override { return std::min<UINT>(count, kMaxDevices); }

    ZAVI_RESULT endpoint(IMMDevice *device, ComTaskMem<wchar_t> &id) override
    {
        // The name is fetched before the entry is touched. If it fails, the id still belongs to
        // its holder and the list keeps only complete entries, which cleanUpEnumerate can free.
        wchar_t *name = nullptr;
        if (copyDeviceName(mData, device, &name) != ZAVI_OK)
        {
            WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, mFunction, "Winsonic_CopyDeviceName failed.\n");
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        WinSonic_State::Device &entry = mData->devices[mData->deviceCount];
        // Ownership of the id passes to the record here; without the detach both the holder and
        // cleanUpEnumerate would free it.
        entry.id = id.detach();
        entry.name = name;
        // The default trades places with device 0 when it turns up later. With devices A, B, C and
        // C as the default, the list becomes C, B, A. At position 0 there is nothing to trade.
        // Drivers are chosen by index, and a negative driver means device 0, so this puts the
        // default where WinSonic_Init looks for it.
        if (mDefaultId.get() && mData->deviceCount > 0 && std::wcscmp(entry.id, mDefaultId.get()) == 0)
        {
            std::swap(mData->devices[0], entry);
        }
        mData->deviceCount++;
        return ZAVI_OK;
    }

private:
    ComTaskMem<wchar_t> mDefaultId;
};

// Rebuilds the list from nothing. The flag is set only on success, so a failed walk is tried again
// at the next driver count, and the entries it left behind are freed by the clean-up at the start.
ZAVI_RESULT enumerate(WinSonic_State *data)
{
    cleanUpEnumerate(data);
    // Without audio services the output has no devices, which counts as a finished enumeration and
    // not as a failure. WinSonic_Init then answers ZAVI_ERR_OUTPUT_NO_DRIVERS.
    if (!ZAVI_OS_GetAudioServicesAvailable())
    {
        data->enumerated = true;
        return ZAVI_OK;
    }
    ZAVI_CHECK(ensureEnumerator(data));
    RenderList list(data);
    ZAVI_CHECK(walkEndpoints(data->enumerator, eRender, eRender, list));
    data->enumerated = true;
    return ZAVI_OK;
}

// Activates the spatial client of one endpoint. A missing interface is reported as ZAVI_OK with a
// null client, so the caller must test the pointer as well as the result.
ZAVI_RESULT fetchSpatialClient(WinSonic_State *data, const wchar_t *deviceId, ISpatialAudioClient **client)
{
    static constexpr char kFunction[] = "WinSonic_FetchSpatialClient";
    *client = nullptr;
    // Allocated with CoTaskMemAlloc because the PROPVARIANT takes it over as a blob, and
    // PropVariantClear frees a blob with CoTaskMemFree. Memory from the engine's pool or the stack
    // would not do here.
    ClientActivationParams *params =
        static_cast<ClientActivationParams *>(CoTaskMemAlloc(sizeof(ClientActivationParams)));
    if (!params)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    std::memset(params, 0, sizeof(*params));
    // A new tracing context for each activation, while the application id stays the same.
    CoCreateGuid(&params->tracingContextId);
    params->appId = kApplicationId;
    params->majorVersion = kVersionMajor;
    params->minorVersion1 = kVersionMinor;
    params->minorVersion2 = kVersionRelease;
    params->minorVersion3 = kVersionBuild;
    PROPVARIANT activation;
    PropVariantInit(&activation);
    activation.vt = VT_BLOB;
    activation.blob.cbSize = sizeof(ClientActivationParams);
    activation.blob.pBlobData = reinterpret_cast<BYTE *>(params);

    ComRef<IMMDevice> device;
    HRESULT hr = data->enumerator->GetDevice(deviceId, device.out());
    if (FAILED(hr))
    {
        // Frees params through the variant. Each way out below the variant's setup has to clear it
        // exactly once, so this path does it before returning.
        PropVariantClear(&activation);
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDeviceEnumerator::GetDevice returned 0x%X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    hr = device->Activate(__uuidof(ISpatialAudioClient), CLSCTX_ALL, &activation, reinterpret_cast<void **>(client));
    // Activate has read the parameters by now, so they are released before the result is examined,
    // which covers success and both failures at once.
    PropVariantClear(&activation);
    // Systems without the interface answer this way. It gets a warning and not an error, and
    // WinSonic_Init turns the null client into ZAVI_ERR_OUTPUT_NO_DRIVERS.
    if (hr == E_NOINTERFACE)
    {
        *client = nullptr;
        WINSONIC_LOG(data, ZAVI_DEBUG_WARNING, kFunction,
                     "Cannot find ISpatialAudioClient interface, requires Windows 10 Creators Update (10.0.15063).\n");
        return ZAVI_OK;
    }
    if (FAILED(hr))
    {
        *client = nullptr;
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDevice::Activate returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    return ZAVI_OK;
}

// The audio clients of the two port slots, on the output's device.
ZAVI_RESULT fetchNonSpatialClients(WinSonic_State *data)
{
    static constexpr char kFunction[] = "WinSonic_FetchNonSpatialClient";
    for (WinSonic_State::PortSlot &slot : data->ports)
    {
        ComRef<IMMDevice> device;
        HRESULT hr = data->enumerator->GetDevice(data->devices[data->driver].id, device.out());
        if (FAILED(hr))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDeviceEnumerator::GetDevice returned 0x%X.\n",
                         unsigned(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
        hr =
            device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void **>(&slot.audioClient));
        if (FAILED(hr))
        {
            slot.audioClient = nullptr;
            if (hr != E_NOINTERFACE)
            {
                WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDevice::Activate returned %X.\n", unsigned(hr));
                return ZAVI_ERR_OUTPUT_DRIVER_CALL;
            }
        }
        // Recorded now because the pointer cannot tell later: it is also null after a port has
        // been closed.
        slot.hasClient = slot.audioClient != nullptr;
        slot.open = false;
    }
    return ZAVI_OK;
}

// Takes down whatever a slot holds, whether a running stream, one that failed halfway through its
// start, or a client that was never initialised. Each member is tested or reset, so a second call
// finds nothing to do. hasClient is left alone, so the slot can be opened again.
void closePortStream(WinSonic_State::PortSlot &slot)
{
    if (slot.audioClient && slot.open)
    {
        slot.audioClient->Stop();
    }
    // Cleared before the render client is released, in keeping with the rule that an open slot has
    // a render client.
    slot.open = false;
    releaseRef(slot.renderClient);
    if (slot.event)
    {
        CloseHandle(slot.event);
        slot.event = nullptr;
    }
    // A client that was initialised cannot be initialised again: the next open activates a fresh one.
    releaseRef(slot.audioClient);
}

// Goes from the dependents to their source: the bed objects, then the stream they came from, then
// the event it signals, then the client that made it. The event handle is closed after the stream
// has stopped, so the stream does not signal a closed handle. The ports follow, and they also lose
// hasClient.
void releaseStream(WinSonic_State *data)
{
    for (ISpatialAudioObject *&object : data->bedObjects)
    {
        releaseRef(object);
    }
    if (data->renderStream)
    {
        data->renderStream->Stop();
        releaseRef(data->renderStream);
    }
    if (data->event)
    {
        CloseHandle(data->event);
        data->event = nullptr;
    }
    releaseRef(data->spatialClient);
    for (WinSonic_State::PortSlot &slot : data->ports)
    {
        closePortStream(slot);
        slot.hasClient = false;
    }
}
} // namespace

// ---- Callbacks ----

namespace
{
// The first callback to touch the output: it makes the record that the other callbacks find in
// plugindata. The list is reused until WinSonic_DeviceListChanged or a clean-up marks it stale, so
// repeated counts do not walk the endpoints again.
ZAVI_RESULT ZAVI_CALL WinSonic_GetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(numDrivers))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!state->plugindata)
    {
        void *memory = state->alloc(sizeof(WinSonic_State), 0, __FILE__, __LINE__);
        if (!memory)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        // Built with placement new in memory from the engine's allocator, because the record has
        // member initialisers that must run. WinSonic_Close does the reverse: an explicit
        // destructor call, then state->free.
        WinSonic_State *data = new (memory) WinSonic_State();
        data->state = state;
        state->plugindata = data;
    }
    WinSonic_State *data = stateOf(state);
    if (!data->enumerated)
    {
        ZAVI_CHECK(enumerate(data));
    }
    *numDrivers = data->deviceCount;
    return ZAVI_OK;
}

// Answers from the stored list without asking the device. The rate and the speaker mode are fixed
// by the output, so they are the same for each id; name and guid are optional, while the rate and
// mode pointers are not.
ZAVI_RESULT ZAVI_CALL WinSonic_GetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength,
                                             ZAVI_GUID *guid, int *systemRate, ZAVI_SPEAKERMODE *speakerMode,
                                             int *speakerModeChannels)
{
    (void)speakerModeChannels;
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata) || !ZAVI_ASSERT(systemRate) || !ZAVI_ASSERT(speakerMode))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    // deviceCount is the bound, not kMaxDevices: entries beyond the count have null ids and names.
    if (id < 0 || id >= data->deviceCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (name && nameLength > 0)
    {
        toUtf8(data->devices[id].name, name, nameLength);
    }
    if (guid)
    {
        ZAVI_GUID_FROM_NAME(reinterpret_cast<const char *>(data->devices[id].id), guid);
    }
    *systemRate = int(WinSonic_State::SAMPLE_RATE);
    *speakerMode = ZAVI_SPEAKERMODE_7POINT1POINT4;
    return ZAVI_OK;
}

// Marks the list stale and leaves the walk to the next WinSonic_GetNumDrivers. The existing
// entries remain readable until then. Before the record exists there is nothing to mark, and that
// is no error.
ZAVI_RESULT ZAVI_CALL WinSonic_DeviceListChanged(ZAVI_OUTPUT_STATE *state)
{
    if (state && state->plugindata)
    {
        stateOf(state)->enumerated = false;
    }
    return ZAVI_OK;
}

// The device's first object format must be the float format at the output's rate that the
// objects are written in.
ZAVI_RESULT checkObjectFormat(WinSonic_State *data)
{
    static constexpr char kFunction[] = "WinSonic_Init";
    HRESULT hr = S_OK;
    ComRef<IAudioFormatEnumerator> formats;
    if (FAILED(hr = data->spatialClient->GetSupportedAudioObjectFormatEnumerator(formats.out())))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                     "ISpatialAudioClient::GetSupportedAudioObjectFormatEnumerator returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    UINT32 count = 0;
    if (FAILED(hr = formats->GetCount(&count)))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IAudioFormatEnumerator::GetCount returned %X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    // At least one format must exist, as the next call asks for index 0.
    if (!ZAVI_ASSERT(count > 0))
    {
        return ZAVI_ERR_OUTPUT_INIT;
    }
    // The enumerator keeps the format it hands out.
    WAVEFORMATEX *format = nullptr;
    if (FAILED(hr = formats->GetFormat(0, &format)))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IAudioFormatEnumerator::GetFormat returned %X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    // writeBed and WinSonic_Object3DUpdate copy float samples straight into the object buffers
    // with no conversion of rate or type, so a different first format ends the init here.
    if (!ZAVI_ASSERT(format->nSamplesPerSec == WinSonic_State::SAMPLE_RATE) || !ZAVI_ASSERT(isFloatFormat(format)))
    {
        return ZAVI_ERR_OUTPUT_INIT;
    }
    return ZAVI_OK;
}

// Opens the spatial stream with the bed's static objects and at most maxObjects dynamic ones
// (0: what the device offers, UINT32_MAX: none), signalling the output's event each period.
ZAVI_RESULT activateStream(WinSonic_State *data, uint32_t maxObjects)
{
    static constexpr char kFunction[] = "WinSonic_Init";
    HRESULT hr = S_OK;
    // Each object carries one mono channel: 4 bytes a frame, and 48000 * 4 = 192000 bytes a
    // second.
    WAVEFORMATEX objectFormat = {};
    objectFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    objectFormat.nChannels = 1;
    objectFormat.nSamplesPerSec = WinSonic_State::SAMPLE_RATE;
    objectFormat.nAvgBytesPerSec = WinSonic_State::SAMPLE_RATE * sizeof(float);
    objectFormat.nBlockAlign = sizeof(float);
    objectFormat.wBitsPerSample = 32;

    UINT32 deviceMax = 0;
    if (FAILED(hr = data->spatialClient->GetMaxDynamicObjectCount(&deviceMax)))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ISpatialAudioClient::GetMaxDynamicObjectCount returned %X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    // Auto-reset and initially unset: each successful wait in the pass consumes one signal, so one
    // period leads to one pass without a ResetEvent.
    data->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!data->event)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "CreateEvent (for spatial) failed, getLastError = %X.\n",
                     unsigned(GetLastError()));
        return ZAVI_ERR_OUTPUT_INIT;
    }

    SpatialAudioObjectRenderStreamActivationParams params = {};
    params.ObjectFormat = &objectFormat;
    params.StaticObjectTypeMask = kBedMask;
    params.MinDynamicObjectCount = 0;
    // With a device that offers 20 objects, a request of 0 gives 20, a request of 8 gives 8, a
    // request of 50 is cut to 20, and UINT32_MAX gives 0. The minimum stays 0, so the stream can
    // open when no dynamic object is free.
    params.MaxDynamicObjectCount = maxObjects == 0            ? deviceMax
                                   : maxObjects == UINT32_MAX ? 0
                                                              : std::min(maxObjects, deviceMax);
    params.Category = AUDIO_STREAM_CATEGORY(kCategoryGameEffects);
    params.EventHandle = data->event;
    params.NotifyObject = nullptr;
    // Here the blob points at a local structure, so the variant must not be passed to
    // PropVariantClear, which would try to free stack memory. The structure and the format it
    // points to need to live only until the activation returns.
    PROPVARIANT activation;
    PropVariantInit(&activation);
    activation.vt = VT_BLOB;
    activation.blob.cbSize = sizeof(params);
    activation.blob.pBlobData = reinterpret_cast<BYTE *>(&params);
    if (FAILED(hr = data->spatialClient->ActivateSpatialAudioStream(&activation,
                                                                    __uuidof(ISpatialAudioObjectRenderStream),
                                                                    reinterpret_cast<void **>(&data->renderStream))))
    {
        data->renderStream = nullptr;
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                     "ISpatialAudioClient::ActivateSpatialAudioStream (for spatial) returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    return ZAVI_OK;
}

// Takes the bed's twelve static objects and their buffer, and starts the stream.
ZAVI_RESULT startBed(WinSonic_State *data)
{
    static constexpr char kFunction[] = "WinSonic_Init";
    HRESULT hr = S_OK;
    // Serves as a count not yet seen, so that the first pass finds a difference, logs the real
    // number and stores it.
    data->dynamicObjects = UINT32_MAX;
    for (uint32_t c = 0; c < kBedChannels; c++)
    {
        if (FAILED(hr = data->renderStream->ActivateSpatialAudioObject(kBedTypes[c], &data->bedObjects[c])))
        {
            data->bedObjects[c] = nullptr;
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                         "ISpatialAudioObjectRenderStream::ActivateSpatialAudioObject (for spatial bed channel %d) "
                         "returned %X.\n",
                         int(c), unsigned(hr));
            return ZAVI_ERR_OUTPUT_INIT;
        }
    }
    // Aligned to 16 bytes and allocated through the state, so WinSonic_Close returns it through
    // the state as well. It exists before Start, because the pass writes into it in its first
    // period.
    data->bedBuffer = static_cast<float *>(data->state->alloc(kBedBufferBytes, 16, __FILE__, __LINE__));
    if (!data->bedBuffer)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    std::memset(data->bedBuffer, 0, kBedBufferBytes);
    if (FAILED(hr = data->renderStream->Start()))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                     "ISpatialAudioObjectRenderStream::Start (for spatial) returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_INIT;
    }
    return ZAVI_OK;
}

// The order is fixed: the format check comes before anything is opened with that format, and the
// bed needs the activated stream. The first failure ends the chain, and whatever was made stays in
// the record for WinSonic_Close.
ZAVI_RESULT openStream(WinSonic_State *data, uint32_t maxObjects)
{
    ZAVI_CHECK(checkObjectFormat(data));
    ZAVI_CHECK(activateStream(data, maxObjects));
    return startBed(data);
}

// Opens the chosen device in the order that later steps depend on: the spatial client, the stream
// with its bed, the port clients, then the endpoint watch. It needs the device list that
// WinSonic_GetNumDrivers builds. Failures do not undo the earlier steps, since the record keeps
// them and WinSonic_Close releases them.
ZAVI_RESULT ZAVI_CALL WinSonic_Init(ZAVI_OUTPUT_STATE *state, int driver, ZAVI_INITFLAGS flags, int *rate,
                                    ZAVI_SPEAKERMODE *speakerMode, int *channels, ZAVI_SOUND_FORMAT *format,
                                    int blockLength, int *numBuffers, int *additionalBuffers, void *extraDriverData)
{
    static constexpr char kFunction[] = "WinSonic_Init";
    (void)flags, (void)blockLength, (void)numBuffers, (void)additionalBuffers, (void)extraDriverData;
    if (!ZAVI_ASSERT(rate) || !ZAVI_ASSERT(speakerMode) || !ZAVI_ASSERT(channels) || !ZAVI_ASSERT(format) ||
        !ZAVI_ASSERT(state && state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    // The rate is a demand and not a suggestion: a mismatch fails, whereas speaker mode, channels
    // and format are simply overwritten with what the stream takes.
    if (*rate != int(WinSonic_State::SAMPLE_RATE))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "DSP sample rate must be %d.\n",
                     int(WinSonic_State::SAMPLE_RATE));
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    *speakerMode = ZAVI_SPEAKERMODE_7POINT1POINT4;
    *channels = int(kBedChannels);
    *format = ZAVI_SOUND_FORMAT_PCMFLOAT;

    if (data->deviceCount == 0)
    {
        return ZAVI_ERR_OUTPUT_NO_DRIVERS;
    }
    // A negative driver selects device 0, where the enumeration puts the default endpoint.
    // Positive ids are checked against the list afterwards.
    data->driver = driver < 0 ? 0 : driver;
    if (data->driver >= data->deviceCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(fetchSpatialClient(data, data->devices[data->driver].id, &data->spatialClient));
    if (!data->spatialClient)
    {
        return ZAVI_ERR_OUTPUT_NO_DRIVERS;
    }
    // The advanced setting: 0 takes what the device offers, -1 none.
    const int32_t maxObjects = Output::fromState(state)->mSystem->mAdvancedSettings.maxSpatialObjects;
    // The cast carries the setting's special values over: -1 becomes 0xFFFFFFFF, which equals
    // UINT32_MAX and asks for no dynamic objects, while 0 stays 0 and asks for the device's
    // maximum.
    ZAVI_CHECK(openStream(data, uint32_t(maxObjects)));
    ZAVI_CHECK(fetchNonSpatialClients(data));

    EndpointWatch *watch = EndpointWatch::create();
    if (!watch)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const HRESULT hr = data->enumerator->RegisterEndpointNotificationCallback(watch);
    if (FAILED(hr))
    {
        // The registration failed, so the watch is destroyed here; it is stored in the record only
        // after success, which keeps WinSonic_Close from unregistering a watch that was not
        // registered.
        EndpointWatch::destroy(watch);
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                     "IMMDeviceEnumerator::RegisterEndpointNotificationCallback returned 0x%X.%s\n", unsigned(hr),
                     unpluggedNote(hr));
        return ZAVI_ERR_RECORD_INIT;
    }
    // A change is left pending from the start, because nothing in the init fills the capture list.
    // It is WinSonic_RecordGetNumDrivers that fills it, when it takes a change.
    watch->markPending();
    data->notificationClient = watch;
    return ZAVI_OK;
}

// Undoes both the init and the creation of the record, and copes with an init that stopped
// partway, since each member is tested or counted before it is released. Afterwards plugindata is
// null, and the next WinSonic_GetNumDrivers starts over with a new record.
ZAVI_RESULT ZAVI_CALL WinSonic_Close(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    if (data->notificationClient)
    {
        // Unregistering comes first: it needs the enumerator, which is released below, and it must
        // precede the destruction of the watch, so that no notification reaches a destroyed
        // object. A failure is only a warning, and closing goes on.
        const HRESULT hr = data->enumerator->UnregisterEndpointNotificationCallback(data->notificationClient);
        if (FAILED(hr))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_WARNING, "WinSonic_Close",
                         "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback returned %X.\n", unsigned(hr));
        }
        EndpointWatch::destroy(data->notificationClient);
        data->notificationClient = nullptr;
    }
    freeRecordIds(data);
    releaseRef(data->enumerator);
    cleanUpEnumerate(data);
    if (data->bedBuffer)
    {
        state->free(data->bedBuffer, __FILE__, __LINE__);
        data->bedBuffer = nullptr;
    }
    releaseStream(data);
    // The explicit destructor call matches the placement new. The log macro reads the state
    // through the record, so nothing may be logged through it after this.
    data->~WinSonic_State();
    state->free(data, __FILE__, __LINE__);
    state->plugindata = nullptr;
    return ZAVI_OK;
}

// ---- Ports ----

ZAVI_RESULT writePorts(WinSonic_State *data, uint32_t frames)
{
    static constexpr char kFunction[] = "WinSonic_MixerThread";
    for (int slotIndex = 0; slotIndex < kPortSlots; slotIndex++)
    {
        WinSonic_State::PortSlot &slot = data->ports[slotIndex];
        if (!slot.open)
        {
            continue;
        }
        BYTE *buffer = nullptr;
        // Asks for exactly the period's frames. The call fails with kBufferTooLarge when the
        // stream has less free space than that, so no separate padding query is needed.
        HRESULT hr = slot.renderClient->GetBuffer(frames, &buffer);
        if (hr == kBufferTooLarge)
        {
            // The port stream has no room: its audio is taken and dropped, so that it keeps in step.
            data->state->copyport(data->state, slotIndex, data->bedBuffer, frames);
            // Only this port misses a block; the next slot is still served.
            continue;
        }
        if (FAILED(hr))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IAudioRenderClient::GetBuffer returned 0x%X.%s\n",
                         unsigned(hr), unpluggedNote(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
        ZAVI_RESULT copied = ZAVI_OK;
        float *out = reinterpret_cast<float *>(buffer);
        const uint32_t channels = data->portChannels;
        // The stream has the port's own layout, so copyport can write directly into the device
        // buffer without an intermediate copy.
        if (channels == uint32_t(kPortChannels))
        {
            copied = data->state->copyport(data->state, slotIndex, out, frames);
        }
        else
        {
            // A device that took only its own channel count: the port's pair goes through the bed
            // buffer, to front left and right (or folded to one channel), and the rest is silent.
            copied = data->state->copyport(data->state, slotIndex, data->bedBuffer, frames);
            const float *pair = data->bedBuffer;
            for (uint32_t f = 0; f < frames; f++)
            {
                float *frame = out + size_t(f) * channels;
                // A mono device gets the average of the pair, which cannot exceed the louder of
                // the two: 0.6 and 0.2 become 0.4.
                if (channels == 1)
                {
                    frame[0] = 0.5f * (pair[2 * f] + pair[2 * f + 1]);
                    continue;
                }
                // For a device with 6 channels, each frame gets left at 0, right at 1 and zeros at
                // 2 to 5. The zeros are written because the device buffer is not known to be
                // cleared.
                frame[0] = pair[2 * f];
                frame[1] = pair[2 * f + 1];
                std::fill(frame + 2, frame + channels, 0.0f);
            }
        }
        // The buffer has to be released even when copyport failed. The silent flag then tells the
        // device to ignore the contents, so the port plays a silent period instead of unfinished
        // data, and the pass goes on to the next slot.
        hr = slot.renderClient->ReleaseBuffer(frames, copied != ZAVI_OK ? AUDCLNT_BUFFERFLAGS_SILENT : 0);
        if (FAILED(hr))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IAudioRenderClient::ReleaseBuffer returned 0x%X.%s\n",
                         unsigned(hr), unpluggedNote(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
    }
    return ZAVI_OK;
}

constexpr char kOpenPortFunction[] = "WinSonic_OpenPort";

// A slot whose client was given up at its last close activates a fresh one.
ZAVI_RESULT activatePortClient(WinSonic_State *data, WinSonic_State::PortSlot &slot)
{
    if (slot.audioClient)
    {
        return ZAVI_OK;
    }
    ComRef<IMMDevice> device;
    HRESULT hr = data->enumerator->GetDevice(data->devices[data->driver].id, device.out());
    if (FAILED(hr) || FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                   reinterpret_cast<void **>(&slot.audioClient))))
    {
        slot.audioClient = nullptr;
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kOpenPortFunction, "IMMDevice::Activate returned %X.\n", unsigned(hr));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

// Initialises the port's stream in stereo at the spatial rate, or, where the device refuses
// stereo, in the channels of its mix format.
ZAVI_RESULT initializePortClient(WinSonic_State *data, WinSonic_State::PortSlot &slot, uint32_t *portChannels)
{
    HRESULT hr = S_OK;
    ComTaskMem<WAVEFORMATEX> mix;
    if (FAILED(hr = slot.audioClient->GetMixFormat(mix.out())))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kOpenPortFunction, "IAudioClient::GetMixFormat returned 0x%X.\n",
                     unsigned(hr));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    logMixFormat(data->state, kOpenPortFunction, mix.get());
    WAVEFORMATEXTENSIBLE format = floatStreamFormat(kPortChannels, WinSonic_State::SAMPLE_RATE, kStereoMask);
    DWORD streamFlags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (mix->nSamplesPerSec != WinSonic_State::SAMPLE_RATE)
    {
        streamFlags |= AUDCLNT_STREAMFLAGS_RATEADJUST;
    }
    hr = slot.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, kPortDuration, 0, &format.Format, nullptr);
    // Only a refused format leads to the second attempt, and only with a channel count to use; any
    // other failure falls through to the common error path. For a device with a mix format of 8
    // channels, the stream is opened with 8 at 48 kHz and the device's own channel mask.
    if (hr == kUnsupportedFormat && mix->nChannels > 0)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_WARNING, kOpenPortFunction,
                     "IAudioClient::Initialize returned AUDCLNT_E_UNSUPPORTED_FORMAT, attempting multichannel "
                     "workaround.\n");
        *portChannels = mix->nChannels;
        format = floatStreamFormat(*portChannels, WinSonic_State::SAMPLE_RATE, channelMaskOf(mix.get()));
        hr = slot.audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags, kPortDuration, 0, &format.Format,
                                          nullptr);
    }
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kOpenPortFunction, "IAudioClient::Initialize returned 0x%X.\n",
                     unsigned(hr));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

// The port's event, render client and a buffer of silence, and the stream started.
ZAVI_RESULT startPortClient(WinSonic_State *data, WinSonic_State::PortSlot &slot)
{
    slot.event = createStreamEvent(data->state, kOpenPortFunction);
    if (!slot.event)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    UINT32 bufferFrames = 0;
    const char *failedCall = nullptr;
    const HRESULT hr = startRenderStream(slot.audioClient, slot.event, &slot.renderClient, &bufferFrames, &failedCall);
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kOpenPortFunction, "%s returned 0x%X.\n", failedCall, unsigned(hr));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

// The count goes into the record after all three steps have succeeded, so a failed start leaves
// the previous value in place. Cleaning up the slot is left to the caller.
ZAVI_RESULT startPortStream(WinSonic_State *data, WinSonic_State::PortSlot &slot)
{
    uint32_t portChannels = kPortChannels;
    ZAVI_CHECK(activatePortClient(data, slot));
    ZAVI_CHECK(initializePortClient(data, slot, &portChannels));
    ZAVI_CHECK(startPortClient(data, slot));
    data->portChannels = portChannels;
    return ZAVI_OK;
}

// Checks the type and the index, takes the first slot that is not open and starts a stream there.
// The slot number becomes the port id, and it is the same number that writePorts passes to
// copyport. Only music and passthrough ports without an index are accepted.
ZAVI_RESULT ZAVI_CALL WinSonic_OpenPort(ZAVI_OUTPUT_STATE *state, ZAVI_PORT_TYPE type, ZAVI_PORT_INDEX index, int *id,
                                        int *rate, int *channels, ZAVI_SOUND_FORMAT *format)
{
    static constexpr const char *kFunction = kOpenPortFunction;
    if (!ZAVI_ASSERT(state && state->plugindata) || !ZAVI_ASSERT(id) || !ZAVI_ASSERT(rate) || !ZAVI_ASSERT(channels) ||
        !ZAVI_ASSERT(format))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    if (type == ZAVI_PORT_TYPE_MUSIC || type == ZAVI_PORT_TYPE_PASSTHROUGH)
    {
        if (index != ZAVI_PORT_INDEX_NONE)
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                         "Port index must be ZAVI_PORT_INDEX_NONE when port type is %s.\n", portDisplayName(type));
            return ZAVI_ERR_BAD_PARAMETER;
        }
    }
    else if (unsigned(type) < unsigned(ZAVI_PORT_TYPE_MAX))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "%s is not supported on this platform.\n",
                     portDisplayName(type));
        return ZAVI_ERR_BAD_PARAMETER;
    }
    else
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "Invalid port type %u.\n", unsigned(type));
        return ZAVI_ERR_BAD_PARAMETER;
    }

    int slotIndex = 0;
    while (slotIndex < kPortSlots && data->ports[slotIndex].open)
    {
        slotIndex++;
    }
    if (slotIndex == kPortSlots)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "Maximum port count exceeded.\n");
        return ZAVI_ERR_OUTPUT_IN_USE;
    }
    WinSonic_State::PortSlot &slot = data->ports[slotIndex];
    if (!slot.hasClient)
    {
        // The device offered no audio client for this slot at init.
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const ZAVI_RESULT started = startPortStream(data, slot);
    // A half-started slot is taken down completely, its client included, since the client may
    // already be initialised. hasClient stays set, so a later open can try again with a new
    // client.
    if (started != ZAVI_OK)
    {
        closePortStream(slot);
        return started;
    }
    *id = slotIndex;
    *rate = int(WinSonic_State::SAMPLE_RATE);
    *channels = kPortChannels;
    *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    // Set last, after the stream is complete: writePorts passes over the slot until then.
    slot.open = true;
    return ZAVI_OK;
}

// The range check keeps the id inside the slot array. Whether the slot is open is not asked:
// closing an unopened one releases its unused client, and the next open activates another.
ZAVI_RESULT ZAVI_CALL WinSonic_ClosePort(ZAVI_OUTPUT_STATE *state, int id)
{
    if (!ZAVI_ASSERT(state && state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (id < 0 || id >= kPortSlots)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    closePortStream(stateOf(state)->ports[id]);
    return ZAVI_OK;
}

// ---- The pass ----

// Spreads the mixed 7.1.4 block over the bed's twelve objects, a channel each.
ZAVI_RESULT writeBed(WinSonic_State *data, uint32_t frames)
{
    static constexpr char kFunction[] = "WinSonic_MixerThread";
    HRESULT hr = S_OK;
    for (uint32_t c = 0; c < kBedChannels; c++)
    {
        BYTE *buffer = nullptr;
        UINT32 bytes = 0;
        if (FAILED(hr = data->bedObjects[c]->GetBuffer(&buffer, &bytes)))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                         "ISpatialAudioObject::GetBuffer (for spatial bed channel %d) returned %X.\n", int(c),
                         unsigned(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
        // Each object holds one channel, so 480 frames need 480 * 4 = 1920 bytes. A smaller buffer
        // stops the pass before anything is written past its end.
        if (!ZAVI_ASSERT(bytes >= frames * sizeof(float)))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        float *out = reinterpret_cast<float *>(buffer);
        for (uint32_t f = 0; f < frames; f++)
        {
            // Picks channel c out of interleaved frames: frame 2 of channel 3 is at 2 * 12 + 3 =
            // 27.
            out[f] = data->bedBuffer[size_t(f) * kBedChannels + c];
        }
    }
    return ZAVI_OK;
}

// One pass for one period: wait for the stream's event, begin the update, read the frames the
// stream asks for, spread them over the bed, end the update, then feed the ports. The stream's
// event sets the pace, and the frame count comes from the stream, not from the engine's block
// length.
ZAVI_RESULT ZAVI_CALL WinSonic_MixerThread(ZAVI_OUTPUT_STATE *state)
{
    static constexpr char kFunction[] = "WinSonic_MixerThread";
    if (!ZAVI_ASSERT(state && state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    const DWORD waited = WaitForSingleObject(data->event, kPeriodWaitMs);
    if (waited == WAIT_FAILED)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "WaitForSingleObject failed, getLastError = %X.\n",
                     unsigned(GetLastError()));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (waited == WAIT_TIMEOUT)
    {
        // The stream stopped signalling: it is lost, and the system opens the driver again.
        if (!data->streamLost.exchange(true))
        {
            state->requestreset(state);
        }
        return ZAVI_OK;
    }
    // A signal that arrives after the loss is ignored, since the reset has already been requested.
    if (data->streamLost.load())
    {
        return ZAVI_OK;
    }

    UINT32 available = 0;
    UINT32 frames = 0;
    HRESULT hr = data->renderStream->BeginUpdatingAudioObjects(&available, &frames);
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction,
                     "ISpatialAudioObjectRenderStream::BeginUpdatingAudioObjects (for spatial) returned %X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    // From here each return, early or not, ends the update. It is created after the failure check
    // because a failed begin has nothing to end.
    UpdateScope update(data->renderStream);
    if (!ZAVI_ASSERT(frames <= WinSonic_State::BLOCK_SIZE_MAX))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (available != data->dynamicObjects)
    {
        // Losing all dynamic objects is a warning, and any other change a plain log line. In the
        // first pass the old value prints as -1, the signed form of UINT32_MAX.
        WINSONIC_LOG(data, available == 0 ? ZAVI_DEBUG_WARNING : ZAVI_DEBUG_LOG, kFunction,
                     "Available spatial objects changed from %d to %d.\n", int(data->dynamicObjects), int(available));
        data->dynamicObjects = available;
    }

    // Fills the bed buffer with interleaved 7.1.4 samples. On failure neither the bed nor the
    // ports are written for this period, and the scope ends the update.
    const ZAVI_RESULT mixed = state->readfrommixer(state, data->bedBuffer, frames);
    if (mixed != ZAVI_OK)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ZAVI_OUTPUT_READFROMMIXER returned %d.\n", int(mixed));
        return mixed;
    }
    ZAVI_CHECK(writeBed(data, frames));
    // Ended before the ports are written, so the spatial period does not stay open during the port
    // streams' calls. The destructor then has nothing left to do.
    update.end();
    return writePorts(data, frames);
}

// ---- Capture ----

// Capture failures of the spatial output: ZAVI_ERR_RECORD_INIT while starting,
// ZAVI_ERR_OUTPUT_DRIVER_CALL while reading; a device that went away is no different.
class WinSonicCaptureReport final : public CaptureReporter
{
public:
    // Holds a borrowed record pointer and no other state of its own, so the record callbacks make
    // one on the stack for a single call.
    explicit WinSonicCaptureReport(WinSonic_State *data) : CaptureReporter(kFunctions), mData(data) {}
    ZAVI_RESULT failed(Stage stage, const char *call, HRESULT hr) override
    {
        // The explicit this is needed: the local variable of the same name is already in scope in
        // its own initialiser and would hide the method.
        const char *function = this->function(stage);
        switch (stage)
        {
        case Stage::Start:
            // The call is recognised by its text, so this string must match what the capture code
            // passes. This one line shows the HRESULT; the other start failures log the text
            // alone.
            if (std::strcmp(call, "IAudioClient2::SetClientProperties") == 0)
            {
                WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, function, "%s returned 0x%X.\n", call, unsigned(hr));
            }
            else
            {
                WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, function, "%s\n", call);
            }
            return ZAVI_ERR_RECORD_INIT;
        case Stage::Lock:
            WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, function, "%s returned %X.\n", call, unsigned(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        default:
            WINSONIC_LOG(mData, ZAVI_DEBUG_ERROR, function, "%s returned 0x%X.%s\n", call, unsigned(hr),
                         unpluggedNote(hr));
            return ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
    }

private:
    static constexpr FunctionNames kFunctions = {"WinSonic_RecordStart", "WinSonic_RecordStop",
                                                 "WinSonic_RecordGetPosition", "WinSonic_RecordLock",
                                                 "WinSonic_RecordUnlock"};
    WinSonic_State *mData;
};

// The capture endpoints and, as loopback sources, the render endpoints: ids only, the default
// capture endpoint first and listed once.
class CaptureList final : public DeviceList
{
public:
    explicit CaptureList(WinSonic_State *data)
        : DeviceList(data, "WinSonic_RecordEnumerate", ZAVI_ERR_RECORD_INIT, true)
    {}

    // Runs before the items and takes slot 0, which is free because recordEnumerate has emptied
    // the list. The count is set only after the id was obtained, so a failure leaves no entry
    // behind.
    ZAVI_RESULT defaultEndpoint(IMMDevice *device) override
    {
        ZAVI_CHECK(defaultId(device, &mData->recordIds[0]));
        mData->recordCount = 1;
        mHaveDefault = true;
        return ZAVI_OK;
    }

    // The count is logged and passed on uncut, as the list is limited in endpoint instead. Cutting
    // it here would count the default twice, since it is met again among the items and skipped.
    UINT visitCount(UINT count) override
    {
        WINSONIC_LOG(mData, ZAVI_DEBUG_LOG, mFunction, "Enumerating %d input device(s).\n", int(count));
        return count;
    }

    ZAVI_RESULT endpoint(IMMDevice *device, ComTaskMem<wchar_t> &id) override
    {
        (void)device;
        // Without a default, slot 0 is an ordinary entry or still null, so the comparison is made
        // only when mHaveDefault is set. A full list or a repeated default leaves the id with its
        // holder, and the walk continues.
        if (mData->recordCount < kMaxDevices && !(mHaveDefault && std::wcscmp(id.get(), mData->recordIds[0]) == 0))
        {
            mData->recordIds[mData->recordCount++] = id.detach();
        }
        return ZAVI_OK;
    }

private:
    bool mHaveDefault = false;
};

// The default comes from the capture side while the list covers both directions, which is what
// brings the render endpoints in as loopback sources. The old ids are freed first, so record
// driver ids from before the call may mean other devices afterwards.
ZAVI_RESULT recordEnumerate(WinSonic_State *data)
{
    freeRecordIds(data);
    ZAVI_CHECK(ensureEnumerator(data));
    CaptureList list(data);
    return walkEndpoints(data->enumerator, eCapture, eAll, list);
}

// The record callbacks run once the output is initialised, which is when plugindata exists.
WinSonic_State *recordStateOf(ZAVI_OUTPUT_STATE *state)
{
    return ZAVI_ASSERT(state && state->plugindata) ? stateOf(state) : nullptr;
}

// Walks the endpoints only when the watch has a change to take; otherwise the stored count is the
// answer. The time is handed to the watch with the question. Before an init there is no watch, so
// the count stays 0.
ZAVI_RESULT ZAVI_CALL WinSonic_RecordGetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers, int *changed)
{
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(numDrivers) || !ZAVI_ASSERT(changed))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *changed = 0;
    uint32_t now = 0;
    ZAVI_OS_Time_GetMs(&now);
    if (data->notificationClient && data->notificationClient->takeChange(now))
    {
        *changed = 1;
        ZAVI_CHECK(recordEnumerate(data));
    }
    *numDrivers = data->recordCount;
    return ZAVI_OK;
}

// The name, with " [loopback]" for a render endpoint, and the mix format, read from the device.
ZAVI_RESULT ZAVI_CALL WinSonic_RecordGetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength,
                                                   ZAVI_GUID *guid, int *systemRate, ZAVI_SPEAKERMODE *speakerMode,
                                                   int *speakerModeChannels)
{
    static constexpr char kFunction[] = "WinSonic_RecordGetDriverInfo";
    (void)speakerMode;
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(name && nameLength > 0) || !ZAVI_ASSERT(guid) || !ZAVI_ASSERT(systemRate) ||
        !ZAVI_ASSERT(speakerModeChannels))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Bounded by the list as last enumerated, which is empty until WinSonic_RecordGetNumDrivers
    // has taken its first change.
    if (id < 0 || id >= data->recordCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const wchar_t *endpointId = data->recordIds[id];
    ZAVI_GUID_FROM_NAME(reinterpret_cast<const char *>(endpointId), guid);

    ComRef<IMMDevice> device;
    HRESULT hr = data->enumerator->GetDevice(endpointId, device.out());
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDeviceEnumerator::GetDevice returned 0x%X.%s\n",
                     unsigned(hr), unpluggedNote(hr));
        return ZAVI_ERR_RECORD_INIT;
    }
    {
        wchar_t *wide = nullptr;
        const ZAVI_RESULT named = copyDeviceName(data, device.get(), &wide);
        if (named != ZAVI_OK)
        {
            // Running out of memory is passed on as it is, and any other failure to read the name
            // becomes a driver call error.
            return named == ZAVI_ERR_OUT_OF_MEMORY ? named : ZAVI_ERR_OUTPUT_DRIVER_CALL;
        }
        toUtf8(wide, name, nameLength);
        ZAVI_Memory_Free(wide);
    }
    {
        EDataFlow flow = eCapture;
        const char *failedCall = nullptr;
        if (FAILED(hr = dataFlowOf(device.get(), &flow, &failedCall)))
        {
            WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "%s returned %X.\n", failedCall, unsigned(hr));
            return ZAVI_ERR_RECORD_INIT;
        }
        if (flow == eRender)
        {
            const size_t used = std::strlen(name);
            // One byte is kept for the terminator. With nameLength 16 and the 8-byte name
            // "Speakers", room is 16 - 1 - 8 = 7, so 7 bytes of the suffix are copied and the
            // terminator goes to index 15. With a full buffer room is 0 and the name stays as it
            // is.
            const size_t room = size_t(nameLength) - 1 - used;
            const size_t length = std::min(room, sizeof(kLoopbackSuffix) - 1);
            std::memcpy(name + used, kLoopbackSuffix, length);
            name[used + length] = 0;
        }
    }
    ComRef<IAudioClient> client;
    if (FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.outVoid())))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IMMDevice::Activate returned 0x%X.%s\n", unsigned(hr),
                     unpluggedNote(hr));
        return ZAVI_ERR_RECORD_INIT;
    }
    ComTaskMem<WAVEFORMATEX> mixFormat;
    if (FAILED(hr = client->GetMixFormat(mixFormat.out())))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "IAudioClient::GetMixFormat returned 0x%X.%s\n", unsigned(hr),
                     unpluggedNote(hr));
        return ZAVI_ERR_RECORD_INIT;
    }
    *systemRate = int(mixFormat->nSamplesPerSec);
    *speakerModeChannels = int(mixFormat->nChannels);
    return ZAVI_OK;
}

// The driver id must lie in the current list, because the endpoint id is taken from it. The
// started capture is tied to the record info that the later calls pass back.
ZAVI_RESULT ZAVI_CALL WinSonic_RecordStart(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record)
{
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (record->id < 0 || record->id >= data->recordCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonicCaptureReport report(data);
    return CaptureStream::start(state, data->enumerator, data->recordIds[record->id], record, report);
}

ZAVI_RESULT ZAVI_CALL WinSonic_RecordStop(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record)
{
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonicCaptureReport report(data);
    return CaptureStream::stop(state, record, report);
}

ZAVI_RESULT ZAVI_CALL WinSonic_RecordGetPosition(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record,
                                                 unsigned int *position)
{
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(record) || !ZAVI_ASSERT(position))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonicCaptureReport report(data);
    return CaptureStream::position(record, position, report);
}

ZAVI_RESULT ZAVI_CALL WinSonic_RecordLock(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, int offset,
                                          int length, void **ptr1, void **ptr2, unsigned int *len1, unsigned int *len2)
{
    // The stream hands out packets in order: the offset is not used, and there is never a second part.
    (void)offset, (void)ptr2, (void)len2;
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(record) || !ZAVI_ASSERT(ptr1) || !ZAVI_ASSERT(len1))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonicCaptureReport report(data);
    return CaptureStream::lock(record, length, ptr1, len1, report);
}

ZAVI_RESULT ZAVI_CALL WinSonic_RecordUnlock(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, void *ptr1,
                                            void *ptr2, unsigned int len1, unsigned int len2)
{
    (void)ptr1, (void)ptr2, (void)len1, (void)len2;
    WinSonic_State *data = recordStateOf(state);
    if (!data || !ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonicCaptureReport report(data);
    return CaptureStream::unlock(record, report);
}

// ---- Dynamic objects ----

ZAVI_RESULT ZAVI_CALL WinSonic_Object3DGetInfo(ZAVI_OUTPUT_STATE *state, int *maxObjects)
{
    if (!ZAVI_ASSERT(state && state->plugindata) || !ZAVI_ASSERT(maxObjects))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *maxObjects = int(stateOf(state)->dynamicObjects);
    return ZAVI_OK;
}

// The new object's single reference is handed to the engine as an opaque pointer, and
// WinSonic_Object3DFree takes it back. When the stream has no more objects, the answer is
// ZAVI_ERR_PLUGIN_RESOURCE without a log line.
ZAVI_RESULT ZAVI_CALL WinSonic_Object3DAlloc(ZAVI_OUTPUT_STATE *state, void **object)
{
    if (!ZAVI_ASSERT(state && state->plugindata) || !ZAVI_ASSERT(object))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    ISpatialAudioObject *made = nullptr;
    const HRESULT hr = data->renderStream->ActivateSpatialAudioObject(AudioObjectType_Dynamic, &made);
    if (hr == kNoMoreObjects)
    {
        return ZAVI_ERR_PLUGIN_RESOURCE;
    }
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, "WinSonic_Object3DAlloc",
                     "ISpatialAudioObjectRenderStream::ActivateSpatialAudioObject returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    *object = made;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL WinSonic_Object3DFree(ZAVI_OUTPUT_STATE *state, void *object)
{
    if (!ZAVI_ASSERT(state && state->plugindata) || !ZAVI_ASSERT(object))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    if (data->streamLost.load())
    {
        // The objects went with the stream.
        return ZAVI_OK;
    }
    ISpatialAudioObject *spatial = static_cast<ISpatialAudioObject *>(object);
    // Marks the end of the object's audio with no further frames to play. Outside an update this
    // is refused as out of order, which the check below accepts, because an object may be freed at
    // such a time.
    const HRESULT hr = spatial->SetEndOfStream(0);
    // The object is given back whatever the device answered: nothing would release it later.
    spatial->Release();
    if (FAILED(hr) && hr != kOutOfOrder)
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, "WinSonic_Object3DFree",
                     "ISpatialAudioObject::SetEndOfStream returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    return ZAVI_OK;
}

// Sets one sound's direction and gain and copies its samples for the current period. These calls
// belong inside an update of the stream. The first failure ends the method, so a refused position
// leaves the gain and the samples unset.
ZAVI_RESULT ZAVI_CALL WinSonic_Object3DUpdate(ZAVI_OUTPUT_STATE *state, void *object,
                                              const ZAVI_OUTPUT_OBJECT3DINFO *info)
{
    static constexpr char kFunction[] = "WinSonic_Object3DUpdate";
    if (!ZAVI_ASSERT(state && state->plugindata) || !ZAVI_ASSERT(object) || !ZAVI_ASSERT(info))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WinSonic_State *data = stateOf(state);
    ISpatialAudioObject *spatial = static_cast<ISpatialAudioObject *>(object);
    // Only the direction counts; the engine's z runs the other way.
    const float x = info->position.x, y = info->position.y, z = info->position.z;
    // Dividing by the length puts the object on the unit sphere, so distance has no effect here:
    // (3, 0, 4) has length 5 and becomes (0.6, 0, -0.8). A zero vector has no direction and would
    // divide by zero, so the object is placed straight above the listener.
    const float length = std::sqrt(x * x + y * y + z * z);
    HRESULT hr =
        length > 0.0f ? spatial->SetPosition(x / length, y / length, -z / length) : spatial->SetPosition(0, 1, 0);
    if (FAILED(hr))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ISpatialAudioObject::SetPosition returned %X.\n",
                     unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    if (FAILED(hr = spatial->SetVolume(info->gain)))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ISpatialAudioObject::SetVolume returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    BYTE *buffer = nullptr;
    UINT32 bytes = 0;
    if (FAILED(hr = spatial->GetBuffer(&buffer, &bytes)))
    {
        WINSONIC_LOG(data, ZAVI_DEBUG_ERROR, kFunction, "ISpatialAudioObject::GetBuffer returned %X.\n", unsigned(hr));
        return ZAVI_ERR_OUTPUT_DRIVER_CALL;
    }
    // Never more than either buffer holds.
    const uint64_t wanted = uint64_t(info->bufferlength) * sizeof(float);
    std::memcpy(buffer, info->buffer, size_t(std::min<uint64_t>(wanted, bytes)));
    // The sizes should agree exactly, for example 480 frames and 1920 bytes. A mismatch is
    // reported only after the part that fits was copied.
    if (!ZAVI_ASSERT(bytes == wanted))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}
} // namespace

// Built once, at the first call, by the static's initialiser; C++ guarantees this also when
// threads race to it. The pointer stays valid for the rest of the program.
const ZAVI_OUTPUT_DESCRIPTION_EX *WinSonic_GetDescriptionEx()
{
    static const ZAVI_OUTPUT_DESCRIPTION_EX description = [] {
        // Starts zeroed, so a callback that is not assigned below stays null unless
        // builtinDescription supplies it.
        ZAVI_OUTPUT_DESCRIPTION_EX description = {};
        description.base = builtinDescription("ZAVI WinSonic Output");
        description.base.version = 0x10000;
        // Makes this a buffered output, the kind whose mixer callback is called to read finished
        // audio with readfrommixer, in whatever amount the stream asks for.
        description.base.method = ZAVI_OUTPUT_METHOD_MIX_BUFFERED;
        description.base.getnumdrivers = WinSonic_GetNumDrivers;
        description.base.getdriverinfo = WinSonic_GetDriverInfo;
        description.base.init = WinSonic_Init;
        description.base.close = WinSonic_Close;
        description.base.mixer = WinSonic_MixerThread;
        description.base.object3dgetinfo = WinSonic_Object3DGetInfo;
        description.base.object3dalloc = WinSonic_Object3DAlloc;
        description.base.object3dfree = WinSonic_Object3DFree;
        description.base.object3dupdate = WinSonic_Object3DUpdate;
        description.base.openport = WinSonic_OpenPort;
        description.base.closeport = WinSonic_ClosePort;
        description.base.devicelistchanged = WinSonic_DeviceListChanged;
        description.record_getnumdrivers = WinSonic_RecordGetNumDrivers;
        description.record_getdriverinfo = WinSonic_RecordGetDriverInfo;
        description.record_start = WinSonic_RecordStart;
        description.record_stop = WinSonic_RecordStop;
        description.record_getposition = WinSonic_RecordGetPosition;
        description.record_lock = WinSonic_RecordLock;
        description.record_unlock = WinSonic_RecordUnlock;
        description.type = ZAVI_OUTPUTTYPE_WINSONIC;
        // The plain Output size is enough, because this output adds no class of its own and keeps
        // its data behind plugindata.
        description.objectsize = sizeof(Output);
        return description;
    }();
    return &description;
}

} // namespace ZAVI
