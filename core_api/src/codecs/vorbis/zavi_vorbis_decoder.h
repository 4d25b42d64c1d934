// zavi_vorbis_decoder.h: the Vorbis I audio packet decoder over an unpacked set-up.
//
// A decoder works in memory that its owner gives it (decoderFloats() floats a set-up): per channel
// the current block, kept folded after the inverse transform (1024 floats), and the right-hand
// information of the block before (512 floats). Windowing, overlap and interleaving happen while
// samples are read, straight into the caller's buffer. Nothing is allocated.
//
//     VorbisDecoder decoder;
//     decoder.bind(&context, memory);
//     for each audio packet (bytes, size):
//         VorbisBitReader reader(bytes, size);
//         if (decoder.decodePacket(reader, true) == kVorbisOk)
//             n = decoder.readPCM(out, decoder.pending()); decoder.advance(n);
//
// After a reset the first packet yields no samples (its left half has nothing to overlap); every
// later one yields a quarter of each of its two blocks: 128, 576 or 1024 frames.
#ifndef ZAVI_VORBIS_DECODER_H
#define ZAVI_VORBIS_DECODER_H

#include "zavi_vorbis_setup.h"

namespace ZAVI
{
constexpr uint32_t kVorbisBlockFloats = 1024; // a long block's folded half
constexpr uint32_t kVorbisTailFloats = 512;

class VorbisDecoder
{
public:
    static constexpr size_t decoderFloats(uint32_t channels)
    {
        return static_cast<size_t>(channels) * (kVorbisBlockFloats + kVorbisTailFloats);
    }

    // Binds the decoder to a context with an unpacked set-up and to decoderFloats() floats of
    // memory, clears the memory and resets. -1 without a set-up, or when the context's channel
    // count is not the one the set-up was unpacked for.
    int32_t bind(const VorbisSetupContext *context, float *memory);
    // Forgets the previous block: the next packet yields nothing. -1 when unbound.
    int32_t reset();

    // Decodes one packet: 0, kVorbisNotAudio or kVorbisBadMode, which leave the decoder as it was.
    // Without audio only the header is read, to follow the block sizes cheaply.
    int32_t decodePacket(VorbisBitReader &reader, bool audio);
    // The block size that a packet's first bits select: 256, 2048, kVorbisNotAudio or
    // kVorbisBadMode.
    static int32_t peekBlockSize(const VorbisSetupContext &context, VorbisBitReader &reader);

    // Frames of the current packet not yet handed out.
    uint32_t pending() const;
    // Writes min(count, pending()) interleaved frames from the output position; answers how
    // many. The position does not move.
    uint32_t readPCM(float *out, uint32_t count) const;
    uint32_t readPCMGeneric(float *out, uint32_t count) const;
    uint32_t readPCMVector(float *out, uint32_t count) const;
    // Moves the output position on: 0, or kVorbisPastEnd (nothing moves).
    int32_t advance(uint32_t frames);

private:
    void decodeAudio(const VorbisMapping &mapping, VorbisBitReader &reader);

    const VorbisSetupContext *mContext = nullptr;
    const VorbisSetup *mSetup = nullptr;
    uint32_t mChannels = 0;
    float *mCurrent = nullptr; // channel c's folded block at c * kVorbisBlockFloats
    float *mTails = nullptr;   // channel c's tail at c * kVorbisTailFloats
    int32_t mPosition = -1;
    int32_t mEnd = -1;
    bool mPreviousLong = false;
    bool mCurrentLong = false;
};

// Inverse channel coupling of n values, magnitude and angle replaced in place.
void vorbisInverseCoupling(float *magnitude, float *angle, int32_t n);
void vorbisInverseCouplingGeneric(float *magnitude, float *angle, int32_t n);
void vorbisInverseCouplingVector(float *magnitude, float *angle, int32_t n);

} // namespace ZAVI

#endif
