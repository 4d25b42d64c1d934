// The DSP chain of a group: positions by index and by name, the fader that cannot be removed,
// moves within the chain and between chains, and refusals that leave the chain as it was.
#include "control_fixture.h"

#include "zavi_dsp_effects.h"

#include "channel/zavi_channelgroupi.h"
#include "foundation/zavi_handle.h"

#include <cmath>
#include <vector>

using namespace controltest;

namespace
{
// Gives each test a group whose chain holds the fader alone, so the expected chains are spelled
// out from that start.
class ControlChain : public ControlTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the group made next belongs to the system it
        // prepares.
        ControlTest::SetUp();
        mGroup = makeGroup("chain");
        ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_FADER, &mFader), ZAVI_OK);
    }
    // The default type is for tests that look only at positions; those about gain ask for
    // ZAVI_DSP_TYPE_FADER. A function that returns a value cannot use ASSERT_EQ, so a failed
    // creation is recorded and null comes back.
    ZAVI_DSP *unit(ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_LOWPASS_SIMPLE)
    {
        ZAVI_DSP *made = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSPByType(mSystem, type, &made), ZAVI_OK);
        return made;
    }
    // The chain from head to tail.
    std::vector<ZAVI_DSP *> chain(ZAVI_CHANNELGROUP *group)
    {
        // Reads the chain through the public calls, the count first and then each index, so a
        // comparison checks order and length together. The count stays 0 if the first call fails,
        // which gives an empty vector.
        int count = 0;
        EXPECT_EQ(ZAVI_ChannelGroup_GetNumDSPs(group, &count), ZAVI_OK);
        std::vector<ZAVI_DSP *> units;
        for (int i = 0; i < count; i++)
        {
            ZAVI_DSP *at = nullptr;
            EXPECT_EQ(ZAVI_ChannelGroup_GetDSP(group, i, &at), ZAVI_OK);
            units.push_back(at);
        }
        return units;
    }

    ZAVI_CHANNELGROUP *mGroup = nullptr;
    // The group's own fader, kept to be compared by pointer; tests that add units of the fader
    // type must not mix them up with it.
    ZAVI_DSP *mFader = nullptr;
};
} // namespace

TEST_F(ControlChain, NamedPositionsPlaceUnitsAroundTheFader)
{
    ZAVI_DSP *tail = unit();
    ZAVI_DSP *head = unit();
    ZAVI_DSP *atFader = unit();
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, tail), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{mFader, tail}));
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_HEAD, head), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{head, mFader, tail}));
    // The fader's position names the slot the fader holds now: the new unit takes index 1 and
    // pushes the fader to 2, which the index query below confirms.
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_FADER, atFader), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{head, atFader, mFader, tail}));

    ZAVI_DSP *found = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_FADER, &found), ZAVI_OK);
    EXPECT_EQ(found, mFader);
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, &found), ZAVI_OK);
    EXPECT_EQ(found, tail);
    // Four units fill the indices 0 to 3. An index past them is well formed but finds nothing,
    // while -4 is neither an index nor a named position, hence the two different errors.
    EXPECT_EQ(ZAVI_ChannelGroup_GetDSP(mGroup, 5, &found), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(ZAVI_ChannelGroup_GetDSP(mGroup, -4, &found), ZAVI_ERR_BAD_PARAMETER);
    int index = -1;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSPIndex(mGroup, mFader, &index), ZAVI_OK);
    EXPECT_EQ(index, 2);
    mix(2);
}

