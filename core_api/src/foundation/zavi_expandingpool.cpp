#include "zavi_expandingpool.h"

#include "zavi_list.h"
#include "zavi_lock.h"
#include "zavi_memory.h"

#include <algorithm>

namespace ZAVI
{
// A block, in one allocation: this header, the link array, the pointer array and the objects,
// each part starting at a multiple of the alignment.
struct ExpandingPoolCore::Block
{
    Block *next;
    Block *prev;
    void *raw;
    bool onLargePages; // raw came aligned to them (MemPool::callocWalked)
    uint32_t count;
    uint32_t inUse;
    Link *links;
    void **objects;
    uint8_t *objectStart;
    uint32_t slot;
};

namespace
{
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
} // namespace

ExpandingPoolCore::ExpandingPoolCore(const Hooks &hooks) : mHooks(hooks)
{
    mFree.next = mFree.prev = &mFree;
    mUsed.next = mUsed.prev = &mUsed;
}

ZAVI_RESULT ExpandingPoolCore::init(SystemI *system, int32_t initialCount, int32_t growCount,
                                    ZAVI_OS_CRITICALSECTION *lock, int32_t alignment, bool freeEmptyBlocks)
{
    if (initialCount < 0 || growCount < 0 || alignment < 1 || (alignment & (alignment - 1)) != 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    close();
    mSystem = system;
    mInitialCount = uint32_t(initialCount);
    mGrowCount = uint32_t(growCount);
    mLock = lock;
    mAlignment = uint32_t(alignment);
    mFreeEmptyBlocks = freeEmptyBlocks;
    return ZAVI_OK;
}

ZAVI_RESULT ExpandingPoolCore::getNumUsed(uint32_t *used) const
{
    if (!used)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *used = mInUse;
    return ZAVI_OK;
}

ZAVI_RESULT ExpandingPoolCore::grow()
{
    uint32_t count = mBlocks ? mGrowCount : mInitialCount;
    const uint64_t alignment = mAlignment > mHooks.objectAlignment ? mAlignment : mHooks.objectAlignment;
    const uint64_t slot = roundUp(mHooks.objectSize, alignment);
    const uint64_t headerBytes = roundUp(sizeof(Block), alignment);
    // The bytes of a block's link and pointer arrays and of the whole block, for a count of objects.
    struct Layout
    {
        uint64_t links;
        uint64_t pointers;
        uint64_t total;
    };
    const auto layoutFor = [&](uint64_t objects) {
        const uint64_t links = roundUp(objects * sizeof(Link), alignment);
        const uint64_t pointers = roundUp(objects * sizeof(void *), alignment);
        return Layout{links, pointers, headerBytes + links + pointers + objects * slot + alignment};
    };
    Layout layout = layoutFor(count);
    const uint64_t total = layout.total;
    if (count == 0 || total > UINT32_MAX)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // A big block goes on large pages, as the walks over the graph read its objects all over;
    // the room it was rounded up to holds more of them.
    uint32_t room = uint32_t(total);
    bool onLargePages = false;
    void *raw = globalPool()->callocWalked(&room, __FILE__, __LINE__, ZAVI_MEMORY_PERSISTENT, &onLargePages);
    if (!raw)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // Each object more takes its slot, link and pointer, and the two arrays round up once more.
    if (room > total + 2 * alignment)
    {
        const uint64_t more = (room - total - 2 * alignment) / (slot + sizeof(Link) + sizeof(void *));
        count = uint32_t(std::min<uint64_t>(count + more, UINT32_MAX));
        layout = layoutFor(count);
        ZAVI_ASSERT(layout.total <= room);
    }
    uint8_t *start = static_cast<uint8_t *>(raw) +
                     (roundUp(reinterpret_cast<uintptr_t>(raw), alignment) - reinterpret_cast<uintptr_t>(raw));
    Block *block = reinterpret_cast<Block *>(start);
    block->raw = raw;
    block->onLargePages = onLargePages;
    block->count = count;
    block->inUse = 0;
    block->links = reinterpret_cast<Link *>(start + headerBytes);
    block->objects = reinterpret_cast<void **>(start + headerBytes + layout.links);
    block->objectStart = start + headerBytes + layout.links + layout.pointers;
    block->slot = uint32_t(slot);
    ring::append(mBlocks, block);
    for (uint32_t i = 0; i < count; i++)
    {
        void *object = block->objectStart + uint64_t(i) * slot;
        block->objects[i] = object;
        block->links[i].object = nullptr;
        ring::linkBefore(&mFree, &block->links[i]);
        mHooks.construct(object);
        mHooks.ready(object, mSystem);
    }
    mTotal += count;
    return ZAVI_OK;
}

ExpandingPoolCore::Block *ExpandingPoolCore::blockOfLink(const Link *link) const
{
    Block *block = mBlocks;
    if (!block)
    {
        return nullptr;
    }
    do
    {
        if (link >= block->links && link < block->links + block->count)
        {
            return block;
        }
        block = block->next;
    } while (block != mBlocks);
    return nullptr;
}

// The block whose objects include the address, with the object's index; null when the address
// is not the start of one of the pool's objects.
ExpandingPoolCore::Block *ExpandingPoolCore::blockOfObject(const void *object, uint32_t *index) const
{
    Block *block = mBlocks;
    if (!block)
    {
        return nullptr;
    }
    const uint8_t *address = static_cast<const uint8_t *>(object);
    do
    {
        if (address >= block->objectStart && address < block->objectStart + uint64_t(block->count) * block->slot)
        {
            const uint64_t offset = uint64_t(address - block->objectStart);
            if (offset % block->slot != 0)
            {
                return nullptr;
            }
            *index = uint32_t(offset / block->slot);
            return block;
        }
        block = block->next;
    } while (block != mBlocks);
    return nullptr;
}

ZAVI_RESULT ExpandingPoolCore::allocObject(void **object, bool takeLock)
{
    LockScope lock(takeLock ? mLock : nullptr);
    if (!mSystem)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (!object)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mFree.next == &mFree)
    {
        ZAVI_CHECK(grow());
    }
    Link *link = mFree.next;
    Block *block = blockOfLink(link);
    if (!block)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_HANDLE);
    }
    void *found = block->objects[link - block->links];
    if (!found)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_CHECK(mHooks.ready(found, mSystem));
    ring::unlink(link);
    ring::linkBefore(&mUsed, link);
    link->object = found;
    *object = found;
    block->inUse++;
    mInUse++;
    return ZAVI_OK;
}

ZAVI_RESULT ExpandingPoolCore::freeObject(void *object, bool takeLock)
{
    if (!object)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(takeLock && mSystem ? mLock : nullptr);
    uint32_t index = 0;
    Block *block = blockOfObject(object, &index);
    if (!block || !block->links[index].object)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_HANDLE);
    }
    ZAVI_CHECK(mHooks.release(object));
    Link *link = &block->links[index];
    block->inUse--;
    mInUse--;
    ring::unlink(link);
    link->object = nullptr;
    ring::linkBefore(&mFree, link);
    if (block->inUse == 0 && mFreeEmptyBlocks)
    {
        freeBlock(block);
    }
    return ZAVI_OK;
}

void ExpandingPoolCore::freeBlock(Block *block)
{
    for (uint32_t i = 0; i < block->count; i++)
    {
        ring::unlink(&block->links[i]);
    }
    ring::remove(mBlocks, block);
    mTotal -= block->count;
    mInUse -= block->inUse;
    globalPool()->freeWalked(block->raw, block->onLargePages, __FILE__, __LINE__);
}

ZAVI_RESULT ExpandingPoolCore::close()
{
    while (mBlocks)
    {
        freeBlock(mBlocks);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
