// zavi_file.cpp: the window, positioned reads, seeks, deciphering and byte counts of every file.
// The buffer and the file thread are in zavi_file_buffer.cpp.
#include "zavi_file.h"

#include "zavi.h"
#include "zavi_debug.h"
#include "zavi_file_thread.h"
#include "zavi_globals.h"
#include "zavi_memory.h"
#include "zavi_os.h"
#include "zavi_string.h"
#include "zavi_export.h"

#include <atomic>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kMaxReadBytes = 0x7FFFFFFF;

uint8_t reverseBits(uint8_t value)
{
    value = static_cast<uint8_t>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
    value = static_cast<uint8_t>((value & 0xCC) >> 2 | (value & 0x33) << 2);
    return static_cast<uint8_t>((value & 0xAA) >> 1 | (value & 0x55) << 1);
}

// Reverses the bytes of every whole item of itemSize bytes.
void swapItems(uint8_t *data, uint32_t bytes, uint32_t itemSize)
{
    for (uint32_t at = 0; at + itemSize <= bytes; at += itemSize)
    {
        for (uint32_t low = 0, high = itemSize - 1; low < high; low++, high--)
        {
            uint8_t byte = data[at + low];
            data[at + low] = data[at + high];
            data[at + high] = byte;
        }
    }
}
} // namespace

File::File() = default;

ZAVI_RESULT File::init(FileServices *system, uint32_t length, uint32_t blockSize)
{
    mSystem = system;
    mLength = length;
    mFileSize = length;
    mCategory = ZAVI_FILE_CATEGORY_MAX;
    mBlockSize = blockSize;
    mBufferSize = blockSize;
    mBuffer = nullptr;
    mBufferMemory = nullptr;
    mBlocks[0] = Block();
    mBlocks[1] = Block();
    mEncryptionKey = nullptr;
    mKeyLength = 0;
    mFileThread = nullptr;
    mName[0] = '\0';
    mRequest = AsyncRequest();
    mAsyncStatus.store(ZAVI_OK, std::memory_order_relaxed);
    mAsyncInFlight = false;
    mStartOffset = 0;
    mCurrentPosition = 0;
    mMediumPosition = 0;
    mFillSlot = 0;
    mFillPosition = 0;
    mDiscoveredLength = 0;
    mFillPercent = 0;
    mLastFillResult.store(ZAVI_OK, std::memory_order_relaxed);
    return ZAVI_OK;
}

void File::logOpen(const char *name, uint32_t length) const
{
    if (flags() & kFileKeepName)
    {
        char shown[kLoggedNameBytes];
        ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "open", "name %s : length %d\n",
                 name ? ZAVI_strhideuserinfo(name, shown, int(sizeof(shown))) : "", static_cast<int>(length));
    }
    else
    {
        ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "open", "name %p : length %d\n", static_cast<const void *>(name),
                 static_cast<int>(length));
    }
}

void File::resetForOpen(uint32_t length, uint32_t startOffset)
{
    clearFlags(kFileBigEndian | kFileStarving | kFileFilling | kFileFillRequested | kFileFrontFilled | kFileBackFilled |
               kFileUrgent);
    mBlocks[0] = Block();
    mBlocks[1] = Block();
    mMediumPosition = 0;
    mFillPosition = 0;
    mDiscoveredLength = 0;
    mAsyncInFlight = false;
    mLastFillResult.store(ZAVI_OK, std::memory_order_relaxed);
    mStartOffset = startOffset;
    mCurrentPosition = startOffset;
    mLength = length;
    mFileSize = length == kFileLengthOpen ? kFileLengthOpen : length + startOffset;
}

ZAVI_RESULT File::allocateKeyAndBuffer(const char *key)
{
    if (key && key[0] && !mEncryptionKey)
    {
        const uint32_t keyLength = static_cast<uint32_t>(strnlen(key, kMaxReadBytes));
        mEncryptionKey = static_cast<uint8_t *>(ZAVI_Memory_Alloc(keyLength));
        if (!mEncryptionKey)
        {
            return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
        }
        memcpy(mEncryptionKey, key, keyLength);
        mKeyLength = keyLength;
    }
    if (mBlockSize && !mBuffer)
    {
        mBufferMemory = static_cast<uint8_t *>(ZAVI_Memory_Calloc(mBufferSize + 1));
        if (!mBufferMemory)
        {
            freeKeyAndBuffer();
            return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
        }
        mBuffer = mBufferMemory;
    }
    return ZAVI_OK;
}

