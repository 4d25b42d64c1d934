// zavi_mpeg_synth.cpp: the synthesis filterbank.
#include "zavi_mpeg_synth.h"

#include "../../foundation/zavi_simd.h"
#include "zavi_mpeg_tables.h"

#if ZAVI_SIMD_SSE2
#include <immintrin.h>
#endif

namespace ZAVI::MPEG
{
namespace
{
// Lee's recursion: the even outputs are the half-size DCT of the folded sums, the odd outputs
// the neighbour sums of the half-size DCT of the differences scaled by 1 / (2 cos theta).
// factors holds the N/2 factors of this size followed by those of every smaller size.
template <int N> void dctII(const float *x, float *X, const float *factors)
{
    if constexpr (N == 1)
    {
        X[0] = x[0];
    }
    else
    {
        constexpr int H = N / 2;
        float sums[H];
        float diffs[H];
        for (int k = 0; k < H; ++k)
        {
            sums[k] = x[k] + x[N - 1 - k];
            diffs[k] = (x[k] - x[N - 1 - k]) * factors[k];
        }
        float even[H];
        float odd[H];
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
void matrix(const float *subbands, float *slot)
{
    float X[32];
    dct32(subbands, X);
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

int16_t toSample(float sum)
{
    float v = sum * 32767.0f;
    v = v > -32768.0f ? v : -32768.0f; // also a NaN, which no frame makes
    v = v < 32767.0f ? v : 32767.0f;
    return int16_t(v);
}

// The vector kernel's conversion: the same scale and clipping four at a time, then the same
// truncation.
void toSamples(const float *sums, int16_t *out, uint32_t stride)
{
    const Float4 scale = Float4::splat(32767.0f);
    const Float4 low = Float4::splat(-32768.0f);
    const Float4 high = Float4::splat(32767.0f);
    alignas(16) float clipped[32];
    for (int g = 0; g < 8; ++g)
    {
        // max(v, low) keeps v only where v > low, as toSample() does.
        const Float4 v = Float4::loadAligned(sums + 4 * g) * scale;
        Float4::min(Float4::max(v, low), high).storeAligned(clipped + 4 * g);
    }
    for (int n = 0; n < 32; ++n)
    {
        out[uint32_t(n) * stride] = int16_t(clipped[n]);
    }
}

void toSamplesGeneric(const float *sums, int16_t *out, uint32_t stride)
{
    for (int n = 0; n < 32; ++n)
    {
        out[uint32_t(n) * stride] = toSample(sums[n]);
    }
}

template <void (*Window)(const SynthChannel &, int, float *), void (*Convert)(const float *, int16_t *, uint32_t)>
void slot(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride)
{
    state.newest = (state.newest + kSynthSlots - 1) % kSynthSlots;
    for (int c = 0; c < channels; ++c)
    {
        SynthChannel &channel = state.channel[c];
        matrix(subbands[c], channel.slots[state.newest]);
        if (!output)
        {
            continue;
        }
        alignas(16) float sums[32];
        Window(channel, state.newest, sums);
        Convert(sums, output + c, stride);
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

void synthSlot(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride)
{
    slot<synthWindowSelected, toSamples>(state, subbands, channels, output, stride);
}

void synthSlotGeneric(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride)
{
    slot<synthWindowGeneric, toSamplesGeneric>(state, subbands, channels, output, stride);
}

} // namespace ZAVI::MPEG
