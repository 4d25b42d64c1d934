/*
 * Checks pool accounting in three settings: over recording host callbacks, over a fixed or growing
 * region, and over the shared global pool with a tracker attached. Requests pass from a pool to
 * its callbacks or its region, and the tests compare what arrived there with the counts the pool
 * keeps. A refusal is reported the other way, through the callback set on gGlobal. The recorders
 * are static because plain function pointers carry no context, so the fixture resets their
 * counters before a test. Tests that swap callbacks on the global pool put them back before they
 * end, since the rest of the process shares it.
 */
#include "zavi.h"
#include "zavi_globals.h"
#include "zavi_memory.h"
#include "zavi_memtrack.h"
#include "zavi_region.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ZAVI::MemPool;

// Host callbacks that record what the pool asks and can be told to refuse.
struct Host
{
    static inline uint32_t lastSize = 0;
    static inline uint32_t lastType = 0;
    static inline std::string lastSource;
    static inline bool refuse = false;
    // Blocks handed out less blocks taken back. The fixture expects 0 once the pool is closed, so
    // a leak leaves it positive and a double free negative.
    static inline int live = 0;

    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
    {
        lastSize = size;
        lastType = type;
        // The string copies the text, so a test can read it after the call. Assigning from a null
        // pointer is undefined, so the pool has to pass some text with a request.
        lastSource = source;
        if (refuse)
        {
            return nullptr;
        }
        live++;
        return std::malloc(size);
    }
    static void *ZAVI_CALL realloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
    {
        lastSize = size;
        lastType = type;
        lastSource = source;
        // The live count stays as it is, since resizing a block neither adds nor removes one. On a
        // refusal the old block remains valid and still belongs to the pool.
        return refuse ? nullptr : std::realloc(pointer, size);
    }
    static void ZAVI_CALL free(void *pointer, ZAVI_MEMORY_TYPE, const char *)
    {
        live--;
        std::free(pointer);
    }
};

// Counts the failure notices sent through gGlobal and keeps the size named in the last one.
struct FailureReport
{
    static inline int calls = 0;
    static inline intptr_t size = 0;
    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE type, void *text, void *size, void *)
    {
        EXPECT_EQ(type, ZAVI_CALLBACK_MEMORY_FAILED);
        // This text has a space between the file name and the bracket, while the source label
        // given to the host callbacks has none, so the two searches differ.
        EXPECT_NE(std::strstr(static_cast<const char *>(text), "test_memory.cpp ("), nullptr);
        calls++;
        // The number travels in the pointer value itself, so it is cast and not dereferenced. The
        // qualifier is needed because the parameter hides the static member.
        FailureReport::size = reinterpret_cast<intptr_t>(size);
        return ZAVI_OK;
    }
};

// Gives a test its own pool over the Host callbacks, with failure reports switched on. The
// callbacks go in before the first request, because a block must be released by the counterpart of
// whatever allocated it.
class MemPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Host::refuse = false;
        Host::live = 0;
        FailureReport::calls = 0;
        pool.mAlloc = Host::alloc;
        pool.mRealloc = Host::realloc;
        pool.mFree = Host::free;
        ZAVI::gGlobal->mCallback = FailureReport::callback;
        ZAVI::gGlobal->mCallbackMask = ZAVI_CALLBACK_MEMORY_FAILED;
    }
    void TearDown() override
    {
        // Closing comes before the count of live blocks is checked, so whatever the pool itself
        // still holds has been given back by then.
        pool.close();
        ZAVI::gGlobal->mCallback = nullptr;
        ZAVI::gGlobal->mCallbackMask = 0;
        EXPECT_EQ(Host::live, 0);
    }
    MemPool pool;
};

