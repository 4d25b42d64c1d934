// The mixer command queue and the per-system locks, on a system whose locks exist but which is
// not initialised: records are posted and drained directly.
#include "system/zavi_systemi.h"

#include "foundation/zavi_os.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
// The base takes 8 bytes, so the fields end at 8 + 4 + 4 + 1 = 17 and alignment to 4 pads the
// struct to 20.
struct TestCmd : DSPQueueCmd
{
    uint32_t thread;
    uint32_t sequence;
    uint8_t pad[1];
};
// 20 is not a multiple of eight, so a posted TestCmd takes 24 bytes of the queue; the fill loop of
// the full-queue refusal test relies on that 24.
static_assert(sizeof(TestCmd) == 20);

// What the handlers saw, per system under test.
struct Seen
{
    // Pairs of thread and sequence, in the order the drain ran them.
    std::vector<std::pair<uint32_t, uint32_t>> records;
    int nestedPosts = 0;
    ZAVI_RESULT nestedResult = ZAVI_OK;
};
// Handlers get only the system and the record, so they reach the running test's results through
// this pointer, which is set in SetUp and cleared in TearDown.
Seen *gSeen = nullptr;

// The downcast is unchecked: a kind mapped to this handler may be drained only if its record was
// posted as a TestCmd.
void recordHandler(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<TestCmd *>(command);
    gSeen->records.emplace_back(record->thread, record->sequence);
}

// Posts one more record from inside the drain, a given number of times in a row.
void postingHandler(SystemI *system, DSPQueueCmd *)
{
    if (gSeen->nestedPosts > 0)
    {
        // Counting down is what ends the chain, as each run of this handler posts at most one
        // record.
        gSeen->nestedPosts--;
        TestCmd record = {};
        // 99 marks the nested record, so that a test can tell it from one it posted itself.
        record.thread = 99;
        // Reset goes to recordHandler, so the nested record is logged and does not post again.
        gSeen->nestedResult = system->postDSPQueueCmd(DSPQueueCmd::Reset, record);
    }
}

class QueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = ZAVI_NEW(SystemI);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        // A std::array member starts with indeterminate values. Kinds left null, such as SetPitch,
        // are stepped over by the drain, which makes them usable as filler.
        handlers.fill(nullptr);
        handlers[DSPQueueCmd::SetActive] = recordHandler;
        handlers[DSPQueueCmd::Reset] = recordHandler;
        handlers[DSPQueueCmd::SetDelay] = postingHandler;
        // The system keeps a pointer into the fixture, so the array has to live as long as
        // anything can drain.
        system->mDSPQueueHandlers = handlers.data();
        gSeen = &seen;
    }
    void TearDown() override
    {
        system->freeLocks();
        ZAVI_DELETE(system);
        gSeen = nullptr;
    }

    SystemI *system = nullptr;
    std::array<DSPQueueHandler, DSPQueueCmd::KindCount> handlers;
    Seen seen;
};
} // namespace

TEST_F(QueueTest, RecordSizeIsRoundedToEightAndHeaderCarriesKind)
{
    DSPQueueCmd *command = nullptr;
    ASSERT_EQ(system->lockDSPQueueCmd(&command, 17, true), ZAVI_OK);
    command->setKind(DSPQueueCmd::SetActive);
    // 17 rounds up to 24, which is 0x18 and sits above the low byte; the low byte 0x0D is the
    // kind. setKind must therefore leave the size bits alone.
    EXPECT_EQ(command->header, 0x180Du);
    EXPECT_EQ(system->unlockDSPQueueCmd(command, true), ZAVI_OK);
    EXPECT_EQ(system->queueOffset(), 24);
}

