// zavi_dsp_fft.cpp: the spectrum analyser. It passes its input through unchanged and, on the side,
// keeps a ring of recent input per analysed channel, windows the last N samples, transforms them
// with the system's FFT service and publishes a magnitude spectrum per channel, the RMS level and
// the spectral centroid of a chosen band. The host reads the results in place through the data
// and read-only float parameters; the mixer rewrites them once per block.
//
// In the default mode each block publishes the frame that ended with the previous block, so that
// the transform of a frame may be read a block later; immediate mode publishes the frame that
// ends with the block itself.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../foundation/zavi_atomic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kMaxWindow = 16384;

struct Analyser
{
    // Parameters as last set.
    int32_t windowSizeSet = 2048; // a refused size is put back
    int32_t windowSize = 2048;
    int32_t windowType = ZAVI_DSP_FFT_WINDOW_HAMMING;
    float bandStart = 0.0f;
    float bandStop = 22000.0f;
    float rms = 0.0f;
    float centroidOut = 0.0f;
    bool immediate = false;
    int32_t downmix = ZAVI_DSP_FFT_DOWNMIX_NONE;
    int32_t channel = -1;
    ZAVI_DSP_PARAMETER_SPECTRUM spectrum = {};

    // Results.
    PoolArray<float> spectra[ZAVI_DSP_MAX_CHANNELS]; // kMaxWindow each, kept until release
    float centroid[ZAVI_DSP_MAX_CHANNELS] = {};
    int32_t publishedLength = 0;
    int32_t publishedChannels = 0;

    // Buffers, built for the sizes below.
    PoolArray<float> fftBuffer; // N complex bins
    PoolArray<float> pcmBuffer; // per analysed channel the N samples of the next transform
    PoolArray<float> history;   // per analysed channel a ring of historyLength samples
    PoolArray<float> window;    // N values
    uint32_t historyPosition = 0;
    uint32_t historyLength = 0;
    int32_t historyChannels = 0;
    int32_t builtWindowType = -1;
    int32_t builtWindowSize = 0;
    bool builtImmediate = false;
    bool pending = false; // a frame is in pcmBuffer and not yet transformed
    float windowSum = 0.0f;
    float windowSumSquares = 0.0f;
    float bandPower = 0.0f;
    uint32_t tailCount = 0;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state) { return applyEffectDefaults(state); }
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels);
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t length);

    ZAVI_RESULT updateBuffers(uint32_t block, int32_t analysed, int32_t size, int32_t type, bool immediateMode);
    void buildWindow(int32_t size, int32_t type);
    ZAVI_RESULT buildSpectrum(ZAVI_DSP_STATE *state, int32_t analysed, float rate, int32_t size);
    void writeRecord();
};

// The record handed to the host: the current arrays and counts, whatever a host wrote into it.
void Analyser::writeRecord()
{
    spectrum.length = publishedLength;
    spectrum.numchannels = publishedChannels;
    for (int c = 0; c < ZAVI_DSP_MAX_CHANNELS; c++)
    {
        spectrum.spectrum[c] = spectra[c].data();
    }
}

ZAVI_RESULT Analyser::reset(ZAVI_DSP_STATE *)
{
    for (PoolArray<float> &array : spectra)
    {
        for (float &x : array)
        {
            storeRelaxed(x, 0.0f);
        }
    }
    for (float &c : centroid)
    {
        storeRelaxed(c, 0.0f);
    }
    storeRelaxed(centroidOut, 0.0f);
    storeRelaxed(rms, 0.0f);
    return ZAVI_OK;
}

