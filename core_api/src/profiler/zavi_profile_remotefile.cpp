// zavi_profile_remotefile.cpp: files read across a profiler connection, in both directions.
#include "zavi_profile_remotefile.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../sound/zavi_net.h"
#include "zavi_profile_client.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "ProfileRemoteFile";
constexpr uint8_t kRemoteFileVersion = 0;

const char *resultText(uint32_t result)
{
    switch (result)
    {
    case ZAVI_PROFILE_REMOTEFILE_RESULT_OK: return "OK";
    case ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_CONNECTION: return "ERR_CONNECTION";
    case ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_VERSION: return "ERR_VERSION";
    case ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_FILE: return "ERR_FILE";
    default: return "UNKNOWN";
    }
}

template <class Packet> Packet makePacket(uint8_t subtype, uint32_t fileIndex)
{
    Packet packet = {};
    packet.header.size = sizeof(Packet);
    packet.header.type = kProfileDataRemoteFile;
    packet.header.subtype = subtype;
    packet.header.version = kRemoteFileVersion;
    packet.fileIndex = fileIndex;
    return packet;
}

// A packet of a fixed layout must be exactly that long.
template <class Packet> bool readExact(const ProfilePacketHeader *header, Packet *packet)
{
    return header->size == sizeof(Packet) && readPacket(header, packet);
}

ZAVI_RESULT malformed(const char *what)
{
    ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "handlePacketAsync", "Malformed %s, closing the connection\n", what);
    return ZAVI_ERR_INTERNAL_ERROR;
}
} // namespace

// What this side waits for on a file it opened through the peers.
enum class RemoteFileAwait
{
    Nothing,
    Open,
    Read,
};

struct RemoteFileEntry
{
    ZAVI_OS_SEMAPHORE *semaphore = nullptr;
    uint32_t fileIndex = 0;
    uint32_t fileSize = 0;
    uint32_t openResult = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
    RemoteFileAwait awaiting = RemoteFileAwait::Nothing;
    uint32_t server = 0; // the connection that opened the file
    uint8_t *readData = nullptr;
    uint32_t readOffset = 0;
    uint32_t readBytesRequested = 0;
    uint32_t readBytesReceived = 0;
    uint32_t readResult = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
    char name[kRemoteFileNameLength] = {};

    ~RemoteFileEntry()
    {
        if (semaphore)
        {
            ZAVI_OS_Semaphore_Free(semaphore);
        }
    }
};

struct ServedFileEntry
{
    uint32_t fileIndex = 0;
    ZAVI_OS_FILE *handle = nullptr;
    uint32_t fileSize = 0;
    char name[kRemoteFileNameLength] = {};
};

// One connection's side of the module: the buffer its receive thread reads packets into, the
// buffer it answers reads from and the files its peer opened here. Only that receive thread
// touches it until the connection is released.
class RemoteFileConnection : public ProfileConnectionData
{
public:
    ~RemoteFileConnection() override
    {
        served.forEach([](uint32_t, ServedFileEntry *entry) {
            ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "clientDisconnected",
                     "Client disconnected, shutting down remote file '%s'\n", entry->name);
            ZAVI_OS_File_Close(entry->handle);
            ZAVI_DELETE(entry);
        });
        served.clear();
    }

    PoolArray<uint8_t> packet;
    PoolArray<uint8_t> response;
    HashMap<uint32_t, ServedFileEntry *> served;
};

