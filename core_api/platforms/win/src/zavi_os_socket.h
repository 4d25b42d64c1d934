// zavi_os_socket.h: what TCP over Windows sockets does differently from BSD sockets, for the one
// socket layer (platforms/common/src/zavi_os_net.cpp).
#ifndef ZAVI_OS_SOCKET_H
#define ZAVI_OS_SOCKET_H

#include "zavi_os.h"

#include "zavi_debug.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

namespace ZAVI::Socket
{
using Native = SOCKET;
using Length = int;

constexpr Native kInvalid = INVALID_SOCKET;
constexpr int kShutdownBoth = SD_BOTH;
constexpr ULONG kKeepAliveMs = 500;

// The names of the calls that the log gives for the steps that differ.
constexpr char kWaitCall[] = "select";
constexpr char kNonBlockingCall[] = "ioctlsocket";
constexpr char kKeepAliveTimesCall[] = "WSAIoctl SIO_KEEPALIVE_VALS";
constexpr char kCloseCall[] = "closesocket";

// An interrupted call is what a cancelled one returns (ZAVI_OS_Net_Interrupt): it is not made
// again.
constexpr bool kRepeatInterrupted = false;

inline Native nativeOf(ZAVI_OS_SOCKET socket) { return static_cast<Native>(socket); }
inline int lastError() { return WSAGetLastError(); }

inline bool isWouldBlock(int error) { return error == WSAEWOULDBLOCK; }
inline bool isInProgress(int error) { return error == WSAEINPROGRESS; }
inline bool isInterrupted(int error) { return error == WSAEINTR; }
inline bool isReset(int error) { return error == WSAECONNRESET; }
inline bool isAddressInUse(int error) { return error == WSAEADDRINUSE; }
inline bool isAccessDenied(int error) { return error == WSAEACCES; }

inline ZAVI_RESULT startNetwork()
{
    WSADATA data;
    const int error = WSAStartup(MAKEWORD(2, 0), &data);
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Net_Init", "WSAStartup returned %d\n", error);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

inline ZAVI_RESULT stopNetwork()
{
    if (WSACleanup() != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Net_Shutdown", "WSACleanup returned %d\n", WSAGetLastError());
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

inline Native openSocket(int family, int type, int protocol) { return socket(family, type, protocol); }

// A connection that fails is signalled among the failed sockets, not the writable ones. Ready
// (above 0), timed out (0) or failed (below 0).
inline int waitWritable(Native socket, uint32_t timeoutMs)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval wait = {static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    return select(0, nullptr, &writable, &failed, &wait);
}

inline bool setNonBlocking(Native socket, bool nonBlocking)
{
    u_long mode = nonBlocking ? 1 : 0;
    return ioctlsocket(socket, FIONBIO, &mode) != SOCKET_ERROR;
}

inline bool setKeepAliveTimes(Native socket)
{
    tcp_keepalive times = {1, kKeepAliveMs, kKeepAliveMs};
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &times, sizeof(times), nullptr, 0, &returned, nullptr, nullptr) !=
           SOCKET_ERROR;
}

// Windows' own reuse flag would let another socket take a port that is listened on: a listener
// binds without it.
inline void allowRebind(Native socket) { (void)socket; }

// The listener is not asked first: an accept that finds no connection says so itself.
inline bool nothingToAccept(Native listener)
{
    (void)listener;
    return false;
}

inline Native acceptFrom(Native listener) { return accept(listener, nullptr, nullptr); }

// The bytes moved, 0 for a closed peer (receive), or below 0 with lastError() set.
inline long receive(Native socket, uint8_t *bytes, uint32_t size)
{
    return recv(socket, reinterpret_cast<char *>(bytes), static_cast<int>(size), 0);
}
inline long transmit(Native socket, const uint8_t *bytes, uint32_t size)
{
    return send(socket, reinterpret_cast<const char *>(bytes), static_cast<int>(size), 0);
}

inline bool closeSocket(Native socket) { return closesocket(socket) != SOCKET_ERROR; }

// A shutdown alone does not end a recv or send that another thread is already blocked in (Wine
// leaves it waiting for the peer); cancelling the socket's pending I/O does, and the shutdown
// makes every later call on it return at once.
inline void interrupt(Native socket)
{
    shutdown(socket, SD_BOTH);
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}
} // namespace ZAVI::Socket

#endif
