// zavi_codec_it.h: IT modules: 64 channels of packed patterns unpacked a row at a time, up to 256
// instruments with keyboard tables and volume, pan and pitch envelopes, new-note actions and
// duplicate checks, up to 256 samples (8- or 16-bit, mono or stereo, plain or compressed), and
// the effect commands A to Z with the volume column, on Amiga or linear periods.
#ifndef ZAVI_CODEC_IT_H
#define ZAVI_CODEC_IT_H

#include "music/zavi_music.h"

namespace ZAVI
{
class CodecIT
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
};

// ---- Compressed sample data ----

// The compressed samples of IT: per channel a run of blocks, each a 16-bit byte length and a bit
// stream (least significant bit first) of variable-width first differences. Under the 2.15 rule
// the decoded differences are summed twice. A block holds at most 0x8000 8-bit or 0x4000 16-bit
// values. Every read stays within the source: a block that runs past it, or whose bits run out
// before its values, gives ZAVI_ERR_FORMAT, and the values decoded so far stay.
constexpr uint32_t kBlockValues8 = 0x8000;
constexpr uint32_t kBlockValues16 = 0x4000;
// The shortest block that gives all its values: the length word and one field of the starting
// width (9 or 17 bits), which may narrow the width to 0, so that the rest read no bits.
constexpr uint32_t kBlockBytes8 = 2 + 2;
constexpr uint32_t kBlockBytes16 = 2 + 3;
ZAVI_RESULT itDecompress8(ModuleReader &source, int8_t *destination, uint32_t count, bool it215, uint32_t step);
ZAVI_RESULT itDecompress16(ModuleReader &source, int16_t *destination, uint32_t count, bool it215, uint32_t step);

// ---- Records ----

constexpr int32_t kITEnvelopePoints = 25;
constexpr int32_t kITNotes = 120;
constexpr int32_t kITMaxEntries = 256; // instruments, samples and patterns
constexpr int32_t kITChannels = 64;

enum ITEnvelopeFlag : uint8_t
{
    kITEnvelopeOn = 0x1,
    kITEnvelopeSustain = 0x2,
    kITEnvelopeLoop = 0x4,
    kITEnvelopeCarry = 0x8,
    kITEnvelopeFilter = 0x10,
};

struct ITEnvelope
{
    uint8_t flags;
    uint8_t count;
    int8_t value[kITEnvelopePoints];
    uint16_t tick[kITEnvelopePoints];
    uint8_t loopBegin;
    uint8_t loopEnd;
    uint8_t sustainBegin;
    uint8_t sustainEnd;
};

enum ITNewNoteAction : uint8_t
{
    kITNoteCut = 0,
    kITNoteContinue = 1,
    kITNoteOff = 2,
    kITNoteFade = 3,
};

struct ITInstrument
{
    char name[27];
    ITEnvelope volume;
    ITEnvelope pan;
    ITEnvelope pitch;
    uint16_t fadeout;
    uint8_t newNoteAction;
    uint8_t duplicateType;   // 0 off, 1 same note, 2 same sample, 3 same instrument
    uint8_t duplicateAction; // 0 cut, 1 note off, 2 fade
    int8_t pitchPanSeparation;
    uint8_t pitchPanCentre;
    uint8_t globalVolume; // 0..128
    uint8_t defaultPan;   // 0..64; bit 7 set: none
    uint8_t keyNote[kITNotes];
    uint8_t keySample[kITNotes]; // 1-based, 0 none
    uint8_t filterCutoff;        // bit 7 on
    uint8_t filterResonance;
    uint8_t midiChannel; // 0x81..0xB2: the notes play into effect slot (value & 0x7F) - 1
};

// What IT keeps of a sample beside the shared record (whose C-2 rate holds the middle-C rate).
struct ITSampleInfo
{
    uint8_t flags;        // the file's: 16-bit, stereo, compressed, loop, ping-pong
    uint8_t globalVolume; // 0..64
    uint8_t pan;          // bit 7 set: bits 0..6 are the note's pan
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    uint8_t vibratoWaveform;
    uint8_t vibratoRate;
};

// A pattern's packed rows, as a range of the song's packed bytes.
struct ITPackedPattern
{
    uint32_t offset;
    uint32_t length;
};

constexpr int32_t kITEffectSlots = 50;
constexpr uint32_t kITSlotHeaderBytes = 128;

enum ITSlotRouting : uint32_t
{
    kITSlotSongWide = 0x1, // the unit processes the whole song's mix
    kITSlotBypassed = 0x2,
};

// An effect unit that the file names. Notes routed into the slot play in its group, whose head and
// tail is the unit (no fader), so their channels feed it; the unit sends into the Target Unit,
// another slot's unit or, song-wide, sits in front of the final mixdown unit.
struct ITEffectSlot
{
    ChannelGroupI group;
    uint8_t header[kITSlotHeaderBytes] = {};
    DSPI *unit = nullptr;

    uint32_t routing() const;
    // The slot that receives the unit's output (0 or the slot's own number: the Target Unit).
    uint32_t output() const;
};

