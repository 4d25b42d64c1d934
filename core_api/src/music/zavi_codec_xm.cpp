// The XM codec: the loader, and the row and tick player with the volume column, every effect
// command, the envelopes, fade-out and auto-vibrato.
#include "music/zavi_codec_xm.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_pcm.h"
#include "sound/zavi_soundi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// Seventeen characters without the terminator, so kSignatureBytes leaves the array's closing zero
// out of the comparison.
constexpr char kSignature[] = "Extended Module: ";
constexpr uint32_t kSignatureBytes = 17;
// The header size stored here counts from this very offset, not from the start of the file: load
// adds the two to find the first pattern.
constexpr uint32_t kHeaderSizeOffset = 60;
constexpr uint8_t kSignatureEnd = 26;
// The one layout read here: files of the earlier versions order their header and patterns
// otherwise.
constexpr uint32_t kVersionOffset = 58;
constexpr uint16_t kFileVersion = 0x0104;
constexpr int32_t kMaxInstruments = 256;
constexpr int32_t kMaxRows = 256;
constexpr uint32_t kSampleHeaderBytes = 40;
// The file's key-off is 97, just past the 96 notes. unpackPattern turns it into 255 so that one
// range test, 1 up to but not including kKeyOff, tells a real note from both an empty cell and a
// key-off.
constexpr uint8_t kFileKeyOff = 97;
constexpr uint8_t kKeyOff = 255;
constexpr uint8_t kPackedCell = 0x80;
constexpr uint16_t kLinearTable = 0x1;
// The floor that the portamento-up effect hands to portaUp on each tick; the fine and extra fine
// slides do not use it.
constexpr int32_t kMinPeriod = 56;
constexpr int32_t kFullFadeout = 65536;
// Where a compressed sample's Ogg stream begins: four bytes come before its "OggS" mark, and
// loadInstrumentSample steps over them.
constexpr uint32_t kVorbisOffset = 4;
constexpr uint32_t kSampleRate = 44100;
constexpr float kVolumeScale = 1.0f / 34359738368.0f; // 2^-35

// The 16.16 change per tick of the envelope's segment from point i, in 64 bits: the file's points
// may be anything 16 bits hold, and a segment may run backwards.
int32_t segmentDelta(const XMEnvelope &envelope, int32_t i)
{
    // Needs point i + 1 to exist. Points (0, 64) and (10, 32) give a rise of -32 * 65536 over 10
    // ticks, a delta of -209715. Two points at the same x have no slope and give 0, which also
    // keeps the division from meeting a zero span.
    const int64_t span = int64_t(envelope.x[i + 1]) - int64_t(envelope.x[i]);
    const int64_t rise = (int64_t(envelope.y[i + 1]) - int64_t(envelope.y[i])) * 65536;
    return span ? int32_t(uint32_t(uint64_t(rise / span))) : 0;
}

// Bits of the type byte in a sample header. They can be combined; when both loop bits are set,
// loadSampleHeader tests ping-pong first, so it wins.
enum SampleType : uint8_t
{
    kLoopForward = 0x1,
    kLoopPingPong = 0x2,
    kSample16Bit = 0x10,
    kSampleStereo = 0x20,
};

// Effects past F, by their letter: A = 10 .. Z = 35.
enum XMEffect : uint8_t
{
    kGlobalVolume = 16,      // G
    kGlobalVolumeSlide = 17, // H
    kKeyOffEffect = 20,      // K
    kEnvelopePosition = 21,  // L
    kPanSlide = 25,          // P
    kMultiRetrigger = 27,    // R
    kTremor = 29,            // T
    kExtraFinePorta = 33,    // X
};

// Volume column commands by their high nibble.
enum XMVolumeColumn : uint8_t
{
    // The first two values are whole bytes, not nibbles: they bound the plain volumes, 0x10 for
    // volume 0 up to 0x50 for 64. Bytes 0x51 to 0x5F fall outside that range and match no command
    // below, so they do nothing.
    kColumnVolumeFirst = 0x10,
    kColumnVolumeLast = 0x50,
    kColumnSlideDown = 0x6,
    kColumnSlideUp = 0x7,
    kColumnFineDown = 0x8,
    kColumnFineUp = 0x9,
    kColumnVibratoSpeed = 0xA,
    kColumnVibratoDepth = 0xB,
    kColumnPan = 0xC,
    kColumnPanLeft = 0xD,
    kColumnPanRight = 0xE,
    kColumnTonePorta = 0xF,
};

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        CodecMusic::description("ZAVI XM Codec", ZAVI_SOUND_TYPE_XM, CodecXM::openInternal);
    description.updatemusic = CodecMusic::updateMusic;
    return description;
}
const CodecDescriptionEx gDescription = makeDescription();

// The instrument that out-of-range instrument numbers play: its samples have no data.
XMInstrument makeDefaultInstrument()
{
    // Zeroed first, so its envelopes are off, its vibrato depth is 0 and its note map sends each
    // note to slot 0. Code that plays it needs no special case for a missing instrument.
    XMInstrument instrument = {};
    for (MusicSample &sample : instrument.sample)
    {
        sample.c2Rate = kMusicDefaultC2Rate;
        sample.defaultVolume = 255;
        sample.defaultPan = 255;
    }
    return instrument;
}
const XMInstrument gDefaultInstrument = makeDefaultInstrument();

// Envelope points: at most 12; a loop or sustain point outside them is dropped, and an envelope
// of fewer than two points is off.
void readEnvelope(ModuleReader &reader, XMEnvelope *envelope)
{
    // All the points are read whatever the envelope's count, because the file stores the full
    // table and gives the count only after both tables.
    for (int32_t i = 0; i < kXMEnvelopePoints; i++)
    {
        envelope->x[i] = reader.u16le();
        envelope->y[i] = reader.u16le();
    }
}

// Must run once the count, type, sustain and loop bytes have all been read. Afterwards an envelope
// that is on has 2 to 12 points, and its sustain and loop flags are set only if their points lie
// inside the count. envelopeStep and envelopePositionRow index the tables on the strength of that.
void checkEnvelope(XMEnvelope *envelope)
{
    envelope->count = std::min<uint8_t>(envelope->count, kXMEnvelopePoints);
    if (envelope->count < 2)
    {
        envelope->type = 0;
        return;
    }
    // Only the flag is cleared: the envelope still plays, it just no longer waits at a point that
    // is not there.
    if (envelope->sustain >= envelope->count)
    {
        envelope->type &= uint8_t(~kEnvelopeSustain);
    }
    if (envelope->loopStart >= envelope->count || envelope->loopEnd >= envelope->count ||
        envelope->loopStart > envelope->loopEnd)
    {
        envelope->type &= uint8_t(~kEnvelopeLoop);
    }
}
} // namespace

const CodecDescriptionEx *CodecXM::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecXM::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMusic *codec = nullptr;
    ZAVI_CHECK(CodecMusic::beginOpen(state, ZAVI_SOUND_TYPE_XM, "CodecXM", "XM", &codec));
    ChunkReader file(codec);
    uint8_t id[kSignatureBytes] = {};
    ZAVI_CHECK(file.seek(0));
    // A file too short to hold the signature is not an I/O failure: it goes on to the refusal
    // below as some other format, while any other read error is returned as it is.
    const ZAVI_RESULT result = file.readAll(id, kSignatureBytes);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    if (result != ZAVI_OK || std::memcmp(id, kSignature, kSignatureBytes) != 0)
    {
        return ZAVI_REFUSE_SIGNATURE("CodecXM", "'Extended Module: '", id);
    }
    return openSong<SongXM>(codec, mode, info);
}