void File::fitWindowToMedium()
{
    if (mLength == 0)
    {
        mLength = mFileSize;
    }
    if (uint64_t(mStartOffset) + mLength > mFileSize)
    {
        if (mFileSize)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "File", "open",
                     "File offset: %d + length: %d > actual file size %d, truncating length.\n",
                     static_cast<int>(mStartOffset), static_cast<int>(mLength), static_cast<int>(mFileSize));
        }
        // An offset at or past the medium's end leaves an empty window.
        mLength = mStartOffset < mFileSize ? mFileSize - mStartOffset : 0;
    }
}

ZAVI_RESULT File::open(const char *name, uint32_t length, uint32_t startOffset, const char *key)
{
    logOpen(name, length);
    if (length != kFileLengthOpen && uint64_t(length) + startOffset > 0xFFFFFFFFull)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    resetForOpen(length, startOffset);
    ZAVI_CHECK(allocateKeyAndBuffer(key));

    ZAVI_RESULT result = reallyOpen(name, &mFileSize);
    if (result != ZAVI_OK)
    {
        freeKeyAndBuffer();
        return result;
    }
    if (flags() & kFileKeepName)
    {
        ZAVI_strcpy_safe(mName, name ? name : "", sizeof(mName));
    }
    if (mSystem && mSystem->observers.open)
    {
        mSystem->observers.open(name, &mFileSize, &mObserverHandle, &mObserverUserData);
    }
    fitWindowToMedium();
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "open", "done.  handle %p.  File size = %d\n", static_cast<void *>(this),
             static_cast<int>(mFileSize));
    return ZAVI_OK;
}

ZAVI_RESULT File::close()
{
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "close", "handle %p\n", static_cast<void *>(this));
    cancel();
    waitForFill();
    if (mFileThread)
    {
        leaveFileThread();
    }
    ZAVI_RESULT result = reallyClose();
    if (mSystem && mSystem->observers.close)
    {
        ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "close", "calling rider callback\n");
        mSystem->observers.close(mObserverHandle, mObserverUserData);
    }
    freeKeyAndBuffer();
    mBufferSize = mBlockSize; // opened again, the file starts single-buffered
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "close", "handle %p done\n", static_cast<void *>(this));
    return result;
}

void File::freeKeyAndBuffer()
{
    if (mEncryptionKey)
    {
        ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "close", "free mEncryptionKey = %p\n", static_cast<void *>(mEncryptionKey));
        ZAVI_Memory_Free(mEncryptionKey);
        mEncryptionKey = nullptr;
        mKeyLength = 0;
    }
    if (mBufferMemory)
    {
        ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "close", "free mBuffer (mBuffer = %p, mBufferMemory = %p)\n",
                 static_cast<void *>(mBuffer), static_cast<void *>(mBufferMemory));
        ZAVI_Memory_Free(mBufferMemory);
    }
    mBufferMemory = nullptr;
    mBuffer = nullptr;
    mBlocks[0] = Block();
    mBlocks[1] = Block();
}

void File::cancel()
{
    // Ordered with the request's publication (UserFile::reallyAsyncRead): either this finds the
    // request in flight, or the reader finds the cancel once the host has its request.
    mCancel.store(true);
    reallyCancel(&mRequest.info);
}

ZAVI_RESULT File::cutToWindow(uint32_t *size, bool *cut)
{
    if (!lengthKnown())
    {
        return ZAVI_OK;
    }
    const uint64_t end = windowEnd();
    if (mCurrentPosition > end)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "File", "read", "(mCurrentPosition + size) > mStartOffset + mLength\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    if (mCurrentPosition + uint64_t(*size) > end)
    {
        *size = static_cast<uint32_t>(end - mCurrentPosition);
        *cut = true;
    }
    return ZAVI_OK;
}

uint32_t File::copyFromBlock(uint8_t *out, uint32_t remaining)
{
    const uint32_t slot = slotOf(mCurrentPosition);
    const Block &block = mBlocks[slot];
    const uint32_t offset = slot * mBlockSize + (mCurrentPosition - block.start);
    const uint32_t piece = block.end - mCurrentPosition < remaining ? block.end - mCurrentPosition : remaining;
    memcpy(out, mBuffer + offset, piece);
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "read", "%p    copied %d bytes from mBufferPos = %d\n", static_cast<void *>(this),
             static_cast<int>(piece), static_cast<int>(offset));
    return piece;
}

