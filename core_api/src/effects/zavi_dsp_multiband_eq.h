// zavi_dsp_multiband_eq.h: the kernels of the multiband EQ, plain code over buffers. A biquad
// kernel runs one, two or four identical sections (transposed direct form II) over every channel
// of an interleaved block, with each coefficient moving by its step after every frame. Source and
// destination may be the same buffer. The generic kernels define the result; the vector ones take
// four channels at a time and agree up to rounding.
#ifndef ZAVI_DSP_MULTIBAND_EQ_H
#define ZAVI_DSP_MULTIBAND_EQ_H

#include <cstdint>

namespace ZAVI
{
// Coefficients in the order b0, b1, b2, a1, a2 (a0 = 1).
constexpr int kMultibandEQCoefficients = 5;
// Floats of filter memory a channel: z1 and z2 of up to four sections.
constexpr int kMultibandEQMemory = 8;

typedef void (*MultibandEQKernel)(const float *source, float *destination, uint32_t length, const float *current,
                                  const float *step, float *memory, int channels);

// One, two and four sections.
enum MultibandEQSections
{
    kOneSection,
    kTwoSections,
    kFourSections,
    kSectionCounts
};
extern const MultibandEQKernel kMultibandEQKernelsGeneric[kSectionCounts];
extern const MultibandEQKernel kMultibandEQKernelsVector[kSectionCounts];
extern const MultibandEQKernel *const gMultibandEQKernels;

// The one-pole sections of the 6 dB types, in the generic form only: y = b0 x + z with
// z = -a1 y (low-pass) or z = b1 x - a1 y (high-pass); z is the channel's first memory float.
void multibandEQOnePoleLowpass(const float *source, float *destination, uint32_t length, const float *current,
                               const float *step, float *memory, int channels);
void multibandEQOnePoleHighpass(const float *source, float *destination, uint32_t length, const float *current,
                                const float *step, float *memory, int channels);

} // namespace ZAVI

#endif
