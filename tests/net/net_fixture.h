// What the net stream tests share: the loopback servers that the CTest fixture started (their
// ports and media, from servers.env), names on them, and reading a whole net file.
#ifndef NET_FIXTURE_H
#define NET_FIXTURE_H

#include "sound/zavi_file_net.h"
#include "sound/zavi_net.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace nettest
{
// The servers' settings; empty when the fixture did not run.
inline const std::map<std::string, std::string> &servers()
{
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> read;
        const char *directory = std::getenv("ZAVI_NET_SERVERS");
        std::ifstream file(std::string(directory ? directory : "") + "/servers.env");
        std::string line;
        while (std::getline(file, line))
        {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
            {
                read[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        return read;
    }();
    return values;
}

inline std::string setting(const std::string &key)
{
    const auto found = servers().find(key);
    return found == servers().end() ? std::string() : found->second;
}

// "http://127.0.0.1:<port of server><path>", with user information when given.
inline std::string url(const std::string &server, const std::string &path, const std::string &userInfo = "",
                       const std::string &scheme = "http://")
{
    return scheme + (userInfo.empty() ? "" : userInfo + "@") + "127.0.0.1:" + setting(server + "_PORT") + path;
}

using zavi_test::readFile;

// The network time-out of the tests that expect an answer. The loopback servers answer at once,
// but a loaded machine may keep them or the test from running for a while: the time-out is only
// a guard, far beyond any answer, never what a passing test waits for.
constexpr int32_t kGuardTimeoutMs = 20000;

inline std::vector<uint8_t> media(const std::string &name) { return readFile(setting("MEDIA") + "/" + name); }

// Runs a step and reports how long it took.
template <class Step> double secondsOf(Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A net file read in pieces of piece bytes until a read fails; end gets that failure.
inline std::vector<uint8_t> readToEnd(ZAVI::File &file, uint32_t piece, ZAVI_RESULT *end)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(piece);
    for (;;)
    {
        uint32_t got = 0;
        const ZAVI_RESULT result = file.read(buffer.data(), 1, piece, &got);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        if (result != ZAVI_OK)
        {
            *end = result;
            return all;
        }
    }
}

// A bare net file, as sound creation opens one, with the network time-out of the test.
class NetFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (setting("SCRIPTED_PORT").empty())
        {
            GTEST_SKIP() << "the loopback servers are not running";
        }
        ZAVI::ZAVI_Net_SetTimeout(kGuardTimeoutMs);
        ZAVI::ZAVI_Net_SetProxy(nullptr);
    }
    void TearDown() override
    {
        mFile.close();
        ZAVI::ZAVI_Net_SetTimeout(ZAVI::kNetDefaultTimeoutMs);
        ZAVI::ZAVI_Net_SetProxy(nullptr);
    }
    ZAVI_RESULT open(const std::string &name, uint32_t blockSize = 0)
    {
        mFile.init(nullptr, 0, blockSize);
        return mFile.open(name.c_str(), 0, 0, nullptr);
    }
    // The body of an open file, as text.
    std::string body()
    {
        ZAVI_RESULT end = ZAVI_OK;
        const std::vector<uint8_t> bytes = readToEnd(mFile, 4096, &end);
        EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
        return std::string(bytes.begin(), bytes.end());
    }

    // The time-out of the tests of servers that stall: long enough for what a stalling server
    // sends first to arrive on a loaded machine, short beside the 20 s the servers stall.
    static constexpr int32_t kStallTimeoutMs = 2000;
    // What a time-out may take beyond itself on a slow machine (sanitizers, emulators): well short
    // of the servers' stall, so that a result within it still comes from the time-out.
    static constexpr double kLeewaySeconds = 5.0;
    ZAVI::FileNet mFile;
};
} // namespace nettest

#endif
