// The raw PCM codec.
#include "codecs/zavi_codec_raw.h"

#include "dsp/zavi_dsp_resampler.h"
#include "zavi_debug.h"
#include "zavi_file.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// The block length that getContextInfo reports, whatever the sound's format or channel count.
constexpr uint32_t kRawPoolBlock = 256;

CodecRaw *rawOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecRaw *>(Codec::fromState(state)); }

// openInternal only fills in fields of the codec, so closing has nothing to release.
ZAVI_RESULT ZAVI_CALL closeNothing(ZAVI_CODEC_STATE *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL canAlwaysPoint(ZAVI_CODEC_STATE *) { return ZAVI_OK; }

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI Raw Codec", ZAVI_SOUND_TYPE_RAW, sizeof(CodecRaw), CodecRaw::openInternal,
                                closeNothing, CodecRaw::readInternal, CodecRaw::setPositionInternal);
    // Byte positions are offered beside the built-in units because setPositionInternal takes them
    // as they stand.
    description.timeunits |= ZAVI_TIMEUNIT_RAWBYTES;
    description.canpoint = canAlwaysPoint;
    description.getcontextinfo = CodecRaw::getContextInfo;
    return description;
}

const CodecDescriptionEx gDescription = makeDescription();
} // namespace

ZAVI_RESULT describeHeaderlessPCM(Codec *codec, const ZAVI_CREATESOUNDEXINFO *info, uint32_t lengthBytes,
                                  ZAVI_CODEC_WAVEFORMAT *format)
{
    *format = ZAVI_CODEC_WAVEFORMAT{};
    codec->mState.numsubsounds = 0;
    codec->mState.waveformat = format;
    codec->mFileStart = 0;
    // The range test relies on the PCM formats being consecutive in the enum. Without a create
    // info nothing states the format, so a null info is refused too; by then the cleared format is
    // already attached to the codec.
    if (!info || info->format < ZAVI_SOUND_FORMAT_PCM8 || info->format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        return ZAVI_ERR_FORMAT;
    }
    format->format = info->format;
    format->channels = info->numchannels;
    format->frequency = info->defaultfrequency;
    format->lengthbytes = lengthBytes;
    // A channel count of zero or less leaves lengthpcm at 0 instead of dividing by it;
    // readInternal refuses such a format later.
    if (info->numchannels > 0)
    {
        const uint64_t bits = uint64_t(bytesPerSample(info->format)) * 8;
        // 1000 bytes of 16-bit stereo give 1000 * 8 / 16 / 2 = 250 frames, and a trailing part of
        // a frame is not counted. The product is 64-bit because a length of 512 MB or more times 8
        // would wrap 32 bits.
        format->lengthpcm = uint32_t(uint64_t(lengthBytes) * 8 / bits / uint64_t(info->numchannels));
    }
    return ZAVI_OK;
}

const CodecDescriptionEx *CodecRaw::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecRaw::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecRaw *codec = rawOf(state);
    codec->mType = ZAVI_SOUND_TYPE_RAW;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecRaw", "openInternal", "attempting to open as RAW..\n");
    unsigned int size = 0;
    ZAVI_CHECK(state->functions->size(state, &size));
    const ZAVI_RESULT result = describeHeaderlessPCM(codec, info, size, &codec->mWaveFormat);
    if (result == ZAVI_ERR_FORMAT)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecRaw", "openInternal", "ERROR - only PCM data allowed.\n");
    }
    return result;
}

ZAVI_RESULT CodecRaw::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecRaw *codec = rawOf(state);
    *read = 0;
    File *file = codec->mFile;
    const ZAVI_CODEC_WAVEFORMAT &format = codec->format();
    if (!file || format.channels < 1)
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint32_t channels = uint32_t(format.channels);
    const uint32_t sampleBytes = bytesPerSample(format.format);
    const bool pooled = (codec->mFlags & kCodecPooled) != 0;
    // Item sizes let the File swap the bytes of 16-bit words from a big-endian bank.
    const uint32_t itemBytes = !pooled && format.format == ZAVI_SOUND_FORMAT_PCM16 ? 2 : 1;
    // 100 frames of 16-bit stereo are 200 items of two bytes, or 400 single bytes when pooled. The
    // 64-bit product lets an oversized request be refused below instead of wrapping to a small
    // one.
    const uint64_t items = uint64_t(samples) * channels * sampleBytes / itemBytes;
    if (items > 0xFFFFFFFF)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint8_t scratch[4096];
    uint32_t got = 0;
    ZAVI_RESULT result = ZAVI_OK;
    if (buffer)
    {
        result = file->read(buffer, itemBytes, uint32_t(items), &got);
    }
    else
    {
        // Decode and drop, a buffer at a time.
        const uint32_t perPass =
            uint32_t(sizeof(scratch)) / (channels * sampleBytes) * (channels * sampleBytes) / itemBytes;
        // perPass is cut to whole frames: six 16-bit channels take 12 bytes, so 4096 bytes hold
        // 341 frames, which is 4092 bytes or 2046 two-byte items. It is 0 when one frame is larger
        // than the scratch buffer, and the loop could not advance then.
        if (perPass == 0)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        while (got < items && result == ZAVI_OK)
        {
            uint32_t part = 0;
            result = file->read(scratch, itemBytes, uint32_t(std::min<uint64_t>(items - got, perPass)), &part);
            got += part;
            // A read that gives nothing ends the loop even with ZAVI_OK, or the loop would spin
            // without progress.
            if (part == 0)
            {
                break;
            }
        }
    }
    if (buffer && !pooled && format.format == ZAVI_SOUND_FORMAT_PCM8)
    {
        // Raw 8-bit data is unsigned; the engine's samples are signed.
        uint8_t *bytes = static_cast<uint8_t *>(buffer);
        // Flipping the top bit moves the midpoint from 128 to 0: 0x00 becomes -128, 0x80 becomes 0
        // and 0xFF becomes 127. Items are single bytes for this format, so got is a byte count
        // here.
        for (uint32_t i = 0; i < got; i++)
        {
            bytes[i] ^= 0x80;
        }
    }
    *read = uint32_t(uint64_t(got) * itemBytes / sampleBytes / channels);
    // A read cut short still reports the whole frames it delivered along with the file's result; a
    // partial last frame is rounded away.
    return result;
}

ZAVI_RESULT CodecRaw::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecRaw *codec = rawOf(state);
    uint64_t bytes = position;
    if (unit == ZAVI_TIMEUNIT_PCM)
    {
        // Frame 1000 of 16-bit stereo is byte 4000. A negative channel count counts as 0, so it
        // cannot turn into a huge unsigned factor.
        bytes = uint64_t(position) * bytesPerSample(codec->format().format) *
                uint64_t(std::max(codec->format().channels, 0));
    }
    else if (unit != ZAVI_TIMEUNIT_RAWBYTES)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (bytes > 0xFFFFFFFF)
    {
        return ZAVI_ERR_BAD_SEEK_POSITION;
    }
    return state->functions->seek(state, uint32_t(bytes), ZAVI_CODEC_SEEK_METHOD_SET);
}

ZAVI_RESULT CodecRaw::getContextInfo(ZAVI_CODEC_STATE *, int, unsigned int *instanceBytes, unsigned int *blockLength,
                                     ZAVI_SOUND_FORMAT *, ZAVI_MEMORY_TYPE *, void *)
{
    if (instanceBytes)
    {
        *instanceBytes = 0;
    }
    if (blockLength)
    {
        *blockLength = kRawPoolBlock;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
