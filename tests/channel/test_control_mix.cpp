// Pan and the host's mix matrix on a group: the equal-power law in the rendered signal, and the
// stored matrix with its shapes, growth, identity default and refusals.
#include "control_fixture.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace controltest;

namespace
{
constexpr float kTolerance = 1e-6f;

class ControlMix : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        mGroup = makeGroup("mix");
    }
    ZAVI_CHANNELGROUP *mGroup = nullptr;
};
} // namespace

// The group's mono-fed signal reaches the front pair through the up-mix; the pan then weighs
// the two sides by sqrt(1 - t) and sqrt(t), t = (pan + 1) / 2.
TEST_F(ControlMix, PanIsEqualPower)
{
    feed(mGroup);
    ASSERT_EQ(ZAVI_ChannelGroup_SetPan(mGroup, 0.5f), ZAVI_OK);
    mix(3);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 3 * kBlock);
    const size_t last = 3 * kBlock - 1;
    EXPECT_NEAR(wav.sample(last, 0), kValue * kFrontFromMono * 0.5f, kTolerance);
    EXPECT_NEAR(wav.sample(last, 1), kValue * kFrontFromMono * 0.8660254f, kTolerance);
}

// Groups panned and levelled into the master add up: each weighs the up-mixed signal by its
// volume and its two equal-power shares, whether its fader is the first into the master's sum or
// adds to what the others left there.
TEST_F(ControlMix, PannedGroupsSumIntoTheMaster)
{
    struct Group
    {
        float pan;
        float volume;
    };
    const Group groups[] = {{-1.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.25f}, {0.0f, 0.125f}};
    double left = 0.0;
    double right = 0.0;
    for (const Group &g : groups)
    {
        ZAVI_CHANNELGROUP *group = makeGroup("summed");
        feed(group);
        ASSERT_EQ(ZAVI_ChannelGroup_SetPan(group, g.pan), ZAVI_OK);
        ASSERT_EQ(ZAVI_ChannelGroup_SetVolume(group, g.volume), ZAVI_OK);
        const double t = (g.pan + 1.0) / 2.0;
        left += g.volume * std::sqrt(1.0 - t);
        right += g.volume * std::sqrt(t);
    }
    mix(3);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 3 * kBlock);
    for (size_t frame : {size_t(2 * kBlock), size_t(3 * kBlock - 1)})
    {
        EXPECT_NEAR(wav.sample(frame, 0), kValue * kFrontFromMono * left, kTolerance) << "frame " << frame;
        EXPECT_NEAR(wav.sample(frame, 1), kValue * kFrontFromMono * right, kTolerance) << "frame " << frame;
    }
}

TEST_F(ControlMix, PanBeyondTheEndsActsAsTheEnds)
{
    feed(mGroup);
    ASSERT_EQ(ZAVI_ChannelGroup_SetPan(mGroup, 3.0f), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_SetPan(mGroup, std::numeric_limits<float>::infinity()), ZAVI_ERR_BAD_FLOAT);
    mix(3);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 3 * kBlock);
    EXPECT_NEAR(wav.sample(3 * kBlock - 1, 0), 0.0f, kTolerance);
    EXPECT_NEAR(wav.sample(3 * kBlock - 1, 1), kValue * kFrontFromMono, kTolerance);
}

TEST_F(ControlMix, AStoredMatrixReadsBackInItsStorage)
{
    const float column[2] = {0.3f, 0.7f};
    ASSERT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, const_cast<float *>(column), 2, 1, 0), ZAVI_OK);
    int out = 0;
    int in = 0;
    float cells[16] = {};
    ASSERT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, cells, &out, &in, 0), ZAVI_OK);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(std::vector<float>(cells, cells + 4), (std::vector<float>{0.3f, 0.0f, 0.7f, 0.0f}));

    // A smaller matrix goes into the storage there is, zero around it.
    std::vector<float> four(16, 1.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, four.data(), 4, 4, 0), ZAVI_OK);
    const float two[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, const_cast<float *>(two), 2, 2, 0), ZAVI_OK);
    out = in = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, cells, &out, &in, 0), ZAVI_OK);
    ASSERT_EQ(out, 4);
    ASSERT_EQ(in, 4);
    const std::vector<float> expected = {0.1f, 0.2f, 0, 0, 0.3f, 0.4f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(cells, cells + 16), expected);

    // Without a matrix only the counts.
    out = in = -1;
    ASSERT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, nullptr, &out, &in, 0), ZAVI_OK);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(in, 4);
    EXPECT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, nullptr, nullptr, nullptr, 0), ZAVI_ERR_BAD_PARAMETER);
    mix(1);
}

TEST_F(ControlMix, NothingStoredReadsAsTheIdentity)
{
    int out = 2;
    int in = 2;
    float cells[4] = {9, 9, 9, 9};
    ASSERT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, cells, &out, &in, 0), ZAVI_OK);
    EXPECT_EQ(std::vector<float>(cells, cells + 4), (std::vector<float>{1, 0, 0, 1}));
}

// Counts beyond what the mixer takes, rows that would overlap and non-finite cells inside the
// given part are refused with nothing stored; a bad cell beyond the hop is not looked at.
TEST_F(ControlMix, BadShapesAndCellsAreRefused)
{
    std::vector<float> cells(33 * 33, 0.5f);
    struct Case
    {
        int out, in, hop;
        ZAVI_RESULT result;
    };
    for (const Case &c : {Case{33, 1, 0, ZAVI_ERR_BAD_PARAMETER}, Case{1, 33, 0, ZAVI_ERR_BAD_PARAMETER},
                          Case{-1, 1, 0, ZAVI_ERR_BAD_PARAMETER}, Case{2, 2, 1, ZAVI_ERR_BAD_PARAMETER},
                          Case{2, 2, -2, ZAVI_ERR_BAD_PARAMETER}})
    {
        EXPECT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, cells.data(), c.out, c.in, c.hop), c.result)
            << c.out << " x " << c.in << " hop " << c.hop;
    }
    int out = 0;
    int in = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, nullptr, &out, &in, 0), ZAVI_OK);
    EXPECT_EQ(out, 0);

    float withNaN[4] = {1, 0, std::nanf(""), 1}; // hop 2: the NaN is row 1, column 0
    EXPECT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, withNaN, 2, 1, 2), ZAVI_ERR_BAD_FLOAT);
    float beyondHop[4] = {1, std::nanf(""), 1, 0}; // one column read, the NaN beyond it
    EXPECT_EQ(ZAVI_ChannelGroup_SetMixMatrix(mGroup, beyondHop, 2, 1, 2), ZAVI_OK);

    float read[64] = {};
    out = 33;
    in = 1;
    EXPECT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, read, &out, &in, 0), ZAVI_ERR_BAD_PARAMETER);
    out = 2;
    in = 2;
    EXPECT_EQ(ZAVI_ChannelGroup_GetMixMatrix(mGroup, read, &out, &in, 1), ZAVI_ERR_BAD_PARAMETER);
}
