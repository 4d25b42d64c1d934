// zavi_profile.cpp: the profiler's server or client side: its connections and its modules.
#include "zavi_profile.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "zavi_profile_client.h"

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "Profile";
constexpr uint32_t kListenRetryMs = 5000;

template <class T> T *objectOf(LinkedListNode *node) { return node->getDataAs<T>(); }
} // namespace

// ---- Modules ----

ZAVI_RESULT ProfileModule::getNextSendType(uint8_t *type, uint8_t *subtype)
{
    (void)subtype;
    *type = getDataType();
    return ZAVI_OK;
}

ZAVI_RESULT ProfileModule::handlePacket(const ProfilePacketHeader *, ProfileClient *) { return ZAVI_OK; }

ZAVI_RESULT ProfileModule::getAsyncReadBuffer(const ProfilePacketHeader *, ProfileClient *, uint8_t **buffer)
{
    assertFailed("false", __FILE__, __LINE__, "getAsyncReadBuffer");
    *buffer = nullptr;
    return ZAVI_ERR_INTERNAL_ERROR;
}

ZAVI_RESULT ProfileModule::handlePacketAsync(const ProfilePacketHeader *, ProfileClient *) { return ZAVI_OK; }
ZAVI_RESULT ProfileModule::clientConnected(ProfileClient *) { return ZAVI_OK; }
ZAVI_RESULT ProfileModule::clientDisconnected(ProfileClient *) { return ZAVI_OK; }
ZAVI_RESULT ProfileModule::clientRequestingData(ProfileClient *, uint8_t, uint8_t) { return ZAVI_OK; }
ZAVI_RESULT ProfileModule::clientStopRequestingDataAsync(ProfileClient *, uint8_t, uint8_t) { return ZAVI_OK; }

bool ProfilePacketWriter::countWrite()
{
    if (mWriteCount >= MAX_WRITES)
    {
        assertFailed("mWriteCount < MAX_WRITES", __FILE__, __LINE__, "write");
        return false;
    }
    mWriteCount++;
    return true;
}

ZAVI_RESULT ProfilePacketWriter::write(const ProfilePacketHeader *packet)
{
    return countWrite() ? mProfile->sendPacket(packet, nullptr, ProfileSend::Hold) : ZAVI_ERR_INTERNAL_ERROR;
}

ZAVI_RESULT ProfilePacketWriter::lend(ProfilePacketHeader *packet, std::atomic<int32_t> *users)
{
    return countWrite() ? mProfile->lendPacket(packet, users) : ZAVI_ERR_INTERNAL_ERROR;
}

// ---- Life ----

ZAVI_RESULT Profile::create(Profile **out, bool listen, uint16_t port)
{
    if (!out)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *out = nullptr;
    Profile *profile = ZAVI_NEW(Profile);
    if (!profile)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    profile->mClientHead.initNode();
    profile->mModuleHead.initNode();
    profile->mListening = listen;
    profile->mPort = port ? port : kProfileDefaultPort;
    ZAVI_RESULT result = ZAVI_OS_Net_Init();
    profile->mNetStarted = result == ZAVI_OK;
    if (result == ZAVI_OK)
    {
        result = profile->mLock.create();
    }
    if (result != ZAVI_OK)
    {
        ZAVI_TRACE(result);
        profile->release();
        return result;
    }
    *out = profile;
    return ZAVI_OK;
}

ZAVI_RESULT Profile::release()
{
    ZAVI_RESULT first = ZAVI_OK;
    keepFirst(&first, disconnectAll());
    mListening = false;
    keepFirst(&first, update());
    if (mListenSocket != ZAVI_OS_INVALID_SOCKET)
    {
        keepFirst(&first, ZAVI_OS_Net_Close(mListenSocket));
        mListenSocket = ZAVI_OS_INVALID_SOCKET;
    }
    while (!mClientHead.isEmpty())
    {
        ProfileClient *client = objectOf<ProfileClient>(mClientHead.getNext());
        client->mNode.removeNode();
        keepFirst(&first, client->release());
    }
    while (!mModuleHead.isEmpty())
    {
        ProfileModule *module = objectOf<ProfileModule>(mModuleHead.getNext());
        module->mNode.removeNode();
        keepFirst(&first, module->release());
    }
    mLock.free();
    if (mNetStarted)
    {
        keepFirst(&first, ZAVI_OS_Net_Shutdown());
    }
    ZAVI_DELETE(this);
    return first;
}

