// zavi_profile_client.cpp: one profiler connection: its threads, its rings and its subscriptions.
#include "zavi_profile_client.h"

#include "../foundation/zavi_debug.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "ProfileClient";
constexpr uint8_t kFiller = 0xFF;
constexpr uint32_t kFillerWord = 0xFFFFFFFF;

uint32_t nowMs()
{
    uint32_t now = 0;
    ZAVI_OS_Time_GetMs(&now);
    return now;
}

uint32_t roundedSize(uint32_t size) { return (size + 3u) & ~3u; }

// Copies bytes into the regions of a send-ring reservation, from the given offset on.
void copyToRegions(const ProfileRingLock &locked, uint32_t offset, const uint8_t *bytes, uint32_t count)
{
    while (count > 0)
    {
        const bool first = offset < uint32_t(locked.mLen1);
        uint8_t *target = first ? locked.mPtr1 + offset : locked.mPtr2 + (offset - uint32_t(locked.mLen1));
        const uint32_t room = first ? uint32_t(locked.mLen1) - offset : uint32_t(locked.total()) - offset;
        const uint32_t n = std::min(room, count);
        std::memcpy(target, bytes, n);
        bytes += n;
        offset += n;
        count -= n;
    }
}

// The packet into a send-ring reservation of its size, with its time field stamped.
void copyPacket(const ProfileRingLock &locked, const ProfilePacketHeader *packet, uint32_t time)
{
    ProfilePacketHeader header = *packet;
    header.time = time;
    copyToRegions(locked, 0, reinterpret_cast<const uint8_t *>(&header), sizeof(header));
    copyToRegions(locked, sizeof(header), reinterpret_cast<const uint8_t *>(packet) + sizeof(header),
                  packet->size - uint32_t(sizeof(header)));
}

} // namespace

ProfileClient::ProfileClient() { mNode.setData(this); }

ZAVI_RESULT ProfileClient::start(ZAVI_OS_SOCKET socket, Profile *profile, uint32_t id)
{
    mSocket = socket;
    mId = id;
    mProfile = profile;
    ZAVI_CHECK(mSendBuffer.init(kRingLength, 1));
    ZAVI_CHECK(mRecvBuffer.init(kRingLength, 4));
    ZAVI_CHECK(mLock.create());
    ZAVI_CHECK(requestDataType(kProfileDataControl, 0, kProfileNoInterval));
    ZAVI_CHECK(mRecvThread.initThread("ZAVI profiler thread (recv)", recvThreadEntry, this, ZAVI_THREAD_TYPE_PROFILER,
                                      false, 0, nullptr, false));
    ZAVI_CHECK(mSendThread.initThread("ZAVI profiler thread (send)", sendThreadEntry, this, ZAVI_THREAD_TYPE_PROFILER,
                                      false, 0, nullptr, false));
    return ZAVI_OK;
}

ZAVI_RESULT ProfileClient::release()
{
    ZAVI_RESULT first = ZAVI_OK;
    keepFirst(&first, markDead());
    keepFirst(&first, mRecvThread.closeThread());
    keepFirst(&first, mSendThread.closeThread());
    // Only now that neither thread can touch it is the socket closed and its number free again.
    keepFirst(&first, ZAVI_OS_Net_Close(mSocket));
    mSocket = ZAVI_OS_INVALID_SOCKET;
    for (ProfileConnectionData *&data : mConnectionData)
    {
        ZAVI_DELETE(data);
        data = nullptr;
    }
    mSendBuffer.release();
    mRecvBuffer.release();
    mDeferred.reset();
    mLock.free();
    ZAVI_DELETE(this);
    return first;
}

ZAVI_RESULT ProfileClient::markDead()
{
    ZAVI_RESULT first = ZAVI_OK;
    {
        LockScope lock(mLock.get());
        if (mDead.load(std::memory_order_acquire))
        {
            return ZAVI_OK;
        }
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "markDead", "Closing client connection\n");
        for (const ProfileSubscription &subscription : mSubscriptions)
        {
            if (subscription.type != kProfileNothingToSend && mProfile)
            {
                keepFirst(&first, mProfile->clientStopRequestingData(this, subscription.type, subscription.subtype));
            }
        }
        mDead.store(true, std::memory_order_release);
        // Ends a receive or a send that waits in the socket; the socket itself is closed by release.
        keepFirst(&first, ZAVI_OS_Net_Interrupt(mSocket));
        mDeferredBytes = 0;
    }
    mSendBuffer.close();
    mRecvBuffer.close();
    return first;
}

