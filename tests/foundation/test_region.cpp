/*
 * Runs an allocator that works inside a block of memory handed to it, first on small cases with
 * exact sizes and then on long random runs checked against a model. Arena supplies the first block
 * and Growth, where it is passed, supplies more through a callback; both must outlive the use of
 * the space. After the random runs and several other steps, the space's own check walks its chunks
 * and returns statistics for the tests to compare.
 */
#include "zavi_region.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace
{
using ZAVI::RegionSpace;
using ZAVI::RegionStats;

// A block of host memory for a space to work over, 16-aligned.
struct Arena
{
    explicit Arena(size_t size) : bytes(size + 16) {}
    void *base() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

// Also called for the check alone, with the result ignored. It uses EXPECT because ASSERT cannot
// be used in a function that returns a value.
RegionStats statsOf(const RegionSpace *space)
{
    RegionStats stats = {};
    EXPECT_TRUE(space->check(&stats));
    return stats;
}

TEST(Region, ChunkSizesFollowTheRequest)
{
    struct Case
    {
        // A chunk is the request plus 8 bytes, rounded up to a multiple of 16 and never below 32:
        // 24 + 8 = 32 fits exactly, while 25 + 8 = 33 becomes 48.
        size_t request;
        size_t chunk;
    } cases[] = {{0, 32}, {1, 32}, {24, 32}, {25, 48}, {40, 48}, {41, 64}, {100, 112}, {1000, 1008}};
    Arena arena(8192);
    RegionSpace *space = RegionSpace::create(arena.base(), 8192, nullptr, nullptr);
    ASSERT_NE(space, nullptr);
    for (const Case &c : cases)
    {
        EXPECT_EQ(RegionSpace::chunkSizeFor(c.request), c.chunk) << c.request;
        void *pointer = space->alloc(c.request);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer) % 16, 0u);
        EXPECT_EQ(RegionSpace::chunkSize(pointer), c.chunk) << c.request;
        space->free(pointer);
    }
}

