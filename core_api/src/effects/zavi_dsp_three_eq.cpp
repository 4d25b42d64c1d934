// zavi_dsp_three_eq.cpp: the three-band EQ. Two crossovers split the input into a low, a mid and a
// high band of Linkwitz-Riley type: at 12 dB one Q 0.5 section per filter with the mid band summed
// inverted, at 24 dB two Butterworth sections, at 48 dB four sections of Q 0.54, 0.54, 1.34, 1.34.
// Gain changes glide over 256 frames and crossover changes glide every coefficient over 1024; while
// any glide runs a per-frame path moves them, otherwise one block kernel a channel runs.
#include "zavi_dsp_three_eq.h"

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_simd.h"
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstdio>

namespace ZAVI
{
// ---- Kernels ----

namespace
{
// Direct form II: z1 and z2 hold the last two values of w, not of x or y, so one pair of floats
// serves both the feedback and the feedforward half. z2 must take the old z1 before z1 takes w.
inline float runSection(const ThreeEQSection &s, ThreeEQMemory &m, float x)
{
    const float w = x - s.a1 * m.z1 - s.a2 * m.z2;
    const float y = s.b0 * w + s.b1 * m.z1 + s.b2 * m.z2;
    m.z2 = m.z1;
    m.z1 = w;
    return y;
}

// Runs the first stages sections of one chain in series. Two stages may point at the same
// coefficients, but each has its own memory in channel.stage, so they still act as separate
// filters.
inline float runChain(const ThreeEQSetup &setup, ThreeEQChannel &channel, int chain, float x, int stages)
{
    for (int s = 0; s < stages; s++)
    {
        x = runSection(*setup.section[chain][s], channel.stage[chain][s], x);
    }
    return x;
}

inline float mixBands(const ThreeEQSetup &setup, float low, float mid, float high)
{
    return setup.low * low + setup.mid * mid + setup.high * high;
}

// Handles one channel of an interleaved block: stride is the distance between its samples. Each
// input sample is read before the output at that index is written, so in and out may be the same
// buffer.
template <int Stages>
void kernelGeneric(const ThreeEQSetup &setup, ThreeEQChannel &channel, const float *in, float *out, uint32_t length,
                   int stride)
{
    for (uint32_t n = 0; n < length; n++)
    {
        out[size_t(n) * size_t(stride)] = threeEQFrame(setup, channel, in[size_t(n) * size_t(stride)], Stages);
    }
}

// The four chains in the four lanes (LL, LH, HL, HH). The mid chain's second half (HL) needs LH's
// output of the same frame, so its lane works one frame behind: LH runs ahead on the next frame's
// input, the first frame's LH is computed alone before the loop and the last frame's other chains
// after it.
template <int Stages>
void kernelVector(const ThreeEQSetup &setup, ThreeEQChannel &channel, const float *in, float *out, uint32_t length,
                  int stride)
{
    // An empty block must not get past here: the code below reads in[0] and in[length - 1]
    // unconditionally. The generic kernel does nothing for length 0 and handles a single frame
    // directly.
    if (length < 2)
    {
        kernelGeneric<Stages>(setup, channel, in, out, length, stride);
        return;
    }
    // Has to come before the memory is loaded into z1 and z2 below, because it advances the stored
    // LH stages by one frame and the LH lane continues from there.
    float lowHigh = runChain(setup, channel, kChainLowHigh, in[0], Stages);

    Float4 b0[Stages], b1[Stages], b2[Stages], a1[Stages], a2[Stages], z1[Stages], z2[Stages];
    for (int s = 0; s < Stages; s++)
    {
        // Gathers one coefficient of stage s from all four chains. The argument order must match
        // the chain constants, which index both lane[] and channel.stage.
        auto lanes = [&](float ThreeEQSection::*field) {
            return Float4::set(setup.section[kChainLowLow][s]->*field, setup.section[kChainLowHigh][s]->*field,
                               setup.section[kChainHighLow][s]->*field, setup.section[kChainHighHigh][s]->*field);
        };
        b0[s] = lanes(&ThreeEQSection::b0);
        b1[s] = lanes(&ThreeEQSection::b1);
        b2[s] = lanes(&ThreeEQSection::b2);
        a1[s] = lanes(&ThreeEQSection::a1);
        a2[s] = lanes(&ThreeEQSection::a2);
        z1[s] =
            Float4::set(channel.stage[0][s].z1, channel.stage[1][s].z1, channel.stage[2][s].z1, channel.stage[3][s].z1);
        z2[s] =
            Float4::set(channel.stage[0][s].z2, channel.stage[1][s].z2, channel.stage[2][s].z2, channel.stage[3][s].z2);
    }

    alignas(16) float lane[4];
    const size_t step = size_t(stride);
    // With length 4 this runs for n = 0, 1, 2: the LH lane filters frames 1, 2, 3 while the others
    // filter 0, 1, 2. Afterwards LH is complete, lowHigh holds its output for frame 3, and the
    // other three chains still owe that frame.
    for (uint32_t n = 0; n + 1 < length; n++)
    {
        const float x = in[n * step];
        // Both reads happen before out[n] is written, and in[n + 1] is read again as x in the next
        // pass, before its own slot is overwritten. That keeps processing in place correct.
        Float4 v = Float4::set(x, in[(n + 1) * step], lowHigh, x);
        for (int s = 0; s < Stages; s++)
        {
            // The same recurrence as runSection, for four chains at once; v carries the output of
            // stage s into stage s + 1.
            const Float4 w = v - a1[s] * z1[s] - a2[s] * z2[s];
            v = b0[s] * w + b1[s] * z1[s] + b2[s] * z2[s];
            z2[s] = z1[s];
            z1[s] = w;
        }
        v.storeAligned(lane);
        lowHigh = lane[kChainLowHigh];
        out[n * step] = mixBands(setup, lane[kChainLowLow], lane[kChainHighLow], lane[kChainHighHigh]);
    }

    // The memory goes back to the channel before the last frame is computed, since the runChain
    // calls below read and advance it there. It also leaves the state in the layout the generic
    // path uses, so paths can alternate between blocks.
    for (int s = 0; s < Stages; s++)
    {
        alignas(16) float first[4], second[4];
        z1[s].storeAligned(first);
        z2[s].storeAligned(second);
        for (int c = 0; c < kThreeEQChains; c++)
        {
            channel.stage[c][s] = {first[c], second[c]};
        }
    }
    const float x = in[(length - 1) * step];
    out[(length - 1) * step] = mixBands(setup, runChain(setup, channel, kChainLowLow, x, Stages),
                                        runChain(setup, channel, kChainHighLow, lowHigh, Stages),
                                        runChain(setup, channel, kChainHighHigh, x, Stages));
}

// Called once, to initialise gThreeEQKernels, so the CPU is not queried for each block.
const ThreeEQKernel *selectThreeEQKernels()
{
    return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD) ? kThreeEQKernelsVector : kThreeEQKernelsGeneric;
}
} // namespace

