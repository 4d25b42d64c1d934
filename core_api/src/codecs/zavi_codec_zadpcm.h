// zavi_codec_zadpcm.h: the codec over ZADPCM data. It is no file codec of its own: a sample bank
// opens it for its ZADPCM subsounds and copies the wave format in, and the ZADPCM codec pool
// decodes compressed samples at play time with it. The data starts at the codec's mFileStart.
#ifndef ZAVI_CODEC_ZADPCM_H
#define ZAVI_CODEC_ZADPCM_H

#include "zavi_codec_description.h"

namespace ZAVI
{
class CodecZADPCM : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    // Decodes one frame, 256 interleaved 16-bit samples a channel, from the channels' blocks;
    // samples must be at least 256 (the wave format's block size makes the framework ask so).
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int samples,
                                              unsigned int *read);
    // Seeks to a frame start: position is in PCM samples and a multiple of 256.
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);
    // No instance memory; blocks of 256 samples.
    static ZAVI_RESULT ZAVI_CALL getContextInfo(ZAVI_CODEC_STATE *codec, int maxChannels, unsigned int *instanceBytes,
                                                unsigned int *blockLength, ZAVI_SOUND_FORMAT *format,
                                                ZAVI_MEMORY_TYPE *memoryType, void *context);
};

} // namespace ZAVI

#endif
