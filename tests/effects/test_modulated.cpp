// The chorus and the flange with the sweep held (rate 0): each tap is a fixed delay given by the
// cosine of its phase, so an impulse comes back at a known frame with its tap's gain.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

float at(const std::vector<float> &out, int channels, size_t f, int c) { return out[f * size_t(channels) + size_t(c)]; }

// A unit whose parameters take effect at once: set, then reset so that the depth does not glide.
void settle(EffectHarness &unit, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto &[index, value] : values)
    {
        ASSERT_EQ(unit.set(index, value), ZAVI_OK);
    }
    std::vector<float> out;
    unit.block(std::vector<float>(64 * 3, 0.0f), out, 64, 3); // lays the line out
    ASSERT_EQ(unit.reset(), ZAVI_OK);
}

TEST(Chorus, MixSetsTheDryAndTapGains)
{
    struct Case
    {
        float mix, dry, tap0;
    };
    for (const Case &c : {Case{0.0f, 1.0f, 0.0f}, Case{25.0f, 200.0f / 225.0f, 50.0f * 0.01f * 200.0f / 225.0f},
                          Case{100.0f, 2.0f / 3.0f, 2.0f / 3.0f}})
    {
        EffectHarness unit(DSPChorus::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        settle(unit, {{ZAVI_DSP_CHORUS_MIX, c.mix}, {ZAVI_DSP_CHORUS_DEPTH, 0.0f}});
        // Depth 0: the wet tap is the current input, through the 16-bit line.
        const std::vector<float> out = unit.run(std::vector<float>(300, 0.5f), 1);
        EXPECT_NEAR(out[299], 0.5f * c.dry + 0.5f * c.tap0, 1e-4f) << c.mix;
    }
}

TEST(Chorus, TapsSitAtTheirPhaseOfTheSweep)
{
    // Rate 0, phase 0: tap 0 reads cos(0) = 1, no delay; tap 2 reads cos(pi) = -1, the full depth
    // (100 % is 4800 frames at 48000 Hz). Blocks of 2048 frames: the deep tap still reads audio
    // written a whole block before.
    EffectHarness unit(DSPChorus::getDescriptionEx(), {48000, 2048, ZAVI_SPEAKERMODE_STEREO});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    settle(unit, {{ZAVI_DSP_CHORUS_RATE, 0.0f}, {ZAVI_DSP_CHORUS_DEPTH, 100.0f}});
    std::vector<float> in(size_t(8000) * 3, 0.0f);
    in[size_t(100) * 3 + 0] = 1.0f;
    in[size_t(100) * 3 + 2] = 1.0f;
    const std::vector<float> out = unit.run(in, 3, 2048);
    const float gain = 2.0f / 3.0f;
    EXPECT_NEAR(at(out, 3, 100, 0), gain + gain, 1e-5f); // dry and tap 0 together
    EXPECT_NEAR(at(out, 3, 100, 2), gain, 1e-5f);
    EXPECT_NEAR(at(out, 3, 4900, 2), gain, 1e-5f);
    EXPECT_NEAR(at(out, 3, 4900, 0), 0.0f, 1e-6f);
}

TEST(Chorus, SamplesBeyondTheLinesRangeSaturate)
{
    EffectHarness unit(DSPChorus::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    settle(unit, {{ZAVI_DSP_CHORUS_MIX, 25.0f}, {ZAVI_DSP_CHORUS_DEPTH, 0.0f}});
    const std::vector<float> out = unit.run(std::vector<float>(64, 3.0f), 1);
    // 3.0 is stored as full scale, 32767 / 16384, not wrapped to a negative value.
    EXPECT_NEAR(out[63], 3.0f * (200.0f / 225.0f) + (32767.0f / 16384.0f) * 0.5f * (200.0f / 225.0f), 1e-4f);
}

TEST(Flange, MixAndTheSweptCopy)
{
    EffectHarness unit(DSPFlange::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    // Rate 0 holds the sweep at phase 0, where the cosine is 1: the copy is not delayed.
    settle(unit, {{ZAVI_DSP_FLANGE_MIX, 100.0f}, {ZAVI_DSP_FLANGE_RATE, 0.0f}, {ZAVI_DSP_FLANGE_DEPTH, 0.5f}});
    std::vector<float> in = impulse(600, 1);
    const std::vector<float> out = unit.run(in, 1);
    EXPECT_NEAR(out[0], 1.0f, 1e-4f); // at phase 0 the copy is not delayed
    std::string text;
    unit.get(ZAVI_DSP_FLANGE_MIX, &text);
    EXPECT_EQ(text, "100.0");

    EffectHarness dry(DSPFlange::getDescriptionEx());
    ASSERT_EQ(dry.create(), ZAVI_OK);
    settle(dry, {{ZAVI_DSP_FLANGE_MIX, 0.0f}});
    const std::vector<float> noisy = noise(2000);
    EXPECT_EQ(dry.run(noisy, 1), noisy);
    dry.get(ZAVI_DSP_FLANGE_DEPTH, &text);
    EXPECT_EQ(text, "1.00");
}

TEST(Flange, AHalfCycleSweepDelaysByTheDepth)
{
    // At 1 Hz, 48000 frames a cycle, the sweep's delay is depth x (1 - cos) / 2: an impulse at
    // frame 24000 (phase 0.5) returns depth frames later (960 for depth 1), within the drift of a
    // float phase.
    EffectHarness unit(DSPFlange::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    settle(unit, {{ZAVI_DSP_FLANGE_MIX, 100.0f}, {ZAVI_DSP_FLANGE_RATE, 1.0f}});
    std::vector<float> in(30000, 0.0f);
    in[24000] = 1.0f;
    const std::vector<float> out = unit.run(in, 1);
    size_t peak = 0;
    for (size_t f = 0; f < out.size(); f++)
    {
        peak = std::fabs(out[f]) > std::fabs(out[peak]) ? f : peak;
    }
    EXPECT_NEAR(double(peak), 24960.0, 4.0);
}

TEST(QuarterCosine, AnyPhaseGivesTheCosineOfItsPlaceInThePeriod)
{
    // The modulated delays and the pitch shifter hand it phases that may have grown without bound:
    // past the int32 range the table index is still the phase modulo one period, and a phase that
    // is not a number reads the first entry.
    static QuarterCosine cosine;
    cosine.fill();
    const struct
    {
        float phase;
        float expected;
    } cases[] = {{0.0f, 1.0f},       {0.25f, 0.0f},    {0.5f, -1.0f},     {-0.5f, -1.0f},
                 {0.125f, 0.70711f}, {1000.75f, 0.0f}, {1e30f, 1.0f},     {-1e30f, 1.0f},
                 {65536.5f, -1.0f},  {INFINITY, 1.0f}, {-INFINITY, 1.0f}, {NAN, 1.0f}};
    for (const auto &c : cases)
    {
        EXPECT_NEAR(cosine.at(c.phase), c.expected, 2e-4f) << "phase " << c.phase;
    }
}
} // namespace
