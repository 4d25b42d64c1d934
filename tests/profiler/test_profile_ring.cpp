// The byte ring between a profiler connection's threads: split and contiguous reservations, growth
// for a packet larger than the ring, a refused growth, a reservation filled while the reader
// drains the ring, a close that lets a waiting reader go, and a packet lent to the ring, which is
// read in its place among the ring's bytes and let go by the reader, a close or the release.
#include "profiler/zavi_profile_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <thread>

using namespace ZAVI;

namespace
{
constexpr uint32_t kLength = 4096;

// Fills and drains the ring so that the write position stands room bytes before the end.
void standBeforeEnd(ProfileRingBuffer &ring, uint32_t room)
{
    ProfileRingLock locked;
    ASSERT_EQ(ring.startWrite(kLength - room, false, false, &locked), ZAVI_OK);
    locked.leave();
    ASSERT_EQ(ring.advanceWrite(kLength - room), ZAVI_OK);
    ASSERT_EQ(ring.startRead(false, &locked), ZAVI_OK);
    locked.leave();
    // Leave 4 bytes unread, so that the counts stay where they are.
    ASSERT_EQ(ring.advanceRead(kLength - room - 4), ZAVI_OK);
}
} // namespace

TEST(ProfileRing, SplitAndContiguousReservationsNeedTheirOwnRoom)
{
    struct Case
    {
        bool contiguous;
        uint32_t size;
        int32_t len1, len2; // what the reservation hands out
    } cases[] = {
        {false, 1200, 1000, 200},
        {true, 1200, 1000, 1200}, // the 1000 bytes before the end are filler
        {true, 600, 600, 0},
    };
    for (const Case &c : cases)
    {
        ProfileRingBuffer ring;
        ASSERT_EQ(ring.init(kLength, 4), ZAVI_OK);
        standBeforeEnd(ring, 1000);
        // 4 bytes still unread: free = kLength - 4.
        ProfileRingLock locked;
        ASSERT_EQ(ring.startWrite(c.size, c.contiguous, false, &locked), ZAVI_OK) << c.size;
        EXPECT_EQ(locked.mLen1, c.len1);
        EXPECT_EQ(locked.mLen2, c.len2);
        locked.leave();
    }
    // The contiguous reservation waits while the filler does not fit: 1000 + 3100 > 4092 free.
    ProfileRingBuffer ring;
    ASSERT_EQ(ring.init(kLength, 4), ZAVI_OK);
    standBeforeEnd(ring, 1000);
    ProfileRingLock locked;
    EXPECT_EQ(ring.startWrite(3100, true, false, &locked), ZAVI_ERR_NET_WOULD_BLOCK);
    EXPECT_FALSE(locked.held());
    EXPECT_EQ(ring.startWrite(3100, false, false, &locked), ZAVI_OK);
    EXPECT_EQ(locked.total(), 3100);
}

TEST(ProfileRing, GrowsToThePowerOfTwoOnceEmptied)
{
    ProfileRingBuffer ring;
    ASSERT_EQ(ring.init(131072, 1), ZAVI_OK);
    ProfileRingLock locked;
    ASSERT_EQ(ring.startWrite(100, false, false, &locked), ZAVI_OK);
    locked.leave();
    ASSERT_EQ(ring.advanceWrite(100), ZAVI_OK);

    // Too large: the request is recorded and the writer must wait for the reader.
    EXPECT_EQ(ring.startWrite(200000, false, false, &locked), ZAVI_ERR_NET_WOULD_BLOCK);
    ASSERT_EQ(ring.startRead(false, &locked), ZAVI_OK);
    EXPECT_EQ(locked.total(), 100);
    locked.leave();
    ASSERT_EQ(ring.advanceRead(100), ZAVI_OK);
    EXPECT_EQ(ring.getLength(), 131072u);
    // The next read finds the ring empty and grows it.
    EXPECT_EQ(ring.startRead(false, &locked), ZAVI_ERR_NET_WOULD_BLOCK);
    EXPECT_EQ(ring.getLength(), 262144u);
    ASSERT_EQ(ring.startWrite(200000, false, false, &locked), ZAVI_OK);
    EXPECT_EQ(locked.total(), 200000);
}

