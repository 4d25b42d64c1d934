// Threads: attribute tables, the pass loop, the start and end handshakes, reports and the
// engine-thread mark.
#include "zavi.h"
#include "zavi_globals.h"
#include "zavi_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace ZAVI;

namespace
{
struct Attributes
{
    uint64_t affinity;
    int32_t priority;
    uint32_t stack;
};

// Gathers one type's entry from three parallel process-wide tables. The index is not checked, so
// type must lie between 0 and ZAVI_THREAD_TYPE_MAX - 1.
Attributes stored(int type)
{
    return {gGlobal->mThreadAffinity[type], gGlobal->mThreadPriority[type], gGlobal->mThreadStackSize[type]};
}

// Puts a type back to its defaults, since the tables outlive the test. A failed ASSERT here leaves
// only this helper, not the test that called it.
void restoreDefaults(ZAVI_THREAD_TYPE type)
{
    ASSERT_EQ(ZAVI_OK, ZAVI_Thread_SetAttributes(type, ZAVI_THREAD_AFFINITY_GROUP_DEFAULT, ZAVI_THREAD_PRIORITY_DEFAULT,
                                                 ZAVI_THREAD_STACK_SIZE_DEFAULT));
}

// Counts passes and lets the test wait for a number of them without sleeping.
struct PassCounter
{
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;

    // Static, so that it can serve as the thread function, with the counter as its argument.
    // Notifying under the lock keeps a woken waiter from moving on before the notification is
    // finished.
    static void pass(void *argument)
    {
        PassCounter *counter = static_cast<PassCounter *>(argument);
        std::lock_guard<std::mutex> lock(counter->mutex);
        counter->passes++;
        counter->changed.notify_all();
    }
    void waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The test for "at least" lets passes made before the wait count, and a looping thread may
        // overshoot the number. There is no timeout: a pass that never comes blocks the test.
        changed.wait(lock, [&] { return passes >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return passes;
    }
};

struct Report
{
    ZAVI_SYSTEM *system;
    uint32_t type;
    // An own copy of the name, readable after the callback has returned.
    std::string name;
};
// Has no lock. The test that uses it closes each thread before it starts the next one or reads the
// list.
std::vector<Report> gReports;

ZAVI_RESULT ZAVI_CALL recordReport(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type, void *, void *name, void *)
{
    gReports.push_back({system, type, static_cast<const char *>(name)});
    return ZAVI_OK;
}
} // namespace

TEST(ThreadAttributes, DefaultCodesTakeTheTypesTableAndOthersAreStoredAsGiven)
{
    restoreDefaults(ZAVI_THREAD_TYPE_FILE);
    Attributes file = stored(ZAVI_THREAD_TYPE_FILE);
    // What is stored is the type's own set of values, not the default codes that were passed in.
    // The mixer's set below differs in all three fields.
    EXPECT_EQ(0x4000000000000003ull, file.affinity);
    EXPECT_EQ(-32772, file.priority);
    EXPECT_EQ(65536u, file.stack);

    ASSERT_EQ(ZAVI_OK, ZAVI_Thread_SetAttributes(ZAVI_THREAD_TYPE_MIXER, 0x3, -5, 4096));
    Attributes mixer = stored(ZAVI_THREAD_TYPE_MIXER);
    EXPECT_EQ(0x3ull, mixer.affinity);
    EXPECT_EQ(-5, mixer.priority);
    EXPECT_EQ(4096u, mixer.stack);
    restoreDefaults(ZAVI_THREAD_TYPE_MIXER);
    mixer = stored(ZAVI_THREAD_TYPE_MIXER);
    EXPECT_EQ(0x4000000000000001ull, mixer.affinity);
    EXPECT_EQ(-32774, mixer.priority);
    EXPECT_EQ(81920u, mixer.stack);
}

TEST(ThreadAttributes, TypeOutsideTheTableIsRefusedAndChangesNothing)
{
    Attributes before[ZAVI_THREAD_TYPE_MAX];
    for (int type = 0; type < ZAVI_THREAD_TYPE_MAX; type++)
    {
        // All entries are saved, so a refused call that wrote into some other type's entry would
        // show as well.
        before[type] = stored(type);
    }
    for (int type : {13, -2, 0x7FFFFFFF})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Thread_SetAttributes(static_cast<ZAVI_THREAD_TYPE>(type), 1, 1, 1));
    }
    for (int type = 0; type < ZAVI_THREAD_TYPE_MAX; type++)
    {
        EXPECT_EQ(before[type].affinity, stored(type).affinity);
        EXPECT_EQ(before[type].priority, stored(type).priority);
        EXPECT_EQ(before[type].stack, stored(type).stack);
    }
}

