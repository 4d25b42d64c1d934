/*
 * Carves mix buffers out of large blocks of sample memory and hands them out through counted
 * handles. A pool is shaped by configure, gets its buffers from grow, called directly or by a take
 * that finds none free, and recycles them through one free list. A handle's alloc takes a pooled
 * buffer or, above the channel limit, a one-off allocation, and mAllocation later tells its last
 * release which of the two it gives up. Handles reach back into their pool at that point, so the
 * pool has to outlive them.
 */
#include "dsp/zavi_dsp_buffer.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// A pooled buffer's header takes the room of eight samples, so that the samples after it keep
// the block's 16-byte alignment.
constexpr uint32_t kHeaderFloats = 8;
// The samples start at a fixed eight floats past the header, so a larger header would overlap
// them. With 64-bit pointers the fields take 8 + 4 + 4 of padding + 8 + 8 = 32 bytes, which is
// exactly the room there is.
static_assert(sizeof(DSPBuffer) <= kHeaderFloats * sizeof(float), "the header fits its reserved samples");
// Pooled buffers start at the first 128-byte boundary of their block, which has room for 128
// samples besides its buffers.
constexpr uintptr_t kBlockAlignment = 128;
constexpr uint32_t kBlockExtraFloats = 128;
// A one-off buffer: its header and up to 16 bytes of alignment before the samples.
constexpr uint32_t kOneOffExtraFloats = 12;
constexpr uintptr_t kOneOffAlignment = 16;

// Rounds up to a power of two; other alignments break the mask. With 16, 0x1005 + 15 = 0x1014 is
// masked to 0x1010, and an aligned address stays as it is.
template <class T> T *alignUp(void *pointer, uintptr_t alignment)
{
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(pointer) + alignment - 1) & ~(alignment - 1));
}
} // namespace

// Keeps the address that the levels pool returned, because the aligned start of the buffers may
// lie past it and cannot be freed.
struct DSPBufferPool::Block
{
    Block *next;
    void *area;
};

void DSPBufferPool::configure(MemPool *levels, uint32_t channelLimit, uint32_t blockLength, uint32_t buffersPerBlock)
{
    mLevels = levels;
    mChannelLimit = channelLimit;
    mBlockLength = blockLength;
    mBuffersPerBlock = buffersPerBlock;
}

uint64_t DSPBufferPool::blockBytes() const
{
    // Computed in 64 bits so that grow can compare the true size with UINT32_MAX. Ten buffers of 8
    // channels x 1024 frames need (10 x 8200 + 128) x 4 = 328512 bytes.
    const uint64_t stride = uint64_t(mChannelLimit) * mBlockLength + kHeaderFloats;
    return (mBuffersPerBlock * stride + kBlockExtraFloats) * sizeof(float);
}

