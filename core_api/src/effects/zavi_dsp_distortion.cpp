// zavi_dsp_distortion.cpp: a memoryless soft-clipping waveshaper, x (1 + k) / (1 + k |x|). The
// curve is odd, has unit gain at |x| = 1 and flattens toward (1 + k) / k for large inputs.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>

namespace ZAVI
{
namespace
{
struct Distortion
{
    float level = 0.0f;       // in use
    float levelTarget = 0.0f; // as last set

    ZAVI_RESULT create(ZAVI_DSP_STATE *state) { return applyEffectDefaults(state); }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        level = loadRelaxed(levelTarget);
        if (!in)
        {
            return ZAVI_OK;
        }
        // At level 1 the formula would divide by zero: take what it gives for 0.9999.
        const float k = level < 1.0f ? 2.0f * level / (1.0f - level) : 19994.682f;
        const uint32_t count = length * uint32_t(channels);
        for (uint32_t i = 0; i < count; i++)
        {
            out[i] = in[i] * (1.0f + k) / (1.0f + k * std::fabs(in[i]));
        }
        return ZAVI_OK;
    }
};

constinit DSPParameterList<1> gParameters({
    floatParameter("Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5.", 0.0f, 1.0f, 0.5f,
                   offsetof(Distortion, levelTarget)),
});

constinit EffectDescription<Distortion>
    gDescription({.name = "ZAVI Distortion", .type = ZAVI_DSP_TYPE_DISTORTION, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPDistortion::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