// A periodic window: x steps by 1/N from 0, summed in single precision.
void Analyser::buildWindow(int32_t size, int32_t type)
{
    float x = 0.0f;
    const float step = 1.0f / float(size);
    windowSum = 0.0f;
    windowSumSquares = 0.0f;
    for (int32_t i = 0; i < size; i++, x += step)
    {
        float w;
        switch (type)
        {
        case ZAVI_DSP_FFT_WINDOW_RECT: w = 1.0f; break;
        case ZAVI_DSP_FFT_WINDOW_TRIANGLE: w = 1.0f - std::fabs(2.0f * x - 1.0f); break;
        case ZAVI_DSP_FFT_WINDOW_HAMMING: w = 0.54f - 0.46f * std::cos(kTwoPi * x); break;
        case ZAVI_DSP_FFT_WINDOW_HANNING: w = 0.5f * (1.0f - std::cos(kTwoPi * x)); break;
        case ZAVI_DSP_FFT_WINDOW_BLACKMAN:
            w = 0.42f - 0.5f * std::cos(kTwoPi * x) + 0.08f * std::cos(2.0f * kTwoPi * x);
            break;
        default:
            w = 0.35875f - 0.48829f * std::cos(kTwoPi * x) + 0.14128f * std::cos(2.0f * kTwoPi * x) -
                0.01168f * std::cos(3.0f * kTwoPi * x);
            break;
        }
        window[uint32_t(i)] = w;
        windowSum += w;
        windowSumSquares += w * w;
    }
}

// Every buffer for the new sizes is had before any is replaced, so that a refusal leaves the unit
// as it was built and the next block asks again.
ZAVI_RESULT Analyser::updateBuffers(uint32_t block, int32_t analysed, int32_t size, int32_t type, bool immediateMode)
{
    for (int32_t c = 0; c < analysed; c++)
    {
        if (!spectra[c].data())
        {
            ZAVI_CHECK(spectra[c].allocate(kMaxWindow));
            writeRecord();
        }
    }
    const bool sizeChanged = size != builtWindowSize;
    const bool historyChanged = analysed != historyChannels || sizeChanged;
    const bool modeChanged = immediateMode != builtImmediate;
    const bool windowChanged = type != builtWindowType || sizeChanged;
    if (!historyChanged && !modeChanged && !windowChanged)
    {
        return ZAVI_OK;
    }
    const uint32_t n = uint32_t(size);
    const uint32_t ringLength = std::max(block, n);
    PoolArray<float> newHistory, newFFT, newPCM, newWindow;
    if (historyChanged)
    {
        ZAVI_CHECK(newHistory.allocate(uint64_t(ringLength) * uint32_t(analysed)));
    }
    if (historyChanged || modeChanged)
    {
        ZAVI_CHECK(newFFT.allocate(2 * uint64_t(n)));
        ZAVI_CHECK(newPCM.allocate(uint64_t(n) * uint32_t(analysed)));
    }
    if (windowChanged)
    {
        ZAVI_CHECK(newWindow.allocate(n));
    }

    if (historyChanged)
    {
        history = std::move(newHistory);
        historyPosition = 0;
        historyLength = ringLength;
        historyChannels = analysed;
    }
    if (historyChanged || modeChanged)
    {
        fftBuffer = std::move(newFFT);
        pcmBuffer = std::move(newPCM);
        builtImmediate = immediateMode;
        pending = false;
    }
    if (windowChanged)
    {
        window = std::move(newWindow);
        buildWindow(size, type);
        builtWindowType = type;
    }
    builtWindowSize = size;
    return ZAVI_OK;
}

ZAVI_RESULT Analyser::buildSpectrum(ZAVI_DSP_STATE *state, int32_t analysed, float rate, int32_t size)
{
    if (!state->functions || !state->functions->dft || !state->functions->dft->fftreal)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t n = uint32_t(size);
    const float lo = loadRelaxed(bandStart);
    const float hi = std::max(lo, loadRelaxed(bandStop));
    const float binWidth = rate / float(size);
    for (int32_t c = 0; c < analysed; c++)
    {
        ZAVI_CHECK(state->functions->dft->fftreal(state, size, &pcmBuffer[n * uint32_t(c)],
                                                  reinterpret_cast<ZAVI_COMPLEX *>(fftBuffer.data()), window.data(),
                                                  1));
        float *out = spectra[c].data();
        float weighted = 0.0f;
        float total = 0.0f;
        for (uint32_t k = 0; k <= n / 2; k++)
        {
            const float re = fftBuffer[2 * k];
            const float im = fftBuffer[2 * k + 1];
            float a = std::sqrt(re * re + im * im);
            if (k > 0 && k < n / 2)
            {
                a *= 2.0f; // the mirrored half's share
            }
            const float m = a / windowSum;
            storeRelaxed(out[k], m);
            const float f = float(k) * binWidth;
            if (f < hi && lo < f + binWidth)
            {
                bandPower += (k == 0 ? 1.0f : 0.49999997f) * a * a;
                if (m > 0.001f)
                {
                    weighted += float(k) * m;
                    total += m;
                }
            }
        }
        storeRelaxed(centroid[c], total > 0.001f ? weighted / total * binWidth : 0.0f);
    }
    storeRelaxed(centroidOut, centroid[0]);
    publishedLength = size;
    publishedChannels = analysed;
    writeRecord();
    return ZAVI_OK;
}

