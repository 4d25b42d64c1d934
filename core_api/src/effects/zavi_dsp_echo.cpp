// zavi_dsp_echo.cpp: a feedback echo over a 16-bit interleaved line that grows in half-second steps
// and keeps its history when it grows. A new delay is taken between blocks (clock-time update) by a
// cross-fade, a glide or a jump; the other parameters arrive through the deferred update. After its
// input stops the echo sounds for its computed tail, then reports silence.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int32_t kFadeFrames = 2048;
constexpr int32_t kGrowFadeFrames = 128;
constexpr float kLerpRate = 5e-5f; // a glide reaches its delay in 20000 frames
constexpr float kReadScale = 1.0f / 32767.0f;

float lineSample(const int16_t *frame, int32_t c) { return float(frame[c]) * kReadScale; }

// A float as the echo's line stores it: full scale 32767, truncated, saturated where the input
// leaves -1..1 (not where the scaled value leaves the 16-bit range, as the modulated lines do),
// so that anything below -1 is -32768.
int16_t toEchoSample(float x)
{
    if (x > 1.0f)
    {
        return 32767;
    }
    if (x < -1.0f)
    {
        return -32768;
    }
    return x == x ? int16_t(x * 32767.0f) : 0;
}

int32_t wrapFrames(int32_t position, int32_t length)
{
    position %= length;
    return position < 0 ? position + length : position;
}

struct Echo
{
    // Applied on the mixer side.
    float delay = 0.0f;    // ms
    float feedback = 0.0f; // %
    float feedbackFactor = 0.0f;
    float dryLevel = 0.0f; // dB
    float dryGain = 0.0f;
    float wetLevel = 0.0f;
    float wetGain = 0.0f;
    int32_t delayChangeMode = 0;
    PoolArray<int16_t> line;
    int32_t length = 0;      // frames
    int32_t delayFrames = 0; // what the line and positions are set for
    int32_t writePosition = 0;
    int32_t readPosition = 0;
    int32_t fadeReadPosition = 0; // the old read position while a cross-fade runs
    int32_t fadeCount = 0;        // frames of cross-fade left
    int32_t channels = 0;         // the line's channel count
    uint32_t tailCount = 0;
    float tailSeconds = 0.0f; // negative: endless
    float lerpDelay = 0.0f;   // frames, during a glide
    float lerpStep = 0.0f;    // frames per frame; 0: no glide
    bool lerpFirst = true;    // the next glide request jumps

    // As last set.
    float delayTarget = 0.0f;
    float feedbackTarget = 0.0f;
    float dryLevelTarget = 0.0f;
    float wetLevelTarget = 0.0f;
    int32_t delayChangeModeTarget = 0;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels);
    // The frames of a change of delay, from the first of the block: a crossfade from the old read
    // position to the new one, or a glide of the delay. Each returns the frames it has echoed.
    uint32_t fadeFrames(const float *in, float *out, uint32_t frames);
    uint32_t glideFrames(const float *in, float *out, uint32_t frames);
    ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t frames);
    ZAVI_RESULT update(ZAVI_DSP_STATE *state, uint32_t phase);

    int32_t framesOf(ZAVI_DSP_STATE *state, float ms) const
    {
        const int32_t frames = int32_t(ms * 0.001f * float(effectSampleRate(state)) + 0.5f);
        return (frames + 7) & ~7;
    }
    // At least D + 128 frames, in half-second steps, a multiple of 8.
    static int32_t lineLengthFor(ZAVI_DSP_STATE *state, int32_t frames)
    {
        const int32_t half = std::max(effectSampleRate(state) / 2, 1);
        const int32_t length = (frames + half + kGrowFadeFrames - 1) / half * half;
        return (length + 7) & ~7;
    }
    bool hasLine() const { return line.data() && length > 0 && line.size() >= uint32_t(length) * uint32_t(channels); }
    void computeTail();
    ZAVI_RESULT allocateLine(ZAVI_DSP_STATE *state, int32_t frames);
    void clearLine(ZAVI_DSP_STATE *state);
    ZAVI_RESULT applyDelay(ZAVI_DSP_STATE *state);
    ZAVI_RESULT growLine(ZAVI_DSP_STATE *state, int32_t frames);

    int16_t *frameAt(int32_t position) const { return line.data() + size_t(position) * size_t(channels); }
    // One frame: output and feedback write for the delayed frame s, then the write position moves.
    template <class Delayed> void echoFrame(const float *x, float *y, Delayed delayed)
    {
        int16_t *write = frameAt(writePosition);
        for (int32_t c = 0; c < channels; c++)
        {
            const float s = delayed(c);
            y[c] = x[c] * dryGain + s * wetGain;
            write[c] = toEchoSample(x[c] + s * feedbackFactor);
        }
        writePosition = writePosition + 1 < length ? writePosition + 1 : 0;
    }
};

