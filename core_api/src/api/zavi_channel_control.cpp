// zavi_channel_control.cpp: ZAVI::ChannelControl's methods, and for each both the ZAVI_Channel_ and the
// ZAVI_ChannelGroup_ function, from zavi_channel_control.inc.
#include "zavi_api_wrapper.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// setMixMatrix from the host keeps the matrix, which the 3D pass blends with its pan.
constexpr bool kStoreHostMatrix = true;

// The clocks read without the lock; a second look at the handle tells whether the object was
// still the host's when they were read (the values are written either way).
ZAVI_RESULT dspClockInSamples(ChannelControlI *control, unsigned long long *clock, unsigned long long *parentClock)
{
    const uint64_t handle = loadRelaxed(control->mHandle);
    uint64_t own = 0;
    uint64_t parent = 0;
    ZAVI_CHECK(control->getDSPClock(clock ? &own : nullptr, parentClock ? &parent : nullptr));
    if (clock)
    {
        *clock = fromDSPClock(own);
    }
    if (parentClock)
    {
        *parentClock = fromDSPClock(parent);
    }
    ChannelControlI *again = nullptr;
    return ChannelControlI::validate(reinterpret_cast<ZAVI_CHANNELCONTROL *>(uintptr_t(handle)), &again, nullptr);
}

ZAVI_RESULT delayInSamples(ChannelControlI *control, unsigned long long *start, unsigned long long *end,
                           bool *stopChannels)
{
    uint64_t from = 0;
    uint64_t to = 0;
    ZAVI_CHECK(control->getDelay(&from, &to, stopChannels));
    if (start)
    {
        *start = fromDSPClock(from);
    }
    if (end)
    {
        *end = fromDSPClock(to);
    }
    return ZAVI_OK;
}

ZAVI_RESULT fadePointsInSamples(ChannelControlI *control, unsigned int *count, unsigned long long *clocks,
                                float *volumes)
{
    // The host's array holds the internal clocks until they are turned into samples in place.
    static_assert(sizeof(unsigned long long) == sizeof(uint64_t));
    uint64_t *internal = reinterpret_cast<uint64_t *>(clocks);
    ZAVI_CHECK(control->getFadePoints(count, internal, volumes));
    for (unsigned int i = 0; clocks && i < *count; i++)
    {
        uint64_t clock = 0;
        std::memcpy(&clock, clocks + i, sizeof clock);
        clocks[i] = fromDSPClock(clock);
    }
    return ZAVI_OK;
}
} // namespace

// Every row gives the one method and the C function of each public subclass.
#undef ZAVI_METHOD
#define ZAVI_METHOD(method, CName, lock, call, text, ...)                                                              \
    ZAVI_API_DEFINE_METHOD(ChannelControl, method, lock, call, text, __VA_ARGS__)                                      \
    ZAVI_API_DEFINE_C(Channel, method, CName, false, __VA_ARGS__)                                                      \
    ZAVI_API_DEFINE_C(ChannelGroup, method, CName, false, __VA_ARGS__)
#include "zavi_channel_control.inc"
#undef ZAVI_METHOD

} // namespace ZAVI
