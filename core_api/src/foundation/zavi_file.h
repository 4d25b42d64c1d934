// zavi_file.h: the base of every file reader. A kind supplies four primitives (open, close, read
// at the medium's position, seek); the base turns them into positioned reads of any size inside
// a window of the medium, through a buffer of one block, or of two blocks refilled ahead of the
// reader by a file thread. It also deciphers, byte-swaps, counts and reports what it reads.
#ifndef ZAVI_FILE_H
#define ZAVI_FILE_H

#include "zavi_types.h"

#include <atomic>

namespace ZAVI
{
struct SystemThreads;
class FileThread;
class Metadata;

// Byte-count categories of System::getFileUsage; ZAVI_FILE_CATEGORY_MAX is not counted.
enum FileCategory : int32_t
{
    kFileCategorySample = 0,
    kFileCategoryStream = 1,
    kFileCategoryOther = 2,
    ZAVI_FILE_CATEGORY_MAX = 3,
};

// What the host's file system or file observers offer; any of them may be null.
struct FileCallbacks
{
    ZAVI_FILE_OPEN_CALLBACK open = nullptr;
    ZAVI_FILE_CLOSE_CALLBACK close = nullptr;
    ZAVI_FILE_READ_CALLBACK read = nullptr;
    ZAVI_FILE_SEEK_CALLBACK seek = nullptr;
    ZAVI_FILE_ASYNCREAD_CALLBACK asyncRead = nullptr;
    ZAVI_FILE_ASYNCCANCEL_CALLBACK asyncCancel = nullptr;
};

// What a system lends its files. The system fills it and keeps it alive while its files exist.
struct FileServices
{
    std::atomic<uint64_t> bytesRead[ZAVI_FILE_CATEGORY_MAX] = {}; // System::getFileUsage
    FileCallbacks fileSystem;                                     // System::setFileSystem, all null when not in force
    FileCallbacks observers;                                      // System::attachFileSystem: open, close, read, seek
    SystemThreads *threads = nullptr;                             // to tell the system's own threads from the host's
};

// The medium kinds, as File::typeCode reports them.
enum FileType : uint32_t
{
    kFileTypeUser = 0, // host callbacks, and the position-only file
    kFileTypeMemory = 1,
    kFileTypeNet = 3,
    kFileTypeDisk = 4,
    kFileTypeProfiler = 5,
};

// Flags of a file.
enum FileFlags : uint32_t
{
    kFileSeekable = 0x1,       // direct reads and free seeking allowed
    kFileKeepName = 0x2,       // the name is stored at open
    kFileBigEndian = 0x4,      // 2- and 4-byte items are byte-swapped
    kFileFilling = 0x8,        // a fill is under way
    kFileStarving = 0x10,      // the reader waits for a fill, or the medium was ejected
    kFileFillRequested = 0x20, // the file thread is to fill the next block
    kFileFrontFilled = 0x40,   // the last fill wrote the front block
    kFileBackFilled = 0x80,    // the last fill wrote the back block
    kFileUrgent = 0x100,       // the next request goes at priority 100
};

constexpr uint32_t kFileLengthOpen = 0xFFFFFFFF; // the length of a live stream: not known
constexpr uint32_t kFileMinDoubleBlock = 2048;

class File
{
public:
    File();
    virtual ~File() = default;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Clears the file for a new open; blockSize 0 makes an unbuffered file.
    ZAVI_RESULT init(FileServices *system, uint32_t length, uint32_t blockSize);
    // Opens the medium and stands at the window's start. length 0 takes the medium to its end;
    // an empty key means none.
    ZAVI_RESULT open(const char *name, uint32_t length, uint32_t startOffset, const char *key);
    ZAVI_RESULT close();
    // Reads count items into buffer; ZAVI_ERR_FILE_EOF when the window or the medium ended first.
    ZAVI_RESULT read(void *buffer, uint32_t itemSize, uint32_t count, uint32_t *itemsRead);
    // origin 0 from the window's start, 1 from the reader, 2 from the window's end.
    ZAVI_RESULT seek(int32_t offset, int origin);
    ZAVI_RESULT tell(uint32_t *position);
    ZAVI_RESULT getName(const char **name);
    ZAVI_RESULT getStartOffset(uint32_t *offset);
    ZAVI_RESULT setStartOffset(uint32_t offset);
    void setCategory(int32_t category);
    void cancel();

