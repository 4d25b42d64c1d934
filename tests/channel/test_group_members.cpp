// Groups with member channels: counting and finding them, isPlaying, a stop whose end callbacks
// stop other members, and release handing the members to the master.
#include "control_fixture.h"

#include <vector>

using namespace controltest;

namespace
{
std::vector<ZAVI_CHANNELCONTROL *> gEnded;
ZAVI_CHANNEL *gStopOnEnd = nullptr;

// Records each end; the first one also stops another member of the same group.
ZAVI_RESULT ZAVI_CALL onEnd(ZAVI_CHANNELCONTROL *control, ZAVI_CHANNELCONTROL_TYPE,
                            ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
{
    if (type == ZAVI_CHANNELCONTROL_CALLBACK_END)
    {
        gEnded.push_back(control);
        if (ZAVI_CHANNEL *next = gStopOnEnd)
        {
            gStopOnEnd = nullptr;
            return ZAVI_Channel_Stop(next);
        }
    }
    return ZAVI_OK;
}

class GroupMembers : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        gEnded.clear();
        gStopOnEnd = nullptr;
        mGroup = makeGroup("members");
    }
    ZAVI_CHANNEL *play(ZAVI_CHANNELGROUP *group)
    {
        const ZAVI_DSP_DESCRIPTION description = constantDescription();
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlayDSP(mSystem, unit, group, 0, &channel), ZAVI_OK);
        return channel;
    }
    ZAVI_CHANNELGROUP *mGroup = nullptr;
};
} // namespace

TEST_F(GroupMembers, MembersAreCountedFoundAndPlaying)
{
    ZAVI_CHANNEL *first = play(mGroup);
    ZAVI_CHANNEL *second = play(mGroup);
    int count = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetNumChannels(mGroup, &count), ZAVI_OK);
    EXPECT_EQ(count, 2);
    ZAVI_CHANNEL *found = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetChannel(mGroup, 0, &found), ZAVI_OK);
    EXPECT_EQ(found, second); // the most recent first
    ASSERT_EQ(ZAVI_ChannelGroup_GetChannel(mGroup, 1, &found), ZAVI_OK);
    EXPECT_EQ(found, first);
    EXPECT_EQ(ZAVI_ChannelGroup_GetChannel(mGroup, 2, &found), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(found, nullptr);

    // Playing counts through child groups too.
    ZAVI_CHANNELGROUP *parent = makeGroup("parent");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(parent, mGroup, 1, nullptr), ZAVI_OK);
    ZAVI_BOOL playing = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_IsPlaying(parent, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 1);
    ASSERT_EQ(ZAVI_ChannelGroup_Stop(parent), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_IsPlaying(parent, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 0);
    ASSERT_EQ(ZAVI_ChannelGroup_GetNumChannels(mGroup, &count), ZAVI_OK);
    EXPECT_EQ(count, 0);
}

// The first end callback stops the member the walk would take next: the walk goes on with the
// members that are still there, and every member ends once.
TEST_F(GroupMembers, AStopSurvivesEndCallbacksThatStopOtherMembers)
{
    ZAVI_CHANNEL *channels[3] = {play(mGroup), play(mGroup), play(mGroup)};
    for (ZAVI_CHANNEL *channel : channels)
    {
        ASSERT_EQ(ZAVI_Channel_SetCallback(channel, &onEnd), ZAVI_OK);
    }
    // Members stand most recent first: the walk meets channels[2], then channels[1].
    gStopOnEnd = channels[1];
    ASSERT_EQ(ZAVI_ChannelGroup_Stop(mGroup), ZAVI_OK);
    ASSERT_EQ(gEnded.size(), 3u);
    EXPECT_EQ(gEnded[0], reinterpret_cast<ZAVI_CHANNELCONTROL *>(channels[2]));
    EXPECT_EQ(gEnded[1], reinterpret_cast<ZAVI_CHANNELCONTROL *>(channels[1]));
    EXPECT_EQ(gEnded[2], reinterpret_cast<ZAVI_CHANNELCONTROL *>(channels[0]));
    mix(1);
}

TEST_F(GroupMembers, ReleaseHandsTheMembersToTheMaster)
{
    ZAVI_CHANNEL *channel = play(mGroup);
    mix(1);
    ASSERT_EQ(ZAVI_ChannelGroup_Release(mGroup), ZAVI_OK);
    ZAVI_CHANNELGROUP *group = nullptr;
    ASSERT_EQ(ZAVI_Channel_GetChannelGroup(channel, &group), ZAVI_OK);
    EXPECT_EQ(group, mMaster);
    ZAVI_BOOL playing = 0;
    ASSERT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 1);
    int count = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetNumChannels(mMaster, &count), ZAVI_OK);
    EXPECT_EQ(count, 1);
    mix(1);
}