// One frame of one channel. Low and high each pass a single crossover filter, while mid is the
// high-pass of the lower crossover followed by the low-pass of the upper one. The result equals
// that of the block kernels up to rounding, so read can switch between them.
float threeEQFrame(const ThreeEQSetup &setup, ThreeEQChannel &channel, float x, int stages)
{
    const float low = runChain(setup, channel, kChainLowLow, x, stages);
    const float mid =
        runChain(setup, channel, kChainHighLow, runChain(setup, channel, kChainLowHigh, x, stages), stages);
    const float high = runChain(setup, channel, kChainHighHigh, x, stages);
    return mixBands(setup, low, mid, high);
}

// Both tables are indexed by the slope value, so their stage counts must stay in step with
// kStagesOfSlope.
const ThreeEQKernel kThreeEQKernelsGeneric[kThreeEQSlopes] = {kernelGeneric<1>, kernelGeneric<2>, kernelGeneric<4>};
const ThreeEQKernel kThreeEQKernelsVector[kThreeEQSlopes] = {kernelVector<1>, kernelVector<2>, kernelVector<4>};
const ThreeEQKernel *const gThreeEQKernels = selectThreeEQKernels();

// ---- The unit ----

namespace
{
enum ThreeEQBand
{
    kBandLow,
    kBandMid,
    kBandHigh,
    kBands
};
enum ThreeEQCrossover
{
    kCrossoverLow,
    kCrossoverHigh,
    kCrossovers
};
enum ThreeEQSlope
{
    kSlope12dB = ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_12DB,
    kSlope24dB = ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_24DB,
    kSlope48dB = ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_48DB,
};
constexpr int kStagesOfSlope[kThreeEQSlopes] = {1, 2, 4};
// At 48000 Hz these last about 5.3 ms and 21.3 ms.
constexpr uint32_t kGainGlideFrames = 256;
constexpr uint32_t kCrossoverGlideFrames = 1024;

// A linear ramp in gain rather than in decibels. appliedDecibels keeps the setting last acted on,
// so read can tell a new setting from one already being approached.
struct GainGlide
{
    float appliedDecibels = 0.0f;
    float current = 0.0f, target = 0.0f, step = 0.0f;
    float left = 0.0f; // frames, counted down by 1

