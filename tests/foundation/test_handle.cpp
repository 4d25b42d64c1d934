#include "zavi_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using ZAVI::HandleKind;
using ZAVI::handles;

TEST(HandleTable, LiveHandleFindsItsObjectOnlyAsItsOwnKind)
{
    int object = 0;
    uintptr_t handle = 0;
    ASSERT_EQ(handles().add(&object, HandleKind::Sound, &handle), ZAVI_OK);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(handle & 1, 0u);
    EXPECT_EQ(handles().find(handle, HandleKind::Sound), &object);
    EXPECT_EQ(handles().find(handle, HandleKind::DSP), nullptr);
    EXPECT_EQ(handles().find(handle, HandleKind::None), nullptr);
    EXPECT_EQ(handles().find(handle | 1, HandleKind::Sound), nullptr);
    handles().remove(handle);
}

TEST(HandleTable, RemovedAndStaleHandlesFindNothing)
{
    int first = 0;
    int second = 0;
    uintptr_t stale = 0;
    ASSERT_EQ(handles().add(&first, HandleKind::Geometry, &stale), ZAVI_OK);
    const uint32_t live = handles().live();
    handles().remove(stale);
    EXPECT_EQ(handles().live(), live - 1);
    EXPECT_EQ(handles().find(stale, HandleKind::Geometry), nullptr);

    // The freed slot serves the next object under a new generation.
    uintptr_t fresh = 0;
    ASSERT_EQ(handles().add(&second, HandleKind::Geometry, &fresh), ZAVI_OK);
    EXPECT_NE(fresh, stale);
    EXPECT_EQ(uint32_t(fresh >> 8) & 0xFFFFFF, uint32_t(stale >> 8) & 0xFFFFFF);
    EXPECT_EQ(handles().find(stale, HandleKind::Geometry), nullptr);
    EXPECT_EQ(handles().find(fresh, HandleKind::Geometry), &second);

    // Removing a handle that is no longer live leaves the new one alone.
    handles().remove(stale);
    EXPECT_EQ(handles().find(fresh, HandleKind::Geometry), &second);
    EXPECT_EQ(handles().live(), live);
    handles().remove(fresh);
}

TEST(HandleTable, InvalidRequestsAndForgedHandles)
{
    int object = 0;
    uintptr_t handle = 0;
    EXPECT_EQ(handles().add(nullptr, HandleKind::Sound, &handle), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(handles().add(&object, HandleKind::None, &handle), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(handles().add(&object, HandleKind::Count, &handle), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(handles().add(&object, HandleKind::Sound, nullptr), ZAVI_ERR_INTERNAL_ERROR);

    const uint32_t live = handles().live();
    for (uintptr_t forged : {uintptr_t(0), ~uintptr_t(0), uintptr_t(&object), uintptr_t(0xFFFFFF00) | 2u})
    {
        EXPECT_EQ(handles().find(forged, HandleKind::Sound), nullptr) << forged;
        handles().remove(forged);
    }
    EXPECT_EQ(handles().live(), live);
}

TEST(HandleTable, ReleasedTableFindsNothing)
{
    ZAVI::HandleTable table;
    int object = 0;
    uintptr_t handle = 0;
    ASSERT_EQ(table.add(&object, HandleKind::SyncPoint, &handle), ZAVI_OK);
    table.release();
    EXPECT_EQ(table.find(handle, HandleKind::SyncPoint), nullptr);
    EXPECT_EQ(table.live(), 0u);
    // A released table grows again on demand.
    ASSERT_EQ(table.add(&object, HandleKind::SyncPoint, &handle), ZAVI_OK);
    EXPECT_EQ(table.find(handle, HandleKind::SyncPoint), &object);
    table.release();
}

// A pinned object outlives its handle's removal: the removal returns only once the pin goes, and
// pins of a removed or forged handle find nothing and hold nothing up.
TEST(HandleTable, RemovalWaitsForThePinsOfItsHandle)
{
    ZAVI::HandleTable table;
    int object = 0;
    uintptr_t handle = 0;
    ASSERT_EQ(table.add(&object, HandleKind::Sound, &handle), ZAVI_OK);
    ASSERT_EQ(table.pin(handle, HandleKind::Sound), &object);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        table.remove(handle);
        removed = true;
    });
    // Once the handle finds nothing the removal is under way; it cannot end while the pin is held.
    while (table.find(handle, HandleKind::Sound))
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(table.pin(handle, HandleKind::Sound), nullptr);
    table.unpin(handle);
    EXPECT_FALSE(removed.load());
    table.unpin(handle);
    remover.join();
    EXPECT_TRUE(removed.load());

    // The slot's next handle is removed at once: no count was left behind by the pins above, by a
    // pin of the wrong kind or by one of a forged handle.
    uintptr_t next = 0;
    ASSERT_EQ(table.add(&object, HandleKind::Sound, &next), ZAVI_OK);
    for (const auto &[value, kind] :
         {std::pair{next, HandleKind::DSP}, std::pair{handle, HandleKind::Sound},
          std::pair{next | 1, HandleKind::Sound}, std::pair{uintptr_t(0), HandleKind::None}})
    {
        EXPECT_EQ(table.pin(value, kind), nullptr);
        table.unpin(value);
    }
    table.remove(next);
    EXPECT_EQ(table.live(), 0u);
    table.release();
}

// Threads add, look up and remove their own handles while trying everyone's; a handle found is
// always for its own object, and one removed is never found again.
TEST(HandleTable, ManyThreadsAddFindRemove)
{
    ZAVI::HandleTable table;
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::vector<int> objects(kThreads * 8);
    std::atomic<uintptr_t> published[kThreads] = {};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; t++)
    {
        threads.emplace_back([&, t] {
            uintptr_t mine[8] = {};
            for (int round = 0; round < kRounds; round++)
            {
                const int slot = round % 8;
                void *object = &objects[t * 8 + slot];
                if (mine[slot])
                {
                    table.remove(mine[slot]);
                    if (table.find(mine[slot], HandleKind::DSP))
                    {
                        wrong++;
                    }
                }
                if (table.add(object, HandleKind::DSP, &mine[slot]) != ZAVI_OK ||
                    table.find(mine[slot], HandleKind::DSP) != object)
                {
                    wrong++;
                }
                published[t].store(mine[slot], std::memory_order_relaxed);
                const uintptr_t other = published[(t + round) % kThreads].load(std::memory_order_relaxed);
                void *found = table.find(other, HandleKind::DSP);
                if (found && (found < &objects.front() || found > &objects.back()))
                {
                    wrong++;
                }
            }
            for (uintptr_t handle : mine)
            {
                table.remove(handle);
            }
        });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table.live(), 0u);
    table.release();
}

} // namespace
