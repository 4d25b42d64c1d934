// zavi_dsp_denormal.h: how the effects keep their recursive state out of denormal numbers, where
// a decaying tail costs several times what the signal did. Either a tiny offset rides on the
// signal, or a value that has decayed below a floor far under hearing is cleared (or held there).
// Each floor suits the range of what it guards.
#ifndef ZAVI_DSP_DENORMAL_H
#define ZAVI_DSP_DENORMAL_H

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace ZAVI
{
// The offset that recursive filters and reverbs add to their input.
constexpr float kDenormalOffset = 1e-20f;

// Filter memories, -300 dB. Between two flushes a memory decays from here to the denormal range
// only if its filter falls by 230 dB within the block, and such a filter reaches zero soon after.
constexpr float kMemoryFloor = 1e-15f;
// The two memories of a biquad section, cleared together.
constexpr float kSectionFloor = 1e-25f;
// A power envelope (the square of a level), below anything a threshold can tell from silence.
constexpr float kPowerFloor = 1e-30f;
// A held peak, which stops decaying here: a gain over it is capped long before.
constexpr float kPeakFloor = 1e-20f;

// The offset, whose sign flips on each use, so that it never builds up.
struct DenormalOffset
{
    float value = kDenormalOffset;

    float next()
    {
        const float v = value;
        value = -value;
        return v;
    }
};

// Whether every value has decayed below floor in magnitude.
inline bool allBelow(float floor, std::initializer_list<float> values)
{
    for (const float v : values)
    {
        if (!(std::fabs(v) < floor))
        {
            return false;
        }
    }
    return true;
}

// Clears each of count values that has decayed below floor in magnitude.
inline void flushEachBelow(float floor, float *values, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        if (allBelow(floor, {values[i]}))
        {
            values[i] = 0.0f;
        }
    }
}
} // namespace ZAVI

#endif
