// zavi_profile_client.h: one TCP connection of the profiler. A receive thread reads and checks
// packets from the socket; a send thread writes queued packets to it; the send and receive rings
// lie between them and the update thread. The subscription table says what the peer wants and
// how often, and which data this side asked the peer for.
#ifndef ZAVI_PROFILE_CLIENT_H
#define ZAVI_PROFILE_CLIENT_H

#include "../foundation/zavi_thread.h"
#include "zavi_profile.h"
#include "zavi_profile_ring.h"

namespace ZAVI
{
// What an asynchronous module keeps for one connection: made on that connection's receive
// thread, freed with the connection once both of its threads have ended.
class ProfileConnectionData
{
public:
    virtual ~ProfileConnectionData() = default;
};

struct ProfileSubscription
{
    uint8_t type = kProfileNothingToSend; // 255: a free entry
    uint8_t subtype = kProfileAnySubtype;
    uint32_t interval = kProfileNoInterval;
    uint32_t lastSendTime = 0; // 0: never
    uint32_t roomNeeded = 0;   // the largest packet sent for the entry so far
};

class ProfileClient
{
public:
    static constexpr int32_t kMaxSubscriptions = 32;
    static constexpr uint32_t kRingLength = 0x20000;
    static constexpr uint32_t kSendChunk = 0x10000;

    // Made with ZAVI_NEW and ended with release.
    ProfileClient();
    ~ProfileClient() = default;
    ProfileClient(const ProfileClient &) = delete;
    ProfileClient &operator=(const ProfileClient &) = delete;

    // Takes the socket over (it is closed by release, also when starting fails).
    ZAVI_RESULT start(ZAVI_OS_SOCKET socket, Profile *profile, uint32_t id);
    // Marks the connection dead, waits for both threads, closes the socket and frees the object.
    // Runs to the end whatever fails and returns the first failure.
    ZAVI_RESULT release();

    ZAVI_RESULT writePacket(const ProfilePacketHeader *packet, ProfileSend mode);
    // As writePacket in the held mode, for a packet whose time is stamped and whose bytes the
    // send thread takes from where they are: the loan's users count this connection until it is
    // done with them.
    ZAVI_RESULT lendPacket(const ProfileLoan &loan, uint32_t time);
    // Sends what earlier updates deferred, as far as the send ring has room; like a held packet,
    // it goes out once wakeSender is called.
    ZAVI_RESULT flushDeferred();
    // Lets the send thread go on with the held packets.
    void wakeSender();
    // The next received packet, or null; the receive ring's lock stays in the record.
    ZAVI_RESULT receivePacket(const ProfilePacketHeader **packet, ProfileRingLock *locked);
    ZAVI_RESULT finishReceivePacket(const ProfilePacketHeader *packet, ProfileRingLock *locked);

    ZAVI_RESULT requestDataType(uint8_t type, uint8_t subtype, uint32_t interval);
    bool isRequestingData(uint8_t type, uint8_t subtype);
    bool isReadyToSend(uint8_t type, uint8_t subtype);
    ZAVI_RESULT markDead();
    bool isDead() const { return mDead.load(std::memory_order_acquire); }
    // The connection's number, unique while the profiler lives.
    uint32_t id() const { return mId; }

    // The asynchronous module's state for this connection (receive thread only).
    ProfileConnectionData *connectionData(uint8_t type) const { return mConnectionData[type]; }
    void setConnectionData(uint8_t type, ProfileConnectionData *data) { mConnectionData[type] = data; }

    LinkedListNode mNode;

private:
    static void recvThreadEntry(void *client);
    static void sendThreadEntry(void *client);
    ZAVI_RESULT recvThreadLoop();
    ZAVI_RESULT recvPacket(const ProfilePacketHeader &header);
    ZAVI_RESULT controlPacket(const ProfilePacketHeader *packet);
    ZAVI_RESULT sendThreadLoop();
    ZAVI_RESULT queuePacket(const ProfilePacketHeader *packet, ProfileSend mode, uint32_t time);
    ZAVI_RESULT defer(const ProfilePacketHeader *packet, uint32_t time);
    void stamp(const ProfilePacketHeader *packet, uint32_t time);

    Profile *mProfile = nullptr;
    uint32_t mId = 0;
    ZAVI_OS_SOCKET mSocket = ZAVI_OS_INVALID_SOCKET;
    CriticalSection mLock; // the subscriptions, the dead flag and the deferred packets
    Thread mRecvThread;
    Thread mSendThread;
    std::atomic<bool> mDead{false};
    ProfileSubscription mSubscriptions[kMaxSubscriptions];
    ProfileRingBuffer mSendBuffer;
    ProfileRingBuffer mRecvBuffer;
    // Whole packets that found no room in the send ring, in the order they were written.
    PoolArray<uint8_t> mDeferred;
    uint32_t mDeferredBytes = 0;
    ProfileConnectionData *mConnectionData[kProfileDataTypeMax] = {};
};

} // namespace ZAVI

#endif
