// zavi_dsp_loudness_meter.cpp: "ZAVI Loudness Meter", programme loudness after ITU-R BS.1770
// with the loudness range of EBU Tech 3342. The input passes unchanged; each channel is K-weighted
// (a high shelf, then a high-pass) and its power, times the channel's weight, summed into 100 ms
// blocks. Four blocks make the momentary loudness, thirty the short-term loudness; the gated
// integration keeps the momentary powers (and the range the short-term powers) in ascending
// lists, so that the gates and percentiles take one scan. The filter coefficients and the block
// length are those for 48 kHz and are used at every rate.
//
// The host reads the results in place while the mixer rewrites them once per read: every field
// is stored as one relaxed atomic float. Reset requests and the state are single atomic words.
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include "../foundation/zavi_array.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kMaxChannels = ZAVI_DSP_MAX_CHANNELS;
constexpr int kBins = ZAVI_DSP_LOUDNESS_METER_HISTOGRAM_SAMPLES;
constexpr int32_t kBlockLength = 4800; // 100 ms at 48 kHz
constexpr int kRingBlocks = 30;        // 3 s: the short-term window
constexpr int kMomentaryBlocks = 4;    // 400 ms
constexpr int32_t kListMinimumCapacity = 16;

constexpr float kNoLevel = -80.0f;
constexpr float kSilentLoudness = -80.691f; // 10 log10 of a power of 0 would be; the K-weighting offset below it
constexpr float kKWeightingOffset = 0.691f;
constexpr float kAbsoluteGate = -70.0f;   // LUFS
constexpr float kIntegrationGate = 10.0f; // LU below the mean
constexpr float kRangeGate = 20.0f;       // LU below the mean
constexpr float kRangeLow = 10.0f;        // percentiles of the loudness range
constexpr float kRangeHigh = 95.0f;

constexpr Biquad kShelf = {1.5351249f, -2.6916962f, 1.1983929f, -1.6906593f, 0.73248076f};
constexpr Biquad kHighPass = {1.0f, -2.0f, 1.0f, -1.9900475f, 0.99007225f};

// The true-peak interpolation filter of BS.1770 (four times oversampling, 48 taps): four phases of
// twelve taps, newest sample first, in units of 1/8192. Phases 2 and 3 are phases 1 and 0 reversed.
constexpr int kPeakTaps = 12;
constexpr int kPeakPhases = 4;
struct PeakFilter
{
    float taps[kPeakPhases][kPeakTaps];
};
constexpr PeakFilter makePeakFilter()
{
    constexpr int first[2][kPeakTaps] = {{14, 90, -161, 272, -487, 1125, 7964, -838, 390, -218, 122, -68},
                                         {-239, 240, -424, 730, -1364, 3810, 6388, -1641, 832, -477, 271, -155}};
    PeakFilter filter{};
    for (int k = 0; k < kPeakTaps; k++)
    {
        filter.taps[0][k] = float(first[0][k]) / 8192.0f;
        filter.taps[1][k] = float(first[1][k]) / 8192.0f;
        filter.taps[2][k] = float(first[1][kPeakTaps - 1 - k]) / 8192.0f;
        filter.taps[3][k] = float(first[0][kPeakTaps - 1 - k]) / 8192.0f;
    }
    return filter;
}
constexpr PeakFilter kPeakFilter = makePeakFilter();

ZAVI_DSP_PARAMETER_LOUDNESS makeNoLevels()
{
    ZAVI_DSP_PARAMETER_LOUDNESS info = {};
    info.momentary = info.shortterm = info.integrated = kNoLevel;
    info.percentile10 = info.percentile95 = kNoLevel;
    info.truepeak = info.maxmomentary = kNoLevel;
    return info;
}
// Stands in for the results while an integration reset is pending.
const ZAVI_DSP_PARAMETER_LOUDNESS kNoLevels = makeNoLevels();

float loudnessOf(float power) { return power > 0.0f ? 10.0f * std::log10(power) - kKWeightingOffset : kSilentLoudness; }

template <class T> T takeRelaxed(T &value)
{
    return std::atomic_ref<T>(value).exchange(T(0), std::memory_order_relaxed);
}

ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS defaultWeights()
{
    ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS weights = {};
    weights.weight[0] = weights.weight[1] = weights.weight[2] = 1.0f; // left, right, centre; 3 is the LFE
    for (int c = 4; c < 8; c++)
    {
        weights.weight[c] = 1.41f; // the surrounds
    }
    return weights;
}

// A list of block powers in ascending order, with the sum of what it holds.
struct PowerList
{
    DynamicArray<float> values;
    float sum = 0.0f;

    void clear()
    {
        values.clear();
        sum = 0.0f;
    }

