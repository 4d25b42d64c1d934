// Outputs as a host sees them: a system mixing into each WAV-writer format one block per update,
// the real-time no-sound output mixing on its own thread, and output switches that keep the
// running output when the new one does not exist.
#include "zavi.h"
#include "zavi_output.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Collects what the command writes to its standard output. The result is empty when the pipe
// cannot be opened and also when the command prints nothing there, as when the shell does not find
// the program and complains on standard error. Callers use that emptiness as the sign that a tool
// is absent.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 256> chunk;
        // A count of zero, at the end of the output or on an error, ends the loop. A short last
        // chunk is appended by its count, not by the size of the array.
        while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        {
            out.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    return out;
}

// Assembles a little-endian value byte by byte, so it works at unaligned offsets and on any host
// byte order: 44 AC 00 00 reads as 44100. Each byte is widened before its shift, which keeps the
// top byte out of the sign bit of an int. Callers must have checked that at + 4 does not pass the
// end.
uint32_t le32(const std::vector<uint8_t> &bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Empties the directory before handing it out, so a file left by an earlier run cannot pass for
// the result of this one. Calling it again with the same name deletes what the first call's user
// wrote.
std::filesystem::path workDir(const char *name)
{
    std::filesystem::path dir = zavi_test::workDir("output_api") / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// One sample format of the WAV writer: the driver index that selects it, the codec name ffprobe
// gives it, and the sample size from which the expected block and frame counts are worked out.
struct Driver
{
    int index;
    const char *codec;
    int bytesPerSample;
};
} // namespace

class WavWriterOutput : public ::testing::TestWithParam<Driver>
{};

TEST_P(WavWriterOutput, WritesWhatTheSystemMixesInEachFormat)
{
    const Driver &driver = GetParam();
    const std::string file = (workDir("wavwriter") / ("driver" + std::to_string(driver.index) + ".wav")).string();
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    // Output, driver and software format are all chosen before init, which opens the writer with
    // them. The file path travels as init's extra driver data.
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetDriver(system, driver.index), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareFormat(system, 44100, ZAVI_SPEAKERMODE_5POINT1, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, const_cast<char *>(file.c_str())), ZAVI_OK);
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    }
    // The file is read only after the release, when the writer has finished with it and the sizes
    // in its header can be compared with its length.
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);

    const std::vector<uint8_t> bytes = zavi_test::readFile(file);
    // 68 bytes are 12 for the RIFF header, 8 + 40 for the extensible format chunk and 8 for the
    // data chunk's own header. The assertion also covers the read of the data size at offset 64.
    ASSERT_GE(bytes.size(), 68u);
    // Six channels: the extensible header, whose data chunk says how much followed it.
    const uint32_t dataBytes = le32(bytes, 64);
    EXPECT_EQ(bytes.size(), 68u + dataBytes);
    // A block is 512 frames of six channels: 6144 bytes with 16-bit samples, 9216 with 24-bit
    // ones.
    const uint32_t blockBytes = 512u * 6u * uint32_t(driver.bytesPerSample);
    EXPECT_EQ(dataBytes % blockBytes, 0u);
    // Four updates must leave at least four blocks; more are accepted, but no part of one.
    EXPECT_GE(dataBytes / blockBytes, 4u);
    // Nothing plays: every sample is silence (0x80 for the unsigned 8-bit samples).
    const uint8_t silence = driver.index == 1 ? 0x80 : 0x00;
    for (size_t i = 68; i < bytes.size(); i++)
    {
        ASSERT_EQ(bytes[i], silence) << "byte " << i;
    }

    if (run("ffprobe -version").empty())
    {
        GTEST_SKIP() << "ffprobe cannot be run here";
    }
    const std::string probe =
        run("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,duration_ts -of default=nw=1 '" +
            file + "'");
    EXPECT_NE(probe.find("codec_name=" + std::string(driver.codec)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=6"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    // The duration is expected in sample frames, so the data size is divided by the bytes of one
    // six-channel frame: 24576 bytes of 16-bit samples are 2048 frames, which is four blocks.
    EXPECT_NE(probe.find("duration_ts=" + std::to_string(dataBytes / (6 * driver.bytesPerSample))), std::string::npos)
        << probe;
}

INSTANTIATE_TEST_SUITE_P(AllDrivers, WavWriterOutput,
                         ::testing::Values(Driver{0, "pcm_s16le", 2}, Driver{1, "pcm_u8", 1}, Driver{2, "pcm_s24le", 3},
                                           Driver{3, "pcm_s32le", 4}, Driver{4, "pcm_f32le", 4}));

namespace
{
// Counts the blocks the mixer thread finishes and wakes the test when enough have been mixed.
struct MixCounter
{
    std::mutex mutex;
    std::condition_variable done;
    int blocks = 0;

    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type, void *, void *,
                                          void *user)
    {
        (void)system;
        // The user pointer is the system's user data, so a test has to set that to its counter
        // before blocks can be mixed.
        MixCounter *self = static_cast<MixCounter *>(user);
        if (type == ZAVI_CALLBACK_AFTER_MIX)
        {
            // The count is changed under the mutex that the waiting test holds while it evaluates
            // its condition; without it a wake-up could fall between that check and the wait and
            // be lost.
            std::lock_guard<std::mutex> guard(self->mutex);
            self->blocks++;
            self->done.notify_all();
        }
        return ZAVI_OK;
    }
};
} // namespace

