// Background opens: the shell comes back at once in state 1, the thread publishes 0 or 2 and then
// calls the host's callback, in which locked calls are refused.
#include "zavi.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

namespace
{
struct Seen
{
    std::atomic<int> calls{0};
    std::atomic<ZAVI_RESULT> result{ZAVI_OK};
    std::atomic<ZAVI_RESULT> lockedCall{ZAVI_OK};
    std::atomic<ZAVI_RESULT> unlockedCall{ZAVI_ERR_INTERNAL_ERROR};
    std::atomic<int> playingInCallback{-1};
    std::atomic<ZAVI_OPENSTATE> stateInCallback{ZAVI_OPENSTATE_LOADING};
    bool tryRelease = false;
    std::atomic<ZAVI_RESULT> releaseInCallback{ZAVI_OK};
    ZAVI_SYSTEM *system = nullptr;
};
Seen *gSeen = nullptr;

ZAVI_RESULT ZAVI_CALL onOpened(ZAVI_SOUND *sound, ZAVI_RESULT result)
{
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
    ZAVI_Sound_GetOpenState(sound, &state, nullptr, nullptr, nullptr);
    gSeen->stateInCallback = state;
    // A call that takes the main lock would wait on work this thread is doing.
    int channels = -1, real = -1;
    gSeen->lockedCall = ZAVI_System_GetChannelsPlaying(gSeen->system, &channels, &real);
    // The playing count alone is read without the main lock: it is answered here.
    channels = -1;
    gSeen->unlockedCall = ZAVI_System_GetChannelsPlaying(gSeen->system, &channels, nullptr);
    gSeen->playingInCallback = channels;
    if (gSeen->tryRelease)
    {
        // Release waits for this callback to return: from inside it, it is refused.
        gSeen->releaseInCallback = ZAVI_Sound_Release(sound);
    }
    gSeen->result = result;
    void *counter = nullptr;
    if (ZAVI_Sound_GetUserData(sound, &counter) == ZAVI_OK && counter)
    {
        ++*static_cast<std::atomic<int> *>(counter);
    }
    gSeen->calls++;
    return ZAVI_OK;
}

class NonBlockingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        seen.system = system;
        gSeen = &seen;
        folder = zavi_test::workDir("nonblocking");
    }
    void TearDown() override
    {
        EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
        gSeen = nullptr;
    }

    // Waits for the thread's answer; the thread publishes the state before it calls back.
    void awaitCallback()
    {
        for (int i = 0; i < 5000 && seen.calls.load() == 0; i++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(seen.calls.load(), 1);
    }

    ZAVI_SYSTEM *system = nullptr;
    Seen seen;
    std::filesystem::path folder;
};

