// zavi_dsp_multiband_dynamics.cpp: "ZAVI Multiband Dynamics" splits the signal at two crossovers
// into three bands (A low, B mid, C high) and gives each band its own upward or downward
// compressor or expander, driven by a two-stage envelope of the band's power, per channel or
// linked, optionally from a sidechain. The crossovers are second-order sections with Q 0.5 in
// direct form II; the bands are recombined as A - B + C. Parameter changes after the first glide
// over one DSP block. Each band reports the RMS of the gain it applied in the last block.
#include "zavi_dsp_dynamics.h"
#include "zavi_dsp_filter.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ZAVI
{
namespace
{
// Envelopes, crossover memories and the per-frame buffers in run are fixed arrays of this size, so
// processing allocates nothing. process clamps the input's channel count to it before using that
// count as an index bound.
constexpr int kMaxChannels = ZAVI_DSP_MAX_CHANNELS;
constexpr int kBands = 3;
// Parameter indices are split into band and field by this stride. With the first band parameter at
// 4, index 12 gives band (12 - 4) / 8 = 1 and field 0, the mode of band B. addBand has to fill the
// fields in this order, and getData relies on the response being the last.
constexpr int kBandParameters = 8; // mode, gain, threshold, ratio, attack, release, make-up, response
constexpr int kFirstBandParameter = ZAVI_DSP_MULTIBAND_DYNAMICS_A_MODE;
// An upward compressor whose envelope is 0 raises 0 to a negative power, which is infinite. This
// cap turns that into a finite gain of 80 dB.
constexpr float kMaxGain = 10000.0f;
constexpr float kOutputLimit = 2.0f;
// Band A is absent below this lower crossover, band C above this upper one, band B when the two
// are closer than 1 Hz.
constexpr float kLowestCrossover = 21.0f;
// The frequency parameters run from 20 to 22000 Hz, so an outer band is switched off only within
// about the last hertz of its end of the range.
constexpr float kHighestCrossover = 21999.0f;

enum Band
{
    kBandA,
    kBandB,
    kBandC
};

// The ramped values of a band's processor.
enum Ramped
{
    // The order matters: entries before kAttackCoeff get an increment and are moved by advance,
    // the ones from kAttackCoeff on are not. A new value that should glide belongs above
    // kAttackCoeff.
    kPreGain,
    kMakeUp,
    kExponent,
    kThreshold,
    kInverseThreshold,
    kAttackCoeff,
    kReleaseCoeff,
    kRampedCount,
    kRampedSmoothly = kAttackCoeff // the coefficients switch at once
};

// The stored settings of one band, reached through the byte offsets that addBand puts in the
// parameter list. The response travels the other way: run and showUnity write it and getData hands
// it out.
struct BandParameters
{
    int mode = ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN;
    float gain = 0.0f;       // dB, applied to the detection signal only
    float threshold = -5.0f; // dB
    float ratio = 2.5f;
    float attack = 20.0f;   // ms
    float release = 100.0f; // ms
    float makeUp = 0.0f;    // dB
    ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE response = {};
};

// A band's settings as a host last stored them, each loaded whole (the response is the mixer's).
BandParameters loadBand(const BandParameters &stored)
{
    // The response keeps its default here because retarget does not read it. Working from this
    // local copy means that the values derived in one retarget all come from the same loads.
    BandParameters set;
    set.mode = loadRelaxed(stored.mode);
    set.gain = loadRelaxed(stored.gain);
    set.threshold = loadRelaxed(stored.threshold);
    set.ratio = loadRelaxed(stored.ratio);
    set.attack = loadRelaxed(stored.attack);
    set.release = loadRelaxed(stored.release);
    set.makeUp = loadRelaxed(stored.makeUp);
    return set;
}

// The values in force for one band, kept apart from the stored settings so that a host's change
// cannot reach the sample loop in mid-block. retarget sets the goals, advance moves one frame
// towards them, and settle lands on them when the block is done.
struct BandProcessor
{
    int mode = 0;
    float current[kRampedCount] = {};
    float target[kRampedCount] = {};
    float increment[kRampedCount] = {};
    // One envelope per channel. A linked run uses only entry 0, which is also channel 0's envelope
    // when the channels are detected separately.
    PowerEnvelope envelope[kMaxChannels];
    // The band's edit count when its settings were last taken over. 0 means none since creation or
    // reset, which makes the next take-over a jump instead of a glide.
    uint32_t appliedCount = 0;

    void retarget(const BandParameters &p, int32_t rate, uint32_t steps);

    // The gain for the second-stage envelope E: where the mode acts, (E / threshold)^exponent,
    // at most kMaxGain.
    float gainOf(float e) const
    {
        // Compress Up and Expand Down work below the threshold, Compress Down and Expand Up above
        // it. A disabled band, or an envelope exactly at the threshold, gets a gain of 1.
        bool acts = false;
        switch (mode)
        {
        case ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_UP:
        case ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_DOWN: acts = e < current[kThreshold]; break;
        case ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN:
        case ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_UP: acts = e > current[kThreshold]; break;
        default: break;
        }
        // With ratio 2.5 a compressor's exponent is -0.03, so an envelope at 4 times the threshold
        // gives 4^-0.03, about 0.96. The same exponent below the threshold gives a gain above 1,
        // which is Compress Up. If the inverse threshold is infinite the threshold is 0, and the
        // strict comparison keeps an envelope of 0 from being multiplied by infinity.
        return acts ? std::min(std::pow(e * current[kInverseThreshold], current[kExponent]), kMaxGain) : 1.0f;
    }

    // The envelope after one detection sample; the gain it gives.
    float detect(PowerEnvelope &e, float sample) const
    {
        const float scaled = current[kPreGain] * sample;
        const float power = scaled * scaled;
        // Attack means moving towards the side of the threshold where the mode acts. For Compress
        // Down and Expand Up that is a rising power, for the other modes a falling one, so the two
        // coefficients swap roles.
        const bool rises =
            mode == ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN || mode == ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_UP
                ? power > e.slow
                : power < e.slow;
        e.step(power, rises ? current[kAttackCoeff] : current[kReleaseCoeff]);
        return gainOf(e.slow);
    }

    // A disabled band skips its make-up gain as well, so together with the gain of 1 from gainOf
    // it passes its signal unscaled.
    float outputScale() const { return mode != ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_DISABLED ? current[kMakeUp] : 1.0f; }

    void advance()
    {
        for (int k = 0; k < kRampedSmoothly; k++)
        {
            current[k] += increment[k];
        }
    }

    // Landing on the targets removes the rounding left by many small additions and finishes a
    // glide whose block was shorter than its step count. Clearing the increments keeps later
    // blocks still until the next retarget.
    void settle()
    {
        std::copy(std::begin(target), std::end(target), current);
        std::fill(std::begin(increment), std::end(increment), 0.0f);
    }
};

// Turns one band's settings into targets. With steps at 0 they apply at once, otherwise they are
// reached after that many calls of advance. The caller sets mode itself afterwards, because it
// compares the old mode with the new one first.
void BandProcessor::retarget(const BandParameters &p, int32_t rate, uint32_t steps)
{
    (void)ZAVI_ASSERT(rate > 8000);
    const bool compresses = p.mode == ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_UP ||
                            p.mode == ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN;
    // Ratio 1 gives exponent 0, and so a gain of 1, in both forms. At ratio 50 a compressor
    // reaches -0.98 and an expander (1 - 50) / (50 - 51) = 49. The parameter's range of 1 to 50
    // keeps the expander's divisor between -50 and -1, never 0.
    target[kExponent] = compresses ? (1.0f - p.ratio) * 0.02f : (1.0f - p.ratio) / (p.ratio - 51.0f);
    target[kPreGain] = decibelsToGain(p.gain);
    target[kMakeUp] = decibelsToGain(p.makeUp);
    target[kThreshold] = decibelsToGain(p.threshold);
    target[kInverseThreshold] = 1.0f / target[kThreshold]; // infinite for a threshold of -80 dB
    target[kAttackCoeff] = envelopeCoefficient(p.attack, rate);
    target[kReleaseCoeff] = envelopeCoefficient(p.release, rate);
    // This return also protects the division by steps below.
    if (steps == 0)
    {
        settle();
        return;
    }
    for (int k = 0; k < kRampedSmoothly; k++)
    {
        // A glide from or to an infinite value would pass through NaN: switch it at once.
        const bool finite = std::isfinite(current[k]) && std::isfinite(target[k]);
        // A pre-gain going from 1 to 2 over a block of 1024 frames gets an increment of 1/1024. If
        // the settings are counted as changed but hold the same values, the increments come out as
        // 0.
        increment[k] = finite ? (target[k] - current[k]) / float(steps) : 0.0f;
        if (!finite)
        {
            current[k] = target[k];
        }
    }
    current[kAttackCoeff] = target[kAttackCoeff];
    current[kReleaseCoeff] = target[kReleaseCoeff];
}

// The memories of one crossover for one channel, for the input and the sidechain.
struct CrossoverMemory
{
    BiquadState lowPass, highPass;
};

// One crossover frequency: a low-pass and a high-pass whose coefficients are shared by all
// channels, while each channel's input and sidechain has its own memories. Mixing two signals in
// one memory would leak one into the other.
struct Crossover
{
    CrossoverMemory input[kMaxChannels];
    CrossoverMemory sidechain[kMaxChannels];
    Biquad lowPass, lowPassTarget, lowPassIncrement;
    Biquad highPass, highPassTarget, highPassIncrement;
    // splitSample and run decide from this value which bands exist. It changes at once in
    // retarget, so a band appears or vanishes immediately even while the coefficients still glide.
    float frequency = 0.0f; // as applied, before the filters' clamp
    uint32_t appliedCount = 0;

    void retarget(float f, int32_t rate, uint32_t steps);
    void advance()
    {
        lowPass += lowPassIncrement;
        highPass += highPassIncrement;
    }
    void settle()
    {
        lowPass = lowPassTarget;
        highPass = highPassTarget;
        lowPassIncrement = highPassIncrement = {};
    }
};

// The change per frame that leads from one set of coefficients to the other. steps must not be 0;
// Crossover::retarget returns before calling this in that case.
Biquad stepTowards(const Biquad &from, const Biquad &to, float steps)
{
    return {(to.b0 - from.b0) / steps, (to.b1 - from.b1) / steps, (to.b2 - from.b2) / steps, (to.a1 - from.a1) / steps,
            (to.a2 - from.a2) / steps};
}

void Crossover::retarget(float f, int32_t rate, uint32_t steps)
{
    frequency = f;
    // The second limit keeps the cutoff under the Nyquist frequency. At 44100 Hz a setting of
    // 22000 is filtered at 21609 Hz, at 48000 Hz it stays at 22000.
    const float fc = std::min(std::clamp(f, 20.0f, 22000.0f), float(rate) * 0.49f);
    const float w = kTwoPi * fc / float(rate);
    const float c = std::cos(w);
    const float s = std::sin(w);
    // Q 0.5 makes the usual alpha, sin(w) / (2Q), equal to sin(w), so the normalising divisor is 1
    // + s. Both filters share the feedback coefficients. At a quarter of the sample rate c = 0 and
    // s = 1, giving a low-pass of 0.25, 0.5, 0.25 with no feedback and unity gain at 0 Hz.
    const float k = 1.0f / (1.0f + s);
    lowPassTarget = {(1.0f - c) * k * 0.5f, (1.0f - c) * k, (1.0f - c) * k * 0.5f, -2.0f * c * k, (1.0f - s) * k};
    highPassTarget = {(1.0f + c) * k * 0.5f, -(1.0f + c) * k, (1.0f + c) * k * 0.5f, -2.0f * c * k, (1.0f - s) * k};
    if (steps == 0)
    {
        settle();
        return;
    }
    lowPassIncrement = stepTowards(lowPass, lowPassTarget, float(steps));
    highPassIncrement = stepTowards(highPass, highPassTarget, float(steps));
}

// The three band signals of one sample.
struct Split
{
    float band[kBands];
};

// The unit has two halves. Parameter callbacks and setData store settings and raise edit counts;
// process compares those counts with the applied ones at the start of a block, updates the
// processors and crossovers, and lets run work from these alone. Only the response goes back into
// the stored half.
struct MultibandDynamics
{
    // Parameters as set, each group with a count of its changes.
    float lowerFrequency = 400.0f;
    float upperFrequency = 4000.0f;
    bool linked = true;
    ZAVI_DSP_PARAMETER_SIDECHAIN sidechain = {};
    BandParameters band[kBands];
    uint32_t bandCount[kBands] = {};
    float frequencySet[2] = {}; // the frequencies of the last counted change
    uint32_t frequencyCount[2] = {};
    // Shared by the link switch and the sidechain switch, so both are taken over together at the
    // next block.
    uint32_t linkCount = 0;

    // The running state.
    BandProcessor processor[kBands];
    Crossover crossover[2]; // lower, upper
    bool linkedApplied = true;
    bool sidechainApplied = false;
    uint32_t linkAppliedCount = 0;
    // Set by the first silent query and consumed by the next processed block, which uses the
    // difference to let the envelopes fall for the time that was not run.
    uint64_t idleClock = 0; // node clock at which the unit went silent; 0 while active
    uint32_t tail = 0;      // frames still processed after the input went idle

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                        bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION op);
    ZAVI_RESULT setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length);
    ZAVI_RESULT getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length, char *valueText);

    ZAVI_RESULT query(ZAVI_DSP_STATE *state, uint32_t length, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle);
    void updateParameters(int32_t rate, uint32_t block, int channels);
    void showUnity(int channels);
    Split splitSample(float x, CrossoverMemory &lower, CrossoverMemory &upper) const;
    // The gain of each band and channel at one frame; detect: the frame's sidechain, or null
    // for detection on the input's own bands.
    void linkedGains(const Split *bands, int channels, const float *detect, int detectChannels, const bool *present,
                     float (*gain)[kMaxChannels]);
    void channelGains(const Split *bands, int channels, const float *detect, const bool *present,
                      float (*gain)[kMaxChannels]);
    void run(const float *in, float *out, const float *detect, int detectChannels, uint32_t length, int channels);
};

