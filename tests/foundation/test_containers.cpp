/*
 * Drives the containers directly and compares the results with worked numbers, a std::map model or
 * std::stable_sort. One array test and the free list test also read the global pool's current size
 * before and after their work, so storage that is not given back shows as a difference. The list
 * tests sort linked nodes with and without a scratch array, then walk the links to check order and
 * back links. The pool tests share the Connection type, whose static counter and switch are reset
 * before each fixture test.
 */
#include "zavi_array.h"
#include "zavi_expandingpool.h"
#include "zavi_freelist.h"
#include "zavi_list.h"
#include "zavi_map.h"
#include "zavi_os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
using ZAVI::DynamicArray;
using ZAVI::HashMap;
using ZAVI::INDEX_NONE;

// The first append reserves 4, and a full array then grows by half its capacity, rounded down: 4,
// 6, 9, 13. The value 13 appears at the tenth append, when all nine slots are taken.
TEST(DynamicArray, AppendGrowsByHalves)
{
    DynamicArray<int32_t> array;
    const int32_t expected[] = {4, 4, 4, 4, 6, 6, 9, 9, 9, 13};
    for (int32_t i = 0; i < 10; i++)
    {
        ASSERT_EQ(array.append(i * 10), ZAVI_OK);
        EXPECT_EQ(array.capacity(), expected[i]) << i;
    }
    for (int32_t i = 0; i < 10; i++)
    {
        int32_t value = 0;
        ASSERT_EQ(array.get(i, &value), ZAVI_OK);
        EXPECT_EQ(value, i * 10);
    }
    // Growing to 20 gives exactly 20 slots, while shrinking to 3 lowers only the count and keeps
    // the storage.
    ASSERT_EQ(array.resize(20), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 20);
    ASSERT_EQ(array.resize(3), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 20);
    // Three elements are in use, so a capacity of 2 is refused instead of cutting one off. Exactly
    // 3 is allowed and keeps them, so element 2 still holds 20.
    EXPECT_EQ(array.reallocate(2), ZAVI_ERR_INTERNAL_ERROR);
    ASSERT_EQ(array.reallocate(3), ZAVI_OK);
    EXPECT_EQ(*array.at(2), 20);
    ASSERT_EQ(array.clear(), ZAVI_OK);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.capacity(), 0);
}