    // Keeps a power at or above the absolute gate (LUFS). A list that cannot grow leaves the block
    // out, and its power out of the sum.
    void insertGated(float power, float gate)
    {
        const float threshold = gate <= kSilentLoudness ? 0.0f : std::pow(10.0f, gate * 0.1f + 0.0691f);
        if (power < threshold)
        {
            return;
        }
        const int32_t at = int32_t(std::lower_bound(values.begin(), values.end(), power) - values.begin());
        const ZAVI_RESULT result = values.insertAt(at, power, kListMinimumCapacity);
        if (result != ZAVI_OK)
        {
            ZAVI_TRACE(result);
            return;
        }
        sum += power;
    }

    // The first entry at or above the relative gate, relGate LU below the mean.
    const float *gated(float relGate) const
    {
        const float threshold =
            relGate >= 80.0f ? 0.0f : sum / float(values.count()) * std::pow(10.0f, -relGate * 0.1f);
        return std::lower_bound(values.begin(), values.end(), threshold);
    }

    float gatedLoudness(float relGate) const
    {
        if (values.count() == 0)
        {
            return kNoLevel;
        }
        const float *first = gated(relGate);
        if (first == values.end())
        {
            return kSilentLoudness;
        }
        double total = 0.0;
        for (const float *p = first; p != values.end(); p++)
        {
            total += *p;
        }
        return loudnessOf(float(total / double(values.end() - first)));
    }

    // Low and high percentiles of the gated entries, interpolated between neighbours in power.
    void range(float relGate, float lowPercent, float highPercent, float *low, float *high) const
    {
        *low = *high = kNoLevel;
        if (values.count() == 0)
        {
            return;
        }
        const float *first = gated(relGate);
        const int32_t n = int32_t(values.end() - first);
        if (n == 0)
        {
            return;
        }
        auto at = [&](float percent) {
            const float position = float(n - 1) * percent * 0.01f;
            const int32_t i = int32_t(position);
            const float fraction = position - float(i);
            const float next = i + 1 < n ? first[i + 1] : first[i];
            return loudnessOf(first[i] + (next - first[i]) * fraction);
        };
        *low = at(lowPercent);
        const float h = at(highPercent);
        *high = h > *low ? h : *low;
    }
};

struct LoudnessMeter
{
    ZAVI_DSP_PARAMETER_LOUDNESS info = kNoLevels; // published
    ZAVI_DSP_PARAMETER_LOUDNESS work = kNoLevels; // the mixer's own, copied into info after each read
    BiquadState shelf[kMaxChannels];
    BiquadState highPass[kMaxChannels];
    float peakHistory[kMaxChannels][kPeakTaps - 1] = {}; // newest first
    float blockEnergy[kRingBlocks] = {};
    int32_t blockIndex = 0;   // the ring slot being filled
    int32_t blockSamples = 0; // frames already in it
    int32_t blocksFilled = 0; // closed since the last integration reset, at most the ring's length
    float peak = 0.0f;        // maximum true peak, linear
    float maxMomentary = kNoLevel;
    PowerList momentaryList;
    PowerList shortTermList;
    bool histogramBuilt = false; // since the last publication

    // Written by the host, read and cleared by the mixer.
    uint32_t resetAll = 1;
    uint32_t resetIntegration = 1;
    uint32_t resetPeak = 1;
    ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS weights = defaultWeights();
    int32_t stateSet = ZAVI_DSP_LOUDNESS_METER_STATE_ANALYZING; // the parameter's value
    int32_t state = ZAVI_DSP_LOUDNESS_METER_STATE_ANALYZING;    // analysing (1) or paused (0)

    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        requestAllResets();
        return ZAVI_OK;
    }

    void requestAllResets()
    {
        storeRelaxed(resetAll, 1u);
        storeRelaxed(resetIntegration, 1u);
        storeRelaxed(resetPeak, 1u);
    }

    ZAVI_RESULT read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels);
    ZAVI_RESULT setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length);
    ZAVI_RESULT getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length, char *valueText);

    void resetState();
    void applyResets();
    void closeBlock(bool analysing);
    void rebuildHistogram();
    void measurePeak(float *history, float x);
    void publish();
};

void LoudnessMeter::resetState()
{
    work = kNoLevels;
    histogramBuilt = true;
    maxMomentary = kNoLevel;
    blockIndex = blockSamples = 0;
    std::fill(std::begin(blockEnergy), std::end(blockEnergy), 0.0f);
    std::fill(std::begin(shelf), std::end(shelf), BiquadState{});
    std::fill(std::begin(highPass), std::end(highPass), BiquadState{});
    std::memset(peakHistory, 0, sizeof(peakHistory));
}

