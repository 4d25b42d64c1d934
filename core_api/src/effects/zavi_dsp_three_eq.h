// zavi_dsp_three_eq.h: the block kernels of the three-band EQ, plain code over buffers. A kernel
// runs one channel through the four crossover chains (low-crossover low-pass LL and high-pass LH,
// high-crossover low-pass HL and high-pass HH) with fixed coefficients and gains and writes
// gLow L + gMid M + gHigh H, where L = LL(x), M = HL(LH(x)) and H = HH(x). The generic kernels
// define the result; the vector ones run the four chains side by side and agree up to rounding.
#ifndef ZAVI_DSP_THREE_EQ_H
#define ZAVI_DSP_THREE_EQ_H

#include <cstdint>

namespace ZAVI
{
enum ThreeEQChain
{
    kChainLowLow,   // LL
    kChainLowHigh,  // LH
    kChainHighLow,  // HL
    kChainHighHigh, // HH
    kThreeEQChains
};
// A chain runs 1, 2 or 4 sections by slope (12, 24, 48 dB per octave).
constexpr int kThreeEQStages = 4;
constexpr int kThreeEQSlopes = 3;

// The coefficients of one biquad section (a0 = 1) with their glide towards a target.
struct ThreeEQSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; // in use
    float target[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};            // b0 b1 b2 a1 a2
    float step[5] = {};
    float offset[5] = {}; // of each coefficient in use from its target
    uint32_t left = 0;    // frames of the glide still to run
};

// One section's memory for one channel (direct form II).
struct ThreeEQMemory
{
    float z1 = 0.0f, z2 = 0.0f;
};

struct ThreeEQChannel
{
    ThreeEQMemory stage[kThreeEQChains][kThreeEQStages];
};

// What a kernel runs with: each chain's section at each stage, and the band gains (the mid gain
// carries the mid band's sign).
struct ThreeEQSetup
{
    const ThreeEQSection *section[kThreeEQChains][kThreeEQStages];
    float low, mid, high;
};

// One channel of an interleaved block: in and out point at the channel's first sample, frames
// are stride samples apart.
typedef void (*ThreeEQKernel)(const ThreeEQSetup &setup, ThreeEQChannel &channel, const float *in, float *out,
                              uint32_t length, int stride);

extern const ThreeEQKernel kThreeEQKernelsGeneric[kThreeEQSlopes];
extern const ThreeEQKernel kThreeEQKernelsVector[kThreeEQSlopes];
// The table chosen once at load: the vector kernels where the processor has them.
extern const ThreeEQKernel *const gThreeEQKernels;

// One frame of one channel through the given number of stages, as the ramped path runs it.
float threeEQFrame(const ThreeEQSetup &setup, ThreeEQChannel &channel, float x, int stages);

} // namespace ZAVI

#endif
