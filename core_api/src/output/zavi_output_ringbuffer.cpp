// zavi_output_ringbuffer.cpp: the block ring between the engine's mixer and a buffered device.
#include "zavi_outputi.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
// bytesPerSample is multiplied by frame counts throughout, so it has to cover a whole frame with
// all its channels. additionalBlocks enlarges the memory but not the starting block count, which
// leaves room for read() to raise that count later.
ZAVI_RESULT OutputRingBuffer::init(int32_t blockSize, int32_t numBlocks, int32_t bytesPerSample,
                                   int32_t additionalBlocks)
{
    if (!ZAVI_ASSERT(blockSize > 0 && numBlocks > 0 && bytesPerSample > 0 && additionalBlocks >= 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Positions are 32-bit frame counts: a ring whose bytes do not fit is refused whole.
    const uint64_t blocks = uint64_t(numBlocks) + uint64_t(additionalBlocks);
    // With 4 blocks, 2 additional ones, 512 frames a block and 8 bytes a frame, the ring is 3072
    // frames or 24576 bytes.
    const uint64_t frames = blocks * uint64_t(blockSize);
    const uint64_t bytes = frames * uint64_t(bytesPerSample);
    if (bytes > uint64_t(INT32_MAX))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    uint8_t *memory = static_cast<uint8_t *>(ZAVI_Memory_Calloc(uint32_t(bytes)));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mBuffer = memory;
    mBlockSize = blockSize;
    mBlockBytes = blockSize * bytesPerSample;
    mNumBlocks.store(numBlocks, std::memory_order_relaxed);
    mLength = int32_t(frames);
    mLengthBytes = int32_t(bytes);
    mBytesPerSample = bytesPerSample;
    mWritePos = 0;
    mReadPos = 0;
    mReadCount.store(0, std::memory_order_relaxed);
    // The counts start a whole ring apart while both positions are 0, so the zeroed memory counts
    // as queued silence. Stored last, with release order, after the fields that describe the ring.
    mWriteCount.store(uint32_t(mLength), std::memory_order_release);
    return ZAVI_OK;
}

// A second call does nothing, and with the buffer null read() and writePtrAdvance() refuse to
// work.
ZAVI_RESULT OutputRingBuffer::release()
{
    if (mBuffer)
    {
        ZAVI_Memory_Free(mBuffer);
        mBuffer = nullptr;
    }
    return ZAVI_OK;
}

// Unlike after init, the two counts are equal here. The memory itself keeps its old contents.
void OutputRingBuffer::reset()
{
    mWritePos = 0;
    mReadPos = 0;
    mReadCount.store(0, std::memory_order_relaxed);
    mWriteCount.store(0, std::memory_order_release);
}

// Hands out the block at the old write position for the caller to fill. The ring is a whole number
// of blocks and writes start on a block boundary, so a block never straddles the end and one
// pointer is enough.
uint8_t *OutputRingBuffer::writePtrAdvance()
{
    if (!ZAVI_ASSERT(mBuffer) || !ZAVI_ASSERT(mWritePos % mBlockSize == 0))
    {
        return nullptr;
    }
    const int32_t position = mWritePos;
    // In a ring of 2048 frames with blocks of 512, position 1536 goes to 0.
    mWritePos = (mWritePos + mBlockSize) % mLength;
    mWriteCount.fetch_add(uint32_t(mBlockSize), std::memory_order_release);
    return mBuffer + size_t(position) * size_t(mBytesPerSample);
}

// The returned byte count is the real audio copied, and the rest of the caller's buffer is
// silence. Without advance the same audio can be read again.
int32_t OutputRingBuffer::read(void *ptr, int32_t bytes, bool advance)
{
    if (!ZAVI_ASSERT(ptr) || !ZAVI_ASSERT(bytes > 0) || !ZAVI_ASSERT(bytes % mBytesPerSample == 0) ||
        !ZAVI_ASSERT(mBuffer))
    {
        return 0;
    }
    uint8_t *destination = static_cast<uint8_t *>(ptr);
    // A request larger than the ring could never be met, so it gives silence and consumes nothing.
    if (bytes > mLengthBytes)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "OutputRingBuffer", "read",
                 "Insufficient buffer size detected, requested %d bytes, buffer size is %d bytes.\n", bytes,
                 mLengthBytes);
        std::memset(destination, 0, size_t(bytes));
        return 0;
    }

    const int32_t available = queuedFrames() * mBytesPerSample;
    if (bytes > available)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "OutputRingBuffer", "read",
                 "Buffer starvation detected, requested %d bytes, %d / %d bytes available.\n", bytes, available,
                 mLengthBytes);
        // The whole destination is cleared first, then the copy below overlays the part that is
        // available.
        std::memset(destination, 0, size_t(bytes));
        bytes = available;
        // From now on the writer keeps one more block queued, up to the whole ring.
        const int32_t blocks = mNumBlocks.load(std::memory_order_relaxed);
        // The count can't pass the blocks allocated in init: starting at 4 with 2 additional, it
        // stops at 6.
        if (blocks < mLength / mBlockSize)
        {
            mNumBlocks.store(blocks + 1, std::memory_order_relaxed);
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "OutputRingBuffer", "read", "Increasing block count to %d.\n", blocks + 1);
        }
    }

    // Up to the ring's end, then the rest from its start.
    const int32_t start = mReadPos * mBytesPerSample;
    const int32_t first = std::min(bytes, mLengthBytes - start);
    std::memcpy(destination, mBuffer + start, size_t(first));
    std::memcpy(destination + first, mBuffer, size_t(bytes - first));

    if (advance)
    {
        advanceRead(bytes / mBytesPerSample);
    }
    return bytes;
}

void OutputRingBuffer::advanceRead(int32_t frames)
{
    // The position wraps at the ring's length, while the count keeps running as a total.
    mReadPos = (mReadPos + frames) % mLength;
    mReadCount.fetch_add(uint32_t(frames), std::memory_order_release);
}

// Position and count are copied together so that they stay consistent. The position is taken as it
// is, without wrapping, so both rings need the same length in frames.
void OutputRingBuffer::copyReadPosition(const OutputRingBuffer &other)
{
    mReadPos = other.mReadPos;
    mReadCount.store(other.mReadCount.load(std::memory_order_acquire), std::memory_order_release);
}

void OutputRingBuffer::copyWritePosition(const OutputRingBuffer &other)
{
    mWritePos = other.mWritePos;
    mWriteCount.store(other.mWriteCount.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace ZAVI
