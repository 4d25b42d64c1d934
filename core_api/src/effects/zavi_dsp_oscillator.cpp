// zavi_dsp_oscillator.cpp: a source of test tones and noise into the first channel of its output.
// The square flips once per wrap of its phase and the triangle turns at each end, so both sound at
// half the set frequency, as they always have; sine and saws sound at the set frequency.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include "../system/zavi_systemi.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{

const char *const kWaveformNames[] = {"Sine", "Square", "Saw Up", "Saw Down", "Triangle", "Noise"};

struct Oscillator
{
    int32_t type = 0;      // applied waveform
    int32_t direction = 1; // the square's level and the triangle's direction
    float phase = 0.0f;    // the sine's angle, the saws' and square's 0..1, the triangle's value
    RandomState noise = {};
    int32_t storedType = 0;
    float storedFrequency = 0.0f;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                        bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation);
    float next(float step);
};

// The text names the waveform in use, which lags the stored type until the next block.
void waveformText(const void *unit, int, char *out)
{
    const int32_t type = loadRelaxed(static_cast<const Oscillator *>(unit)->type);
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s",
                  type >= 0 && type < int32_t(std::size(kWaveformNames)) ? kWaveformNames[type] : "");
}

constexpr DSPParameter typeParameter()
{
    DSPParameter parameter = intParameter("Oscillator type", "", "Select a waveform type", 0, 5, 0,
                                          offsetof(Oscillator, storedType), kWaveformNames);
    parameter.text = waveformText;
    return parameter;
}

constinit DSPParameterList<2> gParameters({
    typeParameter(),
    floatParameter("Frequency", "hz", "Playback frequency of tone, for example music note A above middle C is 440.0.",
                   1.0f, 22000.0f, 220.0f, offsetof(Oscillator, storedFrequency), "%.02f"),
});

constinit EffectDescription<Oscillator>
    gDescription({.name = "ZAVI Oscillator", .type = ZAVI_DSP_TYPE_OSCILLATOR, .inputs = 0}, gParameters);

ZAVI_RESULT Oscillator::create(ZAVI_DSP_STATE *state)
{
    direction = 1;
    SystemI *system = DSPI::fromState(state)->mSystem;
    noise.seed(system ? system->mRandom.next() : 0x12345678u);
    return applyEffectDefaults(state);
}

// One sample. Phases wrap as often as a frequency above the mixer rate needs, so that every
// waveform stays within -1 to 1.
float Oscillator::next(float step)
{
    float value = 0.0f;
    switch (type)
    {
    case ZAVI_DSP_OSCILLATOR_WAVEFORM_SINE:
        value = std::sin(phase);
        phase += step * kTwoPi;
        while (phase >= kTwoPi)
        {
            phase -= kTwoPi;
        }
        break;
    case ZAVI_DSP_OSCILLATOR_WAVEFORM_SQUARE:
        value = float(direction);
        phase += step;
        while (phase >= 1.0f)
        {
            phase -= 1.0f;
            direction = -direction;
        }
        break;
    case ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_UP:
    case ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_DOWN:
        value = type == ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_UP ? 2.0f * phase - 1.0f : 1.0f - 2.0f * phase;
        phase += step;
        while (phase >= 1.0f)
        {
            phase -= 1.0f;
        }
        break;
    case ZAVI_DSP_OSCILLATOR_WAVEFORM_TRIANGLE:
        // Leaving -1..1 turns the direction and steps back, to where the value came from.
        value = phase;
        phase += 2.0f * step * float(direction);
        if (phase > 1.0f || phase < -1.0f)
        {
            direction = -direction;
            phase += 2.0f * step * float(direction);
        }
        break;
    default: value = float(noise.next() & 0x7FFFFFFFu) * (1.0f / 2147483648.0f) * 2.0f - 1.0f; break;
    }
    return value;
}

ZAVI_RESULT Oscillator::process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *,
                                ZAVI_DSP_BUFFER_SET *out, bool, ZAVI_DSP_PROCESS_OPERATION operation)
{
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (out)
        {
            out->bufferchannels[0] = 1;
        }
        return ZAVI_OK;
    }
    if (const int32_t set = loadRelaxed(storedType); set != type)
    {
        storeRelaxed(type, set); // the host's value text reads it
        phase = 0.0f;
    }
    const float step = loadRelaxed(storedFrequency) / float(effectSampleRate(state)); // of the phase, per sample
    const int channels = std::max(out->bufferchannels[0], 1);
    float *samples = out->buffers[0];
    if (channels > 1)
    {
        std::memset(samples, 0, size_t(length) * size_t(channels) * sizeof(float));
    }
    for (uint32_t f = 0; f < length; f++)
    {
        samples[size_t(f) * size_t(channels)] = next(step);
    }
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPOscillator::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
