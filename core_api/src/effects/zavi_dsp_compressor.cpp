// zavi_dsp_compressor.cpp: "ZAVI Compressor", a feed-forward compressor without look-ahead. A
// two-stage envelope of the signal's power drives a gain above the threshold; because the
// envelope is a power, the exponent 0.5 / ratio - 0.5 makes the settled output level
// threshold + (input - threshold) / ratio in dB. Detection is per channel or linked (the sum of
// the channels' powers), from the input or from a sidechain. An idle input is not processed: the
// unit notes the clock and decays its envelopes over the idle time in closed form on resumption.
#include "zavi_dsp_dynamics.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"
#include "zavi_numbers.h"

#include <cmath>
#include <cstdio>

namespace ZAVI
{
namespace
{
constexpr int kMaxChannels = ZAVI_DSP_MAX_CHANNELS;

struct Compressor
{
    // Parameters as last set.
    float thresholdSet = 0.0f;
    float ratioSet = 2.5f;
    float attackSet = 20.0f;
    float releaseSet = 200.0f;
    float makeUpSet = 0.0f;
    ZAVI_DSP_PARAMETER_SIDECHAIN sidechain = {};
    bool linkedSet = true;

    // Parameters as applied, with what derives from them.
    float threshold = 0.0f;
    float thresholdPower = 1.0f; // the threshold as a power
    float thresholdPowerInv = 1.0f;
    float ratio = 0.0f;
    float exponent = 0.0f; // 0.5 / ratio - 0.5
    float attack = 0.0f;
    float attackCoeff = 0.0f;
    float release = 0.0f;
    float releaseCoeff = 0.0f;
    float makeUp = 0.0f;
    float makeUpLinear = 1.0f;
    bool linked = true;
    bool forceUpdate = true;
    int32_t rate = 48000;
    uint64_t idleClock = 0; // node clock at which the input went idle; 0 while active
    PowerEnvelope envelope[kMaxChannels];

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels);
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t length);
    // The sidechain switch takes the first word of a record of any length from 4 bytes on.
    ZAVI_RESULT setData(ZAVI_DSP_STATE *, int index, void *data, unsigned int length)
    {
        return index == ZAVI_DSP_COMPRESSOR_USE_SIDECHAIN ? setSidechainSwitch(&sidechain, data, length)
                                                          : ZAVI_ERR_BAD_PARAMETER;
    }

    void pickUpParameters();
    float gainOf(float power) const
    {
        return power > thresholdPower ? makeUpLinear * std::pow(power * thresholdPowerInv, exponent) : makeUpLinear;
    }
    // The envelope after one frame's detection power.
    void detect(PowerEnvelope &e, float power) const { e.step(power, power > e.slow ? attackCoeff : releaseCoeff); }
};

void sidechainText(const void *unit, int, char *out)
{
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s",
                  static_cast<const Compressor *>(unit)->sidechain.sidechainenable ? "true" : "false");
}

const char *const kLinkedNames[] = {"FALSE", "TRUE"};

constexpr DSPParameter sidechainParameter()
{
    DSPParameter parameter = dataParameter(
        "Use sidechain", "", "Analyse the sidechain signal instead of the input signal.",
        ZAVI_DSP_PARAMETER_DATA_TYPE_SIDECHAIN, offsetof(Compressor, sidechain), sizeof(ZAVI_DSP_PARAMETER_SIDECHAIN));
    parameter.text = sidechainText;
    return parameter;
}

constinit DSPParameterList<7> gParameters({
    floatParameter("Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB.", -60, 0, 0,
                   offsetof(Compressor, thresholdSet)),
    floatParameter("Ratio", "", "Compressor ratio. [1,50]  Default = 2.5.", 1, 50, 2.5f,
                   offsetof(Compressor, ratioSet)),
    floatParameter("Attack", "ms", "Compressor attack time. [0.1ms,500ms]  Default = 20ms.", 0.1f, 500, 20,
                   offsetof(Compressor, attackSet)),
    floatParameter("Release", "ms", "Compressor release time. [10ms,5000ms]  Default = 200ms.", 10, 5000, 200,
                   offsetof(Compressor, releaseSet)),
    floatParameter("Make up gain", "dB", "Compressor make up gain [-30dB, 30dB]  Default = 0dB.", -30, 30, 0,
                   offsetof(Compressor, makeUpSet)),
    sidechainParameter(),
    boolParameter(
        "Linked", "",
        "Input signal channels [TRUE = summed together, FALSE = use each channel separately].  Default = TRUE.", true,
        offsetof(Compressor, linkedSet), kLinkedNames),
});

ZAVI_RESULT Compressor::create(ZAVI_DSP_STATE *state)
{
    rate = effectSampleRate(state);
    forceUpdate = true;
    return applyEffectDefaults(state);
}

