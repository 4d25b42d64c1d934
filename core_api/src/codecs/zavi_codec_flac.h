// zavi_codec_flac.h: the FLAC codec: FLAC files of 8-, 16-, 24- or 32-bit PCM, decoded by
// libFLAC's stream decoder from the sound's file one frame at a time. Each decoded frame is held
// whole, interleaved, and handed out to reads until it is used up.
#ifndef ZAVI_CODEC_FLAC_H
#define ZAVI_CODEC_FLAC_H

#include "zavi_codec_description.h"

#include <FLAC/stream_decoder.h>

namespace ZAVI
{
// Members start zero-filled (the plug-in factory makes the object), so every zero is a valid state.
class CodecFLAC : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    ZAVI_CODEC_FILE_CALLBACKS;

    // The frames that the buffer is first made for: a frame of more grows it.
    static constexpr uint32_t kDefaultFrameSamples = 8192;

    FLAC__StreamDecoder *mDecoder;     // open to close
    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // what the codec head points at
    uint32_t mBits;                    // bits per sample that STREAMINFO states
    uint8_t *mPCM;                     // the decoded frame, interleaved little-endian samples
    uint32_t mPCMCapacity;             // samples per channel that mPCM holds room for
    uint32_t mPCMHeld;                 // samples per channel of the frame (0: empty)
    uint32_t mPCMTaken;                // of those, already read
    ZAVI_RESULT mFailure;              // why the last decode was abandoned; ZAVI_OK when it was not

    // What the decoder's callbacks need of the codec.
    ZAVI_RESULT holdFrame(uint32_t samples, uint32_t channels, uint32_t bits, const int32_t *const *channelData);
    void takeStreamInfo(uint32_t channels, uint32_t rate, uint32_t bits, uint64_t totalSamples, uint32_t maxBlock);
};

} // namespace ZAVI

#endif
