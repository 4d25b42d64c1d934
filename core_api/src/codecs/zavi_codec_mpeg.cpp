// The MPEG audio codec: first-frame search, length, frame reading with resynchronisation, and
// seeking by frame table, Xing table of contents or the average frame size.
#include "codecs/zavi_codec_mpeg.h"

#include "codecs/zavi_codec_ruk5.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
using MPEG::FrameHeader;
using MPEG::HeaderRules;
using MPEG::kHeaderBytes;

// Positions the first-frame search tries before it gives up, unless ZAVI_MPEGFULLSCAN.
constexpr uint32_t kSearchLimit = 4096;
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
// Frames decoded before a seek's target, so that the bit reservoir and the filterbank have settled;
// fewer in sample banks, whose frames lean less on the reservoir.
constexpr uint32_t kSeekPreroll = 9;
constexpr uint32_t kBankSeekPreroll = 3;
constexpr uint32_t kFrameTableGrowth = 1000;
// An ID3v1 block between frames: "TAG" and 125 more bytes.
constexpr uint32_t kID3v1Bytes = 128;
constexpr uint32_t kXingTOCBytes = 100;
enum XingFlags : uint32_t
{
    kXingFrames = 0x1,
    kXingBytes = 0x2,
    kXingTOC = 0x4,
};

CodecMPEG *mpegOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecMPEG *>(Codec::fromState(state)); }

// The 11 sync bits and the layer of a header, without the rest of its checks.
bool syncsWithLayer(const uint8_t *h, int layer)
{
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && 4 - ((h[1] >> 1) & 3) == layer;
}

// Where a Xing header sits in the first frame, counted from its header's first byte.
uint32_t xingOffset(const FrameHeader &header)
{
    const bool mono = header.mode == MPEG::kModeSingleChannel;
    if (!header.lsf)
    {
        return mono ? 21 : 36;
    }
    return mono ? 13 : 21;
}

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI MPEG Codec", ZAVI_SOUND_TYPE_MPEG, sizeof(CodecMPEG), CodecMPEG::openInternal,
                                CodecMPEG::closeInternal, CodecMPEG::readInternal, CodecMPEG::setPositionInternal);
    description.timeunits |= ZAVI_TIMEUNIT_RAWBYTES;
    description.reset = CodecMPEG::resetInternal;
    description.soundcreate = CodecMPEG::soundCreateInternal;
    description.poolKind = kCodecPoolMPEG;
    description.getcontextinfo = CodecMPEG::getContextInfo;
    description.poolinstancesetup = CodecMPEG::poolInstanceSetup;
    description.poolinstancereset = CodecMPEG::poolInstanceReset;
    return description;
}

const CodecDescriptionEx gDescription = makeDescription();
} // namespace

const CodecDescriptionEx *CodecMPEG::getDescriptionEx() { return &gDescription; }

// ---- Reading ----

ZAVI_RESULT CodecMPEG::readBytes(void *buffer, uint32_t bytes, uint32_t *gotOut)
{
    uint8_t *out = static_cast<uint8_t *>(buffer);
    const uint32_t held = std::min(bytes, mPendingEnd - mPendingStart);
    if (held)
    {
        std::memcpy(out, mPending + mPendingStart, held);
    }
    mPendingStart += held;
    if (gotOut)
    {
        *gotOut = held;
    }
    if (held == bytes)
    {
        return ZAVI_OK;
    }
    unsigned int got = 0;
    const uint32_t rest = bytes - held;
    ZAVI_RESULT result = mState.functions->read(state(), out + held, rest, &got);
    if (gotOut)
    {
        *gotOut = held + got;
    }
    if (result == ZAVI_OK && got < rest)
    {
        result = ZAVI_ERR_FILE_EOF;
    }
    return result;
}

