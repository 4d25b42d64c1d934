// zavi_fft.cpp: the real FFT through a complex FFT of half the size.
#include "zavi_fft.h"

#include "../foundation/zavi_numbers.h"

#include <bit>
#include <cmath>
#include <new>

namespace ZAVI
{
namespace
{
constexpr uint32_t kBufferAlignment = 16;

struct Complex
{
    float re;
    float im;
};

inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex conj(Complex a) { return {a.re, -a.im}; }
// i times a.
inline Complex timesI(Complex a) { return {-a.im, a.re}; }

// Fills the split-radix order of count entries: the even entries first (recursively), then the
// entries 1 mod 4, then those -1 mod 4.
void buildSplitRadixTable(uint32_t *table, uint32_t offset, uint32_t stride, uint32_t count, uint32_t mask)
{
    if (count == 1)
    {
        table[0] = offset & mask;
        return;
    }
    if (count == 2)
    {
        table[0] = offset & mask;
        table[1] = (offset + stride) & mask;
        return;
    }
    buildSplitRadixTable(table, offset, stride * 2, count / 2, mask);
    buildSplitRadixTable(table + count / 2, offset + stride, stride * 4, count / 4, mask);
    buildSplitRadixTable(table + count / 2 + count / 4, offset + (count - 1) * stride, stride * 4, count / 4, mask);
}

// The complex transform of size n over data already in split-radix order; group holds n/4 entries
// (cos u, sin u), u = 2 pi k / n, followed by the groups of the smaller sizes. Forward has the
// positive exponent.
template <bool Forward> void fftComplex(Complex *z, uint32_t n, const Complex *group)
{
    if (n == 1)
    {
        return;
    }
    if (n == 2)
    {
        const Complex a = z[0];
        z[0] = a + z[1];
        z[1] = a - z[1];
        return;
    }
    const uint32_t quarter = n / 4;
    const Complex *halfGroup = group + quarter;
    const Complex *quarterGroup = halfGroup + n / 8;
    fftComplex<Forward>(z, n / 2, halfGroup);
    fftComplex<Forward>(z + n / 2, quarter, quarterGroup);
    fftComplex<Forward>(z + n / 2 + quarter, quarter, quarterGroup);
    for (uint32_t k = 0; k < quarter; k++)
    {
        const Complex w = group[k];
        const Complex a = z[k];
        const Complex b = z[k + quarter];
        const Complex t1 = Forward ? z[k + 2 * quarter] * w : z[k + 2 * quarter] * conj(w);
        const Complex t3 = Forward ? z[k + 3 * quarter] * conj(w) : z[k + 3 * quarter] * w;
        const Complex sum = t1 + t3;
        const Complex turned = timesI(t1 - t3);
        z[k] = a + sum;
        z[k + 2 * quarter] = a - sum;
        z[k + quarter] = Forward ? b + turned : b - turned;
        z[k + 3 * quarter] = Forward ? b - turned : b + turned;
    }
}

void fftComplexForward(Complex *z, uint32_t n, const Complex *group) { fftComplex<true>(z, n, group); }
void fftComplexInverse(Complex *z, uint32_t n, const Complex *group) { fftComplex<false>(z, n, group); }

// From the half-size transform z to the N bins; sincos[k] = (sin t, cos t), t = -2 pi k / N.
void fftRealSplit(const Complex *z, ZAVI_COMPLEX *out, const Complex *sincos, uint32_t size)
{
    const uint32_t half = size / 2;
    out[0] = {z[0].re + z[0].im, 0.0f};
    out[half] = {z[0].re - z[0].im, 0.0f};
    for (uint32_t k = 1; k < half; k++)
    {
        const Complex a = z[k];
        const Complex b = z[half - k];
        const float s = sincos[k].re;
        const float c = sincos[k].im;
        const float re = a.re * (1 - s) * 0.5f + a.im * c * 0.5f + b.re * (1 + s) * 0.5f + b.im * c * 0.5f;
        const float im = a.im * (1 - s) * 0.5f - a.re * c * 0.5f + b.re * c * 0.5f - b.im * (1 + s) * 0.5f;
        out[k] = {re, im};
        out[size - k] = {re, -im};
    }
}

// From bins 0 .. N/2 to the half-size values whose inverse transform gives the samples, times 2.
void fftInverseSplit(const ZAVI_COMPLEX *in, Complex *y, const Complex *sincos, uint32_t size)
{
    const uint32_t half = size / 2;
    for (uint32_t k = 0; k < half; k++)
    {
        const ZAVI_COMPLEX a = in[k];
        const ZAVI_COMPLEX b = in[half - k];
        const float s = sincos[k].re;
        const float c = sincos[k].im;
        y[k] = {a.real * (1 - s) - a.imag * c + b.real * (1 + s) - b.imag * c,
                a.real * c + a.imag * (1 - s) - b.real * c - b.imag * (1 + s)};
    }
}

// The four kernels, through one table so that a processor-specific set could stand in.
struct FFTKernels
{
    void (*complexForward)(Complex *z, uint32_t n, const Complex *group);
    void (*complexInverse)(Complex *z, uint32_t n, const Complex *group);
    void (*realSplit)(const Complex *z, ZAVI_COMPLEX *out, const Complex *sincos, uint32_t size);
    void (*inverseSplit)(const ZAVI_COMPLEX *in, Complex *y, const Complex *sincos, uint32_t size);
};

constexpr FFTKernels kPortableKernels = {fftComplexForward, fftComplexInverse, fftRealSplit, fftInverseSplit};

Complex *complexes(const AlignedFloats &floats) { return reinterpret_cast<Complex *>(floats.data()); }
} // namespace

ZAVI_RESULT AlignedFloats::allocate(uint32_t count)
{
    reset();
    mData = static_cast<float *>(globalPool()->callocAligned(count * uint32_t(sizeof(float)), kBufferAlignment,
                                                             __FILE__, __LINE__, ZAVI_MEMORY_NORMAL));
    return mData ? ZAVI_OK : ZAVI_ERR_OUT_OF_MEMORY;
}

void AlignedFloats::reset()
{
    if (mData)
    {
        globalPool()->freeAligned(mData, __FILE__, __LINE__);
        mData = nullptr;
    }
}

FFT::FFT()
{
    mNode.initNode();
    mNode.setData(this);
}

ZAVI_RESULT FFT::init(uint32_t size, bool secondBuffer)
{
    if (mSize != 0 || size < kFFTMinSize || size > kFFTMaxSize || !std::has_single_bit(size))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t half = size / 2;
    ZAVI_CHECK(mForwardLock.create());
    mInverseLock = mForwardLock.get();
    ZAVI_CHECK(mForwardBuffer.allocate((size + 2) * 2));
    mInverseBuffer = mForwardBuffer.data();
    if (secondBuffer)
    {
        ZAVI_CHECK(mSecondLock.create());
        mInverseLock = mSecondLock.get();
        ZAVI_CHECK(mSecondBuffer.allocate((size + 2) * 2));
        mInverseBuffer = mSecondBuffer.data();
    }
    ZAVI_CHECK(mTwiddles.allocate((half + size / 4 + 2) * 2));
    ZAVI_CHECK(mIndex.allocate(half));

    // The split's sines and cosines, then one group per complex size from N/2 down to 4.
    Complex *twiddle = complexes(mTwiddles);
    for (uint32_t k = 0; k < half; k++)
    {
        const float t = float(k) * -kTwoPi / float(size);
        twiddle[k] = {std::sin(t), std::cos(t)};
    }
    Complex *group = twiddle + half;
    for (uint32_t m = half; m >= 4; m /= 2)
    {
        for (uint32_t k = 0; k < m / 4; k++)
        {
            const float u = float(k) * kTwoPi / float(m);
            group[k] = {std::cos(u), std::sin(u)};
        }
        group += m / 4;
    }
    buildSplitRadixTable(mIndex.data(), 0, 1, half, half - 1);
    mSize = size;
    return ZAVI_OK;
}

ZAVI_RESULT FFT::forward(const float *input, ZAVI_COMPLEX *output, const float *window, int hop)
{
    if (mSize == 0)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (hop <= 0 || !input || !output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mForwardLock.get());
    const uint32_t half = mSize / 2;
    const size_t step = size_t(hop);
    Complex *buffer = complexes(mForwardBuffer);
    for (uint32_t k = 0; k < half; k++)
    {
        const size_t even = size_t(mIndex[k]) * 2;
        float re = input[even * step];
        float im = input[(even + 1) * step];
        if (window)
        {
            re *= window[even];
            im *= window[even + 1];
        }
        buffer[k] = {re, im};
    }
    const Complex *twiddle = complexes(mTwiddles);
    kPortableKernels.complexForward(buffer, half, twiddle + half);
    kPortableKernels.realSplit(buffer, output, twiddle, mSize);
    return ZAVI_OK;
}

ZAVI_RESULT FFT::inverse(const ZAVI_COMPLEX *input, float *output, const float *window, int hop)
{
    if (mSize == 0)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (hop <= 0 || !input || !output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mInverseLock);
    const uint32_t half = mSize / 2;
    const size_t step = size_t(hop);
    Complex *buffer = reinterpret_cast<Complex *>(mInverseBuffer);
    const Complex *twiddle = complexes(mTwiddles);
    kPortableKernels.inverseSplit(input, buffer, twiddle, mSize);
    Complex *ordered = buffer + half;
    for (uint32_t k = 0; k < half; k++)
    {
        ordered[k] = buffer[mIndex[k]];
    }
    kPortableKernels.complexInverse(ordered, half, twiddle + half);
    for (uint32_t n = 0; n < half; n++)
    {
        float re = ordered[n].re;
        float im = ordered[n].im;
        if (window)
        {
            re *= window[2 * n];
            im *= window[2 * n + 1];
        }
        output[size_t(2 * n) * step] = re;
        output[size_t(2 * n + 1) * step] = im;
    }
    return ZAVI_OK;
}

void FFT::releaseContents()
{
    mForwardBuffer.reset();
    mSecondBuffer.reset();
    mTwiddles.reset();
    mIndex.reset();
    mInverseBuffer = nullptr;
    mInverseLock = nullptr;
    mSecondLock.free();
    mForwardLock.free();
    mSize = 0;
}

ZAVI_RESULT FFT::release(FFT *fft)
{
    if (fft)
    {
        fft->mNode.removeNode();
        ZAVI_DELETE(fft);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
