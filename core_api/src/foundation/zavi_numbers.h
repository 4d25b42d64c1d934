// zavi_numbers.h: the constants and conversions that the engine's arithmetic shares: pi, degrees
// and radians, and levels in dB.
#ifndef ZAVI_NUMBERS_H
#define ZAVI_NUMBERS_H

#include <cmath>
#include <numbers>

namespace ZAVI
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// The factors as the panning and 3D arithmetic has always written them (the second one ulp below
// 180 / pi rounded).
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

// A level in dB as a linear gain, 10^(dB x 0.05); -80 dB and below is silence.
constexpr float kSilenceDecibels = -80.0f;
inline float decibelsToGain(float decibels)
{
    return decibels <= kSilenceDecibels ? 0.0f : std::pow(10.0f, decibels * 0.05f);
}
} // namespace ZAVI

#endif
