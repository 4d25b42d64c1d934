// zavi_mpeg_imdct.cpp: the 18-point DCT-IV of the layer III hybrid filterbank.
#include "zavi_mpeg_imdct.h"

#include "../../foundation/zavi_simd.h"
#include "zavi_mpeg_tables.h"

namespace ZAVI::MPEG
{
// With v[k] = x[k] + x[k - 1], 2 cos(pi (n + 1/2) / 36) y[n] is the DCT-III z[n] = sum of v[k]
// cos(pi k (2n + 1) / 36), whose even-k half E is symmetric and odd-k half O antisymmetric about
// n = 8.5: z[n] = E[n] + O[n] and z[17 - n] = E[n] - O[n] for n = 0..8. All the kernels sum in the
// same order.
void dct4x18Vector(const float *x, float *y)
{
    const SharedTables &t = sharedTables();
    Float4 even[3] = {Float4::zero(), Float4::zero(), Float4::zero()};
    Float4 odd[3] = {Float4::zero(), Float4::zero(), Float4::zero()};
    float previous = 0.0f;
    for (int m = 0; m < 9; ++m)
    {
        const Float4 ve = Float4::splat(x[2 * m] + previous);
        const Float4 vo = Float4::splat(x[2 * m + 1] + x[2 * m]);
        previous = x[2 * m + 1];
        for (int g = 0; g < 3; ++g)
        {
            even[g] = Float4::mulAdd(even[g], ve, Float4::loadAligned(t.imdctEven[m] + 4 * g));
            odd[g] = Float4::mulAdd(odd[g], vo, Float4::loadAligned(t.imdctOdd[m] + 4 * g));
        }
    }
    // y[n] and y[17 - n] from the sum and the difference, eight of each pair four at a time (the
    // differences land reversed), the ninth alone.
    for (int g = 0; g < 2; ++g)
    {
        ((even[g] + odd[g]) * Float4::load(t.imdctPost + 4 * g)).store(y + 4 * g);
        const Float4 difference = Float4::reverse(even[g] - odd[g]);
        (difference * Float4::load(t.imdctPost + 14 - 4 * g)).store(y + 14 - 4 * g);
    }
    const float e8 = even[2].lane(0);
    const float o8 = odd[2].lane(0);
    y[8] = (e8 + o8) * t.imdctPost[8];
    y[9] = (e8 - o8) * t.imdctPost[9];
}

void dct4x18Lanes(const Float4 *x, Float4 *y)
{
    const SharedTables &t = sharedTables();
    Float4 ve[9];
    Float4 vo[9];
    Float4 previous = Float4::zero();
    for (int m = 0; m < 9; ++m)
    {
        ve[m] = x[2 * m] + previous;
        vo[m] = x[2 * m + 1] + x[2 * m];
        previous = x[2 * m + 1];
    }
    for (int n = 0; n < 9; ++n)
    {
        Float4 e = Float4::zero();
        Float4 o = Float4::zero();
        for (int m = 0; m < 9; ++m)
        {
            e = Float4::mulAdd(e, ve[m], Float4::loadAligned(t.imdctEvenLanes[m][n]));
            o = Float4::mulAdd(o, vo[m], Float4::loadAligned(t.imdctOddLanes[m][n]));
        }
        y[n] = (e + o) * Float4::loadAligned(t.imdctPostLanes[n]);
        y[17 - n] = (e - o) * Float4::loadAligned(t.imdctPostLanes[17 - n]);
    }
}

void dct4x18Generic(const float *x, float *y)
{
    const SharedTables &t = sharedTables();
    float e[9] = {};
    float o[9] = {};
    float previous = 0.0f;
    for (int m = 0; m < 9; ++m)
    {
        const float ve = x[2 * m] + previous;
        const float vo = x[2 * m + 1] + x[2 * m];
        previous = x[2 * m + 1];
        for (int n = 0; n < 9; ++n)
        {
            e[n] = e[n] + ve * t.imdctEven[m][n];
            o[n] = o[n] + vo * t.imdctOdd[m][n];
        }
    }
    for (int n = 0; n < 9; ++n)
    {
        y[n] = (e[n] + o[n]) * t.imdctPost[n];
        y[17 - n] = (e[n] - o[n]) * t.imdctPost[17 - n];
    }
}

} // namespace ZAVI::MPEG
