// The fader: level, matrix and fade gain of a channel or group through one private connection.
#include "dsp/zavi_dsp_fader.h"

#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_parameters.h"
#include "dsp/zavi_dspi_commands.h"
#include "system/zavi_systemi.h"
#include "zavi_expandingpool.h"
#include "zavi_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
constexpr float kFaderMinDB = -80.0f;
constexpr float kFaderMaxDB = 10.0f;

// Carries plain pointers, so both the fader and the job must still exist when the mixer runs the
// command.
struct SetClockReferenceCmd : DSPQueueCmd
{
    DSPFader *fader;
    DSPJob *job;
};

struct ResetFaderStateCmd : DSPQueueCmd
{
    DSPFader *fader;
};

// The cast is unchecked. It holds because mConstruct in the description builds a DSPFader for the
// units whose callbacks come here.
DSPFader *faderOf(ZAVI_DSP_STATE *state) { return static_cast<DSPFader *>(DSPI::fromState(state)); }

DSPFadePoint *pointOf(LinkedListNode *link) { return link->getDataAs<DSPFadePoint>(); }

// A free point of the system's, its link naming it; the caller has seen that one is free.
DSPFadePoint *takePoint(FreeList<DSPFadePoint> &points)
{
    DSPFadePoint *point = points.take();
    point->link.setData(point);
    return point;
}

// The gain in dB changed: the level of the private connection follows, and so does the record
// that the overall gain parameter reports (whose own setter changes nothing).
ZAVI_RESULT gainChanged(ZAVI_DSP_STATE *state, int index)
{
    DSPFader *fader = faderOf(state);
    const float linear = decibelsToGain(loadRelaxed(fader->mParameters.gainDB));
    // The host's setter runs this while the update reads the record as the chain's gain.
    storeRelaxed(fader->mParameters.overallGain.lineargain, linear);
    storeRelaxed(fader->mParameters.overallGain.additivegain, 0.0f);
    // Both parameters share this setter. A write to the overall gain ends here, after the record
    // was rebuilt from gainDB, so whatever the host wrote there is replaced and the level is not
    // touched.
    if (index != kFaderGain)
    {
        return ZAVI_OK;
    }
    // A fader marked as mixer side changes its connection at once; for others the change is
    // posted, because the mixer thread owns the current level.
    return fader->setMix(kFadeRampSamples, !fader->hasFlag(DSPI_FLAG_MIXER_SIDE), false, linear);
}

// Being constinit, the list is ready before the dynamic initialisers below run. They then run in
// the order they are written: gFaderDescription uses this list, and gFaderDescriptionEx points to
// both.
constinit DSPParameterList<kFaderParameterCount> gFaderParameters({
    floatParameter("Gain", "dB", "Gain in dB", kFaderMinDB, kFaderMaxDB, 0.0f, offsetof(DSPFaderParameters, gainDB),
                   "%.02f", gainChanged),
    dataParameter("Overall Gain", "", "Overall Gain", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN,
                  offsetof(DSPFaderParameters, overallGain), sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN), gainChanged),
});

ZAVI_DSP_DESCRIPTION makeDescription()
{
    ZAVI_DSP_DESCRIPTION description;
    describeUnit(&description, "ZAVI Fader", 0x00020000);
    description.create = DSPFader::createCallback;
    description.release = DSPFader::releaseCallback;
    description.reset = DSPFader::resetCallback;
    description.process = DSPFader::processCallback;
    gFaderParameters.describe(&description);
    return description;
}

ZAVI_DSP_DESCRIPTION gFaderDescription = makeDescription();

DSPDescriptionEx makeDescriptionEx()
{
    DSPDescriptionEx ex;
    ex.mDescription = &gFaderDescription;
    ex.mObjectSize = sizeof(DSPFader);
    ex.mType = ZAVI_DSP_TYPE_FADER;
    ex.mUpdateMask = kDSPUpdateEachBlock;
    ex.mUpdate = DSPFader::updateCallback;
    ex.mParameters = &gFaderParameters;
    ex.mConstruct = [](void *memory) -> DSPI * { return new (memory) DSPFader(); };
    return ex;
}

const DSPDescriptionEx gFaderDescriptionEx = makeDescriptionEx();

// Linear interpolation between two cached points, at pos, clamped to the segment.
float between(float a, float b, int64_t offsetA, int64_t offsetB, int64_t pos)
{
    // Two points on the same frame form no slope; the later one wins and the division by zero is
    // avoided. Otherwise, from 0 at offset 0 to 1 at offset 64, position 16 gives 0.25.
    if (offsetB <= offsetA)
    {
        return b;
    }
    const float t = std::clamp(float(pos - offsetA) / float(offsetB - offsetA), 0.0f, 1.0f);
    return a + (b - a) * t;
}
} // namespace

// mPoints is the ring's head and not a point. Walks over the points stop when they are back at it,
// so it must be linked to itself before the first use.
DSPFader::DSPFader() { mPoints.initNode(); }

