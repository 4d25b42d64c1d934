// The reverb by its measured decay: the Schroeder integral of an impulse response falls by 60 dB
// in the decay time. Also the idle behaviour its tail counter gives.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// Seconds for a 60 dB fall, from the slope of the backward-integrated energy between -20 and -50 dB, past the build-up
// of the lines.
double measuredDecay(const std::vector<float> &response, double rate)
{
    std::vector<double> energy(response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;)
    {
        energy[i] = energy[i + 1] + double(response[i]) * double(response[i]);
    }
    size_t start = 0, stop = 0;
    for (size_t i = 0; i < response.size(); i++)
    {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (!start && db <= -20.0)
        {
            start = i;
        }
        if (db <= -50.0)
        {
            stop = i;
            break;
        }
    }
    EXPECT_GT(stop, start) << "the response did not fall by 50 dB";
    return double(stop - start) / rate * 2.0;
}

struct DecayCase
{
    float decayMs;
    int32_t rate;
    float diffusion;
};

TEST(Reverb, ImpulseResponseFallsBy60DecibelsInTheDecayTime)
{
    const DecayCase cases[] = {{500.0f, 48000, 100.0f}, {2000.0f, 48000, 100.0f}, {1000.0f, 44100, 50.0f}};
    for (const DecayCase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.decayMs << " ms at " << c.rate << " Hz, diffusion " << c.diffusion);
        EffectHarness unit(DSPSfxReverb::getDescriptionEx(), {c.rate, 512, ZAVI_SPEAKERMODE_STEREO});
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_DECAY_TIME, c.decayMs), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_HF_DECAY_RATIO, 200.0f), ZAVI_OK); // no damping
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_DIFFUSION, c.diffusion), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_EARLY_LATE_MIX, 100.0f), ZAVI_OK); // late reverb only
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_WET_LEVEL, 0.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_DRY_LEVEL, -80.0f), ZAVI_OK);
        // A first silent block lets the gains glide in, so that the impulse meets settled values.
        std::vector<float> out;
        unit.block(std::vector<float>(512, 0.0f), out, 512, 1);
        std::vector<float> in(size_t(c.rate) * size_t(c.decayMs) / 1000 * 3, 0.0f);
        in[0] = 1.0f;
        const std::vector<float> response = unit.run(in, 1);
        EXPECT_NEAR(measuredDecay(response, c.rate), c.decayMs * 0.001, c.decayMs * 0.001 * 0.05);
    }
}

TEST(Reverb, DryLevelActsAtOnceAndNoWetMeansDryOnly)
{
    EffectHarness unit(DSPSfxReverb::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_WET_LEVEL, -80.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_DRY_LEVEL, -6.0f), ZAVI_OK);
    const std::vector<float> in = noise(512 * 2);
    std::vector<float> out;
    // The tail counter is never loaded: the block is the input at the dry gain, and idle is silence.
    ASSERT_EQ(unit.block(in, out, 512, 2), ZAVI_OK);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < in.size(); i++)
    {
        ASSERT_NEAR(out[i], in[i] * gain, 1e-6f);
    }
    EXPECT_EQ(unit.block({}, out, 512, 2), ZAVI_ERR_DSP_SILENCE);
}

TEST(Reverb, ChannelsTakeDifferentLinesAndResetSilences)
{
    EffectHarness unit(DSPSfxReverb::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_SFXREVERB_DRY_LEVEL, -80.0f), ZAVI_OK);
    std::vector<float> in(48000 * 2, 0.0f);
    in[0] = in[1] = 1.0f;
    const std::vector<float> out = unit.run(in, 2);
    double left = 0, right = 0, cross = 0;
    for (size_t i = 0; i < out.size(); i += 2)
    {
        left += double(out[i]) * out[i];
        right += double(out[i + 1]) * out[i + 1];
        cross += double(out[i]) * out[i + 1];
    }
    EXPECT_GT(left, 1e-4);
    EXPECT_GT(right, 1e-4);
    EXPECT_LT(std::fabs(cross) / std::sqrt(left * right), 0.5) << "the outputs should be decorrelated";

    ASSERT_EQ(unit.reset(), ZAVI_OK);
    std::vector<float> after;
    unit.block(std::vector<float>(512 * 2, 0.0f), after, 512, 2);
    for (float x : after)
    {
        ASSERT_LT(std::fabs(x), 1e-12f);
    }
}

TEST(Reverb, ValueTexts)
{
    EffectHarness unit(DSPSfxReverb::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::string text;
    unit.get(ZAVI_DSP_SFXREVERB_DECAY_TIME, &text);
    EXPECT_EQ(text, "1500.000000");
    unit.get(ZAVI_DSP_SFXREVERB_WET_LEVEL, &text);
    EXPECT_EQ(text, "-6");
    EXPECT_STREQ(unit.description()->paramdesc[ZAVI_DSP_SFXREVERB_LOW_SHELF_FREQUENCY]->name, "Low Shelf Frequ");
}
} // namespace
