// zavi_memtrack.h: charges every tracked block of a tracking pool to an owner (a system, a DSP
// unit, a sound, or none), so that a host can see which object holds which memory.
#ifndef ZAVI_MEMTRACK_H
#define ZAVI_MEMTRACK_H

#include "zavi_freelist.h"
#include "zavi_map.h"

#include <atomic>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{
// The owner "none" given to blocks that nobody is charged for.
constexpr uint64_t kNoOwner = ~uint64_t(0);

// What the tracker knows of the calling thread.
struct TrackingContext
{
    uint64_t owner;        // 0 = no owner named
    uint64_t defaultOwner; // the thread's system, or kNoOwner
    bool resolve;          // owner is a block, and the owner of that block is meant
};

class MemoryTracking
{
public:
    constexpr MemoryTracking() = default;
    MemoryTracking(const MemoryTracking &) = delete;
    MemoryTracking &operator=(const MemoryTracking &) = delete;

    // Creates the lock; by the first system.
    ZAVI_RESULT init();
    // Readies the record stores and starts tracking; once, by the first system that asks.
    ZAVI_RESULT enable();
    // Stops tracking, forgets every record and frees the lock; by the last system.
    void release();

    bool enabled() const { return mEnabled.load(std::memory_order_acquire); }
    // The lock a pool takes around a tracked request, before its own; null when not tracking.
    ZAVI_OS_CRITICALSECTION *poolLock() const { return enabled() ? mLock : nullptr; }

    // Saves the calling thread's context into previous and names a new owner; the caller
    // restores the saved context with the same call.
    static void setThreadOwner(TrackingContext *previous, uint64_t owner, bool resolve);
    // Sets the calling thread's default owner (0 means none); returns the previous one.
    static uint64_t setThreadDefaultOwner(uint64_t owner);
    // The owner that a block allocated now on this thread is charged to.
    uint64_t currentOwner();

    void logAllocation(const void *block, uint32_t size);
    // By the block's address, as the block may be gone already.
    void logFree(uintptr_t block, uint32_t size);

    // The totals in their signed 32-bit form, which shows a count past its range as the largest
    // value; they are counted in 64 bits.
    int32_t currentTotal() const { return saturatedInt32(mCurrent); }
    int32_t peakTotal() const { return saturatedInt32(mPeak); }
    // Bytes charged to an owner now; 0 when it holds nothing.
    int32_t ownerTotal(uint64_t owner);
    // The owner a block is charged to, or 0 when the block is not tracked.
    uint64_t ownerOf(const void *block);

private:
    struct Record;
    struct List
    {
        uint64_t mOwner;
        int64_t mSize; // sum of the records' sizes
        Record *mHead; // circular list of the records, null when empty
    };
    struct Record
    {
        Record *next;
        Record *prev;
        List *list;
        uint64_t block;
        uint32_t size;
    };

    List *findList(uint64_t owner, bool create);
    void freeListIfEmpty(List *list);
    static void link(List *list, Record *record);
    static void unlink(List *list, Record *record);
    uint64_t resolveOwner(const TrackingContext &context);
    void clear();

    ZAVI_OS_CRITICALSECTION *mLock = nullptr;
    std::atomic<bool> mEnabled{false};
    HashMap<uint64_t, Record *, false> mBlocks;
    HashMap<uint64_t, List *, false> mOwners;
    FreeList<Record> mRecords;
    FreeList<List> mLists;
    int64_t mCurrent = 0;
    int64_t mPeak = 0;
};

// The process-wide tracker, constructed at load.
MemoryTracking *memoryTracker();

// What the tracker knows of the calling thread. It is read and set inline, as the mixer names each
// unit the owner for its run, thousands of times a second; constant-initialised, so that a read
// from another file goes straight to the thread's copy.
extern thread_local constinit TrackingContext tTrackingContext;

inline void MemoryTracking::setThreadOwner(TrackingContext *previous, uint64_t owner, bool resolve)
{
    *previous = tTrackingContext;
    tTrackingContext.owner = owner;
    tTrackingContext.resolve = resolve;
}

// Names an owner for the calling thread for the length of a scope; the thread's default owner
// stays as it is.
class TrackingOwnerScope
{
public:
    TrackingOwnerScope(uint64_t owner, bool resolve)
        : mOwner(tTrackingContext.owner), mResolve(tTrackingContext.resolve)
    {
        tTrackingContext.owner = owner;
        tTrackingContext.resolve = resolve;
    }
    ~TrackingOwnerScope()
    {
        tTrackingContext.owner = mOwner;
        tTrackingContext.resolve = mResolve;
    }
    TrackingOwnerScope(const TrackingOwnerScope &) = delete;
    TrackingOwnerScope &operator=(const TrackingOwnerScope &) = delete;

private:
    uint64_t mOwner;
    bool mResolve;
};

} // namespace ZAVI

#endif
