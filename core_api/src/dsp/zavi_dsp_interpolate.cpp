// The interpolation kernels. Each method is one loop over output frames, written once over a
// sample reader per format; the common linear cases are instantiated per format and channel
// count into a table, once generic and once over Float4, and the table is chosen at load.
#include "dsp/zavi_dsp_interpolate.h"

#include "zavi_os.h"
#include "zavi_simd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if ZAVI_SIMD_SSE2
#include <immintrin.h>
#endif

namespace ZAVI
{
namespace
{
constexpr float kFractionScale = 1.0f / 4294967296.0f;     // 2^-32
constexpr float kHalfFractionScale = 1.0f / 2147483648.0f; // 2^-31

// Reads sample index of the interleaved data as a float in -1..1 (integer formats) or as stored.
template <int Format> inline float sampleAt(const void *source, int64_t index);

template <> inline float sampleAt<ZAVI_SOUND_FORMAT_PCM8>(const void *source, int64_t index)
{
    return float(static_cast<const int8_t *>(source)[index]) * (1.0f / 128.0f);
}
template <> inline float sampleAt<ZAVI_SOUND_FORMAT_PCM16>(const void *source, int64_t index)
{
    return float(static_cast<const int16_t *>(source)[index]) * (1.0f / 32768.0f);
}
template <> inline float sampleAt<ZAVI_SOUND_FORMAT_PCM24>(const void *source, int64_t index)
{
    const uint8_t *p = static_cast<const uint8_t *>(source) + index * 3;
    // Assemble in the top three bytes so that the arithmetic shift sign-extends bit 23.
    const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    return float(value) * (1.0f / 8388608.0f);
}
template <> inline float sampleAt<ZAVI_SOUND_FORMAT_PCM32>(const void *source, int64_t index)
{
    return float(static_cast<const int32_t *>(source)[index]) * (1.0f / 2147483648.0f);
}
template <> inline float sampleAt<ZAVI_SOUND_FORMAT_PCMFLOAT>(const void *source, int64_t index)
{
    return static_cast<const float *>(source)[index];
}

inline int64_t frameOf(uint64_t position) { return int64_t(position >> 32); }
inline float fractionOf(uint64_t position) { return float(uint32_t(position)) * kFractionScale; }

// C is the channel count, or 0 when it is only known at run time.
template <int C> inline int32_t channelCount(int32_t channels) { return C ? C : channels; }

template <int Format, int C>
void noneKernel(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step, int32_t channels)
{
    const int32_t n = channelCount<C>(channels);
    uint64_t pos = *position;
    for (uint32_t f = 0; f < count; f++)
    {
        const int64_t base = frameOf(pos) * n;
        for (int32_t c = 0; c < n; c++)
        {
            *out++ = sampleAt<Format>(source, base + c);
        }
        pos += step;
    }
    *position = pos;
}

template <int Format, int C>
void linearGeneric(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step, int32_t channels)
{
    const int32_t n = channelCount<C>(channels);
    uint64_t pos = *position;
    for (uint32_t f = 0; f < count; f++)
    {
        const int64_t base = frameOf(pos) * n;
        const float t = fractionOf(pos);
        for (int32_t c = 0; c < n; c++)
        {
            const float a = sampleAt<Format>(source, base + c);
            const float b = sampleAt<Format>(source, base + n + c);
            *out++ = a * (1.0f - t) + b * t;
        }
        pos += step;
    }
    *position = pos;
}

template <int Format, int C>
void linearTableGeneric(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    linearGeneric<Format, C>(out, count, source, position, step, C);
}

// Four frames at a time in the form a + (b - a) x t, t from the top 31 bits of the fraction;
// the frames left over take the generic form.
template <int Format, int C>
void linearVector(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    uint64_t pos = *position;
    uint32_t f = 0;
    for (; f + 4 <= count; f += 4)
    {
        int64_t base[4];
        alignas(16) float t[4];
        for (int k = 0; k < 4; k++)
        {
            base[k] = frameOf(pos) * C;
            t[k] = float(uint32_t(pos) >> 1) * kHalfFractionScale;
            pos += step;
        }
        if constexpr (C % 4 == 0)
        {
            for (int k = 0; k < 4; k++)
            {
                const Float4 weight = Float4::splat(t[k]);
                for (int g = 0; g < C; g += 4)
                {
                    const int64_t i = base[k] + g;
                    const Float4 a = Float4::set(sampleAt<Format>(source, i), sampleAt<Format>(source, i + 1),
                                                 sampleAt<Format>(source, i + 2), sampleAt<Format>(source, i + 3));
                    const int64_t j = i + C;
                    const Float4 b = Float4::set(sampleAt<Format>(source, j), sampleAt<Format>(source, j + 1),
                                                 sampleAt<Format>(source, j + 2), sampleAt<Format>(source, j + 3));
                    Float4::mulAdd(a, b - a, weight).store(out + k * C + g);
                }
            }
        }
        else
        {
            const Float4 weight = Float4::loadAligned(t);
            for (int c = 0; c < C; c++)
            {
                const Float4 a =
                    Float4::set(sampleAt<Format>(source, base[0] + c), sampleAt<Format>(source, base[1] + c),
                                sampleAt<Format>(source, base[2] + c), sampleAt<Format>(source, base[3] + c));
                const Float4 b =
                    Float4::set(sampleAt<Format>(source, base[0] + C + c), sampleAt<Format>(source, base[1] + C + c),
                                sampleAt<Format>(source, base[2] + C + c), sampleAt<Format>(source, base[3] + C + c));
                alignas(16) float y[4];
                Float4::mulAdd(a, b - a, weight).storeAligned(y);
                for (int k = 0; k < 4; k++)
                {
                    out[k * C + c] = y[k];
                }
            }
        }
        out += 4 * C;
    }
    *position = pos;
    linearGeneric<Format, C>(out, count - f, source, position, step, C);
}

// Two adjacent 16-bit samples as one word, the first in the low half (every target is
// little-endian). The generic kernel reads both samples too.
inline int32_t samplePair(const int16_t *p)
{
    int32_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

// Where the PCM16 mono kernel puts its frames: four at a time, then the few left over.
struct WriteFrames
{
    float *out;
    void four(Float4 y)
    {
        y.store(out);
        out += 4;
    }
    void rest(const float *y, uint32_t count)
    {
        for (uint32_t f = 0; f < count; f++)
        {
            *out++ = y[f];
        }
    }
};

// Spread into stereo frames through two gains and added, as the 2-from-1 mix kernels add a mono
// block (each product added to the frame as it stands).
struct SpreadStereo
{
    float *out;
    float left;
    float right;
    Float4 gains = Float4::set(left, right, left, right);
    void four(Float4 y)
    {
        (Float4::load(out) + gains * Float4::zipLow(y, y)).store(out);
        (Float4::load(out + 4) + gains * Float4::zipHigh(y, y)).store(out + 4);
        out += 8;
    }
    void rest(const float *y, uint32_t count)
    {
        for (uint32_t f = 0; f < count; f++)
        {
            out[0] += y[f] * left;
            out[1] += y[f] * right;
            out += 2;
        }
    }
};

// PCM16 mono, the voice a game plays most: as linearVector, but each frame reads its sample and
// the next as one word, widened and converted in vector registers, and the fractions step in a
// vector of their own. The word's low sample shifted up and its high sample masked are the two
// samples times 2^16; that power of two, like the 2^-15 sample scale, moves exactly into the
// scales, so the result is linearVector's to the bit. The four positions of a step are each the
// start plus a multiple of the step, so that no position waits for the one before it.
template <class Sink>
void linearPCM16MonoInto(Sink &sink, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    const int16_t *samples = static_cast<const int16_t *>(source);
    const Float4 sampleScale = Float4::splat(1.0f / 2147483648.0f);               // 2^-15 x 2^-16
    const Float4 weightScale = Float4::splat(kHalfFractionScale / 2147483648.0f); // 2^-31 x 2^-15 x 2^-16
    const Int4 highSample = Int4::splat(int32_t(0xFFFF0000u));
    const uint64_t step2 = 2 * step;
    const uint64_t step3 = 3 * step;
    const uint64_t step4 = 4 * step;
    uint64_t pos = *position;
    // Only the low 32 bits of a position are its fraction, and they wrap as the sum of the steps
    // does.
    Int4 fraction = Int4::set(int32_t(uint32_t(pos)), int32_t(uint32_t(pos + step)), int32_t(uint32_t(pos + step2)),
                              int32_t(uint32_t(pos + step3)));
    const Int4 fractionStep = Int4::splat(int32_t(uint32_t(step4)));
    const auto four = [&] {
        const Int4 pairs =
            Int4::set(samplePair(samples + frameOf(pos)), samplePair(samples + frameOf(pos + step)),
                      samplePair(samples + frameOf(pos + step2)), samplePair(samples + frameOf(pos + step3)));
        pos += step4;
        const Float4 weight = fraction.shiftRightUnsigned<1>().toFloat() * weightScale;
        fraction = fraction + fractionStep;
        const Float4 a = pairs.shiftLeft<16>().toFloat();
        const Float4 b = (pairs & highSample).toFloat();
        sink.four(Float4::mulAdd(a * sampleScale, b - a, weight));
    };
    uint32_t f = 0;
    for (; f + 8 <= count; f += 8)
    {
        four();
        four();
    }
    if (f + 4 <= count)
    {
        four();
        f += 4;
    }
    float rest[4];
    *position = pos;
    linearGeneric<ZAVI_SOUND_FORMAT_PCM16, 1>(rest, count - f, source, position, step, 1);
    sink.rest(rest, count - f);
}

void linearVectorPCM16Mono(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    WriteFrames sink{out};
    linearPCM16MonoInto(sink, count, source, position, step);
}

// PCM16 stereo: as linearVector, but each frame's left and right come in as one word, and its
// next frame's as another, widened and converted in vector registers, and the fractions step in
// a vector of their own. The 2^-15 sample scale moves into the weights, which is exact, so the
// result is linearVector's to the bit.
void linearVectorPCM16Stereo(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    constexpr int C = 2;
    const int16_t *samples = static_cast<const int16_t *>(source);
    const Float4 sampleScale = Float4::splat(1.0f / 32768.0f);
    const Float4 weightScale = Float4::splat(kHalfFractionScale / 32768.0f);
    uint64_t pos = *position;
    // Only the low 32 bits of a position are its fraction, and they wrap as the sum of the steps
    // does.
    Int4 fraction = Int4::set(int32_t(uint32_t(pos)), int32_t(uint32_t(pos + step)), int32_t(uint32_t(pos + 2 * step)),
                              int32_t(uint32_t(pos + 3 * step)));
    const Int4 fractionStep = Int4::splat(int32_t(uint32_t(4 * step)));
    uint32_t f = 0;
    for (; f + 4 <= count; f += 4)
    {
        // Spelt out rather than looped, so that the four frame addresses stay in registers.
        const int16_t *const frame0 = samples + frameOf(pos) * C;
        const int16_t *const frame1 = samples + frameOf(pos + step) * C;
        const int16_t *const frame2 = samples + frameOf(pos + 2 * step) * C;
        const int16_t *const frame3 = samples + frameOf(pos + 3 * step) * C;
        pos += 4 * step;
        const Float4 weight = fraction.shiftRightUnsigned<1>().toFloat() * weightScale;
        fraction = fraction + fractionStep;
        const Int4 first = Int4::set(samplePair(frame0), samplePair(frame1), samplePair(frame2), samplePair(frame3));
        const Float4 a = first.shiftLeft<16>().shiftRightSigned<16>().toFloat();
        const Float4 b = first.shiftRightSigned<16>().toFloat();
        const Int4 next =
            Int4::set(samplePair(frame0 + 2), samplePair(frame1 + 2), samplePair(frame2 + 2), samplePair(frame3 + 2));
        const Float4 nextLeft = next.shiftLeft<16>().shiftRightSigned<16>().toFloat();
        const Float4 nextRight = next.shiftRightSigned<16>().toFloat();
        const Float4 left = Float4::mulAdd(a * sampleScale, nextLeft - a, weight);
        const Float4 right = Float4::mulAdd(b * sampleScale, nextRight - b, weight);
        Float4::zipLow(left, right).store(out);
        Float4::zipHigh(left, right).store(out + 4);
        out += 4 * C;
    }
    *position = pos;
    linearGeneric<ZAVI_SOUND_FORMAT_PCM16, C>(out, count - f, source, position, step, C);
}

template <int Format>
void cubicKernel(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step, int32_t n)
{
    uint64_t pos = *position;
    for (uint32_t f = 0; f < count; f++)
    {
        const int64_t base = frameOf(pos) * n;
        const float t = fractionOf(pos);
        for (int32_t ch = 0; ch < n; ch++)
        {
            const float a = sampleAt<Format>(source, base - n + ch);
            const float b = sampleAt<Format>(source, base + ch);
            const float c = sampleAt<Format>(source, base + n + ch);
            const float d = sampleAt<Format>(source, base + 2 * n + ch);
            *out++ = b + t * (0.5f * (c - a) +
                              t * ((a - 2.5f * b + 2.0f * c - 0.5f * d) + t * (0.5f * (3.0f * (b - c) - a + d))));
        }
        pos += step;
    }
    *position = pos;
}

template <int Format>
void splineKernel(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step, int32_t n)
{
    uint64_t pos = *position;
    for (uint32_t f = 0; f < count; f++)
    {
        const int64_t base = frameOf(pos) * n;
        const float t = fractionOf(pos);
        for (int32_t ch = 0; ch < n; ch++)
        {
            const float x0 = sampleAt<Format>(source, base - 2 * n + ch);
            const float x1 = sampleAt<Format>(source, base - n + ch);
            const float x2 = sampleAt<Format>(source, base + ch);
            const float x3 = sampleAt<Format>(source, base + n + ch);
            const float x4 = sampleAt<Format>(source, base + 2 * n + ch);
            const float x5 = sampleAt<Format>(source, base + 3 * n + ch);
            const float p5 = -5.0f * x0 + 25.0f * x1 - 50.0f * x2 + 50.0f * x3 - 25.0f * x4 + 5.0f * x5;
            const float p4 = 13.0f * x0 - 64.0f * x1 + 126.0f * x2 - 124.0f * x3 + 61.0f * x4 - 12.0f * x5;
            const float p3 = -9.0f * x0 + 39.0f * x1 - 70.0f * x2 + 66.0f * x3 - 33.0f * x4 + 7.0f * x5;
            const float p2 = 16.0f * (x1 + x3) - x0 - 30.0f * x2 - x4;
            const float p1 = 2.0f * (x0 - x4) + 16.0f * (x3 - x1);
            *out++ = x2 + (t / 24.0f) * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
        }
        pos += step;
    }
    *position = pos;
}

// Runs Kernel<Format> for the format value; false for a format outside 1..5.
template <template <int> class Kernel, class... Args> bool byFormat(int32_t format, Args... args)
{
    switch (format)
    {
    case ZAVI_SOUND_FORMAT_PCM8: Kernel<ZAVI_SOUND_FORMAT_PCM8>::run(args...); return true;
    case ZAVI_SOUND_FORMAT_PCM16: Kernel<ZAVI_SOUND_FORMAT_PCM16>::run(args...); return true;
    case ZAVI_SOUND_FORMAT_PCM24: Kernel<ZAVI_SOUND_FORMAT_PCM24>::run(args...); return true;
    case ZAVI_SOUND_FORMAT_PCM32: Kernel<ZAVI_SOUND_FORMAT_PCM32>::run(args...); return true;
    case ZAVI_SOUND_FORMAT_PCMFLOAT: Kernel<ZAVI_SOUND_FORMAT_PCMFLOAT>::run(args...); return true;
    default: return false;
    }
}

template <int Format> struct NoneLoop
{
    static void run(float *o, uint32_t n, const void *s, uint64_t *p, uint64_t st, int32_t c)
    {
        noneKernel<Format, 0>(o, n, s, p, st, c);
    }
};
template <int Format> struct LinearLoop
{
    static void run(float *o, uint32_t n, const void *s, uint64_t *p, uint64_t st, int32_t c)
    {
        linearGeneric<Format, 0>(o, n, s, p, st, c);
    }
};
template <int Format> struct CubicLoop
{
    static void run(float *o, uint32_t n, const void *s, uint64_t *p, uint64_t st, int32_t c)
    {
        cubicKernel<Format>(o, n, s, p, st, c);
    }
};
template <int Format> struct SplineLoop
{
    static void run(float *o, uint32_t n, const void *s, uint64_t *p, uint64_t st, int32_t c)
    {
        splineKernel<Format>(o, n, s, p, st, c);
    }
};

template <int C> void nonePCM16(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step)
{
    noneKernel<ZAVI_SOUND_FORMAT_PCM16, C>(out, count, source, position, step, C);
}
// The fixed kernels without interpolation: PCM16 mono and stereo.
const InterpolateKernel kNonePCM16[2] = {nonePCM16<1>, nonePCM16<2>};

const InterpolateKernel *selectLinearKernels()
{
    return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD) ? kLinearKernelsVector : kLinearKernelsGeneric;
}
} // namespace

const InterpolateKernel kLinearKernelsGeneric[kLinearKernelCount] = {
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM8, 1>,     linearTableGeneric<ZAVI_SOUND_FORMAT_PCM8, 2>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM16, 1>,    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM16, 2>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM16, 4>,    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM16, 6>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM16, 8>,    linearTableGeneric<ZAVI_SOUND_FORMAT_PCMFLOAT, 1>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCMFLOAT, 2>, linearTableGeneric<ZAVI_SOUND_FORMAT_PCMFLOAT, 4>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCMFLOAT, 6>, linearTableGeneric<ZAVI_SOUND_FORMAT_PCMFLOAT, 8>,
};

// Both tables share the PCM8 entries.
const InterpolateKernel kLinearKernelsVector[kLinearKernelCount] = {
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM8, 1>,
    linearTableGeneric<ZAVI_SOUND_FORMAT_PCM8, 2>,
    linearVectorPCM16Mono,
    linearVectorPCM16Stereo,
    linearVector<ZAVI_SOUND_FORMAT_PCM16, 4>,
    linearVector<ZAVI_SOUND_FORMAT_PCM16, 6>,
    linearVector<ZAVI_SOUND_FORMAT_PCM16, 8>,
    linearVector<ZAVI_SOUND_FORMAT_PCMFLOAT, 1>,
    linearVector<ZAVI_SOUND_FORMAT_PCMFLOAT, 2>,
    linearVector<ZAVI_SOUND_FORMAT_PCMFLOAT, 4>,
    linearVector<ZAVI_SOUND_FORMAT_PCMFLOAT, 6>,
    linearVector<ZAVI_SOUND_FORMAT_PCMFLOAT, 8>,
};

const InterpolateKernel *const gLinearKernels = selectLinearKernels();

int linearKernelEntry(int32_t format, int32_t channels)
{
    switch (format)
    {
    case ZAVI_SOUND_FORMAT_PCM8: return channels == 1 ? kLinearPCM8Mono : channels == 2 ? kLinearPCM8Stereo : -1;
    case ZAVI_SOUND_FORMAT_PCM16:
    case ZAVI_SOUND_FORMAT_PCMFLOAT:
    {
        const int first = format == ZAVI_SOUND_FORMAT_PCM16 ? kLinearPCM16x1 : kLinearFloatx1;
        switch (channels)
        {
        case 1: return first;
        case 2: return first + 1;
        case 4: return first + 2;
        case 6: return first + 3;
        case 8: return first + 4;
        default: return -1;
        }
    }
    default: return -1;
    }
}

void interpolateNone(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position, uint64_t step,
                     int32_t channels)
{
    if (format == ZAVI_SOUND_FORMAT_PCM16 && (channels == 1 || channels == 2))
    {
        kNonePCM16[channels - 1](out, count, source, position, step);
        return;
    }
    byFormat<NoneLoop>(format, out, count, source, position, step, channels);
}

void interpolateLinear(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                       uint64_t step, int32_t channels)
{
    const int entry = linearKernelEntry(format, channels);
    if (entry >= 0)
    {
        gLinearKernels[entry](out, count, source, position, step);
        return;
    }
    byFormat<LinearLoop>(format, out, count, source, position, step, channels);
}

namespace
{
using SpreadMonoKernel = void (*)(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step,
                                  float left, float right);

void spreadMonoVector(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step, float left,
                      float right)
{
    SpreadStereo sink{out, left, right};
    linearPCM16MonoInto(sink, count, source, position, step);
}

#if ZAVI_SIMD_SSE2
// The four-float kernel eight frames wide, for processors with AVX2: the same words, products and
// sums, each lane rounded as there (no fused multiply-add), so the results are equal. Each half of
// the register takes four frames, which read at most eight samples from the half's first frame's:
// the half loads eight samples from there, and a byte shuffle picks each frame's sample and the
// next into the upper half of a word of its own, the sample times 2^16 as the four-float kernel
// has it. Only the last eight frames' halves, which would load past the last sample that the
// frames read, load the eight that end there.
//
// At a step under 1.2 frames, six frames in a row read at most eight samples, and the low half
// takes frames 0, 1, 4 and 5, the high half 2, 3, 6 and 7: the stereo frames are then each half's
// lanes doubled in place. At a step under two frames, four frames in a row do, and the halves take
// frames 0 to 3 and 4 to 7, which the stereo frames take from both halves.
template <bool Close>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint32_t
spreadMonoEight(float *out, uint32_t count, const int16_t *samples, uint64_t *position, uint64_t step, int64_t lastRead,
                float left, float right)
{
    // The high half's first frame, counted from the low half's.
    constexpr int kHigh = Close ? 2 : 4;
    uint64_t pos = *position;
    const int64_t base = frameOf(pos);
    const __m256 sampleScale = _mm256_set1_ps(1.0f / 2147483648.0f);               // 2^-15 x 2^-16
    const __m256 weightScale = _mm256_set1_ps(kHalfFractionScale / 2147483648.0f); // 2^-31 x 2^-15 x 2^-16
    const __m256 gains = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    // A byte shuffle's control for a word whose upper half is the first sample its half loaded
    // and whose lower half is zero (the top bit of a control byte clears its byte). A sample one
    // further on adds two to both upper bytes: each lane keeps its frame, counted from the
    // block's first, in that measure (modulo 2^32, which the differences of frames that lie
    // close together survive), and the next sample is one measure further.
    constexpr int32_t kSampleMeasure = 0x02020000;
    static_assert(kSampleMeasure == (1 << 25) + (1 << 17), "the measure of a sample, as shifts");
    const __m256i sampleZero = _mm256_set1_epi32(0x01008080);
    const __m256i measure = _mm256_set1_epi32(kSampleMeasure);
    // The lanes' positions from the block's first frame, in 64-bit lanes of two registers whose
    // low and high halves, taken a lane at a time from the two, fall in the lanes' order.
    const __m256i steps = _mm256_set1_epi64x(int64_t(step));
    const __m256i firstRegister = _mm256_add_epi64(
        _mm256_set1_epi64x(int64_t(uint32_t(pos))),
        _mm256_add_epi64(_mm256_and_si256(steps, _mm256_setr_epi64x(0, -1, 0, -1)),
                         _mm256_and_si256(_mm256_slli_epi64(steps, Close ? 1 : 2), _mm256_setr_epi64x(0, 0, -1, -1))));
    const __m256 firstHalves = _mm256_castsi256_ps(firstRegister);
    const __m256 secondHalves =
        _mm256_castsi256_ps(_mm256_add_epi64(firstRegister, _mm256_slli_epi64(steps, Close ? 2 : 1)));
    const __m256i frames = _mm256_castps_si256(_mm256_shuffle_ps(firstHalves, secondHalves, _MM_SHUFFLE(3, 1, 3, 1)));
    // The fractions are kept with their top bit flipped, so that one signed compare tells the
    // lanes whose fraction wrapped, and carried a frame, in a step.
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    __m256i fraction = _mm256_xor_si256(
        _mm256_castps_si256(_mm256_shuffle_ps(firstHalves, secondHalves, _MM_SHUFFLE(2, 0, 2, 0))), sign);
    __m256i place = _mm256_add_epi32(_mm256_slli_epi32(frames, 25), _mm256_slli_epi32(frames, 17));
    const __m256i fractionStep = _mm256_set1_epi32(int32_t(uint32_t(8 * step)));
    const __m256i wrapped = _mm256_set1_epi32(int32_t(uint32_t(8 * step) ^ 0x80000000u));
    const __m256i placeStep = _mm256_set1_epi32(int32_t(uint32_t((8 * step) >> 32) * kSampleMeasure));

    uint32_t f = 0;
    // Two steps a pass: the next eight frames' loads and shuffles go on while this step's
    // products wait for theirs.
#pragma GCC unroll 2
    for (; f + 8 <= count; f += 8)
    {
        // Each half loads eight samples from its first frame's, and loaded holds their place in
        // the half's lanes; the last frames' halves load the eight that end at the last.
        int64_t low = frameOf(pos);
        int64_t high = frameOf(pos + kHigh * step);
        __m256i loaded = _mm256_shuffle_epi32(place, 0);
        if (high + 7 > lastRead)
        {
            low = std::min(low, lastRead - 7);
            high = lastRead - 7;
            loaded = _mm256_set_m128i(_mm_set1_epi32(int32_t(uint32_t(high - base) * kSampleMeasure)),
                                      _mm_set1_epi32(int32_t(uint32_t(low - base) * kSampleMeasure)));
        }
        pos += 8 * step;
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + low))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + high)), 1);
        const __m256i control = _mm256_or_si256(_mm256_sub_epi32(place, loaded), sampleZero);
        const __m256 a = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(window, control));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(window, _mm256_add_epi32(control, measure)));
        const __m256i unflipped = _mm256_xor_si256(fraction, sign);
        const __m256 weight = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(unflipped, 1)), weightScale);
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(a, sampleScale), _mm256_mul_ps(_mm256_sub_ps(b, a), weight));

        fraction = _mm256_add_epi32(fraction, fractionStep);
        const __m256i carry = _mm256_cmpgt_epi32(wrapped, fraction);
        place = _mm256_add_epi32(_mm256_add_epi32(place, placeStep), _mm256_and_si256(carry, measure));

        // Close: y0 y0 y1 y1 | y2 y2 y3 y3 and y4 y4 y5 y5 | y6 y6 y7 y7 as they stand; otherwise
        // y0 y0 y1 y1 | y4 y4 y5 y5 and y2 y2 y3 y3 | y6 y6 y7 y7, whose halves change places.
        __m256 firstFour = _mm256_unpacklo_ps(y, y);
        __m256 lastFour = _mm256_unpackhi_ps(y, y);
        if constexpr (!Close)
        {
            const __m256 lowPairs = firstFour;
            firstFour = _mm256_insertf128_ps(lowPairs, _mm256_castps256_ps128(lastFour), 1);
            lastFour = _mm256_permute2f128_ps(lowPairs, lastFour, 0x31);
        }
        _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(gains, firstFour)));
        _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(gains, lastFour)));
        out += 16;
    }
    // The upper halves of the registers are cleared before any code that is not AVX runs again,
    // or each of its vector instructions would wait on them.
    _mm256_zeroupper();
    *position = pos;
    return f;
}

