// The distortion's curve x (1 + k) / (1 + k |x|) with k = 2 level / (1 - level).
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// One input sample at one level setting, with the output the formula gives for it.
struct CurveCase
{
    float level;
    float in;
    float expected;
};

TEST(Distortion, FollowsItsCurve)
{
    // At level 1 the formula for k would divide by zero. The expected value there uses k =
    // 19994.682 instead, which belongs to a level of about 0.9999. In the last case k is 6, giving
    // 700 / 601 = 1.165, just under the bound 7 / 6.
    const CurveCase cases[] = {
        {0.0f, 0.3f, 0.3f},    // k = 0: unchanged
        {0.5f, 0.5f, 0.75f},   // k = 2: 0.5 x 3 / 2
        {0.5f, 1.0f, 1.0f},    // unit gain at full scale
        {0.5f, -0.5f, -0.75f}, // odd
        {1.0f, 0.01f, 0.01f * 19995.682f / (1.0f + 199.94682f)},
        {0.75f, 100.0f, 100.0f * 7.0f / 601.0f}, // toward (1 + k) / k
    };
    for (const CurveCase &c : cases)
    {
        EffectHarness unit(DSPDistortion::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_DISTORTION_LEVEL, c.level), ZAVI_OK);
        std::vector<float> out;
        // One frame of two channels: the silent second one must stay exactly 0, with no offset and
        // nothing leaking across.
        ASSERT_EQ(unit.block({c.in, 0.0f}, out, 1, 2), ZAVI_OK);
        EXPECT_NEAR(out[0], c.expected, 1e-5f * std::max(1.0f, std::fabs(c.expected))) << c.level << " " << c.in;
        EXPECT_EQ(out[1], 0.0f);
    }
}

TEST(Distortion, GoesSilentOneBlockAfterItsInput)
{
    EffectHarness unit(DSPDistortion::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    EXPECT_EQ(unit.block(noise(512), out, 512, 1), ZAVI_OK);
    EXPECT_EQ(unit.block({}, out, 512, 1), ZAVI_OK);
    EXPECT_EQ(unit.block({}, out, 512, 1), ZAVI_ERR_DSP_SILENCE);
}

TEST(Distortion, ValueText)
{
    EffectHarness unit(DSPDistortion::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::string text;
    // Read before any set, so this is the default level.
    EXPECT_FLOAT_EQ(unit.get(ZAVI_DSP_DISTORTION_LEVEL, &text), 0.5f);
    EXPECT_EQ(text, "0.50");
}
} // namespace