TEST_F(MemPoolTest, CallbackModeCountsTheHeader)
{
    uint8_t *block = static_cast<uint8_t *>(pool.alloc(100, __FILE__, __LINE__, 0x1234, true, true));
    ASSERT_NE(block, nullptr);
    // The host is asked for the 100 bytes plus an 8 byte header, and the pool counts the same 108,
    // not the caller's size.
    EXPECT_EQ(Host::lastSize, 108u);
    EXPECT_EQ(Host::lastType, 0x1234u);
    EXPECT_NE(Host::lastSource.find("test_memory.cpp("), std::string::npos);
    EXPECT_EQ(pool.current(), 108u);
    EXPECT_EQ(pool.peak(), 108u);
    for (int i = 0; i < 100; i++)
    {
        ASSERT_EQ(block[i], 0);
    }
    pool.free(block, __FILE__, __LINE__);
    EXPECT_EQ(pool.current(), 0u);
    EXPECT_EQ(pool.peak(), 108u);
    // Freeing null must not reach the host either: the callback would take the live count to -1
    // and TearDown would fail.
    pool.free(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(pool.current(), 0u);
}

TEST_F(MemPoolTest, ReallocKeepsTheTypeAndTheContents)
{
    // A realloc of null has to go through the allocate callback. Host::realloc does not raise the
    // live count, so the count would end at -1 after the final free.
    char *block = static_cast<char *>(pool.realloc(nullptr, 6, __FILE__, __LINE__, 7));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Host::lastSize, 14u);
    std::memcpy(block, "hello", 6);
    block = static_cast<char *>(pool.realloc(block, 5000, __FILE__, __LINE__, 99));
    ASSERT_NE(block, nullptr);
    // The type given at the first allocation, 7, is the one passed on; the 99 of this call is
    // ignored.
    EXPECT_EQ(Host::lastType, 7u);
    EXPECT_STREQ(block, "hello");
    EXPECT_EQ(pool.current(), 5008u);

    // Without a reallocate callback the pool moves the block itself.
    pool.mRealloc = nullptr;
    block = static_cast<char *>(pool.realloc(block, 3, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    // Just three bytes survive the shrink and the terminator is cut off, so this compares memory,
    // not strings. The new count is 3 + 8 = 11.
    EXPECT_EQ(std::memcmp(block, "hel", 3), 0);
    EXPECT_EQ(pool.current(), 11u);
    pool.free(block, __FILE__, __LINE__);
}

// A size that wraps once the header or the alignment is added is an ordinary failure.
TEST_F(MemPoolTest, OverflowingSizesFailLikeAnyRefusal)
{
    void *kept = pool.alloc(10, __FILE__, __LINE__, 0, false, true);
    ASSERT_NE(kept, nullptr);
    std::memcpy(kept, "012345678", 10);
    // Clears the 18 left by the allocation above, so that a nonzero value later can come only from
    // a request that should have been stopped.
    Host::lastSize = 0;
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF8u})
    {
        // With the 8 byte header, 0xFFFFFFFF would wrap to 7 and 0xFFFFFFF8 to 0, and a tiny block
        // would pass for a huge one.
        EXPECT_EQ(pool.alloc(size, __FILE__, __LINE__, 0, false, true), nullptr) << size;
        EXPECT_EQ(pool.realloc(kept, size, __FILE__, __LINE__), nullptr) << size;
    }
    // Here the size plus the alignment itself wraps to 0, as it does for 0xFFFFFFC0 with 64.
    EXPECT_EQ(pool.allocAligned(0xFFFFFFF0u, 16, __FILE__, __LINE__, 0, false), nullptr);
    EXPECT_EQ(pool.allocAligned(0xFFFFFFC0u, 64, __FILE__, __LINE__, 0, false), nullptr);
    EXPECT_EQ(Host::lastSize, 0u) << "the callbacks never see a wrapped size";
    // Two sizes through both alloc and realloc make four failures, and the two aligned requests
    // make six.
    EXPECT_EQ(FailureReport::calls, 6);
    EXPECT_EQ(pool.current(), 18u);
    EXPECT_STREQ(static_cast<char *>(kept), "012345678");
    pool.free(kept, __FILE__, __LINE__);
}

