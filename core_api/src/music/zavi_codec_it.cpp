// The IT codec: the loader of the song header, instruments, samples (plain or compressed) and the
// packed patterns, which stay packed for the player to unpack a row at a time.
#include "music/zavi_codec_it.h"

#include "codecs/zavi_riff.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kHeaderTables = 192; // the order list starts here
constexpr uint32_t kMessageCarriage = 13;
constexpr uint32_t kInstrumentKeyboard = 64;
constexpr uint32_t kInstrumentEnvelopes = 304;
constexpr uint32_t kEnvelopeBytes = 82;
constexpr uint32_t kPatternHeaderBytes = 8;
constexpr int32_t kEmptyPatternRows = 64;
constexpr uint16_t kIT215 = 0x215;
constexpr uint8_t kFilterOn = 0x80;

enum ITSampleFlag : uint8_t
{
    kSample16Bit = 0x2,
    kSampleStereo = 0x4,
    kSampleCompressed = 0x8,
    kSampleLoop = 0x10,
    kSamplePingPong = 0x40,
};

enum ITConversion : uint8_t
{
    kConvertSigned = 0x1,
    kConvertDelta = 0x4, // compressed with the 2.15 rule
};

// File envelope flags: on, loop, sustain loop, carry, and (pitch envelope) filter.
enum ITFileEnvelopeFlag : uint8_t
{
    kFileEnvelopeOn = 0x1,
    kFileEnvelopeLoop = 0x2,
    kFileEnvelopeSustain = 0x4,
    kFileEnvelopeCarry = 0x8,
    kFileEnvelopeFilter = 0x80,
};

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        CodecMusic::description("ZAVI IT Codec", ZAVI_SOUND_TYPE_IT, CodecIT::openInternal);
    return description;
}
const CodecDescriptionEx gDescription = makeDescription();

char shown(uint8_t c) { return c == 0 || c > 127 ? '?' : char(c); }

void readEnvelope(ModuleReader &reader, ITEnvelope *envelope, bool pitch)
{
    const uint8_t flags = reader.u8();
    envelope->count = std::min<uint8_t>(reader.u8(), kITEnvelopePoints);
    envelope->loopBegin = reader.u8();
    envelope->loopEnd = reader.u8();
    envelope->sustainBegin = reader.u8();
    envelope->sustainEnd = reader.u8();
    for (int32_t i = 0; i < kITEnvelopePoints; i++)
    {
        envelope->value[i] = reader.s8();
        envelope->tick[i] = reader.u16le();
    }
    envelope->flags = uint8_t(((flags & kFileEnvelopeOn) ? kITEnvelopeOn : 0) |
                              ((flags & kFileEnvelopeLoop) ? kITEnvelopeLoop : 0) |
                              ((flags & kFileEnvelopeSustain) ? kITEnvelopeSustain : 0) |
                              ((flags & kFileEnvelopeCarry) ? kITEnvelopeCarry : 0) |
                              ((pitch && (flags & kFileEnvelopeFilter)) ? kITEnvelopeFilter : 0));
    if (envelope->count < 2)
    {
        envelope->flags = 0;
    }
    // A loop must run forward over points that exist.
    if (envelope->loopBegin > envelope->loopEnd || envelope->loopEnd >= envelope->count)
    {
        envelope->flags &= uint8_t(~kITEnvelopeLoop);
    }
    if (envelope->sustainBegin > envelope->sustainEnd || envelope->sustainEnd >= envelope->count)
    {
        envelope->flags &= uint8_t(~kITEnvelopeSustain);
    }
}
} // namespace

const CodecDescriptionEx *CodecIT::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecIT::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMusic *codec = CodecMusic::of(state);
    ChunkReader file(codec);
    if (!file.seekable())
    {
        return ZAVI_ERR_FORMAT;
    }
    codec->mType = ZAVI_SOUND_TYPE_IT;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "attempting to open as IT..\n");
    uint8_t id[4] = {};
    ZAVI_CHECK(file.seek(0));
    const ZAVI_RESULT result = file.readAll(id, 4);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    if (result != ZAVI_OK || std::memcmp(id, "IMPM", 4))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecIT", "openInternal", "'IMPM' etc ID check failed [%c%c%c%c]\n",
                 shown(id[0]), shown(id[1]), shown(id[2]), shown(id[3]));
        return ZAVI_ERR_FORMAT;
    }
    return openSong<SongIT>(codec, mode, info);
}

int32_t SongIT::voicesFor(const ZAVI_CREATESOUNDEXINFO *info) const
{
    return info && info->maxpolyphony > 0 ? info->maxpolyphony : kITChannels;
}

