// zavi_lock.h: holding a critical section for a scope.
#ifndef ZAVI_LOCK_H
#define ZAVI_LOCK_H

#include "zavi_os.h"

#include <atomic>

namespace ZAVI
{
// Enters the section at construction and leaves it at the end of the scope; a null section is
// no lock at all (locks that are created later, such as a system's before init).
class LockScope
{
public:
    explicit LockScope(ZAVI_OS_CRITICALSECTION *crit) : mCrit(crit)
    {
        if (mCrit)
        {
            ZAVI_OS_CriticalSection_Enter(mCrit);
        }
    }
    ~LockScope() { unlock(); }
    LockScope(const LockScope &) = delete;
    LockScope &operator=(const LockScope &) = delete;

    // Leaves early; the destructor then does nothing.
    void unlock()
    {
        if (mCrit)
        {
            ZAVI_OS_CriticalSection_Leave(mCrit);
            mCrit = nullptr;
        }
    }

private:
    ZAVI_OS_CRITICALSECTION *mCrit;
};

// Owns a critical section made with ZAVI_OS_CriticalSection_Create.
class CriticalSection
{
public:
    CriticalSection() = default;
    ~CriticalSection() { free(); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

    ZAVI_RESULT create()
    {
        ZAVI_OS_CRITICALSECTION *crit = nullptr;
        ZAVI_CHECK(ZAVI_OS_CriticalSection_Create(&crit, false));
        free();
        mCrit = crit;
        return ZAVI_OK;
    }
    void free()
    {
        if (mCrit)
        {
            ZAVI_OS_CriticalSection_Free(mCrit, false);
            mCrit = nullptr;
        }
    }
    ZAVI_OS_CRITICALSECTION *get() const { return mCrit; }
    // Hands the section to a new owner, which frees it.
    ZAVI_OS_CRITICALSECTION *release()
    {
        ZAVI_OS_CRITICALSECTION *crit = mCrit;
        mCrit = nullptr;
        return crit;
    }

private:
    ZAVI_OS_CRITICALSECTION *mCrit = nullptr;
};

// The section in slot, made by the first caller that needs it, for process-wide state that is
// used on many threads with or without a system. Null when none could be made. The section
// lives as long as the library.
inline ZAVI_OS_CRITICALSECTION *sharedCriticalSection(ZAVI_OS_CRITICALSECTION *&slot)
{
    std::atomic_ref<ZAVI_OS_CRITICALSECTION *> shared(slot);
    ZAVI_OS_CRITICALSECTION *crit = shared.load(std::memory_order_acquire);
    if (crit)
    {
        return crit;
    }
    ZAVI_OS_CRITICALSECTION *created = nullptr;
    if (ZAVI_OS_CriticalSection_Create(&created, false) != ZAVI_OK)
    {
        return nullptr;
    }
    if (!shared.compare_exchange_strong(crit, created, std::memory_order_acq_rel))
    {
        ZAVI_OS_CriticalSection_Free(created, false);
        return crit;
    }
    return created;
}

} // namespace ZAVI

#endif
