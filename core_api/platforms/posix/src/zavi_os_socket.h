// zavi_os_socket.h: what TCP over BSD sockets does differently from Windows sockets, for the one
// socket layer (platforms/common/src/zavi_os_net.cpp). Unlike Windows, an interrupted call is
// simply repeated, and a write to a closed peer raises no signal.
#ifndef ZAVI_OS_SOCKET_H
#define ZAVI_OS_SOCKET_H

#include "zavi_os.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZAVI::Socket
{
using Native = int;
using Length = socklen_t;

constexpr Native kInvalid = -1;
constexpr int kShutdownBoth = SHUT_RDWR;
// The keep-alive times are whole seconds here: the 500 ms of the Windows layer round up to 1 s.
constexpr int kKeepAliveSeconds = 1;

// The names of the calls that the log gives for the steps that differ.
constexpr char kWaitCall[] = "poll";
constexpr char kNonBlockingCall[] = "fcntl O_NONBLOCK";
constexpr char kKeepAliveTimesCall[] = "setsockopt TCP_KEEPIDLE";
constexpr char kCloseCall[] = "close";

// A call that a signal interrupted is made again rather than reported.
constexpr bool kRepeatInterrupted = true;

inline Native nativeOf(ZAVI_OS_SOCKET socket) { return static_cast<Native>(socket); }
inline int lastError() { return errno; }

inline bool isWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
inline bool isInProgress(int error) { return error == EINPROGRESS; }
inline bool isInterrupted(int error) { return error == EINTR; }
inline bool isReset(int error) { return error == ECONNRESET; }
inline bool isAddressInUse(int error) { return error == EADDRINUSE; }
inline bool isAccessDenied(int error) { return error == EACCES; }

inline ZAVI_RESULT startNetwork() { return ZAVI_OK; }
inline ZAVI_RESULT stopNetwork() { return ZAVI_OK; }

// Sockets are not inherited by programs that the host starts.
inline Native openSocket(int family, int type, int protocol) { return socket(family, type | SOCK_CLOEXEC, protocol); }

// poll rather than select: select cannot watch a descriptor at or above FD_SETSIZE. Ready (above
// 0), timed out (0) or failed (below 0).
inline int waitWritable(Native socket, uint32_t timeoutMs)
{
    pollfd watch = {socket, POLLOUT, 0};
    int ready;
    while ((ready = poll(&watch, 1, static_cast<int>(timeoutMs))) < 0 && errno == EINTR)
    {}
    return ready;
}

inline bool setNonBlocking(Native socket, bool nonBlocking)
{
    const int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

inline bool setKeepAliveTimes(Native socket)
{
    int seconds = kKeepAliveSeconds;
    return setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof(seconds)) == 0 &&
           setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof(seconds)) == 0;
}

// A port that a closed listener left in its wait state may be bound again at once, as on Windows;
// a port that another socket listens on is still refused.
inline void allowRebind(Native socket)
{
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

// A non-blocking listener with no connection waiting. Asked before accepting, as an accept that
// finds none costs several times a poll: the kernel makes and drops a file for it.
inline bool nothingToAccept(Native listener)
{
    pollfd watch = {listener, POLLIN, 0};
    int ready;
    while ((ready = poll(&watch, 1, 0)) < 0 && errno == EINTR)
    {}
    if (ready != 0)
    {
        return false;
    }
    const int flags = fcntl(listener, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

inline Native acceptFrom(Native listener)
{
    int accepted;
    while ((accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR)
    {}
    return accepted;
}

// The bytes moved, 0 for a closed peer (receive), or below 0 with lastError() set.
inline long receive(Native socket, uint8_t *bytes, uint32_t size) { return recv(socket, bytes, size, 0); }
inline long transmit(Native socket, const uint8_t *bytes, uint32_t size)
{
    return send(socket, bytes, size, MSG_NOSIGNAL);
}

inline bool closeSocket(Native socket) { return close(socket) == 0; }

// Ends a blocked receive or send on another thread.
inline void interrupt(Native socket) { shutdown(socket, SHUT_RDWR); }
} // namespace ZAVI::Socket

#endif
