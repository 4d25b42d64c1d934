/*
 * Serves memory requests in one of two modes, chosen by whether mAlloc is set: callback mode puts
 * a counted header before the block, region mode asks the pool's RegionSpace. alloc, realloc and
 * free take the tracker's lock, when they need it, before the pool's, then pass the real work to
 * obtain, resize or release and adjust the byte counts. The aligned and walked variants are built
 * on top of those three. A region pool without a host block grows through morecore, which draws
 * from the global pool and records what it drew so that close can give it back. init closes the
 * pool before setting it up, and a closed pool still serves requests from the system heap.
 */
#include "zavi_memory.h"

#include "zavi_debug.h"
#include "zavi_globals.h"
#include "zavi_list.h"
#include "zavi_lock.h"
#include "zavi_memtrack.h"
#include "zavi_os.h"
#include "zavi_region.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// In callback mode the 8 bytes before each block handed out.
struct BlockHeader
{
    uint32_t size; // counted size: the request plus this header
    uint32_t type; // memory type after masking
};
static_assert(sizeof(BlockHeader) == 8, "the callbacks' sizes include an 8-byte header");

// A host block is used from its first multiple of this on, in multiples of it.
constexpr uintptr_t kHostBlockAlignment = 256;
// Morecore blocks are drawn this much larger so that their start can be aligned.
constexpr uint32_t kMorecoreSlack = 16;
// Stands in for an alignment of 0 in allocAligned, which divides by the alignment.
constexpr uint32_t kDefaultAlignment = 8;

constinit MemPool gGlobalPool;

// Closes the global pool at unload, after every other exit handler of the library.
struct GlobalPoolCloser
{
    // MemPool has no destructor, so the close has to be called from here.
    ~GlobalPoolCloser() { gGlobalPool.close(); }
} gGlobalPoolCloser;

// Until gGlobal exists the mask lets all types through.
uint32_t memoryTypeMask() { return gGlobal ? gGlobal->mMemoryTypeMask : ZAVI_MEMORY_ALL; }
MemoryTracking *tracker() { return gGlobal ? gGlobal->mMemoryTracker : nullptr; }

// Valid only for blocks handed out in callback mode; a region block has no such header.
BlockHeader *headerOf(void *pointer) { return static_cast<BlockHeader *>(pointer) - 1; }
} // namespace

MemPool *globalPool() { return &gGlobalPool; }

void *ZAVI_CALL MemPool::defaultAlloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return ZAVI_OS_Memory_Alloc(size);
}
void *ZAVI_CALL MemPool::defaultRealloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return ZAVI_OS_Memory_Realloc(pointer, size);
}
void ZAVI_CALL MemPool::defaultFree(void *pointer, ZAVI_MEMORY_TYPE, const char *) { ZAVI_OS_Memory_Free(pointer); }

// A link in the ring of blocks that morecore drew. The links are allocated from the global pool
// too, so close frees two allocations per link.
struct MemPool::MorecoreNode
{
    MorecoreNode *next;
    MorecoreNode *prev;
    // The address as the global pool returned it, which can lie below the aligned start that
    // morecore hands out. Freeing needs this one.
    void *block;
};

// Where a request comes from, and the "%s(%d)" text that the host's callbacks receive. The
// text is only formatted for the host's callbacks: the defaults ignore it, and a pool over a
// fixed block (no callbacks at all) has no one to give it to.
struct MemPool::Request
{
    Request(const MemPool *pool, const char *file, int line) : file(file), line(line)
    {
        if (pool->mAlloc &&
            (pool->mAlloc != defaultAlloc || pool->mRealloc != defaultRealloc || pool->mFree != defaultFree))
        {
            // A long path is cut to fit the buffer, and the text stays terminated.
            std::snprintf(source, sizeof(source), "%s(%d)", file, line);
        }
    }
    const char *file;
    int line;
    // Starts out empty because it is passed to the callbacks even when nothing was formatted.
    char source[256] = {};
};

