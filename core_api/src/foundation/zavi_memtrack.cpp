#include "zavi_memtrack.h"

#include "zavi_debug.h"
#include "zavi_list.h"
#include "zavi_lock.h"

namespace ZAVI
{
namespace
{
constinit MemoryTracking gTracker;

constexpr uint32_t kFirstRecords = 512;
constexpr uint32_t kMoreRecords = 64;
constexpr uint32_t kFirstLists = 128;
constexpr uint32_t kMoreLists = 16;

uint64_t keyOf(const void *block) { return uint64_t(reinterpret_cast<uintptr_t>(block)); }
} // namespace

MemoryTracking *memoryTracker() { return &gTracker; }

thread_local constinit TrackingContext tTrackingContext = {0, kNoOwner, false};

ZAVI_RESULT MemoryTracking::init()
{
    if (!mLock)
    {
        ZAVI_CHECK(ZAVI_OS_CriticalSection_Create(&mLock, false));
    }
    return ZAVI_OK;
}

ZAVI_RESULT MemoryTracking::enable()
{
    ZAVI_CHECK(init());
    LockScope lock(mLock);
    if (enabled())
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mRecords.grow(kFirstRecords));
    mRecords.setGrowCount(kMoreRecords);
    ZAVI_CHECK(mLists.grow(kFirstLists));
    mLists.setGrowCount(kMoreLists);
    mEnabled.store(true, std::memory_order_release);
    return ZAVI_OK;
}

void MemoryTracking::release()
{
    if (!mLock)
    {
        return;
    }
    {
        LockScope lock(mLock);
        mEnabled.store(false, std::memory_order_release);
        clear();
    }
    ZAVI_OS_CriticalSection_Free(mLock, false);
    mLock = nullptr;
}

void MemoryTracking::clear()
{
    mBlocks.clear();
    mOwners.clear();
    mRecords.release();
    mLists.release();
    mCurrent = 0;
    mPeak = 0;
}

uint64_t MemoryTracking::setThreadDefaultOwner(uint64_t owner)
{
    const uint64_t previous = tTrackingContext.defaultOwner;
    tTrackingContext.defaultOwner = owner ? owner : kNoOwner;
    return previous;
}

// Under the lock.
uint64_t MemoryTracking::resolveOwner(const TrackingContext &context)
{
    uint64_t owner = context.owner;
    if (context.resolve)
    {
        owner = context.defaultOwner;
        if (enabled())
        {
            Record *const *record = mBlocks.find(context.owner);
            owner = record ? (*record)->list->mOwner : 0;
        }
    }
    return owner ? owner : context.defaultOwner;
}

uint64_t MemoryTracking::currentOwner()
{
    LockScope lock(mLock);
    return resolveOwner(tTrackingContext);
}

void MemoryTracking::link(List *list, Record *record)
{
    record->list = list;
    ring::append(list->mHead, record);
}

void MemoryTracking::unlink(List *list, Record *record)
{
    ring::remove(list->mHead, record);
    record->next = record->prev = nullptr;
}

MemoryTracking::List *MemoryTracking::findList(uint64_t owner, bool create)
{
    if (List **found = mOwners.find(owner))
    {
        return *found;
    }
    if (!create)
    {
        return nullptr;
    }
    List *list = mLists.take();
    if (!list)
    {
        return nullptr;
    }
    *list = {owner, 0, nullptr};
    const ZAVI_RESULT result = mOwners.insert(owner, list);
    if (!ZAVI_ASSERT(result == ZAVI_OK))
    {
        mLists.giveBack(list);
        return nullptr;
    }
    return list;
}

void MemoryTracking::freeListIfEmpty(List *list)
{
    if (list->mHead)
    {
        return;
    }
    ZAVI_ASSERT(list->mSize == 0);
    mOwners.remove(list->mOwner);
    mLists.giveBack(list);
}

void MemoryTracking::logAllocation(const void *block, uint32_t size)
{
    if (!enabled())
    {
        return;
    }
    LockScope lock(mLock);
    List *allocationList = findList(resolveOwner(tTrackingContext), true);
    if (!allocationList)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "MemoryTracking", "logAllocation", "Failed to create allocation list.\n");
        ZAVI_ASSERT(allocationList);
        return;
    }
    Record *record = mRecords.take();
    if (!record)
    {
        ZAVI_ASSERT(record);
        freeListIfEmpty(allocationList);
        return;
    }
    *record = {nullptr, nullptr, nullptr, keyOf(block), size};
    const ZAVI_RESULT result = mBlocks.insert(keyOf(block), record);
    if (!ZAVI_ASSERT(result == ZAVI_OK))
    {
        mRecords.giveBack(record);
        freeListIfEmpty(allocationList);
        return;
    }
    link(allocationList, record);
    allocationList->mSize += size;
    mCurrent += size;
    if (mCurrent > mPeak)
    {
        mPeak = mCurrent;
    }
}

void MemoryTracking::logFree(uintptr_t block, uint32_t size)
{
    if (!enabled())
    {
        return;
    }
    LockScope lock(mLock);
    const uint64_t key = uint64_t(block);
    Record **found = mBlocks.find(key);
    if (found && (*found)->size == size)
    {
        Record *record = *found;
        List *list = record->list;
        ZAVI_ASSERT(list->mSize >= int64_t(size));
        list->mSize -= size;
        unlink(list, record);
        freeListIfEmpty(list);
        mBlocks.remove(key);
        mRecords.giveBack(record);
        mCurrent -= size;
    }

    // A freed owner's blocks pass to whoever frees it, or to none when it frees itself.
    List *owned = findList(key, false);
    if (!owned)
    {
        return;
    }
    uint64_t heir = resolveOwner(tTrackingContext);
    if (heir == key)
    {
        heir = kNoOwner;
    }
    List *target = findList(heir, true);
    if (!target)
    {
        return;
    }
    while (Record *record = owned->mHead)
    {
        unlink(owned, record);
        owned->mSize -= record->size;
        link(target, record);
        target->mSize += record->size;
    }
    freeListIfEmpty(owned);
}

int32_t MemoryTracking::ownerTotal(uint64_t owner)
{
    LockScope lock(mLock);
    List *list = findList(owner, false);
    return list ? saturatedInt32(list->mSize) : 0;
}

uint64_t MemoryTracking::ownerOf(const void *block)
{
    LockScope lock(mLock);
    Record **found = mBlocks.find(keyOf(block));
    return found ? (*found)->list->mOwner : 0;
}

} // namespace ZAVI
