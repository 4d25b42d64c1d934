// zavi_codec_wav.h: the WAV codec: RIFF/WAVE files with 8- to 32-bit integer PCM, IEEE float,
// the extensible form of either, and IMA ADPCM, which it decodes to 16-bit PCM. Cue points with
// their labels become sync points, the first sampler loop the sound's loop. The same codec
// decodes IMA ADPCM inside codec-pool units for compressed samples.
#ifndef ZAVI_CODEC_WAV_H
#define ZAVI_CODEC_WAV_H

#include "zavi_codec_description.h"
#include "zavi_riff.h"

namespace ZAVI
{
// Members start zero-filled (the plug-in factory and the codec pool make the object), so every
// zero is a valid state.
class CodecWav : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    // IMA ADPCM block decoders: a block of blockBytes bytes into samplesPerBlock frames of
    // 16-bit samples. A header whose step index is above 88 ends the decoding there, the rest of
    // the output silent.
    static void decodeIMAMono(const uint8_t *block, uint32_t blockBytes, int16_t *out, uint32_t samplesPerBlock);
    static void decodeIMAStereo(const uint8_t *block, uint32_t blockBytes, int16_t *out, uint32_t samplesPerBlock);
    // More channels (sample banks): each channel's block interleaved in 16-bit words with the others'.
    static void decodeIMAInterleaved(const uint8_t *block, uint32_t blockBytes, uint32_t channels, int16_t *out,
                                     uint32_t samplesPerBlock);

    ZAVI_CODEC_FILE_CALLBACKS;
    static ZAVI_RESULT ZAVI_CALL getPositionInternal(ZAVI_CODEC_STATE *codec, unsigned int *position,
                                                     ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL soundCreateInternal(ZAVI_CODEC_STATE *codec, int subsound, ZAVI_SOUND *sound);
    static ZAVI_RESULT ZAVI_CALL canPointInternal(ZAVI_CODEC_STATE *codec);
    static ZAVI_RESULT ZAVI_CALL getContextInfo(ZAVI_CODEC_STATE *codec, int maxChannels, unsigned int *instanceBytes,
                                                unsigned int *blockLength, ZAVI_SOUND_FORMAT *format,
                                                ZAVI_MEMORY_TYPE *memoryType, void *context);
    static ZAVI_RESULT ZAVI_CALL poolInstanceSetup(ZAVI_CODEC_STATE *codec, int channels, int frequency, int subsound,
                                                   void *instanceMemory, ZAVI_CODEC_STATE *source, void *context);
    static ZAVI_RESULT ZAVI_CALL poolInstanceReset(ZAVI_CODEC_STATE *codec, void *context);

    bool isADPCM() const;

    RiffChunks mChunks;                // data offset and length, loop, cue points
    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // what the codec head points at
    uint32_t mSamplesPerBlock;         // IMA ADPCM block geometry; mBlockBytes 0 for PCM
    uint32_t mBlockBytes;
    uint32_t mPCMPosition;       // frames decoded so far
    const WavFormat *mSrcFormat; // mChunks.format, a pool source's, or mBankFormat while set up
    WavFormat mBankFormat;       // the format of a sample bank's subsound

private:
    // Decodes a subsound of a sample bank: its 16-bit PCM or IMA ADPCM, from the decoder's data start.
    ZAVI_RESULT bindBankSubsound(Codec &bank, uint32_t bankMode, int channels, int subsound);
    ZAVI_RESULT readPCM(uint8_t *out, uint32_t samples, uint32_t *read);
    ZAVI_RESULT readADPCM(int16_t *out, uint32_t samples, uint32_t *read);
    ZAVI_RESULT decodeBlock(int16_t *out);
    ZAVI_RESULT reserveADPCMBuffers(uint32_t blockBytes, uint32_t frames, uint32_t channels);
    // The sample format of the fmt chunk's tag and bits into the wave format; ZAVI_ERR_FORMAT for
    // a tag this codec does not decode.
    ZAVI_RESULT takeSampleFormat(const WavFormat &format, ZAVI_MODE mode);

    // IMA ADPCM work space: the coded block, and the decoded one when a read takes part of it.
    uint8_t *mCodedBlock;
    uint32_t mCodedBlockBytes;
    int16_t *mDecodedBlock;
    uint32_t mDecodedBlockSamples; // capacity in 16-bit samples
    uint32_t mDecodedFrames;       // frames the decoded block holds
    uint32_t mDecodedTaken;        // of which already handed out
};

} // namespace ZAVI

#endif