TEST(NoSoundOutput, MixesInRealTimeOnTheMixerThread)
{
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND), ZAVI_OK);
    // The callback writes to this stack object from the mixer thread, so it has to live until the
    // system is released.
    MixCounter counter;
    ASSERT_EQ(ZAVI_System_SetUserData(system, &counter), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetCallback(system, MixCounter::callback, ZAVI_CALLBACK_AFTER_MIX), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(ZAVI_System_GetOutput(system, &type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_OUTPUTTYPE_NOSOUND);
    {
        std::unique_lock<std::mutex> lock(counter.mutex);
        // The condition is tested before waiting, so blocks mixed before this point count too. Ten
        // seconds is only the limit for a failing run. The lock is given up before the release
        // below, so a callback still in progress can take it and finish.
        EXPECT_TRUE(counter.done.wait_for(lock, std::chrono::seconds(10), [&] { return counter.blocks >= 3; }));
    }
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

// The real-time writer paces itself like the no-sound output, on the mixer thread, and what it
// wrote by release is a complete file of whole blocks, at least those the host saw mixed.
TEST(WavWriterOutputRealTime, WritesEveryMixedBlockOnTheMixerThread)
{
    const std::string file = (workDir("wavwriter_rt") / "rt.wav").string();
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_WAVWRITER), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareFormat(system, 48000, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
    MixCounter counter;
    ASSERT_EQ(ZAVI_System_SetUserData(system, &counter), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetCallback(system, MixCounter::callback, ZAVI_CALLBACK_AFTER_MIX), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, const_cast<char *>(file.c_str())), ZAVI_OK);
    int mixed = 0;
    {
        std::unique_lock<std::mutex> lock(counter.mutex);
        EXPECT_TRUE(counter.done.wait_for(lock, std::chrono::seconds(10), [&] { return counter.blocks >= 4; }));
        // Copied while the lock is held. The mixer may go on until the release, so this is a lower
        // bound for the blocks in the file.
        mixed = counter.blocks;
    }
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);

    const std::vector<uint8_t> bytes = zavi_test::readFile(file);
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // A RIFF size leaves out the 8 bytes of the tag and of the size field itself.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    // The data chunk follows the format chunk, whatever size the writer gave that.
    const size_t data = 20 + le32(bytes, 16);
    // The data header starts at 12 + 8 + the format chunk's size: offset 36 for a 16-byte chunk,
    // 60 for a 40-byte one. Its 8 bytes must lie within the file before they are read.
    ASSERT_LE(data + 8, bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + long(data), bytes.begin() + long(data) + 4), "data");
    const uint32_t dataBytes = le32(bytes, data + 4);
    EXPECT_EQ(bytes.size(), data + 8 + dataBytes);
    // 512 frames of two channels at two bytes each: 2048 bytes.
    const uint32_t blockBytes = 512u * 2u * 2u;
    EXPECT_EQ(dataBytes % blockBytes, 0u);
    EXPECT_GE(dataBytes / blockBytes, uint32_t(mixed));
}

TEST(OutputSwitch, AnOutputThatIsNotThereKeepsTheRunningOne)
{
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    // The same type again changes nothing; a type that no registered output has is refused.
    EXPECT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    // The refusal must leave no trace: the type read back is still the old one and the next update
    // still succeeds.
    EXPECT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_USER), ZAVI_ERR_PLUGIN_NOT_AVAILABLE);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(ZAVI_System_GetOutput(system, &type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_OUTPUTTYPE_NOSOUND_NRT);
    EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    // A switch while running stops the old output and starts the new one.
    const std::string file = (workDir("switch") / "out.wav").string();
    EXPECT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_GetOutput(system, &type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_OUTPUTTYPE_WAVWRITER_NRT);
    EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    // Init was given no file name, so this relative name in the working directory is cleared away.
    // Removing a file that does not exist is no error.
    std::filesystem::remove("zavioutput.wav");
}

namespace
{
// A host's buffered output: its feeder drains the engine's ring a block at a time.
struct Feeder
{
    // The output's callbacks are plain functions, so their counters are static, and atomic because
    // the test and the feeder can touch them from different threads. Static values outlast a test,
    // which therefore sets what it depends on before it starts.
    static inline std::atomic<int> reads{0};
    static inline std::atomic<int> failures{0};
    static inline std::atomic<int> additional{0};