ZAVI_RESULT Compressor::reset(ZAVI_DSP_STATE *)
{
    for (PowerEnvelope &e : envelope)
    {
        e = {};
    }
    idleClock = 0;
    return ZAVI_OK;
}

// Each setting a host stored is loaded once, whole.
void Compressor::pickUpParameters()
{
    // Takes a stored setting into its applied copy; true when the copy's derived values are due.
    auto take = [this](float &applied, const float &stored) {
        const float set = loadRelaxed(stored);
        const bool due = forceUpdate || applied != set;
        applied = set;
        return due;
    };
    if (take(threshold, thresholdSet))
    {
        thresholdPower = std::pow(10.0f, threshold * 0.1f);
        thresholdPowerInv = 1.0f / thresholdPower;
    }
    if (take(ratio, ratioSet))
    {
        exponent = 0.5f / ratio - 0.5f;
    }
    linked = loadRelaxed(linkedSet);
    if (take(attack, attackSet))
    {
        attackCoeff = envelopeCoefficient(attack, rate);
    }
    if (take(release, releaseSet))
    {
        releaseCoeff = envelopeCoefficient(release, rate);
    }
    if (take(makeUp, makeUpSet))
    {
        makeUpLinear = decibelsToGain(makeUp);
    }
    forceUpdate = false;
}

// One envelope for all channels, from the sum of the detection channels' powers. The channel
// counts are constants in the kernels for the common layouts (0: the general loop).
template <int Fixed>
void compressLinked(Compressor &c, const float *detect, int detectChannels, const float *in, float *out,
                    uint32_t length, int channels)
{
    const int dc = Fixed ? Fixed : detectChannels;
    const int oc = Fixed ? Fixed : channels;
    for (uint32_t i = 0; i < length; i++)
    {
        float power = 0.0f;
        for (int ch = 0; ch < dc; ch++)
        {
            power += detect[ch] * detect[ch];
        }
        c.detect(c.envelope[0], power);
        const float gain = c.gainOf(c.envelope[0].slow);
        for (int ch = 0; ch < oc; ch++)
        {
            out[ch] = in[ch] * gain;
        }
        detect += dc;
        in += oc;
        out += oc;
    }
}

typedef void (*LinkedKernel)(Compressor &, const float *, int, const float *, float *, uint32_t, int);

struct LinkedKernelEntry
{
    int channels;
    LinkedKernel kernel;
};

constexpr LinkedKernelEntry kLinkedKernels[] = {
    {1, compressLinked<1>}, {2, compressLinked<2>}, {6, compressLinked<6>}, {8, compressLinked<8>}};

ZAVI_RESULT Compressor::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    const float *detect = in;
    int detectChannels = channels;
    if (loadRelaxed(sidechain.sidechainenable) && state->sidechaindata)
    {
        detect = state->sidechaindata;
        detectChannels = state->sidechainchannels;
    }
    pickUpParameters();

    if (idleClock)
    {
        unsigned long long now = 0;
        ZAVI_CHECK(state->functions->getclock(state, &now, nullptr, nullptr));
        const float frames = float(now - idleClock);
        for (int ch = 0; ch < channels && ch < kMaxChannels; ch++)
        {
            envelope[ch].decay(frames, releaseCoeff);
        }
        idleClock = 0;
    }

    for (PowerEnvelope &e : envelope)
    {
        e.flushTiny();
    }
    if (detectChannels == channels && !linked && channels <= kMaxChannels)
    {
        for (uint32_t i = 0; i < length; i++)
        {
            for (int ch = 0; ch < channels; ch++)
            {
                const float x = detect[ch];
                this->detect(envelope[ch], x * x);
                out[ch] = in[ch] * gainOf(envelope[ch].slow);
            }
            detect += channels;
            in += channels;
            out += channels;
        }
        return ZAVI_OK;
    }

    LinkedKernel kernel = compressLinked<0>;
    if (detectChannels == channels)
    {
        for (const LinkedKernelEntry &entry : kLinkedKernels)
        {
            if (entry.channels == channels)
            {
                kernel = entry.kernel;
            }
        }
    }
    kernel(*this, detect, detectChannels, in, out, length, channels);
    return ZAVI_OK;
}

ZAVI_RESULT Compressor::shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t)
{
    if (!inputsIdle)
    {
        return ZAVI_OK;
    }
    if (!idleClock)
    {
        unsigned long long now = 0;
        ZAVI_CHECK(state->functions->getclock(state, &now, nullptr, nullptr));
        idleClock = now;
    }
    return ZAVI_ERR_DSP_SILENCE;
}

constinit EffectDescription<Compressor> gDescription({"ZAVI Compressor", ZAVI_DSP_TYPE_COMPRESSOR}, gParameters);
} // namespace

const DSPDescriptionEx *DSPCompressor::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
