// zavi_dsp_multiband_eq.cpp: the multiband EQ, five bands A to E run one after another on the same
// signal, each one of fifteen filter types with a frequency, a Q and a gain. A change of frequency,
// Q or gain glides the band's coefficients linearly across the next block; a change of type jumps.
#include "zavi_dsp_multiband_eq.h"

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_simd.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
// ---- Kernels ----

namespace
{
// Runs a cascade of Sections identical second-order filters over interleaved frames. The five
// coefficients are b0, b1, b2, a1, a2, already divided by a0, and frame n uses current + n * step.
// Each channel owns kMultibandEQMemory floats in memory, two per section, so that constant must be
// at least 2 * Sections. Source and destination may be the same buffer, because each sample is
// read before its own place is written.
template <int Sections>
void biquadsGeneric(const float *source, float *destination, uint32_t length, const float *current, const float *step,
                    float *memory, int channels)
{
    float c[kMultibandEQCoefficients];
    std::memcpy(c, current, sizeof(c));
    for (uint32_t n = 0; n < length; n++)
    {
        for (int ch = 0; ch < channels; ch++)
        {
            float *z = memory + ch * kMultibandEQMemory;
            float x = source[size_t(n) * size_t(channels) + size_t(ch)];
            for (int s = 0; s < Sections; s++, z += 2)
            {
                const float y = c[0] * x + z[0];
                // Both updates belong to one transposed direct form II step. z[0] must be written
                // first, since it takes the old z[1], which the next statement overwrites.
                z[0] = c[1] * x - c[3] * y + z[1];
                z[1] = c[2] * x - c[4] * y;
                // The output of one section is the input of the next, so the slopes of the
                // sections add up.
                x = y;
            }
            destination[size_t(n) * size_t(channels) + size_t(ch)] = x;
        }
        // The glide advances once a frame, after all channels have used the same coefficients.
        // Moving it into the channel loop would give each channel a different filter.
        for (int k = 0; k < kMultibandEQCoefficients; k++)
        {
            c[k] += step[k];
        }
    }
}

// The filter memory of `lanes` channels from the first one's, a channel a lane; the lanes
// beyond start from zero.
template <int Sections> void gatherMemory(const float *memory, int lanes, Float4 *z1, Float4 *z2)
{
    alignas(16) float lane[4] = {};
    auto gather = [&](int offset) {
        // Lane j reads from channel j's own stretch of memory. Lanes without a channel must not
        // read at all, as their address would lie past the last channel of the array.
        for (int j = 0; j < 4; j++)
        {
            lane[j] = j < lanes ? memory[j * kMultibandEQMemory + offset] : 0.0f;
        }
        return Float4::loadAligned(lane);
    };
    for (int s = 0; s < Sections; s++)
    {
        z1[s] = gather(2 * s);
        z2[s] = gather(2 * s + 1);
    }
}

// The reverse of gatherMemory: even offsets hold a section's z1 and odd ones its z2, the same
// layout as in the generic kernel, so either kernel can continue from memory the other left.
template <int Sections> void scatterMemory(const Float4 *z1, const Float4 *z2, int lanes, float *memory)
{
    alignas(16) float lane[4];
    for (int s = 0; s < Sections; s++)
    {
        for (int offset : {2 * s, 2 * s + 1})
        {
            (offset & 1 ? z2[s] : z1[s]).storeAligned(lane);
            // Only lanes that stand for a channel are written back. With 6 channels the second
            // group has 2 lanes, and storing 4 would run past the memory of channel 5.
            for (int j = 0; j < lanes; j++)
            {
                memory[j * kMultibandEQMemory + offset] = lane[j];
            }
        }
    }
}

// Four channels a pass, one a lane; a last group of one to three channels fills only its lanes.
// The coefficients start again from the current ones for each group, so that every channel sees
// the same glide as in the generic kernel.
template <int Sections>
void biquadsVector(const float *source, float *destination, uint32_t length, const float *current, const float *step,
                   float *memory, int channels)
{
    // A single channel would fill one lane in four, so the scalar kernel does the work.
    if (channels == 1)
    {
        biquadsGeneric<Sections>(source, destination, length, current, step, memory, channels);
        return;
    }
    // With all five steps at zero the coefficients stay constant, and the loop can skip reloading
    // the five vectors on each frame without changing the result.
    const bool gliding = step[0] != 0.0f || step[1] != 0.0f || step[2] != 0.0f || step[3] != 0.0f || step[4] != 0.0f;
    const size_t stride = size_t(channels);
    // Each group runs through the whole block before the next one starts. That also works in
    // place, because a group writes only its own channels and leaves the input of later groups
    // untouched.
    for (int first = 0; first < channels; first += 4)
    {
        // With 6 channels the groups start at 0 and 4 and have 4 and 2 lanes.
        const int lanes = std::min(4, channels - first);
        alignas(16) float lane[4] = {};
        Float4 z1[Sections], z2[Sections];
        gatherMemory<Sections>(memory + first * kMultibandEQMemory, lanes, z1, z2);
        float c[kMultibandEQCoefficients];
        std::memcpy(c, current, sizeof(c));
        Float4 b0 = Float4::splat(c[0]), b1 = Float4::splat(c[1]), b2 = Float4::splat(c[2]);
        Float4 a1 = Float4::splat(c[3]), a2 = Float4::splat(c[4]);
        for (uint32_t n = 0; n < length; n++)
        {
            const float *in = source + n * stride + size_t(first);
            float *out = destination + n * stride + size_t(first);
            Float4 x;
            if (lanes == 4)
            {
                x = Float4::load(in);
            }
            else
            {
                // A four-wide load here would read beyond the frame, and on the last frame beyond
                // the buffer. The spare lanes get zero, and as their memory also starts at zero
                // they stay silent.
                for (int j = 0; j < 4; j++)
                {
                    lane[j] = j < lanes ? in[j] : 0.0f;
                }
                x = Float4::loadAligned(lane);
            }
            for (int s = 0; s < Sections; s++)
            {
                const Float4 y = b0 * x + z1[s];
                z1[s] = b1 * x - a1 * y + z2[s];
                z2[s] = b2 * x - a2 * y;
                x = y;
            }
            if (lanes == 4)
            {
                x.store(out);
            }
            else
            {
                // Only the group's own channels may reach the output. With 3 channels, a four-wide
                // store would overwrite channel 0 of the next frame, which is still unread input
                // when the band runs in place.
                x.storeAligned(lane);
                std::memcpy(out, lane, size_t(lanes) * sizeof(float));
            }
            if (gliding)
            {
                for (int k = 0; k < kMultibandEQCoefficients; k++)
                {
                    c[k] += step[k];
                }
                b0 = Float4::splat(c[0]);
                b1 = Float4::splat(c[1]);
                b2 = Float4::splat(c[2]);
                a1 = Float4::splat(c[3]);
                a2 = Float4::splat(c[4]);
            }
        }
        scatterMemory<Sections>(z1, z2, lanes, memory + first * kMultibandEQMemory);
    }
}

// First-order filter that uses one float of each channel's memory and ignores b2 and a2. The
// low-pass from onePoleSection has b1 = 0, so the template flag drops that product at compile
// time. The parameters match the biquad kernels, so process can call either through the same
// pointer type.
template <bool Highpass>
void onePole(const float *source, float *destination, uint32_t length, const float *current, const float *step,
             float *memory, int channels)
{
    float c[kMultibandEQCoefficients];
    std::memcpy(c, current, sizeof(c));
    for (uint32_t n = 0; n < length; n++)
    {
        for (int ch = 0; ch < channels; ch++)
        {
            float &z = memory[ch * kMultibandEQMemory];
            const size_t i = size_t(n) * size_t(channels) + size_t(ch);
            const float x = source[i];
            const float y = c[0] * x + z;
            z = (Highpass ? c[1] * x : 0.0f) - c[3] * y;
            destination[i] = y;
        }
        for (int k = 0; k < kMultibandEQCoefficients; k++)
        {
            c[k] += step[k];
        }
    }
}

// The choice between the two tables depends on the processor the program runs on, so it is made at
// run time.
const MultibandEQKernel *selectMultibandEQKernels()
{
    return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD) ? kMultibandEQKernelsVector : kMultibandEQKernelsGeneric;
}
} // namespace

