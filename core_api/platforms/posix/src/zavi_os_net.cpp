// zavi_os_net.cpp: TCP over BSD sockets, with the result codes of the Windows layer: 42 cannot
// connect, 43 socket error, 44 bad address, 45 would block, 16 closed. Unlike Windows, an
// interrupted call is simply repeated, and a write to a closed peer raises no signal.
#include "zavi_os.h"

#include "zavi_debug.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Opens, accepts, reads, writes and closes TCP sockets on plain file descriptors.
// ZAVI_OS_Net_Connect resolves a host and hands its addresses in turn to connectAddress until one
// answers, while listening and accepting create their sockets directly. All three give a new
// socket the same options and keep it in a SocketScope until release() passes it to the caller, so
// the handle is written only on success. The connect time-out is the one piece of state shared
// between calls.
constexpr const char *kClass = nullptr;
// Length of the kernel's queue of connections that wait for an accept. It does not limit how many
// accepted clients may be open.
constexpr int kListenBacklog = 3;
// The keep-alive times are whole seconds here: the 500 ms of the Windows layer round up to 1 s.
constexpr int kKeepAliveSeconds = 1;

// Atomic because one thread may set it while another connects.
std::atomic<uint32_t> gConnectTimeoutMs{5000};

int fdOf(ZAVI_OS_SOCKET socket) { return static_cast<int>(socket); }

// POSIX lets the two codes differ, so both are tested.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A non-blocking listener with no connection waiting. Asked before accepting, as an accept that
// finds none costs several times a poll: the kernel makes and drops a file for it.
bool nothingToAccept(int fd)
{
    pollfd watch = {fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&watch, 1, 0)) < 0 && errno == EINTR)
    {}
    // A count of 1 means a waiting connection or a socket error, and a negative one that poll
    // failed. Either way accept4 should run, as it gives the real result.
    if (ready != 0)
    {
        return false;
    }
    // Nothing waits, but a blocking listener must still go on to accept4 and sleep there. So only
    // a set O_NONBLOCK gives true, and unreadable flags count as blocking.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// Frees the resolved address list on every path out of a connect.
class AddressList
{
public:
    ~AddressList()
    {
        if (mHead)
        {
            freeaddrinfo(mHead);
        }
    }
    // For getaddrinfo to fill, once per object: a second lookup would overwrite the first list's
    // head and leak that list.
    addrinfo **out() { return &mHead; }
    addrinfo *head() const { return mHead; }

private:
    addrinfo *mHead = nullptr;
};

using ZAVI::SocketScope;

// Connects to one resolved address within the network time-out, then switches to the blocking
// mode that the caller asked for.
ZAVI_RESULT connectAddress(const addrinfo *address, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "socket failed with %d\n", errno);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(fd));
    // Non-blocking whatever the caller asked for, so that connect returns at once and the poll
    // below sets the limit on the wait.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), true));

    // EINPROGRESS is the usual answer here. A connection made at once goes the same way, as poll
    // then finds the socket writable without waiting.
    if (connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS && !wouldBlock(errno))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", errno);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }

    // poll rather than select: select cannot watch a descriptor at or above FD_SETSIZE.
    pollfd watch = {fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&watch, 1, static_cast<int>(gConnectTimeoutMs.load()))) < 0 && errno == EINTR)
    {}
    if (ready == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_ConnectSock", "poll timed out\n");
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    if (ready < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "poll failed with %d\n", errno);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }

    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected, or a
    // code such as ECONNREFUSED. Without this check a refused connection would pass for an open
    // one.
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "getsockopt failed with %d\n", errno);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    // The failure arrives as a value and not through errno, so the log gives pending.
    if (pending != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", pending);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    // Takes back the forced non-blocking mode if the caller wants a blocking socket. If that
    // fails, the socket is not handed out.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(owner.get(), nonBlocking));
    *handle = owner.release();
    return ZAVI_OK;
}

// inet_ntop wants the bare address, which lies at a different place in the IPv4 and IPv6
// structures, hence the choice by family.
void addressText(const addrinfo *address, char *text, socklen_t size)
{
    const void *raw =
        address->ai_family == AF_INET6
            ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(address->ai_addr)->sin6_addr)
            : static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(address->ai_addr)->sin_addr);
    if (!inet_ntop(address->ai_family, raw, text, size))
    {
        snprintf(text, size, "?");
    }
}
} // namespace

