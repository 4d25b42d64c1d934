// zavi_dsp_sendreturn.cpp: sends and returns. A send passes its input through and mixes it, at
// its send level, into the back buffer of the return whose ID it names; the return outputs its
// front buffer. The two buffers change places once per mix clock, so that what the sends write
// in one block is heard in the next, whatever order the job list runs them in.
//
// Return IDs are handed out by the system from 0 up to 2147483647 and then wrap; a send's "Return
// ID" parameter only reaches 1000000, so later returns cannot be named by a send.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_debug.h"
#include "../system/zavi_systemi.h"
#include "zavi_dspi_commands.h"

#include <cstddef>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int32_t kReturnIDLimit = 1000000;
constexpr uint32_t kReturnBufferAlignment = 16;
// A level change within this many ticks of the last run still ramps.
constexpr uint32_t kLevelRampTicks = 2;

// Carries a bare pointer, so the unit has to exist still when runRegisterReturnCmd() takes the
// record.
struct RegisterReturnCmd : DSPQueueCmd
{
    DSPReturn *unit;
};
static_assert(sizeof(RegisterReturnCmd) == 16, "command 7 is 16 bytes");

struct SetReturnCmd : DSPQueueCmd
{
    DSPSend *send;
    int32_t id;
};
// With 8-byte pointers this is 8 bytes of base, 8 of pointer, 4 of ID and 4 of padding.
static_assert(sizeof(SetReturnCmd) == 24, "command 8 is 24 bytes");
} // namespace

// ---- Return ----

