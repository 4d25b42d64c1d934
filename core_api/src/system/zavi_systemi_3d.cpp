// zavi_systemi_3d.cpp: the global 3D factors, the host rolloff callback, the listeners and the
// geometry manager's part in close and update. The channel 3D update and the 3D units read them;
// the update clears the listeners' and the geometry's change flags.
#include "zavi_systemi.h"

#include "../foundation/zavi_finite.h"

#include <cmath>

namespace ZAVI
{
namespace
{
// Squared length allowed for a unit orientation vector, and the largest |forward . up|.
constexpr float kUnitMinSquared = 0.9f;
constexpr float kUnitMaxSquared = 1.1f;
constexpr float kPerpendicularTolerance = 0.01f;

bool operator==(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Checks an orientation vector and takes it, keeping the one it replaces. A change against the
// current value or the one before raises the flag, so that A, B, A is seen as a change.
ZAVI_RESULT setOrientation(const ZAVI_VECTOR &value, ZAVI_VECTOR *current, ZAVI_VECTOR *previous, bool *changed)
{
    if (!isFinite(value))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    const float squared = value.x * value.x + value.y * value.y + value.z * value.z;
    if (squared < kUnitMinSquared || squared > kUnitMaxSquared)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_VECTORS);
    }
    if (!(value == *previous) || !(value == *current))
    {
        *changed = true;
    }
    *previous = *current;
    *current = value;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT System3D::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!allFinite(dopplerScale, distanceFactor, rolloffScale))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (dopplerScale < 0.0f || distanceFactor <= 0.0f || rolloffScale < 0.0f)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    mDopplerScale = dopplerScale;
    mDistanceFactor.store(distanceFactor, std::memory_order_relaxed);
    mRolloffScale = rolloffScale;
    return ZAVI_OK;
}

ZAVI_RESULT System3D::get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale) const
{
    if (dopplerScale)
    {
        *dopplerScale = mDopplerScale;
    }
    if (distanceFactor)
    {
        *distanceFactor = mDistanceFactor.load(std::memory_order_relaxed);
    }
    if (rolloffScale)
    {
        *rolloffScale = mRolloffScale;
    }
    return ZAVI_OK;
}

ZAVI_RESULT System3D::set3DNumListeners(int32_t count)
{
    if (count < 1 || count > kMaxListeners)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    mNumListeners = count;
    return ZAVI_OK;
}

ZAVI_RESULT System3D::get3DNumListeners(int32_t *count) const
{
    if (!count)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    *count = mNumListeners;
    return ZAVI_OK;
}

ZAVI_RESULT System3D::set3DRolloffCallback(ZAVI_3D_ROLLOFF_CALLBACK callback)
{
    mRolloffCallback = callback;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::set3DListenerAttributes(int32_t listener, const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity,
                                             const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up)
{
    return setListener(listener, position, velocity, forward, up, (mFlags & ZAVI_INIT_NEGATE_Z) != 0);
}

ZAVI_RESULT System3D::setListener(int32_t listener, const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity,
                                  const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up, bool negateZ)
{
    if (listener < 0 || listener >= kMaxListeners)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // Each step keeps its change when a later one fails.
    Listener &l = mListener[listener];
    if (forward)
    {
        ZAVI_CHECK(setOrientation(*forward, &l.forward, &l.lastForward, &l.turned));
    }
    if (up)
    {
        ZAVI_CHECK(setOrientation(*up, &l.up, &l.lastUp, &l.turned));
    }
    if (position)
    {
        if (!isFinite(*position))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
        if (!(*position == l.lastPosition))
        {
            l.moved = true;
        }
        l.position = *position;
        l.lastPosition = *position;
    }
    if (velocity)
    {
        if (!isFinite(*velocity))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
        if (!(*velocity == l.lastVelocity) || !(*velocity == l.velocity))
        {
            l.moved = true;
        }
        l.lastVelocity = l.velocity;
        l.velocity = *velocity;
    }

    // Right-handed coordinates enter with z negated.
    const float zSign = negateZ ? -1.0f : 1.0f;
    const ZAVI_VECTOR f = {l.forward.x, l.forward.y, l.forward.z * zSign};
    const ZAVI_VECTOR u = {l.up.x, l.up.y, l.up.z * zSign};
    const float dot = f.x * u.x + f.y * u.y + f.z * u.z;
    if (dot < -kPerpendicularTolerance || dot > kPerpendicularTolerance)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_VECTORS);
    }
    l.right = {u.y * f.z - f.y * u.z, f.x * u.z - u.x * f.z, f.y * u.x - u.y * f.x};
    return ZAVI_OK;
}

ZAVI_RESULT System3D::get3DListenerAttributes(int32_t listener, ZAVI_VECTOR *position, ZAVI_VECTOR *velocity,
                                              ZAVI_VECTOR *forward, ZAVI_VECTOR *up) const
{
    if (listener < 0 || listener >= kMaxListeners)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    const Listener &l = mListener[listener];
    if (position)
    {
        *position = l.position;
    }
    if (velocity)
    {
        *velocity = l.velocity;
    }
    if (forward)
    {
        *forward = l.forward;
    }
    if (up)
    {
        *up = l.up;
    }
    return ZAVI_OK;
}

void System3D::clearListenerChanges()
{
    for (int32_t i = 0; i < mNumListeners; i++)
    {
        mListener[i].moved = false;
        mListener[i].turned = false;
    }
}

void SystemI::closeGeometry() { mGeometryMgr.close(); }

void SystemI::clearGeometryChanged() { mGeometryMgr.clearChanged(); }

} // namespace ZAVI
