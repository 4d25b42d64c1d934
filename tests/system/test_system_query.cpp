// The small getters and setters of a system, through SystemI: versions, CPU use, counters, the
// master groups, user data, the lookup by slot and the reverb instances' properties.
#include "foundation/zavi_globals.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

using namespace ZAVI;

namespace
{
// Gives each test a new system without init. Some tests also write to gGlobal, which the whole
// process shares, and put back what they changed so that later tests do not see it.
struct QueryTest : ::testing::Test
{
    std::unique_ptr<SystemI> system = std::make_unique<SystemI>();
};

TEST_F(QueryTest, VersionAndBuild)
{
    uint32_t version = 0;
    uint32_t build = 0;
    EXPECT_EQ(ZAVI_OK, SystemI::getVersion(&version, &build));
    EXPECT_EQ(0x00020313u, version);
    EXPECT_EQ(162576u, build);
    // Each output is optional, so a call that asks for nothing still succeeds.
    EXPECT_EQ(ZAVI_OK, SystemI::getVersion(nullptr, nullptr));
}

TEST_F(QueryTest, CPUUsageOfAFreshSystem)
{
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getCPUUsage(nullptr));
    ZAVI_CPU_USAGE usage = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(ZAVI_OK, system->getCPUUsage(&usage));
    for (float value : {usage.dsp, usage.stream, usage.geometry, usage.update, usage.convolution1, usage.convolution2})
    {
        // Either the host's value, left alone, or a usage that nothing has stamped yet.
        EXPECT_TRUE(value == -1.0f || value == 0.0f) << value;
    }
}

TEST_F(QueryTest, ChannelsPlayingAndFileUsage)
{
    int32_t playing = -1;
    int32_t real = -1;
    // The count is set by hand. The real channels are counted separately, so they stay at 0 while
    // 3 are reported as playing.
    system->mNumPlaying = 3;
    EXPECT_EQ(ZAVI_OK, system->getChannelsPlaying(&playing, &real));
    EXPECT_EQ(3, playing);
    EXPECT_EQ(0, real);
    EXPECT_EQ(ZAVI_OK, system->getChannelsPlaying(nullptr, nullptr));
    system->mNumPlaying = 0;

    // Each counter reaches its own output, whole in 64 bits.
    system->mFiles.bytesRead[kFileCategorySample] = 0x100000001ull;
    system->mFiles.bytesRead[kFileCategoryStream] = 2;
    system->mFiles.bytesRead[kFileCategoryOther] = 3;
    long long sample = 0, stream = 0, other = 0;
    EXPECT_EQ(ZAVI_OK, system->getFileUsage(&sample, &stream, &other));
    EXPECT_EQ(0x100000001ll, sample);
    EXPECT_EQ(2, stream);
    EXPECT_EQ(3, other);
    // Set to -1 so that the 2 below must come from the second call, which has to skip the two null
    // outputs and still fill this one.
    stream = -1;
    EXPECT_EQ(ZAVI_OK, system->getFileUsage(nullptr, &stream, nullptr));
    EXPECT_EQ(2, stream);
}

TEST_F(QueryTest, MasterGroupsBeforeInit)
{
    // A non-null marker, here and for the sound group, so that the null checks prove that the
    // failing calls cleared their outputs.
    ChannelGroupI *channelGroup = reinterpret_cast<ChannelGroupI *>(uintptr_t(0x10));
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getMasterChannelGroup(&channelGroup));
    EXPECT_EQ(nullptr, channelGroup);
    SoundGroupI *soundGroup = reinterpret_cast<SoundGroupI *>(uintptr_t(0x10));
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getMasterSoundGroup(&soundGroup));
    EXPECT_EQ(nullptr, soundGroup);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getMasterChannelGroup(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getMasterSoundGroup(nullptr));
}

TEST_F(QueryTest, UserDataAlsoGoesToErrorReports)
{
    int marker = 0;
    // The previous value is saved because setUserData also writes to the shared globals. Without
    // putting it back, they would keep the address of a local that is gone.
    void *before = gGlobal->mUserData;
    EXPECT_EQ(ZAVI_OK, system->setUserData(&marker));
    void *data = nullptr;
    EXPECT_EQ(ZAVI_OK, system->getUserData(&data));
    EXPECT_EQ(&marker, data);
    EXPECT_EQ(&marker, gGlobal->mUserData);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getUserData(nullptr));
    gGlobal->mUserData = before;
}

// The user data that the system's thread reports carry, by thread type (created and destroyed).
std::vector<void *> gStreamThreadUserData;

// Records the user data of the stream thread alone, so that reports about other threads do not
// change the number of entries. The name is checked for null before it is compared.
ZAVI_RESULT ZAVI_CALL onThread(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE, void *, void *name, void *userData)
{
    if (name && std::strcmp(static_cast<const char *>(name), "ZAVI stream thread") == 0)
    {
        gStreamThreadUserData.push_back(userData);
    }
    return ZAVI_OK;
}

