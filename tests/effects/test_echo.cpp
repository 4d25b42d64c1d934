// The echoes by impulse: repeats at the delay, each the feedback factor quieter (within the 16-bit
// line's step), the levels, the delay changes, the line's growth with its history, and the IT
// echo's exact-length float lines.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr float kLineStep = 1.0f / 32767.0f;

// Channel c of frame f.
float at(const std::vector<float> &out, int channels, size_t f, int c = 0)
{
    return out[f * size_t(channels) + size_t(c)];
}

TEST(Echo, RepeatsAtTheDelayEachTimeByTheFeedbackFactor)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> out = unit.run(impulse(4 * 24000 + 10, 2), 2);
    for (int c = 0; c < 2; c++)
    {
        EXPECT_FLOAT_EQ(at(out, 2, 0, c), 1.0f); // dry at 0 dB
        for (int n = 1; n <= 3; n++)
        {
            // 500 ms at 48000 Hz is 24000 frames; repeat n is 0.5^(n-1) of the first.
            EXPECT_NEAR(at(out, 2, size_t(n) * 24000, c), std::pow(0.5f, float(n - 1)), float(n) * kLineStep) << n;
            EXPECT_EQ(at(out, 2, size_t(n) * 24000 - 1, c), 0.0f);
            EXPECT_EQ(at(out, 2, size_t(n) * 24000 + 1, c), 0.0f);
        }
    }
}

TEST(Echo, LevelsScaleDryAndWetAndMinus80IsSilence)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DRY_LEVEL, -6.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_WET_LEVEL, -80.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, 10.0f), ZAVI_OK);
    std::vector<float> out = unit.run(impulse(2000, 1), 1);
    EXPECT_NEAR(out[0], std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_EQ(out[480], 0.0f);
    // The line filled all the same: raising the wet level lets the second repeat (0.5) through.
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_WET_LEVEL, 0.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 100.0f), ZAVI_OK);
    // The line holds 0.5^n at 480 n; the repeat at 2400 (0.0625) now sounds, and returns unchanged.
    out = unit.run(std::vector<float>(1000, 0.0f), 1);
    EXPECT_NEAR(out[2400 - 2000], 0.0625f, 5 * kLineStep);
    EXPECT_NEAR(out[2880 - 2000], 0.0625f, 5 * kLineStep);
}

TEST(Echo, FullFeedbackNeverGoesSilent)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 100.0f), ZAVI_OK);
    std::vector<float> out;
    unit.block(noise(512), out, 512, 1);
    for (int b = 0; b < 1000; b++)
    {
        ASSERT_EQ(unit.block({}, out, 512, 1), ZAVI_OK);
    }
}

TEST(Echo, FeedbackJustBelowFullGivesALongButFiniteTail)
{
    // The tail in frames is far beyond 32 bits: it saturates instead of wrapping to a short one.
    EffectHarness unit(DSPEcho::getDescriptionEx(), {192000, 512, ZAVI_SPEAKERMODE_MONO});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 99.999f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, 5000.0f), ZAVI_OK);
    std::vector<float> out;
    unit.block(noise(512), out, 512, 1);
    for (int b = 0; b < 200; b++)
    {
        ASSERT_EQ(unit.block({}, out, 512, 1), ZAVI_OK);
    }
}

// Changes of the delay while audio runs, each with an impulse before the change and the frame
// where its echo is expected after it.
TEST(Echo, ADelayChangeMovesTheRepeat)
{
    struct Case
    {
        int mode;
        float newDelay;
        size_t expected; // frame of the first repeat after the change
    };
    const Case cases[] = {
        {ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE, 400.0f, 19200},  // fades, past the fade by then
        {ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_NONE, 400.0f, 19200},  // jumps
        {3, 250.0f, 12000},                                     // jumps as well
        {ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE, 2000.0f, 96000}, // the line grows and keeps its history
        {ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE, 999.0f, 47952},  // grows to just below the old length
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " to " << c.newDelay);
        EffectHarness unit(DSPEcho::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_ECHO_DELAY_CHANGE_MODE, c.mode), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 0.0f), ZAVI_OK);
        std::vector<float> first = unit.run(impulse(4096, 1), 1);
        ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, c.newDelay), ZAVI_OK);
        std::vector<float> out = unit.run(std::vector<float>(c.expected + 4096, 0.0f), 1);
        out.insert(out.begin(), first.begin(), first.end());
        // The impulse entered 4096 frames before the change, at frame 0.
        size_t repeat = 1;
        while (repeat < out.size() && std::fabs(out[repeat]) < 0.5f)
        {
            repeat++;
        }
        EXPECT_EQ(repeat, c.expected);
    }
}

TEST(Echo, AGlideMovesTheDelayGradually)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_ECHO_DELAY_CHANGE_MODE, ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_LERP), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 0.0f), ZAVI_OK);
    std::vector<float> out = unit.run(std::vector<float>(512, 0.0f), 1);
    // The first change after a clear jumps.
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, 400.0f), ZAVI_OK);
    out = unit.run(std::vector<float>(512, 0.0f), 1);
    // The second glides over 20000 frames: a constant input sounds with no jump in the wet part.
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, 410.0f), ZAVI_OK);
    out = unit.run(std::vector<float>(30000, 0.25f), 1);
    // The delay grows by 480 frames over 20000 from 19200, 0.024 frames a frame: the wet copy of
    // the constant joins the dry 0.25 where the growing delay is overtaken, near frame 19672.
    for (size_t f = 0; f < out.size(); f++)
    {
        if (f < 19650)
        {
            ASSERT_EQ(out[f], 0.25f) << f;
        }
        else if (f > 19700)
        {
            ASSERT_NEAR(out[f], 0.5f, 2 * kLineStep) << f;
        }
    }
}

