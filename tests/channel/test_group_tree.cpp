// The tree of groups: what nested volumes, mute and pause do to the rendered signal, how groups
// are hung, found, named and released, that a released group's handle is refused by every
// method without its memory being read, what a group's gain does to the sends into its return,
// and how a group's mode takes a new one.
#include "control_fixture.h"
#include "raw_sound.h"
#include "zavi_dsp_effects.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace controltest;

namespace
{
constexpr float kFull = kValue * kFrontFromMono;
constexpr float kTolerance = 1e-6f;

class GroupTree : public ControlTest
{
protected:
    // The last block of a render of n blocks, front left.
    float settled(int blocks)
    {
        mix(blocks);
        const Wav wav = finish();
        EXPECT_GE(wav.frames(), size_t(blocks) * kBlock);
        return wav.frames() ? wav.sample(size_t(blocks) * kBlock - 1, 0) : -1.0f;
    }
};
} // namespace

TEST_F(GroupTree, NestedVolumesMultiplyAndMuteSilences)
{
    ZAVI_CHANNELGROUP *outer = makeGroup("outer");
    ZAVI_CHANNELGROUP *inner = makeGroup("inner");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(outer, inner, 1, nullptr), ZAVI_OK);
    feed(inner);
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(outer, 0.5f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(inner, 0.25f), ZAVI_OK);
    float audibility = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(inner, &audibility), ZAVI_OK);
    EXPECT_FLOAT_EQ(audibility, 0.125f);
    EXPECT_NEAR(settled(3), kFull * 0.125f, kTolerance);
}

TEST_F(GroupTree, MutingTheParentSilencesAndKeepsTheVolume)
{
    ZAVI_CHANNELGROUP *outer = makeGroup("outer");
    ZAVI_CHANNELGROUP *inner = makeGroup("inner");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(outer, inner, 1, nullptr), ZAVI_OK);
    feed(inner);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(outer, 1), ZAVI_OK);
    ZAVI_BOOL muted = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetMute(outer, &muted), ZAVI_OK);
    EXPECT_EQ(muted, 1);
    float volume = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetVolume(outer, &volume), ZAVI_OK);
    EXPECT_EQ(volume, 1.0f);
    float audibility = 1.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(inner, &audibility), ZAVI_OK);
    EXPECT_EQ(audibility, 0.0f);
    EXPECT_EQ(settled(3), 0.0f);
}

TEST_F(GroupTree, PausingTheParentSilencesWithoutPausingTheChild)
{
    ZAVI_CHANNELGROUP *outer = makeGroup("outer");
    ZAVI_CHANNELGROUP *inner = makeGroup("inner");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(outer, inner, 1, nullptr), ZAVI_OK);
    feed(inner);
    ASSERT_EQ(ZAVI_ChannelGroup_SetPaused(outer, 1), ZAVI_OK);
    ZAVI_BOOL paused = 1;
    ASSERT_EQ(ZAVI_ChannelGroup_GetPaused(inner, &paused), ZAVI_OK);
    EXPECT_EQ(paused, 0);
    // The next update passes the pause down.
    mix(1);
    float audibility = 1.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(inner, &audibility), ZAVI_OK);
    EXPECT_EQ(audibility, 0.0f);
    EXPECT_EQ(settled(2), 0.0f);
}

