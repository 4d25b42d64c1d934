// zavi_dsp_lowpass2.cpp: the tracker-style resonant low-pass, a two-pole recursive filter whose
// resonance is the tracker's 7-bit value (24 dB of damping over its 128 steps), computed the way
// tracker modules expect their filter to sound. New values take effect at the next block.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>

namespace ZAVI
{
namespace
{
struct ITLowpass
{
    float resonance = 0.0f, cutoff = 0.0f;             // the coefficients'
    float resonanceTarget = 0.0f, cutoffTarget = 0.0f; // as last set
    float rate = 48000.0f;
    // y[n-1] and y[n-2] of every channel.
    float history[2][kFilterChannels] = {};
    float a = 1.0f, b = 0.0f, c = 0.0f; // y = a x + b y[n-1] + c y[n-2]
    DenormalOffset offset;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        rate = float(effectSampleRate(state));
        ZAVI_CHECK(applyEffectDefaults(state));
        resonance = resonanceTarget;
        cutoff = cutoffTarget;
        updateCoefficients();
        return ZAVI_OK;
    }

    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        clearHistory(history, kFilterChannels);
        return ZAVI_OK;
    }

    // The cutoff is not limited to the Nyquist frequency here: trackers never did.
    void updateCoefficients()
    {
        const float w = (kTwoPi / rate) * cutoff;
        const float m = std::pow(10.0f, -0.009375f * resonance);
        const float e = (1.0f / w) * (1.0f / w);
        const float d = (2.0f * m - std::min((1.0f - 2.0f * m) * w, 2.0f)) * (1.0f / w);
        a = 1.0f / (1.0f + d + e);
        b = (d + 2.0f * e) * a;
        c = -e * a;
        if (b > 1.999f && c < -0.999f)
        {
            b = 2.0f;
            c = -1.0f;
        }
        if (a < 1e-5f)
        {
            a = 0.0f;
        }
    }

    bool closed() const { return a == 0.0f && b == 2.0f && c == -1.0f; }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        if (!in)
        {
            return ZAVI_OK;
        }
        const float resonanceSet = loadRelaxed(resonanceTarget);
        const float cutoffSet = loadRelaxed(cutoffTarget);
        if (resonance != resonanceSet || cutoff != cutoffSet)
        {
            resonance = resonanceSet;
            cutoff = cutoffSet;
            updateCoefficients();
        }
        if (closed())
        {
            std::fill(out, out + size_t(length) * size_t(channels), 0.0f);
            clearHistory(history, channels);
            return ZAVI_OK;
        }
        for (uint32_t f = 0; f < length; f++)
        {
            const float eps = offset.next();
            for (int ch = 0; ch < channels; ch++)
            {
                float &y1 = history[0][ch], &y2 = history[1][ch];
                const float y = a * (*in++ + eps) + b * y1 + c * y2;
                y2 = y1;
                y1 = y;
                *out++ = y;
            }
        }
        return ZAVI_OK;
    }
};

constinit DSPParameterList<2> gParameters({
    floatParameter("Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0", 1.0f,
                   22000.0f, 5000.0f, offsetof(ITLowpass, cutoffTarget)),
    floatParameter("Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0", 1.0f, 127.0f, 1.0f,
                   offsetof(ITLowpass, resonanceTarget)),
});

constinit EffectDescription<ITLowpass>
    gDescription({.name = "ZAVI IT Lowpass", .type = ZAVI_DSP_TYPE_ITLOWPASS, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPITLowpass::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