// The order of one, two and four sections must agree with kOneSection, kTwoSections and
// kFourSections, by which kernelOf indexes the table. The vector table below follows the same
// order.
const MultibandEQKernel kMultibandEQKernelsGeneric[kSectionCounts] = {biquadsGeneric<1>, biquadsGeneric<2>,
                                                                      biquadsGeneric<4>};
const MultibandEQKernel kMultibandEQKernelsVector[kSectionCounts] = {biquadsVector<1>, biquadsVector<2>,
                                                                     biquadsVector<4>};
// Set once during static initialisation. The tables hold only function addresses, which are
// constants, so they are ready before this call takes one of them.
const MultibandEQKernel *const gMultibandEQKernels = selectMultibandEQKernels();

// A plain function around the template, with the signature of a kernel. The one-pole filters have
// no vector form and bypass the tables.
void multibandEQOnePoleLowpass(const float *source, float *destination, uint32_t length, const float *current,
                               const float *step, float *memory, int channels)
{
    onePole<false>(source, destination, length, current, step, memory, channels);
}

void multibandEQOnePoleHighpass(const float *source, float *destination, uint32_t length, const float *current,
                                const float *step, float *memory, int channels)
{
    onePole<true>(source, destination, length, current, step, memory, channels);
}

// ---- The unit ----