// The IT state of a pattern channel beside the shared record, whose pan and volume are the
// channel pan and channel volume.
struct ITChannel
{
    uint8_t sample;
    uint8_t translatedNote;
    int32_t volume; // the note volume, 0..64
    int32_t volumeOffset;
    uint8_t retriggerCounter;
    uint8_t gMemory;
    bool portaDone;
    uint8_t vibratoKind;
    int32_t panbrelloPosition;
    uint8_t panbrelloSpeed;
    uint8_t panbrelloDepth;
    uint8_t channelVolumeSlideMemory;
    uint8_t sMemory;
    uint8_t vibratoWaveform;
    uint8_t tremoloWaveform;
    uint8_t panbrelloWaveform;
    uint8_t highOffset;
    uint8_t volumeColumnMemory;
};

// What an effect step reads of a pattern channel on this tick: its cell, records and voice, whether
// that voice was pushed into the background, whether the tick is the row's first, and the
// parameter's two nibbles.
struct ITEffectTick
{
    const MusicCell &cell;
    MusicChannel &channel;
    ITChannel &state;
    MusicVoice *voice;
    bool background;
    bool first;
    int32_t x;
    int32_t y;
};

// The IT state of a voice beside the shared record.
struct ITVoice
{
    uint8_t instrument;
    uint8_t note;
    uint8_t sample;
    bool background; // pushed aside by a new note
    uint8_t newNoteAction;
    uint8_t volumeEnvelopeOn;
    int32_t panbrelloDelta;
    int32_t direction; // 1 forward, -1 backward
    int32_t volumeScale;
    bool fading;
};

// The unpacker's memory of one channel: the values a mask bit repeats.
struct ITUnpackMemory
{
    uint8_t mask;
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t command;
    uint8_t parameter;
};

class SongIT : public MusicSong
{
public:
    static constexpr const char *kTargetUnitName = "ZAVI IT Target Unit";
    static constexpr const char *kMixdownUnitName = "ZAVI IT final mixdown unit";

    ~SongIT() override;

    ZAVI_RESULT load(ModuleReader &reader, Codec *codec);
    ZAVI_RESULT update(bool apply) override;
    void resetFormat() override;
    // The voice count that the create-sound info asks for, else 64.
    int32_t voicesFor(const ZAVI_CREATESOUNDEXINFO *info) const override;
    // Some instrument filters its notes: every private channel gets a lowpass unit.
    bool usesFilters() const override { return mUsesFilters; }

