// Channels played, changed, stopped and released from several host threads and from their own
// end callbacks while the mixer, the stream thread and a background load run: run under the
// thread and address sanitizers, this shows the locking; here it checks that every call answers
// with a result, never a crash, and that the system ends with nothing playing.
#include "zavi.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
// At this rate the 4800 frames of the tone last a tenth of a second, so a sound that does not loop
// can reach its own end while the players are still at work.
constexpr int kRate = 48000;
constexpr uint32_t kFrames = 4800;
constexpr int kThreads = 3;
constexpr int kRounds = 60;

// Builds a mono 16-bit PCM WAV in memory and writes it in one go. The fields are put together byte
// by byte, low byte first, so the file does not depend on the byte order of the host.
void writeTone(const std::string &path)
{
    std::vector<uint8_t> bytes;
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts all that follows this field: 4 bytes of form type, 24 of the format
    // chunk, 8 of the data header and 9600 of samples, 9636 in all.
    put32(36 + kFrames * 2);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put32(kFrames * 2);
    for (uint32_t n = 0; n < kFrames; n++)
    {
        // A sawtooth with a period of 100 frames, from -15000 up to 99 * 300 - 15000 = 14700. The
        // subtraction wraps in unsigned arithmetic, and the cast to int16_t brings the negative
        // values back.
        put16(uint16_t(int16_t((n % 100) * 300 - 15000)));
    }
    zavi_test::writeFile(path, bytes);
}

// The callback is a plain function that captures nothing, so what it needs is static. The two
// pointers are set before any thread of the test starts and stay as they are; only the atomics
// change while the threads run.
struct Shared
{
    static inline ZAVI_SYSTEM *system = nullptr;
    static inline ZAVI_SOUND *sample = nullptr;
    static inline std::atomic<int> replays{0};
    static inline std::atomic<bool> replaying{true};
    // Every fourth end plays the sample again from inside the callback.
    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_CHANNELCONTROL *control, ZAVI_CHANNELCONTROL_TYPE,
                                          ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
    {
        // The order of the tests matters: only ends that come while replaying is set are counted.
        // fetch_add gives the count before the addition, so ends 0, 4, 8 and so on replay.
        if (type == ZAVI_CHANNELCONTROL_CALLBACK_END && replaying.load() && replays.fetch_add(1) % 4 == 0)
        {
            ZAVI_CHANNEL *again = nullptr;
            ZAVI_System_PlaySound(system, sample, nullptr, false, &again);
            if (again)
            {
                // The sample was created with ZAVI_LOOP_NORMAL, so the replay is given a loop
                // count of its own.
                ZAVI_Channel_SetLoopCount(again, 0);
            }
        }
        (void)control;
        return ZAVI_OK;
    }
};
} // namespace

TEST(ChannelThreads, PlayStopAndReleaseFromSeveralThreadsAndFromCallbacks)
{
    const std::filesystem::path dir = zavi_test::workDir("channel_threads");
    const std::string input = (dir / "tone.wav").string();
    writeTone(input);

    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    Shared::system = system;

    ZAVI_SOUND *sample = nullptr;
    ZAVI_SOUND *stream = nullptr;
    ZAVI_SOUND *background = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, input.c_str(), ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, nullptr, &sample),
              ZAVI_OK);
    ASSERT_EQ(ZAVI_System_CreateSound(system, input.c_str(), ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, nullptr, &stream),
              ZAVI_OK);
    ASSERT_EQ(
        ZAVI_System_CreateSound(system, input.c_str(), ZAVI_CREATESAMPLE | ZAVI_NONBLOCKING, nullptr, &background),
        ZAVI_OK);
    Shared::sample = sample;

    std::atomic<bool> running{true};
    // The check runs on the updater and on all players, so it only counts, atomically; the test
    // judges the total after the joins.
    std::atomic<int> unexpected{0};
    // Results a racing call may give: the channel was stopped, reused or stolen meanwhile, or
    // the background sound is not ready yet.
    auto check = [&](ZAVI_RESULT result) {
        if (result != ZAVI_OK && result != ZAVI_ERR_BAD_HANDLE && result != ZAVI_ERR_CHANNEL_REUSED &&
            result != ZAVI_ERR_NOT_READY && result != ZAVI_ERR_CHANNEL_ALLOCATION)
        {
            unexpected++;
        }
    };
    std::thread updater([&] {
        while (running.load())
        {
            check(ZAVI_System_Update(system));
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> players;
    for (int t = 0; t < kThreads; t++)
    {
        players.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++)
            {
                // The threads are one step apart: in round 0 they take stream, sample and
                // background, in round 1 sample, background and stream.
                ZAVI_SOUND *sound = (round + t) % 3 == 0 ? stream : ((round + t) % 3 == 1 ? sample : background);
                ZAVI_CHANNEL *channel = nullptr;
                check(ZAVI_System_PlaySound(system, sound, nullptr, false, &channel));
                if (!channel)
                {
                    continue;
                }
                check(ZAVI_Channel_SetCallback(channel, Shared::callback));
                check(ZAVI_Channel_SetVolume(channel, 0.5f));
                check(ZAVI_Channel_SetPosition(channel, uint32_t(round * 37) % kFrames, ZAVI_TIMEUNIT_PCM));
                check(ZAVI_Channel_SetFrequency(channel, float(kRate) * 1.5f));
                // Odd rounds leave their channel playing, for later plays, the release of the
                // stream or the final stop to deal with.
                if (round % 2 == 0)
                {
                    check(ZAVI_Channel_Stop(channel));
                }
                std::this_thread::yield();
            }
        });
    }
    // The players must be done before the stream is released, as they would go on using its
    // pointer. The updater still runs, so the release meets a live update.
    for (std::thread &player : players)
    {
        player.join();
    }
    // A sound released while channels play it stops them first.
    EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
    Shared::replaying = false;
    running = false;
    // Replaying was turned off first, since an end callback during the final stop could otherwise
    // start a new channel and spoil the count of zero.
    updater.join();
    EXPECT_EQ(unexpected.load(), 0);

    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(system, &master), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_Stop(master), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    int playing = -1;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(system, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(background), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    std::filesystem::remove_all(dir);
}
