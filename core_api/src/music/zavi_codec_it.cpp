// The IT codec: the loader of the song header, instruments, samples (plain or compressed) and the
// packed patterns, which stay packed for the player to unpack a row at a time.
#include "music/zavi_codec_it.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dspi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"
#include "zavi_dsp_effects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// File offsets from here on count from the start of the block named: the song header here, then an
// instrument, an envelope or a pattern below.
constexpr uint32_t kHeaderTables = 192; // the order list starts here
constexpr uint32_t kMessageCarriage = 13;
constexpr uint32_t kInstrumentKeyboard = 64;
constexpr uint32_t kInstrumentEnvelopes = 304;
constexpr uint32_t kEnvelopeBytes = 82;
constexpr uint32_t kPatternHeaderBytes = 8;
constexpr int32_t kEmptyPatternRows = 64;
constexpr uint16_t kIT215 = 0x215;
// Instruments of files made for the trackers before this version have an older layout, which is
// not read.
constexpr int32_t kNewInstruments = 0x200;
constexpr uint8_t kFilterOn = 0x80;
constexpr uint32_t kMidiConfigurationBytes = 4896;
constexpr uint16_t kMidiConfigurationFollows = 0x80;
constexpr uint32_t kHistoryEntryBytes = 8;
// An effect chunk: the slot header, the parameter size, then the parameters as floats.
constexpr uint32_t kSlotParameterSizeAt = kITSlotHeaderBytes;
// The parameters start after the slot header and its 4-byte size word, so a chunk shorter than
// this holds no complete size and is left alone.
constexpr uint32_t kSlotParametersAt = kITSlotHeaderBytes + 4;
constexpr uint32_t kSlotRoutingAt = 8;
constexpr uint32_t kSlotOutputAt = 12;
constexpr uint32_t kSlotNameAt = 64;
// The mask keeps the low seven bits. slotGroup uses the same mask on an instrument's MIDI channel,
// so a change here moves both.
constexpr uint32_t kSlotOutputMask = 0x7F;
// Bounds the float array that loadEffectSlot fills. The largest block in kSlotUnits is 32 bytes,
// which is 8 floats; a unit with a bigger block needs this raised too.
constexpr uint32_t kMaxSlotParameters = 8;
constexpr uint8_t kMidiSlotFirst = 0x81;
constexpr uint8_t kMidiSlotLast = 0xB2;

// The units an effect chunk can name, and the size their parameter block must have.
enum class SlotUnit
{
    Echo,
    Flanger,
    Chorus,
};
struct SlotUnitName
{
    const char *name;
    SlotUnit unit;
    uint32_t parameterBytes;
};
// A chunk is matched by the start of its name and then by its exact parameter size. The sizes also
// guarantee the indexes configureSlotUnit reads: 24 bytes give d[0] to d[5], 32 bytes give d[0] to
// d[7].
constexpr SlotUnitName kSlotUnits[] = {
    {"Echo", SlotUnit::Echo, 24},
    {"Flanger", SlotUnit::Flanger, 32},
    {"Chorus", SlotUnit::Chorus, 32},
};

// Reads a little-endian word at a byte offset, whatever its alignment. The caller must know that
// at least at + 4 bytes are there, since the reader is handed a fixed size of 4.
uint32_t headerWord(const uint8_t *header, uint32_t at)
{
    ModuleReader reader(header + at, 4);
    return reader.u32le();
}

// The unit's settings from the chunk's parameters d0, d1, ...
ZAVI_RESULT configureSlotUnit(DSPI *unit, SlotUnit kind, const float *d)
{
    switch (kind)
    {
    case SlotUnit::Echo:
        // Stored fractions become percentages and delays are scaled by 2000, so a stored delay of
        // 0.25 is set as 500.
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_ITECHO_WET_DRY_MIX, d[1] * 100.0f));
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_ITECHO_FEEDBACK, d[2] * 100.0f));
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_ITECHO_LEFT_DELAY, d[3] * 2000.0f));
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_ITECHO_RIGHT_DELAY, d[4] * 2000.0f));
        return unit->setParameterFloat(ZAVI_DSP_ITECHO_PAN_DELAY, d[5]);
    case SlotUnit::Flanger:
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_FLANGE_MIX, d[1] * 100.0f));
        // Depth is the product of two parameters, halved: d[7] = 0.5 and d[4] = 0.8 give 0.2. d[7]
        // is the last float of the 32-byte block.
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_FLANGE_DEPTH, d[7] * d[4] * 0.5f));
        return unit->setParameterFloat(ZAVI_DSP_FLANGE_RATE, d[3] * 10.0f);
    case SlotUnit::Chorus:
        // The mix reaches full at a stored 0.5 and is capped there: 0.25 gives 50, while 0.75
        // would give 150 and is set as 100.
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_CHORUS_MIX, std::min(d[1] * 200.0f, 100.0f)));
        ZAVI_CHECK(unit->setParameterFloat(ZAVI_DSP_CHORUS_DEPTH, d[2] * 100.0f));
        return unit->setParameterFloat(ZAVI_DSP_CHORUS_RATE, d[3] * 10.0f);
    }
    return ZAVI_ERR_INTERNAL_ERROR;
}

