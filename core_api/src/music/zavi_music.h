// zavi_music.h: the song machinery that the tracker codecs share. A tracker codec object is a
// Codec that owns one MusicSong; the format (MOD, S3M, XM, IT) derives its song from MusicSong and
// gives the loader and the row and tick player. The song plays its notes on private engine
// channels of its own (MusicPlayback), each sample a sound of its own, and pulls their mix tick by
// tick into the stereo stream of the sound that the codec belongs to: nothing of a song reaches
// the system's graph but that stream.
#ifndef ZAVI_MUSIC_H
#define ZAVI_MUSIC_H

#include "codecs/zavi_codec_description.h"
#include "codecs/zavi_riff.h"
#include "foundation/zavi_lock.h"
#include "foundation/zavi_memory.h"
#include "foundation/zavi_types.h"
#include "music/zavi_music_playback.h"
#include "system/zavi_systemi_tenants.h"

#include <algorithm>
#include <array>

namespace ZAVI
{
class SystemI;

// ---- Shared constant tables ----

constexpr int32_t kMusicPeriodsA = 132; // 11 octaves; table A is table B from its second octave
constexpr int32_t kMusicPeriodsB = 144;
constexpr int32_t kMusicMaxChannels = 64;
constexpr int32_t kMusicMaxOrders = 256;
constexpr int32_t kMusicMaxRows = 256;
// Order list entries of XM and IT that name no pattern: skip this entry, end of the song.
constexpr uint8_t kMusicOrderSkip = 254;
constexpr uint8_t kMusicOrderEnd = 255;
// Quarter Amiga periods of the PAL clock: frequency = this / period.
constexpr uint32_t kMusicAmigaClock = 14317056;
constexpr uint32_t kMusicDefaultC2Rate = 8363;

// Period table B (IT) and A (MOD, S3M, XM). An index outside the table is clamped to its ends.
uint32_t musicPeriodB(int32_t index);
uint32_t musicPeriodA(int32_t index);
// Half a sine period, 32 entries of floor(255 sin(pi i / 32)).
uint8_t musicVibratoTable(int32_t index);
// A whole sine period, 256 entries of round(64 sin(2 pi i / 256)).
int8_t musicFineSine(int32_t index);
// The C-2 rate of a MOD or S3M finetune value (0..15; anything else gives 8363).
uint32_t musicC2RateOfFinetune(uint32_t finetune);
// A signature byte as the failed ID checks log it: '?' for 0 and for bytes above 127.
inline char musicSignatureChar(uint8_t c) { return c == 0 || c > 127 ? '?' : char(c); }
// A codec's open that finds another format's first four bytes where its signature (named, as
// "'SCRM'", in expected) stands: logs the failed check at error level in the caller's place and
// refuses the file with ZAVI_ERR_FORMAT, so that the next codec is tried.
ZAVI_RESULT refuseMusicSignature(const char *className, const char *expected, const uint8_t *id, const char *file,
                                 int line);
#define ZAVI_REFUSE_SIGNATURE(className, expected, id)                                                                 \
    ZAVI::refuseMusicSignature((className), (expected), (id), __FILE__, __LINE__)

// ---- Reading a module ----

// Every byte of a module is read through this: a cursor over the file's bytes in memory that
// never reads past them. A read past the end gives zeros and marks the reader short, so that a
// truncated file loads what it has and the loader decides whether that is an error.
class ModuleReader
{
public:
    ModuleReader(const uint8_t *data, uint32_t size) : mData(data), mSize(size) {}

    uint32_t size() const { return mSize; }
    uint32_t tell() const { return mPosition; }
    uint32_t remaining() const { return mPosition < mSize ? mSize - mPosition : 0; }
    bool short_() const { return mShort; }
    // Positions past the end are kept: every read from there is short.
    void seek(uint64_t position) { mPosition = position > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(position); }
    void skip(uint64_t bytes) { seek(uint64_t(mPosition) + bytes); }

