// zavi_dsp_flange.cpp: mixes a signal with one copy of itself whose short delay sweeps up and down,
// the comb-filter sweep of a flanger. Built as the chorus with one tap shared by every channel, a
// 40 ms line, a depth of sample rate x 0.02 x depth^2 frames (at least 4) and a wet/dry mix.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kLineMilliseconds = 40;

struct Flange : SweptDelayUnit<Flange>
{
    static constexpr float kDepthGlide = 0.015625f; // frames per frame

    SweptDelay sweep; // mix in %
    float wetGain = 0.0f;
    float dryGain = 0.0f;

    uint32_t lineFrames(uint32_t) const { return uint32_t(int64_t(sweep.sampleRate) * kLineMilliseconds / 1000); }
    float depthFrames(float d) const { return std::max(4.0f, float(sweep.sampleRate) * 0.04f * d * d * 0.5f); }
    void applyMix()
    {
        wetGain = sweep.mix * 0.01f;
        dryGain = 1.0f - wetGain;
    }
    void mixFrame(const float *x, float *y, uint32_t lineFrame) const
    {
        const float p = sweep.tapPosition(lineFrame, 0.0f);
        for (int c = 0; c < sweep.channels; c++)
        {
            y[c] = x[c] * dryGain + sweep.line.tap(p, c) * wetGain;
        }
    }
};

constinit DSPParameterList<3> gParameters({
    floatParameter("Mix", "%", "Percentage of wet signal in mix.  0.0 to 100.0. Default = 50.0.", 0.0f, 100.0f, 50.0f,
                   offsetof(Flange, sweep.storedMix), "%.1f"),
    floatParameter("Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0.", 0.01f, 1.0f, 1.0f,
                   offsetof(Flange, sweep.storedDepth)),
    floatParameter("Rate", "Hz", "Flange speed in Hz.  0.0 to 20.0.  Default = 0.1.", 0.0f, 20.0f, 0.1f,
                   offsetof(Flange, sweep.storedRate)),
});

constinit EffectDescription<Flange>
    gDescription({.name = "ZAVI Flange", .type = ZAVI_DSP_TYPE_FLANGE, .defaultShouldProcess = true}, gParameters);
} // namespace

const DSPDescriptionEx *DSPFlange::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
