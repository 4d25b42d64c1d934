// Virtual channels through the C interface on the non-real-time no-sound output: the block hands
// channels out last in, first out, steals the least important when it runs dry, and tells stale
// handles apart (ZAVI_ERR_BAD_HANDLE for a channel stopped since, ZAVI_ERR_CHANNEL_REUSED for one
// playing something new); priorities,
// sort keys and the virtual-voice decision. Units without inputs stand in for sounds.
#include "channel/zavi_channeli.h"
#include "dsp/zavi_dsp_fader.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ZAVI;

namespace
{
ZAVI_RESULT ZAVI_CALL silentProcess(ZAVI_DSP_STATE *, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
                                    ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        out->bufferchannels[0] = 1;
        out->speakermode = ZAVI_SPEAKERMODE_MONO;
        return ZAVI_OK;
    }
    std::memset(out->buffers[0], 0, length * sizeof(float));
    return ZAVI_OK;
}

class Channels : public ::testing::Test
{
protected:
    void start(int channels, int softwareChannels = 64, ZAVI_INITFLAGS flags = ZAVI_INIT_NORMAL)
    {
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareChannels(mSystem, softwareChannels), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, channels, flags | ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);
        ASSERT_EQ(SystemI::validate(mSystem, &mInternal, nullptr), ZAVI_OK);
    }
    void TearDown() override
    {
        for (ZAVI_DSP *unit : mUnits)
        {
            EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
        }
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        }
    }

    ZAVI_DSP *unit()
    {
        ZAVI_DSP_DESCRIPTION description{};
        description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
        std::strcpy(description.name, "silent");
        description.numoutputbuffers = 1;
        description.process = silentProcess;
        ZAVI_DSP *made = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &made), ZAVI_OK);
        mUnits.push_back(made);
        return made;
    }
    ZAVI_CHANNEL *play(bool paused = false)
    {
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlayDSP(mSystem, unit(), nullptr, paused, &channel), ZAVI_OK);
        return channel;
    }
    int index(ZAVI_CHANNEL *channel)
    {
        int value = -1;
        EXPECT_EQ(ZAVI_Channel_GetIndex(channel, &value), ZAVI_OK);
        return value;
    }
    ChannelI *internal(ZAVI_CHANNEL *channel)
    {
        ChannelI *found = nullptr;
        EXPECT_EQ(ChannelI::validate(channel, &found, nullptr), ZAVI_OK);
        return found;
    }

    ZAVI_SYSTEM *mSystem = nullptr;
    SystemI *mInternal = nullptr;
    std::vector<ZAVI_DSP *> mUnits;
};
} // namespace

TEST_F(Channels, TheBlockHandsOutTheHighestIndexFirstAndStealsTheLastOfTheUsedList)
{
    start(3);
    ZAVI_CHANNEL *first = play();
    ZAVI_CHANNEL *second = play();
    ZAVI_CHANNEL *third = play();
    EXPECT_EQ(index(first), 2);
    EXPECT_EQ(index(second), 1);
    EXPECT_EQ(index(third), 0);
    int playing = 0;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 3);

    // Equal keys keep their order: the last played is the least important.
    ZAVI_CHANNEL *fourth = play();
    EXPECT_EQ(index(fourth), 0);
    int value = 0;
    EXPECT_EQ(ZAVI_Channel_GetIndex(third, &value), ZAVI_ERR_CHANNEL_REUSED);
    EXPECT_EQ(ZAVI_Channel_GetIndex(first, &value), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 3);
}

