// zavi_os_output.cpp: the watch on the audio endpoint list, and the platform's default output.
// The system's update asks whether the list changed; a burst of notifications gives one answer,
// once the list has been quiet for a second.
#include "zavi_os.h"
#include "zavi_os_win.h"

#include "zavi_output_wasapi.h"
#include "zavi_output_winsonic.h"
#include "zavi_win_audio.h"

#include "zavi_debug.h"
#include "zavi_memory.h"
#include "output/zavi_outputi.h"

#include <mmsystem.h>

namespace
{
constexpr const char *kInitClass = "ZAVI_OS_Ini";
constexpr const char *kInitFunction = "ZAVI_OS_Init";
constexpr HRESULT kAudioServiceMissing = static_cast<HRESULT>(0x80070424);

// Written only by ZAVI_OS_Init and ZAVI_OS_Shutdown, which run one at a time.
IMMDeviceEnumerator *gEnumerator = nullptr;
ZAVI::EndpointWatch *gWatch = nullptr;
uint8_t gAudioServices = 0;
} // namespace

namespace ZAVI
{
ZAVI_RESULT startDeviceWatch()
{
    if (!gEnumerator)
    {
        const char *failedCall = nullptr;
        bool comStarted = false;
        const HRESULT hr = createDeviceEnumerator(&gEnumerator, &failedCall, &comStarted);
        if (comStarted)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kInitClass, kInitFunction, "%s", kComStartedWarning);
        }
        if (FAILED(hr))
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kInitClass, kInitFunction, "%s returned 0x%X.\n", failedCall,
                     static_cast<unsigned>(hr));
            return ZAVI_ERR_OUTPUT_INIT;
        }
    }
    if (gWatch)
    {
        return ZAVI_OK;
    }
    gWatch = EndpointWatch::create();
    if (!gWatch)
    {
        stopDeviceWatch();
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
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
        EndpointWatch::destroy(gWatch);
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

uint8_t ZAVI_OS_GetAudioServicesAvailable() { return gAudioServices; }

ZAVI_RESULT ZAVI_OS_Output_GetDefault(int *outputtype)
{
    if (!ZAVI_ASSERT(outputtype))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *outputtype = ZAVI_OUTPUTTYPE_WASAPI;
    return ZAVI_OK;
}

// The device outputs of this platform: WASAPI, and spatial audio over it.
ZAVI_RESULT ZAVI_OS_Output_Register(ZAVI_OS_OUTPUT_REGISTER_CALLBACK callback, void *context)
{
    if (!ZAVI_ASSERT(callback))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(callback(context, ZAVI::OutputWASAPI::getDescriptionEx()));
    ZAVI_CHECK(callback(context, ZAVI::WinSonic_GetDescriptionEx()));
    return ZAVI_OK;
}

} // extern "C"
