// The dynamics units by their static curves and their timing: the compressor's settled level
// threshold + (input - threshold) / ratio and the closed forms of its two-stage envelope, the
// limiter's ceiling and peak decay, the normalizer's linear fall, and the multiband unit's
// crossovers against their transfer functions and its band gains against its curve.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr double kPi = 3.14159265358979323846;

// The whole signal through the processing call in blocks of at most 512 frames.
std::vector<float> run(EffectHarness &unit, const std::vector<float> &in, int channels)
{
    std::vector<float> out(in.size());
    const size_t frames = in.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += 512)
    {
        const uint32_t length = uint32_t(std::min<size_t>(512, frames - at));
        EXPECT_EQ(unit.process(in.data() + at * channels, out.data() + at * channels, length, channels), ZAVI_OK);
    }
    return out;
}

std::vector<float> constant(size_t frames, int channels, float value)
{
    return std::vector<float>(frames * size_t(channels), value);
}

std::vector<float> sine(size_t frames, double hz, double amplitude, int32_t rate = 48000)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; i++)
    {
        out[i] = float(amplitude * std::sin(2.0 * kPi * hz * double(i) / rate));
    }
    return out;
}

double rms(const std::vector<float> &x, size_t from, size_t to, int channels = 1, int channel = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < to; i++)
    {
        sum += double(x[i * channels + channel]) * x[i * channels + channel];
    }
    return std::sqrt(sum / double(to - from));
}

double decibels(double gain) { return 20.0 * std::log10(gain); }

// The one-pole coefficient that an attack or release time stands for: 95.5 % of a step in that time.
double coefficient(double ms, double rate) { return 1.0 - std::exp(-3.11127 / (ms * 0.001 * rate)); }

// ---- Compressor ----

struct CurveCase
{
    float threshold, ratio, makeUp, inputDb;
    bool linked;
    int channels;
};

TEST(Compressor, SettledLevelFollowsTheStaticCurve)
{
    const CurveCase cases[] = {
        {-20, 4, 0, -6, true, 1},    // 14 dB over: 3.5 dB over
        {-30, 2, 0, -10, true, 1},   // 20 dB over: 10 dB over
        {-12, 50, 0, 0, true, 1},    // nearly a limiter
        {-20, 1, 0, -6, true, 1},    // ratio 1: no change
        {-10, 4, 0, -16, true, 1},   // below the threshold: no change
        {0, 2.5f, -30, -3, true, 1}, // make-up alone, at any level below the threshold
        {-20, 4, 6, -6, false, 2},   // per channel, each as if alone
        {-20, 4, 0, -9, true, 2},    // linked: two equal channels are one channel 3 dB louder
    };
    for (const CurveCase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.threshold << " dB, ratio " << c.ratio << ", input " << c.inputDb);
        EffectHarness unit(DSPCompressor::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        unit.set(ZAVI_DSP_COMPRESSOR_THRESHOLD, c.threshold);
        unit.set(ZAVI_DSP_COMPRESSOR_RATIO, c.ratio);
        unit.set(ZAVI_DSP_COMPRESSOR_MAKE_UP_GAIN, c.makeUp);
        EXPECT_EQ(unit.node()->setParameterBool(ZAVI_DSP_COMPRESSOR_LINKED, c.linked), ZAVI_OK);
        // A constant level: its power envelope settles exactly on the level's power.
        const float level = float(std::pow(10.0, c.inputDb / 20.0));
        const std::vector<float> out = run(unit, constant(96000, c.channels, level), c.channels);
        double detectedDb = c.inputDb;
        if (c.linked && c.channels == 2)
        {
            detectedDb += 10.0 * std::log10(2.0); // the powers are summed, not averaged
        }
        const double over = std::max(0.0, detectedDb - c.threshold);
        const double expected = c.inputDb - over + over / c.ratio + c.makeUp;
        for (int ch = 0; ch < c.channels; ch++)
        {
            EXPECT_NEAR(decibels(out[out.size() - c.channels + ch]), expected, 0.01);
        }
    }
}