// Insertion grows by the same rule as appending, from its own smallest capacity, and keeps the
// elements in order around the new one.
TEST(DynamicArray, InsertAtGrowsLikeAppendAndShiftsTheTail)
{
    DynamicArray<int32_t> array;
    // The third argument is the smallest capacity, so the first insertion reserves 2. The third
    // insertion finds both slots taken and grows 2 by half to 3; the later ones go from 3 to 4 and
    // from 4 to 6.
    ASSERT_EQ(array.insertAt(0, 30, 2), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 2);
    ASSERT_EQ(array.insertAt(0, 10, 2), ZAVI_OK);
    ASSERT_EQ(array.insertAt(1, 20, 2), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 3);
    ASSERT_EQ(array.insertAt(3, 40), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 4);
    ASSERT_EQ(array.insertAt(0, 0), ZAVI_OK);
    EXPECT_EQ(array.capacity(), 6);
    const int32_t expected[] = {0, 10, 20, 30, 40};
    EXPECT_TRUE(std::equal(array.begin(), array.end(), std::begin(expected), std::end(expected)));
    // With five elements, index 5 would still append, as index 3 did above with three. Index 6
    // would leave a gap, so it is refused and the count stays 5.
    EXPECT_EQ(array.insertAt(6, 50), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(array.count(), 5);
}

// Storage of exactly the array's size, so that any access past it is caught by the sanitizer.
TEST(DynamicArray, OutOfRangeIndexFailsWithoutTouchingMemory)
{
    DynamicArray<int32_t> array;
    ASSERT_EQ(array.resize(4), ZAVI_OK);
    ASSERT_EQ(array.capacity(), 4);
    // -1 and 4 lie just outside the two ends, and the extreme values catch a range check that
    // ignores the sign or computes an address before checking.
    for (int32_t index : {-1, 4, 5, INT32_MAX, INT32_MIN})
    {
        int32_t value = 7;
        EXPECT_EQ(array.at(index), nullptr) << index;
        EXPECT_EQ(array.get(index, &value), ZAVI_ERR_INTERNAL_ERROR) << index;
        // A refused get must leave the caller's variable as it was, here 7.
        EXPECT_EQ(value, 7);
        EXPECT_EQ(array.set(index, 1), ZAVI_ERR_INTERNAL_ERROR) << index;
    }
    EXPECT_EQ(array.set(3, 1), ZAVI_OK);
    // Capacity beyond the size is not part of the array.
    ASSERT_EQ(array.resize(2), ZAVI_OK);
    EXPECT_EQ(array.set(3, 1), ZAVI_ERR_INTERNAL_ERROR);
}

TEST(DynamicArray, ExternalStorageIsNeverFreed)
{
    int32_t storage[3] = {1, 2, 3};
    const uint32_t before = ZAVI::globalPool()->current();
    DynamicArray<int32_t> array;
    // The arguments are storage, capacity and count: 3 slots with 2 in use. The first append
    // therefore fits and writes storage[2], and the second has to grow, from 3 by half to 4.
    array.setExternal(storage, 3, 2);
    EXPECT_FALSE(array.ownsStorage());
    EXPECT_EQ(array.capacity(), 3);
    ASSERT_EQ(array.append(30), ZAVI_OK);
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(storage[2], 30);
    // Growing moves the elements into owned storage.
    ASSERT_EQ(array.append(40), ZAVI_OK);
    EXPECT_TRUE(array.ownsStorage());
    EXPECT_EQ(array.capacity(), 4);
    EXPECT_EQ(*array.at(3), 40);
    ASSERT_EQ(array.clear(), ZAVI_OK);
    // The block of 4 taken while growing has gone back to the pool, so its usage is what it was
    // before the array existed.
    EXPECT_EQ(ZAVI::globalPool()->current(), before);

    // Clearing while still on external storage only drops the pointer; the caller's values stay
    // readable and unchanged.
    array.setExternal(storage, 3, 3);
    ASSERT_EQ(array.clear(), ZAVI_OK);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(storage[0], 1);
}

TEST(DynamicArray, RefusesAllocationsAboveTheLimit)
{
    DynamicArray<uint64_t> array;
    // 0x08000000 elements of 8 bytes make 2^30 bytes. The refusal must leave the array as it was:
    // no elements and no storage.
    EXPECT_EQ(array.resize(0x08000000), ZAVI_ERR_OUT_OF_MEMORY); // 1 GB
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.data(), nullptr);
}

// Four entries fill the four buckets without growing them, and the fifth doubles them to 8. The
// lookups afterwards show that the entries stored before the growth are still reachable.
TEST(HashMap, GrowsWhenFullAndFindsEveryEntry)
{
    HashMap<uint32_t, int> map;
    for (uint32_t key = 1; key <= 4; key++)
    {
        ASSERT_EQ(map.insert(key * 7, int(key)), ZAVI_OK);
    }
    EXPECT_EQ(map.bucketCount(), 4);
    ASSERT_EQ(map.insert(35, 5), ZAVI_OK);
    EXPECT_EQ(map.bucketCount(), 8);
    for (uint32_t key = 1; key <= 5; key++)
    {
        ASSERT_NE(map.find(key * 7), nullptr);
        EXPECT_EQ(*map.find(key * 7), int(key));
    }
    EXPECT_EQ(map.find(8), nullptr);
}

