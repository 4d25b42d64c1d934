// zavi_codec_oggvorbis.h: the Ogg Vorbis codec: Ogg Vorbis files, plain or inside a RIFF/WAVE
// file of format tag 0x6750, decoded to 16-bit PCM by libvorbisfile from the sound's file.
// Chained streams play link after link while the channel count stays that of the first.
#ifndef ZAVI_CODEC_OGGVORBIS_H
#define ZAVI_CODEC_OGGVORBIS_H

#include "zavi_codec_description.h"

struct OggVorbis_File;

namespace ZAVI
{
// Members start zero-filled (the plug-in factory makes the object), so every zero is a valid state.
class CodecOggVorbis : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    ZAVI_CODEC_FILE_CALLBACKS;

    OggVorbis_File *mVorbis;           // the library's stream state, from the global pool
    bool mVorbisOpen;                  // mVorbis holds an opened stream
    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // what the codec head points at
    // The Ogg data within the file: all of a plain file, or the data chunk of a RIFF wrapper.
    // The library sees offsets from mDataOffset and nothing past mDataLength bytes.
    uint32_t mDataOffset;
    uint32_t mDataLength; // 0xFFFFFFFF when the file does not know its size
};

} // namespace ZAVI

#endif
