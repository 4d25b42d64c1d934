// Remote files over real loopback TCP, both ways: sounds of this side read from a tool's files,
// a tool reads this side's files, two tools at once, and a client-mode profiler that connects to
// a listening one.
#include "profile_host.h"
#include "test_files.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace peer;

namespace
{
// The ramp repeats only after 65536 frames (131072 bytes), and 32768 frames further on each sample
// differs by 32768. A block taken 64 KiB from its place therefore fails the comparison instead of
// passing by chance.
constexpr uint32_t kFrames = 150000; // 300000 bytes of PCM: five reads of at most 64 KiB

// The word at byte 16 of an open or read answer. A packet starts out zeroed, so an answer that
// leaves this word alone reports kOK.
enum Result : uint32_t
{
    kOK = 0,
    kErrVersion = 2,
    kErrFile = 3,
};

// Offsets count from the start of the packet, header included. The name field runs from byte 20 to
// the end at 12 + 264 = 276, which is 256 bytes. At most 255 are copied, so a zero always ends the
// name and a longer path is cut.
std::vector<uint8_t> openRequest(uint32_t index, const std::string &name, uint8_t version = 0)
{
    std::vector<uint8_t> bytes = packet(10, 0, version, 264);
    put32(bytes, 12, index);
    std::memcpy(bytes.data() + 20, name.c_str(), std::min<size_t>(name.size(), 255));
    return bytes;
}

// Three words follow the header: file index, offset and length. The index must be one that an
// earlier open request of the same tool gave.
std::vector<uint8_t> readRequest(uint32_t index, uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> bytes = packet(10, 2, 0, 12);
    put32(bytes, 12, index);
    put32(bytes, 16, offset);
    put32(bytes, 20, length);
    return bytes;
}

using zavi_test::readFile;

// Serves the files of one folder to the host from a thread of its own, as a tool would: answers
// open, read and close requests until stopped.
class FileServer
{
public:
    // What a stalled tool leaves unanswered.
    enum class Silent
    {
        // Nothing answers everything. Opens and Reads drop just that kind of request, so with
        // Reads the open succeeds and the stall comes later.
        Nothing,
        Opens,
        Reads,
    };
    // Keeps a reference, so the peer must outlive the server: declare the Peer first. Peer has no
    // lock of its own, so from start() to stop() only the server's thread may use it.
    explicit FileServer(Peer &tool, Silent silent = Silent::Nothing) : mTool(tool), mSilent(silent) {}
    // Joins the thread before the members it uses go away, also when a failed ASSERT leaves the
    // test early.
    ~FileServer() { stop(); }

    // Separate from construction so that a test can send its subscriptions on the same peer before
    // the thread takes it over.
    void start()
    {
        mThread = std::thread([this] { run(); });
    }
    // May be called twice, by the test and then by the destructor: after the first join the thread
    // is no longer joinable.
    void stop()
    {
        mRunning = false;
        if (mThread.joinable())
        {
            mThread.join();
        }
    }
    bool ready() const { return mReady; }
    // Returns a copy made under the lock, as the thread may still be appending.
    std::vector<uint32_t> readLengths()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReadLengths;
    }
    std::vector<std::string> openNames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpenNames;
    }
    int closes() const { return mCloses; }

