// zavi_channelcontrol_3d.cpp: the 3D state of a channel or group and the pass that turns it,
// with the listeners and the system's 3D settings, into a distance gain, a cone gain, a Doppler
// factor, faded occlusion and a pan matrix for the chain's fader.
//
// The pass avoids work when nothing moved: distance, rolloff, cone and Doppler run only when the
// object's attributes or a listener changed, and the matrix is built on the stack.
#include "zavi_channelcontroli.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_pan.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_numbers.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// Floor for the Doppler factor. A source receding at or beyond the scaled speed of sound would
// otherwise give a pitch of zero or less.
constexpr float kMinDopplerPitch = 0.000001f;
constexpr float kSpeedOfSound = 340.0f;
// Level change per millisecond, so even the slowest fade crosses the whole 0 to 1 range within
// 10000 ms.
constexpr float kMinOcclusionStep = 0.0001f;
// Stands in when the advanced settings give a maximum fade time of 0, which also keeps the
// division in occlusionStep off zero.
constexpr uint32_t kDefaultOcclusionFadeMs = 500;

// The pace of an occlusion level's linear fade towards a new target: the whole range in fadeMs,
// and never slower than the smallest step.
float occlusionStep(float current, float target, float fadeMs)
{
    // The step is signed and counts per millisecond: 1.0 to 0.2 over 500 ms gives -0.0016. A gap
    // of 0.03 gives only 0.00006, is raised to 0.0001 and closes in 300 ms instead.
    const float step = (target - current) / fadeMs;
    return std::fabs(step) >= kMinOcclusionStep ? step : (step < 0.0f ? -kMinOcclusionStep : kMinOcclusionStep);
}

// A level elapsedMs further along its fade, never past its target.
float advanceOcclusion(float current, float target, float step, int elapsedMs)
{
    const float next = current + step * float(elapsedMs);
    // The sign of the step picks the bound. From 0.5 towards 0.2 at -0.001, 400 ms would reach
    // 0.1, and max holds it at 0.2. Landing exactly on the target is what lets the caller's
    // equality test end the fade.
    return step > 0.0f ? std::min(next, target) : std::max(next, target);
}
constexpr float kMinCenterFreq = 10.0f;
constexpr float kMaxCenterFreq = 22050.0f;
// A requested centre frequency below this, negative values included, selects the system's setting
// instead of being refused.
constexpr float kSystemCenterFreqBelow = 0.0001f;
constexpr float kMaxDopplerLevel = 5.0f;
// Listener vectors a little longer than 1 are tolerated; beyond this they are refused.
constexpr float kMaxProjection = 1.01f;
// Rows of the stack matrices, which must cover the largest layout in panOutputsOf, the 12 outputs
// of 7.1.4. A larger layout needs this raised with it.
constexpr int kMaxPanOutputs = 12;