// Makes each band report a gain of 1 on every channel, so a reader does not keep seeing the last
// block's compression while nothing is processed.
void MultibandDynamics::showUnity(int channels)
{
    for (BandParameters &p : band)
    {
        storeRelaxed(p.response.numchannels, channels);
        for (float &g : p.response.gain)
        {
            storeRelaxed(g, 1.0f);
        }
    }
}

// No coefficients are computed here. The applied counts are still 0, so the first processed block
// takes the settings over without a glide, using the sample rate it asks for then.
ZAVI_RESULT MultibandDynamics::create(ZAVI_DSP_STATE *state)
{
    ZAVI_CHECK(applyEffectDefaults(state));
    showUnity(kMaxChannels);
    return ZAVI_OK;
}

// Clears the signal memories and keeps the stored settings. Zeroing the applied counts makes the
// next block load them again and jump to them, so no glide starts from values of before the reset.
ZAVI_RESULT MultibandDynamics::reset(ZAVI_DSP_STATE *)
{
    for (BandProcessor &p : processor)
    {
        std::fill(std::begin(p.envelope), std::end(p.envelope), PowerEnvelope{});
        p.appliedCount = 0;
        p.settle();
    }
    showUnity(kMaxChannels);
    for (Crossover &c : crossover)
    {
        std::fill(std::begin(c.input), std::end(c.input), CrossoverMemory{});
        std::fill(std::begin(c.sidechain), std::end(c.sidechain), CrossoverMemory{});
        c.appliedCount = 0;
    }
    // The envelopes are already cleared, so there is no idle time left to make up for.
    idleClock = 0;
    return ZAVI_OK;
}

