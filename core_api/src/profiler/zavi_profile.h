// zavi_profile.h: the profiler. A Profile owns the connections to profiling tools (or, in
// connecting mode, the one connection that the sibling library opens) and the modules that
// produce and consume each data type. The update thread drives it once per System::update:
// it accepts a waiting tool, lets each module send what the tools subscribed to, hands each
// received packet to its module and drops dead connections.
//
// Any tool that reaches the port may read every file this process can open, and the listening
// socket takes connections on every interface: the protocol has no authentication, which is why
// the server only exists under ZAVI_INIT_PROFILE_ENABLE.
#ifndef ZAVI_PROFILE_H
#define ZAVI_PROFILE_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_os.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace ZAVI
{
class Profile;
class ProfileClient;

static_assert(std::endian::native == std::endian::little, "profiler packets are little-endian in memory");

// The data types of the packet header's type byte.
enum ProfileDataType : uint8_t
{
    kProfileDataControl = 0,
    kProfileDataDSP = 1,
    kProfileDataStats = 9,
    kProfileDataRemoteFile = 10,
    kProfileDataTypeMax = 11,
};
constexpr uint8_t kProfileNothingToSend = 255; // a module's next send type when it has none
constexpr uint8_t kProfileAnySubtype = 255;    // a subscription to every subtype
constexpr uint32_t kProfileNoInterval = 0xFFFFFFFF;
constexpr uint32_t kProfileMaxPacketSize = 0x6400000;
constexpr uint16_t kProfileDefaultPort = ZAVI_PROFILE_DEFAULT_PORT;

#pragma pack(push, 1)
// Starts every packet; size counts the whole packet, header included.
struct ProfilePacketHeader
{
    uint32_t size;
    uint32_t time;
    uint8_t type;
    uint8_t subtype;
    uint8_t version;
    uint8_t flags;
};
// Type 0, subtype 0: asks the receiving side to record a subscription.
struct ProfileControlPacket
{
    ProfilePacketHeader header;
    uint8_t type;
    uint8_t subtype;
    uint32_t interval;
};
#pragma pack(pop)
static_assert(sizeof(ProfilePacketHeader) == 12);
static_assert(sizeof(ProfileControlPacket) == 18);

// A fixed packet layout copied out of received bytes, which may sit at any alignment; false when
// the packet is too short for it.
template <class Packet> bool readPacket(const ProfilePacketHeader *header, Packet *packet)
{
    if (header->size < sizeof(Packet))
    {
        return false;
    }
    std::memcpy(packet, header, sizeof(Packet));
    return true;
}

// Handed to a module's sendData: one packet a call, to every subscribed connection.
class ProfilePacketWriter
{
public:
    explicit ProfilePacketWriter(Profile *profile) : mProfile(profile) {}
    ZAVI_RESULT write(const ProfilePacketHeader *packet);
    // As write, for a packet whose bytes stay where they are until every connection has sent
    // them: users counts the connections that still hold them.
    ZAVI_RESULT lend(ProfilePacketHeader *packet, std::atomic<int32_t> *users);

    static constexpr int32_t MAX_WRITES = 1;

private:
    // Counts a write, when the call has one left.
    bool countWrite();

    Profile *mProfile;
    int32_t mWriteCount = 0;
};

// The base of the profiler's modules, one per data type. A module that reads asynchronously
// receives its packets on the connection's receive thread; every other one on the update thread.
class ProfileModule
{
public:
    ProfileModule() { mNode.setData(this); }
    virtual ~ProfileModule() = default;
    ProfileModule(const ProfileModule &) = delete;
    ProfileModule &operator=(const ProfileModule &) = delete;

    virtual uint8_t getDataType() const = 0;
    virtual bool isAsyncReader() const { return false; }
    // Frees the module.
    virtual ZAVI_RESULT release() = 0;
    virtual ZAVI_RESULT getNextSendType(uint8_t *type, uint8_t *subtype);
    virtual ZAVI_RESULT sendData(ProfilePacketWriter *writer) = 0;
    virtual ZAVI_RESULT handlePacket(const ProfilePacketHeader *packet, ProfileClient *client);
    // Where the receive thread reads the whole packet of this header.
    virtual ZAVI_RESULT getAsyncReadBuffer(const ProfilePacketHeader *header, ProfileClient *client, uint8_t **buffer);
    virtual ZAVI_RESULT handlePacketAsync(const ProfilePacketHeader *packet, ProfileClient *client);
    virtual ZAVI_RESULT clientConnected(ProfileClient *client);
    virtual ZAVI_RESULT clientDisconnected(ProfileClient *client);
    virtual ZAVI_RESULT clientRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype);
    virtual ZAVI_RESULT clientStopRequestingDataAsync(ProfileClient *client, uint8_t type, uint8_t subtype);

    LinkedListNode mNode;
    Profile *mProfile = nullptr;
};