private:
    void run()
    {
        // Ends the thread even if nobody calls stop().
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (mRunning && Clock::now() < deadline)
        {
            Packet p;
            if (!mTool.next(&p))
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // A type 9 packet answers the subscription the test sent last, so the ones sent before
            // it have been taken too.
            if (p.type() == 9)
            {
                mReady = true;
            }
            if (p.type() == 10)
            {
                answer(p);
            }
        }
    }
    void answer(const Packet &p)
    {
        const uint32_t index = get32(p.bytes, 12);
        // A dropped request is not recorded either: it appears neither in the open names nor in
        // the read lengths.
        if ((p.subtype() == 0 && mSilent == Silent::Opens) || (p.subtype() == 2 && mSilent == Silent::Reads))
        {
            return;
        }
        if (p.subtype() == 0)
        {
            const std::string name(reinterpret_cast<const char *>(p.bytes.data() + 20));
            std::vector<uint8_t> response = packet(10, 1, 0, 12);
            put32(response, 12, index);
            std::lock_guard<std::mutex> lock(mMutex);
            mOpenNames.push_back(name);
            // Tells a missing file, which is answered with an error, from an empty one, which
            // opens with size 0.
            std::ifstream probe(name, std::ios::binary);
            if (probe)
            {
                // The whole file is kept in memory under the index the host chose, and later reads
                // are served from this copy.
                mFiles[index] = readFile(name);
                put32(response, 20, uint32_t(mFiles[index].size()));
            }
            else
            {
                put32(response, 16, kErrFile);
            }
            mTool.send(response);
        }
        else if (p.subtype() == 2)
        {
            const uint32_t offset = get32(p.bytes, 16);
            const uint32_t length = get32(p.bytes, 20);
            std::lock_guard<std::mutex> lock(mMutex);
            mReadLengths.push_back(length);
            const std::vector<uint8_t> &file = mFiles[index];
            // The offset is compared first because the unsigned subtraction would wrap past the
            // end. In a file of 300044 bytes, a read of 65536 at 262144 delivers the remaining
            // 37900.
            const uint32_t delivered =
                offset >= file.size() ? 0 : std::min<uint32_t>(length, uint32_t(file.size() - offset));
            // Five words (index, result, offset, requested length, delivered length) take 20 bytes
            // after the header, so the data starts at byte 32.
            std::vector<uint8_t> response = packet(10, 3, 0, 20 + delivered);
            put32(response, 12, index);
            put32(response, 20, offset);
            put32(response, 24, length);
            put32(response, 28, delivered);
            std::memcpy(response.data() + 32, file.data() + offset, delivered);
            mTool.send(response);
        }
        else if (p.subtype() == 4)
        {
            // A close gets no answer, so counting it is the only trace it leaves.
            mCloses++;
        }
    }

    Peer &mTool;
    Silent mSilent;
    std::thread mThread;
    std::atomic<bool> mRunning{true};
    std::atomic<bool> mReady{false};
    std::atomic<int> mCloses{0};
    // Guards the two lists that the test thread reads. The file map is touched by the server's
    // thread alone.
    std::mutex mMutex;
    std::map<uint32_t, std::vector<uint8_t>> mFiles;
    std::vector<uint32_t> mReadLengths;
    std::vector<std::string> mOpenNames;
};

// Every PCM byte of an opened stream.
std::vector<uint8_t> readAll(ZAVI_SYSTEM *system, const std::string &name, ZAVI_RESULT *created)
{
    // No system update runs while this call waits, so whoever serves the file must answer from
    // another thread or outside the update. The result in created covers the opening only: a read
    // that fails later shows as fewer bytes.
    ZAVI_SOUND *sound = nullptr;
    *created = ZAVI_System_CreateSound(system, name.c_str(), ZAVI_CREATESTREAM | ZAVI_OPENONLY, nullptr, &sound);
    if (*created != ZAVI_OK)
    {
        return {};
    }
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> chunk(40000);
    for (;;)
    {
        unsigned int got = 0;
        const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, chunk.data(), unsigned(chunk.size()), &got);
        // Appended before the result is looked at, so that bytes arriving together with an
        // end-of-file result are kept. 300000 bytes make seven full chunks of 40000 and one of
        // 20000.
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got);
        if (result != ZAVI_OK || got == 0)
        {
            break;
        }
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    return pcm;
}

class RemoteFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host::warmUp(); }
    void SetUp() override
    {
        // Named after the running test so that tests do not share a folder. The name of a
        // parameterised test contains a slash, as in "Name/0", which makes a nested folder.
        mDir = host::workDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        mPCM = host::rampPCM(kFrames);
        mPath = (mDir / "ramp.wav").string();
        host::writeFile(mPath, host::wavFile(mPCM));
        mHost.start(ZAVI_INIT_PROFILE_ENABLE, freePort());
    }
    void TearDown() override
    {
        // The system goes first, so that it no longer uses the files when their folder is removed.
        mHost.release();
        std::filesystem::remove_all(mDir);
    }

    // Waits for the answer to a request of this tool's.
    bool awaitRemote(Peer &tool, uint8_t subtype, Packet *out)
    {
        // Updates the host until a remote-file packet of this subtype arrives, and throws away
        // other packets met on the way. Neither index nor result is checked here, so keep one
        // request outstanding at a time.
        return pumpUntil([&] { mHost.update(); },
                         [&] {
                             Packet p;
                             while (tool.next(&p))
                             {
                                 if (p.type() == 10 && p.subtype() == subtype)
                                 {
                                     *out = p;
                                     return true;
                                 }
                             }
                             return false;
                         });
    }

    std::filesystem::path mDir;
    std::vector<uint8_t> mPCM;
    std::string mPath;
    host::System mHost;
};
} // namespace

TEST_F(RemoteFiles, SoundStreamsFromTheToolAndEqualsTheFile)
{
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    FileServer server(tool);
    // The statistics answer tells that the remote-file subscription before it was taken.
    ASSERT_TRUE(tool.send(subscribe(10, kAnySubtype, 0)));
    ASSERT_TRUE(tool.send(subscribe(9, 0, kNoInterval)));
    // Only after both sends: from here on the peer belongs to the server's thread.
    server.start();
    ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return server.ready(); }));

    ZAVI_RESULT created = ZAVI_OK;
    const std::vector<uint8_t> remote = readAll(mHost.mHandle, "zavi:///remote/" + mPath, &created);
    ASSERT_EQ(created, ZAVI_OK);
    const std::vector<uint8_t> local = readAll(mHost.mHandle, mPath, &created);
    ASSERT_EQ(created, ZAVI_OK);
    EXPECT_EQ(remote, mPCM);
    EXPECT_EQ(local, mPCM);

    // The close reaches the tool some time after the sound's release, hence the wait. The local
    // read in between goes past the tool, so exactly one close and one open name are expected.
    ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return server.closes() == 1; }));
    server.stop();
    const std::vector<std::string> names = server.openNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], mPath) << "the prefix is not sent";
    const std::vector<uint32_t> lengths = server.readLengths();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(lengths.empty());
    for (uint32_t length : lengths)
    {
        EXPECT_LE(length, 65536u);
    }
}

TEST_F(RemoteFiles, WithoutAToolThatServesFilesAnOpenFailsAtOnce)
{
    ZAVI_RESULT created = ZAVI_OK;
    readAll(mHost.mHandle, "zavi:///remote/" + mPath, &created);
    EXPECT_EQ(created, ZAVI_ERR_FILE_NOT_FOUND) << "no tool at all";

    // A tool subscribed only to read answers: the request reaches nobody.
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(10, 3, 0)));
    ASSERT_TRUE(tool.send(subscribe(9, 0, kNoInterval)));
    Packet p;
    // Takes one packet per check and drops other types. Once the type 9 answer is here, the
    // narrower subscription before it is in force.
    ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return tool.next(&p) && p.type() == 9; }));
    const auto begin = Clock::now();
    readAll(mHost.mHandle, "ZAVI:///REMOTE/" + mPath, &created);
    EXPECT_EQ(created, ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
}

// A tool that takes the game's request and never answers it: the call fails after the network
// time-out rather than waiting for ever.
class StalledRemoteFiles : public RemoteFiles, public ::testing::WithParamInterface<FileServer::Silent>
{};

TEST_P(StalledRemoteFiles, FailTheCallWithinTheNetworkTimeout)
{
    // Short, to keep the test quick. The call has to take between 300 ms and 3000 ms.
    constexpr int kTimeoutMs = 300;
    ASSERT_EQ(ZAVI_System_SetNetworkTimeout(mHost.mHandle, kTimeoutMs), ZAVI_OK);
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    FileServer server(tool, GetParam());
    ASSERT_TRUE(tool.send(subscribe(10, kAnySubtype, 0)));
    ASSERT_TRUE(tool.send(subscribe(9, 0, kNoInterval)));
    server.start();
    ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return server.ready(); }));

    ZAVI_RESULT created = ZAVI_OK;
    const auto begin = Clock::now();
    readAll(mHost.mHandle, "zavi:///remote/" + mPath, &created);
    const auto waited = Clock::now() - begin;
    // Creating the stream must already read from the file, because the case that leaves reads
    // unanswered is expected to fail here too.
    EXPECT_NE(created, ZAVI_OK);
    // The lower bound shows that the request really was outstanding: with no tool serving files
    // the call would fail at once.
    EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kTimeoutMs) * 10);
    server.stop();
    ASSERT_EQ(ZAVI_System_SetNetworkTimeout(mHost.mHandle, 5000), ZAVI_OK);
}

