// zavi_dsp_filter.h: small pieces that the filter units share: the alternating offset that keeps
// recursive filters out of denormal numbers, and the per-frame glide of a cutoff and a resonance.
#ifndef ZAVI_DSP_FILTER_H
#define ZAVI_DSP_FILTER_H

#include "zavi_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZAVI
{
// Every filter keeps a history for the system's widest channel count.
constexpr int kFilterChannels = 32;

// A tiny value added to the input whose sign flips on each use, so that a decaying history never
// reaches the denormal range (where it would cost far more than the signal itself).
struct DenormalOffset
{
    float value = 1e-20f;

    float next()
    {
        const float v = value;
        value = -value;
        return v;
    }
};

// Clears filter memories that have decayed below -300 dB, once a block. Far below hearing, they
// would otherwise go on decaying into the denormal range, where a silent tail costs several
// times what the signal did. Between two calls a memory decays from here to the denormal range
// only if its filter falls by 230 dB within the block, and such a filter reaches zero soon after.
inline void flushTinyMemories(float *memories, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        if (std::fabs(memories[i]) < 1e-15f)
        {
            memories[i] = 0.0f;
        }
    }
}

// The resonant filters move cutoff and resonance a little each frame, which replaces zipper noise
// by a short ramp: the resonance by 1.0 a frame, the cutoff by 1 % of itself plus 10 Hz.
struct CutoffGlide
{
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float cutoffTarget = 0.0f;    // as last set
    float resonanceTarget = 0.0f; // as last set

    bool moving() const { return cutoff != cutoffTarget || resonance != resonanceTarget; }
    void settle()
    {
        cutoff = cutoffTarget;
        resonance = resonanceTarget;
    }
    void step()
    {
        const float cutoffStep = cutoff * 0.01f + 10.0f;
        resonance = glide(resonance, resonanceTarget, 1.0f);
        cutoff = glide(cutoff, cutoffTarget, cutoffStep);
    }
};

// Clears the first channels' entries of each of a filter's per-channel history arrays.
template <size_t Arrays> void clearHistory(float (&history)[Arrays][kFilterChannels], int channels)
{
    for (auto &array : history)
    {
        std::fill(array, array + std::min(channels, kFilterChannels), 0.0f);
    }
}

} // namespace ZAVI

#endif
