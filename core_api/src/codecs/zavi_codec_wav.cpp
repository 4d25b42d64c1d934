// The WAV codec and its IMA ADPCM decoders.
#include "codecs/zavi_codec_wav.h"

#include "codecs/zavi_codec_ruk5.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dsp_resampler.h"
#include "sound/zavi_soundi.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ZAVI
{
namespace
{
// A channel's header holds a 16-bit predictor, a step index and one more byte that the decoder
// does not read.
constexpr uint32_t kIMAHeaderBytes = 4;
// Index of the last of the 89 entries in kIMASteps.
constexpr int kIMAMaxStepIndex = 88;
// Block length reported when no open ADPCM file gives a better one.
constexpr uint32_t kDefaultPoolBlock = 64;
// Frames decoded and dropped at a time while a seek moves inside a block.
constexpr uint32_t kSeekDiscardFrames = 1000;
// Bytes read at a time when PCM is read and dropped.
constexpr uint32_t kDropBytes = 4096;
// Offsets and lengths are 32-bit fields. Sums and products are formed in 64 bits and limited to
// this value before they are narrowed.
constexpr uint64_t kLargest32 = 0xFFFFFFFF;

// The standard IMA ADPCM step sizes, 7 to 32767.
constexpr std::array<int16_t, 89> kIMASteps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a code: small differences move one step size down, large ones
// up to eight entries up.
constexpr std::array<int8_t, 8> kIMAIndexSteps = {-1, -1, -1, -1, 2, 4, 6, 8};

CodecWav *wavOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecWav *>(Codec::fromState(state)); }

// One channel's decoder state.
struct IMAChannel
{
    // The last output sample, kept within the 16-bit range although stored wider, so that expand
    // can add a difference before clamping.
    int32_t predictor;
    int32_t index;

    // Turns one 4-bit code into the next sample; codes must come in stream order, since each
    // changes the state for the next. From predictor 0 and index 0, code 7 uses step 7: 0 + 7 + 3
    // + 1 = 11 is the sample, and the index becomes 8, so the next step is 16.
    int16_t expand(uint32_t code)
    {
        const int32_t step = kIMASteps[size_t(index)];
        // An eighth of the step is added whatever the code says, so code 0 still moves the
        // predictor once the step is 8 or more.
        int32_t difference = step >> 3;
        if (code & 4)
        {
            difference += step;
        }
        if (code & 2)
        {
            difference += step >> 1;
        }
        if (code & 1)
        {
            difference += step >> 2;
        }
        // Bit 3 is the sign, the lower three bits are the magnitude.
        predictor += (code & 8) ? -difference : difference;
        predictor = std::clamp(predictor, -32768, 32767);
        // The new index counts from the next code on. The clamp keeps that lookup inside the
        // table, with index 0 and a small code staying at 0.
        index = std::clamp(index + kIMAIndexSteps[code & 7], 0, kIMAMaxStepIndex);
        return int16_t(predictor);
    }
};

// Reads a channel's block header; false for a step index the table does not have.
bool readIMAHeader(const uint8_t *header, IMAChannel *channel)
{
    // The cast makes the value signed, so the bytes FF FF load as -1 and not as 65535.
    channel->predictor = int16_t(loadLE16(header));
    // A byte can be as large as 255 while the table ends at 88. Callers must not call expand after
    // a false return, as it would read outside the table.
    channel->index = header[2];
    return channel->index <= kIMAMaxStepIndex;
}

CodecDescriptionEx makeDescription()
{
    // The common builder covers open, close, read and seek. The rest adds raw byte positions, cue
    // points, use of memory in place and the callbacks with which pool instances decode compressed
    // samples.
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI Wav Codec", ZAVI_SOUND_TYPE_WAV, sizeof(CodecWav), CodecWav::openInternal,
                                CodecWav::closeInternal, CodecWav::readInternal, CodecWav::setPositionInternal);
    description.timeunits |= ZAVI_TIMEUNIT_RAWBYTES;
    description.getposition = CodecWav::getPositionInternal;
    description.soundcreate = CodecWav::soundCreateInternal;
    description.canpoint = CodecWav::canPointInternal;
    description.getcontextinfo = CodecWav::getContextInfo;
    description.poolinstancesetup = CodecWav::poolInstanceSetup;
    description.poolinstancereset = CodecWav::poolInstanceReset;
    return description;
}

const CodecDescriptionEx gDescription = makeDescription();

// Gives the byte count even when the read fails, and a short count may come with ZAVI_OK, so
// callers look at both.
ZAVI_RESULT readBytes(Codec *codec, void *buffer, uint32_t bytes, uint32_t *got)
{
    unsigned int read = 0;
    const ZAVI_RESULT result = codec->mState.functions->read(codec->state(), buffer, bytes, &read);
    *got = read;
    return result;
}

ZAVI_RESULT tellData(Codec *codec, uint32_t *position)
{
    unsigned int at = 0;
    ZAVI_CHECK(codec->mState.functions->tell(codec->state(), &at));
    *position = at;
    return ZAVI_OK;
}

// Positions count from the start of the file and not of the data chunk, so callers add dataOffset
// themselves.
ZAVI_RESULT seekData(Codec *codec, uint32_t position)
{
    return codec->mState.functions->seek(codec->state(), position, ZAVI_CODEC_SEEK_METHOD_SET);
}

