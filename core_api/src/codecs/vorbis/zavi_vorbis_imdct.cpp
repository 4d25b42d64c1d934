// zavi_vorbis_imdct.cpp: the inverse MDCT as a DCT-IV over an N/4-point complex FFT.
//
// With z[n] = X[2n] + i X[N/2 - 1 - 2n], the DCT-IV of M = N/2 points is, for p < M/2,
//   W[p] = e^(-i pi (4p + 1) / 4M) * FFT(z[n] e^(-i pi n / M))[p],
//   u[2p] = Re W[p],  u[M - 1 - 2p] = -Im W[p].
// The FFT is radix 2 on separate real and imaginary arrays, which the vector kernel runs four
// butterflies at a time.
#include "zavi_vorbis_imdct.h"

#include "../../foundation/zavi_os.h"
#include "../../foundation/zavi_simd.h"
#include "zavi_vorbis_tables.h"

#include <array>

namespace ZAVI
{
namespace
{
// The rotations and the input order of one block size, Q = N/4 complex points.
template <uint32_t N> struct ImdctTables
{
    static constexpr uint32_t Q = N / 4;
    std::array<float, Q> preRe{}, preIm{};
    std::array<float, Q> postRe{}, postIm{};
    // Stage twiddles e^(-i pi j / h) for j < h, for h = 1, 2, 4, ... Q/2, each at offset h - 1.
    std::array<float, Q> stageRe{}, stageIm{};
    std::array<uint16_t, Q> order{};
};

template <uint32_t N> constexpr ImdctTables<N> makeTables()
{
    using VorbisMath::kPi;
    constexpr uint32_t M = N / 2;
    constexpr uint32_t Q = N / 4;
    ImdctTables<N> t;
    for (uint32_t n = 0; n < Q; n++)
    {
        const double pre = -kPi * n / M;
        t.preRe[n] = static_cast<float>(VorbisMath::cos(pre));
        t.preIm[n] = static_cast<float>(VorbisMath::sin(pre));
        const double post = -kPi * (4.0 * n + 1.0) / (4.0 * M);
        t.postRe[n] = static_cast<float>(VorbisMath::cos(post));
        t.postIm[n] = static_cast<float>(VorbisMath::sin(post));
        uint32_t reversed = 0;
        for (uint32_t bit = 1, r = Q >> 1; bit < Q; bit <<= 1, r >>= 1)
        {
            if (n & bit)
            {
                reversed |= r;
            }
        }
        t.order[n] = static_cast<uint16_t>(reversed);
    }
    for (uint32_t h = 1; h < Q; h <<= 1)
    {
        for (uint32_t j = 0; j < h; j++)
        {
            const double angle = -kPi * j / h;
            t.stageRe[h - 1 + j] = static_cast<float>(VorbisMath::cos(angle));
            t.stageIm[h - 1 + j] = static_cast<float>(VorbisMath::sin(angle));
        }
    }
    return t;
}

constinit const ImdctTables<kVorbisShortBlock> kShortTables = makeTables<kVorbisShortBlock>();
constinit const ImdctTables<kVorbisLongBlock> kLongTables = makeTables<kVorbisLongBlock>();

template <uint32_t N> void preRotate(const ImdctTables<N> &t, const float *x, float *re, float *im)
{
    constexpr uint32_t M = N / 2;
    for (uint32_t n = 0; n < N / 4; n++)
    {
        const float a = x[2 * n];
        const float b = x[M - 1 - 2 * n];
        const uint32_t r = t.order[n];
        re[r] = a * t.preRe[n] - b * t.preIm[n];
        im[r] = a * t.preIm[n] + b * t.preRe[n];
    }
}

// One radix-2 stage of half-size h over all Q points.
template <uint32_t N> void stageGeneric(const ImdctTables<N> &t, float *re, float *im, uint32_t h)
{
    const float *wr = t.stageRe.data() + h - 1;
    const float *wi = t.stageIm.data() + h - 1;
    for (uint32_t base = 0; base < N / 4; base += 2 * h)
    {
        for (uint32_t j = 0; j < h; j++)
        {
            const uint32_t a = base + j;
            const uint32_t b = a + h;
            const float br = re[b] * wr[j] - im[b] * wi[j];
            const float bi = re[b] * wi[j] + im[b] * wr[j];
            re[b] = re[a] - br;
            im[b] = im[a] - bi;
            re[a] += br;
            im[a] += bi;
        }
    }
}

template <uint32_t N> void stageVector(const ImdctTables<N> &t, float *re, float *im, uint32_t h)
{
    const float *wr = t.stageRe.data() + h - 1;
    const float *wi = t.stageIm.data() + h - 1;
    for (uint32_t base = 0; base < N / 4; base += 2 * h)
    {
        for (uint32_t j = 0; j < h; j += 4)
        {
            const uint32_t a = base + j;
            const uint32_t b = a + h;
            const Float4 cr = Float4::load(wr + j);
            const Float4 ci = Float4::load(wi + j);
            const Float4 xr = Float4::load(re + b);
            const Float4 xi = Float4::load(im + b);
            const Float4 br = xr * cr - xi * ci;
            const Float4 bi = xr * ci + xi * cr;
            const Float4 ar = Float4::load(re + a);
            const Float4 ai = Float4::load(im + a);
            (ar - br).store(re + b);
            (ai - bi).store(im + b);
            (ar + br).store(re + a);
            (ai + bi).store(im + a);
        }
    }
}

// Post-rotation, then the DCT-IV's values placed into the folded block.
template <uint32_t N> void postRotate(const ImdctTables<N> &t, const float *re, const float *im, float *out)
{
    constexpr uint32_t M = N / 2;
    constexpr uint32_t H = M / 2;
    for (uint32_t p = 0; p < N / 4; p++)
    {
        const float wr = re[p] * t.postRe[p] - im[p] * t.postIm[p];
        const float wi = re[p] * t.postIm[p] + im[p] * t.postRe[p];
        // u[i] goes to F[i - M/2] when i >= M/2, else to F[M/2 + i] negated.
        const uint32_t even = 2 * p;
        const uint32_t odd = M - 1 - 2 * p;
        if (even >= H)
        {
            out[even - H] = wr;
        }
        else
        {
            out[H + even] = -wr;
        }
        if (odd >= H)
        {
            out[odd - H] = -wi;
        }
        else
        {
            out[H + odd] = wi;
        }
    }
}

template <uint32_t N> void imdct(const ImdctTables<N> &t, float *data, bool vector)
{
    alignas(16) float re[N / 4];
    alignas(16) float im[N / 4];
    preRotate(t, data, re, im);
    for (uint32_t h = 1; h < N / 4; h <<= 1)
    {
        if (vector && h >= 4)
        {
            stageVector(t, re, im, h);
        }
        else
        {
            stageGeneric(t, re, im, h);
        }
    }
    postRotate(t, re, im, data);
}
} // namespace

void vorbisImdctGeneric(float *data, bool longBlock)
{
    if (longBlock)
    {
        imdct(kLongTables, data, false);
    }
    else
    {
        imdct(kShortTables, data, false);
    }
}

void vorbisImdctVector(float *data, bool longBlock)
{
    if (longBlock)
    {
        imdct(kLongTables, data, true);
    }
    else
    {
        imdct(kShortTables, data, true);
    }
}

void vorbisImdct(float *data, bool longBlock)
{
    if (ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD))
    {
        vorbisImdctVector(data, longBlock);
    }
    else
    {
        vorbisImdctGeneric(data, longBlock);
    }
}

} // namespace ZAVI