TEST(ProfileRing, RefusedGrowthKeepsTheStorage)
{
    ProfileRingBuffer ring;
    ASSERT_EQ(ring.init(kLength, 1), ZAVI_OK);
    ProfileRingLock locked;
    EXPECT_EQ(ring.startWrite(0x80000001u, false, false, &locked), ZAVI_ERR_NET_WOULD_BLOCK);
    EXPECT_EQ(ring.startRead(false, &locked), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(locked.held());
    EXPECT_EQ(ring.getLength(), kLength);
    EXPECT_EQ(ring.freeBytes(), kLength);
}

// The receive thread reserves a packet, leaves the lock and fills it from the socket while the
// update thread takes the packets before it: the ring runs empty with the reservation open, and the
// committed bytes must still be read from where they were written.
TEST(ProfileRing, ReservationFilledWhileTheRingEmptiesIsReadInPlace)
{
    constexpr uint32_t kPacket = 24;
    ProfileRingBuffer ring;
    ASSERT_EQ(ring.init(kLength, 4), ZAVI_OK);
    const auto commit = [&](char fill) {
        ProfileRingLock locked;
        ASSERT_EQ(ring.startWrite(kPacket, true, false, &locked), ZAVI_OK);
        std::memset(locked.mPtr1, fill, kPacket);
        locked.leave();
        ASSERT_EQ(ring.advanceWrite(kPacket), ZAVI_OK);
    };
    const auto drain = [&] {
        ProfileRingLock locked;
        ASSERT_EQ(ring.startRead(false, &locked), ZAVI_OK);
        const int32_t total = locked.total();
        locked.leave();
        ASSERT_EQ(ring.advanceRead(uint32_t(total)), ZAVI_OK);
    };
    const auto nextReservation = [&] {
        ProfileRingLock locked;
        EXPECT_EQ(ring.startWrite(kPacket, true, false, &locked), ZAVI_OK);
        return locked.mPtr1;
    };

    commit('a');
    ProfileRingLock open;
    ASSERT_EQ(ring.startWrite(kPacket, true, false, &open), ZAVI_OK);
    uint8_t *reserved = open.mPtr1;
    open.leave();
    drain();
    std::memset(reserved, 'b', kPacket);
    ASSERT_EQ(ring.advanceWrite(kPacket), ZAVI_OK);

    ProfileRingLock locked;
    ASSERT_EQ(ring.startRead(false, &locked), ZAVI_OK);
    ASSERT_EQ(locked.total(), int32_t(kPacket));
    EXPECT_EQ(locked.mPtr1, reserved);
    EXPECT_EQ(locked.mPtr1[0], 'b');
    locked.leave();
    ASSERT_EQ(ring.advanceRead(kPacket), ZAVI_OK);

    // With nothing open, an empty ring starts again at the start of its storage; so it does after
    // a reservation that was given up (a subscription, which is never committed).
    uint8_t *start = reserved - kPacket;
    EXPECT_EQ(nextReservation(), start);
    commit('c');
    EXPECT_EQ(nextReservation(), start + kPacket);
    ring.cancelWrite();
    drain();
    EXPECT_EQ(nextReservation(), start);
}

TEST(ProfileRing, CloseReleasesWaitingReaderAndWriter)
{
    ProfileRingBuffer ring;
    ASSERT_EQ(ring.init(kLength, 1), ZAVI_OK);
    ProfileRingLock full;
    ASSERT_EQ(ring.startWrite(kLength, false, false, &full), ZAVI_OK);
    full.leave();
    ASSERT_EQ(ring.advanceWrite(kLength), ZAVI_OK);

    std::atomic<int> done{0};
    ProfileRingBuffer empty;
    ASSERT_EQ(empty.init(kLength, 1), ZAVI_OK);
    std::thread reader([&] {
        ProfileRingLock locked;
        EXPECT_EQ(empty.startRead(true, &locked), ZAVI_OK);
        EXPECT_FALSE(locked.held());
        done++;
    });
    std::thread writer([&] {
        ProfileRingLock locked;
        EXPECT_EQ(ring.startWrite(16, false, true, &locked), ZAVI_OK);
        EXPECT_FALSE(locked.held());
        done++;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(done.load(), 0);
    empty.close();
    ring.close();
    reader.join();
    writer.join();
    EXPECT_EQ(done.load(), 2);
}

namespace
{
// The bytes the reader is handed next, consumed in pieces of at most step bytes.
std::string readAll(ProfileRingBuffer &ring, uint32_t step)
{
    std::string out;
    for (;;)
    {
        ProfileRingLock locked;
        if (ring.startRead(false, &locked) != ZAVI_OK || !locked.held())
        {
            return out;
        }
        locked.leave();
        for (const auto &[bytes, length] :
             {std::pair{locked.mPtr1, locked.mLen1}, std::pair{locked.mPtr2, locked.mLen2}})
        {
            for (int32_t offset = 0; offset < length; offset += int32_t(step))
            {
                const uint32_t n = std::min(step, uint32_t(length - offset));
                out.append(reinterpret_cast<const char *>(bytes) + offset, n);
                EXPECT_EQ(ring.advanceRead(n), ZAVI_OK);
            }
        }
    }
}

void commitText(ProfileRingBuffer &ring, const std::string &text)
{
    ProfileRingLock locked;
    ASSERT_EQ(ring.startWrite(uint32_t(text.size()), false, false, &locked), ZAVI_OK);
    std::memcpy(locked.mPtr1, text.data(), size_t(locked.mLen1));
    std::memcpy(locked.mPtr2, text.data() + locked.mLen1, size_t(locked.mLen2));
    ASSERT_EQ(ring.commitWrite(uint32_t(text.size()), &locked), ZAVI_OK);
}
} // namespace

TEST(ProfileRing, LentBytesAreReadInTheirPlaceAndGivenBackOnce)
{
    const std::string lent = "LENT-PACKET-BYTES";
    std::atomic<int32_t> users{0};
    const ProfileLoan loan{reinterpret_cast<const uint8_t *>(lent.data()), uint32_t(lent.size()), &users};
    // Read in one piece and in pieces smaller than the loan; lent behind bytes that wrap the end.
    for (const uint32_t step : {4096u, 5u})
    {
        ProfileRingBuffer ring;
        ASSERT_EQ(ring.init(kLength, 1), ZAVI_OK);
        standBeforeEnd(ring, 6);
        EXPECT_EQ(readAll(ring, step).size(), 4u);
        commitText(ring, "before-");
        bool taken = false;
        ASSERT_EQ(ring.lend(loan, true, &taken), ZAVI_OK);
        EXPECT_TRUE(taken);
        EXPECT_EQ(users.load(), 1);
        // One loan at a time: a second one is refused, and bytes written now go after the first.
        ASSERT_EQ(ring.lend(loan, true, &taken), ZAVI_ERR_NET_WOULD_BLOCK);
        EXPECT_FALSE(taken);
        commitText(ring, "-after");
        EXPECT_EQ(ring.freeBytes(), kLength - 13);
        EXPECT_EQ(readAll(ring, step), "before-" + lent + "-after") << step;
        EXPECT_EQ(users.load(), 0);
        // A loan into an empty ring is the next thing read.
        ASSERT_EQ(ring.lend(loan, true, &taken), ZAVI_OK);
        EXPECT_EQ(readAll(ring, step), lent);
        EXPECT_EQ(users.load(), 0);
    }
}

TEST(ProfileRing, LoanUnreadIsGivenBackByTheCloseAndOneHandedOutByTheRelease)
{
    const std::string lent = "0123456789";
    std::atomic<int32_t> users{0};
    const ProfileLoan loan{reinterpret_cast<const uint8_t *>(lent.data()), uint32_t(lent.size()), &users};
    bool taken = false;
    {
        ProfileRingBuffer ring;
        ASSERT_EQ(ring.init(kLength, 1), ZAVI_OK);
        ASSERT_EQ(ring.lend(loan, false, &taken), ZAVI_OK);
        ring.close();
        EXPECT_EQ(users.load(), 0);
        // A closed ring takes no loan.
        ASSERT_EQ(ring.lend(loan, false, &taken), ZAVI_OK);
        EXPECT_FALSE(taken);
        EXPECT_EQ(users.load(), 0);
    }
    {
        // The reader was handed the bytes and may still be sending them when the ring closes:
        // they stay lent until the ring is released, after its threads are gone.
        ProfileRingBuffer ring;
        ASSERT_EQ(ring.init(kLength, 1), ZAVI_OK);
        ASSERT_EQ(ring.lend(loan, false, &taken), ZAVI_OK);
        ProfileRingLock locked;
        ASSERT_EQ(ring.startRead(false, &locked), ZAVI_OK);
        ASSERT_EQ(locked.total(), int32_t(lent.size()));
        locked.leave();
        ASSERT_EQ(ring.advanceRead(4), ZAVI_OK);
        ring.close();
        EXPECT_EQ(users.load(), 1);
        ring.release();
        EXPECT_EQ(users.load(), 0);
    }
}
