// zavi_system_locks.cpp: a system's critical sections and the owner bookkeeping that tells the
// mixer thread apart.
#include "zavi_system_locks.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"

#include <iterator>

namespace ZAVI
{
namespace
{
uint64_t currentThread()
{
    uint64_t id = 0;
    ZAVI_OS_Thread_GetCurrentID(&id);
    return id;
}

// The locks that the mixer takes for each block, in the order in which it takes them; host
// threads take them too, for their edits of what the mixer reads.
constexpr int kMixerLocks[] = {Lock::DSP, Lock::Prepare, Lock::Queue, Lock::Sources};
} // namespace

ZAVI_RESULT SystemLocks::createLocks()
{
    ZAVI_OS_CRITICALSECTION *made[Lock::Count] = {};
    for (int index = 0; index < Lock::Count; index++)
    {
        const ZAVI_RESULT result = ZAVI_OS_CriticalSection_Create(&made[index], false);
        if (result != ZAVI_OK)
        {
            for (int i = 0; i < index; i++)
            {
                ZAVI_OS_CriticalSection_Free(made[i], false);
            }
            return ZAVI_TRACE(result);
        }
    }
    for (int index = 0; index < Lock::Count; index++)
    {
        // Only the DSP, preparation, sources and stream-refill locks tell who holds them.
        const bool bookkeeping =
            index == Lock::DSP || index == Lock::Prepare || index == Lock::Sources || index == Lock::StreamUpdate;
        mCritCount[index].store(bookkeeping ? 0 : kLockNoBookkeeping, std::memory_order_relaxed);
        mCritOwner[index].store(0, std::memory_order_relaxed);
        mCrit[index] = made[index];
    }
    return ZAVI_OK;
}

void SystemLocks::freeLocks()
{
    for (ZAVI_OS_CRITICALSECTION *&crit : mCrit)
    {
        if (crit)
        {
            ZAVI_OS_CriticalSection_Free(crit, false);
            crit = nullptr;
        }
    }
}

void SystemLocks::freeLock(int index)
{
    ZAVI_OS_CriticalSection_Free(mCrit[index], false);
    mCrit[index] = nullptr;
}

int SystemLocks::mixerLockRank(int index)
{
    static_assert(std::size(kMixerLocks) == kMixerLockCount);
    for (int rank = 0; rank < kMixerLockCount; rank++)
    {
        if (kMixerLocks[rank] == index)
        {
            return rank;
        }
    }
    return -1;
}

bool SystemLocks::holdsLock(int index) const
{
    bool held = false;
    return mCrit[index] && ZAVI_OS_CriticalSection_IsLocked(mCrit[index], &held) == ZAVI_OK && held;
}

// The sections are not fair: a thread that leaves one and takes it again at once, as a host's
// calls or a song's render in slices do, gets it back before a woken waiter does. So a waiting
// mixer is handed each of its locks next: other threads stand back until it has it. A thread that
// holds a lock the mixer takes earlier in its block keeps the mixer waiting until it is done, so
// it goes ahead of the others as the mixer does; a thread that holds the lock already takes it
// again at once.
ZAVI_RESULT SystemLocks::enterCrit(int index)
{
    if (!mCrit[index])
    {
        assertFailed("mCrit[crit]", __FILE__, __LINE__, "enterCrit");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const int rank = mixerLockRank(index);
    if (rank < 0)
    {
        return enterOwned(index);
    }
    for (int earlier = 0; earlier < rank; earlier++)
    {
        if (holdsLock(kMixerLocks[earlier]))
        {
            return enterAhead(index, rank);
        }
    }
    if (mMixerWaiting[rank].load() != 0 && !holdsLock(index))
    {
        while (mMixerWaiting[rank].load() != 0)
        {
            ZAVI_OS_Time_Sleep(0);
        }
    }
    return enterOwned(index);
}

ZAVI_RESULT SystemLocks::enterCritForMix(int index)
{
    const int rank = mixerLockRank(index);
    if (rank < 0)
    {
        return enterCrit(index);
    }
    if (!mCrit[index])
    {
        assertFailed("mCrit[crit]", __FILE__, __LINE__, "enterCritForMix");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return enterAhead(index, rank);
}

ZAVI_RESULT SystemLocks::enterAhead(int index, int rank)
{
    mMixerWaiting[rank].fetch_add(1);
    const ZAVI_RESULT result = enterOwned(index);
    mMixerWaiting[rank].fetch_sub(1);
    return result;
}

ZAVI_RESULT SystemLocks::enterOwned(int index)
{
    ZAVI_CHECK(ZAVI_OS_CriticalSection_Enter(mCrit[index]));
    // Only the holder writes the bookkeeping; isInMixerThread reads it from any thread.
    const uint32_t count = mCritCount[index].load(std::memory_order_relaxed);
    if (count == kLockNoBookkeeping)
    {
        return ZAVI_OK;
    }
    if (count == 0)
    {
        mCritOwner[index].store(currentThread(), std::memory_order_relaxed);
    }
    mCritCount[index].store(count + 1, std::memory_order_relaxed);
    return ZAVI_OK;
}

ZAVI_RESULT SystemLocks::leaveCrit(int index)
{
    if (!mCrit[index])
    {
        assertFailed("mCrit[crit]", __FILE__, __LINE__, "leaveCrit");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t count = mCritCount[index].load(std::memory_order_relaxed);
    if (count != kLockNoBookkeeping)
    {
        if (count == 1)
        {
            mCritOwner[index].store(0, std::memory_order_relaxed);
        }
        mCritCount[index].store(count - 1, std::memory_order_relaxed);
    }
    return ZAVI_OS_CriticalSection_Leave(mCrit[index]);
}

bool SystemLocks::ownedByThisThread(int index) const
{
    return mCritCount[index].load(std::memory_order_relaxed) != 0 &&
           mCritOwner[index].load(std::memory_order_relaxed) == currentThread();
}

bool SystemLocks::isInMixerThread() const
{
    const uint64_t id = currentThread();
    for (int index : {Lock::Sources, Lock::Prepare, Lock::DSP})
    {
        if (mCritOwner[index].load(std::memory_order_relaxed) == id)
        {
            return true;
        }
    }
    return false;
}

ZAVI_RESULT SystemLocks::lockDSPQueueAndSources()
{
    enterCrit(Lock::Queue);
    enterCrit(Lock::Sources);
    return ZAVI_OK;
}

ZAVI_RESULT SystemLocks::unlockDSPQueueAndSources()
{
    leaveCrit(Lock::Sources);
    leaveCrit(Lock::Queue);
    return ZAVI_OK;
}

ZAVI_RESULT SystemLocks::lockDSP()
{
    if (mCrit[Lock::DSP])
    {
        enterCrit(Lock::DSP);
    }
    return ZAVI_OK;
}

// Only the thread that holds the DSP lock may leave it; anyone else's call changes nothing.
ZAVI_RESULT SystemLocks::unlockDSP()
{
    if (mCrit[Lock::DSP] && ownedByThisThread(Lock::DSP))
    {
        leaveCrit(Lock::DSP);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
