// filter_response.h: the steady-state gain of a filter unit at one frequency, measured as an
// analyser would: a sine runs through the unit in blocks until the filter has settled, then the
// output's component at that frequency is found by correlation over a whole number of cycles.
#ifndef ZAVI_FILTER_RESPONSE_H
#define ZAVI_FILTER_RESPONSE_H

#include "effect_harness.h"

#include <cmath>
#include <numbers>
#include <complex>
#include <vector>

namespace ZAVI::test
{
using Complex = std::complex<double>;

// e^(-j w) for w = 2 pi f / rate: the unit delay on the unit circle.
inline Complex unitDelay(double frequency, double rate)
{
    return std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
}

// The bilinear transform's analogue frequency for a section pre-warped at its own cutoff:
// tan(w / 2) / tan(w0 / 2).
inline double warped(double frequency, double cutoff, double rate)
{
    return std::tan(std::numbers::pi * frequency / rate) / std::tan(std::numbers::pi * cutoff / rate);
}

inline double decibels(double gain) { return 20.0 * std::log10(gain); }

// Gain of every channel of the unit at the frequency (integer Hz, so that one second holds whole
// cycles) and the rate a multiple of 100; the sine of channel c has amplitude 0.25 x (c + 1).
inline std::vector<double> measureGains(EffectHarness &unit, double frequency, int rate, int channels = 2)
{
    // Blocks of 10 ms, so that the settling half second and the one-second window are whole blocks.
    const uint32_t block = uint32_t(rate) / 100;
    const uint32_t settle = uint32_t(rate) / 2;
    const uint32_t window = uint32_t(rate);
    std::vector<double> sinSum(size_t(channels), 0.0), cosSum(size_t(channels), 0.0);
    std::vector<float> in(size_t(block) * size_t(channels)), out;
    uint64_t n = 0;
    for (uint32_t done = 0; done < settle + window; done += block)
    {
        for (uint32_t f = 0; f < block; f++)
        {
            const double s = std::sin(2.0 * std::numbers::pi * frequency * double(n + f) / rate);
            for (int c = 0; c < channels; c++)
            {
                in[size_t(f) * size_t(channels) + size_t(c)] = float(0.25 * (c + 1) * s);
            }
        }
        unit.block(in, out, block, channels);
        for (uint32_t f = 0; f < block && done >= settle; f++)
        {
            const double phase = 2.0 * std::numbers::pi * frequency * double(n + f) / rate;
            for (int c = 0; c < channels; c++)
            {
                const double y = out[size_t(f) * size_t(channels) + size_t(c)];
                sinSum[size_t(c)] += y * std::sin(phase);
                cosSum[size_t(c)] += y * std::cos(phase);
            }
        }
        n += block;
    }
    std::vector<double> gains(static_cast<size_t>(channels));
    for (int c = 0; c < channels; c++)
    {
        const double amplitude = 2.0 * std::hypot(sinSum[size_t(c)], cosSum[size_t(c)]) / double(window);
        gains[size_t(c)] = amplitude / (0.25 * (c + 1));
    }
    return gains;
}

// Expects every channel's measured gain to be the expected one: within 0.02 dB in the pass band,
// more loosely where single-precision rounding dominates a deep stop band.
inline void expectGain(EffectHarness &unit, double frequency, int rate, double expected, int channels = 2)
{
    const std::vector<double> gains = measureGains(unit, frequency, rate, channels);
    const double tolerance = expected > 0.01 ? 0.02 : 0.5;
    for (int c = 0; c < channels; c++)
    {
        EXPECT_NEAR(decibels(gains[size_t(c)]), decibels(expected), tolerance)
            << "at " << frequency << " Hz, channel " << c;
    }
}

} // namespace ZAVI::test

#endif
