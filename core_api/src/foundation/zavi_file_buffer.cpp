// zavi_file_buffer.cpp: the read buffer of a File and its refills.
//
// The buffer holds one block, or two when double-buffered; each block knows the medium range it
// holds, so a read is served only from bytes the medium delivered. A block is the range
// [start, start + B) of the medium with start a multiple of the block size B; its bytes sit in
// slot (start / B) mod 2 of the buffer. A double-buffered file keeps one block of read-ahead:
// when the reader stands in a full block, the file thread fills the block after it. At most
// one fill is pending; the reader never enters the block being filled, and it touches the
// medium only once no fill is pending, so the pending count hands the medium back and forth.
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_file_thread.h"
#include "zavi_memory.h"
#include "zavi_os.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kFillPollMs = 10;

// Results that end a fill without spoiling the file: success, an ejected medium, the end.
bool transientFillResult(ZAVI_RESULT result)
{
    return result == ZAVI_OK || result == ZAVI_ERR_FILE_EJECTED || result == ZAVI_ERR_FILE_EOF;
}
} // namespace

uint32_t File::slotOf(uint64_t position) const
{
    return doubleBuffered() ? static_cast<uint32_t>((position / mBlockSize) % 2) : 0;
}

uint32_t File::blockStartOf(uint64_t position) const { return static_cast<uint32_t>(position - position % mBlockSize); }

void File::waitForFill()
{
    if (!fillPending())
    {
        return;
    }
    setFlags(kFileStarving);
    while (fillPending())
    {
        ZAVI_OS_Time_Sleep(kFillPollMs);
    }
    clearFlags(kFileStarving);
    adoptDiscoveredLength();
}

void File::adoptDiscoveredLength()
{
    if (mDiscoveredLength)
    {
        mLength = mDiscoveredLength - mStartOffset;
        mFileSize = mDiscoveredLength;
        mDiscoveredLength = 0;
    }
}

ZAVI_RESULT File::checkBufferedStatus()
{
    const ZAVI_RESULT last = mLastFillResult.load(std::memory_order_acquire);
    if (!transientFillResult(last))
    {
        return last;
    }
    for (;;)
    {
        const uint32_t slot = slotOf(mCurrentPosition);
        if (fillPending() && mFillSlot == slot)
        {
            waitForFill();
        }
        if (!fillPending())
        {
            adoptDiscoveredLength();
        }
        const Block &block = mBlocks[slot];
        if (block.contains(mCurrentPosition))
        {
            updateFillPercent(slot);
            requestReadAhead(slot);
            return ZAVI_OK;
        }
        if (block.held && block.ended && block.start == blockStartOf(mCurrentPosition) && mCurrentPosition >= block.end)
        {
            return ZAVI_ERR_FILE_EOF;
        }
        // The medium belongs to the reader only while no fill is pending.
        waitForFill();
        ZAVI_RESULT result = refill();
        if (result == ZAVI_ERR_FILE_EJECTED)
        {
            setFlags(kFileStarving);
            return result;
        }
        if (!transientFillResult(result))
        {
            return result;
        }
        clearFlags(kFileStarving);
    }
}

ZAVI_RESULT File::refill()
{
    uint32_t from;
    if (seekable())
    {
        from = mCurrentPosition;
    }
    else
    {
        // A sequential medium gives only what follows the bytes it gave last.
        from = mMediumPosition;
        if (mCurrentPosition < from)
        {
            return ZAVI_ERR_FILE_SEEK;
        }
    }
    const uint32_t start = blockStartOf(from);
    const uint32_t slot = slotOf(from);
    Block &block = mBlocks[slot];
    const bool sameBlock = block.held && block.start == start && block.first <= from;
    if (sameBlock && block.ended)
    {
        return ZAVI_ERR_FILE_EOF; // the reader stands past the end of a sequential medium
    }
    if (sameBlock)
    {
        from = block.end; // finish a block cut short
    }
    else
    {
        from = seekable() ? start : from;
        block = Block();
        block.start = start;
        block.first = from;
        block.end = from;
        block.held = true;
    }
    mFillSlot = slot;
    mFillPosition = from;
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "checkBufferedStatus", "%p    FORCIBLY FILL %s\n", static_cast<void *>(this),
             slot ? "BACKBUFFER" : "FRONTBUFFER");
    return flip(true);
}

bool File::acceptPiece(const uint8_t *target, uint32_t got, uint32_t want)
{
    // A count beyond the request is never trusted as data.
    if (got > want)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "File", "flip",
                 "    BAD LENGTH (got %d, wanted %d) RETURNED FROM FILE READ FUNCTION, TERMINATING.\n",
                 static_cast<int>(got), static_cast<int>(want));
        mMediumPosition = kFileLengthOpen;
        return false;
    }
    mMediumPosition += got;
    mFillPosition += got;
    mBlocks[mFillSlot].end += got;
    notifyRead(target, got);
    return true;
}