ZAVI_RESULT Analyser::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    // One look at each setting, so that a change from the host's thread lands between blocks.
    const int32_t size = loadRelaxed(windowSize);
    const int32_t type = loadRelaxed(windowType);
    const bool immediateMode = loadRelaxed(immediate);
    const int32_t downmixMode = loadRelaxed(downmix);
    const int32_t only = loadRelaxed(channel);
    const uint32_t m = uint32_t(channels);
    const int32_t analysed = downmixMode == ZAVI_DSP_FFT_DOWNMIX_MONO || only != -1 ? 1 : channels;

    std::memcpy(out, in, size_t(length) * m * sizeof(float));
    ZAVI_CHECK(updateBuffers(effectBlockSize(state), analysed, size, type, immediateMode));
    bandPower = 0.0f;

    // Into the ring, in pieces that end where the ring does.
    for (uint32_t done = 0; done < length;)
    {
        const uint32_t piece = std::min(length - done, historyLength - historyPosition);
        const float *from = in + size_t(done) * m;
        if (downmixMode == ZAVI_DSP_FFT_DOWNMIX_MONO)
        {
            DSPConnectionI connection;
            ZAVI_CHECK(connection.init(DSPI::fromState(state)->mSystem, 1.0f));
            ZAVI_CHECK(connection.mix(&history[historyPosition], from, false, 1, m, piece, true));
        }
        else
        {
            for (int32_t row = 0; row < analysed; row++)
            {
                float *to = &history[uint32_t(row) * historyLength + historyPosition];
                const int32_t source = only == -1 ? row : only;
                for (uint32_t j = 0; j < piece; j++)
                {
                    to[j] = source < channels ? from[size_t(j) * m + uint32_t(source)] : 0.0f;
                }
            }
        }
        done += piece;
        historyPosition += piece;
        if (historyPosition == historyLength)
        {
            historyPosition = 0;
        }
    }

    const float rate = float(effectSampleRate(state));
    if (!immediateMode && pending)
    {
        pending = false;
        ZAVI_CHECK(buildSpectrum(state, analysed, rate, size));
    }
    const uint32_t n = uint32_t(size);
    const uint32_t start = (historyPosition + historyLength - n) % historyLength;
    for (int32_t row = 0; row < analysed; row++)
    {
        const float *ring = &history[uint32_t(row) * historyLength];
        float *frame = &pcmBuffer[uint32_t(row) * n];
        const uint32_t first = std::min(n, historyLength - start);
        std::memcpy(frame, ring + start, first * sizeof(float));
        std::memcpy(frame + first, ring, (n - first) * sizeof(float));
    }
    pending = true;
    if (immediateMode)
    {
        ZAVI_CHECK(buildSpectrum(state, analysed, rate, size));
    }
    storeRelaxed(rms, std::sqrt(bandPower / (windowSumSquares * float(size))));
    return ZAVI_OK;
}

// Runs for one window of samples after the input falls idle, so that silence flows through the
// history before it stops.
ZAVI_RESULT Analyser::shouldProcess(ZAVI_DSP_STATE *, bool inputsIdle, uint32_t length)
{
    if (!inputsIdle)
    {
        tailCount = uint32_t(builtWindowSize);
        return ZAVI_OK;
    }
    if (tailCount == 0)
    {
        return ZAVI_ERR_DSP_SILENCE;
    }
    tailCount = tailCount > length ? tailCount - length : 0;
    return ZAVI_OK;
}

