// zavi_dsp_tremolo.cpp: multiplies each channel by a gain that an LFO moves between 1 - depth and
// 1. A cycle is low, a rise, high, a fall, low again; the rise and fall follow a 17-point shape
// table that morphs from a straight ramp to a raised cosine, and are computed piecewise linearly, so
// that a sample costs one multiply and one add. Each channel may run at its own phase (spread,
// an auto-pan). The first 16 channels are modulated; any further channels pass through.
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>

namespace ZAVI
{
namespace
{
// Turns the host's stored settings into one running gain per channel and multiplies it into the
// signal. For each block with input, read first calls takeSettings, which copies the settings to
// the applied fields and derives fractions, then cycle, then positions, since each step reads
// results of the one before. After that a channel adds gainStep to its gain per sample, and
// lfoSegment picks a new gain step where the position meets nextBreakpoint or a block begins. When
// a setting has moved, the block opens instead with a straight glide towards the value lfoValue
// gives 128 samples ahead.
constexpr int kChannels = 16;
// Linear pieces in a rise and in a fall. buildShape, lfoValue and lfoSegment also use 16 and 15 as
// literals, so a new value here has to be carried there too.
constexpr int kSegments = 16;
constexpr int32_t kRestartGlide = 128; // samples over which a restart moves the gain

// Host calls reach the stored fields and phaseSet, while the blocks run on the applied fields and
// what is derived from them. A setting therefore cannot change halfway through a block.
struct Tremolo
{
    // Applied.
    float frequency = 0.0f, depth = 0.0f, shape = 0.0f, skew = 0.0f, duty = 0.0f, square = 0.0f, phase = 0.0f;
    bool phaseSet = false; // the next block restarts every channel at the applied phase
    float spread = 0.0f;
    // The cycle: fractions, then positions in samples.
    float riseStartFraction = 0.0f, riseEndFraction = 0.0f, fallStartFraction = 0.0f, fallEndFraction = 0.0f;
    // Bounds of half-open ranges: rise from riseStart up to riseEnd, high up to fallStart, fall up
    // to fallEnd, and low everywhere else.
    int32_t riseStart = 0, riseEnd = 0, fallStart = 0, fallEnd = 0;
    float cycleLength = 0.0f; // samples per cycle
    int32_t wholeCycle = 0;
    float cycleFraction = 0.0f;
    // Sum of the cycle fractions dropped so far, advanced by channel 0's wraps alone.
    float fractionAccumulator = 0.0f;
    // Wraps that are still to be made one sample longer, shared by all modulated channels.
    int32_t extraCountdown = 0;
    float riseStep = 0.0f, fallStep = 0.0f;   // samples per segment
    float riseScale = 0.0f, fallScale = 0.0f; // depth per sample of a segment's table step
    float rampFactor = 0.0f;
    float floorGain = 0.0f;
    // 0 until the first computeCycle, which therefore carries every position over as 0.
    float inverseCycle = 0.0f;
    float segmentFraction = 0.0f;
    // Place in the cycle, from 0 to wholeCycle - 1, or -1 during the extra sample of a longer
    // cycle.
    int32_t position[kChannels] = {};
    float gain[kChannels] = {};
    float gainStep[kChannels] = {};
    int32_t nextBreakpoint[kChannels] = {};
    float shapeTable[kSegments + 1] = {};
    int32_t sampleRate = 0;
    int32_t channels = 0;
    // As last set.
    float storedFrequency = 0.0f, storedDepth = 0.0f, storedShape = 0.0f, storedSkew = 0.0f, storedDuty = 0.0f,
          storedSquare = 0.0f, storedPhase = 0.0f, storedSpread = 0.0f;

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels);
    // Takes up the channel count, the rate and the settings a host stored, and derives what they
    // change; true when the LFO must glide to its new course.
    bool takeSettings(int inChannels, int32_t rate);