// ---- Loading ----

ZAVI_RESULT SongIT::load(ModuleReader &reader, Codec *codec)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read song information..\n");
    mNumChannels = kITChannels;
    mRestartOrder = 0;
    mLooping = false;
    reader.seek(4);
    reader.bytes(mSongName, 26);
    reader.skip(2);
    const int32_t orders = reader.s16le();
    mNumInstruments = reader.s16le();
    const int32_t samples = reader.s16le();
    const int32_t patterns = reader.u16le();
    reader.skip(2);
    const int32_t compatible = reader.s16le();
    mFlags = reader.u16le();
    reader.skip(2);
    mDefaultGlobalVolume = reader.u8();
    mMixVolume = reader.u8();
    mDefaultSpeed = reader.s8();
    mDefaultBPM = reader.u8();
    reader.skip(2);
    const int32_t messageLength = reader.s16le();
    const uint32_t messageOffset = reader.u32le();
    reader.skip(4);
    reader.bytes(mDefaultPan, kMusicMaxChannels);
    reader.bytes(mDefaultVolume, kMusicMaxChannels);
    // The format's tables hold 256 orders, instruments, samples and patterns; counts are never
    // negative.
    if (reader.short_() || orders < 0 || orders > kMusicMaxOrders || mNumInstruments < 0 ||
        mNumInstruments > kITMaxEntries || samples < 0 || samples > kITMaxEntries || patterns > kITMaxEntries)
    {
        return ZAVI_ERR_FORMAT;
    }
    reader.seek(kHeaderTables);
    std::fill(mOrderList, mOrderList + kMusicMaxOrders, kMusicOrderEnd);
    reader.bytes(mOrderList, uint32_t(orders));
    // The song ends after the last order that is not an end marker.
    mNumOrders = 1;
    for (int32_t i = 0; i < orders; i++)
    {
        if (mOrderList[i] != kMusicOrderEnd)
        {
            mNumOrders = i + 1;
        }
    }
    if (orders == 0)
    {
        mOrderList[0] = 0;
    }

    uint32_t instrumentOffset[kITMaxEntries] = {};
    uint32_t sampleOffset[kITMaxEntries] = {};
    uint32_t patternOffset[kITMaxEntries] = {};
    for (int32_t i = 0; i < mNumInstruments; i++)
    {
        instrumentOffset[i] = reader.u32le();
    }
    for (int32_t i = 0; i < samples; i++)
    {
        sampleOffset[i] = reader.u32le();
    }
    for (int32_t i = 0; i < patterns; i++)
    {
        patternOffset[i] = reader.u32le();
    }

    if (messageLength > 0)
    {
        // The message's line ends are carriage returns; the tag has line feeds.
        PoolArray<char> message;
        ZAVI_CHECK(message.allocate(uint64_t(messageLength) + 1));
        reader.seek(messageOffset);
        reader.bytes(message.data(), uint32_t(messageLength));
        std::replace(message.begin(), message.end(), char(kMessageCarriage), '\n');
        ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Song message", message.data(), uint32_t(messageLength),
                                      ZAVI_TAGDATATYPE_STRING, false));
    }
    ZAVI_CHECK(allocateChannels());
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &mNumChannels, 4, ZAVI_TAGDATATYPE_INT, false));

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read instrument information..\n");
    ZAVI_CHECK(mInstruments.allocate(uint64_t(mNumInstruments)));
    for (int32_t i = 0; i < mNumInstruments; i++)
    {
        ZAVI_CHECK(loadInstrument(reader, instrumentOffset[i], &mInstruments[uint32_t(i)]));
        mUsesFilters = mUsesFilters || (mInstruments[uint32_t(i)].filterCutoff & kFilterOn);
    }

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read sample information..\n");
    ZAVI_CHECK(allocateSamples(samples));
    ZAVI_CHECK(mSampleInfo.allocate(uint64_t(samples)));
    uint32_t dataOffset[kITMaxEntries + 1] = {};
    uint8_t conversion[kITMaxEntries] = {};
    for (int32_t i = 0; i < samples; i++)
    {
        reader.seek(sampleOffset[i]);
        uint8_t id[4];
        reader.bytes(id, 4);
        if (std::memcmp(id, "IMPS", 4))
        {
            return ZAVI_ERR_FORMAT;
        }
        ZAVI_CHECK(loadSampleHeader(reader, codec, i));
        reader.seek(uint64_t(sampleOffset[i]) + 46);
        conversion[i] = reader.u8();
        reader.seek(uint64_t(sampleOffset[i]) + 72);
        dataOffset[i] = reader.u32le();
    }
    dataOffset[samples] = reader.size();

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read pattern information..\n");
    ZAVI_CHECK(loadPatterns(reader, patterns, patternOffset));

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "load sample data..\n");
    for (int32_t i = 0; i < samples; i++)
    {
        const uint32_t next = dataOffset[i + 1];
        MusicSample &sample = mSample[uint32_t(i)];
        const uint32_t bytesPerValue = sample.bits;
        const uint32_t soundBytes = sample.frames * sample.channels * bytesPerValue;
        const uint32_t available = next > dataOffset[i] ? next - dataOffset[i] : soundBytes;
        const bool compressed = mSampleInfo[uint32_t(i)].flags & kSampleCompressed;
        const bool it215 = compressed && compatible >= kIT215 && (conversion[i] & kConvertDelta);
        reader.seek(dataOffset[i]);
        ZAVI_CHECK(loadSampleData(reader, i, available, compressed, it215, conversion[i] & kConvertSigned));
    }
    return ZAVI_OK;
}