// The pool's lock, created on first use when init did not create one. Only the static section
// is created here, and every request receives the same one, so a race to create it is harmless.
ZAVI_OS_CRITICALSECTION *MemPool::lockFor(const char *function)
{
    // Pairs with the release store below and the one in init, so a thread that sees the pointer
    // also sees the section set up.
    ZAVI_OS_CRITICALSECTION *crit = mLock.load(std::memory_order_acquire);
    if (crit)
    {
        return crit;
    }
    if (ZAVI_OS_CriticalSection_Create(&crit, true) != ZAVI_OK || !crit)
    {
        ZAVI_Debug_Log(ZAVI_DEBUG_ERROR, __FILE__, __LINE__, "MemPool", function, "Error creating critical section!\n");
        return nullptr;
    }
    mLock.store(crit, std::memory_order_release);
    return crit;
}

// Both under the pool's lock.
void MemPool::addCurrent(uint32_t counted)
{
    // The separate load and store lose no update because the lock is held; the atomics are there
    // for current() and peak(), which read without it.
    const uint64_t current = mCurrent.load(std::memory_order_relaxed) + counted;
    mCurrent.store(current, std::memory_order_relaxed);
    if (current > mPeak.load(std::memory_order_relaxed))
    {
        mPeak.store(current, std::memory_order_relaxed);
    }
}

void MemPool::takeCurrent(uint32_t counted)
{
    const uint64_t current = mCurrent.load(std::memory_order_relaxed);
    // Stops at 0 instead of wrapping: close and init zero the count, and a block from before that
    // may be freed later. With 100 counted, taking 108 leaves 0.
    mCurrent.store(current > counted ? current - counted : 0, std::memory_order_relaxed);
}

void MemPool::reportFailure(uint64_t asked, const Request &request, const char *function)
{
    ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY | ZAVI_DEBUG_ERROR, request.file, request.line, "MemPool", function,
                   "Failed allocating %-45s line %5d.  Wanted %d bytes, current %d/%d\n", request.file, request.line,
                   int(saturatedInt32(asked)), int(saturatedInt32(current())), int(kMaximum));
}

// Tells the process-wide callback, when it asks for it; outside the pool's lock.
void MemPool::notifyFailure(uint64_t asked, const char *file, int line)
{
    if (gGlobal && gGlobal->mCallback && (gGlobal->mCallbackMask & ZAVI_CALLBACK_MEMORY_FAILED))
    {
        char text[256];
        std::snprintf(text, sizeof(text), "%s (%d)", file, line);
        // The size travels in the pointer-sized argument. The text is a local buffer, so it is
        // valid only during the call.
        gGlobal->mCallback(nullptr, ZAVI_CALLBACK_MEMORY_FAILED, text, reinterpret_cast<void *>(intptr_t(asked)),
                           gGlobal->mUserData);
    }
}

// Takes a block under the pool's lock; null when the size does not fit or nothing is left.
void *MemPool::obtain(uint32_t size, uint32_t memoryType, const Request &request, uint32_t *counted)
{
    // Callback mode is tested first, which is why init must clear mAlloc for the region to be
    // used.
    if (mAlloc)
    {
        // Adding the header to a larger size would wrap: 0xFFFFFFFC + 8 becomes 4, and the block
        // would be far too small.
        if (size > UINT32_MAX - sizeof(BlockHeader))
        {
            return nullptr;
        }
        // A request for 100 bytes asks for 108 and counts 108. A request for 0 still asks for the
        // 8 header bytes.
        const uint32_t total = size + uint32_t(sizeof(BlockHeader));
        const uint32_t type = memoryType & memoryTypeMask();
        BlockHeader *header = static_cast<BlockHeader *>(mAlloc(total, type, request.source));
        if (!header)
        {
            return nullptr;
        }
        *header = {total, type};
        *counted = total;
        return header + 1;
    }
    if (!mRegion)
    {
        return nullptr;
    }
    void *pointer = mRegion->alloc(size);
    // The count comes from the chunk itself, so free can later read the same kind of figure back
    // from the pointer.
    if (pointer)
    {
        *counted = uint32_t(RegionSpace::chunkSize(pointer));
    }
    return pointer;
}