    uint8_t u8();
    int8_t s8() { return int8_t(u8()); }
    uint16_t u16le();
    uint16_t u16be();
    int16_t s16le() { return int16_t(u16le()); }
    uint32_t u32le();
    // Copies up to bytes bytes and zero-fills the rest; the count that came from the file.
    uint32_t bytes(void *out, uint32_t bytes);
    // The bytes from the position on, at most bytes of them, without moving.
    const uint8_t *peek(uint32_t bytes, uint32_t *available) const;
    // What a loader may allocate for count units that a length field declares: as many of them as
    // the bytes from the position on can fill, at unitBytes each. Data that expands as it decodes
    // gives, as units, the most that unitBytes of it can decode to.
    uint32_t fillable(uint64_t count, uint32_t unitBytes, uint32_t units = 1) const
    {
        return uint32_t(std::min<uint64_t>(count, mostUnitsIn(remaining(), units, unitBytes)));
    }

private:
    const uint8_t *mData;
    uint32_t mSize;
    uint32_t mPosition = 0;
    bool mShort = false;
};

// ---- Records ----

enum MusicLoop : uint8_t
{
    kMusicLoopOff = 0,
    kMusicLoopForward = 1,
    kMusicLoopPingPong = 2,
};

// A sample's audio, as float frames (1 or 2 channels interleaved), and the sound that plays them.
struct MusicSample
{
    SoundI *sound; // the frames as a sample sound, once the song's channels exist; null: silence
    float *data;   // the loaded frames, until the sound takes a copy of them
    uint32_t frames;
    uint32_t channels;
    uint32_t c2Rate; // Hz of C-2 (MOD, S3M)
    uint8_t defaultVolume;
    uint8_t defaultPan; // 0..255 (XM)
    uint8_t loopMode;   // MusicLoop
    uint32_t loopStart; // frames
    uint32_t loopLength;
    int32_t relativeNote; // XM
    int32_t finetune;     // XM: 1/128 semitone
    uint32_t lengthBytes; // XM
    uint32_t bits;        // XM: 1 = 8-bit, 2 = 16-bit
};

// Note-control flags of a voice for one tick.
enum MusicNoteControl : uint8_t
{
    kNoteFrequency = 0x1,
    kNoteVolume = 0x2,
    kNotePan = 0x4,
    kNoteTrigger = 0x8,
    kNoteStop = 0x20,
    // What a note's start sets; a note delay holds it back until the note's tick.
    kNoteStartFlags = kNoteFrequency | kNoteVolume | kNotePan | kNoteTrigger,
};

struct MusicEnvelopeState
{
    uint32_t tick;
    uint32_t point;
    int32_t value; // 16.16
    int32_t current;
    int32_t delta;
    uint8_t stopped;
};

struct MusicVoiceLink
{
    MusicVoiceLink *next;
    MusicVoiceLink *prev;

    void makeEmpty() { next = prev = this; }
    bool empty() const { return next == this; }
    void unlink()
    {
        prev->next = next;
        next->prev = prev;
        makeEmpty();
    }
    void insertFirstOf(MusicVoiceLink *head)
    {
        next = head->next;
        prev = head;
        head->next->prev = this;
        head->next = this;
    }
};

// One playing note. Its audio comes from one of the two private channels of its pair, so that a
// new note starts on the other channel while the old one fades out under its volume ramp instead
// of clicking.
struct MusicVoice : MusicVoiceLink
{
    uint32_t index;
    uint8_t inUse;
    uint8_t pairToggle;
    int32_t slot; // private channel of the current note, -1 for none
    const MusicSample *sample;
    uint8_t noteControl;
    int32_t period;
    int32_t volume; // 0..64
    int32_t pan;    // 0..255
    int32_t volumeDelta;
    int32_t periodDelta;
    uint32_t startOffset;
    MusicEnvelopeState volumeEnvelope;
    MusicEnvelopeState panEnvelope;
    MusicEnvelopeState pitchEnvelope;
    int32_t fadeoutVolume;
    int32_t autoVibratoPosition;
    int32_t autoVibratoSweep;
    uint8_t keyReleased;
};

// What play clears of a pattern channel: the effect memories of every format.
struct MusicChannelState
{
    uint8_t instrument;
    uint8_t note;
    uint8_t realNote;
    int32_t period;
    uint8_t lastEffect;
    int32_t pan;
    uint32_t offsetMemory;
    int32_t volume;
    uint8_t portaMemory; // S3M's shared E/F memory
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFineDownMemory;
    uint8_t extraFineUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retriggerVolume;
    uint8_t retriggerInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPosition;
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOn;
    uint8_t tremorOff;
    uint8_t arpeggioMemory;
    int32_t loopRow;
    int32_t loopCount;
    uint8_t waveforms; // bits 0..3 vibrato, 4..7 tremolo
    uint8_t fineVolumeMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;