void LoudnessMeter::applyResets()
{
    if (takeRelaxed(resetAll))
    {
        resetState();
    }
    if (takeRelaxed(resetIntegration))
    {
        momentaryList.clear();
        shortTermList.clear();
        work.integrated = work.percentile10 = work.percentile95 = work.maxmomentary = kNoLevel;
        std::fill(std::begin(work.histogram), std::end(work.histogram), 0.0f);
        histogramBuilt = true;
        maxMomentary = kNoLevel;
        blocksFilled = 0;
    }
    if (takeRelaxed(resetPeak))
    {
        peak = 0.0f;
        work.truepeak = kNoLevel;
    }
}

void LoudnessMeter::closeBlock(bool analysing)
{
    float newest = 0.0f;
    for (int k = 0; k < kMomentaryBlocks; k++)
    {
        newest += blockEnergy[(blockIndex - k + kRingBlocks) % kRingBlocks];
    }
    const float momentaryPower = newest / float(kMomentaryBlocks * kBlockLength);
    work.momentary = loudnessOf(momentaryPower);
    if (analysing && blocksFilled >= kMomentaryBlocks)
    {
        momentaryList.insertGated(momentaryPower, kAbsoluteGate);
        work.integrated = momentaryList.gatedLoudness(kIntegrationGate);
        maxMomentary = std::max(maxMomentary, work.momentary);
    }

    float all = 0.0f;
    for (float energy : blockEnergy)
    {
        all += energy;
    }
    const float shortTermPower = all / float(kRingBlocks * kBlockLength);
    if (analysing && blocksFilled == kRingBlocks)
    {
        shortTermList.insertGated(shortTermPower, kAbsoluteGate);
        shortTermList.range(kRangeGate, kRangeLow, kRangeHigh, &work.percentile10, &work.percentile95);
    }
    work.shortterm = loudnessOf(shortTermPower);

    if (analysing)
    {
        rebuildHistogram();
    }
    blockSamples = 0;
    blockIndex = (blockIndex + 1) % kRingBlocks;
    blockEnergy[blockIndex] = 0.0f;
    blocksFilled = std::min(blocksFilled + 1, kRingBlocks);
}

// Bin b counts the gated momentary blocks below b - 59 LUFS and (for b > 0) from b - 60 LUFS on.
void LoudnessMeter::rebuildHistogram()
{
    float *histogram = work.histogram;
    std::fill(histogram, histogram + kBins, 0.0f);
    int bin = 0;
    float edge = std::pow(10.0f, 0.1f - 5.9309f);
    for (float power : momentaryList.values)
    {
        while (bin < kBins && power >= edge)
        {
            bin++;
            edge = std::pow(10.0f, 0.1f * float(bin + 1) - 5.9309f);
        }
        if (bin == kBins)
        {
            break;
        }
        histogram[bin] += 1.0f;
    }
    histogramBuilt = true;
}

void LoudnessMeter::measurePeak(float *history, float x)
{
    for (const float *taps : kPeakFilter.taps)
    {
        float sum = x * taps[0];
        for (int k = 1; k < kPeakTaps; k++)
        {
            sum += history[k - 1] * taps[k];
        }
        peak = std::max(peak, std::fabs(sum));
    }
    std::memmove(history + 1, history, sizeof(float) * (kPeakTaps - 2));
    history[0] = x;
}

void LoudnessMeter::publish()
{
    work.truepeak = peak > 0.0f ? 20.0f * std::log10(peak) : kNoLevel;
    work.maxmomentary = maxMomentary;
    storeRelaxed(info.momentary, work.momentary);
    storeRelaxed(info.shortterm, work.shortterm);
    storeRelaxed(info.integrated, work.integrated);
    storeRelaxed(info.percentile10, work.percentile10);
    storeRelaxed(info.percentile95, work.percentile95);
    storeRelaxed(info.truepeak, work.truepeak);
    storeRelaxed(info.maxmomentary, work.maxmomentary);
    if (histogramBuilt)
    {
        for (int b = 0; b < kBins; b++)
        {
            storeRelaxed(info.histogram[b], work.histogram[b]);
        }
        histogramBuilt = false;
    }
}

