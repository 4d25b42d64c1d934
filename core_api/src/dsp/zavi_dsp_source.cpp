// DSP sources: binding to a sound or a unit, finishing, frequency and direction, the loop count
// hand-over and the transfer of a channel from one source to another.
#include "dsp/zavi_dsp_source.h"

#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dspi_commands.h"
#include "system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
ZAVI_RESULT DSPSource::reset()
{
    mMode = 0;
    mPendingLoopCount.store(kSourceNoPendingLoopCount, std::memory_order_relaxed);
    mLength = kSourceNoLength;
    mLoopStart.store(0, std::memory_order_relaxed);
    mLoopLength.store(0, std::memory_order_relaxed);
    mLoopCount = 0;
    mLoopRequestSequence.store(0, std::memory_order_relaxed);
    mLoopAppliedSequence = 0;
    mFinishTick.store(kSourceNotFinished, std::memory_order_relaxed);
    mFrequency = 0.0f;
    mReverse = 0;
    dropPostedFrequency();
    if (mSystem)
    {
        mResamplerMethod = mSystem->mAdvancedSettings.resamplerMethod;
        mOutputRate = float(mSystem->mOutputRate);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::init(DSPI *played)
{
    if (!played)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(setActive(false, true));
    mSound = nullptr;
    mLength = kSourceNoLength;
    mPendingLoopCount.store(kSourceNoPendingLoopCount, std::memory_order_relaxed);
    mFinishTick.store(kSourceNotFinished, std::memory_order_relaxed);
    mPosition = 0;
    mReverse = 0;
    mMode = 0;
    mLoopStart.store(0, std::memory_order_relaxed);
    mLoopLength.store(0, std::memory_order_relaxed);
    mLoopCount = 0;
    mLoopRequestSequence.store(0, std::memory_order_relaxed);
    mLoopAppliedSequence = 0;
    dropPostedFrequency();
    int channels = 0;
    ZAVI_CHECK(played->getChannelFormat(nullptr, &channels, nullptr));
    ZAVI_CHECK(setChannelFormat(0, channels ? channels : 1, ZAVI_SPEAKERMODE_DEFAULT));
    ZAVI_CHECK(setFinished(false, false, false));
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::initFromSound(const DSPSoundData *sound)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(setActive(false, true));
    mSourceBinding.fetch_add(1, std::memory_order_relaxed);
    mSound = sound;
    mPosition = 0;
    mLaps = 0;
    mReverse = 0;
    mMode = sound->mode;
    mLength = sound->length;
    mLoopStart.store(sound->loopStart, std::memory_order_relaxed);
    mLoopLength.store(sound->loopLength, std::memory_order_relaxed);
    mLoopCount = sound->loopCount;
    mLoopRequestSequence.store(0, std::memory_order_relaxed);
    mLoopAppliedSequence = 0;
    dropPostedFrequency();
    mFinishTick.store(kSourceNotFinished, std::memory_order_relaxed);
    mPendingLoopCount.store(kSourceNoPendingLoopCount, std::memory_order_relaxed);
    ZAVI_CHECK(setChannelFormat(0, sound->channels, ZAVI_SPEAKERMODE_DEFAULT));
    ZAVI_CHECK(setFinished(false, false, false));
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::clearOwnerSlot()
{
    if (mOwnerPool)
    {
        mOwnerPool->freeSlot(mPoolIndex);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::setPositionInternal(uint64_t position)
{
    if (sourceFrame(position) > mLength)
    {
        position = sourcePosition(mLength, uint32_t(position & kSourceFractionMask));
    }
    mPosition = position;
    mLaps = 0;
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::getPositionInternal(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = mPosition;
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::setFinished(bool finished, bool immediate, bool lockHeld)
{
    if (!finished)
    {
        mFinishTick.store(kSourceNotFinished);
        return ZAVI_OK;
    }
    if (immediate)
    {
        if (!lockHeld && mSystem && mSystem->crit(Lock::Sources))
        {
            SystemCritScope lock(mSystem, Lock::Sources);
            mFinishTick.store(0);
        }
        else
        {
            mFinishTick.store(0);
        }
        return ZAVI_OK;
    }
    // A finish already pending keeps its tick; a finished source is re-armed to the next one.
    const uint32_t tick = mFinishTick.load();
    if (tick == kSourceNotFinished || tick == 0)
    {
        const bool mixerSide = hasFlag(DSPI_FLAG_MIXER_SIDE) || !mSystem;
        mFinishTick.store(mixerSide ? 0 : mSystem->mDSPTick.load() + 1);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::isFinished(bool *finished)
{
    if (!finished)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool mixerSide = hasFlag(DSPI_FLAG_MIXER_SIDE) || !mSystem;
    const uint32_t tick = mixerSide ? 0 : mSystem->mDSPTick.load();
    *finished = tick >= mFinishTick.load() && !hasFlag(DSPI_FLAG_DISCONNECT_PENDING);
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::setFrequency(float frequency)
{
    if (frequency < 0.0f)
    {
        mReverse = 1;
        mFrequency = -frequency;
        return ZAVI_OK;
    }
    mFrequency = frequency;
    // A bidirectional loop turns the direction itself.
    if (!(mMode & kSourceLoopBidi))
    {
        mReverse = 0;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::getFrequency(float *frequency)
{
    if (!frequency)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    takeOverFrequency();
    *frequency = mReverse ? -mFrequency : mFrequency;
    return ZAVI_OK;
}

ZAVI_RESULT DSPSource::isReadyForReuse(bool *ready)
{
    if (!ready)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *ready = true;
    return ZAVI_OK;
}

void DSPSource::postLoopCount(int32_t loopCount)
{
    mPendingLoopCount.store(loopCount, std::memory_order_relaxed);
    mLoopRequestSequence.fetch_add(1, std::memory_order_release);
}

void DSPSource::takeOverLoopCount()
{
    const uint32_t request = mLoopRequestSequence.load(std::memory_order_acquire);
    const int32_t pending = mPendingLoopCount.load(std::memory_order_relaxed);
    if (pending >= -1 && int32_t(request - mLoopAppliedSequence) > 0)
    {
        mLoopCount = pending;
        mPendingLoopCount.store(kSourceNoPendingLoopCount, std::memory_order_relaxed);
        mLoopAppliedSequence = request;
    }
}

// One poster at a time (see the header), so the sequence moves on by a plain store: a locked
// increment would wait in every update for the line that the mixer reads in every block.
void DSPSource::postFrequency(float frequency)
{
    mPendingFrequency.store(frequency, std::memory_order_relaxed);
    mFrequencyRequestSequence.store(mFrequencyRequestSequence.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_release);
}

void DSPSource::takeOverFrequency()
{
    const uint32_t request = mFrequencyRequestSequence.load(std::memory_order_acquire);
    if (request != mFrequencyAppliedSequence)
    {
        mFrequencyAppliedSequence = request;
        setFrequency(mPendingFrequency.load(std::memory_order_relaxed));
    }
}

void DSPSource::dropPostedFrequency()
{
    mFrequencyAppliedSequence = mFrequencyRequestSequence.load(std::memory_order_acquire);
}

ZAVI_RESULT DSPSource::transferInternal(DSPSource *from, DSPSource *to, bool active)
{
    if (!from || !to)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A source that came to rest again after the host took it back hands over where it stands.
    ZAVI_CHECK(from->bringUpToDate(true, true));
    DSPI *target = nullptr;
    DSPConnectionI *connection = nullptr;
    ZAVI_CHECK(from->getOutput(0, &target, &connection, false, false));
    ZAVI_CHECK(target->disconnectFromInternal(from, connection, false, ZAVI_DSPCONNECTION_TYPE_MAX));
    ZAVI_CHECK(target->addInputInternal(to, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, connection));
    uint64_t position = 0;
    ZAVI_CHECK(from->getPosition(&position));
    ZAVI_CHECK(to->setPosition(position, false, false));
    to->mLaps = from->mLaps;
    float frequency = 0.0f;
    ZAVI_CHECK(from->getFrequency(&frequency));
    ZAVI_CHECK(to->setFrequency(frequency));

    to->mLength = from->mLength;
    to->mLoopStart.store(from->mLoopStart.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to->mLoopLength.store(from->mLoopLength.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to->mLoopCount = from->mLoopCount;
    to->mPendingLoopCount.store(from->mPendingLoopCount.load());
    to->mLoopRequestSequence.store(from->mLoopRequestSequence.load());
    to->mLoopAppliedSequence = from->mLoopAppliedSequence;

    ZAVI_CHECK(to->setActiveInternal(active, true));
    ZAVI_CHECK(from->setActiveInternal(false, true));
    ZAVI_CHECK(from->disconnectAllInternal(false, true, false));
    return from->setFinished(true, true, true);
}

void DSPSource::runTransferCmd(SystemI *, DSPQueueCmd *command)
{
    TransferCmd *record = static_cast<TransferCmd *>(command);
    // A swap asked for by a play that has ended since, whose units went on to play something
    // else (a channel stopped and played again from a callback before the mixer ran), is over:
    // carried out now it would give the new play the old one's length, position and place. The
    // old unit, unless it plays something else too, still leaves the graph as the swap takes it.
    DSPSource *from = record->from;
    const bool fromCurrent = from->mSourceBinding.load(std::memory_order_relaxed) == record->fromBinding;
    if (fromCurrent && record->to->mSourceBinding.load(std::memory_order_relaxed) == record->toBinding)
    {
        traceFailure(transferInternal(from, record->to, record->active));
        return;
    }
    if (!fromCurrent)
    {
        from->clearFlag(DSPI_FLAG_DISCONNECT_PENDING);
        return;
    }
    traceFailure(from->setActiveInternal(false, true));
    traceFailure(from->disconnectAllInternal(false, true, false));
    traceFailure(from->setFinished(true, true, true));
}

} // namespace ZAVI