// A step onto (and off) a constant level drives two cascaded one-pole stages, whose second stage
// after n frames is p (1 - (1 - a)^n - n a (1 - a)^n) on the way up and falls back the same way.
TEST(Compressor, AttackAndReleaseFollowTheTwoStageEnvelope)
{
    EffectHarness unit(DSPCompressor::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    unit.set(ZAVI_DSP_COMPRESSOR_THRESHOLD, -40);
    unit.set(ZAVI_DSP_COMPRESSOR_RATIO, 4);
    unit.set(ZAVI_DSP_COMPRESSOR_ATTACK, 5);
    unit.set(ZAVI_DSP_COMPRESSOR_RELEASE, 50);
    const double thresholdPower = std::pow(10.0, -4.0);
    const double exponent = 0.5 / 4.0 - 0.5;
    const double high = 0.5, low = 0.05;
    const double a = coefficient(5, 48000), r = coefficient(50, 48000);

    std::vector<float> in = constant(24000, 1, float(high));
    const std::vector<float> rise = run(unit, in, 1);
    for (int n : {1, 10, 100, 240, 1000, 4000})
    {
        const double d = std::pow(1.0 - a, n);
        const double envelope = high * high * (1.0 - d - n * a * d);
        const double gain = envelope > thresholdPower ? std::pow(envelope / thresholdPower, exponent) : 1.0;
        EXPECT_NEAR(rise[size_t(n) - 1], high * gain, high * gain * 2e-3) << "frame " << n;
    }
    const std::vector<float> fall = run(unit, constant(24000, 1, float(low)), 1);
    for (int n : {1, 100, 2400, 10000})
    {
        const double d = std::pow(1.0 - r, n);
        const double envelope = low * low + (high * high - low * low) * (d + n * r * d);
        const double gain = std::pow(envelope / thresholdPower, exponent);
        EXPECT_NEAR(fall[size_t(n) - 1], low * gain, low * gain * 2e-3) << "frame " << n;
    }
}

TEST(Compressor, IdleTimeDecaysTheEnvelopeAsSilenceWould)
{
    auto make = [](EffectHarness &unit) {
        ASSERT_EQ(unit.create(), ZAVI_OK);
        unit.set(ZAVI_DSP_COMPRESSOR_THRESHOLD, -40);
        unit.set(ZAVI_DSP_COMPRESSOR_RATIO, 10);
        unit.set(ZAVI_DSP_COMPRESSOR_RELEASE, 1000);
    };
    EffectHarness idle(DSPCompressor::getDescriptionEx()), silent(DSPCompressor::getDescriptionEx());
    make(idle);
    make(silent);
    const std::vector<float> loud = constant(9600, 1, 0.5f);
    run(idle, loud, 1);
    run(silent, loud, 1);

    // One second idle: the first query stamps the clock and answers silence, and so do the others.
    idle.setClock(9600);
    EXPECT_EQ(idle.query(true, 512, 1), ZAVI_ERR_DSP_SILENCE);
    idle.setClock(9600 + 24000);
    EXPECT_EQ(idle.query(true, 512, 1), ZAVI_ERR_DSP_SILENCE);
    idle.setClock(9600 + 48000);
    EXPECT_EQ(idle.query(false, 512, 1), ZAVI_OK);
    run(silent, constant(48000, 1, 0.0f), 1);

    const std::vector<float> probe = constant(64, 1, 0.1f);
    const std::vector<float> a = run(idle, probe, 1), b = run(silent, probe, 1);
    EXPECT_LT(a[0], 0.099f); // still compressing: the envelope has not decayed away
    for (size_t i = 0; i < probe.size(); i++)
    {
        EXPECT_NEAR(a[i], b[i], 1e-4f * b[i]);
    }
}

TEST(Compressor, ChannelsAreIndependentUnlessLinked)
{
    for (bool linked : {false, true})
    {
        EffectHarness unit(DSPCompressor::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        unit.set(ZAVI_DSP_COMPRESSOR_THRESHOLD, -30);
        unit.set(ZAVI_DSP_COMPRESSOR_RATIO, 10);
        ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_COMPRESSOR_LINKED, linked), ZAVI_OK);
        std::vector<float> in(48000 * 2);
        for (size_t i = 0; i < in.size(); i += 2)
        {
            in[i] = 0.9f;      // loud left
            in[i + 1] = 0.01f; // quiet right, below the threshold
        }
        const std::vector<float> out = run(unit, in, 2);
        const float right = out.back();
        if (linked)
        {
            EXPECT_NEAR(right / 0.01f, out[out.size() - 2] / 0.9f, 1e-5f); // the left channel's gain
            EXPECT_LT(right, 0.005f);
        }
        else
        {
            EXPECT_FLOAT_EQ(right, 0.01f);
        }
    }
}

