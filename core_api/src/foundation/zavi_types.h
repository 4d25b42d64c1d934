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

// Keeps the first failure of a sequence whose steps all run to its end; each failure is traced.
inline void keepFirst(ZAVI_RESULT *first, ZAVI_RESULT result)
{
    if (traced(result, __FILE__, __LINE__) != ZAVI_OK && *first == ZAVI_OK)
    {
        *first = result;
    }
}

// Logs "assertion: '%s' failed\n" at error level with the place and function, consults
// breakEnabled and returns false, so that the caller can take its own failure path.
bool assertFailed(const char *condition, const char *file, int line, const char *function);

ZAVI_API bool breakEnabled();
ZAVI_API void disableAssert();
ZAVI_API void enableAssert();

// Bytes of one sample of a PCM format; 0 for any other format.
constexpr uint32_t soundSampleBytes(int32_t format)
{
    switch (format)
    {
    case ZAVI_SOUND_FORMAT_PCM8: return 1;
    case ZAVI_SOUND_FORMAT_PCM16: return 2;
    case ZAVI_SOUND_FORMAT_PCM24: return 3;
    case ZAVI_SOUND_FORMAT_PCM32:
    case ZAVI_SOUND_FORMAT_PCMFLOAT: return 4;
    default: return 0;
    }
}
// The same, but 1 for any other format, which the buffer and block sizes count byte by byte.
constexpr uint32_t bytesPerSample(int32_t format)
{
    const uint32_t bytes = soundSampleBytes(format);
    return bytes ? bytes : 1;
}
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

namespace ZAVI
{
constexpr size_t kCacheLineBytes = 64;

// A count of bytes in a signed 32-bit figure (statistics, log lines): the count itself is kept in
// 64 bits, and one past the figure's range shows as its largest value rather than wrapping.
constexpr int32_t saturatedInt32(int64_t count)
{
    return count > INT32_MAX ? INT32_MAX : count < INT32_MIN ? INT32_MIN : int32_t(count);
}
constexpr int32_t saturatedInt32(uint64_t count) { return count > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(count); }

// Ask the processor to bring memory into the cache ahead of its use, so that the wait for it
// overlaps other work: the line that holds address, or every line of [from, to). Hints only: they
// never fault, whatever the address. Inlined by force: the compiler takes a call that does nothing
// but prefetch for one without effects, and drops it.
[[gnu::always_inline]] inline void prefetch(const void *address) { __builtin_prefetch(address); }

// A hint every line's length from the first byte meets every line of the range but perhaps the
// last, which the hint for the last byte takes. The count of hints depends on the range's length
// alone, which callers give as an object or the span between two of its members: the compiler
// knows it, and the hints unroll into one instruction each, where a walk over the lines from
// the first one's start, whose place it does not know, took four a line.
[[gnu::always_inline]] inline void prefetchRange(const void *from, const void *to)
{
    const auto first = reinterpret_cast<uintptr_t>(from);
    const auto end = reinterpret_cast<uintptr_t>(to);
    if (end <= first)
    {
        return;
    }
#pragma GCC unroll 32
    for (uintptr_t at = 0; at < end - first; at += kCacheLineBytes)
    {
        __builtin_prefetch(reinterpret_cast<const void *>(first + at));
    }
    __builtin_prefetch(reinterpret_cast<const void *>(end - 1));
}
} // namespace ZAVI

#endif
