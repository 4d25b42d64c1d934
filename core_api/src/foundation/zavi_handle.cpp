#include "zavi_handle.h"

#include "zavi_memory.h"
#include "zavi_os.h"

namespace ZAVI
{
namespace
{
// Handle layout: bit 0 clear (a set bit 0 marks a channel's own handle code, which does not
// come from this table), bits 1..7 the kind (never 0, so no handle is null), bits 8..31 the
// slot index, bits 32..63 the generation.
constexpr uint64_t encode(uint32_t index, uint32_t generation, HandleKind kind)
{
    return (uint64_t(generation) << 32) | (uint64_t(index) << 8) | (uint64_t(kind) << 1);
}
constexpr HandleKind kindOf(uint64_t value) { return HandleKind((value & 0xFF) >> 1); }
// Bit 0 clear and a kind that the table gives out: the handles whose slot may be looked at.
constexpr bool wellFormed(uint64_t value)
{
    return (value & 1) == 0 && kindOf(value) != HandleKind::None && kindOf(value) < HandleKind::Count;
}
constexpr uint64_t stampOf(uint32_t generation, HandleKind kind)
{
    return (uint64_t(generation) << 8) | uint64_t(kind);
}

HandleTable gHandles;
} // namespace

HandleTable &handles() { return gHandles; }

bool HandleTable::grow()
{
    if (mPageCount == kPages)
    {
        return false;
    }
    void *memory =
        globalPool()->callocUntracked(sizeof(Slot) * kSlotsPerPage, __FILE__, __LINE__, ZAVI_MEMORY_PERSISTENT);
    if (!memory)
    {
        return false;
    }
    Slot *page = static_cast<Slot *>(memory);
    const uint32_t first = mPageCount * kSlotsPerPage;
    for (uint32_t i = 0; i < kSlotsPerPage; i++)
    {
        new (&page[i]) Slot{{0}, {nullptr}, {0}, 1, i + 1 < kSlotsPerPage ? first + i + 2 : mFreeHead};
    }
    mPages[mPageCount].store(page, std::memory_order_release);
    mPageCount++;
    mFreeHead = first + 1;
    return true;
}

ZAVI_RESULT HandleTable::add(void *object, HandleKind kind, uintptr_t *handle)
{
    if (!object || kind == HandleKind::None || kind >= HandleKind::Count || !handle)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    uint32_t index = 0;
    uint32_t generation = 0;
    {
        SpinScope scope(mLock);
        if (mFreeHead == 0 && !grow())
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        index = mFreeHead - 1;
        Slot &slot = mPages[index / kSlotsPerPage].load(std::memory_order_relaxed)[index % kSlotsPerPage];
        mFreeHead = slot.nextFree;
        generation = slot.generation;
        slot.object.store(object, std::memory_order_relaxed);
        slot.stamp.store(stampOf(generation, kind), std::memory_order_release);
        mLive.fetch_add(1, std::memory_order_relaxed);
    }
    *handle = static_cast<uintptr_t>(encode(index, generation, kind));
    return ZAVI_OK;
}

HandleTable::Slot *HandleTable::slotOf(uintptr_t handle) const
{
    const uint32_t index = uint32_t(uint64_t(handle) >> 8) & 0xFFFFFF;
    const uint32_t pageIndex = index / kSlotsPerPage;
    if (pageIndex >= kPages)
    {
        return nullptr;
    }
    Slot *page = mPages[pageIndex].load(std::memory_order_acquire);
    return page ? &page[index % kSlotsPerPage] : nullptr;
}

void *HandleTable::find(uintptr_t handle, HandleKind kind) const
{
    const uint64_t value = handle;
    if ((value & 1) != 0 || kindOf(value) != kind || kind == HandleKind::None)
    {
        return nullptr;
    }
    const Slot *slot = slotOf(handle);
    if (!slot)
    {
        return nullptr;
    }
    const uint64_t expected = stampOf(uint32_t(value >> 32), kind);
    if (slot->stamp.load(std::memory_order_acquire) != expected)
    {
        return nullptr;
    }
    void *object = slot->object.load(std::memory_order_acquire);
    // A removal between the two reads would hand out an object that is going away.
    return slot->stamp.load(std::memory_order_acquire) == expected ? object : nullptr;
}

void *HandleTable::pin(uintptr_t handle, HandleKind kind)
{
    // Every well-formed handle of an existing slot is counted, whatever kind was asked for, so
    // that unpin, which knows only the handle, gives back exactly what was taken.
    const uint64_t value = handle;
    Slot *slot = wellFormed(value) ? slotOf(handle) : nullptr;
    if (!slot)
    {
        return nullptr;
    }
    // The pin is counted before the stamp is read, and a removal clears the stamp before it
    // reads the count (both sequentially consistent): either this sees the handle gone, or the
    // removal sees the pin and waits for it.
    slot->pins.fetch_add(1);
    void *object = slot->object.load();
    return kind != HandleKind::None && slot->stamp.load() == stampOf(uint32_t(value >> 32), kind) ? object : nullptr;
}

void HandleTable::unpin(uintptr_t handle)
{
    Slot *slot = wellFormed(handle) ? slotOf(handle) : nullptr;
    if (slot)
    {
        slot->pins.fetch_sub(1);
    }
}

void HandleTable::awaitPins(const Slot *slot)
{
    while (slot && slot->pins.load() != 0)
    {
        ZAVI_OS_Time_Sleep(0);
    }
}

void HandleTable::awaitPins(uintptr_t handle) const { awaitPins(wellFormed(handle) ? slotOf(handle) : nullptr); }

void HandleTable::remove(uintptr_t handle)
{
    const uint64_t value = handle;
    const HandleKind kind = kindOf(value);
    // A free slot's stamp is 0, which a handle of kind None and generation 0 would match:
    // removing it would put the free slot on the free list a second time.
    if (!wellFormed(value))
    {
        return;
    }
    const uint32_t index = uint32_t(value >> 8) & 0xFFFFFF;
    const uint32_t generation = uint32_t(value >> 32);
    Slot *removed = nullptr;
    {
        SpinScope scope(mLock);
        Slot *slot = index / kSlotsPerPage < mPageCount ? slotOf(handle) : nullptr;
        if (slot && slot->stamp.load(std::memory_order_relaxed) == stampOf(generation, kind))
        {
            slot->stamp.store(0);
            slot->object.store(nullptr, std::memory_order_release);
            // Generation 0 is never given out, so a wrapped counter cannot revive a handle of
            // the first round.
            slot->generation = generation + 1 == 0 ? 1 : generation + 1;
            slot->nextFree = mFreeHead;
            mFreeHead = index + 1;
            mLive.fetch_sub(1, std::memory_order_relaxed);
            removed = slot;
        }
    }
    // A pin taken before the stamp went may still read the object: the caller frees it only
    // after this returns. A pin of the slot's next handle, or one that found this handle gone,
    // only makes the wait a little longer.
    awaitPins(removed);
}

void HandleTable::release()
{
    SpinScope scope(mLock);
    for (uint32_t i = 0; i < mPageCount; i++)
    {
        globalPool()->freeUntracked(mPages[i].load(std::memory_order_relaxed), __FILE__, __LINE__);
        mPages[i].store(nullptr, std::memory_order_relaxed);
    }
    mPageCount = 0;
    mFreeHead = 0;
    mLive.store(0, std::memory_order_relaxed);
}

} // namespace ZAVI