ZAVI_RESULT ProfileRemoteFile::create(Profile *profile)
{
    if (!profile)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    PoolPtr<ProfileRemoteFile> module(ZAVI_NEW(ProfileRemoteFile));
    if (!module)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_CHECK(module->mLock.create());
    ZAVI_CHECK(profile->registerModule(module.get()));
    module.release();
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::release()
{
    mLocalFiles.forEach([](uint32_t, RemoteFileEntry *entry) { ZAVI_DELETE(entry); });
    mLocalFiles.clear();
    ZAVI_DELETE(this);
    return ZAVI_OK;
}

void ProfileRemoteFile::setNotificationCallback(ProfileRemoteFileCallback callback, void *userData)
{
    LockScope lock(mLock.get());
    mCallback = callback;
    mCallbackUserData = userData;
}

void ProfileRemoteFile::notify(const char *name, int event)
{
    LockScope lock(mLock.get());
    if (mCallback)
    {
        mCallback(name, event, mCallbackUserData);
    }
}

ZAVI_RESULT ProfileRemoteFile::getNextSendType(uint8_t *type, uint8_t *subtype)
{
    (void)subtype;
    *type = kProfileNothingToSend;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::clientConnected(ProfileClient *client)
{
    return mProfile->requestDataType(kProfileDataRemoteFile, kProfileAnySubtype, 0, client);
}

ZAVI_RESULT ProfileRemoteFile::clientRequestingData(ProfileClient *, uint8_t, uint8_t)
{
    LockScope lock(mLock.get());
    mClientConnectedCount++;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::clientStopRequestingDataAsync(ProfileClient *client, uint8_t, uint8_t)
{
    LockScope lock(mLock.get());
    (void)ZAVI_ASSERT(mClientConnectedCount > 0);
    mClientConnectedCount--;
    const bool lastPeer = mClientConnectedCount <= 0;
    // Files served by the peer that goes fail now, and every file once no peer is left: their
    // waiting open or read returns (the entry stays until its file is closed).
    mLocalFiles.forEach([&](uint32_t, RemoteFileEntry *entry) {
        if (!lastPeer && entry->server != client->id())
        {
            return;
        }
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "clientStopRequestingDataAsync",
                 "Client disconnected, shutting down remote file '%s'\n", entry->name);
        entry->openResult = ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_CONNECTION;
        if (entry->awaiting != RemoteFileAwait::Nothing)
        {
            entry->awaiting = RemoteFileAwait::Nothing;
            ZAVI_OS_Semaphore_Signal(entry->semaphore);
        }
    });
    return ZAVI_OK;
}

// ---- This side's files ----

void ProfileRemoteFile::forget(RemoteFileEntry *entry)
{
    LockScope lock(mLock.get());
    mLocalFiles.remove(entry->fileIndex);
    ZAVI_DELETE(entry);
}

bool ProfileRemoteFile::awaitAnswer(RemoteFileEntry *entry)
{
    int32_t timeout = 0;
    ZAVI_Net_GetTimeout(&timeout);
    bool signalled = false;
    if (ZAVI_OS_Semaphore_WaitFor(entry->semaphore, uint32_t(std::max(timeout, 0)), &signalled) == ZAVI_OK && signalled)
    {
        return true;
    }
    LockScope lock(mLock.get());
    if (entry->awaiting == RemoteFileAwait::Nothing)
    {
        // The answer came between the time-out and the lock: its signal is posted, and taken here.
        ZAVI_OS_Semaphore_Wait(entry->semaphore);
        return true;
    }
    entry->awaiting = RemoteFileAwait::Nothing;
    return false;
}

ZAVI_RESULT ProfileRemoteFile::fileOpen(const char *name, uint32_t *fileSize, RemoteFileEntry **out)
{
    *fileSize = 0;
    *out = nullptr;
    constexpr size_t kPrefixLength = sizeof(ZAVI_REMOTE_FILE_PREFIX) - 1;
    if (std::strncmp(name, ZAVI_REMOTE_FILE_PREFIX, kPrefixLength) == 0)
    {
        name += kPrefixLength;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "fileOpen", "Attemping to open remote file '%s'\n", name);

    RemoteFileEntry *entry = nullptr;
    {
        LockScope lock(mLock.get());
        if (mClientConnectedCount <= 0)
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        PoolPtr<RemoteFileEntry> made(ZAVI_NEW(RemoteFileEntry));
        if (!made)
        {
            assertFailed("entry", __FILE__, __LINE__, "fileOpen");
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        made->fileIndex = mNextFileIndex++;
        ZAVI_strcpy_safe(made->name, name, kRemoteFileNameLength);
        ZAVI_CHECK(ZAVI_OS_Semaphore_Create(&made->semaphore));
        made->awaiting = RemoteFileAwait::Open;
        ZAVI_CHECK(mLocalFiles.insert(made->fileIndex, made.get()));
        entry = made.release();
    }

    auto request = makePacket<RemoteFileOpenRequest>(kRemoteFileOpenRequest, entry->fileIndex);
    ZAVI_strcpy_safe(request.name, entry->name, kRemoteFileNameLength);
    int32_t reached = 0;
    const ZAVI_RESULT sent = mProfile->sendPacket(&request.header, nullptr, ProfileSend::Defer, &reached);
    if (sent != ZAVI_OK || reached == 0)
    {
        // No peer takes remote files: fail now rather than wait for one.
        forget(entry);
        return sent != ZAVI_OK ? ZAVI_TRACE(sent) : ZAVI_ERR_FILE_NOT_FOUND;
    }
    if (!awaitAnswer(entry))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpen", "Remote file '%s' failed to open (%s)\n", entry->name,
                 "timed out");
        forget(entry);
        return ZAVI_ERR_FILE_NOT_FOUND;
    }

    uint32_t result = 0;
    {
        LockScope lock(mLock.get());
        result = entry->openResult;
    }
    if (result != ZAVI_PROFILE_REMOTEFILE_RESULT_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpen", "Remote file '%s' failed to open (%s)\n", entry->name,
                 resultText(result));
        forget(entry);
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    *fileSize = entry->fileSize;
    *out = entry;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::beginRead(RemoteFileEntry *entry, void *buffer, uint32_t size, uint32_t offset,
                                         uint32_t *server)
{
    LockScope lock(mLock.get());
    if (mClientConnectedCount <= 0 || entry->openResult != ZAVI_PROFILE_REMOTEFILE_RESULT_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileRead", "Remote file '%s' could not be read (%s)\n", entry->name,
                 "ERR_CONNECTION");
        return ZAVI_ERR_FILE_LOAD;
    }
    (void)ZAVI_ASSERT(entry->awaiting == RemoteFileAwait::Nothing);
    entry->readData = static_cast<uint8_t *>(buffer);
    entry->readOffset = offset;
    entry->readBytesRequested = size;
    entry->readBytesReceived = 0;
    entry->readResult = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
    entry->awaiting = RemoteFileAwait::Read;
    *server = entry->server;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::takeReadAnswer(RemoteFileEntry *entry, uint32_t size, uint32_t *bytesRead)
{
    if (entry->openResult != ZAVI_PROFILE_REMOTEFILE_RESULT_OK ||
        entry->readResult != ZAVI_PROFILE_REMOTEFILE_RESULT_OK)
    {
        const uint32_t failure =
            entry->openResult != ZAVI_PROFILE_REMOTEFILE_RESULT_OK ? entry->openResult : entry->readResult;
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileRead", "Remote file '%s' could not be read (%s)\n", entry->name,
                 resultText(failure));
        return ZAVI_ERR_FILE_LOAD;
    }
    *bytesRead = entry->readBytesReceived;
    return entry->readBytesReceived < size ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::fileRead(RemoteFileEntry *entry, void *buffer, uint32_t size, uint32_t offset,
                                        uint32_t *bytesRead)
{
    *bytesRead = 0;
    if (!entry)
    {
        assertFailed("filehandle", __FILE__, __LINE__, "fileRead");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (size > MAX_READ_CHUNK_SIZE)
    {
        assertFailed("size <= ProfileRemoteFile::MAX_READ_CHUNK_SIZE", __FILE__, __LINE__, "fileRead");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    uint32_t server = 0;
    if (const ZAVI_RESULT begun = beginRead(entry, buffer, size, offset, &server); begun != ZAVI_OK)
    {
        return begun;
    }

    auto request = makePacket<RemoteFileReadRequest>(kRemoteFileReadRequest, entry->fileIndex);
    request.offset = offset;
    request.length = size;
    int32_t reached = 0;
    const ZAVI_RESULT sent = mProfile->sendPacketTo(&request.header, server, &reached);

    const bool delivered = sent == ZAVI_OK && reached != 0;
    bool wait = delivered;
    if (!delivered)
    {
        // A peer that went meanwhile may have released the wait already; that signal is taken
        // here, so that it cannot end the file's next wait early.
        LockScope lock(mLock.get());
        wait = entry->awaiting != RemoteFileAwait::Read;
        entry->awaiting = RemoteFileAwait::Nothing;
    }
    const bool answered = wait && awaitAnswer(entry);
    ZAVI_RESULT result = ZAVI_OK;
    LockScope lock(mLock.get());
    if (!delivered)
    {
        result = sent != ZAVI_OK ? ZAVI_TRACE(sent) : ZAVI_ERR_FILE_LOAD;
    }
    else if (!answered)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileRead", "Remote file '%s' could not be read (%s)\n", entry->name,
                 "timed out");
        result = ZAVI_ERR_FILE_LOAD;
    }
    else
    {
        result = takeReadAnswer(entry, size, bytesRead);
    }
    entry->readData = nullptr;
    entry->readBytesRequested = 0;
    entry->readBytesReceived = 0;
    entry->readResult = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
    return result;
}

ZAVI_RESULT ProfileRemoteFile::fileClose(RemoteFileEntry *entry)
{
    if (!entry)
    {
        assertFailed("filehandle", __FILE__, __LINE__, "fileClose");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t index = entry->fileIndex;
    uint32_t server = 0;
    {
        LockScope lock(mLock.get());
        RemoteFileEntry **stored = mLocalFiles.find(index);
        if (!stored || *stored != entry)
        {
            assertFailed("mLocalFiles.get(fileindex) == entry", __FILE__, __LINE__, "fileClose");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        server = entry->server;
        mLocalFiles.remove(index);
        ZAVI_DELETE(entry);
    }
    auto close = makePacket<RemoteFileClose>(kRemoteFileClose, index);
    ZAVI_CHECK(mProfile->sendPacketTo(&close.header, server, nullptr));
    return ZAVI_OK;
}

// ---- Packets from the peers, on their receive threads ----

ZAVI_RESULT ProfileRemoteFile::getAsyncReadBuffer(const ProfilePacketHeader *header, ProfileClient *client,
                                                  uint8_t **buffer)
{
    *buffer = nullptr;
    if (header->size > PACKET_READ_BUFFER_LENGTH)
    {
        assertFailed("packet->size <= PACKET_READ_BUFFER_LENGTH", __FILE__, __LINE__, "getAsyncReadBuffer");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    auto *connection = static_cast<RemoteFileConnection *>(client->connectionData(getDataType()));
    if (!connection)
    {
        PoolPtr<RemoteFileConnection> made(ZAVI_NEW(RemoteFileConnection));
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        ZAVI_CHECK(made->packet.allocate(PACKET_READ_BUFFER_LENGTH));
        connection = made.release();
        client->setConnectionData(getDataType(), connection);
    }
    *buffer = connection->packet.data();
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::handlePacketAsync(const ProfilePacketHeader *packet, ProfileClient *client)
{
    auto *connection = static_cast<RemoteFileConnection *>(client->connectionData(getDataType()));
    if (!ZAVI_ASSERT(connection))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    switch (packet->subtype)
    {
    case kRemoteFileOpenRequest: return fileOpenProcess(packet, client, connection);
    case kRemoteFileOpenResponse:
    {
        RemoteFileOpenResponse response;
        return readExact(packet, &response) ? fileOpenResponse(response, client) : malformed("open response");
    }
    case kRemoteFileReadRequest:
    {
        RemoteFileReadRequest request;
        return readExact(packet, &request) ? fileReadProcess(request, client, connection) : malformed("read request");
    }
    case kRemoteFileReadResponse: return fileReadResponse(packet, client);
    case kRemoteFileClose:
    {
        RemoteFileClose request;
        return readExact(packet, &request) ? fileCloseProcess(request, connection) : malformed("close request");
    }
    default: return ZAVI_OK;
    }
}

ZAVI_RESULT ProfileRemoteFile::fileOpenProcess(const ProfilePacketHeader *packet, ProfileClient *client,
                                               RemoteFileConnection *connection)
{
    if (packet->size < offsetof(RemoteFileOpenRequest, reserved))
    {
        return malformed("open request");
    }
    uint32_t index = 0;
    std::memcpy(&index, reinterpret_cast<const uint8_t *>(packet) + offsetof(RemoteFileOpenRequest, fileIndex),
                sizeof(index));
    auto response = makePacket<RemoteFileOpenResponse>(kRemoteFileOpenResponse, index);
    response.result = ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_FILE;
    if (packet->version != kRemoteFileVersion)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpenProcess", "Received open request with invalid version %d\n",
                 int(packet->version));
        response.result = ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_VERSION;
        return mProfile->sendPacket(&response.header, client, ProfileSend::Wait);
    }
    RemoteFileOpenRequest request;
    if (!readExact(packet, &request) || !std::memchr(request.name, 0, sizeof(request.name)))
    {
        return malformed("open request");
    }

    ZAVI_OS_FILE *handle = nullptr;
    uint32_t size = 0;
    const ZAVI_RESULT opened = ZAVI_OS_File_Open(request.name, ZAVI_OS_FILE_MODE_READ, &size, &handle);
    if (opened != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpenProcess",
                 "File '%s' could not be opened for remote access (error code %d)\n", request.name, int(opened));
        return mProfile->sendPacket(&response.header, client, ProfileSend::Wait);
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "fileOpenProcess", "File '%s' opened for remote access\n", request.name);
    notify(request.name, 0);
    if (connection->served.find(index))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpenProcess",
                 "Received open request for index %d that is already open\n", int(index));
        ZAVI_OS_File_Close(handle);
        return mProfile->sendPacket(&response.header, client, ProfileSend::Wait);
    }
    PoolPtr<ServedFileEntry> entry(ZAVI_NEW(ServedFileEntry));
    if (!entry)
    {
        ZAVI_OS_File_Close(handle);
        assertFailed("entry", __FILE__, __LINE__, "fileOpenProcess");
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    entry->fileIndex = index;
    entry->handle = handle;
    entry->fileSize = size;
    ZAVI_strcpy_safe(entry->name, request.name, kRemoteFileNameLength);
    const ZAVI_RESULT stored = connection->served.insert(index, entry.get());
    if (stored != ZAVI_OK)
    {
        ZAVI_OS_File_Close(handle);
        return ZAVI_TRACE(stored);
    }
    entry.release();
    response.result = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
    response.fileSize = size;
    return mProfile->sendPacket(&response.header, client, ProfileSend::Wait);
}

ZAVI_RESULT ProfileRemoteFile::fileReadProcess(const RemoteFileReadRequest &request, ProfileClient *client,
                                               RemoteFileConnection *connection)
{
    if (request.length > kMaxServedRead)
    {
        assertFailed("request->length <= MAX_SERVED_READ", __FILE__, __LINE__, "fileReadProcess");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint64_t needed = uint64_t(request.length) + sizeof(RemoteFileReadResponse) + 1;
    if (connection->response.size() < needed)
    {
        if (connection->response.allocate(needed) != ZAVI_OK)
        {
            assertFailed("mFileReadBuffer", __FILE__, __LINE__, "fileReadProcess");
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    auto response = makePacket<RemoteFileReadResponse>(kRemoteFileReadResponse, request.fileIndex);
    response.result = ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_FILE;
    response.offset = request.offset;
    response.bytesRequested = request.length;
    uint8_t *data = connection->response.data() + sizeof(RemoteFileReadResponse);

    ServedFileEntry **served = connection->served.find(request.fileIndex);
    if (!served)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileReadProcess", "Received unknown file %d read request\n",
                 int(request.fileIndex));
    }
    else if (const ZAVI_RESULT sought = ZAVI_OS_File_Seek((*served)->handle, request.offset); sought != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileReadProcess", "Received file error %d seeking file\n", int(sought));
    }
    else
    {
        uint32_t got = 0;
        const ZAVI_RESULT read = ZAVI_OS_File_Read((*served)->handle, data, request.length, &got);
        if (read == ZAVI_OK || read == ZAVI_ERR_FILE_EOF)
        {
            response.result = ZAVI_PROFILE_REMOTEFILE_RESULT_OK;
            response.bytesDelivered = std::min(got, request.length);
            response.header.size = uint32_t(sizeof(response)) + response.bytesDelivered;
        }
        else
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileReadProcess", "Received file error %d reading file\n", int(read));
        }
    }
    std::memcpy(connection->response.data(), &response, sizeof(response));
    return mProfile->sendPacket(reinterpret_cast<const ProfilePacketHeader *>(connection->response.data()), client,
                                ProfileSend::Wait);
}

ZAVI_RESULT ProfileRemoteFile::fileCloseProcess(const RemoteFileClose &request, RemoteFileConnection *connection)
{
    ServedFileEntry **served = connection->served.find(request.fileIndex);
    if (!served)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileCloseProcess", "Received unknown file %d close request\n",
                 int(request.fileIndex));
        return ZAVI_OK;
    }
    ServedFileEntry *entry = *served;
    ZAVI_OS_File_Close(entry->handle);
    notify(entry->name, 1);
    connection->served.remove(request.fileIndex);
    ZAVI_DELETE(entry);
    return ZAVI_OK;
}

