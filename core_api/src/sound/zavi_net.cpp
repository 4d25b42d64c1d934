// zavi_net.cpp: the network layer's settings, Base64 and the timed reads from a socket.
#include "zavi_net.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZAVI
{
namespace
{
// The pause between two tries while a non-blocking socket has nothing to give.
constexpr uint32_t kReadPollMs = 1;
constexpr int kProxySettingBytes = kNetHostBytes + kNetCredentialBytes;

// The settings live as long as the library, outside every pool, since they outlast the systems
// that set them.
struct NetSettings
{
    ZAVI_OS_CRITICALSECTION *lock = nullptr;
    // Guarded by the lock, as are the proxy fields below.
    uint32_t users = 0;
    bool proxySet = false;
    char proxySetting[kProxySettingBytes] = {};
    char proxyHost[kNetHostBytes] = {};
    uint16_t proxyPort = 0;
    char proxyCredentials[kNetCredentialBytes] = {};
};
NetSettings gSettings;
// Atomic and outside the settings' lock, because waiting reads consult it at every poll.
std::atomic<int32_t> gTimeoutMs{kNetDefaultTimeoutMs};

ZAVI_OS_CRITICALSECTION *settingsLock() { return sharedCriticalSection(gSettings.lock); }

// Times are compared as unsigned differences, which survive the counter's wrap: from 0xFFFFFFF0 to
// 0x10 is 0x20, or 32 ms.
uint32_t nowMs()
{
    uint32_t ms = 0;
    ZAVI_OS_Time_GetMs(&ms);
    return ms;
}

// Zero and negative settings become 0, and then a read fails the first time the socket has nothing
// ready.
uint32_t timeoutMs()
{
    const int32_t ms = gTimeoutMs.load(std::memory_order_relaxed);
    return ms > 0 ? uint32_t(ms) : 0;
}

// A null flag means that the read cannot be cancelled.
bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(std::memory_order_acquire); }

// The caller holds the settings' lock.
void clearProxy()
{
    gSettings.proxySet = false;
    gSettings.proxySetting[0] = 0;
    gSettings.proxyHost[0] = 0;
    gSettings.proxyPort = 0;
    // The old credentials do not linger in memory.
    std::memset(gSettings.proxyCredentials, 0, sizeof(gSettings.proxyCredentials));
}

// Declared here for the public functions; the body follows them.
ZAVI_RESULT readLine(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel,
                     const uint32_t *since);

// Reads up to length bytes, waiting while the socket has none, until the time-out has passed
// since start without the read being complete.
ZAVI_RESULT readTimed(ZAVI_OS_SOCKET socket, uint8_t *buffer, uint32_t length, uint32_t *got, uint32_t start,
                      const std::atomic<bool> *cancel)
{
    *got = 0;
    while (*got < length)
    {
        uint32_t piece = 0;
        const ZAVI_RESULT result = ZAVI_OS_Net_Read(socket, buffer + *got, length - *got, &piece);
        *got += piece;
        if (result == ZAVI_OK)
        {
            continue;
        }
        if (result != ZAVI_ERR_NET_WOULD_BLOCK)
        {
            return result;
        }
        // Looked at only when the socket is empty, so data that keeps arriving is not cut off
        // here. A cancel gives the same result as a time-out.
        if (cancelled(cancel) || nowMs() - start >= timeoutMs())
        {
            return ZAVI_ERR_NET_SOCKET;
        }
        ZAVI_OS_Time_Sleep(kReadPollMs);
    }
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT ZAVI_Net_Init()
{
    LockScope lock(settingsLock());
    if (gSettings.users == 0)
    {
        const ZAVI_RESULT result = ZAVI_OS_Net_Init();
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
    }
    // Counted only after the start has succeeded, so that after a failure the next caller tries
    // the start again.
    gSettings.users++;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_Release()
{
    LockScope lock(settingsLock());
    // A release too many leaves the count at 0 instead of wrapping it round.
    if (gSettings.users == 0)
    {
        return ZAVI_OK;
    }
    if (--gSettings.users == 0)
    {
        const ZAVI_RESULT result = ZAVI_OS_Net_Shutdown();
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_SetProxy(const char *proxy)
{
    LockScope lock(settingsLock());
    // The old proxy goes before the new text is checked, so a refused setting leaves no proxy at
    // all.
    clearProxy();
    if (!proxy || !proxy[0])
    {
        return ZAVI_OK;
    }
    // The bound leaves at most kProxySettingBytes - 1 characters, so both the stored setting and
    // the copy of the credentials below have room for their terminator.
    const size_t length = strnlen(proxy, kProxySettingBytes);
    if (length >= size_t(kProxySettingBytes))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const char *host = proxy;
    const char *at = std::strchr(proxy, '@');
    if (at)
    {
        // The credentials are encoded straight from a copy that is wiped again.
        char credentials[kProxySettingBytes];
        const size_t used = size_t(at - proxy);
        std::memcpy(credentials, proxy, used);
        credentials[used] = 0;
        const ZAVI_RESULT result =
            ZAVI_Net_Base64Encode(credentials, gSettings.proxyCredentials, kNetCredentialBytes - 1);
        // Wiped before the result is looked at, so the failing path leaves no plain copy on the
        // stack either.
        std::memset(credentials, 0, sizeof(credentials));
        if (result != ZAVI_OK)
        {
            clearProxy();
            return result;
        }
        host = at + 1;
    }
    // Searched from the host on, so that the colon between user and password is not taken for the
    // port's. "user:pw@proxy:8080" gives 7 bytes of credentials, the host "proxy" and port 8080.
    const char *colon = std::strchr(host, ':');
    const size_t hostLength = colon ? size_t(colon - host) : std::strlen(host);
    if (hostLength >= size_t(kNetHostBytes))
    {
        clearProxy();
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(gSettings.proxyHost, host, hostLength);
    gSettings.proxyHost[hostLength] = 0;
    gSettings.proxyPort = colon ? uint16_t(std::strtoul(colon + 1, nullptr, 10)) : kNetDefaultPort;
    std::memcpy(gSettings.proxySetting, proxy, length + 1);
    // Set last, when host, port and credentials are all in place.
    gSettings.proxySet = true;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_GetProxy(char *proxy, int32_t size)
{
    if (!proxy || size <= 0)
    {
        return ZAVI_OK;
    }
    LockScope lock(settingsLock());
    // One byte is kept for the terminator, so a size of 1 gives an empty text.
    const size_t room = size_t(size) - 1;
    const size_t length = std::min(std::strlen(gSettings.proxySetting), room);
    std::memcpy(proxy, gSettings.proxySetting, length);
    proxy[length] = 0;
    return ZAVI_OK;
}

bool ZAVI_Net_GetProxyServer(NetProxy *proxy)
{
    LockScope lock(settingsLock());
    if (!gSettings.proxySet)
    {
        return false;
    }
    // Whole arrays are copied, so the fields of NetProxy and NetSettings must keep equal sizes.
    // Without a proxy the caller's record is left untouched.
    std::memcpy(proxy->host, gSettings.proxyHost, sizeof(proxy->host));
    proxy->port = gSettings.proxyPort;
    std::memcpy(proxy->credentials, gSettings.proxyCredentials, sizeof(proxy->credentials));
    return true;
}

ZAVI_RESULT ZAVI_Net_SetTimeout(int32_t milliseconds)
{
    gTimeoutMs.store(milliseconds, std::memory_order_relaxed);
    // The OS layer gets the value with negatives raised to 0, while ZAVI_Net_GetTimeout returns
    // the number exactly as it was set.
    ZAVI_OS_Net_SetTimeout(timeoutMs());
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_GetTimeout(int32_t *milliseconds)
{
    if (!milliseconds)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *milliseconds = gTimeoutMs.load(std::memory_order_relaxed);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_Base64Encode(const char *text, char *output, int32_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!text || !output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const size_t length = std::strlen(text);
    // Every started group of three bytes takes four characters: for "ab", (2 + 2) / 3 * 4 + 1 = 5
    // with the terminator.
    const uint64_t needed = (uint64_t(length) + 2) / 3 * 4 + 1;
    if (size <= 0 || needed > uint64_t(size))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    char *out = output;
    for (size_t i = 0; i < length; i += 3)
    {
        const size_t left = length - i;
        // Up to three bytes are packed into 24 bits, absent ones as zero, and cut into four 6-bit
        // indices. "ab" packs to 0x616200, whose indices 24, 22 and 8 give "YWI", and "=" stands
        // for the third byte. The bytes are read unsigned, so those from 0x80 up do not spill ones
        // into the rest of the group.
        const uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = left > 2 ? kAlphabet[group & 63] : '=';
    }
    *out = 0;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_Net_Read(ZAVI_OS_SOCKET socket, void *buffer, uint32_t length, uint32_t *got,
                          const std::atomic<bool> *cancel)
{
    uint32_t count = 0;
    // One start time covers the whole read, not each piece of it.
    const ZAVI_RESULT result = readTimed(socket, static_cast<uint8_t *>(buffer), length, &count, nowMs(), cancel);
    if (got)
    {
        *got = count;
    }
    return result;
}

ZAVI_RESULT ZAVI_Net_ReadLine(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel)
{
    return readLine(socket, buffer, size, cancel, nullptr);
}

ZAVI_RESULT ZAVI_Net_ReadLineSince(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel,
                                   uint32_t since)
{
    return readLine(socket, buffer, size, cancel, &since);
}

namespace
{
ZAVI_RESULT readLine(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel,
                     const uint32_t *since)
{
    if (!buffer || size == 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t used = 0;
    // Leaves room for the terminator. A full buffer ends the call with ZAVI_OK and the next call
    // goes on from there: with size 4, "abcdef" and its line feed come out as "abc", "def" and an
    // empty line.
    while (used + 1 < size)
    {
        uint8_t byte = 0;
        uint32_t got = 0;
        // readTimed checks the clock only when no byte is ready, so a line, or a run of lines,
        // that keeps coming needs this check of its own.
        if (since && nowMs() - *since >= timeoutMs())
        {
            buffer[used] = 0;
            return ZAVI_TRACE(ZAVI_ERR_NET_SOCKET); // a peer that never stops talking
        }
        // Without since, each byte gets a new start time and so the full time-out.
        const ZAVI_RESULT result = readTimed(socket, &byte, 1, &got, since ? *since : nowMs(), cancel);
        if (result != ZAVI_OK)
        {
            // What arrived before the failure is still handed back as a terminated text.
            buffer[used] = 0;
            return result == ZAVI_ERR_NET_SOCKET ? ZAVI_TRACE(result) : result;
        }
        if (byte == '\n')
        {
            break;
        }
        // Dropped wherever it stands in the line, not only before the line feed, and it takes no
        // room in the buffer.
        if (byte != '\r')
        {
            buffer[used++] = char(byte);
        }
    }
    buffer[used] = 0;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT ZAVI_Net_ParseHTTPStatus(const char *line, int32_t length, int32_t *version, int32_t *code)
{
    // The position in this table is the version number returned, so the order matters.
    static const char *const kVersions[] = {"HTTP/1.0", "HTTP/1.1", "ICY"};
    if (!line || length <= 0 || !version || !code)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Bounded by length, since the line need not be terminated.
    const char *blank = static_cast<const char *>(std::memchr(line, ' ', size_t(length)));
    if (!blank)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const size_t wordLength = size_t(blank - line);
    for (int32_t i = 0; i < 3; i++)
    {
        // The lengths must agree too, so that a word which merely begins like a known version is
        // refused.
        if (std::strlen(kVersions[i]) == wordLength && std::memcmp(line, kVersions[i], wordLength) == 0)
        {
            // The code runs to the next blank or the end of the line; digits only, bounded.
            int32_t value = 0;
            // Stopping once the value reaches 100000 keeps it to six digits at most, far from
            // overflow. "ICY 200 OK" gives version 2 and code 200; a blank with no digit after it
            // gives code 0, still with ZAVI_OK.
            for (const char *c = blank + 1; c < line + length && *c >= '0' && *c <= '9' && value < 100000; c++)
            {
                value = value * 10 + (*c - '0');
            }
            *version = i;
            *code = value;
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_BAD_PARAMETER;
}
} // namespace ZAVI
