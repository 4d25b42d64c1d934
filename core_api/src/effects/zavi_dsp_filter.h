// zavi_dsp_filter.h: what the filter units share: the per-frame glide of a cutoff and a
// resonance, the direct-form biquad, and the create, reset and read of the resonant and the
// one-pole filters.
#ifndef ZAVI_DSP_FILTER_H
#define ZAVI_DSP_FILTER_H

#include "zavi_dsp_denormal.h"
#include "zavi_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZAVI
{
// Every filter keeps a history for the system's widest channel count.
constexpr int kFilterChannels = 32;

// The resonant filters move cutoff and resonance a little each frame, which replaces zipper noise
// by a short ramp: the resonance by 1.0 a frame, the cutoff by 1 % of itself plus 10 Hz. The
// targets are the host's; a block glides toward the values it loaded from them once, at its start.
struct CutoffGlide
{
    struct Targets
    {
        float cutoff;
        float resonance;
    };

    float cutoff = 0.0f;
    float resonance = 0.0f;
    float cutoffTarget = 0.0f;    // as last set
    float resonanceTarget = 0.0f; // as last set

    Targets targets() const { return {loadRelaxed(cutoffTarget), loadRelaxed(resonanceTarget)}; }
    bool moving(const Targets &to) const { return cutoff != to.cutoff || resonance != to.resonance; }
    void settle()
    {
        const Targets to = targets();
        cutoff = to.cutoff;
        resonance = to.resonance;
    }
    void step(const Targets &to)
    {
        const float cutoffStep = cutoff * 0.01f + 10.0f;
        resonance = glide(resonance, to.resonance, 1.0f);
        cutoff = glide(cutoff, to.cutoff, cutoffStep);
    }
};

// The coefficients of a second-order section in direct form II, normalised to a0 = 1; a sum
// steps one set towards another.
struct Biquad
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    Biquad &operator+=(const Biquad &d)
    {
        b0 += d.b0, b1 += d.b1, b2 += d.b2, a1 += d.a1, a2 += d.a2;
        return *this;
    }
};

// The two memories of one channel's section.
struct BiquadState
{
    float z1 = 0.0f;
    float z2 = 0.0f;

    float run(const Biquad &c, float in)
    {
        const float w = in - c.a1 * z1 - c.a2 * z2;
        const float out = c.b0 * w + c.b1 * z1 + c.b2 * z2;
        z2 = z1;
        z1 = w;
        return out;
    }

    // A memory this small is inaudible; clearing it keeps silence out of the denormal range.
    void flushTiny()
    {
        if (allBelow(kSectionFloor, {z1, z2}))
        {
            z1 = z2 = 0.0f;
        }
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

// The reset and read of a filter unit whose history is cleared by reset; Unit's readBlock (from
// the forms below) runs each block that has input.
template <class Unit> struct FilterUnit
{
    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        clearHistory(unit().history, kFilterChannels);
        return ZAVI_OK;
    }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        if (in)
        {
            unit().readBlock(in, out, length, channels);
        }
        return ZAVI_OK;
    }

protected:
    Unit &unit() { return static_cast<Unit &>(*this); }
};

// The resonant filters. Unit holds glide, rate, cutoffMax (just below the Nyquist frequency, set
// here) and history; it gives updateCoefficients() for the glide's values, filter() for frames at
// fixed coefficients, and filterOpen() for the frames whose cutoff stands at cutoffMax. While the
// glide moves, each frame gets coefficients of its own.
template <class Unit> struct ResonantFilterUnit : FilterUnit<Unit>
{
    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        Unit &u = this->unit();
        u.rate = float(effectSampleRate(state));
        u.cutoffMax = u.rate * 0.5f - 10.0f;
        ZAVI_CHECK(applyEffectDefaults(state));
        u.glide.settle();
        u.updateCoefficients();
        return ZAVI_OK;
    }

    void readBlock(const float *in, float *out, uint32_t length, int channels)
    {
        Unit &u = this->unit();
        const size_t stride = size_t(channels);
        const CutoffGlide::Targets to = u.glide.targets();
        uint32_t done = 0;
        for (; done < length && u.glide.moving(to); done++)
        {
            u.glide.step(to);
            u.updateCoefficients();
            u.filter(in + done * stride, out + done * stride, 1, channels);
        }
        if (done == length)
        {
            return;
        }
        if (u.glide.cutoff >= u.cutoffMax)
        {
            u.filterOpen(in + done * stride, out + done * stride, length - done, channels);
            return;
        }
        u.filter(in + done * stride, out + done * stride, length - done, channels);
    }

    // The cutoff parameter's bound: no higher than cutoffMax.
    static ZAVI_RESULT limitCutoff(ZAVI_DSP_STATE *state, int)
    {
        Unit *u = effectUnit<Unit>(state);
        limitParameter(u->glide.cutoffTarget, u->cutoffMax);
        return ZAVI_OK;
    }
};

// The one-pole filters, whose new cutoff takes effect at the next block. Unit holds cutoff,
// cutoffTarget, rate and history; it gives updateCoefficient() for cutoff and filter() for a block.
template <class Unit> struct SimpleFilterUnit : FilterUnit<Unit>
{
    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        Unit &u = this->unit();
        u.rate = float(effectSampleRate(state));
        ZAVI_CHECK(applyEffectDefaults(state));
        u.cutoff = u.cutoffTarget;
        u.updateCoefficient();
        return ZAVI_OK;
    }

    void readBlock(const float *in, float *out, uint32_t length, int channels)
    {
        Unit &u = this->unit();
        if (const float set = loadRelaxed(u.cutoffTarget); set != u.cutoff)
        {
            u.cutoff = set;
            u.updateCoefficient();
        }
        u.filter(in, out, length, channels);
    }
};

} // namespace ZAVI

#endif
