// zavi_dsp_chorus.cpp: thickens a signal with delayed copies whose delay sweeps slowly. Each
// channel takes one of three taps of its own channel's line (channel c, tap c mod 3); the taps
// differ only in the phase of the sweep. "Mix" sets how many taps sound and how far the dry
// signal is lowered, despite its help text.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kTaps = 3;
constexpr float kDepthGlide = 0.03125f; // frames per frame
constexpr uint32_t kLineMilliseconds = 120;
constexpr float kMaximumDepth = 100.0f;

struct Chorus
{
    float depth = 0.0f; // applied, %
    float mix = 0.0f;   // applied, %
    float dryGain = 0.0f;
    float tapGain[kTaps] = {};
    float rate = 0.0f; // applied, Hz
    ModulatedLine line;
    float phase = 0.0f; // of the sweep, 0 to 1
    float increment = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 0; // input channels the line is laid out for; 0 until the first read
    float targetDepth = 0.0f;  // frames
    float currentDepth = 0.0f; // frames
    float tapOffset[kTaps] = {};
    QuarterCosine cosine;
    // As last set.
    float storedDepth = 0.0f;
    float storedMix = 0.0f;
    float storedRate = 0.0f;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels);

    float depthFrames(float percent) const { return float(sampleRate) * percent * percent * 1e-5f; }
    void applyMix()
    {
        // Up to mix 50 only tap 0 rises; tap 1 fades in from 50 to 75 and tap 2 from 75 to 100.
        dryGain = 200.0f / (mix + 200.0f);
        tapGain[0] = std::clamp(2.0f * mix, 0.0f, 100.0f) * 0.01f * dryGain;
        tapGain[1] = std::clamp(4.0f * mix - 200.0f, 0.0f, 100.0f) * 0.01f * dryGain;
        tapGain[2] = std::clamp(4.0f * mix - 300.0f, 0.0f, 100.0f) * 0.01f * dryGain;
    }
};

constinit DSPParameterList<3> gParameters({
    floatParameter("Mix", "%", "Volume of original signal to pass to output.  0.0 to 100.0. Default = 100.", 0.0f,
                   100.0f, 100.0f, offsetof(Chorus, storedMix)),
    floatParameter("Rate", "Hz", "Chorus modulation rate in Hz.  0.0 to 20.0.  Default = 0.8 Hz.", 0.0f, 20.0f, 0.8f,
                   offsetof(Chorus, storedRate)),
    floatParameter("Depth", "%", "Chorus modulation depth.  0.0 to 100.0.  Default = 3.0.", 0.0f, kMaximumDepth, 3.0f,
                   offsetof(Chorus, storedDepth)),
});

constinit EffectDescription<Chorus> gDescription(
    {.name = "ZAVI Chorus", .type = ZAVI_DSP_TYPE_CHORUS, .defaultShouldProcess = true}, gParameters);

ZAVI_RESULT Chorus::create(ZAVI_DSP_STATE *state)
{
    cosine.fill();
    sampleRate = effectSampleRate(state);
    phase = 0.0f;
    channels = 0;
    ZAVI_CHECK(applyEffectDefaults(state));
    return reset(state);
}

ZAVI_RESULT Chorus::reset(ZAVI_DSP_STATE *)
{
    phase = 0.0f;
    line.clear();
    depth = storedDepth;
    mix = storedMix;
    rate = storedRate;
    applyMix();
    tapOffset[0] = 0.0f;
    tapOffset[1] = 0.25f;
    tapOffset[2] = 0.5f;
    targetDepth = currentDepth = depthFrames(depth);
    increment = rate / float(sampleRate);
    return ZAVI_OK;
}

ZAVI_RESULT Chorus::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
{
    if (inChannels != channels || !line.ready())
    {
        // At least 120 ms, and room for the deepest tap behind a whole block written ahead of it.
        const uint32_t block = effectBlockSize(state);
        const uint32_t deepest = uint32_t(depthFrames(kMaximumDepth)) + block + 1;
        const uint32_t minimum = std::max(uint32_t(int64_t(sampleRate) * kLineMilliseconds / 1000), deepest - 1);
        if (line.layout(minimum, block, inChannels) != ZAVI_OK)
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
            for (int c = 0; c < channels; c++)
            {
                const int t = c % kTaps;
                const float lfo = cosine.at(tapOffset[t] + phase);
                // Between the current frame and the current depth behind it.
                const float p = line.wrap(float(line.position + f) + (lfo * 0.5f - 0.5f) * currentDepth);
                const size_t i = size_t(f) * size_t(channels) + size_t(c);
                y[i] = x[i] * dryGain + line.tap(p, c) * tapGain[t];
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

const ZAVI_DSP_DESCRIPTION_EX *DSPChorus::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