constinit DSPParameterList<5> gParameters({
    floatParameter("Delay", "ms", "Echo delay in ms.  1 to 5000.  Default = 500.", 1.0f, 5000.0f, 500.0f,
                   offsetof(Echo, delayTarget), "%.02f", postEffectUpdateOnChange),
    floatParameter("Feedback", "%",
                   "Echo decay per delay.  0 to 100.  100.0 = No decay, 0.0 = total decay.  Default = 50.0", 0.0f,
                   100.0f, 50.0f, offsetof(Echo, feedbackTarget), "%.1f", postEffectUpdateOnChange),
    floatParameter("DryLevel", "dB", "Volume of original signal to pass to output.  -80.0f to 10.0f. Default = 0.0.",
                   -80.0f, 10.0f, 0.0f, offsetof(Echo, dryLevelTarget), "%.1f", postEffectUpdateOnChange),
    floatParameter("WetLevel", "dB", "Volume of echo delay signal to pass to output.  -80.0f to 10.0f. Default = 0.0.",
                   -80.0f, 10.0f, 0.0f, offsetof(Echo, wetLevelTarget), "%.1f", postEffectUpdateOnChange),
    intParameter("DelayChangeMode", "",
                 "Method of smoothing delay value changes. Fade = For large delay changes. Lerp = For small delay "
                 "changes. None = No smoothing. Default = Fade",
                 0, 3, 0, offsetof(Echo, delayChangeModeTarget), nullptr, "%d", postEffectUpdateOnChange),
});

constinit EffectDescription<Echo> gDescription({.name = "ZAVI Echo",
                                                .type = ZAVI_DSP_TYPE_ECHO,
                                                .updateMask = kDSPUpdateEachBlock | kDSPUpdateDeferred},
                                               gParameters);

void Echo::computeTail()
{
    if (feedbackFactor >= 1.0f)
    {
        tailSeconds = -1.0f;
        return;
    }
    // Each repeat is 20 log10(factor) dB quieter: the time to fall from the wet level to -100 dB.
    const float k = feedbackFactor <= 0.0f ? -1.2500001e-5f : 5.0000002e-5f / std::log10(feedbackFactor);
    tailSeconds = delay * (0.001f - (wetLevel + 100.0f) * k);
}

ZAVI_RESULT Echo::allocateLine(ZAVI_DSP_STATE *state, int32_t frames)
{
    delayFrames = frames;
    length = lineLengthFor(state, frames);
    line.reset();
    if (line.allocate(uint64_t(length) * uint64_t(channels)) != ZAVI_OK)
    {
        length = 0;
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    effectLastChannels(state) = uint32_t(channels);
    return ZAVI_OK;
}

void Echo::clearLine(ZAVI_DSP_STATE *state)
{
    lerpStep = 0.0f;
    readPosition = 0;
    fadeCount = 0;
    delayFrames = framesOf(state, delay);
    writePosition = delayFrames;
    lerpDelay = float(delayFrames);
    lerpFirst = true;
    if (line.data())
    {
        std::memset(line.data(), 0, line.size() * sizeof(int16_t));
    }
}

ZAVI_RESULT Echo::create(ZAVI_DSP_STATE *state)
{
    lerpDelay = 0.0f;
    channels = 1;
    effectLastChannels(state) = 1;
    fadeCount = 0;
    lerpFirst = true;
    ZAVI_CHECK(applyEffectDefaults(state));
    delay = delayTarget;
    feedback = feedbackTarget;
    feedbackFactor = feedback * 0.01f;
    dryLevel = dryLevelTarget;
    dryGain = decibelsToGain(dryLevel);
    wetLevel = wetLevelTarget;
    wetGain = decibelsToGain(wetLevel);
    computeTail();
    delayChangeMode = delayChangeModeTarget;
    return ZAVI_OK;
}

ZAVI_RESULT Echo::reset(ZAVI_DSP_STATE *state)
{
    clearLine(state);
    return ZAVI_OK;
}

ZAVI_RESULT Echo::shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t frames)
{
    if (tailSeconds < 0.0f)
    {
        return ZAVI_OK;
    }
    if (!inputsIdle)
    {
        // Near 100 % feedback the tail is longer than the counter holds: it saturates.
        tailCount = saturateToUnsigned(double(effectSampleRate(state)) * double(tailSeconds));
        return ZAVI_OK;
    }
    if (tailCount == 0)
    {
        return ZAVI_ERR_DSP_SILENCE;
    }
    tailCount -= std::min(tailCount, frames);
    return ZAVI_OK;
}

