// zavi_dsp_mixkernels.cpp: the generic kernels, which define each shape's result, and beside
// them the vector forms over Float4. For every frame f and every output channel o a kernel
// writes: acc = sum over the inputs i it reads of matrix[o][i] x in[f][i]; with overwrite
// out[f][o] = acc, otherwise out[f][o] += acc.
#include "zavi_dsp_mixkernels.h"

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_simd.h"
#include "zavi_dsp_connectioni.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kStride = kMixMatrixStride;

inline void put(float *out, float acc, bool overwrite) { *out = overwrite ? acc : *out + acc; }

inline void clearFrames(float *out, uint32_t length, uint32_t channels)
{
    std::memset(out, 0, sizeof(float) * size_t(length) * channels);
}

// ---- Generic kernels ----

// n from n through the diagonal cells. Unity gains copy or add the stretch unchanged.
void diagonalGeneric(const float *in, float *out, uint32_t length, const float *matrix, uint32_t, uint32_t channels,
                     bool overwrite)
{
    float gains[kMixMaxChannels];
    bool unity = true;
    for (uint32_t c = 0; c < channels; c++)
    {
        gains[c] = matrix[c * kStride + c];
        unity = unity && gains[c] == 1.0f;
    }
    const size_t count = size_t(length) * channels;
    if (unity)
    {
        if (overwrite)
        {
            std::memcpy(out, in, sizeof(float) * count);
            return;
        }
        for (size_t s = 0; s < count; s++)
        {
            out[s] += in[s];
        }
        return;
    }
    if (overwrite)
    {
        clearFrames(out, length, channels);
    }
    for (uint32_t f = 0; f < length; f++)
    {
        for (uint32_t c = 0; c < channels; c++)
        {
            out[c] += in[c] * gains[c];
        }
        in += channels;
        out += channels;
    }
}

// Out channels from one input: each output is the input times its gain.
template <uint32_t Out>
void fromOneGeneric(const float *in, float *out, uint32_t length, const float *matrix, uint32_t, uint32_t,
                    bool overwrite)
{
    float gains[Out];
    for (uint32_t o = 0; o < Out; o++)
    {
        gains[o] = matrix[o * kStride];
    }
    for (uint32_t f = 0; f < length; f++)
    {
        for (uint32_t o = 0; o < Out; o++)
        {
            put(&out[o], in[f] * gains[o], overwrite);
        }
        out += Out;
    }
}

// Out from In through the first Rows rows; the other outputs are cleared with overwrite and
// left as they are without.
template <uint32_t Out, uint32_t In, uint32_t Rows = Out>
void denseGeneric(const float *in, float *out, uint32_t length, const float *matrix, uint32_t, uint32_t, bool overwrite)
{
    float cells[Rows][In];
    for (uint32_t o = 0; o < Rows; o++)
    {
        for (uint32_t i = 0; i < In; i++)
        {
            cells[o][i] = matrix[o * kStride + i];
        }
    }
    if (overwrite)
    {
        clearFrames(out, length, Out);
    }
    for (uint32_t f = 0; f < length; f++)
    {
        for (uint32_t o = 0; o < Rows; o++)
        {
            float acc = 0.0f;
            for (uint32_t i = 0; i < In; i++)
            {
                acc += cells[o][i] * in[i];
            }
            out[o] += acc;
        }
        in += In;
        out += Out;
    }
}

// Any shape: each output is the dot product of its matrix row with the input frame.
void anyGeneric(const float *in, float *out, uint32_t length, const float *matrix, uint32_t inchannels,
                uint32_t outchannels, bool overwrite)
{
    for (uint32_t f = 0; f < length; f++)
    {
        for (uint32_t o = 0; o < outchannels; o++)
        {
            const float *row = matrix + o * kStride;
            float acc = 0.0f;
            for (uint32_t i = 0; i < inchannels; i++)
            {
                acc += row[i] * in[i];
            }
            put(&out[o], acc, overwrite);
        }
        in += inchannels;
        out += outchannels;
    }
}

// ---- Vector kernels ----

inline void putVector(float *out, Float4 acc, bool overwrite)
{
    (overwrite ? acc : Float4::load(out) + acc).store(out);
}

// The diagonal for Channels channels, Frames frames per step: the gains are laid out as the
// samples are, so that each vector of samples meets the vector of its gains.
template <uint32_t Channels, uint32_t Frames>
void diagonalVectorFixed(const float *in, float *out, uint32_t length, const float *matrix, bool overwrite)
{
    constexpr uint32_t kVectors = Channels * Frames / 4;
    static_assert(Channels * Frames % 4 == 0, "whole vectors per step");
    float laid[kVectors * 4];
    for (uint32_t s = 0; s < kVectors * 4; s++)
    {
        const uint32_t c = s % Channels;
        laid[s] = matrix[c * kStride + c];
    }
    Float4 gains[kVectors];
    for (uint32_t v = 0; v < kVectors; v++)
    {
        gains[v] = Float4::load(laid + 4 * v);
    }
    uint32_t f = 0;
    for (; f + Frames <= length; f += Frames)
    {
        for (uint32_t v = 0; v < kVectors; v++)
        {
            putVector(out + 4 * v, Float4::load(in + 4 * v) * gains[v], overwrite);
        }
        in += Channels * Frames;
        out += Channels * Frames;
    }
    for (; f < length; f++)
    {
        for (uint32_t c = 0; c < Channels; c++)
        {
            put(&out[c], in[c] * laid[c], overwrite);
        }
        in += Channels;
        out += Channels;
    }
}

