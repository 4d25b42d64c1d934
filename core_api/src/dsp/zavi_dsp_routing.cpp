// zavi_dsp_routing.cpp: what the routing units share.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_os.h"

#include <cmath>
#include <cstring>

namespace ZAVI
{
bool dataSizeIs(const void *data, uint32_t length, uint32_t size, const char *unitClass, const char *parameter,
                const char *record)
{
    // A null pointer is refused even when the length matches, so callers can copy from data
    // straight after a true result.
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
    // Checks run on a local copy, so a refused record leaves the caller's attributes as they were;
    // memcpy also spares the untyped pointer any alignment demand.
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI given;
    std::memcpy(&given, data, sizeof(given));
    // The record holds eight listeners: any other count is refused.
    if (given.numlisteners < 1 || given.numlisteners > ZAVI_MAX_LISTENERS)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const size_t listeners = size_t(given.numlisteners);
    // Only counted entries are tested: with numlisteners 2, weight[0..1] and relative[0..1] must
    // be finite, while later entries are copied unchecked, so readers must stay below the count.
    bool finite = isFiniteRecord(given.absolute) && isFinite(std::span<const float>(given.weight, listeners));
    for (size_t l = 0; finite && l < listeners; l++)
    {
        finite = isFiniteRecord(given.relative[l]);
    }
    if (!finite)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    *attributes = given;
    return ZAVI_OK;
}

ZAVI_RESULT readAttenuationRange(const void *data, uint32_t length, const char *unitClass, const char *parameter,
                                 ZAVI_DSP_PARAMETER_ATTENUATION_RANGE *range)
{
    if (!dataSizeIs(data, length, sizeof(*range), unitClass, parameter, "ZAVI_DSP_PARAMETER_ATTENUATION_RANGE"))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_DSP_PARAMETER_ATTENUATION_RANGE given;
    std::memcpy(&given, data, sizeof(given));
    if (!allFinite(given.min, given.max))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    *range = given;
    return ZAVI_OK;
}

void DescribeOnce::run(void (*fill)())
{
    // The lambda captures nothing, so it converts to the two-argument overload's function pointer;
    // fill travels as the context and is cast back to its own type before the call.
    run([](void *plain) { reinterpret_cast<void (*)()>(plain)(); }, reinterpret_cast<void *>(fill));
}

void DescribeOnce::run(void (*fill)(void *), void *context)
{
    // kEmpty must stay 0, the value mState starts with.
    enum : int
    {
        kEmpty,
        kFilling,
        kDone
    };
    int expected = kEmpty;
    // One caller moves 0 to 1 and fills. The strong form matters: a spurious failure could leave a
    // lone caller waiting below forever.
    if (mState.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel))
    {
        // The fill must not call run on this same object, since it would wait for a kDone that
        // only follows its return.
        fill(context);
        // This release store pairs with the acquire load below, making the filled data visible to
        // waiters.
        mState.store(kDone, std::memory_order_release);
        return;
    }
    while (mState.load(std::memory_order_acquire) != kDone)
    {
        ZAVI_OS_Time_Sleep(0);
    }
}
} // namespace ZAVI