void MultibandDynamics::updateParameters(int32_t rate, uint32_t block, int channels)
{
    for (int b = 0; b < kBands; b++)
    {
        storeRelaxed(band[b].response.numchannels, channels);
        BandProcessor &p = processor[b];
        // The count is read before the settings. An edit counted between the two reads shows up as
        // a new count at the next block and is applied again, instead of being missed.
        if (const uint32_t count = editCount(bandCount[b]); count != p.appliedCount)
        {
            const BandParameters set = loadBand(band[b]);
            // A mode cannot glide: it decides which side of the threshold acts and which exponent
            // formula holds. The other values therefore jump with it.
            const bool jump = p.appliedCount == 0 || p.mode != set.mode;
            p.retarget(set, rate, jump ? 0 : block);
            p.mode = set.mode;
            p.appliedCount = count;
        }
    }
    // The lower crossover sits at the smaller of the two frequencies, so a change of either moves it.
    const uint32_t upperCount = editCount(frequencyCount[1]);
    // Both counts only go up, so their sum changes with an edit of either frequency.
    const uint32_t counts[2] = {editCount(frequencyCount[0]) + upperCount, upperCount};
    const float lower = loadRelaxed(lowerFrequency);
    const float upper = loadRelaxed(upperFrequency);
    // With the lower frequency at 400 and the upper at 300, both crossovers sit at 300 and band B
    // disappears. The first is therefore never above the second, which the band tests rely on.
    const float frequencies[2] = {std::min(lower, upper), upper};
    for (int k = 0; k < 2; k++)
    {
        Crossover &c = crossover[k];
        if (counts[k] != c.appliedCount)
        {
            c.retarget(frequencies[k], rate, c.appliedCount == 0 ? 0 : block);
            c.appliedCount = counts[k];
        }
    }
    if (const uint32_t count = editCount(linkCount); count != linkAppliedCount)
    {
        linkedApplied = loadRelaxed(linked);
        sidechainApplied = loadRelaxed(sidechain.sidechainenable) != 0;
        linkAppliedCount = count;
    }
}

