// zavi_mpeg_imdct.h: the 18-point DCT-IV y[n] = sum of x[k] cos(pi / 18 (n + 1/2)(k + 1/2)), into
// which the 36-point IMDCT of layer III folds: the generic kernel that defines the result and the
// four-float kernels beside it: one transform at a time, and four at once, one a lane.
#ifndef ZAVI_MPEG_IMDCT_H
#define ZAVI_MPEG_IMDCT_H

#include "../../foundation/zavi_simd.h"

namespace ZAVI::MPEG
{
void dct4x18Generic(const float *x, float *y);
void dct4x18Vector(const float *x, float *y);
void dct4x18Lanes(const Float4 *x, Float4 *y);
} // namespace ZAVI::MPEG

#endif