// The updates walk the tree recursively: a group hung below its own descendant, or the master
// hung anywhere, would make them run for ever.
TEST_F(GroupTree, AddGroupRefusesEveryCycleBeforeAnythingChanges)
{
    ZAVI_CHANNELGROUP *a = makeGroup("a");
    ZAVI_CHANNELGROUP *b = makeGroup("b");
    ZAVI_CHANNELGROUP *c = makeGroup("c");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(a, b, 1, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(b, c, 1, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(a, a, 1, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(c, a, 1, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(b, a, 1, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(a, mMaster, 1, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(a, nullptr, 1, nullptr), ZAVI_ERR_BAD_PARAMETER);
    // Adding a child to its own parent again changes nothing.
    ZAVI_DSPCONNECTION *connection = nullptr;
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(a, b, 1, &connection), ZAVI_OK);

    ZAVI_CHANNELGROUP *parent = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetParentGroup(a, &parent), ZAVI_OK);
    EXPECT_EQ(parent, mMaster);
    ASSERT_EQ(ZAVI_ChannelGroup_GetParentGroup(c, &parent), ZAVI_OK);
    EXPECT_EQ(parent, b);
    int count = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetNumGroups(a, &count), ZAVI_OK);
    EXPECT_EQ(count, 1);
    mix(2);
}

TEST_F(GroupTree, ChildrenAreFoundByIndexInTheOrderAdded)
{
    ZAVI_CHANNELGROUP *a = makeGroup("a");
    ZAVI_CHANNELGROUP *b = makeGroup("b");
    ZAVI_CHANNELGROUP *c = makeGroup("c");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(a, b, 0, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(a, c, 0, nullptr), ZAVI_OK);
    ZAVI_CHANNELGROUP *found = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetGroup(a, 0, &found), ZAVI_OK);
    EXPECT_EQ(found, b);
    ASSERT_EQ(ZAVI_ChannelGroup_GetGroup(a, 1, &found), ZAVI_OK);
    EXPECT_EQ(found, c);
    EXPECT_EQ(ZAVI_ChannelGroup_GetGroup(a, 2, &found), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_GetGroup(a, -1, &found), ZAVI_ERR_BAD_PARAMETER);
    ZAVI_CHANNEL *channel = nullptr;
    EXPECT_EQ(ZAVI_ChannelGroup_GetChannel(a, 0, &channel), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_GetChannel(a, -1, &channel), ZAVI_ERR_BAD_PARAMETER);
    int members = -1;
    ASSERT_EQ(ZAVI_ChannelGroup_GetNumChannels(a, &members), ZAVI_OK);
    EXPECT_EQ(members, 0);
    ZAVI_BOOL playing = 1;
    ASSERT_EQ(ZAVI_ChannelGroup_IsPlaying(a, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 0);
}

TEST_F(GroupTree, ReleaseMovesTheChildrenToTheMasterAndEndsTheHandle)
{
    ZAVI_CHANNELGROUP *a = makeGroup("a");
    ZAVI_CHANNELGROUP *b = makeGroup("b");
    ASSERT_EQ(ZAVI_ChannelGroup_AddGroup(a, b, 1, nullptr), ZAVI_OK);
    feed(b);
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(a, 0.5f), ZAVI_OK);
    mix(1);
    ASSERT_EQ(ZAVI_ChannelGroup_Release(a), ZAVI_OK);
    ZAVI_CHANNELGROUP *parent = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetParentGroup(b, &parent), ZAVI_OK);
    EXPECT_EQ(parent, mMaster);

    // Every method refuses the released handle, the shared ones included.
    float volume = 0.0f;
    EXPECT_EQ(ZAVI_ChannelGroup_GetVolume(a, &volume), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_Stop(a), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_Release(a), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(b, a, 1, nullptr), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_AddGroup(a, b, 1, nullptr), ZAVI_ERR_BAD_HANDLE);
    // The child plays on at its own volume under the master.
    EXPECT_NEAR(settled(3), kFull, kTolerance);
}

TEST_F(GroupTree, TheMasterCannotBeReleasedNorTakeReverbSends)
{
    EXPECT_EQ(ZAVI_ChannelGroup_Release(mMaster), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_SetReverbProperties(mMaster, 0, 1.0f), ZAVI_ERR_DSP_CONNECTION);
    ZAVI_CHANNELGROUP *parent = mMaster;
    ASSERT_EQ(ZAVI_ChannelGroup_GetParentGroup(mMaster, &parent), ZAVI_OK);
    EXPECT_EQ(parent, nullptr);
}