TEST(Compressor, SidechainDrivesTheGainAndRefusesAShortRecord)
{
    EffectHarness unit(DSPCompressor::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    unit.set(ZAVI_DSP_COMPRESSOR_THRESHOLD, -30);
    unit.set(ZAVI_DSP_COMPRESSOR_RATIO, 10);
    ZAVI_DSP_PARAMETER_SIDECHAIN on = {1};
    EXPECT_EQ(unit.node()->setParameterData(ZAVI_DSP_COMPRESSOR_USE_SIDECHAIN, &on, 2), ZAVI_ERR_BAD_PARAMETER);
    void *data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(unit.node()->getParameterData(ZAVI_DSP_COMPRESSOR_USE_SIDECHAIN, &data, &length, nullptr, 0), ZAVI_OK);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<ZAVI_DSP_PARAMETER_SIDECHAIN *>(data)->sidechainenable, 0);

    // Switched on without a sidechain, the input itself is analysed: a quiet input passes. A longer
    // record gives its first word.
    int32_t longer[2] = {1, 0};
    ASSERT_EQ(unit.node()->setParameterData(ZAVI_DSP_COMPRESSOR_USE_SIDECHAIN, longer, 8), ZAVI_OK);
    const std::vector<float> quiet = constant(24000, 1, 0.01f);
    EXPECT_FLOAT_EQ(run(unit, quiet, 1).back(), 0.01f);

    // A loud mono sidechain compresses the quiet stereo input.
    std::vector<float> key = constant(512, 1, 0.9f);
    unit.state()->sidechaindata = key.data();
    unit.state()->sidechainchannels = 1;
    std::vector<float> out;
    const std::vector<float> stereo = constant(512, 2, 0.01f);
    out.resize(stereo.size());
    for (int b = 0; b < 60; b++)
    {
        ASSERT_EQ(unit.process(stereo.data(), out.data(), 512, 2), ZAVI_OK);
    }
    const double over = decibels(0.9) + 30.0;
    EXPECT_NEAR(decibels(out.back() / 0.01), -over + over / 10.0, 0.01);
    unit.state()->sidechaindata = nullptr;
}

// ---- Limiter ----

