// zavi_mpeg_synth.h: the polyphase synthesis filterbank, the last stage of both layers: each time
// slot turns 32 subband samples of a channel into 32 PCM samples.
//
// The standard's matrixing V[i] = sum of S[k] cos((16 + i)(2k + 1) pi / 64) takes only 32
// distinct values, a 32-point DCT-II X[j] of the subband samples: V[i] is X[16 + i], 0, -X[48 - i]
// or -X[i - 48]. Each slot keeps the two 32-value halves of its V that the windowing reads, A =
// V[0..31] and B = V[32..63], and output sample j is the sum over the slot ages t = 0..15 of
// D[32t + j] times A[j] of the slot t slots old when t is even, B[j] when t is odd.
#ifndef ZAVI_MPEG_SYNTH_H
#define ZAVI_MPEG_SYNTH_H

#include <cstdint>

namespace ZAVI::MPEG
{
constexpr int kSynthSlots = 16;

struct SynthChannel
{
    alignas(16) float slots[kSynthSlots][64];
};

struct SynthState
{
    SynthChannel channel[2];
    int newest = 0; // slot of the latest time slot; the slot t slots older is (newest + t) mod 16
};

// The fast 32-point DCT-II: X[j] = sum of x[k] cos(pi j (2k + 1) / 64).
void dct32(const float *x, float *X);

// Windowing of one channel into 32 sums, the generic kernel that defines the result, and the
// four-float kernel beside it.
void synthWindowGeneric(const SynthChannel &channel, int newest, float *out);
void synthWindowVector(const SynthChannel &channel, int newest, float *out);

// `slots` time slots in a row: subbands[c] holds channel c's slots of 32 subband samples each,
// 32 values apart, for c < channels. Sample n of a slot's channel c goes to output[c + n * stride]
// as s * 32767, clipped to 16 bits and truncated towards zero, and the output moves on by 32
// sample frames after each slot; a null output only advances the filterbank. The slots'
// transforms run four at a time, one a lane, with the operations of dct32() on each.
void synthSlots(SynthState &state, const float *const *subbands, int slots, int channels, int16_t *output,
                uint32_t stride);

// One time slot with dct32() and the generic windowing kernel, which define the result, for
// checking the vector path.
void synthSlotGeneric(SynthState &state, const float *const *subbands, int channels, int16_t *output, uint32_t stride);

} // namespace ZAVI::MPEG

#endif