void *MemPool::alloc(uint32_t size, const char *file, int line, uint32_t memoryType, bool clear, bool track)
{
    // Numbered before anything can fail, so refused requests use up a number too. The first is 1.
    const uint32_t requestNumber = mRequests.fetch_add(1, std::memory_order_relaxed) + 1;
    MemoryTracking *memoryTracker = (track && (mFlags & ZAVI_MEMPOOL_TRACKING)) ? tracker() : nullptr;
    // The tracker's lock comes before the pool's here, in realloc and in free. Reversing the order
    // in one of them could deadlock two threads.
    LockScope trackerLock(memoryTracker ? memoryTracker->poolLock() : nullptr);
    ZAVI_OS_CRITICALSECTION *crit = lockFor("alloc");
    if (!crit)
    {
        return nullptr;
    }
    LockScope poolLock(crit);

    const Request request(this, file, line);
    uint32_t counted = 0;
    void *pointer = obtain(size, memoryType, request, &counted);
    if (!pointer)
    {
        // Reports what was really asked for, including the header in callback mode.
        const uint64_t asked = mAlloc ? uint64_t(size) + sizeof(BlockHeader) : size;
        reportFailure(asked, request, "alloc");
        // Let go before notifyFailure so that the host's callback does not run under the pool's
        // lock.
        poolLock.unlock();
        notifyFailure(asked, file, line);
        return nullptr;
    }
    addCurrent(counted);
    if (clear)
    {
        // Clears the requested bytes only; the header lies before pointer and is untouched.
        std::memset(pointer, 0, size);
    }
    if (memoryTracker)
    {
        memoryTracker->logAllocation(pointer, counted);
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY, file, line, "MemPool", "alloc", "%6d bytes (%p) %s(%d) #%d\n", int(counted),
                       pointer, file, line, int(requestNumber));
    }
    return pointer;
}

// Resizes under the pool's lock; on failure the block and every count stay as they were.
void *MemPool::resize(void *pointer, uint32_t size, const Request &request, uint32_t *oldCounted, uint32_t *newCounted)
{
    if (mAlloc)
    {
        // Copied, not referenced, because the reallocation may release the memory it lies in.
        const BlockHeader old = *headerOf(pointer);
        *oldCounted = old.size;
        if (size > UINT32_MAX - sizeof(BlockHeader))
        {
            return nullptr;
        }
        const uint32_t total = size + uint32_t(sizeof(BlockHeader));
        // The type is the one stored with the block. The memoryType given to realloc counts only
        // when its pointer is null.
        const uint32_t type = old.type & memoryTypeMask();
        BlockHeader *header = nullptr;
        if (mRealloc)
        {
            header = static_cast<BlockHeader *>(mRealloc(headerOf(pointer), total, type, request.source));
        }
        else
        {
            // Without a realloc callback the move is done by hand. The new block is drawn before
            // the old one is freed, so a refusal leaves the old one usable.
            header = static_cast<BlockHeader *>(mAlloc(total, type, request.source));
            if (header)
            {
                // Copies the smaller payload. With an old counted size of 108, shrinking to 40
                // copies 40 bytes and growing to 200 copies 100.
                std::memcpy(header + 1, pointer, std::min(old.size - uint32_t(sizeof(BlockHeader)), size));
                mFree(headerOf(pointer), type, request.source);
            }
        }
        if (!header)
        {
            return nullptr;
        }
        *header = {total, old.type};
        *newCounted = total;
        return header + 1;
    }
    if (!mRegion)
    {
        return nullptr;
    }
    *oldCounted = uint32_t(RegionSpace::chunkSize(pointer));
    // The old chunk's size had to be read before this call, which may give the chunk up.
    void *moved = mRegion->realloc(pointer, size);
    if (moved)
    {
        *newCounted = uint32_t(RegionSpace::chunkSize(moved));
    }
    return moved;
}