TEST(Echo, AChannelChangeClearsTheLineAndADelayChangeWithItStaysInTheLine)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_FEEDBACK, 0.0f), ZAVI_OK);
    unit.run(impulse(1024, 2), 2);
    // Longer delay and fewer channels together: the line is laid out for the delay in use.
    ASSERT_EQ(unit.set(ZAVI_DSP_ECHO_DELAY, 3000.0f), ZAVI_OK);
    const std::vector<float> out = unit.run(impulse(200000, 1), 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[24000 - 1024], 0.0f); // the stereo history is gone
    EXPECT_NEAR(out[144000], 1.0f, kLineStep);
}

TEST(Echo, OutOfMemoryForTheLinePassesTheInputAndRetries)
{
    EffectHarness unit(DSPEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    {
        RefuseAllocations refuse;
        EXPECT_EQ(unit.node()->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr), ZAVI_ERR_OUT_OF_MEMORY);
        ASSERT_EQ(unit.query(false, 64, 1), ZAVI_OK);
        const std::vector<float> in = noise(64);
        out.assign(64, 0.0f);
        EXPECT_EQ(unit.process(in.data(), out.data(), 64, 1), ZAVI_OK);
        EXPECT_EQ(out, in);
    }
    out = unit.run(impulse(24001, 1), 1);
    EXPECT_NEAR(out[24000], 1.0f, kLineStep);
}

TEST(ITEcho, AllWetWithoutFeedbackIsTheInputDelayedOnce)
{
    struct Case
    {
        int32_t rate;
        float delay;
        size_t frames;
    };
    for (const Case &c : {Case{48000, 1.0f, 48}, Case{44100, 1.0f, 44}, Case{48000, 500.0f, 24000}})
    {
        EffectHarness unit(DSPITEcho::getDescriptionEx(), {c.rate, 512, ZAVI_SPEAKERMODE_STEREO});
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_WET_DRY_MIX, 100.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_FEEDBACK, 0.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_LEFT_DELAY, c.delay), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_RIGHT_DELAY, c.delay * 2.0f), ZAVI_OK);
        const std::vector<float> out = unit.run(impulse(uint32_t(c.frames * 5), 2), 2);
        for (size_t f = 0; f < c.frames * 5; f++)
        {
            ASSERT_EQ(at(out, 2, f, 0), f == c.frames ? 1.0f : 0.0f) << f;
            const size_t right = size_t(int64_t(double(c.delay * 2.0f) * c.rate) / 1000);
            ASSERT_EQ(at(out, 2, f, 1), f == right ? 1.0f : 0.0f) << f;
        }
    }
}

TEST(ITEcho, MixesAndFeedsBackAndPassesFurtherChannels)
{
    EffectHarness unit(DSPITEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_LEFT_DELAY, 1.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_RIGHT_DELAY, 1.0f), ZAVI_OK);
    std::vector<float> in = impulse(200, 4);
    const std::vector<float> out = unit.run(in, 4);
    for (int c = 0; c < 2; c++)
    {
        // Defaults: mix 0.5, feedback 0.5 on a 48-frame line.
        EXPECT_FLOAT_EQ(at(out, 4, 0, c), 0.5f);
        EXPECT_FLOAT_EQ(at(out, 4, 48, c), 0.5f);
        EXPECT_FLOAT_EQ(at(out, 4, 96, c), 0.25f);
        EXPECT_FLOAT_EQ(at(out, 4, 144, c), 0.125f);
    }
    for (size_t i = 0; i < in.size(); i++)
    {
        if (i % 4 >= 2)
        {
            ASSERT_EQ(out[i], in[i]);
        }
    }
}

TEST(ITEcho, NoMixIsTheInputAndPanDelayReadsAsASwitch)
{
    EffectHarness unit(DSPITEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_WET_DRY_MIX, 0.0f), ZAVI_OK);
    const std::vector<float> in = noise(3000 * 2);
    EXPECT_EQ(unit.run(in, 2), in);
    std::string text;
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_PAN_DELAY, 0.7f), ZAVI_OK);
    EXPECT_EQ(unit.get(ZAVI_DSP_ITECHO_PAN_DELAY, &text), 1.0f);
    EXPECT_EQ(text, "on");
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_PAN_DELAY, 0.2f), ZAVI_OK);
    EXPECT_EQ(unit.get(ZAVI_DSP_ITECHO_PAN_DELAY, &text), 0.0f);
    EXPECT_EQ(text, "off");
    EXPECT_FLOAT_EQ(unit.get(ZAVI_DSP_ITECHO_WET_DRY_MIX, &text), 0.0f);
    EXPECT_EQ(text, "0.0");
}

TEST(ITEcho, TailAtTheDefaultsAndFullFeedback)
{
    EffectHarness unit(DSPITEcho::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    unit.block(noise(512 * 2), out, 512, 2);
    // (0.001 + 93.98 x 5e-5 / 0.30103) x 48000 x 500 frames, about 8.3 s.
    const double tail = (0.001 + (100.0 + 20.0 * std::log10(0.5)) * 5.0000002e-5 / std::log10(2.0)) * 48000.0 * 500.0;
    int blocks = 0;
    while (unit.block({}, out, 512, 2) == ZAVI_OK && blocks < 2000)
    {
        blocks++;
    }
    EXPECT_NEAR(blocks, tail / 512.0, 2.0);
    ASSERT_EQ(unit.set(ZAVI_DSP_ITECHO_FEEDBACK, 100.0f), ZAVI_OK);
    for (int b = 0; b < 2000; b++)
    {
        ASSERT_EQ(unit.block({}, out, 512, 2), ZAVI_OK);
    }
}
} // namespace