// ---- Loading ----

SongXM::~SongXM()
{
    // The sounds play the sample data: they go first.
    releasePlayback();
    for (XMInstrument &instrument : mInstruments)
    {
        for (MusicSample &sample : instrument.sample)
        {
            if (sample.data)
            {
                ZAVI_Memory_Free(sample.data);
            }
        }
    }
}

// Runs a step over the samples the base class holds, then over each slot of each instrument, and
// stops at the first failure. Slots that were never filled are visited too, so a step has to
// accept a sample without data.
ZAVI_RESULT SongXM::forEachSample(ZAVI_RESULT (MusicSong::*step)(MusicSample &))
{
    ZAVI_CHECK(MusicSong::forEachSample(step));
    for (XMInstrument &instrument : mInstruments)
    {
        for (MusicSample &sample : instrument.sample)
        {
            ZAVI_CHECK((this->*step)(sample));
        }
    }
    return ZAVI_OK;
}

// Reads the file front to back: header, patterns, then instruments with their samples. The
// header's counts are checked before anything is allocated or indexed by them, and the later
// stages rely on those limits.
ZAVI_RESULT SongXM::load(ModuleReader &reader, Codec *codec)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecXM", "openInternal", "Loading XM header\n");
    // Speed and tempo hold only until the header's own values replace them further down; the
    // global volume of 64 is the full level and the format's header gives no other.
    mDefaultSpeed = 6;
    mDefaultBPM = 125;
    mDefaultGlobalVolume = 64;
    mPanSeparation = 1.0f;
    mLooping = false;
    // Only the header can give speed 0: the song ends there.
    mSpeedZeroEnds = true;
    // The fields are read by position, so the order of the reads is the file's layout. The seeks
    // jump to offsets that do not depend on what was read before.
    reader.seek(kSignatureBytes);
    reader.bytes(mSongName, 20);
    if (reader.u8() != kSignatureEnd)
    {
        return ZAVI_ERR_FORMAT;
    }
    reader.seek(kVersionOffset);
    const uint16_t version = reader.u16le();
    if (version != kFileVersion)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecXM", "openInternal", "version %04x is not read, only %04x\n", version,
                 kFileVersion);
        return ZAVI_ERR_FORMAT;
    }
    reader.seek(kHeaderSizeOffset);
    const uint32_t headerSize = reader.u32le();
    const int32_t songLength = reader.s16le();
    mRestartOrder = reader.s16le();
    mNumChannels = reader.s16le();
    const int32_t filePatterns = reader.u16le();
    mNumInstruments = reader.s16le();
    // Only the bit that chooses the period table is kept; notePeriod, frequency and the arpeggio
    // test it.
    mFlags = reader.u16le() & kLinearTable;
    mDefaultSpeed = reader.s16le();
    mDefaultBPM = reader.u16le();
    reader.bytes(mOrderList, kMusicMaxOrders);
    // The format's tables: 64 channels, 256 orders; counts are never negative.
    if (songLength < 0 || songLength > kMusicMaxOrders || mNumChannels < 1 || mNumChannels > kMusicMaxChannels ||
        mNumInstruments < 0 || mNumInstruments > kMaxInstruments || reader.short_())
    {
        return ZAVI_ERR_FORMAT;
    }
    // The length is taken over only after the check above, so walks over the orders stay inside
    // mOrderList.
    mNumOrders = songLength;
    // 128 is the centre of the 0 to 255 pan range, the value applyVoice subtracts.
    std::fill(mDefaultPan, mDefaultPan + kMusicMaxChannels, uint8_t(128));
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &mNumChannels, 4, ZAVI_TAGDATATYPE_INT, false));
    ZAVI_CHECK(allocateChannels());
    // The header may be longer or shorter than the fields read above; its own size decides where
    // the patterns begin. A size of 276 covers the size field, eight 16-bit fields and 256 orders,
    // and leads to offset 336. The sum is made in 64 bits so that a huge size cannot wrap round to
    // the start.
    reader.seek(uint64_t(kHeaderSizeOffset) + headerSize);

    ZAVI_CHECK(loadPatterns(reader, filePatterns));

    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecXM", "openInternal", "Loading XM instruments\n");
    ZAVI_CHECK(mInstruments.allocate(uint64_t(mNumInstruments)));
    PoolArray<uint8_t> scratch;
    for (int32_t i = 0; i < mNumInstruments; i++)
    {
        // Four bytes are the instrument's size field, the least an instrument can start with.
        if (reader.remaining() < 4)
        {
            // A truncated instrument section: the rest stay empty.
            break;
        }
        ZAVI_CHECK(loadInstrument(reader, codec, i, &scratch));
    }
    return ZAVI_OK;
}

// Makes room for the larger of two counts: the patterns the file stores and the highest pattern an
// order names. With orders 0, 3, 1 and two stored patterns, four are allocated and two are read,
// so order 3 still has a pattern to index.
ZAVI_RESULT SongXM::loadPatterns(ModuleReader &reader, int32_t filePatterns)
{
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecXM", "openInternal", "Loading XM patterns\n");
    mNumPatterns = 0;
    for (int32_t i = 0; i < mNumOrders; i++)
    {
        // Order values from kMusicOrderSkip up are markers, not pattern numbers, and must not
        // raise the count.
        if (mOrderList[i] < kMusicOrderSkip)
        {
            mNumPatterns = std::max(mNumPatterns, mOrderList[i] + 1);
        }
    }
    ZAVI_CHECK(allocatePatterns(std::max(filePatterns, mNumPatterns)));
    for (int32_t i = 0; i < filePatterns; i++)
    {
        MusicPattern &pattern = mPattern[uint32_t(i)];
        // These two reads only step over five bytes of the pattern's header to reach its row
        // count.
        reader.u32le();
        reader.u8();
        const int32_t rows = std::min<int32_t>(reader.u16le(), kMaxRows);
        const uint32_t packed = reader.u16le();
        // The cells come only from the packed bytes, a byte at least each: rows they do not reach
        // stay empty, and a packed size of 0 is an empty pattern of its rows.
        uint32_t available = 0;
        const uint8_t *data = reader.peek(packed, &available);
        // The cells get a reader of their own over just this pattern's bytes, so damaged packing
        // cannot run on into the next pattern.
        ModuleReader cells(data, available);
        ZAVI_CHECK(allocatePatternCells(&pattern, rows, cells.fillable(uint64_t(rows) * mNumChannels, 1)));
        unpackPattern(cells, &pattern);
        // The outer reader moves by the declared size, however many bytes the cells used, which
        // keeps the next pattern's header in its place.
        reader.skip(packed);
    }
    return ZAVI_OK;
}

