// The real FFT against a direct evaluation of its defining sums, and the system's FFT service.
#include "dsp/zavi_dspi.h"
#include "dsp/zavi_fft.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace ZAVI;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// X[k] = sum x[n] e^(+2 pi i k n / N), in double precision.
std::vector<std::complex<double>> directForward(const std::vector<float> &x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; k++)
    {
        std::complex<double> sum = 0;
        for (size_t t = 0; t < n; t++)
        {
            sum += double(x[t]) * std::polar(1.0, 2 * kPi * double((k * t) % n) / double(n));
        }
        out[k] = sum;
    }
    return out;
}

// x[n] = sum over all N bins of X[k] e^(-2 pi i k n / N), the bins above N/2 being the conjugate
// mirror of those below.
std::vector<double> directInverse(const std::vector<ZAVI_COMPLEX> &bins, size_t n)
{
    std::vector<double> out(n);
    for (size_t t = 0; t < n; t++)
    {
        std::complex<double> sum = 0;
        for (size_t k = 0; k < n; k++)
        {
            const ZAVI_COMPLEX b = k <= n / 2 ? bins[k] : ZAVI_COMPLEX{bins[n - k].real, -bins[n - k].imag};
            sum += std::complex<double>(b.real, b.imag) * std::polar(1.0, -2 * kPi * double((k * t) % n) / double(n));
        }
        out[t] = sum.real();
    }
    return out;
}

// The fixed seed gives the same signal on every run, so a failure can be repeated.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float &v : x)
    {
        v = uniform(generator);
    }
    return x;
}

// Objects made with ZAVI_NEW go back through FFT::release() and not through delete, which
// unique_ptr would use by default.
struct FFTDeleter
{
    void operator()(FFT *fft) const { FFT::release(fft); }
};
using FFTPtr = std::unique_ptr<FFT, FFTDeleter>;

// Uses EXPECT because a fatal ASSERT can only stand in a function that returns void. The caller
// therefore gets the object even if its init failed.
FFTPtr makeFFT(uint32_t size, bool secondBuffer = false)
{
    FFTPtr fft(ZAVI_NEW(FFT));
    EXPECT_EQ(fft->init(size, secondBuffer), ZAVI_OK);
    return fft;
}
} // namespace

TEST(FFT, AcceptsPowersOfTwoFrom16To65536Once)
{
    // 0 and 8 are below the range, 131072 is twice its upper end, and 24 and 1000 are inside it
    // but not powers of two.
    for (uint32_t size : {0u, 8u, 24u, 1000u, 131072u})
    {
        FFTPtr fft(ZAVI_NEW(FFT));
        EXPECT_EQ(fft->init(size, false), ZAVI_ERR_BAD_PARAMETER) << size;
    }
    for (uint32_t size : {16u, 65536u})
    {
        FFTPtr fft = makeFFT(size);
        // The size itself is valid, so the refusal comes from the object being set up already.
        EXPECT_EQ(fft->init(size, false), ZAVI_ERR_BAD_PARAMETER) << "second init of " << size;
    }
}

