// zavi_thread.cpp: starting, running and ending the library's threads.
#include "zavi_thread.h"

#include "zavi.h"
#include "zavi_debug.h"
#include "zavi_globals.h"
#include "zavi_memtrack.h"
#include "zavi_os.h"
#include "zavi_string.h"
#include "zavi_export.h"

namespace ZAVI
{
namespace
{
// The defaults of each thread type, in ZAVI_THREAD_TYPE order.
constexpr ThreadAttributes kDefaultAttributes[ZAVI_THREAD_TYPE_MAX] = {
    {ZAVI_THREAD_AFFINITY_GROUP_A, ZAVI_THREAD_PRIORITY_EXTREME, 81920},   // mixer
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_CRITICAL, 16384},  // feeder
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_VERY_HIGH, 98304}, // stream
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_HIGH, 65536},      // file
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_HIGH, 114688},     // non-blocking
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_HIGH, 16384},      // reserved
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_LOW, 49152},       // geometry
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_MEDIUM, 131072},   // profiler
    {ZAVI_THREAD_AFFINITY_GROUP_B, ZAVI_THREAD_PRIORITY_MEDIUM, 98304},    // reserved
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_MEDIUM, 98304},    // reserved
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_MEDIUM, 98304},    // reserved
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_VERY_HIGH, 16384}, // convolution 1
    {ZAVI_THREAD_AFFINITY_GROUP_C, ZAVI_THREAD_PRIORITY_VERY_HIGH, 16384}, // convolution 2
};

constexpr ThreadAttributes kUntypedAttributes = {0, ZAVI_THREAD_PRIORITY_MEDIUM, 131072};

// The engine mark of the calling thread: set by Thread::entry for the thread's whole life.
// Plain values, so that the mark needs no constructor on any thread.
thread_local bool tEngineThread = false;
thread_local int32_t tEngineType = kThreadTypeNone;
// Only compared with the system asked about, never dereferenced.
thread_local const SystemThreads *tEngineSystem = nullptr;

const char *yesNo(bool value) { return value ? "Yes" : "No"; }
} // namespace

// Typed threads read the tables that ZAVI_Thread_SetAttributes writes, so a change there reaches
// only threads started later. On false, attributes is left untouched.
bool threadAttributes(int32_t type, ThreadAttributes *attributes)
{
    if (type == kThreadTypeNone)
    {
        *attributes = kUntypedAttributes;
        return true;
    }
    if (type < 0 || type >= ZAVI_THREAD_TYPE_MAX)
    {
        return false;
    }
    attributes->affinity = gGlobal->mThreadAffinity[type];
    attributes->priority = gGlobal->mThreadPriority[type];
    attributes->stackSize = gGlobal->mThreadStackSize[type];
    return true;
}

// Answers for the calling thread from its own thread-local mark, so no lock is needed.
bool isEngineThread(const SystemThreads *system)
{
    if (!tEngineThread)
    {
        return false;
    }
    if (tEngineSystem)
    {
        return tEngineSystem == system;
    }
    // Threads without a system serve every system's files.
    return tEngineType == ZAVI_THREAD_TYPE_FILE || tEngineType == ZAVI_THREAD_TYPE_NONBLOCKING;
}

