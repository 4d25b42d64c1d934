// zavi_dsp_sfxreverb.cpp: the environmental reverb unit. Its thirteen parameters in physical units
// (decay time, delays, damping, diffusion, density, a low shelf, a high cut, balance and levels)
// become the gains, coefficients and lengths of the delay network in zavi_reverb_core. A change
// reaches the network through the deferred update between blocks, and the network glides to it
// across the following block; until then the getters answer the values in use. Only the dry level
// acts at once.
#include "zavi_effect.h"
#include "zavi_effect_units.h"
#include "zavi_reverb_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kNetworkParameters = 12; // 0 to 11, in the order of the 3D reverb properties

// One-pole damping c for a gain g at frequency f, for filters y = c x + (1 - c) y.
float onePoleCoefficient(float gain, float frequency, float rate)
{
    if (gain == 1.0f)
    {
        return 1.0f;
    }
    const float h = gain * gain;
    const float p = 1.0f - std::cos(2.0f * kPi * frequency / rate) * h;
    float a = (std::sqrt(std::max(4.0f * p * p - 4.0f * (h - 1.0f) * (h - 1.0f), 0.0f)) - 2.0f * p) * 0.5f / (h - 1.0f);
    a = a < 0.0f ? 0.0f : std::min(a, 0.99f);
    return 1.0f - a;
}

struct Reverb
{
    enum Index
    {
        DecayTime,
        EarlyDelay,
        LateDelay,
        HFReference,
        HFDecayRatio,
        Diffusion,
        Density,
        LowShelfFrequency,
        LowShelfGain,
        HighCut,
        EarlyLateMix,
        WetLevel,
    };

    SfxReverbCore core;
    int32_t diffusionExponent = 3;
    // Applied: written by create and the deferred update only, each whole, since a host's getter
    // reads them while the mixer applies the next values.
    float params[kNetworkParameters] = {};
    int32_t rate = 48000;
    uint32_t tailCount = 0;
    float pending[kNetworkParameters] = {}; // as last set
    float dryLevel = 0.0f;                  // dB
    float dryGain = 1.0f;

    float clamped(int index) const
    {
        const ZAVI_DSP_PARAMETER_DESC_FLOAT &range = entryRange(index);
        return std::clamp(params[index], range.min, range.max);
    }
    static const ZAVI_DSP_PARAMETER_DESC_FLOAT &entryRange(int index);

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels);
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t length);
    ZAVI_RESULT update(ZAVI_DSP_STATE *state, uint32_t phase);

    void updateDecay();
    void updateGains();
    void updateHighCut();
    void updateDiffusion();
    void updateDensity();
    void updateEarlyDelay();
    void updateLateDelay();
    void updateLowShelf();
};

void Reverb::updateDecay()
{
    storeRelaxed(params[DecayTime], clamped(DecayTime));
    const float decay = params[DecayTime];
    const float ratio = params[HFDecayRatio];
    for (int i = 0; i < SfxReverbCore::kLateLines; i++)
    {
        const float t = core.mLateLengths[size_t(i)].seconds;
        // Attenuation per pass for a 60 dB fall in the decay time, and the extra attenuation at the
        // HF reference for a high-frequency decay time of decay x ratio / 100.
        const float d = -59999.996f / decay * t;
        core.mDecayGain[size_t(i)].target = std::pow(10.0f, d * 0.05f);
        const float g = std::min(std::pow(10.0f, (-5999999.5f / (ratio * decay) * t - d) * 0.05f), 1.0f);
        core.mDamping[size_t(i)].target = onePoleCoefficient(g, params[HFReference], float(rate));
    }
    updateGains();
}

void Reverb::updateGains()
{
    storeRelaxed(params[EarlyLateMix], clamped(EarlyLateMix));
    const float mix = params[EarlyLateMix];
    const float wet = params[WetLevel] <= -80.0f ? 0.0f : std::pow(10.0f, params[WetLevel] / 20.0f);
    const float m = mix * 0.01f;
    const float n = std::sqrt(2.0f / ((1.0f - m) * (1.0f - m) + mix * mix * 0.0001f));
    core.mEarlyGain.target = n * (1.0f - m) * wet * 0.35355338f;
    // Divided by the growth of the late energy with the loop gain, so that it does not depend on
    // the decay time.
    float s = 0.0f;
    for (const RampedValue &gain : core.mDecayGain)
    {
        s += gain.target * gain.target;
    }
    s /= float(SfxReverbCore::kLateLines);
    core.mLateGain.target = n * m * wet * 0.35355338f / std::sqrt(s / (1.0f - s) + 1.0f);
}

void Reverb::updateHighCut()
{
    storeRelaxed(params[HighCut], clamped(HighCut));
    // -1.5 dB for each of the two poles.
    core.mHighCut.target = onePoleCoefficient(std::pow(10.0f, -0.075f), params[HighCut], float(rate));
}

