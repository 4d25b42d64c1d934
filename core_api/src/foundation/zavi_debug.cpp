// zavi_debug.cpp: the debug log, the result trace and the assertion.
#include "zavi_debug.h"

#include "zavi.h"
#include "zavi_globals.h"
#include "zavi_lock.h"
#include "zavi_os.h"
#include "zavi_string.h"
#include "zavi_export.h"

#include <atomic>
#include <cstdio>

namespace
{
constexpr int kLineSize = 512;
constexpr int kColumnSize = 128;
constexpr int kShortColumnSize = 32;

// The log file lives in one of two slots. A line counts itself as a writer of the slot it uses;
// a new stream goes into the other slot, so that the writers of the old one drain in bounded time
// and its stream can be closed while other threads go on logging.
std::atomic<FILE *> gLogSlots[2] = {};
std::atomic<int32_t> gLogSlotWriters[2] = {};
std::atomic<int32_t> gActiveLogSlot{0};
// Serialises re-initialisations: rare, and never taken by a line.
ZAVI::SpinLock gReplacing(ZAVI::SpinLock::Wait::Yield);

// Assertion-disable counter: assertions break into a debugger only while it is 0.
std::atomic<int32_t> gAssertDisable{0};

void writeLogLine(FILE *file, const char *line)
{
    fputs(line, file);
    fflush(file);
}

const char *levelTag(uint32_t level)
{
    if (level & ZAVI_DEBUG_ERROR)
    {
        return "[ERR] ";
    }
    if (level & ZAVI_DEBUG_WARNING)
    {
        return "[WRN] ";
    }
    return "[LOG] ";
}

// File mode: the line holds the active slot's writer count while it writes, so that a concurrent
// re-initialisation cannot close the stream in the middle of the line.
void deliverToFile(ZAVI::Global *global, const char *line)
{
    int32_t slot;
    for (;;)
    {
        slot = gActiveLogSlot.load();
        gLogSlotWriters[slot].fetch_add(1);
        if (gActiveLogSlot.load() == slot)
        {
            break;
        }
        gLogSlotWriters[slot].fetch_sub(1);
    }
    FILE *file = gLogSlots[slot].load();
    ZAVI::LogWriter writer = global->mDebugWriter.load();
    if (file && writer)
    {
        writer(file, line);
    }
    else
    {
        // Between a switch away from file mode and the new mode becoming visible.
        ZAVI_OS_Debug_OutputString(line);
    }
    gLogSlotWriters[slot].fetch_sub(1);
}

// Makes a stream the log file (null for none) and closes the one it replaces once the lines
// that were writing to it are done.
void replaceLogFile(ZAVI::Global *global, FILE *file)
{
    ZAVI::SpinScope replacing(gReplacing);
    const int32_t old = gActiveLogSlot.load();
    const int32_t next = 1 - old;
    gLogSlots[next].store(file);
    gActiveLogSlot.store(next);
    global->mDebugFile.store(file);
    while (gLogSlotWriters[old].load() != 0)
    {
        ZAVI_OS_Time_Sleep(0);
    }
    if (FILE *previous = gLogSlots[old].exchange(nullptr))
    {
        fclose(previous);
    }
}
} // namespace

