// zavi_mpeg_tables.cpp: the decoder tables that have a formula, built once per process.
#include "zavi_mpeg_tables.h"

#include "../../foundation/zavi_os.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace ZAVI::MPEG
{
std::atomic<int> gSharedTableState{kSharedTablesUnbuilt};
SharedTables gSharedTables;

namespace
{

// 8000 Hz, which the standards leave to the decoder; 11025 and 12000 Hz take the 16000 Hz layout.
constexpr BandLayout k8000Layout = {
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

constexpr double kAliasCi[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// |x|^(4/3) of the magnitudes, and the gains 2^(q / 4) of the global gain and scale factors.
void buildRequantisation(SharedTables &t)
{
    for (int i = 0; i < 8207; ++i)
    {
        t.power43[i] = float(std::pow(double(i), 4.0 / 3.0));
    }
    for (int i = 0; i < 400; ++i)
    {
        t.gain[i] = float(std::exp2((SharedTables::kGainTop - i) / 4.0));
    }
}

// The antialias butterflies' factors from their coefficients.
void buildAntialias(SharedTables &t)
{
    for (int i = 0; i < 8; ++i)
    {
        const double root = std::sqrt(1.0 + kAliasCi[i] * kAliasCi[i]);
        t.aliasCs[i] = float(1.0 / root);
        t.aliasCa[i] = float(kAliasCi[i] / root);
    }
}

// The four block types' windows, and the factors of the 18- and 6-point DCTs, also spread over
// four lanes.
void buildImdct(SharedTables &t)
{
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < 36; ++i)
    {
        const float longSine = float(std::sin(pi / 36.0 * (i + 0.5)));
        t.imdctWindow[0][i] = longSine;
        t.imdctWindow[1][i] = i < 18   ? longSine
                              : i < 24 ? 1.0f
                              : i < 30 ? float(std::sin(pi / 12.0 * (i - 18 + 0.5)))
                                       : 0.0f;
        t.imdctWindow[2][i] = i < 12 ? float(std::sin(pi / 12.0 * (i + 0.5))) : 0.0f;
        t.imdctWindow[3][i] = i < 6    ? 0.0f
                              : i < 12 ? float(std::sin(pi / 12.0 * (i - 6 + 0.5)))
                              : i < 18 ? 1.0f
                                       : longSine;
    }
    for (int m = 0; m < 9; ++m)
    {
        for (int n = 0; n < 12; ++n)
        {
            t.imdctEven[m][n] = n < 9 ? float(std::cos(pi * m * (2 * n + 1) / 18.0)) : 0.0f;
            t.imdctOdd[m][n] = n < 9 ? float(std::cos(pi * (2 * m + 1) * (2 * n + 1) / 36.0)) : 0.0f;
        }
    }
    for (int n = 0; n < 18; ++n)
    {
        t.imdctPost[n] = float(0.5 / std::cos(pi * (n + 0.5) / 36.0));
    }
    for (int lane = 0; lane < 4; ++lane)
    {
        for (int m = 0; m < 9; ++m)
        {
            for (int n = 0; n < 9; ++n)
            {
                t.imdctEvenLanes[m][n][lane] = t.imdctEven[m][n];
                t.imdctOddLanes[m][n][lane] = t.imdctOdd[m][n];
            }
        }
        for (int n = 0; n < 18; ++n)
        {
            t.imdctPostLanes[n][lane] = t.imdctPost[n];
        }
    }
    for (int k = 0; k < 6; ++k)
    {
        for (int n = 0; n < 6; ++n)
        {
            t.imdctCos6[k][n] = float(std::cos(pi / 6.0 * (n + 0.5) * (k + 0.5)));
        }
    }
}

// The left and right factors of each intensity position.
void buildIntensity(SharedTables &t)
{
    constexpr double pi = std::numbers::pi;
    // MPEG-1 positions 0..6 by the tangent rule; 6 is all left. Positions from 7 on code no
    // intensity and are never looked up.
    for (int p = 0; p < 16; ++p)
    {
        if (p < 6)
        {
            const double r = std::tan(p * pi / 12.0);
            t.intensity1[p][0] = float(r / (1.0 + r));
            t.intensity1[p][1] = float(1.0 / (1.0 + r));
        }
        else
        {
            t.intensity1[p][0] = 1.0f;
            t.intensity1[p][1] = 0.0f;
        }
    }
    for (int scale = 0; scale < 2; ++scale)
    {
        const double base = std::exp2(-(scale + 1) / 4.0);
        for (int p = 0; p < 16; ++p)
        {
            float left = 1.0f;
            float right = 1.0f;
            if (p & 1)
            {
                left = float(std::pow(base, (p + 1) / 2));
            }
            else if (p > 0)
            {
                right = float(std::pow(base, p / 2));
            }
            t.intensityLSF[scale][p][0] = left;
            t.intensityLSF[scale][p][1] = right;
        }
    }
}

void buildLayer3(SharedTables &t)
{
    buildRequantisation(t);
    buildAntialias(t);
    buildImdct(t);
    for (int r = 0; r < kNumRates; ++r)
    {
        t.bands[r] = r < 6 ? kBandLayouts[r] : (r < 8 ? kBandLayouts[5] : k8000Layout);
    }
    buildIntensity(t);
}

void buildLayer2(SharedTables &t)
{
    for (int i = 0; i < 63; ++i)
    {
        t.layer2Scale[i] = float(std::exp2((3 - i) / 3.0));
    }
    t.layer2Scale[63] = 0.0f;
}

void buildSynth(SharedTables &t)
{
    // D[512 - i] mirrors D[i] with the sign flipped, except at the multiples of 64.
    for (int i = 0; i <= 256; ++i)
    {
        t.synthWindow[i] = float(kWindowHalf[i] / 65536.0);
    }
    for (int i = 1; i < 256; ++i)
    {
        const float d = float(kWindowHalf[i] / 65536.0);
        t.synthWindow[512 - i] = i % 64 == 0 ? d : -d;
    }
    int k = 0;
    for (int n = 32; n >= 2; n /= 2)
    {
        for (int i = 0; i < n / 2; ++i)
        {
            t.dctFactors[k++] = float(0.5 / std::cos(std::numbers::pi * (2 * i + 1) / (2.0 * n)));
        }
    }
}
} // namespace

const SharedTables &buildSharedTables()
{
    int expected = kSharedTablesUnbuilt;
    if (gSharedTableState.compare_exchange_strong(expected, kSharedTablesBuilding, std::memory_order_acquire))
    {
        buildLayer3(gSharedTables);
        buildLayer2(gSharedTables);
        buildSynth(gSharedTables);
        gSharedTableState.store(kSharedTablesBuilt, std::memory_order_release);
        return gSharedTables;
    }
    // Another thread builds them: a millisecond's work.
    while (gSharedTableState.load(std::memory_order_acquire) != kSharedTablesBuilt)
    {
        ZAVI_OS_Time_Sleep(1);
    }
    return gSharedTables;
}

} // namespace ZAVI::MPEG
