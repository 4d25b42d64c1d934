// zavi_reverbi.cpp: 3D reverb zones, their weighting by distance and the blend of properties.
#include "zavi_reverbi.h"

#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
// The properties a new zone holds until setProperties replaces them; the constructor stores them
// as they are, without the clamp.
constexpr ZAVI_REVERB_PROPERTIES kZoneOff = ZAVI_PRESET_OFF;
constexpr float kSilentLevel = -80.0f;
// add multiplies by this and scaled divides by it, so the two must share the value. At 0.2, 0 dB
// is summed as 1 and 20 dB as e^4, about 54.6.
constexpr float kLevelScale = 0.2f; // levels blend as e^(dB/5)

// How each field of the record blends, in the record's order.
enum class Blend
{
    Linear,
    // Averages the logarithms, which gives a geometric mean: 100 and 10000 at equal weight blend
    // to 1000, not 5050.
    Frequency,
    Level,
};

// The limits serve clampedReverbProperties alone; add and scaled read only the blend and do not
// clamp.
struct PropertyRange
{
    Blend blend;
    float minimum;
    float maximum;
};

// Entries are matched to the record's fields by index, so a field that moves there must move here
// too. The Frequency minimums stay above 0 so that clamped values have a logarithm.
constexpr PropertyRange kRanges[kReverbProperties] = {
    {Blend::Linear, 100.0f, 20000.0f},   // decay time
    {Blend::Linear, 0.0f, 300.0f},       // early delay
    {Blend::Linear, 0.0f, 100.0f},       // late delay
    {Blend::Frequency, 20.0f, 20000.0f}, // HF reference
    {Blend::Linear, 10.0f, 100.0f},      // HF decay ratio
    {Blend::Linear, 0.0f, 100.0f},       // diffusion
    {Blend::Linear, 0.0f, 100.0f},       // density
    {Blend::Frequency, 20.0f, 1000.0f},  // low shelf frequency
    {Blend::Level, -36.0f, 12.0f},       // low shelf gain
    {Blend::Frequency, 20.0f, 20000.0f}, // high cut
    {Blend::Linear, 0.0f, 100.0f},       // early/late mix
    {Blend::Level, -80.0f, 20.0f},       // wet level
};

// The memcpy conversions below rely on this. It catches a field added or resized, but not two
// fields swapped.
static_assert(sizeof(ZAVI_REVERB_PROPERTIES) == kReverbProperties * sizeof(float), "one float per property");

void toArray(const ZAVI_REVERB_PROPERTIES &properties, float values[kReverbProperties])
{
    std::memcpy(values, &properties, sizeof(properties));
}

ZAVI_REVERB_PROPERTIES fromArray(const float values[kReverbProperties])
{
    ZAVI_REVERB_PROPERTIES properties;
    std::memcpy(&properties, values, sizeof(properties));
    return properties;
}
} // namespace

ZAVI_REVERB_PROPERTIES clampedReverbProperties(const ZAVI_REVERB_PROPERTIES &properties)
{
    float values[kReverbProperties];
    toArray(properties, values);
    for (int i = 0; i < kReverbProperties; i++)
    {
        values[i] = std::clamp(values[i], kRanges[i].minimum, kRanges[i].maximum);
    }
    return fromArray(values);
}

// Weights are not normalised here: the sums grow with each call, and the caller passes scaled the
// factor that evens them out, such as 1 / (sum of the weights) for a mean.
void ReverbBlend::add(const ZAVI_REVERB_PROPERTIES &properties, float weight)
{
    float values[kReverbProperties];
    toArray(properties, values);
    for (int i = 0; i < kReverbProperties; i++)
    {
        switch (kRanges[i].blend)
        {
        case Blend::Linear: sum[i] += weight * values[i]; break;
        case Blend::Frequency:
            // A value of 0 or less has no usable logarithm and adds nothing, which has the same
            // effect as a value of 1.
            if (values[i] > 0.0f)
            {
                sum[i] += weight * std::log(values[i]);
            }
            break;
        case Blend::Level: sum[i] += weight * std::exp(kLevelScale * values[i]); break;
        }
    }
}

ZAVI_REVERB_PROPERTIES ReverbBlend::scaled(float factor) const
{
    float values[kReverbProperties] = {};
    for (int i = 0; i < kReverbProperties; i++)
    {
        switch (kRanges[i].blend)
        {
        case Blend::Linear: values[i] = factor * sum[i]; break;
        case Blend::Frequency: values[i] = std::exp(factor * sum[i]); break;
        case Blend::Level:
            // The logarithm needs a positive sum, so a silent blend gets the fixed floor. Levels 0
            // dB and -80 dB at weight 1 with factor 0.5 give a sum near 0.5, so about -3.5 dB.
            values[i] = factor * sum[i] > 0.0f ? std::log(factor * sum[i]) / kLevelScale : kSilentLevel;
            break;
        }
    }
    return fromArray(values);
}