// The bands of one sample through one channel's crossover memories; an absent band carries 0 and
// the one band left of two absent carries the sample unfiltered.
Split MultibandDynamics::splitSample(float x, CrossoverMemory &lower, CrossoverMemory &upper) const
{
    const float f0 = crossover[0].frequency;
    const float f1 = crossover[1].frequency;
    // run repeats these three tests for its present flags, and the two places must agree: a band
    // taken as absent there gets a gain of 1 and its envelope is not stepped.
    const bool hasA = !(f0 < kLowestCrossover);
    const bool hasC = !(f1 > kHighestCrossover);
    const bool hasB = !(f1 - f0 < 1.0f);
    const Crossover &c0 = crossover[0];
    const Crossover &c1 = crossover[1];
    Split s = {};
    if (hasA && hasB && hasC)
    {
        s.band[kBandA] = lower.lowPass.run(c0.lowPass, x);
        // Band B goes through two filters in series, the lower crossover's high-pass and then the
        // upper one's low-pass. When an outer band is absent, one of the two drops out.
        s.band[kBandB] = upper.lowPass.run(c1.lowPass, lower.highPass.run(c0.highPass, x));
        s.band[kBandC] = upper.highPass.run(c1.highPass, x);
    }
    else if (hasB && hasC && !hasA)
    {
        s.band[kBandB] = upper.lowPass.run(c1.lowPass, x);
        s.band[kBandC] = upper.highPass.run(c1.highPass, x);
    }
    else if (hasA && hasC && !hasB)
    {
        s.band[kBandA] = lower.lowPass.run(c0.lowPass, x);
        s.band[kBandC] = upper.highPass.run(c1.highPass, x);
    }
    else if (hasA && hasB && !hasC)
    {
        s.band[kBandA] = lower.lowPass.run(c0.lowPass, x);
        s.band[kBandB] = lower.highPass.run(c0.highPass, x);
    }
    else
    {
        // At least one band is left here. A and C can be absent together only with the lower
        // crossover under 21 Hz and the upper above 21999 Hz, which leaves B the whole range.
        s.band[hasA ? kBandA : hasB ? kBandB : kBandC] = x;
    }
    return s;
}