// The RIFF header (kept in head, whose bytes 4 to 7 size the form) and the WAVE form type;
// ZAVI_ERR_FORMAT for any other file.
ZAVI_RESULT readWaveHeader(Codec *codec, uint8_t (&head)[8])
{
    // On success exactly 12 bytes have been read, which leaves the file at the first chunk for
    // parseRiffChunks.
    uint32_t got = 0;
    ZAVI_RESULT result = readBytes(codec, head, sizeof(head), &got);
    if (result == ZAVI_OK && got < sizeof(head))
    {
        result = ZAVI_ERR_FILE_EOF;
    }
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    if (std::memcmp(head, "RIFF", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint8_t form[4];
    result = readBytes(codec, form, sizeof(form), &got);
    if (result != ZAVI_OK || got < sizeof(form))
    {
        // A file that ends inside the form type is simply not a WAVE file. Other read errors are
        // passed on as they are.
        return result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF ? ZAVI_ERR_FORMAT : ZAVI_TRACE(result);
    }
    return std::memcmp(form, "WAVE", 4) != 0 ? ZAVI_ERR_FORMAT : ZAVI_OK;
}

void logFormat(const WavFormat &format)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->wFormatTag = %d\n", format.formatTag);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->nChannels = %d\n", format.channels);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->nSamplesPerSec = %d\n",
             int(format.samplesPerSec));
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->nAvgBytesPerSec = %d\n",
             int(format.avgBytesPerSec));
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->nBlockAlign = %d\n", format.blockAlign);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->wBitsPerSample = %d\n", format.bitsPerSample);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "mSrcFormat->cbSize = %d\n", format.cbSize);
}

// The IMA ADPCM checks of the fmt chunk, logged as failed assertions.
bool validIMAFormat(const WavFormat &format)
{
    // The two extra bytes that cbSize announces are the samples per block, without which a block
    // cannot be decoded. openInternal has already refused 0 channels, so the division below has a
    // divisor.
    if (!ZAVI_ASSERT(format.cbSize == 2) || !ZAVI_ASSERT(format.channels <= 2) || !ZAVI_ASSERT(format.blockAlign > 0))
    {
        return false;
    }
    // One sample from the header and two for each byte after it: a mono block of 256 bytes allows
    // 256 * 2 - 7 = 505, the same as 1 + 2 * 252. The signed type lets a block too small for a
    // header give a negative limit, which then fails the test below.
    const int32_t maxSamplesPerBlock = int32_t(format.blockAlign / format.channels) * 2 - 7;
    return ZAVI_ASSERT(format.samplesPerBlock > 0) &&
           ZAVI_ASSERT(int32_t(format.samplesPerBlock) <= maxSamplesPerBlock);
}
} // namespace

const CodecDescriptionEx *CodecWav::getDescriptionEx() { return &gDescription; }

bool CodecWav::isADPCM() const
{
    // mSrcFormat is null before an open, after a close and in a pool instance that has been reset,
    // so the answer is then false.
    return mSrcFormat && (mSrcFormat->formatTag == kWavTagIMAADPCM || mSrcFormat->formatTag == kWavTagIMAADPCMAlt);
}

// ---- IMA ADPCM ----

void CodecWav::decodeIMAMono(const uint8_t *block, uint32_t blockBytes, int16_t *out, uint32_t samplesPerBlock)
{
    // Cleared first, so a bad header or a short block leaves silence and not what the buffer held
    // before.
    std::memset(out, 0, size_t(samplesPerBlock) * sizeof(int16_t));
    IMAChannel channel = {};
    if (samplesPerBlock == 0 || blockBytes < kIMAHeaderBytes || !readIMAHeader(block, &channel))
    {
        return;
    }
    // The header's predictor is itself the first sample, so n codes give n + 1 samples.
    out[0] = int16_t(channel.predictor);
    // Never more nibbles than the block holds.
    const uint32_t nibbles = std::min(samplesPerBlock - 1, (blockBytes - kIMAHeaderBytes) * 2);
    const uint8_t *data = block + kIMAHeaderBytes;
    for (uint32_t n = 0; n < nibbles; n++)
    {
        // The low half of a byte comes first: 0x21 gives code 1 and then code 2.
        const uint32_t code = (data[n >> 1] >> ((n & 1) * 4)) & 0xF;
        out[n + 1] = channel.expand(code);
    }
}