ZAVI_RESULT LoudnessMeter::read(ZAVI_DSP_STATE *, const float *in, float *out, uint32_t length, int channels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    std::memcpy(out, in, sizeof(float) * length * uint32_t(channels));
    applyResets();

    const bool analysing = loadRelaxed(state) == ZAVI_DSP_LOUDNESS_METER_STATE_ANALYZING;
    const int measured = std::min(channels, kMaxChannels);
    for (int c = 0; c < measured; c++)
    {
        shelf[c].flushTiny();
        highPass[c].flushTiny();
    }
    float weight[kMaxChannels];
    for (int c = 0; c < measured; c++)
    {
        weight[c] = loadRelaxed(weights.weight[c]);
    }
    for (uint32_t i = 0; i < length; i++, in += channels)
    {
        if (blockSamples == kBlockLength)
        {
            closeBlock(analysing);
        }
        float &energy = blockEnergy[blockIndex];
        for (int c = 0; c < measured; c++)
        {
            const float k = highPass[c].run(kHighPass, shelf[c].run(kShelf, in[c]));
            energy += weight[c] * k * k;
            if (analysing)
            {
                measurePeak(peakHistory[c], in[c]);
            }
        }
        blockSamples++;
    }
    publish();
    return ZAVI_OK;
}

ZAVI_RESULT LoudnessMeter::setData(ZAVI_DSP_STATE *, int index, void *data, unsigned int length)
{
    switch (index)
    {
    case ZAVI_DSP_LOUDNESS_METER_WEIGHTS:
        if (!data)
        {
            return ZAVI_OK;
        }
        if (length != sizeof(ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        for (int c = 0; c < kMaxChannels; c++)
        {
            float w;
            std::memcpy(&w, static_cast<const uint8_t *>(data) + c * sizeof(float), sizeof(float));
            storeRelaxed(weights.weight[c], w);
        }
        requestAllResets();
        return ZAVI_OK;
    case ZAVI_DSP_LOUDNESS_METER_INFO: return data ? ZAVI_ERR_BAD_PARAMETER : ZAVI_OK; // the results are read only
    default: return ZAVI_ERR_BAD_PARAMETER;
    }
}

ZAVI_RESULT LoudnessMeter::getData(ZAVI_DSP_STATE *, int index, void **data, unsigned int *length, char *valueText)
{
    void *record = nullptr;
    unsigned int size = 0;
    switch (index)
    {
    case ZAVI_DSP_LOUDNESS_METER_WEIGHTS:
        record = &weights;
        size = sizeof(weights);
        break;
    case ZAVI_DSP_LOUDNESS_METER_INFO:
        // The constant record is never written through the pointer: the results are read only.
        record = loadRelaxed(resetIntegration) ? const_cast<ZAVI_DSP_PARAMETER_LOUDNESS *>(&kNoLevels) : &info;
        size = sizeof(info);
        break;
    default: return ZAVI_ERR_BAD_PARAMETER;
    }
    if (data)
    {
        *data = record;
    }
    if (length)
    {
        *length = size;
    }
    if (valueText)
    {
        valueText[0] = 0;
    }
    return ZAVI_OK;
}

// A reset request is carried out by the mixer and never kept as the state.
ZAVI_RESULT stateChanged(ZAVI_DSP_STATE *state, int)
{
    LoudnessMeter *meter = effectUnit<LoudnessMeter>(state);
    const int32_t value = meter->stateSet;
    if (value >= ZAVI_DSP_LOUDNESS_METER_STATE_PAUSED)
    {
        storeRelaxed(meter->state, value);
        return ZAVI_OK;
    }
    if (value != ZAVI_DSP_LOUDNESS_METER_STATE_RESET_MAXPEAK)
    {
        storeRelaxed(meter->resetIntegration, 1u);
    }
    if (value != ZAVI_DSP_LOUDNESS_METER_STATE_RESET_INTEGRATED)
    {
        storeRelaxed(meter->resetPeak, 1u);
    }
    meter->stateSet = loadRelaxed(meter->state);
    return ZAVI_OK;
}

void stateText(const void *unit, int, char *out)
{
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s",
                  static_cast<const LoudnessMeter *>(unit)->stateSet ? "Analysing" : "Paused");
}

constexpr DSPParameter stateParameter()
{
    DSPParameter parameter = intParameter("State", "", "Integration state", -3, 1, 1, offsetof(LoudnessMeter, stateSet),
                                          nullptr, "%d", stateChanged);
    parameter.text = stateText;
    return parameter;
}

constinit DSPParameterList<3> gParameters({
    stateParameter(),
    dataParameter("Weights", "", "Channel weightings for loudness", ZAVI_DSP_PARAMETER_DATA_TYPE_USER, 0, 0),
    dataParameter("Loudness", "", "Loudness info and maximum true peak level", ZAVI_DSP_PARAMETER_DATA_TYPE_USER, 0, 0),
});

constinit EffectDescription<LoudnessMeter>
    gDescription({.name = "ZAVI Loudness Meter", .type = ZAVI_DSP_TYPE_LOUDNESS_METER, .defaultShouldProcess = true},
                 gParameters);
} // namespace

const DSPDescriptionEx *DSPLoudnessMeter::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
