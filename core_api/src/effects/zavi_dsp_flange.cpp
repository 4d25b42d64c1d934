// zavi_dsp_flange.cpp: mixes a signal with one copy of itself whose short delay sweeps up and down,
// the comb-filter sweep of a flanger. Built as the chorus with one tap shared by every channel, a
// 40 ms line, a depth of sample rate x 0.02 x depth^2 frames (at least 4) and a wet/dry mix.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr float kDepthGlide = 0.015625f; // frames per frame
constexpr uint32_t kLineMilliseconds = 40;

struct Flange
{
    float depth = 0.0f; // applied
    float mix = 0.0f;   // applied, %
    float wetGain = 0.0f;
    float dryGain = 0.0f;
    float rate = 0.0f; // applied, Hz
    ModulatedLine line;
    float phase = 0.0f;
    float increment = 0.0f;
    float targetDepth = 0.0f;  // frames
    float currentDepth = 0.0f; // frames
    int32_t sampleRate = 0;
    int32_t channels = 0;
    QuarterCosine cosine;
    // As last set.
    float storedDepth = 0.0f;
    float storedMix = 0.0f;
    float storedRate = 0.0f;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels);

    float depthFrames(float d) const { return std::max(4.0f, float(sampleRate) * 0.04f * d * d * 0.5f); }
    void applyMix()
    {
        wetGain = mix * 0.01f;
        dryGain = 1.0f - wetGain;
    }
};

constinit DSPParameterList<3> gParameters({
    floatParameter("Mix", "%", "Percentage of wet signal in mix.  0.0 to 100.0. Default = 50.0.", 0.0f, 100.0f, 50.0f,
                   offsetof(Flange, storedMix), "%.1f"),
    floatParameter("Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0.", 0.01f, 1.0f, 1.0f,
                   offsetof(Flange, storedDepth)),
    floatParameter("Rate", "Hz", "Flange speed in Hz.  0.0 to 20.0.  Default = 0.1.", 0.0f, 20.0f, 0.1f,
                   offsetof(Flange, storedRate)),
});

constinit EffectDescription<Flange> gDescription(
    {.name = "ZAVI Flange", .type = ZAVI_DSP_TYPE_FLANGE, .defaultShouldProcess = true}, gParameters);

ZAVI_RESULT Flange::create(ZAVI_DSP_STATE *state)
{
    cosine.fill();
    sampleRate = effectSampleRate(state);
    channels = 0;
    ZAVI_CHECK(applyEffectDefaults(state));
    return reset(state);
}

ZAVI_RESULT Flange::reset(ZAVI_DSP_STATE *)
{
    phase = 0.0f;
    line.clear();
    depth = storedDepth;
    mix = storedMix;
    rate = storedRate;
    applyMix();
    targetDepth = currentDepth = depthFrames(depth);
    increment = rate / float(sampleRate);
    return ZAVI_OK;
}

ZAVI_RESULT Flange::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
{
    if (inChannels != channels || !line.ready())
    {
        if (line.layout(uint32_t(int64_t(sampleRate) * kLineMilliseconds / 1000), effectBlockSize(state), inChannels) !=
            ZAVI_OK)
        {
            channels = 0;
            if (in)
            {
                std::memcpy(out, in, size_t(frames) * size_t(inChannels) * sizeof(float));
            }
            return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
        }
        channels = inChannels;
        reset(state);
    }
    if (!in)
    {
        return ZAVI_OK;
    }
    if (storedDepth != depth || storedMix != mix || storedRate != rate)
    {
        const bool depthChanged = storedDepth != depth;
        depth = storedDepth;
        mix = storedMix;
        rate = storedRate;
        applyMix();
        if (depthChanged)
        {
            targetDepth = depthFrames(depth);
        }
        increment = rate / float(sampleRate);
    }

    uint32_t done = 0;
    while (done < frames)
    {
        const uint32_t run = std::min(frames - done, line.length - line.position);
        const float *x = in + size_t(done) * size_t(channels);
        float *y = out + size_t(done) * size_t(channels);
        line.write(x, run);
        for (uint32_t f = 0; f < run; f++)
        {
            currentDepth = glide(currentDepth, targetDepth, kDepthGlide);
            const float lfo = cosine.at(phase);
            const float p = line.wrap(float(line.position + f) + (lfo * 0.5f - 0.5f) * currentDepth);
            for (int c = 0; c < channels; c++)
            {
                const size_t i = size_t(f) * size_t(channels) + size_t(c);
                y[i] = x[i] * dryGain + line.tap(p, c) * wetGain;
            }
            phase += increment;
            if (phase > 1.0f)
            {
                phase -= 1.0f;
            }
        }
        line.position = line.position + run >= line.length ? 0 : line.position + run;
        done += run;
    }
    return ZAVI_OK;
}
} // namespace

const ZAVI_DSP_DESCRIPTION_EX *DSPFlange::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
