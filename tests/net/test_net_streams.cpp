// Net streams through the public interface on the non-real-time output: files served by nginx
// (ranges, redirects, basic authorisation), a live station on icecast2 whose titles change while
// it plays, and the same through tinyproxy. The decoded audio equals the local file's.
#include "net_fixture.h"

#include "zavi.h"

#include <algorithm>
#include <mutex>
#include <thread>

using namespace nettest;

namespace
{
class NetStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (setting("SCRIPTED_PORT").empty())
        {
            GTEST_SKIP() << "the loopback servers are not running";
        }
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 8, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetNetworkTimeout(mSystem, kGuardTimeoutMs), ZAVI_OK);
    }
    void TearDown() override
    {
        if (mSystem)
        {
            ZAVI_System_SetNetworkProxy(mSystem, nullptr);
            ZAVI_System_SetNetworkTimeout(mSystem, ZAVI::kNetDefaultTimeoutMs);
            ZAVI_System_Release(mSystem);
        }
    }

    // Every byte that a sound decodes, read from its start (the codec, before anything plays it)
    // until its end.
    std::vector<uint8_t> decode(const std::string &name, ZAVI_MODE mode = ZAVI_CREATESTREAM,
                                ZAVI_RESULT *opened = nullptr)
    {
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result =
            ZAVI_System_CreateSound(mSystem, name.c_str(), mode | ZAVI_OPENONLY, nullptr, &sound);
        if (opened)
        {
            *opened = result;
        }
        else
        {
            EXPECT_EQ(result, ZAVI_OK) << name;
        }
        std::vector<uint8_t> all;
        if (result != ZAVI_OK)
        {
            return all;
        }
        std::vector<uint8_t> buffer(8192);
        for (;;)
        {
            unsigned int got = 0;
            const ZAVI_RESULT read = ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &got);
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
            if (read != ZAVI_OK)
            {
                EXPECT_EQ(read, ZAVI_ERR_FILE_EOF) << name;
                break;
            }
        }
        ZAVI_Sound_Release(sound);
        return all;
    }

    ZAVI_SYSTEM *mSystem = nullptr;
};

std::string tagOf(ZAVI_SOUND *sound, const char *name)
{
    ZAVI_TAG tag;
    if (ZAVI_Sound_GetTag(sound, name, 0, &tag) != ZAVI_OK)
    {
        return std::string();
    }
    return std::string(static_cast<const char *>(tag.data));
}

// ---- Capturing what the library writes ----

std::mutex gCaptureLock;
std::string gCaptured;

ZAVI_RESULT ZAVI_CALL captureLog(ZAVI_DEBUG_FLAGS, const char *file, int line, const char *function,
                                 const char *message)
{
    std::lock_guard<std::mutex> lock(gCaptureLock);
    gCaptured += std::string(function ? function : "") + ": " + (message ? message : "") + "\n";
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL captureErrors(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data, void *, void *)
{
    if (type == ZAVI_CALLBACK_ERROR && data)
    {
        const auto *report = static_cast<const ZAVI_ERROR_REPORT *>(data);
        std::lock_guard<std::mutex> lock(gCaptureLock);
        gCaptured += std::string("report ") + (report->functionname ? report->functionname : "") + "(" +
                     (report->functionparams ? report->functionparams : "") + ")\n";
    }
    return ZAVI_OK;
}
} // namespace

// ---- Files over nginx ----

// The tests against real servers, which only the native builds start: a skip in the set-up
// keeps the test body from running.
class NetRealServerTest : public NetStreamTest
{
protected:
    void SetUp() override
    {
        NetStreamTest::SetUp();
        if (!IsSkipped() && setting("NGINX_PORT").empty())
        {
            GTEST_SKIP() << "this build reaches only the scripted server";
        }
    }
};

TEST_F(NetRealServerTest, AWavStreamDecodesToTheServedSamplesAndSeeksByRange)
{
    const std::vector<uint8_t> raw = media("tone.raw"); // sox's own reading of the file
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(decode(url("NGINX", "/tone.wav")) == raw);
    EXPECT_TRUE(decode(url("NGINX", "/tone.wav"), ZAVI_CREATESAMPLE) == raw);

    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mSystem, url("NGINX", "/tone.wav").c_str(), ZAVI_CREATESTREAM, nullptr, &sound),
              ZAVI_OK);
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, raw.size() / 4);
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 30000), ZAVI_OK);
    std::vector<uint8_t> piece(4000);
    unsigned int got = 0;
    ASSERT_EQ(ZAVI_Sound_ReadData(sound, piece.data(), unsigned(piece.size()), &got), ZAVI_OK);
    ASSERT_EQ(got, piece.size());
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), raw.begin() + 30000 * 4));
    ZAVI_Sound_Release(sound);
}