void Reverb::updateDiffusion()
{
    storeRelaxed(params[Diffusion], clamped(Diffusion));
    const float theta = params[Diffusion] * 0.007853982f; // 100 % is 45 degrees
    core.mRotation.target = std::tan(theta);
    // Each of the three rotation stages grows the signal by 1 / cos theta.
    core.mLoopScale.target = std::pow(std::cos(theta), float(diffusionExponent));
}

void Reverb::updateDensity()
{
    storeRelaxed(params[Density], clamped(Density));
    const float density = params[Density];
    const float f = std::clamp(0.1f + 9e-7f * density * density * density, 0.1f, 1.0f);
    core.setLateLineLengths(f * 0.061f, 1.32f, 0.0015f, 1.47f, float(rate));
    updateDecay();
}

void Reverb::updateEarlyDelay()
{
    storeRelaxed(params[EarlyDelay], clamped(EarlyDelay));
    core.mPreDelayTaps[0].setLength(params[EarlyDelay] * 0.001f, float(rate), true);
    updateLateDelay();
}

void Reverb::updateLateDelay()
{
    static constexpr float kOffsets[SfxReverbCore::kLateLines] = {0.0f,        0.0187f,     0.024123f,   0.031118669f,
                                                                  0.04014308f, 0.05178457f, 0.06680209f, 0.0861747f};
    storeRelaxed(params[LateDelay], clamped(LateDelay));
    const float base = (params[EarlyDelay] + params[LateDelay]) * 0.001f;
    for (int i = 0; i < SfxReverbCore::kLateLines; i++)
    {
        core.mPreDelayTaps[size_t(i) + 1].setLength(base + kOffsets[i], float(rate), i == 0);
    }
}

void Reverb::updateLowShelf()
{
    storeRelaxed(params[LowShelfGain], clamped(LowShelfGain));
    const float gain = params[LowShelfGain];
    core.mShelfGain = gain;
    const float k = std::tan(kPi * params[LowShelfFrequency] / float(rate));
    const float v = k / std::exp(gain * 0.057564627f); // K / 10^(gain / 40)
    const float root2 = std::sqrt(2.0f);
    const float norm = 1.0f / (v * v + root2 * v + 1.0f);
    core.mShelfB0 = (k * k + root2 * k + 1.0f) * norm;
    core.mShelfB1 = 2.0f * (k * k - 1.0f) * norm;
    core.mShelfB2 = (k * k - root2 * k + 1.0f) * norm;
    core.mShelfC1 = -2.0f * (v * v - 1.0f) * norm;
    core.mShelfC2 = -(v * v - root2 * v + 1.0f) * norm;
}

// The balance and the wet level read as whole numbers.
void wholeNumberText(const void *unitState, int index, char *out)
{
    const Reverb *unit = static_cast<const Reverb *>(unitState);
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%d", int(loadRelaxed(unit->params[index])));
}

constexpr DSPParameter reverbParameter(const char *name, const char *label, const char *description, float min,
                                       float max, float defaultValue, int index)
{
    // Set into the pending values; read back from the applied ones, which the next block takes up.
    DSPParameter parameter =
        readFrom(floatParameter(name, label, description, min, max, defaultValue,
                                uint32_t(offsetof(Reverb, pending) + sizeof(float) * size_t(index)), "%f",
                                postEffectUpdateOnChange),
                 uint32_t(offsetof(Reverb, params) + sizeof(float) * size_t(index)));
    if (index == Reverb::EarlyLateMix || index == Reverb::WetLevel)
    {
        parameter.text = wholeNumberText;
    }
    return parameter;
}

constinit DSPParameterList<13> gParameters({
    reverbParameter("Decay Time", "ms", "Decay Time", 100.0f, 20000.0f, 1500.0f, Reverb::DecayTime),
    reverbParameter("Early Delay", "ms", "Early Delay", 0.0f, 300.0f, 20.0f, Reverb::EarlyDelay),
    reverbParameter("Late Delay", "ms", "Late Delay", 0.0f, 100.0f, 40.0f, Reverb::LateDelay),
    reverbParameter("HF Reference", "Hz", "HF Reference", 20.0f, 20000.0f, 5000.0f, Reverb::HFReference),
    reverbParameter("HF Decay Ratio", "%", "HF Decay Ratio", 10.0f, 200.0f, 50.0f, Reverb::HFDecayRatio),
    reverbParameter("Diffusion", "%", "Diffusion", 0.0f, 100.0f, 100.0f, Reverb::Diffusion),
    reverbParameter("Density", "%", "Density", 0.0f, 100.0f, 100.0f, Reverb::Density),
    reverbParameter("Low Shelf Frequency", "Hz", "Low Shelf Frequency", 20.0f, 1000.0f, 250.0f,
                    Reverb::LowShelfFrequency),
    reverbParameter("Low Shelf Gain", "dB", "Low Shelf Gain", -48.0f, 12.0f, 0.0f, Reverb::LowShelfGain),
    reverbParameter("High Cut", "Hz", "High Cut", 20.0f, 20000.0f, 20000.0f, Reverb::HighCut),
    reverbParameter("Early/Late Mix", "%", "Early/Late Mix", 0.0f, 100.0f, 50.0f, Reverb::EarlyLateMix),
    reverbParameter("Wet Level", "dB", "Wet Level", -80.0f, 20.0f, -6.0f, Reverb::WetLevel),
    floatParameter("Dry Level", "dB", "Dry Level", -80.0f, 20.0f, 0.0f, offsetof(Reverb, dryLevel), "%f",
                   postEffectUpdateOnChange),
});