TEST_F(MemPoolTest, RefusedRequestsReportAndChangeNothing)
{
    void *kept = pool.alloc(10, __FILE__, __LINE__, 0, false, true);
    std::memcpy(kept, "012345678", 10);
    Host::refuse = true;
    EXPECT_EQ(pool.alloc(100, __FILE__, __LINE__, 0, false, true), nullptr);
    // The report gives the size asked of the host, header included: 100 + 8 here, and 200 + 8 for
    // the realloc.
    EXPECT_EQ(FailureReport::size, 108);
    EXPECT_EQ(pool.realloc(kept, 200, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(FailureReport::size, 208);
    EXPECT_EQ(FailureReport::calls, 2);
    // Still the 10 + 8 bytes of the kept block: a refused realloc neither releases the old block
    // nor changes its contents.
    EXPECT_EQ(pool.current(), 18u);
    EXPECT_STREQ(static_cast<char *>(kept), "012345678");
    Host::refuse = false;
    pool.free(kept, __FILE__, __LINE__);
    EXPECT_EQ(pool.current(), 0u);
}

// Host callbacks that answer requests of a gigabyte or more with one small block that is never
// written beyond its header, so that a pool can count more than four gigabytes on any machine.
struct HugeHost
{
    static constexpr unsigned int kHuge = 1u << 30;
    alignas(16) static inline uint8_t block[64];
    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
    {
        // Smaller requests go to the default functions, so blocks made before or after a swap to
        // these callbacks can still be freed on either side of it.
        return size >= kHuge ? block : MemPool::defaultAlloc(size, type, source);
    }
    static void ZAVI_CALL free(void *pointer, ZAVI_MEMORY_TYPE type, const char *source)
    {
        if (pointer != block)
        {
            MemPool::defaultFree(pointer, type, source);
        }
    }
};

std::vector<std::string> gLogLines;
ZAVI_RESULT ZAVI_CALL keepLogLine(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *message)
{
    gLogLines.emplace_back(message ? message : "");
    return ZAVI_OK;
}

TEST_F(MemPoolTest, CountsPastTheirThirtyTwoBitFormsNeitherWrapNorTurnNegative)
{
    pool.mAlloc = HugeHost::alloc;
    pool.mRealloc = nullptr;
    pool.mFree = HugeHost::free;
    // Three blocks of 1.5 GiB: 4.5 GiB and 24 header bytes in all, past both 2^31 and 2^32.
    constexpr uint32_t kBlock = 0x60000000;
    std::vector<void *> blocks;
    for (int i = 0; i < 3; i++)
    {
        // All three requests return the same address and so share one header. Their sizes must be
        // equal, or a free would take the wrong amount off the count.
        blocks.push_back(pool.alloc(kBlock, __FILE__, __LINE__, 0, false, false));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(pool.current(), 3 * (uint64_t(kBlock) + 8));
    EXPECT_EQ(pool.peak(), pool.current());

    // The failure line shows the count at the largest figure it has, and the pool's maximum, 0.
    gLogLines.clear();
    ASSERT_EQ(
        ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR | ZAVI_DEBUG_MEMORY, ZAVI_DEBUG_MODE_CALLBACK, keepLogLine, nullptr),
        ZAVI_OK);
    EXPECT_EQ(pool.alloc(0xFFFFFFFFu, __FILE__, __LINE__, 0, false, false), nullptr);
    // The log is switched back before the next assertion, which would otherwise leave the test
    // with keepLogLine still installed.
    EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
    ASSERT_EQ(gLogLines.size(), 1u);
    // The wanted size is held to the same limit: 0xFFFFFFFF is shown as 2147483647 and not as a
    // negative number.
    EXPECT_NE(gLogLines[0].find("Wanted 2147483647 bytes, current 2147483647/0\n"), std::string::npos) << gLogLines[0];

    for (void *block : blocks)
    {
        pool.free(block, __FILE__, __LINE__);
    }
    EXPECT_EQ(pool.current(), 0u);
    EXPECT_EQ(pool.peak(), 3 * (uint64_t(kBlock) + 8));
}

TEST_F(MemPoolTest, GlobalStatisticsSaturateRatherThanWrap)
{
    MemPool *global = ZAVI::globalPool();
    // From here to the restoring lines nothing may leave the test early, so the pointers are
    // asserted only after the default callbacks are back.
    global->mAlloc = HugeHost::alloc;
    global->mFree = HugeHost::free;
    void *first = global->alloc(0x60000000, __FILE__, __LINE__, 0, false, false);
    void *second = global->alloc(0x60000000, __FILE__, __LINE__, 0, false, false);
    int current = 0;
    int peak = 0;
    EXPECT_EQ(ZAVI_Memory_GetStats(&current, &peak, 0), ZAVI_OK);
    global->free(first, __FILE__, __LINE__);
    global->free(second, __FILE__, __LINE__);
    global->mAlloc = MemPool::defaultAlloc;
    global->mFree = MemPool::defaultFree;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two blocks of 0x60000000 + 8 bytes make 3221225488, which is above INT32_MAX, so both
    // figures stop at that limit.
    EXPECT_EQ(current, INT32_MAX);
    EXPECT_EQ(peak, INT32_MAX);
    EXPECT_EQ(ZAVI_Memory_GetStats(&current, nullptr, 0), ZAVI_OK);
    EXPECT_GE(current, 0);
    // Less than one of the big blocks remains, so both have left the count. The exact figure is
    // open because other code uses this pool too.
    EXPECT_LT(current, 0x60000000);
}

TEST_F(MemPoolTest, AlignedBlocks)
{
    for (uint32_t alignment : {0u, 8u, 16u, 64u, 4096u})
    {
        void *block = pool.callocAligned(100, alignment, __FILE__, __LINE__, 0);
        ASSERT_NE(block, nullptr);
        // An alignment of 0 is accepted and must still give at least 8 byte alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (alignment ? alignment : 8), 0u) << alignment;
        EXPECT_EQ(static_cast<uint8_t *>(block)[99], 0);
        pool.freeAligned(block, __FILE__, __LINE__);
        // Whatever padding the alignment added has to leave the count together with the block.
        EXPECT_EQ(pool.current(), 0u);
    }
}

TEST_F(MemPoolTest, RegionOverAHostBlock)
{
    alignas(256) static uint8_t memory[8192];
    uint8_t *block = memory + 8;
    ASSERT_EQ(pool.init(block, 4096, 0, 0), ZAVI_OK);
    EXPECT_EQ(pool.mAlloc, nullptr);
    // The block starts 8 bytes past a 256 byte boundary, so the region starts at the next one and
    // gives up 248 bytes. Of the 4096, 3848 are left.
    EXPECT_EQ(static_cast<void *>(pool.region()), memory + 256);

    // Counted sizes are chunk sizes; every block lies in the 3840 bytes from the aligned start.
    void *first = pool.alloc(100, __FILE__, __LINE__, 0, false, true);
    ASSERT_NE(first, nullptr);
    // A region counts the rounded chunk: 112, where the host callbacks gave 108 for the same
    // request.
    EXPECT_EQ(pool.current(), 112u);
    std::vector<void *> blocks{first};
    while (void *next = pool.alloc(100, __FILE__, __LINE__, 0, false, true))
    {
        blocks.push_back(next);
    }
    // The request that ended the loop is the one failure, so a full region reports just as a
    // refusing host does.
    EXPECT_EQ(FailureReport::calls, 1);
    const size_t bytes = blocks.size() * 112;
    EXPECT_LE(bytes, 3840u);
    // The region's own state may cost less than 1024 bytes, so between 26 blocks (2912 bytes) and
    // 34 blocks (3808 bytes) must fit.
    EXPECT_GT(bytes, 3840u - 1024u);
    for (void *pointer : blocks)
    {
        EXPECT_GE(static_cast<uint8_t *>(pointer), memory + 256);
        EXPECT_LE(static_cast<uint8_t *>(pointer) + 100, memory + 256 + 3840);
    }
    void *grown = pool.realloc(blocks.back(), 40, __FILE__, __LINE__);
    // Shrinking happens in place, so the pointer kept in the vector stays valid for the loop that
    // frees the blocks. Its chunk falls from 112 to 48.
    EXPECT_EQ(grown, blocks.back());
    EXPECT_EQ(pool.current(), (blocks.size() - 1) * 112 + 48);
    for (void *pointer : blocks)
    {
        pool.free(pointer, __FILE__, __LINE__);
    }
    EXPECT_EQ(pool.current(), 0u);
}

TEST_F(MemPoolTest, FailedInitLeavesTheDefaultHeap)
{
    alignas(256) static uint8_t memory[4096];
    struct Case
    {
        // The same memory serves several cases, so a failed init must not keep hold of it. Adding
        // 8 bytes to the last size wraps it to 0.
        void *block;
        uint32_t size;
        uint32_t flags;
    } cases[] = {{memory, 0, ZAVI::ZAVI_MEMPOOL_OWN_LOCK},
                 {memory, 1024, ZAVI::ZAVI_MEMPOOL_OWN_LOCK}, // too small once the region's state is in
                 {memory, 4096, ZAVI::ZAVI_MEMPOOL_CUSTOM},
                 {nullptr, 0xFFFFFFF8, ZAVI::ZAVI_MEMPOOL_OWN_LOCK}};
    for (const Case &c : cases)
    {
        const uint32_t globalBefore = ZAVI::globalPool()->current();
        EXPECT_NE(pool.init(c.block, c.size, c.flags, 0), ZAVI_OK);
        // After a failed init the pool is on the default heap, not back on the Host callbacks that
        // SetUp installed.
        EXPECT_EQ(pool.mAlloc, &MemPool::defaultAlloc);
        EXPECT_EQ(pool.mFree, &MemPool::defaultFree);
        EXPECT_EQ(pool.region(), nullptr);
        EXPECT_EQ(pool.flags() & (ZAVI::ZAVI_MEMPOOL_OWN_LOCK | ZAVI::ZAVI_MEMPOOL_CUSTOM), 0u);
        // Anything init drew from the global pool before it failed, such as a lock, has to be
        // returned.
        EXPECT_EQ(ZAVI::globalPool()->current(), globalBefore);
        void *block = pool.alloc(10, __FILE__, __LINE__, 0, false, true);
        EXPECT_NE(block, nullptr);
        pool.free(block, __FILE__, __LINE__);
    }
    // This is the block and size that failed above with the custom flag, so there it was the flag
    // that caused the refusal.
    EXPECT_EQ(pool.init(memory, 4096, 0, 0) == ZAVI_OK, true);
    pool.close();
}

TEST_F(MemPoolTest, GrowingRegionDrawsFromTheGlobalPoolAndGivesAllBack)
{
    const uint32_t globalBefore = ZAVI::globalPool()->current();
    ASSERT_EQ(pool.init(nullptr, 8192, ZAVI::ZAVI_MEMPOOL_OWN_LOCK, ZAVI_MEMORY_PERSISTENT), ZAVI_OK);
    // More than 8192 bytes are drawn, because the region's block is not the sole cost.
    EXPECT_GT(ZAVI::globalPool()->current(), globalBefore + 8192);
    // A growth of 0 just asks for the present top of the region; a negative one, as in the next
    // line, is refused and gives no memory back.
    uint8_t *top = static_cast<uint8_t *>(MemPool::morecore(0, &pool));
    EXPECT_EQ(MemPool::morecore(-4096, &pool), ZAVI::kRegionGrowthFailed);

    std::vector<void *> blocks;
    for (int i = 0; i < 200; i++)
    {
        blocks.push_back(pool.alloc(1000, __FILE__, __LINE__, 0, false, true));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), i, 1000);
    }
    // 201600 bytes are now in use against the 8192 asked for at the start, so the region must have
    // grown and its top must have moved.
    EXPECT_EQ(pool.current(), 200u * 1008u);
    uint8_t *newTop = static_cast<uint8_t *>(MemPool::morecore(0, &pool));
    EXPECT_NE(newTop, top);
    for (void *block : blocks)
    {
        pool.free(block, __FILE__, __LINE__);
    }
    // The global count is compared only after this close. TearDown closes the pool again, so close
    // must accept a pool that is already closed.
    pool.close();
    EXPECT_EQ(ZAVI::globalPool()->current(), globalBefore);
}

