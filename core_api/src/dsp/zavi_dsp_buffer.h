// zavi_dsp_buffer.h: the block buffers that carry audio between the nodes of a graph. A buffer is
// reference counted, so that a node hands its output on by sharing rather than copying; buffers
// that fit the pool's channel limit are carved in blocks and reused block after block, larger
// ones are allocated one by one. Buffers are taken and released on the mixer thread only (or by
// init before the mixer starts), so the free list has no lock of its own.
#ifndef ZAVI_DSP_BUFFER_H
#define ZAVI_DSP_BUFFER_H

#include "zavi_memory.h"

namespace ZAVI
{
class DSPBufferPool;

// Header of one buffer. A pooled buffer's samples follow the header inside its pool block; a
// one-off buffer lives in an allocation of its own, which it frees at its last release.
struct DSPBuffer
{
    DSPBuffer *mNext;  // link in the pool's free list while free
    int32_t mRefCount; // handles that hold the buffer
    float *mBuffer;    // interleaved frames: block length x channels
    void *mAllocation; // the raw block of a one-off buffer; null for a pooled one
};

// The system's mix buffers: blocks of pooled buffers, each big enough for the channel limit
// times the block length, chained on one free list. Blocks only grow while the system runs and
// are all freed by release().
class DSPBufferPool
{
public:
    DSPBufferPool() = default;
    ~DSPBufferPool() { release(); }
    DSPBufferPool(const DSPBufferPool &) = delete;
    DSPBufferPool &operator=(const DSPBufferPool &) = delete;

    // Sets the shape of the buffers; levels is the pool the sample memory comes from. Done once
    // the block length and channel limit are known, before the first grow().
    void configure(MemPool *levels, uint32_t channelLimit, uint32_t blockLength, uint32_t buffersPerBlock);

    // Adds one block of buffersPerBlock buffers to the free list; ZAVI_ERR_OUT_OF_MEMORY with
    // nothing added.
    ZAVI_RESULT grow();

    // Frees every block and empties the free list, so that the next grow() starts afresh.
    void release();

    // The first free buffer, growing by one block when none is free; null when that fails.
    DSPBuffer *take();
    void giveBack(DSPBuffer *buffer);

    MemPool *levelsPool() const { return mLevels; }
    uint32_t channelLimit() const { return mChannelLimit; }
    uint32_t blockLength() const { return mBlockLength; }
    uint32_t blockCount() const { return mBlockCount; }
    // Bytes that one grow() asks of the levels pool.
    uint64_t blockBytes() const;
    // Requests that found no free buffer and could not grow: the one failure that growing the
    // pool later may mend.
    uint32_t shortages() const { return mShortages; }

private:
    struct Block;

    MemPool *mLevels = nullptr;
    uint32_t mChannelLimit = 0;
    uint32_t mBlockLength = 0;
    uint32_t mBuffersPerBlock = 0;
    uint32_t mBlockCount = 0;
    uint32_t mShortages = 0;
    DSPBuffer *mFree = nullptr;
    Block *mBlocks = nullptr;
};

// A reference to a buffer with the channel count, speaker mode and mix tick of its samples. An
// empty handle holds nothing; the destructor releases what a handle holds.
class DSPBufferHandle
{
public:
    DSPBufferHandle() = default;
    ~DSPBufferHandle() { release(); }
    DSPBufferHandle(const DSPBufferHandle &) = delete;
    DSPBufferHandle &operator=(const DSPBufferHandle &) = delete;

    // Releases what the handle holds and takes a fresh buffer of channels x block length
    // samples, zeroed when clear is set: pooled up to the pool's channel limit, one-off above
    // it. ZAVI_ERR_OUT_OF_MEMORY when no buffer can be had; the handle is then empty.
    ZAVI_RESULT alloc(DSPBufferPool *pool, uint32_t tick, uint32_t channels, uint32_t speakerMode, bool clear);

    // Drops this handle's reference; the last one returns the buffer. Always ZAVI_OK.
    ZAVI_RESULT release();

    // The samples, or null for an empty handle. Inline: a block asks for a unit's buffers many
    // times over.
    float *get() const
    {
        if (!mData)
        {
            return nullptr;
        }
        ZAVI_ASSERT(mData->mBuffer);
        return mData->mBuffer;
    }

    // Releases this handle's buffer and takes over the other's, leaving the other empty.
    void moveFrom(DSPBufferHandle &other);

    // Releases this handle's buffer and shares the other's, raising its reference count.
    void shareFrom(const DSPBufferHandle &other);

    bool empty() const { return mData == nullptr; }

    DSPBuffer *mData = nullptr;
    DSPBufferPool *mPool = nullptr; // the pool the buffer returns to
    uint32_t mChannels = 0;         // interleaved channels of the samples
    uint32_t mSpeakerMode = 0;      // speaker mode of the samples; 0 when none is given
    uint32_t mTick = 0;             // mix tick in which the buffer was taken

private:
    // Takes the other's buffer and format as they stand, references untouched.
    void copyFields(const DSPBufferHandle &other);
};

} // namespace ZAVI

#endif
