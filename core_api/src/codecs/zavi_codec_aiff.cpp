// The AIFF codec. Every chunk is read only within its own size and the file's, so that a
// hostile header can neither make the walk read past a chunk nor the reads run past the sound
// data into the chunks that follow it.
#include "codecs/zavi_codec_aiff.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_resampler.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
// Opens AIFF and AIFC files by walking their chunks, then reads and seeks within the sound data
// found. The walk gathers what COMM and SSND say in a local AIFFChunks, and openInternal copies it
// to the codec after it has checked that there is sound data and a channel count. Reading and
// seeking rely on those copied fields. The play position is the file's own, so a read starts
// wherever the last read or seek left the file. Big-endian samples are swapped in the caller's
// buffer.
constexpr uint32_t kChunkHeadBytes = 8;
constexpr uint32_t kFormHeadBytes = 12;
// COMM: channels, frames, bits, rate; AIFC adds the compression type (its name is not read).
constexpr uint32_t kCommBytes = 18;
constexpr uint32_t kCommAIFCBytes = 22;
constexpr uint32_t kSoundHeadBytes = 8; // SSND: offset and block size
constexpr uint64_t kLargest32 = 0xFFFFFFFF;
constexpr int32_t kExtendedInfinity = 0x7FFF;

CodecAIFF *aiffOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecAIFF *>(Codec::fromState(state)); }

bool isId(const uint8_t *id, const char *name) { return std::memcmp(id, name, 4) == 0; }

char shown(uint8_t c) { return c < 1 ? '?' : char(c); }

const CodecDescriptionEx gDescription =
    builtInCodecDescription("ZAVI AIFF Codec", ZAVI_SOUND_TYPE_AIFF, sizeof(CodecAIFF), CodecAIFF::openInternal,
                            CodecAIFF::closeInternal, CodecAIFF::readInternal, CodecAIFF::setPositionInternal);

// What the chunk walk found.
struct AIFFChunks
{
    bool haveComm = false;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t frequency = 0;
    uint32_t dataOffset = kWavNoDataChunk;
    uint32_t dataLength = 0;
};

// COMM: at most what the chunk holds, and no less than the fields the codec needs.
ZAVI_RESULT readComm(ChunkReader &file, uint32_t size, bool aifc, CodecAIFF *codec, AIFFChunks *found)
{
    // AIFC needs 4 more bytes for the compression type. Bytes past those needed stay unread, as
    // the walk finds the next chunk from the size.
    const uint32_t needed = aifc ? kCommAIFCBytes : kCommBytes;
    if (size < needed)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecAIFF", "openInternal", "COMM chunk of %u bytes is too short\n", size);
        return ZAVI_ERR_FORMAT;
    }
    uint8_t body[kCommAIFCBytes];
    ZAVI_CHECK(file.readAll(body, needed));
    if (aifc)
    {
        const uint8_t *compression = body + kCommBytes;
        if (isId(compression, "sowt"))
        {
            codec->mLittleEndian = true;
        }
        else if (!isId(compression, "NONE"))
        {
            return ZAVI_ERR_FORMAT;
        }
    }
    found->haveComm = true;
    // Both fields are signed 16-bit, so 0x8000 and up turn negative and are refused below. A
    // channel count of 0 passes here and is refused by openInternal.
    found->channels = int16_t(loadBE16(body));
    found->bits = int16_t(loadBE16(body + 6));
    found->frequency = CodecAIFF::rateFromExtended(body + 8);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "channels %d samplesize %d\n", int(found->channels),
             int(found->bits));
    if (pcmFormatOfBits(found->bits) == ZAVI_SOUND_FORMAT_NONE || found->channels < 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    return ZAVI_OK;
}

// SSND: the data begins offset bytes past the chunk's head and ends with the chunk or the file.
ZAVI_RESULT readSoundHead(ChunkReader &file, uint64_t chunkOffset, uint32_t size, AIFFChunks *found)
{
    if (size < kSoundHeadBytes)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint8_t head[kSoundHeadBytes];
    ZAVI_CHECK(file.readAll(head, kSoundHeadBytes));
    if (found->dataOffset != kWavNoDataChunk)
    {
        return ZAVI_OK; // the first SSND holds the sound
    }
    const uint32_t skip = loadBE32(head);
    if (skip > size - kSoundHeadBytes)
    {
        return ZAVI_ERR_FORMAT;
    }
    // Summed in 64 bits so that a large offset is caught by the test below instead of wrapping. An
    // SSND at 38, right after an 18-byte COMM, with offset 0 gives 38 + 8 + 8 = 54.
    const uint64_t start = chunkOffset + kChunkHeadBytes + kSoundHeadBytes + skip;
    if (start > kLargest32)
    {
        return ZAVI_ERR_FORMAT;
    }
    found->dataOffset = uint32_t(start);
    found->dataLength = file.bound(size - kSoundHeadBytes - skip, uint32_t(start));
    return ZAVI_OK;
}