ZAVI_DSP_TYPE slotUnitType(SlotUnit kind)
{
    return kind == SlotUnit::Echo      ? ZAVI_DSP_TYPE_ITECHO
           : kind == SlotUnit::Flanger ? ZAVI_DSP_TYPE_FLANGE
                                       : ZAVI_DSP_TYPE_CHORUS;
}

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

// Reads one envelope at the reader's position and turns the file's flags into the player's own.
// What the player receives has no loop outside its points: a bad range loses its flag while the
// envelope itself stays. Pass pitch as true only for the pitch envelope, the one where the filter
// bit counts.
void readEnvelope(ModuleReader &reader, ITEnvelope *envelope, bool pitch)
{
    const uint8_t flags = reader.u8();
    // The stored count is cut to the table's size, because the checks below compare loop ends with
    // it and the player may index by it.
    envelope->count = std::min<uint8_t>(reader.u8(), kITEnvelopePoints);
    envelope->loopBegin = reader.u8();
    envelope->loopEnd = reader.u8();
    envelope->sustainBegin = reader.u8();
    envelope->sustainEnd = reader.u8();
    // Every point is read whatever the count says, as the file stores the full table; count alone
    // tells how many are in use.
    for (int32_t i = 0; i < kITEnvelopePoints; i++)
    {
        envelope->value[i] = reader.s8();
        envelope->tick[i] = reader.u16le();
    }
    envelope->flags =
        uint8_t(((flags & kFileEnvelopeOn) ? kITEnvelopeOn : 0) | ((flags & kFileEnvelopeLoop) ? kITEnvelopeLoop : 0) |
                ((flags & kFileEnvelopeSustain) ? kITEnvelopeSustain : 0) |
                ((flags & kFileEnvelopeCarry) ? kITEnvelopeCarry : 0) |
                ((pitch && (flags & kFileEnvelopeFilter)) ? kITEnvelopeFilter : 0));
    // With fewer than two points there is no segment to run along, so the envelope is off
    // altogether, carry and filter included.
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

uint32_t ITEffectSlot::routing() const { return headerWord(header, kSlotRoutingAt); }
uint32_t ITEffectSlot::output() const { return headerWord(header, kSlotOutputAt) & kSlotOutputMask; }

const CodecDescriptionEx *CodecIT::getDescriptionEx() { return &gDescription; }

// Tells an IT file by its first four bytes before any song is built, then hands over to openSong,
// which creates the SongIT.
ZAVI_RESULT CodecIT::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMusic *codec = nullptr;
    ZAVI_CHECK(CodecMusic::beginOpen(state, ZAVI_SOUND_TYPE_IT, "CodecIT", "IT", &codec));
    ChunkReader file(codec);
    uint8_t id[4] = {};
    ZAVI_CHECK(file.seek(0));
    const ZAVI_RESULT result = file.readAll(id, 4);
    // A file too short for the signature is not a read failure: it goes on to be refused as
    // another format, while other errors are returned as they are.
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    if (result != ZAVI_OK || std::memcmp(id, "IMPM", 4) != 0)
    {
        return ZAVI_REFUSE_SIGNATURE("CodecIT", "'IMPM' etc", id);
    }
    return openSong<SongIT>(codec, mode, info);
}

// The host's maxpolyphony wins when it is positive; without it, or with zero, there is one voice
// per IT channel.
int32_t SongIT::voicesFor(const ZAVI_CREATESOUNDEXINFO *info) const
{
    return info && info->maxpolyphony > 0 ? info->maxpolyphony : kITChannels;
}

// ---- Loading ----