    // The vibrato's and the tremolo's waveform, a nibble each of waveforms as the effect sets it.
    int32_t vibratoWaveform() const { return waveforms & 0x0F; }
    int32_t tremoloWaveform() const { return waveforms >> 4; }
    void setVibratoWaveform(int32_t waveform) { waveforms = uint8_t((waveforms & 0xF0) | waveform); }
    void setTremoloWaveform(int32_t waveform) { waveforms = uint8_t((waveforms & 0x0F) | (waveform << 4)); }
};

struct MusicChannel : MusicChannelState
{
    MusicVoiceLink voices; // the first voice is the channel's current one
    float musicVolume;     // 0..1, Sound::setMusicChannelVolume

    MusicVoice *firstVoice() const { return voices.empty() ? nullptr : static_cast<MusicVoice *>(voices.next); }
};

// A pattern cell as the players read it; the meaning of note and volume is the format's.
struct MusicCell
{
    uint8_t note;
    uint8_t instrument; // 1-based, 0 none
    uint8_t volume;
    uint8_t effect;
    uint8_t parameter;
};

struct MusicPattern
{
    int32_t rows;
    MusicCell *cells;   // row by row, the song's channels each; null for an empty pattern
    uint32_t cellCount; // the cells that the file's bytes reach; those after them are empty
};

// The effect numbers that MOD and XM share: 0..F, and the E commands by their high nibble.
enum MusicEffect : uint8_t
{
    kEffectArpeggio = 0x0,
    kEffectPortaUp = 0x1,
    kEffectPortaDown = 0x2,
    kEffectTonePorta = 0x3,
    kEffectVibrato = 0x4,
    kEffectTonePortaSlide = 0x5,
    kEffectVibratoSlide = 0x6,
    kEffectTremolo = 0x7,
    kEffectPan = 0x8,
    kEffectSampleOffset = 0x9,
    kEffectVolumeSlide = 0xA,
    kEffectJump = 0xB,
    kEffectSetVolume = 0xC,
    kEffectBreak = 0xD,
    kEffectExtended = 0xE,
    kEffectSpeed = 0xF,
};

enum MusicExtendedEffect : uint8_t
{
    kExtendedFinePortaUp = 0x1,
    kExtendedFinePortaDown = 0x2,
    kExtendedVibratoWaveform = 0x4,
    kExtendedFinetune = 0x5,
    kExtendedPatternLoop = 0x6,
    kExtendedTremoloWaveform = 0x7,
    kExtendedCoarsePan = 0x8,
    kExtendedRetrigger = 0x9,
    kExtendedFineVolumeUp = 0xA,
    kExtendedFineVolumeDown = 0xB,
    kExtendedNoteCut = 0xC,
    kExtendedNoteDelay = 0xD,
    kExtendedPatternDelay = 0xE,
};

// The S commands of S3M and IT by their high nibble; 0xA is S3M's pan swap and IT's high offset.
enum MusicSpecialEffect : uint8_t
{
    kSpecialFinetune = 0x2,
    kSpecialVibratoWaveform = 0x3,
    kSpecialTremoloWaveform = 0x4,
    kSpecialPanbrelloWaveform = 0x5,
    kSpecialFinePatternDelay = 0x6,
    kSpecialVoiceControl = 0x7,
    kSpecialCoarsePan = 0x8,
    kSpecialDirection = 0x9,
    kSpecialSwapPan = 0xA,
    kSpecialHighOffset = 0xA,
    kSpecialPatternLoop = 0xB,
    kSpecialNoteCut = 0xC,
    kSpecialNoteDelay = 0xD,
    kSpecialPatternDelay = 0xE,
};

// What a player reads of one channel on a tick: the record, its cell of the current row with the
// parameter's two nibbles, and the voice it works on.
struct MusicChannelTick
{
    MusicChannel &channel;
    const MusicCell &cell;
    int32_t x;
    int32_t y;
    MusicVoice *voice;
};

// The levels of a voice as its row found them, which a note delay puts back.
struct MusicVoiceLevels
{
    int32_t period;
    int32_t volume;
    int32_t pan;
};

// ---- The song ----

class MusicSong : public SystemTenant
{
public:
    MusicSong() = default;
    virtual ~MusicSong();
    MusicSong(const MusicSong &) = delete;
    MusicSong &operator=(const MusicSong &) = delete;

