// Mix buffers: pooled and one-off buffers, sharing by reference, pool blocks and their reuse.
#include "dsp/zavi_dsp_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
using ZAVI::DSPBufferHandle;
using ZAVI::DSPBufferPool;

// A pool in callback mode that records every request and can be told to refuse.
struct CountingPool
{
    static inline std::vector<unsigned int> sizes;
    static inline bool refuse = false;
    static inline int frees = 0;

    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        sizes.push_back(size);
        return refuse ? nullptr : std::malloc(size);
    }
    static void ZAVI_CALL release(void *pointer, ZAVI_MEMORY_TYPE, const char *)
    {
        frees++;
        std::free(pointer);
    }

    CountingPool()
    {
        sizes.clear();
        refuse = false;
        frees = 0;
        pool.mAlloc = alloc;
        pool.mFree = release;
    }
    ZAVI::MemPool pool;
};

constexpr uint32_t kBlock = 512;

class DSPBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { buffers.configure(&levels.pool, 2, kBlock, 8); }
    void TearDown() override { buffers.release(); }

    CountingPool levels;
    DSPBufferPool buffers;
};

TEST_F(DSPBufferTest, OneBlockOfStereoBuffersHasTheStatedSize)
{
    DSPBufferHandle handle;
    ASSERT_EQ(handle.alloc(&buffers, 1, 2, ZAVI_SPEAKERMODE_STEREO, true), ZAVI_OK);
    // 8 buffers of 2 x 512 samples plus an 8-float header each, and 128 floats of alignment
    // room; the callback also sees the pool's 8-byte block header.
    ASSERT_EQ(levels.sizes.size(), 1u);
    EXPECT_EQ(levels.sizes[0], (8u * 1032u + 128u) * 4u + 8u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle.get()) % 16, 0u);
    for (uint32_t i = 0; i < 2 * kBlock; i++)
    {
        ASSERT_EQ(handle.get()[i], 0.0f);
    }
    EXPECT_EQ(handle.mChannels, 2u);
    EXPECT_EQ(handle.mSpeakerMode, uint32_t(ZAVI_SPEAKERMODE_STEREO));
    EXPECT_EQ(handle.mTick, 1u);
}

TEST_F(DSPBufferTest, SharedBufferReturnsToThePoolAtTheLastRelease)
{
    DSPBufferHandle first;
    DSPBufferHandle second;
    ASSERT_EQ(first.alloc(&buffers, 3, 1, ZAVI_SPEAKERMODE_MONO, false), ZAVI_OK);
    first.get()[0] = 0.25f;
    second.shareFrom(first);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(first.mData->mRefCount, 2);

    float *const samples = first.get();
    first.release();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.get()[0], 0.25f);
    EXPECT_EQ(second.mData->mRefCount, 1);

    // While shared the buffer is not free: the next request gets another one.
    DSPBufferHandle third;
    ASSERT_EQ(third.alloc(&buffers, 3, 1, 0, false), ZAVI_OK);
    EXPECT_NE(third.get(), samples);
    third.release();

    // After the last release the buffer is the first free one again.
    second.release();
    ASSERT_EQ(third.alloc(&buffers, 4, 1, 0, false), ZAVI_OK);
    EXPECT_EQ(third.get(), samples);
    EXPECT_EQ(levels.sizes.size(), 1u) << "the pool grew though buffers were free";
}

TEST_F(DSPBufferTest, MoveLeavesTheSourceEmpty)
{
    DSPBufferHandle from;
    DSPBufferHandle to;
    ASSERT_EQ(from.alloc(&buffers, 7, 2, ZAVI_SPEAKERMODE_STEREO, true), ZAVI_OK);
    ASSERT_EQ(to.alloc(&buffers, 6, 1, 0, true), ZAVI_OK);
    float *const samples = from.get();
    to.moveFrom(from);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.mChannels, 0u);
    EXPECT_EQ(to.get(), samples);
    EXPECT_EQ(to.mData->mRefCount, 1);
    EXPECT_EQ(to.mTick, 7u);
    EXPECT_EQ(to.mChannels, 2u);
}

TEST_F(DSPBufferTest, MoreChannelsThanTheLimitGetAOneOffBuffer)
{
    DSPBufferHandle wide;
    ASSERT_EQ(wide.alloc(&buffers, 1, 8, ZAVI_SPEAKERMODE_7POINT1, true), ZAVI_OK);
    ASSERT_EQ(levels.sizes.size(), 1u);
    EXPECT_EQ(levels.sizes[0], (8u * kBlock + 12u) * 4u + 8u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 16, 0u);
    EXPECT_EQ(buffers.blockCount(), 0u) << "a one-off buffer is not pooled";
    wide.get()[8 * kBlock - 1] = 1.0f;

    DSPBufferHandle shared;
    shared.shareFrom(wide);
    wide.release();
    EXPECT_EQ(levels.frees, 0);
    shared.release();
    EXPECT_EQ(levels.frees, 1);
    EXPECT_EQ(levels.pool.current(), 0u);
}

TEST_F(DSPBufferTest, RefusedGrowthLeavesTheHandleEmpty)
{
    levels.refuse = true;
    DSPBufferHandle handle;
    EXPECT_EQ(handle.alloc(&buffers, 1, 2, 0, true), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(handle.empty());
    EXPECT_EQ(handle.alloc(&buffers, 1, 6, 0, true), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(handle.empty());
    EXPECT_EQ(buffers.blockCount(), 0u);
}

TEST_F(DSPBufferTest, ReleaseEmptiesTheFreeListSoThatTheNextGrowthStartsAfresh)
{
    {
        DSPBufferHandle handle;
        ASSERT_EQ(handle.alloc(&buffers, 1, 2, 0, false), ZAVI_OK);
    }
    buffers.release();
    EXPECT_EQ(levels.pool.current(), 0u);
    // A stale free list would hand out a buffer inside the freed block (ASan sees the write).
    buffers.configure(&levels.pool, 2, kBlock, 1);
    DSPBufferHandle first;
    DSPBufferHandle second;
    ASSERT_EQ(first.alloc(&buffers, 1, 2, 0, true), ZAVI_OK);
    ASSERT_EQ(second.alloc(&buffers, 1, 2, 0, true), ZAVI_OK);
    EXPECT_EQ(buffers.blockCount(), 2u) << "one buffer a block: the second request grows again";
}

} // namespace
