// A node's meters, CPU times, forced channel format and the listener service.
#include "dsp/zavi_dspi.h"

#include "dsp/zavi_dsp_metering.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"
#include "zavi_globals.h"
#include "zavi_lock.h"

#include <algorithm>

namespace ZAVI
{
// Manages a node's optional metering context, reports its CPU times, stores a forced channel
// format and gives plug-ins the listener positions. The context exists only while a meter is
// wanted: setMeteringEnabled creates it on first use, registers it with the system and frees it
// once both halves are off. DSPI::meter feeds the enabled halves during a run, under the same
// Lock::Metering that the getters take. The forced format is read by inputFormat, where a nonzero
// channel count overrides the format of the incoming buffer.
bool DSPI::metered() const
{
    return mMeteringContext && (mMeteringContext->half[DSPMeteringContext::Input].enabled ||
                                mMeteringContext->half[DSPMeteringContext::Output].enabled);
}

ZAVI_RESULT DSPI::setMeteringEnabled(bool input, bool output)
{
    LockScope lock(mSystem->crit(Lock::Metering));
    // Switching meters off on a node that has no context must not allocate one just to free it
    // again.
    if (!mMeteringContext && !input && !output)
    {
        return ZAVI_OK;
    }
    if (!mMeteringContext)
    {
        mMeteringContext = ZAVI_NEW(DSPMeteringContext);
        if (!mMeteringContext)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mSystem->addDSPMeteringContext(&mMeteringContext->node);
    }
    setMeteringContextEnabled(DSPMeteringContext::Input, input);
    setMeteringContextEnabled(DSPMeteringContext::Output, output);
    if (!input && !output)
    {
        freeMeteringContext();
    }
    return ZAVI_OK;
}

// Acts only on a change of state, so the system's on and off calls stay paired: enabling a half
// twice reports it on once. Expects the caller to hold Lock::Metering.
ZAVI_RESULT DSPI::setMeteringContextEnabled(int half, bool enable)
{
    if (!mMeteringContext || (half != DSPMeteringContext::Input && half != DSPMeteringContext::Output))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    DSPMeter &meter = mMeteringContext->half[half];
    if (enable && !meter.enabled)
    {
        meter.enabled = true;
        mSystem->meterTurnedOn();
    }
    else if (!enable && meter.enabled)
    {
        // freeMeteringContext reports a half off again if it still reads as enabled, so clear() is
        // relied on to drop that flag too.
        meter.clear();
        mSystem->meterTurnedOff();
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::freeMeteringContext()
{
    if (!mMeteringContext)
    {
        return ZAVI_OK;
    }
    // setMeteringEnabled already holds this lock when it calls here, so Lock::Metering has to be
    // re-entrant. A node without a system has no lock to take and no list to leave.
    LockScope lock(mSystem ? mSystem->crit(Lock::Metering) : nullptr);
    for (const DSPMeter &meter : mMeteringContext->half)
    {
        if (meter.enabled && mSystem)
        {
            mSystem->meterTurnedOff();
        }
    }
    if (mSystem)
    {
        // The list node lives inside the context, so it has to be unlinked before the delete or
        // the system's list would point into freed memory.
        mSystem->removeDSPMeteringContext(&mMeteringContext->node);
    }
    ZAVI_DELETE(mMeteringContext);
    mMeteringContext = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getMeteringEnabled(bool *input, bool *output)
{
    if (!input && !output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mSystem->crit(Lock::Metering));
    if (input)
    {
        *input = mMeteringContext && mMeteringContext->half[DSPMeteringContext::Input].enabled;
    }
    if (output)
    {
        *output = mMeteringContext && mMeteringContext->half[DSPMeteringContext::Output].enabled;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getMeteringInfo(ZAVI_DSP_METERING_INFO *input, ZAVI_DSP_METERING_INFO *output)
{
    if (!input && !output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mSystem->crit(Lock::Metering));
    // Indexed by half, which relies on Input being 0 and Output being 1.
    ZAVI_DSP_METERING_INFO *readings[] = {input, output};
    // Both requests are checked before either is copied, so a failed call leaves both outputs
    // untouched. Passing here also proves that the context exists for the copy below.
    for (int half : {DSPMeteringContext::Input, DSPMeteringContext::Output})
    {
        if (readings[half] && !(mMeteringContext && mMeteringContext->half[half].enabled))
        {
            return ZAVI_ERR_WRONG_TYPE_FOR_CALL;
        }
    }
    for (int half : {DSPMeteringContext::Input, DSPMeteringContext::Output})
    {
        if (readings[half])
        {
            *readings[half] = mMeteringContext->half[half].reading;
        }
    }
    return ZAVI_OK;
}

// Takes no lock of its own, so the caller has to keep the context alive during the call.
ZAVI_RESULT DSPI::cacheAndResetMeteringInfo(int half, uint32_t tick)
{
    if (!mMeteringContext || (half != DSPMeteringContext::Input && half != DSPMeteringContext::Output))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mMeteringContext->half[half].cacheAndReset(tick);
    return ZAVI_OK;
}

// The tick counts come from DSPJobList::recordTime, which runs only in timed blocks. Inclusive
// time adds the inclusive ticks of the standard inputs, leaving out sidechains and sends.
ZAVI_RESULT DSPI::getCPUUsage(unsigned int *exclusive, unsigned int *inclusive)
{
    if (!(mSystem->mFlags & ZAVI_INIT_PROFILE_ENABLE) && !(gGlobal && gGlobal->mProfilingSwitch))
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "DSPI", "getCPUUsage", "DSP Profiling not enabled. Use ZAVI_INIT_PROFILE_ENABLE.\n");
        return ZAVI_ERR_WRONG_TYPE_FOR_CALL;
    }
    if (exclusive)
    {
        *exclusive = mSystem->mJobList.microseconds(mCPUTicksExclusive);
    }
    if (inclusive)
    {
        *inclusive = mSystem->mJobList.microseconds(mCPUTicksInclusive);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setChannelFormat(unsigned int mask, int channels, ZAVI_SPEAKERMODE speakerMode)
{
    const bool knownMode = (speakerMode >= ZAVI_SPEAKERMODE_DEFAULT && speakerMode < ZAVI_SPEAKERMODE_MAX) ||
                           uint32_t(speakerMode) == kSpeakerModeStereoPair;
    // Rejecting negative counts matters for the narrowing store below, where -1 would become
    // 65535.
    if (channels < 0 || channels > int(ZAVI_MAX_CHANNEL_WIDTH) || !knownMode)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mask)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "DSPI", "setChannelFormat", "Ignoring channelmask (deprecated).\n");
    }
    // A count given with the default mode leaves the stored mode alone: (6, DEFAULT) changes only
    // the count. (0, DEFAULT) clears both, and (0, 5POINT1) stores the mode and derives 6 channels
    // from it.
    if (speakerMode != ZAVI_SPEAKERMODE_DEFAULT || channels < 1)
    {
        storeRelaxed(mState.speakermode, speakerMode);
        if (channels == 0 && speakerMode != ZAVI_SPEAKERMODE_DEFAULT)
        {
            channels = std::max(0, channelsFromSpeakerMode(speakerMode));
        }
    }
    storeRelaxed(mDescription.mForcedChannels, uint16_t(channels));
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getChannelFormat(unsigned int *mask, int *channels, ZAVI_SPEAKERMODE *speakerMode)
{
    if (mask)
    {
        *mask = 0;
    }
    if (channels)
    {
        *channels = forcedChannels();
    }
    if (speakerMode)
    {
        *speakerMode = forcedSpeakerMode();
    }
    return ZAVI_OK;
}

// Returns 0 for a mode that fixes no count, such as raw or default; completed() then keeps the
// count it already had.
int32_t channelsFromSpeakerMode(int32_t speakerMode)
{
    switch (speakerMode)
    {
    case ZAVI_SPEAKERMODE_MONO: return 1;
    case ZAVI_SPEAKERMODE_STEREO: return 2;
    case ZAVI_SPEAKERMODE_QUAD: return 4;
    case ZAVI_SPEAKERMODE_SURROUND: return 5;
    case ZAVI_SPEAKERMODE_5POINT1: return 6;
    case ZAVI_SPEAKERMODE_7POINT1: return 8;
    case ZAVI_SPEAKERMODE_7POINT1POINT4: return 12;
    case int32_t(kSpeakerModeStereoPair): return 2;
    default: return 0;
    }
}

// Not a full inverse of channelsFromSpeakerMode: the stereo pair gives 2 channels, but 2 comes
// back as plain stereo. Counts without a layout, such as 3, become raw.
ZAVI_SPEAKERMODE speakerModeFromChannels(int32_t channels)
{
    switch (channels)
    {
    case 1: return ZAVI_SPEAKERMODE_MONO;
    case 2: return ZAVI_SPEAKERMODE_STEREO;
    case 4: return ZAVI_SPEAKERMODE_QUAD;
    case 5: return ZAVI_SPEAKERMODE_SURROUND;
    case 6: return ZAVI_SPEAKERMODE_5POINT1;
    case 8: return ZAVI_SPEAKERMODE_7POINT1;
    case 12: return ZAVI_SPEAKERMODE_7POINT1POINT4;
    default: return ZAVI_SPEAKERMODE_RAW;
    }
}

// On entry numListeners is the room in attributes, on return the number filled in: with room for 8
// and 2 listeners it becomes 2.
ZAVI_RESULT ZAVI_CALL DSPI::getListenerAttributes(ZAVI_DSP_STATE *state, int *numListeners,
                                                  ZAVI_3D_ATTRIBUTES *attributes)
{
    if (!ZAVI_ASSERT(state && numListeners && attributes) || !ZAVI_ASSERT(state->instance) ||
        !ZAVI_ASSERT(*numListeners > 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const DSPI *node = fromState(state);
    const SystemI *sys = node->mSystem;
    if (!ZAVI_ASSERT(sys))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *numListeners = std::min(*numListeners, sys->listenerCount());
    const ZAVI_DSP_DESCRIPTION *description = node->mDescription.mDescription;
    // Needs both the system flag and a description with a new enough SDK version; a node without a
    // description gets the vectors as stored.
    const bool negateZ =
        (sys->mFlags & ZAVI_INIT_NEGATE_Z) && description && description->sdkversion >= kDSPSDKVersionNegatesZ;
    for (int i = 0; i < *numListeners; i++)
    {
        const Listener &listener = sys->mListener[i];
        ZAVI_3D_ATTRIBUTES &out = attributes[i];
        out.position = listener.position;
        out.velocity = listener.velocity;
        out.forward = listener.forward;
        out.up = listener.up;
        if (negateZ)
        {
            for (ZAVI_VECTOR *vector : {&out.position, &out.velocity, &out.forward, &out.up})
            {
                vector->z = -vector->z;
            }
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
