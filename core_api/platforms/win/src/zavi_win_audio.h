// zavi_win_audio.h: what the Windows audio code shares: where the multimedia device enumerator
// comes from (the one door to every endpoint, which the tests can replace with a scripted device),
// the walk over an endpoint list, the endpoint watch, a holder for COM references, and the
// constants of the core audio interfaces.
#ifndef ZAVI_WIN_AUDIO_H
#define ZAVI_WIN_AUDIO_H

#include "zavi_changestamp.h"
#include "zavi_output.h"
#include "zavi_types.h"

#include <atomic>

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

namespace ZAVI
{
// ---- The device enumerator ----

using DeviceEnumeratorFactory = HRESULT (*)(IMMDeviceEnumerator **enumerator);

// Makes an enumerator: by default the system's own, through CoCreateInstance. Everything the
// outputs and the endpoint watch touch is reached from what this returns, so a test that puts its
// own function here runs all of that code against a device it scripts.
extern std::atomic<DeviceEnumeratorFactory> gDeviceEnumeratorFactory;

// The system's enumerator, the default factory.
HRESULT createSystemDeviceEnumerator(IMMDeviceEnumerator **enumerator);

// Makes an enumerator through the factory. A thread without COM gets it (apartment-threaded) and
// comStarted is set; on a failure failedCall names "CoInitializeEx" or "CoCreateInstance".
HRESULT createDeviceEnumerator(IMMDeviceEnumerator **enumerator, const char **failedCall, bool *comStarted);

// The text every Windows audio component logs when it had to start COM itself.
constexpr char kComStartedWarning[] =
    "COM not initialized on this thread, call CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) to avoid this.\n";

// ---- Results and constants ----

constexpr HRESULT kComNotInitialized = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490); // E_NOTFOUND
constexpr HRESULT kDeviceInvalidated = static_cast<HRESULT>(0x88890004);
constexpr HRESULT kBufferTooLarge = static_cast<HRESULT>(0x88890006);
constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0x88890008);

// What the capture lists add to the name of a render endpoint, which they record as loopback.
constexpr char kLoopbackSuffix[] = " [loopback]";

// What a log line adds after a failed call's result when the device went away.
inline const char *unpluggedNote(HRESULT hr) { return hr == kDeviceInvalidated ? "  Device was unplugged!" : ""; }

constexpr GUID kSubtypeIEEEFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr PROPERTYKEY kDeviceFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// WAVEFORMATEX counts the extensible part after cbSize in these bytes.
constexpr WORD kExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
constexpr DWORD kStereoMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
constexpr REFERENCE_TIME kHundredNsPerSecond = 10000000;

// A 32-bit float stream format of channels channels at rate.
WAVEFORMATEXTENSIBLE floatStreamFormat(uint32_t channels, uint32_t rate, DWORD channelMask);
// The channel mask of a mix format: its own when it is extensible, else 0.
DWORD channelMaskOf(const WAVEFORMATEX *format);
// Logs a device's mix format, with its extensible part when it has one.
void logMixFormat(ZAVI_OUTPUT_STATE *state, const char *function, const WAVEFORMATEX *format);

// ---- COM references ----

// Holds one reference and gives it back when it goes out of scope.
template <class T> class ComRef
{
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    T *get() const { return mObject; }
    T *operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    // Where a call that hands out a reference writes it; the old one is given back first.
    T **out()
    {
        reset();
        return &mObject;
    }
    void **outVoid() { return reinterpret_cast<void **>(out()); }
    // Hands the reference on to the caller.
    T *detach()
    {
        T *object = mObject;
        mObject = nullptr;
        return object;
    }
    void reset()
    {
        if (mObject)
        {
            mObject->Release();
            mObject = nullptr;
        }
    }

private:
    T *mObject = nullptr;
};

