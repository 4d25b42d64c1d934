// zavi_vorbis_imdct.h: the inverse MDCT of the decoder's two block sizes.
//
// For a block of N samples, the N/2 spectral values X give y[n] = sum over k of
// X[k] cos(2 pi / N (n + 1/2 + N/4)(k + 1/2)), n < N. The transform is a DCT-IV u of N/2 points
// (y[n] = u[n + N/4] for n < N/4), computed through an N/4-point complex FFT. Only half of y is
// kept, the folded block: F[k] = y[k] and F[N/4 + k] = y[3N/4 + k] for k < N/4, since
// y[N/4 + k] = -y[N/4 - 1 - k] and y[N/2 + k] = y[N - 1 - k] give the rest.
#ifndef ZAVI_VORBIS_IMDCT_H
#define ZAVI_VORBIS_IMDCT_H

#include <cstdint>

namespace ZAVI
{
// Transforms the N/2 values at data into the folded block, in place; N is 256 or 2048.
void vorbisImdct(float *data, bool longBlock);
// The same with the generic or the vector kernels, chosen by the caller.
void vorbisImdctGeneric(float *data, bool longBlock);
void vorbisImdctVector(float *data, bool longBlock);

} // namespace ZAVI

#endif