TEST_F(QueueTest, FullQueueDrainsBeforeARecordThatDoesNotFit)
{
    // Fill to 65528 bytes with records that have no handler.
    DSPQueueCmd *command = nullptr;
    while (system->queueOffset() < 65528)
    {
        // Calls that pass false are not followed by unlockDSPQueueCmd, while a successful call
        // that passes true is paired with one.
        ASSERT_EQ(system->lockDSPQueueCmd(&command, 8, false), ZAVI_OK);
        command->setKind(DSPQueueCmd::SetPitch);
    }
    // 8 more bytes fit exactly.
    ASSERT_EQ(system->lockDSPQueueCmd(&command, 8, false), ZAVI_OK);
    command->setKind(DSPQueueCmd::SetPitch);
    // 8191 records of 8 bytes make 65528 and this one makes 65536, so a record may end exactly at
    // the end of the queue.
    EXPECT_EQ(system->queueOffset(), 65536);
    // 16 bytes do not: the queue is run first and the record lands at offset 0.
    ASSERT_EQ(system->lockDSPQueueCmd(&command, 16, false), ZAVI_OK);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(command), system->mDSPQueue);
    EXPECT_EQ(system->queueOffset(), 16);
}

TEST_F(QueueTest, HandlerThatPostsHasItsRecordRunInTheSameDrain)
{
    seen.nestedPosts = 1;
    TestCmd record = {};
    ASSERT_EQ(system->postDSPQueueCmd(DSPQueueCmd::SetDelay, record), ZAVI_OK);
    system->flushDSPQueue(true);
    // Only the nested record is logged, since postingHandler does not log the SetDelay record that
    // it runs for.
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(seen.records[0].first, 99u);
    EXPECT_EQ(system->queueOffset(), 0);
}

