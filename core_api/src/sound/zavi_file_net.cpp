// zavi_file_net.cpp: the HTTP and ICY client behind net streams, and the parsing of what a
// server answers. Every byte of an answer goes through bounded buffers: a hostile server can
// make an open fail, never overrun or hang it past the network time-out.
#include "zavi_file_net.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_string.h"
#include "zavi_metadata.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

namespace ZAVI
{
namespace
{
constexpr uint32_t kRequestBytes = 8192;
constexpr uint32_t kLineBytes = 8192;
constexpr uint32_t kChunkLineBytes = 256;
// One call of reallyRead delivers at most this many bytes, so a caller that asks for more gets a
// short read and has to come back for the rest.
constexpr uint32_t kMaxReadBytes = 4096;
constexpr uint32_t kMetadataBytes = 4081; // the longest block, 255 x 16, and a terminator
constexpr uint32_t kMetadataUnit = 16;
// Compared with the number of Location lines met during one open, summed over its answers and not
// counted anew for each of them.
constexpr int kMaxRedirects = 16;
constexpr int kUrlBytes = kNetHostBytes;
constexpr int kMaxPortDigits = 2047;
constexpr char kUserAgentWinamp[] = "Winamp";
// The answers to a request that the open tells apart.
constexpr int32_t kHttpFirstInformational = 100;
constexpr int32_t kHttpLastInformational = 199;
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpPartialContent = 206;
constexpr int32_t kHttpForbidden = 403;

// Statuses outside this list, 308 among them, are not followed: openAsHTTP hands them to
// httpStatusResult and the open fails.
bool isHttpRedirect(int32_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// The comparison goes through ZAVI_strnicmp, as header names and URL schemes have no fixed case. A
// text shorter than the prefix does not match, because its terminator differs.
bool startsWith(const char *text, const char *prefix)
{
    return ZAVI_strnicmp(text, prefix, int(std::strlen(prefix))) == 0;
}

bool hasLineBreak(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Stops at the terminator as well, so an empty text or one of nothing but blanks gives a pointer
// to an empty string, never one past the end.
const char *skipBlanks(const char *text)
{
    while (*text == ' ' || *text == '\t')
    {
        text++;
    }
    return text;
}

// Digits that follow, as a number saturated at 0xFFFFFFFF; false when there are none.
bool parseDecimal(const char *text, uint32_t *value)
{
    text = skipBlanks(text);
    uint64_t number = 0;
    bool any = false;
    for (; *text >= '0' && *text <= '9'; text++)
    {
        // The sum is made in 64 bits and clamped after each digit, so it cannot wrap however many
        // digits follow. "4294967296" reaches 429496729, then 4294967296, and is stored as
        // 4294967295.
        number = std::min<uint64_t>(number * 10 + uint64_t(*text - '0'), 0xFFFFFFFFull);
        any = true;
    }
    *value = uint32_t(number);
    return any;
}

// A scheme in either slash style, with what it implies for the open. No prefix is the beginning of
// another one, so the order of the rows does not matter.
struct SchemeRow
{
    const char *prefix;
    bool mms;
    bool secure;
};
constexpr SchemeRow kSchemes[] = {
    {"http://", false, false},   {"http:\\\\", false, false}, {"https://", false, true},
    {"https:\\\\", false, true}, {"mms://", true, false},     {"mms:\\\\", true, false},
};

struct TagField
{
    const char *prefix;
    const char *name;
};
// Station fields of the ICY answer: the tag's name is the prefix without its colon.
constexpr TagField kIcyFields[] = {
    {"icy-br:", "icy-br"},           {"icy-pub:", "icy-pub"},   {"icy-notice1:", "icy-notice1"},
    {"icy-notice2:", "icy-notice2"}, {"icy-name:", "icy-name"}, {"icy-genre:", "icy-genre"},
    {"icy-url:", "icy-url"},         {"icy-irc:", "icy-irc"},   {"icy-icq:", "icy-icq"},
    {"icy-aim:", "icy-aim"},
};
// Here the blank after the colon is part of the prefix: "ice-name: Jazz" matches and
// "ice-name:Jazz" does not. The icy table has no such blank, and addFieldTag skips blanks after
// the prefix for both.
constexpr TagField kIceFields[] = {
    {"ice-bitrate: ", "ice-bitrate"}, {"ice-description: ", "ice-description"},
    {"ice-public: ", "ice-public"},   {"ice-name: ", "ice-name"},
    {"ice-genre: ", "ice-genre"},     {"ice-url: ", "ice-url"},
    {"ice-irc: ", "ice-irc"},         {"ice-icq: ", "ice-icq"},
    {"ice-aim: ", "ice-aim"},         {"ice-audio-info: ", "ice-audio-info"},
    {"ice-private: ", "ice-private"},
};

// Adds the value of the first field whose prefix begins the line. With null tags nothing is
// stored, yet matched is still set, so the caller does not go on to search the other table.
ZAVI_RESULT addFieldTag(const char *line, const TagField *fields, size_t count, ZAVI_TAGTYPE type, Metadata *tags,
                        bool *matched)
{
    for (size_t i = 0; i < count; i++)
    {
        if (startsWith(line, fields[i].prefix))
        {
            *matched = true;
            const char *value = skipBlanks(line + std::strlen(fields[i].prefix));
            return tags ? tags->add(type, fields[i].name, value, uint32_t(std::strlen(value)), ZAVI_TAGDATATYPE_STRING,
                                    false)
                        : ZAVI_OK;
        }
    }
    return ZAVI_OK;
}

// The value of key='…' in a metadata block: from after the quote to the character before the
// next ';', or to the end of the block.
bool findIcyValue(const char *text, uint32_t length, const char *key, const char **value, uint32_t *valueLength)
{
    const size_t keyLength = std::strlen(key);
    // Testing the sum keeps the memcmp inside the block and ends the loop at once when the block
    // is shorter than the key; length - keyLength would wrap there.
    for (uint32_t at = 0; at + keyLength <= length; at++)
    {
        if (std::memcmp(text + at, key, keyLength) != 0)
        {
            continue;
        }
        const uint32_t start = at + uint32_t(keyLength);
        // In "StreamTitle='A - B';" the key takes 13 characters, so start is 13 and the semicolon
        // is at 19; dropping the quote at 18 leaves the 5 characters "A - B". A semicolon inside a
        // title ends the value early.
        const char *semicolon = static_cast<const char *>(std::memchr(text + start, ';', length - start));
        uint32_t end = semicolon ? uint32_t(semicolon - text) : length;
        // A semicolon directly after the key leaves no quote to drop. Without the second test end
        // would fall below start and the length would wrap to a huge number.
        if (semicolon && end > start)
        {
            end--; // the closing quote
        }
        *value = text + start;
        *valueLength = end - start;
        return true;
    }
    return false;
}

bool sameText(const char *a, const char *b) { return ZAVI_stricmp(a, b) == 0; }
} // namespace

// ---- Parsing ----

ZAVI_RESULT applyHttpHeader(const char *line, HttpBody *body, Metadata *tags)
{
    uint32_t number = 0;
    if (startsWith(line, "Content-Length:"))
    {
        // 15 is the length of "Content-Length:". When no digits follow, the body keeps its initial
        // length, which acceptAnswer compares with kFileLengthOpen to tell whether a size is
        // known.
        if (parseDecimal(line + 15, &number))
        {
            body->length = number;
        }
        return ZAVI_OK;
    }
    if (startsWith(line, "Content-Range: bytes"))
    {
        return ZAVI_OK;
    }
    if (startsWith(line, "Accept-Ranges: bytes"))
    {
        // acceptAnswer turns this into the seekable flag, without which buildRequest writes no
        // Range line.
        body->acceptsRanges = true;
        return ZAVI_OK;
    }
    if (startsWith(line, "Transfer-Encoding: chunked"))
    {
        body->chunked = true;
        return ZAVI_OK;
    }
    if (startsWith(line, "icy-metaint:"))
    {
        if (parseDecimal(line + 12, &number))
        {
            // The number of stream bytes between two metadata blocks. Zero means that the body
            // carries none, and reallyRead then skips all metadata handling.
            body->metadataInterval = number;
        }
        return ZAVI_OK;
    }
    bool matched = false;
    // The Icecast table is searched only if this one had no match. A line that neither knows is
    // ignored and still counts as success, so unfamiliar headers do not fail an open.
    ZAVI_CHECK(addFieldTag(line, kIcyFields, std::size(kIcyFields), ZAVI_TAGTYPE_SHOUTCAST, tags, &matched));
    if (!matched)
    {
        ZAVI_CHECK(addFieldTag(line, kIceFields, std::size(kIceFields), ZAVI_TAGTYPE_ICECAST, tags, &matched));
    }
    return ZAVI_OK;
}

// Reads hexadecimal digits up to the first other character, so a chunk extension is ignored:
// "1a;name=x" gives 1 * 16 + 10 = 26. A line without digits gives 0, which chunkedRead takes for
// the end of the body.
uint32_t parseChunkSize(const char *line)
{
    uint64_t size = 0;
    for (const char *c = skipBlanks(line);; c++)
    {
        int digit = *c >= '0' && *c <= '9'   ? *c - '0'
                    : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                    : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                             : -1;
        if (digit < 0)
        {
            break;
        }
        size = std::min<uint64_t>(size * 16 + uint64_t(digit), 0xFFFFFFFFull);
    }
    return uint32_t(size);
}

// Turns one block into tags. The title is split at its first " - ": "A - B - C" gives ARTIST "A"
// and TITLE "B - C". Without a separator the whole text goes into ARTIST and no TITLE is added. A
// block with neither key adds nothing and succeeds.
ZAVI_RESULT applyIcyMetadata(const char *text, uint32_t length, Metadata *tags)
{
    if (!text || !tags)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const char *title = nullptr;
    uint32_t titleLength = 0;
    if (findIcyValue(text, length, "StreamTitle='", &title, &titleLength))
    {
        const char *split = nullptr;
        // Written as a sum because titleLength - 3 would wrap for a title of fewer than three
        // characters.
        for (uint32_t i = 0; i + 3 <= titleLength; i++)
        {
            if (std::memcmp(title + i, " - ", 3) == 0)
            {
                split = title + i;
                break;
            }
        }
        const uint32_t artistLength = split ? uint32_t(split - title) : titleLength;
        ZAVI_CHECK(tags->add(ZAVI_TAGTYPE_SHOUTCAST, "ARTIST", title, artistLength, ZAVI_TAGDATATYPE_STRING, true));
        if (split)
        {
            // The 3 is the length of " - ". For "A - B" the title length is 5 and the artist
            // length 1, which leaves 5 - 1 - 3 = 1 character.
            ZAVI_CHECK(tags->add(ZAVI_TAGTYPE_SHOUTCAST, "TITLE", split + 3, titleLength - artistLength - 3,
                                 ZAVI_TAGDATATYPE_STRING, true));
        }
    }
    const char *url = nullptr;
    uint32_t urlLength = 0;
    if (findIcyValue(text, length, "StreamUrl='", &url, &urlLength))
    {
        ZAVI_CHECK(tags->add(ZAVI_TAGTYPE_SHOUTCAST, "StreamUrl", url, urlLength, ZAVI_TAGDATATYPE_STRING, true));
    }
    return ZAVI_OK;
}

// Maps a status to an error and a text for the log. The text is set for unknown codes too, so
// callers can print it without a test. The redirect codes are listed for followRedirect, which
// reports them when it cannot go on.
ZAVI_RESULT httpStatusResult(int32_t code, const char **text)
{
    struct Row
    {
        int32_t code;
        ZAVI_RESULT result;
        const char *text;
    };
    static constexpr Row kRows[] = {
        {301, ZAVI_ERR_HTTP_OTHER, "Moved Permanently"},
        {302, ZAVI_ERR_HTTP_OTHER, "Found"},
        {303, ZAVI_ERR_HTTP_OTHER, "See Other"},
        {305, ZAVI_ERR_HTTP_OTHER, "Use Proxy"},
        {307, ZAVI_ERR_HTTP_OTHER, "Temporary Redirect"},
        {401, ZAVI_ERR_HTTP_FORBIDDEN, "Unauthorized"},
        {403, ZAVI_ERR_HTTP_FORBIDDEN, "Forbidden"},
        {404, ZAVI_ERR_FILE_NOT_FOUND, "Not Found"},
        {407, ZAVI_ERR_HTTP_PROXY_AUTHENTICATION, "Proxy Authentication Required"},
        {408, ZAVI_ERR_HTTP_TIMED_OUT, "Request Time-out"},
        {500, ZAVI_ERR_HTTP_SERVER, "Internal Server Error"},
        {501, ZAVI_ERR_HTTP_SERVER, "Not Implemented"},
        {502, ZAVI_ERR_HTTP_SERVER, "Bad Gateway"},
        {503, ZAVI_ERR_HTTP_SERVER, "Service Unavailable"},
        {504, ZAVI_ERR_HTTP_SERVER, "Gateway Time-out"},
        {505, ZAVI_ERR_HTTP_SERVER, "HTTP Version not supported"},
    };
    for (const Row &row : kRows)
    {
        if (row.code == code)
        {
            *text = row.text;
            return row.result;
        }
    }
    *text = "Refer to error code";
    return ZAVI_ERR_HTTP_OTHER;
}

namespace
{
const SchemeRow *findScheme(const char *url)
{
    for (const SchemeRow &row : kSchemes)
    {
        if (startsWith(url, row.prefix))
        {
            return &row;
        }
    }
    return nullptr;
}

// The host and the port that may follow it; *rest is what comes after them.
ZAVI_RESULT parseHostAndPort(const char *host, NetUrl *parts, const char **rest)
{
    const size_t hostLength = std::strcspn(host, ":/");
    // Equality is refused too, as the terminator needs the last byte. An empty host passes, and
    // moveTarget depends on that for a Location that gives just a path.
    if (hostLength >= sizeof(parts->host))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    std::memcpy(parts->host, host, hostLength);
    parts->host[hostLength] = 0;
    const char *after = host + hostLength;
    if (*after == ':')
    {
        after++;
        uint32_t port = 0;
        for (int digits = 0; digits < kMaxPortDigits && *after >= '0' && *after <= '9'; digits++, after++)
        {
            port = (port * 10 + uint32_t(*after - '0')) % 65536;
        }
        // Without a colon the port keeps the value NetUrl starts with. A colon with no digits
        // after it stores 0, which moveTarget takes as no port given.
        parts->port = uint16_t(port);
    }
    *rest = after;
    return ZAVI_OK;
}

// The path, "/" when there is none, without the blanks that end it.
ZAVI_RESULT copyPath(const char *rest, NetUrl *parts)
{
    if (!*rest || isBlank(*rest))
    {
        std::strcpy(parts->path, "/");
        return ZAVI_OK;
    }
    size_t pathLength = std::strlen(rest);
    if (pathLength >= sizeof(parts->path))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The first character is known not to be blank, so the trimming leaves at least one character
    // of path.
    while (pathLength > 0 && isBlank(rest[pathLength - 1]))
    {
        pathLength--;
    }
    std::memcpy(parts->path, rest, pathLength);
    parts->path[pathLength] = 0;
    return ZAVI_OK;
}

// The user information in Base64; the plain copy is wiped before the return.
ZAVI_RESULT encodeCredentials(const char *userInfo, size_t userInfoLength, char *credentials, int32_t credentialsSize)
{
    // The caller has already checked that userInfoLength is below kNetCredentialBytes; the copy
    // and the terminator after it rely on that.
    char plain[kNetCredentialBytes];
    std::memcpy(plain, userInfo, userInfoLength);
    plain[userInfoLength] = 0;
    const ZAVI_RESULT result = ZAVI_Net_Base64Encode(plain, credentials, credentialsSize);
    std::memset(plain, 0, sizeof(plain));
    return result;
}
} // namespace

ZAVI_RESULT parseNetUrl(const char *url, NetUrl *parts, char *credentials, int32_t credentialsSize)
{
    if (!url || !parts)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *parts = NetUrl();
    const SchemeRow *scheme = findScheme(url);
    if (!scheme)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    parts->mms = scheme->mms;
    parts->secure = scheme->secure;
    const char *host = url + std::strlen(scheme->prefix);

    // User information: an "@" before the first "/" of the rest.
    const char *at = std::strchr(host, '@');
    const char *slash = std::strchr(host, '/');
    const char *userInfo = nullptr;
    size_t userInfoLength = 0;
    if (at && (!slash || at < slash))
    {
        userInfo = host;
        userInfoLength = size_t(at - host);
        if (userInfoLength >= size_t(kNetCredentialBytes))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        parts->credentials = true;
        host = at + 1;
    }
    const char *rest = nullptr;
    if (const ZAVI_RESULT parsed = parseHostAndPort(host, parts, &rest); parsed != ZAVI_OK)
    {
        return parsed;
    }
    if (const ZAVI_RESULT copied = copyPath(rest, parts); copied != ZAVI_OK)
    {
        return copied;
    }
    // Done last, so a name whose host or path is refused leaves no credentials in the caller's
    // buffer.
    if (userInfo && credentials)
    {
        ZAVI_CHECK(encodeCredentials(userInfo, userInfoLength, credentials, credentialsSize));
    }
    return ZAVI_OK;
}

// ---- The file ----

// What one open needs beside the file: too large for the stack of a file thread.
struct NetScratch
{
    char request[kRequestBytes];
    char line[kLineBytes];
    char location[kLineBytes + 8];
    char movedUrl[kUrlBytes + 16];
    // Where the next request goes. It starts as the parsed name, and moveTarget overwrites its
    // host, path and port one by one; the parsed Location waits in "moved" until then.
    NetUrl target;
    NetUrl moved;
    NetProxy proxy;
};

FileNet::FileNet()
{
    mType = kFileTypeNet;
    // Until the server offers byte ranges, the stream is read in order.
    clearFlags(kFileSeekable);
}

FileNet::~FileNet()
{
    closeSocket();
    Metadata::release(mPending);
    std::memset(mCredentials, 0, sizeof(mCredentials));
}

// Marks the socket invalid after closing it, so repeated calls do nothing. The result of the close
// is dropped here; reallyClose closes the socket itself in order to return it.
void FileNet::closeSocket()
{
    if (mSocket != ZAVI_OS_INVALID_SOCKET)
    {
        ZAVI_OS_Net_Close(mSocket);
        mSocket = ZAVI_OS_INVALID_SOCKET;
    }
}

ZAVI_RESULT FileNet::getMetadata(Metadata *list)
{
    if (!list)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The list must come in empty: tags already in it end the call with ZAVI_ERR_INTERNAL_ERROR.
    // Before the first open there is nothing pending, which is a success that adds nothing.
    int32_t count = 0;
    list->getNumTags(&count, nullptr);
    if (!ZAVI_ASSERT(count == 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!mPending)
    {
        return ZAVI_OK;
    }
    return list->merge(mPending);
}

ZAVI_RESULT FileNet::reallyOpen(const char *name, uint32_t *fileSize)
{
    if (!name || !fileSize)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Paired with the ZAVI_Net_Release in reallyClose. Once this has succeeded, each failure below
    // goes through reallyClose to keep the pair balanced; when it fails itself, the function
    // returns without that call.
    ZAVI_RESULT result = ZAVI_Net_Init();
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    *fileSize = kFileLengthOpen;
    mPosition = 0;
    mCancel.store(false, std::memory_order_release); // a cancel belongs to the last open
    // parseNetUrl does not touch the buffer for a name without user information, so credentials
    // from an earlier open would otherwise be sent with this one.
    std::memset(mCredentials, 0, sizeof(mCredentials));
    // A name cut to fit would ask for another resource.
    if (std::strlen(name) >= sizeof(mUrl))
    {
        reallyClose();
        return ZAVI_ERR_BAD_PARAMETER;
    }
    std::strcpy(mUrl, name);
    // Created once and kept until the destructor: reallyClose does not release it, and a later
    // open goes on using it.
    if (!mPending)
    {
        result = Metadata::create(&mPending);
    }
    NetUrl url;
    if (result == ZAVI_OK)
    {
        // openAsHTTP parses the name again. This pass is there to refuse mms and https with
        // credentials before any connection is made.
        result = parseNetUrl(mUrl, &url, mCredentials, sizeof(mCredentials));
    }
    if (result == ZAVI_OK && url.mms)
    {
        result = ZAVI_ERR_NOT_SUPPORTED;
    }
    // "https" is spoken as plain HTTP: credentials would cross the network readable by anyone.
    if (result == ZAVI_OK && url.secure && url.credentials)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "FileNet", "reallyOpen",
                 "https is read as plain HTTP; a name with credentials is refused.\n");
        result = ZAVI_ERR_NOT_SUPPORTED;
    }
    if (result == ZAVI_OK)
    {
        // A non-null size marks the first open. reallySeek passes null, and acceptAnswer then
        // leaves both the station tags and the file size alone.
        result = openAsHTTP(fileSize, 0);
    }
    if (result != ZAVI_OK)
    {
        reallyClose();
    }
    return result;
}

// Also the clean-up of a failed open, so it must cope with a socket that was never opened. A
// failing ZAVI_Net_Release takes precedence over an error from closing the socket.
ZAVI_RESULT FileNet::reallyClose()
{
    ZAVI_RESULT result = ZAVI_OK;
    if (mSocket != ZAVI_OS_INVALID_SOCKET)
    {
        result = ZAVI_OS_Net_Close(mSocket);
        mSocket = ZAVI_OS_INVALID_SOCKET;
    }
    mMetadataBuffer.reset();
    std::memset(mCredentials, 0, sizeof(mCredentials));
    const ZAVI_RESULT released = ZAVI_Net_Release();
    if (released != ZAVI_OK)
    {
        return ZAVI_TRACE(released);
    }
    return result;
}

ZAVI_RESULT FileNet::reallyCancel(ZAVI_ASYNCREADINFO *)
{
    // The base has raised the cancel mark, which every wait on the socket watches; the socket
    // itself is closed by the thread that owns it, never under a read.
    return ZAVI_OK;
}

// A seek is a new connection whose request asks for the bytes from position on. mPosition changes
// only after the server has accepted, so a failed seek keeps the old value.
ZAVI_RESULT FileNet::reallySeek(uint32_t position)
{
    closeSocket();
    const ZAVI_RESULT result = openAsHTTP(nullptr, position);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    mPosition = position;
    return ZAVI_OK;
}

namespace
{
// The request as it is written, line by line; a line that does not fit marks the request cut.
struct RequestText
{
    char *request;
    uint32_t used = 0;
    bool cut = false;

