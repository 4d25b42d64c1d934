// zavi_memory.h: memory pools and the owners of pool memory. Every allocation of the library goes
// through a MemPool and names its size, source file and line and a memory type.
#ifndef ZAVI_MEMORY_H
#define ZAVI_MEMORY_H

#include "zavi_types.h"

#include <atomic>
#include <new>
#include <utility>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{
struct RegionSpace;

enum MemPoolFlags : uint32_t
{
    ZAVI_MEMPOOL_CUSTOM = 0x1,   // a fixed-block mode that init refuses
    ZAVI_MEMPOOL_OWN_LOCK = 0x2, // the pool has a lock of its own, else it shares the static one
    ZAVI_MEMPOOL_TRACKING = 0x4, // blocks are reported to the memory tracker
};

class MemPool
{
public:
    // Callback mode over the operating system's heap. Constant, so that the global pool is
    // ready before any initialiser of another file runs.
    constexpr MemPool();

    // Region mode over the host's block, or growing from the global pool when block is null.
    ZAVI_RESULT init(void *block, uint32_t size, uint32_t flags, uint32_t memoryType);
    ZAVI_RESULT close();

    void *alloc(uint32_t size, const char *file, int line, uint32_t memoryType, bool clear, bool track);
    void *calloc(uint32_t size, const char *file, int line, uint32_t memoryType = ZAVI_MEMORY_NORMAL)
    {
        return alloc(size, file, line, memoryType, true, true);
    }
    void *allocUntracked(uint32_t size, const char *file, int line, uint32_t memoryType, bool clear)
    {
        return alloc(size, file, line, memoryType, clear, false);
    }
    void *callocUntracked(uint32_t size, const char *file, int line, uint32_t memoryType = ZAVI_MEMORY_NORMAL)
    {
        return alloc(size, file, line, memoryType, true, false);
    }
    void *realloc(void *pointer, uint32_t size, const char *file, int line, uint32_t memoryType = ZAVI_MEMORY_NORMAL);
    void free(void *pointer, const char *file, int line, bool track = true);
    void freeUntracked(void *pointer, const char *file, int line) { free(pointer, file, line, false); }

    void *allocAligned(uint32_t size, uint32_t alignment, const char *file, int line, uint32_t memoryType, bool clear);
    void *callocAligned(uint32_t size, uint32_t alignment, const char *file, int line, uint32_t memoryType)
    {
        return allocAligned(size, alignment, file, line, memoryType, true);
    }
    void freeAligned(void *pointer, const char *file, int line);

    // A zeroed block for memory that is walked often and all over (the channels, the graph's
    // connections). On the engine's own heap a block of half a large page or more is rounded up
    // to whole large pages, *size growing to match, aligned to them and advised to lie on them
    // before it is first touched, so that a walk needs a few page translations rather than one
    // for every small page; *onLargePages says which it got, for freeWalked. Elsewhere, or where
    // the system has no large pages, a plain zeroed block of *size.
    void *callocWalked(uint32_t *size, const char *file, int line, uint32_t memoryType, bool *onLargePages);
    void freeWalked(void *pointer, bool onLargePages, const char *file, int line)
    {
        onLargePages ? freeAligned(pointer, file, line) : free(pointer, file, line);
    }

    // Growth function of the region allocator: size 0 asks where the last block ends, a negative
    // size fails, otherwise a new block is drawn from the global pool.
    static void *morecore(intptr_t size, void *pool);

    // Bytes handed out now and at most, counted in 64 bits so that they never wrap.
    uint64_t current() const { return mCurrent.load(std::memory_order_relaxed); }
    uint64_t peak() const { return mPeak.load(std::memory_order_relaxed); }
    uint32_t flags() const { return mFlags; }
    // Sets or clears the tracking flag (the Global set-up turns it on for the global pool).
    void setTracking(bool tracking)
    {
        mFlags = tracking ? (mFlags | ZAVI_MEMPOOL_TRACKING) : (mFlags & ~uint32_t(ZAVI_MEMPOOL_TRACKING));
    }
    RegionSpace *region() const { return mRegion; }
    // The pool hands out the operating system's heap through its default callbacks: neither a
    // host's block nor a host's allocator, so that the library may advise the pages it gets.
    bool onSystemHeap() const
    {
        return !mRegion && mAlloc == defaultAlloc && mRealloc == defaultRealloc && mFree == defaultFree;
    }

    // The host's callbacks (ZAVI_Memory_Initialize); null in region mode.
    ZAVI_MEMORY_ALLOC_CALLBACK mAlloc;
    ZAVI_MEMORY_REALLOC_CALLBACK mRealloc;
    ZAVI_MEMORY_FREE_CALLBACK mFree;

    // The default callbacks: the operating system's heap, type and source text ignored.
    static void *ZAVI_CALL defaultAlloc(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source);
    static void *ZAVI_CALL defaultRealloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *source);
    static void ZAVI_CALL defaultFree(void *pointer, ZAVI_MEMORY_TYPE type, const char *source);