TEST(FFT, RefusesUseBeforeInitAndAHopBelowOne)
{
    // Deliberately left without init(); both directions must notice this before they touch any
    // table.
    FFT fresh;
    float signal[16] = {};
    ZAVI_COMPLEX bins[16] = {};
    EXPECT_EQ(fresh.forward(signal, bins, nullptr, 1), ZAVI_ERR_NO_INIT_OR_DRIVER);
    EXPECT_EQ(fresh.inverse(bins, signal, nullptr, 1), ZAVI_ERR_NO_INIT_OR_DRIVER);
    FFTPtr fft = makeFFT(16);
    // The hop is the distance between samples, so 0 would read or write the same float over and
    // over.
    EXPECT_EQ(fft->forward(signal, bins, nullptr, 0), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(fft->inverse(bins, signal, nullptr, 0), ZAVI_ERR_BAD_PARAMETER);
}

TEST(FFT, ForwardEqualsTheDirectTransform)
{
    // Covers even and odd powers of two, such as 16 = 2^4 and 32 = 2^5, since an FFT may need a
    // different pass for each.
    for (uint32_t size : {16u, 32u, 64u, 128u, 512u, 4096u})
    {
        const std::vector<float> x = noise(size, size);
        FFTPtr fft = makeFFT(size);
        std::vector<ZAVI_COMPLEX> bins(size);
        ASSERT_EQ(fft->forward(x.data(), bins.data(), nullptr, 1), ZAVI_OK);
        const std::vector<std::complex<double>> expected = directForward(x);
        // Each bin sums N terms, so the allowed error grows with N: about 3.2e-5 at 16 and 8.2e-3
        // at 4096.
        const double tolerance = 2e-6 * size;
        for (uint32_t k = 0; k < size; k++)
        {
            EXPECT_NEAR(bins[k].real, expected[k].real(), tolerance) << "size " << size << " bin " << k;
            EXPECT_NEAR(bins[k].imag, expected[k].imag(), tolerance) << "size " << size << " bin " << k;
        }
        // Bins 0 and N/2 of a real signal are real; the upper half mirrors the lower.
        EXPECT_EQ(bins[0].imag, 0.0f);
        EXPECT_EQ(bins[size / 2].imag, 0.0f);
        // Compared exactly, without a tolerance. For size 16 this sets bin 13 against bin 3: equal
        // real parts, opposite imaginary parts.
        EXPECT_EQ(bins[size - 3].real, bins[3].real);
        EXPECT_EQ(bins[size - 3].imag, -bins[3].imag);
    }
}

TEST(FFT, ImpulseAtSampleOneGivesThePositiveExponent)
{
    constexpr uint32_t size = 64;
    std::vector<float> x(size, 0.0f);
    // Only the term n = 1 is left in the sum, so X[k] is e^(+2 pi i k / 64) itself. Bin 16 must be
    // +i; a transform with the negative exponent would give -i.
    x[1] = 1.0f;
    FFTPtr fft = makeFFT(size);
    std::vector<ZAVI_COMPLEX> bins(size);
    ASSERT_EQ(fft->forward(x.data(), bins.data(), nullptr, 1), ZAVI_OK);
    for (uint32_t k = 0; k < size; k++)
    {
        EXPECT_NEAR(bins[k].real, std::cos(2 * kPi * k / size), 1e-6);
        EXPECT_NEAR(bins[k].imag, std::sin(2 * kPi * k / size), 1e-6);
    }
}

TEST(FFT, InverseEqualsTheDirectSum)
{
    for (uint32_t size : {16u, 256u, 2048u})
    {
        // Two floats for each bin from 0 to N/2: for size 16 that is 9 bins and 18 floats.
        const std::vector<float> parts = noise(size + 2, size + 1);
        // The bins above N/2 stay zero, so the result is right only if the inverse works from the
        // lower half alone.
        std::vector<ZAVI_COMPLEX> bins(size);
        for (uint32_t k = 0; k <= size / 2; k++)
        {
            // Bins 0 and N/2 are their own mirror images, so for a real signal their imaginary
            // parts have to be 0.
            bins[k] = {parts[2 * k], (k == 0 || k == size / 2) ? 0.0f : parts[2 * k + 1]};
        }
        // Made with the second buffer, while the round trip below inverts without one, so both
        // set-ups are covered.
        FFTPtr fft = makeFFT(size, true);
        std::vector<float> signal(size);
        ASSERT_EQ(fft->inverse(bins.data(), signal.data(), nullptr, 1), ZAVI_OK);
        const std::vector<double> expected = directInverse(bins, size);
        for (uint32_t n = 0; n < size; n++)
        {
            EXPECT_NEAR(signal[n], expected[n], 2e-6 * size) << "size " << size << " sample " << n;
        }
    }
}

TEST(FFT, RoundTripGivesNTimesTheSignalWithHopAndWindow)
{
    constexpr uint32_t size = 1024;
    const std::vector<float> x = noise(size, 7);
    // Every other float of the signal and of the result; the window is indexed by sample.
    std::vector<float> spread(2 * size, 99.0f);
    for (uint32_t n = 0; n < size; n++)
    {
        spread[2 * n] = x[n];
    }
    FFTPtr fft = makeFFT(size);
    std::vector<ZAVI_COMPLEX> bins(size), plain(size);
    // A window of ones changes no sample but sends the call down the windowed path. It has 1024
    // entries for 2048 floats, so stepping it by the hop would run past its end.
    const std::vector<float> ones(size, 1.0f);
    ASSERT_EQ(fft->forward(spread.data(), bins.data(), ones.data(), 2), ZAVI_OK);
    ASSERT_EQ(fft->forward(x.data(), plain.data(), nullptr, 1), ZAVI_OK);
    for (uint32_t k = 0; k < size; k++)
    {
        EXPECT_EQ(bins[k].real, plain[k].real);
        EXPECT_EQ(bins[k].imag, plain[k].imag);
    }
    std::vector<float> back(2 * size, 99.0f);
    ASSERT_EQ(fft->inverse(bins.data(), back.data(), nullptr, 2), ZAVI_OK);
    for (uint32_t n = 0; n < size; n++)
    {
        // Neither direction divides by N, so the round trip returns 1024 times the signal; a
        // caller who wants the original has to scale it.
        EXPECT_NEAR(back[2 * n], size * x[n], 1e-3) << n;
        EXPECT_EQ(back[2 * n + 1], 99.0f) << "the floats between are left alone";
    }

    // A window scales sample n by window[n] on the way in.
    std::vector<float> ramp(size), windowed(size);
    for (uint32_t n = 0; n < size; n++)
    {
        ramp[n] = float(n) / size;
        windowed[n] = x[n] * ramp[n];
    }
    // Windowing inside the transform must give exactly the same bins as multiplying the samples
    // beforehand, so these are compared without a tolerance.
    ASSERT_EQ(fft->forward(x.data(), bins.data(), ramp.data(), 1), ZAVI_OK);
    ASSERT_EQ(fft->forward(windowed.data(), plain.data(), nullptr, 1), ZAVI_OK);
    for (uint32_t k = 0; k < size; k++)
    {
        EXPECT_EQ(bins[k].real, plain[k].real);
        EXPECT_EQ(bins[k].imag, plain[k].imag);
    }
}

TEST(FFTService, SharesOneObjectPerSize)
{
    auto system = std::make_unique<SystemI>();
    FFT *first = nullptr, *again = nullptr, *larger = nullptr, *refused = nullptr;
    ASSERT_EQ(SystemI::getFFT(system.get(), 1024, &first), ZAVI_OK);
    ASSERT_EQ(SystemI::getFFT(system.get(), 1024, &again), ZAVI_OK);
    // The same pointer comes back, so callers of one size share one object, and none of them may
    // release it for itself.
    EXPECT_EQ(first, again);
    ASSERT_EQ(SystemI::getFFT(system.get(), 2048, &larger), ZAVI_OK);
    EXPECT_NE(larger, first);
    EXPECT_EQ(system->mFFTListHead.getNext()->getData(), larger) << "the newest stands first";
    EXPECT_EQ(SystemI::getFFT(system.get(), 1000, &refused), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(refused, nullptr);
    // Two sizes were accepted and 1024 was asked for twice; neither the repeat nor the refused
    // 1000 may add an entry.
    EXPECT_EQ(system->mFFTListHead.count(), 2);
    EXPECT_EQ(SystemI::getFFT(system.get(), 1024, nullptr), ZAVI_ERR_BAD_PARAMETER);

    // Units reach the shared objects through their state records.
    DSPI unit;
    unit.mSystem = system.get();
    unit.mState.instance = &unit;
    unit.mState.functions = &system->mDSPStateFunctions;
    const std::vector<float> x = noise(1024, 3);
    std::vector<ZAVI_COMPLEX> bins(1024), direct(1024);
    ASSERT_EQ(unit.mState.functions->dft->fftreal(&unit.mState, 1024, x.data(), bins.data(), nullptr, 1), ZAVI_OK);
    ASSERT_EQ(first->forward(x.data(), direct.data(), nullptr, 1), ZAVI_OK);
    // Exact equality is fair here, because the service uses the same 1024-point object as the
    // direct call.
    EXPECT_EQ(bins[5].real, direct[5].real);
    std::vector<float> back(1024);
    ASSERT_EQ(unit.mState.functions->dft->inversefftreal(&unit.mState, 1024, bins.data(), back.data(), nullptr, 1),
              ZAVI_OK);
    EXPECT_NEAR(back[10], 1024 * x[10], 1e-3);
    // 4096 is a valid size that is not in the list yet, so creating the object before checking the
    // output pointer would raise the count below.
    EXPECT_EQ(SystemI::fftReal(&unit.mState, 4096, x.data(), nullptr, nullptr, 1), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(SystemI::inverseFftReal(nullptr, 1024, bins.data(), back.data(), nullptr, 1), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(system->mFFTListHead.count(), 2) << "a refused call touches no list";

    // The list owns the objects, so first, again and larger must not be used after this call.
    system->releaseFFTs();
    EXPECT_TRUE(system->mFFTListHead.isEmpty());
}
