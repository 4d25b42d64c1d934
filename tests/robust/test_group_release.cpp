// A channel group released with each allocation of the release refused in turn: a release that
// fails leaves the group whole and reachable through its handle, so that the host can release it
// again; either way its member and its child end up under the master group and, once the system
// is released, no block is left.
#include "../channel/control_fixture.h"
#include "counting_allocator.h"

#include "foundation/zavi_expandingpool.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using zavi_test::CountingAllocator;

// A group with a playing member, a child group, a unit in its chain and a reverb send, on a
// system whose pool of connections has none to spare: what the release connects to the master
// group makes the pool grow.
struct Scene
{
    ZAVI_SYSTEM *system = nullptr;
    ZAVI_CHANNELGROUP *master = nullptr;
    ZAVI_CHANNELGROUP *group = nullptr;
    ZAVI_CHANNELGROUP *child = nullptr;
    ZAVI_CHANNEL *member = nullptr;
    ZAVI_DSP *source = nullptr;
    ZAVI_DSP *effect = nullptr;
    ZAVI_DSP *sink = nullptr;
    std::vector<ZAVI_DSP *> feeders;

    void build()
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 8, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(system, &master), ZAVI_OK);
        const ZAVI_REVERB_PROPERTIES hall = {3900, 20, 29, 5000, 70, 100, 100, 250, 0, 5650, 80, -9.8f};
        ASSERT_EQ(ZAVI_System_SetReverbProperties(system, 0, &hall), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateChannelGroup(system, "group", &group), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateChannelGroup(system, "child", &child), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(group, child, true, nullptr), ZAVI_OK);
        const ZAVI_DSP_DESCRIPTION description = controltest::constantDescription();
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &source), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_PlayDSP(system, source, group, false, &member), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_LOWPASS, &effect), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(group, 0, effect), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);

        ZAVI::SystemI *internal = nullptr;
        ASSERT_EQ(ZAVI::SystemI::validate(system, &internal, nullptr), ZAVI_OK);
        const ZAVI::ExpandingPoolCore *pool = internal->mConnectionPool;
        ZAVI_DSP_DESCRIPTION sinkDescription = description;
        sinkDescription.numinputbuffers = 1;
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &sinkDescription, &sink), ZAVI_OK);
        for (uint32_t used = 0; pool->getNumUsed(&used) == ZAVI_OK && used < pool->total();)
        {
            ZAVI_DSP *feeder = nullptr;
            ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &feeder), ZAVI_OK);
            feeders.push_back(feeder);
            ASSERT_EQ(ZAVI_DSP_AddInput(sink, feeder, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        }
    }

    void release()
    {
        EXPECT_EQ(ZAVI_DSP_Release(sink), ZAVI_OK);
        for (ZAVI_DSP *feeder : feeders)
        {
            EXPECT_EQ(ZAVI_DSP_Release(feeder), ZAVI_OK);
        }
        EXPECT_EQ(ZAVI_DSP_Release(effect), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(source), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    }
};
} // namespace

TEST(GroupRelease, AReleaseThatFailsLeavesTheGroupToBeReleasedAgain)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    ASSERT_EQ(CountingAllocator::install(), ZAVI_OK);
    int failures = 0;
    for (uint64_t failAt = 1;; failAt++)
    {
        SCOPED_TRACE(failAt);
        CountingAllocator::start(0);
        Scene scene;
        scene.build();
        if (HasFatalFailure())
        {
            return;
        }
        CountingAllocator::start(failAt);
        const ZAVI_RESULT released = ZAVI_ChannelGroup_Release(scene.group);
        const bool refused = CountingAllocator::refused();
        CountingAllocator::start(0);
        if (released != ZAVI_OK)
        {
            failures++;
            int groups = -1;
            EXPECT_EQ(ZAVI_ChannelGroup_GetNumGroups(scene.group, &groups), ZAVI_OK);
            EXPECT_EQ(ZAVI_ChannelGroup_Release(scene.group), ZAVI_OK);
        }
        ZAVI_CHANNELGROUP *parent = nullptr;
        EXPECT_EQ(ZAVI_ChannelGroup_GetParentGroup(scene.child, &parent), ZAVI_OK);
        EXPECT_EQ(parent, scene.master);
        EXPECT_EQ(ZAVI_Channel_GetChannelGroup(scene.member, &parent), ZAVI_OK);
        EXPECT_EQ(parent, scene.master);
        scene.release();
        EXPECT_EQ(CountingAllocator::live(), 0);
        if (!refused)
        {
            break;
        }
    }
    // The release allocates (connections to the master group), so some refusal made it fail.
    EXPECT_GT(failures, 0);
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
}
