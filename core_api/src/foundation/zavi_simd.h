// zavi_simd.h: the one four-float vector type that every vector kernel is written over: NEON on
// Arm, SSE2 on x86-64. Each vector kernel sits beside the generic kernel that defines its result;
// the two agree up to rounding. Loads and stores are unaligned unless named otherwise.
#ifndef ZAVI_SIMD_H
#define ZAVI_SIMD_H

#include <cstdint>

#if defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define ZAVI_SIMD_NEON 1
#elif defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define ZAVI_SIMD_SSE2 1
#else
#error "ZAVI needs NEON or SSE2"
#endif

namespace ZAVI
{
struct Float4
{
#if ZAVI_SIMD_NEON
    float32x4_t v;
#else
    __m128 v;
#endif

    static Float4 load(const float *p)
    {
#if ZAVI_SIMD_NEON
        return {vld1q_f32(p)};
#else
        return {_mm_loadu_ps(p)};
#endif
    }
    static Float4 loadAligned(const float *p)
    {
#if ZAVI_SIMD_NEON
        return {vld1q_f32(p)};
#else
        return {_mm_load_ps(p)};
#endif
    }
    static Float4 splat(float x)
    {
#if ZAVI_SIMD_NEON
        return {vdupq_n_f32(x)};
#else
        return {_mm_set1_ps(x)};
#endif
    }
    static Float4 zero() { return splat(0.0f); }
    // Lanes in memory order: a b c d.
    static Float4 set(float a, float b, float c, float d)
    {
        alignas(16) const float lanes[4] = {a, b, c, d};
        return loadAligned(lanes);
    }

    void store(float *p) const
    {
#if ZAVI_SIMD_NEON
        vst1q_f32(p, v);
#else
        _mm_storeu_ps(p, v);
#endif
    }
    void storeAligned(float *p) const
    {
#if ZAVI_SIMD_NEON
        vst1q_f32(p, v);
#else
        _mm_store_ps(p, v);
#endif
    }
    // The first two lanes from two floats, the others zero; and the first two lanes stored.
    static Float4 loadLow(const float *p)
    {
#if ZAVI_SIMD_NEON
        return {vcombine_f32(vld1_f32(p), vdup_n_f32(0.0f))};
#else
        return {_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(p))};
#endif
    }
    void storeLow(float *p) const
    {
#if ZAVI_SIMD_NEON
        vst1_f32(p, vget_low_f32(v));
#else
        _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
#endif
    }

    friend Float4 operator+(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vaddq_f32(a.v, b.v)};
#else
        return {_mm_add_ps(a.v, b.v)};
#endif
    }
    friend Float4 operator-(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vsubq_f32(a.v, b.v)};
#else
        return {_mm_sub_ps(a.v, b.v)};
#endif
    }
    friend Float4 operator*(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vmulq_f32(a.v, b.v)};
#else
        return {_mm_mul_ps(a.v, b.v)};
#endif
    }
    Float4 &operator+=(Float4 b) { return *this = *this + b; }
    Float4 &operator*=(Float4 b) { return *this = *this * b; }

    // a + b * c as a separate multiply and add (no fused rounding), so that the result matches
    // the generic kernel written as a + b * c.
    static Float4 mulAdd(Float4 a, Float4 b, Float4 c) { return a + b * c; }

    static Float4 min(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vminq_f32(a.v, b.v)};
#else
        return {_mm_min_ps(a.v, b.v)};
#endif
    }
    static Float4 max(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vmaxq_f32(a.v, b.v)};
#else
        return {_mm_max_ps(a.v, b.v)};
#endif
    }
    static Float4 abs(Float4 a)
    {
#if ZAVI_SIMD_NEON
        return {vabsq_f32(a.v)};
#else
        return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)};
#endif
    }

    // A lane mask: all bits set in the lanes where a > b, else clear (false for NaN).
    static Float4 greater(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vreinterpretq_f32_u32(vcgtq_f32(a.v, b.v))};
#else
        return {_mm_cmpgt_ps(a.v, b.v)};
#endif
    }
    // The lanes of ifTrue where the mask is set, of ifFalse elsewhere.
    static Float4 select(Float4 mask, Float4 ifTrue, Float4 ifFalse)
    {
#if ZAVI_SIMD_NEON
        return {vbslq_f32(vreinterpretq_u32_f32(mask.v), ifTrue.v, ifFalse.v)};
#else
        return {_mm_or_ps(_mm_and_ps(mask.v, ifTrue.v), _mm_andnot_ps(mask.v, ifFalse.v))};
#endif
    }
    // The lanes in the opposite order: d c b a.
    static Float4 reverse(Float4 a)
    {
#if ZAVI_SIMD_NEON
        const float32x4_t halves = vrev64q_f32(a.v);
        return {vcombine_f32(vget_high_f32(halves), vget_low_f32(halves))};
#else
        return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3))};