TEST(HashMap, DuplicateKeyIsRefusedAndFreedNodesAreReused)
{
    HashMap<uint32_t, int> map;
    ASSERT_EQ(map.insert(10, 1), ZAVI_OK);
    ASSERT_EQ(map.insert(11, 2), ZAVI_OK);
    // A second insert of key 10 does not overwrite: the count stays 2 and the value stays 1.
    EXPECT_EQ(map.insert(10, 3), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(*map.find(10), 1);

    // The node index is remembered so that the next insert, with another key, can be shown to land
    // in the freed node.
    const int32_t node = map.findNode(10);
    ASSERT_EQ(map.remove(10), ZAVI_OK);
    EXPECT_EQ(map.find(10), nullptr);
    // Removing a key that is not there counts as success, and so it does further down on a map
    // that has been cleared.
    EXPECT_EQ(map.remove(10), ZAVI_OK);
    ASSERT_EQ(map.insert(12, 4), ZAVI_OK);
    EXPECT_EQ(map.findNode(12), node);
    EXPECT_EQ(map.count(), 2);

    ASSERT_EQ(map.clear(), ZAVI_OK);
    EXPECT_EQ(map.find(11), nullptr);
    EXPECT_EQ(map.remove(11), ZAVI_OK);
}

TEST(HashMap, WideKeysFoldTheirHighHalf)
{
    HashMap<uint64_t, int> map;
    ASSERT_EQ(map.reserve(4), ZAVI_OK);
    // The expected buckets fit an exclusive or of the two halves, reduced to 4 buckets: 1 with 1
    // gives 0, 3 with 1 gives 2, and 0 with 2 gives 2. Without the high half, the first two keys
    // would share bucket 1.
    EXPECT_EQ(map.bucketOf(0x100000001ull), 0);
    EXPECT_EQ(map.bucketOf(0x300000001ull), 2);
    EXPECT_EQ(map.bucketOf(0x2ull), 2);
    ASSERT_EQ(map.insert(0x100000001ull, 1), ZAVI_OK);
    // The two keys differ only in the high half. Both inserts succeed and keep their own values,
    // so the map must compare whole keys and not just the low half.
    ASSERT_EQ(map.insert(0x1ull, 2), ZAVI_OK);
    EXPECT_EQ(*map.find(0x100000001ull), 1);
    EXPECT_EQ(*map.find(0x1ull), 2);
}

// Random inserts, removes and lookups against a model.
TEST(HashMap, RandomRunMatchesAModel)
{
    HashMap<uint64_t, uint32_t> map;
    std::map<uint64_t, uint32_t> model;
    // The fixed seed makes a failing run repeat step for step.
    std::mt19937_64 random(5);
    for (int step = 0; step < 50000; step++)
    {
        // Keys shifted by 32 have a low half of 0, so only their high half tells them apart; keys
        // shifted by 4 end in four zero bits. With 3000 base values and 50000 steps, duplicate
        // inserts and removals of absent keys come up often.
        const uint64_t key = (random() % 3000) << (random() % 2 ? 32 : 4);
        switch (random() % 3)
        {
        // emplace reports false for a key it already holds and keeps the old value, which is the
        // map's rule for duplicates too, so the two outcomes can be compared directly.
        case 0: ASSERT_EQ(map.insert(key, uint32_t(step)) == ZAVI_OK, model.emplace(key, uint32_t(step)).second); break;
        case 1:
            ASSERT_EQ(map.remove(key), ZAVI_OK);
            model.erase(key);
            break;
        default:
        {
            const uint32_t *found = map.find(key);
            const auto it = model.find(key);
            ASSERT_EQ(found != nullptr, it != model.end());
            if (found)
            {
                ASSERT_EQ(*found, it->second);
            }
        }
        }
        ASSERT_EQ(map.count(), int32_t(model.size()));
    }
    // model.at throws for a key the model lacks, and the number of visits shows whether entries
    // were skipped.
    size_t visited = 0;
    map.forEach([&](uint64_t key, uint32_t value) {
        EXPECT_EQ(model.at(key), value);
        visited++;
    });
    EXPECT_EQ(visited, model.size());
}

// The sort is ascending by unsigned key and stable: nodes of equal key keep their order, which
// is what ranks channels placed later after the others of their rank.
TEST(LinkedList, SortByKeyIsStableAndUnsigned)
{
    struct Case
    {
        std::vector<uint32_t> keys;
        std::vector<int> order; // node indices after the sort
    };
    // In the fourth case the two 3s, nodes 1 and 3, come first and the 5s follow as 0, 2, 4, each
    // group in its old order. In the fifth, a signed comparison would put the keys from 0x80000000
    // up in front of 0 and 1.
    std::vector<Case> cases = {
        {{}, {}},
        {{7}, {0}},
        {{2, 1}, {1, 0}},
        {{5, 3, 5, 3, 5}, {1, 3, 0, 2, 4}},
        {{0xFFFFFFFFu, 0x80000000u, 1, 0}, {3, 2, 1, 0}},
        {{4, 4, 4, 4}, {0, 1, 2, 3}},
    };
    // Longer lists against std::stable_sort: random keys with many equal, and a sorted list with
    // a few keys moved, as an update leaves it.
    std::mt19937 random(7);
    for (bool nearlySorted : {false, true})
    {
        Case c;
        for (uint32_t i = 0; i < 1000; i++)
        {
            // The nearly sorted list uses the index as key, except at every 97th index, 11 of the
            // 1000, which gets a random key. The other list draws from only 50 values, about 20
            // nodes to a key, so stability matters throughout.
            c.keys.push_back(nearlySorted ? (i % 97 == 0 ? random() % 1000 : i) : random() % 50);
            c.order.push_back(int(i));
        }
        std::stable_sort(c.order.begin(), c.order.end(), [&](int a, int b) { return c.keys[a] < c.keys[b]; });
        cases.push_back(c);
    }
    // By the links, in an array that holds the list, and by the links again when it does not.
    for (int capacityLess : {-1, 0, 1})
    {
        for (const Case &c : cases)
        {
            ZAVI::LinkedListNode head;
            std::vector<ZAVI::LinkedListNode> nodes(c.keys.size());
            std::vector<int> ids(c.keys.size());
            for (size_t i = 0; i < nodes.size(); i++)
            {
                ids[i] = int(i);
                nodes[i].setKey(c.keys[i]);
                nodes[i].setData(&ids[i]);
                nodes[i].addBefore(&head);
            }
            // One entry more than the list needs, so that data() points at real storage even for
            // the empty list.
            std::vector<ZAVI::ListSortEntry> scratch(c.keys.size() + 1);
            if (capacityLess < 0)
            {
                ZAVI::sortListByKey(head);
            }
            else if (capacityLess <= int(c.keys.size()))
            {
                // The stated capacity is the key count less capacityLess: an exact fit, or one
                // entry short. An empty list cannot be one short, as 0 - 1 would wrap to the
                // largest uint32_t, so the condition leaves that pair out.
                uint32_t held = 0;
                ZAVI::sortListByKey(head, scratch.data(), uint32_t(c.keys.size()) - uint32_t(capacityLess), &held);
                // held tells how many entries of the sorted list the array now holds: all of them
                // after an exact fit, none when the array was too small and the sort went by the
                // links.
                EXPECT_EQ(held, capacityLess == 0 ? c.keys.size() : 0);
            }
            std::vector<int> order;
            for (ZAVI::LinkedListNode *node = head.getNext(); node != &head; node = node->getNext())
            {
                // Each node's successor must point back at it; for the last node the successor is
                // head, so the closing link of the ring is checked too.
                EXPECT_EQ(node->getNext()->getPrev(), node);
                order.push_back(*node->getDataAs<int>());
            }
            if (capacityLess <= int(c.keys.size()))
            {
                EXPECT_EQ(order, c.order) << c.keys.size() << " keys, capacity less by " << capacityLess;
            }
            // The nodes leave the ring before the vector and head go out of scope, so none of them
            // is still linked when its storage ends.
            for (ZAVI::LinkedListNode &node : nodes)
            {
                node.removeNode();
            }
        }
    }
}

// A sort in the array that the last sort left reads the nodes from it where the list is still
// that array, and from the links where it changed; either way the order is the stable one of the
// list as it now is, whether few keys moved (insertion) or most (past the insertion's budget).
TEST(LinkedList, SortFromTheLastSortsArrayFollowsTheListAsItIs)
{
    enum class Change
    {
        None,
        FewKeys,
        AllKeys,
        NodeRemoved,
        NodeAdded,
        NodeToFront
    };
    constexpr uint32_t kNodes = 300;
    std::mt19937 random(11);
    for (Change change :
         {Change::None, Change::FewKeys, Change::AllKeys, Change::NodeRemoved, Change::NodeAdded, Change::NodeToFront})
    {
        ZAVI::LinkedListNode head;
        // The one node beyond kNodes stays out of the list and joins it only in the NodeAdded
        // case.
        std::vector<ZAVI::LinkedListNode> nodes(kNodes + 1);
        for (uint32_t i = 0; i < kNodes; i++)
        {
            // 300 nodes share 40 keys, about 7 or 8 to a key, so a wrong order among equals is
            // likely to show.
            nodes[i].setKey(random() % 40);
            nodes[i].setData(&nodes[i]);
            nodes[i].addBefore(&head);
        }
        std::vector<ZAVI::ListSortEntry> scratch(kNodes + 1);
        uint32_t held = 0;
        ZAVI::sortListByKey(head, scratch.data(), uint32_t(scratch.size()), &held);
        ASSERT_EQ(held, kNodes);

        ZAVI::LinkedListNode &extra = nodes[kNodes];
        extra.setKey(5);
        switch (change)
        {
        case Change::None: break;
        case Change::FewKeys:
            // This touches 9 nodes, 0 to 296. Flipping the lowest bit moves a key by one, such as
            // 4 to 5 or 5 to 4, so each node has only a short way to go.
            for (uint32_t i = 0; i < kNodes; i += 37)
            {
                nodes[i].setKey(nodes[i].getKey() ^ 1u);
            }
            break;
        case Change::AllKeys:
            for (uint32_t i = 0; i < kNodes; i++)
            {
                nodes[i].setKey(random() % 40);
            }
            break;
        case Change::NodeRemoved: nodes[17].removeNode(); break;
        case Change::NodeAdded: extra.addBefore(&head); break;
        case Change::NodeToFront:
            // The list still has 300 nodes after this move, so its length alone does not reveal
            // that the array no longer matches it.
            nodes[29].removeNode();
            nodes[29].addAfter(&head);
            break;
        }
        // The expected order is taken from the links after the change and before the second sort.
        // Equal keys must keep the order the list has now, not the order in which the nodes were
        // first added.
        std::vector<ZAVI::LinkedListNode *> expected;
        for (ZAVI::LinkedListNode *node = head.getNext(); node != &head; node = node->getNext())
        {
            expected.push_back(node);
        }
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const ZAVI::LinkedListNode *a, const ZAVI::LinkedListNode *b) { return a->getKey() < b->getKey(); });

        // held still carries the 300 of the first sort, and scratch still has its entries. In the
        // NodeAdded case the list has 301 nodes, which just fills the array.
        ZAVI::sortListByKey(head, scratch.data(), uint32_t(scratch.size()), &held);
        std::vector<ZAVI::LinkedListNode *> order;
        for (ZAVI::LinkedListNode *node = head.getNext(); node != &head; node = node->getNext())
        {
            EXPECT_EQ(node->getNext()->getPrev(), node);
            order.push_back(node);
        }
        EXPECT_EQ(order, expected) << "change " << int(change);
        EXPECT_EQ(held, expected.size());
        // The array must mirror the new order as well, because a following sort may read the nodes
        // from it.
        for (uint32_t i = 0; i < held; i++)
        {
            EXPECT_EQ(scratch[i].node, expected[i]);
        }
        // Some of these nodes are in no list: the extra one in most cases, and node 17 once
        // removed. removeNode therefore has to accept an unlinked node.
        for (ZAVI::LinkedListNode &node : nodes)
        {
            node.removeNode();
        }
    }
}