INSTANTIATE_TEST_SUITE_P(OpensAndReads, StalledRemoteFiles,
                         ::testing::Values(FileServer::Silent::Opens, FileServer::Silent::Reads));

TEST_F(RemoteFiles, ToolReadsTheHostsFiles)
{
    const std::vector<uint8_t> file = readFile(mPath);
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(openRequest(7, mPath)));
    Packet answer;
    ASSERT_TRUE(awaitRemote(tool, 1, &answer));
    EXPECT_EQ(get32(answer.bytes, 12), 7u);
    EXPECT_EQ(get32(answer.bytes, 16), kOK);
    EXPECT_EQ(get32(answer.bytes, 20), uint32_t(file.size()));

    // The second case asks for more than 64 KiB in one request and expects a single answer. The
    // third starts 10 bytes before the end and asks for 100, so only 10 come back.
    struct ReadCase
    {
        uint32_t offset, length, delivered;
    } reads[] = {
        {1000, 5000, 5000},
        {0, 200000, 200000},
        {uint32_t(file.size()) - 10, 100, 10},
    };
    for (const ReadCase &c : reads)
    {
        ASSERT_TRUE(tool.send(readRequest(7, c.offset, c.length)));
        ASSERT_TRUE(awaitRemote(tool, 3, &answer));
        EXPECT_EQ(get32(answer.bytes, 16), kOK);
        EXPECT_EQ(get32(answer.bytes, 20), c.offset);
        EXPECT_EQ(get32(answer.bytes, 24), c.length);
        ASSERT_EQ(get32(answer.bytes, 28), c.delivered);
        // Must hold before the comparison below, which takes its length from the answer and would
        // otherwise run past the end of the file's bytes.
        ASSERT_EQ(answer.size(), 32 + c.delivered);
        EXPECT_TRUE(std::equal(answer.bytes.begin() + 32, answer.bytes.end(), file.begin() + c.offset));
    }

    // Each open must fail with its own result and size 0, and none may disturb the file already
    // open under index 7.
    const struct OpenCase
    {
        const char *what;
        std::vector<uint8_t> request;
        uint32_t result;
    } opens[] = {
        {"the same index again", openRequest(7, mPath), kErrFile},
        {"another version", openRequest(8, mPath, 1), kErrVersion},
        {"a missing file", openRequest(9, (mDir / "missing.wav").string()), kErrFile},
    };
    for (const OpenCase &c : opens)
    {
        ASSERT_TRUE(tool.send(c.request));
        ASSERT_TRUE(awaitRemote(tool, 1, &answer)) << c.what;
        EXPECT_EQ(get32(answer.bytes, 16), c.result) << c.what;
        EXPECT_EQ(get32(answer.bytes, 20), 0u) << c.what;
    }

    // The first file stayed open; after its close its index is unknown.
    ASSERT_TRUE(tool.send(readRequest(7, 0, 4)));
    ASSERT_TRUE(awaitRemote(tool, 3, &answer));
    EXPECT_EQ(get32(answer.bytes, 16), kOK);
    std::vector<uint8_t> close = packet(10, 4, 0, 4);
    put32(close, 12, 7);
    ASSERT_TRUE(tool.send(close));
    // The close has no answer to wait for. The read follows it on the same connection, so its
    // result shows whether the close took effect.
    ASSERT_TRUE(tool.send(readRequest(7, 0, 4)));
    ASSERT_TRUE(awaitRemote(tool, 3, &answer));
    EXPECT_EQ(get32(answer.bytes, 16), kErrFile);
    EXPECT_EQ(get32(answer.bytes, 28), 0u);
}

