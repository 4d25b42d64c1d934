// zavi_handle.h: the handles that hosts hold for sounds, units, connections, groups and the other
// objects. A handle is not an address: it names a slot of one process-wide table and the slot's
// generation, so that a released, stale or foreign handle is recognised in constant time without
// reading the memory of the object it once named.
#ifndef ZAVI_HANDLE_H
#define ZAVI_HANDLE_H

#include "zavi_lock.h"
#include "zavi_types.h"

#include <atomic>

namespace ZAVI
{
// The kind of object a handle names; a handle of one kind never validates as another.
enum class HandleKind : uint8_t
{
    None = 0,
    Sound,
    SoundGroup,
    DSP,
    DSPConnection,
    ChannelGroup,
    Geometry,
    Polygon,
    Reverb3D,
    SyncPoint,
    Count
};

class HandleTable
{
public:
    // Gives the object a new handle; ZAVI_ERR_OUT_OF_MEMORY when the table cannot grow.
    ZAVI_RESULT add(void *object, HandleKind kind, uintptr_t *handle);
    // The object that a live handle of this kind names, else null. Never touches the object.
    void *find(uintptr_t handle, HandleKind kind) const;
    // As find, and the object stays until unpin: a removal of the handle returns only once every
    // pin of it has gone. For steps that neither block nor call out, so that no pin waits on
    // what the remover holds.
    void *pin(uintptr_t handle, HandleKind kind);
    // Gives back a pin that pin took (its handle, whether it found the object or not).
    void unpin(uintptr_t handle);
    // Returns once no pin of the handle's slot is held, the handle staying live: for an owner that
    // has marked its object going (a mark that every pin holder reads after its pin) and must know
    // that no unlocked caller reads the object any more before it rewrites it.
    void awaitPins(uintptr_t handle) const;
    // Ends the handle: every later find of it gives null, and its slot may serve a new object
    // with a new generation. Returns once no pin holds the object. Removing a handle that is not
    // live does nothing.
    void remove(uintptr_t handle);
    // The number of live handles.
    uint32_t live() const { return mLive.load(std::memory_order_relaxed); }
    // Frees the slot pages; only at unload, when no handle is live any more.
    void release();

    template <class T> T *find(const void *handle, HandleKind kind) const
    {
        return static_cast<T *>(find(reinterpret_cast<uintptr_t>(handle), kind));
    }

private:
    struct Slot
    {
        std::atomic<uint64_t> stamp; // generation << 8 | kind while live, 0 while free
        std::atomic<void *> object;
        std::atomic<uint32_t> pins; // callers between pin and unpin
        uint32_t generation;        // of the next handle that this slot gives out
        uint32_t nextFree;          // index + 1 of the next free slot, 0 at the end
    };
    static constexpr uint32_t kSlotsPerPage = 4096;
    static constexpr uint32_t kPages = 4096;

    bool grow();
    Slot *slotOf(uintptr_t handle) const;
    // Returns once the slot (if any) has no pin.
    static void awaitPins(const Slot *slot);

    std::atomic<Slot *> mPages[kPages] = {};
    uint32_t mPageCount = 0;
    uint32_t mFreeHead = 0; // index + 1 of the first free slot
    std::atomic<uint32_t> mLive{0};
    SpinLock mLock; // the free list, the page count and the slots' generations
};

// The process-wide table.
HandleTable &handles();

// A pin of the process-wide table for a scope, or for what a scope holds: empty until it takes a
// handle's pin, which it gives back when it takes another, is reset or ends.
class HandlePin
{
public:
    HandlePin() = default;
    HandlePin(const void *handle, HandleKind kind) { take<void>(handle, kind); }
    ~HandlePin() { reset(); }
    HandlePin(const HandlePin &) = delete;
    HandlePin &operator=(const HandlePin &) = delete;

    // Pins the handle (see HandleTable::pin): its live object of the kind, else null, the pin
    // being held either way.
    template <class T> T *take(const void *handle, HandleKind kind)
    {
        reset();
        mHandle = reinterpret_cast<uintptr_t>(handle);
        mObject = handles().pin(mHandle, kind);
        return static_cast<T *>(mObject);
    }
    template <class T> T *get() const { return static_cast<T *>(mObject); }
    // Gives the pin back before the scope ends.
    void reset()
    {
        if (mHandle)
        {
            handles().unpin(mHandle);
            mHandle = 0;
            mObject = nullptr;
        }
    }

private:
    uintptr_t mHandle = 0;
    void *mObject = nullptr;
};

} // namespace ZAVI

#endif
