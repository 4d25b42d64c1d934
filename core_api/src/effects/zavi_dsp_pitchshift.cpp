// zavi_dsp_pitchshift.cpp: a pitch shifter that keeps the duration. Each channel runs a short-time
// Fourier phase vocoder: overlapping Hann-windowed frames are transformed, the true frequency of
// every bin is estimated from its phase advance since the previous frame, the bins move to the
// shifted frequencies, new phases are accumulated, and the frames are transformed back and
// overlap-added. The frames overlap four times, so the output lags the input by the frame size N
// and a pitch of 1 has a gain of about 1.5 (the sum of the squared, scaled windows).
//
// The transforms are the system's real FFTs, which take the conjugate sign convention and give
// only the bins up to N/2: the analysis conjugates their bins, and the synthesis feeds the
// inverse with conjugated bins, halved except at DC and N/2, so that it yields the real part of
// the one-sided sum that the vocoder's overlap-add is defined on.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace ZAVI
{
namespace
{
constexpr int32_t kMaxFFTSize = 4096;
constexpr int32_t kMaxBins = kMaxFFTSize / 2 + 1;
constexpr int32_t kOverlap = 4; // the "Overlap" parameter reads back 4 whatever it is given
constexpr int32_t kHannPoints = 1024;
constexpr float kSilence = 0.001f; // a block quieter than this (sum of magnitudes) is not analysed

// One channel's vocoder state; everything else is rebuilt for each frame.
struct PitchChannel
{
    float inFIFO[kMaxFFTSize];
    float outFIFO[kMaxFFTSize];
    float lastPhase[kMaxBins];
    float sumPhase[kMaxBins];
    float outputAccum[2 * kMaxFFTSize];
    int32_t fifoPosition; // 0 until the first block after a reset
    bool pitchChanged;    // set by the host's thread, cleared by the mixer's
};

// The first half of a 1024-point periodic Hann window, as the window of every size reads it.
float hannHalf(int32_t i)
{
    return float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kHannPoints)));
}

// atan2 to single precision without the library call, which dominated the analysis: the
// quotient of the smaller and larger magnitude, above tan(pi/12) moved down by pi/6, then the
// series of atan to its seventh term (|w| <= tan(pi/12) leaves an error below 1e-9), and the
// octant restored.
float phaseOf(float y, float x)
{
    constexpr float kSqrt3 = 1.7320508f;
    constexpr float kTanPiOver12 = 0.26794919f;
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const bool steep = ay > ax;
    float z = steep ? ax / ay : ay / ax;
    float base = 0.0f;
    if (z > kTanPiOver12)
    {
        z = (z * kSqrt3 - 1.0f) / (z + kSqrt3);
        base = kPi / 6.0f;
    }
    const float w2 = z * z;
    float series = 1.0f / 13.0f;
    for (int term = 11; term >= 1; term -= 2)
    {
        series = 1.0f / float(term) - w2 * series;
    }
    float angle = base + z * series;
    if (steep)
    {
        angle = kPi / 2.0f - angle;
    }
    if (x < 0.0f)
    {
        angle = kPi - angle;
    }
    return y < 0.0f ? -angle : angle;
}

struct PitchShift
{
    // As the host sets and reads them.
    float pitch = 1.0f;
    float fftSizeValue = 0.0f;
    float overlapValue = 0.0f;
    float maxChannelsValue = 0.0f;

    int32_t fftSize = 0;
    int32_t maxChannels = 0;
    int32_t numChannels = 0;
    float appliedPitch = 1.0f; // the pitch the channels' phases were last told about
    PoolArray<PitchChannel> channels;

    QuarterCosine cosine;
    float window[kMaxFFTSize];
    ZAVI_COMPLEX spectrum[kMaxFFTSize];
    float frame[kMaxFFTSize];
    float analysisMagnitude[kMaxBins];
    float analysisFrequency[kMaxBins];
    float synthesisMagnitude[kMaxBins];
    float synthesisFrequency[kMaxBins];

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int inChannels);
    ZAVI_RESULT changed(ZAVI_DSP_STATE *state, int index);

    void buildWindow();
    void clearChannels();
    ZAVI_RESULT allocateChannels();
    ZAVI_RESULT processFrame(ZAVI_DSP_STATE *state, PitchChannel &channel, float pitchFactor);
    ZAVI_RESULT processChannel(ZAVI_DSP_STATE *state, PitchChannel &channel, uint32_t length, const float *in,
                               float *out, int c, int channelCount, float pitchFactor);
};