TEST(Thread, OnePassThreadRunsOnceAndCloseWaitsForIt)
{
    PassCounter counter;
    Thread thread;
    // The last argument is true for the threads that repeat their pass and false for those that
    // run it once.
    ASSERT_EQ(ZAVI_OK,
              thread.initThread("one pass", PassCounter::pass, &counter, kThreadTypeNone, false, 0, nullptr, false));
    EXPECT_NE(0u, thread.id());
    // Nothing waits for the pass beforehand, so the count of 1 below shows that closing lets a
    // thread that has barely begun finish its pass.
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
    EXPECT_EQ(1, counter.count());
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(ZAVI_OK, thread.closeThread()); // closed already
}

TEST(Thread, WokenThreadRunsOnePassPerSignalAndNoneAtClose)
{
    PassCounter counter;
    Thread thread;
    ASSERT_EQ(ZAVI_OK, thread.initThread("woken", PassCounter::pass, &counter, ZAVI_THREAD_TYPE_NONBLOCKING, true, 0,
                                         nullptr, true));
    for (int signal = 1; signal <= 3; signal++)
    {
        ASSERT_EQ(ZAVI_OK, thread.wake());
        // Waiting for each pass before the next signal keeps two signals from falling together, so
        // three signals must give exactly three passes.
        counter.waitFor(signal);
    }
    // The thread is waiting for a signal at this point. Closing has to end it without a further
    // pass, so the count stays at 3.
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
    EXPECT_EQ(3, counter.count());
}

TEST(Thread, LoopingThreadStopsAtClose)
{
    PassCounter counter;
    Thread thread;
    ASSERT_EQ(ZAVI_OK, thread.initThread("looping", PassCounter::pass, &counter, ZAVI_THREAD_TYPE_STREAM, false, 1,
                                         nullptr, true));
    // A second pass without any wake shows that the thread repeats by itself.
    counter.waitFor(2);
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
    const int passes = counter.count();
    // It can be started again.
    ASSERT_EQ(ZAVI_OK, thread.initThread("looping", PassCounter::pass, &counter, ZAVI_THREAD_TYPE_STREAM, false, 1,
                                         nullptr, true));
    // The counter goes on from the first run, so only a pass of the restarted thread can reach
    // this number.
    counter.waitFor(passes + 1);
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
}

TEST(Thread, InvalidTypeStartsNothing)
{
    PassCounter counter;
    Thread thread;
    for (int32_t type : {13, -2})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
                  thread.initThread("bad", PassCounter::pass, &counter, type, false, 0, nullptr, false));
        EXPECT_FALSE(thread.running());
    }
    // Closing a thread that never started succeeds as well.
    EXPECT_EQ(ZAVI_OK, thread.closeThread());
    EXPECT_EQ(0, counter.count());
}

TEST(Thread, ReportsStartAndEndToTheProcessOrToItsSystem)
{
    gReports.clear();
    gGlobal->mCallback = recordReport;
    gGlobal->mCallbackMask = ZAVI_CALLBACK_THREAD_CREATED | ZAVI_CALLBACK_THREAD_DESTROYED;
    PassCounter counter;
    Thread thread;
    ASSERT_EQ(ZAVI_OK, thread.initThread("ZAVI test thread", PassCounter::pass, &counter, kThreadTypeNone, false, 0,
                                         nullptr, false));
    ASSERT_EQ(ZAVI_OK, thread.closeThread());

    SystemThreads system;
    // Only an address to compare with: the test needs a handle that is not null and never reads
    // through it.
    system.handle = reinterpret_cast<ZAVI_SYSTEM *>(&system);
    system.callback = recordReport;
    // The process mask still asks for both events, yet this thread adds one report: its system's
    // mask decides, and the process callback does not get the start instead. That makes 2 + 1 = 3
    // reports.
    system.callbackMask = ZAVI_CALLBACK_THREAD_DESTROYED; // the system asks for the end only
    ASSERT_EQ(ZAVI_OK, thread.initThread("ZAVI system thread", PassCounter::pass, &counter, ZAVI_THREAD_TYPE_GEOMETRY,
                                         false, 0, &system, false));
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
    // Removed before the size check, which would leave the test on failure with the callback still
    // installed.
    gGlobal->mCallback = nullptr;
    gGlobal->mCallbackMask = 0;

    ASSERT_EQ(3u, gReports.size());
    EXPECT_EQ(nullptr, gReports[0].system);
    EXPECT_EQ(uint32_t(ZAVI_CALLBACK_THREAD_CREATED), gReports[0].type);
    EXPECT_EQ("ZAVI test thread", gReports[0].name);
    EXPECT_EQ(uint32_t(ZAVI_CALLBACK_THREAD_DESTROYED), gReports[1].type);
    EXPECT_EQ("ZAVI test thread", gReports[1].name);
    EXPECT_EQ(system.handle, gReports[2].system);
    EXPECT_EQ(uint32_t(ZAVI_CALLBACK_THREAD_DESTROYED), gReports[2].type);
    EXPECT_EQ("ZAVI system thread", gReports[2].name);
}

