// Whole systems mixing into the non-real-time WAV writer, the file read back: a host unit's
// constant reaches every speaker mode through the default up-mix, a level change ramps over 64
// frames, samples become 16-bit, and mixing a settled graph allocates nothing. The graph is built
// through the C interface alone; only the pool's figures are read from inside.

#include "foundation/zavi_memory.h"
#include "test_wav.h"
#include "zavi.h"
#include "zavi_dsp.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZAVI;

namespace
{
constexpr unsigned kBlock = 256;
constexpr int kRate = 48000;
constexpr float kValue = 0.5f;
constexpr unsigned kCloseBlocks = 2;
// The default up-mix of one channel into a front pair (and of nothing else) is 0.7071.
constexpr float kFrontFromMono = 0.7071f;
enum WavDriver : int
{
    kPCM16 = 0,
    kFloat = 4,
};

// A unit without inputs that writes kValue into one channel.
ZAVI_RESULT ZAVI_CALL constantProcess(ZAVI_DSP_STATE *, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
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
        out->buffers[0][i] = kValue;
    }
    return ZAVI_OK;
}

ZAVI_DSP_DESCRIPTION constantDescription()
{
    ZAVI_DSP_DESCRIPTION description{};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::strcpy(description.name, "constant");
    description.numinputbuffers = 0;
    description.numoutputbuffers = 1;
    description.process = constantProcess;
    return description;
}

// What the default up-mix gives each output channel of a mode for a mono input of gain 1.
std::vector<float> monoUpmix(ZAVI_SPEAKERMODE mode, int channels)
{
    std::vector<float> gains(size_t(channels), 0.0f);
    if (mode == ZAVI_SPEAKERMODE_MONO || mode == ZAVI_SPEAKERMODE_RAW)
    {
        gains[0] = 1.0f; // a fold of one channel, or channel to channel
    }
    else
    {
        gains[0] = gains[1] = kFrontFromMono;
    }
    return gains;
}

// Counts what the global pool is asked for while a settled graph mixes.
struct AllocationCount
{
    static inline int count = 0;
    static inline ZAVI_MEMORY_ALLOC_CALLBACK alloc = nullptr;
    static inline ZAVI_MEMORY_REALLOC_CALLBACK realloc = nullptr;
    static void *ZAVI_CALL countAlloc(unsigned int size, ZAVI_MEMORY_TYPE type, const char *where)
    {
        count++;
        return alloc(size, type, where);
    }
    static void *ZAVI_CALL countRealloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *where)
    {
        count++;
        return realloc(pointer, size, type, where);
    }
};

class Render : public ::testing::Test
{
protected:
    // The handle table's pages and the OS layer's object stay for the life of the process, so
    // that stale handles can be told apart forever: the first system makes them.
    static void SetUpTestSuite()
    {
        ZAVI_SYSTEM *system = nullptr;
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    }
    void SetUp() override
    {
        mDir = zavi_test::testWorkDir("render");
        mPath = (mDir / "out.wav").string();
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    // A system on the WAV writer with a constant unit feeding the master group.
    void start(ZAVI_SPEAKERMODE mode, int rawChannels, int driver)
    {
        mPoolBefore = globalPool()->current();
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDriver(mSystem, driver), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, mode, rawChannels), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 0, ZAVI_INIT_STREAM_FROM_UPDATE, const_cast<char *>(mPath.c_str())),
                  ZAVI_OK);
        ZAVI_CHANNELGROUP *master = nullptr;
        ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mSystem, &master), ZAVI_OK);
        ZAVI_DSP *head = nullptr;
        ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(master, ZAVI_CHANNELCONTROL_DSP_HEAD, &head), ZAVI_OK);

        const ZAVI_DSP_DESCRIPTION description = constantDescription();
        ASSERT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &mUnit), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_AddInput(head, mUnit, &mConnection, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_SetActive(mUnit, 1), ZAVI_OK);
    }
    void mix(int blocks)
    {
        for (int i = 0; i < blocks; i++)
        {
            ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
    }
    // Releases the unit and the system, which completes the file, and reads it. The close mixes
    // two last blocks, silent as the unit is gone, before its output stops.
    Wav finish()
    {
        EXPECT_EQ(ZAVI_DSP_Release(mUnit), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        EXPECT_EQ(globalPool()->current(), mPoolBefore);
        return readWav(mPath);
    }

    std::filesystem::path mDir;
    std::string mPath;
    uint32_t mPoolBefore = 0;
    ZAVI_SYSTEM *mSystem = nullptr;
    ZAVI_DSP *mUnit = nullptr;
    ZAVI_DSPCONNECTION *mConnection = nullptr;
};

struct ModeCase
{
    ZAVI_SPEAKERMODE mode;
    int rawChannels;
    int channels;
};

class RenderModes : public Render, public ::testing::WithParamInterface<ModeCase>
{};
} // namespace

