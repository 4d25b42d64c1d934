// Plug-in libraries that export the full codec and DSP records, loaded by a host through the C
// interface: a codec whose sound plays, a unit that processes, and the memory the unit's update,
// run and format query allocate, charged to the unit.
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_memtrack.h"
#include "foundation/zavi_os.h"
#include "zavi.h"
#include "zavi_dsp.h"

#include "master_tap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A sound file of the test codec: its magic, then stereo float frames.
std::vector<unsigned char> rawFloatFile(float left, float right, int frames)
{
    std::vector<unsigned char> file = {'Z', 'T', 'S', 'T', 'R', 'A', 'W', 'F'};
    for (int i = 0; i < frames; i++)
    {
        for (float value : {left, right})
        {
            unsigned char bytes[4];
            std::memcpy(bytes, &value, sizeof(bytes));
            file.insert(file.end(), bytes, bytes + 4);
        }
    }
    return file;
}

// A function of the library's loaded image, which the engine holds.
void *libraryFunction(const char *kind, const char *name)
{
    const std::string path = std::string(ZAVI_TEST_PLUGIN_DIR) + "/zavi_test_plugin_" + kind + ZAVI_OS_LIBRARY_SUFFIX;
    ZAVI_OS_LIBRARY *library = nullptr;
    EXPECT_EQ(ZAVI_OK, ZAVI_OS_Library_Load(path.c_str(), &library));
    void *function = nullptr;
    EXPECT_EQ(ZAVI_OK, ZAVI_OS_Library_GetProcAddress(library, name, &function));
    // The engine's own reference keeps the image mapped.
    ZAVI_OS_Library_Free(library);
    return function;
}

class ExPlugins : public ::testing::Test
{
protected:
    void init(ZAVI_INITFLAGS flags)
    {
        gMasterCaptured.clear();
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Create(&system, ZAVI_VERSION));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_SetSoftwareFormat(system, 48000, ZAVI_SPEAKERMODE_STEREO, 0));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Init(system, 8, flags, nullptr));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_SetPluginPath(system, ZAVI_TEST_PLUGIN_DIR));
        ASSERT_EQ(ZAVI_OK, addMasterTap(system, "tap", captureMasterBlocks, &tap));
    }
    // Loads the halving unit's library and puts a unit of it just below the tap.
    void addHalver()
    {
        unsigned int type = 0;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_LoadPlugin(system, "zavi_test_plugin_dsp_ex", &type, 0));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateDSPByPlugin(system, type, &halver));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_GetMasterChannelGroup(system, &master));
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_AddDSP(master, 1, halver));
    }
    void TearDown() override
    {
        if (halver)
        {
            EXPECT_EQ(ZAVI_OK, ZAVI_ChannelGroup_RemoveDSP(master, halver));
            EXPECT_EQ(ZAVI_OK, ZAVI_DSP_Release(halver));
        }
        if (system)
        {
            EXPECT_EQ(ZAVI_OK, ZAVI_System_Release(system));
        }
    }
    // Plays the test codec's sound of constant frames and mixes blocks until some are heard.
    void playConstant(float left, float right)
    {
        unsigned int codec = 0;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_LoadPlugin(system, "zavi_test_plugin_codec_ex", &codec, 0));
        file = rawFloatFile(left, right, 48000);
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(file.size());
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()),
                                                   ZAVI_OPENMEMORY | ZAVI_CREATESAMPLE, &info, &sound));
        ZAVI_CHANNEL *channel = nullptr;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_PlaySound(system, sound, nullptr, 0, &channel));
        for (int i = 0; i < 4; i++)
        {
            ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(system));
        }
    }
    // The stereo frames heard after the first block, each checked against the expected pair.
    void expectHeard(float left, float right)
    {
        ASSERT_GT(gMasterCaptured.size(), 2048u);
        for (size_t i = 1024; i + 1 < gMasterCaptured.size(); i += 2)
        {
            ASSERT_FLOAT_EQ(left, gMasterCaptured[i]) << i;
            ASSERT_FLOAT_EQ(right, gMasterCaptured[i + 1]) << i;
        }
    }

    ZAVI_SYSTEM *system = nullptr;
    ZAVI_DSP *tap = nullptr;
    ZAVI_CHANNELGROUP *master = nullptr;
    ZAVI_DSP *halver = nullptr;
    std::vector<unsigned char> file;
};
} // namespace

TEST_F(ExPlugins, AFullCodecRecordOpensAndPlaysItsFormat)
{
    init(ZAVI_INIT_NORMAL);
    playConstant(0.5f, -0.25f);
    // Stereo on stereo at unity: the frames as the file holds them.
    expectHeard(0.5f, -0.25f);
}

TEST_F(ExPlugins, AFullDSPRecordRegistersAUnitThatProcesses)
{
    init(ZAVI_INIT_NORMAL);
    ASSERT_NO_FATAL_FAILURE(addHalver());
    // The name of the full record stands before the description's.
    char name[32] = {};
    ASSERT_EQ(ZAVI_OK, ZAVI_DSP_GetInfo(halver, name, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Test Halver Ex", name);
    playConstant(0.5f, -0.25f);
    expectHeard(0.25f, -0.125f);

    using Blocks = int(ZAVI_CALL *)(void **, void **, void **);
    auto blocks = reinterpret_cast<Blocks>(libraryFunction("dsp_ex", "ZAVITestPluginBlocks"));
    ASSERT_NE(nullptr, blocks);
    void *ignored[3];
    EXPECT_GE(blocks(&ignored[0], &ignored[1], &ignored[2]), 4) << "its update callback runs each block";
}

TEST_F(ExPlugins, MemoryAUnitAllocatesInItsUpdateRunAndFormatQueryIsChargedToIt)
{
    init(ZAVI_INIT_MEMORY_TRACKING);
    ASSERT_NO_FATAL_FAILURE(addHalver());
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(system));
    }
    using Blocks = int(ZAVI_CALL *)(void **, void **, void **);
    auto blocks = reinterpret_cast<Blocks>(libraryFunction("dsp_ex", "ZAVITestPluginBlocks"));
    ASSERT_NE(nullptr, blocks);

    ZAVI::DSPI *unit = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI::DSPI::validate(halver, &unit, nullptr));
    ZAVI::MemoryTracking *tracker = ZAVI::memoryTracker();
    void *updated = nullptr;
    void *run = nullptr;
    void *queried = nullptr;
    blocks(&updated, &run, &queried);
    ASSERT_NE(nullptr, updated);
    ASSERT_NE(nullptr, run);
    ASSERT_NE(nullptr, queried);
    EXPECT_EQ(unit->trackingOwner(), tracker->ownerOf(updated)) << "the update of a mixed block";
    EXPECT_EQ(unit->trackingOwner(), tracker->ownerOf(run)) << "the run";
    EXPECT_EQ(unit->trackingOwner(), tracker->ownerOf(queried)) << "the run's format query";

    // The host's format query runs the update on the host's thread.
    unsigned int mask = 0;
    int channels = 0;
    ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
    const int updates = blocks(&updated, &run, &queried);
    ASSERT_EQ(ZAVI_OK, ZAVI_DSP_GetOutputChannelFormat(halver, 0, 2, ZAVI_SPEAKERMODE_STEREO, &mask, &channels, &mode));
    void *hostUpdated = nullptr;
    ASSERT_EQ(updates + 1, blocks(&hostUpdated, &run, &queried));
    EXPECT_EQ(unit->trackingOwner(), tracker->ownerOf(hostUpdated)) << "the update of the host's query";
}
