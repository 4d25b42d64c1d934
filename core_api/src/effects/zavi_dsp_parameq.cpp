// zavi_dsp_parameq.cpp: the parametric equaliser, one peaking section around a center frequency
// with its width in octaves. Its gain enters the section as A = 10^(dB / 20) where the usual
// design takes the square root, so the center moves by twice the stated dB; settings that exist in
// the wild rely on that. New values take effect at the next block.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>

namespace ZAVI
{
namespace
{
struct ParamEQ
{
    float center = 0.0f, octaves = 0.0f, gain = 0.0f;                   // the coefficients'
    float centerTarget = 0.0f, octavesTarget = 0.0f, gainTarget = 0.0f; // as last set
    float rate = 48000.0f;
    // x[n-1], x[n-2], y[n-1], y[n-2] of every channel.
    float history[4][kFilterChannels] = {};
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f; // not normalised

    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        rate = float(effectSampleRate(state));
        ZAVI_CHECK(applyEffectDefaults(state));
        settle(centerTarget, octavesTarget, gainTarget);
        return ZAVI_OK;
    }

    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        clearHistory(history, kFilterChannels);
        return ZAVI_OK;
    }

    void settle(float centerSet, float octavesSet, float gainSet)
    {
        center = centerSet;
        octaves = octavesSet;
        gain = gainSet;
        const float A = std::pow(10.0f, gain * 0.05f);
        const float w = center * kTwoPi / rate;
        const float alpha = std::sin(w) * (0.5f / (1.0f / octaves));
        const float cs = std::cos(w);
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cs;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cs;
        a2 = 1.0f - alpha / A;
    }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        if (!in)
        {
            return ZAVI_OK;
        }
        const float centerSet = loadRelaxed(centerTarget);
        const float octavesSet = loadRelaxed(octavesTarget);
        const float gainSet = loadRelaxed(gainTarget);
        if (center != centerSet || octaves != octavesSet || gain != gainSet)
        {
            settle(centerSet, octavesSet, gainSet);
        }
        const float inverse = 1.0f / a0;
        for (uint32_t f = 0; f < length; f++)
        {
            for (int c = 0; c < channels; c++)
            {
                float &x1 = history[0][c], &x2 = history[1][c], &y1 = history[2][c], &y2 = history[3][c];
                const float x = *in++;
                const float y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) * inverse;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                *out++ = y;
            }
        }
        flushEachBelow(kMemoryFloor, &history[0][0], sizeof(history) / sizeof(float));
        return ZAVI_OK;
    }
};

// Below the Nyquist frequency with a margin, where the section is still well formed.
ZAVI_RESULT limitCenter(ZAVI_DSP_STATE *state, int)
{
    ParamEQ *unit = effectUnit<ParamEQ>(state);
    limitParameter(unit->centerTarget, unit->rate * 0.5f - 100.0f);
    return ZAVI_OK;
}

constinit DSPParameterList<3> gParameters({
    floatParameter("Center freq", "Hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0.", 20.0f, 22000.0f,
                   8000.0f, offsetof(ParamEQ, centerTarget), "%.02f", limitCenter),
    floatParameter("Octave range", "Octaves",
                   "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0.", 0.2f, 5.0f, 1.0f,
                   offsetof(ParamEQ, octavesTarget)),
    floatParameter("Frequency gain", "dB", "Frequency Gain.  -30.0 to 30.0.  Default = 1.0.", -30.0f, 30.0f, 0.0f,
                   offsetof(ParamEQ, gainTarget)),
});

constinit EffectDescription<ParamEQ>
    gDescription({.name = "ZAVI ParamEQ", .type = ZAVI_DSP_TYPE_PARAMEQ, .defaultShouldProcess = true}, gParameters);
} // namespace

const DSPDescriptionEx *DSPParamEQ::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
