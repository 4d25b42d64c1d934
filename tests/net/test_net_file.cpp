// The net file against the scripted loopback server: the request it sends, the bodies it reads,
// and the broken answers it must survive, each giving its result within the network time-out.
#include "net_fixture.h"

#include "sound/zavi_metadata.h"

#include <cstring>

using namespace ZAVI;
using namespace nettest;

namespace
{
std::string tagText(Metadata &tags, const char *name, ZAVI_TAGTYPE *type = nullptr)
{
    ZAVI_TAG tag;
    if (tags.getTag(name, 0, &tag) != ZAVI_OK)
    {
        return "(none)";
    }
    if (type)
    {
        *type = tag.type;
    }
    EXPECT_EQ(tag.datatype, ZAVI_TAGDATATYPE_STRING);
    return std::string(static_cast<const char *>(tag.data));
}
} // namespace

// ---- Parsing ----

TEST(NetParse, Base64FollowsTheStandardsVectors)
{
    // RFC 4648, section 10.
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : vectors)
    {
        char out[16];
        ASSERT_EQ(ZAVI_Net_Base64Encode(plain, out, sizeof(out)), ZAVI_OK) << plain;
        EXPECT_STREQ(out, encoded);
    }
    char small[5];
    EXPECT_EQ(ZAVI_Net_Base64Encode("foob", small, sizeof(small)), ZAVI_ERR_BAD_PARAMETER); // 8 + 1 bytes needed
    EXPECT_EQ(ZAVI_Net_Base64Encode("foo", small, sizeof(small)), ZAVI_OK);
    EXPECT_EQ(ZAVI_Net_Base64Encode(nullptr, small, sizeof(small)), ZAVI_ERR_BAD_PARAMETER);
}

TEST(NetParse, StatusLinesNameTheirVersionAndCode)
{
    struct Case
    {
        const char *line;
        ZAVI_RESULT result;
        int32_t version = 0;
        int32_t code = 0;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK", ZAVI_OK, 0, 200},
        {"HTTP/1.1 206 Partial Content", ZAVI_OK, 1, 206},
        {"ICY 200 OK", ZAVI_OK, 2, 200},
        {"HTTP/1.1 404", ZAVI_OK, 1, 404},
        {"HTTP/2.0 200 OK", ZAVI_ERR_BAD_PARAMETER},
        {"http/1.1 200 OK", ZAVI_ERR_BAD_PARAMETER},
        {"HTTP/1.1", ZAVI_ERR_BAD_PARAMETER},
        {"garbage", ZAVI_ERR_BAD_PARAMETER},
    };
    for (const Case &c : cases)
    {
        int32_t version = -1;
        int32_t code = -1;
        ASSERT_EQ(ZAVI_Net_ParseHTTPStatus(c.line, int32_t(std::strlen(c.line)), &version, &code), c.result) << c.line;
        if (c.result == ZAVI_OK)
        {
            EXPECT_EQ(version, c.version) << c.line;
            EXPECT_EQ(code, c.code) << c.line;
        }
    }
}