// Behaves as alloc for a null pointer. The caller must replace its pointer by the result, but keep
// the old one when null comes back. Bytes gained by growing are not cleared here.
void *MemPool::realloc(void *pointer, uint32_t size, const char *file, int line, uint32_t memoryType)
{
    if (!pointer)
    {
        return alloc(size, file, line, memoryType, false, true);
    }
    MemoryTracking *memoryTracker = tracker();
    const bool tracking = (mFlags & ZAVI_MEMPOOL_TRACKING) && memoryTracker;
    LockScope trackerLock(tracking ? memoryTracker->poolLock() : nullptr);
    ZAVI_OS_CRITICALSECTION *crit = lockFor("realloc");
    if (!crit)
    {
        return nullptr;
    }
    LockScope poolLock(crit);

    const Request request(this, file, line);
    uint32_t oldCounted = 0;
    uint32_t newCounted = 0;
    void *moved = resize(pointer, size, request, &oldCounted, &newCounted);
    if (!moved)
    {
        const uint64_t asked = mAlloc ? uint64_t(size) + sizeof(BlockHeader) : size;
        reportFailure(asked, request, "realloc");
        poolLock.unlock();
        notifyFailure(asked, file, line);
        return nullptr;
    }
    // Taking the old size off first keeps the peak from counting both blocks. With 500 in use,
    // going from 108 to 208 passes through 392 to 600, not 708.
    takeCurrent(oldCounted);
    addCurrent(newCounted);
    // The tracker forgets the old block whatever this pool's flag: it ignores blocks it never held.
    if (memoryTracker)
    {
        memoryTracker->logFree(reinterpret_cast<uintptr_t>(pointer), oldCounted);
    }
    if (tracking)
    {
        memoryTracker->logAllocation(moved, newCounted);
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY, file, line, "MemPool", "realloc", "from %6d to %6d bytes %s(%d)\n",
                       int(oldCounted), int(size), file, line);
    }
    return moved;
}

void MemPool::release(void *pointer, const Request &request, uint32_t *counted)
{
    if (mAlloc)
    {
        // The size must be read before mFree, since the header is part of the block being freed.
        BlockHeader *header = headerOf(pointer);
        *counted = header->size;
        // With no free callback the memory is not handed back, yet the caller still takes it off
        // the count.
        if (mFree)
        {
            mFree(header, header->type & memoryTypeMask(), request.source);
        }
        return;
    }
    if (mRegion)
    {
        *counted = uint32_t(RegionSpace::chunkSize(pointer));
        mRegion->free(pointer);
    }
}

void MemPool::free(void *pointer, const char *file, int line, bool track)
{
    if (!pointer)
    {
        return;
    }
    MemoryTracking *memoryTracker = (track && (mFlags & ZAVI_MEMPOOL_TRACKING)) ? tracker() : nullptr;
    LockScope trackerLock(memoryTracker ? memoryTracker->poolLock() : nullptr);
    ZAVI_OS_CRITICALSECTION *crit = lockFor("free");
    if (!crit)
    {
        return;
    }
    LockScope poolLock(crit);

    const Request request(this, file, line);
    uint32_t counted = 0;
    // Only the address is kept past the release: the tracker and the log name the block by it.
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    release(pointer, request, &counted);
    takeCurrent(counted);
    // The tracker's lock has been held since before the release. Otherwise another thread could be
    // given the same address and log it before this entry is removed.
    if (memoryTracker)
    {
        memoryTracker->logFree(address, counted);
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY, file, line, "MemPool", "free", "%6d bytes (0x%llx) %s(%d)\n", int(counted),
                       static_cast<unsigned long long>(address), file, line);
    }
}

// Over-allocates, rounds the address up and stores the raw address just below the result. Such a
// block must go back through freeAligned, because plain free would look for its bookkeeping at the
// wrong place.
void *MemPool::allocAligned(uint32_t size, uint32_t alignment, const char *file, int line, uint32_t memoryType,
                            bool clear)
{
    if (alignment == 0)
    {
        alignment = kDefaultAlignment;
    }
    // Summed in 64 bits so that an oversized request is caught rather than wrapped. Room is
    // included for the worst rounding and the stored address.
    const uint64_t total = uint64_t(size) + alignment + sizeof(void *);
    if (total > UINT32_MAX)
    {
        reportFailure(total, Request(this, file, line), "allocAligned");
        notifyFailure(total, file, line);
        return nullptr;
    }
    uint8_t *raw = static_cast<uint8_t *>(alloc(uint32_t(total), file, line, memoryType, clear, true));
    if (!raw)
    {
        return nullptr;
    }
    // Rounding by division serves any alignment; the raw address sits just below the result.
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
    // With 8-byte pointers, raw 0x1008 and alignment 64, first is 0x1010 and the result 0x1040.
    // The raw address is then stored at 0x1038.
    uint8_t *aligned = raw + ((first + alignment - 1) / alignment * alignment - reinterpret_cast<uintptr_t>(raw));
    // memcpy, since an unusual alignment can leave this slot misaligned for a pointer. alloc has
    // already done any clearing, so the stored address is not wiped.
    std::memcpy(aligned - sizeof(void *), &raw, sizeof(void *));
    return aligned;
}