// ---- Subscriptions ----

ZAVI_RESULT ProfileClient::requestDataType(uint8_t type, uint8_t subtype, uint32_t interval)
{
    LockScope lock(mLock.get());
    if (isDead())
    {
        return ZAVI_OK;
    }
    ProfileSubscription *free = nullptr;
    for (ProfileSubscription &subscription : mSubscriptions)
    {
        if (subscription.type == type && subscription.subtype == subtype)
        {
            return ZAVI_OK;
        }
        if (!free && subscription.type == kProfileNothingToSend)
        {
            free = &subscription;
        }
    }
    if (!free)
    {
        assertFailed("free subscription", __FILE__, __LINE__, "requestDataType");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    free->type = type;
    free->subtype = subtype;
    free->interval = interval;
    free->lastSendTime = 0;
    ZAVI_CHECK(mProfile->clientRequestingData(this, type, subtype));
    return ZAVI_OK;
}

bool ProfileClient::isRequestingData(uint8_t type, uint8_t subtype)
{
    LockScope lock(mLock.get());
    if (isDead())
    {
        return false;
    }
    return std::any_of(std::begin(mSubscriptions), std::end(mSubscriptions), [&](const ProfileSubscription &entry) {
        return entry.type == type && (entry.subtype == subtype || entry.subtype == kProfileAnySubtype);
    });
}

bool ProfileClient::isReadyToSend(uint8_t type, uint8_t subtype)
{
    LockScope lock(mLock.get());
    if (isDead() || mDeferredBytes != 0)
    {
        return false;
    }
    const uint32_t now = nowMs();
    for (const ProfileSubscription &entry : mSubscriptions)
    {
        if (entry.type != type || (entry.subtype != subtype && entry.subtype != kProfileAnySubtype))
        {
            continue;
        }
        if (entry.interval == kProfileNoInterval || entry.lastSendTime == 0 ||
            int32_t(now - entry.lastSendTime) > int32_t(entry.interval))
        {
            return mSendBuffer.freeBytes() >= entry.roomNeeded;
        }
    }
    return false;
}

// Records a packet on the subscription it answers: the exact one, else one to every subtype, so
// that the intervals and the room of both kinds hold.
void ProfileClient::stamp(const ProfilePacketHeader *packet, uint32_t time)
{
    LockScope lock(mLock.get());
    ProfileSubscription *answered = nullptr;
    for (ProfileSubscription &entry : mSubscriptions)
    {
        if (entry.type != packet->type)
        {
            continue;
        }
        if (entry.subtype == packet->subtype)
        {
            answered = &entry;
            break;
        }
        if (!answered && entry.subtype == kProfileAnySubtype)
        {
            answered = &entry;
        }
    }
    if (answered)
    {
        answered->lastSendTime = time;
        answered->roomNeeded = std::max(answered->roomNeeded, packet->size);
    }
}

// ---- Sending ----

ZAVI_RESULT ProfileClient::writePacket(const ProfilePacketHeader *packet, ProfileSend mode)
{
    if (!packet)
    {
        assertFailed("packet", __FILE__, __LINE__, "writePacket");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (packet->size > kProfileMaxPacketSize)
    {
        assertFailed("packet->size <= MAX_ALLOWED_PACKET_SIZE", __FILE__, __LINE__, "writePacket");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!ZAVI_ASSERT(packet->size >= sizeof(ProfilePacketHeader)))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (isDead())
    {
        return ZAVI_OK;
    }
    const uint32_t time = nowMs();
    stamp(packet, time);
    return queuePacket(packet, mode, time);
}

// A loan that queues behind deferred packets, or meets the ring's one loan out, is copied as
// writePacket would: the peer sees the packets in their order either way.
ZAVI_RESULT ProfileClient::lendPacket(const ProfileLoan &loan, uint32_t time)
{
    const auto *packet = reinterpret_cast<const ProfilePacketHeader *>(loan.bytes);
    if (!ZAVI_ASSERT(packet && loan.size == packet->size && packet->size >= sizeof(ProfilePacketHeader) &&
                     packet->size <= kProfileMaxPacketSize))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (isDead())
    {
        return ZAVI_OK;
    }
    stamp(packet, time);
    {
        LockScope lock(mLock.get());
        if (mDeferredBytes == 0)
        {
            bool taken = false;
            const ZAVI_RESULT result = mSendBuffer.lend(loan, false, &taken);
            if (result != ZAVI_ERR_NET_WOULD_BLOCK)
            {
                return ZAVI_TRACE(result);
            }
        }
    }
    return queuePacket(packet, ProfileSend::Hold, time);
}

ZAVI_RESULT ProfileClient::queuePacket(const ProfilePacketHeader *packet, ProfileSend mode, uint32_t time)
{
    ProfileRingLock locked;
    if (mode != ProfileSend::Wait)
    {
        // Whatever is deferred goes first, so that the peer sees the packets in their order.
        LockScope lock(mLock.get());
        if (mDeferredBytes != 0)
        {
            return defer(packet, time);
        }
        const ZAVI_RESULT result = mSendBuffer.startWrite(packet->size, false, false, &locked);
        if (result == ZAVI_ERR_NET_WOULD_BLOCK)
        {
            return defer(packet, time);
        }
        ZAVI_CHECK(result);
    }
    else
    {
        ZAVI_CHECK(mSendBuffer.startWrite(packet->size, false, true, &locked));
    }
    if (!locked.held() || isDead())
    {
        return ZAVI_OK;
    }
    (void)ZAVI_ASSERT(uint32_t(locked.total()) == packet->size);
    copyPacket(locked, packet, time);
    return mSendBuffer.commitWrite(packet->size, &locked, mode != ProfileSend::Hold);
}

void ProfileClient::wakeSender() { mSendBuffer.wakeHeldReader(); }

// Under the client's lock: keeps a packet that found no room until a later update sends it.
ZAVI_RESULT ProfileClient::defer(const ProfilePacketHeader *packet, uint32_t time)
{
    const uint64_t needed = uint64_t(mDeferredBytes) + packet->size;
    if (needed > kProfileMaxPacketSize)
    {
        // A peer that takes nothing for this long is dropped, not buffered without end.
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "writePacket", "Peer is not reading, closing the connection\n");
        return markDead();
    }
    if (needed > mDeferred.size())
    {
        PoolArray<uint8_t> grown;
        ZAVI_CHECK(grown.allocate(std::max<uint64_t>(needed, uint64_t(mDeferred.size()) * 2)));
        if (mDeferredBytes)
        {
            std::memcpy(grown.data(), mDeferred.data(), mDeferredBytes);
        }
        mDeferred = std::move(grown);
    }
    uint8_t *target = mDeferred.data() + mDeferredBytes;
    std::memcpy(target, packet, packet->size);
    std::memcpy(target + offsetof(ProfilePacketHeader, time), &time, sizeof(time));
    mDeferredBytes = uint32_t(needed);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileClient::flushDeferred()
{
    LockScope lock(mLock.get());
    uint32_t sent = 0;
    while (sent < mDeferredBytes)
    {
        const auto *packet = reinterpret_cast<const ProfilePacketHeader *>(mDeferred.data() + sent);
        uint32_t size = 0;
        std::memcpy(&size, &packet->size, sizeof(size));
        ProfileRingLock locked;
        const ZAVI_RESULT result = mSendBuffer.startWrite(size, false, false, &locked);
        if (result == ZAVI_ERR_NET_WOULD_BLOCK)
        {
            break;
        }
        ZAVI_CHECK(result);
        if (!locked.held())
        {
            mDeferredBytes = 0;
            return ZAVI_OK;
        }
        copyToRegions(locked, 0, mDeferred.data() + sent, size);
        ZAVI_CHECK(mSendBuffer.commitWrite(size, &locked, false));
        sent += size;
    }
    if (sent != 0)
    {
        std::memmove(mDeferred.data(), mDeferred.data() + sent, mDeferredBytes - sent);
        mDeferredBytes -= sent;
    }
    return ZAVI_OK;
}

void ProfileClient::sendThreadEntry(void *argument)
{
    auto *client = static_cast<ProfileClient *>(argument);
    const ZAVI_RESULT result = client->sendThreadLoop();
    if (result != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "sendThread", "Send thread loop returned %d\n", int(result));
        client->markDead();
    }
}

ZAVI_RESULT ProfileClient::sendThreadLoop()
{
    for (;;)
    {
        ProfileRingLock locked;
        ZAVI_CHECK(mSendBuffer.startRead(true, &locked));
        if (!locked.held() || isDead())
        {
            return ZAVI_OK;
        }
        // The committed bytes stay put until this reader consumes them (only the reader grows the
        // ring), so they go to the socket straight from the ring, without the lock, which the
        // update thread's writes need. Each write is consumed as soon as it is sent, so that its
        // room is free for the next packets.
        locked.leave();
        const uint8_t *regions[] = {locked.mPtr1, locked.mPtr2};
        const uint32_t lengths[] = {uint32_t(locked.mLen1), uint32_t(locked.mLen2)};
        for (size_t region = 0; region < std::size(regions); region++)
        {
            for (uint32_t offset = 0; offset < lengths[region];)
            {
                const uint32_t chunk = std::min(lengths[region] - offset, kSendChunk);
                uint32_t written = 0;
                const ZAVI_RESULT sent = ZAVI_OS_Net_Write(mSocket, regions[region] + offset, chunk, &written);
                if (sent != ZAVI_OK)
                {
                    // A write that the connection's own close interrupted is no failure of the peer.
                    return isDead() ? ZAVI_OK : sent;
                }
                if (written != chunk)
                {
                    assertFailed("bytesWritten == (unsigned int)toSend1", __FILE__, __LINE__, "sendThreadLoop");
                    return ZAVI_ERR_INTERNAL_ERROR;
                }
                ZAVI_CHECK(mSendBuffer.advanceRead(chunk));
                offset += chunk;
            }
        }
    }
}

// ---- Receiving ----

void ProfileClient::recvThreadEntry(void *argument)
{
    auto *client = static_cast<ProfileClient *>(argument);
    const ZAVI_RESULT result = client->recvThreadLoop();
    if (result == ZAVI_ERR_FILE_EOF)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "recvThread", "Socket disconnected\n");
    }
    else if (result != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "recvThread", "Recv thread loop returned %d\n", int(result));
    }
    if (result != ZAVI_OK)
    {
        client->markDead();
    }
}

