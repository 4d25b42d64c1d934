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

    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    static ZAVI_RESULT ZAVI_CALL closeInternal(ZAVI_CODEC_STATE *codec);
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int samples,
                                              unsigned int *read);
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);

    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // stays empty: a playlist has no audio
};

} // namespace ZAVI

#endif