TEST(FreeList, HandsOutRecordsAndGrowsByTheGrowCount)
{
    struct Record
    {
        uint64_t a;
        uint32_t b;
    };
    const uint32_t before = ZAVI::globalPool()->current();
    {
        ZAVI::FreeList<Record> list;
        list.setGrowCount(3);
        ASSERT_EQ(list.grow(2), ZAVI_OK);
        std::set<Record *> taken;
        for (int i = 0; i < 8; i++)
        {
            Record *record = list.take();
            ASSERT_NE(record, nullptr);
            // A record arrives with this field zero. It is then filled with ones, so a record
            // handed out twice would fail here as well as in the set.
            EXPECT_EQ(record->a, 0u);
            record->a = ~uint64_t(0);
            ASSERT_TRUE(taken.insert(record).second);
        }
        // 2, then 3 and 3: three chunks.
        EXPECT_GT(ZAVI::globalPool()->current(), before + 8 * sizeof(Record));
        // The set is ordered by address, so this is the lowest record and not the last one taken.
        // The next take must return it ahead of the records still free.
        Record *back = *taken.begin();
        list.giveBack(back);
        EXPECT_EQ(list.take(), back);
        EXPECT_EQ(list.grow(0), ZAVI_ERR_OUT_OF_MEMORY);
    }
    // The inner scope has destroyed the list by now, and its destructor must have returned the
    // chunks.
    EXPECT_EQ(ZAVI::globalPool()->current(), before);
}

