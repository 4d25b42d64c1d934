// zavi_os_file.cpp: files on Windows through the wide calls, and the UTF-16 name buffer that
// they and the library loader use. Positions and sizes are 32-bit.
#include "zavi_os.h"
#include "zavi_os_win.h"

#include "zavi_debug.h"
#include "zavi_memory.h"

#include <windows.h>

namespace
{
// Opens, reads, writes, seeks and closes files through Win32 handles, which callers hold as opaque
// ZAVI_OS_FILE pointers. Opening first converts the UTF-8 name with ZAVI_WideName, which uses its
// inline buffer for short names and pool memory for long ones. Windows keeps the current position
// in the handle, so threads that share one must keep a seek and the read or write after it
// together.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorInvalidName = 123;

HANDLE handleOf(ZAVI_OS_FILE *file) { return reinterpret_cast<HANDLE>(file); }

// Must run straight after the failed call, as a later Windows call may replace the last error.
void logLastError(const char *function, const char *format)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, function, format, static_cast<int>(GetLastError()));
}

void logOpenError(const char *format, const char *name)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_File_Open", format, static_cast<int>(GetLastError()), name);
}
} // namespace

// Goes back to the inline buffer, so mName never points to freed memory. Clearing mHeap makes a
// repeated call harmless.
void ZAVI_WideName::release()
{
    if (mHeap)
    {
        ZAVI::globalPool()->free(mHeap, __FILE__, __LINE__);
        mHeap = nullptr;
    }
    mName = mInline;
}

ZAVI_RESULT ZAVI_WideName::assign(const char *text)
{
    // Drops an earlier long name, so one object can be assigned again.
    release();
    // The first pass only counts. The length of -1 includes the terminator, so "abc" gives 4. The
    // flag makes malformed UTF-8 fail with 0 instead of being replaced by other characters.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "ZAVI_WideName", "assign", "Path is not a valid UTF-8 string.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (units >= kInlineUnits)
    {
        // Sized in bytes: 300 units of 2 bytes take 600.
        void *memory = ZAVI::globalPool()->alloc(static_cast<uint32_t>(units) * sizeof(wchar_t), __FILE__, __LINE__,
                                                 ZAVI_MEMORY_NORMAL, false, true);
        if (!memory)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mHeap = static_cast<wchar_t *>(memory);
        mName = mHeap;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, mName, units) != units)
    {
        release();
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

extern "C" {

ZAVI_RESULT ZAVI_OS_File_Open(const char *name, int mode, uint32_t *fileSize, ZAVI_OS_FILE **handle)
{
    if (!ZAVI_ASSERT(name) || !ZAVI_ASSERT(fileSize) || !ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_WideName wide;
    ZAVI_CHECK(wide.assign(name));

    // CREATE_ALWAYS empties an existing file, hence the reported size of 0. Any mode other than
    // write opens an existing file for reading.
    if (mode == ZAVI_OS_FILE_MODE_WRITE)
    {
        HANDLE file = CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            logOpenError("CreateFileW failed, GetLastError = %d (name = %s)\n", name);
            return ZAVI_ERR_FILE_LOAD;
        }
        *fileSize = 0;
        *handle = reinterpret_cast<ZAVI_OS_FILE *>(file);
        return ZAVI_OK;
    }

    HANDLE file =
        CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // Kept at once for the comparison. A missing file or malformed name has its own result and
        // is not logged, so callers can probe for files quietly.
        DWORD error = GetLastError();
        if (error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorInvalidName)
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        logOpenError("CreateFileW failed, GetLastError = %d (name = %s)\n", name);
        return ZAVI_ERR_FILE_LOAD;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
    {
        // Logged before CloseHandle, which could change the last error.
        logOpenError("GetFileSizeEx failed, GetLastError = %d (name = %s)\n", name);
        CloseHandle(file);
        return ZAVI_ERR_FILE_LOAD;
    }
    // The largest file accepted has 4294967295 bytes; one byte more is refused.
    if (static_cast<uint64_t>(size.QuadPart) > UINT32_MAX)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_File_Open",
                 "File is 4 GB or larger, which 32-bit positions cannot serve (name = %s)\n", name);
        CloseHandle(file);
        return ZAVI_ERR_FILE_LOAD;
    }
    *fileSize = static_cast<uint32_t>(size.QuadPart);
    *handle = reinterpret_cast<ZAVI_OS_FILE *>(file);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Close(ZAVI_OS_FILE *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!CloseHandle(handleOf(handle)))
    {
        logLastError("ZAVI_OS_File_Close", "CloseHandle failed, GetLastError = %d.\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    return ZAVI_OK;
}

// A short read is reported as end of file, yet its bytes are valid: with 40 bytes left and 100
// wanted, read is 40. The next call gives 0 and end of file again. A count of 0 may come with a
// null buffer.
ZAVI_RESULT ZAVI_OS_File_Read(ZAVI_OS_FILE *handle, void *buffer, uint32_t count, uint32_t *read)
{
    if (!ZAVI_ASSERT(handle) || !ZAVI_ASSERT(read) || !ZAVI_ASSERT(buffer || count == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *read = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(handle), buffer, count, &got, nullptr))
    {
        logLastError("ZAVI_OS_File_Read", "ReadFile failed, GetLastError = %d.\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    *read = got;
    return got < count ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_File_Write(ZAVI_OS_FILE *handle, const void *buffer, uint32_t count, bool flush)
{
    if (!ZAVI_ASSERT(handle) || !ZAVI_ASSERT(buffer || count == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DWORD written = 0;
    if (!WriteFile(handleOf(handle), buffer, count, &written, nullptr))
    {
        logLastError("ZAVI_OS_File_Write", "WriteFile failed, GetLastError = %d.\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    if (written != count)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    // Waits until Windows has written its buffered data to the device, so it is left to callers
    // that ask for it.
    if (flush && !FlushFileBuffers(handleOf(handle)))
    {
        logLastError("ZAVI_OS_File_Write", "FlushFileBuffers failed, GetLastError = %d.\n");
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
    // The position is unsigned: positions from 2 GB on must not be taken as negative.
    LARGE_INTEGER target;
    target.QuadPart = position;
    // Windows allows a position beyond the end; a read from there gets 0 bytes and end of file.
    if (!SetFilePointerEx(handleOf(handle), target, nullptr, FILE_BEGIN))
    {
        logLastError("ZAVI_OS_File_Seek", "SetFilePointer failed, GetLastError = %d.\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    return ZAVI_OK;
}

} // extern "C"
