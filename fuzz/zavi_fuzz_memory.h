// The host allocator of the fuzz targets: it refuses single requests above 64 MiB, as a host with
// little memory would, so that input asking for a huge object (a vast geometry block, a song of
// hours loaded as a sample) fails cleanly rather than running out the clock or the machine.
#ifndef ZAVI_FUZZ_MEMORY_H
#define ZAVI_FUZZ_MEMORY_H

#include "zavi.h"

#include <cstdlib>

namespace zavi_fuzz
{
constexpr unsigned int kLargestRequest = 64u << 20;

inline void *ZAVI_CALL allocate(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return size <= kLargestRequest ? std::malloc(size) : nullptr;
}
inline void *ZAVI_CALL reallocate(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return size <= kLargestRequest ? std::realloc(pointer, size) : nullptr;
}
inline void ZAVI_CALL release(void *pointer, ZAVI_MEMORY_TYPE, const char *) { std::free(pointer); }

// Installs the allocator; to be called before the first system is made.
inline ZAVI_RESULT useCappedMemory()
{
    return ZAVI_Memory_Initialize(nullptr, 0, allocate, reallocate, release, ZAVI_MEMORY_ALL);
}
} // namespace zavi_fuzz

#endif
