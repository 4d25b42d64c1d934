// zavi_os_net_winsock.cpp: TCP over Windows sockets: 42 cannot connect, 43 socket error, 44 bad
// address, 45 would block, 16 closed.
#include "zavi_os.h"

#include "zavi_debug.h"

#include <atomic>
#include <cstdio>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

namespace
{
// Opens, drives and closes TCP sockets through Winsock, translating its errors into engine
// results. ZAVI_OS_Net_Init has to succeed before the other socket calls can work. A connect
// resolves the host and tries the addresses in turn, while a listener hands out clients through
// accept; new sockets pass through ZAVI_OS_Net_SetSocketOptions and are held by a SocketScope
// until they are ready for the caller. Reads and writes loop until the whole size is done and
// report partial progress through their count. The connect time-out is the one setting shared by
// all threads.
constexpr const char *kClass = nullptr;
constexpr int kListenBacklog = 3;
// Used both for the idle time before the first keep-alive probe and for the interval between
// probes.
constexpr ULONG kKeepAliveMs = 500;

// Applies to each address, not to the whole call: at 5000 ms, a host with three silent addresses
// can hold ZAVI_OS_Net_Connect for about 15 seconds, plus the name lookup.
std::atomic<uint32_t> gConnectTimeoutMs{5000};

SOCKET socketOf(ZAVI_OS_SOCKET socket) { return static_cast<SOCKET>(socket); }

using ZAVI::SocketScope;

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
    // For getaddrinfo to fill once; a second fill would lose the first list.
    addrinfo **out() { return &mHead; }
    addrinfo *head() const { return mHead; }

private:
    addrinfo *mHead = nullptr;
};

// Connects to one resolved address within the network time-out, then switches to the blocking
// mode that the caller asked for.
ZAVI_RESULT connectAddress(const addrinfo *address, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    SOCKET created = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (created == INVALID_SOCKET)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "socket failed with %d\n", WSAGetLastError());
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(created));
    // Non-blocking whatever the caller asked for: a blocking connect would wait for the system's
    // own time-out and ignore gConnectTimeoutMs.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), true));

    if (connect(created, address->ai_addr, static_cast<int>(address->ai_addrlen)) == SOCKET_ERROR)
    {
        int error = WSAGetLastError();
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect and means that it is under
        // way. Other errors are final for this address.
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", error);
            return ZAVI_ERR_NET_CANNOT_CONNECT;
        }
    }

    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(created, &writable);
    // Winsock reports a refused connect in the exception set, not in the writable one. Without
    // this set a refusal would look like silence until the time-out ran out.
    FD_SET(created, &failed);
    const uint32_t timeout = gConnectTimeoutMs.load();
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000. A time-out of 0 makes
    // select check once without waiting.
    timeval wait = {static_cast<long>(timeout / 1000), static_cast<long>((timeout % 1000) * 1000)};
    // Winsock ignores the first argument, so 0 is enough.
    int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_ConnectSock", "select timed out\n");
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    if (ready == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "select failed with %d\n", WSAGetLastError());
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }

    // A return from select only says that the connect has ended, not how. SO_ERROR holds the
    // outcome, with 0 for a connection.
    int pending = 0;
    int length = sizeof(pending);
    if (getsockopt(created, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&pending), &length) == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "getsockopt failed with %d\n", WSAGetLastError());
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    if (pending != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", pending);
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    // Done last, since select and the time-out needed the non-blocking mode. The handle is written
    // only after this has worked, so a failed attempt leaves the caller's value alone.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(owner.get(), nonBlocking));
    *handle = owner.release();
    return ZAVI_OK;
}

// Expects an IPv6 or IPv4 address, and reads anything that is not IPv6 as IPv4. The text is for
// the log only, so a failed conversion gives "?" and does not stop the connect.
void addressText(const addrinfo *address, char *text, size_t size)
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