ZAVI_RESULT File::readBytes(uint8_t *out, uint32_t size, uint32_t *done)
{
    while (*done < size)
    {
        const uint32_t remaining = size - *done;
        const uint32_t blockSize = mBlockSize;
        const bool direct = blockSize == 0 || (seekable() && !doubleBuffered() && remaining > blockSize &&
                                               mCurrentPosition % blockSize == 0);
        if (direct)
        {
            const uint32_t piece = blockSize ? remaining - remaining % blockSize : remaining;
            uint32_t got = 0;
            const ZAVI_RESULT result = readDirect(out + *done, piece, &got);
            *done += got;
            mCurrentPosition += got;
            if (result != ZAVI_OK)
            {
                return result;
            }
            if (got == 0)
            {
                return ZAVI_ERR_FILE_EOF;
            }
            continue;
        }
        // The end of the data is the common way out: it goes back untraced.
        if (const ZAVI_RESULT status = checkBufferedStatus(); status != ZAVI_OK)
        {
            return status;
        }
        const uint32_t piece = copyFromBlock(out + *done, remaining);
        *done += piece;
        mCurrentPosition += piece;
    }
    return ZAVI_OK;
}

ZAVI_RESULT File::read(void *buffer, uint32_t itemSize, uint32_t count, uint32_t *itemsRead)
{
    if (itemsRead)
    {
        *itemsRead = 0;
    }
    if (!buffer)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint64_t wanted = uint64_t(itemSize) * count;
    if (wanted > kMaxReadBytes)
    {
        ZAVI_LOG(ZAVI_DEBUG_FILE | ZAVI_DEBUG_ERROR, "File", "read", "Tried to read %llu bytes\n",
                 static_cast<unsigned long long>(wanted));
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mCancel.store(false, std::memory_order_release);

    uint32_t size = static_cast<uint32_t>(wanted);
    bool windowCut = false;
    if (const ZAVI_RESULT cut = cutToWindow(&size, &windowCut); cut != ZAVI_OK)
    {
        return cut;
    }

    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "read", "%p----> want to read %d\n", static_cast<void *>(this),
             static_cast<int>(size));
    uint8_t *out = static_cast<uint8_t *>(buffer);
    const uint32_t startPosition = mCurrentPosition;
    uint32_t done = 0;
    ZAVI_RESULT result = readBytes(out, size, &done);
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "read", "%p<---- done\n", static_cast<void *>(this));

    // The key belongs to the bytes as stored, so deciphering comes before any swapping.
    if (mEncryptionKey)
    {
        decipher(out, done, startPosition - mStartOffset);
    }
    if ((flags() & kFileBigEndian) && (itemSize == 2 || itemSize == 4))
    {
        swapItems(out, done, itemSize);
    }
    if (itemsRead)
    {
        *itemsRead = itemSize ? done / itemSize : done;
    }
    if (result == ZAVI_OK && windowCut)
    {
        result = ZAVI_ERR_FILE_EOF;
    }
    return result;
}

void File::decipher(uint8_t *data, uint32_t bytes, uint32_t windowOffset) const
{
    uint32_t index = windowOffset % mKeyLength;
    for (uint32_t i = 0; i < bytes; i++)
    {
        data[i] = static_cast<uint8_t>(reverseBits(data[i]) ^ mEncryptionKey[index]);
        if (++index == mKeyLength)
        {
            index = 0;
        }
    }
}

ZAVI_RESULT File::seek(int32_t offset, int origin)
{
    mCancel.store(false, std::memory_order_release);
    int64_t base;
    switch (origin)
    {
    case 0: base = mStartOffset; break;
    case 1: base = mCurrentPosition; break;
    case 2: base = int64_t(mStartOffset) + mLength; break;
    default: return ZAVI_ERR_BAD_PARAMETER;
    }
    // The reader never leaves the window.
    int64_t target = base + offset;
    if (target < mStartOffset)
    {
        target = mStartOffset;
    }
    if (lengthKnown() && uint64_t(target) > windowEnd())
    {
        target = static_cast<int64_t>(windowEnd());
    }
    if (target > 0xFFFFFFFFll)
    {
        target = 0xFFFFFFFFll;
    }
    if (mBlockSize && !seekable() && !seekServable(uint64_t(target)))
    {
        return ZAVI_ERR_FILE_SEEK;
    }
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "seek", "%p seek %d bytes to %d\n", static_cast<void *>(this),
             static_cast<int>(offset), static_cast<int>(target));
    // A buffered file only moves the reader: the next read finds out whether to refill.
    if (!mBlockSize)
    {
        ZAVI_CHECK(seekMedium(static_cast<uint32_t>(target)));
    }
    mCurrentPosition = static_cast<uint32_t>(target);
    return ZAVI_OK;
}