// One detection value for all channels: the band summed over the channels, or the sidechain
// summed, split once and counted once per input channel.
void MultibandDynamics::linkedGains(const Split *bands, int channels, const float *detect, int detectChannels,
                                    const bool *present, float (*gain)[kMaxChannels])
{
    Split sum = {};
    if (detect)
    {
        float x = 0.0f;
        for (int ch = 0; ch < detectChannels; ch++)
        {
            // The detection value is a sum, not an average: two channels at 0.5 detect as 1.0,
            // which is four times the power of one.
            x += detect[ch];
        }
        const Split s = splitSample(x, crossover[0].sidechain[0], crossover[1].sidechain[0]);
        for (int b = 0; b < kBands; b++)
        {
            // Scaling by the input's channel count puts the sidechain on the level of a summed
            // input. A mono sidechain at 0.5 driving a stereo input detects as 1.0, like two input
            // channels at 0.5 each.
            sum.band[b] = s.band[b] * float(channels);
        }
    }
    else
    {
        for (int ch = 0; ch < channels; ch++)
        {
            for (int b = 0; b < kBands; b++)
            {
                sum.band[b] += bands[ch].band[b];
            }
        }
    }
    for (int b = 0; b < kBands; b++)
    {
        const float g = present[b] ? processor[b].detect(processor[b].envelope[0], sum.band[b]) : 1.0f;
        std::fill(gain[b], gain[b] + channels, g);
    }
}

// Each channel's own detection value: its bands, or its sidechain channel's.
void MultibandDynamics::channelGains(const Split *bands, int channels, const float *detect, const bool *present,
                                     float (*gain)[kMaxChannels])
{
    for (int ch = 0; ch < channels; ch++)
    {
        // The sidechain is indexed with the input's channel number, so this needs equal channel
        // counts. run makes sure of that by falling back to linked detection when they differ.
        const Split d =
            detect ? splitSample(detect[ch], crossover[0].sidechain[ch], crossover[1].sidechain[ch]) : bands[ch];
        for (int b = 0; b < kBands; b++)
        {
            gain[b][ch] = present[b] ? processor[b].detect(processor[b].envelope[ch], d.band[b]) : 1.0f;
        }
    }
}

// Handles one frame at a time: split all channels, find the gains, mix the bands, then advance the
// glides by one step. A frame is read completely before any of it is written, so input and output
// may be the same buffer.
void MultibandDynamics::run(const float *in, float *out, const float *detect, int detectChannels, uint32_t length,
                            int channels)
{
    const float f0 = crossover[0].frequency;
    const float f1 = crossover[1].frequency;
    const bool present[kBands] = {!(f0 < kLowestCrossover), !(f1 - f0 < 1.0f), !(f1 > kHighestCrossover)};
    // process passes the input itself as the detection signal when no sidechain is in use. The
    // bands already split from the input are then reused instead of being filtered a second time.
    const bool sidechained = detect != in;
    // A mono sidechain on a stereo input runs linked even with the link switch off, since its
    // channels cannot be paired with the input's.
    const bool linkedRun = linkedApplied || detectChannels != channels;
    float squares[kBands][kMaxChannels] = {};

    for (uint32_t i = 0; i < length; i++, in += channels, out += channels, detect += detectChannels)
    {
        Split bands[kMaxChannels];
        for (int ch = 0; ch < channels; ch++)
        {
            bands[ch] = splitSample(in[ch], crossover[0].input[ch], crossover[1].input[ch]);
        }
        float gain[kBands][kMaxChannels];
        if (linkedRun)
        {
            linkedGains(bands, channels, sidechained ? detect : nullptr, detectChannels, present, gain);
        }
        else
        {
            channelGains(bands, channels, sidechained ? detect : nullptr, present, gain);
        }
        for (int ch = 0; ch < channels; ch++)
        {
            float y = 0.0f;
            for (int b = 0; b < kBands; b++)
            {
                const float v = bands[ch].band[b] * gain[b][ch] * processor[b].outputScale();
                // At their crossover frequency the low-pass gives -0.5j and the high-pass +0.5j.
                // With only A and B present, adding them would cancel that frequency, while
                // subtracting gives a magnitude of 1.
                y += b == kBandB ? -v : v; // band B comes out of the crossovers inverted
                // Only the detected gain is metered, without the make-up gain. Absent and disabled
                // bands add 1 per frame and so report 1.
                squares[b][ch] += gain[b][ch] * gain[b][ch];
            }
            out[ch] = std::clamp(y, -kOutputLimit, kOutputLimit);
        }
        for (BandProcessor &p : processor)
        {
            p.advance();
        }
        crossover[0].advance();
        crossover[1].advance();
    }

    for (int b = 0; b < kBands; b++)
    {
        for (int ch = 0; ch < channels; ch++)
        {
            // A gain of 1 for half of the block and 0.5 for the other half reports sqrt((1 + 0.25)
            // / 2), about 0.79. process has already refused a length of 0, which would divide by
            // zero here.
            storeRelaxed(band[b].response.gain[ch], std::sqrt(squares[b][ch] / float(length)));
        }
        storeRelaxed(band[b].response.numchannels, channels);
    }
}

