// zavi_file_disk.cpp: files of the operating system.
#include "zavi_file_kinds.h"
#include "zavi_os.h"
#include "zavi_thread.h"

namespace ZAVI
{
ZAVI_RESULT DiskFile::reallyOpen(const char *name, uint32_t *fileSize)
{
    return ZAVI_OS_File_Open(name, ZAVI_OS_FILE_MODE_READ, fileSize, &mHandle);
}

ZAVI_RESULT DiskFile::reallyClose()
{
    if (!mHandle)
    {
        return ZAVI_OK;
    }
    ZAVI_RESULT result = ZAVI_OS_File_Close(mHandle);
    mHandle = nullptr;
    return result;
}

ZAVI_RESULT DiskFile::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    // Only the engine's own threads step aside for a host that keeps the disk busy.
    const bool bracket = mSystem && isEngineThread(mSystem->threads);
    if (bracket)
    {
        setDiskBusy(true);
    }
    ZAVI_RESULT result = ZAVI_OS_File_Read(mHandle, buffer, size, bytesRead);
    if (bracket)
    {
        setDiskBusy(false);
    }
    return result;
}

ZAVI_RESULT DiskFile::reallySeek(uint32_t position) { return ZAVI_OS_File_Seek(mHandle, position); }

} // namespace ZAVI
