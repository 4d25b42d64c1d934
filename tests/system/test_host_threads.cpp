// Host threads editing one system's graph through the C interface while its mixer thread mixes
// on the real-time no-sound output: units are made, connected, changed and released from several
// threads, and the update frees what the mixer handed back. Run under the sanitizers, this shows
// the locks and the command queue keeping the threads apart.
#include "system/zavi_systemi.h"

#include "channel/zavi_channelgroupi.h"
#include "dsp/zavi_dspi.h"
#include "mod_writer.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
ZAVI_RESULT ZAVI_CALL halfProcess(ZAVI_DSP_STATE *, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        out->bufferchannels[0] = 1;
        out->speakermode = ZAVI_SPEAKERMODE_MONO;
        return ZAVI_OK;
    }
    for (unsigned i = 0; i < length; i++)
    {
        out->buffers[0][i] = 0.5f;
    }
    (void)in;
    return ZAVI_OK;
}

// The same output after a pause, so that the mixer spends most of a block in the units after it.
ZAVI_RESULT ZAVI_CALL slowHalfProcess(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL idle, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_PERFORM)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return halfProcess(state, length, in, out, idle, op);
}

ZAVI_DSP_DESCRIPTION halfDescription(ZAVI_DSP_PROCESS_CALLBACK process = halfProcess)
{
    ZAVI_DSP_DESCRIPTION description{};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::strcpy(description.name, "half");
    description.numoutputbuffers = 1;
    description.process = process;
    return description;
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> gBlocksMixed{0};
std::atomic<int64_t> gLastBlockNs{0};
std::atomic<int64_t> gLongestGapNs{0};
ZAVI_RESULT ZAVI_CALL countBlock(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE, void *, void *, void *)
{
    gBlocksMixed++;
    const int64_t now = nowNs();
    gLongestGapNs = std::max(gLongestGapNs.load(), now - gLastBlockNs.exchange(now));
    return ZAVI_OK;
}

// A system whose mixer thread mixes on the real-time no-sound output in blocks of 64 frames, and
// its master group's head; each test releases the system itself.
class HostThreads : public ::testing::Test
{
protected:
    void SetUp() override { start(nullptr, 0, 64); }

    // The system, with a callback that the mixer thread may call from its start.
    void start(ZAVI_SYSTEM_CALLBACK callback, ZAVI_SYSTEM_CALLBACK_TYPE types, unsigned int blockLength)
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(system, blockLength, 2), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetCallback(system, callback, types), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 4, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        SystemI *internal = nullptr;
        ASSERT_EQ(SystemI::validate(system, &internal, nullptr), ZAVI_OK);
        head = internal->mMasterChannelGroup->mDSPHead->handle();
    }

    // A unit with an input buffer, active as an input of the head, fed by an active slow unit.
    void makeFedUnit(ZAVI_DSP **unit, ZAVI_DSP **slow)
    {
        ZAVI_DSP_DESCRIPTION description = halfDescription();
        description.numinputbuffers = 1;
        const ZAVI_DSP_DESCRIPTION slowDescription = halfDescription(slowHalfProcess);
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, unit), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &slowDescription, slow), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_AddInput(head, *unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_AddInput(*unit, *slow, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_SetActive(*unit, 1), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_SetActive(*slow, 1), ZAVI_OK);
    }

    // The share of the blocks due that the mixer thread mixes while host threads run body over
    // and over for a second, and the longest time between two of its blocks, in milliseconds.
    template <class Body>
    std::pair<double, double> mixedWhileHostsCall(int threads, unsigned int blockLength, Body body)
    {
        EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
        // The count is told from the mixer thread: its callback is set before that thread starts.
        start(countBlock, ZAVI_CALLBACK_AFTER_MIX, blockLength);
        int rate = 0;
        EXPECT_EQ(ZAVI_System_GetSoftwareFormat(system, &rate, nullptr, nullptr), ZAVI_OK);
        std::atomic<bool> stop{false};
        std::vector<std::thread> hosts;
        const int before = gBlocksMixed.load();
        gLongestGapNs = 0;
        gLastBlockNs = nowNs();
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < threads; i++)
        {
            hosts.emplace_back([&] {
                while (!stop.load())
                {
                    body();
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        for (std::thread &host : hosts)
        {
            host.join();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double due = seconds * rate / blockLength;
        return {double(gBlocksMixed.load() - before) / due, double(gLongestGapNs.load()) / 1e6};
    }

    ZAVI_SYSTEM *system = nullptr;
    ZAVI_DSP *head = nullptr;
};
} // namespace

TEST_F(HostThreads, EditAndReleaseUnitsWhileTheMixerThreadRuns)
{
    const ZAVI_DSP_DESCRIPTION description = halfDescription();

    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    auto check = [&](ZAVI_RESULT result) {
        if (result != ZAVI_OK)
        {
            failures++;
        }
    };
    auto host = [&](int seed) {
        ZAVI_DSP *previous = nullptr;
        for (int i = 0; i < kRounds; i++)
        {
            ZAVI_DSP *unit = nullptr;
            ZAVI_DSPCONNECTION *connection = nullptr;
            check(ZAVI_System_CreateDSP(system, &description, &unit));
            check(ZAVI_DSP_AddInput(head, unit, &connection, ZAVI_DSPCONNECTION_TYPE_STANDARD));
            check(ZAVI_DSP_SetActive(unit, 1));
            check(ZAVI_DSPConnection_SetMix(connection, float(i % 4) * 0.25f));
            check(ZAVI_DSP_SetWetDryMix(unit, 1.0f, float(seed) * 0.1f, 0.0f));
            // Each thread keeps one unit a round longer, so that releases meet live inputs.
            if (previous)
            {
                check(ZAVI_DSP_Release(previous));
            }
            previous = unit;
        }
        check(ZAVI_DSP_Release(previous));
    };
    std::vector<std::thread> threads;
    for (int seed = 1; seed <= 3; seed++)
    {
        threads.emplace_back(host, seed);
    }
    std::atomic<bool> done{false};
    std::thread updater([&] {
        while (!done.load())
        {
            check(ZAVI_System_Update(system));
        }
    });
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    done = true;
    updater.join();

    EXPECT_EQ(failures.load(), 0);
    int inputs = -1;
    ASSERT_EQ(ZAVI_DSP_GetNumInputs(head, &inputs), ZAVI_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// A host plays a unit that the mixer already runs as an input of the master group, over and
// over: each play sets the unit's channel format while the mixer reads it block by block, after
// the slow unit that feeds it.
TEST_F(HostThreads, PlayingAUnitThatTheMixerRunsSetsItsFormatSafely)
{
    ZAVI_DSP *unit = nullptr;
    ZAVI_DSP *slow = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeFedUnit(&unit, &slow));

    int failures = 0;
    for (int i = 0; i < 200; i++)
    {
        ZAVI_CHANNEL *channel = nullptr;
        failures += ZAVI_System_PlayDSP(system, unit, nullptr, 0, &channel) == ZAVI_OK ? 0 : 1;
        failures += ZAVI_Channel_Stop(channel) == ZAVI_OK ? 0 : 1;
        failures += ZAVI_System_Update(system) == ZAVI_OK ? 0 : 1;
        // The play set it inactive: active again, the mixer runs it as the master group's input.
        failures += ZAVI_DSP_SetActive(unit, 1) == ZAVI_OK ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(failures, 0);
    int channels = 0;
    ASSERT_EQ(ZAVI_DSP_GetChannelFormat(unit, nullptr, &channels, nullptr), ZAVI_OK);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(ZAVI_DSP_Release(slow), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// A host changes the loop, loop count and mode of a sample that plays, while the mixer reads the
// sample's length, width and format at every block.
TEST_F(HostThreads, ChangingAPlayingSamplesLoopLeavesWhatTheMixerReads)
{
    std::vector<int16_t> pcm(8000);
    for (size_t i = 0; i < pcm.size(); i++)
    {
        pcm[i] = int16_t((i % 100) * 300);
    }
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.length = unsigned(pcm.size() * sizeof(int16_t));
    info.numchannels = 1;
    info.defaultfrequency = 22050;
    info.format = ZAVI_SOUND_FORMAT_PCM16;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(pcm.data()),
                                      ZAVI_OPENMEMORY | ZAVI_OPENRAW | ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, &info,
                                      &sound),
              ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, 0, &channel), ZAVI_OK);

    int failures = 0;
    for (unsigned int i = 0; i < 200; i++)
    {
        const unsigned int start = i * 37 % 4000;
        failures +=
            ZAVI_Sound_SetLoopPoints(sound, start, ZAVI_TIMEUNIT_PCM, start + 2000, ZAVI_TIMEUNIT_PCM) == ZAVI_OK ? 0
                                                                                                                  : 1;
        failures += ZAVI_Sound_SetLoopCount(sound, int(i % 3) - 1) == ZAVI_OK ? 0 : 1;
        failures += ZAVI_Sound_SetMode(sound, i % 2 ? ZAVI_LOOP_BIDI : ZAVI_LOOP_NORMAL) == ZAVI_OK ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    EXPECT_EQ(failures, 0);
    ZAVI_BOOL playing = 0;
    EXPECT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// A host sweeps every built-in unit's float, int and bool parameters across their ranges while the
// mixer runs the unit on a source's output: the mixer loads what the host stores whole, and what a
// setter derives it derives on the mixer or with the mixer kept out. A unit may refuse a value (the
// analyser a size that is not a power of two, the return its ID), but nothing else goes wrong.
TEST_F(HostThreads, SweepingEveryBuiltInUnitsParametersWhileItRuns)
{
    const ZAVI_DSP_DESCRIPTION description = halfDescription();
    for (int type = ZAVI_DSP_TYPE_MIXER; type < ZAVI_DSP_TYPE_MAX; type++)
    {
        SCOPED_TRACE(type);
        ZAVI_DSP *unit = nullptr;
        ZAVI_DSP *source = nullptr;
        ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE(type), &unit), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_AddInput(head, unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_SetActive(unit, 1), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &source), ZAVI_OK);
        if (type != ZAVI_DSP_TYPE_OSCILLATOR) // the one unit that takes no input
        {
            ASSERT_EQ(ZAVI_DSP_AddInput(unit, source, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        }
        ASSERT_EQ(ZAVI_DSP_SetActive(source, 1), ZAVI_OK);
        int count = 0;
        ASSERT_EQ(ZAVI_DSP_GetNumParameters(unit, &count), ZAVI_OK);
        int failures = 0;
        // Each parameter in turn, at seven points of a float's range, three of an int's, both bools.
        for (int i = 0; i < 60 && count > 0; i++)
        {
            const int index = i % count;
            ZAVI_DSP_PARAMETER_DESC *desc = nullptr;
            ASSERT_EQ(ZAVI_DSP_GetParameterInfo(unit, index, &desc), ZAVI_OK);
            ZAVI_RESULT result = ZAVI_OK;
            if (desc->type == ZAVI_DSP_PARAMETER_TYPE_FLOAT)
            {
                const ZAVI_DSP_PARAMETER_DESC_FLOAT &range = desc->u.floatdesc;
                result =
                    ZAVI_DSP_SetParameterFloat(unit, index, range.min + float(i % 7) / 6.0f * (range.max - range.min));
            }
            else if (desc->type == ZAVI_DSP_PARAMETER_TYPE_INT)
            {
                const ZAVI_DSP_PARAMETER_DESC_INT &range = desc->u.intdesc;
                result = ZAVI_DSP_SetParameterInt(unit, index, range.min + (i % 3) * (range.max - range.min) / 2);
            }
            else if (desc->type == ZAVI_DSP_PARAMETER_TYPE_BOOL)
            {
                result = ZAVI_DSP_SetParameterBool(unit, index, (i / count) % 2);
            }
            const bool refused = result == ZAVI_ERR_BAD_PARAMETER || result == ZAVI_ERR_NOT_SUPPORTED;
            failures += result == ZAVI_OK || refused ? 0 : 1;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(ZAVI_DSP_Release(source), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_DisconnectAll(unit, 1, 1), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// One thread reads a channel's clocks while another puts units at either end of its chain, takes
// them out, releases them and lets the update free them: a clock is never read from a unit that
// is being freed.
TEST_F(HostThreads, ReadingAChannelsClockWhileItsChainEndsComeAndGo)
{
    const ZAVI_DSP_DESCRIPTION description = halfDescription();
    ZAVI_DSP *voice = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &voice), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(system, voice, nullptr, 0, &channel), ZAVI_OK);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!done.load())
        {
            unsigned long long clock = 0;
            unsigned long long parent = 0;
            failures += ZAVI_Channel_GetDSPClock(channel, &clock, &parent) == ZAVI_OK ? 0 : 1;
        }
    });
    for (int i = 0; i < 100; i++)
    {
        ZAVI_DSP *end = nullptr;
        failures += ZAVI_System_CreateDSP(system, &description, &end) == ZAVI_OK ? 0 : 1;
        int units = 0;
        failures += ZAVI_Channel_GetNumDSPs(channel, &units) == ZAVI_OK ? 0 : 1;
        failures += ZAVI_Channel_AddDSP(channel, i % 2 ? ZAVI_CHANNELCONTROL_DSP_HEAD : units, end) == ZAVI_OK ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(400));
        failures += ZAVI_Channel_RemoveDSP(channel, end) == ZAVI_OK ? 0 : 1;
        failures += ZAVI_DSP_Release(end) == ZAVI_OK ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(400));
        failures += ZAVI_System_Update(system) == ZAVI_OK ? 0 : 1;
    }
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(voice), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// A host asks for the output format of a unit that the mixer runs while its inputs come and go,
// which the mixer counts as it drains the edits.
TEST_F(HostThreads, AskingARunningUnitsOutputFormatWhileItsInputsChange)
{
    ZAVI_DSP *unit = nullptr;
    ZAVI_DSP *input = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeFedUnit(&unit, &input));
    int failures = 0;
    for (int i = 0; i < 200; i++)
    {
        failures += ZAVI_DSP_DisconnectFrom(unit, input, nullptr) == ZAVI_OK ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        int channels = 0;
        failures += ZAVI_DSP_GetOutputChannelFormat(unit, 0, 0, ZAVI_SPEAKERMODE_DEFAULT, nullptr, &channels,
                                                    nullptr) == ZAVI_OK
                        ? 0
                        : 1;
        failures += channels == 1 ? 0 : 1;
        failures += ZAVI_DSP_AddInput(unit, input, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD) == ZAVI_OK ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ZAVI_DSP_Release(input), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// Four host threads hold the DSP lock back to back, each for 0.4 ms at a time, as a game
// that reads the graph under it from several threads would: the mixer, which takes the same lock
// for each block, still mixes at least 90 % of the blocks due (256 frames at 48000 Hz, 187.5 a
// second).
TEST_F(HostThreads, HostsHoldingTheDSPLockBackToBackLeaveTheMixerItsBlocks)
{
    const auto [mixed, longestGapMs] = mixedWhileHostsCall(4, 256, [&] {
        ZAVI_System_LockDSP(system);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(400);
        while (std::chrono::steady_clock::now() < until)
        {}
        ZAVI_System_UnlockDSP(system);
    });
    EXPECT_GE(mixed, 0.9) << "longest wait " << longestGapMs << " ms";
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// Three host threads load a song as a sample over and over, which renders the whole song through
// its own graph a block at a time under the sources lock that the mixer takes for every block:
// the mixer still mixes at least 90 % of the blocks due.
TEST_F(HostThreads, HostsRenderingSongsIntoSamplesLeaveTheMixerItsBlocks)
{
    zavi_test::ModFile mod;
    mod.samples.push_back({zavi_test::sawSample(), 0, 64, 0, 32});
    for (int c = 0; c < 4; c++)
    {
        mod.set(0, c * 2, c, {428, 1, 0, 0});
    }
    // A break at the eighth row ends the song there, a second long.
    mod.set(0, 7, 0, {0, 0, 0xD, 0});
    const std::vector<uint8_t> song = mod.bytes();
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.length = unsigned(song.size());
    std::atomic<int> failures{0};
    const auto [mixed, longestGapMs] = mixedWhileHostsCall(3, 256, [&] {
        ZAVI_SOUND *sound = nullptr;
        failures += ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(song.data()),
                                            ZAVI_OPENMEMORY | ZAVI_CREATESAMPLE, &info, &sound) == ZAVI_OK
                        ? 0
                        : 1;
        failures += ZAVI_Sound_Release(sound) == ZAVI_OK ? 0 : 1;
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(mixed, 0.9) << "longest wait " << longestGapMs << " ms";
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}
