// zavi_dsp_lowpass_simple.cpp: the cheap low-pass, two identical one-pole sections in series
// (12 dB per octave). A new cutoff takes effect at the next block; the channels' low-pass gain and
// distance filtering drive it.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cstring>

namespace ZAVI
{
namespace
{
struct LowpassSimple : SimpleFilterUnit<LowpassSimple>
{
    float cutoff = 0.0f;       // the coefficient's
    float cutoffTarget = 0.0f; // as last set
    float rate = 48000.0f;
    // The two sections' states of every channel.
    float history[2][kFilterChannels] = {};
    float coefficient = 1.0f;
    DenormalOffset offset;

    // The RC form up to fs / pi, where it gives 2/3; above, a straight line up to 1 (open) at
    // 22000 Hz, so that the top of the range passes everything whatever the rate.
    void updateCoefficient()
    {
        const float dt = 1.0f / rate;
        const float fk = rate * 0.31830987f;
        if (cutoff >= 22000.0f)
        {
            coefficient = 1.0f;
        }
        else if (cutoff <= fk)
        {
            coefficient = dt / (0.15915494f / cutoff + dt);
        }
        else
        {
            coefficient = 0.6666667f + (0.33333334f / (22000.0f - fk)) * (cutoff - fk);
        }
    }

    void filter(const float *in, float *out, uint32_t length, int channels)
    {
        if (coefficient == 1.0f)
        {
            // Open: the history keeps what it had, for a later lower cutoff to continue from.
            std::memcpy(out, in, size_t(length) * size_t(channels) * sizeof(float));
            return;
        }
        const float c = coefficient;
        for (uint32_t f = 0; f < length; f++)
        {
            const float e = offset.next();
            for (int ch = 0; ch < channels; ch++)
            {
                float &s1 = history[0][ch], &s2 = history[1][ch];
                s1 = s1 + (*in++ + e - s1) * c;
                s2 = s2 + (s1 - s2) * c;
                *out++ = s2;
            }
        }
    }
};

constinit DSPParameterList<1> gParameters({
    floatParameter("Cutoff freq", "hz", "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0", 10.0f,
                   22000.0f, 5000.0f, offsetof(LowpassSimple, cutoffTarget)),
});

constinit EffectDescription<LowpassSimple>
    gDescription({.name = "ZAVI Lowpass Simple", .type = ZAVI_DSP_TYPE_LOWPASS_SIMPLE, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPLowpassSimple::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