// The eight-frame kernels for a block that reads at least eight samples forwards at a step under
// two frames; what is left of the block under eight frames, other blocks and larger or backward
// steps take the four-float kernel.
__attribute__((target("avx2"))) void spreadMonoWide(float *out, uint32_t count, const void *source, uint64_t *position,
                                                    uint64_t step, float left, float right)
{
    constexpr uint64_t kCloseStep = (uint64_t(6) << 32) / 5 + 1; // 1.2 frames: five steps under six
    constexpr uint64_t kWindowStep = uint64_t(2) << 32;
    const auto *samples = static_cast<const int16_t *>(source);
    // The last sample that any of the frames reads.
    const int64_t lastRead = count > 0 ? frameOf(*position + uint64_t(count - 1) * step) + 1 : frameOf(*position);
    uint32_t f = 0;
    if (step < kWindowStep && count >= 8 && lastRead - 7 >= frameOf(*position))
    {
        f = step < kCloseStep ? spreadMonoEight<true>(out, count, samples, position, step, lastRead, left, right)
                              : spreadMonoEight<false>(out, count, samples, position, step, lastRead, left, right);
    }
    if (f < count)
    {
        spreadMonoVector(out + 2 * size_t(f), count - f, source, position, step, left, right);
    }
}

// Chosen once, when the library loads.
const SpreadMonoKernel gSpreadMono = __builtin_cpu_supports("avx2") ? spreadMonoWide : spreadMonoVector;
#else
const SpreadMonoKernel gSpreadMono = spreadMonoVector;
#endif
} // namespace

