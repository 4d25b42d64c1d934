// zavi_dsp_limiter.cpp: "ZAVI Limiter", a zero-latency peak limiter and maximizer. A held peak
// (per channel, or one for all) rises at once to any louder sample and decays exponentially; the
// gain is the ceiling over that peak, never above the maximizer gain. The peak includes the
// current sample, so no output sample exceeds the ceiling.
#include "zavi_dsp_denormal.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
constexpr int kMaxChannels = ZAVI_DSP_MAX_CHANNELS;

struct Limiter
{
    float releaseTime = 10.0f; // ms
    float ceilingDb = 0.0f;
    float maximizerDb = 0.0f;
    bool linked = false;

    int32_t rate = 48000;
    // The settings the gains and the decay below were derived from, on the mixer.
    float derivedRelease = -1.0f;
    float derivedCeiling = 0.0f;
    float derivedMaximizer = 0.0f;
    float ceiling = 1.0f;       // linear
    float maximizerGain = 1.0f; // linear
    float releaseCoeff = 0.0f;  // per-frame decay of the peak
    float peak[kMaxChannels] = {};

    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        rate = effectSampleRate(state);
        std::fill(std::begin(peak), std::end(peak), 1.0f);
        ZAVI_CHECK(applyEffectDefaults(state));
        derive();
        return ZAVI_OK;
    }

    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        std::fill(std::begin(peak), std::end(peak), 1.0f);
        return ZAVI_OK;
    }

    // Derives the gains and the decay from the settings a host last stored, when they changed.
    void derive()
    {
        const float releaseSet = loadRelaxed(releaseTime);
        const float ceilingSet = loadRelaxed(ceilingDb);
        const float maximizerSet = loadRelaxed(maximizerDb);
        if (releaseSet == derivedRelease && ceilingSet == derivedCeiling && maximizerSet == derivedMaximizer)
        {
            return;
        }
        derivedRelease = releaseSet;
        derivedCeiling = ceilingSet;
        derivedMaximizer = maximizerSet;
        ceiling = std::pow(10.0f, ceilingSet * 0.05f);
        maximizerGain = std::pow(10.0f, maximizerSet * 0.05f);
        const float t = releaseSet * 0.001f;
        releaseCoeff = t / (1.0f / float(rate) + t);
    }

    float limit(float x, float &held) const
    {
        held = std::max(held, std::fabs(x));
        return x * std::min(ceiling / held, maximizerGain);
    }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
    {
        if (!in || length == 0)
        {
            return ZAVI_OK;
        }
        derive();
        const bool together = loadRelaxed(linked);
        const int count = std::min(channels, kMaxChannels);
        for (uint32_t i = 0; i < length; i++)
        {
            if (together)
            {
                peak[0] = std::max(peak[0] * releaseCoeff, kPeakFloor);
            }
            for (int ch = 0; ch < channels; ch++)
            {
                float &held = together ? peak[0] : peak[std::min(ch, count - 1)];
                if (!together)
                {
                    held = std::max(held * releaseCoeff, kPeakFloor);
                }
                out[ch] = limit(in[ch], held);
            }
            in += channels;
            out += channels;
        }
        return ZAVI_OK;
    }
};

const char *const kLinkedNames[] = {"Independent", "Linked"};

constinit DSPParameterList<4> gParameters({
    floatParameter("Release Time", "ms",
                   "Time to return the gain reduction to full in ms.  0.0 to 1000.0. Default = 10.0.", 1, 1000, 10,
                   offsetof(Limiter, releaseTime), "%.02f"),
    floatParameter("Ceiling", "dB", "Maximum level of the output signal in dB.  -12.0 to 0.0.  Default = 0.0.", -12, 0,
                   0, offsetof(Limiter, ceilingDb), "%.02f"),
    floatParameter("Maximizer Gain", "dB",
                   "Maximum amplification allowed in dB.  0.0 to 12.0.  Default = 0.0. 0.0 = no amplifaction, higher "
                   "values allow more boost.",
                   0, 12, 0, offsetof(Limiter, maximizerDb), "%.02f"),
    boolParameter(
        "Linked mode", "",
        "Input signal channels [TRUE = summed together, FALSE = use each channel separately].  Default = FALSE.", false,
        offsetof(Limiter, linked), kLinkedNames),
});

constinit EffectDescription<Limiter>
    gDescription({.name = "ZAVI Limiter", .type = ZAVI_DSP_TYPE_LIMITER, .defaultShouldProcess = true}, gParameters);
} // namespace

const DSPDescriptionEx *DSPLimiter::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
