// zavi_dsp.cpp: ZAVI::DSP's methods and the ZAVI_DSP_ functions, from zavi_dsp.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
namespace
{
// The host counts and reads connections of every kind, after the queued edits have landed.
constexpr bool kAllKinds = false;
constexpr bool kDrainQueue = true;
// The host's setActive posts under the queue lock; its setWetDryMix goes through the queue.
constexpr bool kTakeQueueLock = true;
constexpr bool kQueued = true;

// The query reads the unit's links and buffer, which the mixer changes under the DSP lock.
ZAVI_RESULT settledOutputFormat(DSPI *unit, ZAVI_CHANNELMASK inMask, int inChannels, ZAVI_SPEAKERMODE inMode,
                                ZAVI_CHANNELMASK *outMask, int *outChannels, ZAVI_SPEAKERMODE *outMode)
{
    SystemCritScope mixer(unit->mSystem, Lock::DSP);
    return unit->getOutputChannelFormat(inMask, inChannels, inMode, outMask, outChannels, outMode);
}
} // namespace

#define ZAVI_API_CLASS DSP
#include "zavi_dsp.inc"

// addInput with a preallocated connection, reported as addInput.
extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_AddInputPreallocated(ZAVI_DSP *dsp, ZAVI_DSP *input,
                                                                        ZAVI_DSPCONNECTION **connection)
{
    return ZAVI_DSP_AddInput(dsp, input, connection, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED);
}

ZAVI_VERSIONED_ALIAS(DSP_AddInputPreallocated)

} // namespace ZAVI