    ZAVI_RESULT readU8(uint8_t *value);
    ZAVI_RESULT readS8(int8_t *value);
    ZAVI_RESULT readU16(uint16_t *value);
    ZAVI_RESULT readU32(uint32_t *value);
    ZAVI_RESULT readS32(int32_t *value);
    ZAVI_RESULT readU8ToU16(uint16_t *value);
    ZAVI_RESULT readS8ToS32(int32_t *value);
    ZAVI_RESULT readU8ToU32(uint32_t *value);
    ZAVI_RESULT readS16ToS32(int32_t *value);
    ZAVI_RESULT readU16ToU32(uint32_t *value);

    // Two blocks of max(size, 2048, block size) rounded down to whole blocks, refilled ahead of
    // the reader by a file thread. initialData, when given, holds the bytes buffered so far.
    ZAVI_RESULT enableDoubleBuffer(uint32_t size, const void *initialData);
    // Moves the buffer in use into an allocation of the file's own, keeping its contents.
    ZAVI_RESULT reallocBuffer();

    virtual ZAVI_RESULT getMetadata(Metadata *list);
    virtual ZAVI_RESULT getSize(uint32_t *size);
    // A pointer to the next size bytes of the medium without copying, where the kind can.
    virtual ZAVI_RESULT readInPlace(const void **data, uint32_t size);

    // The primitives of a kind.
    virtual ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) = 0;
    virtual ZAVI_RESULT reallyClose() = 0;
    virtual ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) = 0;
    virtual ZAVI_RESULT reallySeek(uint32_t position) = 0;
    virtual ZAVI_RESULT reallyCancel(ZAVI_ASYNCREADINFO *request);
    // Reads the request; a non-blocking call may answer 46 and complete later.
    virtual ZAVI_RESULT reallyAsyncRead(ZAVI_ASYNCREADINFO *request, uint32_t *bytesRead, bool blocking);

    uint32_t flags() const { return mFlags.load(std::memory_order_acquire); }
    void setFlags(uint32_t flags) { mFlags.fetch_or(flags, std::memory_order_acq_rel); }
    void clearFlags(uint32_t flags) { mFlags.fetch_and(~flags, std::memory_order_acq_rel); }
    uint32_t typeCode() const { return mType; }
    uint32_t length() const { return mLength; }
    uint32_t fileSize() const { return mFileSize; }
    uint32_t blockSize() const { return mBlockSize; }
    uint32_t bufferSize() const { return mBufferSize; }
    int32_t fillPercent() const { return mFillPercent; }
    ZAVI_RESULT lastFillResult() const { return mLastFillResult.load(std::memory_order_acquire); }
    bool fillPending() const { return mPendingFills.load(std::memory_order_acquire) != 0; }

protected:
    // The request as the host sees it, and what the file needs when it completes.
    struct AsyncRequest
    {
        ZAVI_ASYNCREADINFO info;
        File *file;
        bool blocking;
    };
    static_assert(offsetof(AsyncRequest, info) == 0, "the host's record starts the request");

    // The asynchronous read's result, written by its completion on any thread.
    std::atomic<ZAVI_RESULT> mAsyncStatus{ZAVI_OK};
    AsyncRequest mRequest = {};
    FileServices *mSystem = nullptr;
    uint32_t mType = kFileTypeUser;
    uint32_t mLength = 0;
    uint32_t mFileSize = 0;
    char mName[256] = {};
    std::atomic<bool> mCancel{false};

    // The reader's medium position, and moving it past bytes a kind handed out in place.
    uint32_t readerPosition() const { return mCurrentPosition; }
    void advanceReader(uint32_t bytes) { mCurrentPosition += bytes; }