void CodecWav::decodeIMAStereo(const uint8_t *block, uint32_t blockBytes, int16_t *out, uint32_t samplesPerBlock)
{
    // The caller provides room for samplesPerBlock frames of two samples, all of which are written
    // here even if nothing can be decoded.
    std::memset(out, 0, size_t(samplesPerBlock) * 2 * sizeof(int16_t));
    IMAChannel channels[2] = {};
    if (samplesPerBlock == 0 || blockBytes < 2 * kIMAHeaderBytes || !readIMAHeader(block, &channels[0]) ||
        !readIMAHeader(block + kIMAHeaderBytes, &channels[1]))
    {
        // One bad header silences both channels, not just its own.
        return;
    }
    out[0] = int16_t(channels[0].predictor);
    out[1] = int16_t(channels[1].predictor);
    // Groups of 8 bytes: 4 for the left channel's next 8 samples, 4 for the right's.
    const uint8_t *data = block + 2 * kIMAHeaderBytes;
    const uint32_t dataBytes = blockBytes - 2 * kIMAHeaderBytes;
    // Only groups the block holds whole: a block cut short leaves the rest silent.
    const uint32_t samples = std::min(samplesPerBlock - 1, dataBytes / 8 * 8);
    for (uint32_t n = 0; n < samples; n++)
    {
        const uint32_t group = n / 8;
        const uint32_t within = n % 8;
        for (uint32_t c = 0; c < 2; c++)
        {
            // For n = 13 the group is 1 and within is 5, so the right channel's code is in byte 8
            // + 4 + 2 = 14, in the high half because 5 is odd.
            const uint8_t byte = data[group * 8 + c * 4 + within / 2];
            const uint32_t code = (byte >> ((within & 1) * 4)) & 0xF;
            // Frame 0 came from the headers, hence the shift by one frame.
            out[(n + 1) * 2 + c] = channels[c].expand(code);
        }
    }
}

void CodecWav::decodeIMAInterleaved(const uint8_t *block, uint32_t blockBytes, uint32_t channels, int16_t *out,
                                    uint32_t samplesPerBlock)
{
    // Each channel's block is every channels-th 16-bit word of the whole; decoded alone, its
    // samples go to every channels-th output sample.
    constexpr uint32_t kMaxChannelBlock = 256;
    // For 256 bytes this is 2 * 252 + 1 = 505, the most samples that decodeIMAMono can get from
    // one gathered block.
    constexpr uint32_t kMaxChannelSamples = 2 * (kMaxChannelBlock - kIMAHeaderBytes) + 1;
    // Number of 16-bit words that belong to each channel; a rest that does not give every channel
    // a word is left out.
    const uint32_t words = blockBytes / 2 / channels;
    const uint32_t samples = std::min(samplesPerBlock, kMaxChannelSamples);
    std::memset(out, 0, size_t(samplesPerBlock) * channels * sizeof(int16_t));
    // The gathered block has a fixed size on the stack. A larger one is not decoded, and the
    // output stays as silent as the line above made it.
    if (words * 2 > kMaxChannelBlock)
    {
        return;
    }
    uint8_t gathered[kMaxChannelBlock];
    int16_t decoded[kMaxChannelSamples];
    for (uint32_t c = 0; c < channels; c++)
    {
        for (uint32_t k = 0; k < words; k++)
        {
            // With 6 channels, word 2 of channel 1 is at byte 2 * (1 + 6 * 2) = 26. Headers are
            // spread over the words in the same way, so the gathered block begins with a complete
            // one.
            std::memcpy(gathered + 2 * k, block + 2 * (c + size_t(channels) * k), 2);
        }
        decodeIMAMono(gathered, words * 2, decoded, samples);
        for (uint32_t n = 0; n < samples; n++)
        {
            out[size_t(n) * channels + c] = decoded[n];
        }
    }
}

// Makes room for one coded and one decoded block. The buffers only ever grow, so a pool instance
// set up again for a smaller or equal geometry allocates nothing.
ZAVI_RESULT CodecWav::reserveADPCMBuffers(uint32_t blockBytes, uint32_t frames, uint32_t channels)
{
    if (blockBytes > mCodedBlockBytes)
    {
        // The new buffer is obtained before the old one goes, so a failure leaves pointer and
        // recorded size matching each other. The old contents are not carried over.
        uint8_t *coded = static_cast<uint8_t *>(ZAVI_Memory_Alloc(blockBytes));
        if (!coded)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        ZAVI_Memory_Free(mCodedBlock);
        mCodedBlock = coded;
        mCodedBlockBytes = blockBytes;
    }
    const uint64_t samples = uint64_t(frames) * channels;
    if (samples > mDecodedBlockSamples)
    {
        // The allocation size is a 32-bit number, so a larger product is refused before the cast
        // could cut it.
        if (samples * sizeof(int16_t) > kLargest32)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        int16_t *decoded = static_cast<int16_t *>(ZAVI_Memory_Alloc(uint32_t(samples * sizeof(int16_t))));
        if (!decoded)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        ZAVI_Memory_Free(mDecodedBlock);
        mDecodedBlock = decoded;
        mDecodedBlockSamples = uint32_t(samples);
    }
    // Frames left from an earlier block belong to another buffer or another sound, so none may be
    // handed out after this.
    mDecodedFrames = 0;
    mDecodedTaken = 0;
    return ZAVI_OK;
}

