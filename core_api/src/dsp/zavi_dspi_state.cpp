// zavi_dspi_state.cpp: the state a host changes while the graph runs: active, bypass, position,
// pitch, delayed start and stop, reset and wet/dry. Host halves keep the copies that the getters
// answer and post a mixer command; the handlers apply the change at the start of the next block.
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "zavi_dsp_connectioni.h"
#include "zavi_dsp_metering.h"
#include "zavi_dspi.h"
#include "zavi_dspi_commands.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
// Wet/dry levels this close to 1 are taken as exactly 1, so that a level at rest stays at rest.
float snapToUnity(float level) { return (level > 0.99999f && level < 1.00001f) ? 1.0f : level; }

} // namespace

void DSPI::markJobList()
{
    if (mSystem)
    {
        mSystem->mJobList.requestRebuild();
    }
}

// ---- Host-side answers ----

ZAVI_RESULT DSPI::getActive(bool *active) const
{
    if (!active)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *active = hasFlag(DSPI_FLAG_ACTIVE_REQUESTED);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getBypass(bool *bypass) const
{
    if (!bypass)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bypass = hasFlag(DSPI_FLAG_BYPASS);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getDelay(uint64_t *start, uint64_t *stop, bool *stopAtEnd)
{
    if (start)
    {
        *start = mJob.mRequestedDelayStart;
    }
    if (stop)
    {
        *stop = mJob.mRequestedDelayStop;
    }
    if (stopAtEnd)
    {
        *stopAtEnd = mJob.mRequestedStopAtEnd;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getWetDryMix(float *prewet, float *postwet, float *dry)
{
    if (prewet)
    {
        *prewet = mWetDryRequested.prewet;
    }
    if (postwet)
    {
        *postwet = mWetDryRequested.postwet;
    }
    if (dry)
    {
        *dry = mWetDryRequested.dry;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getIdle(bool *idle)
{
    if (!idle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *idle = hasFlag(DSPI_FLAG_IDLE);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getPosition(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (hasFlag(DSPI_FLAG_POSITION_PENDING | DSPI_FLAG_TRANSFER_PENDING))
    {
        *position = mCachedPosition;
        return ZAVI_OK;
    }
    return getPositionInternal(position);
}

// ---- Active and bypass ----

ZAVI_RESULT DSPI::setActive(bool active, bool takeLock)
{
    if (hasFlag(DSPI_FLAG_ACTIVE_REQUESTED) == active)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(settleRest(true, false));
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        ZAVI_CHECK(setActiveInternal(active, false));
        changeFlag(DSPI_FLAG_ACTIVE_REQUESTED, active);
        return ZAVI_OK;
    }
    SetActiveCmd command{};
    command.node = this;
    command.active = active;
    if (!takeLock)
    {
        // The caller holds the queue already.
        ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::SetActive, command, false));
        changeFlag(DSPI_FLAG_ACTIVE_REQUESTED, active);
        return ZAVI_OK;
    }
    return postAndKeep(mSystem, DSPQueueCmd::SetActive, command,
                       [&] { changeFlag(DSPI_FLAG_ACTIVE_REQUESTED, active); });
}

ZAVI_RESULT DSPI::setActiveInternal(bool active, bool fromCommand)
{
    if (fromCommand && mSystem)
    {
        ZAVI_ASSERT(mSystem->isInMixerThread());
    }
    if (changeFlag(DSPI_FLAG_ACTIVE, active))
    {
        markJobList();
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setBypass(bool bypass)
{
    ZAVI_CHECK(settleRest(true, false));
    if (changeFlag(DSPI_FLAG_BYPASS, bypass))
    {
        markJobList();
    }
    return ZAVI_OK;
}

// ---- Position and pitch ----

ZAVI_RESULT DSPI::setPosition(uint64_t position, bool seekInputs, bool queued)
{
    ZAVI_CHECK(settleRest(true, false));
    if (queued && !hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        SetPositionCmd command{};
        command.node = this;
        command.position = position;
        command.binding = mSourceBinding.load(std::memory_order_relaxed);
        command.seekInputs = seekInputs;
        return postAndKeep(mSystem, DSPQueueCmd::SetPosition, command, [&] {
            mCachedPosition = position;
            setFlag(DSPI_FLAG_POSITION_PENDING);
        });
    }
    if (seekInputs)
    {
        for (LinkedListNode *link = mJob.mInputListHead.getNext(); link != &mJob.mInputListHead; link = link->getNext())
        {
            DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
            if (connection->mInputUnit)
            {
                ZAVI_CHECK(connection->mInputUnit->setPositionInternal(position));
            }
        }
    }
    return setPositionInternal(position);
}

ZAVI_RESULT DSPI::setPitch(bool queued, float pitch)
{
    if (!(pitch >= 0.0f))
    {
        assertFailed("pitch >= 0", __FILE__, __LINE__, "setPitch");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (pitch > kDSPMaxPitch)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "DSPI", "setPitch",
                 "Extreme pitch being set (%.02f). Possibly because of bad velocity in set3DAttributes call.\n",
                 double(pitch));
        pitch = kDSPMaxPitch;
    }
    if (queued)
    {
        // Channels set their pitch again every update; only a change reaches the mixer.
        if (pitch == mJob.mRequestedPitch)
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(settleRest(true, false));
        if (!hasFlag(DSPI_FLAG_MIXER_SIDE))
        {
            SetPitchCmd command{};
            command.word = std::bit_cast<uint32_t>(pitch);
            command.node = this;
            ZAVI_CHECK(postCommand(mSystem, DSPQueueCmd::SetPitch, command));
            mJob.mRequestedPitch = pitch;
            return ZAVI_OK;
        }
        mJob.mRequestedPitch = pitch;
    }
    const uint32_t fixed = uint32_t(double(pitch) * double(kDSPClockOne));
    if ((mJob.mPitch == 0) != (fixed == 0))
    {
        markJobList();
    }
    mJob.mPitch = fixed;
    return ZAVI_OK;
}

// ---- Delayed start and stop ----

ZAVI_RESULT DSPI::setDelay(uint64_t start, uint64_t stop, bool stopAtEnd)
{
    if (start && stop && stop < start)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (start == mJob.mRequestedDelayStart && stop == mJob.mRequestedDelayStop && stopAtEnd == mJob.mRequestedStopAtEnd)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(settleRest(true, false));
    SetDelayCmd command{};
    command.node = this;
    command.start = start;
    command.stop = stop;
    command.stopAtEnd = stopAtEnd;
    return postAndKeep(mSystem, DSPQueueCmd::SetDelay, command, [&] {
        mJob.mRequestedDelayStart = start;
        mJob.mRequestedDelayStop = stop;
        mJob.mRequestedStopAtEnd = stopAtEnd;
    });
}

ZAVI_RESULT DSPI::setDelayInternal(uint64_t start, uint64_t stop, bool stopAtEnd)
{
    if (start && stop && stop < start)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mJob.mDelayedStart = start;
    mJob.mDelayedStop = stop;
    mJob.mFinished = false;
    mJob.mStopAtEnd = stopAtEnd;
    markJobList();
    return ZAVI_OK;
}

// ---- Reset ----

ZAVI_RESULT DSPI::reset()
{
    ZAVI_CHECK(settleRest(true, false));
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return resetInternal();
    }
    NodeCmd command{};
    command.node = this;
    return postCommand(mSystem, DSPQueueCmd::Reset, command);
}

ZAVI_RESULT DSPI::resetInternal()
{
    if (mMeteringContext && mSystem)
    {
        SystemCritScope metering(mSystem, Lock::Metering);
        for (DSPMeter &half : mMeteringContext->half)
        {
            if (half.enabled)
            {
                std::memset(half.sumSquares, 0, sizeof(half.sumSquares));
                std::memset(half.peaks, 0, sizeof(half.peaks));
                std::memset(&half.reading, 0, sizeof(half.reading));
                half.samples = 0;
            }
        }
    }
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (unit && unit->reset)
    {
        bindState();
        return unit->reset(&mState);
    }
    return ZAVI_OK;
}

// ---- Wet/dry ----

ZAVI_RESULT DSPI::setWetDryMix(bool queued, float prewet, float postwet, float dry)
{
    if (!queued)
    {
        mWetDryTarget = {prewet, postwet, dry};
        return ZAVI_OK;
    }
    if (!allFinite(prewet, postwet, dry))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    const DSPWetDry levels = {snapToUnity(prewet), snapToUnity(postwet), snapToUnity(dry)};
    if (levels == mWetDryRequested)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(settleRest(true, false));
    SetWetDryMixCmd command{};
    command.node = this;
    command.levels = levels;
    return postAndKeep(mSystem, DSPQueueCmd::SetWetDryMix, command, [&] { mWetDryRequested = levels; });
}

// ---- Handlers ----

void DSPI::runUnitUpdateCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<UnitUpdateCmd *>(command);
    traceFailure(record->node->callUpdate(kDSPUpdateDeferred, record, nullptr));
}

void DSPI::runSetPositionCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<SetPositionCmd *>(command);
    if (record->binding == record->node->mSourceBinding.load(std::memory_order_relaxed))
    {
        traceFailure(record->node->setPosition(record->position, record->seekInputs, false));
    }
    record->node->clearFlag(DSPI_FLAG_POSITION_PENDING);
}

void DSPI::runSetActiveCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<SetActiveCmd *>(command);
    record->node->setActiveInternal(record->active, true);
}

void DSPI::runSetDelayCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<SetDelayCmd *>(command);
    record->node->setDelayInternal(record->start, record->stop, record->stopAtEnd);
}

void DSPI::runResetCmd(SystemI *, DSPQueueCmd *command)
{
    traceFailure(static_cast<NodeCmd *>(command)->node->resetInternal());
}

void DSPI::runSetPitchCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<SetPitchCmd *>(command);
    record->node->setPitch(false, std::bit_cast<float>(record->word));
}

void DSPI::runSetWetDryMixCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<SetWetDryMixCmd *>(command);
    record->node->mWetDryTarget = record->levels;
}

} // namespace ZAVI
