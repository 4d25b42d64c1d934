// zavi_codec_playlist.h: the playlist codec. M3U (plain and extended), PLS, ASX and WAX, WPL and
// the XML form with ENTRY PLAYSTRING elements become playlist tags on the sound: a "FILE" tag
// per entry, with the titles, lengths and other texts around it in file order. No audio: the
// sound it opens cannot be played, and the file is closed once it has been read.
#ifndef ZAVI_CODEC_PLAYLIST_H
#define ZAVI_CODEC_PLAYLIST_H

#include "zavi_codec_description.h"

namespace ZAVI
{
class CodecPlaylist : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    ZAVI_CODEC_FILE_CALLBACKS;

    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // stays empty: a playlist has no audio
};

} // namespace ZAVI

#endif