ZAVI_RESULT SongIT::load(ModuleReader &reader, Codec *codec)
{
    ITHeader header = {};
    ZAVI_CHECK(loadHeader(reader, &header));
    loadOrders(reader, header.orders);
    // Zeroed because an offset of zero has a meaning later: no instrument block in the test below,
    // and an empty pattern in loadPatterns. The counts that index these tables were checked in
    // loadHeader.
    ITOffsets offsets = {};
    for (int32_t i = 0; i < mNumInstruments; i++)
    {
        offsets.instrument[i] = reader.u32le();
    }
    for (int32_t i = 0; i < header.samples; i++)
    {
        offsets.sample[i] = reader.u32le();
    }
    for (int32_t i = 0; i < header.patterns; i++)
    {
        offsets.pattern[i] = reader.u32le();
    }
    // Steps over a counted list behind the tables: a 16-bit count, then 8 bytes for each entry, so
    // a count of 3 skips 24 bytes.
    reader.skip(uint64_t(reader.u16le()) * kHistoryEntryBytes);
    // Extension data sits between the tables and the first block that any table points at.
    const auto dataFree = [&](uint32_t p) {
        return (header.messageOffset == 0 || p < header.messageOffset) &&
               (offsets.instrument[0] == 0 || p < offsets.instrument[0]) && p < offsets.sample[0] &&
               p < offsets.pattern[0];
    };
    // The test runs again after this skip, because the reader has moved and may now have reached a
    // block that one of the tables points at. Without it, song data could be taken for extension
    // chunks.
    if (dataFree(reader.tell()) && (mFlags & kMidiConfigurationFollows))
    {
        reader.skip(kMidiConfigurationBytes);
    }
    ZAVI_CHECK(loadExtensions(reader, dataFree(reader.tell())));
    ZAVI_CHECK(loadMessage(reader, codec, header));
    ZAVI_CHECK(allocateChannels());
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &mNumChannels, 4, ZAVI_TAGDATATYPE_INT, false));

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read instrument information..\n");
    ZAVI_CHECK(mInstruments.allocate(uint64_t(mNumInstruments)));
    for (int32_t i = 0; i < mNumInstruments; i++)
    {
        ZAVI_CHECK(loadInstrument(reader, offsets.instrument[i], &mInstruments[uint32_t(i)]));
        // Stays true once one instrument has the top bit of its cutoff set, so a single filtered
        // instrument marks the whole song.
        mUsesFilters = mUsesFilters || (mInstruments[uint32_t(i)].filterCutoff & kFilterOn);
    }
    ZAVI_CHECK(loadSampleHeaders(reader, codec, header.samples, &offsets));

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read pattern information..\n");
    ZAVI_CHECK(loadPatterns(reader, header.patterns, offsets.pattern));
    return loadAllSampleData(reader, header, offsets);
}

// Reads the fixed header front to back, so every skip counts: a field added or resized shifts all
// that follow. The counts are checked at the end, before load uses them to fill its fixed tables.
ZAVI_RESULT SongIT::loadHeader(ModuleReader &reader, ITHeader *header)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read song information..\n");
    mNumChannels = kITChannels;
    mRestartOrder = 0;
    mLooping = false;
    // Steps past the signature, which openInternal has already matched.
    reader.seek(4);
    reader.bytes(mSongName, 26);
    reader.skip(2);
    header->orders = reader.s16le();
    mNumInstruments = reader.s16le();
    header->samples = reader.s16le();
    // Read unsigned, unlike the other counts, so the check below needs no test for a negative
    // value.
    header->patterns = reader.u16le();
    reader.skip(2);
    header->compatible = reader.s16le();
    mFlags = reader.u16le();
    reader.skip(2);
    mDefaultGlobalVolume = reader.u8();
    mMixVolume = reader.u8();
    mDefaultSpeed = reader.s8();
    mDefaultBPM = reader.u8();
    reader.skip(2);
    header->messageLength = reader.s16le();
    header->messageOffset = reader.u32le();
    reader.skip(4);
    reader.bytes(mDefaultPan, kMusicMaxChannels);
    reader.bytes(mDefaultVolume, kMusicMaxChannels);
    // The format's tables hold 256 orders, instruments, samples and patterns; counts are never
    // negative.
    if (reader.short_() || header->orders < 0 || header->orders > kMusicMaxOrders || mNumInstruments < 0 ||
        mNumInstruments > kITMaxEntries || header->samples < 0 || header->samples > kITMaxEntries ||
        header->patterns > kITMaxEntries)
    {
        // Refuses before anything is allocated or indexed. A header that ran out of bytes is
        // refused here too, since its fields cannot be relied on.
        return ZAVI_ERR_FORMAT;
    }
    // Only songs that use instruments are held to the newer layout; a song that plays its samples
    // directly loads whatever version it names.
    if (instrumentMode() && header->compatible < kNewInstruments)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecIT", "openInternal", "instruments of compatible version %04x are not read\n",
                 unsigned(header->compatible) & 0xFFFF);
        return ZAVI_ERR_FORMAT;
    }
    return ZAVI_OK;
}

