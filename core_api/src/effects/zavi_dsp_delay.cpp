// zavi_dsp_delay.cpp: delays each of the first 16 channels by its own time, through one interleaved
// float line sized by a shared maximum. No feedback and no mix: the output is the delayed input.
// Channels beyond the per-channel tables pass through unchanged.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include "../foundation/zavi_atomic.h"

#include <atomic>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kDelayChannels = 16;

struct Delay
{
    float maxDelay = 0.0f;       // ms the line is sized for
    float maxDelayTarget = 0.0f; // as last set
    float delay[kDelayChannels] = {};
    float delayTarget[kDelayChannels] = {};
    int32_t delayFrames[kDelayChannels] = {};
    PoolArray<float> line;
    int32_t length = 0; // frames
    int32_t writePosition = 0;
    int32_t readPosition[kDelayChannels] = {};
    int32_t channels = 0; // the input channel count the line is laid out for

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels);
    void applyDelays(ZAVI_DSP_STATE *state, bool all);
    void run(const float *in, float *out, uint32_t frames, int inChannels);
    // Never silent: the line keeps draining after the input stops.
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *, bool, uint32_t) { return ZAVI_OK; }

    // The channels that go through the line.
    int32_t delayed() const { return std::min(channels, kDelayChannels); }
    static int32_t framesOf(ZAVI_DSP_STATE *state, float ms)
    {
        return int32_t(ms * float(effectSampleRate(state)) * 0.001f + 0.5f);
    }
    ZAVI_RESULT layout(ZAVI_DSP_STATE *state);
};

struct DelayParameterEntries
{
    DSPParameter entries[kDelayChannels + 1];
};

// "Delay ch0" to "Delay ch15", then the maximum.
constexpr DelayParameterEntries makeEntries()
{
    constexpr const char *kNames[kDelayChannels] = {
        "Delay ch0", "Delay ch1", "Delay ch2",  "Delay ch3",  "Delay ch4",  "Delay ch5",  "Delay ch6",  "Delay ch7",
        "Delay ch8", "Delay ch9", "Delay ch10", "Delay ch11", "Delay ch12", "Delay ch13", "Delay ch14", "Delay ch15"};
    constexpr const char *kTexts[kDelayChannels] = {
        "Channel #0 delay in ms.  0  to 10000.  Default = 0.",  "Channel #1 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #2 delay in ms.  0  to 10000.  Default = 0.",  "Channel #3 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #4 delay in ms.  0  to 10000.  Default = 0.",  "Channel #5 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #6 delay in ms.  0  to 10000.  Default = 0.",  "Channel #7 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #8 delay in ms.  0  to 10000.  Default = 0.",  "Channel #9 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #10 delay in ms.  0  to 10000.  Default = 0.", "Channel #11 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #12 delay in ms.  0  to 10000.  Default = 0.", "Channel #13 delay in ms.  0  to 10000.  Default = 0.",
        "Channel #14 delay in ms.  0  to 10000.  Default = 0.", "Channel #15 delay in ms.  0  to 10000.  Default = 0."};
    DelayParameterEntries list{};
    for (int c = 0; c < kDelayChannels; c++)
    {
        list.entries[c] = floatParameter(kNames[c], "ms", kTexts[c], 0.0f, 10000.0f, 0.0f,
                                         uint32_t(offsetof(Delay, delayTarget) + size_t(c) * sizeof(float)));
    }
    list.entries[kDelayChannels] =
        floatParameter("Max delay", "ms", "Maximum delay in ms.  1  to 10000.  Default = 10.", 1.0f, 10000.0f, 10.0f,
                       offsetof(Delay, maxDelayTarget));
    return list;
}

constexpr DelayParameterEntries kEntries = makeEntries();
constinit DSPParameterList<kDelayChannels + 1> gParameters(kEntries.entries);

constinit EffectDescription<Delay> gDescription({.name = "ZAVI Delay", .type = ZAVI_DSP_TYPE_DELAY}, gParameters);