bool File::fillGoesOn(ZAVI_RESULT result, uint32_t got, bool blocking)
{
    if (result == ZAVI_ERR_FILE_EOF)
    {
        noteMediumEnd(blocking);
        return false;
    }
    if (result != ZAVI_OK)
    {
        return false;
    }
    if (mCancel.exchange(false, std::memory_order_acq_rel))
    {
        return false; // the rest of the block is fetched when the reader gets there
    }
    if (got == 0)
    {
        mBlocks[mFillSlot].ended = true; // a medium that gives nothing has no more to give
        return false;
    }
    return true;
}

ZAVI_RESULT File::flip(bool blocking)
{
    if (!blocking && !fillPending())
    {
        return ZAVI_ERR_NOT_READY;
    }
    if (mAsyncInFlight && mAsyncStatus.load(std::memory_order_acquire) == ZAVI_ERR_NOT_READY)
    {
        return ZAVI_ERR_NOT_READY;
    }
    Block &block = mBlocks[mFillSlot];
    const uint64_t blockEnd = uint64_t(block.start) + mBlockSize;
    uint8_t *const slotMemory = mBuffer + mFillSlot * mBlockSize;
    setFlags(kFileFilling);
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "flip", "%p    **** fill   to %d with %d bytes.  mBlockOffset %d\n",
             static_cast<void *>(this), static_cast<int>(mFillPosition), static_cast<int>(blockEnd - mFillPosition),
             static_cast<int>(mFillSlot * mBlockSize));

    // Every byte this pass accepts moves the fill position on by one.
    const uint32_t passStart = mFillPosition;
    ZAVI_RESULT result = ZAVI_OK;
    while (mFillPosition < blockEnd)
    {
        uint8_t *target = slotMemory + (mFillPosition - block.start);
        uint32_t want = static_cast<uint32_t>(blockEnd - mFillPosition);
        uint32_t got = 0;
        if (mAsyncInFlight)
        {
            // The request that an earlier pass left with the host has completed.
            mAsyncInFlight = false;
            result = mAsyncStatus.exchange(ZAVI_OK, std::memory_order_acq_rel);
            got = mRequest.info.bytesread;
            want = mRequest.info.sizebytes;
        }
        else
        {
            if (lengthKnown() && mFillPosition >= windowEnd())
            {
                result = ZAVI_ERR_FILE_EOF;
                block.ended = true;
                break;
            }
            if (mMediumPosition != mFillPosition)
            {
                result = seekable() ? seekMedium(mFillPosition) : ZAVI_ERR_FILE_SEEK;
                if (result != ZAVI_OK)
                {
                    break;
                }
            }
            result = askMedium(mFillPosition, target, want, blocking, &got);
            if (result == ZAVI_ERR_NOT_READY && !blocking)
            {
                // The host completes the request later; the next pass takes it up.
                mAsyncInFlight = true;
                return result;
            }
        }
        if (!acceptPiece(target, got, want))
        {
            result = ZAVI_ERR_FILE_LOAD;
            break;
        }
        if (!fillGoesOn(result, got, blocking))
        {
            break;
        }
    }
    return finishFill(result, mFillPosition - passStart, blocking);
}

void File::noteMediumEnd(bool blocking)
{
    mBlocks[mFillSlot].ended = true;
    if (lengthKnown() || mFillPosition <= mStartOffset)
    {
        return;
    }
    if (blocking)
    {
        mLength = mFillPosition - mStartOffset;
        mFileSize = mFillPosition;
    }
    else
    {
        mDiscoveredLength = mFillPosition;
    }
}

ZAVI_RESULT File::finishFill(ZAVI_RESULT result, uint32_t total, bool blocking)
{
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "flip", "%p    **** filled to %8d got  %8d bytes\n", static_cast<void *>(this),
             static_cast<int>(mFillPosition), static_cast<int>(total));
    setFlags(mFillSlot ? kFileBackFilled : kFileFrontFilled);
    clearFlags(kFileFilling | kFileFillRequested | kFileUrgent);
    if (result != ZAVI_ERR_FILE_EJECTED)
    {
        mLastFillResult.store(result, std::memory_order_release);
    }
    if (!blocking)
    {
        // The last touch of the file: the reader may go on at once.
        mPendingFills.fetch_sub(1, std::memory_order_acq_rel);
    }
    return result;
}

