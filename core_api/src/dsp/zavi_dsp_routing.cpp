// zavi_dsp_routing.cpp: what the routing units share.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"

#include <cmath>
#include <cstring>

namespace ZAVI
{
float decibelsToGain(float decibels) { return decibels <= kSilenceDecibels ? 0.0f : std::pow(10.0f, decibels * 0.05f); }

bool dataSizeIs(const void *data, uint32_t length, uint32_t size, const char *unitClass, const char *parameter,
                const char *record)
{
    if (data && length == size)
    {
        return true;
    }
    ZAVI_LOG(ZAVI_DEBUG_ERROR, unitClass, "setParameterDataInternal",
             "Trying to set %s with an invalid size = %d. Must be set to sizeof(%s).\n", parameter, int(length),
             record);
    return false;
}

ZAVI_RESULT readListenerAttributes(const void *data, uint32_t length, const char *unitClass, const char *parameter,
                                   ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI *attributes)
{
    if (!dataSizeIs(data, length, sizeof(*attributes), unitClass, parameter, "ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI"))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    std::memcpy(attributes, data, sizeof(*attributes));
    // The record holds eight listeners: any other count is refused.
    return attributes->numlisteners >= 1 && attributes->numlisteners <= ZAVI_MAX_LISTENERS ? ZAVI_OK
                                                                                           : ZAVI_ERR_BAD_PARAMETER;
}

void describeUnit(ZAVI_DSP_DESCRIPTION *description, const char *name, unsigned int version)
{
    *description = {};
    description->sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    ZAVI_strcpy_safe(description->name, name, int(sizeof(description->name)));
    description->version = version;
    description->numinputbuffers = 1;
    description->numoutputbuffers = 1;
}

void DescribeOnce::run(void (*fill)())
{
    run([](void *plain) { reinterpret_cast<void (*)()>(plain)(); }, reinterpret_cast<void *>(fill));
}

void DescribeOnce::run(void (*fill)(void *), void *context)
{
    enum : int
    {
        kEmpty,
        kFilling,
        kDone
    };
    int expected = kEmpty;
    if (mState.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel))
    {
        fill(context);
        mState.store(kDone, std::memory_order_release);
        return;
    }
    while (mState.load(std::memory_order_acquire) != kDone)
    {
        ZAVI_OS_Time_Sleep(0);
    }
}
} // namespace ZAVI