ZAVI_RESULT SongIT::loadInstrument(ModuleReader &reader, uint32_t offset, ITInstrument *instrument)
{
    reader.seek(offset);
    uint8_t id[4];
    reader.bytes(id, 4);
    if (std::memcmp(id, "IMPI", 4))
    {
        return ZAVI_ERR_FORMAT;
    }
    reader.skip(13);
    instrument->newNoteAction = reader.u8() & 3;
    instrument->duplicateType = reader.u8();
    instrument->duplicateAction = reader.u8();
    instrument->fadeout = reader.u16le();
    instrument->pitchPanSeparation = reader.s8();
    instrument->pitchPanCentre = reader.u8();
    instrument->globalVolume = reader.u8();
    instrument->defaultPan = reader.u8();
    reader.skip(6);
    reader.bytes(instrument->name, 26);
    instrument->filterCutoff = reader.u8();
    instrument->filterResonance = reader.u8();
    reader.seek(uint64_t(offset) + kInstrumentKeyboard);
    for (int32_t note = 0; note < kITNotes; note++)
    {
        instrument->keyNote[note] = reader.u8();
        instrument->keySample[note] = reader.u8();
    }
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes);
    readEnvelope(reader, &instrument->volume, false);
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes + kEnvelopeBytes);
    readEnvelope(reader, &instrument->pan, false);
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes + 2 * kEnvelopeBytes);
    readEnvelope(reader, &instrument->pitch, true);
    return ZAVI_OK;
}

ZAVI_RESULT SongIT::loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index)
{
    MusicSample &sample = mSample[uint32_t(index)];
    ITSampleInfo &info = mSampleInfo[uint32_t(index)];
    reader.skip(13);
    info.globalVolume = reader.u8();
    const uint8_t flags = reader.u8();
    info.flags = flags;
    sample.defaultVolume = reader.u8();
    char name[27] = {};
    reader.bytes(name, 26);
    char tagName[32];
    std::snprintf(tagName, sizeof(tagName), "Sample name %d", int(index));
    ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, tagName, name, 26, ZAVI_TAGDATATYPE_STRING, false));
    reader.u8(); // conversion flags, read with the data
    info.pan = reader.u8();
    const uint32_t frames = reader.u32le();
    const uint32_t loopStart = reader.u32le();
    const uint32_t loopEnd = reader.u32le();
    const uint32_t rate = reader.u32le();
    reader.skip(12); // sustain loop, data offset
    info.vibratoSpeed = reader.u8();
    info.vibratoDepth = reader.u8();
    info.vibratoRate = reader.u8();
    info.vibratoWaveform = reader.u8();

    sample.c2Rate = rate ? rate : kMusicDefaultC2Rate;
    sample.bits = (flags & kSample16Bit) ? 2 : 1;
    const uint32_t channels = (flags & kSampleStereo) ? 2 : 1;
    // Sizes in bytes must fit 32 bits.
    if (uint64_t(frames) * channels * sample.bits > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_FORMAT;
    }
    sample.loopMode = !(flags & kSampleLoop)       ? kMusicLoopOff
                      : (flags & kSamplePingPong) ? kMusicLoopPingPong
                                                  : kMusicLoopForward;
    if (sample.loopMode == kMusicLoopOff || loopEnd <= loopStart)
    {
        sample.loopMode = kMusicLoopOff;
        sample.loopStart = 0;
        sample.loopLength = frames;
    }
    else
    {
        sample.loopStart = loopStart;
        sample.loopLength = loopEnd - loopStart;
    }
    sample.frames = frames;
    sample.channels = channels;
    return ZAVI_OK;
}

