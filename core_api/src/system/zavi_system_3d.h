// zavi_system_3d.h: a system's 3D scene settings. The listeners, how many of them there are, the
// doppler, distance and rolloff factors and the host's rolloff callback, which the channels' 3D
// update, the 3D units and sound creation read.
#ifndef ZAVI_SYSTEM_3D_H
#define ZAVI_SYSTEM_3D_H

#include "zavi.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{

constexpr int32_t kMaxListeners = 8;

// One listener of the 3D scene.
struct Listener
{
    ZAVI_VECTOR position = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR velocity = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR up = {0.0f, 1.0f, 0.0f};
    ZAVI_VECTOR forward = {0.0f, 0.0f, 1.0f};
    ZAVI_VECTOR right = {1.0f, 0.0f, 0.0f};
    ZAVI_VECTOR lastPosition = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR lastVelocity = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR lastUp = {0.0f, 1.0f, 0.0f};
    ZAVI_VECTOR lastForward = {0.0f, 0.0f, 1.0f};
    bool moved = false;
    bool turned = false;
};

class System3D
{
public:
    ZAVI_RESULT set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    ZAVI_RESULT get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale) const;
    ZAVI_RESULT set3DNumListeners(int32_t count);
    ZAVI_RESULT get3DNumListeners(int32_t *count) const;
    ZAVI_RESULT set3DRolloffCallback(ZAVI_3D_ROLLOFF_CALLBACK callback);
    // What the channels' 3D update, the 3D units and sound creation read of these settings.
    float dopplerScale() const { return mDopplerScale; }
    float distanceFactor() const { return mDistanceFactor.load(std::memory_order_relaxed); }
    float rolloffScale() const { return mRolloffScale; }
    ZAVI_3D_ROLLOFF_CALLBACK rolloffCallback() const { return mRolloffCallback; }
    int32_t listenerCount() const { return mNumListeners; }
    ZAVI_RESULT get3DListenerAttributes(int32_t listener, ZAVI_VECTOR *position, ZAVI_VECTOR *velocity,
                                        ZAVI_VECTOR *forward, ZAVI_VECTOR *up) const;

    Listener mListener[kMaxListeners];

protected:
    // Takes what is given of a listener's attributes; negateZ for right-handed coordinates.
    ZAVI_RESULT setListener(int32_t listener, const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity,
                            const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up, bool negateZ);
    // The update has seen the listeners' moves and turns.
    void clearListenerChanges();

private:
    // Sound creation, which runs without the main lock, reads the distance factor for each new
    // sound's distances.
    int32_t mNumListeners = 1;
    float mDopplerScale = 1.0f;
    std::atomic<float> mDistanceFactor{1.0f};
    float mRolloffScale = 1.0f;
    ZAVI_3D_ROLLOFF_CALLBACK mRolloffCallback = nullptr;
};

} // namespace ZAVI

#endif
