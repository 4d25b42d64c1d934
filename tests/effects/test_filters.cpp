// The filter units against their transfer functions: the measured steady-state gain of a sine
// equals |H(e^jw)| of each unit's stated design, evaluated here from its analogue prototype or its
// difference equation; and the limits and steps of each unit's settings.
#include "effect_harness.h"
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

// The resonant high-pass is the bilinear image of s^2 / (s^2 + s / Q + 1) pre-warped at the cutoff.
double highpassGain(double f, double cutoff, double q)
{
    const double w = warped(f, cutoff, kRate);
    return w * w / std::hypot(1.0 - w * w, w / q);
}

// The resonant low-pass: the fourth-order Butterworth low-pass split in two quadratics of damping
// 2cos(3pi/8) and 2cos(pi/8), each damping divided by Q.
double lowpassGain(double f, double cutoff, double q)
{
    const double w = warped(f, cutoff, kRate);
    double gain = 1.0;
    for (double damping : {2.0 * std::cos(3.0 * std::numbers::pi / 8.0), 2.0 * std::cos(std::numbers::pi / 8.0)})
    {
        gain /= std::hypot(1.0 - w * w, w * damping / q);
    }
    return gain;
}

TEST(ResonantFilters, GainFollowsTheBilinearPrototype)
{
    struct Case
    {
        const char *label;
        const DSPDescriptionEx *(*get)();
        double (*gain)(double, double, double);
        float cutoff, q;
        double frequencies[4];
    };
    const Case cases[] = {
        {"highpass", DSPHighpass::getDescriptionEx, highpassGain, 1000.0f, 1.0f, {100, 700, 1000, 5000}},
        {"highpass resonant", DSPHighpass::getDescriptionEx, highpassGain, 2000.0f, 6.0f, {500, 1900, 2000, 9000}},
        {"lowpass", DSPLowpass::getDescriptionEx, lowpassGain, 1000.0f, 1.0f, {100, 900, 1000, 3000}},
        {"lowpass resonant", DSPLowpass::getDescriptionEx, lowpassGain, 3000.0f, 4.0f, {300, 2500, 3000, 6000}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        EffectHarness unit(c.get());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(0, c.cutoff), ZAVI_OK);
        ASSERT_EQ(unit.set(1, c.q), ZAVI_OK);
        for (double f : c.frequencies)
        {
            expectGain(unit, f, kRate, c.gain(f, c.cutoff, c.q));
        }
    }
}

// The simple filters' one-pole sections, from their RC coefficients.
TEST(SimpleFilters, GainFollowsTheOnePoleSections)
{
    const double dt = 1.0 / kRate;
    {
        EffectHarness unit(DSPLowpassSimple::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(0, 1000.0f), ZAVI_OK);
        const double c = dt / (1.0 / (2.0 * std::numbers::pi * 1000.0) + dt);
        for (double f : {50.0, 1000.0, 8000.0})
        {
            expectGain(unit, f, kRate, std::norm(c / (1.0 - (1.0 - c) * unitDelay(f, kRate))));
        }
    }
    {
        EffectHarness unit(DSPHighpassSimple::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK); // default cutoff 1000 Hz
        const double rc = 1.0 / (2.0 * std::numbers::pi * 1000.0);
        const double alpha = rc / (dt + rc);
        for (double f : {50.0, 1000.0, 8000.0})
        {
            const Complex z1 = unitDelay(f, kRate);
            expectGain(unit, f, kRate, std::abs(alpha * (1.0 - z1) / (1.0 - alpha * z1)));
        }
    }
}

// Above fs / pi the simple filters' coefficients follow a straight line to the end of the range:
// the low-pass opens and passes its input exactly, the high-pass closes to silence.
TEST(SimpleFilters, TopOfTheRangeOpensTheLowpassAndClosesTheHighpass)
{
    const std::vector<float> in = noise(256 * 2);
    std::vector<float> out;
    EffectHarness low(DSPLowpassSimple::getDescriptionEx());
    ASSERT_EQ(low.create(), ZAVI_OK);
    ASSERT_EQ(low.set(0, 22000.0f), ZAVI_OK);
    low.block(in, out, 256, 2);
    EXPECT_EQ(out, in);

    EffectHarness high(DSPHighpassSimple::getDescriptionEx());
    ASSERT_EQ(high.create(), ZAVI_OK);
    ASSERT_EQ(high.set(0, 22000.0f), ZAVI_OK);
    high.block(in, out, 256, 2);
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.0f));

    // Between fs / pi (15279 Hz at 48 kHz) and 22000 Hz the low-pass coefficient rises from 2/3 to
    // 1: halfway it is 5/6, and the DC-normalised pair of sections has |H| = (c / (1 - (1-c) z^-1))^2.
    const double fk = kRate / std::numbers::pi;
    ASSERT_EQ(low.set(0, float((fk + 22000.0) / 2.0)), ZAVI_OK);
    const double c = 5.0 / 6.0;
    expectGain(low, 12000.0, kRate, std::norm(c / (1.0 - (1.0 - c) * unitDelay(12000.0, kRate))));
}