// Leaves the reader right after the stored orders, where load goes on to read the offset tables,
// so nothing may move it in between. Entries past the stored ones stay end markers.
void SongIT::loadOrders(ModuleReader &reader, int32_t orders)
{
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
        // A song without an order list plays pattern 0 once, in place of the end marker the fill
        // left there.
        mOrderList[0] = 0;
    }
}

ZAVI_RESULT SongIT::loadMessage(ModuleReader &reader, Codec *codec, const ITHeader &header)
{
    if (header.messageLength <= 0)
    {
        return ZAVI_OK;
    }
    // The message's line ends are carriage returns; the tag has line feeds.
    PoolArray<char> message;
    // One byte more than the text is allocated, while the tag is given the length without it.
    ZAVI_CHECK(message.allocate(uint64_t(header.messageLength) + 1));
    reader.seek(header.messageOffset);
    reader.bytes(message.data(), uint32_t(header.messageLength));
    std::replace(message.begin(), message.end(), char(kMessageCarriage), '\n');
    return codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Song message", message.data(), uint32_t(header.messageLength),
                              ZAVI_TAGDATATYPE_STRING, false);
}

// Reads each header by its offset and keeps the two fields needed later, the conversion flags and
// the place of the data. loadAllSampleData uses both.
ZAVI_RESULT SongIT::loadSampleHeaders(ModuleReader &reader, Codec *codec, int32_t samples, ITOffsets *offsets)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "read sample information..\n");
    ZAVI_CHECK(allocateSamples(samples));
    ZAVI_CHECK(mSampleInfo.allocate(uint64_t(samples)));
    for (int32_t i = 0; i < samples; i++)
    {
        reader.seek(offsets->sample[i]);
        uint8_t id[4];
        reader.bytes(id, 4);
        if (std::memcmp(id, "IMPS", 4) != 0)
        {
            return ZAVI_ERR_FORMAT;
        }
        ZAVI_CHECK(loadSampleHeader(reader, codec, i));
        // Seeks from the header's start, so these reads do not depend on where loadSampleHeader
        // stopped. Byte 46 holds the conversion flags and byte 72 the data offset, both of which
        // that method passes over.
        reader.seek(uint64_t(offsets->sample[i]) + 46);
        offsets->conversion[i] = reader.u8();
        reader.seek(uint64_t(offsets->sample[i]) + 72);
        offsets->data[i] = reader.u32le();
    }
    // An extra entry after the last sample marks the end of the file, so the last sample's size
    // can be worked out like the others'. The table needs room for samples + 1 entries.
    offsets->data[samples] = reader.size();
    return ZAVI_OK;
}

ZAVI_RESULT SongIT::loadAllSampleData(ModuleReader &reader, const ITHeader &header, const ITOffsets &offsets)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecIT", "openInternal", "load sample data..\n");
    for (int32_t i = 0; i < header.samples; i++)
    {
        const uint32_t next = offsets.data[i + 1];
        MusicSample &sample = mSample[uint32_t(i)];
        // bits holds bytes per value, 1 or 2, not a number of bits.
        const uint32_t bytesPerValue = sample.bits;
        const uint32_t soundBytes = sample.frames * sample.channels * bytesPerValue;
        // A sample may use the bytes up to the next one's offset: data at 1000 and the next at
        // 5000 leave 4000. When the next offset is not higher, the gap says nothing and the
        // uncompressed size is used. soundBytes cannot overflow, as loadSampleHeader refused
        // larger samples.
        const uint32_t available = next > offsets.data[i] ? next - offsets.data[i] : soundBytes;
        const bool compressed = mSampleInfo[uint32_t(i)].flags & kSampleCompressed;
        // Takes both a new enough compatible version and the sample's own flag; with either
        // missing, a compressed sample is decoded by the older rule.
        const bool it215 = compressed && header.compatible >= kIT215 && (offsets.conversion[i] & kConvertDelta);
        reader.seek(offsets.data[i]);
        ZAVI_CHECK(loadSampleData(reader, i, available, compressed, it215, offsets.conversion[i] & kConvertSigned));
    }
    return ZAVI_OK;
}