    void jump(float decibels)
    {
        appliedDecibels = decibels;
        current = target = decibelsToGain(decibels);
        left = 0.0f;
    }
    // Starts from the current gain, so a change in the middle of a glide causes no jump but takes
    // the full 256 frames again. Going from gain 1 to 0.5 gives a step of -0.5 / 256, about
    // -0.00195 per frame.
    void start(float decibels)
    {
        appliedDecibels = decibels;
        target = decibelsToGain(decibels);
        left = float(kGainGlideFrames);
        step = (target - current) * (1.0f / float(kGainGlideFrames));
    }
    void advance()
    {
        if (left != 0.0f)
        {
            left -= 1.0f;
            // The last frame takes the target itself, so rounding errors summed over the steps do
            // not remain in the settled gain.
            current = left != 0.0f ? current + step : target;
        }
    }
};

enum SectionKind
{
    kLowPass,
    kHighPass
};

// Writes only section.target, in the order b0, b1, b2, a1, a2; startGlide brings it into use.
// Low-pass example: 12000 Hz at a rate of 48000 with q 0.5 gives s = 1, c = 0, alpha = 1 and n =
// 0.5, so b = 0.25, 0.5, 0.25 and both a are 0, which passes a constant input at gain 1.
void designSection(ThreeEQSection &section, SectionKind kind, float rate, float frequency, float q)
{
    // The last bound keeps the corner below half the sample rate: at 32000 Hz a setting of 22000
    // becomes 15680.
    const float f = std::min(std::min(std::max(frequency, 10.0f), 22000.0f), 0.49f * rate);
    const float w = f * kTwoPi / rate;
    const float s = std::sin(w);
    const float c = std::cos(w);
    const float alpha = s * (0.5f / q);
    const float n = 1.0f / (alpha + 1.0f);
    float *t = section.target;
    if (kind == kLowPass)
    {
        t[1] = (1.0f - c) * n;
        t[0] = t[2] = t[1] * 0.5f;
    }
    else
    {
        t[1] = -((c + 1.0f) * n);
        t[0] = t[2] = t[1] * -0.5f;
    }
    t[3] = c * -2.0f * n;
    t[4] = (1.0f - alpha) * n;
}

// Maps k to the field that target[k], step[k] and offset[k] refer to; the order must match the one
// designSection writes.
float *coefficients(ThreeEQSection &s, int k)
{
    float *const in[5] = {&s.b0, &s.b1, &s.b2, &s.a1, &s.a2};
    return in[k];
}

// A glide of frames from the coefficients in use to the target; 0 jumps. A glide that starts
// while another runs continues from wherever the coefficients are.
void startGlide(ThreeEQSection &s, uint32_t frames)
{
    s.left = frames;
    for (int k = 0; k < 5; k++)
    {
        float &current = *coefficients(s, k);
        if (frames == 0)
        {
            current = s.target[k];
            continue;
        }
        s.step[k] = (s.target[k] - current) * (1.0f / float(frames));
        // The offset is the distance still to go and the step has the opposite sign, so it shrinks
        // towards 0. From 0.2 to 0.6 over 1024 frames, the offset starts at -0.4 and the step is
        // about 0.00039.
        s.offset[k] = current - s.target[k];
    }
}

// Moves one section by one frame. The final frame copies the target exactly, and a section at rest
// is left untouched.
void advanceGlide(ThreeEQSection &s)
{
    if (s.left == 0)
    {
        return;
    }
    s.left--;
    for (int k = 0; k < 5; k++)
    {
        if (s.left != 0)
        {
            s.offset[k] += s.step[k];
            *coefficients(s, k) = s.target[k] + s.offset[k];
        }
        else
        {
            *coefficients(s, k) = s.target[k];
        }
    }
}

// Holds each setting twice: as stored and as applied. The audio path compares the two at the start
// of a block and changes its filters only where they differ.
struct ThreeEQ
{
    // Stored by the setters.
    float decibels[kBands] = {};
    float crossover[kCrossovers] = {};
    int slope = kSlope24dB;

