// The three-band and multiband EQs against their transfer functions, their vector kernels against
// the generic ones, and the glides and band switching that could leave them stuck or silent.
#include "effect_harness.h"
#include "effects/zavi_dsp_multiband_eq.h"
#include "effects/zavi_dsp_three_eq.h"
#include "effects/zavi_effect_units.h"
#include "filter_response.h"

#include <cmath>
#include <numbers>
#include <string>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr int kRate = 48000;

// The analogue prototypes of the bilinear sections, at s = j tan(w / 2) / tan(w0 / 2).
Complex lowpass(Complex s, double q) { return 1.0 / (s * s + s / q + 1.0); }
Complex highpass(Complex s, double q) { return s * s / (s * s + s / q + 1.0); }
Complex at(double f, double f0) { return {0.0, warped(f, f0, kRate)}; }

// ---- Three-band EQ ----

// A chain of sections of the given Qs at the crossover: the Linkwitz-Riley bands
// L = LP(low), M = HP(low) LP(high), H = HP(high), summed with the band gains (mid inverted at 12 dB).
double threeBandGain(double f, int slope, double gl, double gm, double gh, double low, double high)
{
    static const std::vector<double> kQs[3] = {
        {0.5}, {(1.0 / std::numbers::sqrt2), (1.0 / std::numbers::sqrt2)}, {0.54, 0.54, 1.34, 1.34}};
    auto chain = [&](Complex (*section)(Complex, double), double f0) {
        Complex h = 1.0;
        for (double q : kQs[slope])
        {
            h *= section(at(f, f0), q);
        }
        return h;
    };
    const Complex L = chain(lowpass, low), M = chain(highpass, low) * chain(lowpass, high), H = chain(highpass, high);
    return std::abs(gl * L + (slope == 0 ? -gm : gm) * M + gh * H);
}

TEST(ThreeEQ, GainFollowsTheCrossoverBandsAtEverySlope)
{
    const double gl = std::pow(10.0, 6.0 / 20.0), gm = std::pow(10.0, -12.0 / 20.0), gh = 1.0;
    for (int slope = 0; slope < 3; slope++)
    {
        SCOPED_TRACE(testing::Message() << "slope " << slope);
        EffectHarness unit(DSPThreeEQ::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_LOW_GAIN, 6.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_MID_GAIN, -12.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_LOW_CROSSOVER, 300.0f), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_HIGH_CROSSOVER, 5000.0f), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_THREE_EQ_SLOPE, slope), ZAVI_OK);
        for (double f : {50.0, 300.0, 1200.0, 5000.0, 15000.0})
        {
            expectGain(unit, f, kRate, threeBandGain(f, slope, gl, gm, gh, 300.0, 5000.0));
        }
    }
}

// The crossovers are computed at most at 0.49 times the rate: at 8000 Hz, 3920 Hz.
TEST(ThreeEQ, CrossoverAboveTheRateLimitIsComputedAtTheLimit)
{
    EffectHarness unit(DSPThreeEQ::getDescriptionEx(), {8000, 512, ZAVI_SPEAKERMODE_STEREO});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_HIGH_CROSSOVER, 6000.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_HIGH_GAIN, -80.0f), ZAVI_OK);
    const double f = 1000.0;
    const double w = std::tan(std::numbers::pi * f / 8000.0);
    auto band = [&](Complex (*section)(Complex, double), double f0) {
        const Complex s(0.0, w / std::tan(std::numbers::pi * f0 / 8000.0));
        return section(s, (1.0 / std::numbers::sqrt2)) * section(s, (1.0 / std::numbers::sqrt2));
    };
    const double expected = std::abs(band(lowpass, 400.0) + band(highpass, 400.0) * band(lowpass, 3920.0));
    EXPECT_NEAR(decibels(measureGains(unit, f, 8000)[0]), decibels(expected), 0.02);
}