// Unity gains: the stretch is added as it stands, as the generic kernel does; a copy is memcpy's.
void addVector(const float *in, float *out, size_t count)
{
    size_t s = 0;
    for (; s + 8 <= count; s += 8)
    {
        (Float4::load(out + s) + Float4::load(in + s)).store(out + s);
        (Float4::load(out + s + 4) + Float4::load(in + s + 4)).store(out + s + 4);
    }
    for (; s < count; s++)
    {
        out[s] += in[s];
    }
}

void diagonalVector(const float *in, float *out, uint32_t length, const float *matrix, uint32_t inchannels,
                    uint32_t channels, bool overwrite)
{
    bool unity = true;
    for (uint32_t c = 0; c < channels && unity; c++)
    {
        unity = matrix[c * kStride + c] == 1.0f;
    }
    if (unity && !overwrite)
    {
        return addVector(in, out, size_t(length) * channels);
    }
    switch (channels)
    {
    case 2: return diagonalVectorFixed<2, 8>(in, out, length, matrix, overwrite);
    case 6: return diagonalVectorFixed<6, 4>(in, out, length, matrix, overwrite);
    case 8: return diagonalVectorFixed<8, 1>(in, out, length, matrix, overwrite);
    default: return diagonalGeneric(in, out, length, matrix, inchannels, channels, overwrite);
    }
}

// Four frames of one input into Out (1 or 2) outputs: the four samples come in as one vector,
// and for two outputs each sample is doubled in place of a gather through memory. Aligned
// buffers let the loads be operands of the arithmetic.
template <uint32_t Out, bool Overwrite, bool Aligned> struct SpreadFour
{
    static Float4 load(const float *p) { return Aligned ? Float4::loadAligned(p) : Float4::load(p); }
    static void put(float *out, Float4 acc)
    {
        const Float4 sum = Overwrite ? acc : load(out) + acc;
        if (Aligned)
        {
            sum.storeAligned(out);
        }
        else
        {
            sum.store(out);
        }
    }
    static void run(const float *in, float *out, Float4 gains)
    {
        const Float4 x = load(in);
        if constexpr (Out == 1)
        {
            put(out, gains * x);
        }
        else
        {
            put(out, gains * Float4::zipLow(x, x));
            put(out + 4, gains * Float4::zipHigh(x, x));
        }
    }
};

template <uint32_t Out, bool Overwrite, bool Aligned>
void spreadFrames(const float *in, float *out, uint32_t length, const float *matrix, Float4 gains)
{
    using Four = SpreadFour<Out, Overwrite, Aligned>;
    uint32_t f = 0;
    for (; f + 8 <= length; f += 8)
    {
        Four::run(in, out, gains);
        Four::run(in + 4, out + 4 * Out, gains);
        in += 8;
        out += 8 * Out;
    }
    if (f + 4 <= length)
    {
        Four::run(in, out, gains);
        in += 4;
        out += 4 * Out;
        f += 4;
    }
    fromOneGeneric<Out>(in, out, length - f, matrix, 1, Out, Overwrite);
}

// One input to one or two outputs, as a pan spreads a mono voice: each output is the input times
// its gain, as the generic kernel writes it, and whether the products are written or added, and
// whether the buffers are aligned (as the mix's are), is settled once for the stretch.
template <uint32_t Out>
void fromOneVector(const float *in, float *out, uint32_t length, const float *matrix, uint32_t, uint32_t,
                   bool overwrite)
{
    static_assert(Out == 1 || Out == 2, "one or two outputs");
    const float g0 = matrix[0];
    const float g1 = Out == 2 ? matrix[kStride] : g0;
    const Float4 gains = Float4::set(g0, g1, g0, g1);
    const bool aligned = isAligned16(in) && isAligned16(out);
    if (overwrite)
    {
        (aligned ? spreadFrames<Out, true, true> : spreadFrames<Out, true, false>)(in, out, length, matrix, gains);
    }
    else
    {
        (aligned ? spreadFrames<Out, false, true> : spreadFrames<Out, false, false>)(in, out, length, matrix, gains);
    }
}