// Reads one instrument block from its own offset. The fields before the key table are read in
// sequence, and the key table and envelopes are each found by a seek from the block's start.
ZAVI_RESULT SongIT::loadInstrument(ModuleReader &reader, uint32_t offset, ITInstrument *instrument)
{
    reader.seek(offset);
    uint8_t id[4];
    reader.bytes(id, 4);
    if (std::memcmp(id, "IMPI", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    reader.skip(13);
    // Masked to the two low bits, so the value stays within 0 to 3.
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
    instrument->midiChannel = reader.u8();
    reader.seek(uint64_t(offset) + kInstrumentKeyboard);
    for (int32_t note = 0; note < kITNotes; note++)
    {
        // Pairs for each note: the note to play, then the sample to play it with.
        instrument->keyNote[note] = reader.u8();
        instrument->keySample[note] = reader.u8();
    }
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes);
    readEnvelope(reader, &instrument->volume, false);
    // Each envelope is found by its fixed size rather than by where the last read ended: they
    // start at 304, 386 and 468 bytes into the instrument.
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes + kEnvelopeBytes);
    readEnvelope(reader, &instrument->pan, false);
    reader.seek(uint64_t(offset) + kInstrumentEnvelopes + 2 * kEnvelopeBytes);
    readEnvelope(reader, &instrument->pitch, true);
    return ZAVI_OK;
}

