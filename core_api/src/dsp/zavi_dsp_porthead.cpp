// zavi_dsp_porthead.cpp: the port head unit. Its state is a plug-in instance (the ring and its
// system) that the state's plugindata points at, as any plug-in's does.
#include "zavi_dsp_porthead.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../output/zavi_outputi.h"
#include "../system/zavi_systemi.h"
#include "zavi_dsp_parameters.h"
#include "zavi_dsp_routing.h"
#include "zavi_dspi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// Taps the audio that passes through a unit: processCallback copies each matching input block into
// a ring and also passes the audio on. The ring lives in a PortHeadInstance that createCallback
// hangs on the state, and it is set up by channelCountChanged, not at creation. The output then
// drains it with ZAVI_PortHead_readBuffer and can align or clear its positions through the other
// two entry points. The description that ties the callbacks together is filled in on first
// request.
constexpr int kDefaultPortChannels = 2;

struct PortHeadInstance
{
    int32_t channelCount = kDefaultPortChannels; // what the parameter holds
    OutputRingBuffer ring;
    // Set by createCallback and not owned. channelCountChanged reads it without a test, so
    // creation must come before the first parameter change.
    SystemI *system = nullptr;
};

// Declared ahead of its definition because the parameter list below names it in its initialiser.
ZAVI_RESULT channelCountChanged(ZAVI_DSP_STATE *state, int index);

constinit DSPParameterList<1> gParameters({
    intParameter("Channel Count", "", "Device channel count. Default = 2", 1, ZAVI_MAX_CHANNEL_WIDTH,
                 kDefaultPortChannels, offsetof(PortHeadInstance, channelCount), nullptr, "%d", channelCountChanged),
});

PortHeadInstance *instanceOf(ZAVI_DSP_STATE *state) { return static_cast<PortHeadInstance *>(state->plugindata); }
// Gives null for a missing unit as well as for a unit without an instance, so the entry points
// below need one test for both.
PortHeadInstance *instanceOf(DSPI *unit)
{
    return unit ? static_cast<PortHeadInstance *>(unit->mState.plugindata) : nullptr;
}

// The ring holds as many blocks as the system's ring, additional blocks included, so that it can
// follow the system ring's positions.
ZAVI_RESULT channelCountChanged(ZAVI_DSP_STATE *state, int)
{
    PortHeadInstance *instance = instanceOf(state);
    SystemI *system = instance->system;
    // The frame size depends on the channel count, so the old ring is given up and a new one made;
    // blocks not yet read are lost. The new count must already be stored in the instance, because
    // it is read from there and not passed in.
    instance->ring.release();
    // A system without output blocks of its own falls back to the block count for 3D objects.
    // Negative additional blocks count as none.
    const int32_t blocks = system->mOutputBlocks > 0 ? system->mOutputBlocks : system->object3DBlocks();
    return instance->ring.init(int32_t(system->mDSPBlockSize), blocks, instance->channelCount * int32_t(sizeof(float)),
                               std::max(system->mOutputAdditionalBlocks, 0));
}

ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state)
{
    PortHeadInstance *instance = ZAVI_NEW(PortHeadInstance);
    if (!instance)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    instance->system = DSPI::fromState(state)->mSystem;
    state->plugindata = instance;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL releaseCallback(ZAVI_DSP_STATE *state)
{
    if (PortHeadInstance *instance = instanceOf(state))
    {
        ZAVI_DELETE(instance);
        // Cleared so that a second release finds nothing to delete.
        state->plugindata = nullptr;
    }
    return ZAVI_OK;
}

// Leaves the ring alone. Clearing its positions is a separate request, ZAVI_PortHead_resetBuffer.
ZAVI_RESULT ZAVI_CALL resetCallback(ZAVI_DSP_STATE *) { return ZAVI_OK; }

ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION operation)
{
    // The unit always processes, so that the port hears silence as silence.
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        return ZAVI_OK;
    }
    PortHeadInstance *instance = instanceOf(state);
    const uint32_t channels = uint32_t(in->bufferchannels[0]);
    OutputRingBuffer &ring = instance->ring;
    // The ring takes whole blocks of one fixed size. With 2 channels and 1024 frames that is 1024
    // * 2 * 4 = 8192 bytes; a 6-channel input would give 24576, fail the comparison below and be
    // left out of the ring.
    const uint32_t bytes = length * channels * sizeof(float);
    // A missing ring or a block of another size is reported and skipped; the audio passes anyway.
    if (!ring.buffer())
    {
        assertFailed("instance->mRingBuffer.isInit()", __FILE__, __LINE__, "ZAVI_PortHead_process");
    }
    else if (bytes != uint32_t(ring.blockBytes()))
    {
        assertFailed("length * channels * sizeof(float) == (unsigned int)instance->mRingBuffer.blockSizeBytes()",
                     __FILE__, __LINE__, "ZAVI_PortHead_process");
    }
    else
    {
        // Taking the write pointer also advances the ring, so it must be asked for exactly once
        // per block and after both checks have passed.
        std::memcpy(ring.writePtrAdvance(), in->buffers[0], bytes);
    }
    std::memcpy(out->buffers[0], in->buffers[0], size_t(length) * uint32_t(out->bufferchannels[0]) * sizeof(float));
    return ZAVI_OK;
}

ZAVI_DSP_DESCRIPTION gDescription;
DSPDescriptionEx gDescriptionEx;
DescribeOnce gDescribed;

void fillDescription()
{
    describeUnit(&gDescription, "ZAVI Port Head", 0x00010000);
    gDescription.create = createCallback;
    gDescription.release = releaseCallback;
    gDescription.reset = resetCallback;
    gDescription.process = processCallback;
    gParameters.describe(&gDescription);

    gDescriptionEx.mDescription = &gDescription;
    // The plain unit size is enough, since the port head's own data hangs on plugindata and adds
    // no fields to the unit.
    gDescriptionEx.mObjectSize = sizeof(DSPI);
    gDescriptionEx.mType = 0;
    gDescriptionEx.mParameters = &gParameters;
}
} // namespace

const DSPDescriptionEx *ZAVI_PortHead_getDescriptionEx()
{
    // The static descriptions have no usable content before this call, so code must fetch them
    // here and not use the variables directly.
    gDescribed.run(fillDescription);
    return &gDescriptionEx;
}

ZAVI_RESULT ZAVI_PortHead_resetBuffer(DSPI *portHead)
{
    PortHeadInstance *instance = instanceOf(portHead);
    if (!ZAVI_ASSERT(instance))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    instance->ring.reset();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_PortHead_readBuffer(DSPI *portHead, void *destination, uint32_t frames)
{
    PortHeadInstance *instance = instanceOf(portHead);
    if (!ZAVI_ASSERT(instance) || !ZAVI_ASSERT(instance->ring.buffer()))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (frames > 0)
    {
        // The ring was set up with channelCount * sizeof(float) bytes per sample, so a ring sample
        // is a whole frame: 256 stereo frames are 256 * 8 = 2048 bytes.
        instance->ring.read(destination, int32_t(frames) * instance->ring.bytesPerSample(), true);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_PortHead_lockBuffer(DSPI *portHead, const OutputRingBuffer *other, bool copyRead, bool copyWrite)
{
    PortHeadInstance *instance = instanceOf(portHead);
    if (!ZAVI_ASSERT(instance) || !ZAVI_ASSERT(other))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The two flags are independent, so a caller can align one side and leave the other running.
    // With neither set the call succeeds and changes nothing.
    if (copyRead)
    {
        instance->ring.copyReadPosition(*other);
    }
    if (copyWrite)
    {
        instance->ring.copyWritePosition(*other);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
