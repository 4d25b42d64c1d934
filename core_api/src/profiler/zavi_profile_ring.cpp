// zavi_profile_ring.cpp: the profiler connection's byte ring.
#include "zavi_profile_ring.h"

#include <bit>
#include <cstring>

namespace ZAVI
{
void ProfileRingLock::leave()
{
    if (mCrit)
    {
        ZAVI_OS_CriticalSection_Leave(mCrit);
        mCrit = nullptr;
    }
}

ZAVI_RESULT ProfileRingBuffer::init(uint32_t length, uint32_t writeAlignment)
{
    if (!ZAVI_ASSERT(std::has_single_bit(length)) || !ZAVI_ASSERT(writeAlignment == 1 || writeAlignment == 4))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    release();
    if (!ZAVI_ASSERT(mStorage.allocate(length) == ZAVI_OK))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mLength = length;
    mWriteAlign = writeAlignment;
    mWriteCount = mReadCount = mGrowRequest = 0;
    mClosed = false;
    mReaderWakeHeld = false;
    mWriteOpen = false;
    mWaitingReaders = mWaitingWriters = 0;
    ZAVI_CHECK(mLock.create());
    ZAVI_CHECK(ZAVI_OS_Semaphore_Create(&mDataSemaphore));
    ZAVI_CHECK(ZAVI_OS_Semaphore_Create(&mSpaceSemaphore));
    return ZAVI_OK;
}

void ProfileRingBuffer::release()
{
    // Its threads are gone: a loan still out is let go unread.
    endLoan(takeLoan());
    mStorage.reset();
    mLength = 0;
    mLock.free();
    for (ZAVI_OS_SEMAPHORE **semaphore : {&mDataSemaphore, &mSpaceSemaphore})
    {
        if (*semaphore)
        {
            ZAVI_OS_Semaphore_Free(*semaphore);
            *semaphore = nullptr;
        }
    }
}

void ProfileRingBuffer::wake(ZAVI_OS_SEMAPHORE *semaphore, int32_t *waiting)
{
    for (; *waiting > 0; (*waiting)--)
    {
        ZAVI_OS_Semaphore_Signal(semaphore);
    }
}

void ProfileRingBuffer::hand(ProfileRingLock *locked, uint8_t *ptr1, int32_t len1, uint8_t *ptr2, int32_t len2)
{
    locked->mPtr1 = ptr1;
    locked->mLen1 = len1;
    locked->mPtr2 = ptr2;
    locked->mLen2 = len2;
    locked->mCrit = mLock.get();
}

// Serves a pending grow request once the reader has emptied the ring. The new storage is
// allocated before the old one goes, so that a refusal leaves a working ring behind.
ZAVI_RESULT ProfileRingBuffer::growWhenEmpty()
{
    if (mGrowRequest == 0)
    {
        return ZAVI_OK;
    }
    constexpr uint32_t kLargestLength = 0x80000000u;
    const uint32_t length = mGrowRequest > kLargestLength ? 0 : std::bit_ceil(mGrowRequest);
    PoolArray<uint8_t> storage;
    if (length == 0 || storage.allocate(length) != ZAVI_OK)
    {
        assertFailed("mPtr", __FILE__, __LINE__, "startRead");
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mStorage = std::move(storage);
    mLength = length;
    mWriteCount = mReadCount = mGrowRequest = 0;
    mWriteOpen = false;
    wake(mSpaceSemaphore, &mWaitingWriters);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRingBuffer::startRead(bool wait, ProfileRingLock *locked)
{
    for (;;)
    {
        ZAVI_OS_CriticalSection_Enter(mLock.get());
        if (mClosed)
        {
            ZAVI_OS_CriticalSection_Leave(mLock.get());
            return ZAVI_OK;
        }
        if (loanIsNext())
        {
            // Every byte before the loan is consumed: the loan's own bytes are next.
            mLoanHanded = true;
            hand(locked, const_cast<uint8_t *>(mLoan.bytes) + mLoanRead, int32_t(mLoan.size - mLoanRead), nullptr, 0);
            return ZAVI_OK;
        }
        const uint32_t available = mWriteCount - mReadCount;
        if (available > 0)
        {
            const uint32_t ahead = mLoan.bytes ? mLoanAt - mReadCount : available;
            const uint32_t position = mReadCount & (mLength - 1);
            const uint32_t first = std::min(ahead, mLength - position);
            hand(locked, mStorage.data() + position, int32_t(first), mStorage.data(), int32_t(ahead - first));
            return ZAVI_OK;
        }
        const ZAVI_RESULT grown = growWhenEmpty();
        if (grown != ZAVI_OK)
        {
            ZAVI_OS_CriticalSection_Leave(mLock.get());
            return ZAVI_TRACE(grown);
        }
        if (!wait)
        {
            ZAVI_OS_CriticalSection_Leave(mLock.get());
            return ZAVI_ERR_NET_WOULD_BLOCK;
        }
        mWaitingReaders++;
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        ZAVI_OS_Semaphore_Wait(mDataSemaphore);
    }
}

// The threads counted as waiting are taken under the lock and signalled once it is left, so
// that a woken thread does not at once find the lock still held by its waker. The semaphores
// live as long as the ring, and a signal given before its thread waits is kept.
void ProfileRingBuffer::leaveAndWake(ZAVI_OS_SEMAPHORE *semaphore, int32_t *waiting)
{
    int32_t woken = *waiting;
    *waiting = 0;
    ZAVI_OS_CriticalSection_Leave(mLock.get());
    for (; woken > 0; woken--)
    {
        ZAVI_OS_Semaphore_Signal(semaphore);
    }
}

ZAVI_RESULT ProfileRingBuffer::advanceRead(uint32_t bytes)
{
    ZAVI_OS_CriticalSection_Enter(mLock.get());
    ProfileLoan ended;
    if (loanIsNext())
    {
        // The reader was handed the loan: these are its bytes.
        mLoanRead += bytes;
        (void)ZAVI_ASSERT(mLoanRead <= mLoan.size);
        if (mLoanRead >= mLoan.size)
        {
            ended = takeLoan();
        }
    }
    else
    {
        mReadCount += bytes;
    }
    const int32_t used = int32_t(mWriteCount - mReadCount);
    (void)ZAVI_ASSERT(used >= 0);
    (void)ZAVI_ASSERT(used <= int32_t(mLength));
    // An empty ring starts again at the start of its storage, unless a writer is filling a
    // reservation made at the old write position: its bytes must be found where they were put.
    // A loan still out stands where the counts do.
    if (used == 0 && !mWriteOpen)
    {
        mWriteCount = mReadCount = mLoanAt = 0;
    }
    leaveAndWake(mSpaceSemaphore, &mWaitingWriters);
    endLoan(ended);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRingBuffer::lend(const ProfileLoan &loan, bool wakeReader, bool *taken)
{
    *taken = false;
    if (!ZAVI_ASSERT(loan.bytes && loan.size > 0 && loan.users))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_OS_CriticalSection_Enter(mLock.get());
    if (mClosed)
    {
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        return ZAVI_OK;
    }
    if (mLoan.bytes)
    {
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        return ZAVI_ERR_NET_WOULD_BLOCK;
    }
    // Counted before the reader can see it, so that the count never falls below its holders.
    loan.users->fetch_add(1, std::memory_order_relaxed);
    mLoan = loan;
    mLoanAt = mWriteCount;
    mLoanRead = 0;
    mLoanHanded = false;
    *taken = true;
    leaveForReader(wakeReader);
    return ZAVI_OK;
}

// Under the lock, or once no thread uses the ring: the loan out, which the ring no longer holds.
ProfileLoan ProfileRingBuffer::takeLoan()
{
    const ProfileLoan loan = mLoan;
    mLoan = ProfileLoan{};
    mLoanRead = 0;
    mLoanHanded = false;
    return loan;
}

// Outside the lock: tells the loan's writer that this ring is done with its bytes.
void ProfileRingBuffer::endLoan(const ProfileLoan &loan)
{
    if (loan.users)
    {
        loan.users->fetch_sub(1, std::memory_order_release);
    }
}

// Under the lock: the regions for size bytes when they are free now.
ProfileRingBuffer::Room ProfileRingBuffer::reserve(uint32_t size, bool contiguous, ProfileRingLock *locked)
{
    if (mGrowRequest != 0)
    {
        return Room::Wait;
    }
    if (mLength < size)
    {
        // The reader grows the ring once it has emptied it.
        mGrowRequest = size;
        wake(mDataSemaphore, &mWaitingReaders);
        return Room::Wait;
    }
    const uint32_t free = mLength - (mWriteCount - mReadCount);
    const uint32_t position = mWriteCount & (mLength - 1);
    const uint32_t beforeEnd = mLength - position;
    uint8_t *start = mStorage.data();
    if (size <= beforeEnd)
    {
        if (free < size)
        {
            return Room::Wait;
        }
        hand(locked, start + position, int32_t(size), start, 0);
        mWriteOpen = true;
        return Room::Granted;
    }
    const uint32_t second = contiguous ? size : size - beforeEnd;
    const uint64_t needed = contiguous ? uint64_t(beforeEnd) + size : size;
    if (free < needed)
    {
        return Room::Wait;
    }
    hand(locked, start + position, int32_t(beforeEnd), start, int32_t(second));
    mWriteOpen = true;
    return Room::Granted;
}

ZAVI_RESULT ProfileRingBuffer::startWrite(uint32_t size, bool contiguous, bool wait, ProfileRingLock *locked)
{
    for (;;)
    {
        ZAVI_OS_CriticalSection_Enter(mLock.get());
        if (mClosed)
        {
            ZAVI_OS_CriticalSection_Leave(mLock.get());
            return ZAVI_OK;
        }
        if (reserve(size, contiguous, locked) == Room::Granted)
        {
            return ZAVI_OK;
        }
        if (!wait)
        {
            ZAVI_OS_CriticalSection_Leave(mLock.get());
            return ZAVI_ERR_NET_WOULD_BLOCK;
        }
        mWaitingWriters++;
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        ZAVI_OS_Semaphore_Wait(mSpaceSemaphore);
    }
}

ZAVI_RESULT ProfileRingBuffer::advanceWrite(uint32_t bytes)
{
    ZAVI_OS_CriticalSection_Enter(mLock.get());
    addWritten(bytes);
    leaveAndWake(mDataSemaphore, &mWaitingReaders);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRingBuffer::commitWrite(uint32_t bytes, ProfileRingLock *locked, bool wakeReader)
{
    if (!ZAVI_ASSERT(locked->mCrit == mLock.get()))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    addWritten(bytes);
    locked->mCrit = nullptr;
    leaveForReader(wakeReader);
    return ZAVI_OK;
}

// Leaves the lock after new bytes for the reader: it is woken now, or its wake is held.
void ProfileRingBuffer::leaveForReader(bool wakeReader)
{
    mReaderWakeHeld = !wakeReader;
    if (!wakeReader)
    {
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        return;
    }
    leaveAndWake(mDataSemaphore, &mWaitingReaders);
}

void ProfileRingBuffer::cancelWrite()
{
    LockScope lock(mLock.get());
    mWriteOpen = false;
}

void ProfileRingBuffer::wakeHeldReader()
{
    if (!mLock.get())
    {
        return;
    }
    ZAVI_OS_CriticalSection_Enter(mLock.get());
    if (!mReaderWakeHeld)
    {
        ZAVI_OS_CriticalSection_Leave(mLock.get());
        return;
    }
    mReaderWakeHeld = false;
    leaveAndWake(mDataSemaphore, &mWaitingReaders);
}

// Under the lock: commits bytes and closes the reservation they were written into.
void ProfileRingBuffer::addWritten(uint32_t bytes)
{
    mWriteOpen = false;
    (void)ZAVI_ASSERT((mWriteCount & (mWriteAlign - 1)) == 0);
    mWriteCount += bytes;
    (void)ZAVI_ASSERT((mWriteCount & (mWriteAlign - 1)) == 0);
    const int32_t used = int32_t(mWriteCount - mReadCount);
    (void)ZAVI_ASSERT(used >= 0);
    (void)ZAVI_ASSERT(used <= int32_t(mLength));
}

void ProfileRingBuffer::close()
{
    if (!mLock.get())
    {
        return;
    }
    ProfileLoan ended;
    {
        LockScope lock(mLock.get());
        mClosed = true;
        // A loan the reader was handed is its to end: it may still be sending those bytes.
        if (mLoan.bytes && !mLoanHanded)
        {
            ended = takeLoan();
        }
        // One extra signal each, for a thread that counted itself but has not begun to wait.
        ZAVI_OS_Semaphore_Signal(mDataSemaphore);
        ZAVI_OS_Semaphore_Signal(mSpaceSemaphore);
        wake(mSpaceSemaphore, &mWaitingWriters);
        wake(mDataSemaphore, &mWaitingReaders);
    }
    endLoan(ended);
}

uint32_t ProfileRingBuffer::getLength()
{
    LockScope lock(mLock.get());
    return mLength;
}

uint32_t ProfileRingBuffer::freeBytes()
{
    LockScope lock(mLock.get());
    return mLength - (mWriteCount - mReadCount);
}

} // namespace ZAVI
