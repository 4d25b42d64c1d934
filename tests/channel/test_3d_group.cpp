// The 3D pass on a group: the pan of a point source in front and to the right, inverse and
// custom rolloff, the cone, and Doppler, against the formulas they come from.
#include "control_fixture.h"

#include "channel/zavi_channelgroupi.h"
#include "foundation/zavi_handle.h"

#include <cmath>
#include <limits>

using namespace controltest;

namespace
{
constexpr float kTolerance = 1e-6f;

class Group3D : public ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        mGroup = makeGroup("3d");
        ASSERT_EQ(ZAVI_ChannelGroup_SetMode(mGroup, ZAVI_3D), ZAVI_OK);
    }
    void place(float x, float y, float z, float vz = 0.0f)
    {
        const ZAVI_VECTOR position = {x, y, z};
        const ZAVI_VECTOR velocity = {0.0f, 0.0f, vz};
        ASSERT_EQ(ZAVI_ChannelGroup_Set3DAttributes(mGroup, &position, &velocity), ZAVI_OK);
    }
    float audibility()
    {
        float value = -1.0f;
        EXPECT_EQ(ZAVI_ChannelGroup_GetAudibility(mGroup, &value), ZAVI_OK);
        return value;
    }
    // The group's own record, for what no public method reports (the Doppler factor).
    const ZAVI::ChannelGroupI *inside() const
    {
        return static_cast<const ZAVI::ChannelGroupI *>(
            ZAVI::handles().find(reinterpret_cast<uintptr_t>(mGroup), ZAVI::HandleKind::ChannelGroup));
    }
    // Front left and right at the end of a render of three blocks.
    void rendered(float *left, float *right)
    {
        mix(3);
        const Wav wav = finish();
        ASSERT_GE(wav.frames(), 3 * kBlock);
        *left = wav.sample(3 * kBlock - 1, 0);
        *right = wav.sample(3 * kBlock - 1, 1);
    }

    ZAVI_CHANNELGROUP *mGroup = nullptr;
};
} // namespace

TEST_F(Group3D, ASourceAheadSplitsEquallyAndOneToTheRightGoesRight)
{
    feed(mGroup);
    place(0.0f, 0.0f, 1.0f);
    float left = 0.0f;
    float right = 0.0f;
    rendered(&left, &right);
    EXPECT_NEAR(left, kValue * 0.70710677f, kTolerance);
    EXPECT_NEAR(right, kValue * 0.70710677f, kTolerance);
}

TEST_F(Group3D, ASourceToTheRightGoesRight)
{
    feed(mGroup);
    place(1.0f, 0.0f, 0.0f);
    float left = 1.0f;
    float right = 0.0f;
    rendered(&left, &right);
    EXPECT_NEAR(left, 0.0f, kTolerance);
    EXPECT_NEAR(right, kValue, kTolerance);
}

// Inverse rolloff from distance 1: a quarter at distance 4, in the signal and the audibility.
TEST_F(Group3D, InverseRolloffFollowsMinOverDistance)
{
    feed(mGroup);
    place(0.0f, 0.0f, 4.0f);
    mix(1);
    EXPECT_NEAR(audibility(), 0.25f, kTolerance);
    float left = 0.0f;
    float right = 0.0f;
    rendered(&left, &right);
    EXPECT_NEAR(left, kValue * 0.70710677f * 0.25f, kTolerance);
}

TEST_F(Group3D, ACustomCurveInterpolatesBetweenItsPoints)
{
    ZAVI_VECTOR curve[2] = {{10.0f, 1.0f, 0.0f}, {20.0f, 0.0f, 0.0f}};
    ASSERT_EQ(ZAVI_ChannelGroup_SetMode(mGroup, ZAVI_3D | ZAVI_3D_ROLLOFF_CUSTOM), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DCustomRolloff(mGroup, curve, 2), ZAVI_OK);
    struct Case
    {
        float distance, gain;
    };
    for (const Case &c :
         {Case{15.0f, 0.5f}, Case{20.0f, 0.0f}, Case{25.0f, 0.0f}, Case{12.5f, 0.75f}, Case{5.0f, 1.0f}})
    {
        place(0.0f, 0.0f, c.distance);
        mix(1);
        EXPECT_NEAR(audibility(), c.gain, kTolerance) << "distance " << c.distance;
    }
    ZAVI_VECTOR bad[2] = {{1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f}};
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DCustomRolloff(mGroup, bad, 2), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DCustomRolloff(mGroup, curve, -1), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DCustomRolloff(mGroup, nullptr, 3), ZAVI_OK);
    ZAVI_VECTOR *points = curve;
    int count = -1;
    ASSERT_EQ(ZAVI_ChannelGroup_Get3DCustomRolloff(mGroup, &points, &count), ZAVI_OK);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0);
}

