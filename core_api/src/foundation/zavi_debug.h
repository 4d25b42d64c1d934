// zavi_debug.h: the debug log. One process-wide configuration (in Global) decides which levels
// pass and where a line goes: the debugger output, a log file or a host callback.
#ifndef ZAVI_DEBUG_H
#define ZAVI_DEBUG_H

#include "zavi_types.h"

#include <cstdarg>

// Writes one line when the level mask shares a bit with the debug flags, else nothing.
void ZAVI_Debug_Log(uint32_t level, const char *file, int line, const char *className, const char *function,
                    const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;
void ZAVI_Debug_LogV(uint32_t level, const char *file, int line, const char *className, const char *function,
                     const char *format, va_list args);

// The usual call: the place is filled in.
#define ZAVI_LOG(level, className, function, ...)                                                                      \
    ZAVI_Debug_Log((level), __FILE__, __LINE__, (className), (function), __VA_ARGS__)

#endif