ZAVI_RESULT File::tell(uint32_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mCancel.store(false, std::memory_order_release);
    *position = mCurrentPosition - mStartOffset;
    return ZAVI_OK;
}

ZAVI_RESULT File::getName(const char **name)
{
    if (!name)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *name = mName;
    return ZAVI_OK;
}

ZAVI_RESULT File::getStartOffset(uint32_t *offset)
{
    if (!offset)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *offset = mStartOffset;
    return ZAVI_OK;
}

ZAVI_RESULT File::setStartOffset(uint32_t offset)
{
    if (lengthKnown())
    {
        // The window keeps its end.
        const uint64_t end = windowEnd();
        mLength = offset < end ? static_cast<uint32_t>(end - offset) : 0;
    }
    mStartOffset = offset;
    if (mCurrentPosition < mStartOffset)
    {
        mCurrentPosition = mStartOffset;
    }
    if (!ZAVI_ASSERT(!lengthKnown() || uint64_t(mStartOffset) + mLength <= mFileSize))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

void File::setCategory(int32_t category)
{
    if (mType == kFileTypeDisk)
    {
        mCategory = category;
    }
}

ZAVI_RESULT File::getMetadata(Metadata *list)
{
    (void)list;
    return ZAVI_ERR_TAG_NOT_FOUND;
}

ZAVI_RESULT File::getSize(uint32_t *size)
{
    if (!size)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *size = mLength;
    return ZAVI_OK;
}

ZAVI_RESULT File::readInPlace(const void **data, uint32_t size)
{
    (void)size;
    if (data)
    {
        *data = nullptr;
    }
    return ZAVI_OK;
}

ZAVI_RESULT File::reallyCancel(ZAVI_ASYNCREADINFO *request)
{
    (void)request;
    return ZAVI_OK;
}

ZAVI_RESULT File::reallyAsyncRead(ZAVI_ASYNCREADINFO *request, uint32_t *bytesRead, bool blocking)
{
    (void)blocking;
    ZAVI_RESULT result = reallyRead(request->buffer, request->sizebytes, &request->bytesread);
    *bytesRead = request->bytesread;
    return result;
}

ZAVI_RESULT File::seekMedium(uint32_t position)
{
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "seekMedium", "%p    seek to %d\n", static_cast<void *>(this),
             static_cast<int>(position));
    ZAVI_RESULT result = reallySeek(position);
    if (result != ZAVI_OK)
    {
        // A refusal leaves the medium where it was; after any other failure its position is
        // not known, and the next read seeks again.
        if (result != ZAVI_ERR_FILE_SEEK)
        {
            mMediumPosition = kFileLengthOpen;
        }
        return result;
    }
    mMediumPosition = position;
    if (mSystem && mSystem->observers.seek)
    {
        mSystem->observers.seek(mObserverHandle, position, mObserverUserData);
    }
    return ZAVI_OK;
}

ZAVI_RESULT File::askMedium(uint32_t offset, void *destination, uint32_t size, bool blocking, uint32_t *got)
{
    ZAVI_ASYNCREADINFO &info = mRequest.info;
    info.handle = this;
    info.offset = offset;
    info.sizebytes = size;
    info.priority = (flags() & kFileUrgent) ? 100 : blocking ? 0 : 50;
    info.userdata = nullptr;
    info.buffer = destination;
    info.bytesread = 0;
    info.done = nullptr;
    mRequest.file = this;
    mRequest.blocking = blocking;
    countBytes(size);
    *got = 0;
    return reallyAsyncRead(&info, got, blocking);
}

ZAVI_RESULT File::readDirect(uint8_t *destination, uint32_t size, uint32_t *got)
{
    *got = 0;
    if (mMediumPosition != mCurrentPosition)
    {
        ZAVI_CHECK(seekMedium(mCurrentPosition));
    }
    // The medium moves on past the buffer's block, which the next buffered read fetches anew.
    mBlocks[0] = Block();
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "read", "%p    DIRECT READ want %d bytes\n", static_cast<void *>(this),
             static_cast<int>(size));
    ZAVI_RESULT result = askMedium(mCurrentPosition, destination, size, true, got);
    clearFlags(kFileFilling);
    if (*got > size)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "File", "read",
                 "    BAD LENGTH (got %d, wanted %d) RETURNED FROM FILE READ FUNCTION, TERMINATING.\n",
                 static_cast<int>(*got), static_cast<int>(size));
        *got = 0;
        mMediumPosition = kFileLengthOpen;
        return ZAVI_ERR_FILE_LOAD;
    }
    notifyRead(destination, *got);
    mMediumPosition += *got;
    ZAVI_LOG(ZAVI_DEBUG_FILE, "File", "read", "%p    DIRECT READ got  %d bytes\n", static_cast<void *>(this),
             static_cast<int>(*got));
    return result;
}