TEST_F(GroupTree, NamesAreCopiedWithinTheBuffer)
{
    ZAVI_CHANNELGROUP *named = makeGroup("ambience");
    ZAVI_CHANNELGROUP *unnamed = makeGroup(nullptr);
    char text[16];
    ASSERT_EQ(ZAVI_ChannelGroup_GetName(named, text, sizeof text), ZAVI_OK);
    EXPECT_STREQ(text, "ambience");
    ASSERT_EQ(ZAVI_ChannelGroup_GetName(unnamed, text, sizeof text), ZAVI_OK);
    EXPECT_STREQ(text, "(null)");
    ASSERT_EQ(ZAVI_ChannelGroup_GetName(named, text, 4), ZAVI_OK);
    EXPECT_STREQ(text, "amb");
    // No room for even the terminator: nothing is written.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(ZAVI_ChannelGroup_GetName(named, text, 0), ZAVI_OK);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(ZAVI_ChannelGroup_GetName(named, nullptr, 8), ZAVI_ERR_BAD_PARAMETER);

    // At most 256 bytes, the terminator included.
    const std::string longName(300, 'n');
    ZAVI_CHANNELGROUP *big = makeGroup(longName.c_str());
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(ZAVI_ChannelGroup_GetName(big, buffer, sizeof buffer), ZAVI_OK);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(buffer[256], 'x');
}

// Floats are tested before anything is stored; pitch takes only NaN as an error.
TEST_F(GroupTree, ControlValuesAreCheckedAndKept)
{
    ZAVI_CHANNELGROUP *group = makeGroup("values");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ZAVI_ChannelGroup_SetVolume(group, nan), ZAVI_ERR_BAD_FLOAT);
    EXPECT_EQ(ZAVI_ChannelGroup_SetVolume(group, inf), ZAVI_ERR_BAD_FLOAT);
    EXPECT_EQ(ZAVI_ChannelGroup_SetPitch(group, nan), ZAVI_ERR_BAD_FLOAT);
    float value = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_SetPitch(group, -2.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetPitch(group, &value), ZAVI_OK);
    EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_SetPitch(group, inf), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetPitch(group, 1.5f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetPitch(group, &value), ZAVI_OK);
    EXPECT_EQ(value, 1.5f);

    ZAVI_BOOL ramp = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetVolumeRamp(group, &ramp), ZAVI_OK);
    EXPECT_EQ(ramp, 1);
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolumeRamp(group, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetVolumeRamp(group, &ramp), ZAVI_OK);
    EXPECT_EQ(ramp, 0);
    EXPECT_EQ(reinterpret_cast<ZAVI::ChannelGroup *>(group)->getVolumeRamp(nullptr), ZAVI_ERR_BAD_PARAMETER);

    // Instances outside 0..3, negative ones included, never reach the send table.
    for (int instance : {-1, 4, -2147483647})
    {
        EXPECT_EQ(ZAVI_ChannelGroup_SetReverbProperties(group, instance, 0.5f), ZAVI_ERR_REVERB_BAD_INSTANCE);
        EXPECT_EQ(ZAVI_ChannelGroup_GetReverbProperties(group, instance, &value), ZAVI_ERR_REVERB_BAD_INSTANCE);
    }
    EXPECT_EQ(ZAVI_ChannelGroup_SetReverbProperties(group, 5, nan), ZAVI_ERR_BAD_FLOAT);
    ASSERT_EQ(ZAVI_ChannelGroup_GetReverbProperties(group, 3, &value), ZAVI_OK);
    EXPECT_EQ(value, 0.0f);

    // A group ignores the low-pass value but refuses a bad one; it writes nothing back.
    EXPECT_EQ(ZAVI_ChannelGroup_SetLowPassGain(group, 0.5f), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_SetLowPassGain(group, nan), ZAVI_ERR_BAD_FLOAT);
    value = 7.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetLowPassGain(group, &value), ZAVI_OK);
    EXPECT_EQ(value, 7.0f);

    int user = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_SetUserData(group, &user), ZAVI_OK);
    void *data = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetUserData(group, &data), ZAVI_OK);
    EXPECT_EQ(data, &user);
    ZAVI_SYSTEM *owner = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetSystemObject(group, &owner), ZAVI_OK);
    EXPECT_EQ(owner, mSystem);
}

