// The delay unit by impulse: per-channel lags, the lowered target, the cleared line, and channels
// beyond its 16 passing through.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// The frame at which channel c of an interleaved signal first holds 1.
int impulseAt(const std::vector<float> &out, int channels, int c)
{
    for (size_t f = 0; f * size_t(channels) < out.size(); f++)
    {
        if (out[f * size_t(channels) + size_t(c)] == 1.0f)
        {
            return int(f);
        }
    }
    return -1;
}

TEST(Delay, DelaysEachChannelByItsOwnTime)
{
    EffectHarness unit(DSPDelay::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_DELAY_CH1, 5.0f), ZAVI_OK);
    const std::vector<float> out = unit.run(impulse(2000, 2), 2);
    EXPECT_EQ(impulseAt(out, 2, 0), 0);   // no delay: passes at once
    EXPECT_EQ(impulseAt(out, 2, 1), 240); // 5 ms at 48000 Hz
}

TEST(Delay, ATargetBeyondTheMaximumIsLoweredAndReadsBackLowered)
{
    EffectHarness unit(DSPDelay::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_DELAY_CH0, 100.0f), ZAVI_OK);
    EXPECT_FLOAT_EQ(unit.get(ZAVI_DSP_DELAY_CH0), 100.0f);
    const std::vector<float> out = unit.run(impulse(2000, 1), 1);
    EXPECT_EQ(impulseAt(out, 1, 0), 480); // the 10 ms maximum
    EXPECT_FLOAT_EQ(unit.get(ZAVI_DSP_DELAY_CH0), 10.0f);
}

TEST(Delay, ChangingTheMaximumClearsTheLineAndTheLineDrainsWithoutInput)
{
    EffectHarness unit(DSPDelay::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_DELAY_CH0, 10.0f), ZAVI_OK);
    std::vector<float> out = unit.run(impulse(256, 1), 1, 256);
    // Without input the unit keeps processing and the impulse comes out.
    EXPECT_EQ(unit.block({}, out, 256, 1), ZAVI_OK);
    EXPECT_EQ(out[480 - 256], 1.0f);

    unit.run(impulse(256, 1), 1, 256);
    ASSERT_EQ(unit.set(ZAVI_DSP_DELAY_MAX_DELAY, 20.0f), ZAVI_OK);
    out = unit.run(std::vector<float>(2000, 0.0f), 1);
    for (float x : out)
    {
        ASSERT_EQ(x, 0.0f); // the impulse in flight was lost
    }
}

TEST(Delay, ChannelsBeyondSixteenPassThrough)
{
    EffectHarness unit(DSPDelay::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    for (int c = 0; c < 16; c++)
    {
        ASSERT_EQ(unit.set(c, 1.0f), ZAVI_OK);
    }
    const std::vector<float> out = unit.run(impulse(1000, 20), 20);
    for (int c = 0; c < 16; c++)
    {
        EXPECT_EQ(impulseAt(out, 20, c), 48) << c;
    }
    for (int c = 16; c < 20; c++)
    {
        EXPECT_EQ(impulseAt(out, 20, c), 0) << c;
    }
}
} // namespace