void File::countBytes(uint32_t size)
{
    if (!mSystem || mCategory == ZAVI_FILE_CATEGORY_MAX)
    {
        return;
    }
    if (!ZAVI_ASSERT(mCategory >= 0 && mCategory < ZAVI_FILE_CATEGORY_MAX))
    {
        return;
    }
    mSystem->bytesRead[mCategory].fetch_add(size, std::memory_order_relaxed);
}

void File::notifyRead(const void *buffer, uint32_t bytes)
{
    if (mSystem && mSystem->observers.read)
    {
        mSystem->observers.read(mObserverHandle, const_cast<void *>(buffer), bytes, nullptr, mObserverUserData);
    }
}

ZAVI_RESULT File::reallocBuffer()
{
    uint8_t *memory = static_cast<uint8_t *>(ZAVI_Memory_Calloc(mBufferSize + 1));
    if (!memory)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    if (mBuffer)
    {
        memcpy(memory, mBuffer, mBufferSize);
    }
    if (mBufferMemory)
    {
        ZAVI_Memory_Free(mBufferMemory);
    }
    mBufferMemory = memory;
    mBuffer = memory;
    return ZAVI_OK;
}

// Typed reads: one item into a local, so that the big-endian flag swaps it.
namespace
{
template <class Item, class Out> ZAVI_RESULT readItem(File *file, Out *value)
{
    Item item = 0;
    ZAVI_RESULT result = file->read(&item, sizeof(Item), 1, nullptr);
    if (value)
    {
        *value = static_cast<Out>(item);
    }
    return result;
}
} // namespace

ZAVI_RESULT File::readU8(uint8_t *value) { return readItem<uint8_t>(this, value); }
ZAVI_RESULT File::readS8(int8_t *value) { return readItem<int8_t>(this, value); }
ZAVI_RESULT File::readU16(uint16_t *value) { return readItem<uint16_t>(this, value); }
ZAVI_RESULT File::readU32(uint32_t *value) { return readItem<uint32_t>(this, value); }
ZAVI_RESULT File::readS32(int32_t *value) { return readItem<int32_t>(this, value); }
ZAVI_RESULT File::readU8ToU16(uint16_t *value) { return readItem<uint8_t>(this, value); }
ZAVI_RESULT File::readS8ToS32(int32_t *value) { return readItem<int8_t>(this, value); }
ZAVI_RESULT File::readU8ToU32(uint32_t *value) { return readItem<uint8_t>(this, value); }
ZAVI_RESULT File::readS16ToS32(int32_t *value) { return readItem<int16_t>(this, value); }
ZAVI_RESULT File::readU16ToU32(uint32_t *value) { return readItem<uint16_t>(this, value); }

ZAVI_RESULT setDiskBusy(bool busy)
{
    std::atomic_ref<uint32_t> flag(gGlobal->mDiskBusy);
    if (busy)
    {
        if (gGlobal->mDiskBusyLock)
        {
            ZAVI_OS_CriticalSection_Enter(gGlobal->mDiskBusyLock);
        }
        flag.store(1, std::memory_order_release);
    }
    else
    {
        flag.store(0, std::memory_order_release);
        if (gGlobal->mDiskBusyLock)
        {
            ZAVI_OS_CriticalSection_Leave(gGlobal->mDiskBusyLock);
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI

extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_SetDiskBusy(int busy) { return ZAVI::setDiskBusy(busy != 0); }

extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_GetDiskBusy(int *busy)
{
    if (!busy)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *busy = static_cast<int>(std::atomic_ref<uint32_t>(ZAVI::gGlobal->mDiskBusy).load(std::memory_order_acquire));
    return ZAVI_OK;
}

// The versioned names of the functions above.
ZAVI_VERSIONED_ALIAS(File_SetDiskBusy)
ZAVI_VERSIONED_ALIAS(File_GetDiskBusy)