// A group sends its fader's output to a reverb instance while its wet level is not 0: the send
// is made when the instance comes into being, and goes when the level returns to 0.
TEST_F(GroupTree, ReverbSendsFollowTheWetLevel)
{
    ZAVI_CHANNELGROUP *group = makeGroup("wet");
    ZAVI_DSP *fader = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(group, ZAVI_CHANNELCONTROL_DSP_FADER, &fader), ZAVI_OK);
    auto outputs = [&] {
        int count = -1;
        EXPECT_EQ(ZAVI_DSP_GetNumOutputs(fader, &count), ZAVI_OK);
        return count;
    };
    ASSERT_EQ(ZAVI_ChannelGroup_SetReverbProperties(group, 1, 0.5f), ZAVI_OK);
    EXPECT_EQ(outputs(), 1);
    const ZAVI_REVERB_PROPERTIES hall = {3900, 20, 29, 5000, 70, 100, 100, 250, 0, 5650, 80, -9.8f};
    ASSERT_EQ(ZAVI_System_SetReverbProperties(mSystem, 1, &hall), ZAVI_OK);
    EXPECT_EQ(outputs(), 2);
    float wet = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetReverbProperties(group, 1, &wet), ZAVI_OK);
    EXPECT_EQ(wet, 0.5f);
    mix(2);
    ASSERT_EQ(ZAVI_ChannelGroup_SetReverbProperties(group, 1, 0.0f), ZAVI_OK);
    EXPECT_EQ(outputs(), 1);
    ASSERT_EQ(ZAVI_ChannelGroup_SetReverbProperties(group, 1, 0.25f), ZAVI_OK);
    EXPECT_EQ(outputs(), 2);
    mix(1);
    // Releasing the group takes its sends with it.
    ASSERT_EQ(ZAVI_ChannelGroup_Release(group), ZAVI_OK);
    mix(1);
}

TEST_F(GroupTree, OcclusionIsTheHostsOwnAndClamped)
{
    ZAVI_CHANNELGROUP *group = makeGroup("occluded");
    feed(group);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DOcclusion(group, 0.75f, 2.0f), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DOcclusion(group, std::nanf(""), 0.0f), ZAVI_ERR_BAD_FLOAT);
    float direct = 0.0f;
    float reverb = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_Get3DOcclusion(group, &direct, &reverb), ZAVI_OK);
    EXPECT_EQ(direct, 0.75f);
    EXPECT_EQ(reverb, 1.0f);
    // The direct path passes a quarter once the volume is applied again.
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(group, 1.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(group, 1), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(group, 0), ZAVI_OK);
    EXPECT_NEAR(settled(3), kFull * 0.25f, kTolerance);
}

