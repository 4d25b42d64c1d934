// The OS layer's TCP sockets, on the loopback interface only.
#include "zavi_os.h"

#include "os_log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
class OsNet : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(ZAVI_OS_Net_Init(), ZAVI_OK); }
    void TearDown() override
    {
        ZAVI_OS_Net_Close(mListener);
        EXPECT_EQ(ZAVI_OS_Net_Shutdown(), ZAVI_OK);
    }

    // Listens on the first free port of a range that depends on the time, so that parallel runs
    // rarely meet.
    void listen(bool nonBlocking)
    {
        auto seed = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 50; attempt++)
        {
            mPort = uint16_t(20000 + (seed + attempt * 7919) % 30000);
            if (ZAVI_OS_Net_Listen(mPort, nonBlocking, &mListener) == ZAVI_OK)
            {
                return;
            }
        }
        FAIL() << "no free port";
    }

    ZAVI_OS_SOCKET mListener = ZAVI_OS_INVALID_SOCKET;
    uint16_t mPort = 0;
};

TEST_F(OsNet, ExchangesDataAndReportsTheClosedPeer)
{
    listen(false);
    ZAVI_OS_SOCKET client = ZAVI_OS_INVALID_SOCKET;
    ASSERT_EQ(ZAVI_OS_Net_Connect("127.0.0.1", mPort, false, &client), ZAVI_OK);
    ZAVI_OS_SOCKET server = ZAVI_OS_INVALID_SOCKET;
    ASSERT_EQ(ZAVI_OS_Net_Accept(mListener, false, &server), ZAVI_OK);

    char message[40];
    for (size_t i = 0; i < sizeof(message); i++)
    {
        message[i] = char('a' + i % 26);
    }
    uint32_t written = 0;
    ASSERT_EQ(ZAVI_OS_Net_Write(server, message, sizeof(message), &written), ZAVI_OK);
    EXPECT_EQ(written, sizeof(message));
    ASSERT_EQ(ZAVI_OS_Net_Close(server), ZAVI_OK);

    // 100 asked, 40 sent before the peer closed: all 40 arrive, then the close is reported.
    char received[100] = {};
    uint32_t read = 0;
    EXPECT_EQ(ZAVI_OS_Net_Read(client, received, sizeof(received), &read), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(read, sizeof(message));
    EXPECT_EQ(memcmp(received, message, sizeof(message)), 0);
    EXPECT_EQ(ZAVI_OS_Net_Close(client), ZAVI_OK);
}

TEST_F(OsNet, NonBlockingCallsWouldBlock)
{
    listen(true);
    ZAVI_OS_SOCKET pending = ZAVI_OS_INVALID_SOCKET;
    EXPECT_EQ(ZAVI_OS_Net_Accept(mListener, true, &pending), ZAVI_ERR_NET_WOULD_BLOCK);
    EXPECT_EQ(pending, ZAVI_OS_INVALID_SOCKET);

    ZAVI_OS_SOCKET client = ZAVI_OS_INVALID_SOCKET;
    ASSERT_EQ(ZAVI_OS_Net_Connect("127.0.0.1", mPort, true, &client), ZAVI_OK);
    ZAVI_OS_SOCKET server = ZAVI_OS_INVALID_SOCKET;
    ZAVI_RESULT accepted;
    while ((accepted = ZAVI_OS_Net_Accept(mListener, true, &server)) == ZAVI_ERR_NET_WOULD_BLOCK)
    {
        std::this_thread::yield();
    }
    ASSERT_EQ(accepted, ZAVI_OK);

    char buffer[16];
    uint32_t read = 99;
    EXPECT_EQ(ZAVI_OS_Net_Read(client, buffer, sizeof(buffer), &read), ZAVI_ERR_NET_WOULD_BLOCK);
    EXPECT_EQ(read, 0u);
    ZAVI_OS_Net_Close(server);
    ZAVI_OS_Net_Close(client);
}

TEST_F(OsNet, RefusedConnectionsAndPorts)
{
    listen(false);
    // The port is taken by our own listener.
    ZAVI_OS_SOCKET second = ZAVI_OS_INVALID_SOCKET;
    LogCapture log;
    EXPECT_EQ(ZAVI_OS_Net_Listen(mPort, false, &second), ZAVI_ERR_NET_SOCKET);
    EXPECT_EQ(second, ZAVI_OS_INVALID_SOCKET);
    EXPECT_EQ(log.take(), "Cannot listen for connections, port " + std::to_string(mPort) + " is currently in use.\n");

    // Nothing listens once the listener is gone: loopback refuses at once.
    ASSERT_EQ(ZAVI_OS_Net_Close(mListener), ZAVI_OK);
    mListener = ZAVI_OS_INVALID_SOCKET;
    ZAVI_OS_SOCKET client = ZAVI_OS_INVALID_SOCKET;
    EXPECT_EQ(ZAVI_OS_Net_Connect("127.0.0.1", mPort, false, &client), ZAVI_ERR_NET_CANNOT_CONNECT);
    EXPECT_EQ(client, ZAVI_OS_INVALID_SOCKET);

    // A name that cannot be resolved without asking any server: a label may have 63 characters.
    const std::string badName(100, 'a');
    EXPECT_EQ(ZAVI_OS_Net_Connect(badName.c_str(), mPort, false, &client), ZAVI_ERR_NET_BAD_URL);
    EXPECT_EQ(ZAVI_OS_Net_Close(ZAVI_OS_INVALID_SOCKET), ZAVI_OK);
}
} // namespace
