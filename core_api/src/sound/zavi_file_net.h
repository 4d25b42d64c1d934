// zavi_file_net.h: files read over HTTP/1.1, and the ICY variant of internet radio. The file
// follows redirects, sends Basic credentials to the server and to a proxy, reads chunked bodies,
// takes the station's header fields and in-band titles as tags for the codec to collect, and
// reconnects with a byte range to seek when the server offers ranges. "https" names are spoken
// as plain HTTP, so they may carry no credentials.
#ifndef ZAVI_FILE_NET_H
#define ZAVI_FILE_NET_H

#include "../foundation/zavi_file.h"
#include "../foundation/zavi_memory.h"
#include "zavi_net.h"

namespace ZAVI
{
class Metadata;
struct NetScratch;

// What the header fields of a 200 or 206 answer say about its body.
struct HttpBody
{
    uint32_t length = kFileLengthOpen; // Content-Length, when given
    bool acceptsRanges = false;
    bool chunked = false;
    uint32_t metadataInterval = 0; // icy-metaint: audio bytes between two metadata blocks
};

// Applies one header line of a 200 or 206 answer to body and adds the station's fields to tags.
// Only a failure to store a tag is an error.
ZAVI_RESULT applyHttpHeader(const char *line, HttpBody *body, Metadata *tags);
// The chunk size that starts a chunk's head line (hexadecimal, 0 when there is none),
// saturated at 0xFFFFFFFF.
uint32_t parseChunkSize(const char *line);
// Adds the tags of one in-band metadata block (text of length bytes, not terminated) to tags:
// StreamTitle as ARTIST and TITLE (split at " - "), StreamUrl as itself.
ZAVI_RESULT applyIcyMetadata(const char *text, uint32_t length, Metadata *tags);
// The result and log text of a status code that ends the exchange.
ZAVI_RESULT httpStatusResult(int32_t code, const char **text);

// The parts of a net name.
struct NetUrl
{
    char host[kNetHostBytes] = {};
    char path[kNetHostBytes] = {};
    uint16_t port = kNetDefaultPort;
    bool mms = false;
    bool secure = false;      // an "https" name
    bool credentials = false; // user information came before the host
};
// Splits a name into host, port, path and, where credentials is given, the Base64 form of the
// user information (credentialsSize bytes with the terminator).
ZAVI_RESULT parseNetUrl(const char *url, NetUrl *parts, char *credentials, int32_t credentialsSize);

class FileNet : public File
{
public:
    FileNet();
    ~FileNet() override;

    ZAVI_RESULT getMetadata(Metadata *list) override;
    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override;
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;
    ZAVI_RESULT reallyCancel(ZAVI_ASYNCREADINFO *request) override;

private:
    // Connects, asks for the resource from start and reads the answer's head, following
    // redirects; size, when given, gets the length that the server states.
    ZAVI_RESULT openAsHTTP(uint32_t *size, uint32_t start);
    // The steps of one attempt: a fresh connection with the request sent (since: when it went);
    // the head of a 200 or 206 answer applied; a redirect's Location taken into the target
    // (ZAVI_OK when it moved, else the redirect's result).
    ZAVI_RESULT sendRequest(NetScratch *scratch, bool movedUrl, uint32_t start, uint32_t *since);
    ZAVI_RESULT acceptAnswer(char *line, uint32_t since, uint32_t *size, uint32_t start);
    ZAVI_RESULT followRedirect(NetScratch *scratch, uint32_t since, int *followed);
    bool moveTarget(NetScratch *scratch, const char *location);
    ZAVI_RESULT buildRequest(NetScratch *scratch, bool viaProxy, bool movedUrl, uint32_t start, uint32_t *length);
    ZAVI_RESULT readHeaderLine(char *line, uint32_t since);
    // Reads status lines until one that is not informational, whose code goes to mStatus.
    ZAVI_RESULT readFinalStatus(char *line, uint32_t since);
    ZAVI_RESULT readMetadataBlock();
    ZAVI_RESULT chunkedRead(uint8_t *buffer, uint32_t length, uint32_t *got);
    void closeSocket();

    ZAVI_OS_SOCKET mSocket = ZAVI_OS_INVALID_SOCKET;
    uint32_t mPosition = 0;
    int32_t mStatus = 0;
    uint32_t mMetadataInterval = 0;
    uint32_t mMetadataLeft = 0;
    PoolArray<char> mMetadataBuffer;
    Metadata *mPending = nullptr; // tags collected until the codec takes them; has its own lock
    bool mChunked = false;
    uint32_t mChunkLeft = 0;
    bool mEnded = false;     // the body ended: the connection closed or the last chunk came
    bool mHostMoved = false; // a redirect left the host first named, and its credentials with it
    char mUrl[kNetHostBytes] = {};
    char mUserAgent[32] = {};
    char mCredentials[kNetCredentialBytes] = {};
};

} // namespace ZAVI

#endif