// Fills cells in row order, channel by channel, until the cells or the bytes run out. A first byte
// with bit 7 set is a mask of the fields that follow; without it, that byte is itself the note and
// the other four fields all follow. So 83 31 05 in hex is note 49 with instrument 5, while 31 05
// 40 0F 06 is a full cell.
void SongXM::unpackPattern(ModuleReader &reader, MusicPattern *pattern)
{
    for (uint32_t i = 0; i < pattern->cellCount && reader.remaining(); i++)
    {
        MusicCell cell = {};
        const uint8_t first = reader.u8();
        const uint8_t mask = (first & kPackedCell) ? first : 0x1F;
        if (mask & 0x01)
        {
            cell.note = (first & kPackedCell) ? reader.u8() : first;
        }
        if (mask & 0x02)
        {
            cell.instrument = reader.u8();
        }
        if (mask & 0x04)
        {
            cell.volume = reader.u8();
        }
        if (mask & 0x08)
        {
            cell.effect = reader.u8();
        }
        if (mask & 0x10)
        {
            cell.parameter = reader.u8();
        }
        // Key-off is kept as 255; notes past it and instruments past 128 are none.
        cell.note = cell.note == kFileKeyOff ? kKeyOff : (cell.note > kFileKeyOff ? 0 : cell.note);
        if (cell.instrument > 128)
        {
            cell.instrument = 0;
        }
        pattern->cells[i] = cell;
    }
}

// Reads one instrument with all its samples. Its own size field, counted from the instrument's
// start, says where the sample headers begin, so fields not read here are passed over.
ZAVI_RESULT SongXM::loadInstrument(ModuleReader &reader, Codec *codec, int32_t index, PoolArray<uint8_t> *scratch)
{
    XMInstrument &instrument = mInstruments[uint32_t(index)];
    const uint64_t start = reader.tell();
    const uint32_t size = reader.u32le();
    reader.bytes(instrument.name, 22);
    reader.u8();
    const uint32_t samples = reader.u16le();
    // The count is checked before it is stored, as the loops below index the instrument's fixed
    // array of sample slots with it.
    if (samples > kXMSamplesPerInstrument)
    {
        return ZAVI_ERR_FORMAT;
    }
    instrument.sampleCount = samples;
    // An instrument without samples has no note map or envelopes to read; only its size is needed
    // to reach the next one.
    if (samples == 0)
    {
        reader.seek(start + size);
        return ZAVI_OK;
    }
    reader.u32le();
    // Gives a sample slot for each note. The entries are kept as the file has them, so each use
    // must compare the slot with kXMSamplesPerInstrument first, as sampleOf and extendedRow do.
    reader.bytes(instrument.noteMap, kXMNotes);
    readEnvelope(reader, &instrument.volume);
    readEnvelope(reader, &instrument.pan);
    // The file mixes the bytes of the two envelopes: both counts, then sustain and loop points for
    // each, then both types. Regrouping these reads by envelope would put values in the wrong
    // fields.
    instrument.volume.count = reader.u8();
    instrument.pan.count = reader.u8();
    instrument.volume.sustain = reader.u8();
    instrument.volume.loopStart = reader.u8();
    instrument.volume.loopEnd = reader.u8();
    instrument.pan.sustain = reader.u8();
    instrument.pan.loopStart = reader.u8();
    instrument.pan.loopEnd = reader.u8();
    instrument.volume.type = reader.u8();
    instrument.pan.type = reader.u8();
    instrument.vibratoType = reader.u8();
    instrument.vibratoSweep = reader.u8();
    instrument.vibratoDepth = reader.u8();
    instrument.vibratoRate = reader.u8();
    // Doubled to match a full level of 65536. A file value of 1024 becomes 2048 a step, and a
    // released note fades to nothing in 32 steps.
    instrument.fadeout = uint32_t(reader.u16le()) * 2;
    checkEnvelope(&instrument.volume);
    checkEnvelope(&instrument.pan);
    reader.seek(start + size);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecXM", "openInternal", "Loading XM Instrument %s. %d samples\n", instrument.name,
             int(samples));

    // All the sample headers lie together, ahead of all the sample data, so two passes are needed:
    // a single loop would take the second header for the first sample's data.
    for (uint32_t s = 0; s < samples; s++)
    {
        ZAVI_CHECK(loadSampleHeader(reader, codec, index, instrument.sample[s]));
    }
    for (uint32_t s = 0; s < samples; s++)
    {
        ZAVI_CHECK(loadInstrumentSample(reader, instrument.sample[s], scratch));
    }
    return ZAVI_OK;
}

// Turns one 40-byte header into a sample's settings. Lengths and loop points are in bytes in the
// file; the loop is stored in frames, while lengthBytes stays in bytes because
// loadInstrumentSample uses it to read the data.
ZAVI_RESULT SongXM::loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index, MusicSample &sample)
{
    const uint64_t header = reader.tell();
    const uint32_t length = reader.u32le();
    uint32_t loopStart = reader.u32le();
    uint32_t loopLength = reader.u32le();
    sample.defaultVolume = reader.u8();
    sample.finetune = reader.s8();
    const uint8_t type = reader.u8();
    sample.defaultPan = reader.u8();
    sample.relativeNote = reader.s8();
    reader.u8();
    // One byte longer than the field, so the name stays terminated even when all 22 characters are
    // used.
    char name[23] = {};
    reader.bytes(name, 22);
    reader.seek(header + kSampleHeaderBytes);
    char tagName[32];
    std::snprintf(tagName, sizeof(tagName), "Sample name %d", index);
    ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, tagName, name, 22, ZAVI_TAGDATATYPE_STRING, false));
    mNumSamples++;

    sample.lengthBytes = length;
    // Holds bytes per value, 1 or 2, not a number of bits; loadSampleData tests it for 2.
    sample.bits = (type & kSample16Bit) ? 2 : 1;
    sample.c2Rate = kSampleRate;
    sample.loopMode = (type & kLoopPingPong)  ? kMusicLoopPingPong
                      : (type & kLoopForward) ? kMusicLoopForward
                                              : kMusicLoopOff;
    // Halves a byte count once for each doubling of the frame size: a loop start of byte 1000 in a
    // 16-bit mono sample is frame 500.
    const uint32_t shift = (sample.bits == 2 ? 1 : 0) + ((type & kSampleStereo) ? 1 : 0);
    // A loop of no length counts as no loop. The loop range then spans the whole sample, so it
    // still holds sensible bounds although the mode is off.
    if (sample.loopMode == kMusicLoopOff || loopLength == 0)
    {
        sample.loopMode = kMusicLoopOff;
        loopStart = 0;
        loopLength = length;
    }
    sample.loopStart = loopStart >> shift;
    sample.loopLength = loopLength >> shift;
    return ZAVI_OK;
}

// Loads a sample's data through a scratch buffer shared by the instruments, either as delta-coded
// PCM or, when the bytes carry an Ogg mark, through the Vorbis decoder. A sample of length 0 keeps
// its slot without data.
ZAVI_RESULT SongXM::loadInstrumentSample(ModuleReader &reader, MusicSample &sample, PoolArray<uint8_t> *scratch)
{
    const uint32_t length = sample.lengthBytes;
    if (length == 0)
    {
        return ZAVI_OK;
    }
    // The data as far as the file holds it: the sample ends there, and the missing rest is
    // silent.
    const uint32_t stored = reader.fillable(length, 1);
    ZAVI_CHECK(scratch->allocate(uint64_t(stored) + 72));
    reader.bytes(scratch->data(), stored);
    // Moves on by the length the header promised, so that the reader stands where the next
    // sample's data belongs.
    reader.skip(length - stored);
    const uint8_t *bytes = scratch->data();
    // The size test comes first: the comparison needs eight bytes, four to step over and four for
    // the mark.
    if (stored >= kVorbisOffset + 4 && !std::memcmp(bytes + kVorbisOffset, "OggS", 4))
    {
        ZAVI_CHECK(loadVorbisSample(bytes + kVorbisOffset, stored - kVorbisOffset, &sample));
    }
    else
    {
        ZAVI_CHECK(loadSampleData(bytes, stored, &sample));
    }
    // Has to wait until the data is loaded: only now is the real number of frames known, and a
    // truncated or decoded sample may be shorter than the loop its header gave.
    clampLoop(&sample);
    return ZAVI_OK;
}