namespace
{
constexpr int kBands = 5;
constexpr int kParametersPerBand = 4;
// The order is the position of a parameter within its band. Parameter index 13 is band 13 / 4 = 3,
// the fourth, and position 13 % 4 = 1, its frequency.
enum BandParameter
{
    kFilter,
    kFrequency,
    kQ,
    kGain
};
enum FilterType
{
    kDisabled = ZAVI_DSP_MULTIBAND_EQ_FILTER_DISABLED,
    kLowpass12 = ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB,
    kLowpass24 = ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_24DB,
    kLowpass48 = ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_48DB,
    kHighpass12 = ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_12DB,
    kHighpass24 = ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_24DB,
    kHighpass48 = ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_48DB,
    kLowShelf = ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWSHELF,
    kHighShelf = ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHSHELF,
    kPeaking = ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING,
    kBandpass = ZAVI_DSP_MULTIBAND_EQ_FILTER_BANDPASS,
    kNotch = ZAVI_DSP_MULTIBAND_EQ_FILTER_NOTCH,
    kAllpass = ZAVI_DSP_MULTIBAND_EQ_FILTER_ALLPASS,
    kLowpass6 = ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_6DB,
    kHighpass6 = ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_6DB,
    // One past the last type. It sizes kTypeNames and gives the upper limit of the filter
    // parameter, so a new type has to come before it.
    kFilterTypes
};

// A band's section before its normalisation by a0; the defaults pass the signal unchanged.
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
};

// The low-pass, high-pass, band-pass, notch and all-pass sections share their poles; they differ
// in their zeros.
Section resonantSection(int type, float c, float alpha)
{
    // In each case c is the cosine of the band's angular frequency, and alpha sets the bandwidth:
    // a larger Q gives a smaller alpha and poles closer to the unit circle.
    Section f;
    f.a0 = 1.0f + alpha;
    f.a1 = -2.0f * c;
    f.a2 = 1.0f - alpha;
    switch (type)
    {
    case kLowpass12:
    case kLowpass24:
    case kLowpass48:
        // The numerator adds up to 2 * (1 - c), and so does the denominator, so the gain at 0 Hz
        // is exactly 1 for any Q.
        f.b0 = f.b2 = (1.0f - c) * 0.5f;
        f.b1 = 1.0f - c;
        break;
    case kHighpass12:
    case kHighpass24:
    case kHighpass48:
        // Here the gain is 1 at half the sample rate, and the numerator adds up to zero, which
        // blocks 0 Hz.
        f.b0 = f.b2 = (1.0f + c) * 0.5f;
        f.b1 = -(1.0f + c);
        break;
    case kBandpass:
        // b1 keeps its default of 0. At the centre frequency the gain is 1 whatever the Q, which
        // changes only the width.
        f.b0 = alpha;
        f.b2 = -alpha;
        break;
    case kNotch:
        // The zeros lie on the unit circle at the band's frequency, which is removed completely,
        // while 0 Hz and half the rate pass with gain 1.
        f.b0 = f.b2 = 1.0f;
        f.b1 = -2.0f * c;
        break;
    default: // kAllpass
        // The numerator is the denominator in reverse order, so the level stays the same at every
        // frequency and only the phase changes.
        f.b0 = 1.0f - alpha;
        f.b1 = -2.0f * c;
        f.b2 = 1.0f + alpha;
        break;
    }
    return f;
}