private:
    friend class FileThread;

    // A block of the buffer: its medium range [start, start + block size), of which
    // [first, end) holds the medium's bytes.
    struct Block
    {
        uint32_t start = 0;
        uint32_t first = 0;
        uint32_t end = 0;
        bool held = false;  // the block holds, or is being filled with, data from first
        bool ended = false; // its fill met the end of the data: nothing follows end
        bool contains(uint64_t position) const { return held && position >= first && position < end; }
    };

    bool doubleBuffered() const { return mBufferSize != mBlockSize; }
    bool seekable() const { return (flags() & kFileSeekable) != 0; }
    bool lengthKnown() const { return mLength != kFileLengthOpen; }
    uint64_t windowEnd() const { return uint64_t(mStartOffset) + mLength; }
    uint32_t slotOf(uint64_t position) const;
    uint32_t blockStartOf(uint64_t position) const;

    ZAVI_RESULT checkBufferedStatus();
    ZAVI_RESULT refill();
    ZAVI_RESULT flip(bool blocking);
    // Takes got bytes that the medium wrote at target for a request of want into the fill
    // slot's block; false, with the medium's position spoiled, for a count beyond the request.
    bool acceptPiece(const uint8_t *target, uint32_t got, uint32_t want);
    // Whether a fill goes on after a piece of got bytes that came with result: not at the end of
    // the data (noted), a failure, a cancel or a medium that gave nothing.
    bool fillGoesOn(ZAVI_RESULT result, uint32_t got, bool blocking);
    // Cuts a read of *size bytes at the current position to the file's window (*cut says whether
    // it did); ZAVI_ERR_FILE_LOAD when the position lies past the window.
    ZAVI_RESULT cutToWindow(uint32_t *size, bool *cut);
    // Reads size bytes at the current position into out, directly from the medium or through
    // the buffer; *done counts the bytes read, also when the read stops early.
    ZAVI_RESULT readBytes(uint8_t *out, uint32_t size, uint32_t *done);
    // Copies up to remaining bytes at the current position from its filled block; the count.
    uint32_t copyFromBlock(uint8_t *out, uint32_t remaining);
    // The medium ended the fill slot's block at the fill position; a live stream's length is
    // known from here (at once when blocking, else when the reader takes it up).
    void noteMediumEnd(bool blocking);
    // The flags, the last result and the pending count once a fill has stopped.
    ZAVI_RESULT finishFill(ZAVI_RESULT result, uint32_t total, bool blocking);
    void requestReadAhead(uint32_t slot);
    bool seekServable(uint64_t target);
    void waitForFill();
    void updateFillPercent(uint32_t slot);
    ZAVI_RESULT seekMedium(uint32_t position);
    ZAVI_RESULT readDirect(uint8_t *destination, uint32_t size, uint32_t *got);
    ZAVI_RESULT askMedium(uint32_t offset, void *destination, uint32_t size, bool blocking, uint32_t *got);
    void countBytes(uint32_t size);
    void notifyRead(const void *buffer, uint32_t bytes);
    void decipher(uint8_t *data, uint32_t bytes, uint32_t windowOffset) const;
    void adoptDiscoveredLength();
    void freeKeyAndBuffer();
    // The steps of an open: its log line, the state a new open starts from, the key and the
    // buffer, and the window fitted to the medium's size once it is known.
    void logOpen(const char *name, uint32_t length) const;
    void resetForOpen(uint32_t length, uint32_t startOffset);
    ZAVI_RESULT allocateKeyAndBuffer(const char *key);
    void fitWindowToMedium();
    ZAVI_RESULT getFileThread();
    void leaveFileThread();

    // Membership in a file thread's list.
    File *mThreadNext = nullptr;
    File *mThreadPrev = nullptr;

    void *mObserverUserData = nullptr;
    void *mObserverHandle = nullptr;
    int32_t mCategory = ZAVI_FILE_CATEGORY_MAX;

    uint8_t *mEncryptionKey = nullptr;
    uint32_t mKeyLength = 0;

    uint8_t *mBuffer = nullptr;
    uint8_t *mBufferMemory = nullptr;
    uint32_t mBufferSize = 0;
    uint32_t mBlockSize = 0;
    Block mBlocks[2];

    uint32_t mStartOffset = 0;
    uint32_t mCurrentPosition = 0;  // the reader, in the medium
    uint32_t mMediumPosition = 0;   // where the medium's next read comes from
    uint32_t mFillSlot = 0;         // the block the running fill writes
    uint32_t mFillPosition = 0;     // the medium position of the running fill
    bool mAsyncInFlight = false;    // a non-blocking fill awaits an asynchronous read
    uint32_t mDiscoveredLength = 0; // a stream's end met by the file thread, for the reader to adopt
    int32_t mFillPercent = 0;
    std::atomic<ZAVI_RESULT> mLastFillResult{ZAVI_OK};
    FileThread *mFileThread = nullptr;
    std::atomic<int32_t> mPendingFills{0};
    std::atomic<uint32_t> mFlags{kFileSeekable | kFileKeepName};
};

// The process-wide disk-busy bracket that engine threads hold around operating-system reads.
ZAVI_RESULT setDiskBusy(bool busy);

} // namespace ZAVI

static_assert(sizeof(void *) != 8 || sizeof(ZAVI_ASYNCREADINFO) == 56, "ZAVI_ASYNCREADINFO layout");
static_assert(offsetof(ZAVI_ASYNCREADINFO, offset) == sizeof(void *), "ZAVI_ASYNCREADINFO layout");
static_assert(offsetof(ZAVI_ASYNCREADINFO, priority) == sizeof(void *) + 8, "ZAVI_ASYNCREADINFO layout");
static_assert(sizeof(void *) != 8 || offsetof(ZAVI_ASYNCREADINFO, done) == 48, "ZAVI_ASYNCREADINFO layout");

#endif
