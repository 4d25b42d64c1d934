// zavi_dsp_itecho.cpp: the echo of tracker modules. Two float lines, one for the left and one for
// the right channel, each exactly as long as its delay, with a shared wet/dry mix and feedback;
// further channels pass through dry. Every change reaches the lines through the deferred update; a
// new delay rebuilds that line and restarts both from silence. "PanDelay" is kept and reported
// but, as the module format's players do, never swaps the lines.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// Delays the first two channels and feeds each delayed sample back into its own line. The host's
// settings land in the Target fields; update() compares them with the applied copies, which are
// all that process() works from, and from them lays out the lines and works out how long the echo
// rings on. process() answers a query by counting that tail down, and otherwise runs each channel
// through the line with the same index. create() calls update() directly, so the lines, their
// lengths and the tail exist once it succeeds.
constexpr int kLines = 2;

struct ITEcho
{
    // Applied (fractions and ms).
    float wetDryMix = 0.0f;
    float feedbackFactor = 0.0f;
    float delay[kLines] = {};
    int32_t panDelay = 0;
    PoolArray<float> line[kLines];
    uint32_t position[kLines] = {};
    int32_t delayFrames[kLines] = {}; // each line's length
    int32_t tailFrames = 0;           // -1: endless
    uint32_t tailCount = 0;

    // As last set (percentages, ms, 0 or 1).
    float wetDryMixTarget = 0.0f;
    float feedbackTarget = 0.0f;
    float delayTarget[kLines] = {};
    float panDelayTarget = 0.0f;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                        bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation);
    ZAVI_RESULT update(ZAVI_DSP_STATE *state, uint32_t phase);
};

// "on" or "off"; the stored switch is 0 or 1.
void panDelayText(const void *unit, int, char *out)
{
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s",
                  static_cast<const ITEcho *>(unit)->panDelayTarget != 0.0f ? "on" : "off");
}

ZAVI_RESULT panDelayChanged(ZAVI_DSP_STATE *state, int index)
{
    float &stored = effectUnit<ITEcho>(state)->panDelayTarget;
    storeRelaxed(stored, loadRelaxed(stored) >= 0.5f ? 1.0f : 0.0f);
    return postEffectUpdateOnChange(state, index);
}

constexpr DSPParameter panDelayParameter()
{
    DSPParameter parameter = floatParameter(
        "PanDelay", "",
        "Value that specifies whether to swap left and right delays with each successive echo. The default value is "
        "zero, meaning no swap. Possible values are defined as 0.0 (equivalent to FALSE) and 1.0 (equivalent to TRUE).",
        0.0f, 1.0f, 0.0f, offsetof(ITEcho, panDelayTarget), nullptr, panDelayChanged);
    parameter.text = panDelayText;
    return parameter;
}

// RightDelay is stored one float past the start of delayTarget, which is delayTarget[1]. The array
// therefore has to stay contiguous with left first, the same index that selects the line and the
// channel.
constinit DSPParameterList<5> gParameters({
    floatParameter("WetDryMix", "",
                   "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through "
                   "100.0 (all wet). The default value is 50.",
                   0.0f, 100.0f, 50.0f, offsetof(ITEcho, wetDryMixTarget), "%.1f", postEffectUpdateOnChange),
    floatParameter("Feedback", "%",
                   "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value "
                   "is 50.",
                   0.0f, 100.0f, 50.0f, offsetof(ITEcho, feedbackTarget), "%.1f", postEffectUpdateOnChange),
    floatParameter("LeftDelay", "ms",
                   "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value "
                   "is 500 ms.",
                   1.0f, 2000.0f, 500.0f, offsetof(ITEcho, delayTarget), "%.02f", postEffectUpdateOnChange),
    floatParameter("RightDelay", "ms",
                   "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value "
                   "is 500 ms.",
                   1.0f, 2000.0f, 500.0f, offsetof(ITEcho, delayTarget) + sizeof(float), "%.02f",
                   postEffectUpdateOnChange),
    panDelayParameter(),
});

constinit EffectDescription<ITEcho>
    gDescription({.name = "ZAVI IT Echo", .type = ZAVI_DSP_TYPE_ITECHO, .updateMask = kDSPUpdateDeferred}, gParameters);

ZAVI_RESULT ITEcho::create(ZAVI_DSP_STATE *state)
{
    // The defaults go straight into the targets; the update then lays out both lines.
    DSPI::fromState(state)->mDescription.mParameters->setDefaults(this);
    // The applied delays still stand at 0, below the 1 ms minimum, so both lines count as changed
    // and get allocated here.
    return update(state, kDSPUpdateDeferred);
}