const DSPDescriptionEx *DSPFader::getDescriptionEx() { return &gFaderDescriptionEx; }

// ---- Clocks ----

uint64_t DSPFader::clockIncrement() const
{
    const DSPJob *source = mClockSource ? mClockSource : &mJob;
    // An increment of 0 reads as 1, since offsetOf divides by the result.
    return source->mIncrement ? source->mIncrement : 1;
}

// The zero that fade offsets are measured from: the start of the source's clock window, or the
// fader's own delayed start where that is later.
uint64_t DSPFader::now() const
{
    const DSPJob *source = mClockSource ? mClockSource : &mJob;
    return std::max(source->clockStart(), mJob.mDelayedStart);
}

// Frames from now() to the clock, negative for the past. The clocks are unsigned, so the smaller
// is taken from the larger and the sign added afterwards. With start 1000 and increment 4, clock
// 1100 gives 25 and 900 gives -25. The division drops fractions, so 998 gives 0: a clock counts as
// passed once it is a whole frame behind.
int64_t DSPFader::offsetOf(uint64_t clock) const
{
    const uint64_t start = now();
    const uint64_t inc = clockIncrement();
    // A clock that moves one a frame, as most do, needs no division.
    if (inc == 1)
    {
        return clock >= start ? int64_t(clock - start) : -int64_t(start - clock);
    }
    return clock >= start ? int64_t((clock - start) / inc) : -int64_t((start - clock) / inc);
}

// Empties the cache but leaves the points in their list. The raised edit count and the dirty mark
// make the next update() take its full path and read the list again.
void DSPFader::clearCache()
{
    for (CacheEntry &entry : mCache)
    {
        entry = {};
    }
    mPointEdits.fetch_add(1);
    mCacheCount = 0;
    mCacheDirty = 1;
}

// ---- Fade points ----

ZAVI_RESULT DSPFader::addFadePoint(uint64_t clock, float volume)
{
    // Keeps the list in clock order with at most one point for a clock: a point already at this
    // clock is removed before the new one goes in.
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // A fader resting with its virtual channel's source takes no points: both join the blocks.
    ZAVI_CHECK(settleRest(true, false));
    // setFadePointRamp calls this method with the lock already held, so the same thread enters the
    // lock twice here.
    SystemCritScope lock(mSystem, Lock::FadePoints);
    // Growing comes before the list is touched: if it fails, the existing points are still
    // complete, and takePoint below relies on a free point.
    if (mSystem->mFadePoints.empty())
    {
        // Fade points serve every fader of the system; no unit is charged for them.
        ZAVI_CHECK(mSystem->mFadePoints.grow(kFadePointsPerBlock));
    }
    ZAVI_CHECK(removeFadePoints(clock, clock, false));

    mPointEdits.fetch_add(1);
    // Read after the removal above. If that took the last point, the old maximum belongs to no
    // remaining point and is replaced instead of being raised.
    const bool wasEmpty = mPoints.isEmpty();
    DSPFadePoint *point = takePoint(mSystem->mFadePoints);
    LinkedListNode *link = &point->link;
    point->clock = clock;
    point->volume = volume;
    LinkedListNode *before = mPoints.getNext();
    // Stops at the first later point, or at the head when there is none: with points at 100 and
    // 300, a point at 200 goes before 300 and one at 400 goes to the end.
    while (before != &mPoints && pointOf(before)->clock <= clock)
    {
        before = before->getNext();
    }
    link->addBefore(before);

    mMaxFadeValue = wasEmpty ? volume : std::max(mMaxFadeValue.load(), volume);
    mCacheDirty = 1;
    mNoPoints = 0;
    return ZAVI_OK;
}

// Removes the points from one clock to the other, both ends included, so equal clocks remove a
// single point. With lock false the caller must already hold Lock::FadePoints.
ZAVI_RESULT DSPFader::removeFadePoints(uint64_t from, uint64_t to, bool lock)
{
    if (from > to)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (lock)
    {
        ZAVI_CHECK(settleRest(true, false));
        SystemCritScope scope(mSystem, Lock::FadePoints);
        return removeFadePoints(from, to, false);
    }
    mPointEdits.fetch_add(1);
    bool removed = false;
    LinkedListNode *link = mPoints.getNext();
    while (link != &mPoints)
    {
        // Fetched before the point goes back to the free list, where its link is used for that
        // list.
        LinkedListNode *next = link->getNext();
        const uint64_t clock = pointOf(link)->clock;
        if (clock >= from && clock <= to)
        {
            link->removeNode();
            mSystem->mFadePoints.giveBack(pointOf(link));
            removed = true;
        }
        link = next;
    }
    if (removed)
    {
        mCacheDirty = 1;
    }
    // Clearing the whole range also returns the fade gain to its neutral state, even when there
    // was no point to remove. The connection's fade members belong to the mixer, so a host-side
    // call leaves a request that update() carries out.
    if (from == 0 && to == kFadeClockAll)
    {
        if (hasFlag(DSPI_FLAG_MIXER_SIDE) && mConnection)
        {
            mConnection->resetFadeGain();
        }
        else
        {
            mPendingFadeReset = 1;
        }
        mMaxFadeValue = 1.0f;
    }
    else if (removed)
    {
        updateMaxFadeValue();
    }
    // Cleared even when the list is now empty. The edit count raised above sends the next update()
    // down its full path, which sets the mark from the list itself.
    mNoPoints = 0;
    return ZAVI_OK;
}

