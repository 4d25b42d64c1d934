// zavi_vorbis_tables.h: the decoder's constant tables: the window slopes, the floor's amplitude
// steps and the transform's rotations. Each is computed by its formula at compile time, so that
// nothing is computed or allocated when the library starts and every target holds the same values.
#ifndef ZAVI_VORBIS_TABLES_H
#define ZAVI_VORBIS_TABLES_H

#include <array>
#include <cstdint>
#include <numbers>

namespace ZAVI
{
namespace VorbisMath
{
constexpr double kPi = std::numbers::pi;

// Sine by its series after reducing the argument to [-pi, pi]; exact to double rounding there.
constexpr double sin(double x)
{
    const double turn = 2.0 * kPi;
    const double turns = x / turn;
    const double whole = static_cast<double>(static_cast<int64_t>(turns + (turns < 0 ? -0.5 : 0.5)));
    x -= whole * turn;
    double term = x;
    double sum = x;
    for (int k = 1; k < 40; k++)
    {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
        if (term < 1e-22 && term > -1e-22)
        {
            break;
        }
    }
    return sum;
}

constexpr double cos(double x) { return sin(x + kPi / 2.0); }

// e^x by its series on x / 64, raised back by squaring.
constexpr double exp(double x)
{
    const double y = x / 64.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 30; k++)
    {
        term *= y / k;
        sum += term;
    }
    for (int k = 0; k < 6; k++)
    {
        sum *= sum;
    }
    return sum;
}
} // namespace VorbisMath

constexpr uint32_t kVorbisShortBlock = 256;
constexpr uint32_t kVorbisLongBlock = 2048;

// Rising window slopes: w[i] = sin(pi/2 * sin^2((i + 0.5) / N * pi)) for i < N/2.
extern const std::array<float, kVorbisShortBlock / 2> kVorbisWindowShort;
extern const std::array<float, kVorbisLongBlock / 2> kVorbisWindowLong;

// The floor's amplitude for a curve value y: 10^((y - 255) * 7/256), about 0.42 dB a step.
extern const std::array<float, 256> kVorbisFloorAmplitude;

} // namespace ZAVI

#endif
