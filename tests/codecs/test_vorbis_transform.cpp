// The inverse MDCT against its defining sum, the coupling rules, the floor's curve, and the
// vector kernels against the generic ones.
#include "vorbis_fixture.h"

#include "codecs/vorbis/zavi_vorbis_floor.h"
#include "codecs/vorbis/zavi_vorbis_imdct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace ZAVI;

namespace
{
// y[n] = sum of X[k] cos(2 pi / N (n + 1/2 + N/4)(k + 1/2)), folded as the decoder keeps it.
std::vector<double> directFolded(const std::vector<float> &spectrum, int n)
{
    std::vector<double> y(n);
    for (int i = 0; i < n; i++)
    {
        double sum = 0;
        for (int k = 0; k < n / 2; k++)
        {
            sum += spectrum[k] * std::cos(2 * std::numbers::pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
        }
        y[i] = sum;
    }
    std::vector<double> folded(n / 2);
    for (int k = 0; k < n / 4; k++)
    {
        folded[k] = y[k];
        folded[n / 4 + k] = y[3 * n / 4 + k];
    }
    // The halves that are not kept follow from the symmetries.
    for (int k = 0; k < n / 4; k++)
    {
        EXPECT_NEAR(y[n / 4 + k], -y[n / 4 - 1 - k], 1e-9);
        EXPECT_NEAR(y[n / 2 + k], y[n - 1 - k], 1e-9);
    }
    return folded;
}

std::vector<float> randomSpectrum(int half, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(half);
    for (float &v : x)
    {
        v = value(random);
    }
    return x;
}
} // namespace

TEST(VorbisImdct, GenericAndVectorKernelsGiveTheDefiningSum)
{
    for (bool longBlock : {false, true})
    {
        const int n = longBlock ? 2048 : 256;
        const std::vector<float> spectrum = randomSpectrum(n / 2, longBlock ? 7 : 3);
        const std::vector<double> expected = directFolded(spectrum, n);
        for (auto kernel : {vorbisImdctGeneric, vorbisImdctVector})
        {
            std::vector<float> data = spectrum;
            kernel(data.data(), longBlock);
            double worst = 0;
            for (int k = 0; k < n / 2; k++)
            {
                worst = std::max(worst, std::fabs(data[k] - expected[k]));
            }
            // Sums of up to 1024 terms of magnitude 1 in single precision.
            EXPECT_LT(worst, longBlock ? 2e-4 : 3e-5) << "N " << n;
        }
    }
}

TEST(VorbisCoupling, FollowsTheFourSignCases)
{
    struct Case
    {
        float m, a, magnitude, angle;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f, 0.5f},    {-1.0f, -0.25f, -0.75f, -1.0f}, {2.0f, 0.5f, 2.0f, 1.5f},
        {-2.0f, 0.5f, -2.0f, -1.5f}, {0.0f, 0.0f, 0.0f, 0.0f},       {1.0f, -3.0f, -2.0f, 1.0f},
    };
    for (auto kernel : {vorbisInverseCouplingGeneric, vorbisInverseCouplingVector})
    {
        // Repeated so that the vector kernel meets each case in every lane and in the rest.
        std::vector<float> m, a;
        for (int r = 0; r < 3; r++)
        {
            for (const Case &c : cases)
            {
                m.push_back(c.m);
                a.push_back(c.a);
            }
        }
        kernel(m.data(), a.data(), static_cast<int32_t>(m.size()));
        for (size_t i = 0; i < m.size(); i++)
        {
            const Case &c = cases[i % std::size(cases)];
            EXPECT_EQ(m[i], c.magnitude) << c.m << ", " << c.a;
            EXPECT_EQ(a[i], c.angle) << c.m << ", " << c.a;
        }
    }
}

TEST(VorbisFloor, CurveValuesBeyondTheTableTakeItsLastStep)
{
    // Two used points far above the 256 steps (damaged data) and one unused point between.
    uint16_t x[] = {0, 128, 64};
    uint8_t order[] = {0, 2, 1};
    VorbisFloor1 floor{};
    floor.x = x;
    floor.sortOrder = order;
    floor.count = 3;
    floor.multiplier = 4;
    const uint32_t y[] = {0x7FFF, 300, 0x7FFF | kVorbisFloorUnused};
    std::vector<float> spectrum(128, 2.0f);
    vorbisFloorRender(floor, y, spectrum.data(), 128);
    for (float v : spectrum)
    {
        EXPECT_EQ(v, 2.0f); // step 255 is 1
    }
}

TEST(VorbisFloor, LineFollowsTheIntegerSteps)
{
    // From (0, 10) to (8, 13) with the multiplier 1: y = 10, 10, 10, 11, 11, 11, 12, 12.
    uint16_t x[] = {0, 8};
    uint8_t order[] = {0, 1};
    VorbisFloor1 floor{};
    floor.x = x;
    floor.sortOrder = order;
    floor.count = 2;
    floor.multiplier = 1;
    const uint32_t y[] = {10, 13};
    std::vector<float> spectrum(12, 1.0f);
    vorbisFloorRender(floor, y, spectrum.data(), 12);
    const int steps[] = {10, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13};
    for (int i = 0; i < 12; i++)
    {
        EXPECT_FLOAT_EQ(spectrum[i], std::pow(10.0f, (steps[i] - 255) * 7.0f / 256.0f)) << i;
    }
}