// Decides whether the coming block has to be processed, and keeps the idle bookkeeping. The answer
// is silence when the input is idle and the tail is used up, and a pass-through request when every
// band is disabled.
ZAVI_RESULT MultibandDynamics::query(ZAVI_DSP_STATE *state, uint32_t length, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle)
{
    if (inputsIdle)
    {
        if (tail == 0)
        {
            // Only the first silent query takes the time. Later ones must leave it alone, or the
            // idle period would look shorter than it was.
            if (!idleClock)
            {
                unsigned long long now = 0;
                ZAVI_CHECK(state->functions->getclock(state, &now, nullptr, nullptr));
                idleClock = now;
            }
            showUnity(out && out->bufferchannels ? out->bufferchannels[0] : kMaxChannels);
            return ZAVI_ERR_DSP_SILENCE;
        }
        tail -= std::min(tail, length);
    }
    else
    {
        // Refilled on each active query, so after the input falls idle one more full block is
        // processed before silence is reported.
        tail = effectBlockSize(state);
    }
    for (const BandParameters &p : band)
    {
        if (loadRelaxed(p.mode) != ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_DISABLED)
        {
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_DSP_DONTPROCESS;
}

ZAVI_RESULT MultibandDynamics::process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in,
                                       ZAVI_DSP_BUFFER_SET *out, bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        return query(state, length, out, inputsIdle);
    }
    if (!ZAVI_ASSERT(length > 0) || !ZAVI_ASSERT(in && in->numbuffers >= 1 && in->buffers && in->bufferchannels) ||
        !ZAVI_ASSERT(out && out->numbuffers >= 1 && out->buffers) || !ZAVI_ASSERT(in->buffers[0] && out->buffers[0]))
    {
        return ZAVI_OK;
    }
    const int channels = std::min(in->bufferchannels[0], kMaxChannels);
    if (!ZAVI_ASSERT(channels > 0))
    {
        return ZAVI_OK;
    }
    int32_t rate = 0;
    unsigned int block = 0;
    ZAVI_CHECK(state->functions->getsamplerate(state, &rate));
    ZAVI_CHECK(state->functions->getblocksize(state, &block));
    // This has to come before the idle decay and run: it may switch the release coefficient used
    // by the decay, and it decides whether the sidechain is read below.
    updateParameters(rate, block, channels);

    const float *source = in->buffers[0];
    const float *detect = source;
    int detectChannels = channels;
    // The switch alone is not enough: without sidechain data or channels, detection stays on the
    // input.
    if (sidechainApplied && state->sidechaindata && state->sidechainchannels > 0)
    {
        detect = state->sidechaindata;
        detectChannels = state->sidechainchannels;
    }

    if (idleClock)
    {
        unsigned long long now = 0;
        ZAVI_CHECK(state->functions->getclock(state, &now, nullptr, nullptr));
        // Idle blocks never reach run, so the envelopes stood still. Here they catch up in one
        // step for the frames that passed, on all channels and with the release coefficient now in
        // force.
        const float frames = float(now - idleClock);
        for (BandProcessor &p : processor)
        {
            for (PowerEnvelope &e : p.envelope)
            {
                e.decay(frames, p.current[kReleaseCoeff]);
            }
        }
        idleClock = 0;
    }

    for (BandProcessor &p : processor)
    {
        for (PowerEnvelope &e : p.envelope)
        {
            // Done once per block, before run, so that the sample loop carries no such test. The
            // crossover memories below are covered only for the channels in use.
            e.flushTiny();
        }
    }
    for (Crossover &c : crossover)
    {
        for (int ch = 0; ch < channels; ch++)
        {
            c.input[ch].lowPass.flushTiny();
            c.input[ch].highPass.flushTiny();
            c.sidechain[ch].lowPass.flushTiny();
            c.sidechain[ch].highPass.flushTiny();
        }
    }
    run(source, out->buffers[0], detect, detectChannels, length, channels);
    for (BandProcessor &p : processor)
    {
        // run has made one step per frame. Settling here leaves each value exactly on its target,
        // so the next glide starts from there.
        p.settle();
    }
    crossover[0].settle();
    crossover[1].settle();
    return ZAVI_OK;
}