bool spreadLinearPCM16Mono(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step,
                           float left, float right)
{
    if (gLinearKernels != kLinearKernelsVector)
    {
        return false;
    }
    gSpreadMono(out, count, source, position, step, left, right);
    return true;
}

void interpolateCubic(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position, uint64_t step,
                      int32_t channels)
{
    byFormat<CubicLoop>(format, out, count, source, position, step, channels);
}

void interpolateSpline(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                       uint64_t step, int32_t channels)
{
    byFormat<SplineLoop>(format, out, count, source, position, step, channels);
}

void interpolate(int32_t method, float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                 uint64_t step, int32_t channels)
{
    if (uint32_t(step) == 0 && uint32_t(*position) == 0)
    {
        method = ZAVI_DSP_RESAMPLER_NOINTERP;
    }
    switch (method)
    {
    case ZAVI_DSP_RESAMPLER_NOINTERP: interpolateNone(out, count, source, format, position, step, channels); break;
    case ZAVI_DSP_RESAMPLER_CUBIC: interpolateCubic(out, count, source, format, position, step, channels); break;
    case ZAVI_DSP_RESAMPLER_SPLINE: interpolateSpline(out, count, source, format, position, step, channels); break;
    default: interpolateLinear(out, count, source, format, position, step, channels); break;
    }
}

} // namespace ZAVI
