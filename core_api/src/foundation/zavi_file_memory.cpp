// zavi_file_memory.cpp: files over a block of the caller's memory.
#include "zavi_file_kinds.h"

#include <cstring>

namespace ZAVI
{
ZAVI_RESULT MemoryFile::init(FileServices *system, uint32_t length, uint32_t blockSize, const void *data)
{
    ZAVI_CHECK(File::init(system, length, blockSize));
    // The name a memory file is opened with is an address, never text.
    clearFlags(kFileKeepName);
    mPosition = 0;
    mData = static_cast<const uint8_t *>(data);
    return ZAVI_OK;
}

ZAVI_RESULT MemoryFile::reallyOpen(const char *name, uint32_t *fileSize)
{
    (void)fileSize; // the size is what File::open made it: length and start offset
    mData = reinterpret_cast<const uint8_t *>(name);
    mPosition = 0;
    clearFlags(kFileKeepName);
    return ZAVI_OK;
}

ZAVI_RESULT MemoryFile::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    const uint32_t left = mFileSize - mPosition;
    const uint32_t count = size < left ? size : left;
    memcpy(buffer, mData + mPosition, count);
    mPosition += count;
    *bytesRead = count;
    return count < size ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT MemoryFile::reallySeek(uint32_t position)
{
    mPosition = position < mFileSize ? position : mFileSize;
    return ZAVI_OK;
}

ZAVI_RESULT MemoryFile::readInPlace(const void **data, uint32_t size)
{
    if (!data)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t position = readerPosition();
    if (uint64_t(position) + size > mFileSize)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    *data = mData + position;
    advanceReader(size);
    return ZAVI_OK;
}

} // namespace ZAVI
