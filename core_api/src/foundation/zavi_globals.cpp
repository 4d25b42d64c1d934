// zavi_globals.cpp: the Global object, its set-up at load and the work of the first and the last
// system.
#include "zavi_globals.h"

#include "zavi.h"
#include "zavi_file_thread.h"
#include "zavi_lock.h"
#include "zavi_memory.h"
#include "zavi_memtrack.h"
#include "zavi_os.h"
#include "zavi_string.h"

namespace ZAVI
{
namespace
{
constexpr char kBuildMark[] = "ZAVI WATERMARK VERSION:0x00020313 BUILD:162576";

// Constant-initialised, so that every initialiser of the library, in whatever order, finds it.
constinit Global gGlobalObject;

// The set-up at load: the build mark, the global pool, the default log and thread attributes,
// and the tracker.
struct GlobalSetup
{
    GlobalSetup()
    {
        Global *global = &gGlobalObject;
        ZAVI_strcpy_safe(global->mBuildMark, kBuildMark, kBuildMarkSize);
        global->mMemPool = globalPool();
        ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
        for (int type = 0; type < kThreadTypes; type++)
        {
            ZAVI_Thread_SetAttributes(static_cast<ZAVI_THREAD_TYPE>(type), ZAVI_THREAD_AFFINITY_GROUP_DEFAULT,
                                      ZAVI_THREAD_PRIORITY_DEFAULT, ZAVI_THREAD_STACK_SIZE_DEFAULT);
        }
        global->mMemoryTracker = memoryTracker();
        globalPool()->setTracking(true);
        global->mMemoryTypeMask = ZAVI_MEMORY_ALL;
    }
} gGlobalSetup;
} // namespace

Global *gGlobal = &gGlobalObject;

void getGlobals(Global **globals)
{
    if (globals)
    {
        *globals = gGlobal;
    }
}

Global::~Global() { ZAVI_ASSERT(gSystemInitCount == 0); }

ZAVI_RESULT Global::incRef()
{
    if (!ZAVI_ASSERT(gSystemInitCount >= 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (gSystemInitCount == 0)
    {
        // startProcess has traced its failure where it happened.
        const ZAVI_RESULT result = startProcess();
        if (result != ZAVI_OK)
        {
            return result;
        }
    }
    gSystemInitCount++;
    return ZAVI_OK;
}

// What the first system creates; a failure leaves nothing of it behind.
ZAVI_RESULT Global::startProcess()
{
    CriticalSection diskBusyLock;
    CriticalSection nonBlockingLock;
    ZAVI_CHECK(diskBusyLock.create());
    ZAVI_CHECK(nonBlockingLock.create());
    ZAVI_CHECK(mMemoryTracker->init());
    const ZAVI_RESULT result = ZAVI_OS_Init();
    if (result != ZAVI_OK)
    {
        mMemoryTracker->release();
        return ZAVI_TRACE(result);
    }
    mDiskBusyLock = diskBusyLock.release();
    mNonBlockingLock = nonBlockingLock.release();
    return ZAVI_OK;
}

ZAVI_RESULT Global::decRef()
{
    if (!ZAVI_ASSERT(gSystemInitCount > 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (--gSystemInitCount > 0)
    {
        return ZAVI_OK;
    }

    // Every step runs even after a failure, so that nothing the first system made outlives the last.
    ZAVI_RESULT first = ZAVI_OK;
    keepFirst(&first, stopNonBlockingThreads());
    FileThread::shutdownAll();
    mMemoryTracker->release();
    keepFirst(&first, ZAVI_OS_Shutdown());

    ZAVI_OS_CRITICALSECTION *nonBlockingLock = mNonBlockingLock;
    mNonBlockingLock = nullptr;
    ZAVI_OS_CriticalSection_Free(nonBlockingLock, false);
    ZAVI_OS_CRITICALSECTION *diskBusyLock = mDiskBusyLock;
    mDiskBusyLock = nullptr;
    ZAVI_OS_CriticalSection_Free(diskBusyLock, false);
    return first;
}

// The non-blocking load threads belong to no system: the last system's release stops them.
ZAVI_RESULT Global::stopNonBlockingThreads() { return mStopNonBlockingThreads ? mStopNonBlockingThreads() : ZAVI_OK; }

} // namespace ZAVI