TEST_F(ControlChain, MovesKeepEveryUnitOnceAndTheTailIsTheLastIndex)
{
    ZAVI_DSP *a = unit();
    ZAVI_DSP *b = unit();
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, a), ZAVI_OK);
    // Inserting at 0 again pushes the earlier unit down, so the units stand in the reverse order
    // of their adding.
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, b), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{b, a, mFader}));
    // Adding a unit that stands in the chain moves it.
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, b), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{a, mFader, b}));
    // The move closes the gap the unit leaves: from a, fader, b it goes to fader, b, a, and the
    // tail is index 2 of three.
    ASSERT_EQ(ZAVI_ChannelGroup_SetDSPIndex(mGroup, a, ZAVI_CHANNELCONTROL_DSP_TAIL), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{mFader, b, a}));
    ASSERT_EQ(ZAVI_ChannelGroup_SetDSPIndex(mGroup, a, 0), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{a, mFader, b}));
    // With three units a move can end at 2 at the latest, since the moved unit is itself one of
    // the three.
    EXPECT_EQ(ZAVI_ChannelGroup_SetDSPIndex(mGroup, a, 3), ZAVI_ERR_BAD_PARAMETER);
    mix(2);

    // Everything but the fader leaves at once.
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, nullptr), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{mFader}));
    // A chain of the fader alone has nothing to remove.
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, a), ZAVI_OK);
    // Removal only detaches the units. They are still valid afterwards, and the test releases them
    // itself.
    EXPECT_EQ(ZAVI_DSP_Release(a), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(b), ZAVI_OK);
    mix(1);
}

TEST_F(ControlChain, RefusalsLeaveTheChainAsItWas)
{
    ZAVI_DSP *a = unit();
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, a), ZAVI_OK);
    ZAVI_DSP *b = unit();
    // A bad index refuses before anything moves, also for a unit already in the chain.
    EXPECT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 3, b), ZAVI_ERR_BAD_PARAMETER);
    // The chain holds two units and this one is among them, so its last possible index is 1. For a
    // unit from outside, the 3 above is beyond even the slot after the tail.
    EXPECT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 2, a), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, -4, b), ZAVI_ERR_BAD_PARAMETER);
    // Null is refused here, whereas the removal call takes null to mean every unit but the fader.
    EXPECT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{a, mFader}));
    // Faders belong to their own objects.
    ZAVI_CHANNELGROUP *other = makeGroup("other");
    ZAVI_DSP *otherFader = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(other, ZAVI_CHANNELCONTROL_DSP_FADER, &otherFader), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, otherFader), ZAVI_ERR_DSP_RESERVED);
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, mFader), ZAVI_ERR_DSP_RESERVED);
    // This unit never entered the chain, as each attempt to add it was refused. The answer is an
    // error because another unit besides the fader is present; with the fader alone the same call
    // gives ZAVI_OK.
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, b), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(ZAVI_ChannelGroup_SetDSPIndex(mGroup, b, 0), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{a, mFader}));
    EXPECT_EQ(ZAVI_DSP_Release(b), ZAVI_OK);
    mix(1);
}

// A unit cannot stand in two chains: taking it into another one takes it out of the first.
TEST_F(ControlChain, AUnitFromAnotherChainLeavesThatChain)
{
    ZAVI_CHANNELGROUP *other = makeGroup("other");
    ZAVI_DSP *otherFader = nullptr;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(other, ZAVI_CHANNELCONTROL_DSP_FADER, &otherFader), ZAVI_OK);
    ZAVI_DSP *shared = unit();
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(other, 0, shared), ZAVI_OK);
    // No removal comes between the two adds: the second one must detach the unit from the first
    // chain by itself, and both chains are read back to show it.
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, shared), ZAVI_OK);
    EXPECT_EQ(chain(other), (std::vector<ZAVI_DSP *>{otherFader}));
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{mFader, shared}));
    mix(2);
    // The group's release hands the unit back to the host, who may release it.
    ASSERT_EQ(ZAVI_ChannelGroup_Release(mGroup), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(shared), ZAVI_OK);
    mix(1);
}

