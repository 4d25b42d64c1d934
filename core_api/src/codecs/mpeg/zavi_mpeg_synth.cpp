// zavi_mpeg_synth.cpp: the synthesis filterbank.
#include "zavi_mpeg_synth.h"

#include "../../foundation/zavi_simd.h"
#include "zavi_mpeg_tables.h"

#include <algorithm>

#if ZAVI_SIMD_SSE2
#include <immintrin.h>
#endif

namespace ZAVI::MPEG
{
namespace
{
// Lee's recursion: the even outputs are the half-size DCT of the folded sums, the odd outputs
// the neighbour sums of the half-size DCT of the differences scaled by 1 / (2 cos theta).
// factors holds the N/2 factors of this size followed by those of every smaller size. T is float,
// or Float4 for four transforms at once, one a lane, with the same arithmetic in each.
inline float broadcast(float f, float) { return f; }
inline Float4 broadcast(float f, Float4) { return Float4::splat(f); }

template <int N, typename T> void dctII(const T *x, T *X, const float *factors)
{
    if constexpr (N == 1)
    {
        X[0] = x[0];
    }
    else
    {
        constexpr int H = N / 2;
        T sums[H];
        T diffs[H];
        for (int k = 0; k < H; ++k)
        {
            sums[k] = x[k] + x[N - 1 - k];
            diffs[k] = (x[k] - x[N - 1 - k]) * broadcast(factors[k], T());
        }
        T even[H];
        T odd[H];
        dctII<H>(sums, even, factors + H);
        dctII<H>(diffs, odd, factors + H);
        for (int j = 0; j < H - 1; ++j)
        {
            X[2 * j] = even[j];
            X[2 * j + 1] = odd[j] + odd[j + 1];
        }
        X[N - 2] = even[H - 1];
        X[N - 1] = odd[H - 1];
    }
}

// Writes the new slot's two halves from the subband samples.
template <void (*Dct)(const float *, float *)> void matrix(const float *subbands, float *slot)
{
    alignas(16) float X[32];
    Dct(subbands, X);
    float *a = slot;
    float *b = slot + 32;
    for (int j = 0; j < 16; ++j)
    {
        a[j] = X[16 + j];
        b[j] = -X[16 - j];
        b[16 + j] = -X[j];
    }
    a[16] = 0.0f;
    for (int j = 17; j < 32; ++j)
    {
        a[j] = -X[48 - j];
    }
}

// The same from a transform already made, four values at a time: x * -1 is -x exactly, the sign
// of a zero included.
void layoutVector(const float *X, float *slot)
{
    const Float4 minus = Float4::splat(-1.0f);
    float *a = slot;
    float *b = slot + 32;
    for (int g = 0; g < 4; ++g)
    {
        Float4::loadAligned(X + 16 + 4 * g).storeAligned(a + 4 * g);
        // a[17 .. 31], and one more over b[0], which follows.
        (Float4::reverse(Float4::loadAligned(X + 28 - 4 * g)) * minus).store(a + 17 + 4 * g);
    }
    a[16] = 0.0f;
    for (int g = 0; g < 4; ++g)
    {
        (Float4::reverse(Float4::load(X + 13 - 4 * g)) * minus).storeAligned(b + 4 * g);
        (Float4::loadAligned(X + 4 * g) * minus).storeAligned(b + 16 + 4 * g);
    }
}

int16_t toSample(float sum)
{
    float v = sum * 32767.0f;
    v = v > -32768.0f ? v : -32768.0f; // also a NaN, which no frame makes
    v = v < 32767.0f ? v : 32767.0f;
    return int16_t(v);
}

// Four values already clipped to 16 bits, truncated towards zero as int16_t() does, into four
// samples in a row.
void storeTruncated(Float4 v, int16_t *out)
{
#if ZAVI_SIMD_NEON
    vst1_s16(out, vqmovn_s32(vcvtq_s32_f32(v.v)));
#else
    const __m128i words = _mm_cvttps_epi32(v.v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packs_epi32(words, words));
#endif
}

// The vector kernel's conversion: the same scale, clipping and truncation four at a time, and
// the two channels of a stereo pair interleaved in registers.
void toSamples(const float (*sums)[32], int channels, int16_t *out, uint32_t stride)
{
    const Float4 scale = Float4::splat(32767.0f);
    const Float4 low = Float4::splat(-32768.0f);
    const Float4 high = Float4::splat(32767.0f);
    Float4 clipped[2][8];
    for (int c = 0; c < channels; ++c)
    {
        for (int g = 0; g < 8; ++g)
        {
            // max(v, low) keeps v only where v > low, as toSample() does.
            const Float4 v = Float4::loadAligned(sums[c] + 4 * g) * scale;
            clipped[c][g] = Float4::min(Float4::max(v, low), high);
        }
    }
    if (channels == 2 && stride == 2)
    {
        for (int g = 0; g < 8; ++g)
        {
            storeTruncated(Float4::zipLow(clipped[0][g], clipped[1][g]), out + 8 * g);
            storeTruncated(Float4::zipHigh(clipped[0][g], clipped[1][g]), out + 8 * g + 4);
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        for (int g = 0; g < 8; ++g)
        {
            int16_t four[4];
            storeTruncated(clipped[c][g], four);
            for (uint32_t i = 0; i < 4; ++i)
            {
                out[(4 * uint32_t(g) + i) * stride + uint32_t(c)] = four[i];
            }
        }
    }
}

void toSamplesGeneric(const float (*sums)[32], int channels, int16_t *out, uint32_t stride)
{
    for (int c = 0; c < channels; ++c)
    {
        for (int n = 0; n < 32; ++n)
        {
            out[uint32_t(n) * stride + uint32_t(c)] = toSample(sums[c][n]);
        }
    }
}

template <void (*Matrix)(const float *, float *), void (*Window)(const SynthChannel &, int, float *),
          void (*Convert)(const float (*)[32], int, int16_t *, uint32_t)>
void slot(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride)
{
    state.newest = (state.newest + kSynthSlots - 1) % kSynthSlots;
    alignas(16) float sums[2][32];
    for (int c = 0; c < channels; ++c)
    {
        SynthChannel &channel = state.channel[c];
        Matrix(subbands[c], channel.slots[state.newest]);
        if (output)
        {
            Window(channel, state.newest, sums[c]);
        }
    }
    if (output)
    {
        Convert(sums, channels, output, stride);
    }
}
} // namespace

// Flattened, so that the whole recursion is one function whose arrays live in registers.
__attribute__((flatten)) void dct32(const float *x, float *X) { dctII<32>(x, X, sharedTables().dctFactors); }

void synthWindowGeneric(const SynthChannel &channel, int newest, float *out)
{
    const float *window = sharedTables().synthWindow;
    float acc[32] = {};
    for (int t = 0; t < kSynthSlots; ++t)
    {
        const float *src = channel.slots[(newest + t) & (kSynthSlots - 1)] + (t & 1) * 32;
        const float *w = window + 32 * t;
        for (int j = 0; j < 32; ++j)
        {
            acc[j] = acc[j] + w[j] * src[j];
        }
    }
    for (int j = 0; j < 32; ++j)
    {
        out[j] = acc[j];
    }
}

void synthWindowVector(const SynthChannel &channel, int newest, float *out)
{
    const float *window = sharedTables().synthWindow;
    Float4 acc[8];
    for (Float4 &a : acc)
    {
        a = Float4::zero();
    }
#pragma GCC unroll 16
    for (int t = 0; t < kSynthSlots; ++t)
    {
        const float *src = channel.slots[(newest + t) & (kSynthSlots - 1)] + (t & 1) * 32;
        const float *w = window + 32 * t;
        for (int g = 0; g < 8; ++g)
        {
            acc[g] = Float4::mulAdd(acc[g], Float4::loadAligned(w + 4 * g), Float4::loadAligned(src + 4 * g));
        }
    }
    for (int g = 0; g < 8; ++g)
    {
        acc[g].storeAligned(out + 4 * g);
    }
}

#if ZAVI_SIMD_SSE2
namespace
{
// The four-float kernel eight lanes wide, for processors with AVX2: the same products and sums in
// the same order, each lane rounded as there (no fused multiply-add), so the results are equal.
__attribute__((target("avx2"))) void synthWindowWide(const SynthChannel &channel, int newest, float *out)
{
    const float *window = sharedTables().synthWindow;
    __m256 acc[4];
    for (__m256 &a : acc)
    {
        a = _mm256_setzero_ps();
    }
#pragma GCC unroll 16
    for (int t = 0; t < kSynthSlots; ++t)
    {
        const float *src = channel.slots[(newest + t) & (kSynthSlots - 1)] + (t & 1) * 32;
        const float *w = window + 32 * t;
        for (int g = 0; g < 4; ++g)
        {
            acc[g] = _mm256_add_ps(acc[g], _mm256_mul_ps(_mm256_loadu_ps(w + 8 * g), _mm256_loadu_ps(src + 8 * g)));
        }
    }
    for (int g = 0; g < 4; ++g)
    {
        _mm256_storeu_ps(out + 8 * g, acc[g]);
    }
}

using WindowKernel = void (*)(const SynthChannel &, int, float *);
// Chosen once, when the library loads.
const WindowKernel gWindowKernel = __builtin_cpu_supports("avx2") ? synthWindowWide : synthWindowVector;

void synthWindowSelected(const SynthChannel &channel, int newest, float *out) { gWindowKernel(channel, newest, out); }
} // namespace
#else
namespace
{
void synthWindowSelected(const SynthChannel &channel, int newest, float *out)
{
    synthWindowVector(channel, newest, out);
}
} // namespace
#endif

namespace
{
// Four slots' transforms at once, one a lane: dct32()'s operations on the same values.
__attribute__((flatten)) void dct32Lanes(const Float4 *x, Float4 *X) { dctII<32>(x, X, sharedTables().dctFactors); }
} // namespace

void synthSlots(SynthState &state, const float *const *subbands, int slots, int channels, int16_t *output,
                uint32_t stride)
{
    static constexpr float kSilence[32] = {};
    for (int first = 0; first < slots; first += 4)
    {
        const int count = std::min(4, slots - first);
        alignas(16) float X[2][4][32];
        for (int c = 0; c < channels; ++c)
        {
            // Slot rows to lanes and back, four values of four slots at a time; a group short of
            // four slots fills its other lanes with silence.
            const float *rows[4];
            for (int l = 0; l < 4; ++l)
            {
                rows[l] = l < count ? subbands[c] + 32 * (first + l) : kSilence;
            }
            Float4 x[32];
            for (int k = 0; k < 32; k += 4)
            {
                Float4 *r = x + k;
                for (int l = 0; l < 4; ++l)
                {
                    r[l] = Float4::load(rows[l] + k);
                }
                Float4::transpose(r[0], r[1], r[2], r[3]);
            }
            Float4 y[32];
            dct32Lanes(x, y);
            for (int k = 0; k < 32; k += 4)
            {
                Float4 *r = y + k;
                Float4::transpose(r[0], r[1], r[2], r[3]);
                for (int l = 0; l < 4; ++l)
                {
                    r[l].storeAligned(X[c][l] + k);
                }
            }
        }
        for (int l = 0; l < count; ++l)
        {
            state.newest = (state.newest + kSynthSlots - 1) % kSynthSlots;
            alignas(16) float sums[2][32];
            for (int c = 0; c < channels; ++c)
            {
                SynthChannel &channel = state.channel[c];
                layoutVector(X[c][l], channel.slots[state.newest]);
                if (output)
                {
                    synthWindowSelected(channel, state.newest, sums[c]);
                }
            }
            if (output)
            {
                toSamples(sums, channels, output, stride);
                output += 32 * stride;
            }
        }
    }
}

void synthSlotGeneric(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride)
{
    slot<matrix<dct32>, synthWindowGeneric, toSamplesGeneric>(state, subbands, channels, output, stride);
}

} // namespace ZAVI::MPEG