// Glides end after their stated length of processed frames, however the blocks are cut: blocks
// without input in the middle of a glide, then short ones, leave the unit on its new crossover and gains, not stuck
// halfway.
TEST(ThreeEQ, GlidesEndWhateverTheBlockLengths)
{
    EffectHarness unit(DSPThreeEQ::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_LOW_CROSSOVER, 2000.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_THREE_EQ_LOW_GAIN, -80.0f), ZAVI_OK);
    std::vector<float> out(512 * 2);
    const std::vector<float> in = noise(7 * 2);
    EXPECT_EQ(unit.process(in.data(), out.data(), 7, 2), ZAVI_OK); // the glides start here
    EXPECT_EQ(unit.process(nullptr, out.data(), 500, 2), ZAVI_OK);
    EXPECT_EQ(unit.process(nullptr, out.data(), 500, 2), ZAVI_OK);
    for (int b = 0; b < 4; b++)
    {
        EXPECT_EQ(unit.process(in.data(), out.data(), 7, 2), ZAVI_OK);
    }
    expectGain(unit, 200.0, kRate, threeBandGain(200.0, 1, 0.0, 1.0, 1.0, 2000.0, 4000.0));
    expectGain(unit, 3000.0, kRate, threeBandGain(3000.0, 1, 0.0, 1.0, 1.0, 2000.0, 4000.0));
}