TEST_P(RenderModes, AMonoUnitReachesEveryChannelThroughTheDefaultUpmix)
{
    const ModeCase c = GetParam();
    start(c.mode, c.rawChannels, kFloat);
    mix(3);
    const Wav wav = finish();
    ASSERT_EQ(wav.channels, c.channels);
    ASSERT_EQ(wav.bits, 32);
    ASSERT_EQ(wav.frames(), (3 + kCloseBlocks) * kBlock);
    const std::vector<float> gains = monoUpmix(c.mode, c.channels);
    for (size_t frame = 0; frame < 3 * kBlock; frame++)
    {
        for (int channel = 0; channel < c.channels; channel++)
        {
            ASSERT_FLOAT_EQ(wav.sample(frame, channel), kValue * gains[size_t(channel)])
                << "frame " << frame << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, RenderModes,
    ::testing::Values(ModeCase{ZAVI_SPEAKERMODE_DEFAULT, 0, 2}, ModeCase{ZAVI_SPEAKERMODE_RAW, 3, 3},
                      ModeCase{ZAVI_SPEAKERMODE_MONO, 0, 1}, ModeCase{ZAVI_SPEAKERMODE_STEREO, 0, 2},
                      ModeCase{ZAVI_SPEAKERMODE_QUAD, 0, 4}, ModeCase{ZAVI_SPEAKERMODE_SURROUND, 0, 5},
                      ModeCase{ZAVI_SPEAKERMODE_5POINT1, 0, 6}, ModeCase{ZAVI_SPEAKERMODE_7POINT1, 0, 8},
                      ModeCase{ZAVI_SPEAKERMODE_7POINT1POINT4, 0, 12}));

TEST_F(Render, ALevelChangeRampsOverSixtyFourFramesAndSamplesBecomeSixteenBit)
{
    start(ZAVI_SPEAKERMODE_STEREO, 0, kPCM16);
    mix(2);
    constexpr float kLevel = 0.25f;
    ASSERT_EQ(ZAVI_DSPConnection_SetMix(mConnection, kLevel), ZAVI_OK);
    mix(1);
    const Wav wav = finish();
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.frames(), (3 + kCloseBlocks) * kBlock);
    const float front = kValue * kFrontFromMono;
    constexpr size_t kRamp = 64;
    for (size_t frame = 0; frame < 3 * kBlock; frame++)
    {
        float level = 1.0f;
        if (frame >= 2 * kBlock)
        {
            const size_t k = frame - 2 * kBlock;
            level = k < kRamp ? 1.0f + (kLevel - 1.0f) * float(k) / float(kRamp) : kLevel;
        }
        for (int channel = 0; channel < 2; channel++)
        {
            // 16-bit samples are the value times 32768, rounded or truncated.
            ASSERT_NEAR(wav.sample(frame, channel), front * level, 1.0f / 32768.0f)
                << "frame " << frame << " channel " << channel;
        }
    }
}

TEST_F(Render, MixingASettledGraphAllocatesNothing)
{
    start(ZAVI_SPEAKERMODE_5POINT1, 0, kFloat);
    mix(4);
    MemPool *pool = globalPool();
    AllocationCount::alloc = pool->mAlloc;
    AllocationCount::realloc = pool->mRealloc;
    AllocationCount::count = 0;
    pool->mAlloc = AllocationCount::countAlloc;
    pool->mRealloc = AllocationCount::countRealloc;
    mix(16);
    pool->mAlloc = AllocationCount::alloc;
    pool->mRealloc = AllocationCount::realloc;
    EXPECT_EQ(AllocationCount::count, 0);
    EXPECT_EQ(finish().frames(), (20 + kCloseBlocks) * kBlock);
}