TEST(NetParse, NamesSplitIntoHostPortPathAndCredentials)
{
    struct Case
    {
        const char *name;
        ZAVI_RESULT result;
        const char *host = "";
        uint16_t port = 0;
        const char *path = "";
        const char *credentials = "";
    };
    const Case cases[] = {
        {"http://radio.example", ZAVI_OK, "radio.example", 80, "/", ""},
        {"http://user:pass@radio.example:8000/live", ZAVI_OK, "radio.example", 8000, "/live", "dXNlcjpwYXNz"},
        {"https://radio.example/a/b.mp3  \t", ZAVI_OK, "radio.example", 80, "/a/b.mp3", ""},
        {"http:\\\\radio.example:65537/x", ZAVI_OK, "radio.example", 1, "/x", ""},
        {"HTTP://radio.example/", ZAVI_OK, "radio.example", 80, "/", ""},
        {"mms://radio.example/x", ZAVI_OK, "radio.example", 80, "/x", ""},
        {"http://radio.example/@not-credentials", ZAVI_OK, "radio.example", 80, "/@not-credentials", ""},
        {"http://radio.example: /x", ZAVI_OK, "radio.example", 0, "/", ""},
        {"ftp://radio.example/", ZAVI_ERR_BAD_PARAMETER},
        {"radio.example/", ZAVI_ERR_BAD_PARAMETER},
    };
    for (const Case &c : cases)
    {
        NetUrl parts;
        char credentials[64] = {};
        ASSERT_EQ(parseNetUrl(c.name, &parts, credentials, sizeof(credentials)), c.result) << c.name;
        if (c.result == ZAVI_OK)
        {
            EXPECT_STREQ(parts.host, c.host) << c.name;
            EXPECT_EQ(parts.port, c.port) << c.name;
            EXPECT_STREQ(parts.path, c.path) << c.name;
            EXPECT_STREQ(credentials, c.credentials) << c.name;
        }
    }
    // A host or path that would not fit is refused, not cut.
    NetUrl parts;
    EXPECT_EQ(parseNetUrl(("http://" + std::string(kNetHostBytes, 'h')).c_str(), &parts, nullptr, 0),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(parseNetUrl(("http://h/" + std::string(kNetHostBytes, 'p')).c_str(), &parts, nullptr, 0),
              ZAVI_ERR_BAD_PARAMETER);
}

TEST(NetParse, StationMetadataBecomesArtistTitleAndUrl)
{
    struct Case
    {
        const char *block;
        const char *artist;
        const char *title;
        const char *streamUrl;
    };
    const Case cases[] = {
        {"StreamTitle='The Band - The Song';StreamUrl='http://s/';", "The Band", "The Song", "http://s/"},
        {"StreamTitle='Just A Name';", "Just A Name", "(none)", "(none)"},
        {"StreamTitle='Cut off at the end", "Cut off at the end", "(none)", "(none)"},
        {"StreamTitle=';", "", "(none)", "(none)"},
        {"nothing known here", "(none)", "(none)", "(none)"},
    };
    for (const Case &c : cases)
    {
        Metadata tags;
        ASSERT_EQ(applyIcyMetadata(c.block, uint32_t(std::strlen(c.block)), &tags), ZAVI_OK);
        EXPECT_EQ(tagText(tags, "ARTIST"), c.artist) << c.block;
        EXPECT_EQ(tagText(tags, "TITLE"), c.title) << c.block;
        EXPECT_EQ(tagText(tags, "StreamUrl"), c.streamUrl) << c.block;
    }
}

TEST(NetParse, ChunkSizesAreLeadingHexadecimal)
{
    EXPECT_EQ(parseChunkSize("1a"), 0x1Au);
    EXPECT_EQ(parseChunkSize("FF; name=value"), 0xFFu);
    EXPECT_EQ(parseChunkSize("zz"), 0u);
    EXPECT_EQ(parseChunkSize("123456789abcdef"), 0xFFFFFFFFu);
}

// ---- Requests ----

TEST_F(NetFileTest, TheRequestNamesHostAgentMetadataCredentialsAndClose)
{
    ASSERT_EQ(open(url("SCRIPTED", "/echo", "user:pass")), ZAVI_OK);
    EXPECT_EQ(body(), "GET /echo HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\n"
                      "User-Agent: ZAVITesra/2.03.13\r\n"
                      "Icy-MetaData:1\r\n"
                      "Authorization: Basic dXNlcjpwYXNz\r\n"
                      "Connection: close\r\n\r\n");
}

TEST_F(NetFileTest, HttpsIsPlainHttpAndRefusesCredentials)
{
    ASSERT_EQ(open(url("SCRIPTED", "/echo", "", "https://")), ZAVI_OK);
    EXPECT_EQ(body().rfind("GET /echo HTTP/1.1\r\n", 0), 0u);
    mFile.close();
    EXPECT_EQ(open(url("SCRIPTED", "/echo", "user:pass", "https://")), ZAVI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(open(url("SCRIPTED", "/echo", "", "mms://")), ZAVI_ERR_NOT_SUPPORTED);
}

TEST_F(NetFileTest, LineBreaksInHostOrPathAndOverlongRequestsAreRefused)
{
    EXPECT_EQ(open(url("SCRIPTED", "/echo\r\nX-Injected: 1")), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(open("http://127.0.0.1\n:" + setting("SCRIPTED_PORT") + "/echo"), ZAVI_ERR_BAD_PARAMETER);
    // Through a proxy the request carries the whole name and two sets of credentials.
    const std::string proxyUser(3000, 'p');
    ASSERT_EQ(ZAVI_Net_SetProxy((proxyUser + ":x@127.0.0.1:" + setting("SCRIPTED_PORT")).c_str()), ZAVI_OK);
    EXPECT_EQ(open(url("SCRIPTED", "/echo/" + std::string(1500, 'a'), std::string(3000, 'u') + ":x")),
              ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(NetFileTest, AProxyIsAskedForTheWholeNameWithItsCredentialsAndAfterARedirectForTheMovedOne)
{
    ASSERT_EQ(ZAVI_Net_SetProxy(("proxyuser:pw@127.0.0.1:" + setting("SCRIPTED_PORT")).c_str()), ZAVI_OK);
    char given[128];
    ASSERT_EQ(ZAVI_Net_GetProxy(given, sizeof(given)), ZAVI_OK);
    EXPECT_EQ(std::string(given), "proxyuser:pw@127.0.0.1:" + setting("SCRIPTED_PORT"));

    // The moved name comes from the host, port and path that the redirect gave.
    ASSERT_EQ(open(url("SCRIPTED", "/moved/absolute")), ZAVI_OK);
    const std::string request = body();
    EXPECT_EQ(request.rfind("GET " + url("SCRIPTED", "/echo") + " HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Proxy-Authorization: Basic cHJveHl1c2VyOnB3\r\n"), std::string::npos) << request;
}

// ---- Bodies ----

TEST_F(NetFileTest, BodiesOfEveryFramingDeliverEveryByteThenTheEnd)
{
    const std::vector<uint8_t> tone = media("tone.wav");
    ASSERT_FALSE(tone.empty());
    struct Case
    {
        const char *path;
        uint32_t blockSize;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"/tone.wav", 0, tone},     // Content-Length
        {"/continue.wav", 0, tone}, // after informational answers
        {"/chunked.wav", 0, tone},  // chunks of many sizes, with extensions
        {"/closed.wav", 0, tone},   // ended by closing: the last partial read still arrives
        {"/lying.wav", 0, tone},    // states twice its length, then hangs up
        {"/chunked.wav", 2048, tone},
        {"/closed.wav", 2048, tone},
        {"/cut", 0, std::vector<uint8_t>(5000, 'x')},     // hangs up within its stated length
        {"/bad-chunk", 0, std::vector<uint8_t>(16, 'z')}, // a chunk head that is no number ends the body
    };
    for (const Case &c : cases)
    {
        ASSERT_EQ(open(url("SCRIPTED", c.path), c.blockSize), ZAVI_OK) << c.path;
        ZAVI_RESULT end = ZAVI_OK;
        const std::vector<uint8_t> got = readToEnd(mFile, 1000, &end);
        EXPECT_EQ(end, ZAVI_ERR_FILE_EOF) << c.path;
        EXPECT_TRUE(got == c.bytes) << c.path << ": " << got.size() << " of " << c.bytes.size() << " bytes";
        mFile.close();
    }
}

TEST_F(NetFileTest, StationMetadataIsTakenOutOfTheAudioAndBecomesTags)
{
    const std::vector<uint8_t> tone = media("tone.wav");
    ASSERT_EQ(open(url("SCRIPTED", "/icy")), ZAVI_OK);
    Metadata header;
    ASSERT_EQ(mFile.getMetadata(&header), ZAVI_OK);
    ZAVI_TAGTYPE type = ZAVI_TAGTYPE_UNKNOWN;
    EXPECT_EQ(tagText(header, "icy-name", &type), "Loopback Radio");
    EXPECT_EQ(type, ZAVI_TAGTYPE_SHOUTCAST);
    EXPECT_EQ(tagText(header, "ice-audio-info", &type), "channels=2");
    EXPECT_EQ(type, ZAVI_TAGTYPE_ICECAST);

    // The first block follows the first 16000 audio bytes: its title comes with the byte after.
    std::vector<uint8_t> got(16001);
    uint32_t read = 0;
    ASSERT_EQ(mFile.read(got.data(), 1, 16000, &read), ZAVI_OK);
    Metadata none;
    ASSERT_EQ(mFile.getMetadata(&none), ZAVI_OK);
    EXPECT_EQ(tagText(none, "ARTIST"), "(none)");
    ASSERT_EQ(mFile.read(got.data() + 16000, 1, 1, &read), ZAVI_OK);
    Metadata first;
    ASSERT_EQ(mFile.getMetadata(&first), ZAVI_OK);
    EXPECT_EQ(tagText(first, "ARTIST"), "Band One");
    EXPECT_EQ(tagText(first, "TITLE"), "First Song");
    // A list given to fill must be empty.
    EXPECT_EQ(mFile.getMetadata(&first), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(mFile.getMetadata(nullptr), ZAVI_ERR_BAD_PARAMETER);

    ZAVI_RESULT end = ZAVI_OK;
    std::vector<uint8_t> rest = readToEnd(mFile, 700, &end);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_TRUE(got == tone) << got.size() << " of " << tone.size() << " audio bytes";

    // Titles are unique: the last of each name stands.
    Metadata titles;
    ASSERT_EQ(mFile.getMetadata(&titles), ZAVI_OK);
    EXPECT_EQ(tagText(titles, "ARTIST", &type), "Band Two");
    EXPECT_EQ(type, ZAVI_TAGTYPE_SHOUTCAST);
    EXPECT_EQ(tagText(titles, "TITLE"), "Second Song");
    EXPECT_EQ(tagText(titles, "StreamUrl"), "http://example.invalid/now");
    int32_t count = 0;
    titles.getNumTags(&count, nullptr);
    EXPECT_EQ(count, 3);
}

// ---- Answers that end the exchange ----

TEST_F(NetFileTest, StatusCodesGiveTheirResults)
{
    const std::pair<const char *, ZAVI_RESULT> cases[] = {
        {"/status/401", ZAVI_ERR_HTTP_FORBIDDEN}, {"/status/403", ZAVI_ERR_HTTP_FORBIDDEN},
        {"/status/404", ZAVI_ERR_FILE_NOT_FOUND}, {"/status/407", ZAVI_ERR_HTTP_PROXY_AUTHENTICATION},
        {"/status/408", ZAVI_ERR_HTTP_TIMED_OUT}, {"/status/500", ZAVI_ERR_HTTP_SERVER},
        {"/status/503", ZAVI_ERR_HTTP_SERVER},    {"/status/418", ZAVI_ERR_HTTP_OTHER},
        {"/bad-status", ZAVI_ERR_BAD_PARAMETER},  {"/loop", ZAVI_ERR_HTTP_OTHER}, // a redirect that moves nothing
        {"/hop/0", ZAVI_ERR_HTTP_OTHER},                                          // the 17th redirect is not followed
        {"/sandbox", ZAVI_ERR_HTTP_FORBIDDEN},
    };
    for (const auto &[path, result] : cases)
    {
        EXPECT_EQ(open(url("SCRIPTED", path)), result) << path;
    }
}

TEST_F(NetFileTest, AForbiddingServerIsAskedOnceMoreAsAnotherPlayer)
{
    ASSERT_EQ(open(url("SCRIPTED", "/picky")), ZAVI_OK);
    EXPECT_EQ(body(), "welcome");
}

TEST_F(NetFileTest, RedirectsOfEveryFormAreFollowedAndCredentialsStayWithTheirHost)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/moved/relative", "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"/moved/absolute", "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"/moved/bare", "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"/moved/other-host", nullptr},
    };
    for (const auto &[path, authorization] : cases)
    {
        ASSERT_EQ(open(url("SCRIPTED", path, "user:pass")), ZAVI_OK) << path;
        const std::string request = body();
        EXPECT_EQ(request.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << path;
        EXPECT_EQ(request.find("Authorization:") != std::string::npos, authorization != nullptr) << path;
        if (authorization)
        {
            EXPECT_NE(request.find(authorization), std::string::npos) << path;
        }
        mFile.close();
    }
}

TEST_F(NetFileTest, TheTailOfAnOverlongHeaderLineIsNoFieldOfItsOwn)
{
    ASSERT_EQ(open(url("SCRIPTED", "/long-header")), ZAVI_OK);
    Metadata tags;
    ASSERT_EQ(mFile.getMetadata(&tags), ZAVI_OK);
    EXPECT_EQ(tagText(tags, "icy-name"), "(none)");
    const std::string all = body();
    EXPECT_TRUE(std::vector<uint8_t>(all.begin(), all.end()) == media("tone.wav"));
}

TEST_F(NetFileTest, ARangeAnsweredWithTheWholeBodyFailsTheSeek)
{
    ASSERT_EQ(open(url("SCRIPTED", "/ignore-range")), ZAVI_OK);
    EXPECT_TRUE(mFile.flags() & kFileSeekable);
    EXPECT_EQ(mFile.seek(1000, 0), ZAVI_ERR_FILE_SEEK);
}

TEST_F(NetFileTest, WithoutRangesTheFileDoesNotSeek)
{
    ASSERT_EQ(open(url("SCRIPTED", "/tone.wav"), 2048), ZAVI_OK);
    EXPECT_FALSE(mFile.flags() & kFileSeekable);
    EXPECT_EQ(mFile.seek(100000, 0), ZAVI_ERR_FILE_SEEK);
}

// ---- Stalls ----

TEST_F(NetFileTest, StallsAndEndlessAnswersFailWithinTheTimeout)
{
    ZAVI::ZAVI_Net_SetTimeout(kStallTimeoutMs);
    for (const char *path : {"/stall-head", "/trickle", "/endless-headers"})
    {
        ZAVI_RESULT result = ZAVI_OK;
        const double seconds = secondsOf([&] { result = open(url("SCRIPTED", path)); });
        EXPECT_EQ(result, ZAVI_ERR_NET_SOCKET) << path;
        EXPECT_LT(seconds, kStallTimeoutMs / 1000.0 + kLeewaySeconds) << path;
    }

    ASSERT_EQ(open(url("SCRIPTED", "/stall-body")), ZAVI_OK);
    ZAVI_RESULT end = ZAVI_OK;
    std::vector<uint8_t> got;
    const double seconds = secondsOf([&] { got = readToEnd(mFile, 1024, &end); });
    EXPECT_EQ(end, ZAVI_ERR_NET_SOCKET);
    EXPECT_EQ(got, std::vector<uint8_t>(3000, 'y'));
    EXPECT_LT(seconds, kStallTimeoutMs / 1000.0 + kLeewaySeconds);
}

TEST_F(NetFileTest, NothingListeningFailsToConnect)
{
    EXPECT_EQ(open("http://127.0.0.1:1/"), ZAVI_ERR_NET_CANNOT_CONNECT);
}