    // One tick of the song: on a row's first tick the row player (or, once the song finished and
    // does not loop, stop), on the others the per-tick effects with apply, then the tick and PCM
    // counters. apply false runs the sequence without touching a voice. A format with a tick of
    // its own overrides it.
    virtual ZAVI_RESULT update(bool apply);
    // The format's row player, its per-tick effects, and what it does before a row starts (XM
    // takes its pending order there).
    virtual void updateRow(bool apply) {}
    virtual void updateEffects() {}
    virtual void beforeRow() {}
    // Joins the system that the song plays in, whose close takes the song's engine side down.
    void joinSystem(SystemI *system);
    // The song's channels, units and sample sounds go (IT's effect units as well); the song then
    // plays silence. Its system's close calls it for a song that the host still holds.
    void releaseEngineObjects() override { releasePlayback(); }
    // Once the Target Unit exists: what the format puts between it and the read.
    virtual ZAVI_RESULT wireOutput() { return ZAVI_OK; }
    // A seek to an order: the format's effect units start over from silence.
    virtual ZAVI_RESULT restartEffects() { return ZAVI_OK; }
    // Runs step on every sample of the song (XM's sit in its instruments), stopping at an error.
    virtual ZAVI_RESULT forEachSample(ZAVI_RESULT (MusicSong::*step)(MusicSample &));
    // The format's own per-channel and per-voice state, cleared where play clears the shared one.
    virtual void resetFormat() {}
    // The voices the song plays on: one per pattern channel, unless the format says otherwise;
    // whether its channels want a lowpass unit each (IT's filtered instruments).
    virtual int32_t voicesFor(const ZAVI_CREATESOUNDEXINFO *) const { return mNumChannels; }
    virtual bool usesFilters() const { return false; }

    // ---- Set-up by the loaders ----
    // Allocates the channel records (mNumChannels of them), mOrderList aside.
    ZAVI_RESULT allocateChannels();
    ZAVI_RESULT allocatePatterns(int32_t count);
    // The cells of rows rows, but no more than fillable of them (what the file's bytes can fill).
    ZAVI_RESULT allocatePatternCells(MusicPattern *pattern, int32_t rows, uint32_t fillable);
    ZAVI_RESULT allocateSamples(int32_t count);
    // The sample's frames, cleared; ZAVI_ERR_OUT_OF_MEMORY when the pool refuses.
    ZAVI_RESULT allocateSampleData(MusicSample *sample, uint32_t frames, uint32_t channels);
    // Reads frames stored one channel after the other, channel c's from start + c x channelBytes
    // and each value as value() reads it, into the sample's interleaved frames. A channel ends
    // where the file does: what is missing stays silent.
    template <class Value>
    static void readPlanar(ModuleReader &reader, MusicSample &sample, uint64_t start, uint64_t channelBytes,
                           Value value)
    {
        for (uint32_t c = 0; c < sample.channels; c++)
        {
            reader.seek(start + c * channelBytes);
            for (uint32_t f = 0; f < sample.frames && reader.remaining(); f++)
            {
                sample.data[size_t(f) * sample.channels + c] = value();
            }
        }
    }
    // Loop points within the sample: a range reaching past its end is cut, an empty one dropped.
    static void clampLoop(MusicSample *sample);
    // What every tracker open does after loading: the wave format, the Target Unit (named
    // targetName), the voices that voicesFor gives and their channels (with a lowpass unit each
    // when usesFilters says so), the length pre-play when the mode asks for it, and play. Closes
    // the codec's file for a stream.
    ZAVI_RESULT finishOpen(Codec *codec, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *info, const char *targetName);
    // The voices, two private channels each (with a lowpass unit each when asked), and every
    // sample's sound on the song's own pool.
    ZAVI_RESULT createChannels(int32_t voices, const char *targetName, bool lowpass);
    // Stops the song and frees its channels and the samples' sounds; before the sample data goes.
    // Without formatSamples only the samples of the base are walked, as in its destructor.
    void releasePlayback(bool formatSamples = true);
    ZAVI_RESULT createSampleSound(MusicSample &sample);
    ZAVI_RESULT releaseSampleSound(MusicSample &sample);