TEST(ThreeEQ, SlopeTextsAndSilentBands)
{
    EffectHarness unit(DSPThreeEQ::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::string text;
    EXPECT_EQ(unit.getInt(ZAVI_DSP_THREE_EQ_SLOPE, &text), 1);
    EXPECT_EQ(text, "24dB");
    ASSERT_EQ(unit.setInt(ZAVI_DSP_THREE_EQ_SLOPE, 2), ZAVI_OK);
    unit.getInt(ZAVI_DSP_THREE_EQ_SLOPE, &text);
    EXPECT_EQ(text, "48dB");
    // -80 dB is exactly 0: with all three bands there, after the 256-frame glide nothing is left.
    for (int band : {0, 1, 2})
    {
        ASSERT_EQ(unit.set(band, -80.0f), ZAVI_OK);
    }
    std::vector<float> out;
    unit.block(noise(300 * 2), out, 300, 2);
    unit.block(noise(300 * 2), out, 300, 2);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
}

// Each chain's section at each stage with coefficients of its own, from the cookbook low- and
// high-pass at different frequencies and Qs, so that every lane of the vector kernel differs.
struct ThreeEQFixture
{
    ThreeEQSection sections[kThreeEQChains][kThreeEQStages];
    ThreeEQSetup setup{};

    ThreeEQFixture()
    {
        for (int c = 0; c < kThreeEQChains; c++)
        {
            for (int s = 0; s < kThreeEQStages; s++)
            {
                const double w = 2.0 * std::numbers::pi * (300.0 + 900.0 * c + 50.0 * s) / kRate;
                const double alpha = std::sin(w) / (2.0 * (0.5 + 0.3 * s));
                const double cs = std::cos(w), a0 = 1.0 + alpha;
                const double sign = c % 2 ? -1.0 : 1.0; // odd chains high-pass
                ThreeEQSection &x = sections[c][s];
                x.b1 = float(sign * (1.0 - sign * cs) / a0);
                x.b0 = x.b2 = x.b1 * 0.5f * float(sign);
                x.a1 = float(-2.0 * cs / a0);
                x.a2 = float((1.0 - alpha) / a0);
                setup.section[c][s] = &x;
            }
        }
        setup.low = 1.3f;
        setup.mid = -0.7f;
        setup.high = 0.4f;
    }
};

TEST(ThreeEQKernels, VectorEqualsGeneric)
{
    ThreeEQFixture fixture;
    constexpr int kStride = 3;
    for (int slope = 0; slope < kThreeEQSlopes; slope++)
    {
        for (uint32_t length : {1u, 2u, 3u, 17u, 512u})
        {
            SCOPED_TRACE(testing::Message() << "slope " << slope << ", " << length << " frames");
            const std::vector<float> in = noise(size_t(length) * kStride, 1.0f, length);
            std::vector<float> generic(in.size(), 9.0f), vector(in.size(), 9.0f);
            ThreeEQChannel a{}, b{};
            // Start both from the same non-zero memory, as after earlier blocks.
            const std::vector<float> warm = noise(64 * kStride, 1.0f, 99);
            std::vector<float> scratch(warm.size());
            kThreeEQKernelsGeneric[slope](fixture.setup, a, warm.data(), scratch.data(), 64, kStride);
            b = a;
            // Two blocks each, so that the memory handed on is checked too.
            for (int pass = 0; pass < 2; pass++)
            {
                kThreeEQKernelsGeneric[slope](fixture.setup, a, in.data() + 1, generic.data() + 1, length, kStride);
                kThreeEQKernelsVector[slope](fixture.setup, b, in.data() + 1, vector.data() + 1, length, kStride);
                for (size_t i = 0; i < in.size(); i++)
                {
                    ASSERT_NEAR(vector[i], generic[i], 1e-5f * (1.0f + std::fabs(generic[i]))) << "sample " << i;
                }
            }
            for (int c = 0; c < kThreeEQChains; c++)
            {
                for (int s = 0; s < kThreeEQStages; s++)
                {
                    EXPECT_NEAR(b.stage[c][s].z1, a.stage[c][s].z1, 1e-5f * (1.0f + std::fabs(a.stage[c][s].z1)));
                    EXPECT_NEAR(b.stage[c][s].z2, a.stage[c][s].z2, 1e-5f * (1.0f + std::fabs(a.stage[c][s].z2)));
                }
            }
        }
    }
}

// ---- Multiband EQ ----

// Each filter type's expected response: the cookbook prototypes at the band's frequency (within
// 0.0005 to 0.475 times the rate), with the shelves' and peak's A = 10^(dB / 40).
struct BandCase
{
    const char *label;
    int type;
    float frequency, q, gain;
    double frequencies[3];
};

double bandGain(const BandCase &c, double f)
{
    const double f0 = std::clamp(double(c.frequency), 0.0005 * kRate, 0.475 * kRate);
    const Complex s = at(f, f0);
    const double q = c.q, A = std::pow(10.0, c.gain / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / kRate;
    const Complex z1 = unitDelay(f, kRate);
    switch (c.type)
    {
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB: return std::abs(lowpass(s, q));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_24DB: return std::norm(lowpass(s, std::sqrt(q)));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_48DB: return std::pow(std::abs(highpass(s, std::sqrt(std::sqrt(q)))), 4);
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWSHELF:
        return std::abs(A * (s * s + std::sqrt(2.0 * A) * s + A) / (A * s * s + std::sqrt(2.0 * A) * s + 1.0));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHSHELF:
        return std::abs(A * (A * s * s + std::sqrt(2.0 * A) * s + 1.0) / (s * s + std::sqrt(2.0 * A) * s + A));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING: return std::abs((s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_BANDPASS: return std::abs((s / q) / (s * s + s / q + 1.0));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_NOTCH: return std::abs((s * s + 1.0) / (s * s + s / q + 1.0));
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_ALLPASS: return 1.0;
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_6DB:
    {
        // A one-pole section with its pole at e^-w0.
        const double e = std::exp(-w0);
        return std::abs((1.0 - e) / (1.0 - e * z1));
    }
    case ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_6DB:
        return std::abs((1.0 - z1) / (w0 + 1.0) / (1.0 + (w0 - 1.0) / (w0 + 1.0) * z1));
    default: return 1.0;
    }
}

TEST(MultibandEQ, EachFilterTypeFollowsItsPrototype)
{
    const BandCase cases[] = {
        {"default low-pass 12 dB",
         ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB,
         8000.0f,
         0.707f,
         0.0f,
         {1000, 8000, 16000}},
        {"low-pass 24 dB", ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_24DB, 2000.0f, 2.0f, 0.0f, {500, 2000, 5000}},
        {"high-pass 48 dB", ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_48DB, 1000.0f, 0.707f, 0.0f, {400, 1000, 3000}},
        {"low shelf", ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWSHELF, 500.0f, 5.0f, 12.0f, {50, 500, 8000}},
        {"high shelf", ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHSHELF, 3000.0f, 5.0f, -9.0f, {100, 3000, 15000}},
        {"peaking", ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING, 1000.0f, 2.0f, 8.0f, {300, 1000, 1300}},
        {"band-pass", ZAVI_DSP_MULTIBAND_EQ_FILTER_BANDPASS, 1000.0f, 3.0f, 0.0f, {500, 1000, 2000}},
        {"notch", ZAVI_DSP_MULTIBAND_EQ_FILTER_NOTCH, 1000.0f, 1.0f, 0.0f, {300, 900, 3000}},
        {"all-pass", ZAVI_DSP_MULTIBAND_EQ_FILTER_ALLPASS, 1000.0f, 1.0f, 0.0f, {300, 1000, 3000}},
        {"low-pass 6 dB", ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_6DB, 1000.0f, 1.0f, 0.0f, {100, 1000, 10000}},
        {"high-pass 6 dB", ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_6DB, 1000.0f, 1.0f, 0.0f, {100, 1000, 10000}},
        {"frequency above 0.475 x rate",
         ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB,
         22000.0f,
         4.0f,
         0.0f,
         {10000, 20000, 22800}},
    };
    for (const BandCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        for (int channels : {1, 6})
        {
            EffectHarness unit(ZAVI_MultibandEQ_GetDescription());
            ASSERT_EQ(unit.create(), ZAVI_OK);
            // On band C, with A and B disabled: a later band reads the input itself.
            ASSERT_EQ(unit.setInt(ZAVI_DSP_MULTIBAND_EQ_A_FILTER, ZAVI_DSP_MULTIBAND_EQ_FILTER_DISABLED), ZAVI_OK);
            ASSERT_EQ(unit.setInt(ZAVI_DSP_MULTIBAND_EQ_C_FILTER, c.type), ZAVI_OK);
            ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_C_FREQUENCY, c.frequency), ZAVI_OK);
            ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_C_Q, c.q), ZAVI_OK);
            ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_C_GAIN, c.gain), ZAVI_OK);
            for (double f : c.frequencies)
            {
                expectGain(unit, f, kRate, bandGain(c, f), channels);
            }
        }
    }
}