// A listener behind the cone's back hears the outside volume; opening the cone again to the
// whole sphere gives the full gain back at the next pass.
TEST_F(Group3D, TheConeAttenuatesUntilItIsOpenedAgain)
{
    place(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeSettings(mGroup, 90.0f, 180.0f, 0.2f), ZAVI_OK);
    mix(1);
    EXPECT_NEAR(audibility(), 0.2f, kTolerance);
    ZAVI_VECTOR towards = {0.0f, 0.0f, -1.0f};
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeOrientation(mGroup, &towards), ZAVI_OK);
    mix(1);
    EXPECT_NEAR(audibility(), 1.0f, kTolerance);
    // Sideways: 2 acos(0) = 180 degrees, the outer edge.
    ZAVI_VECTOR sideways = {1.0f, 0.0f, 0.0f};
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeOrientation(mGroup, &sideways), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeSettings(mGroup, 90.0f, 270.0f, 0.2f), ZAVI_OK);
    mix(1);
    EXPECT_NEAR(audibility(), 0.6f, 1e-5f); // halfway between 90 and 270
    ZAVI_VECTOR away = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeOrientation(mGroup, &away), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DConeSettings(mGroup, 360.0f, 360.0f, 0.2f), ZAVI_OK);
    mix(1);
    EXPECT_NEAR(audibility(), 1.0f, kTolerance);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DConeSettings(mGroup, 200.0f, 100.0f, 0.5f), ZAVI_ERR_BAD_PARAMETER);
}

// Receding at 10 units a second with sound at 340: (340 - 10) / 340. Without Doppler, or with
// two listeners, the factor goes back to 1 instead of keeping its detuning.
TEST_F(Group3D, DopplerShiftsByTheRadialSpeedUntilItIsSwitchedOff)
{
    place(0.0f, 0.0f, 4.0f, 10.0f);
    mix(1);
    EXPECT_NEAR(inside()->m3DDopplerPitch, (340.0f - 10.0f) / 340.0f, kTolerance);
    ASSERT_EQ(ZAVI_System_Set3DNumListeners(mSystem, 2), ZAVI_OK);
    place(0.0f, 0.0f, 5.0f, 10.0f);
    mix(1);
    EXPECT_EQ(inside()->m3DDopplerPitch, 1.0f);
    ASSERT_EQ(ZAVI_System_Set3DNumListeners(mSystem, 1), ZAVI_OK);
    place(0.0f, 0.0f, 4.0f, 10.0f);
    mix(1);
    ASSERT_NE(inside()->m3DDopplerPitch, 1.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DDopplerLevel(mGroup, 0.0f), ZAVI_OK);
    mix(1);
    EXPECT_EQ(inside()->m3DDopplerPitch, 1.0f);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DDopplerLevel(mGroup, 5.5f), ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(Group3D, SettersCheckTheirRangesAndA2DGroupRefusesThem)
{
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DMinMaxDistance(mGroup, 5.0f, 2.0f), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DMinMaxDistance(mGroup, 2.0f, 2.0f), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DSpread(mGroup, 361.0f), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DLevel(mGroup, 1.5f), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DDistanceFilter(mGroup, 1, 0.5f, 5.0f), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DDistanceFilter(mGroup, 1, 0.5f, 0.0f), ZAVI_OK);
    ZAVI_BOOL custom = 0;
    float level = 0.0f;
    float frequency = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_Get3DDistanceFilter(mGroup, &custom, &level, &frequency), ZAVI_OK);
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(level, 0.5f);
    EXPECT_EQ(frequency, 1500.0f); // the system's setting
    const ZAVI_VECTOR bad = {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DAttributes(mGroup, &bad, nullptr), ZAVI_ERR_BAD_FLOAT);

    ASSERT_EQ(ZAVI_ChannelGroup_SetMode(mGroup, ZAVI_2D), ZAVI_OK);
    ZAVI_VECTOR position = {};
    EXPECT_EQ(ZAVI_ChannelGroup_Get3DAttributes(mGroup, &position, nullptr), ZAVI_ERR_NOT_3D);
    EXPECT_EQ(ZAVI_ChannelGroup_Set3DSpread(mGroup, 10.0f), ZAVI_ERR_NOT_3D);
    ZAVI_MODE mode = 0;
    ASSERT_EQ(ZAVI_ChannelGroup_GetMode(mGroup, &mode), ZAVI_OK);
    EXPECT_EQ(mode & (ZAVI_2D | ZAVI_3D), unsigned(ZAVI_2D));
}