ZAVI_RESULT ProfileClient::recvThreadLoop()
{
    for (;;)
    {
        ProfilePacketHeader header;
        uint32_t got = 0;
        const ZAVI_RESULT result = ZAVI_OS_Net_Read(mSocket, &header, sizeof(header), &got);
        if (result != ZAVI_OK)
        {
            // A read that the connection's own close interrupted is no failure of the peer.
            return isDead() ? ZAVI_OK : result;
        }
        if (got != sizeof(header))
        {
            assertFailed("bytesRead == sizeof(ProfilePacketHeader)", __FILE__, __LINE__, "recvThreadLoop");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        if (!ZAVI_ASSERT(header.size >= sizeof(ProfilePacketHeader)) ||
            !ZAVI_ASSERT(header.size <= kProfileMaxPacketSize) || !ZAVI_ASSERT(header.type < kProfileDataTypeMax) ||
            !ZAVI_ASSERT(header.flags == 0))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_CHECK(recvPacket(header));
    }
}

ZAVI_RESULT ProfileClient::recvPacket(const ProfilePacketHeader &header)
{
    const uint32_t remaining = header.size - uint32_t(sizeof(header));
    uint32_t got = 0;
    if (ProfileModule *module = mProfile->asyncModuleFor(&header))
    {
        uint8_t *buffer = nullptr;
        ZAVI_CHECK(module->getAsyncReadBuffer(&header, this, &buffer));
        std::memcpy(buffer, &header, sizeof(header));
        ZAVI_CHECK(ZAVI_OS_Net_Read(mSocket, buffer + sizeof(header), remaining, &got));
        if (!ZAVI_ASSERT(got == remaining))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        return module->handlePacketAsync(reinterpret_cast<const ProfilePacketHeader *>(buffer), this);
    }

    // Packets start on 4-byte boundaries so that the update thread reads them in place.
    const uint32_t rounded = roundedSize(header.size);
    ProfileRingLock locked;
    ZAVI_CHECK(mRecvBuffer.startWrite(rounded, true, true, &locked));
    if (!locked.held() || isDead())
    {
        return ZAVI_OK;
    }
    uint8_t *packet = locked.mPtr1;
    if (locked.mLen2 != 0)
    {
        std::memset(locked.mPtr1, kFiller, size_t(locked.mLen1));
        packet = locked.mPtr2;
    }
    std::memset(packet + header.size, kFiller, rounded - header.size);
    std::memcpy(packet, &header, sizeof(header));
    // The socket read runs without the ring's lock, so that the update thread never waits for
    // the peer; the reserved bytes stay this thread's until they are committed.
    const int32_t reserved = locked.total();
    locked.leave();
    const ZAVI_RESULT read = ZAVI_OS_Net_Read(mSocket, packet + sizeof(header), remaining, &got);
    if (read != ZAVI_OK)
    {
        return isDead() ? ZAVI_OK : read;
    }
    if (got != remaining)
    {
        assertFailed("bytesRead == remainingSize", __FILE__, __LINE__, "recvThreadLoop");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const auto *received = reinterpret_cast<const ProfilePacketHeader *>(packet);
    if (header.type == kProfileDataControl && header.subtype == 0)
    {
        // Taken here and never committed: its bytes are written over by the next packet.
        mRecvBuffer.cancelWrite();
        return controlPacket(received);
    }
    return mRecvBuffer.advanceWrite(uint32_t(reserved));
}

// A subscription from the peer. A packet too short for the request, or one for a type that no
// side of the protocol has, changes nothing.
ZAVI_RESULT ProfileClient::controlPacket(const ProfilePacketHeader *packet)
{
    ProfileControlPacket control;
    if (!readPacket(packet, &control) || control.type >= kProfileDataTypeMax)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "recvThreadLoop", "Ignoring malformed control packet\n");
        return ZAVI_OK;
    }
    return requestDataType(control.type, control.subtype, control.interval);
}