// One semaphore serves both ends of the thread's life: entry signals it once when it is set up,
// which is awaited here, and once when it is done, which closeThread awaits.
ZAVI_RESULT Thread::initThread(const char *name, ThreadCallback callback, void *argument, int32_t type,
                               bool useWakeSemaphore, uint32_t sleepMs, SystemThreads *system, bool looping)
{
    if (!ZAVI_ASSERT(name))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ThreadAttributes attributes;
    if (!threadAttributes(type, &attributes))
    {
        ZAVI_ASSERT(static_cast<uint32_t>(type) < ZAVI_THREAD_TYPE_MAX);
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // A one-pass thread counts as running until closeThread, even after its pass is over, since
    // entry never clears the flag.
    if (mRunning.load(std::memory_order_acquire))
    {
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }

    ZAVI_LOG(ZAVI_DEBUG_LOG, "Thread", "initThread",
             "Init %s. Affinity: 0x%llX, Priority: 0x%X, Stack Size: %d, Semaphore: %s, Sleep Time: %d, Looping: %s.\n",
             name, static_cast<unsigned long long>(attributes.affinity), static_cast<unsigned>(attributes.priority),
             static_cast<int>(attributes.stackSize), yesNo(useWakeSemaphore), static_cast<int>(sleepMs),
             yesNo(looping));

    // Filled in before the thread is created, because entry reads these fields without a lock.
    mSleepMs = sleepMs;
    mCallback = callback;
    mArgument = argument;
    mLooping = looping;
    mType = type;
    mSystem = system;

    ZAVI_RESULT result = ZAVI_OS_Semaphore_Create(&mStartStopSemaphore);
    if (result == ZAVI_OK && useWakeSemaphore)
    {
        result = ZAVI_OS_Semaphore_Create(&mWakeSemaphore);
    }
    if (result != ZAVI_OK)
    {
        // Also frees the start semaphore when only the wake semaphore could not be created.
        freeSemaphores();
        return ZAVI_TRACE(result);
    }
    ZAVI_strcpy_safe(mName, name, sizeof(mName));

    // The flag is raised before the thread exists, so that a failure below can stop it again.
    mRunning.store(true, std::memory_order_release);
    result = ZAVI_OS_Thread_Create(mName, entry, this, attributes.affinity, attributes.priority, attributes.stackSize,
                                   &mHandle);
    if (result != ZAVI_OK)
    {
        // The OS layer has ended and joined a thread that it could not set up.
        mRunning.store(false, std::memory_order_release);
        mHandle = nullptr;
        freeSemaphores();
        return ZAVI_TRACE(result);
    }
    // Once this returns, entry has stored the thread's id and set its engine mark, so id() is
    // valid for the caller.
    result = ZAVI_OS_Semaphore_Wait(mStartStopSemaphore);
    if (result != ZAVI_OK)
    {
        // The flag falls before the wake signal, so a thread blocked on the wake semaphore finds
        // it cleared and leaves without a pass. The semaphores go last, since the thread still
        // signals one on its way out.
        mRunning.store(false, std::memory_order_release);
        if (mWakeSemaphore)
        {
            ZAVI_OS_Semaphore_Signal(mWakeSemaphore);
        }
        ZAVI_OS_Thread_Destroy(mHandle);
        mHandle = nullptr;
        freeSemaphores();
        return ZAVI_TRACE(result);
    }

    // Runs on the starting thread, so the first pass may already be under way when the host hears
    // of it.
    report(ZAVI_CALLBACK_THREAD_CREATED);
    return ZAVI_OK;
}

// Body of the new thread: publishes its id and engine mark, signals initThread, runs the passes,
// then takes the marks back and signals closeThread.
void Thread::entry(void *argument)
{
    Thread *thread = static_cast<Thread *>(argument);
    uint64_t id = 0;
    ZAVI_OS_Thread_GetCurrentID(&id);
    thread->mId.store(id, std::memory_order_release);

    const int32_t type = thread->mType;
    SystemThreads *system = thread->mSystem;
    const bool typed = type >= 0 && type < ZAVI_THREAD_TYPE_MAX;
    if (system && typed)
    {
        // With several threads of one type, the one started last holds the entry.
        system->ids[type].store(id, std::memory_order_release);
    }
    // Set before the start signal and the first pass, so that isEngineThread already holds inside
    // the callback.
    tEngineThread = true;
    tEngineType = type;
    tEngineSystem = system;
    // What the thread allocates is charged to its system unless it names another owner.
    const uint64_t previousOwner =
        MemoryTracking::setThreadDefaultOwner(system ? reinterpret_cast<uint64_t>(system->system) : 0);

    ZAVI_OS_Semaphore_Signal(thread->mStartStopSemaphore);

    do
    {
        if (thread->mWakeSemaphore)
        {
            ZAVI_OS_Semaphore_Wait(thread->mWakeSemaphore);
        }
        // Tested right after the wait because closeThread wakes the thread only to let it see the
        // cleared flag. For a one-pass thread the flag stays up, so one that was never woken still
        // runs its pass on closing.
        if (!thread->mRunning.load(std::memory_order_acquire))
        {
            break;
        }
        if (thread->mCallback)
        {
            thread->mCallback(thread->mArgument);
        }
        else
        {
            // The result is dropped: a failing pass does not end the loop.
            thread->threadFunc();
        }
        if (thread->mSleepMs)
        {
            // closeThread does not cut this sleep short, so it may wait up to mSleepMs longer.
            ZAVI_OS_Time_Sleep(thread->mSleepMs);
        }
    } while (thread->mLooping && thread->mRunning.load(std::memory_order_acquire));

    // Another thread of the type may have taken the entry meanwhile: clear only our own.
    if (system && typed)
    {
        // A copy, because a failed exchange overwrites it. If threads 7 and 9 share a type and 9
        // started last, the entry holds 9 and the end of 7 leaves it alone.
        uint64_t own = id;
        system->ids[type].compare_exchange_strong(own, 0, std::memory_order_acq_rel);
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "Thread", "callback", "%s finished.\n", thread->mName);
    tEngineThread = false;
    tEngineType = kThreadTypeNone;
    tEngineSystem = nullptr;
    MemoryTracking::setThreadDefaultOwner(previousOwner);
    // Comes after the last use of the object's other members, since closeThread goes on from here.
    ZAVI_OS_Semaphore_Signal(thread->mStartStopSemaphore);
}

// Must be called from another thread: inside its own pass it would wait for a signal that is sent
// only after that pass.
ZAVI_RESULT Thread::closeThread()
{
    if (!mRunning.load(std::memory_order_acquire) || !mHandle)
    {
        return ZAVI_OK;
    }
    // A one-pass thread keeps its flag, so that a pass not yet begun is still run.
    if (mLooping)
    {
        mRunning.store(false, std::memory_order_release);
    }
    // Without this signal a thread waiting for work would never reach the end signal awaited next.
    if (mWakeSemaphore)
    {
        ZAVI_CHECK(ZAVI_OS_Semaphore_Signal(mWakeSemaphore));
    }
    ZAVI_CHECK(ZAVI_OS_Semaphore_Wait(mStartStopSemaphore));
    // The end signal comes from the thread's last library code; joining makes sure it is gone.
    ZAVI_CHECK(ZAVI_OS_Thread_Destroy(mHandle));
    // Only now does a one-pass thread's flag fall, which lets initThread start the object again.
    mRunning.store(false, std::memory_order_release);
    freeSemaphores();

    // Must come before mHandle is cleared, because the host's callback receives the handle.
    report(ZAVI_CALLBACK_THREAD_DESTROYED);
    mHandle = nullptr;
    mId.store(0, std::memory_order_release);
    return ZAVI_OK;
}

// Does not wait for the pass. The semaphore exists only between initThread and closeThread, so
// outside that span this is an error.
ZAVI_RESULT Thread::wake()
{
    if (!mWakeSemaphore)
    {
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }
    return ZAVI_OS_Semaphore_Signal(mWakeSemaphore);
}

// A thread with a system reports to that system alone, even if it has no callback; the global
// callback hears only of threads without one and gets a null system.
void Thread::report(uint32_t type)
{
    if (mSystem)
    {
        if (mSystem->callback && (mSystem->callbackMask & type))
        {
            mSystem->callback(mSystem->handle, type, mHandle, mName, mSystem->userData);
        }
        return;
    }
    if (gGlobal->mCallback && (gGlobal->mCallbackMask & type))
    {
        gGlobal->mCallback(nullptr, type, mHandle, mName, gGlobal->mUserData);
    }
}

// Call only while no thread can use the semaphores: before it exists or after it is joined.
// Clearing the pointers allows repeated calls and a later restart.
void Thread::freeSemaphores()
{
    if (mWakeSemaphore)
    {
        ZAVI_OS_Semaphore_Free(mWakeSemaphore);
        mWakeSemaphore = nullptr;
    }
    if (mStartStopSemaphore)
    {
        ZAVI_OS_Semaphore_Free(mStartStopSemaphore);
        mStartStopSemaphore = nullptr;
    }
}

} // namespace ZAVI

