// counting_allocator.h: the host's memory callbacks for the robustness runs. They count the live
// blocks, apart from persistent memory (the process-wide handle table and the OS layer's objects,
// which live until the library unloads), and refuse the request whose number is set, so that a
// run can fail each allocation in turn, and refuse every request above a size, as a host with
// little memory would.
#ifndef ZAVI_TEST_COUNTING_ALLOCATOR_H
#define ZAVI_TEST_COUNTING_ALLOCATOR_H

#include "zavi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zavi_test
{
class CountingAllocator
{
public:
    // Installs the callbacks; before any system exists.
    static ZAVI_RESULT install()
    {
        return ZAVI_Memory_Initialize(nullptr, 0, allocate, reallocate, release, ZAVI_MEMORY_ALL);
    }

    // Requests are numbered from 1 from here on; the one numbered failAt (0: none) is refused.
    static void start(uint64_t failAt)
    {
        sRequests = 0;
        sFailAt = failAt;
        sRefused = false;
    }
    // Requests of more bytes than this are refused from here on.
    static void refuseAbove(unsigned int bytes) { sLargest = bytes; }
    static uint64_t requests() { return sRequests; }
    static bool refused() { return sRefused; }
    // Blocks handed out and not yet given back, persistent ones aside.
    static int64_t live() { return sLive; }

private:
    // Each block carries its size and whether it counts, ahead of what the library sees.
    struct alignas(16) Header
    {
        uint32_t size;
        bool counted;
    };

    static bool refuseThis()
    {
        const uint64_t number = ++sRequests;
        if (number == sFailAt)
        {
            sRefused = true;
            return true;
        }
        return false;
    }

    static void *ZAVI_CALL allocate(unsigned int size, ZAVI_MEMORY_TYPE type, const char *)
    {
        if (refuseThis() || size > sLargest)
        {
            return nullptr;
        }
        Header *header = static_cast<Header *>(std::malloc(sizeof(Header) + size));
        if (!header)
        {
            return nullptr;
        }
        header->size = size;
        header->counted = (type & ZAVI_MEMORY_PERSISTENT) == 0;
        sLive += header->counted ? 1 : 0;
        return header + 1;
    }

    static void *ZAVI_CALL reallocate(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
    {
        if (!pointer)
        {
            return allocate(size, type, source);
        }
        if (refuseThis() || size > sLargest)
        {
            return nullptr;
        }
        Header *header = static_cast<Header *>(pointer) - 1;
        Header *moved = static_cast<Header *>(std::realloc(header, sizeof(Header) + size));
        if (!moved)
        {
            return nullptr;
        }
        moved->size = size;
        return moved + 1;
    }

    static void ZAVI_CALL release(void *pointer, ZAVI_MEMORY_TYPE, const char *)
    {
        if (!pointer)
        {
            return;
        }
        Header *header = static_cast<Header *>(pointer) - 1;
        sLive -= header->counted ? 1 : 0;
        std::free(header);
    }

    static inline std::atomic<uint64_t> sRequests{0};
    static inline std::atomic<uint64_t> sFailAt{0};
    static inline std::atomic<bool> sRefused{false};
    static inline std::atomic<int64_t> sLive{0};
    static inline std::atomic<unsigned int> sLargest{~0u};
};
} // namespace zavi_test

#endif