ZAVI_RESULT Profile::registerModule(ProfileModule *module)
{
    if (!module)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mLock.get());
    module->mProfile = this;
    module->mNode.addBefore(&mModuleHead);
    if (!mClientHead.isEmpty())
    {
        assertFailed("mClientHead.isEmpty()", __FILE__, __LINE__, "registerModule");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

ProfileModule *Profile::moduleOfType(uint8_t type) const
{
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ProfileModule *module = objectOf<ProfileModule>(node);
        if (module->getDataType() == type)
        {
            return module;
        }
    }
    return nullptr;
}

ProfileModule *Profile::asyncModuleFor(const ProfilePacketHeader *header) const
{
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ProfileModule *module = objectOf<ProfileModule>(node);
        if (module->getDataType() == header->type && module->isAsyncReader())
        {
            return module;
        }
    }
    return nullptr;
}

int32_t Profile::clientCount()
{
    LockScope lock(mLock.get());
    return mClientHead.count();
}

// ---- Connections ----

ZAVI_RESULT Profile::addClient(ZAVI_OS_SOCKET socket)
{
    ProfileClient *client = ZAVI_NEW(ProfileClient);
    if (!client)
    {
        ZAVI_OS_Net_Close(socket);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const ZAVI_RESULT started = client->start(socket, this, mNextClientId++);
    if (started != ZAVI_OK)
    {
        // Whatever of it runs is stopped, and the socket closed.
        client->release();
        return ZAVI_TRACE(started);
    }
    LockScope lock(mLock.get());
    client->mNode.addBefore(&mClientHead);
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ZAVI_CHECK(objectOf<ProfileModule>(node)->clientConnected(client));
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::connect(uint16_t port, const char *host, uint32_t timeoutMs)
{
    if (mListening)
    {
        assertFailed("mListen == false", __FILE__, __LINE__, "connect");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!host)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint16_t used = port ? port : kProfileDefaultPort;
    ZAVI_OS_Net_SetTimeout(timeoutMs);
    ZAVI_OS_SOCKET socket = ZAVI_OS_INVALID_SOCKET;
    ZAVI_CHECK(ZAVI_OS_Net_Connect(host, used, false, &socket));
    ZAVI_CHECK(addClient(socket));
    ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "connect", "Profiler connected to %s:%d\n", host, int(used));
    return ZAVI_OK;
}

ZAVI_RESULT Profile::disconnectAll()
{
    ZAVI_RESULT first = ZAVI_OK;
    LockScope lock(mLock.get());
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
    {
        keepFirst(&first, objectOf<ProfileClient>(node)->markDead());
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "disconnectAll", "Profiler disconnecting all clients\n");
    return first;
}

ZAVI_RESULT Profile::disconnectClient(ProfileClient *client)
{
    if (!client)
    {
        assertFailed("client", __FILE__, __LINE__, "disconnectClient");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return client->markDead();
}

ZAVI_RESULT Profile::clientRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype)
{
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ProfileModule *module = objectOf<ProfileModule>(node);
        if (module->getDataType() == type)
        {
            ZAVI_CHECK(module->clientRequestingData(client, type, subtype));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::clientStopRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype)
{
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ProfileModule *module = objectOf<ProfileModule>(node);
        if (module->getDataType() == type)
        {
            ZAVI_CHECK(module->clientStopRequestingDataAsync(client, type, subtype));
        }
    }
    return ZAVI_OK;
}

// ---- Sending ----

template <class Write> ZAVI_RESULT Profile::eachSubscriber(const ProfilePacketHeader *packet, Write write)
{
    LockScope lock(mLock.get());
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
    {
        ProfileClient *each = objectOf<ProfileClient>(node);
        if (each->isRequestingData(packet->type, packet->subtype))
        {
            ZAVI_CHECK(write(each));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::sendPacket(const ProfilePacketHeader *packet, ProfileClient *client, ProfileSend mode,
                                int32_t *reached)
{
    if (reached)
    {
        *reached = 0;
    }
    if (client)
    {
        if (reached && !client->isDead())
        {
            *reached = 1;
        }
        return client->writePacket(packet, mode);
    }
    // Under the list's lock nothing may wait for a peer: every packet that finds no room is
    // deferred to a later update.
    const ProfileSend eachMode = mode == ProfileSend::Hold ? ProfileSend::Hold : ProfileSend::Defer;
    return eachSubscriber(packet, [&](ProfileClient *each) {
        ZAVI_CHECK(each->writePacket(packet, eachMode));
        if (reached)
        {
            (*reached)++;
        }
        return ZAVI_OK;
    });
}

ZAVI_RESULT Profile::lendPacket(ProfilePacketHeader *packet, std::atomic<int32_t> *users)
{
    if (!ZAVI_ASSERT(packet && users))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // One time for every connection: once lent, the bytes may be on their way to the first
    // connection's peer while the next one takes them.
    uint32_t time = 0;
    ZAVI_OS_Time_GetMs(&time);
    packet->time = time;
    const ProfileLoan loan{reinterpret_cast<const uint8_t *>(packet), packet->size, users};
    return eachSubscriber(packet, [&](ProfileClient *each) { return each->lendPacket(loan, time); });
}

ZAVI_RESULT Profile::sendPacketTo(const ProfilePacketHeader *packet, uint32_t clientId, int32_t *reached)
{
    if (reached)
    {
        *reached = 0;
    }
    LockScope lock(mLock.get());
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
    {
        ProfileClient *client = objectOf<ProfileClient>(node);
        if (client->id() == clientId && !client->isDead())
        {
            if (reached)
            {
                *reached = 1;
            }
            return client->writePacket(packet, ProfileSend::Defer);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::requestDataType(uint8_t type, uint8_t subtype, uint32_t interval, ProfileClient *client)
{
    ProfileControlPacket control = {};
    control.header.size = sizeof(control);
    control.header.type = kProfileDataControl;
    control.type = type;
    control.subtype = subtype;
    control.interval = interval;
    if (client)
    {
        return client->writePacket(&control.header, ProfileSend::Defer);
    }
    LockScope lock(mLock.get());
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
    {
        ProfileClient *each = objectOf<ProfileClient>(node);
        ZAVI_CHECK(each->writePacket(&control.header, ProfileSend::Defer));
        ZAVI_CHECK(each->requestDataType(type, subtype, interval));
    }
    return ZAVI_OK;
}

// ---- The update ----

ZAVI_RESULT Profile::update()
{
    if (mListening)
    {
        if (mListenSocket == ZAVI_OS_INVALID_SOCKET)
        {
            uint32_t now = 0;
            ZAVI_OS_Time_GetMs(&now);
            if (mNextListenAttempt != 0 && int32_t(now - mNextListenAttempt) < 0)
            {
                return ZAVI_OK;
            }
            const ZAVI_RESULT listened = ZAVI_OS_Net_Listen(mPort, true, &mListenSocket);
            if (listened == ZAVI_ERR_NET_SOCKET)
            {
                mListenSocket = ZAVI_OS_INVALID_SOCKET;
                mNextListenAttempt = (now + kListenRetryMs) | 1;
                return ZAVI_OK;
            }
            ZAVI_CHECK(listened);
            ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "update", "Profiler listening on port: %d\n", int(mPort));
        }
        ZAVI_CHECK(acceptClient());
    }
    ZAVI_CHECK(sendModules());
    return serviceClients();
}

ZAVI_RESULT Profile::acceptClient()
{
    ZAVI_OS_SOCKET socket = ZAVI_OS_INVALID_SOCKET;
    const ZAVI_RESULT accepted = ZAVI_OS_Net_Accept(mListenSocket, false, &socket);
    if (accepted == ZAVI_OK)
    {
        return addClient(socket);
    }
    if (accepted != ZAVI_ERR_NET_WOULD_BLOCK)
    {
        // Listen again once the next attempt is due.
        ZAVI_OS_Net_Close(mListenSocket);
        mListenSocket = ZAVI_OS_INVALID_SOCKET;
    }
    return ZAVI_OK;
}

// The module pass writes without waking the send threads; each is woken once afterwards,
// whatever the pass returned.
ZAVI_RESULT Profile::sendModules()
{
    const ZAVI_RESULT result = sendModulePackets();
    LockScope lock(mLock.get());
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
    {
        objectOf<ProfileClient>(node)->wakeSender();
    }
    return result;
}

// At most one packet per module and update: a module goes out when every connection that
// subscribed to it can take it now.
ZAVI_RESULT Profile::sendModulePackets()
{
    {
        LockScope lock(mLock.get());
        for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = node->getNext())
        {
            ZAVI_CHECK(objectOf<ProfileClient>(node)->flushDeferred());
        }
    }
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        ProfileModule *module = objectOf<ProfileModule>(node);
        uint8_t type = 0;
        uint8_t subtype = 0;
        ZAVI_CHECK(module->getNextSendType(&type, &subtype));
        if (type == kProfileNothingToSend)
        {
            continue;
        }
        int32_t requesting = 0;
        int32_t ready = 0;
        {
            LockScope lock(mLock.get());
            for (LinkedListNode *each = mClientHead.getNext(); each != &mClientHead; each = each->getNext())
            {
                ProfileClient *client = objectOf<ProfileClient>(each);
                if (client->isRequestingData(type, subtype))
                {
                    requesting++;
                    ready += client->isReadyToSend(type, subtype) ? 1 : 0;
                }
            }
        }
        if (requesting == 0 || ready != requesting)
        {
            continue;
        }
        ProfilePacketWriter writer(this);
        ZAVI_CHECK(module->sendData(&writer));
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::serviceClients()
{
    LockScope lock(mLock.get());
    LinkedListNode *next = nullptr;
    for (LinkedListNode *node = mClientHead.getNext(); node != &mClientHead; node = next)
    {
        next = node->getNext();
        ProfileClient *client = objectOf<ProfileClient>(node);
        if (client->isDead())
        {
            ZAVI_CHECK(removeClient(client));
        }
        else
        {
            ZAVI_CHECK(receiveFrom(client));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Profile::removeClient(ProfileClient *client)
{
    ZAVI_RESULT first = ZAVI_OK;
    for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
    {
        keepFirst(&first, objectOf<ProfileModule>(node)->clientDisconnected(client));
    }
    client->mNode.removeNode();
    keepFirst(&first, client->release());
    return first;
}

// Hands the received packets to their modules. A peer that floods gets one ring's worth per
// update, so that the update always ends.
ZAVI_RESULT Profile::receiveFrom(ProfileClient *client)
{
    uint64_t consumed = 0;
    while (consumed < ProfileClient::kRingLength)
    {
        ProfileRingLock locked;
        const ProfilePacketHeader *packet = nullptr;
        const ZAVI_RESULT received = client->receivePacket(&packet, &locked);
        if (received != ZAVI_OK)
        {
            // A ring that could not grow, or a packet that is not one: this connection ends, the
            // others go on.
            ZAVI_TRACE(received);
            locked.leave();
            return client->markDead();
        }
        if (!packet)
        {
            return ZAVI_OK;
        }
        if (client->isRequestingData(packet->type, packet->subtype))
        {
            for (LinkedListNode *node = mModuleHead.getNext(); node != &mModuleHead; node = node->getNext())
            {
                ProfileModule *module = objectOf<ProfileModule>(node);
                if (module->getDataType() == packet->type)
                {
                    ZAVI_CHECK(module->handlePacket(packet, client));
                }
            }
        }
        consumed += packet->size;
        ZAVI_CHECK(client->finishReceivePacket(packet, &locked));
    }
    return ZAVI_OK;
}

} // namespace ZAVI