ZAVI_RESULT ITEcho::reset(ZAVI_DSP_STATE *)
{
    for (int i = 0; i < kLines; i++)
    {
        position[i] = 0;
        if (line[i].data())
        {
            std::memset(line[i].data(), 0, line[i].size() * sizeof(float));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ITEcho::update(ZAVI_DSP_STATE *state, uint32_t phase)
{
    if (phase != kDSPUpdateDeferred)
    {
        return ZAVI_OK;
    }
    bool changed = false;
    bool marked[kLines] = {};
    auto take = [&changed](float &applied, float target) {
        if (applied != target)
        {
            applied = target;
            changed = true;
        }
    };
    take(wetDryMix, loadRelaxed(wetDryMixTarget) * 0.01f);
    take(feedbackFactor, loadRelaxed(feedbackTarget) * 0.01f);
    for (int i = 0; i < kLines; i++)
    {
        const float delaySet = loadRelaxed(delayTarget[i]);
        // This has to be compared before take() copies the target over the applied delay;
        // afterwards the two would match and the line would keep its old length.
        marked[i] = delay[i] != delaySet;
        take(delay[i], delaySet);
    }
    if (const auto panDelaySet = int32_t(loadRelaxed(panDelayTarget)); panDelay != panDelaySet)
    {
        panDelay = panDelaySet;
        changed = true;
    }

    bool laidOut = false;
    for (int i = 0; i < kLines; i++)
    {
        // A line without storage is laid out even when its delay is unchanged, so an allocation
        // that failed earlier is tried again at the next update.
        if (!marked[i] && line[i].data())
        {
            continue;
        }
        // Milliseconds times rate over 1000, rounded down to whole frames: 500 ms at 48000 Hz
        // gives 24000.
        delayFrames[i] = int32_t(int64_t(double(delay[i]) * double(effectSampleRate(state))) / 1000);
        line[i].reset();
        if (line[i].allocate(uint64_t(std::max(delayFrames[i], 1))) != ZAVI_OK)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        laidOut = true;
    }

    if (changed || laidOut)
    {
        if (feedbackFactor >= 1.0f)
        {
            tailFrames = -1;
        }
        else
        {
            // The tail is one delay plus as many passes as the feedback needs to bring the wet
            // level down to -100 dB. With mix and feedback both 0.5, the wet level is about -6 dB
            // and each pass takes off another 6 dB, so about 15.6 passes follow the first: 16.6
            // delays, or some 398600 frames for 500 ms at 48000 Hz. A mix or feedback of zero
            // counts as -80 dB, which keeps log10 away from zero. The longer of the two delays
            // decides.
            const float w = wetDryMix > 0.0f ? 20.0f * std::log10(wetDryMix) : -80.0f;
            const float k = feedbackFactor > 0.0f ? 5.0000002e-5f / std::log10(feedbackFactor) : -1.2500001e-5f;
            // A tiny mix makes the formula negative and a feedback near 1 makes it huge: both
            // are held to the counter's range.
            tailFrames = saturateToSigned(double(0.001f - k * (w + 100.0f)) * double(effectSampleRate(state)) *
                                          double(std::max(delay[0], delay[1])));
        }
    }
    // A position kept from a longer line could lie past the end of a shorter one: going from 500
    // ms to 100 ms at 48000 Hz leaves 4800 frames, while the old position may be as high as 23999.
    if (laidOut)
    {
        reset(state);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ITEcho::process(ZAVI_DSP_STATE *, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                            bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (out && in)
        {
            out->bufferchannels[0] = in->bufferchannels[0];
        }
        // With full feedback the echo does not die away, so silence is not reported even when the
        // inputs are idle.
        if (tailFrames == -1)
        {
            return ZAVI_OK;
        }
        if (inputsIdle && tailCount == 0)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        // Active input reloads the counter with the whole tail at each query; idle input lets it
        // run down by the block length. The min stops the unsigned count at 0 instead of wrapping,
        // and the next idle query then reports silence.
        const uint32_t from = inputsIdle ? tailCount : uint32_t(tailFrames);
        tailCount = from - std::min(from, length);
        return ZAVI_OK;
    }

    const float *input = in->buffers[0];
    float *output = out->buffers[0];
    if (!input)
    {
        return ZAVI_OK;
    }
    const int channels = in->bufferchannels[0];
    // The copy must come before the loop below, which overwrites the first two channels with their
    // echoed signal and leaves the others as copied.
    if (channels > kLines)
    {
        std::memcpy(output, input, size_t(length) * size_t(channels) * sizeof(float));
    }
    // Mono input uses only the first line; the second keeps its contents and position.
    for (int i = 0; i < kLines && i < channels; i++)
    {
        float *samples = line[i].data();
        if (!samples || delayFrames[i] <= 0)
        {
            // A line that could not be had passes its channel dry until the next update lays it out.
            for (uint32_t f = 0; f < length; f++)
            {
                output[size_t(f) * size_t(channels) + size_t(i)] = input[size_t(f) * size_t(channels) + size_t(i)];
            }
            continue;
        }
        uint32_t at = position[i];
        for (uint32_t f = 0; f < length; f++)
        {
            const size_t index = size_t(f) * size_t(channels) + size_t(i);
            const float x = input[index];
            // The line is exactly one delay long, so the slot about to be overwritten holds what
            // was written delayFrames[i] frames ago; reading after the write would lose the delay.
            const float y = samples[at];
            output[index] = (1.0f - wetDryMix) * x + wetDryMix * y;
            // Only the feedback shapes what is stored, not the mix. With both at 0.5 and a
            // 24000-frame line, a single sample of 1.0 comes out as 0.5 at once, 0.5 after 24000
            // frames and 0.25 after 48000.
            samples[at] = x + y * feedbackFactor;
            if (++at >= uint32_t(delayFrames[i]))
            {
                at = 0;
            }
        }
        // Saved for the next block, so that the echo runs on across block boundaries.
        position[i] = at;
    }
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPITEcho::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