// Gives back one reference held in a plain pointer and clears it.
template <class T> void releaseRef(T *&object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// Frees memory that a COM call handed out (ids, mix formats) when it goes out of scope.
template <class T> class ComTaskMem
{
public:
    ComTaskMem() = default;
    ~ComTaskMem() { CoTaskMemFree(mMemory); }
    ComTaskMem(const ComTaskMem &) = delete;
    ComTaskMem &operator=(const ComTaskMem &) = delete;

    T *get() const { return mMemory; }
    T *operator->() const { return mMemory; }
    T **out()
    {
        CoTaskMemFree(mMemory);
        mMemory = nullptr;
        return &mMemory;
    }
    T *detach()
    {
        T *memory = mMemory;
        mMemory = nullptr;
        return memory;
    }

private:
    T *mMemory = nullptr;
};

// ---- Event-driven render streams ----

// The auto-reset event that an event-driven stream signals each period; a failure is logged under
// function and gives null.
HANDLE createStreamEvent(ZAVI_OUTPUT_STATE *state, const char *function);

// Starts an initialised event-driven render stream: its event, its render client, a whole buffer of
// silence queued, then the stream itself. On a failure failedCall names the call.
HRESULT startRenderStream(IAudioClient *client, HANDLE event, IAudioRenderClient **renderClient, UINT32 *bufferFrames,
                          const char **failedCall);

// ---- What an endpoint says of itself ----

// Whether the endpoint renders or captures. On a failure failedCall names the call.
HRESULT dataFlowOf(IMMDevice *device, EDataFlow *flow, const char **failedCall);

// Reads the endpoint's friendly name into value, which the caller clears with PropVariantClear; a
// name that is not text is left for the caller to replace. On a failure failedCall names the call.
HRESULT friendlyNameOf(IMMDevice *device, PROPVARIANT *value, const char **failedCall);

// ---- Endpoint lists ----

// What a walk over the active endpoints does with each endpoint and with each call that fails.
// The outputs list their endpoints differently (which they keep, which failure ends the list and
// how it is logged); the order of the calls is the same for all.
class EndpointVisitor
{
public:
    // The walk's calls, in the order it makes them.
    enum class Step
    {
        DefaultEndpoint, // a flow without a default endpoint is no failure
        Enumerate,
        Count,
        Item,
        ItemId,
    };

    // A call of that step failed. Any result but ZAVI_OK ends the walk with it; ZAVI_OK passes the
    // default endpoint or the item over (after a failed enumeration or count nothing is left).
    virtual ZAVI_RESULT failed(Step step, const char *call, HRESULT hr) = 0;
    // The default endpoint, before the list; any result but ZAVI_OK ends the walk.
    virtual ZAVI_RESULT defaultEndpoint(IMMDevice *device) = 0;
    // How many of the list's count endpoints are visited, from the first.
    virtual UINT visitCount(UINT count) { return count; }
    // One endpoint of the list with its id, which the visitor may take; any result but ZAVI_OK
    // ends the walk.
    virtual ZAVI_RESULT endpoint(IMMDevice *device, ComTaskMem<wchar_t> &id) = 0;

protected:
    EndpointVisitor() = default;
    ~EndpointVisitor() = default;
    EndpointVisitor(const EndpointVisitor &) = default;
    EndpointVisitor &operator=(const EndpointVisitor &) = default;
};

// Visits the default endpoint of defaultFlow (console role), then each active endpoint of
// listFlow in the enumerator's order. The default comes round again in the list: a visitor that
// lists it once compares ids.
ZAVI_RESULT walkEndpoints(IMMDeviceEnumerator *enumerator, EDataFlow defaultFlow, EDataFlow listFlow,
                          EndpointVisitor &visitor);

// ---- Endpoint notifications ----

// An IMMNotificationClient that stamps the millisecond clock whenever an endpoint is added,
// removed, changes state or becomes the default. Its owner keeps it alive for as long as it is
// registered, so its reference counts do nothing.
class EndpointWatch final : public IMMNotificationClient
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    // A change that counts as soon as a second has passed: what an output sets right after it
    // registers, so that its first look at the capture list enumerates.
    void markPending() { mChange.mark(1); }
    // True once per burst of changes, after a quiet second.
    bool takeChange(uint32_t nowMs) { return mChange.take(nowMs); }

    // A watch in global-pool memory; null when it cannot be had.
    static EndpointWatch *create();
    static void destroy(EndpointWatch *watch);

private:
    HRESULT stamp();

    ChangeStamp mChange;
};

} // namespace ZAVI

#endif
