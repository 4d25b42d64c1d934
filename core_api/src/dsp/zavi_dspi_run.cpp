// Running the graph: the clock walk that works out each node's window in the block, one node's
// run (format query, wet/dry, process, meters) and the push of its output into the nodes it
// feeds, by sharing the buffer or mixing through the connection.
#include "dsp/zavi_dspi.h"

#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_fader.h"
#include "dsp/zavi_dsp_metering.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "system/zavi_systemi.h"
#include "zavi_globals.h"
#include "zavi_lock.h"
#include "zavi_memtrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ZAVI
{
namespace
{
// Below this level the prewet counts as silence for the inputs-idle answer.
constexpr float kIdleLevel = 2e-5f;
// A buffer this many ticks old was pushed into a node that then stopped running.
constexpr uint32_t kStaleTicks = 2;
// The speaker mode that stands for two channels without a layout.
constexpr uint32_t kSpeakerModeStereoPair = 1000;

struct Format
{
    uint32_t channels = 0;
    uint32_t speakerMode = 0;
    bool operator==(const Format &) const = default;
};

Format formatOf(const DSPBufferHandle &buffer) { return {buffer.mChannels, buffer.mSpeakerMode}; }

bool isRaw(uint32_t speakerMode) { return speakerMode == ZAVI_SPEAKERMODE_RAW; }

// Fills in what a format leaves open, so that formats given in different terms compare.
Format completed(Format format, uint32_t runMode)
{
    if (format.speakerMode == 0)
    {
        format.speakerMode = format.channels ? uint32_t(speakerModeFromChannels(int32_t(format.channels))) : runMode;
    }
    if (format.speakerMode == kSpeakerModeStereoPair)
    {
        format.channels = 2;
    }
    else if (const int32_t channels = channelsFromSpeakerMode(int32_t(format.speakerMode)); channels > 0)
    {
        format.channels = uint32_t(channels);
    }
    return format;
}

bool formatsAgree(Format a, Format b, uint32_t runMode)
{
    return a == b || completed(a, runMode) == completed(b, runMode);
}

bool hasMatrix(const DSPConnectionI &connection) { return connection.mMixMatrix.hasStorage(); }

// Mixes frames from in to out through a private connection whose level ramps from one value to
// another over the usual 64 samples (at once when they are equal).
void mixLevel(SystemI *system, float *out, const float *in, uint32_t outChannels, uint32_t inChannels, uint32_t frames,
              float from, float to, bool overwrite)
{
    DSPConnectionI connection;
    connection.init(system, from);
    connection.setMixInternal(kDSPLevelRampSamples, false, to);
    connection.mix(out, in, false, outChannels, inChannels, frames, overwrite);
}

// One process call's buffer set over a single buffer.
struct BufferSet
{
    int channels = 0;
    unsigned int mask = 0;
    float *samples = nullptr;
    ZAVI_DSP_BUFFER_SET set = {};

    BufferSet(int count, int bufferChannels, float *buffer, uint32_t speakerMode)
        : channels(bufferChannels), samples(buffer)
    {
        set.numbuffers = count;
        set.bufferchannels = &channels;
        set.buffermasks = &mask;
        set.buffers = buffer ? &samples : nullptr;
        set.speakermode = ZAVI_SPEAKERMODE(speakerMode);
    }
    BufferSet(const BufferSet &) = delete;
    BufferSet &operator=(const BufferSet &) = delete;
};

void reportRunFailure(DSPI *node, ZAVI_RESULT result)
{
    ZAVI::trace(result, __FILE__, __LINE__);
    if (gGlobal && gGlobal->mCallback && (gGlobal->mCallbackMask & ZAVI_CALLBACK_ERROR))
    {
        ZAVI_ERROR_REPORT report = {result, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP, node->handle(), "DSPI::RunJob", ""};
        gGlobal->mCallback(nullptr, ZAVI_CALLBACK_ERROR, &report, nullptr, gGlobal->mUserData);
    }
}
} // namespace

// ---- Clocks ----

ZAVI_RESULT DSPI::runClock(DSPJob *job, DSPJobList *list, DSPJob *parent, uint32_t, uint32_t *offset, uint32_t *length)
{
    if (parent)
    {
        job->mParent = parent;
    }
    else
    {
        parent = job->mParent;
    }
    const uint64_t start = job->clockEnd();
    storeRelaxed(job->mClockStart, start);
    job->mFinished = parent->mFinished;
    if (parent->mIncrement == 0)
    {
        *length = 0;
        job->mIncrement = 0;
    }
    if (*length == 0)
    {
        return ZAVI_OK;
    }
    job->mIncrement =
        uint32_t(std::min<uint64_t>((uint64_t(job->mPitch) * parent->mIncrement) >> kDSPClockShift, UINT32_MAX));

    // Delays are in the parent's clock. A pending one keeps the list rebuilding, so that these
    // windows are worked out by the full walk in every block until it is cleared.
    uint64_t skipped = 0;
    if (job->mDelayedStart)
    {
        if (job->mDelayedStart >= parent->clockStart())
        {
            skipped = std::min<uint64_t>((job->mDelayedStart - parent->clockStart()) / parent->mIncrement, *length);
            *offset += uint32_t(skipped);
            *length -= uint32_t(skipped);
        }
        list->requestRebuild();
    }
    if (job->mDelayedStop)
    {
        if (job->mDelayedStop < parent->clockEnd())
        {
            if (job->mDelayedStop > parent->clockStart())
            {
                const uint64_t untilStop = (job->mDelayedStop - parent->clockStart()) / parent->mIncrement;
                // A stop that falls before the start leaves nothing to play.
                const uint64_t stopLength = untilStop > skipped ? untilStop - skipped : 0;
                if (!ZAVI_ASSERT((unsigned int)stopLength <= *length))
                {
                    return ZAVI_ERR_INTERNAL_ERROR;
                }
                *length = uint32_t(stopLength);
            }
            else
            {
                *length = 0;
            }
            if (job->mStopAtEnd)
            {
                job->mFinished = true;
            }
        }
        list->requestRebuild();
    }
    storeRelaxed(job->mClockEnd, start + uint64_t(*length) * job->mIncrement);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::runClockTree(DSPJob *job, DSPJobList *list, DSPJob *parent, uint32_t blockLength, uint32_t offset,
                               uint32_t length, uint32_t tick)
{
    if (job->mLastTick == tick)
    {
        return ZAVI_OK; // reached already in this walk
    }
    DSPI *node = job->mOwner;
    if (node->hasFlag(DSPI_FLAG_RESTING))
    {
        // A resting source, or a fader resting with it, is worked out from its parent's clock,
        // which a delay or an end of the parent would cut short: it joins the blocks again then,
        // as it was, and otherwise stays out of them with all below it.
        if (!parent->mDelayedStart && !parent->mDelayedStop && !parent->mFinished)
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(node->settleRest(true, true));
    }
    uint32_t windowLength = node->hasFlag(DSPI_FLAG_ACTIVE) ? length : 0;
    ZAVI_CHECK(runClock(job, list, parent, blockLength, &offset, &windowLength));
    job->mOffset = uint16_t(offset);
    job->mLength = uint16_t(windowLength);
    node->updateEachBlock(true);
    if (windowLength == 0 && !job->mFinished)
    {
        return ZAVI_OK; // nothing reached only through this node runs in this block
    }
    storeRelaxed(job->mLastTick, tick);

    if (job->mSingleInput)
    {
        ZAVI_CHECK(runClockTree(&job->mSingleInput->mJob, list, job, blockLength, job->mOffset, job->mLength, tick));
    }
    else
    {
        // A group may sum thousands of channels, most of them virtual and resting: the walk goes
        // over the links that are awake, and over all of them when none rests or when this job's
        // delay or end wakes the resting ones.
        const bool all = job->mRestingInputs == 0 || job->mDelayedStart || job->mDelayedStop || job->mFinished;
        const LinkedListNode &head = all ? job->mInputListHead : job->mAwakeInputHead;
        for (const LinkedListNode *link = head.getNext(); link != &head; link = link->getNext())
        {
            const DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
            DSPJob *input = &connection->mInputUnit->mJob;
            // Among thousands of channels the links and units are seldom in the cache: while the
            // walk goes down this link, the next one's input unit comes in, and the node after it
            // with the fields that follow it (its flags and input unit), asked for one link
            // ahead in the same way.
            const LinkedListNode *next = link->getNext();
            if (next != &head)
            {
                const LinkedListNode *after = next->getNext();
                prefetchRange(after, after + 2);
                const DSPI *nextInput = next->getDataAs<DSPConnectionI>()->mInputUnit;
                prefetchRange(nextInput, nextInput + 1);
            }
            if (connection->mFlags & kDSPConnectionSend)
            {
                ZAVI_CHECK(addSendSubtree(input, list, blockLength, job->mOffset, job->mLength, tick));
            }
            else
            {
                ZAVI_CHECK(runClockTree(input, list, job, blockLength, job->mOffset, job->mLength, tick));
            }
        }
    }
    if (node->mDescription.mObjectSize == 0)
    {
        return ZAVI_OK;
    }
    if (!node->hasFlag(DSPI_FLAG_IN_JOB_LIST))
    {
        ZAVI_CHECK(list->addJob(job));
    }
    if (node->changeFlag(DSPI_FLAG_VISITED, true))
    {
        list->mMarked++;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::addSendSubtree(DSPJob *job, DSPJobList *list, uint32_t blockLength, uint32_t offset, uint32_t length,
                                 uint32_t tick)
{
    DSPI *node = job->mOwner;
    if (job->mLastTick == tick || node->hasFlag(DSPI_FLAG_SEND_VISITED) || !node->hasFlag(DSPI_FLAG_ACTIVE))
    {
        return ZAVI_OK;
    }
    node->setFlag(DSPI_FLAG_SEND_VISITED);
    ZAVI_RESULT result = ZAVI_OK;
    if (job->mSingleInput)
    {
        result = addSendSubtree(&job->mSingleInput->mJob, list, blockLength, offset, length, tick);
    }
    else
    {
        for (LinkedListNode *link = job->mInputListHead.getNext(); link != &job->mInputListHead && result == ZAVI_OK;
             link = link->getNext())
        {
            result = addSendSubtree(&link->getDataAs<DSPConnectionI>()->mInputUnit->mJob, list, blockLength, offset,
                                    length, tick);
        }
    }
    if (result != ZAVI_OK)
    {
        // A failed walk clears the marks of listed nodes only; this one is not listed yet.
        if (!node->hasFlag(DSPI_FLAG_IN_JOB_LIST))
        {
            node->clearFlag(DSPI_FLAG_SEND_VISITED);
        }
        return ZAVI_TRACE(result);
    }
    if (node->mDescription.mObjectSize != 0 && !node->hasFlag(DSPI_FLAG_IN_JOB_LIST))
    {
        ZAVI_CHECK(list->addJob(job));
    }
    return ZAVI_OK;
}

void DSPI::callEachBlockUpdate(bool report)
{
    // Every channel's fader is updated in every block, and nearly always it only follows its
    // clock source: that is done here, without the call through its description.
    if (mDescription.mUpdate == DSPFader::updateCallback && static_cast<DSPFader *>(this)->followClockIfSettled())
    {
        return;
    }
    ZAVI_RESULT result = ZAVI_OK;
    {
        TrackingOwnerScope owner(trackingOwner(), false);
        result = callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    }
    if (report && !ZAVI_ASSERT(result == ZAVI_OK))
    {
        reportRunFailure(this, result);
    }
}

// ---- Formats ----

bool DSPI::inputFormat(const DSPBufferHandle &buffer, int32_t summedInputs, uint32_t runMode, uint32_t *channels,
                       uint32_t *speakerMode) const
{
    if (const uint16_t forced = forcedChannels())
    {
        *channels = forced;
        *speakerMode = uint32_t(forcedSpeakerMode());
    }
    else if (!buffer.empty())
    {
        *channels = buffer.mChannels;
        *speakerMode = buffer.mSpeakerMode;
    }
    else if (summedInputs >= 2)
    {
        *speakerMode = runMode ? runMode : uint32_t(mSystem->mSpeakerMode);
        *channels = uint32_t(std::max(0, mSystem->channelsOfMode(int32_t(*speakerMode))));
    }
    else
    {
        return false;
    }
    ZAVI_ASSERT(*channels);
    return true;
}

ZAVI_RESULT DSPI::getOutputChannelFormatInternal(uint32_t inChannels, uint32_t inSpeakerMode, uint32_t *outChannels,
                                                 uint32_t *outSpeakerMode, ZAVI_RESULT *queryResult)
{
    const ZAVI_DSP_DESCRIPTION *description = mDescription.mDescription;
    if (inChannels == 0 && inSpeakerMode == 0)
    {
        const bool takesInput = !description || description->numinputbuffers > 0 || description->read ||
                                mDescription.mType == kDSPTypeResampler;
        if (takesInput && !inputFormat(mBuffer, mNumInputs - mNumSidechainInputs, 0, &inChannels, &inSpeakerMode))
        {
            inChannels = mLastChannels ? mLastChannels : 1;
            inSpeakerMode = mLastChannels ? 0 : ZAVI_SPEAKERMODE_MONO;
        }
    }

    ZAVI_RESULT result = ZAVI_ERR_DSP_DONTPROCESS;
    *outChannels = inChannels;
    *outSpeakerMode = inSpeakerMode;
    if (mProcess && !hasFlag(DSPI_FLAG_BYPASS))
    {
        BufferSet in(description ? description->numinputbuffers : 1, int(inChannels), nullptr, inSpeakerMode);
        BufferSet out(description ? description->numoutputbuffers : 1, int(inChannels), nullptr, inSpeakerMode);
        bindState();
        if (queryResult)
        {
            const bool idle =
                (mBuffer.empty() && mSidechainBuffer.empty()) ||
                (std::fabs(mWetDryTarget.prewet) < kIdleLevel && mWetDryTarget.prewet == mWetDryCurrent.prewet);
            result = mProcess(&mState, mJob.mLength, &in.set, &out.set, idle, ZAVI_DSP_PROCESS_QUERY);
        }
        else
        {
            result = mProcess(&mState, 0, &in.set, &out.set, false, ZAVI_DSP_PROCESS_QUERY);
        }
        ZAVI_ASSERT(result == ZAVI_OK || result == ZAVI_ERR_DSP_DONTPROCESS || result == ZAVI_ERR_DSP_SILENCE);
        *outChannels = uint32_t(std::clamp(out.channels, 0, int(ZAVI_MAX_CHANNEL_WIDTH)));
        *outSpeakerMode = uint32_t(out.set.speakermode);
    }
    if (queryResult)
    {
        *queryResult = result;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getOutputChannelFormat(unsigned int, int inChannels, ZAVI_SPEAKERMODE inSpeakerMode,
                                         unsigned int *outMask, int *outChannels, ZAVI_SPEAKERMODE *outSpeakerMode)
{
    if (outMask)
    {
        *outMask = 0;
    }
    if (mDescription.callsUpdate(kDSPUpdateEachBlock))
    {
        mSystem->lockDSPQueueAndSources();
        {
            TrackingOwnerScope owner(trackingOwner(), false);
            callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
        }
        mSystem->unlockDSPQueueAndSources();
    }
    uint32_t channels = 0;
    uint32_t speakerMode = 0;
    ZAVI_CHECK(getOutputChannelFormatInternal(uint32_t(std::max(inChannels, 0)), uint32_t(inSpeakerMode), &channels,
                                              &speakerMode, nullptr));
    if (outChannels)
    {
        *outChannels = int(channels);
    }
    if (outSpeakerMode)
    {
        *outSpeakerMode = ZAVI_SPEAKERMODE(speakerMode);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPI::shouldIProcessDefault(ZAVI_DSP_STATE *state, ZAVI_BOOL inputsIdle, unsigned int length,
                                                  unsigned int, int, ZAVI_SPEAKERMODE)
{
    DSPI *node = fromState(state);
    if (!ZAVI_ASSERT(node))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!inputsIdle)
    {
        node->mTailSamples = node->mSystem->mDSPBlockSize;
        return ZAVI_OK;
    }
    if (node->mTailSamples == 0)
    {
        return ZAVI_ERR_DSP_SILENCE;
    }
    node->mTailSamples -= std::min(node->mTailSamples, length);
    return ZAVI_OK;
}

// ---- One node's run ----

void DSPI::meter(int half, const DSPBufferHandle &buffer, uint32_t blockLength)
{
    if (!mMeteringContext || !mMeteringContext->half[half].enabled)
    {
        return;
    }
    LockScope lock(mSystem->crit(Lock::Metering));
    mMeteringContext->half[half].add(buffer.get(), buffer.mChannels, blockLength, mJob.mLastTick);
}

namespace
{
// What one node's run carries from step to step: the block, the output format, the wet/dry
// ramps and what the run reports.
struct DSPRun
{
    uint32_t blockLength = 0;
    uint32_t tick = 0;
    uint32_t outChannels = 0;
    uint32_t outMode = 0;
    DSPWetDry target;
    DSPWetDry current;
    bool prewetRamps = false;
    bool postwetRamps = false;
    bool dryOn = false;
    bool silent = false;
    uint32_t start = 0;  // frame at which a generator's window starts
    uint32_t length = 0; // frames the node's output covers
    ZAVI_RESULT processResult = ZAVI_OK;
};

// The end of a run: the wet/dry levels reached their targets and the output had this width.
// Both are written only on a change, as most nodes settle and the host reads fields beside
// them in every update.
void settleRun(DSPI &node, uint32_t channels)
{
    if (!(node.mWetDryCurrent == node.mWetDryTarget))
    {
        node.mWetDryCurrent = node.mWetDryTarget;
    }
    if (node.mLastChannels != channels)
    {
        node.mLastChannels = channels;
    }
}

// A buffer pushed in a block that the node then missed is dropped.
void releaseStaleBuffers(DSPI &node, uint32_t tick)
{
    if (!node.mBuffer.empty() && tick - node.mBuffer.mTick >= kStaleTicks)
    {
        node.mBuffer.release();
    }
    if (!node.mSidechainBuffer.empty() && tick - node.mSidechainBuffer.mTick >= kStaleTicks)
    {
        node.mSidechainBuffer.release();
    }
}

ZAVI_RESULT passUnprocessed(DSPI &node, DSPRun &run, ZAVI_RESULT query)
{
    // The unit does not run: its input passes (ZAVI_ERR_DSP_DONTPROCESS) or is dropped
    // (ZAVI_ERR_DSP_SILENCE), weighted by the wet/dry levels when they are not at rest.
    if (!(run.prewetRamps || run.postwetRamps || run.dryOn) || node.mBuffer.empty())
    {
        return ZAVI_OK;
    }
    DSPWetDry &target = run.target;
    DSPWetDry &current = run.current;
    if (query == ZAVI_ERR_DSP_SILENCE)
    {
        target.postwet = current.postwet = 0.0f;
    }
    DSPBufferHandle weighted;
    ZAVI_CHECK(
        weighted.alloc(&node.mSystem->mDSPBuffers, run.tick, node.mBuffer.mChannels, node.mBuffer.mSpeakerMode, false));
    mixLevel(node.mSystem, weighted.get(), node.mBuffer.get(), node.mBuffer.mChannels, node.mBuffer.mChannels,
             run.blockLength, current.prewet * current.postwet + current.dry,
             target.prewet * target.postwet + target.dry, true);
    node.mBuffer.moveFrom(weighted);
    settleRun(node, node.mBuffer.mChannels);
    run.silent = false;
    return ZAVI_OK;
}

void runEmulated(DSPI &node, DSPRun &run)
{
    // A virtual channel's emulated unit only moves its position on and writes nothing: it gets
    // no block to write into, and its output is silence.
    BufferSet in(0, 0, nullptr, 0);
    BufferSet out(1, int(run.outChannels), nullptr, run.outMode);
    node.bindState();
    run.processResult =
        node.mProcess(&node.mState, node.mJob.mLength, &in.set, &out.set, false, ZAVI_DSP_PROCESS_PERFORM);
    if (run.processResult != ZAVI_OK && run.processResult != ZAVI_ERR_DSP_SILENCE)
    {
        reportRunFailure(&node, run.processResult);
    }
    settleRun(node, run.outChannels);
    run.silent = true;
    DSPEmulated::rest(static_cast<DSPSource *>(&node), run.blockLength);
}

void releaseSidechain(DSPI &node)
{
    node.mSidechainBuffer.release();
    node.mState.sidechaindata = nullptr;
    node.mState.sidechainchannels = 0;
}

// One process call over input into output; gives the channels the unit says it wrote.
int perform(DSPI &node, DSPRun &run, const DSPBufferHandle &input, float *output)
{
    const ZAVI_DSP_DESCRIPTION *description = node.mDescription.mDescription;
    BufferSet in(description ? description->numinputbuffers : 1, int(input.mChannels), input.get(), input.mSpeakerMode);
    BufferSet out(1, int(run.outChannels), output, run.outMode);
    node.bindState();
    run.processResult = node.mProcess(&node.mState, run.length, &in.set, &out.set, false, ZAVI_DSP_PROCESS_PERFORM);
    return out.channels;
}

// A fader's run straight into the sum of the node it feeds, which ends the node's run.
void addFaderToSum(DSPI &node, DSPRun &run, const DSPBufferHandle &input, DSPFader *fader, float *sum)
{
    fader->mAddsToOutput = true;
    perform(node, run, input, sum);
    // The fader's perform step only fails, never reports silence: the sum now holds this input,
    // and nothing is left to push.
    fader->mAddsToOutput = false;
    if (run.processResult != ZAVI_OK)
    {
        reportRunFailure(&node, run.processResult);
    }
    settleRun(node, run.outChannels);
    releaseSidechain(node);
    node.mBuffer.release();
    node.settleFlags(DSPI_FLAG_IDLE | DSPI_FLAG_OUTPUT_READY | DSPI_FLAG_BUILD_MARKS, false);
    node.mJob.mOffset = 0;
    node.mJob.mLength = 0;
}

// Silence or the end of a source leaves the dry signal, or silences the output; a failure is
// reported.
void reportProcessResult(DSPI &node, DSPRun &run)
{
    if (run.processResult == ZAVI_ERR_DSP_SILENCE || run.processResult == ZAVI_ERR_FILE_EOF)
    {
        if (run.dryOn)
        {
            run.target.postwet = run.current.postwet = 0.0f; // only the dry signal remains
        }
        else
        {
            run.silent = true;
        }
    }
    else if (run.processResult != ZAVI_OK)
    {
        ZAVI_ASSERT(run.processResult == ZAVI_OK);
        reportRunFailure(&node, run.processResult);
    }
}

void placeGeneratorWindow(DSPI &node, DSPRun &run, float *samples)
{
    // A generator wrote its window from frame 0; it belongs at the window's offset.
    const uint32_t channels = run.outChannels;
    run.start = node.mJob.mOffset;
    if (run.start > 0)
    {
        std::memmove(samples + size_t(run.start) * channels, samples, size_t(run.length) * channels * sizeof(float));
        std::memset(samples, 0, size_t(run.start) * channels * sizeof(float));
    }
    const uint32_t end = std::min(run.start + run.length, run.blockLength);
    std::memset(samples + size_t(end) * channels, 0, size_t(run.blockLength - end) * channels * sizeof(float));
}

// The postwet ramp over the window the node wrote, and the dry input added under it.
ZAVI_RESULT applyPostwetAndDry(DSPI &node, DSPRun &run, float *window)
{
    const DSPWetDry &target = run.target;
    const DSPWetDry &current = run.current;
    const uint32_t channels = run.outChannels;
    if (run.postwetRamps)
    {
        DSPBufferHandle copy;
        ZAVI_CHECK(copy.alloc(&node.mSystem->mDSPBuffers, run.tick, channels, run.outMode, false));
        std::memcpy(copy.get(), window, size_t(run.length) * channels * sizeof(float));
        mixLevel(node.mSystem, window, copy.get(), channels, channels, run.length, current.postwet, target.postwet,
                 true);
    }
    if (run.dryOn && !node.mBuffer.empty())
    {
        mixLevel(node.mSystem, window, node.mBuffer.get() + size_t(run.start) * node.mBuffer.mChannels, channels,
                 node.mBuffer.mChannels, run.length, current.dry, target.dry, false);
    }
    if (target.postwet == 0.0f && current.postwet == 0.0f)
    {
        run.silent = run.silent || (target.dry == 0.0f && current.dry == 0.0f);
    }
    return ZAVI_OK;
}

// The link from a voice's source to its fader passes the source's block on as it stands.
bool passesAsItStands(const DSPConnectionI &link)
{
    return !hasMatrix(link) && link.mVolume == 1.0f && link.mVolumeCurrent == 1.0f && link.mRampRequest == 0 &&
           link.mRampSamples == 0;
}

// A plain voice's source and fader in one pass: the source's frames go through the fader's
// fixed gains straight into the sum that the fader's output would be added to, without a block
// of their own, and both units end their block as their own runs would have (the source's
// clock, position, loops and end, the fader's gain and marks). False, with nothing done, when
// anything in the chain asks for the general way in this block: a meter, a wet/dry level, a
// bypass, a buffer already there, a window of the fader's own, a fade point or a ramp, a sum
// not yet begun.
bool runVoice(DSPI &node, DSPRun &run, DSPFader &fader)
{
    constexpr uint32_t kGeneralFlags = DSPI_FLAG_BYPASS | DSPI_FLAG_OUTPUT_READY | DSPI_FLAG_WANTS_SIDECHAIN;
    constexpr DSPWetDry kAtRest;
    const DSPJob &window = node.mJob;
    const bool plain =
        !run.prewetRamps && !run.postwetRamps && !run.dryOn && ((node.flags() | fader.flags()) & kGeneralFlags) == 0 &&
        node.mBuffer.empty() && node.mSidechainBuffer.empty() && fader.mBuffer.empty() &&
        fader.mSidechainBuffer.empty() && !node.metered() && !fader.metered() && fader.mWetDryTarget == kAtRest &&
        fader.mWetDryCurrent == kAtRest && fader.forcedChannels() == 0 && fader.mJob.mLastTick == run.tick &&
        window.mLength > 0 && window.mOffset == fader.mJob.mOffset && window.mLength == fader.mJob.mLength &&
        uint32_t(window.mOffset) + window.mLength <= run.blockLength && run.outChannels > 0 &&
        run.outChannels <= uint32_t(kMixMaxChannels) &&
        passesAsItStands(*node.mOutputListHead.getNext()->getDataAs<DSPConnectionI>());
    if (!plain || !fader.mConnection || !fader.mConnection->mMixMatrix.hasStorage())
    {
        return false;
    }
    const auto sumChannels = uint32_t(fader.mConnection->mMixMatrix.numout());
    DSPBufferHandle *sum = fader.plainSumTarget(run.tick, sumChannels);
    DSPSpread spread;
    if (!sum || !fader.spreadBlock(run.outChannels, sumChannels, &spread))
    {
        return false;
    }
    spread.sum = sum->get() + size_t(window.mOffset) * sumChannels;
    run.length = window.mLength;
    node.bindState();
    fader.bindState();
    run.processResult = DSPWaveTable::spread(static_cast<DSPSource *>(&node), spread, run.length);
    // The source never answers silence or the end in its perform step: its frames are in the sum.
    ZAVI_ASSERT(run.processResult != ZAVI_ERR_DSP_SILENCE && run.processResult != ZAVI_ERR_FILE_EOF);
    if (run.processResult != ZAVI_OK)
    {
        reportRunFailure(&node, run.processResult);
    }

    for (DSPI *unit : {&node, static_cast<DSPI *>(&fader)})
    {
        settleRun(*unit, unit == &node ? run.outChannels : sumChannels);
        releaseSidechain(*unit);
        unit->settleFlags(DSPI_FLAG_IDLE | DSPI_FLAG_OUTPUT_READY | DSPI_FLAG_BUILD_MARKS, false);
        unit->mJob.mOffset = 0;
        unit->mJob.mLength = 0;
    }
    return true;
}

// A unit that runs: its buffers, the prewet level, the process call and the wet/dry mix, leaving
// the output in the node's buffer to push; added says a fader put it straight into its target.
ZAVI_RESULT runUnit(DSPI &node, DSPRun &run, bool *added)
{
    DSPBufferPool *pool = &node.mSystem->mDSPBuffers;
    const ZAVI_DSP_DESCRIPTION *description = node.mDescription.mDescription;
    const bool takesInput = !description || description->numinputbuffers > 0;
    if (takesInput && node.mBuffer.empty())
    {
        ZAVI_CHECK(node.mBuffer.alloc(pool, run.tick, run.outChannels, run.outMode, true));
    }
    // A fader adds straight into the sum its one output would be added to: the same sums,
    // without a block of its own and a second pass over it.
    DSPFader *adding = nullptr;
    DSPBufferHandle *sum = nullptr;
    if (node.mProcess && node.mDescription.mType == ZAVI_DSP_TYPE_FADER && !run.postwetRamps && !run.dryOn)
    {
        sum = node.plainSumTarget(run.tick, run.outChannels);
        adding = sum ? static_cast<DSPFader *>(&node) : nullptr;
    }
    DSPBufferHandle output;
    if (!adding)
    {
        ZAVI_CHECK(output.alloc(pool, run.tick, run.outChannels, run.outMode, false));
    }
    if (node.hasFlag(DSPI_FLAG_WANTS_SIDECHAIN) && node.mSidechainBuffer.empty())
    {
        ZAVI_CHECK(node.mSidechainBuffer.alloc(pool, run.tick, node.mBuffer.mChannels,
                                               uint32_t(node.forcedSpeakerMode()), true));
    }
    node.mState.sidechaindata = node.mSidechainBuffer.get();
    node.mState.sidechainchannels = int(node.mSidechainBuffer.mChannels);
    if (!takesInput)
    {
        run.length = node.mJob.mLength;
    }

    // The prewet level goes into a buffer of its own: the input may be shared with other nodes,
    // and the dry path needs it unweighted.
    DSPBufferHandle prewet;
    if (run.prewetRamps && !node.mBuffer.empty())
    {
        ZAVI_CHECK(prewet.alloc(pool, run.tick, node.mBuffer.mChannels, node.mBuffer.mSpeakerMode, false));
        mixLevel(node.mSystem, prewet.get(), node.mBuffer.get(), node.mBuffer.mChannels, node.mBuffer.mChannels,
                 run.blockLength, run.current.prewet, run.target.prewet, true);
    }
    const DSPBufferHandle &input = prewet.empty() ? node.mBuffer : prewet;

    if (node.mProcess)
    {
        if (adding)
        {
            addFaderToSum(node, run, input, adding, sum->get());
            *added = true;
            return ZAVI_OK;
        }
        const int written = perform(node, run, input, output.get());
        reportProcessResult(node, run);
        if (description && description->read && written > 0 && uint32_t(written) <= pool->channelLimit())
        {
            run.outChannels = uint32_t(written);
            output.mChannels = run.outChannels;
        }
    }

    if (!takesInput)
    {
        placeGeneratorWindow(node, run, output.get());
    }
    ZAVI_CHECK(applyPostwetAndDry(node, run, output.get() + size_t(run.start) * run.outChannels));

    settleRun(node, run.outChannels);
    releaseSidechain(node);
    node.mBuffer.moveFrom(output);
    node.setFlag(DSPI_FLAG_OUTPUT_READY);
    return ZAVI_OK;
}
} // namespace

// The lists that run a unit check once per block that the mixer's locks are held.
bool DSPI::isPlainVoice(const DSPI &source, const DSPI &fader)
{
    constexpr uint32_t kNotPlain = kDSPConnectionSidechain | kDSPConnectionSend | kDSPConnectionUnadded;
    if (source.mDescription.mType != kDSPTypeWaveTable || source.mProcess != DSPWaveTable::process ||
        fader.mDescription.mType != ZAVI_DSP_TYPE_FADER || fader.mProcess != DSPFader::processCallback ||
        source.mNumOutputs != 1 || fader.mNumInputs != 1 || fader.mNumOutputs != 1 ||
        fader.mJob.mSingleInput != &source || source.mOutputListHead.isEmpty() || fader.mOutputListHead.isEmpty())
    {
        return false;
    }
    const DSPConnectionI *link = source.mOutputListHead.getNext()->getDataAs<DSPConnectionI>();
    const DSPConnectionI *out = fader.mOutputListHead.getNext()->getDataAs<DSPConnectionI>();
    return link->mOutputUnit == &fader && (link->mFlags & kNotPlain) == 0 && (out->mFlags & kNotPlain) == 0;
}

ZAVI_RESULT DSPI::runJob(uint32_t blockLength, uint32_t speakerMode, uint32_t, uint32_t tick, DSPFader *voiceFader,
                         bool *voiceDone)
{
    // What the unit allocates while it runs is its own. A plain voice's block allocates nothing
    // and calls no code of a host's (its error report aside): it names no owner unless it goes
    // the general way.
    const bool voice = voiceFader && mBuffer.empty() && mSidechainBuffer.empty() && !hasFlag(DSPI_FLAG_BYPASS);
    std::optional<TrackingOwnerScope> owner;
    if (!voice)
    {
        owner.emplace(trackingOwner(), false);
        releaseStaleBuffers(*this, tick);
    }

    DSPRun run;
    run.blockLength = blockLength;
    run.tick = tick;
    run.length = blockLength;
    ZAVI_RESULT query = ZAVI_OK;
    if (voice)
    {
        // A plain voice's source is a wave table, which takes no input: its own query says what
        // the general one would, without the buffer sets and the call through its description.
        int channels = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE(0);
        query = DSPWaveTable::query(static_cast<DSPSource *>(this), mJob.mLength, &channels, &mode);
        run.outChannels = uint32_t(std::clamp(channels, 0, int(ZAVI_MAX_CHANNEL_WIDTH)));
        run.outMode = uint32_t(mode);
    }
    else
    {
        ZAVI_CHECK(getOutputChannelFormatInternal(mBuffer.mChannels, mBuffer.mSpeakerMode, &run.outChannels,
                                                  &run.outMode, &query));
    }
    run.silent = query == ZAVI_ERR_DSP_SILENCE;
    meter(DSPMeteringContext::Input, mBuffer, blockLength);

    run.target = mWetDryTarget;
    run.current = mWetDryCurrent;
    run.prewetRamps = run.target.prewet != 1.0f || run.current.prewet != 1.0f;
    run.postwetRamps = run.target.postwet != 1.0f || run.current.postwet != 1.0f;
    run.dryOn = run.target.dry != 0.0f || run.current.dry != 0.0f;

    if (voice && blockLength != 0 && !hasFlag(DSPI_FLAG_OUTPUT_READY) && query == ZAVI_OK &&
        runVoice(*this, run, *voiceFader))
    {
        *voiceDone = true;
        return run.processResult;
    }
    if (!owner)
    {
        owner.emplace(trackingOwner(), false);
    }
    if (blockLength == 0 || hasFlag(DSPI_FLAG_BYPASS) || hasFlag(DSPI_FLAG_OUTPUT_READY))
    {
        // Bypassed: the input goes on as it came.
    }
    else if (query != ZAVI_OK)
    {
        ZAVI_CHECK(passUnprocessed(*this, run, query));
    }
    else if (mDescription.mType == kDSPTypeEmulated && mProcess)
    {
        runEmulated(*this, run);
    }
    else
    {
        bool added = false;
        ZAVI_CHECK(runUnit(*this, run, &added));
        if (added)
        {
            return run.processResult;
        }
    }

    pushOutput(blockLength, speakerMode, tick, run.silent, run.start, run.length);

    settleFlags(DSPI_FLAG_OUTPUT_READY | DSPI_FLAG_BUILD_MARKS, false);
    if (mJob.mSingleInput && mJob.mSingleInput->hasFlag(DSPI_FLAG_RESTING) && mDescription.mType == ZAVI_DSP_TYPE_FADER)
    {
        DSPEmulated::restFader(static_cast<DSPFader *>(this), blockLength);
    }
    mJob.mOffset = 0;
    mJob.mLength = 0;
    return run.processResult;
}

DSPBufferHandle *DSPI::plainSumTarget(uint32_t tick, uint32_t channels)
{
    LinkedListNode *link = mOutputListHead.getNext();
    if (link == &mOutputListHead || link->getNext() != &mOutputListHead ||
        (mMeteringContext && mMeteringContext->half[DSPMeteringContext::Output].enabled))
    {
        return nullptr;
    }
    const DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
    DSPI *unit = connection->mOutputUnit;
    constexpr uint32_t kNotPlain = kDSPConnectionSidechain | kDSPConnectionSend | kDSPConnectionUnadded;
    const bool plain = (connection->mFlags & kNotPlain) == 0 && !hasMatrix(*connection) &&
                       connection->mVolume == 1.0f && connection->mVolumeCurrent == 1.0f &&
                       connection->mRampRequest == 0 && connection->mRampSamples == 0 &&
                       connection->mFadeGain == 1.0f && connection->mFadeRampSamples == 0;
    if (!plain || unit->mJob.mLastTick != tick)
    {
        return nullptr;
    }
    // Only a sum already started, of the same width, held by the target alone.
    DSPBufferHandle *sum = &unit->mBuffer;
    const bool summing =
        !sum->empty() && sum->mChannels == channels && sum->mData->mRefCount == 1 && sum->mData != mBuffer.mData;
    return summing ? sum : nullptr;
}

void DSPI::pushOutput(uint32_t blockLength, uint32_t runMode, uint32_t tick, bool silent, uint32_t start,
                      uint32_t length)
{
    if (silent)
    {
        mBuffer.release();
    }
    meter(DSPMeteringContext::Output, mBuffer, blockLength);
    settleFlags(DSPI_FLAG_IDLE, mBuffer.empty());
    if (mOutputListHead.isEmpty())
    {
        return; // the buffer stays for the graph read
    }

    const Format own = formatOf(mBuffer);
    for (LinkedListNode *link = mOutputListHead.getNext(); link != &mOutputListHead; link = link->getNext())
    {
        DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
        DSPI *unit = connection->mOutputUnit;
        if (unit->mJob.mLastTick != tick)
        {
            continue; // not clocked in this block
        }
        const bool sidechain = (connection->mFlags & kDSPConnectionSidechain) != 0;
        DSPBufferHandle &target = sidechain ? unit->mSidechainBuffer : unit->mBuffer;
        if (mBuffer.empty() || length == 0)
        {
            connection->finishRamp();
            continue;
        }

        Format wanted;
        const int32_t summed = sidechain ? unit->mNumSidechainInputs : unit->mNumInputs - unit->mNumSidechainInputs;
        if (!unit->inputFormat(target, summed, runMode, &wanted.channels, &wanted.speakerMode))
        {
            wanted = hasMatrix(*connection) ? Format{uint32_t(connection->mMixMatrix.numout()), 0} : own;
            if (wanted.channels == 0)
            {
                wanted = unit->mLastChannels ? Format{unit->mLastChannels, 0} : Format{1, ZAVI_SPEAKERMODE_MONO};
            }
        }

        bool overwrite = false;
        if (target.empty())
        {
            if (!hasMatrix(*connection) && connection->mVolume == 1.0f && connection->mVolumeCurrent == 1.0f &&
                unit->mNumInputs <= 1 && formatsAgree(own, wanted, runMode))
            {
                target.shareFrom(mBuffer);
                connection->finishRamp();
                continue;
            }
            const bool whole =
                start == 0 && length >= blockLength &&
                (!hasMatrix(*connection) || uint32_t(connection->mMixMatrix.numout()) == wanted.channels);
            if (target.alloc(&mSystem->mDSPBuffers, tick, wanted.channels, wanted.speakerMode, !whole) != ZAVI_OK)
            {
                continue; // no buffer: this input is missing from the block
            }
            overwrite = whole;
        }
        connection->mix(target.get() + size_t(start) * target.mChannels, mBuffer.get() + size_t(start) * own.channels,
                        isRaw(target.mSpeakerMode) || isRaw(own.speakerMode), target.mChannels, own.channels, length,
                        overwrite);
    }
    mBuffer.release();
}

// ---- Interleaving ----

void DSPI::interleave(const float *const *in, float *out, uint32_t channels, uint32_t length)
{
    ZAVI_ASSERT(in);
    ZAVI_ASSERT(out);
    ZAVI_ASSERT(length < 0x80000000u);
    if (!in || !out)
    {
        return;
    }
    for (uint32_t c = 0; c < channels; c++)
    {
        if (!ZAVI_ASSERT(in[c]))
        {
            continue;
        }
        for (uint32_t frame = 0; frame < length; frame++)
        {
            out[size_t(frame) * channels + c] = in[c][frame];
        }
    }
}

void DSPI::deinterleave(const float *in, float *const *out, uint32_t inChannels, uint32_t outChannels, uint32_t length)
{
    ZAVI_ASSERT(in);
    ZAVI_ASSERT(out);
    ZAVI_ASSERT(length < 0x80000000u);
    if (!in || !out || inChannels == 0 || inChannels > ZAVI_MAX_CHANNEL_WIDTH || outChannels > ZAVI_MAX_CHANNEL_WIDTH)
    {
        return;
    }
    for (uint32_t c = 0; c < outChannels; c++)
    {
        if (!ZAVI_ASSERT(out[c]))
        {
            return;
        }
    }
    if (inChannels == outChannels)
    {
        for (uint32_t frame = 0; frame < length; frame++)
        {
            for (uint32_t c = 0; c < outChannels; c++)
            {
                out[c][frame] = in[size_t(frame) * inChannels + c];
            }
        }
        return;
    }
    float matrix[ZAVI_MAX_CHANNEL_WIDTH][ZAVI_MAX_CHANNEL_WIDTH] = {};
    static_assert(ZAVI_MAX_CHANNEL_WIDTH == kMixMatrixStride, "the working matrix stride");
    DSPConnectionI::buildDefaultMatrix(&matrix[0][0], false, outChannels, inChannels, 1.0f);
    for (uint32_t frame = 0; frame < length; frame++)
    {
        const float *samples = in + size_t(frame) * inChannels;
        for (uint32_t o = 0; o < outChannels; o++)
        {
            float sum = 0.0f;
            for (uint32_t i = 0; i < inChannels; i++)
            {
                sum += matrix[o][i] * samples[i];
            }
            out[o][frame] = sum;
        }
    }
}

} // namespace ZAVI

// ---- The graph read (job list) ----
namespace ZAVI
{
namespace
{
bool profiling(const SystemI *system)
{
    return (system->mFlags & ZAVI_INIT_PROFILE_ENABLE) || (gGlobal && gGlobal->mProfilingSwitch);
}

uint32_t nowUs()
{
    uint32_t us = 0;
    ZAVI_OS_Time_GetUs(&us);
    return us;
}

uint64_t nowTicks()
{
    uint64_t ticks = 0;
    ZAVI_OS_Time_GetTicks(&ticks);
    return ticks;
}

} // namespace

// Integer sums only: a job's ticks become microseconds when someone asks for them, which is
// rarely, while every job of every block is charged. A finished job hands its inclusive ticks on
// through its output links, which its run has just read, so that a node whose standard inputs all
// ran before it in this block sums them without reading each input's link and unit again.
void DSPJobList::recordTime(DSPJob *job, uint64_t ticks, uint32_t tick)
{
    DSPI *node = job->mOwner;
    const uint32_t exclusive = uint32_t(std::min<uint64_t>(ticks, UINT32_MAX));
    uint64_t inclusive = exclusive;
    if (node->mInputTicksTick == tick && node->mInputTicksLinks == node->mNumStandardInputs)
    {
        inclusive += node->mInputTicks;
    }
    else if (node->mNumStandardInputs > 0)
    {
        // Some input did not run before it in this block: its last inclusive ticks count.
        for (LinkedListNode *link = job->mInputListHead.getNext(); link != &job->mInputListHead; link = link->getNext())
        {
            const DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
            if (!(connection->mFlags & (kDSPConnectionSidechain | kDSPConnectionSend)))
            {
                inclusive += connection->mInputUnit->mCPUTicksInclusive;
            }
        }
    }
    node->mCPUTicksExclusive = exclusive;
    node->mCPUTicksInclusive = uint32_t(std::min<uint64_t>(inclusive, UINT32_MAX));
    // Taken: a list that runs the node again in the same tick sums afresh.
    node->mInputTicksTick = tick - 1;
    for (LinkedListNode *link = node->mOutputListHead.getNext(); link != &node->mOutputListHead; link = link->getNext())
    {
        const DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
        DSPI *target = connection->mOutputUnit;
        if (!target || (connection->mFlags & (kDSPConnectionSidechain | kDSPConnectionSend)))
        {
            continue;
        }
        if (target->mInputTicksTick != tick)
        {
            target->mInputTicksTick = tick;
            target->mInputTicks = 0;
            target->mInputTicksLinks = 0;
        }
        target->mInputTicks += node->mCPUTicksInclusive;
        target->mInputTicksLinks++;
    }
}

ZAVI_RESULT DSPJobList::rerunShortOfBuffers(DSPJob *job, uint32_t blockLength, uint32_t speakerMode, uint32_t channels,
                                            uint32_t tick, DSPFader *voiceFader, bool *voiceDone)
{
    DSPBufferPool &pool = mSystem->mDSPBuffers;
    ZAVI_RESULT result = ZAVI_ERR_OUT_OF_MEMORY;
    while (result == ZAVI_ERR_OUT_OF_MEMORY)
    {
        ZAVI_CHECK(mSystem->allocateDSPBuffers());
        const uint32_t shortages = pool.shortages();
        result = job->mOwner->runJob(blockLength, speakerMode, channels, tick, voiceFader, voiceDone);
        if (pool.shortages() == shortages)
        {
            break;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPJobList::read(uint32_t blockLength, uint32_t speakerMode, uint32_t channels, uint32_t tick,
                             DSPBufferHandle *out)
{
    if (!ZAVI_ASSERT(out))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_ASSERT(mSystem->isInMixerThread());
    const bool timed = profiling(mSystem);
    // One counter read a job, where one job's time ends and the next one's begins: the
    // microsecond clock costs several times as much, and is read only at the ends of the block,
    // to learn the counter's rate for the next one.
    const uint32_t startUs = timed ? nowUs() : 0;
    const uint64_t startTicks = timed ? nowTicks() : 0;
    uint64_t mark = startTicks;
    DSPBufferPool *pool = &mSystem->mDSPBuffers;
    int32_t voice = 0;
    for (int32_t i = 0; i < mCount; i++)
    {
        prefetchJobsAhead(mEntries, mCount, i, 1);
        DSPJob *job = mEntries[i];
        DSPI *node = job->mOwner;
        // A timed block times each unit on its own, so its voices go the general way.
        DSPFader *voiceFader = nullptr;
        if (voice < mVoiceCount && mVoices[voice] == i)
        {
            voice++;
            voiceFader = timed ? nullptr : static_cast<DSPFader *>(mEntries[i + 1]->mOwner);
        }
        bool voiceDone = false;
        // Only a pooled buffer that could not be had is worth another run once the pool has grown;
        // a unit's own 38 is its result like any other, which does not stop the read.
        const uint32_t shortages = pool->shortages();
        ZAVI_RESULT result = node->runJob(blockLength, speakerMode, channels, tick, voiceFader, &voiceDone);
        result = result == ZAVI_ERR_OUT_OF_MEMORY && pool->shortages() != shortages
                     ? rerunShortOfBuffers(job, blockLength, speakerMode, channels, tick, voiceFader, &voiceDone)
                     : ZAVI_OK;
        if (result != ZAVI_OK)
        {
            // The jobs that did not run keep no marks into the next build.
            for (int32_t j = i; j < mCount; j++)
            {
                mEntries[j]->mOwner->clearFlag(DSPI_FLAG_BUILD_MARKS | DSPI_FLAG_OUTPUT_READY);
            }
            return ZAVI_TRACE(result);
        }
        // Most runs leave nothing in the node's buffer, and the out handle is as often empty.
        if (!out->empty() || !node->mBuffer.empty())
        {
            out->moveFrom(node->mBuffer);
        }
        if (voiceDone)
        {
            i++; // the fader's block went with its source's
        }
        if (timed)
        {
            const uint64_t now = nowTicks();
            recordTime(job, now > mark ? now - mark : 0, tick);
            mark = now;
        }
    }
    if (timed)
    {
        // A counter that did not move, or a span that went backwards, leaves the rate as it was.
        const uint32_t spanUs = nowUs() - startUs;
        if (mark > startTicks && int32_t(spanUs) > 0)
        {
            mUsPerTick.store(double(spanUs) / double(mark - startTicks), std::memory_order_relaxed);
        }
    }

    if (out->empty())
    {
        ZAVI_CHECK(out->alloc(pool, tick, channels, speakerMode, true));
    }
    if (out->mChannels == channels)
    {
        return ZAVI_OK;
    }
    DSPBufferHandle converted;
    ZAVI_CHECK(converted.alloc(pool, tick, channels, speakerMode, false));
    DSPConnectionI connection;
    connection.init(mSystem, 1.0f);
    connection.mix(converted.get(), out->get(), isRaw(speakerMode) || isRaw(out->mSpeakerMode), channels,
                   out->mChannels, blockLength, true);
    out->moveFrom(converted);
    return ZAVI_OK;
}

} // namespace ZAVI
