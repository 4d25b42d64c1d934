// zavi_profile_ring.h: the byte ring between the threads of a profiler connection. The send ring
// carries packets from the update thread and the file threads to the connection's send thread;
// the receive ring carries packets from the receive thread to the update thread. A start hands
// out up to two regions of the storage directly and keeps the ring's lock entered until the
// caller lets go of the regions; the ring grows when a larger packet must pass, and a closed
// ring lets every waiting thread go. A writer may also lend the ring a packet that stays in its
// own memory: the reader is handed it in its place among the ring's bytes.
#ifndef ZAVI_PROFILE_RING_H
#define ZAVI_PROFILE_RING_H

#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_memory.h"

#include <atomic>

namespace ZAVI
{
// What a successful start hands over: the regions and, while they are in use, the ring's lock.
// A record of a closed ring holds neither.
class ProfileRingLock
{
public:
    ProfileRingLock() = default;
    ~ProfileRingLock() { leave(); }
    ProfileRingLock(const ProfileRingLock &) = delete;
    ProfileRingLock &operator=(const ProfileRingLock &) = delete;

    // Leaves the ring's lock. The regions stay valid for their one user: a writer may go on
    // filling what it reserved, as the reader never touches bytes that are not committed and the
    // counts keep their place while a reservation is open; the reader may go on reading what it
    // was handed, as writers never touch committed bytes and only the reader replaces the storage.
    void leave();
    bool held() const { return mCrit != nullptr; }
    int32_t total() const { return mLen1 + mLen2; }

    uint8_t *mPtr1 = nullptr;
    int32_t mLen1 = 0;
    uint8_t *mPtr2 = nullptr;
    int32_t mLen2 = 0;

private:
    friend class ProfileRingBuffer;
    ZAVI_OS_CRITICALSECTION *mCrit = nullptr;
};

// A packet whose bytes stay with its writer until the ring's reader has consumed them. users
// counts the rings that hold the bytes: a ring adds one when it takes the loan and takes it away,
// with release order, once its reader is done with them or once it lets them go unread.
struct ProfileLoan
{
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
    std::atomic<int32_t> *users = nullptr;
};

class ProfileRingBuffer
{
public:
    ProfileRingBuffer() = default;
    ~ProfileRingBuffer() { release(); }
    ProfileRingBuffer(const ProfileRingBuffer &) = delete;
    ProfileRingBuffer &operator=(const ProfileRingBuffer &) = delete;

    // length is a power of two; writeAlignment 1 or 4 keeps every commit a multiple of it.
    ZAVI_RESULT init(uint32_t length, uint32_t writeAlignment);
    void release();

    // The committed bytes from the read position. Empty: waits when asked to, else
    // ZAVI_ERR_NET_WOULD_BLOCK. A closed ring gives ZAVI_OK and an empty record.
    ZAVI_RESULT startRead(bool wait, ProfileRingLock *locked);
    ZAVI_RESULT advanceRead(uint32_t bytes);
    // size bytes of room, split over the end of the storage or, when contiguous, all at its
    // start with the bytes before the end given up as filler in region 1. No room: waits when
    // asked to, else ZAVI_ERR_NET_WOULD_BLOCK. A closed ring gives ZAVI_OK and an empty record.
    ZAVI_RESULT startWrite(uint32_t size, bool contiguous, bool wait, ProfileRingLock *locked);
    ZAVI_RESULT advanceWrite(uint32_t bytes);
    // Commits bytes of a reservation whose lock the record still holds, and lets the lock go
    // before the reader is woken. A held commit leaves the waiting reader asleep until
    // wakeHeldReader, or until a later commit or the close wakes it.
    ZAVI_RESULT commitWrite(uint32_t bytes, ProfileRingLock *locked, bool wakeReader = true);
    // Puts a loan after the bytes committed so far; the reader is handed its bytes as a region of
    // their own once it has read up to it. One loan at a time: ZAVI_ERR_NET_WOULD_BLOCK while
    // another is out. wakeReader as for commitWrite. A closed ring gives ZAVI_OK and takes nothing.
    ZAVI_RESULT lend(const ProfileLoan &loan, bool wakeReader, bool *taken);
    // Gives up a reservation whose lock was left without committing anything.
    void cancelWrite();
    void wakeHeldReader();
    void close();

    uint32_t getLength();
    uint32_t freeBytes();

private:
    enum class Room
    {
        Granted,
        Wait,
    };
    Room reserve(uint32_t size, bool contiguous, ProfileRingLock *locked);
    ZAVI_RESULT growWhenEmpty();
    void wake(ZAVI_OS_SEMAPHORE *semaphore, int32_t *waiting);
    void leaveAndWake(ZAVI_OS_SEMAPHORE *semaphore, int32_t *waiting);
    void leaveForReader(bool wakeReader);
    void addWritten(uint32_t bytes);
    void hand(ProfileRingLock *locked, uint8_t *ptr1, int32_t len1, uint8_t *ptr2, int32_t len2);
    // Under the lock: a loan is out and every byte before it is consumed.
    bool loanIsNext() const { return mLoan.bytes && mReadCount == mLoanAt; }
    ProfileLoan takeLoan();
    static void endLoan(const ProfileLoan &loan);

    PoolArray<uint8_t> mStorage;
    uint32_t mLength = 0;
    uint32_t mWriteCount = 0;
    uint32_t mReadCount = 0;
    uint32_t mGrowRequest = 0;
    bool mClosed = false;
    CriticalSection mLock;
    ZAVI_OS_SEMAPHORE *mDataSemaphore = nullptr;
    ZAVI_OS_SEMAPHORE *mSpaceSemaphore = nullptr;
    int32_t mWaitingReaders = 0;
    int32_t mWaitingWriters = 0;
    uint32_t mWriteAlign = 1;
    bool mReaderWakeHeld = false; // committed bytes whose reader has not been woken yet
    // A reservation is open: its writer may be filling it without the lock, at the place the
    // write count gives, so the counts must not go back to the start of the storage meanwhile.
    bool mWriteOpen = false;
    // The loan out, if any: it goes where the write count stood when it was taken, and its
    // first mLoanRead bytes are consumed. Once handed to the reader it is the reader's to end;
    // a close ends only one the reader has not been handed.
    ProfileLoan mLoan;
    uint32_t mLoanAt = 0;
    uint32_t mLoanRead = 0;
    bool mLoanHanded = false;
};

} // namespace ZAVI

#endif
