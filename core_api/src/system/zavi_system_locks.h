// zavi_system_locks.h: a system's critical sections. Each lock by its role, how many times its
// owner holds it and which thread that is (kept for the locks that tell who holds them), and the
// threads that wait for one of the mixer's locks, which the others stand back for.
#ifndef ZAVI_SYSTEM_LOCKS_H
#define ZAVI_SYSTEM_LOCKS_H

#include "zavi.h"

#include <atomic>
#include <cstdint>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{

// The per-system critical sections, by role.
struct Lock
{
    enum Index : int
    {
        DSP = 0,     // the mixer for each block; System::lockDSP
        Queue = 1,   // mixer command queue, connection pool, node input and output queries
        Prepare = 2, // the mixer while it drains the queue and prepares the job list
        Sources = 3, // DSP sources and positions while the graph runs
        CodecPools = 4,
        FadePoints = 5,
        UpdateUnits = 6, // units with update callbacks; the panner
        Metering = 7,
        StreamVoices = 8,
        StreamUpdate = 9, // one stream's update
        StreamList = 10,
        NetFiles = 11,
        Sound = 12,
        Main = 13,         // every locked public call
        UserCallback = 14, // the bracket around host callbacks fired from engine threads
        Recording = 15,
        Object3D = 16,
        BankCache = 17,
        FFT = 18,
        DSPRelease = 19, // the deferred-release list
        InternalCallback = 20,
        Ports = 21,
        SoundGroups = 22,
        Count = 23
    };
};

// A lock whose count holds this value keeps no owner bookkeeping.
constexpr uint32_t kLockNoBookkeeping = 0xFFFFFFFF;

class SystemLocks
{
public:
    // Creates all the locks with their bookkeeping reset; a failure leaves none.
    ZAVI_RESULT createLocks();
    void freeLocks();
    // Frees one lock ahead of the others (the stream thread's, once it has stopped).
    void freeLock(int index);

    ZAVI_RESULT enterCrit(int index);
    ZAVI_RESULT leaveCrit(int index);
    // The mixer's entry to a lock that it takes for each block: while it waits for it, other
    // threads that do not hold it already let the mixer have it first.
    ZAVI_RESULT enterCritForMix(int index);
    // True when the calling thread holds the lock.
    bool holdsLock(int index) const;
    // True when the calling thread is the owner that the lock's bookkeeping names; false for a
    // lock that keeps none.
    bool ownedByThisThread(int index) const;
    // True on the thread that holds one of the mixer's sources, preparation or DSP locks.
    bool isInMixerThread() const;
    ZAVI_OS_CRITICALSECTION *crit(int index) const { return mCrit[index]; }

    ZAVI_RESULT lockDSPQueueAndSources();
    ZAVI_RESULT unlockDSPQueueAndSources();
    // System::lockDSP and unlockDSP: no lock before init, and only the holder's unlock leaves it.
    ZAVI_RESULT lockDSP();
    ZAVI_RESULT unlockDSP();

    // How many times the owner of each lock holds it (kLockNoBookkeeping for the locks that keep
    // no owner); only the holder writes it.
    std::atomic<uint32_t> mCritCount[Lock::Count] = {};

private:
    static constexpr int kMixerLockCount = 4;

    // Enters a lock and keeps its owner bookkeeping.
    ZAVI_RESULT enterOwned(int index);
    // Enters one of the mixer's locks (rank in the mixer's order) ahead of the threads that stand
    // back for the mixer.
    ZAVI_RESULT enterAhead(int index, int rank);
    // The rank of a lock in the mixer's order of taking them, -1 for the others.
    static int mixerLockRank(int index);

    ZAVI_OS_CRITICALSECTION *mCrit[Lock::Count] = {};
    // The owner of each lock, and the threads that wait for each of the mixer's locks (by rank)
    // ahead of the others.
    std::atomic<uint64_t> mCritOwner[Lock::Count] = {};
    std::atomic<uint32_t> mMixerWaiting[kMixerLockCount] = {};
};

// Whose entry a SystemCritScope makes: the mixer's goes ahead of the host threads' (enterCritForMix).
enum class CritEntry
{
    Host,
    Mixer,
};

// Holds one of a system's critical sections for a scope; a missing section (or system), or a
// scope that is not wanted, is no lock.
class SystemCritScope
{
public:
    SystemCritScope(SystemLocks *locks, int index, bool wanted = true)
        : mLocks(locks), mIndex(index), mEntry(CritEntry::Host)
    {
        if (wanted)
        {
            relock();
        }
    }
    SystemCritScope(SystemLocks *locks, int index, CritEntry entry) : mLocks(locks), mIndex(index), mEntry(entry)
    {
        relock();
    }
    ~SystemCritScope() { unlock(); }
    SystemCritScope(const SystemCritScope &) = delete;
    SystemCritScope &operator=(const SystemCritScope &) = delete;

    void unlock()
    {
        if (mHeld)
        {
            mLocks->leaveCrit(mIndex);
            mHeld = false;
        }
    }
    // Takes the section again after an unlock.
    void relock()
    {
        if (!mHeld && mLocks && mLocks->crit(mIndex))
        {
            const ZAVI_RESULT entered =
                mEntry == CritEntry::Mixer ? mLocks->enterCritForMix(mIndex) : mLocks->enterCrit(mIndex);
            mHeld = entered == ZAVI_OK;
        }
    }

private:
    SystemLocks *mLocks;
    int mIndex;
    CritEntry mEntry;
    bool mHeld = false;
};

} // namespace ZAVI

#endif
