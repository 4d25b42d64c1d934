// The oscillator's waveforms against their formulas, its channel layout and its bounds at any
// frequency.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>
#include <numbers>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// The buffer starts at 99, far outside a waveform's range, so a sample that the unit leaves
// unwritten fails the callers' checks. Successive calls on one unit continue its phase. EXPECT
// stands here because a function that returns a value cannot use ASSERT.
std::vector<float> generate(EffectHarness &unit, uint32_t frames, int channels = 1)
{
    std::vector<float> out(size_t(frames) * size_t(channels), 99.0f);
    EXPECT_EQ(unit.process(nullptr, out.data(), frames, 0, channels), ZAVI_OK);
    return out;
}

TEST(Oscillator, SineAtTheSetFrequency)
{
    EffectHarness unit(DSPOscillator::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    int channels = 0;
    EXPECT_EQ(unit.query(true, 512, 0, &channels), ZAVI_OK);
    EXPECT_EQ(channels, 1);
    const std::vector<float> out = generate(unit, 4800);
    for (size_t n = 0; n < out.size(); n++)
    {
        // No frequency is set, so 220 Hz is the default under test. The 4800 samples are 22 whole
        // cycles, and the tolerance has to cover any phase error that builds up over them.
        ASSERT_NEAR(out[n], std::sin(2.0 * std::numbers::pi * 220.0 * double(n) / 48000.0), 5e-4) << n;
    }
}

TEST(Oscillator, SawsSquareAndTriangle)
{
    EffectHarness unit(DSPOscillator::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_OSCILLATOR_FREQUENCY, 480.0f), ZAVI_OK); // 100 samples a wrap
    const float step = 480.0f / 48000.0f;

    ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_UP), ZAVI_OK);
    std::vector<float> out = generate(unit, 50);
    for (size_t n = 0; n < out.size(); n++)
    {
        ASSERT_NEAR(out[n], -1.0f + 2.0f * step * float(n), 1e-5f);
    }
    ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_DOWN), ZAVI_OK);
    // The saw down is expected to start at 1 although 50 samples have already run, so a change of
    // type must restart the phase. Carried on from half a wrap, it would start at 1 - 2 x 0.01 x
    // 50 = 0.
    out = generate(unit, 50);
    for (size_t n = 0; n < out.size(); n++)
    {
        ASSERT_NEAR(out[n], 1.0f - 2.0f * step * float(n), 1e-5f);
    }
    // The square flips once a wrap: a 240 Hz square from a 480 Hz setting.
    ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, ZAVI_DSP_OSCILLATOR_WAVEFORM_SQUARE), ZAVI_OK);
    // 400 samples are four wraps, hence about four flips; a square that flipped twice a wrap would
    // give about eight. The margin of one allows for a wrap that falls at either edge of the
    // buffer.
    out = generate(unit, 400);
    int flips = 0;
    for (size_t n = 1; n < out.size(); n++)
    {
        ASSERT_EQ(std::fabs(out[n]), 1.0f);
        flips += out[n] != out[n - 1];
    }
    EXPECT_NEAR(flips, 4, 1);
}

TEST(Oscillator, TriangleAfterASineRestartsAtZeroAndRises)
{
    EffectHarness unit(DSPOscillator::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_OSCILLATOR_FREQUENCY, 480.0f), ZAVI_OK);
    // Leaves the sine 0.3 of a wrap in, so a phase kept across the change of type would show in
    // the triangle's first sample.
    generate(unit, 30);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, ZAVI_DSP_OSCILLATOR_WAVEFORM_TRIANGLE), ZAVI_OK);
    const std::vector<float> out = generate(unit, 40);
    for (size_t n = 0; n < out.size(); n++)
    {
        // The line climbs 0.02 a sample and would reach 1 at sample 50, so 40 samples stay on the
        // rising part, ending at 0.78.
        ASSERT_NEAR(out[n], 2.0f * 0.01f * float(n), 1e-5f);
    }
}

TEST(Oscillator, OnlyTheFirstChannelSounds)
{
    EffectHarness unit(DSPOscillator::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> out = generate(unit, 256, 2);
    for (size_t n = 0; n < 256; n++)
    {
        // The buffer was filled with 99, so a zero here was written by the unit.
        ASSERT_EQ(out[2 * n + 1], 0.0f);
    }
    // Index 2 is the first channel's second frame; its first is sin(0) = 0 and would prove
    // nothing.
    EXPECT_NE(out[2], 0.0f);
}

TEST(Oscillator, EveryWaveformStaysInRangeAboveTheMixerRate)
{
    for (int type = 0; type <= ZAVI_DSP_OSCILLATOR_WAVEFORM_NOISE; type++)
    {
        EffectHarness unit(DSPOscillator::getDescriptionEx(), {8000, 512, ZAVI_SPEAKERMODE_MONO});
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, type), ZAVI_OK);
        // 22000 / 8000 is 2.75 wraps a sample, so taking off one wrap per sample would not keep
        // the phase in range.
        ASSERT_EQ(unit.set(ZAVI_DSP_OSCILLATOR_FREQUENCY, 22000.0f), ZAVI_OK);
        double sum = 0.0;
        for (int b = 0; b < 100; b++)
        {
            for (float x : generate(unit, 512))
            {
                ASSERT_GE(x, -1.0f) << type;
                ASSERT_LE(x, 1.0f) << type;
                sum += x;
            }
        }
        if (type == ZAVI_DSP_OSCILLATOR_WAVEFORM_NOISE)
        {
            EXPECT_NEAR(sum / 51200.0, 0.0, 0.02); // uniform noise has no offset
        }
    }
}

TEST(Oscillator, TypeTextNamesTheWaveformInUse)
{
    EffectHarness unit(DSPOscillator::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_OSCILLATOR_TYPE, ZAVI_DSP_OSCILLATOR_WAVEFORM_NOISE), ZAVI_OK);
    std::string text;
    EXPECT_EQ(unit.getInt(ZAVI_DSP_OSCILLATOR_TYPE, &text), ZAVI_DSP_OSCILLATOR_WAVEFORM_NOISE);
    // The text still gives the old waveform while the number already gives the new one; a block
    // has to run before the text follows.
    EXPECT_EQ(text, "Sine");
    generate(unit, 1);
    unit.getInt(ZAVI_DSP_OSCILLATOR_TYPE, &text);
    EXPECT_EQ(text, "Noise");
    float value = 0.0f;
    // The type is an integer parameter, so the float getter must refuse it.
    EXPECT_EQ(unit.node()->getParameterFloat(ZAVI_DSP_OSCILLATOR_TYPE, &value, nullptr, 0), ZAVI_ERR_BAD_PARAMETER);
}
} // namespace
