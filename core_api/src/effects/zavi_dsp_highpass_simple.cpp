// zavi_dsp_highpass_simple.cpp: the cheap high-pass, one first-order RC section per channel. A new
// cutoff takes effect at the next block; the channels' distance filtering drives it.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

namespace ZAVI
{
namespace
{
struct HighpassSimple : SimpleFilterUnit<HighpassSimple>
{
    float cutoff = 0.0f;       // the coefficient's
    float cutoffTarget = 0.0f; // as last set
    float rate = 48000.0f;
    // x[n-1] and y[n-1] of every channel.
    float history[2][kFilterChannels] = {};
    float alpha = 0.0f;
    DenormalOffset offset;

    // The RC form up to fs / pi, where it gives 1/3; above, a straight line down to 0 at 22000 Hz,
    // so that the top of the range closes the filter whatever the rate.
    void updateCoefficient()
    {
        const float fk = rate * 0.31830987f;
        if (cutoff >= 22000.0f)
        {
            alpha = 0.0f;
        }
        else if (cutoff <= fk)
        {
            const float rc = 0.15915494f / cutoff;
            alpha = rc / (1.0f / rate + rc);
        }
        else
        {
            alpha = (0.33333334f / (22000.0f - fk)) * (22000.0f - cutoff);
        }
    }

    void filter(const float *in, float *out, uint32_t length, int channels)
    {
        if (alpha == 0.0f)
        {
            std::fill(out, out + size_t(length) * size_t(channels), 0.0f);
            clearHistory(history, channels);
            return;
        }
        for (uint32_t f = 0; f < length; f++)
        {
            const float e = offset.next();
            for (int c = 0; c < channels; c++)
            {
                const float x = *in++;
                const float y = alpha * (history[1][c] + x + e - history[0][c]);
                history[0][c] = x;
                history[1][c] = y;
                *out++ = y;
            }
        }
    }
};

constinit DSPParameterList<1> gParameters({
    floatParameter("Cutoff freq", "hz", "Highpass cutoff frequency in hz.  10.0 to 22000.0.  Default = 1000.0", 10.0f,
                   22000.0f, 1000.0f, offsetof(HighpassSimple, cutoffTarget)),
});

constinit EffectDescription<HighpassSimple>
    gDescription({.name = "ZAVI Highpass Simple", .type = ZAVI_DSP_TYPE_HIGHPASS_SIMPLE, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPHighpassSimple::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