// ---- the expanding pool

struct Connection
{
    // Shared by all objects, so a test can count releases or make them fail without reaching into
    // the pool. Both persist between tests, hence the reset in SetUp.
    static inline int released = 0;
    static inline bool refuseRelease = false;
    // The pool calls this when it hands an object out. The count is a plain member, so it also
    // shows whether an object keeps its state from one use to the next.
    ZAVI_RESULT poolReady(ZAVI::SystemI *owner)
    {
        system = owner;
        readied++;
        return ZAVI_OK;
    }
    ZAVI_RESULT poolRelease()
    {
        // A refusal must make free return this error and leave the object in use.
        if (refuseRelease)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        released++;
        return ZAVI_OK;
    }
    ZAVI::SystemI *system = nullptr;
    int readied = 0;
    float payload[5] = {};
};

class ExpandingPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Connection::released = 0;
        Connection::refuseRelease = false;
        // The first block has 1024 objects and later ones 512, aligned to 16 bytes, and the last
        // argument lets the pool return blocks that become empty.
        ASSERT_EQ(pool.init(system, 1024, 512, nullptr, 16, true), ZAVI_OK);
    }
    // The address of an int serves as the system: the tests only compare the pointer, so nothing
    // run here may dereference it. Taking the address of the later member is allowed before that
    // member is initialised.
    ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(&systemStandIn);
    int systemStandIn = 0;
    ZAVI::ExpandingPool<Connection> pool;
};

