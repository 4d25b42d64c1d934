// zavi_os_file.cpp: files on POSIX. Names are UTF-8 as the system takes them, checked as
// strictly as the Windows layer checks them; positions and sizes are 32-bit.
#include "zavi_os.h"
#include "zavi_os_posix.h"

#include "zavi_debug.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVI
{
bool isStrictUtf8(const char *text)
{
    const auto *byte = reinterpret_cast<const uint8_t *>(text);
    while (*byte)
    {
        uint32_t lead = *byte++;
        if (lead < 0x80)
        {
            continue;
        }
        int extra;
        uint32_t value;
        uint32_t smallest;
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1, value = lead & 0x1F, smallest = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2, value = lead & 0x0F, smallest = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3, value = lead & 0x07, smallest = 0x10000;
        }
        else
        {
            return false; // a continuation byte or 0xF8 and above cannot lead
        }
        for (int i = 0; i < extra; i++, byte++)
        {
            if ((*byte & 0xC0) != 0x80)
            {
                return false; // also catches the terminator inside a sequence
            }
            value = (value << 6) | (*byte & 0x3F);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            return false;
        }
    }
    return true;
}
} // namespace ZAVI

namespace
{
constexpr const char *kClass = nullptr;

int descriptorOf(ZAVI_OS_FILE *handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// The handle is the descriptor plus one, so that no valid handle is null.
ZAVI_OS_FILE *handleOf(int descriptor)
{
    return reinterpret_cast<ZAVI_OS_FILE *>(static_cast<intptr_t>(descriptor) + 1);
}

bool isNotFound(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }
} // namespace

extern "C" {

ZAVI_RESULT ZAVI_OS_File_Open(const char *name, int mode, uint32_t *fileSize, ZAVI_OS_FILE **handle)
{
    if (!ZAVI_ASSERT(name) || !ZAVI_ASSERT(fileSize) || !ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!ZAVI::isStrictUtf8(name))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_File_Open", "Path is not a valid UTF-8 string.\n");
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }

    if (mode == ZAVI_OS_FILE_MODE_WRITE)
    {
        int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Open", "open failed, errno = %d (name = %s)\n", errno,
                     name);
            return ZAVI_ERR_FILE_LOAD;
        }
        *fileSize = 0;
        *handle = handleOf(descriptor);
        return ZAVI_OK;
    }

    int descriptor = open(name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        int error = errno;
        if (isNotFound(error))
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Open", "open failed, errno = %d (name = %s)\n", error, name);
        return ZAVI_ERR_FILE_LOAD;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Open", "fstat failed, errno = %d (name = %s)\n", errno, name);
        close(descriptor);
        return ZAVI_ERR_FILE_LOAD;
    }
    // A directory opens for reading here but not on Windows; both refuse it alike.
    if (S_ISDIR(status.st_mode))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Open", "open failed, errno = %d (name = %s)\n", EISDIR, name);
        close(descriptor);
        return ZAVI_ERR_FILE_LOAD;
    }
    if (static_cast<uint64_t>(status.st_size) > UINT32_MAX)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Open",
                 "File is 4 GB or larger, which 32-bit positions cannot serve (name = %s)\n", name);
        close(descriptor);
        return ZAVI_ERR_FILE_LOAD;
    }
    *fileSize = static_cast<uint32_t>(status.st_size);
    *handle = handleOf(descriptor);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Close(ZAVI_OS_FILE *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (close(descriptorOf(handle)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Close", "close failed, errno = %d.\n", errno);
        return ZAVI_ERR_FILE_LOAD;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Read(ZAVI_OS_FILE *handle, void *buffer, uint32_t count, uint32_t *read)
{
    if (!ZAVI_ASSERT(handle) || !ZAVI_ASSERT(read) || !ZAVI_ASSERT(buffer || count == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *read = 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    // A plain file may still hand out fewer bytes than asked; only 0 is its end.
    while (*read < count)
    {
        ssize_t got = ::read(descriptorOf(handle), bytes + *read, count - *read);
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Read", "read failed, errno = %d.\n", errno);
            return ZAVI_ERR_FILE_LOAD;
        }
        if (got == 0)
        {
            return ZAVI_ERR_FILE_EOF;
        }
        *read += static_cast<uint32_t>(got);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Write(ZAVI_OS_FILE *handle, const void *buffer, uint32_t count, bool flush)
{
    if (!ZAVI_ASSERT(handle) || !ZAVI_ASSERT(buffer || count == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    uint32_t written = 0;
    while (written < count)
    {
        ssize_t put = write(descriptorOf(handle), bytes + written, count - written);
        if (put < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Write", "write failed, errno = %d.\n", errno);
            return ZAVI_ERR_FILE_LOAD;
        }
        if (put == 0)
        {
            return ZAVI_ERR_FILE_LOAD; // a short write: the medium is full
        }
        written += static_cast<uint32_t>(put);
    }
    if (flush && fsync(descriptorOf(handle)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Write", "fsync failed, errno = %d.\n", errno);
        return ZAVI_ERR_FILE_LOAD;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Seek(ZAVI_OS_FILE *handle, uint32_t position)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (lseek(descriptorOf(handle), static_cast<off_t>(position), SEEK_SET) < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_File_Seek", "lseek failed, errno = %d.\n", errno);
        return ZAVI_ERR_FILE_LOAD;
    }
    return ZAVI_OK;
}

} // extern "C"
