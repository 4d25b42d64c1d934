// A profiling tool for the tests: its own framing of the profiler protocol, written from
// docs/profiler-protocol.md, over a non-blocking loopback socket. Every wait is bounded.
#ifndef ZAVI_TEST_PROFILE_PEER_H
#define ZAVI_TEST_PROFILE_PEER_H

#include "zavi_os.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace peer
{
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr uint32_t kNoInterval = 0xFFFFFFFF;
constexpr uint8_t kAnySubtype = 255;

inline void put32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
    {
        bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
    }
}
inline void put64(std::vector<uint8_t> &bytes, size_t offset, uint64_t value)
{
    put32(bytes, offset, uint32_t(value));
    put32(bytes, offset + 4, uint32_t(value >> 32));
}
inline uint32_t get32(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
    {
        value |= uint32_t(bytes.at(offset + size_t(i))) << (8 * i);
    }
    return value;
}
inline uint64_t get64(const std::vector<uint8_t> &bytes, size_t offset)
{
    return get32(bytes, offset) | (uint64_t(get32(bytes, offset + 4)) << 32);
}
inline uint16_t get16(const std::vector<uint8_t> &bytes, size_t offset)
{
    return uint16_t(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// A packet: the 12-byte header and a payload of the given length, zeroed.
inline std::vector<uint8_t> packet(uint8_t type, uint8_t subtype, uint8_t version, size_t payload)
{
    std::vector<uint8_t> bytes(12 + payload, 0);
    put32(bytes, 0, uint32_t(bytes.size()));
    bytes[8] = type;
    bytes[9] = subtype;
    bytes[10] = version;
    return bytes;
}

inline std::vector<uint8_t> subscribe(uint8_t type, uint8_t subtype, uint32_t interval)
{
    std::vector<uint8_t> bytes = packet(0, 0, 0, 6);
    bytes[12] = type;
    bytes[13] = subtype;
    put32(bytes, 14, interval);
    return bytes;
}

struct Packet
{
    std::vector<uint8_t> bytes;
    uint8_t type() const { return bytes[8]; }
    uint8_t subtype() const { return bytes[9]; }
    uint8_t version() const { return bytes[10]; }
    uint32_t size() const { return get32(bytes, 0); }
};

class Peer
{
public:
    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { close(); }

    bool connect(uint16_t port) { return ZAVI_OS_Net_Connect("127.0.0.1", port, true, &mSocket) == ZAVI_OK; }
    // Takes over a socket that a listening test accepted; it is made non-blocking.
    void adopt(ZAVI_OS_SOCKET socket)
    {
        mSocket = socket;
        ZAVI_OS_Net_SetSocketNonblocking(socket, true);
    }
    void close()
    {
        ZAVI_OS_Net_Close(mSocket);
        mSocket = ZAVI_OS_INVALID_SOCKET;
    }
    bool open() const { return mSocket != ZAVI_OS_INVALID_SOCKET; }

    // Writes everything, or gives up at the deadline (the host stopped reading) or on a failure.
    bool send(const std::vector<uint8_t> &bytes, std::chrono::milliseconds patience = kPatience)
    {
        return sendFrom(bytes, 0, patience) == bytes.size();
    }

    // Writes bytes from offset on until all are sent, the deadline passes or a write fails, and
    // says where it stopped: a caller that sends again from there keeps the stream whole packets.
    size_t sendFrom(const std::vector<uint8_t> &bytes, size_t offset, std::chrono::milliseconds patience)
    {
        const auto deadline = Clock::now() + patience;
        size_t done = offset;
        while (done < bytes.size())
        {
            uint32_t written = 0;
            const ZAVI_RESULT result =
                ZAVI_OS_Net_Write(mSocket, bytes.data() + done, uint32_t(bytes.size() - done), &written);
            done += written;
            if (result == ZAVI_OK)
            {
                continue;
            }
            if (result != ZAVI_ERR_NET_WOULD_BLOCK || Clock::now() > deadline)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done;
    }

    // Takes what has arrived without waiting; false once the host closed the connection.
    bool poll()
    {
        uint8_t chunk[65536];
        for (;;)
        {
            uint32_t got = 0;
            const ZAVI_RESULT result = ZAVI_OS_Net_Read(mSocket, chunk, sizeof(chunk), &got);
            mInput.insert(mInput.end(), chunk, chunk + got);
            if (result == ZAVI_ERR_NET_WOULD_BLOCK)
            {
                return true;
            }
            if (result != ZAVI_OK)
            {
                mClosed = true;
                return false;
            }
        }
    }

    // The next whole packet that has arrived, if any.
    bool next(Packet *out)
    {
        poll();
        if (mInput.size() < 12)
        {
            return false;
        }
        const uint32_t size = get32(mInput, 0);
        if (size < 12 || mInput.size() < size)
        {
            return false;
        }
        out->bytes.assign(mInput.begin(), mInput.begin() + size);
        mInput.erase(mInput.begin(), mInput.begin() + size);
        return true;
    }

    bool closedByHost() const { return mClosed; }
    ZAVI_OS_SOCKET socket() const { return mSocket; }

private:
    ZAVI_OS_SOCKET mSocket = ZAVI_OS_INVALID_SOCKET;
    std::vector<uint8_t> mInput;
    bool mClosed = false;
};

// Runs step (one host update, say) until done holds or the patience runs out.
inline bool pumpUntil(const std::function<void()> &step, const std::function<bool()> &done,
                      std::chrono::milliseconds patience = kPatience)
{
    const auto deadline = Clock::now() + patience;
    while (!done())
    {
        if (Clock::now() > deadline)
        {
            return false;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A port that nothing listens on now, from a range that depends on the time, so that parallel
// runs rarely meet.
inline uint16_t freePort()
{
    // The tools' sockets need the socket layer started for the process (WSAStartup on Windows).
    static const bool started = ZAVI_OS_Net_Init() == ZAVI_OK;
    if (!started)
    {
        return 0;
    }
    static uint32_t turn = 0;
    const auto seed = uint64_t(Clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 200; attempt++)
    {
        const uint16_t port = uint16_t(20000 + (seed / 1000 + (turn++) * 7919) % 40000);
        ZAVI_OS_SOCKET probe = ZAVI_OS_INVALID_SOCKET;
        if (ZAVI_OS_Net_Listen(port, true, &probe) == ZAVI_OK)
        {
            ZAVI_OS_Net_Close(probe);
            return port;
        }
    }
    return 0;
}

} // namespace peer

#endif