const ZAVI_DSP_PARAMETER_DESC_FLOAT &Reverb::entryRange(int index)
{
    return gParameters.entry(index)->desc.u.floatdesc;
}

ZAVI_RESULT Reverb::create(ZAVI_DSP_STATE *state)
{
    rate = effectSampleRate(state);
    tailCount = 0;
    ZAVI_CHECK(core.init(rate));
    ZAVI_CHECK(core.setBlockLength(effectBlockSize(state)));
    diffusionExponent = 3;

    // The defaults are applied here at once, not through the deferred update.
    gParameters.setDefaults(this);
    dryGain = decibelsToGain(dryLevel);
    for (int i = 0; i < kNetworkParameters; i++)
    {
        storeRelaxed(params[i], pending[i]);
    }
    updateEarlyDelay();
    updateDiffusion();
    updateDensity();
    updateLowShelf();
    updateHighCut();
    updateGains();
    return ZAVI_OK;
}

ZAVI_RESULT Reverb::reset(ZAVI_DSP_STATE *state)
{
    const ZAVI_RESULT result = core.setBlockLength(effectBlockSize(state));
    core.clear();
    return result;
}

ZAVI_RESULT Reverb::update(ZAVI_DSP_STATE *, uint32_t phase)
{
    if (phase != kDSPUpdateDeferred)
    {
        return ZAVI_OK;
    }
    dryGain = decibelsToGain(loadRelaxed(dryLevel));
    for (int i = 0; i < kNetworkParameters; i++)
    {
        const float set = loadRelaxed(pending[i]);
        if (set == params[i])
        {
            continue;
        }
        storeRelaxed(params[i], set);
        switch (i)
        {
        case DecayTime:
        case HFReference:
        case HFDecayRatio:
            storeRelaxed(params[i], clamped(i));
            updateDecay();
            break;
        case EarlyDelay: updateEarlyDelay(); break;
        case LateDelay: updateLateDelay(); break;
        case Diffusion: updateDiffusion(); break;
        case Density: updateDensity(); break;
        case LowShelfFrequency:
            storeRelaxed(params[i], clamped(i));
            updateLowShelf();
            break;
        case LowShelfGain: updateLowShelf(); break;
        case HighCut: updateHighCut(); break;
        default: // the balance and the wet level
            storeRelaxed(params[i], clamped(i));
            updateGains();
            break;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Reverb::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    const uint32_t count = length * uint32_t(channels);
    if (tailCount != 0 && !core.hasInputFor(length) &&
        core.setBlockLength(std::max(length, effectBlockSize(state))) != ZAVI_OK)
    {
        // Without its input buffer the network cannot run: pass the input through and retry.
        std::memcpy(out, in, count * sizeof(float));
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (tailCount != 0)
    {
        core.process(in, out, channels, length, dryGain);
        return ZAVI_OK;
    }
    for (uint32_t i = 0; i < count; i++)
    {
        out[i] = in[i] * dryGain;
    }
    return ZAVI_OK;
}

ZAVI_RESULT Reverb::shouldProcess(ZAVI_DSP_STATE *, bool inputsIdle, uint32_t length)
{
    if (!inputsIdle)
    {
        const float wet = params[WetLevel];
        if (wet > -80.0f)
        {
            // Samples in which the reverb falls by (wet + 100) dB at 60 dB per decay time.
            tailCount = saturateToUnsigned(double((wet + 100.0f) * params[DecayTime] * (float(rate) * 1.6666667e-5f)));
        }
    }
    else if (tailCount == 0)
    {
        return ZAVI_ERR_DSP_SILENCE;
    }
    tailCount = tailCount > length ? tailCount - length : 0;
    return ZAVI_OK;
}

constinit EffectDescription<Reverb>
    gDescription({.name = "ZAVI Reverb", .type = ZAVI_DSP_TYPE_SFXREVERB, .updateMask = kDSPUpdateDeferred},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPSfxReverb::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