// Walks the chunks of the FORM, which holds formSize bytes after its head.
ZAVI_RESULT walkChunks(ChunkReader &file, uint32_t formSize, CodecAIFF *codec, AIFFChunks *found)
{
    const uint64_t formEnd = uint64_t(formSize) + kChunkHeadBytes;
    uint64_t offset = kFormHeadBytes;
    while (offset + kChunkHeadBytes <= formEnd)
    {
        // The cast loses nothing: formEnd is at most 2^32 + 7, and the loop needs 8 bytes before
        // it, so offset is at most 2^32 - 1.
        ZAVI_CHECK(file.seek(uint32_t(offset)));
        uint8_t head[kChunkHeadBytes];
        ZAVI_RESULT result = file.readAll(head, kChunkHeadBytes);
        if (result == ZAVI_ERR_FILE_EOF)
        {
            break; // a file cut between chunks: what came before stands
        }
        ZAVI_CHECK(result);
        const uint32_t size = loadBE32(head + 4);
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "chunk : id %c%c%c%c size %d\n", shown(head[0]),
                 shown(head[1]), shown(head[2]), shown(head[3]), int(size));
        if (isId(head, "COMM"))
        {
            ZAVI_CHECK(readComm(file, size, codec->mAIFC, codec, found));
        }
        else if (isId(head, "SSND"))
        {
            ZAVI_CHECK(readSoundHead(file, offset, size, found));
            // Without seeking, later chunks cannot be visited and returned from, so COMM must come
            // before SSND in such a file; otherwise the channel count stays 0 and the open fails.
            if (!file.seekable())
            {
                break; // reading goes on from here
            }
        }
        if (int32_t(size) < 0)
        {
            break;
        }
        // Chunks are padded to an even length and the size leaves the pad byte out: a size of 5
        // moves on by 8 + 5 + 1 = 14.
        offset += kChunkHeadBytes + uint64_t(size) + (size & 1);
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "offset = %d / %d\n", int(offset), int(formSize));
    }
    return ZAVI_OK;
}

ZAVI_RESULT seekData(Codec *codec, uint64_t position)
{
    return codec->mState.functions->seek(codec->state(), uint32_t(std::min(position, kLargest32)),
                                         ZAVI_CODEC_SEEK_METHOD_SET);
}
} // namespace

const CodecDescriptionEx *CodecAIFF::getDescriptionEx() { return &gDescription; }

// Splits the 64-bit mantissa into two 32-bit halves and scales each by the exponent. The bias of
// 16383 plus the 31 bits below the top of the high half gives 16414, and 63 bits give 16446 for
// the low half. For 44100 the exponent is 16398 and the high half 0xAC440000, so it is scaled by
// 2^-16 to 0xAC44 = 44100.
int32_t CodecAIFF::rateFromExtended(const uint8_t *extended)
{
    const int32_t exponent = int32_t(loadBE16(extended) & 0x7FFF);
    const bool negative = (extended[0] & 0x80) != 0;
    const uint32_t hi = loadBE32(extended + 2);
    const uint32_t lo = loadBE32(extended + 6);
    if ((exponent == 0 && hi == 0 && lo == 0) || exponent == kExtendedInfinity)
    {
        return 0;
    }
    const float high = float(std::ldexp(double(float(hi)), exponent - 16414));
    const float low = float(std::ldexp(double(float(lo)), exponent - 16446));
    float rate = high + low;
    if (negative)
    {
        rate = -rate;
    }
    // Truncated toward zero, within what an int holds.
    return int32_t(std::clamp(rate, -2147483520.0f, 2147483520.0f));
}