ZAVI_RESULT SongXM::loadSampleData(const uint8_t *bytes, uint32_t length, MusicSample *sample)
{
    // Delta-coded: each value is the difference from the one before.
    if (sample->bits == 2)
    {
        // An odd last byte is not half a value to keep: 7 bytes give 3 frames.
        const uint32_t frames = length / 2;
        ZAVI_CHECK(allocateSampleData(sample, frames, 1));
        int16_t value = 0;
        for (uint32_t i = 0; i < frames; i++)
        {
            // The sum is cut back to 16 bits on purpose. Delta coding counts on the wrap: 32767
            // followed by a difference of 1 is -32768.
            value = int16_t(value + int16_t(loadLE16(bytes + 2 * i)));
            sample->data[i] = float(value) / 32768.0f;
        }
        return ZAVI_OK;
    }
    ZAVI_CHECK(allocateSampleData(sample, length, 1));
    int8_t value = 0;
    for (uint32_t i = 0; i < length; i++)
    {
        // The same running sum in 8 bits. Bytes 10 05 F0 in hex are the differences 16, 5 and -16,
        // hence the values 16, 21 and 5, stored as 0.125, 0.164 and 0.039.
        value = int8_t(value + int8_t(bytes[i]));
        sample->data[i] = float(value) / 128.0f;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SongXM::loadVorbisSample(const uint8_t *bytes, uint32_t length, MusicSample *sample)
{
    // Decoding needs the system to create a sound, so a song without one cannot take compressed
    // samples and fails to load.
    if (!mSystem)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The stream decodes as a sample of its own; only the Ogg Vorbis codec may take it. A stream
    // that does not decode leaves the sample silent and the rest of the song playing.
    ZAVI_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = length;
    info.suggestedsoundtype = ZAVI_SOUND_TYPE_OGGVORBIS;
    SoundI *decoded = nullptr;
    const ZAVI_RESULT created = mSystem->createSound(reinterpret_cast<const char *>(bytes),
                                                     ZAVI_OPENMEMORY | ZAVI_CREATESAMPLE | ZAVI_2D, &info, &decoded);
    // Only a lack of memory fails the whole load; any other failure here is answered with ZAVI_OK
    // and leaves the sample without data.
    if (created != ZAVI_OK)
    {
        return created == ZAVI_ERR_OUT_OF_MEMORY ? created : ZAVI_OK;
    }
    // Releases the decoded sound on each way out below, including the early returns inside
    // ZAVI_CHECK. It is set up only after creation succeeded, so the pointer is valid.
    struct Release
    {
        SoundI *sound;
        ~Release() { sound->release(); }
    } release{decoded};
    if (decoded->mType != ZAVI_SOUND_TYPE_OGGVORBIS || decoded->mChannels < 1 || decoded->mChannels > 2)
    {
        return ZAVI_OK;
    }
    const uint32_t channels = uint32_t(decoded->mChannels);
    // Size and channels come from the decoded stream, not from the module's sample header, whose
    // length counts compressed bytes.
    ZAVI_CHECK(allocateSampleData(sample, decoded->mLength, channels));
    // Leaves before the division below, which has the frame count in its divisor.
    if (sample->frames == 0)
    {
        return ZAVI_OK;
    }
    void *first = nullptr;
    void *second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    ZAVI_CHECK(decoded->lock(0, decoded->mLengthBytes, &first, &second, &firstBytes, &secondBytes));
    // The width of one decoded value, found from the total: 1000 stereo frames in 4000 bytes make
    // 2. The floor of 1 keeps the next division valid if the byte length is smaller than the
    // number of values.
    const uint32_t sampleBytes = std::max<uint32_t>(decoded->mLengthBytes / (sample->frames * channels), 1);
    // Bounded both by what the lock returned in its first part and by the room allocated in the
    // sample.
    const uint32_t count = std::min(firstBytes / sampleBytes, sample->frames * channels);
    const ZAVI_RESULT converted = convertPCMFormat(sample->data, first, ZAVI_SOUND_FORMAT_PCMFLOAT,
                                                   int32_t(decoded->mFormat), count, 1, 1, false, 1.0f);
    // The conversion's result is held back until here, so that the sound is unlocked even when
    // converting failed.
    ZAVI_CHECK(decoded->unlock(first, second, firstBytes, secondBytes));
    return converted;
}

// ---- Periods ----

int32_t SongXM::notePeriod(int32_t realNote, int32_t finetune) const
{
    // Linear periods fall by 64 a semitone, and 128 steps of finetune are one semitone, hence the
    // half. Note 48 without finetune is 72 * 64 = 4608, the period that frequency turns into 8363
    // Hz.
    if (mFlags & kLinearTable)
    {
        return (120 - realNote) * 64 - finetune / 2;
    }
    const int32_t period = int32_t(musicPeriodA(realNote));
    // Amiga periods are not evenly spaced, so finetune is a share of the gap to the neighbour on
    // its own side. If this note's period is 428 and the one below it is 453, a finetune of -64
    // gives a step of -25 and adds 12, for 440. Note 0 has no lower neighbour and uses the upper
    // gap either way.
    const int32_t step = finetune < 0 && realNote > 0 ? period - int32_t(musicPeriodA(realNote - 1))
                                                      : int32_t(musicPeriodA(realNote + 1)) - period;
    return period + step * finetune / 128;
}

float SongXM::frequency(int32_t period) const
{
    // applyVoice passes its period without a check, and slides and vibrato can take it to 0 or
    // below; from here on it is at least 1.
    const int32_t p = std::max(1, period);
    if (mFlags & kLinearTable)
    {
        // An octave is 12 * 64 = 768 period units: 4608 gives 8363 Hz and 3840 gives 16726 Hz.
        // Adding 0.5 before the floor rounds to whole hertz.
        return std::floor(8363.0f * std::pow(2.0f, float(4608 - p) / 768.0f) + 0.5f);
    }
    return amigaFrequency(p);
}

// ---- Playing ----

const XMInstrument *SongXM::instrumentOf(const MusicChannel &channel) const
{
    // channel.instrument counts from 0. A number past the song's instruments gets the shared
    // default instrument, so callers always have one to read.
    return channel.instrument < uint32_t(mNumInstruments) ? &mInstruments[channel.instrument] : &gDefaultInstrument;
}

const MusicSample *SongXM::sampleOf(const MusicChannel &channel, const XMInstrument *instrument) const
{
    // kXMSamplesPerInstrument serves here as the value for "no slot", given to notes beyond the
    // map. One comparison below then covers both that case and a map entry that is out of range,
    // and both get the dummy sample.
    const uint8_t slot = channel.note < kXMNotes ? instrument->noteMap[channel.note] : kXMSamplesPerInstrument;
    return slot < kXMSamplesPerInstrument ? &instrument->sample[slot] : dummySample();
}

void SongXM::beforeRow()
{
    // -1 means that no move to another order is waiting. A waiting one is taken once and cleared,
    // so the row after it carries on normally.
    if (mNextOrder == -1)
    {
        return;
    }
    mOrder = mNextOrder;
    mNextOrder = -1;
    skipOrderMarkers();
}

// Plays a row's first tick, channel by channel: the cell's instrument and note are taken, rowStart
// sets up the voice, the effect's row part runs, auto-vibrato is added, and applyVoice sends the
// result on. With apply false all the state still moves, but nothing reaches the voice's sound.
void SongXM::updateRow(bool apply)
{
    if (!enterRow())
    {
        return;
    }
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        MusicChannelTick tick = channelTick(c);
        MusicChannel &channel = tick.channel;
        const MusicCell &cell = tick.cell;
        // Tone portamento slides a voice that is already there. On a channel with only the dummy
        // voice there is nothing to slide from, so the cell is played as an ordinary note.
        const bool portaRow =
            (cell.effect == kEffectTonePorta || cell.effect == kEffectTonePortaSlide) && !isDummy(tick.voice);
        const bool note = cell.note >= 1 && cell.note < kKeyOff;
        if (!portaRow)
        {
            // On a portamento row this whole block is skipped: channel, note and sample stay those
            // of the sounding voice, and the new note serves only as a target. Cell numbers count
            // from 1 and 0 means none, hence the subtraction.
            if (cell.instrument)
            {
                channel.instrument = uint8_t(cell.instrument - 1);
            }
            if (note)
            {
                channel.note = uint8_t(cell.note - 1);
            }
        }
        const XMInstrument *instrument = instrumentOf(channel);
        const MusicSample *sample = sampleOf(channel, instrument);
        if (!portaRow)
        {
            tick.voice->sample = sample;
        }
        // Taken before rowStart overwrites these levels, since a note delay has to give them back
        // until its tick comes.
        const MusicVoiceLevels saved = {tick.voice->period, tick.voice->volume, tick.voice->pan};
        // May put another voice into tick for a new note, so the effect below must go through
        // tick.voice and not a pointer fetched earlier.
        rowStart(tick, note, portaRow, instrument, sample);
        switch (cell.effect)
        {
        case kEffectPortaUp:
        case kEffectPortaDown:
        case kEffectTonePorta:
        case kEffectTonePortaSlide:
        case kEffectVibrato:
        case kEffectVibratoSlide:
        case kExtraFinePorta: pitchRow(tick, portaRow); break;
        case kEffectTremolo:
        case kEffectVolumeSlide:
        case kEffectSetVolume:
        case kGlobalVolume:
        case kGlobalVolumeSlide:
        case kMultiRetrigger:
        case kTremor: volumeRow(tick); break;
        case kEffectPan:
        case kPanSlide: panRow(tick); break;
        case kEffectJump: positionJump(cell.parameter, true); break;
        // The parameter's hex digits are read as decimal ones: 0x32 is row 32, not 50.
        case kEffectBreak: patternBreak(tick.x * 10 + tick.y); break;
        case kEffectSpeed: speedOrTempo(cell.parameter); break;
        case kEffectSampleOffset: startAtOffset(tick.voice, sample, offsetParameter(channel, cell.parameter)); break;
        case kEffectExtended: extendedRow(tick, saved); break;
        case kEnvelopePosition: envelopePositionRow(tick.voice, instrument, cell.parameter); break;
        default: break;
        }
        // Follows the effect because it adds to periodDelta, which rowStart cleared and vibrato
        // may have set by now.
        autoVibrato(channel, instrument);
        if (apply && !channel.voices.empty())
        {
            applyVoice(channel, channel.firstVoice(), sample, instrument);
        }
    }
}

void SongXM::rowStart(MusicChannelTick &tick, bool note, bool portaRow, const XMInstrument *instrument,
                      const MusicSample *sample)
{
    MusicChannel &channel = tick.channel;
    const MusicCell &cell = tick.cell;
    MusicVoice *voice = tick.voice;
    startRowEffect(channel, voice, cell.effect, kEffectTremolo);

    // The note's pitch is the cell's note moved by the sample's relative note: cell note 49 with
    // +12 becomes 60. The period always goes into channel.period, but on a portamento row the
    // voice keeps its own, so that it has somewhere to slide from.
    if (note)
    {
        voice = tick.voice = voiceForNote(&channel, voice);
        channel.realNote = uint8_t(cell.note - 1 + sample->relativeNote);
        channel.period = notePeriod(channel.realNote, sample->finetune);
        if (!portaRow)
        {
            voice->period = channel.period;
        }
        voice->noteControl = kNoteTrigger;
    }
    // Offsets from vibrato and arpeggio last no longer than the row: the voice's own period is
    // left alone by them and this returns to it.
    voice->periodDelta = 0;
    voice->noteControl |= kNoteFrequency | kNoteVolume;
    // Has to come after the trigger flag is set: a tone portamento in the volume column takes that
    // flag away again, which would be undone in the other order.
    updateInstrument(cell, channel, voice, instrument, sample);
}

// The row's share of the pitch effects. Plain slides only note their speed here and move in
// effectTickStep; the extra fine slides act at once and have no later part.
void SongXM::pitchRow(const MusicChannelTick &tick, bool portaRow)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kEffectPortaUp: keepUnlessZero(channel.portaUpMemory, parameter); break;
    case kEffectPortaDown: keepUnlessZero(channel.portaDownMemory, parameter); break;
    case kEffectTonePorta:
        keepUnlessZero(channel.portaSpeed, parameter);
        // channel.period is the note this cell gave or, if it gave none, the last one played, so a
        // slide can go on over rows without notes.
        channel.portaTarget = channel.period;
        if (portaRow)
        {
            // The sounding sample must run on while its pitch slides, so the trigger that rowStart
            // set for the cell's note is removed.
            voice->noteControl &= uint8_t(~kNoteTrigger);
        }
        voice->noteControl &= uint8_t(~kNoteFrequency);
        break;
    case kEffectTonePortaSlide:
        channel.portaTarget = channel.period;
        keepUnlessZero(channel.volumeSlideMemory, parameter);
        if (portaRow)
        {
            voice->noteControl &= uint8_t(~kNoteTrigger);
        }
        voice->noteControl &= uint8_t(~kNoteFrequency);
        break;
    case kEffectVibrato:
        keepUnlessZero(channel.vibratoSpeed, tick.x);
        keepUnlessZero(channel.vibratoDepth, tick.y);
        // Applies the vibrato at its present position without moving it; the position advances
        // only on the later ticks.
        vibrato(channel, voice);
        break;
    case kEffectVibratoSlide:
        keepUnlessZero(channel.volumeSlideMemory, parameter);
        vibrato(channel, voice);
        break;
    case kExtraFinePorta:
        if (tick.x == 1)
        {
            keepUnlessZero(channel.extraFineUpMemory, tick.y);
            // Moves the period by the bare amount, a quarter of the fine slide in extendedRow:
            // with a parameter of 3 this one takes 3 off and the other 12.
            slidePeriod(voice, -channel.extraFineUpMemory);
        }
        else if (tick.x == 2)
        {
            keepUnlessZero(channel.extraFineDownMemory, tick.y);
            slidePeriod(voice, channel.extraFineDownMemory);
        }
        break;
    default: break;
    }
}

