// The ZADPCM codec: whole frames of per-channel blocks, taken in place from memory files.
#include "codecs/zavi_codec_zadpcm.h"

#include "codecs/zavi_zadpcm.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "zavi_debug.h"
#include "zavi_file.h"

namespace ZAVI
{
namespace
{
CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI ZADPCM Codec", ZAVI_SOUND_TYPE_ZADPCM, sizeof(CodecZADPCM), nullptr, nullptr,
                                CodecZADPCM::readInternal, CodecZADPCM::setPositionInternal);
    description.version = 0x10000;
    description.poolKind = kCodecPoolZADPCM;
    description.getcontextinfo = CodecZADPCM::getContextInfo;
    return description;
}

// Built once during static initialisation, so the pointer that getDescriptionEx returns stays the
// same for the whole run.
const CodecDescriptionEx gDescription = makeDescription();
} // namespace

const CodecDescriptionEx *CodecZADPCM::getDescriptionEx() { return &gDescription; }

// Decodes exactly one frame per call, however many samples are asked for. Nothing carries over
// between calls except the file position, so a seek to a frame boundary is enough to restart
// decoding.
ZAVI_RESULT CodecZADPCM::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    if (!ZAVI_ASSERT(buffer) || !ZAVI_ASSERT(read))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *read = 0;
    Codec *codec = fromState(state);
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codec->getWaveFormat(codec->mSubsound, &format));
    File *file = codec->mFile;
    if (!file || format.channels < 1)
    {
        return ZAVI_ERR_FORMAT;
    }
    // A whole frame is always written: a smaller buffer would be overrun.
    if (samples < kZADPCMBlockSamples)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t channels = uint32_t(format.channels);
    int16_t *out = static_cast<int16_t *>(buffer);
    // The file holds one block per channel, back to back. Each is decoded to out + channel with a
    // stride of the channel count, so in stereo the first block fills out[0], out[2] and so on,
    // the second out[1], out[3] and so on.
    for (uint32_t channel = 0; channel < channels; channel++)
    {
        const void *inPlace = nullptr;
        ZAVI_RESULT result = file->readInPlace(&inPlace, kZADPCMBlockBytes);
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
        uint8_t work[kZADPCMBlockBytes];
        const uint8_t *block = static_cast<const uint8_t *>(inPlace);
        // A null pointer with ZAVI_OK means the file cannot lend its memory, so the block is
        // copied into the local buffer instead.
        if (!block)
        {
            uint32_t got = 0;
            result = file->read(work, 1, kZADPCMBlockBytes, &got);
            if (result != ZAVI_OK)
            {
                return ZAVI_TRACE(result);
            }
            // A partial block cannot be decoded. *read is still 0 here, even if earlier channels
            // of this frame are already in the buffer.
            if (got != kZADPCMBlockBytes)
            {
                return ZAVI_TRACE(ZAVI_ERR_FILE_EOF);
            }
            block = work;
        }
        ZAVI_CHECK(decodeZADPCMBlock(std::span<const uint8_t>(block, kZADPCMBlockBytes), out + channel, channels));
    }
    *read = kZADPCMBlockSamples;
    return ZAVI_OK;
}

ZAVI_RESULT CodecZADPCM::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    if (!ZAVI_ASSERT(unit == ZAVI_TIMEUNIT_PCM) || !ZAVI_ASSERT(position % kZADPCMBlockSamples == 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    Codec *codec = fromState(state);
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codec->getWaveFormat(codec->mSubsound, &format));
    if (!codec->mFile || format.channels < 1)
    {
        return ZAVI_ERR_FORMAT;
    }
    // Widened to 64 bits so the product cannot wrap before the range check. With 2 channels and a
    // position of 3 * kZADPCMBlockSamples, the target is 6 blocks past mFileStart.
    const uint64_t offset =
        uint64_t(codec->mFileStart) + uint64_t(format.channels) * (position / kZADPCMBlockSamples) * kZADPCMBlockBytes;
    // The seek takes a signed 32-bit offset, so a larger one would turn negative in the cast.
    if (offset > 0x7FFFFFFF)
    {
        return ZAVI_ERR_BAD_SEEK_POSITION;
    }
    return codec->mFile->seek(int32_t(offset), 0);
}

ZAVI_RESULT CodecZADPCM::getContextInfo(ZAVI_CODEC_STATE *, int, unsigned int *instanceBytes, unsigned int *blockLength,
                                        ZAVI_SOUND_FORMAT *, ZAVI_MEMORY_TYPE *, void *)
{
    if (instanceBytes)
    {
        *instanceBytes = 0;
    }
    // Matches the smallest buffer readInternal accepts.
    if (blockLength)
    {
        *blockLength = kZADPCMBlockSamples;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