// Puts bytes back in front of what the next read returns.
void CodecMPEG::giveBack(const uint8_t *bytes, uint32_t count)
{
    const uint32_t held = mPendingEnd - mPendingStart;
    ZAVI_ASSERT(held + count <= sizeof(mPending));
    uint8_t joined[sizeof(mPending)];
    std::memcpy(joined, bytes, count);
    std::memcpy(joined + count, mPending + mPendingStart, held);
    std::memcpy(mPending, joined, held + count);
    mPendingStart = 0;
    mPendingEnd = held + count;
}

// ---- Open ----

ZAVI_RESULT CodecMPEG::findFirstFrame(uint32_t limit, FrameHeader *first)
{
    const HeaderRules rules;
    uint32_t failed = 0;
    while (failed < limit)
    {
        ZAVI_RESULT result = mState.functions->seek(state(), mDataOffset, ZAVI_CODEC_SEEK_METHOD_SET);
        if (result == ZAVI_ERR_FILE_SEEK)
        {
            ++failed;
            ++mDataOffset;
            continue;
        }
        ZAVI_CHECK(result);
        uint8_t header[kHeaderBytes];
        ZAVI_CHECK(readBytes(header, kHeaderBytes));
        mDecoder->unlockLayer();
        if (mDecoder->checkHeader(header, rules, first, nullptr) != ZAVI_OK)
        {
            ++failed;
            ++mDataOffset;
            continue;
        }
        // Confirmed by the next header, or by the end of the file right after the frame.
        ZAVI_CHECK(mState.functions->seek(state(), first->frameLength, ZAVI_CODEC_SEEK_METHOD_CURRENT));
        uint8_t next[kHeaderBytes];
        result = readBytes(next, kHeaderBytes);
        if (result == ZAVI_ERR_FILE_EOF)
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(result);
        FrameHeader following;
        if (mDecoder->checkHeader(next, rules, &following, nullptr) == ZAVI_OK && following.rate == first->rate &&
            following.channels == first->channels)
        {
            return ZAVI_OK;
        }
        ++mDataOffset;
    }
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecMPEG", "openInternal", "failed to open as mpeg\n");
    return ZAVI_ERR_FORMAT;
}