ZAVI_RESULT ZAVI_OS_Net_Init()
{
    WSADATA data;
    // WSAStartup returns its error directly, as WSAGetLastError cannot be relied on before Winsock
    // has started. Each successful start needs one WSACleanup.
    int error = WSAStartup(MAKEWORD(2, 0), &data);
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Init", "WSAStartup returned %d\n", error);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Shutdown()
{
    if (WSACleanup() != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Shutdown", "WSACleanup returned %d\n", WSAGetLastError());
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

// Takes effect for the next address that is tried; a select already waiting keeps the value it
// loaded.
void ZAVI_OS_Net_SetTimeout(uint32_t ms) { gConnectTimeoutMs.store(ms); }

ZAVI_RESULT ZAVI_OS_Net_SetSocketNonblocking(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    u_long mode = nonBlocking ? 1 : 0;
    if (ioctlsocket(socketOf(socket), FIONBIO, &mode) == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketNonblocking", "ioctlsocket failed %d\n",
                 WSAGetLastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_SetSocketOptions(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(socket, nonBlocking));
    BOOL on = TRUE;
    if (setsockopt(socketOf(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof(on)) ==
        SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "setsockopt SO_KEEPALIVE failed %d\n",
                 WSAGetLastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    // The fields are on, idle time and interval: after 500 ms without traffic the first probe goes
    // out, and unanswered ones repeat every 500 ms. This finds a vanished peer far sooner than the
    // system's defaults.
    tcp_keepalive times = {1, kKeepAliveMs, kKeepAliveMs};
    DWORD returned = 0;
    if (WSAIoctl(socketOf(socket), SIO_KEEPALIVE_VALS, &times, sizeof(times), nullptr, 0, &returned, nullptr,
                 nullptr) == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "WSAIoctl SIO_KEEPALIVE_VALS failed %d\n",
                 WSAGetLastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Connect(const char *host, uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    // Port 0 is refused along with the null pointers.
    if (!ZAVI_ASSERT(host) || !ZAVI_ASSERT(port) || !ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The longest port, 65535, takes 6 bytes with its terminator.
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo hints = {};
    // Accepts IPv4 and IPv6 results alike. AI_NUMERICSERV below tells the resolver that the
    // service is a number, so no service name is looked up.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;

    AddressList addresses;
    int error = getaddrinfo(host, service, &hints, addresses.out());
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Connect", "getaddrinfo failed with %d (%d)\n", error,
                 WSAGetLastError());
        return ZAVI_ERR_NET_BAD_URL;
    }
    for (const addrinfo *address = addresses.head(); address; address = address->ai_next)
    {
        char text[INET6_ADDRSTRLEN];
        addressText(address, text, sizeof(text));
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Connect", "Attempting connection to '%s'\n", text);
        // The first address that connects wins. The reason for each failure is only logged; when
        // the list is exhausted the caller gets the general ZAVI_ERR_NET_CANNOT_CONNECT.
        if (connectAddress(address, nonBlocking, handle) == ZAVI_OK)
        {
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_NET_CANNOT_CONNECT;
}

ZAVI_RESULT ZAVI_OS_Net_Listen(uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SOCKET created = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created == INVALID_SOCKET)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "socket failed %d\n", WSAGetLastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(created));
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), nonBlocking));

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Listens on all IPv4 interfaces. The socket is AF_INET, so clients cannot reach it over IPv6.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(created, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == SOCKET_ERROR)
    {
        int error = WSAGetLastError();
        // A port in use or forbidden comes from the machine's set-up and is logged as a warning;
        // the result is ZAVI_ERR_NET_SOCKET in all three cases.
        if (error == WSAEADDRINUSE)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_Net_Listen",
                     "Cannot listen for connections, port %hu is currently in use.\n", port);
        }
        else if (error == WSAEACCES)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_Net_Listen",
                     "Binding to port %hu failed, permission denied. Ensure that port permissions are correctly "
                     "configured.\n",
                     port);
        }
        else
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "bind failed %d\n", error);
        }
        return ZAVI_ERR_NET_SOCKET;
    }
    if (listen(created, kListenBacklog) == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "listen failed %d\n", WSAGetLastError());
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
    SOCKET accepted = accept(socketOf(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET)
    {
        int error = WSAGetLastError();
        // On a non-blocking listener this only means that no client is waiting, so it is returned
        // without a log line and the caller can poll again.
        if (error == WSAEWOULDBLOCK)
        {
            return ZAVI_ERR_NET_WOULD_BLOCK;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Accept", "accept failed %d\n", error);
        return ZAVI_ERR_NET_SOCKET;
    }
    // The accepted socket is closed again when its options cannot be set.
    SocketScope owner(static_cast<ZAVI_OS_SOCKET>(accepted));
    // Sets the mode explicitly, because an accepted socket takes over the listener's mode, which
    // may differ from the one wanted for the client.
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), nonBlocking));
    *clientHandle = owner.release();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Read(ZAVI_OS_SOCKET socket, void *buff, uint32_t size, uint32_t *bytesRead)
{
    if (!ZAVI_ASSERT(buff) || !ZAVI_ASSERT(bytesRead))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bytesRead = 0;
    char *bytes = static_cast<char *>(buff);
    // One recv may deliver less than was asked for, so the loop goes on until size is reached.
    // With size 1000, a recv of 600 followed by WSAEWOULDBLOCK returns ZAVI_ERR_NET_WOULD_BLOCK
    // with bytesRead at 600; those bytes are valid and the next read must continue after them. A
    // size of 0 returns ZAVI_OK without touching the socket.
    while (*bytesRead < size)
    {
        int got = recv(socketOf(socket), bytes + *bytesRead, static_cast<int>(size - *bytesRead), 0);
        // The peer has closed its sending side in good order. Bytes received earlier in this call
        // are still counted in bytesRead.
        if (got == 0)
        {
            return ZAVI_ERR_FILE_EOF;
        }
        if (got == SOCKET_ERROR)
        {
            int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
            {
                return ZAVI_ERR_NET_WOULD_BLOCK;
            }
            // A reset is treated as the end of the stream, like an orderly close, so callers have
            // one case to handle for a peer that is gone.
            if (error == WSAECONNRESET)
            {
                ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Read", "Connection reset by peer.");
                return ZAVI_ERR_FILE_EOF;
            }
            if (error == WSAEINTR)
            {
                ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Read", "Interrupted.");
                return ZAVI_ERR_FILE_EOF;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Read", "read failed %d\n", error);
            return ZAVI_ERR_NET_SOCKET;
        }
        *bytesRead += static_cast<uint32_t>(got);
    }
    return ZAVI_OK;
}

// Mirrors ZAVI_OS_Net_Read: on an error or a full send buffer, bytesWritten tells how much was
// already taken. The caller must resume from there, or the peer receives those bytes twice.
ZAVI_RESULT ZAVI_OS_Net_Write(ZAVI_OS_SOCKET socket, const void *buff, uint32_t size, uint32_t *bytesWritten)
{
    if (!ZAVI_ASSERT(buff) || !ZAVI_ASSERT(bytesWritten))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *bytesWritten = 0;
    const char *bytes = static_cast<const char *>(buff);
    while (*bytesWritten < size)
    {
        int sent = send(socketOf(socket), bytes + *bytesWritten, static_cast<int>(size - *bytesWritten), 0);
        if (sent == SOCKET_ERROR)
        {
            int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
            {
                return ZAVI_ERR_NET_WOULD_BLOCK;
            }
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Write", "send failed %d\n", error);
            return ZAVI_ERR_NET_SOCKET;
        }
        *bytesWritten += static_cast<uint32_t>(sent);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Close(ZAVI_OS_SOCKET socket)
{
    if (socket == ZAVI_OS_INVALID_SOCKET)
    {
        return ZAVI_OK;
    }
    // The result is ignored on purpose of closing: shutdown fails on a socket that is not
    // connected, such as a listener, and closesocket has to run regardless.
    shutdown(socketOf(socket), SD_BOTH);
    if (closesocket(socketOf(socket)) == SOCKET_ERROR)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Close", "closesocket failed %d\n", WSAGetLastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

// Wakes threads that are blocked on the socket but does not close it; ZAVI_OS_Net_Close is still
// needed to release the handle.
ZAVI_RESULT ZAVI_OS_Net_Interrupt(ZAVI_OS_SOCKET socket)
{
    if (socket != ZAVI_OS_INVALID_SOCKET)
    {
        // A shutdown alone does not end a recv or send that another thread is already blocked in
        // (Wine leaves it waiting for the peer); cancelling the socket's pending I/O does, and
        // the shutdown makes every later call on it return at once.
        shutdown(socketOf(socket), SD_BOTH);
        // The null argument cancels all pending I/O that this process has on the socket, whichever
        // thread issued it. The result is ignored, as having nothing to cancel is a normal case.
        CancelIoEx(reinterpret_cast<HANDLE>(socketOf(socket)), nullptr);
    }
    return ZAVI_OK;
}

} // extern "C"