// Exact comparison with no tolerance, so even the smallest move counts as a change.
bool same(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
ZAVI_VECTOR minus(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZAVI_VECTOR plus(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const ZAVI_VECTOR &v) { return std::sqrt(dot(v, v)); }

// The output layout of a speaker mode for the pan: outputs, the LFE's output (-1: none) and the
// speakers that take part in panning.
struct PanOutputs
{
    int outputs;
    int lfe;
    // Outputs without the LFE: 6 outputs with an LFE pan over 5. panDirection divides its even
    // spread by this.
    int panned;
};

// On false, out is left untouched, and update3DPan then posts no matrix at all.
bool panOutputsOf(ZAVI_SPEAKERMODE mode, PanOutputs *out)
{
    switch (mode)
    {
    case ZAVI_SPEAKERMODE_STEREO: *out = {2, -1, 2}; return true;
    case ZAVI_SPEAKERMODE_QUAD: *out = {4, -1, 4}; return true;
    case ZAVI_SPEAKERMODE_SURROUND: *out = {5, -1, 5}; return true;
    case ZAVI_SPEAKERMODE_5POINT1: *out = {6, 3, 5}; return true;
    case ZAVI_SPEAKERMODE_7POINT1: *out = {8, 3, 7}; return true;
    case ZAVI_SPEAKERMODE_7POINT1POINT4: *out = {12, 3, 11}; return true;
    default: return false;
    }
}

// Where each input channel of a multichannel source sits within the spread, -1 to 1.
float spreadPosition(int channels, int channel)
{
    // The tables are indexed by input channel. -1 turns a channel half the spread to the left of
    // the source's direction, 1 half of it to the right, and 0 leaves it on that direction.
    static constexpr float kFour[] = {-1.0f, 1.0f, 0.0f, 0.0f};
    static constexpr float kSix[] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
    static constexpr float kEight[] = {-0.333f, 0.333f, 0.0f, 0.0f, -1.0f, 1.0f, -0.667f, 0.667f};
    switch (channels)
    {
    case 4: return kFour[channel];
    case 6: return kSix[channel];
    case 8: return kEight[channel];
    case 12: return channel < 8 ? kEight[channel] : 0.0f;
    // Spaces the channels evenly, so 3 channels give -1, 0 and 1. One channel would divide by
    // zero; inputDirections never asks for it, since it turns a spread mono source into two inputs
    // first.
    default: return 2.0f * float(channel) / float(channels - 1) - 1.0f;
    }
}
} // namespace

// ---- Setters and getters ----

ZAVI_RESULT ChannelControlI::set3DAttributes(const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity)
{
    ZAVI_CHECK(require3D());
    if (position)
    {
        if (!isFinite(*position))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
        // Setting the same position again leaves the changed flag alone, so a host may call this
        // every frame without making update3D recompute distance and cone.
        if (!same(*position, m3DPosition))
        {
            m3DPosition = *position;
            mFlags |= kControl3DChanged;
        }
    }
    if (velocity)
    {
        if (!isFinite(*velocity))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
        if (!same(*velocity, m3DVelocity))
        {
            m3DVelocity = *velocity;
            mFlags |= kControl3DChanged;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DAttributes(ZAVI_VECTOR *position, ZAVI_VECTOR *velocity)
{
    ZAVI_CHECK(require3D());
    if (position)
    {
        *position = m3DPosition;
    }
    if (velocity)
    {
        *velocity = m3DVelocity;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    ZAVI_CHECK(require3D());
    if (!allFinite(minDistance, maxDistance))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Equal distances and zeros are accepted; only negative or reversed ranges are refused.
    if (minDistance < 0.0f || maxDistance < 0.0f || maxDistance < minDistance)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (minDistance == m3DMinDistance && maxDistance == m3DMaxDistance)
    {
        return ZAVI_OK;
    }
    m3DMinDistance = minDistance;
    m3DMaxDistance = maxDistance;
    mFlags |= kControl3DChanged;
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    // With a rolloff bit in the mode or a host rolloff callback, chain gain and volume are
    // refreshed here. Otherwise the changed flag alone leaves the new range to the next update3D.
    if ((mode & kModeRolloffBits) || mSystem->rolloffCallback())
    {
        ZAVI_CHECK(updateDSPChainGain(false));
        ZAVI_CHECK(setVolume(false, mVolume));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DMinMaxDistance(float *minDistance, float *maxDistance)
{
    ZAVI_CHECK(require3D());
    if (minDistance)
    {
        *minDistance = m3DMinDistance;
    }
    if (maxDistance)
    {
        *maxDistance = m3DMaxDistance;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    ZAVI_CHECK(require3D());
    if (!allFinite(insideAngle, outsideAngle, outsideVolume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Equal angles are allowed and give a cone with a hard edge: coneGain then returns before it
    // interpolates, so it never divides by the zero difference.
    if (insideAngle > outsideAngle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    m3DConeInsideAngle = insideAngle;
    m3DConeOutsideAngle = outsideAngle;
    // Unlike the angles, an outside volume beyond 0 to 1 is pulled into range rather than refused.
    m3DConeOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    mFlags |= kControl3DChanged;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DConeSettings(float *insideAngle, float *outsideAngle, float *outsideVolume)
{
    ZAVI_CHECK(require3D());
    if (insideAngle)
    {
        *insideAngle = m3DConeInsideAngle;
    }
    if (outsideAngle)
    {
        *outsideAngle = m3DConeOutsideAngle;
    }
    if (outsideVolume)
    {
        *outsideVolume = m3DConeOutsideVolume;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DConeOrientation(ZAVI_VECTOR *orientation)
{
    ZAVI_CHECK(require3D());
    if (!orientation)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!isFinite(*orientation))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Stored as passed, without normalising. coneGain uses it directly in a dot product for a
    // cosine, so the angle comes out right only for a vector of length 1.
    m3DConeOrientation = *orientation;
    mFlags |= kControl3DChanged;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DConeOrientation(ZAVI_VECTOR *orientation)
{
    ZAVI_CHECK(require3D());
    if (orientation)
    {
        *orientation = m3DConeOrientation;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DCustomRolloff(ZAVI_VECTOR *points, int count)
{
    if (count < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (points)
    {
        for (int i = 0; i < count; i++)
        {
            if (!isFinite(points[i]))
            {
                return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
            }
            // Strictly rising distances are what customRolloffGain relies on: they give each
            // distance one segment and keep the segment's width, its divisor, above zero.
            if ((i > 0 && points[i].x <= points[i - 1].x) || points[i].y < 0.0f || points[i].y > 1.0f)
            {
                return ZAVI_ERR_BAD_PARAMETER;
            }
        }
    }
    // Null points or a count of 0 both clear the curve, and pointer and count are reset together
    // so that they never disagree.
    const bool none = !points || count == 0;
    // Only the pointer is kept, not a copy. The host's array must stay alive and keep its checked
    // order for as long as the curve is set, and get3DCustomRolloff hands the same pointer back.
    m3DCustomRolloff = none ? nullptr : points;
    m3DNumCustomRolloff = none ? 0 : count;
    mFlags |= kControl3DChanged;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DCustomRolloff(ZAVI_VECTOR **points, int *count)
{
    if (points)
    {
        *points = m3DCustomRolloff;
    }
    if (count)
    {
        *count = m3DNumCustomRolloff;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DSpread(float angle)
{
    ZAVI_CHECK(require3D());
    if (!isFinite(angle))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (angle < 0.0f || angle > 360.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // No changed flag is needed, because update3DPan reads the spread anew each time it runs.
    m3DSpread = angle;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DSpread(float *angle)
{
    ZAVI_CHECK(require3D());
    if (!angle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *angle = m3DSpread;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DLevel(float level)
{
    ZAVI_CHECK(require3D());
    if (!isFinite(level))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (level < 0.0f || level > 1.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // 1 uses the panned matrix alone, 0 the flat mix alone, and values between blend the two in
    // blendWithFlatMix.
    m3DLevel = level;
    mFlags |= kControlResort;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DLevel(float *level)
{
    ZAVI_CHECK(require3D());
    if (!level)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *level = m3DLevel;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DDopplerLevel(float level)
{
    ZAVI_CHECK(require3D());
    if (!isFinite(level))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (level < 0.0f || level > kMaxDopplerLevel)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Multiplied by the system's Doppler scale in update3D, where a product of 0 resets the pitch
    // factor to 1.
    m3DDopplerLevel = level;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DDopplerLevel(float *level)
{
    ZAVI_CHECK(require3D());
    if (!level)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *level = m3DDopplerLevel;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::set3DDistanceFilter(bool custom, float customLevel, float centerFreq)
{
    ZAVI_CHECK(require3D());
    if (!allFinite(customLevel, centerFreq))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (customLevel < 0.0f || customLevel > 1.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A frequency of 0 takes the system's value, 5 is refused, and 10 to 22050 is kept as given.
    if (centerFreq < kSystemCenterFreqBelow)
    {
        centerFreq = mSystem->mAdvancedSettings.distanceFilterCenterFreq;
    }
    else if (centerFreq < kMinCenterFreq || centerFreq > kMaxCenterFreq)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Level and frequency are stored even when custom is false, so the getter reports them
    // whichever way the flag stands.
    m3DDistanceFilterLevel = customLevel;
    m3DDistanceFilterCenterFreq = centerFreq;
    if (custom)
    {
        mFlags |= kControlCustomDistanceFilter;
    }
    else
    {
        mFlags &= ~kControlCustomDistanceFilter;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::get3DDistanceFilter(bool *custom, float *customLevel, float *centerFreq)
{
    ZAVI_CHECK(require3D());
    if (custom)
    {
        *custom = (mFlags & kControlCustomDistanceFilter) != 0;
    }
    if (customLevel)
    {
        *customLevel = m3DDistanceFilterLevel;
    }
    if (centerFreq)
    {
        *centerFreq = m3DDistanceFilterCenterFreq;
    }
    return ZAVI_OK;
}

// ---- The pass ----

namespace
{
// The gain of the host's rolloff curve; below its first point the first point's volume holds.
float customRolloffGain(const ZAVI_VECTOR *points, int count, float distance)
{
    // Without a curve the distance attenuates nothing.
    if (!points || count <= 0)
    {
        return 1.0f;
    }
    // The last volume holds from the last point outwards. Testing this first also settles a curve
    // of a single point for distances at or past it.
    if (distance >= points[count - 1].x)
    {
        return points[count - 1].y;
    }
    if (distance < points[0].x)
    {
        return points[0].y;
    }
    for (int i = 1; i < count; i++)
    {
        if (points[i - 1].x <= distance && distance < points[i].x)
        {
            // Linear between neighbours: with points (0, 1.0) and (10, 0.5), a distance of 4 gives
            // t = 0.4 and a gain of 0.8.
            const float t = (distance - points[i - 1].x) / (points[i].x - points[i - 1].x);
            return points[i - 1].y + t * (points[i].y - points[i - 1].y);
        }
    }
    // With rising points, any ordinary distance has found its segment by now; this return only
    // closes the remaining path.
    return points[count - 1].y;
}

ZAVI_DSP_PAN_3D_ROLLOFF_TYPE rolloffCurveOf(ZAVI_MODE mode)
{
    // The custom bit is masked out because update3DDistance handles custom curves before it comes
    // here. A mode with none of the listed bits falls to the inverse curve.
    switch (mode & (kModeRolloffBits & ~ZAVI_3D_ROLLOFF_CUSTOM))
    {
    case ZAVI_3D_ROLLOFF_LINEARSQUARE: return ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED;
    case ZAVI_3D_ROLLOFF_LINEAR: return ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR;
    case ZAVI_3D_ROLLOFF_INVERSETAPERED: return ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED;
    default: return ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE;
    }
}

// One input direction (X right, Y forward) into the speakers' cells of one matrix column.
void panDirection(const SystemI *system, int panned, float x, float y, float *column)
{
    // The square root of 2, shared out over the panned speakers when there is no direction: two
    // speakers get about 0.707 each, five about 0.283.
    constexpr float kEven = 1.4142135f;
    int ring = 0;
    // Counts the speakers up to the first empty slot; the bound is tested before the slot is read,
    // since a full ring has no empty one.
    while (ring < ZAVI_SPEAKER_MAX && system->mSpeakerRing[ring])
    {
        ring++;
    }
    // Reached when the source sits on the listener, when its offset has no part to the right or
    // forward, or with several listeners, for which update3DPan leaves the directions at zero.
    if (x == 0.0f && y == 0.0f)
    {
        for (int i = 0; i < ring; i++)
        {
            column[system->mSpeakerRing[i]->channel * kMixMatrixStride] = kEven / float(panned);
        }
        return;
    }
    if (ring == 0)
    {
        return;
    }
    if (ring == 1)
    {
        column[system->mSpeakerRing[0]->channel * kMixMatrixStride] = 1.0f;
        return;
    }
    // Angles here run round a circle of 8 units, the same scale as the speakers' octantAngle.
    const float s = octantAngle(x, y);
    for (int k = 0; k < std::min(panned, ring); k++)
    {
        const SystemSpeaker *a = system->mSpeakerRing[k];
        const SystemSpeaker *b = system->mSpeakerRing[(k + 1) % ring];
        const float angleA = a->octantAngle;
        float angleB = b->octantAngle;
        // Two speakers at the same angle enclose no arc, so the pair cannot hold the direction.
        if (angleA == angleB)
        {
            continue;
        }
        // The pair that crosses the circle's start is unrolled: A at 7 and B at 1 become 7 and 9.
        // A direction at 0.5 then matches through its second form, 8.5, in the test below.
        if (angleB < angleA)
        {
            angleB += 8.0f;
        }
        if (!((angleA <= s && s < angleB) || (angleA <= s + 8.0f && s + 8.0f < angleB)))
        {
            continue;
        }
        float gainA = 0.0f;
        float gainB = 0.0f;
        if (!a->nextNotOpposite)
        {
            // The two speakers face opposite ways: split by the projection on A.
            const float p = a->direction.x * x + a->direction.z * y;
            // Chosen so that the squares of both gains add up to 1. With p = 1 all goes to A, with
            // p = 0 each gets about 0.707, and with p = -1 all goes to B. The max keeps the root's
            // argument from going negative.
            const float q = std::sqrt(std::max(2.0f - p * p, 0.0f));
            gainA = (q + p) * 0.5f;
            gainB = (q - p) * 0.5f;
        }
        else
        {
            // u and v are the shares of A and B whose weighted directions add up to the input
            // direction, short of a common divisor. Dividing by their norm sets the overall scale,
            // and side sets the sign. With A ahead (0, 1), B right (1, 0), input (0.6, 0.8) and
            // side -1, u = -0.8 and v = -0.6 become gains 0.8 and 0.6.
            const float u = b->direction.z * x - b->direction.x * y;
            const float v = a->direction.x * y - a->direction.z * x;
            const float norm = std::sqrt(u * u + v * v);
            const float g = norm > 0.0f ? a->side / norm : 0.0f;
            gainA = g * u;
            gainB = g * v;
        }
        // Only the pair's two cells are written. The rest of the column keeps what the caller put
        // there, so the matrix must start out zeroed.
        column[a->channel * kMixMatrixStride] = gainA;
        column[b->channel * kMixMatrixStride] = gainB;
        return;
    }
    // No pair held the direction. With fewer speakers in the ring than the layout pans over, each
    // gets full gain; otherwise the column stays as it was.
    if (ring < panned)
    {
        for (int i = 0; i < ring; i++)
        {
            column[system->mSpeakerRing[i]->channel * kMixMatrixStride] = 1.0f;
        }
    }
}
} // namespace

// Occlusion comes first because its callback may end the channel, and the kControlEnded it then
// returns must stop the pass before more state is touched. Pitch and volume come last, since they
// take up the gains and the Doppler factor set before them.
ZAVI_RESULT ChannelControlI::update3D(int elapsedMs, bool immediate)
{
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    // Read once and handed on, so that occlusion and distance decide on the same answer.
    const bool listenerChanged = anyListenerChanged(mSystem);
    if ((mode & ZAVI_3D) && !(mode & ZAVI_3D_NOOCCLUSION))
    {
        ZAVI_CHECK(update3DOcclusion(mode, listenerChanged, elapsedMs, immediate));
    }
    // At least one listener is always used, and never more than kMaxListeners, so the loops over
    // mListener stay in bounds whatever the system reports.
    const int listeners = std::clamp(mSystem->listenerCount(), 1, kMaxListeners);
    const float doppler = m3DDopplerLevel * mSystem->dopplerScale();
    if ((mFlags & kControl3DChanged) || listenerChanged)
    {
        mFlags |= kControlResort;
        ZAVI_CHECK(update3DDistance(mode, listeners, doppler));
    }

    // A cone opened back to the whole sphere attenuates nothing any more, and without Doppler
    // (or with several listeners) no detuning is left behind.
    if (m3DConeOutsideAngle >= 360.0f && m3DConeInsideAngle >= 360.0f)
    {
        m3DConeGain = 1.0f;
    }
    // update3DDistance writes a new Doppler factor only for one listener and a positive level, so
    // the old one has to be cleared here. The negated test also catches a NaN.
    if (!(doppler > 0.0f) || listeners != 1)
    {
        m3DDopplerPitch = 1.0f;
    }

    // A virtual channel is silent: its pan waits until it plays again, which posts it afresh.
    bool silent = false;
    // A failed query counts as audible, so the pan is still brought up to date.
    if (isVirtual(&silent) != ZAVI_OK || !silent)
    {
        ZAVI_CHECK(update3DPan());
    }

    // The subclasses fold Doppler, distance, cone and occlusion into pitch and volume.
    applyDopplerPitch();
    setVolume(false, mVolume);
    return ZAVI_OK;
}

// Geometry occlusion: asked of the geometry thread and fetched in a later update, or, with
// immediate, computed here at once; the levels then fade towards the targets.
ZAVI_RESULT ChannelControlI::update3DOcclusion(ZAVI_MODE mode, bool listenerChanged, int elapsedMs, bool immediate)
{
    SystemI *system = mSystem;
    // The old targets are kept to notice a change from either source below, a new geometry result
    // or the host's callback, which gets pointers to the targets and may rewrite them.
    const float rememberedDirect = mOcclusionDirectTarget;
    const float rememberedReverb = mOcclusionReverbTarget;
    GeometryMgr &geometry = system->mGeometryMgr;
    bool present = false;
    bool fetch = true;
    if ((mFlags & kControl3DChanged) || listenerChanged || geometry.changed() || immediate)
    {
        // Occlusion is measured towards the first listener only, even when there are several.
        const ZAVI_VECTOR &listener = system->mListener[0].position;
        if (geometry.hasObjects())
        {
            mFlags |= kControlResort;
            const bool relative = (mode & ZAVI_3D_LISTENERRELATIVE) != 0;
            // A listener-relative position is an offset, so the listener's position is added to
            // get a point in the same space as the listener's.
            const ZAVI_VECTOR point = relative ? plus(m3DPosition, listener) : m3DPosition;
            if (immediate)
            {
                geometry.getOcclusion(listener, point, &mOcclusionDirectTarget, &mOcclusionReverbTarget);
                present = true;
                // The targets have just been computed; fetching as well could overwrite them with
                // the answer to an older request.
                fetch = false;
            }
            else
            {
                geometry.queueOcclusionRequest(mHandle, listener, point);
            }
        }
        else if (immediate)
        {
            fetch = false;
        }
    }
    // Runs even when nothing moved in this pass, because the answer to an earlier request may
    // arrive only now. Until one does, the previous targets stand.
    if (fetch)
    {
        float direct = 0.0f;
        float reverb = 0.0f;
        if (geometry.takeOcclusionResult(mHandle, &direct, &reverb))
        {
            mOcclusionDirectTarget = direct;
            mOcclusionReverbTarget = reverb;
            present = true;
        }
    }
    if (present && mCallback)
    {
        // The handle is copied before the host's code runs, since the callback may end this
        // channel; endedSince then tells whether the object still plays under it.
        const uint64_t handle = mHandle;
        ZAVI_CHECK(
            invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_OCCLUSION, &mOcclusionDirectTarget, &mOcclusionReverbTarget));
        if (endedSince(handle))
        {
            return kControlEnded;
        }
    }
    // The levels fade towards the targets, paced anew where a target changed.
    const uint32_t maxFade = system->mAdvancedSettings.geometryMaxFadeTime;
    const float fadeMs = float(maxFade ? maxFade : kDefaultOcclusionFadeMs);
    // The pace is set once per new target, from the level reached so far. Recomputing it each pass
    // would shrink the step with the remaining gap and stretch the fade.
    if (mOcclusionDirectTarget != rememberedDirect)
    {
        mOcclusionDirectStep = occlusionStep(mOcclusionDirect, mOcclusionDirectTarget, fadeMs);
    }
    if (mOcclusionReverbTarget != rememberedReverb)
    {
        mOcclusionReverbStep = occlusionStep(mOcclusionReverb, mOcclusionReverbTarget, fadeMs);
    }
    const bool moving = mOcclusionDirect != mOcclusionDirectTarget || mOcclusionReverb != mOcclusionReverbTarget;
    // With no time elapsed a fade cannot advance, but an immediate update still has to jump to its
    // targets.
    if (!moving || (elapsedMs == 0 && !immediate))
    {
        return ZAVI_OK;
    }
    const float direct =
        immediate ? mOcclusionDirectTarget
                  : advanceOcclusion(mOcclusionDirect, mOcclusionDirectTarget, mOcclusionDirectStep, elapsedMs);
    const float reverb =
        immediate ? mOcclusionReverbTarget
                  : advanceOcclusion(mOcclusionReverb, mOcclusionReverbTarget, mOcclusionReverbStep, elapsedMs);
    return set3DOcclusionInternal(false, direct, reverb);
}

// The cone's gain towards a listener at offset d (of length distance) from the channel.
float ChannelControlI::coneGain(const ZAVI_VECTOR &d, float distance) const
{
    // Stays 0 when the listener stands on the channel, which then counts as being on the cone's
    // axis.
    float angle = 0.0f;
    if (distance > 0.0f)
    {
        // d points from the listener to the channel, so it is negated to look from the channel
        // towards the listener.
        const ZAVI_VECTOR toListener = {-d.x / distance, -d.y / distance, -d.z / distance};
        // Rounding can push the cosine just past 1, for which acos would return NaN.
        const float c = std::clamp(dot(toListener, m3DConeOrientation), -1.0f, 1.0f);
        // Doubled because the cone settings are full opening angles: a listener 45 degrees off the
        // axis compares as 90.
        angle = 2.0f * std::acos(c) * kRadiansToDegrees;
    }
    if (angle < m3DConeInsideAngle)
    {
        return 1.0f;
    }
    if (angle >= m3DConeOutsideAngle)
    {
        return m3DConeOutsideVolume;
    }
    // With an inside angle of 60, an outside angle of 120 and an outside volume of 0.2, a compared
    // angle of 90 gives t = 0.5 and a gain of 0.6.
    const float t = (angle - m3DConeInsideAngle) / (m3DConeOutsideAngle - m3DConeInsideAngle);
    return 1.0f - t + t * m3DConeOutsideVolume;
}

// Distance, rolloff, cone and Doppler, from the nearest listener.
ZAVI_RESULT ChannelControlI::update3DDistance(ZAVI_MODE mode, int listeners, float doppler)
{
    SystemI *system = mSystem;
    const bool relative = (mode & ZAVI_3D_LISTENERRELATIVE) != 0;
    float nearest = 0.0f;
    for (int l = 0; l < listeners; l++)
    {
        const Listener &listener = system->mListener[l];
        // In listener-relative mode the position already is the offset, so it comes out the same
        // for each listener and the first one decides.
        const ZAVI_VECTOR d = relative ? m3DPosition : minus(m3DPosition, listener.position);
        const float distance = length(d);
        // The first listener is always taken, which gives nearest a real value; on a tie the
        // earlier listener stays.
        if (l == 0 || distance < nearest)
        {
            nearest = distance;
            m3DDistance = distance;
            float gain = 1.0f;
            // The host's callback takes precedence over both the custom curve and the built-in
            // ones. It runs each time a nearer listener is found, so it may be called more than
            // once in a pass.
            if (system->rolloffCallback())
            {
                const uint64_t handle = mHandle;
                ZAVI_CHECK(system->runUserCallback([&] {
                    gain =
                        system->rolloffCallback()(reinterpret_cast<ZAVI_CHANNELCONTROL *>(uintptr_t(handle)), distance);
                }));
                // The callback may have ended the channel, so this check comes before the gain is
                // written to a member.
                if (endedSince(handle))
                {
                    return kControlEnded;
                }
            }
            else if (mode & ZAVI_3D_ROLLOFF_CUSTOM)
            {
                gain = customRolloffGain(m3DCustomRolloff, m3DNumCustomRolloff, distance);
            }
            else
            {
                ZAVI_CHECK(panGetRolloffGain(rolloffCurveOf(mode), &gain, distance, m3DMinDistance, m3DMaxDistance,
                                             system->rolloffScale()));
            }
            // Whatever the curve or callback returned, the stored gain lies within 0 to 1; a NaN
            // or an infinity becomes silence.
            m3DDistanceGain = std::clamp(isFinite(gain) ? gain : 0.0f, 0.0f, 1.0f);

            if (m3DConeOutsideAngle < 360.0f || m3DConeInsideAngle < 360.0f)
            {
                m3DConeGain = coneGain(d, distance);
            }
        }
        if (doppler > 0.0f && listeners == 1)
        {
            const ZAVI_VECTOR v = relative ? m3DVelocity : minus(m3DVelocity, listener.velocity);
            const float p = length(d);
            // Speed along the line between the two, positive when the source moves away. At zero
            // distance there is no such line, and it counts as 0.
            const float r = p > 0.0f ? dot(v, d) / p : 0.0f;
            const float sound = kSpeedOfSound * system->distanceFactor();
            // Moving away lowers the pitch: with a distance factor of 1, a level of 1 and 34 units
            // per second outwards, (340 - 34) / 340 gives 0.9.
            m3DDopplerPitch = (sound - doppler * r) / sound;
        }
        m3DDopplerPitch = std::max(m3DDopplerPitch, kMinDopplerPitch);
    }
    return ZAVI_OK;
}

namespace
{
// The pan direction (x to the right, y forward, each -1 to 1) of each input channel as the one
// listener hears it. A spread mono source pans as two inputs, which *fold asks to fold back.
ZAVI_RESULT inputDirections(const SystemI *system, ZAVI_VECTOR position, float spread, bool relative, int *inputs,
                            bool *fold, float *dirX, float *dirY)
{
    const Listener &listener = system->mListener[0];
    ZAVI_VECTOR d = relative ? position : minus(position, listener.position);
    ZAVI_VECTOR forward = relative ? ZAVI_VECTOR{0.0f, 0.0f, 1.0f} : listener.forward;
    ZAVI_VECTOR right = relative ? ZAVI_VECTOR{1.0f, 0.0f, 0.0f} : listener.right;
    if (system->mFlags & ZAVI_INIT_NEGATE_Z)
    {
        d.z = -d.z;
        forward.z = -forward.z;
        if (relative)
        {
            right = {-1.0f, 0.0f, 0.0f};
        }
    }
    const float distance = length(d);
    // At zero distance the offset stays zero, so x and y are 0 as well and panDirection spreads
    // the source evenly.
    if (distance > 0.0f)
    {
        d = {d.x / distance, d.y / distance, d.z / distance};
    }
    // Only the parts to the right and forward are kept. Height drops out, so a source far above
    // the listener gives small x and y.
    float x = dot(d, right);
    float y = dot(d, forward);
    // d has length 1 at most, so a larger projection means that the listener's own vectors are too
    // long.
    if (std::fabs(x) > kMaxProjection || std::fabs(y) > kMaxProjection)
    {
        return ZAVI_ERR_BAD_VECTORS;
    }
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    // The two inputs take the positions -1 and 1, so a mono source widens to both sides of its
    // direction.
    if (spread != 0.0f && *inputs == 1)
    {
        *inputs = 2;
        *fold = true;
    }
    for (int i = 0; i < *inputs; i++)
    {
        if (spread == 0.0f || *inputs == 1)
        {
            dirX[i] = x;
            dirY[i] = y;
            continue;
        }
        // Dividing by 360 halves the spread and turns degrees into radians. A spread of 90
        // straight ahead turns position -1 by 45 degrees to the left, (-0.707, 0.707), and
        // position 1 to the right, (0.707, 0.707).
        const float theta = -(spread * spreadPosition(*inputs, i) * kPi / 360.0f);
        dirX[i] = x * std::cos(theta) - y * std::sin(theta);
        dirY[i] = y * std::cos(theta) + x * std::sin(theta);
    }
    return ZAVI_OK;
}

// A cell of the host's matrix; 0 outside it or without one.
float hostCell(const MixMatrix &host, int row, int column)
{
    // The host's matrix may have fewer rows or columns than the current layout and inputs, hence
    // both bounds are tested before the cell is read.
    return host.hasStorage() && row < host.numout() && column < host.numin() ? host.cell(row, column) : 0.0f;
}

// Blends the panned matrix with the flat one (the host's matrix without its LFE row, or the
// default mix) as the 3D level says.
ZAVI_RESULT blendWithFlatMix(const MixMatrix &host, const PanOutputs &layout, int inputs, float level, float *matrix)
{
    float flat[kMaxPanOutputs * kMixMatrixStride] = {};
    if (host.hasStorage())
    {
        for (int o = 0; o < layout.outputs; o++)
        {
            for (int i = 0; i < inputs && o != layout.lfe; i++)
            {
                flat[o * kMixMatrixStride + i] = hostCell(host, o, i);
            }
        }
    }
    else
    {
        ZAVI_CHECK(DSPConnectionI::buildDefaultMatrix(flat, false, uint32_t(layout.outputs), uint32_t(inputs), 1.0f));
    }
    for (int o = 0; o < layout.outputs; o++)
    {
        for (int i = 0; i < inputs; i++)
        {
            float &cell = matrix[o * kMixMatrixStride + i];
            // A linear crossfade: flat 0.8, panned 0.4 and level 0.25 give 0.6 + 0.1 = 0.7.
            cell = flat[o * kMixMatrixStride + i] * (1.0f - level) + cell * level;
        }
    }
    return ZAVI_OK;
}

// Folds the two columns of a spread mono source back into one.
void foldSpread(float *matrix, int outputs)
{
    for (int o = 0; o < outputs; o++)
    {
        float *row = matrix + o * kMixMatrixStride;
        // The mean of both sides, so 0.9 and 0.3 become 0.6. The second column is cleared because
        // the caller goes on with a single input.
        row[0] = (row[0] + row[1]) * 0.5f;
        row[1] = 0.0f;
    }
}
} // namespace

ZAVI_RESULT ChannelControlI::update3DPan()
{
    SystemI *system = mSystem;
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    const bool relative = (mode & ZAVI_3D_LISTENERRELATIVE) != 0;
    const int listeners = std::clamp(system->listenerCount(), 1, kMaxListeners);

    int inputs = 1;
    ZAVI_CHECK(getInputChannelCount(&inputs));
    // Keeps the count within the direction arrays and at one input or more.
    inputs = std::clamp(inputs, 1, kMixMaxChannels);
    bool fold = false;
    float dirX[kMixMaxChannels] = {};
    float dirY[kMixMaxChannels] = {};
    if (listeners == 1)
    {
        ZAVI_CHECK(inputDirections(system, m3DPosition, m3DSpread, relative, &inputs, &fold, dirX, dirY));
    }

    PanOutputs layout = {};
    // A speaker mode without a pan layout is no error: the pass goes on and the mix matrix stays
    // as it was.
    if (!panOutputsOf(system->mSpeakerMode, &layout))
    {
        return ZAVI_OK;
    }
    // Has to start at zero, because panDirection writes only the speakers it picks and foldSpread
    // reads both columns of each row.
    float matrix[kMaxPanOutputs * kMixMatrixStride] = {};
    // The index is tested first, since layouts without an LFE carry -1.
    const bool lfeActive = layout.lfe >= 0 && system->mSpeakers[layout.lfe].active;
    // The LFE row is taken from the host's matrix, not from the direction, and without one it
    // starts at zero.
    if (mMixMatrix.hasStorage() && lfeActive)
    {
        for (int i = 0; i < inputs; i++)
        {
            matrix[layout.lfe * kMixMatrixStride + i] = hostCell(mMixMatrix, layout.lfe, i);
        }
    }
    if (m3DLevel > 0.0f)
    {
        for (int i = 0; i < inputs; i++)
        {
            panDirection(system, layout.panned, dirX[i], dirY[i], matrix + i);
        }
    }
    if (m3DLevel < 1.0f)
    {
        ZAVI_CHECK(blendWithFlatMix(mMixMatrix, layout, inputs, m3DLevel, matrix));
    }
    // Folding follows the blend, which needs the same two columns in both matrices; after it the
    // source is mono again for setMixMatrix.
    if (fold)
    {
        foldSpread(matrix, layout.outputs);
        inputs = 1;
    }
    ZAVI_CHECK(setMixMatrix(matrix, layout.outputs, inputs, int(kMixMatrixStride), false));
    return ZAVI_OK;
}

} // namespace ZAVI