// Reads and decodes the block at the file's position, which has to be a block boundary. out needs
// room for mSamplesPerBlock frames of all channels, because the decoders clear that much before
// they start.
ZAVI_RESULT CodecWav::decodeBlock(int16_t *out)
{
    // Whole blocks of the data chunk only: what follows it is other chunks.
    uint32_t position = 0;
    ZAVI_CHECK(tellData(this, &position));
    const uint64_t end = uint64_t(mChunks.dataOffset) + mChunks.dataLength;
    // With 100 bytes of data and blocks of 36, the blocks at 0 and 36 are decoded. At 72 the next
    // would end at 108, so the data counts as ended.
    if (position < mChunks.dataOffset || uint64_t(position) + mBlockBytes > end)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    uint32_t got = 0;
    const ZAVI_RESULT result = readBytes(this, mCodedBlock, mBlockBytes, &got);
    // A part of a block is never decoded, even if the read itself reported success.
    if (got < mBlockBytes)
    {
        return result != ZAVI_OK ? ZAVI_TRACE(result) : ZAVI_ERR_FILE_EOF;
    }
    const uint32_t channels = mSrcFormat->channels;
    if (channels == 2)
    {
        decodeIMAStereo(mCodedBlock, mBlockBytes, out, mSamplesPerBlock);
    }
    else if (channels == 1)
    {
        decodeIMAMono(mCodedBlock, mBlockBytes, out, mSamplesPerBlock);
    }
    else
    {
        decodeIMAInterleaved(mCodedBlock, mBlockBytes, channels, out, mSamplesPerBlock);
    }
    // Counts the whole block at once, also when readADPCM goes on to hand out only some of its
    // frames.
    mPCMPosition += mSamplesPerBlock;
    return ZAVI_OK;
}

// Delivers any number of frames from blocks of fixed size. With 64 frames a block and 100 wanted,
// the first block is decoded straight into out, the second into mDecodedBlock, from which 36 are
// copied and 28 stay for the next call.
ZAVI_RESULT CodecWav::readADPCM(int16_t *out, uint32_t samples, uint32_t *read)
{
    const uint32_t channels = mSrcFormat->channels;
    // These are the divisors, sizes and buffers that the loop relies on. A block of 0 frames would
    // keep it from ever advancing.
    if (channels < 1 || channels > ZAVI_MAX_CHANNEL_WIDTH || mBlockBytes == 0 || mSamplesPerBlock == 0 ||
        !mCodedBlock || !mDecodedBlock)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint32_t done = 0;
    while (done < samples)
    {
        // Frames of a block that an earlier read took only part of.
        if (mDecodedTaken < mDecodedFrames)
        {
            const uint32_t take = std::min(samples - done, mDecodedFrames - mDecodedTaken);
            // A null out drops the frames, while the counts go on as if they had been copied.
            if (out)
            {
                std::memcpy(out + size_t(done) * channels, mDecodedBlock + size_t(mDecodedTaken) * channels,
                            size_t(take) * channels * sizeof(int16_t));
            }
            mDecodedTaken += take;
            done += take;
            continue;
        }
        // Decoding in place is only possible if the caller still has room for a complete block.
        // Dropped frames always go through mDecodedBlock.
        const bool whole = out && samples - done >= mSamplesPerBlock;
        const ZAVI_RESULT result = decodeBlock(whole ? out + size_t(done) * channels : mDecodedBlock);
        // Frames delivered before the failure are still reported, so the end of the data can come
        // together with a last partial result.
        if (result != ZAVI_OK)
        {
            *read = done;
            return result;
        }
        if (whole)
        {
            done += mSamplesPerBlock;
        }
        else
        {
            // Nothing is copied here; the next round takes its share through the branch at the top
            // of the loop.
            mDecodedFrames = mSamplesPerBlock;
            mDecodedTaken = 0;
        }
    }
    *read = done;
    return ZAVI_OK;
}

// ---- PCM ----

ZAVI_RESULT CodecWav::readPCM(uint8_t *out, uint32_t samples, uint32_t *read)
{
    const uint32_t frameBytes = bytesPerSample(mWaveFormat.format) * uint32_t(mWaveFormat.channels);
    // Guards the divisions by the frame size below.
    if (frameBytes == 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint32_t position = 0;
    ZAVI_CHECK(tellData(this, &position));
    const uint64_t end = uint64_t(mChunks.dataOffset) + mChunks.dataLength;
    if (position >= end)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "readInternal",
                 "ERROR! File position was past end of data! pos = %u : end = %u\n", position, unsigned(end));
        return ZAVI_ERR_FILE_EOF;
    }
    // Whole frames up to the end of the data.
    const uint64_t wanted = uint64_t(samples) * frameBytes;
    // A frame cut off by the end of the data is left out: with 10 bytes remaining and 4 bytes a
    // frame, 8 are available.
    const uint64_t available = (end - position) / frameBytes * frameBytes;
    // A request that reaches past the data still gets the frames there are, along with the
    // end-of-file result. Asking for 5 frames where 2 remain returns 2 and ZAVI_ERR_FILE_EOF.
    const bool clipped = wanted > available;
    const uint32_t bytes = uint32_t(std::min(wanted, available));
    if (bytes == 0)
    {
        return ZAVI_ERR_FILE_EOF;
    }

    uint32_t got = 0;
    ZAVI_RESULT result = ZAVI_OK;
    if (out)
    {
        result = readBytes(this, out, bytes, &got);
        if (mWaveFormat.format == ZAVI_SOUND_FORMAT_PCM8)
        {
            // Unsigned 8-bit samples become signed ones.
            for (uint32_t i = 0; i < got; i++)
            {
                // Flipping the top bit moves the middle from 128 to 0: 0x80 becomes 0x00 and 0xFF
                // becomes 0x7F.
                out[i] ^= 0x80;
            }
        }
    }
    else
    {
        // Without a buffer the bytes are read in pieces and thrown away, which moves the file and
        // mPCMPosition just as a real read would.
        uint8_t scratch[kDropBytes];
        while (got < bytes && result == ZAVI_OK)
        {
            uint32_t part = 0;
            result = readBytes(this, scratch, std::min(bytes - got, kDropBytes), &part);
            got += part;
            // A read that succeeds but brings nothing would otherwise repeat forever.
            if (part == 0)
            {
                break;
            }
        }
    }
    *read = got / frameBytes;
    // Only complete frames count, so 10 bytes read at 4 bytes a frame move the position by 2.
    mPCMPosition += *read;
    // The end of the file is no failure here; it goes into the return value below together with a
    // clipped or short read.
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return ZAVI_TRACE(result);
    }
    return clipped || got < bytes ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