// Set commands take effect here, while slides, tremolo and multi-retrigger only leave their
// settings for effectTickStep to use.
void SongXM::volumeRow(const MusicChannelTick &tick)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kEffectTremolo:
        keepUnlessZero(channel.tremoloSpeed, tick.x);
        keepUnlessZero(channel.tremoloDepth, tick.y);
        break;
    case kEffectVolumeSlide: keepUnlessZero(channel.volumeSlideMemory, parameter); break;
    case kEffectSetVolume:
        voice->volume = parameter;
        voice->noteControl |= kNoteVolume;
        break;
    case kGlobalVolume:
        // One level for the whole song, not for the channel whose cell holds the command.
        mGlobalVolume = std::min<int32_t>(parameter, 64);
        voice->noteControl |= kNoteVolume;
        break;
    case kGlobalVolumeSlide: keepUnlessZero(mGlobalVolumeSlide, parameter); break;
    case kMultiRetrigger:
        // Volume change and interval are replaced together or not at all: a parameter of 0 repeats
        // the last pair, while 0x50 sets an interval of 0, which effectTickStep takes as no
        // retriggering.
        if (parameter)
        {
            channel.retriggerVolume = uint8_t(tick.x);
            channel.retriggerInterval = uint8_t(tick.y);
        }
        break;
    case kTremor: tremorRow(channel, voice, parameter); break;
    default: break;
    }
}

