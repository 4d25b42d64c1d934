// The FLAC codec. libFLAC pulls the file through the callbacks below; every frame it decodes is
// checked against the stream's STREAMINFO before it is stored, so that a frame of another
// channel count or depth cannot overrun the buffer or change the sound's format.
#include "codecs/zavi_codec_flac.h"

#include "codecs/zavi_riff.h"
#include "codecs/zavi_vorbis_comment.h"
#include "dsp/zavi_dsp_resampler.h"
#include "zavi_debug.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
// Decodes FLAC through libFLAC and hands out interleaved PCM. Opening checks the marker, makes the
// decoder and runs it through the metadata, which sets the wave format. A read asks for one frame
// at a time; the decoder calls back for file bytes and passes the samples to holdFrame, which
// stores them in mPCM for the read to copy out. mPCMHeld and mPCMTaken say how many samples per
// channel that buffer holds and how many have been delivered. mFailure carries an error from
// inside a callback to the method that called the decoder.
constexpr uint32_t kLengthUnknown = 0xFFFFFFFF;
constexpr uint32_t kPCMAlignment = 16;
// The greatest expansion of FLAC data: a frame of the largest block, 65536 samples a channel,
// takes at least 12 bytes (a 6-byte head, its 2-byte block size, one constant subframe of 2 bytes
// and the 2-byte checksum).
constexpr uint32_t kLargestBlock = 65536;
constexpr uint32_t kSmallestFrameBytes = 12;

CodecFLAC *flacOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecFLAC *>(Codec::fromState(state)); }
CodecFLAC *flacOf(void *client) { return static_cast<CodecFLAC *>(client); }

const CodecDescriptionEx gDescription =
    builtInCodecDescription("ZAVI FLAC Codec", ZAVI_SOUND_TYPE_FLAC, sizeof(CodecFLAC), CodecFLAC::openInternal,
                            CodecFLAC::closeInternal, CodecFLAC::readInternal, CodecFLAC::setPositionInternal);

// Interleaves one frame: sample 0 of every channel, then sample 1, each as the low-order bytes of
// its value in little-endian order.
template <class Sample>
void interleave(uint8_t *out, uint32_t samples, uint32_t channels, const int32_t *const *channelData)
{
    Sample *to = reinterpret_cast<Sample *>(out);
    for (uint32_t c = 0; c < channels; c++)
    {
        const int32_t *from = channelData[c];
        for (uint32_t i = 0; i < samples; i++)
        {
            // In stereo, sample 3 of channel 1 lands at index 3 * 2 + 1 = 7.
            to[size_t(i) * channels + c] = Sample(from[i]);
        }
    }
}

// There is no 3-byte integer type to store through, so the bytes are written singly, lowest first:
// -2 is 0xFFFFFFFE and becomes FE FF FF. Each channel starts 3 bytes after the one before and
// steps by a whole frame, 6 bytes in stereo.
void interleave24(uint8_t *out, uint32_t samples, uint32_t channels, const int32_t *const *channelData)
{
    for (uint32_t c = 0; c < channels; c++)
    {
        const int32_t *from = channelData[c];
        uint8_t *to = out + size_t(c) * 3;
        for (uint32_t i = 0; i < samples; i++, to += size_t(channels) * 3)
        {
            const uint32_t v = uint32_t(from[i]);
            to[0] = uint8_t(v);
            to[1] = uint8_t(v >> 8);
            to[2] = uint8_t(v >> 16);
        }
    }
}

