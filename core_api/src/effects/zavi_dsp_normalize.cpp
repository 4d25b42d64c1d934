// zavi_dsp_normalize.cpp: "ZAVI Normalize" raises quiet material toward full scale. One peak for
// all channels rises at once to the loudest sample and falls linearly (from 1 to 0 in the fade
// time), never below the threshold, so that very quiet signals are not boosted without limit; the
// gain is its reciprocal within the maximum amplification.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
struct Normalize
{
    float fadeTime = 5000.0f; // ms, though its label reads "seconds"
    float threshold = 0.1f;
    float maximumAmp = 20.0f;

    int32_t rate = 48000;
    float peak = 1.0f;
    float fallStep = 0.0f; // per frame

    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        rate = effectSampleRate(state);
        peak = 1.0f;
        return applyEffectDefaults(state);
    }

    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        peak = 1.0f;
        return ZAVI_OK;
    }

    // 1 / (fade time x 0.001 x rate), as the single-precision constant gives it. A host thread sets
    // the parameters while the mixer reads them: each is stored and loaded whole.
    void derive()
    {
        const float fade = loadRelaxed(fadeTime);
        storeRelaxed(fallStep, fade == 0.0f ? 1.0f : 999.99994f / (float(rate) * fade));
    }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        if (!in || length == 0)
        {
            return ZAVI_OK;
        }
        const float fall = loadRelaxed(fallStep);
        const float floor = loadRelaxed(threshold);
        const float most = loadRelaxed(maximumAmp);
        for (uint32_t i = 0; i < length; i++)
        {
            peak = std::max(peak - fall, floor);
            for (int ch = 0; ch < channels; ch++)
            {
                peak = std::max(peak, std::fabs(in[ch]));
            }
            const float gain = std::min(1.0f / peak, most);
            for (int ch = 0; ch < channels; ch++)
            {
                out[ch] = in[ch] * gain;
            }
            in += channels;
            out += channels;
        }
        return ZAVI_OK;
    }
};

ZAVI_RESULT changed(ZAVI_DSP_STATE *state, int)
{
    effectUnit<Normalize>(state)->derive();
    return ZAVI_OK;
}

constinit DSPParameterList<3> gParameters({
    floatParameter("Fade in time", "seconds",
                   "Time to ramp the signal to full gain in ms.  0.0 to 20000.0. Default = 5000.0.", 0, 20000, 5000,
                   offsetof(Normalize, fadeTime), "%.02f", changed),
    floatParameter("Threshold", "",
                   "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop "
                   "amplification of very quiet signals.",
                   0, 1, 0.1f, offsetof(Normalize, threshold), "%.02f", changed),
    floatParameter("Maximum amp", "x",
                   "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher "
                   "values allow more boost.",
                   0, 100000, 20, offsetof(Normalize, maximumAmp), "%.02f", changed),
});

constinit EffectDescription<Normalize>
    gDescription({.name = "ZAVI Normalize", .type = ZAVI_DSP_TYPE_NORMALIZE, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPNormalize::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