// Bands run one after another: two bands multiply their responses.
TEST(MultibandEQ, BandsCascade)
{
    EffectHarness unit(ZAVI_MultibandEQ_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK); // band A: low-pass 12 dB at 8000 Hz, Q 0.707
    ASSERT_EQ(unit.setInt(ZAVI_DSP_MULTIBAND_EQ_E_FILTER, ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_E_FREQUENCY, 6000.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_E_GAIN, 10.0f), ZAVI_OK);
    const BandCase a{"", ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB, 8000.0f, 0.707f, 0.0f, {}};
    const BandCase e{"", ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING, 6000.0f, 0.707f, 10.0f, {}};
    for (double f : {1000.0, 6000.0, 12000.0})
    {
        expectGain(unit, f, kRate, bandGain(a, f) * bandGain(e, f));
    }
    std::string text;
    EXPECT_EQ(unit.getInt(ZAVI_DSP_MULTIBAND_EQ_E_FILTER, &text), ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING);
    EXPECT_EQ(text, "9");
}

// Switching the last band off between the query and the processing call leaves no band to run:
// the output is then the input, not whatever the buffer held.
TEST(MultibandEQ, NoBandLeftToRunCopiesTheInput)
{
    EffectHarness unit(ZAVI_MultibandEQ_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.query(false, 256, 2), ZAVI_OK);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_MULTIBAND_EQ_A_FILTER, ZAVI_DSP_MULTIBAND_EQ_FILTER_DISABLED), ZAVI_OK);
    const std::vector<float> in = noise(256 * 2);
    std::vector<float> out(in.size(), 7.0f);
    EXPECT_EQ(unit.process(in.data(), out.data(), 256, 2), ZAVI_OK);
    EXPECT_EQ(out, in);
    EXPECT_EQ(unit.query(false, 256, 2), ZAVI_ERR_DSP_DONTPROCESS);
    EXPECT_EQ(unit.query(true, 256, 2), ZAVI_ERR_DSP_SILENCE);
}