void *MemPool::callocWalked(uint32_t *size, const char *file, int line, uint32_t memoryType, bool *onLargePages)
{
    const uint32_t largePage = ZAVI_OS_Memory_LargePageSize();
    // With 2 MiB large pages, 3 MiB becomes 4 MiB. A size of 0 pages means the system has none,
    // and the division is skipped.
    const uint64_t rounded = largePage != 0 ? (uint64_t(*size) + largePage - 1) / largePage * largePage : 0;
    *onLargePages = largePage != 0 && *size >= largePage / 2 && rounded + largePage <= UINT32_MAX && onSystemHeap();
    if (!*onLargePages)
    {
        return calloc(*size, file, line, memoryType);
    }
    // Asks for uncleared memory because clearing would touch the pages before the advice below is
    // given.
    void *block = allocAligned(uint32_t(rounded), largePage, file, line, memoryType, false);
    // On failure *size keeps its value while *onLargePages stays true; freeWalked then reaches
    // freeAligned, which ignores null.
    if (block)
    {
        ZAVI_OS_Memory_AdviseLargePages(block, size_t(rounded));
        std::memset(block, 0, size_t(rounded));
        *size = uint32_t(rounded);
    }
    return block;
}

void MemPool::freeAligned(void *pointer, const char *file, int line)
{
    if (!pointer)
    {
        return;
    }
    void *raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t *>(pointer) - sizeof(void *), sizeof(void *));
    free(raw, file, line);
}

void *MemPool::morecore(intptr_t size, void *context)
{
    MemPool *pool = static_cast<MemPool *>(context);
    if (size == 0)
    {
        return pool->mMorecoreTop;
    }
    // The upper limit keeps size plus slack within the 32 bits that alloc takes.
    if (size < 0 || uint64_t(size) > UINT32_MAX - kMorecoreSlack)
    {
        return kRegionGrowthFailed;
    }
    // Growth can happen inside a request that holds this pool's lock. If both pools use the static
    // section, the same thread enters it again here, so that section has to allow nested entry.
    void *block =
        globalPool()->alloc(uint32_t(size) + kMorecoreSlack, __FILE__, __LINE__, pool->mMemoryType, false, true);
    if (!block)
    {
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY | ZAVI_DEBUG_ERROR, __FILE__, __LINE__, "MemPool", "morecore",
                       "could not allocate memory block.\n");
        return kRegionGrowthFailed;
    }
    MorecoreNode *node = static_cast<MorecoreNode *>(globalPool()->calloc(sizeof(MorecoreNode), __FILE__, __LINE__));
    if (!node)
    {
        // Without a link close could not find the block, so it is returned at once.
        globalPool()->free(block, __FILE__, __LINE__);
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY | ZAVI_DEBUG_ERROR, __FILE__, __LINE__, "MemPool", "morecore",
                       "could not allocate memory node.\n");
        return kRegionGrowthFailed;
    }
    node->block = block;
    ring::append(pool->mMorecoreHead, node);
    // Rounds up to 16. A block at 0x2008 starts at 0x2010, and the 8 bytes skipped come out of the
    // slack, so size bytes still fit.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kMorecoreSlack - 1) & ~uintptr_t(kMorecoreSlack - 1);
    pool->mMorecoreTop = reinterpret_cast<uint8_t *>(start) + size;
    return reinterpret_cast<void *>(start);
}