// User data set after the callback still reaches the reports of the system's own threads.
TEST(SystemUserData, ThreadReportsCarryTheLatestUserData)
{
    // The list is global, so entries from an earlier run in the same process have to go first.
    gStreamThreadUserData.clear();
    int marker = 0;
    ZAVI_SYSTEM *handle = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Create(&handle, ZAVI_VERSION));
    ASSERT_EQ(ZAVI_OK,
              ZAVI_System_SetCallback(handle, onThread, ZAVI_CALLBACK_THREAD_CREATED | ZAVI_CALLBACK_THREAD_DESTROYED));
    // Set after the callback but before init, so the reports that follow must look up the current
    // user data and not what was there when the callback was registered.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetUserData(handle, &marker));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetOutput(handle, ZAVI_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Init(handle, 4, ZAVI_INIT_NORMAL, nullptr));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Release(handle));
    // Two entries, one for the thread's creation and one for its end. The second needs the thread
    // to be gone, which is why the check waits until after the release.
    EXPECT_EQ(gStreamThreadUserData, (std::vector<void *>{&marker, &marker}));
    // The process-wide callback outlives the system.
    gGlobal->mCallback = nullptr;
    gGlobal->mCallbackMask = 0;
}

TEST_F(QueryTest, InstanceBySlot)
{
    // Looks for a free slot and does not assume one, since other systems may be alive in this
    // process and their entries must not be overwritten.
    int32_t empty = -1;
    for (int32_t slot = 0; slot < kMaxSystems; slot++)
    {
        if (!gGlobal->mSystems[slot])
        {
            empty = slot;
            break;
        }
    }
    // Stops the test when every slot is taken, before a negative index can reach the array.
    ASSERT_GE(empty, 0);
    gGlobal->mSystems[empty] = system.get();
    SystemI *found = nullptr;
    EXPECT_EQ(ZAVI_OK, SystemI::getInstance(empty, &found));
    EXPECT_EQ(system.get(), found);
    // The entry is removed before the fixture destroys the system, and the same slot then serves
    // as the empty one below.
    gGlobal->mSystems[empty] = nullptr;

    // An empty slot is refused just like one out of range. Slots run from 0 to kMaxSystems - 1, so
    // kMaxSystems is the first past the end.
    for (int32_t slot : {empty, -1, kMaxSystems, INT_MIN})
    {
        found = system.get();
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, SystemI::getInstance(slot, &found));
        EXPECT_EQ(nullptr, found);
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, SystemI::getInstance(0, nullptr));
}

TEST_F(QueryTest, OcclusionNeedsBothPositions)
{
    const ZAVI_VECTOR position = {0, 0, 0};
    float direct = 0, reverb = 0;
    // Each position is left out in turn while the other is valid, so both are shown to be
    // required.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getGeometryOcclusion(nullptr, &position, &direct, &reverb));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getGeometryOcclusion(&position, nullptr, &direct, &reverb));
}

TEST_F(QueryTest, ReverbInstancesOutsideZeroToThreeAreRefused)
{
    ZAVI_REVERB_PROPERTIES properties = ZAVI_PRESET_OFF;
    // Instances 0 to 3 exist, so -1 and 4 are the nearest wrong values, and the two extremes guard
    // against overflow in the range check.
    for (int32_t instance : {-1, 4, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(instance);
        EXPECT_EQ(ZAVI_ERR_REVERB_BAD_INSTANCE, system->setReverbProperties(instance, &properties));
        // With a bad instance, null properties still give the instance error.
        EXPECT_EQ(ZAVI_ERR_REVERB_BAD_INSTANCE, system->setReverbProperties(instance, nullptr));
        EXPECT_EQ(ZAVI_ERR_REVERB_BAD_INSTANCE, system->getReverbProperties(instance, &properties));
    }
    // The instance is valid here, so the null output is what gets refused.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getReverbProperties(0, nullptr));
}

TEST_F(QueryTest, ReverbPropertiesAreClampedIntoTheirRanges)
{
    // Every value here lies below its range and every one in the high set above it, so each field
    // is clamped at both ends. The first field, for one, turns 50 into 100 and 30000 into 20000.
    const ZAVI_REVERB_PROPERTIES low = {50, -1, -1, 10, 5, -1, -1, 10, -40, 10, -1, -90};
    const ZAVI_REVERB_PROPERTIES lowStored = {100, 0, 0, 20, 10, 0, 0, 20, -36, 20, 0, -80};
    const ZAVI_REVERB_PROPERTIES high = {30000, 400, 200, 30000, 200, 200, 200, 2000, 20, 30000, 200, 30};
    const ZAVI_REVERB_PROPERTIES highStored = {20000, 300, 100, 20000, 100, 100, 100, 1000, 12, 20000, 100, 20};
    const struct
    {
        const ZAVI_REVERB_PROPERTIES &given;
        const ZAVI_REVERB_PROPERTIES &stored;
    } cases[] = {{low, lowStored}, {high, highStored}};
    for (const auto &c : cases)
    {
        ASSERT_EQ(ZAVI_OK, system->setReverbProperties(2, &c.given));
        ZAVI_REVERB_PROPERTIES read = {};
        ASSERT_EQ(ZAVI_OK, system->getReverbProperties(2, &read));
        // Compares bytes and not numbers, so a field clamped to zero must come back as positive
        // zero.
        EXPECT_EQ(0, std::memcmp(&c.stored, &read, sizeof(read)));
    }

    // Out of range values that reached the copy directly come back clamped too.
    system->mReverbProperties[1].DecayTime = 1.0f;
    ZAVI_REVERB_PROPERTIES read = {};
    ASSERT_EQ(ZAVI_OK, system->getReverbProperties(1, &read));
    EXPECT_EQ(100.0f, read.DecayTime);
}

} // namespace