extern "C" ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Debug_Initialize(ZAVI_DEBUG_FLAGS flags, ZAVI_DEBUG_MODE mode,
                                                                ZAVI_DEBUG_CALLBACK callback, const char *filename)
{
    using namespace ZAVI;
    if ((mode == ZAVI_DEBUG_MODE_FILE && !filename) || (mode == ZAVI_DEBUG_MODE_CALLBACK && !callback))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (flags & ZAVI_DEBUG_LOG)
    {
        flags |= ZAVI_DEBUG_WARNING | ZAVI_DEBUG_ERROR;
    }
    else if (flags & ZAVI_DEBUG_WARNING)
    {
        flags |= ZAVI_DEBUG_ERROR;
    }

    Global *global = gGlobal;
    global->mDebugFlags.store(flags);
    global->mDebugCallback.store(callback);
    global->mDebugWriter.store(writeLogLine);

    if (mode != ZAVI_DEBUG_MODE_FILE)
    {
        // Lines stop choosing the file before the stream goes.
        global->mDebugMode.store(mode);
        replaceLogFile(global, nullptr);
        return ZAVI_OK;
    }

    ZAVI_strcpy_safe(global->mDebugFileName, filename, kDebugFileNameSize);
    FILE *file = fopen(filename, "wt");
    if (!file)
    {
        global->mDebugMode.store(ZAVI_DEBUG_MODE_OUTPUT);
        replaceLogFile(global, nullptr);
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    // The stream exists before any line can choose file mode.
    replaceLogFile(global, file);
    global->mDebugMode.store(ZAVI_DEBUG_MODE_FILE);
    return ZAVI_OK;
}

void ZAVI_Debug_LogV(uint32_t level, const char *file, int line, const char *className, const char *function,
                     const char *format, va_list args)
{
    using namespace ZAVI;
    Global *global = gGlobal;
    if (!global)
    {
        getGlobals(&global);
    }
    const uint32_t flags = global->mDebugFlags.load(std::memory_order_relaxed);
    if ((flags & level) == 0)
    {
        return;
    }
    const bool isTrace = level == ZAVI_DEBUG_TRACE;

    char source[kColumnSize] = "";
    if ((flags & ZAVI_DEBUG_SHOW_SOURCE) || isTrace)
    {
        char place[kColumnSize];
        ZAVI_snprintf(place, sizeof(place), "%s(%d)", file ? file : "", line);
        ZAVI_snprintf(source, sizeof(source), "%-60s : ", place);
    }

    char thread[kShortColumnSize] = "";
    if (flags & ZAVI_DEBUG_SHOW_THREAD)
    {
        uint64_t id = 0;
        ZAVI_OS_Thread_GetCurrentID(&id);
        ZAVI_snprintf(thread, sizeof(thread), "TID %5d : ", static_cast<int>(id));
    }

    char time[kShortColumnSize] = "";
    if (flags & ZAVI_DEBUG_SHOW_TIME)
    {
        uint32_t now = 0;
        ZAVI_OS_Time_GetMs(&now);
        const uint32_t previous = global->mDebugPreviousTime.exchange(now, std::memory_order_relaxed);
        const int difference = previous ? static_cast<int>(now - previous) : 0;
        ZAVI_snprintf(time, sizeof(time), "%8u ms %+5d : ", now, difference);
    }

    char functionText[kColumnSize];
    if (className)
    {
        ZAVI_snprintf(functionText, sizeof(functionText), "%s::%s", className, function ? function : "");
    }
    else
    {
        ZAVI_strcpy_safe(functionText, function ? function : "", sizeof(functionText));
    }
    char functionColumn[kColumnSize] = "";
    if (!isTrace)
    {
        ZAVI_snprintf(functionColumn, sizeof(functionColumn), "%-40s : ", functionText);
    }

    char text[kLineSize];
    ZAVI_vsnprintf(text, sizeof(text), format, args);
    const int32_t indent = global->mDebugIndent.load(std::memory_order_relaxed);
    char message[kLineSize];
    ZAVI_snprintf(message, sizeof(message), "%*s%s", indent > 0 ? indent : 0, "", text);
    ZAVI_snprintf(text, sizeof(text), "%s%s%s%s%s%s", source, thread, time, levelTag(level), functionColumn, message);

    switch (global->mDebugMode.load())
    {
    case ZAVI_DEBUG_MODE_OUTPUT: ZAVI_OS_Debug_OutputString(text); break;
    case ZAVI_DEBUG_MODE_FILE: deliverToFile(global, text); break;
    case ZAVI_DEBUG_MODE_CALLBACK:
        if (ZAVI_DEBUG_CALLBACK callback = global->mDebugCallback.load())
        {
            callback(level, file, line, functionText, message);
        }
        break;
    default: break;
    }
}

void ZAVI_Debug_Log(uint32_t level, const char *file, int line, const char *className, const char *function,
                    const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ZAVI_Debug_LogV(level, file, line, className, function, format, args);
    va_end(args);
}

namespace ZAVI
{
void trace(ZAVI_RESULT result, const char *file, int line)
{
    ZAVI_Debug_Log(ZAVI_DEBUG_TRACE, file, line, nullptr, "trace", "ZAVI_RESULT = %2d -- %s\n", result,
                   ZAVI_ErrorString(result));
}

bool assertFailed(const char *condition, const char *file, int line, const char *function)
{
    ZAVI_Debug_Log(ZAVI_DEBUG_ERROR, file, line, nullptr, function, "assertion: '%s' failed\n", condition);
    breakEnabled();
    return false;
}

bool breakEnabled() { return gAssertDisable.load(std::memory_order_relaxed) == 0; }

void disableAssert() { gAssertDisable.fetch_add(1, std::memory_order_relaxed); }

void enableAssert() { gAssertDisable.fetch_sub(1, std::memory_order_relaxed); }
} // namespace ZAVI

// The versioned names of the functions above.
ZAVI_VERSIONED_ALIAS(Debug_Initialize)