TEST_F(Channels, AStoppedChannelsHandleIsStaleAndAReusedOnesIsReused)
{
    start(4);
    ZAVI_CHANNEL *channel = play();
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    int value = 0;
    float frequency = 1.0f;
    EXPECT_EQ(ZAVI_Channel_GetIndex(channel, &value), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_Channel_GetFrequency(channel, &frequency), ZAVI_ERR_BAD_HANDLE);
    // Outputs are cleared before the handle is checked.
    EXPECT_EQ(frequency, 0.0f);

    // Last in, first out: the next play takes the same channel, one generation on.
    ZAVI_CHANNEL *again = play();
    EXPECT_EQ(index(again), 3);
    EXPECT_EQ(ChannelHandle::generation(ChannelHandle::fromPublic(again)),
              ChannelHandle::generation(ChannelHandle::fromPublic(channel)) + 2);
    EXPECT_EQ(ZAVI_Channel_GetIndex(channel, &value), ZAVI_ERR_CHANNEL_REUSED);
    EXPECT_EQ(ZAVI_Channel_GetIndex(again, &value), ZAVI_OK);
}

TEST_F(Channels, PlayingAUnitAgainOrReleasingItStopsTheChannelThatPlaysItAndNoOther)
{
    start(8);
    const auto playUnit = [&](ZAVI_DSP *played) {
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlayDSP(mSystem, played, nullptr, false, &channel), ZAVI_OK);
        return channel;
    };
    const auto playing = [&](ZAVI_CHANNEL *channel) {
        ZAVI_BOOL is = 0;
        return ZAVI_Channel_IsPlaying(channel, &is) == ZAVI_OK && is;
    };
    const auto release = [&](ZAVI_DSP *released) {
        std::erase(mUnits, released);
        return ZAVI_DSP_Release(released);
    };
    ZAVI_DSP *shared = unit();
    ZAVI_DSP *other = unit();
    ZAVI_CHANNEL *bystander = playUnit(other);

    // A second play of a unit takes it from the channel that played it.
    ZAVI_CHANNEL *first = playUnit(shared);
    ZAVI_CHANNEL *second = playUnit(shared);
    EXPECT_FALSE(playing(first));
    EXPECT_TRUE(playing(second));
    EXPECT_TRUE(playing(bystander));

    // Stopped by the host, its channel goes to another unit: releasing the first stops nothing.
    const int stoppedIndex = index(second);
    ASSERT_EQ(ZAVI_Channel_Stop(second), ZAVI_OK);
    ZAVI_CHANNEL *reused = playUnit(unit());
    ASSERT_EQ(index(reused), stoppedIndex);
    EXPECT_EQ(release(shared), ZAVI_OK);
    EXPECT_TRUE(playing(reused));
    EXPECT_TRUE(playing(bystander));

    // Released while it plays, a unit stops its own channel only.
    EXPECT_EQ(release(other), ZAVI_OK);
    EXPECT_FALSE(playing(bystander));
    EXPECT_TRUE(playing(reused));
    int count = 0;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &count, nullptr), ZAVI_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Channels, HandlesOfAnyGenerationZeroGenerationAndForeignIndices)
{
    start(2);
    ZAVI_CHANNEL *channel = play();
    ZAVI_CHANNEL *any = nullptr;
    ASSERT_EQ(ZAVI_System_GetChannel(mSystem, 1, &any), ZAVI_OK);
    EXPECT_EQ(ChannelHandle::generation(ChannelHandle::fromPublic(any)), ChannelHandle::kAnyGeneration);
    EXPECT_EQ(index(any), 1);
    EXPECT_EQ(ZAVI_System_GetChannel(mSystem, -1, &any), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_GetChannel(mSystem, 2, &any), ZAVI_ERR_BAD_PARAMETER);

    const uint32_t code = ChannelHandle::fromPublic(channel);
    int value = 0;
    struct Case
    {
        uint32_t code;
        ZAVI_RESULT result;
    } cases[] = {
        {ChannelHandle::withGeneration(code, 0), ZAVI_ERR_BAD_HANDLE},
        {ChannelHandle::make(ChannelHandle::slot(code), 2, 1), ZAVI_ERR_BAD_HANDLE},
        {ChannelHandle::make((ChannelHandle::slot(code) + 1) % 8, 1, 1), ZAVI_ERR_BAD_HANDLE},
        {code & ~ChannelHandle::kMark, ZAVI_ERR_BAD_HANDLE},
        {ChannelHandle::withGeneration(code, ChannelHandle::generation(code) + 1), ZAVI_ERR_CHANNEL_REUSED},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(ZAVI_Channel_GetIndex(ChannelHandle::toPublic(c.code), &value), c.result) << std::hex << c.code;
    }
}

