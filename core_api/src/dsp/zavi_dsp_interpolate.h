// zavi_dsp_interpolate.h: the interpolation kernels that read interleaved source frames at a
// 32.32 fixed-point position, write float output frames and step the position after each frame.
// The resampler runs them over its buffer, the wave-table unit straight over sample data.
//
// Four methods: none (the frame below the position), linear, cubic (4-point Catmull-Rom) and
// spline (6-point, fifth order). Around frame i they read: none i; linear i, i+1; cubic i-1..i+2;
// spline i-2..i+3. The kernels check no bounds: the caller sizes every run. A format outside
// 1..5 writes nothing and leaves the position as it was.
#ifndef ZAVI_DSP_INTERPOLATE_H
#define ZAVI_DSP_INTERPOLATE_H

#include "zavi_types.h"

namespace ZAVI
{
// One kernel of a fixed format and channel count.
typedef void (*InterpolateKernel)(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step);

// Entries of the linear table, by format and channel count.
enum LinearKernelEntry : int
{
    kLinearPCM8Mono,
    kLinearPCM8Stereo,
    kLinearPCM16x1,
    kLinearPCM16x2,
    kLinearPCM16x4,
    kLinearPCM16x6,
    kLinearPCM16x8,
    kLinearFloatx1,
    kLinearFloatx2,
    kLinearFloatx4,
    kLinearFloatx6,
    kLinearFloatx8,
    kLinearKernelCount
};

// The generic table defines the results; the vector table agrees with it up to rounding. The
// table in use is chosen once at load.
extern const InterpolateKernel kLinearKernelsGeneric[kLinearKernelCount];
extern const InterpolateKernel kLinearKernelsVector[kLinearKernelCount];
extern const InterpolateKernel *const gLinearKernels;
// The entry for a format and channel count, or -1 when the general loop serves them.
int linearKernelEntry(int32_t format, int32_t channels);

// The entry points, one a method. step is a two's-complement increment (negative: backwards).
void interpolateNone(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position, uint64_t step,
                     int32_t channels);
void interpolateLinear(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                       uint64_t step, int32_t channels);
void interpolateCubic(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position, uint64_t step,
                      int32_t channels);
void interpolateSpline(float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                       uint64_t step, int32_t channels);

// PCM16 mono at a linear step straight into stereo frames: each output times the left and the
// right gain added to the frame, as interpolation into a block and the 2-from-1 mix kernel over
// it give them, to the bit, in one pass. False, with nothing done, where the kernels in use are
// not the vector ones whose results these are.
bool spreadLinearPCM16Mono(float *out, uint32_t count, const void *source, uint64_t *position, uint64_t step,
                           float left, float right);

// By method (ZAVI_DSP_RESAMPLER: 1 none, 3 cubic, 4 spline, anything else linear); no
// interpolation whenever neither the step nor the position has a fraction.
void interpolate(int32_t method, float *out, uint32_t count, const void *source, int32_t format, uint64_t *position,
                 uint64_t step, int32_t channels);

} // namespace ZAVI

#endif
