// zavi_lock.h: critical sections and spin locks, each held for a scope.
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

// A lock for a few instructions' work on state that has no critical section to stand under:
// process-wide lists and counters used with or without a system, or state taken on paths that
// must not call into the OS to lock. It needs no creation, so it may be a constant-initialised
// global. Waiters either spin or give up their time slice between tries; the holder's writes
// are seen by the next holder (acquire on take, release on give). Take it through SpinScope.
class SpinLock
{
public:
    enum class Wait : uint8_t
    {
        Spin,  // for holds of a few instructions
        Yield, // for holds that may last longer, such as a file's close
    };

    constexpr explicit SpinLock(Wait wait = Wait::Spin) : mWait(wait) {}
    SpinLock(const SpinLock &) = delete;
    SpinLock &operator=(const SpinLock &) = delete;

    void lock()
    {
        while (mTaken.test_and_set(std::memory_order_acquire))
        {
            if (mWait == Wait::Yield)
            {
                ZAVI_OS_Time_Sleep(0);
            }
        }
    }
    void unlock() { mTaken.clear(std::memory_order_release); }

private:
    std::atomic_flag mTaken = ATOMIC_FLAG_INIT;
    Wait mWait;
};

// Holds a spin lock from construction to the end of the scope.
class SpinScope
{
public:
    explicit SpinScope(SpinLock &lock) : mLock(lock) { mLock.lock(); }
    ~SpinScope() { mLock.unlock(); }
    SpinScope(const SpinScope &) = delete;
    SpinScope &operator=(const SpinScope &) = delete;

private:
    SpinLock &mLock;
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