// A handle of any generation reaches a channel between plays, which has no voice: a unit added
// to its chain is still recorded as the chain's head, and leaves with the chain when the next
// play on the channel ends, free to be released.
TEST_F(Channels, AUnitAddedToAChannelBetweenPlaysLeavesWithItsNextPlay)
{
    start(2);
    ZAVI_CHANNEL *between = nullptr;
    ASSERT_EQ(ZAVI_System_GetChannel(mSystem, 1, &between), ZAVI_OK);
    ZAVI_DSP *filter = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_LOWPASS_SIMPLE, &filter), ZAVI_OK);
    mUnits.push_back(filter);
    ASSERT_EQ(ZAVI_Channel_AddDSP(between, ZAVI_CHANNELCONTROL_DSP_HEAD, filter), ZAVI_OK);
    ZAVI_DSP *head = nullptr;
    EXPECT_EQ(ZAVI_Channel_GetDSP(between, ZAVI_CHANNELCONTROL_DSP_HEAD, &head), ZAVI_OK);
    EXPECT_EQ(head, filter);

    ZAVI_CHANNEL *played = play();
    EXPECT_EQ(index(played), 1);
    ASSERT_EQ(ZAVI_Channel_Stop(played), ZAVI_OK);
    int units = 0;
    EXPECT_EQ(ZAVI_Channel_GetNumDSPs(between, &units), ZAVI_OK);
    EXPECT_EQ(units, 1);
    // The teardown releases the filter: a unit left in the chain would be refused.
}

TEST_F(Channels, GenerationsWrapFrom65534ToOneAndNeverIssue0xFFFF)
{
    start(1);
    ZAVI_CHANNEL *channel = play();
    ChannelI *found = internal(channel);
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    // Put the channel at the last generation, as 65533 plays would.
    found->mIssuedHandle = ChannelHandle::withGeneration(found->mIssuedHandle, ChannelHandle::kLastGeneration - 1);
    found->mHandle = ChannelHandle::withGeneration(found->mIssuedHandle, ChannelHandle::kLastGeneration - 1);
    ZAVI_CHANNEL *last = play();
    EXPECT_EQ(ChannelHandle::generation(ChannelHandle::fromPublic(last)), ChannelHandle::kLastGeneration);
    ASSERT_EQ(ZAVI_Channel_Stop(last), ZAVI_OK);
    int value = 0;
    // Stopped only, yet 65534 - 1 is far behind: the wrap makes the old handle look reused.
    EXPECT_EQ(ZAVI_Channel_GetIndex(last, &value), ZAVI_ERR_CHANNEL_REUSED);
    ZAVI_CHANNEL *wrapped = play();
    EXPECT_EQ(ChannelHandle::generation(ChannelHandle::fromPublic(wrapped)), 2u);
}

TEST_F(Channels, PriorityIsZeroTo256)
{
    start(2);
    ZAVI_CHANNEL *channel = play();
    struct Case
    {
        int priority;
        ZAVI_RESULT result;
    } cases[] = {{257, ZAVI_ERR_BAD_PARAMETER}, {-1, ZAVI_ERR_BAD_PARAMETER}, {0, ZAVI_OK}, {256, ZAVI_OK}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(ZAVI_Channel_SetPriority(channel, c.priority), c.result) << c.priority;
    }
    int priority = -1;
    ASSERT_EQ(ZAVI_Channel_GetPriority(channel, &priority), ZAVI_OK);
    EXPECT_EQ(priority, 256);
}