// A shelf of amplitude A; k is sqrt(2A) sin w.
Section shelfSection(bool high, float A, float c, float k)
{
    Section f;
    if (!high)
    {
        // At 0 Hz the numerator adds up to 4 * A * A * (1 - c) and the denominator to 4 * (1 - c),
        // so the shelf's gain is A squared. With A = 1 both sides are equal and the signal passes
        // unchanged.
        f.b0 = A * ((A + 1.0f) - (A - 1.0f) * c + k);
        f.b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
        f.b2 = A * ((A + 1.0f) - (A - 1.0f) * c - k);
        f.a0 = (A + 1.0f) + (A - 1.0f) * c + k;
        f.a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
        f.a2 = (A + 1.0f) + (A - 1.0f) * c - k;
        return f;
    }
    // The mirror image of the low shelf, with the signs of the c terms turned, so that the gain of
    // A squared is reached at half the sample rate and 0 Hz keeps gain 1.
    f.b0 = A * ((A + 1.0f) + (A - 1.0f) * c + k);
    f.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
    f.b2 = A * ((A + 1.0f) + (A - 1.0f) * c - k);
    f.a0 = (A + 1.0f) - (A - 1.0f) * c + k;
    f.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
    f.a2 = (A + 1.0f) - (A - 1.0f) * c - k;
    return f;
}

// The gain at the centre is alpha * A over alpha / A, which is A squared, and it falls back to 1
// towards 0 Hz and half the rate. A must be above zero, which the power in designBand ensures.
Section peakingSection(float A, float c, float alpha)
{
    Section f;
    f.b0 = 1.0f + alpha * A;
    f.b1 = -2.0f * c;
    f.b2 = 1.0f - alpha * A;
    f.a0 = 1.0f + alpha / A;
    f.a1 = -2.0f * c;
    f.a2 = 1.0f - alpha / A;
    return f;
}

// The 6 dB slopes are one-pole filters at the angular frequency w.
Section onePoleSection(bool high, float w)
{
    Section f;
    if (!high)
    {
        // The pole sits at e, and b0 = 1 - e brings the gain at 0 Hz to 1. b1 must stay 0 here, as
        // the low-pass kernel does not read it.
        const float e = std::exp(-w);
        f.b0 = 1.0f - e;
        f.a1 = -e;
        return f;
    }
    // b0 and b1 cancel at 0 Hz, and the gain at half the sample rate is 1.
    f.b0 = 1.0f / (w + 1.0f);
    f.b1 = -1.0f / (w + 1.0f);
    f.a1 = (w - 1.0f) / (w + 1.0f);
    return f;
}