ZAVI_RESULT CodecAIFF::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    CodecAIFF *codec = aiffOf(state);
    codec->mType = ZAVI_SOUND_TYPE_AIFF;
    state->numsubsounds = 0;
    codec->mAIFC = false;
    codec->mLittleEndian = false;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "attempting to open as AIFF..\n");

    ChunkReader file(codec);
    uint8_t head[kFormHeadBytes];
    ZAVI_CHECK(file.readAll(head, kChunkHeadBytes));
    if (!isId(head, "FORM"))
    {
        return ZAVI_ERR_FORMAT;
    }
    // The form type is read after the FORM id has matched, so a file of another kind is refused
    // after 8 bytes.
    ZAVI_CHECK(file.readAll(head + kChunkHeadBytes, 4));
    const uint8_t *form = head + kChunkHeadBytes;
    if (isId(form, "AIFC"))
    {
        codec->mAIFC = true;
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "This AIFF is an AIF-C variation.\n");
    }
    else if (!isId(form, "AIFF"))
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal",
                 "'FORM' or 'AIFF' ID check failed [%c%c%c%c] : [%c%c%c%c]\n", shown(head[0]), shown(head[1]),
                 shown(head[2]), shown(head[3]), shown(form[0]), shown(form[1]), shown(form[2]), shown(form[3]));
        return ZAVI_ERR_FORMAT;
    }

    ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    wave = ZAVI_CODEC_WAVEFORMAT{};
    state->waveformat = &wave;
    codec->mDataOffset = kWavNoDataChunk;
    codec->mDataLength = 0;

    AIFFChunks found;
    ZAVI_CHECK(walkChunks(file, loadBE32(head + 4), codec, &found));
    if (found.dataOffset == kWavNoDataChunk)
    {
        codec->mDataOffset = 0;
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecAIFF", "openInternal", "couldn't find a data chunk\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    // Also reached when there was no COMM chunk. It keeps the length below from being divided by
    // zero; the bit depth needs no test, since readComm lets through 8, 16, 24 and 32.
    if (found.channels == 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    codec->mDataOffset = found.dataOffset;
    codec->mDataLength = found.dataLength;
    wave.format = pcmFormatOfBits(found.bits);
    wave.channels = found.channels;
    wave.frequency = found.frequency;
    wave.lengthbytes = found.dataLength;
    // Widened because the byte count times 8 can pass 32 bits. 176400 bytes of 16-bit stereo give
    // 44100 frames, and an incomplete last frame is rounded away.
    wave.lengthpcm = uint32_t(uint64_t(found.dataLength) * 8 / uint32_t(found.bits) / uint32_t(found.channels));
    return file.seek(codec->mDataOffset);
}

ZAVI_RESULT CodecAIFF::closeInternal(ZAVI_CODEC_STATE *state)
{
    state->waveformat = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT CodecAIFF::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecAIFF *codec = aiffOf(state);
    *read = 0;
    const uint32_t sampleBytes = bytesPerSample(codec->mWaveFormat.format);
    const uint32_t frameBytes = sampleBytes * uint32_t(std::max(codec->mWaveFormat.channels, 0));
    if (frameBytes == 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    ChunkReader file(codec);
    uint32_t position = 0;
    ZAVI_CHECK(file.tell(&position));
    // Whole frames up to the end of the sound data: what follows it is other chunks.
    const uint64_t end = uint64_t(codec->mDataOffset) + codec->mDataLength;
    // With 4-byte frames and 10 bytes left, 8 are available; at or past the end there are none.
    const uint64_t available = position < end ? (end - position) / frameBytes * frameBytes : 0;
    const uint64_t wanted = uint64_t(samples) * frameBytes;
    const uint32_t bytes = uint32_t(std::min(wanted, available));
    if (bytes == 0)
    {
        return ZAVI_ERR_FILE_EOF;
    }

    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t got = 0;
    const ZAVI_RESULT result = file.read(out, bytes, &got);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return ZAVI_TRACE(result);
    }
    got = got / frameBytes * frameBytes;
    // "sowt" data and single-byte samples are in the right order already. Otherwise the bytes of a
    // sample are reversed in place, so 24-bit 12 34 56 becomes 56 34 12.
    if (!codec->mLittleEndian && sampleBytes > 1)
    {
        for (uint32_t i = 0; i < got; i += sampleBytes)
        {
            std::reverse(out + i, out + i + sampleBytes);
        }
    }
    *read = got / frameBytes;
    // The end can come with frames: asking for 1024 with 1000 left gives 1000 and
    // ZAVI_ERR_FILE_EOF. Asking for just those 1000 can give ZAVI_OK, and the next read reports
    // the end.
    return wanted > available || result == ZAVI_ERR_FILE_EOF ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT CodecAIFF::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecAIFF *codec = aiffOf(state);
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint64_t frameBytes =
        uint64_t(bytesPerSample(codec->mWaveFormat.format)) * uint64_t(std::max(codec->mWaveFormat.channels, 0));
    // The position is not held to the sound's length: past the end, the next read finds nothing
    // available and reports the end.
    return seekData(codec, uint64_t(codec->mDataOffset) + frameBytes * position);
}

} // namespace ZAVI
