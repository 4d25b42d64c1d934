// zavi_dsp_routing.cpp: what the routing units share.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"

#include <cmath>

namespace ZAVI
{
float decibelsToGain(float decibels)
{
    return decibels <= kSilenceDecibels ? 0.0f : std::pow(10.0f, decibels * 0.05f);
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
