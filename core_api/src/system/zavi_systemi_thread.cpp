// zavi_systemi_thread.cpp: the main lock of the public calls and the bracket around host callbacks
// that engine threads fire.
#include "zavi_systemi.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"

namespace ZAVI
{

ZAVI_RESULT SystemI::enterMainUpdateLock()
{
    if (!crit(Lock::Main))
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
    if (ownedByThisThread(Lock::StreamUpdate) && isEngineThread(&mThreads))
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
    if (!crit(Lock::Main))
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
    ZAVI_OS_CRITICALSECTION *bracket = crit(Lock::UserCallback);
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
    ZAVI_OS_CRITICALSECTION *bracket = crit(Lock::UserCallback);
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

} // namespace ZAVI