// The first requests of several threads race to set the pool's lock; all get the static one.
TEST(MemPoolThreads, FirstUseFromManyThreads)
{
    MemPool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
    {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 500; i++)
            {
                void *block = pool.alloc(64, __FILE__, __LINE__, 0, false, true);
                // A fatal assertion in a lambda leaves just that lambda, so the other threads run
                // on and can still be joined.
                ASSERT_NE(block, nullptr);
                block = pool.realloc(block, 128, __FILE__, __LINE__);
                pool.free(block, __FILE__, __LINE__);
            }
        });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(pool.current(), 0u);
    EXPECT_GE(pool.peak(), 72u);
    // Each thread holds one block of at most 128 + 8 bytes. A realloc that counted the old and the
    // new block together, 72 + 136, could break this bound.
    EXPECT_LE(pool.peak(), 8u * 136u);
    pool.close();
}

// ---- the memory tracker, over the global pool with its tracking flag set

class TrackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZAVI::gGlobal->mMemoryTracker = tracker;
        ZAVI::globalPool()->setTracking(true);
        ASSERT_EQ(tracker->enable(), ZAVI_OK);
        // The earlier owner is kept and put back in TearDown, so later tests on this thread are
        // not charged to kSystem.
        previousDefault = ZAVI::MemoryTracking::setThreadDefaultOwner(kSystem);
    }
    void TearDown() override
    {
        ZAVI::MemoryTracking::setThreadDefaultOwner(previousDefault);
        tracker->release();
    }
    void *alloc(uint32_t size) { return ZAVI::globalPool()->calloc(size, __FILE__, __LINE__); }
    void free(void *block) { ZAVI::globalPool()->free(block, __FILE__, __LINE__); }

    static constexpr uint64_t kSystem = 0x5000;
    static constexpr uint64_t kOtherSystem = 0x6000;
    ZAVI::MemoryTracking *tracker = ZAVI::memoryTracker();
    uint64_t previousDefault = 0;
};