ZAVI_RESULT Echo::growLine(ZAVI_DSP_STATE *state, int32_t frames)
{
    const bool hadLine = hasLine();
    const int32_t oldDelay = hadLine ? wrapFrames(writePosition - readPosition, length) : 0;
    const int32_t oldLength = length;
    const int32_t oldWrite = writePosition;
    // Allocate before freeing, so that a failure leaves the old line playing.
    PoolArray<int16_t> grown;
    const int32_t newLength = lineLengthFor(state, frames);
    ZAVI_CHECK(grown.allocate(uint64_t(newLength) * uint64_t(channels)));

    if (hadLine)
    {
        // The old line, oldest frame first, ending just before the new write position; a new line
        // less than a whole old line ahead of it wraps the copy's start to its end.
        for (int32_t i = 0; i < oldLength; i++)
        {
            const int16_t *from = frameAt(wrapFrames(oldWrite + i, oldLength));
            int16_t *to = grown.data() + size_t(wrapFrames(frames - oldLength + i, newLength)) * size_t(channels);
            const float fade = i < kGrowFadeFrames ? float(i + 1) / float(kGrowFadeFrames + 1) : 1.0f;
            for (int32_t c = 0; c < channels; c++)
            {
                to[c] = i < kGrowFadeFrames ? toEchoSample(float(from[c]) * kReadScale * fade) : from[c];
            }
        }
    }
    line = std::move(grown);
    length = newLength;
    delayFrames = frames;
    effectLastChannels(state) = uint32_t(channels);
    readPosition = 0;
    writePosition = frames;
    fadeReadPosition = oldDelay ? frames - oldDelay : 0;
    return ZAVI_OK;
}