// The sidechain switch: a record shorter than its enable word is refused and changes nothing. The
// responses are the unit's results and are not written by a set.
ZAVI_RESULT MultibandDynamics::setData(ZAVI_DSP_STATE *, int index, void *data, unsigned int length)
{
    // Any other index is accepted without effect.
    if (index != ZAVI_DSP_MULTIBAND_DYNAMICS_SIDECHAIN || !data)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(setSidechainSwitch(&sidechain, data, length));
    countEdit(linkCount);
    return ZAVI_OK;
}

// Hands out pointers to the unit's own records, not copies, so their contents can change with
// later blocks or sets. Each output pointer may be null and is then skipped.
ZAVI_RESULT MultibandDynamics::getData(ZAVI_DSP_STATE *, int index, void **data, unsigned int *length, char *valueText)
{
    void *record = nullptr;
    unsigned int size = 0;
    const char *text = "";
    if (index == ZAVI_DSP_MULTIBAND_DYNAMICS_SIDECHAIN)
    {
        record = &sidechain;
        size = sizeof(sidechain);
        text = sidechain.sidechainenable ? "true" : "false";
    }
    else if (index >= kFirstBandParameter && (index - kFirstBandParameter) % kBandParameters == kBandParameters - 1)
    {
        static const char *const kNames[kBands] = {"response low", "response mid", "response high"};
        const int b = (index - kFirstBandParameter) / kBandParameters;
        record = &band[b].response;
        size = sizeof(band[b].response);
        text = kNames[b];
    }
    else
    {
        return ZAVI_ERR_BAD_PARAMETER;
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
        std::snprintf(valueText, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s", text);
    }
    return ZAVI_OK;
}

// ---- Parameters ----

int bandOf(int index) { return (index - kFirstBandParameter) / kBandParameters; }

ZAVI_RESULT bandChanged(ZAVI_DSP_STATE *state, int index)
{
    // One count serves the whole band, so changing any of its settings makes the next block take
    // over all of them.
    countEdit(effectUnit<MultibandDynamics>(state)->bandCount[bandOf(index)]);
    return ZAVI_OK;
}

// A frequency counts as changed only when it differs from the last counted one.
ZAVI_RESULT frequencyChanged(ZAVI_DSP_STATE *state, int index)
{
    MultibandDynamics *unit = effectUnit<MultibandDynamics>(state);
    const float value = index == 0 ? unit->lowerFrequency : unit->upperFrequency;
    // Setting the same frequency again does not start a new take-over. The test for 0 makes the
    // very first set count in any case, because a count of 0 stands for nothing set yet.
    if (value != unit->frequencySet[index] || unit->frequencyCount[index] == 0)
    {
        unit->frequencySet[index] = value;
        countEdit(unit->frequencyCount[index]);
    }
    return ZAVI_OK;
}

ZAVI_RESULT linkChanged(ZAVI_DSP_STATE *state, int)
{
    countEdit(effectUnit<MultibandDynamics>(state)->linkCount);
    return ZAVI_OK;
}

// Prints the link switch or a band's mode as a plain number instead of its label. It is attached
// only to those entries; for another index of a band it would still print the mode.
void numberText(const void *unit, int index, char *out)
{
    const MultibandDynamics *u = static_cast<const MultibandDynamics *>(unit);
    const int value = index == ZAVI_DSP_MULTIBAND_DYNAMICS_LINKED ? int(u->linked) : u->band[bandOf(index)].mode;
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%d", value);
}

const char *const kLinkedNames[] = {"Disabled", "Enabled"};
// Indexed by the mode number, so the order has to follow the values 0 to 4. The default of 2 in
// addBand is Compress Down.
const char *const kModeNames[] = {"Disabled", "Compress Up", "Compress Down", "Expand Up", "Expand Down"};

constexpr uint32_t bandOffset(int b)
{
    // The offset from the start of the unit to one band's settings. Adding a field's offset within
    // BandParameters gives the place that a parameter entry refers to.
    return uint32_t(offsetof(MultibandDynamics, band) + sizeof(BandParameters) * b);
}

// The eight parameters of band b, its names prefixed "A) ", "B) " or "C) ".
struct BandNames
{
    char names[kBandParameters][16];
};

constexpr BandNames makeBandNames(char letter)
{
    constexpr const char *kStems[kBandParameters] = {"Mode",   "Gain",    "Threshold",    "Ratio",
                                                     "Attack", "Release", "Gain make-up", "Response"};
    BandNames n{};
    for (int k = 0; k < kBandParameters; k++)
    {
        n.names[k][0] = letter;
        n.names[k][1] = ')';
        n.names[k][2] = ' ';
        // The last character stays 0 from the initialisation and ends the string. The longest
        // name, "A) Gain make-up", has 15 characters and just fits; a longer stem would be cut.
        for (int i = 0; kStems[k][i] && i + 3 < 15; i++)
        {
            n.names[k][i + 3] = kStems[k][i];
        }
    }
    return n;
}

constexpr BandNames kBandNames[kBands] = {makeBandNames('A'), makeBandNames('B'), makeBandNames('C')};

// Fills eight consecutive entries in the order that kBandParameters, the name stems and the index
// arithmetic expect. Each stored setting reports its changes through bandChanged; the response is
// a result and has no callback.
constexpr void addBand(DSPParameter *out, int b)
{
    const BandNames &names = kBandNames[b];
    const uint32_t base = bandOffset(b);
    out[0] = intParameter(names.names[0], "", "Dynamic compression or expansion mode.", 0, 4, 2,
                          base + offsetof(BandParameters, mode), kModeNames, "%d", bandChanged);
    out[0].text = numberText;
    out[1] = floatParameter(names.names[1], "dB", "Pre-gain to apply to frequency band.", -30, 30, 0,
                            base + offsetof(BandParameters, gain), "%.02f", bandChanged);
    out[2] = floatParameter(names.names[2], "dB", "Decibel level at which compression/expansion will be applied.", -80,
                            0, -5, base + offsetof(BandParameters, threshold), "%.02f", bandChanged);
    out[3] = floatParameter(names.names[3], ":1", "Ratio that levels above threshold will be attenuated by.", 1, 50,
                            2.5f, base + offsetof(BandParameters, ratio), "%.02f", bandChanged);
    out[4] = floatParameter(names.names[4], "ms", "Attack time of the gain envelope.", 0.1f, 1000, 20,
                            base + offsetof(BandParameters, attack), "%.02f", bandChanged);
    out[5] = floatParameter(names.names[5], "ms", "Release time of the gain envelope.", 10, 5000, 100,
                            base + offsetof(BandParameters, release), "%.02f", bandChanged);
    out[6] = floatParameter(names.names[6], "dB", "Post-gain to apply after filtering.", -30, 30, 0,
                            base + offsetof(BandParameters, makeUp), "%.02f", bandChanged);
    out[7] = dataParameter(names.names[7], "", "The per-channel dynamic response of this band.",
                           ZAVI_DSP_PARAMETER_DATA_TYPE_DYNAMIC_RESPONSE, base + offsetof(BandParameters, response),
                           sizeof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE));
}