// With two listeners there is no one direction to pan to: every speaker gets sqrt(2) / K, K = 2.
TEST_F(Group3D, TwoListenersPanEvenly)
{
    feed(mGroup);
    ASSERT_EQ(ZAVI_System_Set3DNumListeners(mSystem, 2), ZAVI_OK);
    place(1.0f, 0.0f, 0.0f);
    float left = 0.0f;
    float right = 0.0f;
    rendered(&left, &right);
    EXPECT_NEAR(left, kValue * 0.70710677f, kTolerance);
    EXPECT_NEAR(right, kValue * 0.70710677f, kTolerance);
}

// A mono source spread over 180 degrees straight ahead: two virtual sources at the two sides,
// averaged into the one column, half of the signal to each side.
TEST_F(Group3D, SpreadSplitsAMonoSourceAcrossTheAngle)
{
    feed(mGroup);
    place(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DSpread(mGroup, 180.0f), ZAVI_OK);
    float left = 0.0f;
    float right = 0.0f;
    rendered(&left, &right);
    EXPECT_NEAR(left, kValue * 0.5f, kTolerance);
    EXPECT_NEAR(right, kValue * 0.5f, kTolerance);
}

// A listener's forward vector of length 1.04 still passes the listener setter, but the pass
// refuses projections beyond 1.01 at every update while it lasts.
TEST_F(Group3D, ListenerVectorsTooLongEndThePassWith36)
{
    place(0.0f, 0.0f, 1.0f);
    const ZAVI_VECTOR origin = {0.0f, 0.0f, 0.0f};
    const ZAVI_VECTOR forward = {0.0f, 0.0f, 1.04f};
    const ZAVI_VECTOR up = {0.0f, 1.0f, 0.0f};
    ASSERT_EQ(ZAVI_System_Set3DListenerAttributes(mSystem, 0, &origin, &origin, &forward, &up), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_ERR_BAD_VECTORS);
    EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_ERR_BAD_VECTORS);
    const ZAVI_VECTOR unit = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(ZAVI_System_Set3DListenerAttributes(mSystem, 0, &origin, &origin, &unit, &up), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
}

// Groups stay in the update list while they need it: "ReturnBus" groups always, others while
// they have fades or 3D, leaving at the second check that finds no need.
TEST_F(Group3D, GroupsLeaveTheUpdateListOnceNothingNeedsIt)
{
    ZAVI_CHANNELGROUP *bus = makeGroup("ReturnBus 2");
    ZAVI_CHANNELGROUP *plain = makeGroup("plain");
    auto listed = [](ZAVI_CHANNELGROUP *handle) {
        const auto *group = static_cast<const ZAVI::ChannelGroupI *>(
            ZAVI::handles().find(reinterpret_cast<uintptr_t>(handle), ZAVI::HandleKind::ChannelGroup));
        return !group->mUpdateNode.isEmpty();
    };
    ASSERT_EQ(ZAVI_ChannelGroup_AddFadePoint(plain, 10, 0.5f), ZAVI_OK);
    mix(2);
    EXPECT_TRUE(listed(bus));
    EXPECT_TRUE(listed(plain));
    EXPECT_TRUE(listed(mGroup));
    ASSERT_EQ(ZAVI_ChannelGroup_RemoveFadePoints(plain, 0, ~0ull), ZAVI_OK);
    mix(3);
    EXPECT_TRUE(listed(bus));
    EXPECT_FALSE(listed(plain));
    EXPECT_TRUE(listed(mGroup));
}