ZAVI_RESULT DSPBufferPool::grow()
{
    const uint64_t bytes = blockBytes();
    if (!ZAVI_ASSERT(mLevels) || mBuffersPerBlock == 0 || bytes > UINT32_MAX)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    void *area = mLevels->calloc(uint32_t(bytes), __FILE__, __LINE__);
    if (!area)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    Block *block = static_cast<Block *>(ZAVI_Memory_Calloc(sizeof(Block)));
    if (!block)
    {
        mLevels->free(area, __FILE__, __LINE__);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    block->area = area;
    block->next = mBlocks;
    mBlocks = block;
    mBlockCount++;

    const size_t stride = size_t(mChannelLimit) * mBlockLength + kHeaderFloats;
    float *start = alignUp<float>(area, kBlockAlignment);
    // Counts down because each buffer is pushed on the head of the list: the lowest address ends
    // up first and take hands the block out in address order.
    for (uint32_t i = mBuffersPerBlock; i-- > 0;)
    {
        DSPBuffer *buffer = reinterpret_cast<DSPBuffer *>(start + i * stride);
        buffer->mRefCount = 0;
        buffer->mBuffer = reinterpret_cast<float *>(buffer) + kHeaderFloats;
        buffer->mAllocation = nullptr;
        buffer->mNext = mFree;
        mFree = buffer;
    }
    return ZAVI_OK;
}

void DSPBufferPool::release()
{
    // No handle may still hold a pooled buffer here, as its header goes with the block. A second
    // call finds no blocks and does nothing.
    while (Block *block = mBlocks)
    {
        mBlocks = block->next;
        mLevels->free(block->area, __FILE__, __LINE__);
        ZAVI_Memory_Free(block);
    }
    // The free list pointed into the blocks just freed.
    mFree = nullptr;
    mBlockCount = 0;
}

DSPBuffer *DSPBufferPool::take()
{
    if (!mFree && grow() != ZAVI_OK)
    {
        mShortages++;
        return nullptr;
    }
    DSPBuffer *buffer = mFree;
    mFree = buffer->mNext;
    buffer->mNext = nullptr;
    return buffer;
}

void DSPBufferPool::giveBack(DSPBuffer *buffer)
{
    buffer->mNext = mFree;
    mFree = buffer;
}

ZAVI_RESULT DSPBufferHandle::alloc(DSPBufferPool *pool, uint32_t tick, uint32_t channels, uint32_t speakerMode,
                                   bool clear)
{
    // Dropping the old buffer first lets the pool hand the same one straight back, and leaves the
    // handle empty on the failures below.
    release();
    if (!ZAVI_ASSERT(pool))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    DSPBuffer *buffer = nullptr;
    const uint64_t samples = uint64_t(channels) * pool->blockLength();
    if (channels <= pool->channelLimit())
    {
        buffer = pool->take();
        if (!buffer)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    else
    {
        const uint64_t bytes = (samples + kOneOffExtraFloats) * sizeof(float);
        void *block = bytes <= UINT32_MAX ? pool->levelsPool()->alloc(uint32_t(bytes), __FILE__, __LINE__,
                                                                      ZAVI_MEMORY_NORMAL, false, true)
                                          : nullptr;
        if (!block)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        buffer = alignUp<DSPBuffer>(block, kOneOffAlignment);
        buffer->mNext = nullptr;
        buffer->mRefCount = 0;
        buffer->mAllocation = block;
        buffer->mBuffer = alignUp<float>(buffer + 1, kOneOffAlignment);
    }
    if (clear)
    {
        std::memset(buffer->mBuffer, 0, size_t(samples) * sizeof(float));
    }
    buffer->mRefCount++;
    mData = buffer;
    mPool = pool;
    mChannels = channels;
    mSpeakerMode = speakerMode;
    mTick = tick;
    return ZAVI_OK;
}

ZAVI_RESULT DSPBufferHandle::release()
{
    if (!mData)
    {
        return ZAVI_OK;
    }
    ZAVI_ASSERT(mData->mRefCount >= 1);
    if (mData->mRefCount > 0)
    {
        mData->mRefCount--;
    }
    if (mData->mRefCount == 0)
    {
        // A one-off buffer is not part of any block, so it must not reach the free list.
        if (mData->mAllocation)
        {
            mPool->levelsPool()->free(mData->mAllocation, __FILE__, __LINE__);
        }
        else
        {
            mPool->giveBack(mData);
        }
    }
    mData = nullptr;
    mChannels = 0;
    mSpeakerMode = 0;
    mTick = 0;
    return ZAVI_OK;
}

void DSPBufferHandle::copyFields(const DSPBufferHandle &other)
{
    mData = other.mData;
    mPool = other.mPool;
    mChannels = other.mChannels;
    mSpeakerMode = other.mSpeakerMode;
    mTick = other.mTick;
}

// The reference travels with the pointer, so the count stays as it is. Without the self check,
// release would give up the very buffer that is to be kept.
void DSPBufferHandle::moveFrom(DSPBufferHandle &other)
{
    if (&other == this)
    {
        return;
    }
    release();
    copyFields(other);
    other.mData = nullptr;
    other.mPool = nullptr;
    other.mChannels = 0;
    other.mSpeakerMode = 0;
    other.mTick = 0;
}

void DSPBufferHandle::shareFrom(const DSPBufferHandle &other)
{
    if (&other == this)
    {
        return;
    }
    // When both handles already share one buffer, the count drops from 2 to 1 here and rises again
    // below; the other's reference keeps the buffer alive in between.
    release();
    copyFields(other);
    if (mData)
    {
        mData->mRefCount++;
    }
}

} // namespace ZAVI
