// zavi_freelist.h: records handed out and taken back without freeing, from chunks of the global
// pool that are freed only all together.
#ifndef ZAVI_FREELIST_H
#define ZAVI_FREELIST_H

#include "zavi_memory.h"

#include <type_traits>

namespace ZAVI
{
template <class T> class FreeList
{
    static_assert(std::is_trivially_destructible_v<T>, "records are never destroyed one by one");

public:
    constexpr FreeList() = default;
    ~FreeList() { release(); }
    FreeList(const FreeList &) = delete;
    FreeList &operator=(const FreeList &) = delete;

    void setGrowCount(uint32_t count) { mGrowCount = count; }
    // True when no record is free: the next take grows the list.
    bool empty() const { return mFree == nullptr; }

    // Adds a chunk of count records to the free list, in address order.
    ZAVI_RESULT grow(uint32_t count)
    {
        if (count == 0 || count > (UINT32_MAX - sizeof(Chunk)) / sizeof(Slot))
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        Chunk *chunk = static_cast<Chunk *>(
            globalPool()->callocUntracked(uint32_t(sizeof(Chunk) + count * sizeof(Slot)), __FILE__, __LINE__));
        if (!chunk)
        {
            ZAVI_ASSERT(chunk);
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        chunk->next = mChunks;
        mChunks = chunk;
        Slot *slots = reinterpret_cast<Slot *>(chunk + 1);
        for (uint32_t i = 0; i + 1 < count; i++)
        {
            slots[i].next = &slots[i + 1];
        }
        slots[count - 1].next = mFree;
        mFree = slots;
        return ZAVI_OK;
    }

    // A record, value-initialised; null when the list is empty and cannot grow.
    T *take()
    {
        if (!mFree && grow(mGrowCount) != ZAVI_OK)
        {
            return nullptr;
        }
        Slot *slot = mFree;
        mFree = slot->next;
        return new (slot->record) T();
    }

    void giveBack(T *record)
    {
        Slot *slot = reinterpret_cast<Slot *>(record);
        slot->next = mFree;
        mFree = slot;
    }

    // Frees every chunk; records still out become invalid.
    void release()
    {
        while (Chunk *chunk = mChunks)
        {
            mChunks = chunk->next;
            globalPool()->freeUntracked(chunk, __FILE__, __LINE__);
        }
        mFree = nullptr;
    }

private:
    // Pool blocks are 8-aligned, so records are too.
    struct Chunk
    {
        Chunk *next;
    };
    static_assert(alignof(T) <= alignof(Chunk), "records need no more than 8-byte alignment");
    union Slot
    {
        Slot *next;
        alignas(T) unsigned char record[sizeof(T)];
    };

    Chunk *mChunks = nullptr;
    Slot *mFree = nullptr;
    uint32_t mGrowCount = 16;
};

} // namespace ZAVI

#endif
