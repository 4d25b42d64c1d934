// The codec behind sounds whose audio comes from the host's PCM read callback.
#include "codecs/zavi_codec_raw.h"

#include "zavi_debug.h"

namespace ZAVI
{
namespace
{
CodecUser *userOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecUser *>(Codec::fromState(state)); }

// This codec allocates nothing that it would have to free, and since reads do not depend on a
// position, every seek can be accepted.
ZAVI_RESULT ZAVI_CALL closeNothing(ZAVI_CODEC_STATE *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL seekNothing(ZAVI_CODEC_STATE *, int, unsigned int, ZAVI_TIMEUNIT) { return ZAVI_OK; }

CodecDescriptionEx makeDescription()
{
    return builtInCodecDescription("ZAVI User Reader Codec", ZAVI_SOUND_TYPE_USER, sizeof(CodecUser),
                                   CodecUser::openInternal, closeNothing, CodecUser::readInternal, seekNothing);
}

const CodecDescriptionEx gDescription = makeDescription();
} // namespace

const CodecDescriptionEx *CodecUser::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecUser::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecUser *codec = userOf(state);
    codec->mType = ZAVI_SOUND_TYPE_USER;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecUser", "openInternal", "attempting to open user codec..\n");
    // The test relies on the plain PCM formats being consecutive enum values from PCM8 to
    // PCMFLOAT. Without a create info there is no format to describe, so null is refused as well.
    if (!info || info->format < ZAVI_SOUND_FORMAT_PCM8 || info->format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The file is the position-only one whose size is the create info's length.
    unsigned int size = 0;
    ZAVI_CHECK(state->functions->size(state, &size));
    ZAVI_CHECK(describeHeaderlessPCM(codec, info, info->length, &codec->mWaveFormat));
    // Set after describeHeaderlessPCM has filled in the wave format, so that the file's size is
    // the byte length that stays.
    codec->mWaveFormat.lengthbytes = size;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecUser", "openInternal",
             "Done.  format = %d, channels %d, frequency %d, lengthpcm %d\n", int(codec->mWaveFormat.format),
             codec->mWaveFormat.channels, codec->mWaveFormat.frequency, int(codec->mWaveFormat.lengthpcm));
    return ZAVI_OK;
}

// Reports every requested frame as read and leaves the buffer untouched, so no request ever comes
// back short and whatever the buffer held before the call is still there.
ZAVI_RESULT CodecUser::readInternal(ZAVI_CODEC_STATE *, void *, unsigned int samples, unsigned int *read)
{
    *read = samples;
    return ZAVI_OK;
}

} // namespace ZAVI