    // Applied.
    GainGlide gain[kBands];
    float appliedCrossover[kCrossovers] = {};
    int appliedSlope = kSlope24dB;
    float rate = 48000.0f;
    // By crossover, kind and stage pair (a for stages 0 and 1, b for stages 2 and 3).
    ThreeEQSection section[kCrossovers][2][2];
    // One filter memory per channel, indexed by the channel number in read and processRamped, so
    // the channel count must not exceed kFilterChannels.
    ThreeEQChannel channel[kFilterChannels];

    // The defaults come first because restart copies the stored settings into the applied ones.
    ZAVI_RESULT create(ZAVI_DSP_STATE *state)
    {
        ZAVI_CHECK(applyEffectDefaults(state));
        restart(state);
        return ZAVI_OK;
    }

    // Create and reset start from the stored settings at once, without glides.
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state)
    {
        restart(state);
        clearMemory();
        return ZAVI_OK;
    }

    // Rate, crossovers and slope are all set before updateCrossover, which designs from them; 0
    // frames makes the coefficients jump to their targets.
    void restart(ZAVI_DSP_STATE *state)
    {
        rate = float(effectSampleRate(state));
        for (int b = 0; b < kBands; b++)
        {
            gain[b].jump(loadRelaxed(decibels[b]));
        }
        appliedCrossover[kCrossoverLow] = loadRelaxed(crossover[kCrossoverLow]);
        appliedCrossover[kCrossoverHigh] = loadRelaxed(crossover[kCrossoverHigh]);
        appliedSlope = loadRelaxed(slope);
        updateCrossover(kCrossoverLow, 0);
        updateCrossover(kCrossoverHigh, 0);
    }

    void clearMemory()
    {
        for (ThreeEQChannel &c : channel)
        {
            c = {};
        }
    }

    // Redesigns the sections of one crossover from the applied frequency and slope. Only 48 dB
    // touches the second pair; at the other slopes it keeps its old values, which no running stage
    // reads.
    void updateCrossover(int which, uint32_t frames)
    {
        const float f = appliedCrossover[which];
        ThreeEQSection(&s)[2][2] = section[which];
        if (appliedSlope == kSlope48dB)
        {
            designSection(s[kLowPass][0], kLowPass, rate, f, 0.54f);
            designSection(s[kHighPass][0], kHighPass, rate, f, 0.54f);
            designSection(s[kLowPass][1], kLowPass, rate, f, 1.34f);
            designSection(s[kHighPass][1], kHighPass, rate, f, 1.34f);
            startGlide(s[kLowPass][0], frames);
            startGlide(s[kHighPass][0], frames);
            startGlide(s[kLowPass][1], frames);
            startGlide(s[kHighPass][1], frames);
            return;
        }
        // The gain of a section at its corner equals its q, so one stage of 0.5 and two of 0.7071
        // both give 0.5, about -6 dB, where the bands meet. The 48 dB set gives 0.54 x 0.54 x 1.34
        // x 1.34, about 0.52.
        const float q = appliedSlope == kSlope12dB ? 0.5f : 0.70710677f;
        designSection(s[kLowPass][0], kLowPass, rate, f, q);
        designSection(s[kHighPass][0], kHighPass, rate, f, q);
        startGlide(s[kLowPass][0], frames);
        startGlide(s[kHighPass][0], frames);
    }