// Target coefficients b0, b1, b2, a1, a2 of a band. The frequency acts within 0.0005 and 0.475
// times the rate; the shelves have a fixed slope and ignore Q.
void designBand(int type, int rate, float frequency, float q, float gain, float *out)
{
    // v is the frequency as a fraction of half the sample rate. At 48000 Hz, 20 Hz gives 0.00083
    // and is raised to 0.001, which is 24 Hz; at 44100 Hz, 22000 Hz gives 0.998 and is lowered to
    // 0.95, about 20948 Hz. The limits keep sin w above zero, and with it alpha.
    float v = (2.0f / float(rate)) * frequency;
    v = v < 0.001f ? 0.001f : std::min(v, 0.95f);
    const float w = v * kPi;
    const float s = std::sin(w);
    const float c = std::cos(w);
    // Cascaded sections multiply their gains, and a low-pass or high-pass section has gain Q at
    // its cutoff. The root makes the whole cascade come out at q: for 0.707, two sections get
    // 0.841 each and four get 0.917 each.
    const float qs = (type == kLowpass24 || type == kHighpass24)   ? std::sqrt(q)
                     : (type == kLowpass48 || type == kHighpass48) ? std::sqrt(std::sqrt(q))
                                                                   : q;
    const float alpha = (0.5f / qs) * s;
    // The exponent is gain / 40, not gain / 20, because the shelves and the peak reach A squared.
    // A gain of 6 dB gives A = 1.413 and a level of about 1.995.
    const float A = std::pow(10.0f, gain * 0.025f);
    const float k = std::sqrt(A + A) * s;
    Section f;
    switch (type)
    {
    case kLowpass12:
    case kLowpass24:
    case kLowpass48:
    case kHighpass12:
    case kHighpass24:
    case kHighpass48:
    case kBandpass:
    case kNotch:
    case kAllpass: f = resonantSection(type, c, alpha); break;
    case kLowShelf:
    case kHighShelf: f = shelfSection(type == kHighShelf, A, c, k); break;
    case kPeaking: f = peakingSection(A, c, alpha); break;
    case kLowpass6:
    case kHighpass6: f = onePoleSection(type == kHighpass6, w); break;
    // A disabled band gets the default section, which passes the signal unchanged.
    default: break;
    }
    // Dividing by a0 spares the kernels that division on each sample. For a low-pass at a quarter
    // of the rate with q = 0.5, c is 0 and alpha 1, so a0 = 2 and b0, b1, b2 become 0.25, 0.5,
    // 0.25. a1 and a2 keep their sign, as the kernels subtract them.
    const float n = 1.0f / f.a0;
    out[0] = f.b0 * n;
    out[1] = f.b1 * n;
    out[2] = f.b2 * n;
    out[3] = f.a1 * n;
    out[4] = f.a2 * n;
}

// The section count chosen here must fit the root of q taken in designBand for the same type. A
// disabled band also gets a valid pointer, though process does not call it.
MultibandEQKernel kernelOf(int type)
{
    switch (type)
    {
    case kLowpass48:
    case kHighpass48: return gMultibandEQKernels[kFourSections];
    case kLowpass24:
    case kHighpass24: return gMultibandEQKernels[kTwoSections];
    case kLowpass6: return multibandEQOnePoleLowpass;
    case kHighpass6: return multibandEQOnePoleHighpass;
    default: return gMultibandEQKernels[kOneSection];
    }
}

// A band's settings as the setters store them; every set raises the change count.
struct BandSettings
{
    int type = kDisabled;
    float frequency = 0.0f, q = 0.0f, gain = 0.0f;
    uint32_t changes = 0; // the host's edits of the band (countEdit)
};

// A band as it runs.
struct BandFilter
{
    MultibandEQKernel kernel = nullptr;
    int type = kDisabled;
    // The coefficients for the first frame of the next block. Once a band has run, they equal
    // target and step is zero until the next edit.
    float current[kMultibandEQCoefficients] = {};
    float step[kMultibandEQCoefficients] = {};
    float target[kMultibandEQCoefficients] = {};
    // Zero marks the memory as not usable, which makes process allocate it before the band runs.
    int channels = 0; // of the memory
    PoolArray<float> memory;
    uint32_t appliedChanges = 0; // 0: never applied, so the next update jumps
};

struct MultibandEQ
{
    BandSettings settings[kBands];
    BandFilter filter[kBands];

    ZAVI_RESULT create(ZAVI_DSP_STATE *state) { return applyEffectDefaults(state); }