// ---- Callbacks ----

ZAVI_RESULT CodecWav::takeSampleFormat(const WavFormat &format, ZAVI_MODE mode)
{
    ZAVI_CODEC_WAVEFORMAT &wave = mWaveFormat;
    uint16_t tag = format.formatTag;
    if (tag == kWavTagExtensible)
    {
        // An extensible header names its real format in the sub-format. Anything but PCM or float
        // becomes 0 and ends in the default case. The record itself keeps the extensible tag,
        // which is why readInternal accepts that tag too.
        tag = format.isSubFormat(kWavTagPCM) ? kWavTagPCM : format.isSubFormat(kWavTagFloat) ? kWavTagFloat : 0;
    }
    // Cleared for every file, so that only ADPCM opened as a compressed sample is marked for the
    // pool.
    mDescription.poolKind = 0;
    switch (tag)
    {
    case kWavTagPCM: wave.format = pcmFormatOfBits(format.bitsPerSample); return ZAVI_OK;
    case kWavTagFloat:
        // The format NONE is not refused here but by the range check in openInternal, which also
        // logs it.
        wave.format = format.bitsPerSample == 32 ? ZAVI_SOUND_FORMAT_PCMFLOAT : ZAVI_SOUND_FORMAT_NONE;
        return ZAVI_OK;
    case kWavTagIMAADPCM:
    case kWavTagIMAADPCMAlt:
        // Has to pass before the geometry is stored, since later code divides by the block size
        // and sizes buffers from these numbers.
        if (!validIMAFormat(format))
        {
            return ZAVI_ERR_FORMAT;
        }
        wave.format = ZAVI_SOUND_FORMAT_PCM16;
        mSamplesPerBlock = format.samplesPerBlock;
        mBlockBytes = format.blockAlign;
        if (!(mode & ZAVI_CREATECOMPRESSEDSAMPLE))
        {
            // Only sounds that are decoded by this codec itself announce a block size. A
            // compressed sample keeps 0 and names the ADPCM pool instead.
            wave.pcmblocksize = format.samplesPerBlock;
        }
        else
        {
            mDescription.poolKind = kCodecPoolADPCM;
        }
        // Reserved for both kinds of sound, because readADPCM refuses to run without the buffers.
        ZAVI_CHECK(reserveADPCMBuffers(format.blockAlign, format.samplesPerBlock, format.channels));
        return ZAVI_OK;
    default: return ZAVI_ERR_FORMAT; // MPEG in WAVE included: its own codec takes it
    }
}

ZAVI_RESULT CodecWav::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *)
{
    CodecWav *codec = wavOf(state);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWAV", "openInternal", "attempting to open as WAV..\n");
    codec->mType = ZAVI_SOUND_TYPE_WAV;
    state->numsubsounds = 0;
    state->waveformat = &codec->mWaveFormat;

    uint8_t head[8];
    // A file of another type leaves here, before any of the codec's earlier wave and chunk data is
    // reset.
    if (const ZAVI_RESULT result = readWaveHeader(codec, head); result != ZAVI_OK)
    {
        return result;
    }

    codec->mWaveFormat = ZAVI_CODEC_WAVEFORMAT{};
    codec->mChunks.begin();
    codec->mSrcFormat = nullptr;
    // Bytes 4 to 7 of the header are the size of the form and tell the parser how far the chunks
    // reach.
    ZAVI_CHECK(parseRiffChunks(codec, loadLE32(head + 4), &codec->mChunks));
    RiffChunks &chunks = codec->mChunks;
    if (!chunks.haveFormat)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (chunks.dataOffset == kWavNoDataChunk)
    {
        // The marker value must not stay behind as an offset, because reads and seeks add to this
        // field.
        chunks.dataOffset = 0;
        return ZAVI_ERR_FORMAT;
    }
    // Points into the codec's own chunk record and is not a copy, so closing the codec clears the
    // pointer along with the chunks.
    codec->mSrcFormat = &chunks.format;
    const WavFormat &format = chunks.format;
    logFormat(format);
    // The frame counts below and the block check in validIMAFormat divide by these, so zeros have
    // to be refused first.
    if (format.channels == 0 || format.bitsPerSample == 0)
    {
        return ZAVI_ERR_FORMAT;
    }

    ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    wave.lengthbytes = chunks.dataLength;
    if (const ZAVI_RESULT result = codec->takeSampleFormat(format, mode); result != ZAVI_OK)
    {
        return result;
    }
    // Catches bit depths and float sizes for which takeSampleFormat found no format.
    if (wave.format < ZAVI_SOUND_FORMAT_PCM8 || wave.format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecWAV", "openInternal", "ERROR - PCM Format %d not supported\n",
                 int(wave.format));
        return ZAVI_ERR_FORMAT;
    }
    // A block size is only set for ADPCM. 1000 bytes in blocks of 256 bytes and 505 samples make 3
    // whole blocks and 1515 frames; the last 232 bytes do not count. The limit keeps the length
    // below 0xFFFFFFFF.
    if (codec->mBlockBytes)
    {
        wave.lengthpcm = uint32_t(std::min<uint64_t>(
            uint64_t(chunks.dataLength / format.blockAlign) * format.samplesPerBlock, kLargest32 - 1));
    }
    else
    {
        // 1000 bytes of 16-bit stereo are 8000 / 16 / 2 = 250 frames. The product with 8 needs 64
        // bits from 512 MB on.
        wave.lengthpcm = uint32_t(uint64_t(chunks.dataLength) * 8 / format.bitsPerSample / format.channels);
    }
    wave.channels = format.channels;
    // The field is signed, so a rate above its range is limited instead of turning negative.
    wave.frequency = int32_t(std::min<uint32_t>(format.samplesPerSec, 0x7FFFFFFF));
    // An empty or reversed loop is ignored, which leaves the loop fields at the zeros set above.
    if (chunks.loopEnd > chunks.loopStart)
    {
        wave.loopstart = chunks.loopStart;
        wave.loopend = chunks.loopEnd;
        wave.mode = ZAVI_LOOP_NORMAL;
    }
    codec->mPCMPosition = 0;
    // Reads start from wherever the file stands, so it has to be left on the first byte of audio.
    return seekData(codec, chunks.dataOffset);
}

