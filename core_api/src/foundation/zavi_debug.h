// zavi_debug.h: the debug log. One process-wide configuration (in Global) decides which levels
// pass and where a line goes: the debugger output, a log file or a host callback.
#ifndef ZAVI_DEBUG_H
#define ZAVI_DEBUG_H

#include "zavi_globals.h"
#include "zavi_types.h"

#include <atomic>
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

namespace ZAVI
{
// Whether a line of this level mask passes the debug flags. A call that prints nothing costs this
// one compare: its arguments are not even evaluated.
inline bool debugLevelEnabled(uint32_t level)
{
    const Global *global = gGlobal;
    return !global || (global->mDebugFlags.load(std::memory_order_relaxed) & level) != 0;
}
} // namespace ZAVI

// The usual call: the place is filled in, and the line is built only when its level passes.
#define ZAVI_LOG(level, className, function, ...)                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (ZAVI::debugLevelEnabled(level))                                                                            \
        {                                                                                                              \
            ZAVI_Debug_Log((level), __FILE__, __LINE__, (className), (function), __VA_ARGS__);                         \
        }                                                                                                              \
    } while (false)

#endif
