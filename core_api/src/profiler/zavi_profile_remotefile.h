// zavi_profile_remotefile.h: the profiler module of data type 10, which lets the two ends of a
// connection read each other's files. Files of this side whose names begin "zavi:///remote/" are
// opened, read and closed by requests to the peers; in the other direction a peer may open and
// read any file that this process can open. Every packet of this type is read and answered on
// the connection's receive thread, so that a waiting read never depends on System::update.
#ifndef ZAVI_PROFILE_REMOTEFILE_H
#define ZAVI_PROFILE_REMOTEFILE_H

#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_map.h"
#include "zavi_profile.h"

namespace ZAVI
{
// Results carried in the answers.
enum ProfileRemoteFileResult : uint32_t
{
    ZAVI_PROFILE_REMOTEFILE_RESULT_OK = 0,
    ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_CONNECTION = 1,
    ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_VERSION = 2,
    ZAVI_PROFILE_REMOTEFILE_RESULT_ERR_FILE = 3,
};

enum ProfileRemoteFileSubtype : uint8_t
{
    kRemoteFileOpenRequest = 0,
    kRemoteFileOpenResponse = 1,
    kRemoteFileReadRequest = 2,
    kRemoteFileReadResponse = 3,
    kRemoteFileClose = 4,
};

constexpr int kRemoteFileNameLength = 256;

#pragma pack(push, 1)
struct RemoteFileOpenRequest
{
    ProfilePacketHeader header;
    uint32_t fileIndex;
    uint32_t reserved;
    char name[kRemoteFileNameLength];
};
struct RemoteFileOpenResponse
{
    ProfilePacketHeader header;
    uint32_t fileIndex;
    uint32_t result;
    uint32_t fileSize;
};
struct RemoteFileReadRequest
{
    ProfilePacketHeader header;
    uint32_t fileIndex;
    uint32_t offset;
    uint32_t length;
};
// Followed by the delivered bytes.
struct RemoteFileReadResponse
{
    ProfilePacketHeader header;
    uint32_t fileIndex;
    uint32_t result;
    uint32_t offset;
    uint32_t bytesRequested;
    uint32_t bytesDelivered;
};
struct RemoteFileClose
{
    ProfilePacketHeader header;
    uint32_t fileIndex;
};
#pragma pack(pop)
static_assert(sizeof(RemoteFileOpenRequest) == 276);
static_assert(sizeof(RemoteFileOpenResponse) == 24);
static_assert(sizeof(RemoteFileReadRequest) == 24);
static_assert(sizeof(RemoteFileReadResponse) == 32);
static_assert(sizeof(RemoteFileClose) == 16);

struct RemoteFileEntry;
class RemoteFileConnection;

// Told when a peer opens (event 0) or closes (event 1) a file of this side.
typedef void (*ProfileRemoteFileCallback)(const char *name, int event, void *userData);

class ProfileRemoteFile : public ProfileModule
{
public:
    static constexpr uint32_t MAX_READ_CHUNK_SIZE = 0x10000;
    static constexpr uint32_t PACKET_READ_BUFFER_LENGTH = MAX_READ_CHUNK_SIZE + sizeof(RemoteFileReadResponse);
    // The largest read a peer may ask for: its answer must still fit one packet.
    static constexpr uint32_t kMaxServedRead = kProfileMaxPacketSize - sizeof(RemoteFileReadResponse);

    static ZAVI_RESULT create(Profile *profile);
    void setNotificationCallback(ProfileRemoteFileCallback callback, void *userData);

    // The file operations of this side, on the threads that open and read sounds.
    ZAVI_RESULT fileOpen(const char *name, uint32_t *fileSize, RemoteFileEntry **entry);
    ZAVI_RESULT fileRead(RemoteFileEntry *entry, void *buffer, uint32_t size, uint32_t offset, uint32_t *bytesRead);
    ZAVI_RESULT fileClose(RemoteFileEntry *entry);

    uint8_t getDataType() const override { return kProfileDataRemoteFile; }
    bool isAsyncReader() const override { return true; }
    ZAVI_RESULT release() override;
    ZAVI_RESULT getNextSendType(uint8_t *type, uint8_t *subtype) override;
    ZAVI_RESULT sendData(ProfilePacketWriter *) override { return ZAVI_OK; }
    ZAVI_RESULT getAsyncReadBuffer(const ProfilePacketHeader *header, ProfileClient *client, uint8_t **buffer) override;
    ZAVI_RESULT handlePacketAsync(const ProfilePacketHeader *packet, ProfileClient *client) override;
    ZAVI_RESULT clientConnected(ProfileClient *client) override;
    ZAVI_RESULT clientRequestingData(ProfileClient *client, uint8_t type, uint8_t subtype) override;
    ZAVI_RESULT clientStopRequestingDataAsync(ProfileClient *client, uint8_t type, uint8_t subtype) override;

private:
    ZAVI_RESULT fileOpenProcess(const ProfilePacketHeader *packet, ProfileClient *client, RemoteFileConnection *served);
    ZAVI_RESULT fileReadProcess(const RemoteFileReadRequest &request, ProfileClient *client,
                                RemoteFileConnection *served);
    ZAVI_RESULT fileCloseProcess(const RemoteFileClose &request, RemoteFileConnection *served);
    ZAVI_RESULT fileOpenResponse(const RemoteFileOpenResponse &response, ProfileClient *client);
    ZAVI_RESULT fileReadResponse(const ProfilePacketHeader *packet, ProfileClient *client);
    void forget(RemoteFileEntry *entry);
    // A read's two halves under the lock: the entry set to await it (*server is the peer to ask),
    // and the answer taken, with the bytes that came.
    ZAVI_RESULT beginRead(RemoteFileEntry *entry, void *buffer, uint32_t size, uint32_t offset, uint32_t *server);
    ZAVI_RESULT takeReadAnswer(RemoteFileEntry *entry, uint32_t size, uint32_t *bytesRead);
    // Waits for the answer that the entry awaits, at most the network time-out; false when none
    // came in time, and the entry then awaits nothing, so that a late answer is dropped.
    bool awaitAnswer(RemoteFileEntry *entry);
    void notify(const char *name, int event);

    CriticalSection mLock;
    int32_t mClientConnectedCount = 0;
    uint32_t mNextFileIndex = 1;
    HashMap<uint32_t, RemoteFileEntry *> mLocalFiles;
    ProfileRemoteFileCallback mCallback = nullptr;
    void *mCallbackUserData = nullptr;
};

} // namespace ZAVI

#endif
