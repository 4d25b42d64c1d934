// zavi_dsp_highpass.cpp: the resonant high-pass, one second-order section whose cutoff and
// resonance glide frame by frame towards the values last set.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>

namespace ZAVI
{
namespace
{
// Runs each channel through a second-order section that removes what lies below the cutoff, with
// the past inputs and outputs kept in history. The base's readBlock() drives it: while glide
// moves, it calls updateCoefficients() and then filter() for one frame at a time, and the rest of
// the block goes through filter() in one call. Once the cutoff has settled at cutoffMax,
// filterOpen() takes over that rest and writes silence.
struct Highpass : ResonantFilterUnit<Highpass>
{
    CutoffGlide glide;
    float cutoffMax = 0.0f; // just below the Nyquist frequency
    float rate = 48000.0f;
    // x[n-1], x[n-2], y[n-1], y[n-2] of every channel.
    float history[4][kFilterChannels] = {};
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f; // not normalised
    DenormalOffset offset;

    // Resonance is a divisor here, so glide must be settled before the first call; the parameter's
    // minimum of 1.0 then keeps it above zero. With the cutoff at a quarter of the rate and
    // resonance 1, b0 = b2 = 0.5, b1 = -1, a1 = 0, a0 = 1.5 and a2 = 0.5.
    void updateCoefficients()
    {
        const float w = glide.cutoff * kTwoPi / rate;
        const float cs = std::cos(w);
        const float sn = std::sin(w);
        b0 = b2 = (1.0f + cs) * 0.5f;
        b1 = -1.0f - cs;
        a1 = -2.0f * cs;
        a0 = 1.0f + sn * (0.5f / glide.resonance);
        a2 = 1.0f - sn * (0.5f / glide.resonance);
    }

    void filter(const float *in, float *out, uint32_t frames, int channels)
    {
        for (uint32_t f = 0; f < frames; f++)
        {
            const float e = offset.next();
            for (int c = 0; c < channels; c++)
            {
                float &x1 = history[0][c], &x2 = history[1][c], &y1 = history[2][c], &y2 = history[3][c];
                const float x = *in++ + e;
                const float y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                *out++ = y;
            }
        }
    }

    // Everything the filter could pass lies above the Nyquist frequency.
    void filterOpen(const float *, float *out, uint32_t frames, int channels)
    {
        std::fill(out, out + size_t(frames) * size_t(channels), 0.0f);
        // Without this, stale samples would ring out once the cutoff moves back below cutoffMax.
        clearHistory(history, channels);
    }
};

constinit DSPParameterList<2> gParameters({
    floatParameter("Cutoff freq", "hz", "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0.", 10.0f,
                   22000.0f, 5000.0f, offsetof(Highpass, glide.cutoffTarget), "%.02f", Highpass::limitCutoff),
    floatParameter("Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0.", 1.0f, 10.0f, 1.0f,
                   offsetof(Highpass, glide.resonanceTarget)),
});

constinit EffectDescription<Highpass>
    gDescription({.name = "ZAVI Highpass", .type = ZAVI_DSP_TYPE_HIGHPASS, .defaultShouldProcess = true}, gParameters);
} // namespace

const DSPDescriptionEx *DSPHighpass::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