// An answer counts only while its file waits for it: a late, repeated or unrequested answer
// is dropped.
ZAVI_RESULT ProfileRemoteFile::fileOpenResponse(const RemoteFileOpenResponse &response, ProfileClient *client)
{
    LockScope lock(mLock.get());
    RemoteFileEntry **stored = mLocalFiles.find(response.fileIndex);
    if (!stored || (*stored)->awaiting != RemoteFileAwait::Open)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileOpenResponse", "Received unknown file %d open response\n",
                 int(response.fileIndex));
        return ZAVI_OK;
    }
    RemoteFileEntry *entry = *stored;
    entry->openResult = response.result;
    entry->fileSize = response.result == ZAVI_PROFILE_REMOTEFILE_RESULT_OK ? response.fileSize : 0;
    entry->server = client->id();
    entry->awaiting = RemoteFileAwait::Nothing;
    ZAVI_OS_Semaphore_Signal(entry->semaphore);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileRemoteFile::fileReadResponse(const ProfilePacketHeader *packet, ProfileClient *client)
{
    RemoteFileReadResponse response;
    if (!readPacket(packet, &response) || response.bytesDelivered != packet->size - sizeof(response) ||
        response.bytesDelivered > response.bytesRequested)
    {
        return malformed("read response");
    }
    LockScope lock(mLock.get());
    RemoteFileEntry **stored = mLocalFiles.find(response.fileIndex);
    RemoteFileEntry *entry = stored ? *stored : nullptr;
    if (!entry || entry->awaiting != RemoteFileAwait::Read || entry->server != client->id() ||
        response.bytesRequested != entry->readBytesRequested || response.offset != entry->readOffset)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "fileReadResponse", "Received unknown file %d read response\n",
                 int(response.fileIndex));
        return ZAVI_OK;
    }
    if (response.result == ZAVI_PROFILE_REMOTEFILE_RESULT_OK)
    {
        std::memcpy(entry->readData, reinterpret_cast<const uint8_t *>(packet) + sizeof(response),
                    response.bytesDelivered);
        entry->readBytesReceived = response.bytesDelivered;
    }
    else
    {
        entry->readResult = response.result;
    }
    entry->awaiting = RemoteFileAwait::Nothing;
    ZAVI_OS_Semaphore_Signal(entry->semaphore);
    return ZAVI_OK;
}

} // namespace ZAVI
