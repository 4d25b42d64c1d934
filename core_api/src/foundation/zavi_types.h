// zavi_types.h: what every source file of the library includes first: the public common types,
// the result check and the assertion.
#ifndef ZAVI_TYPES_H
#define ZAVI_TYPES_H

#include "zavi_common.h"
#include "zavi_errors.h"

#include <cstddef>
#include <cstdint>

namespace ZAVI
{
// Writes a failing result with the place where it was seen into the log (trace level 0x800).
void trace(ZAVI_RESULT result, const char *file, int line);

// Traces a failing result once and hands it back; success passes untraced.
inline ZAVI_RESULT traced(ZAVI_RESULT result, const char *file, int line)
{
    if (result != ZAVI_OK)
    {
        trace(result, file, line);
    }
    return result;
}

// Logs "assertion: '%s' failed\n" at error level with the place and function, consults
// breakEnabled and returns false, so that the caller can take its own failure path.
bool assertFailed(const char *condition, const char *file, int line, const char *function);

ZAVI_API bool breakEnabled();
ZAVI_API void disableAssert();
ZAVI_API void enableAssert();
} // namespace ZAVI

// Evaluates a call; on failure traces the result here and returns it from the calling function.
#define ZAVI_CHECK(expression)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        ZAVI_RESULT zaviCheckResult_ = (expression);                                                                   \
        if (zaviCheckResult_ != ZAVI_OK)                                                                               \
        {                                                                                                              \
            ZAVI::trace(zaviCheckResult_, __FILE__, __LINE__);                                                         \
            return zaviCheckResult_;                                                                                   \
        }                                                                                                              \
    } while (0)

// Traces a failing result here and hands it on, for a failure that a function returns itself:
//     return ZAVI_TRACE(ZAVI_ERR_FILE_EOF);
#define ZAVI_TRACE(result) ZAVI::traced((result), __FILE__, __LINE__)

// True when the condition holds; otherwise logs the failed condition and is false. An assertion
// never stops the process:
//     if (!ZAVI_ASSERT(crit)) return ZAVI_ERR_INTERNAL_ERROR;
#define ZAVI_ASSERT(condition)                                                                                         \
    ((condition) ? true : (ZAVI::assertFailed(#condition, __FILE__, __LINE__, __func__), false))

// Value limited to [min, max]; a NaN value comes back unchanged.
inline float ZAVI_CLAMP(float value, float min, float max)
{
    (void)ZAVI_ASSERT(min <= max);
    if (value < min)
    {
        return min;
    }
    return max < value ? max : value;
}

#endif
