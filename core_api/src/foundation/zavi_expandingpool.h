// zavi_expandingpool.h: objects made in place in large blocks of the global pool, handed out and
// taken back through a free list. The pool grows by whole blocks and may return a block whose
// objects are all free. Each block keeps a link entry and an address per object, so that an
// object's entry is found by arithmetic and a foreign address is recognised.
#ifndef ZAVI_EXPANDINGPOOL_H
#define ZAVI_EXPANDINGPOOL_H

#include "zavi_types.h"

#include <new>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{
class SystemI;

class ExpandingPoolCore
{
public:
    ExpandingPoolCore(const ExpandingPoolCore &) = delete;
    ExpandingPoolCore &operator=(const ExpandingPoolCore &) = delete;

    // lock may be null: the pool then serves one thread, or callers that lock themselves.
    ZAVI_RESULT init(SystemI *system, int32_t initialCount, int32_t growCount, ZAVI_OS_CRITICALSECTION *lock,
                     int32_t alignment, bool freeEmptyBlocks);
    // Releases every block; the objects are not released (their owner does that first).
    ZAVI_RESULT close();
    ZAVI_RESULT getNumUsed(uint32_t *used) const;
    uint32_t total() const { return mTotal; }

protected:
    // What the typed pool does with its objects: construct in place once, ready again for each
    // hand-out, release when taken back.
    struct Hooks
    {
        uint32_t objectSize;
        uint32_t objectAlignment;
        void (*construct)(void *object);
        ZAVI_RESULT (*ready)(void *object, SystemI *system);
        ZAVI_RESULT (*release)(void *object);
    };
    explicit ExpandingPoolCore(const Hooks &hooks);
    ~ExpandingPoolCore() { close(); }

    ZAVI_RESULT allocObject(void **object, bool takeLock);
    ZAVI_RESULT freeObject(void *object, bool takeLock);

private:
    struct Link
    {
        Link *next;
        Link *prev;
        void *object; // while handed out, else null
    };
    struct Block;

    ZAVI_RESULT grow();
    Block *blockOfLink(const Link *link) const;
    Block *blockOfObject(const void *object, uint32_t *index) const;
    void freeBlock(Block *block);

    Hooks mHooks;
    SystemI *mSystem = nullptr;
    Block *mBlocks = nullptr; // first block of a circular list
    uint32_t mTotal = 0;
    uint32_t mInUse = 0;
    ZAVI_OS_CRITICALSECTION *mLock = nullptr;
    uint32_t mAlignment = 1;
    uint32_t mInitialCount = 0;
    uint32_t mGrowCount = 0;
    bool mFreeEmptyBlocks = false;
    Link mFree;
    Link mUsed;
};

// T provides ZAVI_RESULT poolReady(SystemI *) and ZAVI_RESULT poolRelease().
template <class T> class ExpandingPool : public ExpandingPoolCore
{
public:
    ExpandingPool() : ExpandingPoolCore(kHooks) {}

    ZAVI_RESULT alloc(T **object, bool takeLock) { return allocObject(reinterpret_cast<void **>(object), takeLock); }
    ZAVI_RESULT free(T *object, bool takeLock) { return freeObject(object, takeLock); }

private:
    static constexpr Hooks kHooks = {
        sizeof(T), alignof(T), [](void *object) { new (object) T(); },
        [](void *object, SystemI *system) { return static_cast<T *>(object)->poolReady(system); },
        [](void *object) { return static_cast<T *>(object)->poolRelease(); }};
};

} // namespace ZAVI

#endif
