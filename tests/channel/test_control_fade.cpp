// Fades and delays of a group land on the exact output sample: the mixer's clock is read from
// the group, the schedule set in whole samples, and the rendered file compared frame by frame
// with the straight-line envelope and the delay window.
#include "control_fixture.h"

#include <cmath>

using namespace controltest;

namespace
{
constexpr float kFull = kValue * kFrontFromMono;
constexpr float kTolerance = 1e-6f;

class ControlFade : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        mGroup = makeGroup("fading");
        feed(mGroup);
        unsigned long long own = 0;
        ASSERT_EQ(ZAVI_ChannelGroup_GetDSPClock(mGroup, &own, &mStart), ZAVI_OK);
    }

    ZAVI_CHANNELGROUP *mGroup = nullptr;
    unsigned long long mStart = 0; // the parent clock of the first frame to be mixed
};
} // namespace

TEST_F(ControlFade, PointsRampLinearlyBetweenTheirExactSamples)
{
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, mStart + 256, 1.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, mStart + 768, 0.0f), ZAVI_OK);
    mix(4);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 4 * kBlock);
    for (size_t frame = 0; frame < 4 * kBlock; frame++)
    {
        float envelope = 1.0f;
        if (frame >= 768)
        {
            envelope = 0.0f;
        }
        else if (frame >= 256)
        {
            envelope = 1.0f - float(frame - 256) / 512.0f;
        }
        ASSERT_NEAR(wav.sample(frame, 0), kFull * envelope, kTolerance) << "frame " << frame;
        ASSERT_NEAR(wav.sample(frame, 1), kFull * envelope, kTolerance) << "frame " << frame;
    }
}

TEST_F(ControlFade, ADelayOpensAndClosesOnItsSamples)
{
    ASSERT_EQ(ZAVI_ChannelGroup_SetDelay(mGroup, mStart + 300, mStart + 700, 0), ZAVI_OK);
    mix(4);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 4 * kBlock);
    for (size_t frame = 0; frame < 4 * kBlock; frame++)
    {
        const float expected = frame >= 300 && frame < 700 ? kFull : 0.0f;
        ASSERT_NEAR(wav.sample(frame, 0), expected, kTolerance) << "frame " << frame;
    }
}

TEST_F(ControlFade, FadePointsAreKeptInSamplesAndClockOrder)
{
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 48000, 0.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 1000, 2.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 2000, -1.0f), ZAVI_OK);
    // The same clock again replaces the volume.
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 1000, 0.25f), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 10, std::nanf("")), ZAVI_ERR_BAD_FLOAT);

    unsigned int count = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(count, 3u);
    unsigned long long clocks[5] = {};
    float volumes[5] = {};
    count = 2;
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, clocks, volumes), ZAVI_OK);
    EXPECT_EQ(count, 2u);
    count = 5;
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, clocks, volumes), ZAVI_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(clocks[0], 1000u);
    EXPECT_EQ(volumes[0], 0.25f);
    EXPECT_EQ(clocks[1], 2000u);
    EXPECT_EQ(volumes[1], -1.0f);
    EXPECT_EQ(clocks[2], 48000u);

    EXPECT_EQ(ZAVI_ChannelGroup_RemoveFadePoints(mGroup, 5, 3), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveFadePoints(mGroup, 1500, 48000), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(count, 1u);
}

// Clocks from 2^44 samples on do not fit the internal 44.20 form: they stand for the latest
// clock, never wrap round to an early one, and the largest removes every point.
TEST_F(ControlFade, ClocksBeyondTheInternalRangeSaturate)
{
    const unsigned long long late = 1ull << 44;
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, 100, 1.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(mGroup, late + 5, 0.5f), ZAVI_OK);
    unsigned int count = 2;
    unsigned long long clocks[2] = {};
    float volumes[2] = {};
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, clocks, volumes), ZAVI_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(clocks[0], 100u);
    EXPECT_EQ(clocks[1], late - 1);

    ASSERT_EQ(ZAVI_ChannelGroup_RemoveFadePoints(mGroup, 0, ~0ull), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetFadePoints(mGroup, &count, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(count, 0u);
}

// A refused pair is not recorded: it is refused every time and the last good one reads back.
TEST_F(ControlFade, ARefusedDelayIsRefusedAgainAndNotRecorded)
{
    ASSERT_EQ(ZAVI_ChannelGroup_SetDelay(mGroup, 100, 0, 0), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_SetDelay(mGroup, 1000, 500, 0), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_SetDelay(mGroup, 1000, 500, 0), ZAVI_ERR_BAD_PARAMETER);
    unsigned long long start = 0;
    unsigned long long end = 0;
    ZAVI_BOOL stop = 1;
    ASSERT_EQ(ZAVI_ChannelGroup_GetDelay(mGroup, &start, &end, &stop), ZAVI_OK);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(stop, 0);
}