// How a packet reaches a connection's send ring when there is no room for it yet.
enum class ProfileSend
{
    Wait,  // wait for room: only for threads that hold no lock that the update thread takes
    Defer, // keep it with the connection and send it from a later update
    // As Defer, but the send thread is only woken once the update has written every module's
    // packet, so that one update's packets cost one wake-up: for the update thread's module pass.
    Hold,
};

class Profile
{
public:
    static ZAVI_RESULT create(Profile **profile, bool listen, uint16_t port);
    ZAVI_RESULT release();
    ZAVI_RESULT update();

    // With a client, to that client; with none, to every client that subscribed to the packet's
    // type and subtype. reached, when given, counts the clients that took it.
    ZAVI_RESULT sendPacket(const ProfilePacketHeader *packet, ProfileClient *client,
                           ProfileSend mode = ProfileSend::Defer, int32_t *reached = nullptr);
    // To every client that subscribed, as sendPacket with no client in the held mode, lending
    // each connection the packet's bytes where it can take them (its time is stamped in place).
    ZAVI_RESULT lendPacket(ProfilePacketHeader *packet, std::atomic<int32_t> *users);
    // To the connection of that number, when it is still there; never waits.
    ZAVI_RESULT sendPacketTo(const ProfilePacketHeader *packet, uint32_t clientId, int32_t *reached);
    ZAVI_RESULT registerModule(ProfileModule *module);
    // Asks the peer for a data type; with no client, every peer, recording the subscription on
    // each so that its answers are accepted.
    ZAVI_RESULT requestDataType(uint8_t type, uint8_t subtype, uint32_t interval, ProfileClient *client);
    bool isListening() const { return mListening; }
    ZAVI_RESULT connect(uint16_t port, const char *host, uint32_t timeoutMs);
    ZAVI_RESULT disconnectAll();
    ZAVI_RESULT disconnectClient(ProfileClient *client);
    ZAVI_RESULT clientRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype);
    ZAVI_RESULT clientStopRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype);

    ProfileModule *moduleOfType(uint8_t type) const;
    ProfileModule *asyncModuleFor(const ProfilePacketHeader *header) const;
    uint16_t port() const { return mPort; }
    int32_t clientCount();

    // Made by create and ended by release.
    Profile() = default;
    ~Profile() = default;

private:
    ZAVI_RESULT acceptClient();
    ZAVI_RESULT addClient(ZAVI_OS_SOCKET socket);
    ZAVI_RESULT sendModules();
    ZAVI_RESULT sendModulePackets();
    ZAVI_RESULT serviceClients();
    ZAVI_RESULT receiveFrom(ProfileClient *client);
    ZAVI_RESULT removeClient(ProfileClient *client);
    // Under the list's lock: write (client) for every client that subscribed to the packet's
    // type and subtype, until one fails.
    template <class Write> ZAVI_RESULT eachSubscriber(const ProfilePacketHeader *packet, Write write);

    ZAVI_OS_SOCKET mListenSocket = ZAVI_OS_INVALID_SOCKET;
    LinkedListNode mClientHead;
    LinkedListNode mModuleHead;
    CriticalSection mLock;
    uint32_t mNextListenAttempt = 0; // 0: listen at the next update
    uint32_t mNextClientId = 1;
    bool mListening = false;
    bool mNetStarted = false;
    uint16_t mPort = kProfileDefaultPort;
};

} // namespace ZAVI

#endif
