// zavi_dsp_lowpass.cpp: the resonant low-pass, a fourth-order Butterworth low-pass as two cascaded
// second-order sections (bilinear transform, pre-warped cutoff), whose cutoff and resonance glide
// frame by frame towards the values last set. Each section's numerator is normalised to 1 and the
// two sections' gains are applied together at the input.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
// An analogue section (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2) and its digital form.
struct LowpassSection
{
    float n0, n1, n2, d0, d1, d2;
    float a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float gain = 1.0f; // B0 / A0 at the last computation
};

struct Lowpass : ResonantFilterUnit<Lowpass>
{
    CutoffGlide glide;
    float cutoffMax = 0.0f; // just below the Nyquist frequency
    float rate = 48000.0f;
    // The fourth-order Butterworth low-pass split into quadratics with damping 2cos(3pi/8), 2cos(pi/8).
    LowpassSection sections[2] = {{1, 0, 0, 1, 0.765367f, 1}, {1, 0, 0, 1, 1.847759f, 1}};
    // w[n-1], w[n-2] of the first section and u[n-1], u[n-2] of the second, for every channel.
    float history[4][kFilterChannels] = {};
    float inputGain = 1.0f;
    uint32_t tail = 0;
    DenormalOffset offset;

    // One more block after the inputs fall idle: the counter of 4 is used up by any block.
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *, bool inputsIdle, uint32_t length)
    {
        if (!inputsIdle)
        {
            tail = 4;
            return ZAVI_OK;
        }
        if (tail == 0)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        tail -= std::min(tail, length);
        return ZAVI_OK;
    }

    void updateCoefficients()
    {
        const float q = glide.resonance;
        const float wp = std::tan(kPi * glide.cutoff / rate) * 2.0f * rate;
        const float k = 2.0f * rate;
        const float kw = k / wp;
        const float kw2 = kw * kw;
        for (int s = 0; s < 2; s++)
        {
            LowpassSection &p = sections[s];
            const float A0 = p.d0 + kw * p.d1 / q + kw2 * p.d2;
            const float A1 = 2.0f * p.d0 - 2.0f * kw2 * p.d2;
            const float A2 = p.d0 - kw * p.d1 / q + kw2 * p.d2;
            const float B0 = p.n0 + kw * p.n1 + kw2 * p.n2;
            const float B1 = 2.0f * p.n0 - 2.0f * kw2 * p.n2;
            const float B2 = p.n0 - kw * p.n1 + kw2 * p.n2;
            p.a1 = A1 / A0;
            p.a2 = A2 / A0;
            p.b1 = B1 / B0;
            p.b2 = B2 / B0;
            const float g = B0 / A0;
            // History entry s of every channel follows its section's gain (entry 0 is the first
            // section's w[n-1], entry 1 its w[n-2]), as the filter has always scaled it.
            const float scale = g / p.gain;
            for (float &h : history[s])
            {
                h *= scale;
            }
            p.gain = g;
        }
        inputGain = sections[0].gain * sections[1].gain;
    }

    void filter(const float *in, float *out, uint32_t frames, int channels)
    {
        const LowpassSection &s1 = sections[0];
        const LowpassSection &s2 = sections[1];
        for (uint32_t f = 0; f < frames; f++)
        {
            const float e = offset.next();
            for (int c = 0; c < channels; c++)
            {
                float &w1 = history[0][c], &w2 = history[1][c], &u1 = history[2][c], &u2 = history[3][c];
                const float w = inputGain * (*in++ + e) - s1.a1 * w1 - s1.a2 * w2;
                const float v = w + s1.b1 * w1 + s1.b2 * w2;
                const float u = v - s2.a1 * u1 - s2.a2 * u2;
                *out++ = u + s2.b1 * u1 + s2.b2 * u2;
                w2 = w1;
                w1 = w;
                u2 = u1;
                u1 = u;
            }
        }
    }

    // Open up to the Nyquist frequency: pass through and leave the history as it is.
    void filterOpen(const float *in, float *out, uint32_t frames, int channels)
    {
        std::memcpy(out, in, size_t(frames) * size_t(channels) * sizeof(float));
    }
};

constinit DSPParameterList<2> gParameters({
    floatParameter("Cutoff freq", "hz", "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0.",
                   10.0f, 22000.0f, 5000.0f, offsetof(Lowpass, glide.cutoffTarget), "%.02f", Lowpass::limitCutoff),
    floatParameter("Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0.", 1.0f, 10.0f, 1.0f,
                   offsetof(Lowpass, glide.resonanceTarget)),
});

constinit EffectDescription<Lowpass> gDescription({.name = "ZAVI Lowpass", .type = ZAVI_DSP_TYPE_LOWPASS}, gParameters);
} // namespace

const DSPDescriptionEx *DSPLowpass::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
