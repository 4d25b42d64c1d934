// The tremolo's gain against its cycle: a triangle of 16 straight segments at the defaults, a
// square, the duty, the spread between channels, and channels beyond its 16 passing through.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// The gain of each channel over frames of a constant 1 input.
std::vector<float> gains(EffectHarness &unit, size_t frames, int channels)
{
    return unit.run(std::vector<float>(frames * size_t(channels), 1.0f), channels);
}

TEST(Tremolo, DefaultsAreATriangleOverA9600SampleCycle)
{
    EffectHarness unit(DSPTremolo::getDescriptionEx(), {48000, 512, ZAVI_SPEAKERMODE_MONO});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> out = gains(unit, 2 * 9600, 1);
    for (size_t n = 0; n < out.size(); n++)
    {
        const double x = double(n % 9600);
        const double triangle = x < 4800.0 ? x / 4800.0 : (9600.0 - x) / 4800.0;
        ASSERT_NEAR(out[n], triangle, 2e-3) << n;
    }
}

TEST(Tremolo, CycleShapes)
{
    struct Case
    {
        const char *what;
        float duty, square;
        double riseStart, riseEnd, fallStart, fallEnd; // fractions of the cycle
    };
    const Case cases[] = {
        {"square", 0.5f, 1.0f, 0.25, 0.25, 0.75, 0.75},
        {"duty 0.25", 0.25f, 0.0f, 0.25, 0.5, 0.5, 0.75},
        {"duty 0.75", 0.75f, 0.0f, 0.0, 0.25, 0.75, 1.0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectHarness unit(DSPTremolo::getDescriptionEx(), {48000, 512, ZAVI_SPEAKERMODE_MONO});
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_TREMOLO_DUTY, c.duty), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_TREMOLO_SQUARE, c.square), ZAVI_OK);
        const std::vector<float> out = gains(unit, 2 * 9600, 1);
        for (size_t n = 9600; n < out.size(); n++)
        {
            const double x = double(n % 9600) / 9600.0;
            double expected = 0.0;
            if (x >= c.riseEnd && x < c.fallStart)
            {
                expected = 1.0;
            }
            else if (x >= c.riseStart && x < c.riseEnd)
            {
                expected = (x - c.riseStart) / (c.riseEnd - c.riseStart);
            }
            else if (x >= c.fallStart && x < c.fallEnd)
            {
                expected = (c.fallEnd - x) / (c.fallEnd - c.fallStart);
            }
            ASSERT_NEAR(out[n], expected, 3e-3) << n;
        }
    }
}

TEST(Tremolo, SpreadMovesStereoChannelsOppositely)
{
    // Spread 1: the left channel a quarter cycle ahead, the right a quarter behind, so the two
    // triangles are half a cycle apart and their gains sum to 1.
    EffectHarness unit(DSPTremolo::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_TREMOLO_SPREAD, 1.0f), ZAVI_OK);
    const std::vector<float> out = gains(unit, 9600, 2);
    for (size_t n = 200; n < 9600; n++)
    {
        ASSERT_NEAR(out[2 * n] + out[2 * n + 1], 1.0f, 3e-3) << n;
    }
    EXPECT_NEAR(out[2 * 2400], 1.0f, 3e-3);     // left at 4800 of its cycle: the peak
    EXPECT_NEAR(out[2 * 2400 + 1], 0.0f, 3e-3); // right at 9600: the floor
}

TEST(Tremolo, NoDepthPassesAfterTheFadeInAndFurtherChannelsPass)
{
    EffectHarness unit(DSPTremolo::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_TREMOLO_DEPTH, 0.0f), ZAVI_OK);
    const std::vector<float> in = noise(5000 * 18);
    const std::vector<float> out = unit.run(in, 18);
    for (size_t f = 0; f < 5000; f++)
    {
        for (size_t c = 0; c < 18; c++)
        {
            const size_t i = f * 18 + c;
            if (c >= 16)
            {
                ASSERT_EQ(out[i], in[i]);
            }
            else if (f >= 128)
            {
                ASSERT_NEAR(out[i], in[i], 1e-5f) << f << " " << c;
            }
        }
    }
}

TEST(Tremolo, CycleOfAFractionalLengthAveragesIt)
{
    // 7 Hz at 48000 Hz: 6857.142... samples, so one cycle in seven is a sample longer; after 70
    // cycles the triangle's low point is still where 70 x P puts it.
    EffectHarness unit(DSPTremolo::getDescriptionEx(), {48000, 512, ZAVI_SPEAKERMODE_MONO});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_TREMOLO_FREQUENCY, 7.0f), ZAVI_OK);
    const std::vector<float> out = gains(unit, 482000, 1);
    size_t low = 480000 - 2000;
    for (size_t n = low; n < 480000 + 2000; n++)
    {
        low = out[n] < out[low] ? n : low;
    }
    EXPECT_NEAR(double(low), 70.0 * 48000.0 / 7.0, 3.0);
}
} // namespace