TEST_F(Channels, SortKeysRankPriorityThenLoudnessAndSaturateAtZero)
{
    start(4);
    ChannelI *loud = internal(play());
    ChannelI *quiet = internal(play());
    // Audibility 1.0 and 0.5 at priority 128: 128 x 10001 - 1000 A + 10000.
    quiet->mChainGain = 0.5f;
    ASSERT_EQ(loud->updateSortOrder(), ZAVI_OK);
    ASSERT_EQ(quiet->updateSortOrder(), ZAVI_OK);
    EXPECT_EQ(loud->mSystemNode.getKey(), 1289128u);
    EXPECT_EQ(quiet->mSystemNode.getKey(), 1289628u);

    // Priority 0 with a gain of 20: the key would go below 0 and must not wrap to the end.
    loud->mChainGain = 20.0f;
    loud->mPriority = 0;
    ASSERT_EQ(loud->updateSortOrder(), ZAVI_OK);
    EXPECT_EQ(loud->mSystemNode.getKey(), 0u);

    // Started paused: the key stays unset, so the channel sorts behind every running one.
    ChannelI *paused = internal(play(true));
    EXPECT_EQ(paused->mSystemNode.getKey(), kChannelKeyUnset);
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    EXPECT_EQ(mInternal->mChannelUsedListHead.getPrev()->getDataAs<ChannelI>(), paused);
}

TEST_F(Channels, ChannelsBeyondTheSoftwareVoicesGoVirtualAndComeBackWhenOneStops)
{
    start(4, 2);
    ZAVI_CHANNEL *a = play();
    ZAVI_CHANNEL *b = play();
    ZAVI_CHANNEL *c = play();
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    ZAVI_BOOL isVirtual = 0;
    int real = 0;
    // The virtual decision fades the third out over two mixed blocks before it swaps.
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    }
    ASSERT_EQ(ZAVI_Channel_IsVirtual(c, &isVirtual), ZAVI_OK);
    EXPECT_TRUE(isVirtual);
    ASSERT_EQ(ZAVI_Channel_IsVirtual(a, &isVirtual), ZAVI_OK);
    EXPECT_FALSE(isVirtual);
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, nullptr, &real), ZAVI_OK);
    EXPECT_EQ(real, 2);

    ASSERT_EQ(ZAVI_Channel_Stop(b), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_IsVirtual(c, &isVirtual), ZAVI_OK);
    EXPECT_FALSE(isVirtual);
}

TEST_F(Channels, AGroupsOcclusionDecidesWhetherItsSilentMembersGoVirtual)
{
    // A 3D group occluded on the direct path leaves its members silent; they stay real while
    // the group's reverb path is open and go virtual once that is closed too.
    start(4, 64, ZAVI_INIT_VOL0_BECOMES_VIRTUAL);
    struct Case
    {
        float reverb;
        bool expectVirtual;
        ZAVI_CHANNELGROUP *group;
        ZAVI_CHANNEL *channel;
    };
    Case cases[] = {{0.0f, false, nullptr, nullptr}, {1.0f, true, nullptr, nullptr}};
    for (Case &c : cases)
    {
        ASSERT_EQ(ZAVI_System_CreateChannelGroup(mSystem, "occluded", &c.group), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_SetMode(c.group, ZAVI_3D), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_Set3DOcclusion(c.group, 1.0f, c.reverb), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, unit(), c.group, false, &c.channel), ZAVI_OK);
    }
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    }
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.reverb);
        ZAVI_BOOL isVirtual = 0;
        ASSERT_EQ(ZAVI_Channel_IsVirtual(c.channel, &isVirtual), ZAVI_OK);
        EXPECT_EQ(bool(isVirtual), c.expectVirtual);
        ASSERT_EQ(ZAVI_Channel_Stop(c.channel), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_Release(c.group), ZAVI_OK);
    }
}