// --- the decoder's callbacks: the client data is the codec -----------------------------------

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                           void *client)
{
    CodecFLAC *codec = flacOf(client);
    ChunkReader file(codec);
    uint32_t got = 0;
    const ZAVI_RESULT result = file.read(buffer, uint32_t(std::min<size_t>(*bytes, 0x7FFFFFFF)), &got);
    *bytes = got;
    // Bytes that arrived count before the result does: the last piece of a file may come with
    // ZAVI_ERR_FILE_EOF and must still reach the decoder, which then learns of the end from the
    // next, empty read.
    if (got > 0)
    {
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    if (result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF)
    {
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // A failing file is not the end of the data: the decode is abandoned with its result.
    codec->mFailure = result;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client)
{
    ChunkReader file(flacOf(client));
    if (offset > 0xFFFFFFFFu || file.seek(uint32_t(offset)) != ZAVI_OK)
    {
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client)
{
    ChunkReader file(flacOf(client));
    uint32_t position = 0;
    if (file.tell(&position) != ZAVI_OK)
    {
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    }
    *offset = position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *client)
{
    ChunkReader file(flacOf(client));
    const uint32_t size = file.size();
    if (size == kLengthUnknown)
    {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    *length = size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

// An unknown size or a failed tell counts as not at the end; the decoder then learns of the end
// from a read that gives no bytes.
FLAC__bool eofCallback(const FLAC__StreamDecoder *, void *client)
{
    ChunkReader file(flacOf(client));
    uint32_t position = 0;
    const uint32_t size = file.size();
    return size != kLengthUnknown && file.tell(&position) == ZAVI_OK && position >= size;
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                             const FLAC__int32 *const buffer[], void *client)
{
    CodecFLAC *codec = flacOf(client);
    const ZAVI_RESULT result =
        codec->holdFrame(frame->header.blocksize, frame->header.channels, frame->header.bits_per_sample, buffer);
    // The abort status carries no reason, so the result is kept in mFailure, where openInternal,
    // readInternal and setPositionInternal look for it.
    if (result != ZAVI_OK)
    {
        codec->mFailure = result;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// STREAMINFO is the first block of a FLAC stream, so the format is known before a frame arrives to
// be checked against it.
void metadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *client)
{
    CodecFLAC *codec = flacOf(client);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        const FLAC__StreamMetadata_StreamInfo &info = block->data.stream_info;
        codec->takeStreamInfo(info.channels, info.sample_rate, info.bits_per_sample, info.total_samples,
                              info.max_blocksize);
    }
    else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
    {
        const FLAC__StreamMetadata_VorbisComment &comments = block->data.vorbis_comment;
        for (uint32_t i = 0; i < comments.num_comments; i++)
        {
            const FLAC__StreamMetadata_VorbisComment_Entry &entry = comments.comments[i];
            if (entry.length < kVorbisCommentNameBytes)
            {
                reportVorbisComment(codec, reinterpret_cast<const char *>(entry.entry), entry.length, false,
                                    UnnamedComment::Skip);
            }
        }
    }
}

void errorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
    // Lost sync and damaged frames are the decoder's to recover from: it searches on.
}

void releaseDecoder(CodecFLAC *codec)
{
    if (codec->mDecoder)
    {
        FLAC__stream_decoder_finish(codec->mDecoder);
        FLAC__stream_decoder_delete(codec->mDecoder);
        // Cleared so that a second release does nothing and reads and seeks on a closed codec are
        // refused.
        codec->mDecoder = nullptr;
    }
}

void releasePCM(CodecFLAC *codec)
{
    if (codec->mPCM)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "CodecFLAC", "closeInternal", "Free PCM Buffer\n");
        globalPool()->freeAligned(codec->mPCM, __FILE__, __LINE__);
        codec->mPCM = nullptr;
    }
    codec->mPCMCapacity = codec->mPCMHeld = codec->mPCMTaken = 0;
}

// The PCM buffer, made anew for frames of the given samples per channel.
ZAVI_RESULT allocatePCM(CodecFLAC *codec, uint32_t samples)
{
    const uint64_t bytes = uint64_t(samples) * uint32_t(codec->mWaveFormat.channels) *
                           std::max<uint32_t>(bytesPerSample(codec->mWaveFormat.format), 1);
    if (bytes == 0 || bytes > 0x7FFFFFFF)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    // The old samples are not carried over. If the new buffer cannot be had, the codec is left
    // without one and with capacity 0, and the next frame tries again.
    releasePCM(codec);
    codec->mPCM = static_cast<uint8_t *>(
        globalPool()->callocAligned(uint32_t(bytes), kPCMAlignment, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL));
    if (!codec->mPCM)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    codec->mPCMCapacity = samples;
    return ZAVI_OK;
}
} // namespace

const CodecDescriptionEx *CodecFLAC::getDescriptionEx() { return &gDescription; }

void CodecFLAC::takeStreamInfo(uint32_t channels, uint32_t rate, uint32_t bits, uint64_t totalSamples,
                               uint32_t maxBlock)
{
    mWaveFormat.format = pcmFormatOfBits(bits);
    mWaveFormat.channels = int32_t(channels);
    mWaveFormat.frequency = int32_t(rate);
    // A total of 0 means unknown in STREAMINFO. Known totals stop at 0xFFFFFFFE so that none is
    // taken for the unknown marker: 5,000,000,000 samples become 4,294,967,294.
    mWaveFormat.lengthpcm = totalSamples == 0 ? kLengthUnknown : uint32_t(std::min<uint64_t>(totalSamples, 0xFFFFFFFE));
    mBits = bits;
    // Room for the largest frame that the stream announces; a larger one still grows the buffer.
    mPCMCapacity = maxBlock;
}

ZAVI_RESULT CodecFLAC::holdFrame(uint32_t samples, uint32_t channels, uint32_t bits, const int32_t *const *channelData)
{
    // The buffer and the read's frame size come from STREAMINFO, so a frame that differs would be
    // stored and copied out with the wrong stride. A depth without a whole-byte format, such as
    // 12, is refused as well.
    if (channels != uint32_t(mWaveFormat.channels) || bits != mBits || mWaveFormat.format == ZAVI_SOUND_FORMAT_NONE)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecFLAC", "readInternal",
                 "frame of %u channels and %u bits in a stream of %d channels and %u bits\n", channels, bits,
                 mWaveFormat.channels, mBits);
        return ZAVI_ERR_FILE_LOAD;
    }
    // From takeStreamInfo until the first allocation the capacity is just a wanted size, hence the
    // test for the buffer itself. The buffer does not shrink here: with room for 4096, a frame of
    // 4608 makes it 4608.
    if (samples > mPCMCapacity || !mPCM)
    {
        ZAVI_CHECK(allocatePCM(this, std::max(samples, mPCMCapacity)));
    }
    switch (mWaveFormat.format)
    {
    case ZAVI_SOUND_FORMAT_PCM8: interleave<int8_t>(mPCM, samples, channels, channelData); break;
    case ZAVI_SOUND_FORMAT_PCM16: interleave<int16_t>(mPCM, samples, channels, channelData); break;
    case ZAVI_SOUND_FORMAT_PCM24: interleave24(mPCM, samples, channels, channelData); break;
    default: interleave<int32_t>(mPCM, samples, channels, channelData); break;
    }
    mPCMHeld = samples;
    mPCMTaken = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecFLAC::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *)
{
    CodecFLAC *codec = flacOf(state);
    codec->mType = ZAVI_SOUND_TYPE_FLAC;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecFLAC", "openInternal", "attempting to open as FLAC..\n");

    ChunkReader file(codec);
    uint8_t magic[4];
    ZAVI_CHECK(file.readAll(magic, sizeof(magic)));
    if (std::memcmp(magic, "fLaC", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The decoder reads the fLaC marker itself, so it has to start from the beginning.
    ZAVI_CHECK(file.seek(0));

    releaseDecoder(codec);
    releasePCM(codec);
    codec->mWaveFormat = ZAVI_CODEC_WAVEFORMAT{};
    codec->mBits = 0;
    codec->mFailure = ZAVI_OK;
    codec->mDecoder = FLAC__stream_decoder_new();
    if (!codec->mDecoder)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    FLAC__stream_decoder_set_md5_checking(codec->mDecoder, false);
    // By default libFLAC passes on STREAMINFO alone; tags must be asked for before the decoder is
    // set up.
    FLAC__stream_decoder_set_metadata_respond(codec->mDecoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_stream(codec->mDecoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                         eofCallback, writeCallback, metadataCallback, errorCallback,
                                         codec) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        return ZAVI_ERR_FILE_LOAD;
    }

    state->waveformat = &codec->mWaveFormat;
    // Leads to the call of takeStreamInfo, so the format, the length and the wanted buffer size
    // are known from here on; no audio frame is decoded yet.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(codec->mDecoder))
    {
        return codec->mFailure != ZAVI_OK ? ZAVI_TRACE(codec->mFailure) : ZAVI_ERR_FILE_LOAD;
    }
    ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    if (wave.lengthpcm == kLengthUnknown && !(mode & ZAVI_CREATESTREAM))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecFLAC", "openInternal",
                 "PCM length is unknown, file must be opened as ZAVI_CREATESTREAM.\n");
        return ZAVI_ERR_FILE_LOAD;
    }
    // By those bounds 1200 bytes hold at most 100 frames, or 6,553,600 samples a channel; a
    // STREAMINFO that announces more is refused.
    if (wave.lengthpcm != kLengthUnknown && wave.lengthpcm > file.mostUnits(0, kLargestBlock, kSmallestFrameBytes))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecFLAC", "openInternal", "%u samples cannot be held in %u bytes\n",
                 unsigned(wave.lengthpcm), unsigned(file.size()));
        return ZAVI_ERR_FORMAT;
    }
    wave.lengthbytes = file.size();
    if (wave.format == ZAVI_SOUND_FORMAT_NONE || wave.channels < 1)
    {
        return ZAVI_OK; // sound creation refuses a codec without a format
    }
    const uint32_t capacity = codec->mPCMCapacity;
    // A block size of 0 means unknown and 16 is the smallest that FLAC allows in STREAMINFO, so
    // anything less gives no usable size and the default is taken.
    return allocatePCM(codec, capacity >= 16 ? capacity : kDefaultFrameSamples);
}