TEST_F(TrackingTest, BlocksAreChargedToTheThreadsSystem)
{
    void *block = alloc(92);
    EXPECT_EQ(tracker->ownerOf(block), kSystem);
    // 92 bytes and the 8 byte header. The exact totals hold only if the tracker starts empty,
    // which is why TearDown releases it.
    EXPECT_EQ(tracker->ownerTotal(kSystem), 100);
    EXPECT_EQ(tracker->currentTotal(), 100);
    free(block);
    EXPECT_EQ(tracker->ownerTotal(kSystem), 0);
    // The freed address serves just as a lookup key here and is not read through; owner 0 means
    // that no record exists.
    EXPECT_EQ(tracker->ownerOf(block), 0u);
    EXPECT_EQ(tracker->currentTotal(), 0);
    EXPECT_EQ(tracker->peakTotal(), 100);

    // Untracked requests are nobody's.
    void *untracked = ZAVI::globalPool()->callocUntracked(50, __FILE__, __LINE__);
    EXPECT_EQ(tracker->ownerOf(untracked), 0u);
    ZAVI::globalPool()->freeUntracked(untracked, __FILE__, __LINE__);
}

TEST_F(TrackingTest, AFreedOwnersBlocksPassToWhoeverFreesIt)
{
    void *unit = alloc(200);
    void *owned = nullptr;
    {
        // The unit's address becomes the owner id for requests made in this scope, so blocks can
        // belong to another block.
        ZAVI::TrackingOwnerScope scope(reinterpret_cast<uintptr_t>(unit), false);
        owned = alloc(40);
        // Resolving names the owner of the block named: the unit's own owner.
        ZAVI::TrackingOwnerScope resolved(reinterpret_cast<uintptr_t>(unit), true);
        EXPECT_EQ(tracker->currentOwner(), kSystem);
    }
    EXPECT_EQ(tracker->ownerOf(owned), reinterpret_cast<uintptr_t>(unit));
    EXPECT_EQ(tracker->currentOwner(), kSystem);
    {
        ZAVI::TrackingOwnerScope scope(kOtherSystem, false);
        // The unit's own record goes, and the 40 + 8 bytes it owned move to the owner current at
        // this moment, not to the unit's former owner.
        free(unit);
    }
    EXPECT_EQ(tracker->ownerOf(owned), kOtherSystem);
    EXPECT_EQ(tracker->ownerTotal(kOtherSystem), 48);
    EXPECT_EQ(tracker->ownerTotal(reinterpret_cast<uintptr_t>(unit)), 0);
    free(owned);
    EXPECT_EQ(tracker->ownerTotal(kOtherSystem), 0);
}

