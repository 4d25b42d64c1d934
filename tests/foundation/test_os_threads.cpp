// The OS layer's critical sections, semaphores, threads and clocks, and the spin lock.
#include "zavi_lock.h"
#include "zavi_memory.h"
#include "zavi_os.h"

#include "os_log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace
{
// IsLocked answers for the thread that asks, so the same section reads as held here and as not
// held from a helper thread at the same moment. Each Enter needs its own Leave: the depth goes 2,
// 1, 0, and only at 0 can another thread get in.
TEST(OsCriticalSection, RecursiveAndOwnedByTheCallingThread)
{
    ZAVI_OS_CRITICALSECTION *crit = nullptr;
    ASSERT_EQ(ZAVI_OS_CriticalSection_Create(&crit, false), ZAVI_OK);
    bool locked = true;
    EXPECT_EQ(ZAVI_OS_CriticalSection_IsLocked(crit, &locked), ZAVI_OK);
    EXPECT_FALSE(locked);

    ASSERT_EQ(ZAVI_OS_CriticalSection_Enter(crit), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_CriticalSection_Enter(crit), ZAVI_OK);
    ZAVI_OS_CriticalSection_IsLocked(crit, &locked);
    EXPECT_TRUE(locked);

    // Another thread sees it held, but not by itself, and cannot enter.
    bool otherLocked = true;
    // Both flags start as the opposite of what is expected, so a call that wrote nothing would
    // fail the checks below.
    bool otherEntered = true;
    // The helper is joined within this statement, so the locals it captures by reference outlive
    // it and can be read afterwards without atomics.
    std::thread([&] {
        ZAVI_OS_CriticalSection_IsLocked(crit, &otherLocked);
        ZAVI_OS_CriticalSection_TryEnter(crit, &otherEntered);
    }).join();
    EXPECT_FALSE(otherLocked);
    EXPECT_FALSE(otherEntered);

    // Still held after one leave; free after the second.
    ZAVI_OS_CriticalSection_Leave(crit);
    ZAVI_OS_CriticalSection_IsLocked(crit, &locked);
    EXPECT_TRUE(locked);
    ZAVI_OS_CriticalSection_Leave(crit);
    ZAVI_OS_CriticalSection_IsLocked(crit, &locked);
    EXPECT_FALSE(locked);

    // otherEntered is false from the first attempt, so a true must come from this TryEnter. The
    // helper leaves the section itself, because the section belongs to the thread that entered it.
    std::thread([&] {
        ZAVI_OS_CriticalSection_TryEnter(crit, &otherEntered);
        if (otherEntered)
        {
            ZAVI_OS_CriticalSection_Leave(crit);
        }
    }).join();
    EXPECT_TRUE(otherEntered);
    EXPECT_EQ(ZAVI_OS_CriticalSection_Free(crit, false), ZAVI_OK);
}

TEST(OsCriticalSection, NullHandleIsRefused)
{
    LogCapture log;
    EXPECT_EQ(ZAVI_OS_CriticalSection_Enter(nullptr), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(log.take(), "assertion: 'crit' failed\n");
    EXPECT_EQ(ZAVI_OS_CriticalSection_Leave(nullptr), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(ZAVI_OS_CriticalSection_Free(nullptr, false), ZAVI_ERR_INTERNAL_ERROR);
}

// Memoryless requests from many threads at once all get the one static section, which keeps
// excluding while another user frees its reference.
TEST(OsCriticalSection, StaticSectionIsSharedAndSurvivesFree)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // Each thread writes only its own slot, and the slots are compared after the joins, so the
    // array needs no lock.
    ZAVI_OS_CRITICALSECTION *seen[kThreads] = {};
    // A plain long, protected by nothing but the section. If the threads had been given different
    // sections, updates could be lost and the total could fall short of 8 * 2000 = 16000.
    long counter = 0;
    std::thread threads[kThreads];
    for (int t = 0; t < kThreads; t++)
    {
        threads[t] = std::thread([&, t] {
            ASSERT_EQ(ZAVI_OS_CriticalSection_Create(&seen[t], true), ZAVI_OK);
            for (int i = 0; i < kRounds; i++)
            {
                ZAVI_OS_CriticalSection_Enter(seen[t]);
                counter++;
                ZAVI_OS_CriticalSection_Leave(seen[t]);
            }
            // Threads 0, 2, 4 and 6 free their reference, possibly while others are still
            // counting. The odd ones keep theirs, which is why seen[1] is the handle used again at
            // the end.
            if (t % 2 == 0)
            {
                ZAVI_OS_CriticalSection_Free(seen[t], true);
            }
        });
    }
    for (auto &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    for (int t = 1; t < kThreads; t++)
    {
        EXPECT_EQ(seen[t], seen[0]);
    }
    ASSERT_EQ(ZAVI_OS_CriticalSection_Enter(seen[1]), ZAVI_OK);
    ZAVI_OS_CriticalSection_Leave(seen[1]);
}

// Unlocked increments of a plain counter lose updates (and the thread sanitizer reports the race)
// unless each increment is whole and sees the one before it.
TEST(SpinLock, IncrementsUnderTheLockAreNeverLost)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    // Each wait mode gets its own lock and counter, so the expected total is 4 * 20000 = 80000
    // both times.
    for (const ZAVI::SpinLock::Wait wait : {ZAVI::SpinLock::Wait::Spin, ZAVI::SpinLock::Wait::Yield})
    {
        ZAVI::SpinLock lock(wait);
        int64_t counter = 0;
        std::thread threads[kThreads];
        for (std::thread &thread : threads)
        {
            thread = std::thread([&] {
                for (int i = 0; i < kIncrements; i++)
                {
                    // The scope lives until the end of the iteration, so the read and the write of
                    // counter both happen under the lock.
                    ZAVI::SpinScope scope(lock);
                    counter = counter + 1;
                }
            });
        }
        for (std::thread &thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(counter, int64_t(kThreads) * kIncrements);
    }
}

TEST(OsSemaphore, CountsSignals)
{
    ZAVI_OS_SEMAPHORE *semaphore = nullptr;
    ASSERT_EQ(ZAVI_OS_Semaphore_Create(&semaphore), ZAVI_OK);
    std::atomic<int> woken{0};
    // The signals may all arrive before the waiter first waits. They have to be counted, not
    // dropped, or the waiter would block for good and the join below would never return.
    std::thread waiter([&] {
        for (int i = 0; i < 3; i++)
        {
            ZAVI_OS_Semaphore_Wait(semaphore);
            woken++;
        }
    });
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(ZAVI_OS_Semaphore_Signal(semaphore), ZAVI_OK);
    }
    waiter.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(ZAVI_OS_Semaphore_Free(semaphore), ZAVI_OK);
}

TEST(OsSemaphore, RefusesASignalBeyondItsMaximum)
{
    ZAVI_OS_SEMAPHORE *semaphore = nullptr;
    ASSERT_EQ(ZAVI_OS_Semaphore_Create(&semaphore), ZAVI_OK);
    // With nobody waiting the count only rises: 65535 signals are accepted and the next one is
    // refused. The semaphore can still be freed with that count pending.
    for (int i = 0; i < 65535; i++)
    {
        ASSERT_EQ(ZAVI_OS_Semaphore_Signal(semaphore), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_OS_Semaphore_Signal(semaphore), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(ZAVI_OS_Semaphore_Free(semaphore), ZAVI_OK);
}

// What a thread's callback leaves for its creator. The id and mask are plain fields, so they may
// be read only after ZAVI_OS_Thread_Destroy has joined the thread; runs is a count, so a second
// run would show too.
struct Probe
{
    std::atomic<int> runs{0};
    uint64_t id = 0;
    uint64_t mask = 0;
};

void probeThread(void *argument)
{
    auto *probe = static_cast<Probe *>(argument);
    ZAVI_OS_Thread_GetCurrentID(&probe->id);
#if defined(__linux__)
    // Process id 0 means the calling thread here, so the set is the one in force while the
    // callback runs. Processors 0 and 1 give 0x1 | 0x2 = 0x3; those from 64 up do not fit in the
    // mask and are left out.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    for (int cpu = 0; cpu < 64; cpu++)
    {
        if (CPU_ISSET(cpu, &set))
        {
            probe->mask |= uint64_t(1) << cpu;
        }
    }
#endif
    probe->runs++;
}

// Destroy joins: what the thread wrote is there once it returns, with no other wait.
TEST(OsThread, RunsOnceAndDestroyJoins)
{
    // A stack far below any platform's minimum still gives a working thread.
    constexpr uint32_t kTinyStack = 4096;
    Probe probe;
    ZAVI_OS_THREAD *thread = nullptr;
    ASSERT_EQ(ZAVI_OS_Thread_Create("ZAVI test thread", probeThread, &probe, 0, ZAVI_THREAD_PRIORITY_MEDIUM, kTinyStack,
                                    &thread),
              ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_Thread_Destroy(thread), ZAVI_OK);
    EXPECT_EQ(probe.runs.load(), 1);
    uint64_t mine = 0;
    ZAVI_OS_Thread_GetCurrentID(&mine);
    // The id must differ from the creator's, which shows that the callback ran on another thread,
    // and from 0, the value it has when nothing was written.
    EXPECT_NE(probe.id, mine);
    EXPECT_NE(probe.id, 0u);
}

#if defined(__linux__)
TEST(OsThread, AffinityMaskSelectsTheProcessors)
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    // A thread can only be bound to processors that the process may use, so without both of them
    // the mask 0x3 could not be read back whole.
    if (!CPU_ISSET(0, &allowed) || !CPU_ISSET(1, &allowed))
    {
        GTEST_SKIP() << "processors 0 and 1 are not both available";
    }
    Probe masked;
    ZAVI_OS_THREAD *thread = nullptr;
    ASSERT_EQ(ZAVI_OS_Thread_Create("masked", probeThread, &masked, 0x3, 0, 0, &thread), ZAVI_OK);
    ZAVI_OS_Thread_Destroy(thread);
    EXPECT_EQ(masked.mask, 0x3u);

    // A group code sets no mask: the thread keeps what its creator has.
    Probe grouped;
    ASSERT_EQ(ZAVI_OS_Thread_Create("grouped", probeThread, &grouped, ZAVI_THREAD_AFFINITY_GROUP_C, 0, 0, &thread),
              ZAVI_OK);
    ZAVI_OS_Thread_Destroy(thread);
    EXPECT_NE(grouped.mask, 0x3u);
}
#endif

// Group codes and priority codes are accepted; a mask that names no processor fails: the
// thread never runs its callback, is joined and freed, and no handle comes back.
TEST(OsThread, AttributesAppliedBeforeTheThreadRuns)
{
    // The refused mask below has only bit 63 set, which names no processor as long as there are
    // fewer than 64.
    if (std::thread::hardware_concurrency() >= 64)
    {
        GTEST_SKIP() << "processor 63 may exist";
    }
    const int32_t priorities[] = {ZAVI_THREAD_PRIORITY_LOW, ZAVI_THREAD_PRIORITY_CRITICAL,
                                  ZAVI_THREAD_PRIORITY_EXTREME};
    for (int32_t priority : priorities)
    {
        Probe probe;
        ZAVI_OS_THREAD *thread = nullptr;
        ASSERT_EQ(
            ZAVI_OS_Thread_Create("coded", probeThread, &probe, ZAVI_THREAD_AFFINITY_GROUP_A, priority, 0, &thread),
            ZAVI_OK);
        ASSERT_EQ(ZAVI_OS_Thread_Destroy(thread), ZAVI_OK);
        EXPECT_EQ(probe.runs.load(), 1);
    }
    Probe probe;
    ZAVI_OS_THREAD *thread = nullptr;
    // The pool's level is taken just before the refused call and must be the same after it, so
    // whatever the attempt allocated has been given back.
    const uint32_t poolBefore = ZAVI::globalPool()->current();
    EXPECT_EQ(ZAVI_OS_Thread_Create("refused", probeThread, &probe, uint64_t(1) << 63, 0, 0, &thread),
              ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_EQ(ZAVI::globalPool()->current(), poolBefore);
}

// Start and stop of the layer: on Windows the endpoint watch and thread naming.
TEST(OsLayer, StartsAndStops)
{
    ASSERT_EQ(ZAVI_OS_Init(), ZAVI_OK);
    Probe probe;
    ZAVI_OS_THREAD *thread = nullptr;
    ASSERT_EQ(ZAVI_OS_Thread_Create("ZAVI named thread", probeThread, &probe, 0, 0, 0, &thread), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_Thread_Destroy(thread), ZAVI_OK);
    EXPECT_EQ(probe.runs.load(), 1);
    bool changed = true;
    EXPECT_EQ(ZAVI_OS_Output_CheckDeviceListChanged(&changed), ZAVI_OK);
    EXPECT_FALSE(changed);
    EXPECT_EQ(ZAVI_OS_Shutdown(), ZAVI_OK);
}

// Carries the handle from the creator to the thread and the result back. Both are atomic because
// no join orders the two threads; -1 means that the thread has not finished yet.
struct SelfRelease
{
    std::atomic<ZAVI_OS_THREAD *> handle{nullptr};
    std::atomic<int> result{-1};
};

void destroySelf(void *argument)
{
    auto *self = static_cast<SelfRelease *>(argument);
    ZAVI_OS_THREAD *thread;
    // The thread may start before its creator has stored the handle, so it waits until the handle
    // is no longer null.
    while (!(thread = self->handle.load()))
    {
        std::this_thread::yield();
    }
    self->result = ZAVI_OS_Thread_Destroy(thread);
}

// A thread that releases its own handle cannot join itself; it must not hang or leak.
TEST(OsThread, AThreadMayReleaseItsOwnHandle)
{
    static SelfRelease self; // outlives the detached thread's last access
    ZAVI_OS_THREAD *created = nullptr;
    // Create fills a plain pointer, and the atomic store that follows is what lets the waiting
    // thread go on.
    ASSERT_EQ(ZAVI_OS_Thread_Create("self", destroySelf, &self, 0, 0, 0, &created), ZAVI_OK);
    self.handle = created;
    while (self.result.load() == -1)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(self.result.load(), ZAVI_OK);
}

TEST(OsTime, ClocksAgreeAndMove)
{
    uint32_t us0 = 0, us1 = 0, ms0 = 0, ms1 = 0;
    ZAVI_OS_Time_GetUs(&us0);
    ZAVI_OS_Time_GetMs(&ms0);
    ASSERT_EQ(ZAVI_OS_Time_Sleep(20), ZAVI_OK);
    ZAVI_OS_Time_GetUs(&us1);
    ZAVI_OS_Time_GetMs(&ms1);
    // Wrap-safe differences.
    uint32_t us = us1 - us0;
    uint32_t ms = ms1 - ms0;
    // Unsigned subtraction stays right across a wrap, which the microsecond clock reaches about
    // every 71 minutes: from 4294967000 to 19704 it gives 20000.
    EXPECT_GE(us, 20000u);
    EXPECT_GE(ms, 20u);
    EXPECT_LT(us, 10000000u);
    // The two clocks are read one after the other and whole milliseconds drop the fraction, so
    // they may differ by up to 2 ms.
    EXPECT_NEAR(double(us) / 1000.0, double(ms), 2.0);
}

TEST(OsMisc, FeaturesAndDefaultOutput)
{
    EXPECT_TRUE(ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD));
    EXPECT_FALSE(ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD + 1));
    // Starts at a value that neither accepted output type should match, so the check depends on
    // the call having written it.
    int type = -1;
    EXPECT_EQ(ZAVI_OS_Output_GetDefault(&type), ZAVI_OK);
    EXPECT_TRUE(type == ZAVI_OUTPUTTYPE_NOSOUND || type == ZAVI_OUTPUTTYPE_WASAPI) << type;
    EXPECT_EQ(ZAVI_OS_Output_GetDefault(nullptr), ZAVI_ERR_BAD_PARAMETER);
    bool changed = true;
    EXPECT_EQ(ZAVI_OS_Output_CheckDeviceListChanged(&changed), ZAVI_OK);
    EXPECT_FALSE(changed);
}

TEST(OsLibrary, MissingLibraryIsNotFound)
{
    ZAVI_OS_LIBRARY *library = nullptr;
    LogCapture log;
    // A library that is not there is an ordinary result and logs nothing, while a path that is not
    // UTF-8 is an error and is logged. The byte 0xFF never occurs in UTF-8.
    EXPECT_EQ(ZAVI_OS_Library_Load("./no-such-library-here.so", &library), ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(ZAVI_OS_Library_Load("bad\xff.so", &library), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(log.take(), "Path is not a valid UTF-8 string.\n");
}
} // namespace