TEST_F(NetRealServerTest, AnMp3StreamDecodesAsTheLocalFileDoes)
{
    const std::vector<uint8_t> local = decode(setting("MEDIA") + "/tone.mp3");
    ASSERT_GT(local.size(), 100000u);
    EXPECT_TRUE(decode(url("NGINX", "/tone.mp3")) == local);
    // Through both kinds of redirect the server makes.
    EXPECT_TRUE(decode(url("NGINX", "/old.mp3")) == local);
    EXPECT_TRUE(decode(url("NGINX", "/old.wav")) == media("tone.raw"));
}

TEST_F(NetRealServerTest, BasicAuthorisationOpensOnlyWithTheRightCredentials)
{
    const std::string user = setting("USER");
    const std::string password = setting("PASSWORD");
    EXPECT_TRUE(decode(url("NGINX", "/private/tone.wav", user + ":" + password)) == media("tone.raw"));
    ZAVI_RESULT opened = ZAVI_OK;
    decode(url("NGINX", "/private/tone.wav"), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_HTTP_FORBIDDEN);
    decode(url("NGINX", "/private/tone.wav", user + ":wrong"), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_HTTP_FORBIDDEN);
}

TEST_F(NetRealServerTest, AProxyWithCredentialsCarriesTheStream)
{
    const std::string proxy = "127.0.0.1:" + setting("PROXY_PORT");
    ASSERT_EQ(ZAVI_System_SetNetworkProxy(
                  mSystem, (setting("PROXY_USER") + ":" + setting("PROXY_PASSWORD") + "@" + proxy).c_str()),
              ZAVI_OK);
    EXPECT_TRUE(decode(url("NGINX", "/tone.wav")) == media("tone.raw"));
    EXPECT_TRUE(decode(url("NGINX", "/old.wav")) == media("tone.raw"));

    ASSERT_EQ(ZAVI_System_SetNetworkProxy(mSystem, proxy.c_str()), ZAVI_OK);
    ZAVI_RESULT opened = ZAVI_OK;
    decode(url("NGINX", "/tone.wav"), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_HTTP_PROXY_AUTHENTICATION);
}

// ---- A live station ----