TEST_F(TrackingTest, FreeOfAnotherSizeKeepsTheRecord)
{
    void *block = alloc(100);
    // The record holds 108 bytes, so a free logged with 12 does not match and is ignored. This
    // touches the tracker alone; the block is still allocated.
    tracker->logFree(reinterpret_cast<uintptr_t>(block), 12);
    EXPECT_EQ(tracker->ownerOf(block), kSystem);
    EXPECT_EQ(tracker->currentTotal(), 108);
    free(block);
    EXPECT_EQ(tracker->currentTotal(), 0);
}

TEST_F(TrackingTest, ReallocMovesTheRecordAndAFailureKeepsIt)
{
    void *block = alloc(100);
    block = ZAVI::globalPool()->realloc(block, 1000, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(tracker->ownerTotal(kSystem), 1008);

    // Host callbacks that refuse: the block, the pool's count and the record all stay.
    MemPool *global = ZAVI::globalPool();
    const auto saved = global->mRealloc;
    global->mRealloc = [](void *, unsigned int, ZAVI_MEMORY_TYPE, const char *) -> void * { return nullptr; };
    const uint32_t before = global->current();
    EXPECT_EQ(global->realloc(block, 5000, __FILE__, __LINE__), nullptr);
    // Restored at once, as the global pool is shared and the checks below do not need the refusing
    // callback.
    global->mRealloc = saved;
    EXPECT_EQ(global->current(), before);
    EXPECT_EQ(tracker->ownerOf(block), kSystem);
    EXPECT_EQ(tracker->ownerTotal(kSystem), 1008);
    free(block);
    EXPECT_EQ(tracker->currentTotal(), 0);
}

TEST_F(TrackingTest, PeakNeverFalls)
{
    int32_t peak = 0;
    std::vector<void *> blocks;
    for (int i = 0; i < 2000; i++)
    {
        if (i % 3 == 2)
        {
            // Two allocations come before each free, so the vector is never empty here, and the
            // total rises and falls while it grows overall.
            free(blocks.back());
            blocks.pop_back();
        }
        else
        {
            // Sizes run from 0 to 96, so requests for zero bytes are part of the mix.
            blocks.push_back(alloc(uint32_t(i % 97)));
        }
        ASSERT_GE(tracker->peakTotal(), peak);
        ASSERT_GE(tracker->peakTotal(), tracker->currentTotal());
        peak = tracker->peakTotal();
    }
    for (void *block : blocks)
    {
        free(block);
    }
    EXPECT_EQ(tracker->currentTotal(), 0);
    EXPECT_EQ(tracker->ownerTotal(kSystem), 0);
}

} // namespace