// Replaces the automation from shortly before the clock onwards with a short ramp to the volume.
// Working in whole samples, an end at 1000 starts the ramp at 936. An end at 40 starts it at 0 and
// leaves 40 samples. For clock 0 both points fall on the same clock, so the second replaces the
// first and the volume applies without a ramp.
ZAVI_RESULT DSPFader::setFadePointRamp(uint64_t clock, float volume)
{
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint64_t end = clock >> kDSPClockShift;
    const uint64_t rampStart = end < kFadeRampSamples ? 0 : end - kFadeRampSamples;

    ZAVI_CHECK(settleRest(true, false));
    SystemCritScope lock(mSystem, Lock::FadePoints);
    // The volume the existing points give at the ramp's start.
    float from = mGain;
    for (LinkedListNode *link = mPoints.getNext(); link != &mPoints; link = link->getNext())
    {
        const DSPFadePoint *point = pointOf(link);
        const uint64_t sample = point->clock >> kDSPClockShift;
        // The volume of the last point before the start is kept, and it stands if no later point
        // follows.
        if (sample < rampStart)
        {
            from = point->volume;
            continue;
        }
        // The ramp starts inside the segment between two points, so its volume is interpolated.
        // With 1.0 at sample 900 and 0.0 at 1100, a start at 936 gives t = 36 / 200 = 0.18 and a
        // volume of 0.82.
        if (link->getPrev() != &mPoints)
        {
            const DSPFadePoint *previous = pointOf(link->getPrev());
            const uint64_t previousSample = previous->clock >> kDSPClockShift;
            ZAVI_ASSERT(previousSample < sample);
            ZAVI_ASSERT(previousSample < rampStart);
            const float t =
                sample > previousSample
                    ? std::clamp(float(rampStart - previousSample) / float(sample - previousSample), 0.0f, 1.0f)
                    : 1.0f;
            from = previous->volume + (point->volume - previous->volume) * t;
        }
        break;
    }
    // Must come after the search above, which still needs the points removed here. Later points go
    // too, so the new volume holds after the ramp.
    ZAVI_CHECK(removeFadePoints(rampStart << kDSPClockShift, ~uint64_t(0), false));
    ZAVI_CHECK(addFadePoint(rampStart << kDSPClockShift, from));
    return addFadePoint(clock, volume);
}

ZAVI_RESULT DSPFader::getFadePoints(uint32_t *count, uint64_t *clocks, float *volumes)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    SystemCritScope lock(mSystem, Lock::FadePoints);
    uint32_t n = 0;
    for (LinkedListNode *link = mPoints.getNext(); link != &mPoints; link = link->getNext())
    {
        n++;
    }
    // With both arrays null the call just reports how many points there are. Otherwise count is
    // the room in the arrays on entry and the number written on return, the earliest points first;
    // either array may be null.
    if (!clocks && !volumes)
    {
        *count = n;
        return ZAVI_OK;
    }
    *count = std::min(*count, n);
    uint32_t i = 0;
    for (LinkedListNode *link = mPoints.getNext(); link != &mPoints && i < *count; link = link->getNext(), i++)
    {
        if (clocks)
        {
            clocks[i] = pointOf(link)->clock;
        }
        if (volumes)
        {
            volumes[i] = pointOf(link)->volume;
        }
    }
    return ZAVI_OK;
}

// Finds the highest volume among the points left in the list. An empty list leaves the value
// alone, because the callers that empty it set their own. The caller holds Lock::FadePoints.
void DSPFader::updateMaxFadeValue()
{
    if (mPoints.isEmpty())
    {
        return;
    }
    float highest = 0.0f;
    for (LinkedListNode *link = mPoints.getNext(); link != &mPoints; link = link->getNext())
    {
        highest = std::max(highest, pointOf(link)->volume);
    }
    mMaxFadeValue = highest;
}

// ---- Clock reference, resets, mix ----

ZAVI_RESULT DSPFader::setClockReference(DSPJob *reference, bool queueLock)
{
    ZAVI_CHECK(settleRest(true, false));
    // Without a system there is no queue to post to, and a mixer-side fader needs none. In other
    // cases the mixer picks up the new reference when it runs the command, and
    // refreshClockSource() uses it from the next update.
    if (hasFlag(DSPI_FLAG_MIXER_SIDE) || !mSystem)
    {
        mClockReference = reference;
        return ZAVI_OK;
    }
    SetClockReferenceCmd command = {};
    command.fader = this;
    command.job = reference;
    return mSystem->postDSPQueueCmd(DSPQueueCmd::SetClockReference, command, queueLock);
}