// Out from In, Frames frames per step, Out x Frames a whole number of vectors. Lane l of output
// vector v holds sample 4v + l of the step: frame (4v + l) / Out, channel (4v + l) % Out. Its
// coefficient vectors hold the matrix cells of those channels, one per input.
template <uint32_t Out, uint32_t In, uint32_t Frames>
void denseVector(const float *in, float *out, uint32_t length, const float *matrix, uint32_t inchannels,
                 uint32_t outchannels, bool overwrite)
{
    constexpr uint32_t kVectors = Out * Frames / 4;
    static_assert(Out * Frames % 4 == 0, "whole vectors per step");
    Float4 cells[kVectors][In];
    for (uint32_t v = 0; v < kVectors; v++)
    {
        for (uint32_t i = 0; i < In; i++)
        {
            float lanes[4];
            for (uint32_t l = 0; l < 4; l++)
            {
                lanes[l] = matrix[((4 * v + l) % Out) * kStride + i];
            }
            cells[v][i] = Float4::load(lanes);
        }
    }
    uint32_t f = 0;
    for (; f + Frames <= length; f += Frames)
    {
        for (uint32_t v = 0; v < kVectors; v++)
        {
            Float4 acc = Float4::zero();
            for (uint32_t i = 0; i < In; i++)
            {
                constexpr auto at = [](uint32_t v, uint32_t l, uint32_t i) { return ((4 * v + l) / Out) * In + i; };
                const Float4 x = Float4::set(in[at(v, 0, i)], in[at(v, 1, i)], in[at(v, 2, i)], in[at(v, 3, i)]);
                acc = Float4::mulAdd(acc, cells[v][i], x);
            }
            putVector(out + 4 * v, acc, overwrite);
        }
        in += In * Frames;
        out += Out * Frames;
    }
    anyGeneric(in, out, length - f, matrix, inchannels, outchannels, overwrite);
}

// Any shape: the frame is read as groups of four inputs (zero past the last), and four outputs
// are made per step from four matrix rows; the last outputs one row at a time.
void anyVector(const float *in, float *out, uint32_t length, const float *matrix, uint32_t inchannels,
               uint32_t outchannels, bool overwrite)
{
    const uint32_t groups = (inchannels + 3) / 4;
    alignas(16) float frame[kMixMaxChannels] = {};
    Float4 x[kMixMaxChannels / 4];
    for (uint32_t f = 0; f < length; f++)
    {
        std::memcpy(frame, in, sizeof(float) * inchannels);
        for (uint32_t g = 0; g < groups; g++)
        {
            x[g] = Float4::loadAligned(frame + 4 * g);
        }
        uint32_t o = 0;
        for (; o + 4 <= outchannels; o += 4)
        {
            alignas(16) float sums[4];
            for (uint32_t r = 0; r < 4; r++)
            {
                const float *row = matrix + (o + r) * kStride;
                Float4 acc = Float4::zero();
                for (uint32_t g = 0; g < groups; g++)
                {
                    acc = Float4::mulAdd(acc, Float4::load(row + 4 * g), x[g]);
                }
                sums[r] = acc.sum();
            }
            putVector(out + o, Float4::loadAligned(sums), overwrite);
        }
        for (; o < outchannels; o++)
        {
            const float *row = matrix + o * kStride;
            Float4 acc = Float4::zero();
            for (uint32_t g = 0; g < groups; g++)
            {
                acc = Float4::mulAdd(acc, Float4::load(row + 4 * g), x[g]);
            }
            put(&out[o], acc.sum(), overwrite);
        }
        in += inchannels;
        out += outchannels;
    }
}

const DSPMixKernel *selectMixKernels()
{
    return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD) ? kDSPMixKernelsVector : kDSPMixKernelsGeneric;
}

} // namespace

const DSPMixKernel kDSPMixKernelsGeneric[kMixKernelCount] = {
    diagonalGeneric,       fromOneGeneric<1>,  fromOneGeneric<2>,  denseGeneric<2, 2>,
    fromOneGeneric<6>,     denseGeneric<6, 2>, denseGeneric<6, 4>, denseGeneric<6, 6, 1>,
    denseGeneric<6, 6, 2>, denseGeneric<6, 6>, fromOneGeneric<8>,  denseGeneric<8, 2>,
    denseGeneric<8, 8>,    anyGeneric,
};

const DSPMixKernel kDSPMixKernelsVector[kMixKernelCount] = {
    diagonalVector,        fromOneVector<1>,
    fromOneVector<2>,      denseGeneric<2, 2>,
    denseVector<6, 1, 2>,  denseVector<6, 2, 2>,
    denseVector<6, 4, 2>,  denseGeneric<6, 6, 1>,
    denseGeneric<6, 6, 2>, denseGeneric<6, 6>,
    fromOneGeneric<8>,     denseGeneric<8, 2>,
    denseGeneric<8, 8>,    anyVector,
};

const DSPMixKernel *const gDSPMixKernels = selectMixKernels();

} // namespace ZAVI
