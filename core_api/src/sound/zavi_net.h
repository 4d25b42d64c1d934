// zavi_net.h: the network layer that net streams use. Process-wide settings (the proxy with its
// credentials, the time-out that bounds each blocking read and each connection attempt, the
// count of users of the OS socket layer), Base64, and reads from a non-blocking socket that give
// up after the time-out. One set of settings for the process, whatever system a host sets them
// through.
#ifndef ZAVI_NET_H
#define ZAVI_NET_H

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_types.h"

#include <atomic>

namespace ZAVI
{
constexpr int32_t kNetDefaultTimeoutMs = 5000;
constexpr uint16_t kNetDefaultPort = 80;
constexpr int kNetHostBytes = 2048;
constexpr int kNetCredentialBytes = 4096;

// Count the users of the OS socket layer: the first starts it, the last stops it.
ZAVI_RESULT ZAVI_Net_Init();
ZAVI_RESULT ZAVI_Net_Release();

// "[user:password@]host[:port]"; a null or empty text sets no proxy. The credentials are kept
// only in their Base64 form.
ZAVI_RESULT ZAVI_Net_SetProxy(const char *proxy);
// Copies the setting as given, truncated to size bytes; nothing for a null buffer or size 0.
ZAVI_RESULT ZAVI_Net_GetProxy(char *proxy, int32_t size);
ZAVI_RESULT ZAVI_Net_SetTimeout(int32_t milliseconds);
ZAVI_RESULT ZAVI_Net_GetTimeout(int32_t *milliseconds);

// The proxy that requests go through, copied out under the settings' lock: false when none is
// set. credentials gets the Base64 form, empty when the proxy has none.
struct NetProxy
{
    char host[kNetHostBytes];
    uint16_t port;
    char credentials[kNetCredentialBytes];
};
bool ZAVI_Net_GetProxyServer(NetProxy *proxy);

// Base64 (RFC 4648, "=" padding) of text's bytes into output, terminated. 31 when a pointer is
// null or the result with its terminator does not fit in size bytes.
ZAVI_RESULT ZAVI_Net_Base64Encode(const char *text, char *output, int32_t size);

// Reads exactly length bytes from a non-blocking socket; got counts what arrived, also on
// failure. ZAVI_ERR_NET_SOCKET when the time-out passes or cancel is raised; the end of the
// connection is ZAVI_ERR_FILE_EOF.
ZAVI_RESULT ZAVI_Net_Read(ZAVI_OS_SOCKET socket, void *buffer, uint32_t length, uint32_t *got,
                          const std::atomic<bool> *cancel);
// Reads one line: carriage returns dropped, a line feed ends it, the time-out counted afresh
// for each byte. At most size - 1 characters are kept and the text is terminated; the rest of
// a longer line stays unread.
ZAVI_RESULT ZAVI_Net_ReadLine(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel);
// The same, with the time-out counted from since (a ZAVI_OS_Time_GetMs time) for the whole line,
// so that a peer cannot stretch a line, or a run of lines, by trickling it.
ZAVI_RESULT ZAVI_Net_ReadLineSince(ZAVI_OS_SOCKET socket, char *buffer, uint32_t size, const std::atomic<bool> *cancel,
                                   uint32_t since);

// The status line's first word ("HTTP/1.0", "HTTP/1.1" or "ICY": version 0, 1 or 2) and code.
ZAVI_RESULT ZAVI_Net_ParseHTTPStatus(const char *line, int32_t length, int32_t *version, int32_t *code);
} // namespace ZAVI

#endif