void DSPFader::runSetClockReferenceCmd(SystemI *, DSPQueueCmd *command)
{
    SetClockReferenceCmd *record = static_cast<SetClockReferenceCmd *>(command);
    record->fader->mClockReference = record->job;
}

void DSPFader::runResetFaderStateCmd(SystemI *system, DSPQueueCmd *command)
{
    // The point cache and the no-points mark are the host's too, under Lock::FadePoints.
    SystemCritScope points(system, Lock::FadePoints);
    // The user mix is left alone here because resetState() already reset it when it posted the
    // command. Resetting it again would wipe a level that the host has set since.
    traceFailure(static_cast<ResetFaderStateCmd *>(command)->fader->resetStateInternal(true, false));
}

ZAVI_RESULT DSPFader::resetState()
{
    ZAVI_CHECK(settleRest(true, false));
    mJob.mRequestedPitch = 1.0f;
    if (hasFlag(DSPI_FLAG_MIXER_SIDE) || !mSystem)
    {
        return resetStateInternal(true, true);
    }
    // The values reported to the host change at once, while the level and matrix in use follow
    // when the mixer runs the command.
    if (mConnection)
    {
        ZAVI_CHECK(mConnection->mUserMixMatrix.release(mSystem));
        mConnection->mUserRampSamples = 0;
        mConnection->mUserMix = 1.0f;
    }
    ResetFaderStateCmd command = {};
    command.fader = this;
    return mSystem->postDSPQueueCmd(DSPQueueCmd::ResetFaderState, command);
}