TEST_F(NonBlockingTest, MissingFileEndsInTheErrorState)
{
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.nonblockcallback = onOpened;
    info.nonblockthreadid = 3;
    seen.tryRelease = true;
    const std::string missing = (folder / "missing.wav").string();
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, missing.c_str(), ZAVI_NONBLOCKING, &info, &sound), ZAVI_OK);
    ASSERT_NE(sound, nullptr);
    awaitCallback();
    EXPECT_EQ(seen.result.load(), ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(seen.stateInCallback.load(), ZAVI_OPENSTATE_ERROR);
    EXPECT_EQ(seen.lockedCall.load(), ZAVI_ERR_WRONG_THREAD);
    EXPECT_EQ(seen.releaseInCallback.load(), ZAVI_ERR_WRONG_THREAD);
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_READY;
    EXPECT_EQ(ZAVI_Sound_GetOpenState(sound, &state, nullptr, nullptr, nullptr), ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(state, ZAVI_OPENSTATE_ERROR);
    // The failed shell stays the host's to release.
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

TEST_F(NonBlockingTest, MemoryIsTheSoundsOwnOnceCreateSoundReturns)
{
    // The thread opens the block later: the host has already reused its memory by then.
    const std::string wav = (folder / "block.wav").string();
    const std::string raw = (folder / "block.raw").string();
    if (std::system(("sox -n -r 22050 -b 16 -c 1 \"" + wav + "\" synth 0.02 sine 500 2>/dev/null").c_str()) != 0 ||
        std::system(("sox \"" + wav + "\" -t raw \"" + raw + "\" 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "sox is not installed";
    }
    std::vector<uint8_t> block = zavi_test::readFile(wav);
    const std::vector<uint8_t> expected = zavi_test::readFile(raw);
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.length = unsigned(block.size());
    info.nonblockcallback = onOpened;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(block.data()),
                                      ZAVI_OPENMEMORY | ZAVI_CREATESTREAM | ZAVI_NONBLOCKING, &info, &sound),
              ZAVI_OK);
    std::fill(block.begin(), block.end(), uint8_t(0xA5));
    block.clear();
    block.shrink_to_fit();
    awaitCallback();
    ASSERT_EQ(seen.result.load(), ZAVI_OK);
    EXPECT_EQ(seen.stateInCallback.load(), ZAVI_OPENSTATE_READY);
    std::vector<uint8_t> data(expected.size());
    unsigned int read = 0;
    EXPECT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
    ZAVI_Sound_ReadData(sound, data.data(), unsigned(data.size()), &read);
    EXPECT_EQ(read, expected.size());
    EXPECT_EQ(data, expected);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A file system whose open waits until the test lets it go, to hold a background thread.
std::atomic<bool> gOpenMayFinish{false};
std::atomic<bool> gOpenStarted{false};
ZAVI_RESULT ZAVI_CALL heldOpen(const char *, unsigned int *, void **, void *)
{
    gOpenStarted = true;
    while (!gOpenMayFinish.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ZAVI_ERR_FILE_NOT_FOUND;
}
ZAVI_RESULT ZAVI_CALL heldClose(void *, void *) { return ZAVI_OK; }
// Inside the callback a locked call is refused, and the count of playing channels, which takes
// no lock, is the one the host sees outside it.
TEST_F(NonBlockingTest, TheCallbackReadsThePlayingCountAndIsRefusedLockedCalls)
{
    ZAVI_DSP *tones[2] = {};
    for (ZAVI_DSP *&tone : tones)
    {
        ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_OSCILLATOR, &tone), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_PlayDSP(system, tone, nullptr, false, nullptr), ZAVI_OK);
    }
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    int outside = 0;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(system, &outside, nullptr), ZAVI_OK);
    ASSERT_EQ(outside, 2);

    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.nonblockcallback = onOpened;
    const std::string missing = (folder / "absent.wav").string();
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, missing.c_str(), ZAVI_NONBLOCKING, &info, &sound), ZAVI_OK);
    awaitCallback();
    EXPECT_EQ(seen.lockedCall.load(), ZAVI_ERR_WRONG_THREAD);
    EXPECT_EQ(seen.unlockedCall.load(), ZAVI_OK);
    EXPECT_EQ(seen.playingInCallback.load(), 2);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(system, &master), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_Stop(master), ZAVI_OK);
    for (ZAVI_DSP *tone : tones)
    {
        EXPECT_EQ(ZAVI_DSP_Release(tone), ZAVI_OK);
    }
}

ZAVI_RESULT ZAVI_CALL heldRead(void *, void *, unsigned int, unsigned int *, void *) { return ZAVI_ERR_FILE_EOF; }
ZAVI_RESULT ZAVI_CALL heldSeek(void *, unsigned int, void *) { return ZAVI_OK; }

TEST_F(NonBlockingTest, ReleasingAQueuedSoundTakesItOutUnopened)
{
    gOpenMayFinish = false;
    gOpenStarted = false;
    ZAVI_CREATESOUNDEXINFO held;
    std::memset(&held, 0, sizeof(held));
    held.cbsize = sizeof(held);
    held.useropen = heldOpen;
    held.userclose = heldClose;
    held.userread = heldRead;
    held.userseek = heldSeek;
    held.nonblockthreadid = 1;
    held.nonblockcallback = onOpened;
    ZAVI_SOUND *busy = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, "held.wav", ZAVI_NONBLOCKING, &held, &busy), ZAVI_OK);
    while (!gOpenStarted.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread is inside the first open: the second waits behind it and goes unopened, while
    // a third, queued after it, is still served.
    std::atomic<int> answers[3] = {};
    ZAVI_CREATESOUNDEXINFO queued = held;
    queued.useropen = nullptr;
    queued.userdata = &answers[1];
    ZAVI_SOUND *waiting = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, "queued.wav", ZAVI_NONBLOCKING, &queued, &waiting), ZAVI_OK);
    queued.userdata = &answers[2];
    ZAVI_SOUND *last = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, "last.wav", ZAVI_NONBLOCKING, &queued, &last), ZAVI_OK);
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_READY;
    ZAVI_Sound_GetOpenState(waiting, &state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, ZAVI_OPENSTATE_LOADING);
    EXPECT_EQ(ZAVI_Sound_Release(waiting), ZAVI_OK);

    gOpenMayFinish = true;
    for (int i = 0; i < 5000 && answers[2].load() == 0; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The queue is served in order: had the released sound stayed, it would have been answered first.
    EXPECT_EQ(answers[2].load(), 1);
    EXPECT_EQ(answers[1].load(), 0);
    EXPECT_EQ(seen.calls.load(), 2);
    EXPECT_EQ(ZAVI_Sound_Release(busy), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(last), ZAVI_OK);
}