    // Clears the filters' past signal but keeps the memory allocated. Setting appliedChanges to 0
    // makes the next update jump to its target, so no glide starts from coefficients used before
    // the reset.
    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        for (BandFilter &f : filter)
        {
            if (f.memory.data())
            {
                std::memset(f.memory.data(), 0, f.memory.size() * sizeof(float));
            }
            f.appliedChanges = 0;
        }
        return ZAVI_OK;
    }

    // Brings each edited band's kernel, target and step up to date; unedited bands cost one
    // comparison. process calls it before any band runs, as the loop there relies on the type and
    // kernel set here.
    ZAVI_RESULT update(ZAVI_DSP_STATE *state)
    {
        for (int b = 0; b < kBands; b++)
        {
            const BandSettings &s = settings[b];
            BandFilter &f = filter[b];
            // The count is read before the values. An edit that arrives in between raises it
            // again, so the next block sees a difference and designs the band anew.
            const uint32_t changes = editCount(s.changes);
            if (f.appliedChanges == changes)
            {
                continue;
            }
            const int type = loadRelaxed(s.type);
            // Coefficients of two types have no useful path between them, and the types may also
            // differ in kernel and number of sections. Only a change within one type can glide.
            const bool jump = f.appliedChanges == 0 || f.type != type;
            f.appliedChanges = changes;
            f.type = type;
            f.kernel = kernelOf(f.type);
            int rate = 0;
            ZAVI_CHECK(state->functions->getsamplerate(state, &rate));
            designBand(f.type, rate, loadRelaxed(s.frequency), loadRelaxed(s.q), loadRelaxed(s.gain), f.target);
            if (jump)
            {
                std::memcpy(f.current, f.target, sizeof(f.current));
                // A step left from an earlier edit would otherwise move the coefficients away from
                // the target just set.
                std::fill(std::begin(f.step), std::end(f.step), 0.0f);
                continue;
            }
            unsigned int block = 0;
            ZAVI_CHECK(state->functions->getblocksize(state, &block));
            for (int k = 0; k < kMultibandEQCoefficients; k++)
            {
                // Going from 0.25 to 0.75 over 1024 frames gives a step of about 0.00049; frame 0
                // still uses 0.25 and frame 1023 about 0.7495. The stable values of a1 and a2 form
                // a triangle, so each point on the straight line between two stable filters is
                // stable as well.
                f.step[k] = (f.target[k] - f.current[k]) / float(block);
            }
        }
        return ZAVI_OK;
    }

    // Works in two stages: a query only reports whether there is work to do, and any other
    // operation filters the block. Samples are interleaved in the first buffer of each set.
    ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                        bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
    {
        if (operation == ZAVI_DSP_PROCESS_QUERY)
        {
            if (inputsIdle)
            {
                return ZAVI_ERR_DSP_SILENCE; // no tail
            }
            // The query looks at the settings and not at the running filters, because a filter's
            // type changes only in update. A band that was just switched on would otherwise go
            // unnoticed.
            for (const BandSettings &s : settings)
            {
                if (loadRelaxed(s.type) != kDisabled)
                {
                    return ZAVI_OK;
                }
            }
            return ZAVI_ERR_DSP_DONTPROCESS;
        }
        const int channels = in->bufferchannels[0];
        const float *source = in->buffers[0];
        float *destination = out->buffers[0];
        const size_t samples = size_t(length) * size_t(channels);
        ZAVI_CHECK(update(state));
        bool ran = false;
        for (BandFilter &f : filter)
        {
            if (f.type == kDisabled)
            {
                continue;
            }
            // True on a band's first run and after a change of channel count, since the memory is
            // laid out per channel.
            if (f.channels != channels || !f.memory.data())
            {
                // Cleared before the allocation, so that a failure cannot leave a channel count
                // that appears to fit the memory.
                f.channels = 0;
                if (f.memory.allocate(uint64_t(channels) * kMultibandEQMemory) != ZAVI_OK)
                {
                    // The next block tries again; the output holds what has run so far.
                    if (!ran)
                    {
                        std::memcpy(destination, source, samples * sizeof(float));
                    }
                    return ZAVI_ERR_OUT_OF_MEMORY;
                }
                f.channels = channels;
            }
            f.kernel(source, destination, length, f.current, f.step, f.memory.data(), channels);
            // Copying the target removes the rounding error that adding the step many times leaves
            // behind. The step must then be cleared, or the next block would glide on past the
            // target.
            std::memcpy(f.current, f.target, sizeof(f.current));
            std::fill(std::begin(f.step), std::end(f.step), 0.0f);
            source = destination; // later bands work in place
            ran = true;
        }
        if (!ran)
        {
            // Every band was switched off after the query.
            std::memcpy(destination, source, samples * sizeof(float));
        }
        return ZAVI_OK;
    }
};