    // The implicit this counts as argument 1, which makes the format argument 2 and the first
    // variable one argument 3 in the attribute.
    void operator()(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        const int room = int(kRequestBytes - used);
        va_list args;
        va_start(args, format);
        const int written = ZAVI_vsnprintf(request + used, room, format, args);
        va_end(args);
        // ZAVI_vsnprintf is taken to return the length the whole text would need, so a value of
        // room or more means it was cut.
        cut = cut || written >= room;
        // Counts what was stored, without the terminator. With used at 8182, room is 10; a text of
        // 12 adds 9, and the next call still has room 1 for a terminator. So room never reaches
        // zero.
        used += uint32_t(std::min(written, room - 1));
    }
};
} // namespace

// Writes the request for scratch->target into scratch->request. It can fail before anything is
// sent, because sendRequest calls it ahead of the connect.
ZAVI_RESULT FileNet::buildRequest(NetScratch *scratch, bool viaProxy, bool movedUrl, uint32_t start, uint32_t *length)
{
    const NetUrl &url = scratch->target;
    char *request = scratch->request;
    RequestText add{request};

    // Through a proxy the request names the whole resource: the name as given, or where a
    // redirect moved it.
    char *moved = scratch->movedUrl;
    const char *target = url.path;
    if (viaProxy)
    {
        if (movedUrl)
        {
            if (url.port == kNetDefaultPort)
            {
                ZAVI_snprintf(moved, int(sizeof(scratch->movedUrl)), "http://%s%s", url.host, url.path);
            }
            else
            {
                ZAVI_snprintf(moved, int(sizeof(scratch->movedUrl)), "http://%s:%u%s", url.host, unsigned(url.port),
                              url.path);
            }
            target = moved;
        }
        else
        {
            target = mUrl;
        }
    }
    // Text from outside that could end a line would let it write headers of its own.
    if (hasLineBreak(target) || hasLineBreak(url.host))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    add("GET %s HTTP/1.1\r\n", target);
    add("Host: %s\r\n", url.host);
    add("User-Agent: %s\r\n", mUserAgent);
    // Asks the station to mix metadata into the stream; the icy-metaint line of its answer then
    // tells the interval.
    add("Icy-MetaData:1\r\n");
    if (viaProxy && scratch->proxy.credentials[0])
    {
        add("Proxy-Authorization: Basic %s\r\n", scratch->proxy.credentials);
    }
    // The credentials were given for the host in the name. After a redirect to another host they
    // are left out, so that host does not receive them.
    if (mCredentials[0] && !mHostMoved)
    {
        add("Authorization: Basic %s\r\n", mCredentials);
    }
    // On a stream that is not seekable the Range line is left out. A server that then answers 200
    // to a nonzero start is turned down in acceptAnswer with ZAVI_ERR_FILE_SEEK.
    if (start != 0 && (flags() & kFileSeekable))
    {
        if (mFileSize != kFileLengthOpen)
        {
            add("Range: bytes=%u-%u\r\n", unsigned(start), unsigned(mFileSize));
        }
        else
        {
            add("Range: bytes=%u-\r\n", unsigned(start));
        }
    }
    // The empty line ends the head. With "Connection: close" the server closes after its answer,
    // which marks the end of a body that has neither a length nor chunks.
    add("Connection: close\r\n\r\n");
    if (add.cut)
    {
        // A request cut to fit would ask for something else, or end in the middle of a line.
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "FileNet", "openAsHTTP", "The request does not fit in %u bytes.\n",
                 unsigned(kRequestBytes));
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *length = add.used;
    return ZAVI_OK;
}

ZAVI_RESULT FileNet::readHeaderLine(char *line, uint32_t since)
{
    // The answer's head must arrive within one time-out of the request, however it trickles.
    ZAVI_CHECK(ZAVI_Net_ReadLineSince(mSocket, line, kLineBytes, &mCancel, since));
    // A line that fills the buffer, terminator included, is taken as cut short. The loop below
    // throws away pieces of 255 characters until a shorter one shows the end of the line.
    if (std::strlen(line) + 1 == kLineBytes)
    {
        // The rest of an overlong line is dropped, never read as a header line of its own.
        char rest[kChunkLineBytes];
        do
        {
            ZAVI_CHECK(ZAVI_Net_ReadLineSince(mSocket, rest, sizeof(rest), &mCancel, since));
        } while (std::strlen(rest) + 1 == sizeof(rest));
    }
    return ZAVI_OK;
}

// Leaves the status in mStatus and the socket at the first header line of the real answer. The
// caller must read those lines up to the empty one before it can reach the body.
ZAVI_RESULT FileNet::readFinalStatus(char *line, uint32_t since)
{
    for (;;)
    {
        ZAVI_CHECK(readHeaderLine(line, since));
        int32_t version = 0;
        ZAVI_CHECK(ZAVI_Net_ParseHTTPStatus(line, int32_t(std::strlen(line)), &version, &mStatus));
        if (mStatus < kHttpFirstInformational || mStatus > kHttpLastInformational)
        {
            return ZAVI_OK;
        }
        // An interim answer ("100 Continue") and its header lines come before the real one; a peer
        // that sends them for ever is stopped by the time-out of the answer's head.
        do
        {
            ZAVI_CHECK(readHeaderLine(line, since));
        } while (line[0]);
    }
}

// Each turn of the loop sends one request on a new connection. It ends with an accepted answer or
// an error, and goes round again after a followed redirect or after the one retry for a 403.
ZAVI_RESULT FileNet::openAsHTTP(uint32_t *size, uint32_t start)
{
    // Gives "ZAVITesra/2.03.13", as the numbers print in hexadecimal. It is written anew on each
    // call, so the name used for a retry does not last into the next seek.
    ZAVI_snprintf(mUserAgent, int(sizeof(mUserAgent)), "ZAVITesra/%x.%02x.%02x", 2u, 3u, 0x13u);
    PoolPtr<NetScratch> scratch(ZAVI_NEW(NetScratch));
    if (!scratch)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // The scratch may hold credentials: it is wiped on every way out.
    struct Wipe
    {
        // This object is declared after the PoolPtr and so is destroyed before it: the wipe runs
        // while the memory is still held.
        NetScratch *scratch;
        ~Wipe() { std::memset(static_cast<void *>(scratch), 0, sizeof(NetScratch)); }
    } wipe{scratch.get()};
    // The target starts from the original name again, so a seek goes through the redirects anew
    // instead of remembering where the last one led. mHostMoved is cleared for the same reason.
    ZAVI_CHECK(parseNetUrl(mUrl, &scratch->target, mCredentials, sizeof(mCredentials)));
    mHostMoved = false;
    bool movedUrl = false;
    bool retriedForbidden = false;
    int followed = 0;
    for (;;)
    {
        uint32_t since = 0;
        ZAVI_CHECK(sendRequest(scratch.get(), movedUrl, start, &since));
        char *line = scratch->line;
        ZAVI_CHECK(readFinalStatus(line, since));

        if (mStatus == kHttpOk || mStatus == kHttpPartialContent)
        {
            return acceptAnswer(line, since, size, start);
        }
        if (isHttpRedirect(mStatus))
        {
            const ZAVI_RESULT redirect = followRedirect(scratch.get(), since, &followed);
            if (redirect != ZAVI_OK)
            {
                return redirect;
            }
            movedUrl = true;
            continue;
        }
        // The flag allows one retry in the whole call. A second 403 falls through to
        // httpStatusResult and fails the open.
        if (mStatus == kHttpForbidden && !retriedForbidden)
        {
            // Some stations answer only players they know.
            retriedForbidden = true;
            ZAVI_strcpy_safe(mUserAgent, kUserAgentWinamp, int(sizeof(mUserAgent)));
            continue;
        }
        const char *text = nullptr;
        const ZAVI_RESULT failure = httpStatusResult(mStatus, &text);
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "FileNet", "openAsHTTP", "HTTP Error %d : %s.\n", int(mStatus), text);
        closeSocket();
        return failure;
    }
}

// Clears what belongs to the previous answer before connecting. A chunk count or metadata
// countdown left over from the old connection would make chunkedRead and reallyRead misread the
// new body.
ZAVI_RESULT FileNet::sendRequest(NetScratch *scratch, bool movedUrl, uint32_t start, uint32_t *since)
{
    closeSocket();
    mStatus = 0;
    mChunked = false;
    mChunkLeft = 0;
    mEnded = false;
    mMetadataInterval = 0;
    mMetadataLeft = 0;

    NetProxy &proxy = scratch->proxy;
    const NetUrl &url = scratch->target;
    const bool viaProxy = ZAVI_Net_GetProxyServer(&proxy);
    uint32_t length = 0;
    ZAVI_CHECK(buildRequest(scratch, viaProxy, movedUrl, start, &length));
    ZAVI_OS_SOCKET socket = ZAVI_OS_INVALID_SOCKET;
    ZAVI_CHECK(ZAVI_OS_Net_Connect(viaProxy ? proxy.host : url.host, viaProxy ? proxy.port : url.port, true, &socket));
    mSocket = socket;
    // The clock starts once the connection stands. The same start time limits the writing here and
    // then the reading of the whole head.
    ZAVI_OS_Time_GetMs(since);
    uint32_t sent = 0;
    while (sent < length)
    {
        uint32_t piece = 0;
        const ZAVI_RESULT result = ZAVI_OS_Net_Write(mSocket, scratch->request + sent, length - sent, &piece);
        // Counted before the result is looked at, so bytes taken by a write that also reports
        // "would block" are not sent twice.
        sent += piece;
        if (result == ZAVI_ERR_NET_WOULD_BLOCK)
        {
            uint32_t now = 0;
            ZAVI_OS_Time_GetMs(&now);
            int32_t timeout = 0;
            ZAVI_Net_GetTimeout(&timeout);
            // The unsigned difference stays right when the millisecond clock wraps: now 5 and
            // since 0xFFFFFFFB give 10. With a time-out of zero or less the first blocked write
            // fails. A cancel returns the same error as a time-out.
            if (now - *since >= uint32_t(std::max(timeout, 0)) || mCancel.load(std::memory_order_acquire))
            {
                return ZAVI_TRACE(ZAVI_ERR_NET_SOCKET);
            }
            ZAVI_OS_Time_Sleep(1);
            continue;
        }
        ZAVI_CHECK(result);
    }
    return ZAVI_OK;
}

// Reads the head to its empty line and takes over what it says about the body. On success the
// socket stays open at the first body byte, ready for chunkedRead.
ZAVI_RESULT FileNet::acceptAnswer(char *line, uint32_t since, uint32_t *size, uint32_t start)
{
    HttpBody body;
    for (;;)
    {
        ZAVI_CHECK(readHeaderLine(line, since));
        if (!line[0])
        {
            break;
        }
        // The station's fields come once, with the first answer.
        ZAVI_CHECK(applyHttpHeader(line, &body, size ? mPending : nullptr));
    }
    if (start != 0 && mStatus != kHttpPartialContent)
    {
        // The server sends the whole resource again: the bytes would not be the ones asked for.
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "FileNet", "openAsHTTP", "A range request was answered with %d.\n", int(mStatus));
        closeSocket();
        return ZAVI_ERR_FILE_SEEK;
    }
    // A seek passes no size, because the length of a partial answer is that of the rest: for 1000
    // bytes read from 600 on it is 400, which must not replace the 1000.
    if (size && body.length != kFileLengthOpen)
    {
        *size = body.length;
    }
    if (body.acceptsRanges)
    {
        setFlags(kFileSeekable);
    }
    mChunked = body.chunked;
    mMetadataInterval = body.metadataInterval;
    mMetadataLeft = body.metadataInterval;
    // The buffer survives seeks and is given back in reallyClose, so a later answer with metadata
    // finds it already there.
    if (mMetadataInterval && !mMetadataBuffer.data())
    {
        if (mMetadataBuffer.allocate(kMetadataBytes) != ZAVI_OK)
        {
            closeSocket();
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT FileNet::followRedirect(NetScratch *scratch, uint32_t since, int *followed)
{
    const char *text = nullptr;
    const ZAVI_RESULT redirect = httpStatusResult(mStatus, &text);
    // With one Location in each answer, 16 redirects are followed and the 17th returns its own
    // error.
    if (*followed >= kMaxRedirects)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "FileNet", "openAsHTTP", "HTTP Error %d : %s.\n", int(mStatus), text);
        closeSocket();
        return redirect;
    }
    bool moved = false;
    bool sandbox = false;
    char *line = scratch->line;
    for (;;)
    {
        ZAVI_CHECK(readHeaderLine(line, since));
        if (!line[0])
        {
            break;
        }
        // Matters only when no Location moves the target: the result is then
        // ZAVI_ERR_HTTP_FORBIDDEN instead of the redirect's own error.
        if (startsWith(line, "content-security-policy: sandbox"))
        {
            sandbox = true;
            continue;
        }
        if (startsWith(line, "Location: "))
        {
            ++*followed;
            // moveTarget stands first so that it runs for each Location line; with the operands
            // swapped, a line after a successful one would be skipped.
            moved = moveTarget(scratch, skipBlanks(line + 10)) || moved;
        }
    }
    closeSocket();
    // A Location that names the address just asked does not count as moved, so it ends in an error
    // instead of repeating the same request.
    if (moved)
    {
        return ZAVI_OK;
    }
    if (sandbox)
    {
        return ZAVI_ERR_HTTP_FORBIDDEN;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "FileNet", "openAsHTTP", "HTTP Error %d : %s.\n", int(mStatus), text);
    return redirect;
}

bool FileNet::moveTarget(NetScratch *scratch, const char *location)
{
    const bool hasScheme = startsWith(location, "http://") || startsWith(location, "https://") ||
                           startsWith(location, "https:\\\\") || startsWith(location, "http:\\\\");
    ZAVI_snprintf(scratch->location, int(sizeof(scratch->location)), "%s%s", hasScheme ? "" : "http://", location);
    NetUrl &next = scratch->moved;
    NetUrl *url = &scratch->target;
    if (parseNetUrl(scratch->location, &next, nullptr, 0) != ZAVI_OK)
    {
        return false;
    }
    bool moved = false;
    if (next.host[0] && !sameText(next.host, url->host))
    {
        ZAVI_strcpy_safe(url->host, next.host, int(sizeof(url->host)));
        // Stays set for the rest of the open, even if a later redirect leads back to the first
        // host; openAsHTTP clears it at its start.
        mHostMoved = true;
        moved = true;
    }
    if (next.path[0] && !sameText(next.path, url->path))
    {
        ZAVI_strcpy_safe(url->path, next.path, int(sizeof(url->path)));
        moved = true;
    }
    // A Location without a host stays on the server's port.
    if (next.host[0] && next.port && next.port != url->port)
    {
        url->port = next.port;
        moved = true;
    }
    return moved;
}

// Hides the chunk framing from its callers. Bytes that arrived before an error or the end are
// already counted in got, so a caller can use them whatever the result is.
ZAVI_RESULT FileNet::chunkedRead(uint8_t *buffer, uint32_t length, uint32_t *got)
{
    *got = 0;
    // readMetadataBlock asks for zero bytes when a block is empty. That must succeed without
    // touching the socket, even after the body has ended.
    if (length == 0)
    {
        return ZAVI_OK;
    }
    if (mEnded)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    if (!mChunked)
    {
        const ZAVI_RESULT result = ZAVI_Net_Read(mSocket, buffer, length, got, &mCancel);
        mEnded = result == ZAVI_ERR_FILE_EOF;
        return result;
    }
    char line[kChunkLineBytes];
    while (*got < length)
    {
        // mChunkLeft lives on between calls, so a chunk can be read in parts: a size line "1a"
        // announces 26 bytes, a read of 10 leaves 16, and the next call goes on without reading a
        // size line.
        if (mChunkLeft == 0)
        {
            ZAVI_RESULT result = ZAVI_Net_ReadLine(mSocket, line, sizeof(line), &mCancel);
            if (result != ZAVI_OK)
            {
                mEnded = result == ZAVI_ERR_FILE_EOF;
                return ZAVI_TRACE(result);
            }
            mChunkLeft = parseChunkSize(line);
            if (mChunkLeft == 0)
            {
                // The end is remembered, so later reads return ZAVI_ERR_FILE_EOF without waiting
                // on the socket. Lines that may follow the last chunk are not read.
                mEnded = true;
                return ZAVI_ERR_FILE_EOF;
            }
        }
        uint32_t piece = 0;
        const ZAVI_RESULT result =
            ZAVI_Net_Read(mSocket, buffer + *got, std::min(mChunkLeft, length - *got), &piece, &mCancel);
        *got += piece;
        mChunkLeft -= piece;
        if (result != ZAVI_OK)
        {
            mEnded = result == ZAVI_ERR_FILE_EOF;
            return ZAVI_TRACE(result);
        }
        if (mChunkLeft == 0)
        {
            // The line end after the chunk's data.
            const ZAVI_RESULT end = ZAVI_Net_ReadLine(mSocket, line, sizeof(line), &mCancel);
            if (end != ZAVI_OK)
            {
                mEnded = end == ZAVI_ERR_FILE_EOF;
                return ZAVI_TRACE(end);
            }
        }
    }
    return ZAVI_OK;
}

// Called when the countdown stands at zero, so the next body byte is the block's length. It reads
// through chunkedRead because a chunked body has the metadata inside its chunks.
ZAVI_RESULT FileNet::readMetadataBlock()
{
    uint8_t blocks = 0;
    uint32_t got = 0;
    ZAVI_RESULT result = chunkedRead(&blocks, 1, &got);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    char *text = mMetadataBuffer.data();
    // The length byte counts units of 16: a 3 means 48 bytes of text. A 0 means no news, and the
    // steps below then add no tags.
    const uint32_t length = uint32_t(blocks) * kMetadataUnit;
    // Clears the remains of the previous block and leaves a terminator even after the longest
    // text, 4080 bytes in a buffer of 4081.
    std::memset(text, 0, kMetadataBytes);
    result = chunkedRead(reinterpret_cast<uint8_t *>(text), length, &got);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    // The pair of a title arrives together: it is gathered here and handed over at once.
    Metadata fresh;
    // Short texts are padded with zeros up to the unit of 16; strnlen cuts the padding off so that
    // it does not end up in a value.
    ZAVI_CHECK(applyIcyMetadata(text, uint32_t(strnlen(text, length)), &fresh));
    ZAVI_CHECK(mPending->merge(&fresh));
    mMetadataLeft = mMetadataInterval;
    return ZAVI_OK;
}

ZAVI_RESULT FileNet::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    if (!buffer || !bytesRead)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bytesRead = 0;
    if (mMetadataInterval)
    {
        if (mMetadataLeft == 0)
        {
            ZAVI_CHECK(readMetadataBlock());
        }
        // Stops the read at the next block, so its bytes are not delivered as sound. With an
        // interval of 8192 two reads of 4096 bring the countdown to 0, and the third takes the
        // block before any sound.
        size = std::min(size, mMetadataLeft);
    }
    if (mFileSize != kFileLengthOpen && mPosition >= mFileSize)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    uint32_t wanted = std::min(size, kMaxReadBytes);
    if (mFileSize != kFileLengthOpen)
    {
        // Cannot wrap, as the test above has returned when the position is at or past the size.
        // With size 10000 and position 9000 at most 1000 bytes are asked for.
        wanted = std::min(wanted, mFileSize - mPosition);
    }
    uint32_t got = 0;
    const ZAVI_RESULT result = chunkedRead(static_cast<uint8_t *>(buffer), wanted, &got);
    // What arrived is delivered, also when the body ended or broke off after it.
    *bytesRead = got;
    // Counts the bytes handed to the caller; metadata blocks are left out, so the position is one
    // in the sound data.
    mPosition += got;
    if (mMetadataInterval)
    {
        mMetadataLeft -= got;
    }
    // The end of the file is an ordinary result and is passed on without a trace, possibly
    // together with the last bytes.
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return ZAVI_TRACE(result);
    }
    return result;
}

} // namespace ZAVI
