// zavi_dsp_chorus.cpp: thickens a signal with delayed copies whose delay sweeps slowly. Each
// channel takes one of three taps of its own channel's line (channel c, tap c mod 3); the taps
// differ only in the phase of the sweep. "Mix" sets how many taps sound and how far the dry
// signal is lowered, despite its help text.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

namespace ZAVI
{
namespace
{
constexpr int kTaps = 3;
constexpr float kTapPhase[kTaps] = {0.0f, 0.25f, 0.5f}; // each tap's sweep runs this far ahead
constexpr uint32_t kLineMilliseconds = 120;
constexpr float kMaximumDepth = 100.0f;

struct Chorus : SweptDelayUnit<Chorus>
{
    static constexpr float kDepthGlide = 0.03125f; // frames per frame

    SweptDelay sweep; // depth and mix in %
    float dryGain = 0.0f;
    float tapGain[kTaps] = {};

    // At least 120 ms, and room for the deepest tap behind a whole block written ahead of it.
    uint32_t lineFrames(uint32_t block) const
    {
        const uint32_t deepest = uint32_t(depthFrames(kMaximumDepth)) + block + 1;
        return std::max(uint32_t(int64_t(sweep.sampleRate) * kLineMilliseconds / 1000), deepest - 1);
    }
    float depthFrames(float percent) const { return float(sweep.sampleRate) * percent * percent * 1e-5f; }
    void applyMix()
    {
        // Up to mix 50 only tap 0 rises; tap 1 fades in from 50 to 75 and tap 2 from 75 to 100.
        const float mix = sweep.mix;
        dryGain = 200.0f / (mix + 200.0f);
        tapGain[0] = std::clamp(2.0f * mix, 0.0f, 100.0f) * 0.01f * dryGain;
        tapGain[1] = std::clamp(4.0f * mix - 200.0f, 0.0f, 100.0f) * 0.01f * dryGain;
        tapGain[2] = std::clamp(4.0f * mix - 300.0f, 0.0f, 100.0f) * 0.01f * dryGain;
    }
    void mixFrame(const float *x, float *y, uint32_t lineFrame) const
    {
        for (int c = 0; c < sweep.channels; c++)
        {
            const int t = c % kTaps;
            y[c] = x[c] * dryGain + sweep.line.tap(sweep.tapPosition(lineFrame, kTapPhase[t]), c) * tapGain[t];
        }
    }
};

constinit DSPParameterList<3> gParameters({
    floatParameter("Mix", "%", "Volume of original signal to pass to output.  0.0 to 100.0. Default = 100.", 0.0f,
                   100.0f, 100.0f, offsetof(Chorus, sweep.storedMix)),
    floatParameter("Rate", "Hz", "Chorus modulation rate in Hz.  0.0 to 20.0.  Default = 0.8 Hz.", 0.0f, 20.0f, 0.8f,
                   offsetof(Chorus, sweep.storedRate)),
    floatParameter("Depth", "%", "Chorus modulation depth.  0.0 to 100.0.  Default = 3.0.", 0.0f, kMaximumDepth, 3.0f,
                   offsetof(Chorus, sweep.storedDepth)),
});

constinit EffectDescription<Chorus>
    gDescription({.name = "ZAVI Chorus", .type = ZAVI_DSP_TYPE_CHORUS, .defaultShouldProcess = true}, gParameters);
} // namespace

const DSPDescriptionEx *DSPChorus::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
