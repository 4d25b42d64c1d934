// zavi_reverbi.h: ReverbI, behind the public Reverb3D: a sphere with reverb properties that
// applies fully inside its minimum distance and fades out towards its maximum. Once per update
// the system blends the active zones by their weight at listener 0, attenuated by geometry, into
// the 3D reverb instance (SystemI::update3DReverbs).
//
// The host may set a zone's fields from any thread while the update reads them: a small lock of
// the zone's own guards them.
#ifndef ZAVI_REVERBI_H
#define ZAVI_REVERBI_H

#include "zavi_common.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"

namespace ZAVI
{
class SystemI;

constexpr int32_t kReverbProperties = 12;
// Zones of a smaller weight are left out of the blend.
constexpr float kReverbMinWeight = 0.001f;

// Each property clamped to the range its reverb parameter accepts.
ZAVI_REVERB_PROPERTIES clampedReverbProperties(const ZAVI_REVERB_PROPERTIES &properties);

// A weighted sum of properties: linear fields as they are, frequencies as logarithms, levels
// in the e^(dB/5) domain, so that frequencies blend geometrically.
struct ReverbBlend
{
    float sum[kReverbProperties] = {};

    void add(const ZAVI_REVERB_PROPERTIES &properties, float weight);
    // The properties of the sum scaled by factor.
    ZAVI_REVERB_PROPERTIES scaled(float factor) const;
};

// What the update reads of a zone, taken at once.
struct ReverbZoneState
{
    bool active;
    ZAVI_VECTOR position;
    float minimum;
    float maximum;
    ZAVI_REVERB_PROPERTIES properties;

    // The zone's gain and linear weight for a listener at the point.
    void distanceGain(const ZAVI_VECTOR &listener, float *gain, float *weight) const;
};

class ReverbI
{
public:
    ReverbI();
    ~ReverbI() = default;
    ReverbI(const ReverbI &) = delete;
    ReverbI &operator=(const ReverbI &) = delete;

    // Makes a zone of the system with the off preset and no extent; the caller links it.
    static ZAVI_RESULT create(SystemI *system, ReverbI **zone);
    // Under the main lock: unlinks the zone and blends again without it; frees it when asked.
    // ZAVI_ERR_WRONG_THREAD when the calling thread may not take the main lock, with nothing
    // changed.
    ZAVI_RESULT release(bool free = true);

    ZAVI_RESULT set3DAttributes(const ZAVI_VECTOR *position, float minimum, float maximum);
    ZAVI_RESULT get3DAttributes(ZAVI_VECTOR *position, float *minimum, float *maximum);
    ZAVI_RESULT setProperties(const ZAVI_REVERB_PROPERTIES *properties);
    ZAVI_RESULT getProperties(ZAVI_REVERB_PROPERTIES *properties);
    ZAVI_RESULT setActive(bool active);
    ZAVI_RESULT getActive(bool *active);
    ZAVI_RESULT setUserData(void *userData);
    ZAVI_RESULT getUserData(void **userData);

    ReverbZoneState state() const;
    uintptr_t handle() const { return mHandle; }

    LinkedListNode mNode; // in the system's list of zones

private:
    void destroy();

    CriticalSection mLock;
    SystemI *mSystem = nullptr;
    uintptr_t mHandle = 0;
    void *mUserData = nullptr;
    ReverbZoneState mState;
};

} // namespace ZAVI

#endif