TEST_F(ExpandingPoolTest, GrowsByBlocksAndReturnsAnEmptyBlock)
{
    std::vector<Connection *> objects;
    // 1024 objects fill the first block, and the next one forces a second block of 512, which
    // makes 1536.
    for (int i = 0; i < 1025; i++)
    {
        Connection *object = nullptr;
        ASSERT_EQ(pool.alloc(&object, true), ZAVI_OK);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        EXPECT_EQ(object->system, system);
        objects.push_back(object);
        EXPECT_EQ(pool.total(), i < 1024 ? 1024u : 1536u);
    }
    // A new block's objects come out in address order.
    for (int i = 1; i < 1024; i++)
    {
        ASSERT_GT(objects[i], objects[i - 1]);
    }
    uint32_t used = 0;
    ASSERT_EQ(pool.getNumUsed(&used), ZAVI_OK);
    EXPECT_EQ(used, 1025u);
    EXPECT_EQ(pool.getNumUsed(nullptr), ZAVI_ERR_BAD_PARAMETER);

    // The last object is the only one in the second block, so freeing it empties that block and
    // the total falls back to 1024.
    ASSERT_EQ(pool.free(objects.back(), true), ZAVI_OK);
    EXPECT_EQ(pool.total(), 1024u);
    EXPECT_EQ(Connection::released, 1);

    // Freed entries are reused first freed, first out.
    ASSERT_EQ(pool.free(objects[5], true), ZAVI_OK);
    ASSERT_EQ(pool.free(objects[2], true), ZAVI_OK);
    Connection *again = nullptr;
    ASSERT_EQ(pool.alloc(&again, true), ZAVI_OK);
    EXPECT_EQ(again, objects[5]);
    ASSERT_EQ(pool.alloc(&again, true), ZAVI_OK);
    EXPECT_EQ(again, objects[2]);
    // At least two calls of poolReady on the same object: its members survive being freed and
    // handed out again.
    EXPECT_GE(again->readied, 2);
    // 1024 objects are still handed out here; close gives up the blocks all the same.
    pool.close();
    EXPECT_EQ(pool.total(), 0u);
}