    static ZAVI_RESULT ZAVI_CALL init(ZAVI_OUTPUT_STATE *, int, ZAVI_INITFLAGS, int *, ZAVI_SPEAKERMODE *speakerMode,
                                      int *channels, ZAVI_SOUND_FORMAT *format, int, int *, int *additionalBlocks,
                                      void *)
    {
        *speakerMode = ZAVI_SPEAKERMODE_STEREO;
        *channels = 2;
        *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        *additionalBlocks = additional;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL mixer(ZAVI_OUTPUT_STATE *state)
    {
        // Holds 512 interleaved frames of stereo float, exactly the format that init announces.
        // Changing the channels, the sample format or the frame count there or in the read means
        // changing this size too.
        std::array<float, 512 * 2> block;
        if (state->readfrommixer(state, block.data(), 512) != ZAVI_OK)
        {
            failures++;
        }
        reads++;
        // Keeps a feeder whose read returns at once from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ZAVI_OK;
    }
};
} // namespace

TEST(BufferedOutput, TheFeederDrainsTheRingThatTheMixerThreadFills)
{
    ZAVI_OUTPUT_DESCRIPTION description{};
    description.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.name = "host feeder";
    // The buffered method is what brings the ring between the mixer and the feeder's own reads
    // into play; init asks for two additional blocks through the static set below.
    description.method = ZAVI_OUTPUT_METHOD_MIX_BUFFERED;
    description.init = Feeder::init;
    description.mixer = Feeder::mixer;
    Feeder::reads = 0;
    Feeder::additional = 2;

    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    unsigned int handle = 0;
    ASSERT_EQ(ZAVI_System_RegisterOutput(system, &description, &handle), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutputByPlugin(system, handle), ZAVI_OK);
    MixCounter counter;
    ASSERT_EQ(ZAVI_System_SetUserData(system, &counter), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetCallback(system, MixCounter::callback, ZAVI_CALLBACK_AFTER_MIX), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    {
        std::unique_lock<std::mutex> lock(counter.mutex);
        EXPECT_TRUE(counter.done.wait_for(lock, std::chrono::seconds(10), [&] { return counter.blocks >= 8; }));
    }
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    // Checked after the release, when the feeder has stopped. Eight mixed blocks must have been
    // matched by at least eight reads, none of them refused.
    EXPECT_GE(Feeder::reads.load(), 8);
    EXPECT_EQ(Feeder::failures.load(), 0);
}

namespace
{
// A host's non-real-time output that asks for a restart from its update and, once told to, hands
// back a format the mixer cannot serve at its next init.
struct Restarting
{
    static inline std::atomic<int> inits{0};
    static inline std::atomic<int> resetsAsked{0};
    static inline std::atomic<bool> badRate{false};

    static ZAVI_RESULT ZAVI_CALL init(ZAVI_OUTPUT_STATE *, int, ZAVI_INITFLAGS, int *rate,
                                      ZAVI_SPEAKERMODE *speakerMode, int *channels, ZAVI_SOUND_FORMAT *, int, int *,
                                      int *, void *)
    {
        inits++;
        *speakerMode = ZAVI_SPEAKERMODE_STEREO;
        *channels = 2;
        // The rate is left as the engine proposed it unless the test wants a bad one. Init itself
        // still reports success then, so it is the engine that has to reject the format.
        if (badRate)
        {
            *rate = 1000;
        }
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL oneDriver(ZAVI_OUTPUT_STATE *, int *count)
    {
        *count = 1;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL update(ZAVI_OUTPUT_STATE *state)
    {
        // Spends all pending requests within one update, so a value of 2 makes two calls back to
        // back and the next update makes none.
        while (resetsAsked > 0)
        {
            resetsAsked--;
            state->requestreset(state);
        }
        return ZAVI_OK;
    }
};
} // namespace

TEST(OutputReset, TwoRequestsRestartTheDriverOnceAndABadFormatFallsBackToNoSound)
{
    ZAVI_OUTPUT_DESCRIPTION description{};
    description.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.name = "host restarting";
    description.getnumdrivers = Restarting::oneDriver;
    description.init = Restarting::init;
    description.update = Restarting::update;
    Restarting::inits = 0;
    Restarting::badRate = false;

    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    unsigned int handle = 0;
    ASSERT_EQ(ZAVI_System_RegisterOutput(system, &description, &handle), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutputByPlugin(system, handle), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    EXPECT_EQ(Restarting::inits.load(), 1);

    // Both requests arrive in the first update. The second update shows that no request is left
    // over: the count of inits goes from 1 to 2, not to 3.
    Restarting::resetsAsked = 2;
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    EXPECT_EQ(Restarting::inits.load(), 2);

    // The device now answers 1000 Hz: the restart is refused and the system goes on without sound.
    Restarting::badRate = true;
    Restarting::resetsAsked = 1;
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    // The third init did run; only its answer was turned down. The update still returns success,
    // and the fallback shows in the output type.
    EXPECT_EQ(Restarting::inits.load(), 3);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    ASSERT_EQ(ZAVI_System_GetOutput(system, &type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_OUTPUTTYPE_NOSOUND);
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}