TEST_F(QueueTest, PostingIntoAFullQueueDuringItsOwnDrainIsRefused)
{
    // Fill the queue so that the handler's record cannot fit.
    TestCmd record = {};
    // The posting record goes in first, so its handler runs while the filler behind it still
    // occupies the queue.
    ASSERT_EQ(system->postDSPQueueCmd(DSPQueueCmd::SetDelay, record), ZAVI_OK);
    DSPQueueCmd *command = nullptr;
    // Records of 24 bytes stop at 2730 * 24 = 65520, which leaves 16 bytes, too few for the
    // handler's record.
    while (system->queueOffset() + 24 <= 65536)
    {
        ASSERT_EQ(system->lockDSPQueueCmd(&command, 24, false), ZAVI_OK);
        command->setKind(DSPQueueCmd::SetPitch);
    }
    seen.nestedPosts = 1;
    system->flushDSPQueue(true);
    // A full queue is normally emptied to make room, but here that drain is already running, so
    // the post fails instead.
    EXPECT_EQ(seen.nestedResult, ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_TRUE(seen.records.empty());
    EXPECT_EQ(system->queueOffset(), 0);
    // The lock was left on the refusal: another thread can post.
    std::thread other([&] { EXPECT_EQ(system->postDSPQueueCmd(DSPQueueCmd::Reset, record), ZAVI_OK); });
    // If the lock were still held, the other thread would block and this join would hang rather
    // than report a failure.
    other.join();
}

TEST_F(QueueTest, CorruptRecordIsRefusedAndSteppedOver)
{
    DSPQueueCmd *command = nullptr;
    ASSERT_EQ(system->lockDSPQueueCmd(&command, 8, true), ZAVI_OK);
    // Only the kind in the low byte is replaced. The size above it stays 8, which is how the drain
    // finds the next record.
    command->header = (command->header & ~0xFFu) | 21;
    EXPECT_EQ(system->unlockDSPQueueCmd(command, true), ZAVI_ERR_BAD_PARAMETER);
    TestCmd record = {};
    record.sequence = 7;
    ASSERT_EQ(system->postDSPQueueCmd(DSPQueueCmd::Reset, record), ZAVI_OK);
    system->flushDSPQueue(false);
    ASSERT_EQ(seen.records.size(), 1u);
    EXPECT_EQ(seen.records[0].second, 7u);
}

TEST_F(QueueTest, RecordsLargerThanTheQueueAreRefused)
{
    DSPQueueCmd *command = nullptr;
    // 65529 already rounds up to 65536 and is refused. Rounding 0xFFFFFFF9 up to eight would wrap
    // 32 bits to 0, so the size cannot be judged by its rounded value alone.
    for (uint32_t size : {0u, 65529u, 65536u, 0xFFFFFFF9u})
    {
        EXPECT_EQ(system->lockDSPQueueCmd(&command, size, true), ZAVI_ERR_BAD_PARAMETER) << size;
    }
    EXPECT_EQ(system->queueOffset(), 0);
}

// Several host threads post while a mixer thread drains: every record runs once, and each
// thread's records run in the order it posted them.
TEST_F(QueueTest, HostThreadsPostWhileTheMixerDrains)
{
    constexpr uint32_t kThreads = 4;
    // 4 * 20000 records of 24 bytes are 1,920,000 bytes, about 29 times the queue, so its space
    // has to be reused many times during the test.
    constexpr uint32_t kRecords = 20000;
    std::atomic<bool> done{false};
    // recordHandler appends to a plain vector, so this test also depends on two drains never
    // running at once, whichever threads start them.
    std::thread mixer([&] {
        while (!done.load())
        {
            // DSP is the outer lock; Prepare and Sources are taken inside it one after the other,
            // never together.
            system->enterCrit(Lock::DSP);
            system->enterCrit(Lock::Prepare);
            system->flushDSPQueue(false);
            system->leaveCrit(Lock::Prepare);
            system->enterCrit(Lock::Sources);
            EXPECT_TRUE(system->isInMixerThread());
            system->leaveCrit(Lock::Sources);
            system->leaveCrit(Lock::DSP);
        }
    });
    std::vector<std::thread> hosts;
    for (uint32_t t = 0; t < kThreads; t++)
    {
        // The index t is captured by value because the loop changes it while earlier threads are
        // running.
        hosts.emplace_back([&, t] {
            // A host does not hold the DSP lock, so this is false even at moments when the mixer
            // thread holds it.
            EXPECT_FALSE(system->isInMixerThread());
            for (uint32_t i = 0; i < kRecords; i++)
            {
                TestCmd record = {};
                record.thread = t;
                record.sequence = i;
                ASSERT_EQ(system->postDSPQueueCmd(DSPQueueCmd::SetActive, record), ZAVI_OK);
            }
        });
    }
    for (std::thread &host : hosts)
    {
        host.join();
    }
    // The mixer is stopped only after the hosts have been joined. It may exit with records still
    // queued, which the flush below runs before the count is checked.
    done = true;
    mixer.join();
    system->flushDSPQueue(true);

    ASSERT_EQ(seen.records.size(), size_t(kThreads * kRecords));
    std::array<uint32_t, kThreads> next = {};
    for (auto [thread, sequence] : seen.records)
    {
        ASSERT_LT(thread, kThreads);
        // Threads may interleave freely, but within one thread a lost, repeated or reordered
        // record breaks this equality at once.
        ASSERT_EQ(sequence, next[thread]);
        next[thread]++;
    }
}

// ---- Locks ----

namespace
{
ZAVI_RESULT failingInternalCallback(SystemI *, uint32_t, void *, uintptr_t, void *) { return ZAVI_ERR_PLUGIN_ERROR; }

// True when another thread can take the lock now.
bool freeForOthers(SystemI *system, int index)
{
    bool entered = false;
    // The attempt needs a thread of its own, because a critical section can be entered again by
    // the thread that already holds it.
    std::thread other([&] {
        ZAVI_OS_CriticalSection_TryEnter(system->crit(index), &entered);
        if (entered)
        {
            ZAVI_OS_CriticalSection_Leave(system->crit(index));
        }
    });
    other.join();
    return entered;
}
} // namespace

using LockTest = QueueTest;

TEST_F(LockTest, NestedUserCallbackIsRefusedAndLeavesTheBracketFree)
{
    ASSERT_EQ(system->enterUserCallback(false), ZAVI_OK);
    EXPECT_EQ(system->enterUserCallback(false), ZAVI_ERR_INTERNAL_ERROR);
    // The outer bracket still stands and closes normally.
    EXPECT_NE(system->mUserCallbackThreadId.load(), 0u);
    // One leave is enough, which shows that the refused enter did not add a level to the bracket.
    EXPECT_EQ(system->leaveUserCallback(), ZAVI_OK);
    EXPECT_TRUE(freeForOthers(system, Lock::UserCallback));
}

TEST_F(LockTest, FailingInternalCallbackLeavesTheBracketFree)
{
    SystemI::setInternalCallback(system, 0, failingInternalCallback, nullptr);
    // The callback fails after the bracket has been opened, so the enter has to undo its own work
    // before returning the error.
    EXPECT_EQ(system->enterUserCallback(true), ZAVI_ERR_PLUGIN_ERROR);
    EXPECT_EQ(system->mUserCallbackThreadId.load(), 0u);
    EXPECT_TRUE(freeForOthers(system, Lock::UserCallback));

    SystemI::setInternalCallback(system, 0, nullptr, nullptr);
    ASSERT_EQ(system->enterUserCallback(true), ZAVI_OK);
    // Installed while the bracket is open, so only the leave meets the failure. It reports the
    // error and still clears the owner and the lock.
    SystemI::setInternalCallback(system, 0, failingInternalCallback, nullptr);
    EXPECT_EQ(system->leaveUserCallback(), ZAVI_ERR_PLUGIN_ERROR);
    EXPECT_EQ(system->mUserCallbackThreadId.load(), 0u);
    EXPECT_TRUE(freeForOthers(system, Lock::UserCallback));
}

TEST_F(LockTest, InternalCallbackHasOneSlot)
{
    EXPECT_EQ(SystemI::setInternalCallback(system, 1, failingInternalCallback, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(SystemI::setInternalCallback(system, -1, failingInternalCallback, nullptr), ZAVI_ERR_BAD_PARAMETER);
    // Had either refused call stored its callback, this would return ZAVI_ERR_PLUGIN_ERROR.
    EXPECT_EQ(system->callInternalCallback(kInternalBlockPrepared, nullptr, 0), ZAVI_OK);
}

TEST_F(LockTest, BlockingCallFromANonBlockingCallbackIsRefused)
{
    ASSERT_EQ(system->enterUserCallback(true), ZAVI_OK);
    // A refused enter takes nothing, so no leaveMainUpdateLock follows it.
    EXPECT_EQ(system->enterMainUpdateLock(), ZAVI_ERR_WRONG_THREAD);
    EXPECT_EQ(system->leaveUserCallback(), ZAVI_OK);
    ASSERT_EQ(system->enterUserCallback(false), ZAVI_OK);
    EXPECT_EQ(system->enterMainUpdateLock(), ZAVI_OK);
    EXPECT_EQ(system->leaveMainUpdateLock(), ZAVI_OK);
    EXPECT_EQ(system->leaveUserCallback(), ZAVI_OK);
}

TEST_F(LockTest, UnlockDSPByANonHolderChangesNothing)
{
    EXPECT_EQ(system->unlockDSP(), ZAVI_OK);
    EXPECT_EQ(system->mCritCount[Lock::DSP].load(), 0u);

    ASSERT_EQ(system->lockDSP(), ZAVI_OK);
    EXPECT_TRUE(system->isInMixerThread());
    // The call returns ZAVI_OK even from a thread that does not hold the lock, so only the count
    // and the ownership checked below show that nothing was released.
    std::thread other([&] { EXPECT_EQ(system->unlockDSP(), ZAVI_OK); });
    other.join();
    EXPECT_EQ(system->mCritCount[Lock::DSP].load(), 1u);
    EXPECT_TRUE(system->isInMixerThread());
    EXPECT_FALSE(freeForOthers(system, Lock::DSP));

    EXPECT_EQ(system->unlockDSP(), ZAVI_OK);
    EXPECT_FALSE(system->isInMixerThread());
    EXPECT_TRUE(freeForOthers(system, Lock::DSP));
}

// A plain TEST is used because the fixture's SetUp would create the locks. The bracket calls then
// succeed without locking, while direct enterCrit and leaveCrit report an error.
TEST(Locks, MissingLocksAreNoLockForTheMainLockAndAFailureForTheOthers)
{
    SystemI *system = ZAVI_NEW(SystemI);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->enterMainUpdateLock(), ZAVI_OK);
    EXPECT_EQ(system->leaveMainUpdateLock(), ZAVI_OK);
    EXPECT_EQ(system->enterUserCallback(true), ZAVI_OK);
    EXPECT_EQ(system->leaveUserCallback(), ZAVI_OK);
    EXPECT_EQ(system->lockDSP(), ZAVI_OK);
    EXPECT_EQ(system->unlockDSP(), ZAVI_OK);
    EXPECT_EQ(system->enterCrit(Lock::Queue), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(system->leaveCrit(Lock::Queue), ZAVI_ERR_INTERNAL_ERROR);
    ZAVI_DELETE(system);
}