    // ---- Playing ----
    ZAVI_RESULT play(bool reset);
    ZAVI_RESULT stop();
    // Renders frames frames into destination (null: only advance) in the wave format.
    ZAVI_RESULT read(void *destination, uint32_t frames, uint32_t *read);
    ZAVI_RESULT setPosition(uint32_t position, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT getLength(uint32_t *length, ZAVI_TIMEUNIT unit) const;
    ZAVI_RESULT getPosition(uint32_t *position, ZAVI_TIMEUNIT unit) const;
    void setBPM(int32_t bpm);
    void setMusicSpeed(float speed);

    // ---- What the players use ----
    // Starts the sample on the voice through the other channel of its pair, paused, in group (null:
    // the song's own), with the channel's lowpass unit at the tail of its chain when filter is set;
    // the old channel fades out. The caller sets the levels, which then apply without a ramp, and
    // unpauses (startVoice). A failed play leaves the voice without a channel.
    ZAVI_RESULT playSound(const MusicSample *sample, MusicVoice *voice, bool filter = false,
                          ChannelGroupI *group = nullptr);
    void startVoice(MusicVoice *voice);
    // The first free voice, linked first in the channel's list; null when none is free.
    MusicVoice *allocVoice(MusicChannel *channel);
    // The voice a new note plays on: the current one, or a newly taken one in place of the dummy
    // voice (which stays when none is free).
    MusicVoice *voiceForNote(MusicChannel *channel, MusicVoice *current);
    // Effect memories that a parameter of 0 leaves as they were.
    static void keepUnlessZero(uint8_t &memory, int32_t value)
    {
        if (value)
        {
            memory = uint8_t(value);
        }
    }
    // The channel's voice, or the dummy voice (with the dummy sample) when it has none.
    MusicVoice *voiceOf(MusicChannel *channel);
    // The voice effects write to when no voice is free: nothing on it is ever heard.
    MusicVoice *dummyVoice();
    bool isDummy(const MusicVoice *voice) const { return voice == &mDummyVoice; }
    // Channel c's record, cell and voice for this tick.
    MusicChannelTick channelTick(int32_t c);
    // The same for a tick after the row's first: the voice's deltas and note-control flags of the
    // last tick are cleared.
    MusicChannelTick effectTick(int32_t c);
    // The semitones an arpeggio adds on this tick: 0, x, y in turn.
    int32_t arpeggioSemitones(int32_t x, int32_t y) const;
    // A row start: false (and the song finished) when the row-visited table has seen the row.
    bool enterRow();
    // The row-visited table: true when the row was played before (the song ends there); marks it.
    bool rowVisited();
    // Clears the marks of the current order's rows first..last (a pattern loop jumping back).
    void clearVisited(int32_t first, int32_t last);
    // The pattern of the current order, or null when the order names none.
    const MusicPattern *currentPattern() const;
    int32_t currentRows() const;
    // The cell of the current order's row and channel; an empty cell where the pattern has
    // none (an empty pattern, or a row past its end).
    const MusicCell &cellAt(int32_t row, int32_t channel) const;
    // A song without orders has nothing to play: each tick only ends it.
    bool endIfEmpty();
    uint32_t nextRandom();
    // The row-sequencing commands the formats share. A jump to an order past the list goes to
    // order 0 (and, where asked, ends the song); a break takes the order of a jump earlier in
    // the row, else the next one; a pattern loop of count 0 marks its row, else jumps back to it
    // while its count lasts, clearing the marks of the rows it repeats.
    void positionJump(int32_t order, bool endsBeyond);
    void patternBreak(int32_t row);
    void patternLoop(MusicChannel &channel, int32_t count);
    // Fxx of MOD and XM: below 32 the speed (0 leaves it), from 32 the tempo.
    void speedOrTempo(uint8_t parameter);
    // 9xx of MOD and XM: the parameter, or the channel's memory of the last one for 0.
    static uint32_t offsetParameter(MusicChannel &channel, uint8_t parameter);
    // A row's start on the channel's voice (MOD, S3M, XM): a tremolo that the row does not go on
    // with leaves the volume where it took it, the row's effect is remembered, and the volume
    // delta and note control start clear.
    static void startRowEffect(MusicChannel &channel, MusicVoice *voice, uint8_t effect, uint8_t tremolo)
    {
        if (channel.lastEffect == tremolo && effect != tremolo)
        {
            voice->volume += voice->volumeDelta;
        }
        channel.lastEffect = effect;
        voice->volumeDelta = 0;
        voice->noteControl = 0;
    }
    // The sample offset of S3M and XM: the note starts offset x 256 frames in; past the sample's
    // end it does not sound.
    static void startAtOffset(MusicVoice *voice, const MusicSample *sample, uint32_t offset);
    // From the current order past skip markers (254) to one that names a pattern: past the last
    // order the song ends (unless it loops) and goes on from the restart order, and an end marker
    // (255) goes there too. One lap at most: a list of markers only ends the song.
    void skipOrderMarkers();
    // A row start takes the pending order and row.
    void takeNextPosition();
    // The common tick scheme's row advance, once the row player ran.
    void advanceRow();
    // The common end of a tick: tick counter with the pattern delay, position.
    void endTick();
    // Carries out a voice's note-control flags: starts the note on a trigger (through the
    // channel's lowpass unit when filter is set, in group or else the song's own), then sets the levels, pan and
    // frequency given, and stops it; whilePlaying skips all but the trigger once the note has ended.
    void applyNoteControl(MusicVoice *voice, const MusicSample *sample, float volume, float pan, float hz,
                          bool whilePlaying, bool filter = false, ChannelGroupI *group = nullptr);
    // The note control of the Amiga-period players (MOD, S3M): volume x scale, pan with the
    // separation, and the period's frequency; a period of 0 keeps the old frequency.
    void applyAmigaVoice(const MusicChannel &channel, MusicVoice *voice, const MusicSample *sample, float scale);
    // Applies a voice's levels and frequency to its slot.
    void applyVolume(MusicVoice *voice, float volume);
    void applyPan(MusicVoice *voice, float pan);
    void applyFrequency(MusicVoice *voice, float hz);
    void stopVoice(MusicVoice *voice);
    bool voicePlaying(const MusicVoice *voice) const;
    // ---- Effect steps the formats share ----
    // The waveform's value at a vibrato or tremolo position: 0 sine, 1 ramp, 2 square, 3 random
    // (or sine again where the format says so).
    int32_t waveValue(int8_t position, int32_t waveform, bool randomFourth);
    // Vibrato: delta = (depth x value) >> shift, with the two low bits cleared where asked; the
    // pitch first falls (MOD, S3M) or rises (XM). Sets the frequency flag.
    void vibratoDelta(MusicChannel &channel, MusicVoice *voice, int32_t shift, bool clearLowBits, bool risesFirst);
    static void advanceVibrato(MusicChannel &channel);
    // Tremolo: the volume delta of this tick, kept within 0..64, then the position moves on.
    void tremoloStep(MusicChannel &channel, MusicVoice *voice, bool randomFourth);
    // Tremor: silent once the counter reaches the on time; the counter wraps at on + off.
    static void tremorStep(MusicChannel &channel, MusicVoice *voice);
    // A tremor row of S3M and XM: a parameter other than zero sets the on and off times (each
    // digit plus one); then the first tick's step.
    static void tremorRow(MusicChannel &channel, MusicVoice *voice, uint8_t parameter);
    // The period moves toward the porta target by the porta speed x 4, not past it.
    static void tonePortamento(MusicChannel &channel, MusicVoice *voice);
    // Portamento of MOD and XM: the period falls by speed x 4, not below lowest, or rises by it.
    static void portaUp(MusicVoice *voice, int32_t speed, int32_t lowest);
    static void portaDown(MusicVoice *voice, int32_t speed);
    // A slide of the period by change: a slide held for hours stops at kMaxSlidPeriod either way,
    // where every format's note is far out of hearing, so that the sums with the period's deltas
    // stay in range.
    static void slidePeriod(MusicVoice *voice, int32_t change);
    static constexpr int64_t kMaxSlidPeriod = int64_t(1) << 30;
    // x not 0 adds x (at most 64), else y is subtracted (at least 0).
    static void volumeSlide(MusicVoice *voice, uint8_t parameter);
    // The volume slide rule of S3M and IT (D, and the slides that share its parameter): on the
    // row's first tick the fine forms, DxF up by x and DFy down by y; on the other ticks Dx0 up by x
    // and D0y down by y. The change to the volume, 0 where the form does not slide on this tick.
    static int32_t volumeSlideChange(uint8_t parameter, bool firstTick);
    // The portamento rule of S3M and IT (E down, sign 1; F up, sign -1): on the row's first tick a
    // memory from 0xF0 (xFy) slides the period by y x 4 and one from 0xE0 (xEy) by y; on the other
    // ticks a memory below 0xE0 slides it by itself x 4. True for such a slide on a later tick.
    static bool portaSlide(MusicVoice *voice, int32_t sign, uint8_t memory, bool firstTick);
    static constexpr uint8_t kFinePortaMemory = 0xF0;
    static constexpr uint8_t kExtraFinePortaMemory = 0xE0;
    // A new note's vibrato and tremolo start their waveforms over, unless a waveform runs on (4..7).
    static void restartWaveforms(MusicChannel &channel);
    // A note delay (EDx of MOD and XM, SDx of S3M). On the row: the note starts on a later tick, so
    // the voice keeps the levels the row found (its pan too, where restorePan says so) and starts
    // nothing. On a later tick: the voice the note starts on, at the channel's period, on the
    // delay's tick; null before it, with the flags in held cleared so that the voice stays as it was.
    static void holdDelayedNote(MusicVoice *voice, const MusicVoiceLevels &saved, bool restorePan);
    MusicVoice *delayedNote(MusicChannel &channel, MusicVoice *voice, int32_t delay, uint8_t held);
    // The volume after a multi-retrigger's change x (S3M and XM; XM scales 6 and 14).
    static int32_t retriggerVolume(int32_t volume, int32_t change, bool scales);
    // Quarter Amiga periods to Hz.
    static float amigaFrequency(int32_t period);

    // The dummy sample: no data, C-2 rate 8363, volume 255.
    static const MusicSample *dummySample();

    SystemI *mSystem = nullptr;
    // The thread that reads the sound and the host's music calls meet here.
    CriticalSection mLock;
    ZAVI_CODEC_WAVEFORMAT mWaveFormat = {};
    char mSongName[256] = {};
    PoolArray<MusicPattern> mPattern;
    PoolArray<uint8_t> mRowVisited;
    uint8_t mOrderList[kMusicMaxOrders] = {};
    int32_t mNumChannels = 0;
    PoolArray<MusicChannel> mChannel;
    int32_t mNumVoices = 0;
    PoolArray<MusicVoice> mVoice;
    PoolArray<MusicSample> mSample;
    MusicPlayback mPlayback;
    // The unit the read pulls the song's audio from; null: the Target Unit.
    DSPI *mRenderHead = nullptr;

    uint32_t mTickSamplesLeft = 0;
    uint32_t mSamplesPerTick = 0;
    uint32_t mPCMPosition = 0;
    int32_t mDefaultSpeed = 6;
    int32_t mDefaultBPM = 125;
    uint8_t mDefaultPan[kMusicMaxChannels] = {};
    uint8_t mDefaultVolume[kMusicMaxChannels] = {};
    uint8_t mDefaultGlobalVolume = 64;
    int32_t mNumOrders = 0;
    int32_t mNumPatterns = 0;
    int32_t mNumSamples = 0;
    int32_t mRestartOrder = 0;
    float mMusicSpeed = 1.0f;
    float mPanSeparation = 1.0f;
    int32_t mGlobalVolume = 64;
    uint8_t mGlobalVolumeSlide = 0;
    uint16_t mFlags = 0;
    bool mPlaying = false;
    bool mFinished = false;
    bool mLooping = false;
    // An order seek runs the song up to the order, so that the PCM position stays exact (S3M
    // opened with an exact length).
    bool mOrderSeekRuns = false;
    int32_t mTick = 0;
    int32_t mSpeed = 6;
    int32_t mBPM = 125;
    int32_t mRow = 0;
    int32_t mOrder = 0;
    int32_t mPatternDelay = 0;
    int32_t mNextRow = 0;
    int32_t mNextOrder = 0;
    bool mJumped = false;        // a position jump in the row being played
    bool mSpeedZeroEnds = false; // XM: a speed of 0 ends the song
    uint32_t mRandom[4] = {};

private:
    void updateSamplesPerTick();
    ZAVI_RESULT measureLength(uint32_t *length);
    // Runs ticks with their channel updates until the PCM position reaches position (or the song
    // stops); ZAVI_ERR_BAD_SEEK_POSITION past what the position counter holds.
    ZAVI_RESULT fastForward(uint32_t position);
    // Stops the channels whose notes newer ones replaced, which fade out only while they mix.
    ZAVI_RESULT stopFadedNotes();
    // While the song renders: the replaced notes' channels mix frames frames more of their fades;
    // at a tick's start those whose fades are over, silent since, stop, so that the mix no longer
    // runs them.
    void countFades(uint32_t frames);
    ZAVI_RESULT stopSilentFades();

    // For each channel of the playback, the frames it has mixed since a newer note replaced its
    // note, or kNotFading.
    PoolArray<uint32_t> mFadedFrames;
    static constexpr uint32_t kNotFading = 0xFFFFFFFF;
    // What each channel of the playback was last given since its note started, so that a tick
    // that leaves a level as it was does not ask the channel again; NaN for nothing yet.
    struct SlotLevels
    {
        float volume;
        float pan;
        float hz;
    };
    PoolArray<SlotLevels> mSlotLevels;
    // Whether value differs from the last one given (bit for bit), which it then becomes.
    static bool levelChanged(float &last, float value);
    void forgetLevels(uint32_t slot);

    MusicVoice mDummyVoice = {};
};

// ---- The codec glue ----

// The codec object of every tracker format: the framework's Codec and the song it plays.
class CodecMusic : public Codec
{
public:
    static CodecMusic *of(ZAVI_CODEC_STATE *state) { return static_cast<CodecMusic *>(Codec::fromState(state)); }