void SongXM::panRow(const MusicChannelTick &tick)
{
    MusicVoice *voice = tick.voice;
    if (tick.cell.effect == kEffectPan)
    {
        voice->pan = tick.cell.parameter;
    }
    else
    {
        keepUnlessZero(tick.channel.panSlideMemory, tick.cell.parameter);
    }
    voice->noteControl |= kNotePan;
}

// The extended commands that act on the row itself. Retrigger and note cut have no case here, as
// they wait for their tick in extendedTick; a note delay has a part in both.
void SongXM::extendedRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const int32_t y = tick.y;
    switch (tick.x)
    {
    case kExtendedFinePortaUp:
        keepUnlessZero(channel.finePortaUpMemory, y);
        slidePeriod(voice, -channel.finePortaUpMemory * 4);
        break;
    case kExtendedFinePortaDown:
        keepUnlessZero(channel.finePortaDownMemory, y);
        slidePeriod(voice, channel.finePortaDownMemory * 4);
        break;
    case kExtendedVibratoWaveform: channel.setVibratoWaveform(y); break;
    case kExtendedTremoloWaveform: channel.setTremoloWaveform(y); break;
    case kExtendedFinetune:
        // The sample keeps the new finetune.
        if (channel.instrument < uint32_t(mNumInstruments) && channel.note < kXMNotes)
        {
            XMInstrument &own = mInstruments[channel.instrument];
            const uint8_t slot = own.noteMap[channel.note];
            // The note map comes from the file unchecked, so the slot is tested before the sample
            // is written to.
            if (slot < kXMSamplesPerInstrument)
            {
                own.sample[slot].finetune = y;
            }
        }
        break;
    case kExtendedPatternLoop: patternLoop(channel, y); break;
    case kExtendedCoarsePan:
        // Sixteen steps across the pan range: 8 gives 128, the centre, and 15 gives 240.
        voice->pan = y * 16;
        voice->noteControl |= kNotePan;
        break;
    case kExtendedFineVolumeUp:
    case kExtendedFineVolumeDown:
        keepUnlessZero(channel.fineVolumeMemory, y);
        // Both directions share one memory, and each stops at the end it moves towards, 64 or 0.
        voice->volume = tick.x == kExtendedFineVolumeUp ? std::min(voice->volume + channel.fineVolumeMemory, 64)
                                                        : std::max(voice->volume - channel.fineVolumeMemory, 0);
        voice->noteControl |= kNoteVolume;
        break;
    case kExtendedNoteDelay: holdDelayedNote(voice, saved, true); break;
    // Counted in ticks: at speed 6 a parameter of 2 holds the pattern for 12.
    case kExtendedPatternDelay: mPatternDelay = mSpeed * y; break;
    default: break;
    }
}

// Moves the volume envelope to a given tick; the pan envelope is left where it is. The state it
// leaves follows envelopeStep's convention, where point is the next point to reach.
void SongXM::envelopePositionRow(MusicVoice *voice, const XMInstrument *instrument, int32_t position)
{
    if (!(instrument->volume.type & kEnvelopeOn))
    {
        return;
    }
    const XMEnvelope &envelope = instrument->volume;
    MusicEnvelopeState &state = voice->volumeEnvelope;
    int32_t i = 0;
    // Finds the segment that holds the position. With points at x 0, 10 and 30 and position 20 it
    // stops at i = 1; if y falls there from 64 to 32, ten ticks into the segment the value is 48.
    // A position exactly on a point stays in the segment that ends there.
    while (i < envelope.count - 1 && envelope.x[i + 1] < position)
    {
        i++;
    }
    if (i < envelope.count - 1)
    {
        state.delta = segmentDelta(envelope, i);
        state.value =
            int32_t(uint32_t(envelope.y[i]) * 65536u + uint32_t(state.delta) * uint32_t(position - envelope.x[i]));
        state.current = state.value >> 16;
        state.tick = uint32_t(position);
        state.point = uint32_t(i + 1);
        state.stopped = 0;
    }
    else
    {
        // Past the last point the envelope holds its final value and takes no more steps.
        state.current = envelope.y[envelope.count - 1];
        state.stopped = 1;
    }
}

// Runs at the start of a row and again when a delayed note starts. An instrument number resets the
// voice's levels, envelopes, fade-out and waveforms even without a note beside it.
void SongXM::updateInstrument(const MusicCell &cell, MusicChannel &channel, MusicVoice *voice,
                              const XMInstrument *instrument, const MusicSample *sample)
{
    if (cell.instrument)
    {
        voice->volume = sample->defaultVolume;
        voice->pan = sample->defaultPan;
        voice->volumeEnvelope = MusicEnvelopeState{};
        // Levels that change nothing in applyVoice, used while an envelope is off: 64 is full
        // volume, and 32 is the middle that is subtracted from the pan envelope.
        voice->volumeEnvelope.current = 64;
        voice->volumeEnvelope.value = 64 << 16;
        voice->panEnvelope = MusicEnvelopeState{};
        voice->panEnvelope.current = 32;
        voice->panEnvelope.value = 32 << 16;
        voice->fadeoutVolume = kFullFadeout;
        voice->autoVibratoPosition = 0;
        voice->autoVibratoSweep = 0;
        voice->keyReleased = 0;
        restartWaveforms(channel);
        channel.tremorCounter = 0;
        voice->noteControl |= kNoteVolume | kNotePan;
    }
    // After the instrument, so that a volume in the column overrides the sample's default.
    if (cell.volume)
    {
        volumeColumn(channel, voice, cell.volume);
    }
    if (cell.note == kKeyOff || cell.effect == kKeyOffEffect)
    {
        voice->keyReleased = 1;
    }
    stepEnvelopes(voice, instrument, true);
}