// The gain falls by 60 dB from minimum to maximum while the weight falls linearly. With 10 and 20,
// a listener at 15 has t = 0.5, gain 10^-1.5 (about 0.032) and weight 0.5. Either output may be
// null.
void ReverbZoneState::distanceGain(const ZAVI_VECTOR &listener, float *gain, float *weight) const
{
    const float dx = listener.x - position.x;
    const float dy = listener.y - position.y;
    const float dz = listener.z - position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Zero when both distances are equal. The tests below then settle every finite distance (0
    // from maximum outwards, 1 inside it), so the division is not reached.
    const float range = maximum - minimum;
    float g = 0.0f;
    float w = 0.0f;
    // A zone without extent contributes nothing, wherever the listener stands.
    if (maximum <= 0.0f || distance >= maximum)
    {
        g = w = 0.0f;
    }
    else if (distance <= minimum || range <= 0.0f)
    {
        g = w = 1.0f;
    }
    else
    {
        const float t = (distance - minimum) / range;
        g = std::pow(10.0f, -3.0f * t);
        w = 1.0f - t;
    }
    if (gain)
    {
        *gain = g;
    }
    if (weight)
    {
        *weight = w;
    }
}

// ---- Zones ----

ReverbI::ReverbI() : mState{true, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, kZoneOff} { mNode.setData(this); }

// The output stays null until every step has succeeded. A failure ends in destroy rather than
// release, since the zone is in no list yet and the system has nothing to update.
ZAVI_RESULT ReverbI::create(SystemI *system, ReverbI **zone)
{
    *zone = nullptr;
    ReverbI *made = ZAVI_NEW(ReverbI);
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    made->mSystem = system;
    ZAVI_RESULT result = made->mLock.create();
    if (result == ZAVI_OK)
    {
        result = handles().add(made, HandleKind::Reverb3D, &made->mHandle);
    }
    if (result != ZAVI_OK)
    {
        made->destroy();
        return ZAVI_TRACE(result);
    }
    *zone = made;
    return ZAVI_OK;
}

// The handle goes first, so that it no longer leads to the object when the lock and the memory are
// freed. No member may be touched after this returns.
void ReverbI::destroy()
{
    handles().remove(mHandle);
    mHandle = 0;
    mLock.free();
    ReverbI *self = this;
    ZAVI_DELETE(self);
}

// With free false the zone only leaves its list and keeps its handle and memory, so destroy is
// still due.
ZAVI_RESULT ReverbI::release(bool free)
{
    SystemLockScope main;
    ZAVI_CHECK(main.lock(mSystem));
    // Unlinked before the system is told, so that the list no longer holds this zone when
    // reverbZonesChanged runs.
    mNode.removeNode();
    // Kept in a local because destroy may free the object before the return; an error here does
    // not stop the zone from being freed.
    const ZAVI_RESULT result = mSystem->reverbZonesChanged();
    main.unlock();
    if (free)
    {
        destroy();
    }
    return result;
}

// Returns a copy, so the caller can weigh distance and blend properties from one consistent state
// without holding the lock.
ReverbZoneState ReverbI::state() const
{
    LockScope lock(mLock.get());
    return mState;
}

ZAVI_RESULT ReverbI::set3DAttributes(const ZAVI_VECTOR *position, float minimum, float maximum)
{
    if (!allFinite(position, minimum, maximum))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mLock.get());
    if (position)
    {
        mState.position = *position;
    }
    // A minimum above the maximum is lowered to it: 30 and 20 are stored as 20 and 20.
    mState.minimum = std::min(minimum, maximum);
    mState.maximum = maximum;
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::get3DAttributes(ZAVI_VECTOR *position, float *minimum, float *maximum)
{
    LockScope lock(mLock.get());
    if (position)
    {
        *position = mState.position;
    }
    if (minimum)
    {
        *minimum = mState.minimum;
    }
    if (maximum)
    {
        *maximum = mState.maximum;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::setProperties(const ZAVI_REVERB_PROPERTIES *properties)
{
    if (!properties)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Checked before the clamp because std::clamp lets a NaN through; infinities are refused too,
    // not clamped.
    if (!isFiniteRecord(*properties))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mLock.get());
    // getProperties returns the clamped values, so a decay time set to 50 reads back as 100.
    mState.properties = clampedReverbProperties(*properties);
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::getProperties(ZAVI_REVERB_PROPERTIES *properties)
{
    if (!properties)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mLock.get());
    *properties = mState.properties;
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::setActive(bool active)
{
    LockScope lock(mLock.get());
    mState.active = active;
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::getActive(bool *active)
{
    if (!active)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mLock.get());
    *active = mState.active;
    return ZAVI_OK;
}

// The pointer is only stored and handed back; destroy does not free what it points to, so that
// stays with the caller.
ZAVI_RESULT ReverbI::setUserData(void *userData)
{
    mUserData = userData;
    return ZAVI_OK;
}

ZAVI_RESULT ReverbI::getUserData(void **userData)
{
    if (!userData)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *userData = mUserData;
    return ZAVI_OK;
}

} // namespace ZAVI