TEST_F(NonBlockingTest, BadThreadIndexMakesNoSound)
{
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.nonblockthreadid = 5;
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, "x.wav", ZAVI_NONBLOCKING, &info, &sound), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(NonBlockingTest, ManyOpensFromSeveralThreadsAllAnswer)
{
    // Threads race to make the background threads and queue on them; each sound is answered once
    // and can be released whether or not its open has run yet.
    const std::string missing = (folder / "none.wav").string();
    constexpr int kCallers = 4;
    constexpr int kEach = 8;
    std::atomic<int> failures{0};
    std::thread callers[kCallers];
    for (int t = 0; t < kCallers; t++)
    {
        callers[t] = std::thread([&, t] {
            for (int i = 0; i < kEach; i++)
            {
                ZAVI_CREATESOUNDEXINFO info;
                std::memset(&info, 0, sizeof(info));
                info.cbsize = sizeof(info);
                info.nonblockthreadid = (t + i) % 5;
                ZAVI_SOUND *sound = nullptr;
                if (ZAVI_System_CreateSound(system, missing.c_str(), ZAVI_NONBLOCKING, &info, &sound) != ZAVI_OK ||
                    ZAVI_Sound_Release(sound) != ZAVI_OK)
                {
                    failures++;
                }
            }
        });
    }
    for (std::thread &caller : callers)
    {
        caller.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

// The host polls the state, with every figure, while the thread opens the sound: the thread's
// half-built codec and file are not read until the state says the open is done.
TEST_F(NonBlockingTest, PollingTheStateDuringTheOpenIsSafe)
{
    const std::string wav = (folder / "poll.wav").string();
    if (std::system(("sox -n -r 22050 -b 16 -c 2 \"" + wav + "\" synth 0.5 sine 500 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "sox is not installed";
    }
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.nonblockcallback = onOpened;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, wav.c_str(), ZAVI_NONBLOCKING | ZAVI_CREATESTREAM, &info, &sound),
              ZAVI_OK);
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
    // Bounded by time as awaitCallback is, not by a count of polls, which a busy machine outruns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state != ZAVI_OPENSTATE_READY && state != ZAVI_OPENSTATE_ERROR &&
           std::chrono::steady_clock::now() < deadline)
    {
        unsigned int percent = 0;
        ZAVI_BOOL starving = 0;
        ZAVI_BOOL busy = 0;
        ZAVI_Sound_GetOpenState(sound, &state, &percent, &starving, &busy);
        EXPECT_LE(percent, 100u);
        std::this_thread::yield();
    }
    EXPECT_EQ(state, ZAVI_OPENSTATE_READY);
    awaitCallback();
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// One thread seeks a playing non-blocking stream's channel, which hands each seek to the
// non-blocking thread, while another reads and seeks the stream's data and the mix and refills
// go on: a host read either runs or is refused as not ready, never while the refill or a seek
// moves the codec (a ThreadSanitizer build reports any overlap).
TEST_F(NonBlockingTest, ReadingAStreamWhileItsChannelSeeksIsSafe)
{
    const std::string wav = (folder / "seek.wav").string();
    if (std::system(("sox -n -r 22050 -b 16 -c 2 \"" + wav + "\" synth 3 sine 500 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "sox is not installed";
    }
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, wav.c_str(), ZAVI_NONBLOCKING | ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL,
                                      nullptr, &sound),
              ZAVI_OK);
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state != ZAVI_OPENSTATE_READY && std::chrono::steady_clock::now() < deadline)
    {
        ZAVI_Sound_GetOpenState(sound, &state, nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(state, ZAVI_OPENSTATE_READY);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, false, &channel), ZAVI_OK);

    auto allowed = [](ZAVI_RESULT r) { return r == ZAVI_OK || r == ZAVI_ERR_NOT_READY || r == ZAVI_ERR_FILE_EOF; };
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> seeks{0};
    std::atomic<int> readsRun{0};
    std::thread seeker([&] {
        for (unsigned int i = 0; i < 200; i++)
        {
            const ZAVI_RESULT r = ZAVI_Channel_SetPosition(channel, i * 997 % 60000, ZAVI_TIMEUNIT_PCM);
            unexpected += allowed(r) ? 0 : 1;
            seeks += r == ZAVI_OK ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        done = true;
    });
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        for (unsigned int i = 0; !done.load(); i++)
        {
            unsigned int got = 0;
            const ZAVI_RESULT r = ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &got);
            unexpected += allowed(r) ? 0 : 1;
            readsRun += r == ZAVI_OK ? 1 : 0;
            unexpected += allowed(ZAVI_Sound_SeekData(sound, i * 331 % 60000)) ? 0 : 1;
        }
    });
    while (!done.load())
    {
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seeker.join();
    reader.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Neither side shuts the other out for good: on a loaded machine every read may meet a queued
    // seek, but once the seeks end the stream thread serves the last one and reads run again.
    EXPECT_GT(seeks.load(), 0);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readsRun.load() == 0 && std::chrono::steady_clock::now() < settle)
    {
        std::vector<uint8_t> buffer(4096);
        unsigned int got = 0;
        readsRun += ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &got) == ZAVI_OK ? 1 : 0;
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(readsRun.load(), 0);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}