// resetVolume covers what the mixer works with: level, matrix, clocks and parent job. resetUserMix
// covers what the host asked for. Gain, window and point cache are reset in either case.
ZAVI_RESULT DSPFader::resetStateInternal(bool resetVolume, bool resetUserMix)
{
    mGain = 1.0f;
    if (mConnection)
    {
        ZAVI_CHECK(mConnection->reset(resetVolume, resetUserMix));
    }
    mJob.mOffset = 0;
    mJob.mLength = 0;
    // The points themselves stay in the list. The no-points mark set below therefore holds until
    // the next update(), which looks at the list again.
    clearCache();
    mMaxFadeValue = 1.0f;
    mNoPoints = 1;
    if (resetVolume)
    {
        mClockReference = nullptr;
        mJob.mPitch = kDSPClockOne;
        mJob.mIncrement = kDSPClockOne;
        mJob.setClockWindow(0, 0);
        mJob.mDelayedStart = mJob.mDelayedStop = 0;
        mJob.mStopAtEnd = false;
        mJob.mFinished = false;
        mJob.mParent = nullptr;
    }
    if (resetUserMix)
    {
        mJob.mRequestedDelayStart = mJob.mRequestedDelayStop = 0;
        mJob.mRequestedStopAtEnd = false;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPFader::setMix(uint32_t rampSamples, bool async, bool fromSilence, float volume)
{
    if (!mConnection)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // As in the other host calls, the rest is settled first, so that the change reaches a fader
    // that has left it.
    ZAVI_CHECK(settleRest(true, false));
    return mConnection->setMix(rampSamples, async, fromSilence, volume);
}

ZAVI_RESULT DSPFader::setMixMatrix(const float *matrix, int outchannels, int inchannels, int hop, uint32_t rampSamples,
                                   bool async)
{
    if (!mConnection)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(settleRest(true, false));
    return mConnection->setMixMatrix(matrix, outchannels, inchannels, hop, rampSamples, async);
}

ZAVI_RESULT DSPFader::applyUserMix()
{
    if (!mConnection)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(settleRest(true, false));
    // Sends the level the host last asked for again, with a ramp, so the level in use returns to
    // it after the mixer side has moved it elsewhere.
    return mConnection->setMix(kFadeRampSamples, !hasFlag(DSPI_FLAG_MIXER_SIDE), false, mConnection->mUserMix);
}

// ---- Mixer side ----

void DSPFader::refreshClockSource()
{
    // The clock is that of the reference's parent, or of the fader's own parent if the reference
    // has none. The result may be null, in which case now() and clockIncrement() use the fader's
    // own job.
    const DSPJob *reference = mClockReference ? mClockReference : &mJob;
    // Stored only on a change: the host reads mGain beside these in every update, and a store
    // of the same value would still take the line from the host's cache in every block.
    DSPJob *source = reference->mParent ? reference->mParent : mJob.mParent;
    if (mClockSource != source)
    {
        mClockSource = source;
    }
}

// The path without a lock for a fader that has no points. Cached points rule it out because they
// pass as the clock advances, and the fader mark does because update() has a level ramp to finish.
bool DSPFader::followClockIfSettled()
{
    // No point added or removed since the last settling, and none cached: the points are as that
    // settling left them (none), so only the clock source may have moved.
    if (mPointEdits.load(std::memory_order_acquire) != mPointEditsSettled || mCacheCount != 0 ||
        hasFlag(DSPI_FLAG_FADER_MARK))
    {
        return false;
    }
    refreshClockSource();
    return true;
}

ZAVI_RESULT DSPFader::update()
{
    if (followClockIfSettled())
    {
        return ZAVI_OK;
    }
    SystemCritScope lock(mSystem, Lock::FadePoints);
    // Taken before the work and stored as settled at the end. An edit that raises the count in
    // between leaves the two unequal, and an early return on failure stores nothing, so in both
    // cases the next update takes the full path again.
    const uint32_t edits = mPointEdits.load(std::memory_order_relaxed);
    if (mPendingFadeReset && mConnection)
    {
        mConnection->resetFadeGain();
        mPendingFadeReset = 0;
    }
    // queryBlock() sets this mark when the input is idle while the level has not reached its
    // target. No frames are mixed then that could run the ramp, so it is ended here.
    if (hasFlag(DSPI_FLAG_FADER_MARK))
    {
        if (mConnection)
        {
            mConnection->finishRamp();
        }
        clearFlag(DSPI_FLAG_FADER_MARK);
    }
    refreshClockSource();

    // With two or more points cached, the first is the start of the current segment and may lie in
    // the past; the cache is stale once the second has passed. At offsets -10 and 50 it still
    // serves, at -70 and -10 it is rebuilt. A lone point is watched itself.
    const int32_t watched = mCacheCount > 1 ? 1 : 0;
    if (mCacheDirty || (mCacheCount > 0 && offsetOf(mCache[watched].clock) < 0))
    {
        ZAVI_CHECK(updatePointCacheAndRemoveNodes());
    }
    const uint32_t noPoints = mPoints.isEmpty() ? 1 : 0;
    if (mNoPoints != noPoints)
    {
        mNoPoints = noPoints;
    }
    mPointEditsSettled = edits;
    return ZAVI_OK;
}

// Drops the points that are over and caches the next ones; the caller holds Lock::FadePoints. The
// second pass runs just when the first emptied the list and put a short ramp into it, which then
// has to be cached.
ZAVI_RESULT DSPFader::updatePointCacheAndRemoveNodes()
{
    for (int pass = 0; pass < 2; pass++)
    {
        if (mPoints.isEmpty())
        {
            mCacheCount = 0;
            mCacheDirty = 0;
            return ZAVI_OK;
        }
        bool removed = false;
        float firstRemoved = 0.0f;
        float lastRemoved = 0.0f;
        int32_t cached = 0;
        LinkedListNode *link = mPoints.getNext();
        while (link != &mPoints && cached < kFadeCacheEntries)
        {
            LinkedListNode *next = link->getNext();
            DSPFadePoint *point = pointOf(link);
            // A point goes when its successor has passed, so the start of the segment now playing
            // is kept. At offsets -100, -20 and 80 the first is removed, and the cache begins with
            // the one at -20. The last point has no successor and is judged by its own clock.
            const uint64_t successorClock = next != &mPoints ? pointOf(next)->clock : point->clock;
            if (offsetOf(successorClock) < 0)
            {
                if (!removed)
                {
                    firstRemoved = point->volume;
                }
                removed = true;
                lastRemoved = point->volume;
                link->removeNode();
                mSystem->mFadePoints.giveBack(point);
            }
            else
            {
                mCache[cached++] = {point->clock, point->volume};
            }
            link = next;
        }
        mCacheDirty = 0;
        mCacheCount = cached;
        for (int32_t i = cached; i < kFadeCacheEntries; i++)
        {
            mCache[i] = {};
        }
        if (!removed)
        {
            return ZAVI_OK;
        }
        if (cached > 0)
        {
            updateMaxFadeValue();
            return ZAVI_OK;
        }
        // Nothing was cached, so the walk reached the end and the list is empty. The gain moves to
        // the volume of the last point, with no ramp left running.
        if (mConnection)
        {
            mConnection->mFadeRampSamples = 0;
            mConnection->mFadeGain = mConnection->mFadeGainTarget = lastRemoved;
        }
        mMaxFadeValue = lastRemoved;
        // Several points passed between two updates: ramp to the last one over 64 samples
        // instead of jumping, when the gain still stood at the first one.
        const bool ramp = pass == 0 && firstRemoved == mGain && firstRemoved != lastRemoved;
        // Set after the comparison above, which needs the gain from before the jump.
        mGain = lastRemoved;
        if (!ramp)
        {
            return ZAVI_OK;
        }
        // The list is empty, so adding both before the head keeps them in clock order. The next
        // pass sees them at offsets 0 and 64, neither of them passed.
        const uint64_t start = now();
        for (const CacheEntry point :
             {CacheEntry{start, firstRemoved}, CacheEntry{start + kFadeRampSamples * clockIncrement(), lastRemoved}})
        {
            // The list is not grown here. A ramp needs two different removed volumes, so at least
            // two points have just been given back under this same lock.
            if (mSystem->mFadePoints.empty())
            {
                return ZAVI_ERR_INTERNAL_ERROR;
            }
            DSPFadePoint *free = takePoint(mSystem->mFadePoints);
            free->clock = point.clock;
            free->volume = point.volume;
            free->link.addBefore(&mPoints);
        }
        mMaxFadeValue = std::max(firstRemoved, lastRemoved);
        mNoPoints = 0;
    }
    ZAVI_ASSERT(mCacheCount == 2);
    return ZAVI_OK;
}

// Splits the job's window into stretches on which the fade gain is flat or one straight ramp, and
// has the connection mix each of them. A query is answered separately and touches no samples.
ZAVI_RESULT DSPFader::processBlock(uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                                   bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPConnectionI *connection = mConnection;
    if (!connection)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        return queryBlock(connection, out, inputsIdle);
    }

    if (!in || !out || in->numbuffers < 1 || out->numbuffers < 1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t inChannels = uint32_t(in->bufferchannels[0]);
    const uint32_t outChannels = uint32_t(out->bufferchannels[0]);
    const float *input = in->buffers[0];
    float *output = out->buffers[0];
    const bool raw = in->speakermode == ZAVI_SPEAKERMODE_RAW || out->speakermode == ZAVI_SPEAKERMODE_RAW;

    // The job's window inside the block; outside it the output is silent (left as it is when the
    // fader adds to it).
    const uint32_t offset = std::min<uint32_t>(mJob.mOffset, length);
    // Clamped so that the window ends inside the block: with a length of 512, an offset of 500 and
    // a job length of 100, 12 frames are mixed.
    const uint32_t window = std::min<uint32_t>(mJob.mLength, length - offset);
    const bool overwrite = !mAddsToOutput;
    if (overwrite)
    {
        std::memset(output, 0, size_t(offset) * outChannels * sizeof(float));
        std::memset(output + size_t(offset + window) * outChannels, 0,
                    size_t(length - offset - window) * outChannels * sizeof(float));
    }

    // Without fade points the block is one flat stretch that reads no offset.
    int64_t offsets[kFadeCacheEntries] = {};
    if (mCacheCount > 0)
    {
        cacheOffsets(offsets);
    }
    ZAVI_RESULT result = ZAVI_OK;
    int64_t pos = 0;
    int64_t remaining = window;
    int32_t index = 0;
    // With cached points at offsets 100 (volume 1) and 164 (volume 0) and a window of 512, the
    // loop mixes 100 frames flat, 64 frames of ramp and 348 flat frames at 0. A stretch of 0 mixes
    // nothing but has moved the index on to the next point.
    while (remaining > 0)
    {
        const int64_t stretch = fadeStretch(connection, offsets, &index, pos, remaining);
        if (stretch > 0)
        {
            const size_t frame = size_t(offset + pos);
            result = connection->mix(output + frame * outChannels, input + frame * inChannels, raw, outChannels,
                                     inChannels, uint32_t(stretch), overwrite);
        }
        // The fade gain reached at the end of the stretch.
        mGain = connection->mFadeGain;
        pos += stretch;
        remaining -= stretch;
    }
    return result;
}

// Offers the fader's whole effect as fixed gains, so that a caller can add source frames straight
// into a sum. This needs an empty point cache, a steady connection and a matrix with as many rows
// as the sum has channels. The fader's own state changes after all checks have passed, so on false
// it is as it was.
bool DSPFader::spreadBlock(uint32_t inChannels, uint32_t outChannels, DSPSpread *spread)
{
    DSPConnectionI *connection = mConnection;
    if (!connection || mCacheCount != 0 || !connection->isSteady() || !connection->mMixMatrix.hasStorage() ||
        uint32_t(connection->mMixMatrix.numout()) != outChannels ||
        !connection->steadySpread(outChannels, inChannels, spread))
    {
        return false;
    }
    // The query with its input sounding only drops the idle mark; without points the block is
    // one flat stretch at the fade gain, which the mix leaves as it is.
    settleFlags(DSPI_FLAG_FADER_MARK, false);
    // The same step that fadeStretch() takes when no points are cached.
    connection->mFadeRampSamples = 0;
    const float gain = connection->mFadeGain;
    if (mGain.load(std::memory_order_relaxed) != gain)
    {
        mGain = gain;
    }
    return true;
}

// Tells the graph whether the block must be processed, can pass through unchanged or is silent,
// and sets the output's width from the matrix.
ZAVI_RESULT DSPFader::queryBlock(DSPConnectionI *connection, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle)
{
    clearFlag(DSPI_FLAG_FADER_MARK);
    if (inputsIdle)
    {
        // The level is still on its way, but no frames will carry the ramp. The mark has the next
        // update() finish it, so that sound returning later starts at the target level.
        if (connection->mVolumeCurrent != connection->mVolume)
        {
            setFlag(DSPI_FLAG_FADER_MARK);
        }
        return ZAVI_ERR_DSP_SILENCE;
    }
    if (connection->mMixMatrix.hasStorage() && out && out->bufferchannels)
    {
        out->bufferchannels[0] = connection->mMixMatrix.numout();
        out->speakermode = ZAVI_SPEAKERMODE(0);
    }
    // Points, a fade gain other than 1 or a matrix in use would alter the signal, so the shortcuts
    // below are open just without them.
    if (mCacheCount == 0 && connection->mFadeGain == 1.0f && !connection->mMixMatrixCurrent.hasStorage())
    {
        // Current and target level must both be 1; if they differ, a ramp has still to be heard.
        if (connection->mVolumeCurrent == 1.0f && connection->mVolume == 1.0f)
        {
            return ZAVI_ERR_DSP_DONTPROCESS;
        }
        // The target is silence and no ramp has been asked for, so the level is taken there at
        // once and the test below can report silence.
        if (connection->mVolume == 0.0f && connection->mRampRequest == 0 && connection->mVolumeCurrent != 0.0f)
        {
            connection->finishRamp();
        }
        if (connection->mVolumeCurrent == 0.0f && connection->mVolume == 0.0f)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
    }
    return ZAVI_OK;
}

// Unused entries have clock 0, so their offsets mean nothing; readers must compare the index with
// mCacheCount first.
void DSPFader::cacheOffsets(int64_t *offsets) const
{
    for (int32_t i = 0; i < kFadeCacheEntries; i++)
    {
        offsets[i] = offsetOf(mCache[i].clock);
    }
}

// Sets up the connection's fade for the next stretch and returns its length. The index names the
// cached point where the segment begins. It moves on after each segment, while a flat stretch
// ahead of a point leaves it in place.
int64_t DSPFader::fadeStretch(DSPConnectionI *connection, int64_t *offsets, int32_t *index, int64_t pos,
                              int64_t remaining)
{
    if (mCacheCount == 0)
    {
        connection->mFadeRampSamples = 0; // flat at the current fade gain
        return remaining;
    }
    // The point is still ahead: the gain stays as it is up to the point or the end of the window,
    // whichever comes first.
    if (*index < mCacheCount && pos < offsets[*index])
    {
        connection->mFadeRampSamples = 0;
        return std::min(offsets[*index] - pos, remaining);
    }
    if (*index >= kFadeCacheEntries - 1)
    {
        // Three segments used: move on in the list under the lock.
        refillCache(offsets);
        *index = 0;
    }
    const int64_t stretch = rampFromPoint(connection, offsets, *index, pos, remaining);
    (*index)++;
    return stretch;
}

// Makes the last cached point the first and fills the rest from the list, for a block that spans
// more segments than the cache holds. It is reached with a full cache, so that last entry is a
// real point. No point is removed here; that is left to update().
void DSPFader::refillCache(int64_t *offsets)
{
    SystemCritScope lock(mSystem, Lock::FadePoints);
    mCache[0] = mCache[kFadeCacheEntries - 1];
    int32_t filled = 1;
    LinkedListNode *link = mPoints.getNext();
    // The place in the list is found by clock and not by a kept link, since the host may have
    // removed or added points since the cache was filled.
    while (link != &mPoints && pointOf(link)->clock <= mCache[0].clock)
    {
        link = link->getNext();
    }
    for (; filled < kFadeCacheEntries; filled++)
    {
        if (link == &mPoints)
        {
            break;
        }
        mCache[filled] = {pointOf(link)->clock, pointOf(link)->volume};
        link = link->getNext();
    }
    for (int32_t i = filled; i < kFadeCacheEntries; i++)
    {
        mCache[i] = {};
    }
    mCacheCount = filled;
    // The cache no longer matches what update() built, so the next update() reads the list again
    // and removes the points that have passed.
    mCacheDirty = 1;
    cacheOffsets(offsets);
}

// Sets the fade gain, its target and the ramp length for the segment that starts at the given
// point, and returns how many frames of it fall in the window.
int64_t DSPFader::rampFromPoint(DSPConnectionI *connection, const int64_t *offsets, int32_t index, int64_t pos,
                                int64_t remaining) const
{
    if (index >= mCacheCount)
    {
        connection->mFadeRampSamples = 0; // past the last point: flat where it ended
        return remaining;
    }
    if (index + 1 < mCacheCount)
    {
        const int32_t next = index + 1;
        // The whole segment lies before the window: the gain goes to its end, and the length of 0
        // sends the caller on to the next one.
        if (offsets[next] < 0)
        {
            connection->mFadeGain = connection->mFadeGainTarget = mCache[next].volume;
            connection->mFadeRampSamples = 0;
            return 0;
        }
        const float a = mCache[index].volume;
        const float b = mCache[next].volume;
        // A segment may have begun in an earlier block, so the gain is worked out at pos. From 0.0
        // at offset -32 to 1.0 at offset 32, position 0 starts at 0.5 with 32 frames left to ramp.
        connection->mFadeGain = between(a, b, offsets[index], offsets[next], pos);
        connection->mFadeGainTarget = b;
        const int64_t rampLength = offsets[next] - std::max(offsets[index], pos);
        connection->mFadeRampSamples = uint32_t(std::max<int64_t>(rampLength, 0));
        // The connection is given the full rest of the ramp, even where the window ends sooner.
        // The slope then stays right, and the next block works out its part anew from the offsets.
        return std::min(std::max<int64_t>(rampLength, 0), remaining);
    }
    // The last cached point has no segment after it, so its volume holds for the rest of the
    // window.
    connection->mFadeGain = connection->mFadeGainTarget = mCache[index].volume;
    connection->mFadeRampSamples = 0;
    return remaining;
}

// ---- Description callbacks ----

ZAVI_RESULT DSPFader::createCallback(ZAVI_DSP_STATE *state)
{
    DSPFader *fader = faderOf(state);
    if (!fader || !fader->mSystem || !fader->mSystem->mConnectionPool)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The parameter list describes its values by their offsets in DSPFaderParameters, so
    // plugindata must point at the start of that struct.
    state->plugindata = &fader->mParameters;
    fader->mPoints.initNode();
    ExpandingPool<DSPConnectionI> *pool = static_cast<ExpandingPool<DSPConnectionI> *>(fader->mSystem->mConnectionPool);
    // The fader owns this connection until releaseCallback() gives it back to the pool. It carries
    // the level, matrix and fade gain, and is not a link of the graph.
    ZAVI_CHECK(pool->alloc(&fader->mConnection, true));
    fader->mGain = 1.0f;
    gFaderParameters.setDefaults(&fader->mParameters);
    fader->mParameters.overallGain = {1.0f, 0.0f};
    fader->mMaxFadeValue = 1.0f;
    fader->mNoPoints = 1;
    fader->clearCache();
    ZAVI_CHECK(fader->mConnection->reset(true, true));
    DSPJob &job = fader->mJob;
    // An empty window: until the job is given a length, processBlock() mixes no frames.
    job.mOffset = job.mLength = 0;
    job.setClockWindow(0, 0);
    job.mDelayedStart = job.mDelayedStop = 0;
    job.mStopAtEnd = job.mFinished = false;
    job.mParent = nullptr;
    job.mRequestedDelayStart = job.mRequestedDelayStop = 0;
    job.mRequestedStopAtEnd = false;
    job.mRequestedPitch = 1.0f;
    job.mPitch = job.mIncrement = kDSPClockOne;
    fader->mClockReference = nullptr;
    fader->setFlag(DSPI_FLAG_UNIT_MARK);
    return ZAVI_OK;
}

// The points go first, while the connection is still there, because removing the whole range may
// reset its fade gain. The connection is freed even if that fails, and the first failure is the
// one returned. Without a connection there is nothing to undo, so a second call does nothing.
ZAVI_RESULT DSPFader::releaseCallback(ZAVI_DSP_STATE *state)
{
    DSPFader *fader = faderOf(state);
    if (!fader || !fader->mConnection)
    {
        return ZAVI_OK;
    }
    // The points go back to the system's free list with the fader.
    ZAVI_RESULT result = fader->removeFadePoints(0, ~uint64_t(0), true);
    ExpandingPool<DSPConnectionI> *pool = static_cast<ExpandingPool<DSPConnectionI> *>(fader->mSystem->mConnectionPool);
    const ZAVI_RESULT freed = pool->free(fader->mConnection, true);
    fader->mConnection = nullptr;
    return result != ZAVI_OK ? result : freed;
}

// A lighter reset than resetStateInternal(): target volume, matrix, host settings and clocks are
// kept. Fade points stay in their list too, and the next update() caches them again.
ZAVI_RESULT DSPFader::resetCallback(ZAVI_DSP_STATE *state)
{
    DSPFader *fader = faderOf(state);
    if (!fader)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    fader->mGain = 1.0f;
    if (fader->mConnection)
    {
        ZAVI_CHECK(fader->mConnection->reset(false, false));
    }
    fader->mJob.mOffset = fader->mJob.mLength = 0;
    fader->clearCache();
    fader->mMaxFadeValue = 1.0f;
    fader->mNoPoints = 1;
    return ZAVI_OK;
}

ZAVI_RESULT DSPFader::processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                      ZAVI_DSP_PROCESS_OPERATION operation)
{
    return faderOf(state)->processBlock(length, in, out, inputsIdle != 0, operation);
}

ZAVI_RESULT DSPFader::updateCallback(ZAVI_DSP_STATE *state, uint32_t phase, void *, void *)
{
    return phase == kDSPUpdateEachBlock ? faderOf(state)->update() : ZAVI_OK;
}

} // namespace ZAVI