TEST(Thread, LongNameIsCutAtACharacterBoundary)
{
    // 127 two-byte characters and one more: the cut must not split the last one.
    std::string name;
    for (int i = 0; i < 128; i++)
    {
        name += "\xC3\xA9";
    }
    PassCounter counter;
    Thread thread;
    ASSERT_EQ(ZAVI_OK,
              thread.initThread(name.c_str(), PassCounter::pass, &counter, kThreadTypeNone, false, 0, nullptr, false));
    ASSERT_EQ(ZAVI_OK, thread.closeThread());
    // The name has 128 * 2 = 256 bytes. The first 254 are 127 whole characters, while 255 would
    // keep the lead byte of the last one without its second byte.
    EXPECT_EQ(name.substr(0, 254), thread.name());
}

namespace
{
// What a thread saw of the engine-thread test, for two systems.
struct EngineProbe
{
    const SystemThreads *own;
    const SystemThreads *other;
    // The value -1 means that the thread has not answered yet, apart from the answers 0 and 1.
    std::atomic<int> ownSeen{-1};
    std::atomic<int> otherSeen{-1};
    std::mutex mutex;
    std::condition_variable release;
    bool go = false;
    std::atomic<int> arrived{0};

    // Asks from inside the thread, because the answer depends on the calling thread. It then stays
    // in its pass until letGo, so that a test can keep several threads alive at once.
    static void pass(void *argument)
    {
        EngineProbe *probe = static_cast<EngineProbe *>(argument);
        probe->ownSeen = isEngineThread(probe->own);
        probe->otherSeen = isEngineThread(probe->other);
        probe->arrived++;
        std::unique_lock<std::mutex> lock(probe->mutex);
        probe->release.wait(lock, [&] { return probe->go; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
        release.notify_all();
    }
};
} // namespace

TEST(Thread, EveryRunningEngineThreadIsRecognisedForItsSystem)
{
    SystemThreads system, other;
    // Declared before the threads and so destroyed after them, as the passes work on the probes.
    EngineProbe first, second;
    first.own = second.own = &system;
    first.other = second.other = &other;
    Thread a, b;
    // Two threads of one type at once: neither loses its mark to the other.
    ASSERT_EQ(ZAVI_OK, a.initThread("a", EngineProbe::pass, &first, ZAVI_THREAD_TYPE_FILE, false, 0, &system, false));
    ASSERT_EQ(ZAVI_OK, b.initThread("b", EngineProbe::pass, &second, ZAVI_THREAD_TYPE_FILE, false, 0, &system, false));
    // Each probe counts its arrival after storing its answers, so both threads are inside their
    // pass when this ends.
    while (first.arrived == 0 || second.arrived == 0)
    {}
    // There is one entry for each type, so it can name only one of the two threads. Both still
    // answer 1 for their system, so recognition cannot rest on this entry alone.
    const uint64_t entry = system.ids[ZAVI_THREAD_TYPE_FILE].load();
    EXPECT_TRUE(entry == a.id() || entry == b.id());
    EXPECT_FALSE(isEngineThread(&system)); // the test's own thread is the host's
    // Both must be released before they are closed, since closing waits for the pass to end.
    first.letGo();
    second.letGo();
    ASSERT_EQ(ZAVI_OK, a.closeThread());
    ASSERT_EQ(ZAVI_OK, b.closeThread());
    EXPECT_EQ(1, first.ownSeen.load());
    EXPECT_EQ(0, first.otherSeen.load());
    EXPECT_EQ(1, second.ownSeen.load());
    EXPECT_EQ(0u, system.ids[ZAVI_THREAD_TYPE_FILE].load());

    // A file thread without a system reads for every system; a profiler thread does not.
    EngineProbe net, profiler;
    net.own = profiler.own = &system;
    net.other = profiler.other = &other;
    // Released before the start, so the pass stores its answers and returns without waiting, and
    // the thread can be closed at once.
    net.letGo();
    profiler.letGo();
    ASSERT_EQ(ZAVI_OK, a.initThread("net", EngineProbe::pass, &net, ZAVI_THREAD_TYPE_FILE, false, 0, nullptr, false));
    ASSERT_EQ(ZAVI_OK, a.closeThread());
    ASSERT_EQ(ZAVI_OK,
              a.initThread("prof", EngineProbe::pass, &profiler, ZAVI_THREAD_TYPE_PROFILER, false, 0, nullptr, false));
    ASSERT_EQ(ZAVI_OK, a.closeThread());
    EXPECT_EQ(1, net.ownSeen.load());
    EXPECT_EQ(1, net.otherSeen.load());
    EXPECT_EQ(0, profiler.ownSeen.load());
}