TEST(Limiter, NeverExceedsTheCeiling)
{
    for (float ceilingDb : {0.0f, -6.0f, -12.0f})
    {
        EffectHarness unit(DSPLimiter::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        unit.set(ZAVI_DSP_LIMITER_CEILING, ceilingDb);
        unit.set(ZAVI_DSP_LIMITER_MAXIMIZER_GAIN, 12);
        const float ceiling = float(std::pow(10.0, ceilingDb / 20.0));
        const std::vector<float> out = run(unit, noise(48000 * 2, 3.0f), 2);
        float peak = 0.0f;
        for (float x : out)
        {
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_LE(peak, ceiling * 1.000001f);
        EXPECT_GT(peak, ceiling * 0.999f);
    }
}

TEST(Limiter, SineIsHeldAtTheCeiling)
{
    EffectHarness unit(DSPLimiter::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    unit.set(ZAVI_DSP_LIMITER_CEILING, -6);
    std::string text;
    EXPECT_FLOAT_EQ(unit.get(ZAVI_DSP_LIMITER_CEILING, &text), -6.0f);
    EXPECT_EQ(text, "-6.00");
    const std::vector<float> out = run(unit, sine(48000, 100, 1.0), 1);
    float peak = 0.0f;
    for (size_t i = 24000; i < out.size(); i++)
    {
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_NEAR(peak, 0.501f, 0.001f);
}

// After a peak of 1 the held peak decays by t / (T + t) a frame (t the release time, T a frame),
// so a quiet signal regains gain along that curve, up to the maximizer gain.
TEST(Limiter, GainRecoversAlongTheReleaseCurve)
{
    EffectHarness unit(DSPLimiter::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    unit.set(ZAVI_DSP_LIMITER_MAXIMIZER_GAIN, 12);
    std::vector<float> in = constant(4800, 1, 0.01f);
    in[0] = 1.0f;
    const std::vector<float> out = run(unit, in, 1);
    const double t = 0.010, step = 1.0 / 48000.0;
    const double decay = t / (step + t);
    EXPECT_NEAR(decay, 0.99792, 1e-5);
    const double maximizer = std::pow(10.0, 12.0 / 20.0);
    for (int n : {1, 10, 200, 600, 2000})
    {
        const double gain = std::min(1.0 / std::max(std::pow(decay, n), 0.01), maximizer);
        EXPECT_NEAR(out[size_t(n)], 0.01 * gain, 0.01 * gain * 1e-3) << "frame " << n;
    }
    EXPECT_NEAR(out.back(), 0.01 * maximizer, 1e-6);
}

TEST(Limiter, LinkedModeScalesEveryChannelByTheLoudest)
{
    EffectHarness unit(DSPLimiter::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_LIMITER_LINKED_MODE, true), ZAVI_OK);
    std::vector<float> in(2 * 2000);
    for (size_t i = 0; i < in.size(); i += 2)
    {
        in[i] = 2.0f;
        in[i + 1] = 0.5f;
    }
    const std::vector<float> out = run(unit, in, 2);
    EXPECT_FLOAT_EQ(out[out.size() - 2], 1.0f);
    EXPECT_FLOAT_EQ(out.back(), 0.25f);
}

// ---- Normalize ----

// The peak falls from 1 by 1 / (fade time x rate) a frame down to the signal's peak or the
// threshold, and the gain is its reciprocal up to the maximum amplification.
TEST(Normalize, GainRisesAsThePeakFallsLinearly)
{
    struct Case
    {
        float level, threshold, maximum;
    };
    const Case cases[] = {{0.25f, 0.1f, 20}, {0.02f, 0.1f, 20}, {0.02f, 0.0f, 20}, {0.5f, 0.1f, 1}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " threshold " << c.threshold);
        EffectHarness unit(DSPNormalize::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        unit.set(ZAVI_DSP_NORMALIZE_FADE_IN_TIME, 1000);
        unit.set(ZAVI_DSP_NORMALIZE_THRESHOLD, c.threshold);
        unit.set(ZAVI_DSP_NORMALIZE_MAXIMUM_AMP, c.maximum);
        std::vector<float> in = constant(96000, 1, c.level);
        for (size_t i = 1; i < in.size(); i += 2)
        {
            in[i] = -c.level;
        }
        const std::vector<float> out = run(unit, in, 1);
        for (size_t n : {size_t(1), size_t(12000), size_t(30000), size_t(95999)})
        {
            const double peak = std::max({1.0 - double(n + 1) / 48000.0, double(c.threshold), double(c.level)});
            const double gain = std::min(1.0 / peak, double(c.maximum));
            // The peak steps down in single precision: allow for its rounding over many frames.
            EXPECT_NEAR(std::fabs(out[n]), c.level * gain, c.level * gain * 3e-3) << "frame " << n;
        }
    }
}

// ---- Multiband dynamics ----

using Complex = std::complex<double>;

// A second-order section with Q 0.5 at f, low-pass or high-pass, evaluated on the unit circle.
Complex section(double f, double rate, bool highPass, double hz)
{
    const double w = 2.0 * kPi * f / rate, c = std::cos(w), s = std::sin(w);
    const double a0 = 1.0 + s;
    const double b0 = (highPass ? 1.0 + c : 1.0 - c) / 2.0;
    const double b1 = highPass ? -(1.0 + c) : 1.0 - c;
    const Complex z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
    return (b0 + b1 * z1 + b0 * z1 * z1) / (a0 - 2.0 * c * z1 + (1.0 - s) * z1 * z1);
}

void setBand(EffectHarness &unit, int band, int mode, float threshold, float ratio)
{
    const int base = ZAVI_DSP_MULTIBAND_DYNAMICS_A_MODE + band * 8;
    ASSERT_EQ(unit.setInt(base, mode), ZAVI_OK);
    ASSERT_EQ(unit.set(base + 2, threshold), ZAVI_OK);
    ASSERT_EQ(unit.set(base + 3, ratio), ZAVI_OK);
}

double sineGain(EffectHarness &unit, double hz)
{
    const std::vector<float> out = run(unit, sine(48000, hz, 0.1), 1);
    return rms(out, 24000, 48000) / (0.1 / std::sqrt(2.0));
}

// With every band at unit gain the output is A - B + C: LP(f0) - LP(f1) HP(f0) + HP(f1).
TEST(MultibandDynamics, BandsRecombineAsTheirTransferFunctions)
{
    for (double hz : {60.0, 400.0, 1500.0, 4000.0, 12000.0})
    {
        EffectHarness unit(ZAVI_MultibandDynamics_GetDescription());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        for (int b = 0; b < 3; b++)
        {
            setBand(unit, b, ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN, 0, 2.5f); // far below the threshold
        }
        const Complex h = section(400, 48000, false, hz) -
                          section(4000, 48000, false, hz) * section(400, 48000, true, hz) +
                          section(4000, 48000, true, hz);
        EXPECT_NEAR(sineGain(unit, hz), std::abs(h), 2e-3) << hz << " Hz";
    }
}

// A lower frequency above the upper one leaves no middle band: LP(f1) + HP(f1), which has a
// zero at f1, whichever of the two frequencies was set last.
TEST(MultibandDynamics, CrossingFrequenciesLeaveANotchAtTheUpperOne)
{
    for (bool lowerLast : {true, false})
    {
        EffectHarness unit(ZAVI_MultibandDynamics_GetDescription());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        for (int b = 0; b < 3; b++)
        {
            setBand(unit, b, ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN, 0, 2.5f);
        }
        run(unit, noise(512), 1); // the frequencies change while the unit runs
        if (lowerLast)
        {
            unit.set(ZAVI_DSP_MULTIBAND_DYNAMICS_UPPER_FREQUENCY, 1000);
            unit.set(ZAVI_DSP_MULTIBAND_DYNAMICS_LOWER_FREQUENCY, 5000);
        }
        else
        {
            unit.set(ZAVI_DSP_MULTIBAND_DYNAMICS_UPPER_FREQUENCY, 300); // below the lower 400
        }
        const double notch = lowerLast ? 1000 : 300;
        EXPECT_LT(sineGain(unit, notch), 1e-3);
        const double other = notch * 4;
        EXPECT_NEAR(sineGain(unit, other),
                    std::abs(section(notch, 48000, false, other) + section(notch, 48000, true, other)), 2e-3);
    }
}

// A constant level lands wholly in band A. Linked, its detection value is the sum over the
// channels; with E that value squared and T the threshold as an amplitude, the settled gain where
// the mode acts (compress down and expand up above T, compress up and expand down below it) is
// (E / T)^x, x = (1 - ratio) / 50 when compressing and (1 - ratio) / (ratio - 51) when expanding,
// at most 10000; the output is clamped to 2.
TEST(MultibandDynamics, BandGainFollowsItsCurveAndIsReported)
{
    struct Case
    {
        int mode;
        float threshold, ratio, level;
    };
    const Case cases[] = {
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN, -20, 2.5f, 0.5f},
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN, -5, 2.5f, 0.1f}, // below: unchanged
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_UP, -40, 20, 0.1f},
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_UP, -80, 50, 0.1f}, // a threshold of 0: capped
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_UP, -20, 2.5f, 0.05f},
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_DOWN, -20, 3, 0.05f},
        {ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_DISABLED, -20, 2.5f, 0.5f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " threshold " << c.threshold);
        EffectHarness unit(ZAVI_MultibandDynamics_GetDescription());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        setBand(unit, 0, c.mode, c.threshold, c.ratio);
        unit.setInt(ZAVI_DSP_MULTIBAND_DYNAMICS_B_MODE, 0);
        unit.setInt(ZAVI_DSP_MULTIBAND_DYNAMICS_C_MODE, 0);
        const std::vector<float> out = run(unit, constant(96000, 2, c.level), 2);

        const double e = 4.0 * c.level * c.level;
        const double t = c.threshold <= -80 ? 0.0 : std::pow(10.0, c.threshold / 20.0);
        const bool compresses = c.mode == 1 || c.mode == 2;
        const bool acts = (c.mode == 2 || c.mode == 3) ? e > t : (c.mode == 1 || c.mode == 4) ? e < t : false;
        const double x = compresses ? (1.0 - c.ratio) * 0.02 : (1.0 - c.ratio) / (c.ratio - 51.0);
        const double expected = acts ? std::min(std::pow(e / t, x), 10000.0) : 1.0;

        void *data = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(unit.node()->getParameterData(ZAVI_DSP_MULTIBAND_DYNAMICS_A_RESPONSE, &data, &length, nullptr, 0),
                  ZAVI_OK);
        ASSERT_EQ(length, sizeof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE));
        const auto *response = static_cast<const ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE *>(data);
        EXPECT_EQ(response->numchannels, 2);
        EXPECT_NEAR(response->gain[0], expected, expected * 1e-3);
        EXPECT_FLOAT_EQ(response->gain[1], response->gain[0]);
        const double y = std::clamp(c.level * expected, -2.0, 2.0);
        EXPECT_NEAR(out.back(), y, y * 1e-3);
    }
}

