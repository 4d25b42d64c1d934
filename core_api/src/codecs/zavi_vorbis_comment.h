// zavi_vorbis_comment.h: the "NAME=value" comments that FLAC and Ogg Vorbis streams carry,
// reported as the sound's tags.
#ifndef ZAVI_VORBIS_COMMENT_H
#define ZAVI_VORBIS_COMMENT_H

#include "zavi_codec.h"

#include "../foundation/zavi_types.h"

namespace ZAVI
{
class Codec;

// Names at or over this length are not reported.
constexpr uint32_t kVorbisCommentNameBytes = 4096;

// How a comment without "=" is treated.
enum class UnnamedComment
{
    Skip,
    AsNoName, // reported under "NONAME" with its whole text as the value
};

// Reports one comment of length bytes, which the decoder library terminates, as a Vorbis comment
// tag named by the text before its first "=" and valued by the text after it, as UTF-8 with its
// terminator. The comment itself is left as it is.
ZAVI_RESULT reportVorbisComment(Codec *codec, const char *text, uint32_t length, bool unique, UnnamedComment unnamed);

} // namespace ZAVI

#endif