ZAVI_RESULT pitchChanged(ZAVI_DSP_STATE *state, int index)
{
    return effectUnit<PitchShift>(state)->changed(state, index);
}

void integerText(const void *unit, int index, char *out)
{
    const PitchShift *p = static_cast<const PitchShift *>(unit);
    const int32_t value = index == ZAVI_DSP_PITCHSHIFT_FFT_SIZE  ? p->fftSize
                          : index == ZAVI_DSP_PITCHSHIFT_OVERLAP ? kOverlap
                                                                 : p->maxChannels;
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%d", int(value));
}

constexpr DSPParameter integerParameter(const char *name, const char *label, const char *description, float min,
                                        float max, float defaultValue, uint32_t offset)
{
    DSPParameter parameter =
        floatParameter(name, label, description, min, max, defaultValue, offset, nullptr, pitchChanged);
    parameter.text = integerText;
    return parameter;
}

constinit DSPParameterList<4> gParameters({
    floatParameter("Pitch", "x",
                   "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does "
                   "not change the pitch.",
                   0.5f, 2.0f, 1.0f, offsetof(PitchShift, pitch), "%.02f", pitchChanged),
    integerParameter("FFT size", "",
                     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce "
                     "'smearing'.  This effect is a warbling sound similar to when an mp3 is encoded at very low "
                     "bitrates.",
                     256.0f, 4096.0f, 1024.0f, offsetof(PitchShift, fftSizeValue)),
    integerParameter("Overlap", "",
                     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing "
                     "it by a factor of 2 doubles the CPU usage.",
                     1.0f, 32.0f, 4.0f, offsetof(PitchShift, overlapValue)),
    integerParameter("Max channels", "channels",
                     "Maximum channels supported.  0 to 16.  0 = same as zavi's default output polyphony, 1 = mono, "
                     "2 = stereo etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!",
                     0.0f, 16.0f, 0.0f, offsetof(PitchShift, maxChannelsValue)),
});

constinit EffectDescription<PitchShift>
    gDescription({.name = "ZAVI Pitch Shifter", .type = ZAVI_DSP_TYPE_PITCHSHIFT, .defaultShouldProcess = true},
                 gParameters);

void PitchShift::buildWindow()
{
    // Every size reads the 1024-point half window, interpolating between its entries; the
    // mirrored half interpolates toward the entry below.
    const float scale = 1.0f / std::sqrt(float(fftSize) * 0.25f * float(kOverlap));
    for (int32_t i = 0; i < fftSize; i++)
    {
        float x = float(i) * (float(kHannPoints) / float(fftSize));
        int32_t step = 1;
        if (x > float(kHannPoints) / 2.0f)
        {
            x = float(kHannPoints) - x;
            step = -1;
        }
        const int32_t j = int32_t(x);
        float w = hannHalf(j);
        if (x != float(j) && j + step >= 0)
        {
            w += (x - float(j)) * (hannHalf(j + step) - w);
        }
        window[i] = w * scale;
    }
}

void PitchShift::clearChannels()
{
    for (uint32_t c = 0; c < channels.size(); c++)
    {
        PitchChannel &channel = channels[c];
        std::memset(channel.inFIFO, 0, sizeof(channel.inFIFO));
        std::memset(channel.outFIFO, 0, sizeof(channel.outFIFO));
        std::memset(channel.lastPhase, 0, sizeof(channel.lastPhase));
        std::memset(channel.sumPhase, 0, sizeof(channel.sumPhase));
        std::memset(channel.outputAccum, 0, sizeof(channel.outputAccum));
        channel.fifoPosition = 0;
        storeRelaxed(channel.pitchChanged, false);
    }
}

ZAVI_RESULT PitchShift::allocateChannels()
{
    channels.reset();
    return numChannels > 0 ? channels.allocate(uint32_t(numChannels)) : ZAVI_OK;
}