// A first block of a few megabytes is rounded up to whole large pages where the system has
// them, and the room it gains holds more objects: every one of them is handed out, whole and
// aligned, before the pool grows.
TEST(ExpandingPool, ABigFirstBlockHandsOutEveryObjectOfItsRoom)
{
    int systemStandIn = 0;
    auto *system = reinterpret_cast<ZAVI::SystemI *>(&systemStandIn);
    ZAVI::ExpandingPool<Connection> pool;
    constexpr uint32_t kAsked = 40000;
    ASSERT_EQ(pool.init(system, int32_t(kAsked), 512, nullptr, 16, true), ZAVI_OK);
    Connection *first = nullptr;
    ASSERT_EQ(pool.alloc(&first, true), ZAVI_OK);
    const uint32_t total = pool.total();
    EXPECT_GE(total, kAsked);
    if (ZAVI_OS_Memory_LargePageSize() != 0)
    {
        EXPECT_GT(total, kAsked);
    }
    std::vector<Connection *> objects{first};
    // One object is already taken, so this uses up exactly the reported total. The total must not
    // change, which shows that no second block was needed.
    for (uint32_t i = 1; i < total; i++)
    {
        Connection *object = nullptr;
        ASSERT_EQ(pool.alloc(&object, true), ZAVI_OK);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        // Each object is filled with its own index, so an overlap would overwrite a neighbour's
        // values. The first object is not filled, and the check below starts at 1.
        std::fill(std::begin(object->payload), std::end(object->payload), float(i));
        objects.push_back(object);
    }
    EXPECT_EQ(pool.total(), total);
    for (size_t i = 1; i < objects.size(); i++)
    {
        ASSERT_EQ(objects[i]->payload[4], float(i)) << "objects overlap";
        // Objects of a new block come out by rising address, so each must begin at or after the
        // end of the one before.
        ASSERT_GE(reinterpret_cast<uint8_t *>(objects[i]), reinterpret_cast<uint8_t *>(objects[i - 1] + 1));
    }
    for (Connection *object : objects)
    {
        ASSERT_EQ(pool.free(object, true), ZAVI_OK);
    }
    // Once the last object is freed, even the first block is returned.
    EXPECT_EQ(pool.total(), 0u);
}

TEST_F(ExpandingPoolTest, RefusesAddressesThatAreNotHandedOutObjects)
{
    Connection *first = nullptr;
    Connection *second = nullptr;
    ASSERT_EQ(pool.alloc(&first, true), ZAVI_OK);
    ASSERT_EQ(pool.alloc(&second, true), ZAVI_OK);
    Connection outside;
    struct Case
    {
        void *address;
        const char *what;
    } cases[] = {{reinterpret_cast<uint8_t *>(first) + 4, "inside an object"},
                 {reinterpret_cast<uint8_t *>(second) + sizeof(Connection), "a free object"},
                 {&outside, "outside every block"}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(pool.free(static_cast<Connection *>(c.address), true), ZAVI_ERR_BAD_HANDLE) << c.what;
    }
    EXPECT_EQ(pool.free(nullptr, true), ZAVI_ERR_BAD_PARAMETER);

    // A refused release leaves the object handed out.
    Connection::refuseRelease = true;
    // The release error reaches the caller and the object stays in use, so the next free succeeds.
    // The one after that finds it no longer handed out and is refused as a bad handle.
    EXPECT_EQ(pool.free(first, true), ZAVI_ERR_INTERNAL_ERROR);
    Connection::refuseRelease = false;
    ASSERT_EQ(pool.free(first, true), ZAVI_OK);
    EXPECT_EQ(pool.free(first, true), ZAVI_ERR_BAD_HANDLE);
    uint32_t used = 0;
    ASSERT_EQ(pool.getNumUsed(&used), ZAVI_OK);
    // Of the two objects only the second is left; the refused calls have not changed the count.
    EXPECT_EQ(used, 1u);
}

TEST_F(ExpandingPoolTest, InvalidSetUp)
{
    ZAVI::ExpandingPool<Connection> other;
    Connection *object = nullptr;
    EXPECT_EQ(other.alloc(&object, true), ZAVI_ERR_NO_INIT_OR_DRIVER);
    // A negative count for the first or later blocks and an alignment of 0 are each refused, and
    // the pool can still be set up properly afterwards.
    EXPECT_EQ(other.init(system, -1, 4, nullptr, 16, true), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(other.init(system, 4, -1, nullptr, 16, true), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(other.init(system, 4, 4, nullptr, 0, true), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(other.init(system, 4, 4, nullptr, 64, false), ZAVI_OK);
    EXPECT_EQ(other.alloc(nullptr, true), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(other.alloc(&object, true), ZAVI_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 64, 0u);
    // Without freeing empty blocks the block stays.
    ASSERT_EQ(other.free(object, true), ZAVI_OK);
    EXPECT_EQ(other.total(), 4u);
}

} // namespace