ZAVI_RESULT Delay::layout(ZAVI_DSP_STATE *state)
{
    length = framesOf(state, maxDelay) + 1;
    line.reset();
    return line.allocate(uint64_t(length) * uint64_t(std::max(delayed(), 1)));
}

ZAVI_RESULT Delay::create(ZAVI_DSP_STATE *state)
{
    channels = 0;
    ZAVI_CHECK(applyEffectDefaults(state));
    maxDelay = maxDelayTarget;
    channels = effectSpeakerModeChannels(state);
    for (int c = 0; c < kDelayChannels; c++)
    {
        delay[c] = std::min(delayTarget[c], maxDelay);
        delayFrames[c] = framesOf(state, delay[c]);
    }
    ZAVI_CHECK(layout(state));
    return reset(state);
}

ZAVI_RESULT Delay::reset(ZAVI_DSP_STATE *)
{
    writePosition = 0;
    for (int c = 0; c < kDelayChannels; c++)
    {
        readPosition[c] = delayFrames[c] == 0 ? 0 : length - delayFrames[c];
    }
    if (line.data())
    {
        std::memset(line.data(), 0, line.size() * sizeof(float));
    }
    return ZAVI_OK;
}

ZAVI_RESULT Delay::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    bool rebuild = false;
    if (inChannels != channels)
    {
        channels = inChannels;
        rebuild = true;
    }
    // The host's setters store the targets while the mixer runs.
    if (const float maxSet = loadRelaxed(maxDelayTarget); maxDelay != maxSet)
    {
        maxDelay = maxSet;
        rebuild = true;
    }
    const bool missing = !line.data();
    if (rebuild || missing)
    {
        if (layout(state) != ZAVI_OK)
        {
            // Without a line the input passes; the next block tries again.
            std::memcpy(out, in, size_t(frames) * size_t(inChannels) * sizeof(float));
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    applyDelays(state, rebuild);
    if (rebuild || missing)
    {
        reset(state);
    }
    run(in, out, frames, inChannels);
    return ZAVI_OK;
}

// Moves the taps whose delay the host has changed, or all of them after a rebuild.
void Delay::applyDelays(ZAVI_DSP_STATE *state, bool all)
{
    for (int32_t c = 0; c < delayed(); c++)
    {
        float target = loadRelaxed(delayTarget[c]);
        if (delay[c] != target || all)
        {
            // A delay beyond the line is lowered, and reads back lowered, unless the host has set
            // another since.
            if (target > maxDelay)
            {
                float seen = target;
                std::atomic_ref<float>(delayTarget[c])
                    .compare_exchange_strong(seen, maxDelay, std::memory_order_relaxed);
                target = maxDelay;
            }
            delay[c] = target;
            delayFrames[c] = framesOf(state, delay[c]);
            readPosition[c] = writePosition - delayFrames[c];
            if (readPosition[c] < 0)
            {
                readPosition[c] += length;
            }
        }
    }
}

// Each sample is written before its channel's tap is read, so a delay of 0 passes the input.
void Delay::run(const float *in, float *out, uint32_t frames, int inChannels)
{
    const int32_t lineChannels = delayed();
    float *samples = line.data();
    for (uint32_t f = 0; f < frames; f++)
    {
        const float *x = in + size_t(f) * size_t(inChannels);
        float *y = out + size_t(f) * size_t(inChannels);
        float *frame = samples + size_t(writePosition) * size_t(lineChannels);
        for (int32_t c = 0; c < lineChannels; c++)
        {
            frame[c] = x[c];
            y[c] = samples[size_t(readPosition[c]) * size_t(lineChannels) + size_t(c)];
            if (++readPosition[c] >= length)
            {
                readPosition[c] = 0;
            }
        }
        for (int32_t c = lineChannels; c < inChannels; c++)
        {
            y[c] = x[c];
        }
        if (++writePosition >= length)
        {
            writePosition = 0;
        }
    }
}
} // namespace

const DSPDescriptionEx *DSPDelay::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