private:
    struct MorecoreNode;
    struct Request;

    ZAVI_OS_CRITICALSECTION *lockFor(const char *function);
    void *obtain(uint32_t size, uint32_t memoryType, const Request &request, uint32_t *counted);
    void *resize(void *pointer, uint32_t size, const Request &request, uint32_t *oldCounted, uint32_t *newCounted);
    void release(void *pointer, const Request &request, uint32_t *counted);
    void reportFailure(uint64_t asked, const Request &request, const char *function);
    static void notifyFailure(uint64_t asked, const char *file, int line);
    void addCurrent(uint32_t counted);
    void takeCurrent(uint32_t counted);

    // A pool sets no limit of its own; the failure line shows this as its maximum.
    static constexpr int32_t kMaximum = 0;

    MorecoreNode *mMorecoreHead = nullptr;
    uint32_t mFlags = 0;
    uint32_t mMemoryType = 0;
    std::atomic<uint64_t> mCurrent{0};
    std::atomic<uint64_t> mPeak{0};
    uint8_t *mMorecoreTop = nullptr;
    RegionSpace *mRegion = nullptr;
    // Set once, by init or by the first request; requests of several threads may race to set
    // the static section, which every one of them receives alike.
    std::atomic<ZAVI_OS_CRITICALSECTION *> mLock{nullptr};
    std::atomic<uint32_t> mRequests{0};
};

constexpr MemPool::MemPool() : mAlloc(defaultAlloc), mRealloc(defaultRealloc), mFree(defaultFree) {}

// The global pool, which serves the whole process.
MemPool *globalPool();

} // namespace ZAVI

// The usual requests, from the global pool, with the caller's place filled in.
#define ZAVI_Memory_Alloc(size)            ZAVI::globalPool()->alloc((size), __FILE__, __LINE__, ZAVI_MEMORY_NORMAL, false, true)
#define ZAVI_Memory_Calloc(size)           ZAVI::globalPool()->calloc((size), __FILE__, __LINE__)
#define ZAVI_Memory_CallocType(size, type) ZAVI::globalPool()->calloc((size), __FILE__, __LINE__, (type))
#define ZAVI_Memory_ReAlloc(pointer, size) ZAVI::globalPool()->realloc((pointer), (size), __FILE__, __LINE__)
#define ZAVI_Memory_Free(pointer)          ZAVI::globalPool()->free((pointer), __FILE__, __LINE__)

namespace ZAVI
{
// Constructs an object in pool memory; null when the pool refuses.
template <class T, class... Args> T *poolNew(MemPool *pool, const char *file, int line, Args &&...args)
{
    void *memory = pool->calloc(sizeof(T), file, line);
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void poolDelete(MemPool *pool, T *object, const char *file, int line)
{
    if (object)
    {
        object->~T();
        pool->free(object, file, line);
    }
}

#define ZAVI_NEW(Type, ...) ZAVI::poolNew<Type>(ZAVI::globalPool(), __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define ZAVI_DELETE(object) ZAVI::poolDelete(ZAVI::globalPool(), (object), __FILE__, __LINE__)

// Owns one object in pool memory and deletes it when it goes out of scope, so that a failure
// path is a plain return.
template <class T> class PoolPtr
{
public:
    PoolPtr() = default;
    explicit PoolPtr(T *object, MemPool *pool = globalPool()) : mObject(object), mPool(pool) {}
    PoolPtr(PoolPtr &&other) noexcept : mObject(other.release()), mPool(other.mPool) {}
    PoolPtr &operator=(PoolPtr &&other) noexcept
    {
        if (this != &other)
        {
            reset();
            mPool = other.mPool;
            mObject = other.release();
        }
        return *this;
    }
    PoolPtr(const PoolPtr &) = delete;
    PoolPtr &operator=(const PoolPtr &) = delete;
    ~PoolPtr() { reset(); }

    T *get() const { return mObject; }
    T *operator->() const { return mObject; }
    T &operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    T *release()
    {
        T *object = mObject;
        mObject = nullptr;
        return object;
    }
    void reset(T *object = nullptr)
    {
        poolDelete(mPool, mObject, __FILE__, __LINE__);
        mObject = object;
    }

private:
    T *mObject = nullptr;
    MemPool *mPool = globalPool();
};

// A fixed-size array of trivially copyable elements in pool memory, cleared on allocation.
template <class T> class PoolArray
{
public:
    PoolArray() = default;
    explicit PoolArray(MemPool *pool) : mPool(pool) {}
    PoolArray(PoolArray &&other) noexcept : mData(other.mData), mCount(other.mCount), mPool(other.mPool)
    {
        other.mData = nullptr;
        other.mCount = 0;
    }
    PoolArray &operator=(PoolArray &&other) noexcept
    {
        if (this != &other)
        {
            reset();
            mData = other.mData;
            mCount = other.mCount;
            mPool = other.mPool;
            other.mData = nullptr;
            other.mCount = 0;
        }
        return *this;
    }
    PoolArray(const PoolArray &) = delete;
    PoolArray &operator=(const PoolArray &) = delete;
    ~PoolArray() { reset(); }

    // Replaces the contents by count cleared elements; ZAVI_ERR_OUT_OF_MEMORY when the size does
    // not fit or the pool refuses, leaving the array as it was.
    ZAVI_RESULT allocate(uint64_t count)
    {
        if (count == 0)
        {
            reset();
            return ZAVI_OK;
        }
        if (count > 0xFFFFFFF0ull / sizeof(T))
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        T *data = static_cast<T *>(mPool->calloc(static_cast<uint32_t>(count * sizeof(T)), __FILE__, __LINE__));
        if (!data)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        reset();
        mData = data;
        mCount = static_cast<uint32_t>(count);
        return ZAVI_OK;
    }
    void reset()
    {
        if (mData)
        {
            mPool->free(mData, __FILE__, __LINE__);
        }
        mData = nullptr;
        mCount = 0;
    }

    T *data() const { return mData; }
    uint32_t size() const { return mCount; }
    T &operator[](uint32_t index) const { return mData[index]; }
    T *begin() const { return mData; }
    T *end() const { return mData + mCount; }

private:
    T *mData = nullptr;
    uint32_t mCount = 0;
    MemPool *mPool = globalPool();
};

} // namespace ZAVI

#endif