// Without memory for a band the block reports it, passes the input on and tries again next time.
TEST(MultibandEQ, BandMemoryRefusedPassesTheInputAndRetries)
{
    EffectHarness unit(ZAVI_MultibandEQ_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> in = noise(64 * 2);
    std::vector<float> out(in.size(), 7.0f);
    {
        RefuseAllocations refuse;
        EXPECT_EQ(unit.process(in.data(), out.data(), 64, 2), ZAVI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(out, in);
    EXPECT_EQ(unit.process(in.data(), out.data(), 64, 2), ZAVI_OK);
    EXPECT_NE(out, in);
}

// A frequency change glides the coefficients across one block of the system's length and then
// holds the new ones: the response afterwards is the new band's.
TEST(MultibandEQ, FrequencyChangeGlidesToTheNewBand)
{
    EffectHarness unit(ZAVI_MultibandEQ_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    unit.block(noise(512 * 2), out, 512, 2);
    ASSERT_EQ(unit.set(ZAVI_DSP_MULTIBAND_EQ_A_FREQUENCY, 1000.0f), ZAVI_OK);
    unit.block(noise(512 * 2), out, 512, 2);
    const BandCase moved{"", ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB, 1000.0f, 0.707f, 0.0f, {}};
    expectGain(unit, 3000.0, kRate, bandGain(moved, 3000.0));
}

TEST(MultibandEQKernels, VectorEqualsGenericWithAndWithoutGlide)
{
    // A peaking section gliding towards a low-pass one, as two consecutive coefficient sets do.
    const float current[kMultibandEQCoefficients] = {1.05f, -1.7f, 0.72f, -1.7f, 0.77f};
    const float target[kMultibandEQCoefficients] = {0.02f, 0.04f, 0.02f, -1.56f, 0.64f};
    const uint32_t length = 333;
    for (bool glide : {false, true})
    {
        float step[kMultibandEQCoefficients] = {};
        for (int k = 0; glide && k < kMultibandEQCoefficients; k++)
        {
            step[k] = (target[k] - current[k]) / float(length);
        }
        for (int sections = 0; sections < kSectionCounts; sections++)
        {
            for (int channels : {1, 2, 3, 4, 5, 8, 11})
            {
                SCOPED_TRACE(testing::Message()
                             << "glide " << glide << ", kind " << sections << ", " << channels << " channels");
                const std::vector<float> in = noise(size_t(length) * size_t(channels), 1.0f, uint32_t(channels));
                std::vector<float> generic(in.size()), vector = in; // the vector kernel works in place
                std::vector<float> memoryA(size_t(channels) * kMultibandEQMemory), memoryB;
                for (size_t i = 0; i < memoryA.size(); i++)
                {
                    memoryA[i] = 0.01f * float(i % 7);
                }
                memoryB = memoryA;
                kMultibandEQKernelsGeneric[sections](in.data(), generic.data(), length, current, step, memoryA.data(),
                                                     channels);
                kMultibandEQKernelsVector[sections](vector.data(), vector.data(), length, current, step, memoryB.data(),
                                                    channels);
                for (size_t i = 0; i < in.size(); i++)
                {
                    ASSERT_NEAR(vector[i], generic[i], 1e-5f * (1.0f + std::fabs(generic[i]))) << "sample " << i;
                }
                for (size_t i = 0; i < memoryA.size(); i++)
                {
                    EXPECT_NEAR(memoryB[i], memoryA[i], 1e-5f * (1.0f + std::fabs(memoryA[i])));
                }
            }
        }
    }
}

} // namespace