    void buildShape();
    void computeFractions();
    void computeCycle();
    void computePositions();
    void applyDepth();
    float lfoValue(int32_t x) const;
    void lfoSegment(int c, int32_t x);
    float offsetOf(int c) const;
};

ZAVI_RESULT phaseChanged(ZAVI_DSP_STATE *state, int)
{
    // Setting the phase to 0 stores it without restarting the channels.
    Tremolo *unit = effectUnit<Tremolo>(state);
    storeRelaxed(unit->phaseSet, unit->storedPhase > 0.0f);
    return ZAVI_OK;
}

// The offsets address the stored fields only, so a host's set changes nothing audible until
// takeSettings picks it up at the next block.
constinit DSPParameterList<8> gParameters({
    floatParameter("Frequency", "Hz", "LFO frequency in Hz.  0.01 to 20.  Default = 5.", 0.01f, 20.0f, 5.0f,
                   offsetof(Tremolo, storedFrequency)),
    floatParameter("Depth", "", "Tremolo depth.  0 to 1.  Default = 1.", 0.0f, 1.0f, 1.0f,
                   offsetof(Tremolo, storedDepth)),
    floatParameter("Shape", "", "LFO shape morph between triangle and sine.  0 to 1.  Default = 0.", 0.0f, 1.0f, 0.0f,
                   offsetof(Tremolo, storedShape)),
    floatParameter("Skew", "", "Time-skewing of LFO cycle.  -1 to 1.  Default = 0.", -1.0f, 1.0f, 0.0f,
                   offsetof(Tremolo, storedSkew)),
    floatParameter("Duty", "", "LFO on-time.  0 to 1.  Default = 0.5.", 0.0f, 1.0f, 0.5f,
                   offsetof(Tremolo, storedDuty)),
    floatParameter("Square", "", "Flatness of the LFO shape.  0 to 1.  Default = 0.", 0.0f, 1.0f, 0.0f,
                   offsetof(Tremolo, storedSquare)),
    floatParameter("Phase", "", "Instantaneous LFO phase.  0 to 1.  Default = 0.", 0.0f, 1.0f, 0.0f,
                   offsetof(Tremolo, storedPhase), "%.02f", phaseChanged),
    floatParameter("Spread", "", "Rotation / auto-pan effect.  -1 to 1.  Default = 0.", -1.0f, 1.0f, 0.0f,
                   offsetof(Tremolo, storedSpread)),
});

// The default idle answer fits because an output sample depends on the present input sample and a
// gain, so no tail is left to play out.
constinit EffectDescription<Tremolo>
    gDescription({.name = "ZAVI Tremolo", .type = ZAVI_DSP_TYPE_TREMOLO, .defaultShouldProcess = true}, gParameters);

// The defaults must be stored before they are copied to the applied fields. computeCycle would
// divide by a frequency of 0 otherwise.
ZAVI_RESULT Tremolo::create(ZAVI_DSP_STATE *state)
{
    ZAVI_CHECK(applyEffectDefaults(state));
    sampleRate = effectSampleRate(state);
    channels = effectSpeakerModeChannels(state);
    frequency = storedFrequency;
    depth = storedDepth;
    shape = storedShape;
    skew = storedSkew;
    duty = storedDuty;
    square = storedSquare;
    phase = storedPhase;
    spread = storedSpread;
    rampFactor = 1.0f / float(kRestartGlide);
    segmentFraction = 1.0f / float(kSegments);
    floorGain = 1.0f - depth;
    // Has to follow the defaults: storing the default phase of 0 runs phaseChanged, which leaves
    // phaseSet false, and reset raises it again so that the first block places the channels.
    reset(state);
    buildShape();
    computeFractions();
    computeCycle();
    computePositions();
    return ZAVI_OK;
}

ZAVI_RESULT Tremolo::reset(ZAVI_DSP_STATE *)
{
    for (int c = 0; c < kChannels; c++)
    {
        position[c] = 0;
        // Starting from 0 makes the first block after a reset fade in over the restart glide
        // instead of jumping to the LFO's value.
        gain[c] = 0.0f;
        gainStep[c] = 0.0f;
        nextBreakpoint[c] = 0;
    }
    storeRelaxed(phaseSet, true);
    return ZAVI_OK;
}

// Both curves run from 0 at entry 0 to 1 at entry 16, so the ends meet the low and high levels for
// any shape. Between them they differ: entry 4 is 0.25 on the ramp and about 0.146 on the cosine,
// and a shape of 0.5 gives about 0.198.
void Tremolo::buildShape()
{
    for (int i = 0; i <= kSegments; i++)
    {
        const float cosine = (std::sin(float(i) * kPi / 16.0f - kPi / 2.0f) + 1.0f) / 2.0f;
        shapeTable[i] = (1.0f - shape) * float(i) / 16.0f + shape * cosine;
    }
}

// Centres the rise at a and the fall at b + peak, which lie exactly duty apart whatever the skew;
// square shrinks the half-widths r and g around those centres. With skew 0, duty 0.5 and square 0,
// a, b, r and g are all 0.25, so the rise fills 0 to 0.5 and the fall 0.5 to 1. With square 1 both
// have no width and the gain switches at 0.25 and 0.75.
void Tremolo::computeFractions()
{
    const float peak = (skew + 1.0f) / 2.0f;
    const float a = (1.0f - duty) * peak;
    const float b = (1.0f - peak) * duty;
    // The smaller distance to the cycle's start or to the peak bounds the half-width, so the rise
    // neither begins before 0 nor runs past the peak.
    const float r = std::min(peak - a, a) * (1.0f - square);
    const float g = std::min(1.0f - (b + peak), b) * (1.0f - square);
    riseStartFraction = a - r;
    riseEndFraction = a + r;
    fallStartFraction = b + peak - g;
    fallEndFraction = b + peak + g;
}

void Tremolo::applyDepth()
{
    floorGain = 1.0f - depth;
    // A square LFO has a rise of no length; a scale of 0 avoids the division by zero.
    riseScale = riseStep > 0.0f ? depth / riseStep : 0.0f;
    fallScale = fallStep > 0.0f ? depth / fallStep : 0.0f;
}

// Needs the fractions from computeFractions. At 48000 Hz and 5 Hz the cycle is 9600 samples, and a
// rise over half of it has segments of 300 samples.
void Tremolo::computeCycle()
{
    // Channels keep their place in the cycle through a change of its length.
    float positionFraction[kChannels];
    float nextFraction[kChannels];
    for (int c = 0; c < kChannels; c++)
    {
        // Taken with the old inverseCycle, before it is replaced below. Going from 5 to 10 Hz at
        // 48000 Hz moves position 2400 of 9600 to about 1200 of 4800.
        positionFraction[c] = float(position[c]) * inverseCycle;
        nextFraction[c] = float(nextBreakpoint[c]) * inverseCycle;
    }
    fractionAccumulator = 0.0f;
    extraCountdown = 0;

    cycleLength = float(sampleRate) / frequency;
    inverseCycle = 1.0f / cycleLength;
    wholeCycle = int32_t(std::floor(cycleLength));
    cycleFraction = cycleLength - float(wholeCycle);
    riseStep = (riseEndFraction - riseStartFraction) * cycleLength / float(kSegments);
    fallStep = (fallEndFraction - fallStartFraction) * cycleLength / float(kSegments);
    riseStep = riseStep > 0.0f ? riseStep : 0.0f;
    fallStep = fallStep > 0.0f ? fallStep : 0.0f;
    applyDepth();
    riseStart = int32_t(cycleLength * riseStartFraction);
    riseEnd = int32_t(cycleLength * riseEndFraction);
    fallStart = int32_t(cycleLength * fallStartFraction);
    fallEnd = int32_t(cycleLength * fallEndFraction);
    for (int c = 0; c < kChannels; c++)
    {
        position[c] = int32_t(positionFraction[c] * cycleLength);
        position[c] = float(position[c]) < cycleLength ? position[c] : 0;
        nextBreakpoint[c] = int32_t(nextFraction[c] * cycleLength);
        nextBreakpoint[c] = nextBreakpoint[c] < wholeCycle ? nextBreakpoint[c] : 0;
    }
}

// Offsets are in cycles, and c must be below channels, as the tables have one entry per channel.
// In stereo a spread of 1 puts the two channels half a cycle apart.
float Tremolo::offsetOf(int c) const
{
    static constexpr float k2[] = {-0.25f, 0.25f};
    static constexpr float k4[] = {-0.125f, 0.125f, -0.375f, 0.375f};
    static constexpr float k5[] = {-0.2f, 0.2f, 0.0f, -0.4f, 0.4f};
    static constexpr float k6[] = {-0.2f, 0.2f, 0.0f, 0.0f, -0.4f, 0.4f};
    static constexpr float k8[] = {-0.143f, 0.143f, 0.0f, 0.0f, -0.286f, 0.286f, -0.429f, 0.429f};
    switch (channels)
    {
    case 2: return k2[c];
    case 4: return k4[c];
    case 5: return k5[c];
    case 6: return k6[c];
    case 8: return k8[c];
    default: return 5.0f / float(std::max(channels, 1));
    }
}

// With phase 0, spread 1 and 9600 samples per cycle, stereo gives 2400 for channel 0 and -2400,
// wrapped to 7200, for channel 1.
void Tremolo::computePositions()
{
    for (int c = 0; c < kChannels && c < std::max(channels, 1); c++)
    {
        // Wrapped once only: a larger offset stays below the cycle until it climbs back.
        int32_t x = int32_t((phase - spread * offsetOf(c)) * cycleLength);
        if (x >= wholeCycle)
        {
            x -= wholeCycle;
        }
        else if (x < 0)
        {
            x += wholeCycle;
        }
        position[c] = x;
    }
}

// Computes the gain from the position alone, without the running gain, so it can serve as the
// target of a glide or as a start in mid-segment. For a straight rise from 0 with depth 1 and
// segments of 300 samples, x = 450 falls in segment 1 and gives 0.0625 + 150 * 0.0625 / 300 =
// 0.09375.
float Tremolo::lfoValue(int32_t x) const
{
    if (x >= fallEnd || x < riseStart)
    {
        return floorGain;
    }
    if (x >= riseEnd && x < fallStart)
    {
        return 1.0f;
    }
    if (x < riseEnd)
    {
        const int32_t n = (x - riseStart) * kSegments / std::max(riseEnd - riseStart, 1);
        const float slope = n >= kSegments ? 0.0f : (shapeTable[n + 1] - shapeTable[n]) * riseScale;
        return floorGain + depth * shapeTable[n] + (float(x) - (float(riseStart) + float(n) * riseStep)) * slope;
    }
    const int32_t n = (x - fallStart) * kSegments / std::max(fallEnd - fallStart, 1);
    // The fall reads the same table backwards, from entry 16 down to 0.
    const float slope = n >= kSegments ? 0.0f : (shapeTable[15 - n] - shapeTable[16 - n]) * fallScale;
    return floorGain + depth * shapeTable[16 - n] + (float(x) - (float(fallStart) + float(n) * fallStep)) * slope;
}

// Sets the channel's gain step and the position where it must be called again. On the low and high
// levels the step is 0 and one call lasts until the next slope begins.
void Tremolo::lfoSegment(int c, int32_t x)
{
    int32_t next = 0;
    if (x >= fallEnd || x < riseStart)
    {
        gain[c] = floorGain;
        gainStep[c] = 0.0f;
        next = riseStart;
    }
    else if (x >= riseEnd && x < fallStart)
    {
        gain[c] = 1.0f;
        gainStep[c] = 0.0f;
        next = fallStart;
    }
    else
    {
        const bool rising = x < riseEnd;
        const int32_t start = rising ? riseStart : fallStart;
        const int32_t end = rising ? riseEnd : fallEnd;
        const float step = rising ? riseStep : fallStep;
        const float scale = rising ? riseScale : fallScale;
        const int32_t span = std::max(end - start, 1);
        const int32_t n = (x - start) * kSegments / span;
        const float spanLength = float(end - start);
        // Rounds the segment's end up to a whole sample: with a step of 10.5 the first segment
        // ends at 11, while an end of exactly 21 stays 21. The last segment takes the range's own
        // end, and x + 1 keeps the breakpoint ahead of the position when segments are shorter than
        // a sample.
        next = n + 1 == kSegments
                   ? end
                   : std::max(x + 1, int32_t(float(n + 1) * step + (spanLength - 0.5f) / spanLength) + start);
        const float from = rising ? shapeTable[n] : shapeTable[16 - n];
        const float to = rising ? shapeTable[n + 1] : shapeTable[15 - n];
        gainStep[c] = n >= kSegments ? 0.0f : (to - from) * scale;
        // Compares with the start rounded to nearest. A step of 10.25 puts the breakpoint at 11
        // but this start at 10, so there the gain is recomputed by lfoValue.
        if (x == int32_t(float(n) * step + 0.5f) + start)
        {
            // At a segment's exact start the running gain goes on, except at the first segment.
            if (n == 0)
            {
                // Setting the gain outright at the start of a slope drops the rounding error that
                // the additions have gathered.
                gain[c] = floorGain + depth * (rising ? shapeTable[0] : shapeTable[kSegments]);
            }
        }
        else
        {
            gain[c] = lfoValue(x);
        }
    }
    // Positions wrap on reaching wholeCycle, so a breakpoint there would never be met; 0 is the
    // same point in the next cycle.
    nextBreakpoint[c] = next < wholeCycle ? next : 0;
}

bool Tremolo::takeSettings(int inChannels, int32_t rate)
{
    bool fractions = false, cycle = false, positions = false, restart = false;
    if (inChannels != channels)
    {
        channels = inChannels;
        positions = true;
    }
    if (rate != sampleRate)
    {
        sampleRate = rate;
        cycle = true;
    }
    // Each stored value is loaded once, so the comparison and the applied copy agree even if the
    // host writes in between.
    auto take = [&restart](float &applied, const float &stored) {
        const float set = loadRelaxed(stored);
        const bool differs = applied != set;
        applied = set;
        restart |= differs;
        return differs;
    };
    if (take(depth, storedDepth))
    {
        applyDepth();
    }
    if (take(shape, storedShape))
    {
        buildShape();
    }
    fractions |= take(skew, storedSkew);
    fractions |= take(duty, storedDuty);
    fractions |= take(square, storedSquare);
    cycle |= take(frequency, storedFrequency);
    positions |= take(spread, storedSpread);
    // The flag is cleared before the phase is loaded, so a phase set after this point raises it
    // again for the next block. Setting the same non-zero phase twice restarts twice, because the
    // flag decides and not a comparison.
    if (exchangeRelaxed(phaseSet, false))
    {
        phase = loadRelaxed(storedPhase);
        positions = true;
    }
    if (fractions)
    {
        computeFractions();
    }
    if (fractions || cycle)
    {
        // Also needed when only the fractions moved, as the corner points and segment lengths
        // derive from them.
        computeCycle();
    }
    if (positions)
    {
        computePositions();
    }
    return restart || fractions || cycle || positions;
}

ZAVI_RESULT Tremolo::read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
{
    // Without input the settings are not taken up and the LFO stands still, so a pending change
    // waits for the next block with input.
    if (!in)
    {
        return ZAVI_OK;
    }
    const bool restart = takeSettings(inChannels, effectSampleRate(state));
    const int modulated = std::min(channels, kChannels);
    for (uint32_t f = 0; f < frames; f++)
    {
        const float *x = in + size_t(f) * size_t(channels);
        float *y = out + size_t(f) * size_t(channels);
        for (int c = 0; c < modulated; c++)
        {
            if (f == 0 && restart)
            {
                // Glide from where the gain stood to where the LFO will be.
                int32_t next = position[c] + kRestartGlide;
                next = next < wholeCycle ? next : 0;
                nextBreakpoint[c] = next;
                // Spread over 128 samples, a gain of 0.2 heading for 0.84 moves by 0.005 per
                // sample.
                gainStep[c] = (lfoValue(next) - gain[c]) * rampFactor;
            }
            else if (f == 0 || position[c] == nextBreakpoint[c])
            {
                // At the first frame of a block the segment is found afresh from the position.
                lfoSegment(c, position[c]);
            }
            y[c] = x[c] * gain[c];
            gain[c] += gainStep[c];
            if (++position[c] >= wholeCycle)
            {
                // A cycle of P samples in whole samples: every so often a cycle one sample longer.
                if (c == 0)
                {
                    // At 48000 Hz and 7 Hz a cycle is about 6857.14 samples, so roughly every
                    // seventh cycle gets the extra sample.
                    fractionAccumulator += cycleFraction;
                    if (fractionAccumulator >= 1.0f)
                    {
                        fractionAccumulator -= 1.0f;
                        extraCountdown = modulated;
                    }
                }
                if (extraCountdown > 0)
                {
                    // Starting at -1 makes this cycle one sample longer, and each modulated
                    // channel's wrap uses up one count, which keeps the channels' spacing.
                    position[c] = -1;
                    extraCountdown--;
                }
                else
                {
                    position[c] = 0;
                }
            }
        }
        for (int c = modulated; c < channels; c++)
        {
            y[c] = x[c];
        }
    }
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPTremolo::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
