// zavi_os_net.cpp: TCP for both layers, over the few calls that each layer's zavi_os_socket.h
// gives its own way. The result codes: 42 cannot connect, 43 socket error, 44 bad address, 45
// would block, 16 closed.
#include "zavi_os_socket.h"

#include "zavi_debug.h"

#include <atomic>
#include <cstdio>

namespace
{
namespace Socket = ZAVI::Socket;

constexpr const char *kClass = nullptr;
constexpr int kListenBacklog = 3;

std::atomic<uint32_t> gConnectTimeoutMs{5000};

using ZAVI::SocketScope;

ZAVI_OS_SOCKET handleOf(Socket::Native socket) { return static_cast<ZAVI_OS_SOCKET>(socket); }

// Frees the resolved address list on every path out of a connect.
class AddressList
{
public:
    AddressList() = default;
    ~AddressList()
    {
        if (mHead)
        {
            freeaddrinfo(mHead);
        }
    }
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;
    addrinfo **out() { return &mHead; }
    addrinfo *head() const { return mHead; }

private:
    addrinfo *mHead = nullptr;
};

// Waits until a connect that is under way has ended, within the network time-out, and gives
// whether it made the connection.
bool connected(Socket::Native socket)
{
    const int ready = Socket::waitWritable(socket, gConnectTimeoutMs.load());
    if (ready == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_ConnectSock", "%s timed out\n", Socket::kWaitCall);
        return false;
    }
    if (ready < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "%s failed with %d\n", Socket::kWaitCall,
                 Socket::lastError());
        return false;
    }
    int pending = 0;
    Socket::Length length = sizeof(pending);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&pending), &length) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "getsockopt failed with %d\n",
                 Socket::lastError());
        return false;
    }
    if (pending != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", pending);
        return false;
    }
    return true;
}

// Connects to one resolved address within the network time-out, then switches to the blocking
// mode that the caller asked for.
ZAVI_RESULT connectAddress(const addrinfo *address, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    const Socket::Native created = Socket::openSocket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (created == Socket::kInvalid)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "socket failed with %d\n", Socket::lastError());
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    SocketScope owner(handleOf(created));
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), true));

    if (connect(created, address->ai_addr, static_cast<Socket::Length>(address->ai_addrlen)) != 0)
    {
        const int error = Socket::lastError();
        if (!Socket::isInProgress(error) && !Socket::isWouldBlock(error))
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_ConnectSock", "connect failed with %d\n", error);
            return ZAVI_ERR_NET_CANNOT_CONNECT;
        }
    }
    if (!connected(created))
    {
        return ZAVI_ERR_NET_CANNOT_CONNECT;
    }
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(owner.get(), nonBlocking));
    *handle = owner.release();
    return ZAVI_OK;
}

void addressText(const addrinfo *address, char *text, Socket::Length size)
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

// The log line of a bind that failed with error.
void logBindFailure(int error, uint16_t port)
{
    if (Socket::isAddressInUse(error))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "ZAVI_OS_Net_Listen",
                 "Cannot listen for connections, port %hu is currently in use.\n", port);
    }
    else if (Socket::isAccessDenied(error))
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
}
} // namespace

extern "C" {

ZAVI_RESULT ZAVI_OS_Net_Init() { return Socket::startNetwork(); }

ZAVI_RESULT ZAVI_OS_Net_Shutdown() { return Socket::stopNetwork(); }

void ZAVI_OS_Net_SetTimeout(uint32_t ms) { gConnectTimeoutMs.store(ms); }

ZAVI_RESULT ZAVI_OS_Net_SetSocketNonblocking(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    if (!Socket::setNonBlocking(Socket::nativeOf(socket), nonBlocking))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketNonblocking", "%s failed %d\n",
                 Socket::kNonBlockingCall, Socket::lastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_SetSocketOptions(ZAVI_OS_SOCKET socket, bool nonBlocking)
{
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketNonblocking(socket, nonBlocking));
    const int on = 1;
    if (setsockopt(Socket::nativeOf(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on),
                   sizeof(on)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "setsockopt SO_KEEPALIVE failed %d\n",
                 Socket::lastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    if (!Socket::setKeepAliveTimes(Socket::nativeOf(socket)))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_SetSocketOptions", "%s failed %d\n",
                 Socket::kKeepAliveTimesCall, Socket::lastError());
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
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;

    AddressList addresses;
    const int error = getaddrinfo(host, service, &hints, addresses.out());
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Connect", "getaddrinfo failed with %d (%d)\n", error,
                 Socket::lastError());
        return ZAVI_ERR_NET_BAD_URL;
    }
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

ZAVI_RESULT ZAVI_OS_Net_Listen(uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const Socket::Native created = Socket::openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created == Socket::kInvalid)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "socket failed %d\n", Socket::lastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    SocketScope owner(handleOf(created));
    ZAVI_CHECK(ZAVI_OS_Net_SetSocketOptions(owner.get(), nonBlocking));
    Socket::allowRebind(created);

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(created, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
    {
        logBindFailure(Socket::lastError(), port);
        return ZAVI_ERR_NET_SOCKET;
    }
    if (listen(created, kListenBacklog) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Listen", "listen failed %d\n", Socket::lastError());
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
    if (Socket::nothingToAccept(Socket::nativeOf(listener)))
    {
        return ZAVI_ERR_NET_WOULD_BLOCK;
    }
    const Socket::Native accepted = Socket::acceptFrom(Socket::nativeOf(listener));
    if (accepted == Socket::kInvalid)
    {
        const int error = Socket::lastError();
        if (Socket::isWouldBlock(error))
        {
            return ZAVI_ERR_NET_WOULD_BLOCK;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Accept", "accept failed %d\n", error);
        return ZAVI_ERR_NET_SOCKET;
    }
    // The accepted socket is closed again when its options cannot be set.
    SocketScope owner(handleOf(accepted));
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
    auto *bytes = static_cast<uint8_t *>(buff);
    while (*bytesRead < size)
    {
        const long got = Socket::receive(Socket::nativeOf(socket), bytes + *bytesRead, size - *bytesRead);
        if (got == 0)
        {
            return ZAVI_ERR_FILE_EOF;
        }
        if (got < 0)
        {
            const int error = Socket::lastError();
            if (Socket::isInterrupted(error) && Socket::kRepeatInterrupted)
            {
                continue;
            }
            if (Socket::isWouldBlock(error))
            {
                return ZAVI_ERR_NET_WOULD_BLOCK;
            }
            if (Socket::isReset(error))
            {
                ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "ZAVI_OS_Net_Read", "Connection reset by peer.");
                return ZAVI_ERR_FILE_EOF;
            }
            if (Socket::isInterrupted(error))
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
        const long sent = Socket::transmit(Socket::nativeOf(socket), bytes + *bytesWritten, size - *bytesWritten);
        if (sent < 0)
        {
            const int error = Socket::lastError();
            if (Socket::isInterrupted(error) && Socket::kRepeatInterrupted)
            {
                continue;
            }
            if (Socket::isWouldBlock(error))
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
    shutdown(Socket::nativeOf(socket), Socket::kShutdownBoth);
    if (!Socket::closeSocket(Socket::nativeOf(socket)))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "ZAVI_OS_Net_Close", "%s failed %d\n", Socket::kCloseCall,
                 Socket::lastError());
        return ZAVI_ERR_NET_SOCKET;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Net_Interrupt(ZAVI_OS_SOCKET socket)
{
    if (socket != ZAVI_OS_INVALID_SOCKET)
    {
        Socket::interrupt(Socket::nativeOf(socket));
    }
    return ZAVI_OK;
}

} // extern "C"