// Must not run while other threads use the pool: it closes it first and changes the mode without
// holding the lock.
ZAVI_RESULT MemPool::init(void *block, uint32_t size, uint32_t flags, uint32_t memoryType)
{
    // Saved before close and the new flags change mFlags, for the failure path.
    const uint32_t previousFlags = mFlags;
    close();
    // A failure leaves the pool closed: callback mode over the default heap, on the static lock.
    auto fail = [&](ZAVI_RESULT result) {
        // Also returns a block that morecore may already have drawn.
        close();
        mFlags = previousFlags & ZAVI_MEMPOOL_TRACKING;
        return ZAVI_TRACE(result);
    };
    if (!ZAVI_ASSERT((flags & ZAVI_MEMPOOL_CUSTOM) == 0))
    {
        return fail(ZAVI_ERR_BAD_PARAMETER);
    }
    // Set before the region is created, because morecore reads mMemoryType from the pool.
    mFlags = flags;
    mMemoryType = memoryType;

    RegionSpace *region = nullptr;
    if (block)
    {
        if (size == 0)
        {
            return fail(ZAVI_ERR_OUT_OF_MEMORY);
        }
        const uintptr_t raw = reinterpret_cast<uintptr_t>(block);
        const uintptr_t start = (raw + kHostBlockAlignment - 1) & ~(kHostBlockAlignment - 1);
        const uintptr_t end = raw + size;
        // 0x400 bytes at 0x1010 give start 0x1100 and end 0x1410, so 0x300 bytes are used. A block
        // that ends before its first aligned address gives length 0.
        const size_t length = start < end ? (end - start) & ~(kHostBlockAlignment - 1) : 0;
        region = RegionSpace::create(reinterpret_cast<void *>(start), length, nullptr, nullptr);
    }
    else
    {
        void *first = morecore(intptr_t(size), this);
        if (first == kRegionGrowthFailed)
        {
            return fail(ZAVI_ERR_OUT_OF_MEMORY);
        }
        // morecore is passed on for later growth, whereas a host block gets no growth function and
        // stays at its size.
        region = RegionSpace::create(first, size, morecore, this);
    }
    if (!region)
    {
        return fail(ZAVI_ERR_OUT_OF_MEMORY);
    }
    mRegion = region;
    mCurrent.store(0, std::memory_order_relaxed);
    mPeak.store(0, std::memory_order_relaxed);
    // Clearing the callbacks is what switches requests over to the region.
    mAlloc = nullptr;
    mRealloc = nullptr;
    mFree = nullptr;

    ZAVI_OS_CRITICALSECTION *crit = nullptr;
    // The last argument asks for the shared static section unless the pool is to own its lock.
    const ZAVI_RESULT result = ZAVI_OS_CriticalSection_Create(&crit, (flags & ZAVI_MEMPOOL_OWN_LOCK) == 0);
    if (result != ZAVI_OK)
    {
        return fail(result);
    }
    mLock.store(crit, std::memory_order_release);
    return ZAVI_OK;
}

// Blocks of a growing region go back to the global pool, so pointers handed out from them are dead
// afterwards. Must not overlap with other requests, as the lock is not taken.
ZAVI_RESULT MemPool::close()
{
    if (MorecoreNode *head = mMorecoreHead)
    {
        MorecoreNode *node = head;
        do
        {
            // Read before the link itself is freed.
            MorecoreNode *next = node->next;
            globalPool()->free(node->block, __FILE__, __LINE__);
            globalPool()->free(node, __FILE__, __LINE__);
            node = next;
        } while (node != head);
    }
    mMorecoreHead = nullptr;
    mMorecoreTop = nullptr;
    mAlloc = defaultAlloc;
    mRealloc = defaultRealloc;
    mFree = defaultFree;
    mRegion = nullptr;
    // The peak is left as it is; a successful init resets it.
    mCurrent.store(0, std::memory_order_relaxed);
    ZAVI_OS_CRITICALSECTION *crit = mLock.exchange(nullptr, std::memory_order_acq_rel);
    // Only an owned lock is freed, since other pools may be using the static one. The flag is
    // therefore tested before it is cleared below.
    if (crit && (mFlags & ZAVI_MEMPOOL_OWN_LOCK))
    {
        ZAVI_OS_CriticalSection_Free(crit, false);
    }
    // Without its own lock any more, a later request shares the static one.
    mFlags &= ~uint32_t(ZAVI_MEMPOOL_CUSTOM | ZAVI_MEMPOOL_OWN_LOCK);
    return ZAVI_OK;
}

} // namespace ZAVI