namespace
{
// An end callback that plays a unit again: on the channel just returned, as the free list is
// last in, first out.
struct Replay
{
    static inline ZAVI_SYSTEM *system = nullptr;
    static inline ZAVI_DSP *unit = nullptr;
    static inline ZAVI_CHANNEL *played = nullptr;
    static inline int ends = 0;
    // What the play answered; with keepAnswer the callback answers ZAVI_OK itself.
    static inline ZAVI_RESULT answer = ZAVI_OK;
    static inline bool keepAnswer = false;
    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_CHANNELCONTROL *, ZAVI_CHANNELCONTROL_TYPE,
                                          ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
    {
        if (type == ZAVI_CHANNELCONTROL_CALLBACK_END && ends++ == 0)
        {
            answer = ZAVI_System_PlayDSP(system, unit, nullptr, false, &played);
            return keepAnswer ? ZAVI_OK : answer;
        }
        return ZAVI_OK;
    }
};
} // namespace

TEST_F(Channels, AnEndCallbackThatPlaysAgainGetsTheSameChannelOneGenerationOn)
{
    start(2);
    ZAVI_CHANNEL *channel = play();
    Replay::system = mSystem;
    Replay::unit = unit();
    Replay::played = nullptr;
    Replay::ends = 0;
    Replay::keepAnswer = false;
    const int stoppedIndex = index(channel);
    ASSERT_EQ(ZAVI_Channel_SetCallback(channel, Replay::callback), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    ASSERT_NE(Replay::played, nullptr);
    EXPECT_EQ(index(Replay::played), stoppedIndex);
    int value = 0;
    EXPECT_EQ(ZAVI_Channel_GetIndex(channel, &value), ZAVI_ERR_BAD_HANDLE);
    // The new play keeps its chain and plays on.
    ZAVI_BOOL playing = 0;
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_IsPlaying(Replay::played, &playing), ZAVI_OK);
    EXPECT_TRUE(playing);
    ChannelI *found = internal(Replay::played);
    EXPECT_EQ(found->mDSPHead, static_cast<DSPI *>(found->mDSPFader));
    EXPECT_NE(found->realChannel(), nullptr);
}

// The end callback of a channel that a unit's release stops cannot play the unit again: it would
// play a unit that the release then frees.
TEST_F(Channels, AnEndCallbackCannotReplayAUnitBeingReleased)
{
    start(2);
    ZAVI_CHANNEL *channel = play();
    Replay::system = mSystem;
    Replay::unit = mUnits.back();
    Replay::played = nullptr;
    Replay::ends = 0;
    Replay::keepAnswer = true;
    ASSERT_EQ(ZAVI_Channel_SetCallback(channel, Replay::callback), ZAVI_OK);
    mUnits.pop_back();
    ASSERT_EQ(ZAVI_DSP_Release(Replay::unit), ZAVI_OK);
    EXPECT_EQ(Replay::ends, 1);
    EXPECT_EQ(Replay::answer, ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(Replay::played, nullptr);
    int playing = -1;
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 0);
}

TEST_F(Channels, AStealWhoseEndCallbackReplaysTheVictimChoosesAgain)
{
    start(2);
    ZAVI_CHANNEL *victim = play();
    ZAVI_CHANNEL *other = play();
    Replay::system = mSystem;
    Replay::unit = unit();
    Replay::played = nullptr;
    Replay::ends = 0;
    Replay::keepAnswer = false;
    ASSERT_EQ(ZAVI_Channel_SetCallback(other, Replay::callback), ZAVI_OK);
    // The block is full: the last of the used list is stolen, its callback takes it back, and
    // the next steal takes the other channel.
    ZAVI_CHANNEL *third = play();
    ASSERT_NE(Replay::played, nullptr);
    int playing = 0;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 2);
    int value = 0;
    EXPECT_EQ(ZAVI_Channel_GetIndex(third, &value), ZAVI_OK);
    EXPECT_EQ(ZAVI_Channel_GetIndex(Replay::played, &value), ZAVI_OK);
    EXPECT_NE(ZAVI_Channel_GetIndex(victim, &value), ZAVI_OK);
}