// The IT low-pass from its difference equation y = a x + b y[n-1] + c y[n-2], with the tracker's
// coefficients: damping 10^(-24 dB x r / 128 / 20), e = 1 / w^2, d = (2m - min((1 - 2m) w, 2)) / w.
TEST(ITLowpass, GainFollowsTheTrackerFilter)
{
    struct Case
    {
        float cutoff, resonance;
        double frequencies[3];
    };
    for (const Case &c : {Case{2000.0f, 1.0f, {100, 2000, 6000}}, Case{1000.0f, 100.0f, {200, 1000, 4000}}})
    {
        SCOPED_TRACE(testing::Message() << c.cutoff << " Hz, resonance " << c.resonance);
        EffectHarness unit(DSPITLowpass::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(0, c.cutoff), ZAVI_OK);
        ASSERT_EQ(unit.set(1, c.resonance), ZAVI_OK);
        const double w = 2.0 * std::numbers::pi * c.cutoff / kRate;
        const double m = std::pow(10.0, -0.009375 * c.resonance);
        const double e = 1.0 / (w * w);
        const double d = (2.0 * m - std::min((1.0 - 2.0 * m) * w, 2.0)) / w;
        const double a = 1.0 / (1.0 + d + e), b = (d + 2.0 * e) * a, cc = -e * a;
        EXPECT_NEAR(a + b + cc, 1.0, 1e-12); // unity gain at 0 Hz
        for (double f : c.frequencies)
        {
            const Complex z1 = unitDelay(f, kRate);
            expectGain(unit, f, kRate, std::abs(a / (1.0 - b * z1 - cc * z1 * z1)));
        }
    }
}

// The peaking section with alpha = sin(w0) x N / 2 is the bilinear image of
// (s^2 + s A N + 1) / (s^2 + s N / A + 1) with A = 10^(dB / 20): the center moves by twice the dB.
TEST(ParamEQ, GainFollowsThePeakingSectionWithItsDoubledDecibels)
{
    struct Case
    {
        float center, octaves, decibels;
    };
    for (const Case &c : {Case{1000.0f, 1.0f, 6.0f}, Case{4000.0f, 0.5f, -30.0f}, Case{300.0f, 3.0f, 10.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.center << " Hz, " << c.octaves << " octaves, " << c.decibels << " dB");
        EffectHarness unit(DSPParamEQ::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(0, c.center), ZAVI_OK);
        ASSERT_EQ(unit.set(1, c.octaves), ZAVI_OK);
        ASSERT_EQ(unit.set(2, c.decibels), ZAVI_OK);
        const double A = std::pow(10.0, c.decibels / 20.0);
        EXPECT_NEAR(decibels(measureGains(unit, c.center, kRate)[0]), 2.0 * c.decibels, 0.02);
        for (double f : {c.center * 0.6, c.center * 1.5, 30.0, 20000.0})
        {
            const double w = warped(f, c.center, kRate);
            const Complex s(0.0, w);
            const double N = c.octaves;
            expectGain(unit, std::round(f), kRate, std::abs((s * s + s * A * N + 1.0) / (s * s + s * N / A + 1.0)));
        }
    }
}

// Cutoffs and centers are kept below the Nyquist frequency: the resonant low-pass then passes its
// input unchanged, the resonant high-pass outputs silence.
TEST(FilterLimits, SettingsAboveTheNyquistFrequencyAreLowered)
{
    const EffectFormat slow{32000, 512, ZAVI_SPEAKERMODE_STEREO};
    const std::vector<float> in = noise(512 * 2);
    std::vector<float> out;

    EffectHarness low(DSPLowpass::getDescriptionEx(), slow);
    ASSERT_EQ(low.create(), ZAVI_OK);
    ASSERT_EQ(low.set(0, 22000.0f), ZAVI_OK);
    EXPECT_FLOAT_EQ(low.get(0), 15990.0f);
    low.block(in, out, 512, 2); // the glide from 5000 Hz takes about 135 frames
    low.block(in, out, 512, 2);
    EXPECT_EQ(out, in);

    EffectHarness high(DSPHighpass::getDescriptionEx(), slow);
    ASSERT_EQ(high.create(), ZAVI_OK);
    ASSERT_EQ(high.set(0, 22000.0f), ZAVI_OK);
    EXPECT_FLOAT_EQ(high.get(0), 15990.0f);
    high.block(in, out, 512, 2);
    high.block(in, out, 512, 2);
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.0f));

    EffectHarness eq(DSPParamEQ::getDescriptionEx(), {44100, 512, ZAVI_SPEAKERMODE_STEREO});
    ASSERT_EQ(eq.create(), ZAVI_OK);
    ASSERT_EQ(eq.set(0, 22000.0f), ZAVI_OK);
    EXPECT_FLOAT_EQ(eq.get(0), 21950.0f);
}

} // namespace
