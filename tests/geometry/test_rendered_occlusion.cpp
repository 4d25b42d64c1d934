// Geometry heard in the mix: a constant source ahead of the listener, rendered through the
// non-real-time WAV writer, behind walls and in the open.
#include "../channel/control_fixture.h"

#include <cmath>

using namespace controltest;

namespace
{
// The 3D pan of a source straight ahead into the front pair.
constexpr float kAhead = 0.70710677f;

class RenderedOcclusion : public ControlTest
{
protected:
    // A 3D group 1 ahead of the listener, placed while paused so that unpausing computes its
    // occlusion at once; then three blocks, and the last frame's front pair.
    void render(float *left, float *right)
    {
        ZAVI_CHANNELGROUP *group = makeGroup("source");
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_SetMode(group, ZAVI_3D));
        feed(group);
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_SetPaused(group, 1));
        const ZAVI_VECTOR position = {0.0f, 0.0f, 1.0f};
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_Set3DAttributes(group, &position, nullptr));
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_SetPaused(group, 0));
        mix(3);
        const Wav wav = finish();
        ASSERT_GE(wav.frames(), 3 * kBlock);
        *left = wav.sample(3 * kBlock - 1, 0);
        *right = wav.sample(3 * kBlock - 1, 1);
    }
    // A square wall across z = z0 whose front faces the source.
    void wall(ZAVI_GEOMETRY *geometry, float z0, float direct, float reverb)
    {
        const ZAVI_VECTOR v[4] = {{-1, -1, z0}, {1, -1, z0}, {1, 1, z0}, {-1, 1, z0}};
        ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, direct, reverb, 0, 4, v, nullptr));
    }
};
} // namespace

TEST_F(RenderedOcclusion, ASourceBehindAWallIsAttenuatedByItsDirectOcclusion)
{
    ZAVI_GEOMETRY *geometry = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateGeometry(mSystem, 4, 16, &geometry));
    wall(geometry, 0.5f, 0.5f, 0.25f);
    float left = 0.0f;
    float right = 0.0f;
    render(&left, &right);
    EXPECT_NEAR(kValue * kAhead * 0.5f, left, 1e-6f);
    EXPECT_NEAR(kValue * kAhead * 0.5f, right, 1e-6f);
}

TEST_F(RenderedOcclusion, TwoWallsMultiplyAndAnInactiveWallLetsAllThrough)
{
    ZAVI_GEOMETRY *geometry = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateGeometry(mSystem, 4, 16, &geometry));
    wall(geometry, 0.25f, 0.5f, 0.25f);
    wall(geometry, 0.5f, 0.2f, 0.25f);
    ZAVI_GEOMETRY *off = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateGeometry(mSystem, 4, 16, &off));
    wall(off, 0.75f, 1.0f, 1.0f);
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetActive(off, 0));
    float left = 0.0f;
    float right = 0.0f;
    render(&left, &right);
    EXPECT_NEAR(kValue * kAhead * 0.5f * 0.8f, left, 1e-6f);
    EXPECT_NEAR(kValue * kAhead * 0.5f * 0.8f, right, 1e-6f);
}