// A threshold reaching -80 dB has an infinite inverse; gliding to it and back stays finite.
TEST(MultibandDynamics, ThresholdOfMinus80GlidesWithoutNaN)
{
    EffectHarness unit(ZAVI_MultibandDynamics_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> in = noise(512 * 2, 0.5f);
    std::vector<float> out(in.size());
    for (float threshold : {-5.0f, -80.0f, -5.0f, -80.0f})
    {
        for (int band = 0; band < 3; band++)
        {
            unit.set(ZAVI_DSP_MULTIBAND_DYNAMICS_A_THRESHOLD + band * 8, threshold);
        }
        for (int b = 0; b < 3; b++)
        {
            ASSERT_EQ(unit.process(in.data(), out.data(), 512, 2), ZAVI_OK);
            for (float x : out)
            {
                ASSERT_TRUE(std::isfinite(x)) << threshold;
            }
            for (int r : {ZAVI_DSP_MULTIBAND_DYNAMICS_A_RESPONSE, ZAVI_DSP_MULTIBAND_DYNAMICS_C_RESPONSE})
            {
                void *data = nullptr;
                unit.node()->getParameterData(r, &data, nullptr, nullptr, 0);
                EXPECT_TRUE(std::isfinite(static_cast<ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE *>(data)->gain[0]));
            }
        }
    }
}

TEST(MultibandDynamics, IdleAndDisabledQueries)
{
    EffectHarness unit(ZAVI_MultibandDynamics_GetDescription());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    EXPECT_EQ(unit.block(constant(512, 2, 0.5f), out, 512, 2), ZAVI_OK);
    // One block of tail, then silence with unity response.
    EXPECT_EQ(unit.block({}, out, 512, 2), ZAVI_OK);
    EXPECT_EQ(unit.block({}, out, 512, 2), ZAVI_ERR_DSP_SILENCE);
    void *data = nullptr;
    unit.node()->getParameterData(ZAVI_DSP_MULTIBAND_DYNAMICS_B_RESPONSE, &data, nullptr, nullptr, 0);
    EXPECT_EQ(static_cast<ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE *>(data)->gain[0], 1.0f);

    for (int band = 0; band < 3; band++)
    {
        unit.setInt(ZAVI_DSP_MULTIBAND_DYNAMICS_A_MODE + band * 8, 0);
    }
    const std::vector<float> in = noise(512 * 2);
    EXPECT_EQ(unit.block(in, out, 512, 2), ZAVI_ERR_DSP_DONTPROCESS);
    EXPECT_EQ(out, in);

    ZAVI_DSP_PARAMETER_SIDECHAIN on = {1};
    EXPECT_EQ(unit.node()->setParameterData(ZAVI_DSP_MULTIBAND_DYNAMICS_SIDECHAIN, &on, 3), ZAVI_ERR_BAD_PARAMETER);
    unit.node()->getParameterData(ZAVI_DSP_MULTIBAND_DYNAMICS_SIDECHAIN, &data, nullptr, nullptr, 0);
    EXPECT_EQ(static_cast<ZAVI_DSP_PARAMETER_SIDECHAIN *>(data)->sidechainenable, 0);
}

} // namespace