// The change callback of all the parameters. It touches only the band's counter, and the costly
// design work waits for update in the next processed block.
ZAVI_RESULT countChange(ZAVI_DSP_STATE *state, int index)
{
    countEdit(effectUnit<MultibandEQ>(state)->settings[index / kParametersPerBand].changes);
    return ZAVI_OK;
}

// The filter's text is its number, not its value name.
void filterText(const void *unit, int index, char *out)
{
    std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%d",
                  static_cast<const MultibandEQ *>(unit)->settings[index / kParametersPerBand].type);
}

// Indexed by filter type, so the order must match the values in FilterType. A type without a name
// here would leave a null pointer in its place.
constexpr const char *kTypeNames[kFilterTypes] = {
    "Disabled",       "Low-pass 12dB",  "Low-pass 24dB", "Low-pass 48dB", "High-pass 12dB",
    "High-pass 24dB", "High-pass 48dB", "Low-shelf",     "High-shelf",    "Peaking",
    "Band-pass",      "Notch",          "All-pass",      "Low-pass 6dB",  "High-pass 6dB",
};
constexpr const char *kNames[kBands][kParametersPerBand] = {
    {"A) Filter", "A) Frequency", "A) Q", "A) Gain"}, {"B) Filter", "B) Frequency", "B) Q", "B) Gain"},
    {"C) Filter", "C) Frequency", "C) Q", "C) Gain"}, {"D) Filter", "D) Frequency", "D) Q", "D) Gain"},
    {"E) Filter", "E) Frequency", "E) Q", "E) Gain"},
};

// A function cannot return a plain array, so this struct carries the entries out of
// makeParameters.
struct ParameterEntries
{
    DSPParameter entry[kBands * kParametersPerBand];
};

// Builds the parameter list at compile time, with the bands in order and four entries each, which
// is the layout countChange and filterText undo by dividing the index.
constexpr ParameterEntries makeParameters()
{
    ParameterEntries out{};
    for (int b = 0; b < kBands; b++)
    {
        // Each parameter names the byte offset of its field in MultibandEQ. With five fields of 4
        // bytes a band takes 20 bytes, so the third band starts 40 bytes into settings and its
        // frequency is at 44.
        const uint32_t band = uint32_t(offsetof(MultibandEQ, settings) + b * sizeof(BandSettings));
        DSPParameter *p = &out.entry[b * kParametersPerBand];
        // Only the first band is on by default, as a 12 dB low-pass at 8000 Hz; the others start
        // disabled.
        p[kFilter] =
            intParameter(kNames[b][kFilter], "", "Type of filter, affects how all other parameters are interpreted",
                         kDisabled, kFilterTypes - 1, b == 0 ? kLowpass12 : kDisabled,
                         band + offsetof(BandSettings, type), kTypeNames, "%d", countChange);
        p[kFilter].text = filterText;
        p[kFrequency] =
            floatParameter(kNames[b][kFrequency], "Hz", "Significant frequency for the filter type", 20.0f, 22000.0f,
                           8000.0f, band + offsetof(BandSettings, frequency), "%.02f", countChange);
        // The lower limit has to stay above zero, because designBand divides by q or a root of it.
        p[kQ] = floatParameter(kNames[b][kQ], "", "Quality factor", 0.1f, 10.0f, 0.707f,
                               band + offsetof(BandSettings, q), "%.02f", countChange);
        p[kGain] = floatParameter(kNames[b][kGain], "dB", "Boost or attenuation [high/low shelf and peaking only]",
                                  -30.0f, 30.0f, 0.0f, band + offsetof(BandSettings, gain), "%.02f", countChange);
    }
    return out;
}

// constinit makes the compiler reject a list that cannot be built at compile time, so the list and
// the description that refers to it do not depend on the order of static initialisation.
constinit DSPParameterList<kBands * kParametersPerBand> gParameters(makeParameters().entry);

constinit EffectDescription<MultibandEQ>
    gDescription({.name = "ZAVI Multiband Equalizer", .type = ZAVI_DSP_TYPE_MULTIBAND_EQ, .version = 0x10000},
                 gParameters);
} // namespace

const DSPDescriptionEx *ZAVI_MultibandEQ_GetDescription() { return gDescription.get(); }

} // namespace ZAVI
