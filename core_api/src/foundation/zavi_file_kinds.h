// zavi_file_kinds.h: the files that serve local data: the operating system's files, a block of
// the caller's memory, a position without data, and the host's own file system.
#ifndef ZAVI_FILE_KINDS_H
#define ZAVI_FILE_KINDS_H

#include "zavi_file.h"

struct ZAVI_OS_FILE;
struct ZAVI_OS_SEMAPHORE;

namespace ZAVI
{
// Reads through the operating system. The system's own threads hold the disk-busy lock around
// each read, so that a host can keep them off the disk.
class DiskFile : public File
{
public:
    DiskFile() { mType = kFileTypeDisk; }

    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override;
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;

private:
    ZAVI_OS_FILE *mHandle = nullptr;
};

// Reads memory that the caller owns and keeps alive while the file is open. open's name is the
// memory's address; its size is the open's length plus start offset.
class MemoryFile : public File
{
public:
    // The name a memory file is opened with is an address, never text: it is neither kept nor
    // logged.
    MemoryFile()
    {
        mType = kFileTypeMemory;
        clearFlags(kFileKeepName);
    }

    ZAVI_RESULT init(FileServices *system, uint32_t length, uint32_t blockSize, const void *data);
    ZAVI_RESULT readInPlace(const void **data, uint32_t size) override;

    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override { return ZAVI_OK; }
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;

private:
    uint32_t mPosition = 0;
    const uint8_t *mData = nullptr;
};

// Counts a position over a length and delivers nothing: for sounds whose data the host makes.
class NullFile : public File
{
public:
    NullFile() { mType = kFileTypeUser; }

    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override { return ZAVI_OK; }
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;

private:
    uint32_t mPosition = 0;
};

// Reads through the host's callbacks: its own for this file where given, else the system's
// file system. With an asynchronous read callback the host completes each request later.
class UserFile : public File
{
public:
    UserFile() { mType = kFileTypeUser; }

    // The file's own callbacks (any may be null) and the host's user data for all of them.
    void setCallbacks(const FileCallbacks &callbacks, void *userData);

    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override;
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;
    ZAVI_RESULT reallyCancel(ZAVI_ASYNCREADINFO *request) override;
    ZAVI_RESULT reallyAsyncRead(ZAVI_ASYNCREADINFO *request, uint32_t *bytesRead, bool blocking) override;

private:
    static void ZAVI_CALL requestDone(ZAVI_ASYNCREADINFO *info, ZAVI_RESULT result);
    // The callback to use: the file's own, else the system's.
    template <class Callback> Callback pick(Callback FileCallbacks::*which) const;
    bool asynchronous() const;
    void closeHandle();

    FileCallbacks mCallbacks;
    void *mHandle = nullptr;
    void *mUserData = nullptr;
    ZAVI_OS_SEMAPHORE *mDoneSemaphore = nullptr;
};

} // namespace ZAVI

#endif