ZAVI_RESULT SongIT::loadPatterns(ModuleReader &reader, int32_t filePatterns, const uint32_t *offsets)
{
    mNumPatterns = 0;
    for (int32_t i = 0; i < mNumOrders; i++)
    {
        if (mOrderList[i] < kMusicOrderSkip)
        {
            mNumPatterns = std::max(mNumPatterns, mOrderList[i] + 1);
        }
    }
    const int32_t count = std::max(mNumPatterns, filePatterns);
    mPlayable = mNumPatterns > 0;
    ZAVI_CHECK(allocatePatterns(count));
    ZAVI_CHECK(mPacked.allocate(uint64_t(count)));

    // First the sizes, so that every pattern's bytes go into one block.
    uint64_t total = 0;
    for (int32_t i = 0; i < filePatterns; i++)
    {
        if (offsets[i] == 0)
        {
            continue;
        }
        reader.seek(offsets[i]);
        const uint32_t length = reader.u16le();
        const int32_t rows = reader.u16le();
        uint32_t available = 0;
        reader.skip(4);
        reader.peek(length, &available);
        mPattern[uint32_t(i)].rows = std::clamp(rows, 1, kMusicMaxRows);
        mPacked[uint32_t(i)] = {uint32_t(total), available};
        total += available;
    }
    ZAVI_CHECK(mPackedBytes.allocate(std::max<uint64_t>(total, 1)));
    for (int32_t i = 0; i < filePatterns; i++)
    {
        if (offsets[i] == 0)
        {
            continue;
        }
        // The rows the packed bytes do not reach are empty.
        reader.seek(uint64_t(offsets[i]) + kPatternHeaderBytes);
        reader.bytes(mPackedBytes.data() + mPacked[uint32_t(i)].offset, mPacked[uint32_t(i)].length);
    }
    // Patterns without data, and those the orders name past the file's, are 64 empty rows (a
    // range without bytes unpacks as empty rows).
    for (int32_t i = 0; i < count; i++)
    {
        if (i >= filePatterns || offsets[i] == 0)
        {
            mPattern[uint32_t(i)].rows = kEmptyPatternRows;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SongIT::loadSampleData(ModuleReader &reader, int32_t index, uint32_t available, bool compressed,
                                   bool it215, bool isSigned)
{
    MusicSample &sample = mSample[uint32_t(index)];
    const uint32_t frames = sample.frames;
    const uint32_t channels = sample.channels;
    const bool wide = sample.bits == 2;
    ZAVI_CHECK(allocateSampleData(&sample, frames, channels));
    clampLoop(&sample);
    if (frames == 0)
    {
        return ZAVI_OK;
    }
    // The values as stored, one channel after the other, then interleaved as floats.
    PoolArray<int16_t> values;
    ZAVI_CHECK(values.allocate(uint64_t(frames) * channels));
    if (compressed)
    {
        uint32_t got = 0;
        const uint8_t *bytes = reader.peek(available, &got);
        ModuleReader source(bytes, got);
        PoolArray<int8_t> narrow;
        if (!wide)
        {
            ZAVI_CHECK(narrow.allocate(frames));
        }
        for (uint32_t c = 0; c < channels; c++)
        {
            int16_t *out = values.data() + size_t(c) * frames;
            if (wide)
            {
                ZAVI_CHECK(itDecompress16(source, out, frames, it215, 1));
                continue;
            }
            ZAVI_CHECK(itDecompress8(source, narrow.data(), frames, it215, 1));
            std::copy(narrow.begin(), narrow.end(), out);
        }
    }
    else
    {
        // Missing data is silent; unsigned data has its top bit flipped.
        const int32_t flip = isSigned ? 0 : (wide ? 0x8000 : 0x80);
        const uint32_t stored = std::min(available, reader.remaining()) / sample.bits;
        for (uint32_t i = 0; i < std::min(frames * channels, stored); i++)
        {
            values[i] = wide ? int16_t(reader.u16le() ^ flip) : int16_t(int8_t(reader.u8() ^ flip));
        }
    }
    const float scale = wide ? 1.0f / 32768.0f : 1.0f / 128.0f;
    for (uint32_t c = 0; c < channels; c++)
    {
        for (uint32_t f = 0; f < frames; f++)
        {
            sample.data[size_t(f) * channels + c] = float(values[size_t(c) * frames + f]) * scale;
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
