// zavi_os_output.cpp: the watch on the audio endpoint list, and the platform's default output.
// The system's update asks whether the list changed; a burst of notifications gives one answer,
// once the list has been quiet for a second.
#include "zavi_os.h"
#include "zavi_os_win.h"

#include "zavi_changestamp.h"
#include "zavi_debug.h"
#include "zavi_memory.h"

#include <atomic>
#include <new>

#include <windows.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>
#include <objbase.h>

namespace
{
constexpr const char *kInitClass = "ZAVI_OS_Ini";
constexpr const char *kInitFunction = "ZAVI_OS_Init";
constexpr HRESULT kComNotInitialized = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT kAudioServiceMissing = static_cast<HRESULT>(0x80070424);

constexpr CLSID kDeviceEnumeratorClass = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID kDeviceEnumeratorInterface = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};

// The layer owns this object for as long as it is registered, so the reference counts do
// nothing. Each endpoint change stamps the time.
class EndpointWatch final : public IMMNotificationClient
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
        {
            return E_POINTER;
        }
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMNotificationClient)))
        {
            *object = static_cast<IMMNotificationClient *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return stamp(); }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    bool takeChange(uint32_t now) { return mChange.take(now); }

private:
    HRESULT stamp()
    {
        mChange.mark(timeGetTime());
        return S_OK;
    }

    ZAVI::ChangeStamp mChange;
};

// Written only by ZAVI_OS_Init and ZAVI_OS_Shutdown, which run one at a time.
IMMDeviceEnumerator *gEnumerator = nullptr;
EndpointWatch *gWatch = nullptr;
uint8_t gAudioServices = 0;

HRESULT createEnumerator()
{
    return CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL, kDeviceEnumeratorInterface,
                            reinterpret_cast<void **>(&gEnumerator));
}
} // namespace

namespace ZAVI
{
ZAVI_RESULT startDeviceWatch()
{
    if (!gEnumerator)
    {
        HRESULT hr = createEnumerator();
        if (hr == kComNotInitialized)
        {
            HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (FAILED(com))
            {
                ZAVI_LOG(ZAVI_DEBUG_ERROR, kInitClass, kInitFunction, "CoInitializeEx returned 0x%X.\n",
                         static_cast<unsigned>(com));
                return ZAVI_ERR_OUTPUT_INIT;
            }
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kInitClass, kInitFunction,
                     "COM not initialized on this thread, call CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) to "
                     "avoid this.\n");
            hr = createEnumerator();
        }
        if (FAILED(hr))
        {
            gEnumerator = nullptr;
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kInitClass, kInitFunction, "CoCreateInstance returned 0x%X.\n",
                     static_cast<unsigned>(hr));
            return ZAVI_ERR_OUTPUT_INIT;
        }
    }
    if (gWatch)
    {
        return ZAVI_OK;
    }
    void *memory = globalPool()->calloc(sizeof(EndpointWatch), __FILE__, __LINE__, ZAVI_MEMORY_PERSISTENT);
    if (!memory)
    {
        stopDeviceWatch();
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    gWatch = new (memory) EndpointWatch();
    HRESULT hr = gEnumerator->RegisterEndpointNotificationCallback(gWatch);
    if (hr == kAudioServiceMissing)
    {
        gAudioServices = 0;
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kInitClass, kInitFunction, "Audio services unavailable.\n");
        return ZAVI_OK;
    }
    gAudioServices = 1;
    if (FAILED(hr))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kInitClass, kInitFunction,
                 "IMMDeviceEnumerator::RegisterEndpointNotificationCallback returned 0x%X.\n",
                 static_cast<unsigned>(hr));
        // Nothing is registered: release what was made, so that a later start begins afresh.
        stopDeviceWatch();
        return ZAVI_ERR_OUTPUT_INIT;
    }
    return ZAVI_OK;
}

void stopDeviceWatch()
{
    if (gWatch)
    {
        if (gEnumerator)
        {
            gEnumerator->UnregisterEndpointNotificationCallback(gWatch);
        }
        gWatch->~EndpointWatch();
        globalPool()->free(gWatch, __FILE__, __LINE__);
        gWatch = nullptr;
    }
    if (gEnumerator)
    {
        gEnumerator->Release();
        gEnumerator = nullptr;
    }
}
} // namespace ZAVI

extern "C" {

ZAVI_RESULT ZAVI_OS_Output_CheckDeviceListChanged(bool *changed)
{
    if (!ZAVI_ASSERT(changed))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *changed = gWatch && gWatch->takeChange(timeGetTime());
    return ZAVI_OK;
}

uint8_t ZAVI_OS_GetAudioServicesAvailable()
{
    return gAudioServices;
}

ZAVI_RESULT ZAVI_OS_Output_GetDefault(int *outputtype)
{
    if (!ZAVI_ASSERT(outputtype))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *outputtype = ZAVI_OUTPUTTYPE_WASAPI;
    return ZAVI_OK;
}

// The device outputs of this platform come with their output code; until then there are none.
ZAVI_RESULT ZAVI_OS_Output_Register(ZAVI_OS_OUTPUT_REGISTER_CALLBACK callback, void *context)
{
    (void)context;
    return ZAVI_ASSERT(callback) ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

} // extern "C"
