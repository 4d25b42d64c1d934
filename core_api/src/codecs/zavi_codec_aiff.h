// zavi_codec_aiff.h: the AIFF codec: AIFF files and uncompressed AIFC files ("NONE" big-endian
// or "sowt" little-endian samples) of 8-, 16-, 24- or 32-bit PCM, turned into the engine's
// little-endian samples as they are read.
#ifndef ZAVI_CODEC_AIFF_H
#define ZAVI_CODEC_AIFF_H

#include "zavi_codec_description.h"

namespace ZAVI
{
// Members start zero-filled (the plug-in factory makes the object).
class CodecAIFF : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    // The sample rate of an 80-bit extended number as COMM stores it (big-endian); 0 for zero,
    // infinities and NaNs.
    static int32_t rateFromExtended(const uint8_t *extended);

    ZAVI_CODEC_FILE_CALLBACKS;

    uint32_t mDataOffset; // file offset of the first sample frame
    uint32_t mDataLength; // bytes of samples, cut to the file's end
    bool mAIFC;
    bool mLittleEndian;                // "sowt" data
    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // what the codec head points at
};

} // namespace ZAVI

#endif
