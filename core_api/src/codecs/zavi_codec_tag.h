// zavi_codec_tag.h: the tag reader that sound creation runs before it probes the codecs. It
// reads ID3v1 and ID3v2 tags at either end of a file into the codec's tag list and moves the
// file's start past the tags at its beginning, so that the audio codecs see their data from
// position 0. It is never a sound's codec, so the plug-in factory does not list it.
#ifndef ZAVI_CODEC_TAG_H
#define ZAVI_CODEC_TAG_H

#include "zavi_codec_description.h"

namespace ZAVI
{
class CodecTag : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    // Scans the file; a failed scan leaves the file's start where it was and does not fail.
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
};

} // namespace ZAVI

#endif