void File::requestReadAhead(uint32_t slot)
{
    if (!doubleBuffered() || !mFileThread || fillPending())
    {
        return;
    }
    const Block &current = mBlocks[slot];
    const uint64_t next = uint64_t(current.start) + mBlockSize;
    if (current.ended || current.end != next || next + mBlockSize > 0xFFFFFFFFull ||
        (lengthKnown() && next >= windowEnd()))
    {
        return;
    }
    const uint32_t otherSlot = slot ^ 1;
    Block &other = mBlocks[otherSlot];
    uint32_t from = static_cast<uint32_t>(next);
    if (other.held && other.start == next && other.first == next)
    {
        if (other.ended || other.end == next + mBlockSize)
        {
            return; // already there
        }
        from = other.end;
    }
    if (!seekable() && mMediumPosition != from)
    {
        return; // the medium cannot go there; the reader finds out when it arrives
    }
    if (from == next)
    {
        other = Block();
        other.start = static_cast<uint32_t>(next);
        other.first = from;
        other.end = from;
        other.held = true;
    }
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "checkBufferedStatus", "%p    issue non blocking flip\n",
             static_cast<void *>(this));
    mFillSlot = otherSlot;
    mFillPosition = from;
    setFlags(kFileFillRequested | kFileFilling);
    mPendingFills.fetch_add(1, std::memory_order_acq_rel);
}

void File::updateFillPercent(uint32_t slot)
{
    uint64_t ahead = mBlocks[slot].end - mCurrentPosition;
    const Block &other = mBlocks[slot ^ 1];
    if (doubleBuffered() && !fillPending() && other.held && other.first == mBlocks[slot].end)
    {
        ahead += other.end - other.first;
    }
    mFillPercent = static_cast<int32_t>(ahead * 100 / mBufferSize);
}

bool File::seekServable(uint64_t target)
{
    // A pending fill may still move the medium on; judge once it is done.
    waitForFill();
    for (uint32_t slot = 0; slot < (doubleBuffered() ? 2u : 1u); slot++)
    {
        const Block &block = mBlocks[slot];
        if (block.contains(target) ||
            (block.held && block.ended && target >= block.end && target < uint64_t(block.start) + mBlockSize))
        {
            return true;
        }
    }
    // Or the next fill, which continues where the medium stands.
    return mMediumPosition != kFileLengthOpen && target >= mMediumPosition &&
           target < uint64_t(blockStartOf(mMediumPosition)) + mBlockSize;
}

ZAVI_RESULT File::enableDoubleBuffer(uint32_t size, const void *initialData)
{
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "enableDoubleBuffer", "%p buffersize = %d bytes\n", static_cast<void *>(this),
             static_cast<int>(size));
    if (mBlockSize == 0 || doubleBuffered())
    {
        return ZAVI_OK;
    }
    uint32_t block = size > kFileMinDoubleBlock ? size : kFileMinDoubleBlock;
    block = block > mBlockSize ? block : mBlockSize;
    block -= block % mBlockSize;
    const uint64_t bufferSize = uint64_t(block) * 2;
    if (bufferSize + 1 > 0xFFFFFFF0ull)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    uint8_t *memory = static_cast<uint8_t *>(ZAVI_Memory_Calloc(static_cast<uint32_t>(bufferSize + 1)));
    if (!memory)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    // The thread comes first, so that a failure leaves the single buffer in use.
    ZAVI_RESULT result = getFileThread();
    if (result != ZAVI_OK)
    {
        ZAVI_Memory_Free(memory);
        return ZAVI_TRACE(result);
    }

    // The bytes buffered so far stay valid in the block of the new size that contains them.
    Block kept = mBlocks[0];
    if (kept.held && kept.end > kept.first)
    {
        const uint8_t *source = initialData ? static_cast<const uint8_t *>(initialData) : mBuffer;
        const uint32_t newStart = kept.start - kept.start % block;
        const uint32_t slot = (newStart / block) % 2;
        memcpy(memory + slot * block + (kept.first - newStart), source + (kept.first - kept.start),
               kept.end - kept.first);
        kept.start = newStart;
        mBlocks[slot] = kept;
        mBlocks[slot ^ 1] = Block();
    }
    else
    {
        mBlocks[0] = Block();
        mBlocks[1] = Block();
    }
    if (mBufferMemory)
    {
        ZAVI_Memory_Free(mBufferMemory);
    }
    mBufferMemory = memory;
    mBuffer = memory;
    mBlockSize = block;
    mBufferSize = static_cast<uint32_t>(bufferSize);

    result = checkBufferedStatus();
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "enableDoubleBuffer", "%p done\n", static_cast<void *>(this));
    return ZAVI_OK;
}

ZAVI_RESULT File::getFileThread()
{
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "getFileThread", "creating file thread\n");
    FileThread *thread = nullptr;
    ZAVI_CHECK(FileThread::forFile(this, &thread));
    mFileThread = thread;
    thread->add(this);
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "getFileThread", "done\n");
    return ZAVI_OK;
}

void File::leaveFileThread()
{
    FileThread *thread = mFileThread;
    mFileThread = nullptr;
    thread->remove(this);
    if (thread->perFile())
    {
        FileThread::release(thread);
    }
}

} // namespace ZAVI
