// zavi_systemi_thread.cpp: a system's critical sections, the owner bookkeeping that tells the
// mixer thread apart, the main lock of the public calls and the bracket around host callbacks
// that engine threads fire.
#include "zavi_systemi.h"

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

ZAVI_RESULT SystemI::createLocks()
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

void SystemI::freeLocks()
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

int SystemI::mixerLockRank(int index)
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

bool SystemI::holdsLock(int index) const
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
ZAVI_RESULT SystemI::enterCrit(int index)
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

ZAVI_RESULT SystemI::enterCritForMix(int index)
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

ZAVI_RESULT SystemI::enterAhead(int index, int rank)
{
    mMixerWaiting[rank].fetch_add(1);
    const ZAVI_RESULT result = enterOwned(index);
    mMixerWaiting[rank].fetch_sub(1);
    return result;
}

ZAVI_RESULT SystemI::enterOwned(int index)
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

ZAVI_RESULT SystemI::leaveCrit(int index)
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

ZAVI_RESULT SystemI::enterMainUpdateLock()
{
    if (!mCrit[Lock::Main])
    {
        return ZAVI_OK;
    }
    const uint64_t callbackThread = mUserCallbackThreadId.load(std::memory_order_acquire);
    if (callbackThread != 0)
    {
        uint64_t id = 0;
        ZAVI_CHECK(ZAVI_OS_Thread_GetCurrentID(&id));
        if (id == callbackThread && callbackForbidsBlocking())
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, "SystemI", "enterMainUpdateLock",
                     "Cannot call blocking API commands from the callback on this thread.\n");
            return ZAVI_ERR_WRONG_THREAD;
        }
    }
    // A host callback that an engine thread makes during a stream's refill or seek (a read of the
    // host's PCM or file) holds the refill lock, which a stop of any stream waits for under the main
    // lock: taking the main lock there would wait for ever.
    if (mCritCount[Lock::StreamUpdate].load(std::memory_order_relaxed) != 0 &&
        mCritOwner[Lock::StreamUpdate].load(std::memory_order_relaxed) == currentThread() && isEngineThread(&mThreads))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "SystemI", "enterMainUpdateLock",
                 "Cannot call blocking API commands from a stream's read callback on this thread.\n");
        return ZAVI_ERR_WRONG_THREAD;
    }
    ZAVI_CHECK(enterCrit(Lock::Main));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::leaveMainUpdateLock()
{
    if (!mCrit[Lock::Main])
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(leaveCrit(Lock::Main));
    return ZAVI_OK;
}

bool SystemI::inUserCallback() const
{
    uint64_t thread = 0;
    return ZAVI_OS_Thread_GetCurrentID(&thread) == ZAVI_OK && thread != 0 &&
           mUserCallbackThreadId.load(std::memory_order_acquire) == thread;
}

// Every failure after Lock::UserCallback is entered leaves it again, undoing only what this call
// set, so that a failing bracket never blocks later callbacks.
ZAVI_RESULT SystemI::enterUserCallback(bool noBlockingCalls)
{
    ZAVI_OS_CRITICALSECTION *bracket = mCrit[Lock::UserCallback];
    if (!bracket)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(ZAVI_OS_CriticalSection_Enter(bracket));
    if (mUserCallbackThreadId.load(std::memory_order_relaxed) != 0)
    {
        assertFailed("mUserCallbackThreadId == 0", __FILE__, __LINE__, "enterUserCallback");
        ZAVI_OS_CriticalSection_Leave(bracket);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    uint64_t id = 0;
    ZAVI_RESULT result = ZAVI_OS_Thread_GetCurrentID(&id);
    if (result == ZAVI_OK && id == 0)
    {
        assertFailed("mUserCallbackThreadId != 0", __FILE__, __LINE__, "enterUserCallback");
        result = ZAVI_ERR_INTERNAL_ERROR;
    }
    if (result != ZAVI_OK)
    {
        ZAVI_OS_CriticalSection_Leave(bracket);
        return ZAVI_TRACE(result);
    }
    beginCallbackOn(id, noBlockingCalls);

    result = callInternalCallback(kInternalEnterUserCallback, reinterpret_cast<void *>(uintptr_t(id)), noBlockingCalls);
    if (result != ZAVI_OK)
    {
        endCallback();
        ZAVI_OS_CriticalSection_Leave(bracket);
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::leaveUserCallback()
{
    ZAVI_OS_CRITICALSECTION *bracket = mCrit[Lock::UserCallback];
    if (!bracket)
    {
        return ZAVI_OK;
    }
    const uint64_t id = mUserCallbackThreadId.load(std::memory_order_relaxed);
    if (id == 0)
    {
        assertFailed("mUserCallbackThreadId != 0", __FILE__, __LINE__, "leaveUserCallback");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    endCallback();
    const ZAVI_RESULT result =
        callInternalCallback(kInternalLeaveUserCallback, reinterpret_cast<void *>(uintptr_t(id)), 0);
    const ZAVI_RESULT left = ZAVI_OS_CriticalSection_Leave(bracket);
    ZAVI_CHECK(result);
    ZAVI_CHECK(left);
    return ZAVI_OK;
}

bool SystemI::isInMixerThread() const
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

ZAVI_RESULT SystemI::lockDSPQueueAndSources()
{
    enterCrit(Lock::Queue);
    enterCrit(Lock::Sources);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::unlockDSPQueueAndSources()
{
    leaveCrit(Lock::Sources);
    leaveCrit(Lock::Queue);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::lockDSP()
{
    if (mCrit[Lock::DSP])
    {
        enterCrit(Lock::DSP);
    }
    return ZAVI_OK;
}

// Only the thread that holds the DSP lock may leave it; anyone else's call changes nothing.
ZAVI_RESULT SystemI::unlockDSP()
{
    if (mCrit[Lock::DSP] && mCritCount[Lock::DSP].load(std::memory_order_relaxed) != 0 &&
        mCritOwner[Lock::DSP].load(std::memory_order_relaxed) == currentThread())
    {
        leaveCrit(Lock::DSP);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