extern "C" {

// POSIX sockets need no start-up or clean-up, so both calls just succeed, in any order and number.
ZAVI_RESULT ZAVI_OS_Net_Init() { return ZAVI_OK; }

ZAVI_RESULT ZAVI_OS_Net_Shutdown() { return ZAVI_OK; }

// Applies from the next wait that starts. With 0, poll does not wait, and a connection that is not
// complete by then counts as timed out.
void ZAVI_OS_Net_SetTimeout(uint32_t ms) { gConnectTimeoutMs.store(ms); }

ZAVI_RESULT ZAVI_OS_Net_SetSocketNonblocking(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    int flags = fcntl(fdOf(socket), F_GETFL);
    // Only O_NONBLOCK changes and the other status flags are written back as read. A failed read
    // gives -1, which has all bits set and must not be written back.
    if (flags < 0 || fcntl(fdOf(socket), F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketNonblocking", "fcntl O_NONBLOCK failed %d\n", errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

// Common set-up for connecting, listening and accepted sockets. It stops at the first failure,
// with the earlier settings left in place.
ZAVI_RESULT ZAVI_OS_Net_SetSocketOptions(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(socket, nonBlocking));
    int on = 1;
    if (setsockopt(fdOf(socket), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "setsockopt SO_KEEPALIVE failed %d\n",
                 errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    int seconds = kKeepAliveSeconds;
    // The first probe goes out after 1 s of silence and further ones at 1 s intervals. How many
    // may go unanswered before the connection is dropped remains the system's setting.
    if (setsockopt(fdOf(socket), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof(seconds)) != 0 ||
        setsockopt(fdOf(socket), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof(seconds)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "setsockopt TCP_KEEPIDLE failed %d\n",
                 errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Connect(const char *host, uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    if (!ZAVI_ASSERT(host) || !ZAVI_ASSERT(port) || !ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The longest port, 65535, needs five digits and a terminator, so 8 bytes are enough.
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    // Allows IPv4 and IPv6. Naming the stream type keeps an address from being listed once per
    // socket type, and AI_NUMERICSERV avoids a service name lookup.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;

    AddressList addresses;
    int error = getaddrinfo(host, service, &hints, addresses.out());
    // getaddrinfo returns its own codes; errno is meaningful only with EAI_SYSTEM, so both are
    // logged.
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Connect", "getaddrinfo failed with %d (%d)\n", error, errno);
        return ZAVI_ERR_NET_BAD_URL;
    }
    // Each address gets the full time-out: at 5000 ms, three silent addresses take about 15 s, on
    // top of the lookup.
    for (const addrinfo *address = addresses.head(); address; address = address->ai_next)
    {
        char text[INET6_ADDRSTRLEN];
        addressText(address, text, sizeof(text));
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Connect", "Attempting connection to '%s'\n", text);
        if (connectAddress(address, nonBlocking, handle) == ZAVI_OK)
        {
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_NET_CANNOT_CONNECT;
}

// Listens over IPv4 on all interfaces. Port 0 is not refused here, unlike in connect, and makes
// the kernel choose a free port.
ZAVI_RESULT ZAVI_OS_Net_Listen(uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "socket failed %d\n", errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(fd));
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), nonBlocking));

    // A port that a closed listener left in its wait state may be bound again at once, as on
    // Windows; a port that another socket listens on is still refused.
    int on = 1;
    // Has to come before bind, which is where it counts. A failure is ignored, since bind then
    // reports whether the port can be had.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port goes in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90 on any
    // machine.
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
    {
        if (errno == EADDRINUSE)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_Net_Listen",
                     "Cannot listen for connections, port %hu is currently in use.\n", port);
        }
        else if (errno == EACCES)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_Net_Listen",
                     "Binding to port %hu failed, permission denied. Ensure that port permissions are correctly "
                     "configured.\n",
                     port);
        }
        else
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "bind failed %d\n", errno);
        }
        return ZAVI_ERR_NET_SOCKET;
    }
    if (listen(fd, kListenBacklog) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "listen failed %d\n", errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    *handle = owner.release();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Accept(ZAVI_OS_SOCKET listener, bool nonBlocking, ZAVI_OS_SOCKET *clientHandle)
{
    if (!ZAVI_ASSERT(clientHandle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (nothingToAccept(fdOf(listener)))
    {
        return ZAVI_ERR_NET_WOULD_BLOCK;
    }
    int fd;
    while ((fd = accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR)
    {}
    if (fd < 0)
    {
        // The earlier poll is no promise: the connection may be gone, or taken by another thread,
        // before accept4 runs.
        if (wouldBlock(errno))
        {
            return ZAVI_ERR_NET_WOULD_BLOCK;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Accept", "accept failed %d\n", errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    // The accepted socket is closed again when its options cannot be set.
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(fd));
    // On Linux an accepted socket does not inherit the listener's O_NONBLOCK, so its mode is set
    // here.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), nonBlocking));
    *clientHandle = owner.release();
    return ZAVI_OK;
}

// Tries to fill the whole buffer, and bytesRead counts what arrived even when the result is an
// error. If 100 bytes are wanted and 60 are there, a non-blocking socket returns would-block with
// 60, while a blocking one waits for the rest. A size of 0 succeeds without touching the socket.
ZAVI_RESULT ZAVI_OS_Net_Read(ZAVI_OS_SOCKET socket, void *buff, uint32_t size, uint32_t *bytesRead)
{
    if (!ZAVI_ASSERT(buff) || !ZAVI_ASSERT(bytesRead))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bytesRead = 0;
    auto *bytes = static_cast<uint8_t *>(buff);
    while (*bytesRead < size)
    {
        ssize_t got = recv(fdOf(socket), bytes + *bytesRead, size - *bytesRead, 0);
        // The loop never asks for 0 bytes, so 0 can only mean that the peer has finished sending.
        if (got == 0)
        {
            return ZAVI_ERR_FILE_EOF;
        }
        if (got < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            if (wouldBlock(errno))
            {
                return ZAVI_ERR_NET_WOULD_BLOCK;
            }
            // A reset ends the stream for the caller just as an orderly close does.
            if (errno == ECONNRESET)
            {
                ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Read", "Connection reset by peer.");
                return ZAVI_ERR_FILE_EOF;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Read", "read failed %d\n", errno);
            return ZAVI_ERR_NET_SOCKET;
        }
        *bytesRead += static_cast<uint32_t>(got);
    }
    return ZAVI_OK;
}

// Mirrors the read: if 600 of 1000 bytes fit into a non-blocking socket, the result is would-block
// with 600, and the caller goes on from buff + 600. A closed peer shows up as EPIPE and gives the
// socket error.
ZAVI_RESULT ZAVI_OS_Net_Write(ZAVI_OS_SOCKET socket, const void *buff, uint32_t size, uint32_t *bytesWritten)
{
    if (!ZAVI_ASSERT(buff) || !ZAVI_ASSERT(bytesWritten))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bytesWritten = 0;
    const auto *bytes = static_cast<const uint8_t *>(buff);
    while (*bytesWritten < size)
    {
        ssize_t sent = send(fdOf(socket), bytes + *bytesWritten, size - *bytesWritten, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            if (wouldBlock(errno))
            {
                return ZAVI_ERR_NET_WOULD_BLOCK;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Write", "send failed %d\n", errno);
            return ZAVI_ERR_NET_SOCKET;
        }
        *bytesWritten += static_cast<uint32_t>(sent);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Close(ZAVI_OS_SOCKET socket)
{
    // Lets clean-up code close a handle that was never opened.
    if (socket == ZAVI_OS_INVALID_SOCKET)
    {
        return ZAVI_OK;
    }
    // Wakes a thread blocked on this socket, which close alone does not do on Linux. It fails
    // harmlessly on an unconnected socket, so the result is ignored.
    shutdown(fdOf(socket), SHUT_RDWR);
    // Not repeated after a signal: Linux has already freed the descriptor, and its number may
    // belong to another file by then.
    if (close(fdOf(socket)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Close", "close failed %d\n", errno);
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

// Ends blocked calls but keeps the descriptor, so its number cannot be reused while another thread
// still holds it. A blocked read returns end of file, and ZAVI_OS_Net_Close is still needed
// afterwards.
ZAVI_RESULT ZAVI_OS_Net_Interrupt(ZAVI_OS_SOCKET socket)
{
    if (socket != ZAVI_OS_INVALID_SOCKET)
    {
        shutdown(fdOf(socket), SHUT_RDWR);
    }
    return ZAVI_OK;
}

} // extern "C"