TEST(Region, RefusesTooSmallBlocks)
{
    Arena arena(2048);
    // The limit from both sides: 1056 bytes are refused, and 1057 give a space that can still
    // serve a small request.
    EXPECT_EQ(RegionSpace::create(arena.base(), 1056, nullptr, nullptr), nullptr);
    EXPECT_EQ(RegionSpace::create(nullptr, 4096, nullptr, nullptr), nullptr);
    RegionSpace *space = RegionSpace::create(arena.base(), 1057, nullptr, nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_NE(space->alloc(16), nullptr);
}

TEST(Region, FixedBlockFailsWhatDoesNotFitAndServesTheRest)
{
    Arena arena(4096);
    RegionSpace *space = RegionSpace::create(arena.base(), 4096, nullptr, nullptr);
    ASSERT_NE(space, nullptr);
    const RegionStats empty = statsOf(space);
    // The free bytes include the chunk's own overhead, so a request for all of them cannot fit.
    // The largest size_t must fail as well: with 8 added it would wrap round to 7 and look tiny.
    EXPECT_EQ(space->alloc(empty.freeBytes), nullptr);
    EXPECT_EQ(space->alloc(~size_t(0) - 64), nullptr);
    EXPECT_EQ(space->alloc(~size_t(0)), nullptr);
    void *small = space->alloc(100);
    ASSERT_NE(small, nullptr);
    // The largest request that fits takes all the rest; then nothing more fits.
    void *rest = space->alloc(empty.freeBytes - 112 - 8);
    // The chunk of small took 112 bytes (100 + 8, rounded up) and this one needs 8 for itself, so
    // the request uses the block to its last byte.
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(space->alloc(1), nullptr);
    EXPECT_EQ(space->realloc(small, 200), nullptr);
    space->free(rest);
    EXPECT_NE(space->alloc(1), nullptr);
    // The block stays within the caller's memory.
    EXPECT_GE(static_cast<uint8_t *>(small), arena.bytes.data());
    EXPECT_LE(static_cast<uint8_t *>(small) + 100, arena.bytes.data() + 4096);
}

TEST(Region, ReallocGrowsIntoAFreeNeighbourAndShrinksInPlace)
{
    Arena arena(8192);
    RegionSpace *space = RegionSpace::create(arena.base(), 8192, nullptr, nullptr);
    uint8_t *first = static_cast<uint8_t *>(space->alloc(64));
    void *second = space->alloc(256);
    // Keeps the chunk of second apart from the free space behind it, so that the growth below can
    // only come from second.
    void *third = space->alloc(64);
    ASSERT_TRUE(first && second && third);
    std::memset(first, 0x5A, 64);
    space->free(second);
    // The chunks of first and second hold 80 + 272 = 352 bytes. A request for 300 needs 320, so
    // first grows where it stands and 32 are left, just enough for a chunk.
    EXPECT_EQ(space->realloc(first, 300), first);
    EXPECT_EQ(RegionSpace::chunkSize(first), RegionSpace::chunkSizeFor(300));
    for (int i = 0; i < 64; i++)
    {
        ASSERT_EQ(first[i], 0x5A);
    }
    EXPECT_EQ(space->realloc(first, 10), first);
    EXPECT_EQ(RegionSpace::chunkSize(first), 32u);
    statsOf(space);
}

// Growth from the test's heap, as a pool's growth draws separate blocks.
struct Growth
{
    // Static, so that it can be passed as a plain function pointer; the context brings back the
    // object. A refusal is reported as kRegionGrowthFailed, not as null.
    static void *grow(intptr_t size, void *context)
    {
        Growth *self = static_cast<Growth *>(context);
        if (size <= 0 || self->refuse)
        {
            return ZAVI::kRegionGrowthFailed;
        }
        self->blocks.push_back(std::malloc(size_t(size)));
        return self->blocks.back();
    }
    ~Growth()
    {
        for (void *block : blocks)
        {
            std::free(block);
        }
    }
    std::vector<void *> blocks;
    bool refuse = false;
};

// A long random run of allocations, resizes and frees, each block filled with its own pattern
// and compared with a model; every chunk's boundary tags are checked along the way. Freeing
// everything leaves one free chunk per segment.
void randomRun(RegionSpace *space, uint32_t seed, int steps)
{
    std::mt19937 random(seed);
    struct Block
    {
        size_t size;
        uint8_t fill;
    };
    // Live blocks by address, with the size and pattern each should have.
    std::map<uint8_t *, Block> model;
    auto fill = [](uint8_t *pointer, const Block &block) { std::memset(pointer, block.fill, block.size); };
    auto intact = [](const uint8_t *pointer, const Block &block) {
        for (size_t i = 0; i < block.size; i++)
        {
            if (pointer[i] != block.fill)
            {
                return false;
            }
        }
        return true;
    };
    auto randomSize = [&]() -> size_t {
        const uint32_t kind = random() % 16;
        // Of 16 draws, 12 on average stay below 128 bytes, 3 below 2048 and 1 below 20000. Size 0
        // can come up too.
        return kind < 12 ? random() % 128 : kind < 15 ? random() % 2048 : random() % 20000;
    };
    auto pick = [&]() {
        auto it = model.begin();
        std::advance(it, random() % model.size());
        return it;
    };
    for (int step = 0; step < steps; step++)
    {
        const uint32_t action = random() % 10;
        // An empty model forces an allocation, since pick takes a remainder by the model's size
        // and needs at least one block.
        if (model.empty() || action < 4)
        {
            const Block block = {randomSize(), uint8_t(random())};
            uint8_t *pointer = static_cast<uint8_t *>(space->alloc(block.size));
            // Null is a permitted answer when the space is full; the step then changes nothing.
            if (pointer)
            {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(pointer) % 16, 0u);
                ASSERT_GE(RegionSpace::chunkSize(pointer), block.size + 8);
                fill(pointer, block);
                ASSERT_TRUE(model.emplace(pointer, block).second) << "handed out twice";
            }
        }
        else if (action < 7)
        {
            auto it = pick();
            ASSERT_TRUE(intact(it->first, it->second)) << "step " << step;
            const Block resized = {randomSize(), it->second.fill};
            uint8_t *pointer = static_cast<uint8_t *>(space->realloc(it->first, resized.size));
            if (pointer)
            {
                // Only the smaller of the two sizes has to survive: going from 300 to 100 bytes,
                // the first 100 are compared.
                const Block kept = {std::min(resized.size, it->second.size), resized.fill};
                ASSERT_TRUE(intact(pointer, kept)) << "step " << step;
                // The old entry goes first because realloc may return the same address, and
                // emplace would then refuse the new one.
                model.erase(it);
                fill(pointer, resized);
                ASSERT_TRUE(model.emplace(pointer, resized).second);
            }
            else
            {
                // A failed realloc leaves the old block valid and unchanged, so it stays in the
                // model.
                ASSERT_TRUE(intact(it->first, it->second));
            }
        }
        else
        {
            auto it = pick();
            ASSERT_TRUE(intact(it->first, it->second)) << "step " << step;
            space->free(it->first);
            model.erase(it);
        }
        if (step % 500 == 0)
        {
            RegionStats stats = {};
            ASSERT_TRUE(space->check(&stats)) << "step " << step;
            ASSERT_EQ(stats.usedChunks, model.size());
        }
    }
    for (auto &[pointer, block] : model)
    {
        ASSERT_TRUE(intact(pointer, block));
        space->free(pointer);
    }
    const RegionStats stats = statsOf(space);
    EXPECT_EQ(stats.usedChunks, 0u);
    EXPECT_EQ(stats.usedBytes, 0u);
    EXPECT_EQ(stats.freeChunks, stats.segments);
}