ZAVI_RESULT PitchShift::create(ZAVI_DSP_STATE *state)
{
    cosine.fill();
    return applyEffectDefaults(state);
}

ZAVI_RESULT PitchShift::reset(ZAVI_DSP_STATE *)
{
    clearChannels();
    return ZAVI_OK;
}

ZAVI_RESULT PitchShift::changed(ZAVI_DSP_STATE *state, int index)
{
    MixerExclusion exclusion(state);
    bool sizeChanged = false;
    if (index == ZAVI_DSP_PITCHSHIFT_FFT_SIZE)
    {
        int32_t size = 256;
        while (size < kMaxFFTSize && float(size) < fftSizeValue)
        {
            size *= 2;
        }
        fftSizeValue = float(size);
        if (size != fftSize)
        {
            exclusion.hold();
            fftSize = size;
            sizeChanged = true;
        }
    }
    else if (index == ZAVI_DSP_PITCHSHIFT_OVERLAP)
    {
        overlapValue = float(kOverlap);
    }
    else if (index == ZAVI_DSP_PITCHSHIFT_MAX_CHANNELS)
    {
        maxChannels = int32_t(maxChannelsValue);
        maxChannelsValue = float(maxChannels);
    }
    const int32_t wanted = maxChannels ? maxChannels : effectSpeakerModeChannels(state);
    const bool channelsChanged = wanted != numChannels;
    if (channelsChanged)
    {
        exclusion.hold();
        numChannels = wanted;
    }
    if (sizeChanged)
    {
        // The window follows the stored size at once, with or without channel records, so that
        // the two never disagree when a frame runs.
        buildWindow();
        clearChannels();
    }
    if (channelsChanged || !channels.data())
    {
        exclusion.hold();
        if (allocateChannels() != ZAVI_OK)
        {
            return ZAVI_ERR_OUT_OF_MEMORY; // the input passes until a later change or block succeeds
        }
    }
    if (pitch != appliedPitch)
    {
        appliedPitch = pitch;
        for (uint32_t c = 0; c < channels.size(); c++)
        {
            storeRelaxed(channels[c].pitchChanged, true);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT PitchShift::processFrame(ZAVI_DSP_STATE *state, PitchChannel &channel, float pitchFactor)
{
    const int32_t n = fftSize;
    const int32_t half = n / 2;
    const int32_t step = n / kOverlap;
    const int32_t latency = n - step;
    const float expected = 2.0f * kPi * float(step) / float(n);
    const ZAVI_DSP_STATE_FFT_FUNCTIONS *dft = state->functions->dft;
    constexpr float kInversePi = 1.0f / kPi;
    constexpr float kInverseTwoPi = 0.5f / kPi;

    // Frequencies are kept in bins (Hz over the bin width R / N), which saves the rate from
    // entering and leaving again in every bin.
    ZAVI_CHECK(dft->fftreal(state, n, channel.inFIFO, spectrum, window, 1));
    for (int32_t k = 0; k <= half; k++)
    {
        const float re = spectrum[k].real;
        const float im = -spectrum[k].imag; // the conjugate convention of the service undone
        const float phase = im == 0.0f ? 0.0f : (re == 0.0f ? std::copysign(kPi / 2.0f, im) : phaseOf(im, re));
        float d = phase - (channel.lastPhase[k] + float(k) * expected);
        channel.lastPhase[k] = phase;
        // Bring the deviation into -pi..pi by an even number of half turns.
        int32_t q = int32_t(d * kInversePi);
        if (q & 1)
        {
            q += q > 0 ? 1 : -1;
        }
        d -= float(q) * kPi;
        analysisMagnitude[k] = 2.0f * std::sqrt(re * re + im * im);
        analysisFrequency[k] = d * float(kOverlap) * kInverseTwoPi + float(k);
    }

    std::memset(synthesisMagnitude, 0, sizeof(float) * size_t(half + 1));
    std::memset(synthesisFrequency, 0, sizeof(float) * size_t(half + 1));
    for (int32_t k = 0; k <= half; k++)
    {
        const int32_t t = int32_t(float(k) * pitchFactor + 0.5f);
        if (t > half)
        {
            break; // the target only rises with k
        }
        // Bins that land together add their magnitudes; the last one's frequency stays.
        synthesisFrequency[t] = analysisFrequency[k] * pitchFactor;
        synthesisMagnitude[t] += analysisMagnitude[k];
    }

    for (int32_t k = 0; k <= half; k++)
    {
        float phase = channel.sumPhase[k] + float(k) * expected +
                      (2.0f * kPi / float(kOverlap)) * (synthesisFrequency[k] - float(k));
        if (phase > kPi || phase < -kPi)
        {
            phase -= 2.0f * kPi * float(int32_t(phase * kInverseTwoPi));
        }
        channel.sumPhase[k] = phase;
        const float turns = phase * kInverseTwoPi;
        // The real part of the one-sided sum: bins inside the band count half, through the
        // service's conjugate convention.
        const float m = synthesisMagnitude[k] * (k == 0 || k == half ? 1.0f : 0.5f);
        spectrum[k].real = m * cosine.at(turns);
        spectrum[k].imag = k == 0 || k == half ? 0.0f : -m * cosine.at(turns - 0.25f);
    }
    ZAVI_CHECK(dft->inversefftreal(state, n, spectrum, frame, window, 1));
    for (int32_t k = 0; k < n; k++)
    {
        channel.outputAccum[k] += frame[k];
    }

    std::memcpy(channel.outFIFO, channel.outputAccum, sizeof(float) * size_t(step));
    std::memmove(channel.outputAccum, channel.outputAccum + step, sizeof(float) * size_t(latency));
    std::memset(channel.outputAccum + latency, 0, sizeof(float) * size_t(n - latency));
    std::memmove(channel.inFIFO, channel.inFIFO + step, sizeof(float) * size_t(latency));
    return ZAVI_OK;
}

ZAVI_RESULT PitchShift::processChannel(ZAVI_DSP_STATE *state, PitchChannel &channel, uint32_t length, const float *in,
                                       float *out, int c, int channelCount, float pitchFactor)
{
    const size_t stride = size_t(channelCount);
    float sum = 0.0f;
    for (uint32_t i = 0; i < length; i++)
    {
        sum += std::fabs(in[i * stride + size_t(c)]);
    }
    if (!(sum >= kSilence))
    {
        // A silent block leaves the channel's state as it was.
        for (uint32_t i = 0; i < length; i++)
        {
            out[i * stride + size_t(c)] = 0.0f;
        }
        return ZAVI_OK;
    }
    const int32_t latency = fftSize - fftSize / kOverlap;
    if (channel.fifoPosition == 0)
    {
        channel.fifoPosition = latency;
    }
    if (loadRelaxed(channel.pitchChanged))
    {
        std::memset(channel.lastPhase, 0, sizeof(channel.lastPhase));
        std::memset(channel.sumPhase, 0, sizeof(channel.sumPhase));
        storeRelaxed(channel.pitchChanged, false);
    }
    for (uint32_t i = 0; i < length; i++)
    {
        const size_t at = i * stride + size_t(c);
        channel.inFIFO[channel.fifoPosition] = in[at];
        out[at] = channel.outFIFO[channel.fifoPosition - latency];
        if (++channel.fifoPosition == fftSize)
        {
            channel.fifoPosition = latency;
            ZAVI_CHECK(processFrame(state, channel, pitchFactor));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT PitchShift::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int inChannels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    if (!channels.data() && numChannels > 0)
    {
        // An earlier allocation failed: try again; until it succeeds the input passes.
        ZAVI_TRACE(allocateChannels());
    }
    const bool transforms = state->functions && state->functions->dft && state->functions->dft->fftreal &&
                            state->functions->dft->inversefftreal;
    if (!channels.data() || inChannels > numChannels || fftSize == 0 || !transforms)
    {
        std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
        return ZAVI_OK;
    }
    const float pitchFactor = loadRelaxed(pitch);
    for (int c = 0; c < inChannels; c++)
    {
        ZAVI_CHECK(processChannel(state, channels[uint32_t(c)], length, in, out, c, inChannels, pitchFactor));
    }
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPPitchShift::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