#endif
    }

    // Lanes a0 b0 a1 b1 and a2 b2 a3 b3: two channels interleaved, or one lane doubled.
    static Float4 zipLow(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vzip1q_f32(a.v, b.v)};
#else
        return {_mm_unpacklo_ps(a.v, b.v)};
#endif
    }
    static Float4 zipHigh(Float4 a, Float4 b)
    {
#if ZAVI_SIMD_NEON
        return {vzip2q_f32(a.v, b.v)};
#else
        return {_mm_unpackhi_ps(a.v, b.v)};
#endif
    }
    // Rows a, b, c, d become columns: lane i of the results is row i.
    static void transpose(Float4 &a, Float4 &b, Float4 &c, Float4 &d)
    {
        const Float4 ac0 = zipLow(a, c);
        const Float4 ac1 = zipHigh(a, c);
        const Float4 bd0 = zipLow(b, d);
        const Float4 bd1 = zipHigh(b, d);
        a = zipLow(ac0, bd0);
        b = zipHigh(ac0, bd0);
        c = zipLow(ac1, bd1);
        d = zipHigh(ac1, bd1);
    }

    // The sum of the four lanes, added as (a + b) + (c + d).
    float sum() const
    {
        alignas(16) float lanes[4];
        storeAligned(lanes);
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    float lane(int index) const
    {
        alignas(16) float lanes[4];
        storeAligned(lanes);
        return lanes[index];
    }
};

// Four 32-bit integers, for the kernels that step positions and widen integer samples in vector
// registers rather than one lane at a time through memory.
struct Int4
{
#if ZAVI_SIMD_NEON
    int32x4_t v;
#else
    __m128i v;
#endif

    // Lanes in memory order: a b c d.
    static Int4 set(int32_t a, int32_t b, int32_t c, int32_t d)
    {
#if ZAVI_SIMD_NEON
        const int32_t lanes[4] = {a, b, c, d};
        return {vld1q_s32(lanes)};
#else
        // Lane by lane and paired, so that a lane read from memory is loaded straight into it.
        const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d));
        return {_mm_unpacklo_epi64(ab, cd)};
#endif
    }
    static Int4 splat(int32_t x)
    {
#if ZAVI_SIMD_NEON
        return {vdupq_n_s32(x)};
#else
        return {_mm_set1_epi32(x)};
#endif
    }

    // Wraps on overflow, as unsigned arithmetic does.
    friend Int4 operator+(Int4 a, Int4 b)
    {
#if ZAVI_SIMD_NEON
        return {vreinterpretq_s32_u32(vaddq_u32(vreinterpretq_u32_s32(a.v), vreinterpretq_u32_s32(b.v)))};
#else
        return {_mm_add_epi32(a.v, b.v)};
#endif
    }
    friend Int4 operator&(Int4 a, Int4 b)
    {
#if ZAVI_SIMD_NEON
        return {vandq_s32(a.v, b.v)};
#else
        return {_mm_and_si128(a.v, b.v)};
#endif
    }
    template <int Bits> Int4 shiftLeft() const
    {
#if ZAVI_SIMD_NEON
        return {vshlq_n_s32(v, Bits)};
#else
        return {_mm_slli_epi32(v, Bits)};
#endif
    }
    // Shifts in copies of the sign bit.
    template <int Bits> Int4 shiftRightSigned() const
    {
#if ZAVI_SIMD_NEON
        return {vshrq_n_s32(v, Bits)};
#else
        return {_mm_srai_epi32(v, Bits)};
#endif
    }
    // Shifts in zeros.
    template <int Bits> Int4 shiftRightUnsigned() const
    {
#if ZAVI_SIMD_NEON
        return {vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(v), Bits))};
#else
        return {_mm_srli_epi32(v, Bits)};
#endif
    }
    // Each lane converted to the nearest float, as float(int32_t) does.
    Float4 toFloat() const
    {
#if ZAVI_SIMD_NEON
        return {vcvtq_f32_s32(v)};
#else
        return {_mm_cvtepi32_ps(v)};
#endif
    }
};

inline bool isAligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

} // namespace ZAVI

#endif