// Expects the reader just past the four signature bytes, as loadSampleHeaders leaves it. Fills in
// what the header declares; the frames and loop may still be cut in loadSampleData when the file
// holds less.
ZAVI_RESULT SongIT::loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index)
{
    MusicSample &sample = mSample[uint32_t(index)];
    ITSampleInfo &info = mSampleInfo[uint32_t(index)];
    reader.skip(13);
    info.globalVolume = reader.u8();
    const uint8_t flags = reader.u8();
    info.flags = flags;
    sample.defaultVolume = reader.u8();
    // One byte longer than the stored name, so the text is terminated even when all 26 bytes are
    // used.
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
    // Stores bytes per value: 2 for 16-bit samples and 1 for 8-bit ones. The size arithmetic here
    // and in the data loaders relies on it.
    sample.bits = (flags & kSample16Bit) ? 2 : 1;
    const uint32_t channels = (flags & kSampleStereo) ? 2 : 1;
    // Sizes in bytes must fit 32 bits.
    if (uint64_t(frames) * channels * sample.bits > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_FORMAT;
    }
    sample.loopMode = !(flags & kSampleLoop)      ? kMusicLoopOff
                      : (flags & kSamplePingPong) ? kMusicLoopPingPong
                                                  : kMusicLoopForward;
    if (sample.loopMode == kMusicLoopOff || loopEnd <= loopStart)
    {
        // An empty or backward loop is treated as no loop. The range then covers the whole sample,
        // so loopLength still has a usable value for a sample that does not loop.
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

// Walks the optional chunks between the tables and the song's blocks. They carry no overall count,
// so the walk ends at the first unknown id, a negative length or the end of the data, none of
// which fails the load.
ZAVI_RESULT SongIT::loadExtensions(ModuleReader &reader, bool dataFree)
{
    if (!dataFree)
    {
        return ZAVI_OK;
    }
    // Pattern names, then channel names, each only where it is expected; a negative length ends
    // the chunks there.
    for (const char *named : {"PNAM", "CNAM"})
    {
        const uint32_t at = reader.tell();
        uint8_t id[4] = {};
        reader.bytes(id, 4);
        if (std::memcmp(id, named, 4) != 0)
        {
            // The names are optional. When the id is a different one, the reader goes back, so the
            // same four bytes are tried as CNAM or as the first chunk of the loop below.
            reader.seek(at);
            continue;
        }
        const int32_t length = int32_t(reader.u32le());
        if (length < 0)
        {
            return ZAVI_OK;
        }
        reader.skip(uint32_t(length));
    }
    while (!reader.short_())
    {
        uint8_t id[4] = {};
        reader.bytes(id, 4);
        const int32_t length = int32_t(reader.u32le());
        // Both digits are at least '0', so the slot number cannot be negative. Characters above
        // '9' pass here and may give a large number, which the comparison with kITEffectSlots
        // turns away.
        const bool effect = id[0] == 'F' && id[1] == 'X' && id[2] >= '0' && id[3] >= '0';
        // Checked before the chunk is acted on, so a head cut off by the end of the file ends the
        // walk quietly.
        if (reader.short_() || length < 0)
        {
            return ZAVI_OK;
        }
        // A length that is not a multiple of four is rounded up: 6 bytes are read as 2 words.
        if (!std::memcmp(id, "CHFX", 4))
        {
            // Values past the 64th are not skipped: the next chunk follows the 64th.
            const uint32_t words = std::min<uint32_t>(kITChannels, (uint32_t(length) + 3) / 4);
            for (uint32_t c = 0; c < words; c++)
            {
                // Values count slots from 1, with 0 for none; slotGroup takes one off.
                mChannelEffect[c] = reader.u32le();
            }
        }
        else if (effect)
        {
            // The two digits are a decimal slot number counted from 0: "FX12" is slot 12.
            const int32_t slot = (id[2] - '0') * 10 + (id[3] - '0');
            const uint32_t next = reader.tell() + uint32_t(length);
            if (slot < kITEffectSlots && uint32_t(length) >= kSlotParametersAt)
            {
                ZAVI_CHECK(loadEffectSlot(reader, slot, uint32_t(length)));
            }
            // Goes to the end given by the chunk's length, whether the slot was loaded, refused or
            // out of range, so the contents of one chunk cannot misplace the next.
            reader.seek(next);
        }
        else if (!std::memcmp(id, "EQFX", 4))
        {
            reader.skip(uint32_t(length));
        }
        else
        {
            return ZAVI_OK;
        }
    }
    return ZAVI_OK;
}

// Builds a slot from one chunk: its header, a unit of the named kind and the channel group that
// notes play into. An unknown name or an unexpected parameter size leaves the slot alone and the
// song still loads; failing to make or set up the unit fails the load.
ZAVI_RESULT SongIT::loadEffectSlot(ModuleReader &reader, int32_t slot, uint32_t length)
{
    uint32_t got = 0;
    const uint8_t *chunk = reader.peek(length, &got);
    if (got < kSlotParametersAt)
    {
        return ZAVI_OK;
    }
    // The word lies within the bytes checked just above, and so does the name compared below.
    const uint32_t parameterBytes = headerWord(chunk, kSlotParameterSizeAt);
    const SlotUnitName *named = nullptr;
    for (const SlotUnitName &candidate : kSlotUnits)
    {
        if (!std::memcmp(chunk + kSlotNameAt, candidate.name, std::strlen(candidate.name)))
        {
            named = &candidate;
            break;
        }
    }
    // An exact size match also keeps the parameter loop inside d.
    if (!named || parameterBytes != named->parameterBytes)
    {
        return ZAVI_OK;
    }
    if (!mSlots[slot])
    {
        mSlots[slot] = PoolPtr<ITEffectSlot>(ZAVI_NEW(ITEffectSlot));
        if (!mSlots[slot])
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    ITEffectSlot &effect = *mSlots[slot];
    std::memcpy(effect.header, chunk, kITSlotHeaderBytes);
    // A chunk too short for its parameters keeps a group without a unit. Only what was read
    // counts.
    if (got - kSlotParametersAt < parameterBytes || effect.unit || !mSystem)
    {
        return ZAVI_OK;
    }
    float d[kMaxSlotParameters] = {};
    ModuleReader parameters(chunk + kSlotParametersAt, parameterBytes);
    for (uint32_t i = 0; i < parameterBytes / 4; i++)
    {
        const uint32_t bits = parameters.u32le();
        // Copies the bit pattern, as converting the integer would change the value: 0x3F800000 has
        // to become 1.0.
        std::memcpy(&d[i], &bits, sizeof(float));
    }
    effect.group.mSystem = mSystem;
    effect.group.mVolume = 1.0f;
    // The slot holds the unit as soon as it is made, so if a later setting is refused,
    // releaseEngineObjects still finds it and releases it.
    ZAVI_CHECK(mSystem->createDSPByType(slotUnitType(named->unit), &effect.unit));
    effect.unit->setFlag(DSPI_FLAG_MIXER_SIDE);
    // The unit stands in as the group's DSP end, so notes that play into the group enter the
    // effect directly; the group has no fader of its own.
    effect.group.setDSPEnds(effect.unit);
    effect.group.mDSPFader = nullptr;
    return configureSlotUnit(effect.unit, named->unit, d);
}

// Follows the outputs from slot to see whether they return to it. With 1 to 2, 2 to 3 and 3 to 1,
// every slot of the ring gets the Target Unit, so no loop is wired. A slot that merely leads into
// a ring keeps its own output, and the step limit ends the walk. The slot must have a loaded
// entry.
DSPI *SongIT::outputUnit(int32_t slot) const
{
    // The slot whose unit takes at's output, or -1 for the Target Unit: an output past the table
    // or without a unit goes to the Target Unit, and a song-wide unit feeds the mixdown chain.
    const auto next = [this](int32_t at) {
        const uint32_t output = mSlots[at]->output();
        return (mSlots[at]->routing() & kITSlotSongWide) || output == 0 || output == uint32_t(at) ||
                       output >= uint32_t(kITEffectSlots) || !mSlots[output] || !mSlots[output]->unit
                   ? -1
                   : int32_t(output);
    };
    const int32_t first = next(slot);
    // A chain that comes back round to the slot is cut here.
    int32_t at = first;
    for (int32_t step = 0; at >= 0 && step < kITEffectSlots; step++)
    {
        if (at == slot)
        {
            return mPlayback.targetUnit();
        }
        at = next(at);
    }
    return first < 0 ? mPlayback.targetUnit() : mSlots[first]->unit;
}

// Connects the song's graph once the units exist: voices reach the Target Unit, directly or
// through the slots, and the Target Unit feeds the mixdown unit, which is the render head. Fails
// without a system.
ZAVI_RESULT SongIT::wireOutput()
{
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(mPlayback.createSummingUnit(kMixdownUnitName, &mMixdown));
    // The mixdown unit starts with this one input, and the insertion below depends on it having
    // exactly one.
    ZAVI_CHECK(mMixdown->addInput(mPlayback.targetUnit(), nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    mRenderHead = mMixdown;

    for (int32_t slot = 0; slot < kITEffectSlots; slot++)
    {
        if (!mSlots[slot] || !mSlots[slot]->unit)
        {
            continue;
        }
        DSPI *unit = mSlots[slot]->unit;
        const uint32_t routing = mSlots[slot]->routing();
        if (routing & kITSlotSongWide)
        {
            // In slot order between the mixdown unit and what fed it.
            DSPI *former = nullptr;
            // Takes the mixdown's single input and puts the unit in its place, with the former
            // input behind it. With song-wide slots 1 and 4 the path becomes Target Unit, slot 1,
            // slot 4, mixdown.
            ZAVI_CHECK(mMixdown->getInput(0, &former, nullptr, true, true));
            ZAVI_CHECK(mMixdown->disconnectFrom(former, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD));
            ZAVI_CHECK(mMixdown->addInput(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
            ZAVI_CHECK(unit->addInput(former, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
        }
        else
        {
            ZAVI_CHECK(outputUnit(slot)->addInput(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
        }
        // A bypassed unit is still wired and activated, so the sound it is given passes on to its
        // output.
        if (routing & kITSlotBypassed)
        {
            ZAVI_CHECK(unit->setBypass(true));
        }
        ZAVI_CHECK(unit->setActiveInternal(true, false));
    }
    return ZAVI_OK;
}

// Resets each slot's unit and leaves the wiring and the slots as they are; stops at the first
// error.
ZAVI_RESULT SongIT::restartEffects()
{
    for (const PoolPtr<ITEffectSlot> &slot : mSlots)
    {
        if (slot && slot->unit)
        {
            ZAVI_CHECK(slot->unit->reset());
        }
    }
    return ZAVI_OK;
}

// Picks the group a voice plays into, or null when no slot applies. The channel's slot takes
// precedence over the instrument's, and if the channel names a slot that cannot be used the result
// is null, with no return to the instrument's choice.
ChannelGroupI *SongIT::slotGroup(int32_t c, const MusicVoice *voice) const
{
    int32_t slot = -1;
    if (const ITInstrument *instrument = instrumentMode() ? instrumentOf(it(voice).instrument) : nullptr;
        instrument && instrument->midiChannel >= kMidiSlotFirst && instrument->midiChannel <= kMidiSlotLast)
    {
        // Values 0x81 to 0xB2 name slots 0 to 49: 0x83 without its top bit is 3, less one is slot
        // 2.
        slot = (instrument->midiChannel & kSlotOutputMask) - 1;
    }
    if (c >= 0 && c < kITChannels && mChannelEffect[c] >= 1 && mChannelEffect[c] <= uint32_t(kITEffectSlots))
    {
        slot = int32_t(mChannelEffect[c]) - 1;
    }
    // A song-wide unit sits after the Target Unit, so notes must not be sent into it directly:
    // they reach it with the rest of the mix.
    if (slot < 0 || slot >= kITEffectSlots || !mSlots[slot] || !mSlots[slot]->unit ||
        (mSlots[slot]->routing() & kITSlotSongWide))
    {
        return nullptr;
    }
    return &mSlots[slot]->group;
}

// Named with its class because a virtual call from a destructor would not reach a derived override
// anyway; this states which version runs.
SongIT::~SongIT() { SongIT::releaseEngineObjects(); }

// Takes the graph apart in order: voices, mixdown, then the slots. Pointers are cleared as they
// go, so the destructor can run this again after an earlier call. Nothing can be returned from
// here, so a failed release does not stop the rest.
void SongIT::releaseEngineObjects()
{
    // The notes leave the slots' groups before the units go.
    releasePlayback();
    // The render head is the same unit as mMixdown and has to be dropped before that unit is
    // released.
    mRenderHead = nullptr;
    if (mMixdown)
    {
        ZAVI_TRACE(mMixdown->release());
        mMixdown = nullptr;
    }
    for (PoolPtr<ITEffectSlot> &slot : mSlots)
    {
        if (slot && slot->unit)
        {
            // The group lets go of the unit first, so it holds no pointer to a released unit when
            // the slot that contains it is destroyed.
            slot->group.setDSPEnds(nullptr);
            ZAVI_TRACE(slot->unit->release());
            slot->unit = nullptr;
        }
        slot.reset();
    }
}

// Keeps the patterns packed: one pass measures them, one allocation holds them all, and a second
// pass copies. Needs the order list, which decides how many patterns the song plays.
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
    // Orders may name patterns the file does not have. With 4 patterns in the file and an order
    // naming pattern 10, 11 entries are made, and the missing ones become empty patterns.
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
        // Only asks how many of the declared bytes the file really has, so a pattern cut off by
        // the end of the file is stored at its true length.
        reader.peek(length, &available);
        // A stored row count of 0 becomes 1, so a pattern has at least one row, and a count above
        // the player's limit is cut to it.
        mPattern[uint32_t(i)].rows = std::clamp(rows, 1, kMusicMaxRows);
        mPacked[uint32_t(i)] = {uint32_t(total), available};
        total += available;
    }
    // At least one byte, so that a song whose patterns are all empty does not ask for an empty
    // block.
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

// Turns one sample's stored values into interleaved floats. Plain data that ends early gives a
// shorter sample, while compressed data too small for its declared frames fails the load. Expects
// the reader at the data and the header fields already set.
ZAVI_RESULT SongIT::loadSampleData(ModuleReader &reader, int32_t index, uint32_t available, bool compressed, bool it215,
                                   bool isSigned)
{
    MusicSample &sample = mSample[uint32_t(index)];
    const uint32_t declared = sample.frames;
    const uint32_t channels = sample.channels;
    const bool wide = sample.bits == 2;
    uint32_t got = 0;
    const uint8_t *bytes = reader.peek(available, &got);
    // A reader over just this sample's bytes, so neither the plain nor the compressed path can run
    // on into the next sample.
    ModuleReader source(bytes, got);
    // No more frames than the sample's bytes can give: stored, a value each, or compressed, as
    // many as its blocks can decode to (a block's values from its length word and one field).
    const uint32_t frames = compressed ? declared : source.fillable(declared, sample.bits);
    if (compressed && uint64_t(declared) * channels > source.fillable(uint64_t(declared) * channels,
                                                                      wide ? kBlockBytes16 : kBlockBytes8,
                                                                      wide ? kBlockValues16 : kBlockValues8))
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CHECK(allocateSampleData(&sample, frames, channels));
    // The header's loop was set from the declared frames, and the sample may have fewer by now.
    clampLoop(&sample);
    if (frames == 0)
    {
        return ZAVI_OK;
    }
    // Brings both widths to the range from -1 up to just under 1: an 8-bit 127 becomes about
    // 0.992.
    const float scale = wide ? 1.0f / 32768.0f : 1.0f / 128.0f;
    if (!compressed)
    {
        // Each channel's values follow the last one's declared count. Unsigned data has its top
        // bit flipped.
        const int32_t flip = isSigned ? 0 : (wide ? 0x8000 : 0x80);
        // The distance between channels comes from the declared frames, not the frames found. A
        // stereo 16-bit sample of 1000 frames has its second channel 2000 bytes in, even when the
        // data is cut short.
        readPlanar(source, sample, 0, uint64_t(declared) * sample.bits, [&] {
            // The cast after the flip restores the sign: unsigned 8-bit 0x80 becomes 0, which is
            // silence, and 0xFF becomes 127.
            return float(wide ? int16_t(source.u16le() ^ flip) : int16_t(int8_t(source.u8() ^ flip))) * scale;
        });
        return ZAVI_OK;
    }
    // Each channel's blocks decode straight into its place among the interleaved values.
    const uint64_t count = uint64_t(frames) * channels;
    PoolArray<int16_t> wideValues;
    PoolArray<int8_t> narrowValues;
    ZAVI_CHECK(wide ? wideValues.allocate(count) : narrowValues.allocate(count));
    for (uint32_t c = 0; c < channels; c++)
    {
        // The channels share one source, so the second starts where the first one's blocks ended
        // and their order matters. Starting at c and stepping by channels puts the values of a
        // stereo sample at 0, 2, 4 and 1, 3, 5.
        ZAVI_CHECK(wide ? itDecompress16(source, wideValues.data() + c, frames, it215, channels)
                        : itDecompress8(source, narrowValues.data() + c, frames, it215, channels));
    }
    for (uint64_t i = 0; i < count; i++)
    {
        sample.data[i] = float(wide ? wideValues[uint32_t(i)] : narrowValues[uint32_t(i)]) * scale;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