    // The description every tracker codec starts from: name, sound type, open and priority are
    // the format's.
    static CodecDescriptionEx description(const char *name, uint32_t type, ZAVI_CODEC_OPEN_CALLBACK open);
    // The start of every tracker format's open: the codec takes the format's sound type and logs
    // the attempt in className's name; ZAVI_ERR_FORMAT for a file that cannot seek, which no
    // loader reads.
    static ZAVI_RESULT beginOpen(ZAVI_CODEC_STATE *state, uint32_t type, const char *className, const char *format,
                                 CodecMusic **codec);
    // Reads the whole file into memory (the loaders read it through a ModuleReader).
    ZAVI_RESULT readWholeFile(PoolArray<uint8_t> *bytes);
    // Takes a built song; the codec releases it at close.
    void adopt(MusicSong *song) { mSong = song; }

    static ZAVI_RESULT ZAVI_CALL closeCallback(ZAVI_CODEC_STATE *state);
    static ZAVI_RESULT ZAVI_CALL readCallback(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames,
                                              unsigned int *read);
    static ZAVI_RESULT ZAVI_CALL getLengthCallback(ZAVI_CODEC_STATE *state, unsigned int *length, ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL setPositionCallback(ZAVI_CODEC_STATE *state, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL getPositionCallback(ZAVI_CODEC_STATE *state, unsigned int *position,
                                                     ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL getMusicNumChannels(ZAVI_CODEC_STATE *state, int *count);
    static ZAVI_RESULT ZAVI_CALL setMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float volume);
    static ZAVI_RESULT ZAVI_CALL getMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float *volume);
    static ZAVI_RESULT ZAVI_CALL setMusicSpeed(ZAVI_CODEC_STATE *state, float speed);
    static ZAVI_RESULT ZAVI_CALL getMusicSpeed(ZAVI_CODEC_STATE *state, float *speed);
    static ZAVI_RESULT ZAVI_CALL updateMusic(ZAVI_CODEC_STATE *state);

    MusicSong *mSong; // zero-filled with the object
};

// The open of every tracker format once its signature matched: reads the whole file, loads it
// into a new Song (whose load(reader, codec) is the format's loader) and finishes the open.
template <class Song> ZAVI_RESULT openSong(CodecMusic *codec, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *info)
{
    PoolArray<uint8_t> bytes;
    ZAVI_CHECK(codec->readWholeFile(&bytes));
    PoolPtr<Song> song(ZAVI_NEW(Song));
    if (!song)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    song->joinSystem(codec->mSystem);
    ModuleReader reader(bytes.data(), bytes.size());
    ZAVI_CHECK(song->load(reader, codec));
    ZAVI_CHECK(song->finishOpen(codec, mode, info, Song::kTargetUnitName));
    codec->adopt(song.release());
    return ZAVI_OK;
}

} // namespace ZAVI

#endif