ZAVI_RESULT CodecMPEG::readXing(const FrameHeader &header, const uint8_t *frame, uint32_t frameBytes)
{
    uint32_t at = xingOffset(header);
    if (at + 8 > frameBytes || std::memcmp(frame + at, "Xing", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint32_t flags = loadBE32(frame + at + 4) & 0xFF;
    at += 8;
    if (flags & kXingFrames)
    {
        if (at + 4 > frameBytes)
        {
            return ZAVI_OK;
        }
        mNumFrames = loadBE32(frame + at);
        // A count of 0 says nothing about the length: it is estimated instead.
        mHasXingFrames = mNumFrames != 0;
        at += 4;
    }
    if (flags & kXingBytes)
    {
        at += 4;
    }
    if ((flags & kXingTOC) && at + kXingTOCBytes <= frameBytes)
    {
        std::memcpy(mXingTOC, frame + at, kXingTOCBytes);
        mHasXingTOC = true;
    }
    return ZAVI_OK;
}

// Indexes every frame from mDataOffset for an exact length; the File ends where it began.
ZAVI_RESULT CodecMPEG::scanFrames()
{
    ZAVI_CODEC_WAVEFORMAT &wave = mWaveFormat;
    const HeaderRules rules;
    mNumFrames = 0;
    wave.lengthpcm = 0;
    uint32_t position = mDataOffset;
    const uint64_t end = uint64_t(mDataOffset) + wave.lengthbytes;
    while (position < end)
    {
        uint8_t header[kHeaderBytes];
        if (mState.functions->seek(state(), position, ZAVI_CODEC_SEEK_METHOD_SET) != ZAVI_OK ||
            readBytes(header, kHeaderBytes) != ZAVI_OK)
        {
            break;
        }
        FrameHeader h;
        const uint32_t relative = position - mDataOffset;
        if (mDecoder->checkHeader(header, rules, &h, nullptr) == ZAVI_OK &&
            uint64_t(relative) + h.frameLength < wave.lengthbytes)
        {
            if (mNumFrames == mFrameTableCapacity)
            {
                const uint32_t capacity = mFrameTableCapacity + kFrameTableGrowth;
                void *grown = ZAVI_Memory_ReAlloc(mFrameTable, capacity * uint32_t(sizeof(uint32_t)));
                if (!grown)
                {
                    return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
                }
                mFrameTable = static_cast<uint32_t *>(grown);
                mFrameTableCapacity = capacity;
            }
            mFrameTable[mNumFrames++] = relative;
            wave.lengthpcm += mSamplesPerFrame;
            position += kHeaderBytes + h.frameLength;
        }
        else
        {
            ++position;
        }
    }
    mDecoder->unlockLayer();
    return ZAVI_TRACE(mState.functions->seek(state(), mDataOffset, ZAVI_CODEC_SEEK_METHOD_SET));
}

ZAVI_RESULT CodecMPEG::ensureDecoder()
{
    if (mDecoder)
    {
        return ZAVI_OK;
    }
    void *memory =
        globalPool()->callocAligned(uint32_t(sizeof(MPEG::Decoder)), 16, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL);
    if (!memory)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    mDecoder = new (memory) MPEG::Decoder;
    mOwnsDecoder = true;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::measureLength(ZAVI_MODE mode, uint32_t lengthBytes, uint32_t wholeFrame)
{
    ZAVI_CODEC_WAVEFORMAT &wave = mWaveFormat;
    mFlags |= kCodecReadStopsAtLength;
    if ((mode & ZAVI_EXACTLENGTH) && mFile && (mFile->flags() & kFileSeekable) && lengthBytes != kUnknownLength)
    {
        wave.lengthbytes = lengthBytes - mDataOffset;
        ZAVI_CHECK(scanFrames());
    }
    else if (lengthBytes == kUnknownLength)
    {
        wave.lengthpcm = kUnknownLength;
    }
    else if (mHasXingFrames)
    {
        wave.lengthpcm = uint32_t(std::min<uint64_t>(uint64_t(mNumFrames) * mSamplesPerFrame, kUnknownLength - 1));
        wave.lengthbytes = lengthBytes - mDataOffset;
    }
    else
    {
        wave.lengthbytes = lengthBytes - mDataOffset;
        const uint64_t frames = (uint64_t(wave.lengthbytes) + wholeFrame - 1) / wholeFrame + 1;
        wave.lengthpcm = uint32_t(std::min<uint64_t>(frames * mSamplesPerFrame, kUnknownLength - 1));
        mFlags &= ~uint32_t(kCodecReadStopsAtLength);
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *)
{
    CodecMPEG *codec = mpegOf(state);
    codec->mType = ZAVI_SOUND_TYPE_MPEG;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecMPEG", "openInternal", "attempting to open as MPEG..\n");
    codec->mDataOffset = 0;
    codec->mPendingStart = codec->mPendingEnd = 0;
    codec->mHasXingFrames = codec->mHasXingTOC = false;
    codec->mNumFrames = 0;

    unsigned int size = 0;
    ZAVI_CHECK(state->functions->size(state, &size));
    // Frames inside a RIFF/WAVE file end with its data chunk.
    uint32_t dataEnd = 0;
    ZAVI_CHECK(codec->readRiff(&dataEnd));
    const uint32_t lengthBytes = dataEnd ? dataEnd : size;

    ZAVI_CHECK(codec->ensureDecoder());
    MPEG::Decoder &decoder = *codec->mDecoder;
    decoder.reset();
    (void)MPEG::sharedTables();

    const bool fullScan = (mode & ZAVI_MPEGFULLSCAN) != 0;
    const uint32_t limit = lengthBytes > kSearchLimit && !fullScan ? kSearchLimit : lengthBytes;
    FrameHeader first;
    ZAVI_CHECK(codec->findFirstFrame(limit, &first));
    decoder.reset();

    ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    wave = ZAVI_CODEC_WAVEFORMAT{};
    wave.frequency = int32_t(first.rate);
    wave.channels = int32_t(first.channels);
    wave.lengthbytes = lengthBytes;
    uint32_t wholeFrame = kHeaderBytes + first.frameLength;

    // A Xing frame carries the length and the table of contents, and no audio.
    ZAVI_CHECK(state->functions->seek(state, codec->mDataOffset, ZAVI_CODEC_SEEK_METHOD_SET));
    ZAVI_CHECK(codec->readBytes(codec->mFrame, wholeFrame));
    codec->mSamplesPerFrame = first.samplesPerFrame ? first.samplesPerFrame : MPEG::kMaxSamplesPerFrame;
    if (codec->readXing(first, codec->mFrame, wholeFrame) == ZAVI_OK)
    {
        codec->mDataOffset += wholeFrame;
    }
    ZAVI_CHECK(state->functions->seek(state, codec->mDataOffset, ZAVI_CODEC_SEEK_METHOD_SET));
    wholeFrame += wholeFrame & 1;

    ZAVI_CHECK(codec->measureLength(mode, lengthBytes, wholeFrame));

    wave.format = ZAVI_SOUND_FORMAT_PCM16;
    wave.pcmblocksize = MPEG::kMaxSamplesPerFrame;
    state->waveformat = &wave;
    codec->mPendingStart = codec->mPendingEnd = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecMPEG *codec = mpegOf(state);
    if (!codec->mBorrowedTable)
    {
        ZAVI_Memory_Free(codec->mFrameTable);
    }
    codec->mFrameTable = nullptr;
    codec->mFrameTableCapacity = 0;
    codec->mNumFrames = 0;
    ZAVI_Memory_Free(codec->mCuePoints);
    codec->mCuePoints = nullptr;
    codec->mNumCuePoints = 0;
    if (codec->mDecoder && codec->mOwnsDecoder)
    {
        codec->mDecoder->~Decoder();
        globalPool()->freeAligned(codec->mDecoder, __FILE__, __LINE__);
    }
    codec->mDecoder = nullptr;
    codec->mOwnsDecoder = false;
    return ZAVI_OK;
}

uint32_t CodecMPEG::decoderStates() const
{
    if (!mDecoder)
    {
        return 0;
    }
    return mOwnsDecoder ? 1 : (mInstanceChannels + 1) / 2;
}

ZAVI_RESULT CodecMPEG::resetInternal(ZAVI_CODEC_STATE *state)
{
    CodecMPEG *codec = mpegOf(state);
    for (uint32_t i = 0; i < codec->decoderStates(); i++)
    {
        codec->mDecoder[i].reset();
    }
    codec->mPendingStart = codec->mPendingEnd = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::readRiff(uint32_t *dataEnd)
{
    *dataEnd = 0;
    uint8_t head[8];
    ZAVI_CHECK(readBytes(head, sizeof(head)));
    if (std::memcmp(head, "RIFF", 4) != 0)
    {
        return ZAVI_OK;
    }
    // A file whose chunks cannot be walked, or that lacks a format or data, is tried as plain frames.
    RiffChunks chunks = {};
    bool wrapped = false;
    ZAVI_CHECK(findWrappedStream(this, head, &chunks, &wrapped, kWavTagMPEG, kWavTagMPEGLayer3));
    if (!wrapped)
    {
        return ZAVI_OK;
    }
    mDataOffset = chunks.dataOffset;
    *dataEnd = uint32_t(std::min<uint64_t>(uint64_t(chunks.dataOffset) + chunks.dataLength, kUnknownLength - 1));
    mCuePoints = chunks.cues;
    mNumCuePoints = chunks.numCues;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::soundCreateInternal(ZAVI_CODEC_STATE *state, int subsound, ZAVI_SOUND *sound)
{
    CodecMPEG *codec = mpegOf(state);
    if (codec->mNumCuePoints == 0)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(addCueSyncPoints(codec->mCuePoints, codec->mNumCuePoints, subsound, sound));
    ZAVI_Memory_Free(codec->mCuePoints);
    codec->mCuePoints = nullptr;
    codec->mNumCuePoints = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::getContextInfo(ZAVI_CODEC_STATE *, int maxChannels, unsigned int *instanceBytes,
                                      unsigned int *blockLength, ZAVI_SOUND_FORMAT *, ZAVI_MEMORY_TYPE *, void *)
{
    (void)MPEG::sharedTables();
    if (instanceBytes)
    {
        const uint32_t pairs = (uint32_t(std::max(maxChannels, 1)) + 1) / 2;
        *instanceBytes = pairs * uint32_t(sizeof(MPEG::Decoder));
    }
    if (blockLength)
    {
        *blockLength = MPEG::kMaxSamplesPerFrame;
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecMPEG::poolInstanceSetup(ZAVI_CODEC_STATE *state, int channels, int, int subsound, void *memory,
                                         ZAVI_CODEC_STATE *sourceState, void *)
{
    CodecMPEG *codec = mpegOf(state);
    Codec *source = sourceState ? Codec::fromState(sourceState) : nullptr;
    if (!memory || channels < 1 || !source || codec->mOwnsDecoder)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    (void)MPEG::sharedTables();
    codec->mDecoder = static_cast<MPEG::Decoder *>(memory);
    codec->mInstanceChannels = uint32_t(channels);
    for (uint32_t i = 0; i < codec->decoderStates(); i++)
    {
        new (&codec->mDecoder[i]) MPEG::Decoder;
    }
    ZAVI_CHECK(source->getWaveFormat(subsound, &codec->mWaveFormat));
    codec->mDataOffset = 0;
    if (source->mType == ZAVI_SOUND_TYPE_MPEG && source != codec)
    {
        const CodecMPEG *sound = static_cast<const CodecMPEG *>(source);
        codec->mSamplesPerFrame = sound->mSamplesPerFrame;
        codec->mFrameTable = sound->mFrameTable;
        codec->mNumFrames = sound->mNumFrames;
        codec->mBorrowedTable = true;
    }
    if (codec->mSamplesPerFrame == 0)
    {
        codec->mSamplesPerFrame = MPEG::kMaxSamplesPerFrame;
    }
    return resetInternal(state);
}

ZAVI_RESULT CodecMPEG::poolInstanceReset(ZAVI_CODEC_STATE *state, void *)
{
    CodecMPEG *codec = mpegOf(state);
    if (codec->mBorrowedTable)
    {
        codec->mFrameTable = nullptr;
        codec->mNumFrames = 0;
        codec->mBorrowedTable = false;
    }
    return ZAVI_OK;
}

// ---- Read ----

// Finds the next frame, reads it into mFrame and decodes it with decoder into out (null: no
// output), at the sound's channels' stride, with `room` of them from out on. A frame is trusted at
// once while the stream keeps its sync; after a lost sync or a seek it must be followed by another
// header's sync and layer. The look-ahead reads the next header and gives it back, so that it
// works on files that cannot seek. *decoded is false when the frame was found but did not decode.
//
// Outside banks a frame fills every channel of the sound, whatever its own count; in a bank each
// channel pair has frames of its own, which fill their own channels.
ZAVI_RESULT CodecMPEG::readFrame(MPEG::Decoder &decoder, int16_t *out, uint32_t room, uint32_t *samples,
                                 FrameHeader *accepted, bool *decoded)
{
    HeaderRules rules;
    rules.bankData = fromBank();
    rules.soundChannels = uint32_t(mWaveFormat.channels);
    *samples = 0;
    *decoded = false;
    for (uint32_t attempt = 0;; ++attempt)
    {
        uint8_t *header = mFrame;
        ZAVI_CHECK(readBytes(header, kHeaderBytes));
        if (attempt > 0)
        {
            decoder.unlockLayer();
        }
        FrameHeader h;
        uint32_t toRead = 0;
        bool valid = decoder.checkHeader(header, rules, &h, &toRead) == ZAVI_OK;
        if (valid && (attempt > 0 || (mFlags & kCodecResyncNextFrame)))
        {
            uint32_t got = 0;
            const ZAVI_RESULT ahead = readBytes(mFrame + kHeaderBytes, toRead + kHeaderBytes, &got);
            if (ahead != ZAVI_OK && ahead != ZAVI_ERR_FILE_EOF)
            {
                return ahead;
            }
            if (ahead == ZAVI_ERR_FILE_EOF && got < h.frameLength)
            {
                return ZAVI_ERR_FILE_EOF; // a frame cut short by the end of the data
            }
            // A whole frame at the end of the data needs no successor.
            const uint8_t *next = mFrame + kHeaderBytes + toRead;
            if (ahead == ZAVI_OK && !syncsWithLayer(next, h.layer))
            {
                giveBack(mFrame + 1, kHeaderBytes - 1 + toRead + kHeaderBytes);
                continue;
            }
            if (ahead == ZAVI_OK)
            {
                giveBack(next, kHeaderBytes);
            }
        }
        else if (valid)
        {
            ZAVI_CHECK(readBytes(mFrame + kHeaderBytes, toRead));
        }
        else
        {
            if (std::memcmp(header, "TAG", 3) == 0)
            {
                ZAVI_CHECK(readBytes(mFrame + kHeaderBytes, kID3v1Bytes - kHeaderBytes));
            }
            else
            {
                giveBack(header + 1, kHeaderBytes - 1);
            }
            continue;
        }
        *accepted = h;
        const uint32_t stride = uint32_t(mWaveFormat.channels);
        const MPEG::PCMOutput output{out, stride, fromBank() ? h.channels : stride};
        if (output.channels > room ||
            decoder.decodeFrame(mFrame, kHeaderBytes + h.frameLength, rules, output, samples) != ZAVI_OK)
        {
            *samples = 0;
            return ZAVI_OK;
        }
        *decoded = true;
        return ZAVI_OK;
    }
}

ZAVI_RESULT CodecMPEG::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int, unsigned int *read)
{
    CodecMPEG *codec = mpegOf(state);
    *read = 0;
    const uint32_t channels = uint32_t(std::max(codec->mWaveFormat.channels, 0));
    const uint32_t pairs = (channels + 1) / 2;
    // Outside banks a sound has one channel pair at the most.
    if (!codec->mDecoder || channels < 1 || pairs > codec->decoderStates() || (!codec->fromBank() && channels > 2))
    {
        return ZAVI_ERR_FORMAT;
    }
    int16_t *out = static_cast<int16_t *>(buffer);
    // One frame of each channel pair in turn, each into its own channels of every sample frame.
    uint32_t samples = 0;
    ZAVI_RESULT result = ZAVI_OK;
    for (uint32_t c = 0; c < channels;)
    {
        uint32_t got = 0;
        FrameHeader accepted;
        bool decoded = false;
        result = codec->readFrame(codec->mDecoder[std::min(c / 2, pairs - 1)], out ? out + c : nullptr, channels - c,
                                  &got, &accepted, &decoded);
        if (result != ZAVI_OK)
        {
            break;
        }
        samples += got;
        if (int32_t(accepted.rate) != codec->mWaveFormat.frequency)
        {
            const float rate = float(accepted.rate);
            codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Sample Rate Change", &rate, sizeof(rate), ZAVI_TAGDATATYPE_FLOAT,
                               true);
            codec->mWaveFormat.frequency = int32_t(accepted.rate);
        }
        if (decoded && codec->fromBank() && got != 0)
        {
            codec->mSamplesPerFrame = got;
        }
        // A frame that did not decode ends the frame time.
        c += decoded && codec->fromBank() ? accepted.channels : channels;
    }
    *read = samples / pairs;
    return result;
}

// ---- Seek ----

// Puts the File at a frame: by the frame table, the Xing table of contents or the average frame size.
ZAVI_RESULT CodecMPEG::seekToFrame(uint32_t frame)
{
    const ZAVI_CODEC_WAVEFORMAT &wave = mWaveFormat;
    const uint32_t length = wave.lengthpcm;
    uint64_t offset = 0;
    if ((mMode & ZAVI_EXACTLENGTH) && mFrameTable && mNumFrames > 0)
    {
        offset = mFrameTable[std::min(frame, mNumFrames - 1)];
    }
    else if (mHasXingTOC && length != 0 && length != kUnknownLength)
    {
        const float percent =
            std::clamp(float(double(frame) * mSamplesPerFrame / double(length) * 100.0), 0.0f, 100.0f);
        const uint32_t i = std::min(uint32_t(percent), 99u);
        const float a = mXingTOC[i];
        const float b = i < 99 ? float(mXingTOC[i + 1]) : 256.0f;
        offset = uint64_t(double(a + (percent - float(i)) * (b - a)) / 256.0 * wave.lengthbytes);
    }
    else if (frame > 0 && length != kUnknownLength)
    {
        const uint32_t frames = length / mSamplesPerFrame;
        if (frames > 0)
        {
            // Bank data has an exact length, so its average frame is not rounded up.
            const uint64_t average =
                fromBank() ? uint64_t(wave.lengthbytes) / frames : (uint64_t(wave.lengthbytes) + frames - 1) / frames;
            offset = average * frame;
        }
    }
    if (offset > wave.lengthbytes)
    {
        offset = 0;
    }
    mPendingStart = mPendingEnd = 0;
    const uint64_t target = std::min<uint64_t>(mDataOffset + offset, kUnknownLength);
    return mState.functions->seek(state(), uint32_t(target), ZAVI_CODEC_SEEK_METHOD_SET);
}

ZAVI_RESULT CodecMPEG::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecMPEG *codec = mpegOf(state);
    if (unit == ZAVI_TIMEUNIT_RAWBYTES)
    {
        codec->mPendingStart = codec->mPendingEnd = 0;
        const uint64_t target = std::min<uint64_t>(uint64_t(codec->mDataOffset) + position, kUnknownLength);
        return state->functions->seek(state, uint32_t(target), ZAVI_CODEC_SEEK_METHOD_SET);
    }
    const uint32_t perFrame = codec->mSamplesPerFrame ? codec->mSamplesPerFrame : MPEG::kMaxSamplesPerFrame;
    uint32_t frame = position / perFrame;
    uint32_t skip = 0;
    if (position != 0)
    {
        const uint32_t preroll = std::min(frame, codec->fromBank() ? kBankSeekPreroll : kSeekPreroll);
        skip = position % perFrame + preroll * perFrame;
        frame -= preroll;
    }
    ZAVI_CHECK(codec->seekToFrame(frame));

    // The frames before the target are decoded and dropped; outside banks the first one found
    // must prove its sync.
    if (!codec->fromBank())
    {
        codec->mFlags |= kCodecResyncNextFrame;
    }
    ZAVI_RESULT result = ZAVI_OK;
    while (skip > 0)
    {
        const uint32_t request = std::min(skip, MPEG::kMaxSamplesPerFrame);
        uint32_t got = 0;
        result = codec->read(nullptr, request, &got);
        if (result != ZAVI_OK)
        {
            break;
        }
        skip -= got ? std::min(got, skip) : request;
    }
    codec->mFlags &= ~uint32_t(kCodecResyncNextFrame);
    return result;
}

} // namespace ZAVI