// Sets all three values at once. A DEFAULT argument restores the built-in value and does not keep
// the current one: a geometry stack set to 65536 returns to 49152.
extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Thread_SetAttributes(ZAVI_THREAD_TYPE threadtype,
                                                                    ZAVI_THREAD_AFFINITY affinity,
                                                                    ZAVI_THREAD_PRIORITY priority,
                                                                    ZAVI_THREAD_STACK_SIZE stacksize)
{
    using namespace ZAVI;
    // Unsigned, so that a negative type fails the same test.
    const uint32_t type = static_cast<uint32_t>(threadtype);
    if (!ZAVI_ASSERT(type < ZAVI_THREAD_TYPE_MAX))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t index = type;
    const ThreadAttributes &defaults = kDefaultAttributes[index];
    gGlobal->mThreadAffinity[index] = affinity == ZAVI_THREAD_AFFINITY_GROUP_DEFAULT ? defaults.affinity : affinity;
    gGlobal->mThreadPriority[index] = priority == ZAVI_THREAD_PRIORITY_DEFAULT ? defaults.priority : priority;
    gGlobal->mThreadStackSize[index] = stacksize == ZAVI_THREAD_STACK_SIZE_DEFAULT ? defaults.stackSize : stacksize;
    return ZAVI_OK;
}

// The versioned names of the functions above.
ZAVI_VERSIONED_ALIAS(Thread_SetAttributes)
