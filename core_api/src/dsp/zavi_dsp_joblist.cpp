#include "dsp/zavi_dsp_joblist.h"

#include "dsp/zavi_dspi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"
#include "zavi_memory.h"

#include <algorithm>

namespace ZAVI
{
ZAVI_RESULT DSPJobList::init(SystemI *system, uint32_t capacity, uint32_t growth)
{
    if (!ZAVI_ASSERT(capacity > 0) || capacity > UINT32_MAX / sizeof(DSPJob *))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPJob **entries = static_cast<DSPJob **>(ZAVI_Memory_Calloc(uint32_t(capacity * sizeof(DSPJob *))));
    auto *voices = static_cast<int32_t *>(ZAVI_Memory_Calloc(uint32_t(capacity * sizeof(int32_t))));
    if (!entries || !voices)
    {
        ZAVI_Memory_Free(entries);
        ZAVI_Memory_Free(voices);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    close();
    mSystem = system;
    mEntries = entries;
    mVoices = voices;
    mVoiceCount = 0;
    mCapacity = capacity;
    mGrowth = growth;
    mCount = 0;
    mMarked = 0;
    mRebuilt = false;
    requestRebuild();
    return ZAVI_OK;
}

void DSPJobList::close()
{
    if (mEntries)
    {
        ZAVI_Memory_Free(mEntries);
    }
    if (mVoices)
    {
        ZAVI_Memory_Free(mVoices);
    }
    mEntries = nullptr;
    mVoices = nullptr;
    mCapacity = 0;
    mCount = 0;
    mVoiceCount = 0;
}

ZAVI_RESULT DSPJobList::addJob(DSPJob *job)
{
    mEntries[mCount++] = job;
    job->mOwner->setFlag(DSPI_FLAG_IN_JOB_LIST);
    if (uint32_t(mCount) < mCapacity)
    {
        return ZAVI_OK;
    }
    // Full: grow now, so that the next job always has room.
    const uint64_t capacity = uint64_t(mCapacity) + mGrowth;
    if (mGrowth == 0 || capacity > UINT32_MAX / sizeof(DSPJob *))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_LOG(ZAVI_DEBUG_WARNING, "DSPJobList", "addJob", "DSP JobList expanding job from %d entries to %d entries.\n",
             int(mCapacity), int(capacity));
    DSPJob **entries = static_cast<DSPJob **>(ZAVI_Memory_ReAlloc(mEntries, uint32_t(capacity * sizeof(DSPJob *))));
    if (entries)
    {
        mEntries = entries;
    }
    auto *voices =
        entries ? static_cast<int32_t *>(ZAVI_Memory_ReAlloc(mVoices, uint32_t(capacity * sizeof(int32_t)))) : nullptr;
    if (!voices)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPJobList", "addJob", "Failed expanding job list from %d to %d entries!.\n",
                 int(mCapacity), int(capacity));
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mVoices = voices;
    mCapacity = uint32_t(capacity);
    return ZAVI_OK;
}

void DSPJobList::discard()
{
    for (int32_t i = 0; i < mCount; i++)
    {
        mEntries[i]->mOwner->clearFlag(DSPI_FLAG_BUILD_MARKS);
    }
    mCount = 0;
    mVoiceCount = 0;
}

ZAVI_RESULT DSPJobList::prepare(DSPI *head, uint32_t blockLength, uint32_t tick)
{
    if (!mRebuild.exchange(false, std::memory_order_acq_rel))
    {
        mRebuilt = false;
        return runClocks(blockLength, tick);
    }
    mRebuilt = true;
    mBuilds++;
    const ZAVI_RESULT result = build(head, blockLength, tick);
    if (result != ZAVI_OK)
    {
        // Nothing of a partial walk may survive into the next block: not its marks, not its
        // entries, and the next block must walk again.
        discard();
        requestRebuild();
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPJobList::build(DSPI *head, uint32_t blockLength, uint32_t tick)
{
    // Every build starts from an empty list: a list built on top of the last one would run its
    // nodes again with the windows their first run used up. The old entries are not touched:
    // their marks went with their runs, and a node released since may be gone.
    mCount = 0;
    mVoiceCount = 0;
    DSPJob &job = head->mJob;
    job.mLength = uint16_t(blockLength);
    job.mOffset = 0;
    job.mIncrement = kDSPClockOne;
    mMarked = 0;
    ZAVI_CHECK(DSPI::runClockTree(&job, this, &job, blockLength, 0, blockLength, tick));
    if (mMarked < uint32_t(mCount))
    {
        // Drop what only a send walk reached: no clock walk gave it a window.
        int32_t kept = 0;
        for (int32_t i = 0; i < mCount; i++)
        {
            DSPI *node = mEntries[i]->mOwner;
            if (node->hasFlag(DSPI_FLAG_VISITED))
            {
                mEntries[kept++] = mEntries[i];
            }
            else
            {
                node->clearFlag(DSPI_FLAG_IN_JOB_LIST | DSPI_FLAG_SEND_VISITED);
            }
        }
        mCount = kept;
    }
    findVoices();
    return ZAVI_OK;
}

void DSPJobList::findVoices()
{
    mVoiceCount = 0;
    for (int32_t i = 0; i + 1 < mCount; i++)
    {
        if (DSPI::isPlainVoice(*mEntries[i]->mOwner, *mEntries[i + 1]->mOwner))
        {
            mVoices[mVoiceCount++] = i;
            i++;
        }
    }
}

ZAVI_RESULT DSPJobList::runClocks(uint32_t blockLength, uint32_t tick)
{
    if (mCount == 0)
    {
        return ZAVI_OK;
    }
    mEntries[mCount - 1]->mIncrement = kDSPClockOne;
    uint32_t offset = 0;
    uint32_t length = blockLength;
    for (int32_t i = mCount - 1; i >= 0; i--)
    {
        prefetchJobsAhead(mEntries, mCount, i, -1);
        DSPJob &job = *mEntries[i];
        DSPI *node = job.mOwner;
        ZAVI_CHECK(DSPI::runClock(&job, this, nullptr, blockLength, &offset, &length));
        job.mOffset = uint16_t(offset);
        job.mLength = uint16_t(length);
        // A failing per-block update changes nothing about the window; the full walk reports it.
        node->updateEachBlock(false);
        storeRelaxed(job.mLastTick, tick);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
