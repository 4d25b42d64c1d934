// zavi_codec_raw.h: the two codecs of data without a header, whose format the create info
// states. The raw codec reads headerless PCM from a file or memory (ZAVI_OPENRAW); the user codec
// stands behind ZAVI_OPENUSER sounds, which have no data at all: it only describes the sound,
// and the samples come from the host's PCM read callback.
#ifndef ZAVI_CODEC_RAW_H
#define ZAVI_CODEC_RAW_H

#include "zavi_codec_description.h"

namespace ZAVI
{
class CodecRaw : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int samples,
                                              unsigned int *read);
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL getContextInfo(ZAVI_CODEC_STATE *codec, int maxChannels, unsigned int *instanceBytes,
                                                unsigned int *blockLength, ZAVI_SOUND_FORMAT *format,
                                                ZAVI_MEMORY_TYPE *memoryType, void *context);

    // What is read: the codec's own description, or the one a sample bank keeps current when the
    // codec decodes its PCM subsounds.
    const ZAVI_CODEC_WAVEFORMAT &format() const { return mState.waveformat ? *mState.waveformat : mWaveFormat; }

    ZAVI_CODEC_WAVEFORMAT mWaveFormat;
};

class CodecUser : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    // Reports every frame asked for and writes none: the sound fills its buffer from the host.
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int samples,
                                              unsigned int *read);

    ZAVI_CODEC_WAVEFORMAT mWaveFormat;
};

// The shared part of both opens: the create info's PCM format, channels and rate, and the
// length from the file's size. ZAVI_ERR_FORMAT for a format that is not PCM.
ZAVI_RESULT describeHeaderlessPCM(Codec *codec, const ZAVI_CREATESOUNDEXINFO *info, uint32_t lengthBytes,
                                  ZAVI_CODEC_WAVEFORMAT *format);

} // namespace ZAVI

#endif
