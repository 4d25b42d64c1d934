// zavi_dsp_mixkernels.h: the block kernels of the connection mix. Each multiplies a stretch of
// interleaved input frames by a working matrix (32 x 32, row stride 32, [output][input]) and
// writes (overwrite) or adds the result into the output frames. Both tables have one entry per
// shape; the vector table computes what the generic table defines, up to the order of float
// additions. Kernels are plain code over buffers.
#ifndef ZAVI_DSP_MIXKERNELS_H
#define ZAVI_DSP_MIXKERNELS_H

#include <cstdint>

namespace ZAVI
{
typedef void (*DSPMixKernel)(const float *in, float *out, uint32_t length, const float *matrix, uint32_t inchannels,
                             uint32_t outchannels, bool overwrite);

// Shapes, as output channels from input channels.
enum MixKernel : uint32_t
{
    kMixDiagonal = 0, // n from n, each channel to itself
    kMix1From1 = 1,
    kMix2From1 = 2,
    kMix2From2 = 3,
    kMix6From1 = 4,
    kMix6From2 = 5,
    kMix6From4 = 6,
    kMix6From6Row1 = 7,  // only output channel 0
    kMix6From6Rows2 = 8, // only output channels 0 and 1
    kMix6From6 = 9,
    kMix8From1 = 10,
    kMix8From2 = 11,
    kMix8From8 = 12,
    kMixAny = 13,
    kMixKernelCount = 14
};

extern const DSPMixKernel kDSPMixKernelsGeneric[kMixKernelCount];
extern const DSPMixKernel kDSPMixKernelsVector[kMixKernelCount];
// The table chosen when the library is loaded; the vector one wants 16-byte aligned buffers.
extern const DSPMixKernel *const gDSPMixKernels;

} // namespace ZAVI

#endif