ZAVI_RESULT ProfileClient::receivePacket(const ProfilePacketHeader **packet, ProfileRingLock *locked)
{
    *packet = nullptr;
    const ZAVI_RESULT result = mRecvBuffer.startRead(false, locked);
    if (result == ZAVI_ERR_NET_WOULD_BLOCK)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(result);
    if (!locked->held() || isDead())
    {
        return ZAVI_OK;
    }
    // Filler before the end of the storage: whole words of 0xFF, which no packet size can be.
    uint32_t skip = 0;
    while (skip + 4 <= uint32_t(locked->mLen1))
    {
        uint32_t word = 0;
        std::memcpy(&word, locked->mPtr1 + skip, sizeof(word));
        if (word != kFillerWord)
        {
            break;
        }
        skip += 4;
    }
    if (skip != 0)
    {
        ZAVI_CHECK(mRecvBuffer.advanceRead(skip));
    }
    uint8_t *start = locked->mPtr1 + skip;
    int32_t length = locked->mLen1 - int32_t(skip);
    if (length == 0)
    {
        start = locked->mPtr2;
        length = locked->mLen2;
    }
    if (length <= 0)
    {
        return ZAVI_OK;
    }
    const auto *header = reinterpret_cast<const ProfilePacketHeader *>(start);
    // The receive thread committed whole checked packets; anything else means the ring lost its
    // place, and a size below the header's would never let the update thread move past it.
    if (!ZAVI_ASSERT(uint32_t(length) >= sizeof(ProfilePacketHeader)) ||
        !ZAVI_ASSERT(header->size <= uint32_t(length)) || !ZAVI_ASSERT(header->size >= sizeof(ProfilePacketHeader)))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *packet = header;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileClient::finishReceivePacket(const ProfilePacketHeader *packet, ProfileRingLock *locked)
{
    (void)locked;
    return mRecvBuffer.advanceRead(roundedSize(packet->size));
}

} // namespace ZAVI