ZAVI_RESULT Echo::applyDelay(ZAVI_DSP_STATE *state)
{
    const float previous = delay;
    delay = loadRelaxed(delayTarget);
    computeTail();
    if (uint32_t(channels) != effectLastChannels(state))
    {
        return ZAVI_OK;
    }
    const int32_t frames = framesOf(state, delay);
    if (hasLine() && length >= frames + kGrowFadeFrames)
    {
        delayFrames = frames;
        fadeReadPosition = readPosition;
        readPosition = wrapFrames(writePosition - frames, length);
    }
    else if (growLine(state, frames) != ZAVI_OK)
    {
        // The old line plays on at the old delay; the next block asks again.
        delay = previous;
        computeTail();
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (fadeReadPosition != readPosition)
    {
        if (delayChangeMode == ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE)
        {
            fadeCount = kFadeFrames;
        }
        else if (delayChangeMode == ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_LERP)
        {
            if (lerpFirst)
            {
                lerpDelay = float(frames);
                lerpFirst = false;
            }
            else
            {
                lerpStep = (float(frames) - lerpDelay) * kLerpRate;
            }
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Echo::update(ZAVI_DSP_STATE *state, uint32_t phase)
{
    if (phase == kDSPUpdateDeferred)
    {
        if (const float set = loadRelaxed(feedbackTarget); set != feedback)
        {
            feedback = set;
            feedbackFactor = feedback * 0.01f;
            computeTail();
        }
        if (const float set = loadRelaxed(dryLevelTarget); set != dryLevel)
        {
            dryLevel = set;
            dryGain = decibelsToGain(dryLevel);
        }
        if (const float set = loadRelaxed(wetLevelTarget); set != wetLevel)
        {
            wetLevel = set;
            wetGain = decibelsToGain(wetLevel);
        }
        if (const int32_t set = loadRelaxed(delayChangeModeTarget); set != delayChangeMode)
        {
            delayChangeMode = set;
            if (delayChangeMode != ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE)
            {
                fadeCount = 0;
            }
        }
        return ZAVI_OK;
    }
    if (phase != kDSPUpdateEachBlock)
    {
        return ZAVI_OK;
    }
    // A delay set during a cross-fade waits until the fade has ended.
    if (loadRelaxed(delayTarget) != delay && fadeCount == 0)
    {
        ZAVI_CHECK(applyDelay(state));
    }
    const uint32_t last = effectLastChannels(state);
    if ((last != 0 && uint32_t(channels) != last) || !hasLine())
    {
        if (last != 0)
        {
            channels = int32_t(last);
        }
        // Sized for the delay in use, which is where clearing puts the write position.
        ZAVI_CHECK(allocateLine(state, framesOf(state, delay)));
        clearLine(state);
    }
    return ZAVI_OK;
}

ZAVI_RESULT Echo::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
{
    if (!in)
    {
        return ZAVI_OK;
    }
    if (inChannels != channels)
    {
        const bool more = uint32_t(inChannels) > effectLastChannels(state) || !line.data() ||
                          line.size() < uint64_t(length) * uint64_t(inChannels);
        channels = inChannels;
        ZAVI_RESULT result = ZAVI_OK;
        if (more)
        {
            result = allocateLine(state, framesOf(state, delay));
        }
        clearLine(state);
        if (result != ZAVI_OK)
        {
            std::memcpy(out, in, size_t(frames) * size_t(inChannels) * sizeof(float));
            return result;
        }
    }
    if (!hasLine())
    {
        // The line could not be had: the input passes until a later block lays it out.
        std::memcpy(out, in, size_t(frames) * size_t(inChannels) * sizeof(float));
        return ZAVI_OK;
    }

    uint32_t f = 0;
    if (delayChangeMode == ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE && fadeCount > 0)
    {
        f = fadeFrames(in, out, frames);
    }
    else if (delayChangeMode == ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_LERP && lerpStep != 0.0f)
    {
        f = glideFrames(in, out, frames);
    }
    for (; f < frames; f++)
    {
        const int16_t *delayed = frameAt(readPosition);
        echoFrame(in + size_t(f) * size_t(channels), out + size_t(f) * size_t(channels),
                  [&](int32_t ch) { return lineSample(delayed, ch); });
        readPosition = readPosition + 1 < length ? readPosition + 1 : 0;
    }
    return ZAVI_OK;
}

uint32_t Echo::fadeFrames(const float *in, float *out, uint32_t frames)
{
    uint32_t f = 0;
    for (; f < frames && fadeCount > 0; f++)
    {
        const float c = float(fadeCount) / float(kFadeFrames);
        const int16_t *now = frameAt(readPosition);
        const int16_t *old = frameAt(fadeReadPosition);
        echoFrame(in + size_t(f) * size_t(channels), out + size_t(f) * size_t(channels),
                  [&](int32_t ch) { return lineSample(now, ch) * (1.0f - c) + lineSample(old, ch) * c; });
        readPosition = readPosition + 1 < length ? readPosition + 1 : 0;
        fadeReadPosition = fadeReadPosition + 1 < length ? fadeReadPosition + 1 : 0;
        fadeCount--;
    }
    return f;
}

uint32_t Echo::glideFrames(const float *in, float *out, uint32_t frames)
{
    float point = 0.0f;
    uint32_t f = 0;
    for (; f < frames; f++)
    {
        point = float(writePosition) - lerpDelay;
        if (point < 0.0f)
        {
            point += float(length);
        }
        const int32_t below = std::min(int32_t(point), length - 1);
        const float u = point - float(below);
        const int16_t *a = frameAt(below);
        const int16_t *b = frameAt(below + 1 < length ? below + 1 : 0);
        echoFrame(in + size_t(f) * size_t(channels), out + size_t(f) * size_t(channels),
                  [&](int32_t ch) { return lineSample(a, ch) * (1.0f - u) + lineSample(b, ch) * u; });
        lerpDelay += lerpStep;
        const float end = float(delayFrames);
        if ((lerpStep > 0.0f && lerpDelay >= end) || (lerpStep < 0.0f && lerpDelay <= end))
        {
            lerpDelay = end;
            lerpStep = 0.0f;
        }
    }
    readPosition = wrapFrames(int32_t(point) + 1, length);
    return f;
}
} // namespace

const DSPDescriptionEx *DSPEcho::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