// Moves both envelopes and the fade-out by one tick. keyOffSilences is true only when called from
// updateInstrument: there a released key without a volume envelope cuts the note, while the calls
// on later ticks leave the level as it is.
void SongXM::stepEnvelopes(MusicVoice *voice, const XMInstrument *instrument, bool keyOffSilences)
{
    if (!(instrument->volume.type & kEnvelopeOn))
    {
        if (keyOffSilences && voice->keyReleased)
        {
            voice->volumeEnvelope.current = 0;
        }
    }
    else if (!voice->volumeEnvelope.stopped)
    {
        envelopeStep(voice->volumeEnvelope, instrument->volume, voice);
        voice->noteControl |= kNoteVolume;
    }
    if ((instrument->pan.type & kEnvelopeOn) && !voice->panEnvelope.stopped)
    {
        envelopeStep(voice->panEnvelope, instrument->pan, voice);
        voice->noteControl |= kNotePan;
    }
    if (voice->keyReleased)
    {
        // Runs on each step after the key is released, with or without an envelope, and stops at
        // 0.
        voice->fadeoutVolume = std::max(voice->fadeoutVolume - int32_t(instrument->fadeout), 0);
        voice->noteControl |= kNoteVolume;
    }
}

// The column's row part. Values 0x10 to 0x50 are volumes; otherwise the high nibble is a command
// and the low one its amount.
void SongXM::volumeColumn(MusicChannel &channel, MusicVoice *voice, uint8_t volume)
{
    const int32_t y = volume & 15;
    if (volume >= kColumnVolumeFirst && volume <= kColumnVolumeLast)
    {
        voice->volume = volume - kColumnVolumeFirst;
        voice->noteControl |= kNoteVolume;
        return;
    }
    switch (volume >> 4)
    {
    case kColumnSlideDown:
    case kColumnFineDown: columnVolumeSlide(voice, -y); break;
    case kColumnSlideUp:
    case kColumnFineUp: columnVolumeSlide(voice, y); break;
    case kColumnVibratoSpeed: channel.vibratoSpeed = uint8_t(y); break;
    case kColumnVibratoDepth: channel.vibratoDepth = uint8_t(y); break;
    case kColumnPan:
        voice->pan = y * 16;
        voice->noteControl |= kNotePan;
        break;
    case kColumnPanLeft: columnPanSlide(voice, -y); break;
    case kColumnPanRight: columnPanSlide(voice, y); break;
    case kColumnTonePorta:
        // The column has a single digit, so it is scaled to the range of the effect's speed: F3
        // sets 48. F0 keeps the speed already set.
        if (y)
        {
            channel.portaSpeed = uint8_t(y * 16);
        }
        channel.portaTarget = channel.period;
        voice->noteControl &= uint8_t(~kNoteTrigger);
        break;
    default: break;
    }
}

// Advances an envelope by one tick. Between points it adds the segment's delta to a 16.16 value;
// on reaching a point it starts the next segment from that point's exact y, so rounding does not
// build up. With points (0, 64) and (10, 32) the first call gives 64 and the second 60, as 4194304
// - 209715 shifted down by 16.
void SongXM::envelopeStep(MusicEnvelopeState &state, const XMEnvelope &envelope, const MusicVoice *voice)
{
    const uint32_t count = envelope.count;
    if (state.point < count)
    {
        if (state.tick == 0 || state.tick == envelope.x[state.point])
        {
            // Each pass moves one point on, or returns: a step walks the points once at most.
            for (uint32_t pass = 0; pass <= count + 1; pass++)
            {
                // Reaching the loop's end moves both the point and the tick back to its start; the
                // tick has to follow, since arrival at a point is detected by comparing it with x.
                if ((envelope.type & kEnvelopeLoop) && state.point == envelope.loopEnd)
                {
                    state.point = envelope.loopStart;
                    state.tick = envelope.x[state.point];
                }
                const int32_t y = envelope.y[state.point];
                if (state.point + 1 >= count)
                {
                    state.current = y;
                    state.stopped = 1;
                    return;
                }
                // Returns without advancing the tick, so the next call finds the same point again
                // and waits here until the key is released.
                if ((envelope.type & kEnvelopeSustain) && state.point == envelope.sustain && !voice->keyReleased)
                {
                    state.current = y;
                    return;
                }
                state.delta = segmentDelta(envelope, int32_t(state.point));
                state.value = int32_t(uint32_t(y) * 65536u);
                state.point++;
                // Goes round again only if the next point lies on the same tick, so that points
                // sharing an x are passed in one call.
                if (!(state.tick == envelope.x[state.point] && state.point < count))
                {
                    break;
                }
            }
        }
        else
        {
            // The file's points may make a segment that never ends: its value wraps.
            state.value = int32_t(uint32_t(state.value) + uint32_t(state.delta));
        }
    }
    state.current = state.value >> 16;
    state.tick++;
}

void SongXM::vibrato(MusicChannel &channel, MusicVoice *voice) { vibratoDelta(channel, voice, 5, true, true); }

// Adds the instrument's own vibrato to whatever pitch offset the tick already has. It uses the
// channel's first voice and does nothing when there is none.
void SongXM::autoVibrato(MusicChannel &channel, const XMInstrument *instrument)
{
    MusicVoice *voice = channel.firstVoice();
    if (!voice)
    {
        return;
    }
    const int32_t p = voice->autoVibratoPosition & 255;
    int32_t value = 0;
    switch (instrument->vibratoType)
    {
    case 0: value = musicFineSine(p); break;
    case 1: value = p < 128 ? 64 : -64; break;
    // Types 2 and 3 are opposite ramps that both start at 0. Type 2 falls to -64 at position 127,
    // jumps to 64 at 128 and falls again; type 3 rises to 64 at 128, jumps to -64 and rises again.
    case 2: value = (128 - ((p + 128) % 256)) >> 1; break;
    case 3: value = (128 - ((384 - p) % 256)) >> 1; break;
    default: break;
    }
    value *= instrument->vibratoDepth;
    // The sweep fades the vibrato in: with a sweep of 4 the depth is 0, a quarter, a half, three
    // quarters and then full. A sweep of 0 means full depth at once, and must not reach the
    // division.
    if (instrument->vibratoSweep)
    {
        value = value * voice->autoVibratoSweep / instrument->vibratoSweep;
    }
    voice->autoVibratoSweep = std::min(voice->autoVibratoSweep + 1, int32_t(instrument->vibratoSweep));
    // Added, not assigned, to keep the effect's own offset. A wave value of 64 at depth 8 moves
    // the period by 8.
    voice->periodDelta += value >> 6;
    voice->autoVibratoPosition = (p + instrument->vibratoRate) & 255;
    voice->noteControl |= kNoteFrequency;
}

// Plays a tick after the row's first. Envelopes, volume column, effect and auto-vibrato each
// change the voice's levels and flags, and applyVoice comes last to send their combined result
// once.
void SongXM::updateEffects()
{
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        const MusicChannelTick tick = effectTick(c);
        MusicChannel &channel = tick.channel;
        const XMInstrument *instrument = instrumentOf(channel);
        const MusicSample *sample = sampleOf(channel, instrument);
        stepEnvelopes(tick.voice, instrument, false);
        volumeColumnTick(channel, tick.voice, tick.cell.volume);
        effectTickStep(tick, instrument, sample);
        autoVibrato(channel, instrument);
        if (!channel.voices.empty())
        {
            applyVoice(channel, channel.firstVoice(), sample, instrument);
        }
    }
}