// Only powers of two are sizes; another value is refused and the old size stays.
ZAVI_RESULT sizeChanged(ZAVI_DSP_STATE *state, int)
{
    Analyser *unit = effectUnit<Analyser>(state);
    if (!std::has_single_bit(uint32_t(unit->windowSizeSet)))
    {
        unit->windowSizeSet = loadRelaxed(unit->windowSize);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    storeRelaxed(unit->windowSize, unit->windowSizeSet);
    return ZAVI_OK;
}

// The spectrum record is read only: whatever a host writes into it, it names the unit's arrays.
ZAVI_RESULT spectrumWritten(ZAVI_DSP_STATE *state, int)
{
    effectUnit<Analyser>(state)->writeRecord();
    return ZAVI_ERR_BAD_PARAMETER;
}

void spectrumText(const void *, int, char *out)
{
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "spectrum data");
}

constexpr DSPParameter spectrumParameter()
{
    DSPParameter parameter =
        dataParameter("Spectrum Data", "", "Spectrum data.", ZAVI_DSP_PARAMETER_DATA_TYPE_FFT,
                      offsetof(Analyser, spectrum), sizeof(ZAVI_DSP_PARAMETER_SPECTRUM), spectrumWritten);
    parameter.text = spectrumText;
    return parameter;
}

constexpr const char *kBlockingNames[] = {"Blocking", "Non Blocking"};

constinit DSPParameterList<10> gParameters({
    intParameter("Size", "", "FFT Window size. 128, 256, 512, 1024, 2048, 4096, 8192, 16384.  Default = ", 128,
                 kMaxWindow, 2048, offsetof(Analyser, windowSizeSet), nullptr, "%d", sizeChanged),
    intParameter("Type", "",
                 "FFT window shape. 0 = rect, 1 = tri, 2 = hamming, 3 = hanning, 4 = blackman, 5 = blackman "
                 "harris.  Default = 2.",
                 0, 5, ZAVI_DSP_FFT_WINDOW_HAMMING, offsetof(Analyser, windowType)),
    floatParameter("Band Start Freq", "", "Start frequency of analysis band.", 0.0f, 22000.0f, 0.0f,
                   offsetof(Analyser, bandStart)),
    floatParameter("Band Stop Freq", "", "Stop frequency of analysis band.", 0.0f, 22000.0f, 22000.0f,
                   offsetof(Analyser, bandStop)),
    spectrumParameter(),
    // Results of the last read: a host's set leaves them as they are.
    asResult(floatParameter("RMS", "", "Signal RMS in analysis band.", 0.0f, 0.0f, 0.0f, offsetof(Analyser, rms))),
    asResult(floatParameter("Centroid", "", "Spectral centroid of analysis band.", 0.0f, 5.0f, 0.0f,
                            offsetof(Analyser, centroidOut))),
    boolParameter("Immediate Mode", "",
                  "Immediate rendering [FALSE = data requests will have a delay on first time use, TRUE = data "
                  "requests will have no delay on first time use].  Default = FALSE.",
                  false, offsetof(Analyser, immediate), kBlockingNames),
    intParameter("Downmix mode", "", "Downmix applied before FFT. 0 = no downmix, 1 = downmix to mono. Default = 0.", 0,
                 1, ZAVI_DSP_FFT_DOWNMIX_NONE, offsetof(Analyser, downmix)),
    intParameter("Channel", "", "Channel to analyze. Default = -1.", -1, ZAVI_DSP_MAX_CHANNELS, -1,
                 offsetof(Analyser, channel)),
});

constinit EffectDescription<Analyser> gDescription({.name = "ZAVI FFT", .type = ZAVI_DSP_TYPE_FFT, .version = 0x30000},
                                                   gParameters);
} // namespace

const DSPDescriptionEx *DSPFFT::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