namespace
{
using ReturnParameters = DSPReturn::Parameters;

// The offsets are relative to the Parameters struct that create() puts into plugindata, so a field
// may move within the struct but has to stay a member of it.
constinit DSPParameterList<2> gReturnParameters({
    intParameter("ID", "", "ID of this Return DSP (read-only). Used for connecting sends.", kReturnIDInvalid,
                 kReturnIDLimit, kReturnIDInvalid, offsetof(ReturnParameters, id), nullptr, "%d"),
    intParameter("In Speaker Mode", "", "Input Speaker Mode", ZAVI_SPEAKERMODE_DEFAULT, ZAVI_SPEAKERMODE_7POINT1POINT4,
                 ZAVI_SPEAKERMODE_DEFAULT, offsetof(ReturnParameters, inputSpeakerMode), nullptr, "%d"),
});

// The instance is taken as a DSPI first and only then cast down, so the compiler can adjust the
// address if the base does not lie at the start of DSPReturn.
DSPReturn *returnOf(ZAVI_DSP_STATE *state) { return static_cast<DSPReturn *>(static_cast<DSPI *>(state->instance)); }

ZAVI_RESULT ZAVI_CALL returnCreate(ZAVI_DSP_STATE *state) { return returnOf(state)->create(); }

ZAVI_RESULT ZAVI_CALL returnRelease(ZAVI_DSP_STATE *state)
{
    returnOf(state)->releaseBuffers();
    return ZAVI_OK;
}

// A reset keeps the buffers and their written marks, so a block that the sends have already mixed
// is still heard afterwards.
ZAVI_RESULT ZAVI_CALL returnReset(ZAVI_DSP_STATE *) { return ZAVI_OK; }

ZAVI_RESULT ZAVI_CALL returnRead(ZAVI_DSP_STATE *state, float *in, float *out, unsigned int length, int,
                                 int *outChannels)
{
    // Without an input pointer the call leaves the output and the channel count alone and makes no
    // swap; the next send or read to arrive then does it.
    return in ? returnOf(state)->read(out, length, outChannels) : ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL returnShouldProcess(ZAVI_DSP_STATE *state, ZAVI_BOOL, unsigned int, unsigned int, int,
                                          ZAVI_SPEAKERMODE)
{
    return returnOf(state)->shouldProcess();
}

// The ID is the system's to give: a host cannot set it, nor make the sends write raw channels.
ZAVI_RESULT ZAVI_CALL returnSetInt(ZAVI_DSP_STATE *state, int index, int value)
{
    if (index == ZAVI_DSP_RETURN_ID)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    if (index != ZAVI_DSP_RETURN_IN_SPEAKER_MODE)
    {
        return ZAVI_OK;
    }
    if (value == ZAVI_SPEAKERMODE_RAW)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return DSPParameterTable::setInt(state, index, value);
}

ZAVI_RESULT ZAVI_CALL returnGetInt(ZAVI_DSP_STATE *state, int index, int *value, char *valueText)
{
    if (index != ZAVI_DSP_RETURN_ID && index != ZAVI_DSP_RETURN_IN_SPEAKER_MODE)
    {
        return ZAVI_OK;
    }
    return DSPParameterTable::getInt(state, index, value, valueText);
}

ZAVI_RESULT returnUpdate(ZAVI_DSP_STATE *state, uint32_t phase, void *, void *)
{
    return returnOf(state)->command(phase);
}

ZAVI_DSP_DESCRIPTION gReturnDescription;
DSPDescriptionEx gReturnDescriptionEx;
DescribeOnce gReturnDescribed;

void fillReturnDescription()
{
    describeUnit(&gReturnDescription, "ZAVI Return", 0x00020000);
    gReturnDescription.create = returnCreate;
    gReturnDescription.release = returnRelease;
    gReturnDescription.reset = returnReset;
    gReturnDescription.read = returnRead;
    gReturnDescription.shouldiprocess = returnShouldProcess;
    gReturnParameters.describeOwnKinds(&gReturnDescription);
    // The two int handlers are assigned after describeOwnKinds(), so these checked versions are
    // the ones that stay in the description.
    gReturnDescription.setparameterint = returnSetInt;
    gReturnDescription.getparameterint = returnGetInt;

    gReturnDescriptionEx.mDescription = &gReturnDescription;
    gReturnDescriptionEx.mObjectSize = sizeof(DSPReturn);
    gReturnDescriptionEx.mType = ZAVI_DSP_TYPE_RETURN;
    // The per-block phase is what notices a changed speaker mode and allocates the buffers;
    // create() allocates none.
    gReturnDescriptionEx.mUpdateMask = kDSPUpdateEachBlock | kDSPUpdateRelease;
    gReturnDescriptionEx.mUpdate = returnUpdate;
    gReturnDescriptionEx.mParameters = &gReturnParameters;
    gReturnDescriptionEx.mConstruct = constructUnit<DSPReturn>;
}
} // namespace

const DSPDescriptionEx *DSPReturn::getDescriptionEx()
{
    gReturnDescribed.run(fillReturnDescription);
    return &gReturnDescriptionEx;
}

// Sets up the host side only. The unit can be found by its ID once the posted command has run, and
// has buffers once the first per-block update has run.
ZAVI_RESULT DSPReturn::create()
{
    mState.plugindata = &mParameters;
    gReturnParameters.setDefaults(&mParameters);
    mSends.initNode();
    mGainFactor = 1.0f;
    releaseBuffers();
    mLastSwapClock = 0;
    mSpeakerMode = ZAVI_SPEAKERMODE_DEFAULT;

    // IDs are handed out under the main lock, in which units are created.
    mParameters.id = mSystem->takeReturnID();
    return mSystem->postDSPQueueCmd(DSPQueueCmd::RegisterReturn, RegisterReturnCmd{{}, this});
}

// Second half of create(), run from the command queue. A failed registration is only traced,
// because the create() call that posted it has already returned.
void DSPReturn::runRegisterReturnCmd(SystemI *system, DSPQueueCmd *command)
{
    DSPReturn *unit = static_cast<RegisterReturnCmd *>(command)->unit;
    if (!ZAVI_ASSERT(unit->mParameters.id != kReturnIDInvalid))
    {
        return;
    }
    traceFailure(system->registerReturn(uint32_t(unit->mParameters.id), unit));
}

// Front and back are two halves of one allocation, so only mBufferMemory is freed. Everything is
// cleared with it: a second call frees nothing, and a channel count of 0 makes read() copy nothing
// until new buffers exist.
void DSPReturn::releaseBuffers()
{
    if (mBufferMemory)
    {
        globalPool()->freeAligned(mBufferMemory, __FILE__, __LINE__);
    }
    mBufferMemory = mFront = mBack = nullptr;
    mBufferSize = 0;
    mChannels = 0;
    mFrontWritten = mBackWritten = false;
}

// On release, cuts the ties to the sends and gives up the ID; on each block, makes the buffers fit
// the speaker mode the host has asked for. Other phases do nothing.
ZAVI_RESULT DSPReturn::command(uint32_t phase)
{
    if (phase == kDSPUpdateRelease)
    {
        // The loop ends because detach() unlinks the node it was reached through. It also clears
        // the send's pointer to this unit, which would otherwise dangle in DSPSend::process().
        while (!mSends.isEmpty())
        {
            LinkedListNode *node = mSends.getNext();
            DSPSend *send = node->getDataAs<DSPSend>();
            if (!ZAVI_ASSERT(send))
            {
                node->removeNode();
                return ZAVI_ERR_INTERNAL_ERROR;
            }
            send->detach();
        }
        if (ZAVI_ASSERT(mParameters.id != kReturnIDInvalid))
        {
            mSystem->unregisterReturn(uint32_t(mParameters.id));
        }
        mParameters.id = kReturnIDInvalid;
        return ZAVI_OK;
    }
    if (phase != kDSPUpdateEachBlock)
    {
        return ZAVI_OK;
    }
    const int32_t wanted = loadRelaxed(mParameters.inputSpeakerMode);
    // The buffer test makes the work run for the first block, and again in later blocks after a
    // failed allocation or a mode without channels, although the mode itself has not changed.
    if (wanted == mSpeakerMode && mBufferMemory)
    {
        return ZAVI_OK;
    }
    mSpeakerMode = wanted;
    const int32_t channels = mSystem->channelsOfMode(mSpeakerMode);
    // Counted in floats for one of the two buffers: a block of 1024 frames with 6 channels gives
    // 6144, and the allocation below is 2 * 6144 * 4 = 49152 bytes.
    const uint32_t size = mSystem->mDSPBlockSize * uint32_t(channels > 0 ? channels : 0);
    releaseBuffers();
    if (size == 0)
    {
        return ZAVI_OK;
    }
    mBufferMemory = static_cast<float *>(globalPool()->callocAligned(
        2 * size * uint32_t(sizeof(float)), kReturnBufferAlignment, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL));
    if (!mBufferMemory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mChannels = channels;
    mBufferSize = int32_t(size);
    mFront = mBufferMemory;
    // The offset is in floats, so the back buffer starts right after the front one.
    // swapIfNewBlock() later exchanges the two pointers, and mBufferMemory stays as the address to
    // free.
    mBack = mBufferMemory + size;
    mFrontWritten = false;
    return ZAVI_OK;
}

// Called by the sends and by the return alike; whichever runs first in a block makes the exchange
// and the rest find the clock already noted. If a send wrote at clock 1024 and the return runs
// first at 2048, the return gets that data as its front, and sends running later at 2048 write to
// the other buffer.
void DSPReturn::swapIfNewBlock()
{
    if (mJob.clockStart() == mLastSwapClock)
    {
        return;
    }
    mLastSwapClock = mJob.clockStart();
    float *front = mFront;
    mFront = mBack;
    mBack = front;
    mFrontWritten = mBackWritten;
    // The new back buffer still holds old samples. They are not zeroed: the cleared mark tells the
    // first send of the block that the contents are stale.
    mBackWritten = false;
}

ZAVI_RESULT DSPReturn::read(float *out, uint32_t length, int32_t *outChannels)
{
    *outChannels = mChannels;
    // The product is formed in 64 bits so that it cannot wrap and slip under the limit. The test
    // comes before the swap, so a refused read leaves the buffers as they were.
    if (uint64_t(length) * uint32_t(mChannels) > uint64_t(mBufferSize))
    {
        assertFailed("buffersize <= mBufferSize", __FILE__, __LINE__, "readInternal");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    swapIfNewBlock();
    if (mFront)
    {
        std::memcpy(out, mFront, sizeof(float) * length * uint32_t(mChannels));
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPReturn::shouldProcess() const
{
    // Answers for the buffer that read() will output without swapping here. If a send has already
    // swapped in this block that is the front one; if nobody has, the back one is about to become
    // the front.
    const bool written = mJob.clockStart() == mLastSwapClock ? mFrontWritten : mBackWritten;
    return written ? ZAVI_OK : ZAVI_ERR_DSP_SILENCE;
}

// The node belongs to the send and can be in one list at a time, so a send has to be detached from
// its former return first, as setReturn() does.
void DSPReturn::addSend(DSPSend *send) { send->mReturnNode.addBefore(&mSends); }

// ---- Send ----

namespace
{
using SendParameters = DSPSend::Parameters;

DSPSend *sendOf(ZAVI_DSP_STATE *state) { return static_cast<DSPSend *>(static_cast<DSPI *>(state->instance)); }

// The ID goes to the mixer first; the host-side copy changes only when the command was posted.
// Both copies are single words that other host threads read without a lock.
ZAVI_RESULT sendIDChanged(ZAVI_DSP_STATE *state, int)
{
    DSPSend *send = sendOf(state);
    const int32_t id = loadRelaxed(send->mParameters.returnID);
    const ZAVI_RESULT result = send->mSystem->postDSPQueueCmd(DSPQueueCmd::SetReturn, SetReturnCmd{{}, send, id});
    if (result != ZAVI_OK)
    {
        // The parameter already holds the new value when this handler runs, so a failed post puts
        // back the last ID that was posted.
        storeRelaxed(send->mParameters.returnID, loadRelaxed(send->mReturnIDSet));
        return ZAVI_TRACE(result);
    }
    storeRelaxed(send->mReturnIDSet, id);
    return ZAVI_OK;
}

ZAVI_RESULT sendLevelChanged(ZAVI_DSP_STATE *state, int)
{
    DSPSend *send = sendOf(state);
    // The host sets the level while the mixer moves the tick on and reads the level's tick.
    storeRelaxed(send->mLevelTick, loadRelaxed(send->mJob.mLastTick));
    return ZAVI_OK;
}

constinit DSPParameterList<3> gSendParameters({
    intParameter("Return ID", "",
                 "ID of the Return DSP this send is connected to (integer values only). -1 indicates no connected "
                 "Return DSP.",
                 kReturnIDInvalid, kReturnIDLimit, kReturnIDInvalid, offsetof(SendParameters, returnID), nullptr, "%d",
                 sendIDChanged),
    floatParameter("Send Level", "", "Send Level", 0.0f, 10.0f, 1.0f, offsetof(SendParameters, level), "%.02f",
                   sendLevelChanged),
    dataParameter("Overall Gain", "", "Overall Gain", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, 0, 0),
});

ZAVI_RESULT ZAVI_CALL sendCreate(ZAVI_DSP_STATE *state) { return sendOf(state)->create(); }

ZAVI_RESULT ZAVI_CALL sendReset(ZAVI_DSP_STATE *state)
{
    DSPSend *send = sendOf(state);
    // Makes the previous level equal to the current one, so the next run has no old level to fade
    // from, and a send at level 0 can rest at once.
    send->mPreviousLevel = send->mParameters.level;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL sendProcess(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    return sendOf(state)->process(in, out, inputsIdle != 0, operation, length);
}

ZAVI_RESULT ZAVI_CALL sendGetData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length, char *valueText)
{
    if (index != ZAVI_DSP_SEND_OVERALL_GAIN)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPSend *send = sendOf(state);
    const DSPReturn *connected = loadRelaxed(send->mReturn);
    // At level 0.5, no ID gives 0; an ID with no return connected, for example while the command
    // is still queued, gives 0.5; a connected return with factor 0.8 gives 0.4.
    const float factor = loadRelaxed(send->mReturnIDSet) == kReturnIDInvalid
                             ? 0.0f
                             : (connected ? loadRelaxed(connected->mGainFactor) : 1.0f);
    // The first value stays 1 because process() copies the input to the output unchanged. The
    // caller receives a pointer into the unit, so the next call overwrites what it points to.
    send->mOverallGain = {1.0f, loadRelaxed(send->mParameters.level) * factor};
    *data = &send->mOverallGain;
    *length = sizeof(OverallGain);
    if (valueText)
    {
        valueText[0] = 0;
    }
    return ZAVI_OK;
}

ZAVI_RESULT sendUpdate(ZAVI_DSP_STATE *state, uint32_t phase, void *, void *)
{
    if (phase == kDSPUpdateRelease)
    {
        // The list node lives inside the send, so it has to leave the return's list before the
        // send's memory goes.
        sendOf(state)->detach();
    }
    return ZAVI_OK;
}

ZAVI_DSP_DESCRIPTION gSendDescription;
DSPDescriptionEx gSendDescriptionEx;
DescribeOnce gSendDescribed;

void fillSendDescription()
{
    describeUnit(&gSendDescription, "ZAVI Send", 0x00020000);
    gSendDescription.create = sendCreate;
    gSendDescription.reset = sendReset;
    gSendDescription.process = sendProcess;
    gSendParameters.describeOwnKinds(&gSendDescription);
    gSendDescription.getparameterdata = sendGetData;

    gSendDescriptionEx.mDescription = &gSendDescription;
    gSendDescriptionEx.mObjectSize = sizeof(DSPSend);
    gSendDescriptionEx.mType = ZAVI_DSP_TYPE_SEND;
    gSendDescriptionEx.mUpdateMask = kDSPUpdateRelease;
    gSendDescriptionEx.mUpdate = sendUpdate;
    gSendDescriptionEx.mParameters = &gSendParameters;
    gSendDescriptionEx.mConstruct = constructUnit<DSPSend>;
}
} // namespace

const DSPDescriptionEx *DSPSend::getDescriptionEx()
{
    gSendDescribed.run(fillSendDescription);
    return &gSendDescriptionEx;
}

ZAVI_RESULT DSPSend::create()
{
    setFlag(DSPI_FLAG_UNIT_MARK);
    mState.plugindata = &mParameters;
    gSendParameters.setDefaults(&mParameters);
    mPreviousLevel = mParameters.level;
    mOverallGain = {1.0f, 0.0f};
    mReturnIDSet = kReturnIDInvalid;
    storeRelaxed<DSPReturn *>(mReturn, nullptr);
    mReturnNode.initNode();
    // DSPReturn::command() gets from a list node back to its send through this pointer.
    mReturnNode.setData(this);
    return ZAVI_OK;
}

void DSPSend::runSetReturnCmd(SystemI *, DSPQueueCmd *command)
{
    const SetReturnCmd *record = static_cast<SetReturnCmd *>(command);
    traceFailure(record->send->setReturn(record->id));
}

// Runs on the mixer's side of the queue. An ID for which no return is found disconnects the send,
// just as the invalid ID does.
ZAVI_RESULT DSPSend::setReturn(int32_t id)
{
    DSPReturn *unit = id == kReturnIDInvalid ? nullptr : static_cast<DSPReturn *>(mSystem->findReturn(uint32_t(id)));
    if (unit == mReturn)
    {
        return ZAVI_OK;
    }
    detach();
    if (unit)
    {
        unit->addSend(this);
    }
    // Stored after detach(), which sets the pointer to null.
    storeRelaxed(mReturn, unit);
    return ZAVI_OK;
}

// Also called for a send that has no return, which is why create() initialises the node.
void DSPSend::detach()
{
    mReturnNode.removeNode();
    storeRelaxed<DSPReturn *>(mReturn, nullptr);
}

ZAVI_RESULT DSPSend::process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                             ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length)
{
    // Read once, so that the ramp's target and the level remembered for the next block agree even
    // if the host changes it meanwhile.
    const float level = loadRelaxed(mParameters.level);
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        // The output format is the input's, which the query's output set already holds.
        if (inputsIdle)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        if (!mReturn)
        {
            return ZAVI_ERR_DSP_DONTPROCESS;
        }
        // At level 0 the unit still runs once its previous level is not 0, so that the fade ends.
        return level != 0.0f || mPreviousLevel != 0.0f ? ZAVI_OK : ZAVI_ERR_DSP_DONTPROCESS;
    }

    const uint32_t channels = uint32_t(in->bufferchannels[0]);
    if (DSPReturn *unit = mReturn)
    {
        // With two sends in one block, the first finds a new clock, swaps and has first true; the
        // second finds the clock noted and the back buffer written, so first is false and its
        // signal joins the other.
        bool first = !unit->mBackWritten;
        if (unit->mJob.clockStart() != unit->mLastSwapClock)
        {
            unit->swapIfNewBlock();
            first = true;
        }
        // Has to follow the swap, which clears this mark. In the next block it becomes the front
        // mark that shouldProcess() looks at.
        unit->mBackWritten = true;
        if (unit->mBack)
        {
            // Measured in the return's channels, not the input's, since the mix writes in the
            // return's format.
            if (uint64_t(length) * uint32_t(unit->mChannels) > uint64_t(unit->mBufferSize))
            {
                assertFailed("length * channelcount <= buffersize", __FILE__, __LINE__, "processInternal");
                return ZAVI_ERR_INTERNAL_ERROR;
            }
            // A temporary connection does the level and the change from the input's channel count
            // to the return's; nothing of it outlasts the block, so the ramp's start has to come
            // from mPreviousLevel.
            DSPConnectionI connection;
            // A level set when the last tick was 100 ramps in runs where it is 100 or 101; from
            // 102 on the new level applies from the first sample.
            const bool ramps = mJob.mLastTick - loadRelaxed(mLevelTick) < kLevelRampTicks;
            connection.init(mSystem, ramps ? mPreviousLevel : level);
            if (ramps)
            {
                connection.setMixInternal(kDSPLevelRampSamples, false, level);
            }
            mPreviousLevel = level;
            ZAVI_CHECK(
                connection.mix(unit->mBack, in->buffers[0], false, uint32_t(unit->mChannels), channels, length, first));
        }
    }
    std::memcpy(out->buffers[0], in->buffers[0], sizeof(float) * length * channels);
    return ZAVI_OK;
}

} // namespace ZAVI