    // The period of a note on the song's periods with a sample's middle-C rate.
    int32_t notePeriod(int32_t note, const MusicSample *sample) const;

private:
    // What the header gives the loading steps after it.
    struct ITHeader
    {
        int32_t orders;
        int32_t samples;
        int32_t patterns;
        int32_t compatible;
        int32_t messageLength;
        uint32_t messageOffset;
    };
    // Where the file's tables put each instrument, sample and pattern, and what the sample headers
    // say of each sample's data (its place, with the end of the file after the last, and its
    // conversion flags).
    struct ITOffsets
    {
        uint32_t instrument[kITMaxEntries];
        uint32_t sample[kITMaxEntries];
        uint32_t pattern[kITMaxEntries];
        uint32_t data[kITMaxEntries + 1];
        uint8_t conversion[kITMaxEntries];
    };
    ZAVI_RESULT loadHeader(ModuleReader &reader, ITHeader *header);
    void loadOrders(ModuleReader &reader, int32_t orders);
    // The song message, as a tag.
    ZAVI_RESULT loadMessage(ModuleReader &reader, Codec *codec, const ITHeader &header);
    ZAVI_RESULT loadSampleHeaders(ModuleReader &reader, Codec *codec, int32_t samples, ITOffsets *offsets);
    ZAVI_RESULT loadAllSampleData(ModuleReader &reader, const ITHeader &header, const ITOffsets &offsets);
    ZAVI_RESULT loadInstrument(ModuleReader &reader, uint32_t offset, ITInstrument *instrument);
    ZAVI_RESULT loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index);
    ZAVI_RESULT loadSampleData(ModuleReader &reader, int32_t index, uint32_t available, bool compressed, bool it215,
                               bool isSigned);
    ZAVI_RESULT loadPatterns(ModuleReader &reader, int32_t filePatterns, const uint32_t *offsets);
    // The extension chunks after the header tables, while their position is before every table's
    // data.
    ZAVI_RESULT loadExtensions(ModuleReader &reader, bool dataFree);
    ZAVI_RESULT loadEffectSlot(ModuleReader &reader, int32_t slot, uint32_t length);
    // The final mixdown unit that the read pulls from, fed by the Target Unit, and the slots wired
    // in front of it.
    ZAVI_RESULT wireOutput() override;
    ZAVI_RESULT restartEffects() override;
    // The slot unit a slot's output goes into: the Target Unit unless another slot's unit takes it
    // without the chain coming back round.
    DSPI *outputUnit(int32_t slot) const;
    // The group a note starting on pattern channel c plays in: that of its effect slot, else null.
    ChannelGroupI *slotGroup(int32_t c, const MusicVoice *voice) const;
    void releaseEngineObjects() override;

    // ---- Playing ----
    bool instrumentMode() const;
    ITVoice &it(const MusicVoice *voice) const;
    const ITInstrument *instrumentOf(uint32_t index) const;
    const ITSampleInfo &sampleInfoOf(const MusicSample *sample) const;
    void unpackRow();
    void seekRow(int32_t row);
    void updateRow(bool apply) override;
    void rowStart(int32_t c, MusicVoice *&voice);
    // A note struck on pattern channel c: its sample, its voice and, unless it is a portamento's
    // target, its start.
    void newNote(int32_t c, MusicVoice *&voice, bool portamento);
    void actOnDuplicates(MusicChannel &channel, const ITInstrument &instrument, uint8_t sample);
    void takeNoteVoice(int32_t c, MusicVoice *&voice, const ITInstrument *instrument);
    void strikeNote(int32_t c, MusicVoice *voice, const ITInstrument *instrument);
    void restartEnvelopes(MusicVoice *voice, const ITInstrument &instrument);
    void volumeColumn(int32_t c, MusicVoice *voice, uint8_t value, bool cellTick);
    // The column's volumes and volume slides; its tone portamento and vibrato, with the amount v.
    void volumeColumnLevel(ITChannel &state, uint8_t value, bool cellTick);
    void volumeColumnPorta(int32_t c, MusicVoice *voice, uint8_t v);
    void volumeColumnVibrato(MusicChannel &channel, MusicVoice *voice, uint8_t v);
    // The effect column: each group of commands is a step of its own.
    void effect(int32_t c, MusicVoice *voice);
    void patternFlowEffect(const ITEffectTick &tick);
    void patternBreakTo(int32_t row);
    void portamentoEffect(const ITEffectTick &tick);
    void pitchSlide(const ITEffectTick &tick, int32_t sign);
    void vibratoEffect(const ITEffectTick &tick);
    void arpeggioEffect(const ITEffectTick &tick);
    void volumeEffect(const ITEffectTick &tick);
    void volumeRhythmEffect(const ITEffectTick &tick);
    void panEffect(const ITEffectTick &tick);
    void sampleOffsetEffect(const ITEffectTick &tick);
    void specialEffect(int32_t c, MusicVoice *voice, uint8_t parameter);
    // S7x: past note cut, off and fade of the channel's background voices, the voice's new-note
    // action, and its volume envelope off and on.
    void voiceControl(MusicChannel &channel, MusicVoice *voice, int32_t y);
    void releaseKey(MusicVoice *voice);
    // A D-style slide of a volume or a pan by parameter on this tick, kept within 0..top.
    void slideLevel(int32_t &level, uint8_t parameter, int32_t top) const;
    void vibratoStep(MusicChannel &channel, MusicVoice *voice);
    void tremoloStep(MusicChannel &channel);
    void panbrelloStep(MusicChannel &channel);
    // The memory of G and of the volume column's tone portamento: E and F's unless the song keeps
    // one apart.
    uint8_t &tonePortaMemory(MusicChannel &channel, ITChannel &state) const;
    void portamento(MusicChannel &channel, MusicVoice *voice, bool skipInBackground);
    void updateVoices();
    void updateVoice(int32_t c, MusicVoice *voice);
    // A tick of the voice's instrument: its envelopes and its fade-out.
    void stepInstrument(int32_t c, MusicVoice *voice, const ITInstrument &instrument);
    void autoVibrato(MusicVoice *voice);
    void stepPitchEnvelope(MusicVoice *voice, const ITInstrument &instrument, int32_t note);
    float voiceVolume(int32_t c, const MusicVoice *voice, int32_t offset) const;
    // Whether the voice's instrument filters it, and its cutoff in Hz this tick.
    bool filtered(const MusicVoice *voice) const;
    float filterCutoff(const MusicVoice *voice) const;
    int32_t voiceFrequency(const MusicVoice *voice, bool *valid) const;
    void freeIfFinished(MusicVoice *voice);

    PoolArray<ITInstrument> mInstruments;
    int32_t mNumInstruments = 0;
    PoolArray<ITSampleInfo> mSampleInfo;
    PoolArray<uint8_t> mPackedBytes;
    PoolArray<ITPackedPattern> mPacked;
    bool mPlayable = false; // some order names a pattern
    bool mUsesFilters = false;
    int32_t mMixVolume = 128;
    int32_t mFinePatternDelay = 0;

    PoolPtr<ITEffectSlot> mSlots[kITEffectSlots];
    uint32_t mChannelEffect[kITChannels] = {}; // 0 none, n: slot n - 1
    DSPI *mMixdown = nullptr;

    // The row being played, its read position in the packed bytes, and the unpacker's memory.
    MusicCell mRowBuffer[kITChannels] = {};
    uint32_t mCursor = 0;
    uint32_t mCursorEnd = 0;
    ITUnpackMemory mUnpack[kITChannels] = {};

    ITChannel mITChannel[kITChannels] = {};
    PoolArray<ITVoice> mITVoice;
    mutable ITVoice mDummyIT = {}; // what effects write for the dummy voice
};

} // namespace ZAVI

#endif
