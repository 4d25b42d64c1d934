// zavi_file_null.cpp: a file that only keeps a position, for sounds whose data the host makes.
#include "zavi_file_kinds.h"

namespace ZAVI
{
ZAVI_RESULT NullFile::reallyOpen(const char *name, uint32_t *fileSize)
{
    (void)name;
    (void)fileSize; // the length given to File::open is the whole medium
    mPosition = 0;
    return ZAVI_OK;
}

ZAVI_RESULT NullFile::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    (void)buffer;
    const uint32_t left = mLength > mPosition ? mLength - mPosition : 0;
    const uint32_t count = size < left ? size : left;
    mPosition += count;
    *bytesRead = count;
    return count < size ? ZAVI_ERR_BAD_PARAMETER : ZAVI_OK;
}

ZAVI_RESULT NullFile::reallySeek(uint32_t position)
{
    mPosition = position < mLength ? position : mLength;
    return ZAVI_OK;
}

} // namespace ZAVI
