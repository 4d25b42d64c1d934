/*
 * Splits one "NAME=value" comment at its first equals sign and hands both halves to the codec as a
 * tag. The name is copied to a local buffer to terminate it, while the value is passed straight
 * from the caller's text.
 */
#include "codecs/zavi_vorbis_comment.h"

#include "codecs/zavi_codec_description.h"

#include <cstring>

namespace ZAVI
{
ZAVI_RESULT reportVorbisComment(Codec *codec, const char *text, uint32_t length, bool unique, UnnamedComment unnamed)
{
    if (!text || length == 0)
    {
        return ZAVI_OK;
    }
    const char *equals = static_cast<const char *>(std::memchr(text, '=', length));
    if (!equals)
    {
        return unnamed == UnnamedComment::Skip ? ZAVI_OK
                                               : codec->addMetaData(ZAVI_TAGTYPE_VORBISCOMMENT, "NONAME", text,
                                                                    length + 1, ZAVI_TAGDATATYPE_STRING_UTF8, unique);
    }
    const uint32_t nameBytes = uint32_t(equals - text);
    if (nameBytes >= kVorbisCommentNameBytes)
    {
        return ZAVI_OK;
    }
    char name[kVorbisCommentNameBytes];
    std::memcpy(name, text, nameBytes);
    name[nameBytes] = '\0';
    // The length includes the terminator: "ARTIST=Me" has length 9 and a 6-byte name, so 9 - 6 = 3
    // bytes cover "Me" and its zero.
    return codec->addMetaData(ZAVI_TAGTYPE_VORBISCOMMENT, name, equals + 1, length - nameBytes,
                              ZAVI_TAGDATATYPE_STRING_UTF8, unique);
}

} // namespace ZAVI
