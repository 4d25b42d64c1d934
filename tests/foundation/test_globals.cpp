// The Global object: its state after load, and what the first system creates and the last
// releases, including the undo of a failing first system.
#include "zavi.h"
#include "zavi_globals.h"
#include "zavi_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace ZAVI;

TEST(Global, AfterLoadHoldsTheDefaults)
{
    Global *global = nullptr;
    getGlobals(&global);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, gGlobal);
    EXPECT_STREQ(global->mBuildMark, "ZAVI WATERMARK VERSION:0x00020313 BUILD:162576");
    EXPECT_EQ(global->mMemPool, globalPool());
    EXPECT_NE(global->mMemoryTracker, nullptr);
    EXPECT_EQ(global->mMemoryTypeMask, 0xFFFFFFFFu);
    EXPECT_NE(globalPool()->flags() & ZAVI_MEMPOOL_TRACKING, 0u);
    EXPECT_EQ(global->gSystemInitCount, 0);
    EXPECT_EQ(global->mDiskBusyLock, nullptr);
    EXPECT_EQ(global->mNonBlockingLock, nullptr);

    struct Defaults
    {
        int type;
        uint64_t affinity;
        int32_t priority;
        uint32_t stackSize;
    };
    const Defaults defaults[] = {
        {0, 0x4000000000000001, -32774, 81920}, {1, 0x4000000000000003, -32775, 16384},
        {2, 0x4000000000000003, -32773, 98304}, {4, 0x4000000000000003, -32772, 114688},
        {6, 0x4000000000000003, -32770, 49152}, {7, 0x4000000000000003, -32771, 131072},
        {8, 0x4000000000000002, -32771, 98304}, {12, 0x4000000000000003, -32773, 16384},
    };
    for (const Defaults &d : defaults)
    {
        EXPECT_EQ(global->mThreadAffinity[d.type], d.affinity) << d.type;
        EXPECT_EQ(global->mThreadPriority[d.type], d.priority) << d.type;
        EXPECT_EQ(global->mThreadStackSize[d.type], d.stackSize) << d.type;
    }
}

// One system made and released, so that the locks that the file threads make on first use,
// which stay for the process, are not counted against a later cycle.
void warmUp()
{
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    ASSERT_EQ(gGlobal->decRef(), ZAVI_OK);
}

TEST(Global, FirstSystemCreatesTheLocksAndTheLastFreesThem)
{
    warmUp();
    const uint32_t before = globalPool()->current();
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    ZAVI_OS_CRITICALSECTION *diskBusy = gGlobal->mDiskBusyLock;
    ZAVI_OS_CRITICALSECTION *nonBlocking = gGlobal->mNonBlockingLock;
    EXPECT_NE(diskBusy, nullptr);
    EXPECT_NE(nonBlocking, nullptr);
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->gSystemInitCount, 2);
    EXPECT_EQ(gGlobal->mDiskBusyLock, diskBusy);
    EXPECT_EQ(gGlobal->mNonBlockingLock, nonBlocking);

    EXPECT_EQ(gGlobal->decRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->mDiskBusyLock, diskBusy);
    EXPECT_EQ(gGlobal->decRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->gSystemInitCount, 0);
    EXPECT_EQ(gGlobal->mDiskBusyLock, nullptr);
    EXPECT_EQ(gGlobal->mNonBlockingLock, nullptr);
    EXPECT_EQ(globalPool()->current(), before);

    // The cycle repeats while the library stays loaded; a release too many is refused.
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->decRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->decRef(), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(gGlobal->gSystemInitCount, 0);
}

// Lets a number of requests through, then refuses every one.
int gAllowed = 0;
void *ZAVI_CALL refuseAfter(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
{
    return gAllowed-- > 0 ? MemPool::defaultAlloc(size, type, source) : nullptr;
}

TEST(Global, FailingFirstSystemLeavesNothingBehind)
{
    MemPool *pool = globalPool();
    const ZAVI_MEMORY_ALLOC_CALLBACK saved = pool->mAlloc;
    // The disk-busy lock, the non-blocking creation lock and the tracker's lock in turn.
    for (int allowed = 0; allowed < 3; allowed++)
    {
        const uint32_t before = pool->current();
        gAllowed = allowed;
        pool->mAlloc = refuseAfter;
        EXPECT_EQ(gGlobal->incRef(), ZAVI_ERR_OUT_OF_MEMORY) << allowed;
        pool->mAlloc = saved;
        EXPECT_EQ(gGlobal->gSystemInitCount, 0);
        EXPECT_EQ(gGlobal->mDiskBusyLock, nullptr);
        EXPECT_EQ(gGlobal->mNonBlockingLock, nullptr);
        EXPECT_EQ(pool->current(), before) << allowed;
    }
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    EXPECT_EQ(gGlobal->decRef(), ZAVI_OK);
}

TEST(Global, LastSystemRunsEveryShutdownStepAndReturnsTheFirstFailure)
{
    warmUp();
    const uint32_t before = globalPool()->current();
    ASSERT_EQ(gGlobal->incRef(), ZAVI_OK);
    // Stopping the background load threads fails: the later steps still run.
    gGlobal->mStopNonBlockingThreads = [] { return ZAVI_ERR_INTERNAL_ERROR; };
    EXPECT_EQ(gGlobal->decRef(), ZAVI_ERR_INTERNAL_ERROR);
    gGlobal->mStopNonBlockingThreads = nullptr;
    EXPECT_EQ(gGlobal->gSystemInitCount, 0);
    EXPECT_EQ(gGlobal->mDiskBusyLock, nullptr);
    EXPECT_EQ(gGlobal->mNonBlockingLock, nullptr);
    EXPECT_EQ(globalPool()->current(), before); // the tracker's lock went too
}

// The debugger output is not standard error everywhere: the child's lines go there through a callback.
ZAVI_RESULT ZAVI_CALL toStandardError(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *message)
{
    fputs(message, stderr);
    return ZAVI_OK;
}

TEST(GlobalDeathTest, UnloadWithASystemAliveLogsTheAssertion)
{
    EXPECT_EXIT(
        {
            ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_CALLBACK, toStandardError, nullptr);
            gGlobal->incRef();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "assertion: 'gSystemInitCount == 0' failed");
}
} // namespace