ZAVI_RESULT CodecWav::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecWav *codec = wavOf(state);
    codec->mChunks.release();
    codec->mSrcFormat = nullptr;
    // Reset because openInternal and setPositionInternal take a nonzero block size to mean ADPCM.
    codec->mBlockBytes = 0;
    ZAVI_Memory_Free(codec->mCodedBlock);
    ZAVI_Memory_Free(codec->mDecodedBlock);
    codec->mCodedBlock = nullptr;
    codec->mDecodedBlock = nullptr;
    // The recorded sizes go with the buffers. If they stayed, reserveADPCMBuffers would believe
    // there was room and allocate nothing.
    codec->mCodedBlockBytes = 0;
    codec->mDecodedBlockSamples = 0;
    codec->mDecodedFrames = 0;
    codec->mDecodedTaken = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecWav *codec = wavOf(state);
    uint32_t got = 0;
    *read = 0;
    // True after a close or a pool instance reset, when no format says how to read the data.
    if (!codec->mSrcFormat)
    {
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    ZAVI_RESULT result = ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    const uint16_t tag = codec->mSrcFormat->formatTag;
    if (codec->isADPCM())
    {
        // A null buffer is allowed on both paths and drops the frames. The count is passed on even
        // if the read fails or ends early.
        result = codec->readADPCM(static_cast<int16_t *>(buffer), samples, &got);
    }
    else if (tag == kWavTagPCM || tag == kWavTagFloat || tag == kWavTagExtensible)
    {
        result = codec->readPCM(static_cast<uint8_t *>(buffer), samples, &got);
    }
    *read = got;
    return result;
}