TEST_F(NetRealServerTest, ALiveStationPlaysAndItsTitlesChangeWhileItDoes)
{
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mSystem, url("ICECAST", "/live.mp3").c_str(),
                                      ZAVI_CREATESTREAM | ZAVI_NONBLOCKING, nullptr, &sound),
              ZAVI_OK);
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
    unsigned int percent = 0;
    // A guard only: the titles change every 0.7 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_EQ(ZAVI_Sound_GetOpenState(sound, &state, &percent, nullptr, nullptr), ZAVI_OK);
        if (state == ZAVI_OPENSTATE_READY || state == ZAVI_OPENSTATE_ERROR)
        {
            break;
        }
        EXPECT_TRUE(state == ZAVI_OPENSTATE_LOADING || state == ZAVI_OPENSTATE_CONNECTING ||
                    state == ZAVI_OPENSTATE_BUFFERING)
            << state;
        ZAVI_System_Update(mSystem);
    }
    ASSERT_EQ(state, ZAVI_OPENSTATE_READY);
    EXPECT_EQ(tagOf(sound, "icy-name"), "Loopback Station");
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_MS), ZAVI_OK);
    EXPECT_EQ(length, 0xFFFFFFFFu); // endless

    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    std::vector<std::string> titles;
    while (std::chrono::steady_clock::now() < deadline && titles.size() < 3)
    {
        ZAVI_System_Update(mSystem);
        ASSERT_EQ(ZAVI_Sound_GetOpenState(sound, &state, &percent, nullptr, nullptr), ZAVI_OK);
        EXPECT_LE(percent, 100u);
        ZAVI_TAG tag;
        // A negative index gives the tags that changed since they were last read.
        while (ZAVI_Sound_GetTag(sound, "TITLE", -1, &tag) == ZAVI_OK)
        {
            const std::string title(static_cast<const char *>(tag.data));
            if (titles.empty() || titles.back() != title)
            {
                titles.push_back(title);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(titles.size(), 3u) << "titles seen: " << titles.size();
    for (const std::string &title : titles)
    {
        EXPECT_EQ(title.rfind("Song ", 0), 0u) << title;
    }
    EXPECT_EQ(tagOf(sound, "ARTIST"), "Looped Band");
    ZAVI_BOOL playing = 0;
    EXPECT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    EXPECT_TRUE(playing);
    ZAVI_Sound_Release(sound);
}

// ---- Secrets ----

TEST_F(NetStreamTest, InformationalAnswersBeforeTheRealOneAreSkipped)
{
    // "100 Continue" and "102 Processing" come first; the stream is the file's own samples.
    const std::vector<uint8_t> raw = media("tone.raw"); // sox's own reading of the file
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(decode(url("SCRIPTED", "/continue.wav")) == raw);
}

TEST_F(NetStreamTest, NoCredentialReachesTheLogOrAnErrorReport)
{
    const std::string user = setting("USER");
    const std::string password = setting("PASSWORD");
    const std::string proxyPassword = setting("PROXY_PASSWORD");
    char encoded[256];
    ASSERT_EQ(ZAVI::ZAVI_Net_Base64Encode((user + ":" + password).c_str(), encoded, sizeof(encoded)), ZAVI_OK);
    const std::string userBase64 = encoded;
    ASSERT_EQ(
        ZAVI::ZAVI_Net_Base64Encode((setting("PROXY_USER") + ":" + proxyPassword).c_str(), encoded, sizeof(encoded)),
        ZAVI_OK);
    const std::string proxyBase64 = encoded;

    gCaptured.clear();
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR | ZAVI_DEBUG_WARNING | ZAVI_DEBUG_LOG | ZAVI_DEBUG_FILE |
                                        ZAVI_DEBUG_CODEC | ZAVI_DEBUG_TRACE,
                                    ZAVI_DEBUG_MODE_CALLBACK, captureLog, nullptr),
              ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetCallback(mSystem, captureErrors, ZAVI_CALLBACK_ERROR), ZAVI_OK);

    const std::string credentials = user + ":" + password;
    ZAVI_RESULT opened = ZAVI_OK;
    // Refused before anything is sent, failing at the server, failing to connect, and opening.
    decode(url("SCRIPTED", "/echo", credentials, "https://"), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_NOT_SUPPORTED);
    decode(url("SCRIPTED", "/status/401", credentials), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_HTTP_FORBIDDEN);
    decode("http://" + credentials + "@127.0.0.1:1/", ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_NET_CANNOT_CONNECT);
    decode("http://" + credentials + "@127.0.0.1:" + setting("SCRIPTED_PORT"), ZAVI_CREATESTREAM, &opened);
    EXPECT_EQ(opened, ZAVI_ERR_FILE_NOT_FOUND);
    decode(url("SCRIPTED", "/tone.wav", credentials));
    if (!setting("NGINX_PORT").empty())
    {
        EXPECT_FALSE(decode(url("NGINX", "/private/tone.wav", credentials)).empty());
        const std::string proxy = setting("PROXY_USER") + ":" + proxyPassword + "@127.0.0.1:" + setting("PROXY_PORT");
        ASSERT_EQ(ZAVI_System_SetNetworkProxy(mSystem, proxy.c_str()), ZAVI_OK);
        EXPECT_FALSE(decode(url("NGINX", "/private/tone.wav", credentials)).empty());
        decode(url("NGINX", "/missing.wav", credentials), ZAVI_CREATESTREAM, &opened);
        EXPECT_EQ(opened, ZAVI_ERR_FILE_NOT_FOUND);
    }
    // An over-long proxy setting fails, and its failure is reported without it.
    const std::string longProxy = std::string(5000, 'u') + ":" + proxyPassword + "@127.0.0.1:1";
    EXPECT_NE(ZAVI_System_SetNetworkProxy(mSystem, longProxy.c_str()), ZAVI_OK);

    ZAVI_System_SetCallback(mSystem, nullptr, 0);
    ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(gCaptureLock);
    ASSERT_NE(gCaptured.find("report "), std::string::npos) << "no error report was captured";
    // Names are logged, with their user information hidden.
    ASSERT_NE(gCaptured.find("http://***@127.0.0.1"), std::string::npos) << gCaptured;
    for (const std::string &secret : {password, proxyPassword, userBase64, proxyBase64})
    {
        EXPECT_EQ(gCaptured.find(secret), std::string::npos) << secret << " appears in:\n" << gCaptured;
    }
}