    // The sections are handed out as pointers into this unit, but the three gains are copies, so a
    // setup goes stale as soon as a gain moves.
    ThreeEQSetup setup() const
    {
        ThreeEQSetup out{};
        for (int s = 0; s < kThreeEQStages; s++)
        {
            // Stages 0 and 1 share pair 0, stages 2 and 3 share pair 1. All are filled in whatever
            // the slope; the stage count decides how many are read.
            const int pair = s / 2;
            out.section[kChainLowLow][s] = &section[kCrossoverLow][kLowPass][pair];
            out.section[kChainLowHigh][s] = &section[kCrossoverLow][kHighPass][pair];
            out.section[kChainHighLow][s] = &section[kCrossoverHigh][kLowPass][pair];
            out.section[kChainHighHigh][s] = &section[kCrossoverHigh][kHighPass][pair];
        }
        out.low = gain[kBandLow].current;
        // At 12 dB the second-order crossover's bands are out of phase: the mid band is inverted.
        out.mid = appliedSlope == kSlope12dB ? -gain[kBandMid].current : gain[kBandMid].current;
        out.high = gain[kBandHigh].current;
        return out;
    }

    // Looks at every section, even those the slope leaves unused. A second pair caught in
    // mid-glide by a change from 48 dB therefore keeps the ramped path running until its glide
    // ends.
    bool gliding() const
    {
        for (const GainGlide &g : gain)
        {
            if (g.left != 0.0f)
            {
                return true;
            }
        }
        for (const auto &crossoverSections : section)
        {
            for (const auto &kindSections : crossoverSections)
            {
                for (const ThreeEQSection &s : kindSections)
                {
                    if (s.left != 0)
                    {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // Glides advance once per frame, ahead of the channel loop, so all channels of a frame hear
    // the same gains and coefficients. The setup is rebuilt each time to pick up the moved gains.
    void processRamped(const float *in, float *out, uint32_t length, int channels)
    {
        const int stages = kStagesOfSlope[appliedSlope];
        for (uint32_t n = 0; n < length; n++)
        {
            for (GainGlide &g : gain)
            {
                g.advance();
            }
            for (auto &crossoverSections : section)
            {
                for (auto &kindSections : crossoverSections)
                {
                    for (ThreeEQSection &s : kindSections)
                    {
                        advanceGlide(s);
                    }
                }
            }
            const ThreeEQSetup now = setup();
            for (int c = 0; c < channels; c++)
            {
                *out++ = threeEQFrame(now, channel[c], *in++, stages);
            }
        }
    }

    // Takes up changed settings first, then filters the block by the ramped or the block path.
    // Without input it returns at once and leaves out unwritten.
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels)
    {
        if (!in)
        {
            return ZAVI_OK;
        }
        for (int b = 0; b < kBands; b++)
        {
            if (const float set = loadRelaxed(decibels[b]); set != gain[b].appliedDecibels)
            {
                gain[b].start(set);
            }
        }
        for (int x = 0; x < kCrossovers; x++)
        {
            if (const float set = loadRelaxed(crossover[x]); set != appliedCrossover[x])
            {
                appliedCrossover[x] = set;
                rate = float(effectSampleRate(state));
                updateCrossover(x, kCrossoverGlideFrames);
            }
        }
        // Comes after the crossover loop, so a frequency changed in the same block is already
        // applied, and the jump below replaces the glide just started for it. Gain glides carry
        // on.
        if (const auto set = loadRelaxed(slope); set != appliedSlope)
        {
            // A new slope changes which sections run: start them from silence at their new values.
            appliedSlope = set;
            clearMemory();
            rate = float(effectSampleRate(state));
            updateCrossover(kCrossoverLow, 0);
            updateCrossover(kCrossoverHigh, 0);
        }
        // Ramped until every glide has ended, whatever the lengths of the blocks on the way.
        if (gliding())
        {
            processRamped(in, out, length, channels);
            return ZAVI_OK;
        }
        const ThreeEQSetup fixed = setup();
        const ThreeEQKernel kernel = gThreeEQKernels[appliedSlope];
        // Shows that the channel memory is nothing but floats without padding, which lets the
        // flush below walk it as one flat array from its first z1.
        static_assert(sizeof(ThreeEQChannel) == sizeof(float) * 2 * kThreeEQChains * kThreeEQStages);
        for (int c = 0; c < channels; c++)
        {
            // Channel c starts at sample c and steps by the channel count: in stereo, channel 1
            // uses samples 1, 3, 5 and so on.
            kernel(fixed, channel[c], in + c, out + c, length, channels);
            flushEachBelow(kMemoryFloor, &channel[c].stage[0][0].z1, sizeof(ThreeEQChannel) / sizeof(float));
        }
        return ZAVI_OK;
    }
};

// Gives the stored slope, which may be ahead of the applied one until the next block. A value out
// of range writes nothing to out.
void slopeText(const void *unit, int, char *out)
{
    static constexpr const char *kTexts[kThreeEQSlopes] = {"12dB", "24dB", "48dB"};
    const int slope = static_cast<const ThreeEQ *>(unit)->slope;
    if (slope >= 0 && slope < kThreeEQSlopes)
    {
        std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s", kTexts[slope]);
    }
}

constexpr DSPParameter slopeParameter()
{
    DSPParameter p =
        intParameter("Slope", "dB/8ve",
                     "Crossover Slope.  0 = 12dB/Octave, 1 = 24dB/Octave, 2 = 48dB/Octave.  Default = 1 (24dB/Octave).",
                     0, 2, kSlope24dB, offsetof(ThreeEQ, slope));
    // The value is shown through slopeText as a name such as 24dB, so the number format is
    // dropped.
    p.format = nullptr;
    p.text = slopeText;
    return p;
}

// Each offset addresses one element of the stored arrays, so the band and crossover enum values
// decide which element a parameter sets. Reordering those enums moves the parameters with them.
constinit DSPParameterList<6> gParameters({
    floatParameter("Low Gain", "dB", "Low frequency gain in dB.  -80.0f to 10.0f.  Default = 0.", -80.0f, 10.0f, 0.0f,
                   offsetof(ThreeEQ, decibels) + kBandLow * sizeof(float)),
    floatParameter("Mid Gain", "dB", "Mid frequency gain in dB.  -80.0f to 10.0f.  Default = 0.", -80.0f, 10.0f, 0.0f,
                   offsetof(ThreeEQ, decibels) + kBandMid * sizeof(float)),
    floatParameter("High Gain", "dB", "High frequency gain in dB.  -80.0f to 10.0f.  Default = 0.", -80.0f, 10.0f, 0.0f,
                   offsetof(ThreeEQ, decibels) + kBandHigh * sizeof(float)),
    floatParameter("Low Crossover", "Hz", "Low-to-mid crossover frequency in Hz.  10.0 to 22000.0.  Default = 400.0.",
                   10.0f, 22000.0f, 400.0f, offsetof(ThreeEQ, crossover) + kCrossoverLow * sizeof(float)),
    floatParameter("High Crossover", "Hz",
                   "Mid-to-high crossover frequency in Hz.  10.0 to 22000.0.  Default = 4000.0.", 10.0f, 22000.0f,
                   4000.0f, offsetof(ThreeEQ, crossover) + kCrossoverHigh * sizeof(float)),
    slopeParameter(),
});

constinit EffectDescription<ThreeEQ> gDescription(
    {.name = "ZAVI 3-EQ", .type = ZAVI_DSP_TYPE_THREE_EQ, .version = 0x10100, .defaultShouldProcess = true},
    gParameters);
} // namespace

const DSPDescriptionEx *DSPThreeEQ::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