ZAVI_RESULT CodecWav::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecWav *codec = wavOf(state);
    const ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    const RiffChunks &chunks = codec->mChunks;
    // The channel count is signed, and a negative one would become a huge frame size.
    const uint32_t frameBytes = bytesPerSample(wave.format) * uint32_t(std::max(wave.channels, 0));
    // Frames still waiting from the block before the seek would otherwise be played first at the
    // new position.
    codec->mDecodedFrames = 0;
    codec->mDecodedTaken = 0;

    if (unit == ZAVI_TIMEUNIT_RAWBYTES)
    {
        // Raw bytes count from the start of the data chunk and are used as given, without moving
        // to a frame or block boundary.
        ZAVI_CHECK(seekData(codec, uint32_t(std::min<uint64_t>(uint64_t(chunks.dataOffset) + position, kLargest32))));
        // The frame that the byte begins.
        if (codec->mBlockBytes)
        {
            // Dividing first finds the block: byte 300 in blocks of 256 bytes and 505 samples is
            // in block 1, which starts at frame 505.
            codec->mPCMPosition = position / codec->mBlockBytes * codec->mSamplesPerBlock;
        }
        else
        {
            codec->mPCMPosition = frameBytes ? position / frameBytes : 0;
        }
        return ZAVI_OK;
    }
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        return ZAVI_ERR_FORMAT;
    }

    // Offsets fall on whole frames, or whole blocks of ADPCM.
    const uint32_t granule = codec->mBlockBytes ? codec->mBlockBytes : frameBytes;
    // The part of the data that consists of whole granules. If it is 0, the seek goes to the start
    // of the data and nothing is divided by it.
    const uint64_t usable = granule ? uint64_t(chunks.dataLength) / granule * granule : 0;
    uint64_t offset = 0;
    if (position != 0 && usable != 0 && wave.lengthpcm != 0)
    {
        // Scales the frame to a byte and rounds down to a granule. With 768 usable bytes, 1515
        // frames and blocks of 256, frame 1000 gives 506 and so offset 256. For 250 frames in 1000
        // bytes of PCM, frame 10 gives exactly 40.
        offset = uint64_t(position) * usable / wave.lengthpcm / granule * granule;
    }
    // The frame actually reached and not the one asked for: offset 256 of the example is 256 *
    // 1515 / 768 = 505.
    codec->mPCMPosition = usable ? uint32_t(std::min<uint64_t>(offset * wave.lengthpcm / usable, kLargest32)) : 0;
    const ZAVI_RESULT seek = seekData(codec, uint32_t(std::min<uint64_t>(chunks.dataOffset + offset, kLargest32)));
    if (seek != ZAVI_OK)
    {
        return ZAVI_TRACE(seek);
    }

    // A stream that decodes through the block buffer drops the frames up to the position.
    if (codec->mBlockBuffer)
    {
        // The remaining frames, 495 in the example, have to be decoded because a block can only be
        // entered at its start. They go in portions of at most 1000.
        while (codec->mPCMPosition < position)
        {
            uint32_t dropped = 0;
            const ZAVI_RESULT result =
                codec->read(nullptr, std::min(position - codec->mPCMPosition, kSeekDiscardFrames), &dropped);
            if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
            {
                return ZAVI_TRACE(result);
            }
            // Stops when nothing more comes, which would otherwise loop forever. Seeking beyond
            // the end is therefore no error and stops at the end of the data.
            if (dropped == 0 || result == ZAVI_ERR_FILE_EOF)
            {
                break;
            }
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::getPositionInternal(ZAVI_CODEC_STATE *state, unsigned int *position, ZAVI_TIMEUNIT unit)
{
    CodecWav *codec = wavOf(state);
    if (unit == ZAVI_TIMEUNIT_PCM)
    {
        *position = codec->mPCMPosition;
        return ZAVI_OK;
    }
    if (unit == ZAVI_TIMEUNIT_RAWBYTES)
    {
        uint32_t at = 0;
        // Taken from the file and not from a counter, so for ADPCM it is behind the last block
        // read even if frames of that block are still waiting. A position before the data counts
        // as 0.
        ZAVI_CHECK(tellData(codec, &at));
        *position = at > codec->mChunks.dataOffset ? at - codec->mChunks.dataOffset : 0;
        return ZAVI_OK;
    }
    return ZAVI_ERR_FORMAT;
}

ZAVI_RESULT CodecWav::soundCreateInternal(ZAVI_CODEC_STATE *state, int subsound, ZAVI_SOUND *handle)
{
    CodecWav *codec = wavOf(state);
    if (codec->mChunks.numCues == 0)
    {
        return ZAVI_OK;
    }
    // If this fails, the cues stay in mChunks until closeInternal releases them.
    ZAVI_CHECK(addCueSyncPoints(codec->mChunks.cues, codec->mChunks.numCues, subsound, handle));
    // The sound holds its own copies now.
    codec->mChunks.release();
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::canPointInternal(ZAVI_CODEC_STATE *state)
{
    CodecWav *codec = wavOf(state);
    const WavFormat *format = codec->mSrcFormat;
    if (!format)
    {
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    uint16_t tag = format->formatTag;
    // Looks through an extensible header in the same way as takeSampleFormat, so both agree on
    // what counts as PCM.
    if (tag == kWavTagExtensible)
    {
        tag = format->isSubFormat(kWavTagPCM) ? kWavTagPCM : format->isSubFormat(kWavTagFloat) ? kWavTagFloat : 0;
    }
    // Only samples that can be played as they lie in memory qualify; ADPCM has to be decoded into
    // another buffer first.
    if (tag != kWavTagPCM && tag != kWavTagFloat)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecWAV", "canPointInternal", "Cannot ZAVI_OPENMEMORY_POINT non-PCM data.\n");
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    // readPCM converts 8-bit samples in the buffer it fills, a step that memory used in place
    // would never go through.
    if (format->bitsPerSample == 8)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecWAV", "canPointInternal",
                 "Cannot ZAVI_OPENMEMORY_POINT PCM8 data because it requires converting from unsigned to signed.\n");
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::getContextInfo(ZAVI_CODEC_STATE *state, int, unsigned int *instanceBytes,
                                     unsigned int *blockLength, ZAVI_SOUND_FORMAT *format, ZAVI_MEMORY_TYPE *, void *)
{
    // Each output is optional and tested on its own. No instance memory is asked for, since the
    // block buffers come from reserveADPCMBuffers.
    if (instanceBytes)
    {
        *instanceBytes = 0;
    }
    if (format)
    {
        *format = ZAVI_SOUND_FORMAT_PCM16;
    }
    if (!blockLength)
    {
        return ZAVI_OK;
    }
    // Without a codec the answer is the default of 64. An ADPCM file answers with its own samples
    // per block, and any other codec with 64 if it is marked for the ADPCM pool and 0 if not.
    CodecWav *codec = state ? wavOf(state) : nullptr;
    if (!codec)
    {
        *blockLength = kDefaultPoolBlock;
    }
    else if (codec->isADPCM())
    {
        *blockLength = codec->mSrcFormat->samplesPerBlock ? codec->mSrcFormat->samplesPerBlock : kDefaultPoolBlock;
    }
    else
    {
        *blockLength = codec->mDescription.poolKind == kCodecPoolADPCM ? kDefaultPoolBlock : 0;
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::bindBankSubsound(Codec &bank, uint32_t bankMode, int channels, int subsound)
{
    // The bank's IMA ADPCM has blocks of 36 bytes a channel holding 64 samples; anything else is
    // its 16-bit PCM.
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(bank.getWaveFormat(subsound, &format));
    // The bank's own channel count has to match, because block size and buffers are computed from
    // channels while the data follows the bank's format.
    if (channels < 1 || channels != format.channels || channels > ZAVI_MAX_CHANNEL_WIDTH)
    {
        return ZAVI_ERR_FORMAT;
    }
    const bool adpcm = bankMode == kRUKModeIMAADPCM;
    mBankFormat = WavFormat{};
    // Describes the subsound as if it had come with a fmt chunk, so that readInternal and the
    // decoders treat it like a WAV file.
    mBankFormat.formatTag = adpcm ? kWavTagIMAADPCM : kWavTagPCM;
    mBankFormat.channels = uint16_t(channels);
    mBankFormat.samplesPerSec = uint32_t(format.frequency);
    mBankFormat.bitsPerSample = adpcm ? 4 : 16;
    // A stereo ADPCM block is 36 * 2 = 72 bytes. Its 64 samples a channel are the header's one and
    // 63 of the 64 codes that follow; the last code is not used.
    mBankFormat.blockAlign = uint16_t(adpcm ? kRUKADPCMBlockBytes * uint32_t(channels) : 2 * uint32_t(channels));
    mBankFormat.samplesPerBlock = adpcm ? kRUKADPCMBlockSamples : 0;
    // The record belongs to this instance, unlike the borrowed one that poolInstanceSetup takes
    // from a WAV source.
    mSrcFormat = &mBankFormat;
    mWaveFormat = format;
    // The instance's data begins at its first byte, with no headers before it, so positions need
    // no offset.
    mChunks.dataOffset = 0;
    mChunks.dataLength = format.lengthbytes;
    mPCMPosition = 0;
    // Zero for PCM, which makes seeks count in frames and not in blocks.
    mBlockBytes = adpcm ? mBankFormat.blockAlign : 0;
    mSamplesPerBlock = adpcm ? kRUKADPCMBlockSamples : 0;
    mState.waveformat = &mWaveFormat;
    if (adpcm)
    {
        ZAVI_CHECK(reserveADPCMBuffers(mBlockBytes, mSamplesPerBlock, uint32_t(channels)));
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::poolInstanceSetup(ZAVI_CODEC_STATE *state, int channels, int, int subsound, void *,
                                        ZAVI_CODEC_STATE *sourceState, void *)
{
    CodecWav *codec = wavOf(state);
    if (!sourceState)
    {
        return ZAVI_ERR_FORMAT;
    }
    Codec *source = Codec::fromState(sourceState);
    uint32_t bankMode = 0;
    // Banks are asked first, since they are not of the WAV type and the test below would refuse
    // them.
    if (CodecRUK5::modeOf(source, &bankMode))
    {
        return codec->bindBankSubsound(*source, bankMode, channels, subsound);
    }
    if (source->mType != ZAVI_SOUND_TYPE_WAV)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The cast is valid only because the type was compared just above.
    const CodecWav *wav = static_cast<const CodecWav *>(source);
    if (!wav->mSrcFormat)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The instance reads the source's data chunk, which the sample holds from its first byte,
    // in the source's geometry.
    codec->mSrcFormat = wav->mSrcFormat;
    // Set after the source's format has been borrowed; the source must therefore keep that format
    // until poolInstanceReset drops the pointer.
    codec->mChunks.dataOffset = 0;
    codec->mChunks.dataLength = wav->mChunks.dataLength;
    codec->mWaveFormat = wav->mWaveFormat;
    // The instance may have served an ADPCM sample before, so the geometry is cleared and set
    // again only if this source is ADPCM too.
    codec->mBlockBytes = 0;
    codec->mSamplesPerBlock = 0;
    codec->mPCMPosition = 0;
    if (codec->isADPCM())
    {
        // The decoder writes as many channels as the source has. A different count would not fit
        // the buffers reserved here or the caller's output.
        if (channels != wav->mSrcFormat->channels)
        {
            return ZAVI_ERR_FORMAT;
        }
        codec->mBlockBytes = wav->mSrcFormat->blockAlign;
        codec->mSamplesPerBlock = wav->mSrcFormat->samplesPerBlock;
        ZAVI_CHECK(codec->reserveADPCMBuffers(codec->mBlockBytes, codec->mSamplesPerBlock, uint32_t(channels)));
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecWav::poolInstanceReset(ZAVI_CODEC_STATE *state, void *)
{
    CodecWav *codec = wavOf(state);
    // The record is the source's: borrowed, not freed.
    codec->mSrcFormat = nullptr;
    return ZAVI_OK;
}

} // namespace ZAVI