// A channel whose own level is 0 is heard only through a send placed before its fader: its
// audibility is the send level times the gain of the group that holds the return.
TEST_F(GroupTree, ASendIsAsAudibleAsTheGroupThatHoldsItsReturn)
{
    ZAVI_CHANNELGROUP *bus = makeGroup("ReturnBus fx");
    ZAVI_DSP *ret = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_RETURN, &ret), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(bus, ZAVI_CHANNELCONTROL_DSP_HEAD, ret), ZAVI_OK);
    int id = -1;
    ASSERT_EQ(ZAVI_DSP_GetParameterInt(ret, ZAVI_DSP_RETURN_ID, &id, nullptr, 0), ZAVI_OK);

    const std::vector<int16_t> samples(4800, 8000);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createRawSample(mSystem, samples, 1, kRate, ZAVI_SOUND_FORMAT_PCM16, ZAVI_LOOP_NORMAL, &sound), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetVolume(channel, 0.0f), ZAVI_OK);
    ZAVI_DSP *send = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_SEND, &send), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(channel, ZAVI_CHANNELCONTROL_DSP_TAIL, send), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterInt(send, ZAVI_DSP_SEND_RETURN_ID, id), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(send, ZAVI_DSP_SEND_LEVEL, 0.5f), ZAVI_OK);

    auto audibility = [&] {
        mix(2);
        float value = -1.0f;
        EXPECT_EQ(ZAVI_Channel_GetAudibility(channel, &value), ZAVI_OK);
        return value;
    };
    EXPECT_FLOAT_EQ(audibility(), 0.5f);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(bus, 1), ZAVI_OK);
    EXPECT_EQ(audibility(), 0.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(bus, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(bus, 0.5f), ZAVI_OK);
    EXPECT_FLOAT_EQ(audibility(), 0.25f);

    // A return added to a group that is already silent takes its gain at once; one taken out of
    // its group passes the sends' level on unchanged.
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveDSP(bus, ret), ZAVI_OK);
    EXPECT_FLOAT_EQ(audibility(), 0.5f);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMute(bus, 1), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(bus, ZAVI_CHANNELCONTROL_DSP_HEAD, ret), ZAVI_OK);
    EXPECT_EQ(audibility(), 0.0f);
    ASSERT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A group's mode keeps one loop kind, one 3D position kind and one rolloff kind, the first of
// each that the new mode names, as a channel's mode does.
TEST_F(GroupTree, ModeKeepsTheFirstLoopAndRolloffKindItIsGiven)
{
    struct Case
    {
        ZAVI_MODE given;
        ZAVI_MODE kept;
    };
    const Case cases[] = {
        {ZAVI_3D | ZAVI_3D_ROLLOFF_INVERSE | ZAVI_3D_ROLLOFF_LINEAR | ZAVI_LOOP_OFF | ZAVI_LOOP_NORMAL,
         ZAVI_3D | ZAVI_3D_ROLLOFF_INVERSE | ZAVI_LOOP_OFF},
        {ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_3D_ROLLOFF_CUSTOM | ZAVI_LOOP_BIDI,
         ZAVI_3D | ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_LOOP_BIDI},
        {ZAVI_3D_LISTENERRELATIVE | ZAVI_3D_WORLDPOSITION,
         ZAVI_3D | ZAVI_3D_LISTENERRELATIVE | ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_LOOP_BIDI},
        {ZAVI_2D | ZAVI_LOOP_NORMAL,
         ZAVI_2D | ZAVI_3D_LISTENERRELATIVE | ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_LOOP_NORMAL},
    };
    ZAVI_CHANNELGROUP *group = makeGroup("modes");
    ZAVI_CHANNEL *channel = nullptr;
    const std::vector<int16_t> samples(480, 0);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createRawSample(mSystem, samples, 1, kRate, ZAVI_SOUND_FORMAT_PCM16, ZAVI_3D | ZAVI_LOOP_NORMAL, &sound),
              ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "given 0x" << c.given);
        ASSERT_EQ(ZAVI_ChannelGroup_SetMode(group, c.given), ZAVI_OK);
        ASSERT_EQ(ZAVI_Channel_SetMode(channel, c.given), ZAVI_OK);
        ZAVI_MODE mode = 0;
        ASSERT_EQ(ZAVI_ChannelGroup_GetMode(group, &mode), ZAVI_OK);
        EXPECT_EQ(mode, c.kept);
        ASSERT_EQ(ZAVI_Channel_GetMode(channel, &mode), ZAVI_OK);
        const ZAVI_MODE kinds = ZAVI_LOOP_OFF | ZAVI_LOOP_NORMAL | ZAVI_LOOP_BIDI | ZAVI_3D_ROLLOFF_INVERSE |
                                ZAVI_3D_ROLLOFF_LINEAR | ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_3D_ROLLOFF_INVERSETAPERED |
                                ZAVI_3D_ROLLOFF_CUSTOM;
        EXPECT_EQ(mode & kinds, c.kept & kinds);
    }
    ASSERT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}