TEST(Region, RandomRunOverAFixedBlockCoalescesBackToOneBlock)
{
    constexpr size_t kSize = 1 << 20;
    Arena arena(kSize);
    RegionSpace *space = RegionSpace::create(arena.base(), kSize, nullptr, nullptr);
    ASSERT_NE(space, nullptr);
    const RegionStats empty = statsOf(space);
    EXPECT_EQ(empty.freeChunks, 1u);
    randomRun(space, 1234, 60000);
    const RegionStats after = statsOf(space);
    EXPECT_EQ(after.freeChunks, 1u);
    // Equal free bytes show that nothing was lost; the single chunk shows that all neighbours were
    // merged again.
    EXPECT_EQ(after.freeBytes, empty.freeBytes);
}

TEST(Region, RandomRunWithGrowthAddsSegments)
{
    Growth growth;
    Arena arena(2048);
    RegionSpace *space = RegionSpace::create(arena.base(), 2048, Growth::grow, &growth);
    ASSERT_NE(space, nullptr);
    randomRun(space, 99, 30000);
    EXPECT_FALSE(growth.blocks.empty());
    // The first block counts as a segment, hence the 1 added to the grown ones.
    EXPECT_EQ(statsOf(space).segments, growth.blocks.size() + 1);
}

TEST(Region, RefusedGrowthFailsTheRequestOnly)
{
    Growth growth;
    Arena arena(2048);
    RegionSpace *space = RegionSpace::create(arena.base(), 2048, Growth::grow, &growth);
    void *kept = space->alloc(64);
    ASSERT_NE(kept, nullptr);
    growth.refuse = true;
    EXPECT_EQ(space->alloc(100000), nullptr);
    EXPECT_EQ(space->realloc(kept, 100000), nullptr);
    // Still the chunk for 64 bytes (64 + 8, rounded up to 80), so the refused realloc did not
    // touch it.
    EXPECT_EQ(RegionSpace::chunkSize(kept), 80u);
    growth.refuse = false;
    EXPECT_NE(space->alloc(100000), nullptr);
    // The refused calls added no block, so the one here comes from the last request.
    EXPECT_EQ(growth.blocks.size(), 1u);
    statsOf(space);
}

} // namespace