// Two tools use the same file index for different files, reading at the same time.
TEST_F(RemoteFiles, TwoToolsDoNotDisturbEachOther)
{
    const std::string otherPath = (mDir / "other.bin").string();
    std::vector<uint8_t> other(300000);
    for (size_t i = 0; i < other.size(); i++)
    {
        // A pattern unlike the ramp, so that bytes delivered to the wrong tool fail the
        // comparison.
        other[i] = uint8_t(i * 7 + 3);
    }
    host::writeFile(otherPath, other);
    const std::vector<uint8_t> first = readFile(mPath);

    Peer a;
    Peer b;
    ASSERT_TRUE(mHost.connect(a));
    ASSERT_TRUE(mHost.connect(b));
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    // Runs on one thread per tool with one request in flight: the open answer triggers the first
    // read and each read answer the next, up to 40. If the open is refused no read is sent, and
    // the deadline turns that into a failure.
    auto reader = [&](Peer &tool, const std::string &path, const std::vector<uint8_t> &expected) {
        tool.send(openRequest(1, path));
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        uint32_t offset = 0;
        bool opened = false;
        int done = 0;
        while (done < 40 && Clock::now() < deadline)
        {
            Packet p;
            if (!tool.next(&p))
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (p.type() != 10)
            {
                continue;
            }
            if (p.subtype() == 1)
            {
                opened = get32(p.bytes, 16) == kOK;
            }
            else if (p.subtype() == 3)
            {
                const uint32_t delivered = get32(p.bytes, 28);
                if (get32(p.bytes, 20) != offset || delivered != 7000 ||
                    !std::equal(p.bytes.begin() + 32, p.bytes.end(), expected.begin() + offset))
                {
                    failures++;
                }
                // One byte more than was read, so that offsets alternate between even and odd. The
                // last read starts at 39 * 7001 = 273039 and ends at 280039, inside both files, so
                // all 40 deliver the full 7000.
                offset += 7001;
                done++;
            }
            else
            {
                continue;
            }
            if (opened && done < 40)
            {
                tool.send(readRequest(1, offset, 7000));
            }
        }
        failures += done == 40 ? 0 : 1;
        // Last, after the failures are counted, so that the totals are settled once both readers
        // have finished.
        finished++;
    };
    std::thread ta(reader, std::ref(a), mPath, std::cref(first));
    std::thread tb(reader, std::ref(b), otherPath, std::cref(other));
    // The patience of 30 s must outlast the readers' 20 s: leaving the test with a thread not yet
    // joined would end the whole program.
    ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return finished == 2; }, std::chrono::seconds(30)));
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(RemoteFiles, ClientModeProfilerConnectsToAListeningOne)
{
    host::System sibling;
    // Started without the profiler flag, so that the client-mode profiler can be created by hand
    // below.
    sibling.start(ZAVI_INIT_NORMAL, 0);
    ASSERT_EQ(sibling.mSystem->createClientProfile(), ZAVI_OK);
    EXPECT_EQ(sibling.mSystem->createClientProfile(), ZAVI_ERR_INTERNAL_ERROR) << "one profiler a system";
    ASSERT_FALSE(sibling.mSystem->mProfile->isListening());
    ASSERT_EQ(sibling.mSystem->mProfile->connect(mHost.mPort, "127.0.0.1", 2000), ZAVI_OK);

    // Once the listening side has taken the connection and subscribed, the sibling reads its file.
    std::vector<uint8_t> pcm;
    // Starts as a failure so that only a real open ends the wait.
    ZAVI_RESULT created = ZAVI_ERR_FILE_NOT_FOUND;
    ASSERT_TRUE(pumpUntil(
        [&] {
            mHost.update();
            sibling.update();
        },
        [&] {
            // Each round opens the file afresh. Tries made before the other side serves files fail
            // and leave pcm empty; the first that opens holds the whole stream.
            pcm = readAll(sibling.mHandle, "zavi:///remote/" + mPath, &created);
            return created == ZAVI_OK;
        }));
    EXPECT_EQ(pcm, mPCM);
    sibling.release();
    // The listening side notices the closed connection during its own updates, so it is pumped
    // until the client is gone.
    EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; }));
}
