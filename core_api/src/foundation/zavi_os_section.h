// zavi_os_section.h: what the platforms' OS layers share: their objects in persistent pool
// memory, and the critical section each builds on its native recursive lock, which also keeps
// its owner's thread id and entry depth so that a thread can ask whether it holds the section.
#ifndef ZAVI_OS_SECTION_H
#define ZAVI_OS_SECTION_H

#include "zavi_debug.h"
#include "zavi_memory.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace ZAVI
{
// Constructs a layer object in persistent pool memory; null when the pool refuses.
template <class T> T *newPersistent()
{
    void *memory = globalPool()->calloc(sizeof(T), __FILE__, __LINE__, ZAVI_MEMORY_PERSISTENT);
    return memory ? new (memory) T() : nullptr;
}

template <class T> void deletePersistent(T *object)
{
    object->~T();
    globalPool()->free(object, __FILE__, __LINE__);
}

// A recursive lock that knows its owner. Native gives lock(), unlock(), tryLock() and a static
// self(), the calling thread's id (never 0) of type Native::ThreadId.
template <class Native> struct OwnedSection
{
    using ThreadId = typename Native::ThreadId;

    Native native;
    std::atomic<ThreadId> owner{0};
    uint32_t depth = 0; // written only by the owner

    void enter()
    {
        native.lock();
        entered();
    }
    void leave()
    {
        if (--depth == 0)
        {
            owner.store(0, std::memory_order_relaxed);
        }
        native.unlock();
    }
    bool tryEnter()
    {
        if (!native.tryLock())
        {
            return false;
        }
        entered();
        return true;
    }
    // Only the owner ever stores its own id, so another thread can never see its id here.
    bool heldByCaller() const { return owner.load(std::memory_order_relaxed) == Native::self(); }

private:
    void entered()
    {
        if (depth++ == 0)
        {
            owner.store(Native::self(), std::memory_order_relaxed);
        }
    }
};

// The bodies of the OS interface's critical-section calls, the same on every platform.
template <class Section> ZAVI_RESULT freeSection(Section *crit, bool memoryless, Section *staticSection)
{
    if (!ZAVI_ASSERT(crit))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (memoryless || crit == staticSection)
    {
        return ZAVI_OK; // the static section outlives every pool
    }
    crit->native.destroy();
    deletePersistent(crit);
    return ZAVI_OK;
}

template <class Section> ZAVI_RESULT enterSection(Section *crit)
{
    if (!ZAVI_ASSERT(crit))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    crit->enter();
    return ZAVI_OK;
}

template <class Section> ZAVI_RESULT leaveSection(Section *crit)
{
    if (!ZAVI_ASSERT(crit))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    crit->leave();
    return ZAVI_OK;
}

template <class Section> ZAVI_RESULT tryEnterSection(Section *crit, bool *entered)
{
    if (!ZAVI_ASSERT(crit) || !ZAVI_ASSERT(entered))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *entered = crit->tryEnter();
    return ZAVI_OK;
}

template <class Section> ZAVI_RESULT sectionIsLocked(Section *crit, bool *locked)
{
    if (!ZAVI_ASSERT(crit) || !ZAVI_ASSERT(locked))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *locked = crit->heldByCaller();
    return ZAVI_OK;
}

} // namespace ZAVI

#endif