// Units with an overall gain count in the chain gain that audibility reads; the fader's
// volume counts wherever it stands.
TEST_F(ControlChain, GainModifiersAndTheFaderMakeTheChainGain)
{
    ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(mGroup, 0.5f), ZAVI_OK);
    // A unit of the fader type made by the host is an ordinary unit, which can be added, bypassed
    // and removed, unlike the fader that came with the group.
    ZAVI_DSP *fader = unit(ZAVI_DSP_TYPE_FADER);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(fader, 0, -6.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, fader), ZAVI_OK);
    mix(2);
    float audibility = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(mGroup, &audibility), ZAVI_OK);
    void *data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_DSP_GetParameterData(fader, 1, &data, &length, nullptr, 0), ZAVI_OK);
    // The length is checked before the cast, so the data is read as this structure only if its
    // size fits.
    ASSERT_EQ(length, sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN));
    const auto *gain = static_cast<const ZAVI_DSP_PARAMETER_OVERALLGAIN *>(data);
    EXPECT_NEAR(gain->lineargain, std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
    // -6 dB is a factor of about 0.501, so with the group's volume of 0.5 the audibility comes to
    // about 0.251.
    EXPECT_NEAR(audibility, 0.5f * gain->lineargain, 1e-6f);
    // Bypassed, it no longer counts.
    ASSERT_EQ(ZAVI_DSP_SetBypass(fader, 1), ZAVI_OK);
    mix(1);
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(mGroup, &audibility), ZAVI_OK);
    EXPECT_FLOAT_EQ(audibility, 0.5f);
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, fader), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(fader), ZAVI_OK);
    mix(1);
}

// The gain-modifier entries stay in chain order with the units' chain indices, through inserts
// above them, moves and removals.
TEST_F(ControlChain, GainModifierEntriesFollowTheChainIndices)
{
    // The host's pointer is a handle, not the address of the object, so it is looked up together
    // with its kind to reach the internal group and its list.
    const auto *group = static_cast<const ZAVI::ChannelGroupI *>(
        ZAVI::handles().find(reinterpret_cast<uintptr_t>(mGroup), ZAVI::HandleKind::ChannelGroup));
    // Walks a circular list whose head is a sentinel without an entry: the walk ends on coming
    // back to the head, and an empty list gives an empty vector. The chain index is decoded from
    // each node's key.
    auto entries = [group] {
        std::vector<int> indices;
        for (const ZAVI::LinkedListNode *node = group->mGainModifierHead.getNext(); node != &group->mGainModifierHead;
             node = node->getNext())
        {
            indices.push_back(ZAVI::gainModifierDSPIndex(node->getKey()));
        }
        return indices;
    };
    ZAVI_DSP *a = unit(ZAVI_DSP_TYPE_FADER);
    ZAVI_DSP *b = unit(ZAVI_DSP_TYPE_FADER);
    ZAVI_DSP *c = unit(ZAVI_DSP_TYPE_FADER);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, a), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, ZAVI_CHANNELCONTROL_DSP_TAIL, b), ZAVI_OK);
    EXPECT_EQ(entries(), (std::vector<int>{1, 2}));
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(mGroup, 0, c), ZAVI_OK);
    // The insert at the head moves the fader to 1 and the other two units to 2 and 3, so their
    // entries must be renumbered. Index 1 is absent because the group's own fader has no entry.
    EXPECT_EQ(entries(), (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(ZAVI_ChannelGroup_SetDSPIndex(mGroup, c, ZAVI_CHANNELCONTROL_DSP_TAIL), ZAVI_OK);
    EXPECT_EQ(chain(mGroup), (std::vector<ZAVI_DSP *>{mFader, a, b, c}));
    EXPECT_EQ(entries(), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, a), ZAVI_OK);
    // With the first unit gone, the remaining two close up from 2 and 3 to 1 and 2, and their
    // entries follow.
    EXPECT_EQ(entries(), (std::vector<int>{1, 2}));
    mix(1);
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveDSP(mGroup, nullptr), ZAVI_OK);
    EXPECT_TRUE(entries().empty());
    for (ZAVI_DSP *each : {a, b, c})
    {
        EXPECT_EQ(ZAVI_DSP_Release(each), ZAVI_OK);
    }
    mix(1);
}