ZAVI_RESULT CodecFLAC::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecFLAC *codec = flacOf(state);
    releaseDecoder(codec);
    releasePCM(codec);
    state->waveformat = nullptr;
    return ZAVI_OK;
}

// Alternates between two steps until enough is delivered: decode one frame into mPCM when it is
// empty, then copy out as much as is still asked for. What is left of a frame stays for the next
// call: with 4096-sample frames and reads of 1000, the fifth read takes the last 96 and then 904
// of the next frame.
ZAVI_RESULT CodecFLAC::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecFLAC *codec = flacOf(state);
    FLAC__StreamDecoder *decoder = codec->mDecoder;
    if (!decoder)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const auto ended = [decoder] {
        return FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    };
    if (samples == 0)
    {
        return ended() ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
    }
    const uint32_t frameBytes = bytesPerSample(codec->mWaveFormat.format) * uint32_t(codec->mWaveFormat.channels);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t delivered = 0;
    while (delivered < samples)
    {
        if (codec->mPCMHeld == 0)
        {
            codec->mPCMTaken = 0;
            codec->mFailure = ZAVI_OK;
            const bool decoded = FLAC__stream_decoder_process_single(decoder);
            if (codec->mFailure != ZAVI_OK || !decoded)
            {
                // A frame that does not fit the stream, a failing file or a failed decoder: what
                // was delivered before it stands, and the error tells the rest.
                codec->mPCMHeld = 0;
                *read = delivered;
                return codec->mFailure != ZAVI_OK ? ZAVI_TRACE(codec->mFailure) : ZAVI_ERR_FILE_LOAD;
            }
            // The decoder succeeded but stored nothing, as at the end of the stream; without this
            // exit the loop would go round with nothing to copy.
            if (codec->mPCMHeld == 0)
            {
                break;
            }
        }
        const uint32_t take = std::min(samples - delivered, codec->mPCMHeld - codec->mPCMTaken);
        std::memcpy(out + size_t(delivered) * frameBytes, codec->mPCM + size_t(codec->mPCMTaken) * frameBytes,
                    size_t(take) * frameBytes);
        codec->mPCMTaken += take;
        delivered += take;
        if (codec->mPCMTaken >= codec->mPCMHeld)
        {
            // mPCMHeld at 0 is the signal to decode the next frame.
            codec->mPCMHeld = codec->mPCMTaken = 0;
        }
    }
    *read = delivered;
    // The decoder notices the end when it looks for a further frame, so a read that takes exactly
    // the last samples can still return ZAVI_OK and the next one report the end with 0 delivered.
    return ended() ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT CodecFLAC::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecFLAC *codec = flacOf(state);
    if (!codec->mDecoder)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (!ChunkReader(codec).seekable())
    {
        return ZAVI_OK; // a net stream plays on from where it is
    }
    // Has to come before the seek: libFLAC hands the samples from the target on to writeCallback
    // while it seeks, so after success mPCM already holds what the next read delivers.
    codec->mPCMHeld = codec->mPCMTaken = 0;
    codec->mFailure = ZAVI_OK;
    // A callback's abort leaves the decoder in a state in which it refuses to seek until it is
    // flushed.
    if (FLAC__stream_decoder_get_state(codec->mDecoder) == FLAC__STREAM_DECODER_ABORTED)
    {
        FLAC__stream_decoder_flush(codec->mDecoder);
    }
    if (!FLAC__stream_decoder_seek_absolute(codec->mDecoder, position))
    {
        // A decoder whose seek failed must be flushed before it decodes again. A frame that did
        // not fit the stream, met on the way, is the reason the seek failed.
        codec->mPCMHeld = codec->mPCMTaken = 0;
        FLAC__stream_decoder_flush(codec->mDecoder);
        return codec->mFailure != ZAVI_OK ? ZAVI_TRACE(codec->mFailure) : ZAVI_ERR_FILE_SEEK;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