void SongXM::columnVolumeSlide(MusicVoice *voice, int32_t change)
{
    // A slide stops at the end it moves to; a volume that Cxx set past 64 slides down from there.
    voice->volume = change < 0 ? std::max(voice->volume + change, 0) : std::min(voice->volume + change, 64);
    voice->noteControl |= kNoteVolume;
}

void SongXM::columnPanSlide(MusicVoice *voice, int32_t change)
{
    voice->pan += change;
    voice->noteControl |= kNotePan;
}

// The column commands that go on after the row. The fine slides 8x and 9x have no case here:
// volumeColumn has already applied them, once.
void SongXM::volumeColumnTick(MusicChannel &channel, MusicVoice *voice, uint8_t volume)
{
    const int32_t column = volume & 15;
    switch (volume >> 4)
    {
    case kColumnSlideDown: columnVolumeSlide(voice, -column); break;
    case kColumnSlideUp: columnVolumeSlide(voice, column); break;
    case kColumnVibratoDepth:
        channel.vibratoDepth = uint8_t(column);
        vibrato(channel, voice);
        advanceVibrato(channel);
        break;
    case kColumnPanLeft: columnPanSlide(voice, -column); break;
    case kColumnPanRight: columnPanSlide(voice, column); break;
    case kColumnTonePorta: tonePortamento(channel, voice); break;
    default: break;
    }
}

void SongXM::effectTickStep(const MusicChannelTick &tick, const XMInstrument *instrument, const MusicSample *sample)
{
    // This copies the tick record, but its channel is a reference and its voice a pointer, so the
    // changes below reach the song's own state.
    auto [channel, cell, x, y, voice] = tick;
    switch (cell.effect)
    {
    case kEffectArpeggio:
        if (cell.parameter)
        {
            const int32_t semitones = arpeggioSemitones(x, y);
            // On the linear scale a semitone is 64 units anywhere, so 3 semitones are -192. Amiga
            // steps depend on the pitch, so there the offset is the difference between two notes'
            // periods. Only periodDelta changes, which leaves the voice's own pitch to return to.
            voice->periodDelta = (mFlags & kLinearTable) ? -64 * semitones
                                                         : notePeriod(channel.realNote + semitones, sample->finetune) -
                                                               notePeriod(channel.realNote, sample->finetune);
            voice->noteControl |= kNoteFrequency;
        }
        break;
    case kEffectPortaUp: portaUp(voice, channel.portaUpMemory, kMinPeriod); break;
    case kEffectPortaDown: portaDown(voice, channel.portaDownMemory); break;
    case kEffectTonePorta: tonePortamento(channel, voice); break;
    case kEffectVibrato:
        vibrato(channel, voice);
        advanceVibrato(channel);
        break;
    case kEffectTonePortaSlide:
        tonePortamento(channel, voice);
        volumeSlide(voice, channel.volumeSlideMemory);
        break;
    case kEffectVibratoSlide:
        vibrato(channel, voice);
        advanceVibrato(channel);
        volumeSlide(voice, channel.volumeSlideMemory);
        break;
    case kEffectTremolo: tremoloStep(channel, voice, false); break;
    case kEffectVolumeSlide: volumeSlide(voice, channel.volumeSlideMemory); break;
    case kEffectExtended: extendedTick(tick, instrument, sample); break;
    case kGlobalVolumeSlide:
    {
        // The high nibble wins: 0x20 adds 2, 0x03 takes 3 away, and 0x23 only adds 2. The pan
        // slide below reads its parameter the same way.
        const int32_t up = mGlobalVolumeSlide >> 4;
        mGlobalVolume = up ? std::min(mGlobalVolume + up, 64) : std::max(mGlobalVolume - (mGlobalVolumeSlide & 15), 0);
        break;
    }
    case kPanSlide:
    {
        const int32_t up = channel.panSlideMemory >> 4;
        voice->pan = up ? std::min(voice->pan + up, 255) : std::max(voice->pan - (channel.panSlideMemory & 15), 0);
        voice->noteControl |= kNotePan;
        break;
    }
    case kMultiRetrigger:
        // An interval of 3 retriggers on ticks 3, 6 and so on within the row. Zero is tested
        // first, as it cannot divide.
        if (channel.retriggerInterval && mTick % channel.retriggerInterval == 0)
        {
            voice->volume = retriggerVolume(voice->volume, channel.retriggerVolume, true);
            voice->noteControl |= kNoteVolume | kNoteTrigger;
        }
        break;
    case kTremor: tremorStep(channel, voice); break;
    default: break;
    }
}

void SongXM::extendedTick(const MusicChannelTick &tick, const XMInstrument *instrument, const MusicSample *sample)
{
    MusicVoice *voice = tick.voice;
    const int32_t y = tick.y;
    if (tick.x == kExtendedRetrigger && y && mTick % y == 0)
    {
        voice->noteControl |= kNoteTrigger | kNoteVolume | kNoteFrequency;
    }
    else if (tick.x == kExtendedNoteCut && mTick == y)
    {
        // Only the level goes to 0: the voice is not stopped, and a later volume command can bring
        // it back.
        voice->volume = 0;
        voice->noteControl |= kNoteVolume;
    }
    else if (tick.x == kExtendedNoteDelay)
    {
        // Null until the delay's tick arrives. The cell's instrument and volume are then applied
        // afresh, because the row put the voice back to its earlier levels.
        if (MusicVoice *note = delayedNote(tick.channel, voice, y, kNoteStartFlags))
        {
            note->noteControl |= kNoteFrequency | kNoteTrigger;
            updateInstrument(tick.cell, tick.channel, note, instrument, sample);
        }
    }
}

// Turns the voice's state into gain, pan and frequency, and hands them over along with the flags
// gathered in noteControl. It only reads the offsets and envelopes, so it must follow everything
// that changes them.
void SongXM::applyVoice(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample,
                        const XMInstrument *instrument)
{
    const int32_t period = voice->period + voice->periodDelta;
    // A period of 0 means that the voice has no pitch to set, so the frequency is left as it was.
    if (period == 0)
    {
        voice->noteControl &= uint8_t(~kNoteFrequency);
    }
    const float volume = float(voice->volume + voice->volumeDelta) * float(voice->volumeEnvelope.current) *
                         float(voice->fadeoutVolume) * float(mGlobalVolume) * kVolumeScale * channel.musicVolume;
    // The pan envelope swings the pan around its own place, as far as the nearer side allows.
    int32_t pan = voice->pan;
    if (instrument->pan.type & kEnvelopeOn)
    {
        // At pan 192 the nearer side is 64 away: an envelope value of 48 adds 16 * 64 / 32 = 32,
        // for 224. At pan 0 there is no room and the envelope has no effect.
        pan += (voice->panEnvelope.current - 32) * (128 - std::abs(voice->pan - 128)) / 32;
    }
    // The pan is centred on 128 and scaled so that 255 becomes 1 at full separation.
    applyNoteControl(voice, sample, volume, float(pan - 128) * mPanSeparation / 127.0f, frequency(period), true);
}

} // namespace ZAVI