struct ParameterEntries
{
    DSPParameter entries[kFirstBandParameter + kBands * kBandParameters];
};

constexpr ParameterEntries makeParameters()
{
    // The first four entries belong to the whole unit, then each band takes eight: 4 + 3 * 8 = 28,
    // the size of the list below. frequencyChanged uses the first two indices directly as 0 for
    // lower and 1 for upper.
    ParameterEntries p{};
    p.entries[0] = floatParameter("Lower Frequency", "Hz", "Crossover frequency between bands.", 20, 22000, 400,
                                  offsetof(MultibandDynamics, lowerFrequency), "%.02f", frequencyChanged);
    p.entries[1] = floatParameter("Upper Frequency", "Hz", "Crossover frequency between bands.", 20, 22000, 4000,
                                  offsetof(MultibandDynamics, upperFrequency), "%.02f", frequencyChanged);
    p.entries[2] = boolParameter("Linked", "", "Whether to apply gain envelope per-channel, or linked to all channels.",
                                 true, offsetof(MultibandDynamics, linked), kLinkedNames, linkChanged);
    p.entries[2].text = numberText;
    p.entries[3] = dataParameter("Sidechain", "", "Whether to use an external signal to trigger the gain envelope.",
                                 ZAVI_DSP_PARAMETER_DATA_TYPE_SIDECHAIN, offsetof(MultibandDynamics, sidechain),
                                 sizeof(ZAVI_DSP_PARAMETER_SIDECHAIN));
    for (int b = 0; b < kBands; b++)
    {
        addBand(p.entries + kFirstBandParameter + b * kBandParameters, b);
    }
    return p;
}

constinit DSPParameterList<28> gParameters(makeParameters().entries);

constinit EffectDescription<MultibandDynamics>
    gDescription({.name = "ZAVI Multiband Dynamics", .type = ZAVI_DSP_TYPE_MULTIBAND_DYNAMICS, .version = 0x10000},
                 gParameters);
} // namespace

const DSPDescriptionEx *ZAVI_MultibandDynamics_GetDescription() { return gDescription.get(); }

} // namespace ZAVI
