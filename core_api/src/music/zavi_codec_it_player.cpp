// The IT player: orders and rows, the cells of each channel (notes through the keyboard tables,
// new-note actions and duplicate checks, the volume column, effects A to Z), then once a tick
// every voice's envelopes, fade-out and auto-vibrato and its volume, pan and frequency.
#include "music/zavi_codec_it.h"

#include "dsp/zavi_dspi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// unpackRow() leaves file bytes 254 and 255 as they are, so these two values match the cell as
// well as the file. Lower bytes go up by one, which lets 0 in a cell mean no note.
constexpr uint8_t kNoteCut = 254;
constexpr uint8_t kNoteOffCell = 255;
constexpr uint8_t kLastNote = kITNotes; // cell notes are 1-based
// A channel whose default pan is this or more is off: rowStart() refuses to trigger notes on it
// and updateVoices() passes it by.
constexpr uint8_t kDisabledPan = 128;

enum ITFlag : uint16_t
{
    kInstruments = 0x4,
    kLinearSlides = 0x8,
    // When set, vibrato skips a row's first tick and swings twice as far.
    kOldEffects = 0x10,
    kSeparatePortaMemory = 0x20, // set: G keeps a memory of its own; clear: it shares E and F's
    kWideFilter = 0x1000,
};

// Effect commands, A = 1 .. Z = 26.
enum ITCommand : uint8_t
{
    kSpeed = 1,
    kJump,
    kBreak,
    kVolumeSlide,
    kPortaDown,
    kPortaUp,
    kTonePorta,
    kVibrato,
    kTremor,
    kArpeggio,
    kVibratoSlide,
    kPortaSlide,
    kChannelVolume,
    kChannelVolumeSlide,
    kSampleOffset,
    kPanSlide,
    kRetrigger,
    kTremolo,
    kSpecial,
    kTempo,
    kFineVibrato,
    kGlobalVolume,
    kGlobalVolumeSlide,
    kSetPan,
    kPanbrello,
};

// Volume column ranges, by the file's byte.
enum ITColumn : uint8_t
{
    // Each slide range holds ten amounts, 0 to 9, found by taking the range's first byte away: 70
    // is a fine slide up by 70 - 65 = 5. Bytes 125 to 127 and those above 212 match no range and
    // do nothing.
    kColumnFineUp = 65,
    kColumnFineDown = 75,
    kColumnSlideUp = 85,
    kColumnSlideDown = 95,
    kColumnPitchDown = 105,
    kColumnPitchUp = 115,
    kColumnPitchUpLast = 124,
    kColumnPan = 128,
    kColumnPanLast = 192,
    kColumnPorta = 193,
    kColumnVibrato = 203,
    kColumnLast = 212,
};

// The two kinds have the numbers of the commands that set them, kVibrato and kFineVibrato.
// vibratoStep() tests for the fine one alone, so a channel still at zero takes the normal path.
constexpr uint8_t kVibratoNormal = 8;
constexpr uint8_t kVibratoFine = 21;
// A fading voice loses its instrument's fadeout from this each tick and is stopped at 0: a fadeout
// of 32 takes 1024 / 32 = 32 ticks.
constexpr int32_t kFullFadeout = 1024;
// The auto-vibrato's depth grows to this ceiling by vibratoRate * 16 a tick: a rate of 64 adds
// 1024, so full depth is reached after 64 ticks.
constexpr int32_t kMaxSweep = 65536;
// The two scales differ by 2^16, which is a full envelope (64, 2^6) times a full fade-out level
// (1024, 2^10). A note with neither at work is therefore equally loud with and without
// instruments.
constexpr float kSampleVolumeScale = 1.0f / 8589934592.0f;          // 2^-33
constexpr float kInstrumentVolumeScale = 1.0f / 562949953421312.0f; // 2^-49
// Maps a pan of 0 to -1 and 63 to +1 once updateVoice() has taken 1 away.
constexpr float kPanScale = 2.0f / 63.0f;
// A channel pan of 100 is the file's surround: played at the very centre, where the pan scale
// puts 31.5.
constexpr int32_t kSurroundPan = 100;
constexpr float kCentrePan = 31.5f;
constexpr int32_t kLinearCentre = 3840; // C-5 at 8363 Hz
// The resonant filter: cutoff = base x 2^((envelope + 256) x cutoff byte x scale + offset).
constexpr uint8_t kFilterOn = 0x80;
// All bits set means the filter is on but fully open, so filtered() leaves it out unless the pitch
// envelope drives the filter.
constexpr uint8_t kNoFilter = 0xFF;
constexpr float kFilterBase = 110.0f;
constexpr float kFilterExponentOffset = 0.25f;
constexpr float kFilterLowest = 120.0f;
constexpr float kFilterHighest = 20000.0f;
constexpr int kLowpassCutoff = 0;
constexpr int kLowpassResonance = 1;
// Twelve semitones of 64 period units each, the step notePeriod() uses for linear slides.
constexpr float kLinearOctave = 768.0f;

// The value must already be known to lie at or above first; a lower one would wrap to a large
// amount.
uint8_t column(uint8_t value, uint8_t first) { return uint8_t(value - first); }
// The memory rule of the volume column's slides: 0 repeats the last amount.
uint8_t columnAmount(uint8_t &memory, uint8_t v)
{
    MusicSong::keepUnlessZero(memory, v);
    return v ? v : memory;
}

// One tick of an envelope walk: its point index, tick and 16.16 value, as the player steps the
// volume, pan and pitch envelopes. value(i) is point i's value as the envelope uses it. True when
// the interpolated value moved (the common tail); holds and the last point are not.
template <class Value>
bool walkEnvelope(MusicEnvelopeState &state, const ITEnvelope &envelope, bool released, Value value)
{
    // state.point is the point being walked towards, not the one last passed. With a count of 0
    // the whole search is skipped and the result comes from the stored value.
    const uint32_t count = envelope.count;
    if (state.point < count)
    {
        // Reaching the target point's tick starts a new segment. Between points the value just
        // moves on by delta.
        if (state.tick == envelope.tick[state.point])
        {
            // Each pass moves one point on or jumps back once; loops that feed each other end as a
            // hold when the points run out.
            bool settled = false;
            for (uint32_t pass = 0; pass <= 2 * count + 2; pass++)
            {
                const uint32_t i = state.point;
                // Sustain is tested before the loop, so a held key stays in the sustain section
                // even when the loop ends earlier. Once the key is released this test fails and
                // the walk goes on to the loop or the last point.
                if ((envelope.flags & kITEnvelopeSustain) && i >= envelope.sustainEnd && !released)
                {
                    if (envelope.sustainBegin == envelope.sustainEnd)
                    {
                        // The tick is left where it is, so the next call matches the same point
                        // again and tests for the release anew. That is what holds the envelope
                        // here.
                        state.current = value(i);
                        return false;
                    }
                    state.point = envelope.sustainBegin;
                    // One less than the begin point's tick, so the end point keeps a tick of its
                    // own: a section from tick 0 to tick 10 takes 11 ticks a round. For a begin
                    // tick of 0 the unsigned value wraps, and the increment at the end brings it
                    // back to 0.
                    state.tick = uint32_t(envelope.tick[state.point]) - 1;
                    continue;
                }
                if ((envelope.flags & kITEnvelopeLoop) && i >= envelope.loopEnd)
                {
                    // A loop without length holds its begin point's value. The tick does not
                    // advance, so later calls end here too.
                    if (envelope.loopEnd <= envelope.loopBegin)
                    {
                        state.current = value(envelope.loopBegin);
                        return false;
                    }
                    // The same jump as for the sustain section, with the same extra tick for the
                    // end point.
                    state.point = envelope.loopBegin;
                    state.tick = uint32_t(envelope.tick[state.point]) - 1;
                    continue;
                }
                if (i + 1 >= count)
                {
                    state.current = value(i);
                    // stepInstrument() reads this flag: it stops walking the envelope, and for the
                    // volume envelope it starts the fade-out. The flag stays set until
                    // restartEnvelopes() clears it.
                    state.stopped = 1;
                    return false;
                }
                const int64_t span = int64_t(envelope.tick[i + 1]) - int64_t(envelope.tick[i]);
                // Worked out in 64 bits as 16.16. From 64 to 32 over 16 ticks the rise is -32 *
                // 65536, and delta is -131072, or -2 a tick. Two points on the same tick have a
                // span of 0 and get a delta of 0 instead of a division by zero.
                const int64_t rise = (int64_t(value(i + 1)) - int64_t(value(i))) * 65536;
                state.delta = int32_t(span ? rise / span : 0);
                // Each segment starts from its point's exact value, so what the division above
                // dropped does not add up from one segment to the next.
                state.value = int32_t(uint32_t(int64_t(value(i)) * 65536));
                state.point = i + 1;
                // When the next point has this same tick the segment has no length, and another
                // pass steps over it within the same call.
                if (state.tick != envelope.tick[state.point])
                {
                    settled = true;
                    break;
                }
            }
            if (!settled)
            {
                state.current = value(std::min(state.point, count - 1));
                return false;
            }
        }
        else
        {
            // Added as unsigned so that an overflow wraps instead of being undefined.
            state.value = int32_t(uint32_t(state.value) + uint32_t(state.delta));
        }
    }
    // The upper half is read as a signed 16-bit number, which keeps negative values negative and
    // rounds down: 0xFFFE0000 gives -2, and minus one half, 0xFFFF8000, gives -1.
    state.current = int32_t(int16_t(uint32_t(state.value) >> 16));
    state.tick++;
    return true;
}
} // namespace

// ---- Set-up ----

void SongIT::resetFormat()
{
    // Clears the effect memories and running volumes of every channel, so nothing of an earlier
    // playback carries into the next.
    std::fill(mITChannel, mITChannel + kITChannels, ITChannel{});
    std::fill(std::begin(mRowBuffer), std::end(mRowBuffer), MusicCell{});
    // mITVoice runs parallel to mVoice and is indexed by the voice's index, so the two must have
    // the same size. It is allocated again just when they differ.
    if (mITVoice.size() != mVoice.size() && mITVoice.allocate(mVoice.size()) != ZAVI_OK)
    {
        // Without the records every voice reads as the dummy voice: the song is silent.
        mITVoice.reset();
    }
    std::fill(mITVoice.begin(), mITVoice.end(), ITVoice{});
    mDummyIT = {};
    // An empty byte range: unpackRow() yields blank rows until seekRow() points the cursor at a
    // pattern.
    mCursor = mCursorEnd = 0;
    mFinePatternDelay = 0;
}

bool SongIT::instrumentMode() const { return mFlags & kInstruments; }

// The record is handed out by reference even for the dummy voice, so callers write to it without a
// test. Such writes all land in the one shared mDummyIT and remain there until resetFormat() or
// another write.
ITVoice &SongIT::it(const MusicVoice *voice) const
{
    return isDummy(voice) || voice->index >= mITVoice.size() ? mDummyIT : mITVoice.data()[voice->index];
}

// Gives null for a number past the last instrument, which callers have to allow for: the number
// can come straight from a pattern cell.
const ITInstrument *SongIT::instrumentOf(uint32_t index) const
{
    return index < uint32_t(mNumInstruments) ? &mInstruments[index] : nullptr;
}

// mSampleInfo runs parallel to mSample, so the sample's place in its array is the index of its
// extra data. A pointer from outside the array, null or the dummy sample, gets an empty record.
const ITSampleInfo &SongIT::sampleInfoOf(const MusicSample *sample) const
{
    static const ITSampleInfo none = {};
    if (mSample.size() && sample >= mSample.begin() && sample < mSample.end())
    {
        return mSampleInfo[uint32_t(sample - mSample.begin())];
    }
    return none;
}

int32_t SongIT::notePeriod(int32_t note, const MusicSample *sample) const
{
    // A null sample counts as one at the default rate. The floor of 1 keeps a rate of 0 out of the
    // logarithm and the division.
    const uint32_t rate = std::max(sample ? sample->c2Rate : kMusicDefaultC2Rate, 1u);
    if (mFlags & kLinearSlides)
    {
        // Linear periods fall by 64 a semitone. The first factor is 1 / 8363 and the second is 768
        // / ln 2, which turns a natural logarithm into 768 units an octave. Note 60 at 8363 Hz
        // gives (120 - 60) * 64 = 3840; at twice that rate it gives about 3072, one octave higher.
        const float octaves = std::log(float(rate) * 0.00011957432f);
        return (120 - note) * 64 - int32_t(octaves * 1107.99f);
    }
    // The table's period is scaled by the default rate over the sample's: twice the rate halves
    // the period. The product is taken in 64 bits so that it cannot overflow before the division.
    return int32_t(uint64_t(musicPeriodB(note)) * kMusicDefaultC2Rate / rate);
}

// ---- Rows ----

void SongIT::unpackRow()
{
    // A packed row lists just the channels that have something in it, so the others must be
    // blanked first or they would repeat the row before.
    std::fill(std::begin(mRowBuffer), std::end(mRowBuffer), MusicCell{});
    const uint8_t *bytes = mPackedBytes.data();
    // Reads past the pattern's end give 0, which is also the end-of-row mark, so cut-off data ends
    // the row without reading outside the range.
    auto next = [&]() -> uint8_t { return mCursor < mCursorEnd ? bytes[mCursor++] : 0; };
    while (mCursor < mCursorEnd)
    {
        const uint8_t c = next();
        if (c == 0)
        {
            return;
        }
        // Channels count from 1 and the top bit is a flag: both 0x01 and 0x81 come out as channel
        // 0.
        const uint32_t channel = uint32_t(c - 1) & 63;
        ITUnpackMemory &memory = mUnpack[channel];
        if (c & 0x80)
        {
            // Without the flag the channel's last mask is used again, so mask and memory must last
            // from row to row.
            memory.mask = next();
        }
        const uint8_t mask = memory.mask;
        // The low four bits of the mask each read a new value into the channel's memory. The high
        // four bits repeat the remembered value and read nothing, so the reads must follow the
        // file's order: note, instrument, volume, command.
        if (mask & 0x01)
        {
            memory.note = next();
        }
        if (mask & 0x02)
        {
            memory.instrument = next();
        }
        if (mask & 0x04)
        {
            memory.volume = next();
        }
        if (mask & 0x08)
        {
            memory.command = next();
            memory.parameter = next();
        }
        MusicCell &cell = mRowBuffer[channel];
        // 0x11 joins the new-value bit 0x01 with its repeat bit 0x10. The memory has been updated
        // by now, so both cases copy from it; the three tests below work alike.
        if (mask & 0x11)
        {
            cell.note = memory.note <= 253 ? uint8_t(memory.note + 1) : memory.note;
        }
        if (mask & 0x22)
        {
            cell.instrument = memory.instrument;
        }
        if (mask & 0x44)
        {
            // Stored one higher so that 0 can mean no volume column. A byte of 255 wraps to 0 and
            // so counts as none.
            cell.volume = uint8_t(memory.volume + 1);
        }
        if (mask & 0x88)
        {
            cell.effect = memory.command;
            cell.parameter = memory.parameter;
        }
    }
}

// Rows have no fixed packed length, so one can be found just by unpacking those before it. Doing
// so also brings each channel's unpack memory up to date, which later rows may repeat from. The
// cursor is left at the wanted row, and the caller unpacks it.
void SongIT::seekRow(int32_t row)
{
    // From the pattern's start, stepping over the rows before the one wanted.
    const uint32_t pattern = mOrderList[mOrder];
    // A pattern number with no packed data keeps this empty range, and its rows unpack as blank.
    mCursor = mCursorEnd = 0;
    if (pattern < mPacked.size())
    {
        mCursor = mPacked[pattern].offset;
        mCursorEnd = mCursor + mPacked[pattern].length;
    }
    for (int32_t i = 0; i < row; i++)
    {
        unpackRow();
    }
}

// One tick of the song. Tick 0 first settles the order and row chosen by the last row, then plays
// it; the other ticks go on with the same row buffer. Song time moves on by one tick on the paths
// that return ZAVI_OK here, also when the song has just stopped.
ZAVI_RESULT SongIT::update(bool apply)
{
    if (mTick == 0)
    {
        if (mFinished || !mPlayable)
        {
            // A song whose orders name no pattern ends at its first tick.
            ZAVI_CHECK(stop());
            mPCMPosition += mSamplesPerTick;
            return ZAVI_OK;
        }
        const bool ordered = mNextOrder >= 0;
        if (ordered)
        {
            mOrder = mNextOrder;
            // Stepping over markers can run out of orders and stop the song, hence the test of
            // mPlaying before any pattern is read.
            skipOrderMarkers();
            if (!mPlaying)
            {
                mPCMPosition += mSamplesPerTick;
                return ZAVI_OK;
            }
        }
        // Rows that follow one another need no seek, because the cursor already stands at the next
        // one. A new order needs one even if the row number happens to fit, since the pattern
        // differs.
        if ((mNextRow >= 0 && mNextRow != mRow + 1) || ordered)
        {
            seekRow(std::max(mNextRow, 0));
        }
        if (mNextRow >= 0)
        {
            mRow = mNextRow;
            unpackRow();
        }
        // -1 stands for nothing chosen. Both must be cleared after use and before updateRow(),
        // where jumps, breaks and loops may set them; otherwise the old choice would pass for a
        // new one.
        mNextOrder = mNextRow = -1;
        mJumped = false;
        updateRow(apply);
        // No effect picked a row, so the next in line is taken, and after the pattern's last row
        // the next order. Past the last order the song goes on at its restart order.
        if (mNextRow == -1)
        {
            mNextRow = mRow + 1;
            if (mNextRow >= currentRows())
            {
                mNextOrder = mOrder + 1 >= mNumOrders ? mRestartOrder : mOrder + 1;
                mNextRow = 0;
            }
        }
    }
    else
    {
        updateRow(apply);
    }
    mTick++;
    // The delays lengthen the row rather than replay it: at speed 6 a pattern delay of 2 sets
    // mPatternDelay to 12 and the row lasts 18 ticks, with tick 0 coming once. Both delays are
    // cleared at the end, so they cover one row.
    if (mTick >= mSpeed + mPatternDelay + mFinePatternDelay)
    {
        mTick = mPatternDelay = mFinePatternDelay = 0;
    }
    mPCMPosition += mSamplesPerTick;
    return ZAVI_OK;
}

// Runs each channel's cell for this tick in a fixed order: the note, the volume column, key-off or
// cut, then the effect. With apply false the song's state still moves on but updateVoices() is
// left out.
void SongIT::updateRow(bool apply)
{
    if (!currentPattern())
    {
        return;
    }
    if (mTick == 0 && rowVisited())
    {
        // The flag is acted on by update() at the next tick 0, which stops the song there.
        mFinished = true;
        return;
    }
    for (int32_t c = 0; c < kITChannels; c++)
    {
        const MusicCell &cell = mRowBuffer[c];
        MusicChannel &channel = mChannel[uint32_t(c)];
        ITChannel &state = mITChannel[c];
        MusicVoice *voice = voiceOf(&channel);
        // The special effect's parameter is looked up here ahead of effect(), because a note delay
        // decides whether the cell is handled at all. A parameter of 0 means the remembered one,
        // which effect() has not yet changed for this row.
        const uint8_t special = cell.effect == kSpecial && cell.parameter == 0 ? state.sMemory : cell.parameter;
        const bool delayed = cell.effect == kSpecial && (special >> 4) == kSpecialNoteDelay;
        const int32_t delay = special & 15;
        // A delay of 3 skips ticks 0 to 2 and starts the cell on tick 3; a delay of 0 acts as 1.
        // If the row has no more ticks than the delay, the cell is never played.
        if (delayed && (mTick < delay || (mTick == 0 && delay == 0)))
        {
            continue;
        }
        const bool cellTick = mTick == (delayed ? std::max(delay, 1) : 0);
        if (cellTick)
        {
            // voice is passed by reference and may come back as another voice, so the rest of the
            // loop works on the new note.
            rowStart(c, voice);
        }
        for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
        {
            // Vibrato, arpeggio and auto-vibrato add to periodDelta, so it starts each tick at 0.
            // Background voices are cleared too, because auto-vibrato goes on for them.
            static_cast<MusicVoice *>(link)->periodDelta = 0;
        }
        voice->noteControl |= kNoteFrequency | kNoteVolume;
        if (cell.volume)
        {
            volumeColumn(c, voice, uint8_t(cell.volume - 1), cellTick);
        }
        if (instrumentMode() && cell.note == kNoteOffCell)
        {
            releaseKey(voice);
        }
        else if (cell.note == kNoteCut)
        {
            voice->noteControl |= kNoteStop;
        }
        effect(c, voice);
    }
    if (apply)
    {
        updateVoices();
    }
}

void SongIT::releaseKey(MusicVoice *voice)
{
    // A released note fades where no volume envelope holds it, or where its envelope loops.
    ITVoice &v = it(voice);
    // Lets walkEnvelope() leave the sustain section. The instrument looked up next is the voice's
    // own, since a background voice may play another one than the channel now has.
    voice->keyReleased = 1;
    const ITInstrument *instrument = instrumentOf(v.instrument);
    if (!(v.volumeEnvelopeOn & kITEnvelopeOn) || (instrument && (instrument->volume.flags & kITEnvelopeLoop)))
    {
        v.fading = true;
    }
}

void SongIT::rowStart(int32_t c, MusicVoice *&voice)
{
    const MusicCell &cell = mRowBuffer[c];
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    // When a tremolo ends, the offset it last reached becomes part of the volume. tremoloStep()
    // keeps volume plus offset within 0 to 64, so the sum needs no clamp. A tremor's offset is
    // simply dropped by the line after.
    if (channel.lastEffect == kTremolo && cell.effect != kTremolo)
    {
        state.volume += state.volumeOffset;
    }
    state.volumeOffset = 0;
    channel.lastEffect = cell.effect;
    it(voice).panbrelloDelta = 0;
    voice->noteControl = 0;

    bool trigger = false;
    if (cell.note >= 1 && cell.note <= kLastNote)
    {
        channel.note = uint8_t(cell.note - 1);
        trigger = true;
    }
    if (cell.instrument)
    {
        channel.instrument = uint8_t(cell.instrument - 1);
        // An instrument number without a note starts the channel's last note if no voice is
        // sounding. Otherwise it just resets the volume below.
        trigger = trigger || isDummy(voice);
    }
    if ((instrumentMode() && channel.instrument >= mNumInstruments) || mDefaultPan[c] >= kDisabledPan)
    {
        trigger = false;
    }
    // With no volume column this wraps to 255, so cell.volume is tested first wherever the value
    // is used.
    const uint8_t columnValue = uint8_t(cell.volume - 1); // the file's byte, when there is one
    const bool columnPorta = cell.volume && columnValue >= kColumnPorta && columnValue < kColumnVibrato;
    // A portamento needs a sounding voice to slide. Without one the note is struck in the usual
    // way.
    const bool portamento = (cell.effect == kTonePorta || cell.effect == kPortaSlide || columnPorta) && !isDummy(voice);
    if (trigger)
    {
        newNote(c, voice, portamento);
    }
    // Placed after newNote() so that the default volume is the new sample's. In a portamento the
    // voice keeps its old sample and that one's volume is used. A note without an instrument
    // number leaves the volume alone, and a volume column, run later, overrides it.
    if (voice->sample && voice->sample != dummySample() && cell.instrument)
    {
        state.volume = voice->sample->defaultVolume;
    }
}

// The instrument's duplicate check: the channel's other notes that match the new one, by note,
// sample or instrument, are cut, released or faded.
void SongIT::actOnDuplicates(MusicChannel &channel, const ITInstrument &instrument, uint8_t sample)
{
    // Called before takeNoteVoice(), so the note that is still in the foreground is checked along
    // with the background ones.
    for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
    {
        MusicVoice *other = static_cast<MusicVoice *>(link);
        const ITVoice &v = it(other);
        // Notes are compared as written in the pattern, before the keyboard table changes them;
        // samples are compared after it.
        const bool same = (instrument.duplicateType == 1 && v.note == channel.note) ||
                          (instrument.duplicateType == 2 && v.sample == sample) ||
                          (instrument.duplicateType == 3 && v.instrument == channel.instrument);
        if (!same)
        {
            continue;
        }
        if (instrument.duplicateAction == 0)
        {
            // A mark rather than a stop: it is acted on in updateVoice(). If the new note takes
            // over this very voice, strikeNote() overwrites noteControl and the mark is gone.
            other->noteControl |= kNoteStop;
        }
        else if (instrument.duplicateAction == 1)
        {
            releaseKey(other);
        }
        else if (instrument.duplicateAction == 2)
        {
            it(other).fading = true;
        }
    }
}

// The voice a new note plays on: the channel's first, or, when the old note's new-note action
// lets it go on in the background, a voice of its own (the dummy voice when none is free).
void SongIT::takeNoteVoice(int32_t c, MusicVoice *&voice, const ITInstrument *instrument)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    if (channel.voices.empty())
    {
        voice = voiceOf(&channel);
        if (MusicVoice *made = allocVoice(&channel))
        {
            voice = made;
            voice->noteControl = 0;
            // Voice records are used again for later notes, so a newly taken voice starts from a
            // blank one.
            it(voice) = ITVoice{};
        }
    }
    else if (instrument && it(voice).newNoteAction != kITNoteCut)
    {
        ITVoice &old = it(voice);
        // The old note's own action is what counts, not the new instrument's. Once in the
        // background it no longer follows the channel's volume, and most channel effects leave it
        // alone.
        old.background = true;
        if (old.newNoteAction == kITNoteOff)
        {
            releaseKey(voice);
        }
        else if (old.newNoteAction == kITNoteFade)
        {
            old.fading = true;
        }
        // With the channel at volume 0 the old note cannot be heard, so it is stopped instead of
        // holding a voice.
        if (state.volume == 0)
        {
            voice->noteControl |= kNoteStop;
        }
        if (MusicVoice *made = allocVoice(&channel))
        {
            voice = made;
            voice->noteControl = 0;
            it(voice) = ITVoice{};
            voice->volume = state.volume;
        }
        else
        {
            // The old note goes on and the new one is lost: what follows is written to the dummy
            // voice.
            voice = dummyVoice();
        }
    }
    ITVoice &v = it(voice);
    if (instrument)
    {
        v.background = false;
        v.newNoteAction = instrument->newNoteAction;
        // A copy of the flags for this note, which voiceControl() can switch on or off without
        // touching the instrument.
        v.volumeEnvelopeOn = instrument->volume.flags;
    }
    v.sample = state.sample;
    v.instrument = channel.instrument;
    v.note = channel.note;
    // A sample number out of range gives the dummy sample, and updateVoice() then drops the
    // trigger.
    voice->sample = state.sample < mNumSamples ? &mSample[state.sample] : dummySample();
}

// A struck note starts its effects' positions over and takes its pan and volume scale from the
// channel, the instrument and the sample.
void SongIT::strikeNote(int32_t c, MusicVoice *voice, const ITInstrument *instrument)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    ITVoice &v = it(voice);
    channel.vibratoPosition = channel.tremoloPosition = 0;
    state.panbrelloPosition = 0;
    channel.tremorCounter = 0;
    state.retriggerCounter = 0;
    // Needs channel.period, which newNote() works out just before this call.
    voice->period = channel.period;
    voice->pan = channel.pan;
    v.direction = 1;
    const ITSampleInfo &info = sampleInfoOf(voice->sample);
    // A set top bit means the instrument has no pan of its own. Otherwise 0 to 63 is spread over 0
    // to 64.
    if (instrument && !(instrument->defaultPan & 0x80))
    {
        voice->pan = instrument->defaultPan * 64 / 63;
    }
    // Here the top bit has the opposite sense: set means the pan is used. It comes second, so the
    // sample's pan wins over the instrument's.
    if (info.pan & 0x80)
    {
        voice->pan = info.pan & 0x7F;
    }
    if (instrument)
    {
        // Notes away from the centre move to the side: 12 semitones above it with a separation of
        // 8 add 12 * 8 / 8 = 12 to the pan.
        voice->pan += (int32_t(channel.note) - instrument->pitchPanCentre) * instrument->pitchPanSeparation / 8;
        // The shift divides by 128, so an instrument volume of 128 leaves the sample's volume as
        // it is.
        v.volumeScale = (info.globalVolume * instrument->globalVolume) >> 7;
    }
    else
    {
        v.volumeScale = info.globalVolume;
    }
    // Assigned, not added, so a stop left from an old note on the same voice does not cut the new
    // one.
    voice->noteControl = kNoteTrigger | kNotePan;
}

// The instrument's envelopes start again, each from its carried position when the envelope
// carries and the note does not cut the old one, and the fade-out and auto-vibrato with them.
void SongIT::restartEnvelopes(MusicVoice *voice, const ITInstrument &instrument)
{
    voice->keyReleased = 0;
    const bool carry = it(voice).newNoteAction != kITNoteCut;
    auto reset = [carry](MusicEnvelopeState &envelope, const ITEnvelope &source, int32_t current) {
        if (!(carry && (source.flags & kITEnvelopeCarry)))
        {
            // The starting values are neutral: full volume for the volume envelope, no offset for
            // pan and pitch. An envelope that is off keeps this value, and voiceVolume() still
            // multiplies by it.
            envelope.current = current;
            envelope.point = envelope.tick = 0;
            envelope.delta = 0;
        }
        envelope.stopped = 0;
    };
    reset(voice->volumeEnvelope, instrument.volume, 64);
    reset(voice->panEnvelope, instrument.pan, 0);
    reset(voice->pitchEnvelope, instrument.pitch, 0);
    it(voice).fading = false;
    voice->fadeoutVolume = kFullFadeout;
    // The sweep starts from 0, so the auto-vibrato fades in with each struck note.
    voice->autoVibratoSweep = voice->autoVibratoPosition = 0;
}

void SongIT::newNote(int32_t c, MusicVoice *&voice, bool portamento)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    const ITInstrument *instrument = instrumentMode() ? instrumentOf(channel.instrument) : nullptr;
    // Counted from 1. A 0 in the keyboard table means the key has no sample: the note is dropped
    // and the old one goes on. Without instruments the channel's number is itself the sample, made
    // 1-based to match.
    const uint32_t number = instrument ? instrument->keySample[channel.note] : channel.instrument + 1u;
    if (number == 0)
    {
        return;
    }
    state.sample = uint8_t(number - 1);
    if (instrument && instrument->duplicateType)
    {
        actOnDuplicates(channel, *instrument, state.sample);
    }
    if (!portamento)
    {
        takeNoteVoice(c, voice, instrument);
    }

    const int32_t translated =
        instrument ? std::min<int32_t>(instrument->keyNote[channel.note], kITNotes - 1) : channel.note;
    state.translatedNote = uint8_t(translated);
    // Follows takeNoteVoice(), so a struck note uses the new sample's rate, while a portamento
    // uses that of the sample still sounding. For a portamento this is also where channel.period
    // becomes the slide's target.
    channel.period = notePeriod(translated, voice->sample);
    if (!portamento)
    {
        strikeNote(c, voice, instrument);
    }
    // A portamento to a new note restarts the envelopes just in songs with kSeparatePortaMemory;
    // without it they run on.
    if (instrument && (!portamento || (mFlags & kSeparatePortaMemory)))
    {
        restartEnvelopes(voice, *instrument);
    }
}

// ---- Effects ----

void SongIT::slideLevel(int32_t &level, uint8_t parameter, int32_t top) const
{
    // The clamp keeps the level within 0 and top however large the slide is.
    level = std::clamp(level + volumeSlideChange(parameter, mTick == 0), 0, top);
}

// Adds one tick of vibrato to periodDelta and moves the wave on. With depth 5 and a wave value of
// 40 the product is 200: the fine kind gives 200 >> 7 = 1, the normal kind 200 >> 6 = 3, made
// even, 2. Old effects double either.
void SongIT::vibratoStep(MusicChannel &channel, MusicVoice *voice)
{
    const ITChannel &state = mITChannel[&channel - mChannel.begin()];
    const int8_t before = channel.vibratoPosition;
    const int32_t w = waveValue(before, state.vibratoWaveform, true);
    const bool old = mFlags & kOldEffects;
    if (state.vibratoKind == kVibratoFine)
    {
        const int32_t d = ((channel.vibratoDepth * w) >> 7) << (old ? 1 : 0);
        voice->periodDelta += before >= 0 ? d : -d;
        advanceVibrato(channel);
    }
    else
    {
        const int32_t d = (((channel.vibratoDepth * w) >> 6) & ~1) << (old ? 1 : 0);
        advanceVibrato(channel);
        // The sign is read after the position has moved on and is the reverse of the fine kind's,
        // so the order of these two lines matters.
        voice->periodDelta += channel.vibratoPosition < 0 ? d : -d;
    }
    voice->noteControl |= kNoteFrequency;
}

void SongIT::tremoloStep(MusicChannel &channel)
{
    ITChannel &state = mITChannel[&channel - mChannel.begin()];
    const int8_t p = channel.tremoloPosition;
    const int32_t o = (channel.tremoloDepth * waveValue(p, state.tremoloWaveform, false)) >> 6;
    if (p < 0)
    {
        // The offset is limited so that volume plus offset never leaves 0 to 64: at volume 50 a
        // swing of 20 is cut to 14. The volume itself is not changed until rowStart() folds the
        // offset in.
        state.volumeOffset = -std::min(o, state.volume);
    }
    else
    {
        state.volumeOffset = state.volume + o > 64 ? 64 - state.volume : o;
    }
    int32_t next = p + channel.tremoloSpeed;
    // The position runs from -32 to 31, with the sign telling the half of the wave: 30 + 5 = 35
    // wraps to -29.
    channel.tremoloPosition = int8_t(next > 31 ? next - 64 : next);
    voiceOf(&channel)->noteControl |= kNoteVolume;
}

void SongIT::panbrelloStep(MusicChannel &channel)
{
    ITChannel &state = mITChannel[&channel - mChannel.begin()];
    const int32_t p = state.panbrelloPosition & 255;
    int32_t w = 0;
    switch (state.panbrelloWaveform)
    {
    // A falling ramp from 64 at position 0, through 0 at 128, down to -64 at 255.
    case 1: w = (128 - p) >> 1; break;
    case 2: w = p < 128 ? 64 : -64; break;
    default: w = musicFineSine(p); break;
    }
    MusicVoice *voice = voiceOf(&channel);
    int32_t o = (state.panbrelloDepth * w) >> 5;
    if (voice->pan + o > 64)
    {
        o = 64 - voice->pan;
    }
    // Kept apart from voice->pan, which stays the point the swing is measured from, so the pan
    // does not drift.
    it(voice).panbrelloDelta = o;
    const int32_t next = p + state.panbrelloSpeed;
    state.panbrelloPosition = next > 255 ? next - 256 : next;
    voice->noteControl |= kNotePan;
}

uint8_t &SongIT::tonePortaMemory(MusicChannel &channel, ITChannel &state) const
{
    return (mFlags & kSeparatePortaMemory) ? state.gMemory : channel.portaMemory;
}

void SongIT::portamento(MusicChannel &channel, MusicVoice *voice, bool skipInBackground)
{
    ITChannel &state = mITChannel[&channel - mChannel.begin()];
    // Set once the target is reached; a cell with a note clears it when it sets a new target.
    if (state.portaDone || (skipInBackground && it(voice).background))
    {
        return;
    }
    // Four period units for each unit of the memory. From 3840 to 3072 at a memory of 16 is 768 /
    // 64 = 12 ticks.
    const int32_t step = int32_t(tonePortaMemory(channel, state)) * 4;
    if (voice->period < channel.portaTarget)
    {
        voice->period += step;
        // Stops exactly at the target, since the last step may go past it.
        if (voice->period >= channel.portaTarget)
        {
            voice->period = channel.portaTarget;
            state.portaDone = true;
        }
    }
    else if (voice->period > channel.portaTarget)
    {
        voice->period -= step;
        if (voice->period <= channel.portaTarget)
        {
            voice->period = channel.portaTarget;
            state.portaDone = true;
        }
    }
    voice->noteControl |= kNoteFrequency;
}

void SongIT::volumeColumn(int32_t c, MusicVoice *voice, uint8_t value, bool cellTick)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    if (value < kColumnPitchDown)
    {
        volumeColumnLevel(state, value, cellTick);
    }
    else if (value < kColumnPitchUp)
    {
        // Runs on every tick the cell is active. The amount, 0 to 9, shares its memory with the
        // portamento effects, and it is stored before the factor of 16 is applied.
        slidePeriod(voice, columnAmount(channel.portaMemory, column(value, kColumnPitchDown)) * 16);
    }
    else if (value <= kColumnPitchUpLast)
    {
        slidePeriod(voice, -columnAmount(channel.portaMemory, column(value, kColumnPitchUp)) * 16);
        // Sliding up lowers the period. At 0 or below there is no pitch left to play, so the note
        // is stopped.
        voice->noteControl |= voice->period <= 0 ? kNoteStop : kNoteFrequency;
    }
    else if (value >= kColumnPan && value <= kColumnPanLast)
    {
        if (cellTick)
        {
            // Sets the channel's pan for notes to come and the voice's for the one sounding.
            channel.pan = voice->pan = value - kColumnPan;
            voice->noteControl |= kNotePan;
        }
    }
    else if (value >= kColumnPorta && value < kColumnVibrato)
    {
        volumeColumnPorta(c, voice, column(value, kColumnPorta));
    }
    else if (value >= kColumnVibrato && value <= kColumnLast)
    {
        volumeColumnVibrato(channel, voice, column(value, kColumnVibrato));
    }
}

// Set-volume and fine slides act once, on the cell's own tick; the plain slides act on all the
// others. The four slides share one memory, and results stay within 0 to 64: from 62 a fine slide
// up by 5 gives 64.
void SongIT::volumeColumnLevel(ITChannel &state, uint8_t value, bool cellTick)
{
    if (value <= 64)
    {
        if (cellTick)
        {
            state.volume = value;
        }
    }
    else if (value < kColumnFineDown)
    {
        if (cellTick)
        {
            state.volume =
                std::min(state.volume + columnAmount(state.volumeColumnMemory, column(value, kColumnFineUp)), 64);
        }
    }
    else if (value < kColumnSlideUp)
    {
        if (cellTick)
        {
            state.volume =
                std::max(state.volume - columnAmount(state.volumeColumnMemory, column(value, kColumnFineDown)), 0);
        }
    }
    else if (value < kColumnSlideDown)
    {
        keepUnlessZero(state.volumeColumnMemory, column(value, kColumnSlideUp));
        if (!cellTick)
        {
            state.volume = std::min(state.volume + state.volumeColumnMemory, 64);
        }
    }
    else
    {
        keepUnlessZero(state.volumeColumnMemory, column(value, kColumnSlideDown));
        if (!cellTick)
        {
            state.volume = std::max(state.volume - state.volumeColumnMemory, 0);
        }
    }
}

void SongIT::volumeColumnPorta(int32_t c, MusicVoice *voice, uint8_t v)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    if (mTick != 0)
    {
        portamento(channel, voice, false);
        return;
    }
    if (v)
    {
        // Scaled up to the unit the tone portamento effect uses, so 9 is stored as 144.
        tonePortaMemory(channel, state) = uint8_t(v * 16);
    }
    // channel.period was set by newNote() if the row has a note; the voice's own period still
    // holds the old pitch.
    channel.portaTarget = channel.period;
    if (mRowBuffer[c].note)
    {
        state.portaDone = false;
    }
}

void SongIT::volumeColumnVibrato(MusicChannel &channel, MusicVoice *voice, uint8_t v)
{
    const bool background = it(voice).background;
    if (mTick != 0)
    {
        if (!background)
        {
            vibratoStep(channel, voice);
        }
        return;
    }
    if (v)
    {
        // The column sets the depth alone; the speed stays whatever an earlier vibrato left.
        channel.vibratoDepth = v;
        mITChannel[&channel - mChannel.begin()].vibratoKind = kVibratoNormal;
    }
    if (!background && !(mFlags & kOldEffects))
    {
        vibratoStep(channel, voice);
    }
}

void SongIT::effect(int32_t c, MusicVoice *voice)
{
    const MusicCell &cell = mRowBuffer[c];
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    // Gathers what the effect methods need for this tick. background is read from the voice as it
    // is now, after rowStart() may have changed it.
    const ITEffectTick tick = {
        cell, channel, state, voice, it(voice).background, mTick == 0, cell.parameter >> 4, cell.parameter & 15};
    switch (cell.effect)
    {
    case kSpeed:
    case kJump:
    case kBreak:
    case kTempo: patternFlowEffect(tick); break;
    case kPortaDown:
    case kPortaUp:
    case kTonePorta:
    case kPortaSlide: portamentoEffect(tick); break;
    case kVibrato:
    case kFineVibrato:
    case kVibratoSlide: vibratoEffect(tick); break;
    case kArpeggio: arpeggioEffect(tick); break;
    case kVolumeSlide:
    case kChannelVolume:
    case kChannelVolumeSlide:
    case kGlobalVolume:
    case kGlobalVolumeSlide: volumeEffect(tick); break;
    case kTremor:
    case kRetrigger:
    case kTremolo: volumeRhythmEffect(tick); break;
    case kPanSlide:
    case kSetPan:
    case kPanbrello: panEffect(tick); break;
    case kSampleOffset: sampleOffsetEffect(tick); break;
    case kSpecial:
        // Stored first and then read back, so a parameter of 0 repeats the last special effect.
        keepUnlessZero(state.sMemory, cell.parameter);
        specialEffect(c, voice, state.sMemory);
        break;
    default: break;
    }
}

void SongIT::patternFlowEffect(const ITEffectTick &tick)
{
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kSpeed:
        // A speed of 0 is ignored and leaves the old speed in place.
        if (tick.first && parameter)
        {
            mSpeed = parameter;
        }
        break;
    case kJump:
        if (tick.first)
        {
            positionJump(parameter, false);
        }
        break;
    case kBreak:
        if (tick.first)
        {
            patternBreakTo(parameter);
        }
        break;
    case kTempo:
        // From 0x20 on the parameter is the tempo itself, set once. With a high digit of 0 the low
        // digit is taken off on each tick, the first included.
        if (parameter >= 0x20)
        {
            if (tick.first)
            {
                setBPM(parameter);
            }
        }
        else if (tick.x == 0)
        {
            setBPM(mBPM - tick.y);
        }
        else if (parameter == 0x11)
        {
            setBPM(mBPM + 1);
        }
        break;
    default: break;
    }
}

void SongIT::patternBreakTo(int32_t row)
{
    mNextRow = row <= currentRows() ? row : 0;
    // A jump in the same row has already picked the order, so the break supplies just the row.
    if (mJumped)
    {
        return;
    }
    mNextOrder = mOrder + 1;
    if (mRestartOrder == 0 && mOrder + 1 < kMusicMaxOrders && mOrderList[mOrder + 1] == kMusicOrderEnd)
    {
        // The song section ends here: back to the order after the previous end.
        mNextOrder = 0;
        // Searches backwards for the end mark before this section. With marks at orders 3 and 7, a
        // break in order 6 returns to order 4. If there is no earlier mark it returns to order 0.
        for (int32_t o = mOrder - 1; o >= 0; o--)
        {
            if (mOrderList[o] == kMusicOrderEnd)
            {
                mNextOrder = o + 1;
                break;
            }
        }
    }
    if (mNextOrder >= mNumOrders)
    {
        mNextOrder = 0;
    }
}

void SongIT::portamentoEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    ITChannel &state = tick.state;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kPortaDown:
    case kPortaUp:
        keepUnlessZero(channel.portaMemory, parameter);
        if (!tick.background)
        {
            pitchSlide(tick, tick.cell.effect == kPortaDown ? 1 : -1);
        }
        break;
    case kTonePorta:
        if (tick.first)
        {
            keepUnlessZero(tonePortaMemory(channel, state), parameter);
            // The target is taken on tick 0 and the sliding is done on the later ticks. portaDone
            // is cleared just for a cell with a note, so a finished slide is not started again by
            // the effect alone.
            channel.portaTarget = channel.period;
            if (tick.cell.note)
            {
                state.portaDone = false;
            }
        }
        else
        {
            portamento(channel, tick.voice, true);
        }
        break;
    case kPortaSlide:
        // The parameter belongs to the volume slide. The portamento runs at the speed it already
        // has in memory.
        keepUnlessZero(channel.volumeSlideMemory, parameter);
        if (tick.first)
        {
            channel.portaTarget = channel.period;
            if (tick.cell.note)
            {
                state.portaDone = false;
            }
            if (!tick.background)
            {
                slideLevel(state.volume, channel.volumeSlideMemory, 64);
            }
        }
        else if (!tick.background)
        {
            portamento(channel, tick.voice, true);
            slideLevel(state.volume, channel.volumeSlideMemory, 64);
        }
        break;
    default: break;
    }
}

void SongIT::pitchSlide(const ITEffectTick &tick, int32_t sign)
{
    MusicVoice *voice = tick.voice;
    if (portaSlide(voice, sign, tick.channel.portaMemory, tick.first) && sign < 0)
    {
        // Just the upward slide can push the period below 1, where no pitch is left and the note
        // has to stop.
        voice->noteControl |= voice->period < 1 ? kNoteStop : kNoteFrequency;
    }
}

void SongIT::vibratoEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    ITChannel &state = tick.state;
    MusicVoice *voice = tick.voice;
    const bool old = mFlags & kOldEffects;
    if (tick.cell.effect == kVibratoSlide)
    {
        // The parameter drives the volume slide; the vibrato goes on with its remembered speed,
        // depth and kind.
        keepUnlessZero(channel.volumeSlideMemory, tick.cell.parameter);
        if (tick.background)
        {
            return;
        }
        if (tick.first)
        {
            slideLevel(state.volume, channel.volumeSlideMemory, 64);
            if (!old)
            {
                vibratoStep(channel, voice);
            }
        }
        else
        {
            vibratoStep(channel, voice);
            slideLevel(state.volume, channel.volumeSlideMemory, 64);
        }
        return;
    }
    if (tick.first)
    {
        keepUnlessZero(channel.vibratoSpeed, tick.x);
        // A low digit of 0 keeps both depth and kind, so a fine vibrato command with no depth
        // continues a normal vibrato as normal.
        if (tick.y)
        {
            channel.vibratoDepth = uint8_t(tick.y);
            state.vibratoKind = tick.cell.effect == kVibrato ? kVibratoNormal : kVibratoFine;
        }
        if (!tick.background && !old)
        {
            vibratoStep(channel, voice);
        }
    }
    else if (!tick.background)
    {
        vibratoStep(channel, voice);
    }
}

void SongIT::arpeggioEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    keepUnlessZero(channel.arpeggioMemory, tick.cell.parameter);
    if (tick.background || !channel.arpeggioMemory)
    {
        return;
    }
    // Ticks 0, 3, 6 play the note itself, ticks 1, 4, 7 add the high digit and ticks 2, 5, 8 the
    // low one. For 0x47 that is 0, 4 and 7 semitones, in linear periods 0, -256 and -448.
    const int32_t phase = mTick % 3;
    const int32_t n = phase == 1 ? channel.arpeggioMemory >> 4 : (phase == 2 ? channel.arpeggioMemory & 15 : 0);
    if (mFlags & kLinearSlides)
    {
        voice->periodDelta -= 64 * n;
    }
    else
    {
        // Table periods are not evenly spaced, so the offset is the difference between the two
        // notes' periods at this sample's rate.
        voice->periodDelta += notePeriod(channel.note + n, voice->sample) - notePeriod(channel.note, voice->sample);
    }
    voice->noteControl |= kNoteFrequency;
}

void SongIT::volumeEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    ITChannel &state = tick.state;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kVolumeSlide:
        keepUnlessZero(channel.volumeSlideMemory, parameter);
        if (!tick.background)
        {
            slideLevel(state.volume, channel.volumeSlideMemory, 64);
            voiceOf(&channel)->noteControl |= kNoteVolume;
        }
        break;
    case kChannelVolume:
        if (tick.first)
        {
            channel.volume = std::min<int32_t>(parameter, 64);
        }
        break;
    case kChannelVolumeSlide:
        keepUnlessZero(state.channelVolumeSlideMemory, parameter);
        if (!tick.background)
        {
            slideLevel(channel.volume, state.channelVolumeSlideMemory, 64);
        }
        break;
    case kGlobalVolume:
        if (tick.first)
        {
            mGlobalVolume = std::min<int32_t>(parameter, 128);
        }
        break;
    case kGlobalVolumeSlide:
        // One memory for the whole song, unlike the channel slides, and no test for the
        // background: the global volume belongs to no voice.
        keepUnlessZero(mGlobalVolumeSlide, parameter);
        slideLevel(mGlobalVolume, mGlobalVolumeSlide, 128);
        break;
    default: break;
    }
}

// Tremor, retrigger and tremolo: the effects that work the volume in a rhythm of ticks.
void SongIT::volumeRhythmEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    ITChannel &state = tick.state;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kTremor:
        if (tick.first && parameter)
        {
            // Each digit counts one tick more than it says: 0x21 sounds for 3 ticks and is silent
            // for 2. The counter runs on across rows and is reset by strikeNote().
            channel.tremorOn = uint8_t(tick.x + 1);
            channel.tremorOff = uint8_t(tick.y + 1);
        }
        if (!tick.background)
        {
            // Silence is an offset that cancels the volume, so the volume itself is still there
            // when the sound returns.
            state.volumeOffset = channel.tremorCounter < channel.tremorOn ? 0 : -state.volume;
            channel.tremorCounter++;
            if (channel.tremorCounter >= channel.tremorOn + channel.tremorOff)
            {
                channel.tremorCounter = 0;
            }
            voiceOf(&channel)->noteControl |= kNoteVolume;
        }
        break;
    case kRetrigger:
        if (tick.first && parameter)
        {
            channel.retriggerVolume = uint8_t(tick.x);
            channel.retriggerInterval = uint8_t(tick.y);
        }
        // A struck note resets the counter to 0, and its first tick just sets it to 1. With an
        // interval of 3 the note then starts again 3, 6 and 9 ticks after it was struck, across
        // rows as well. An interval of 0 is kept away from the remainder below.
        if (state.retriggerCounter == 0)
        {
            state.retriggerCounter = 1;
        }
        else if (!tick.background && channel.retriggerInterval)
        {
            if (state.retriggerCounter % channel.retriggerInterval == 0)
            {
                state.volume = retriggerVolume(state.volume, channel.retriggerVolume, false);
                tick.voice->noteControl |= kNoteVolume | kNotePan | kNoteTrigger;
            }
            state.retriggerCounter++;
        }
        break;
    case kTremolo:
        if (tick.first)
        {
            keepUnlessZero(channel.tremoloSpeed, tick.x);
            keepUnlessZero(channel.tremoloDepth, tick.y);
        }
        if (!tick.background)
        {
            tremoloStep(channel);
        }
        break;
    default: break;
    }
}

void SongIT::panEffect(const ITEffectTick &tick)
{
    MusicChannel &channel = tick.channel;
    ITChannel &state = tick.state;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kPanSlide:
        keepUnlessZero(channel.panSlideMemory, parameter);
        if (!tick.background)
        {
            // The other ticks slide the other way: x moves left.
            const uint8_t memory = channel.panSlideMemory;
            // Exchanges the two digits, so 0x40 is handed on as 0x04 on the ticks after the first.
            const uint8_t swapped = tick.first ? memory : uint8_t((memory << 4) | (memory >> 4));
            slideLevel(channel.pan, swapped, 64);
            if (!tick.first)
            {
                voiceOf(&channel)->noteControl |= kNotePan;
            }
        }
        break;
    case kSetPan:
        if (tick.first)
        {
            // Brings 0 to 255 down to the pan's range: 255 gives 63.
            channel.pan = parameter / 4;
            if (!tick.background)
            {
                tick.voice->pan = parameter / 4;
                tick.voice->noteControl |= kNotePan;
            }
        }
        break;
    case kPanbrello:
        if (tick.first)
        {
            keepUnlessZero(state.panbrelloSpeed, tick.x);
            keepUnlessZero(state.panbrelloDepth, tick.y);
        }
        if (!tick.background)
        {
            panbrelloStep(channel);
        }
        break;
    default: break;
    }
}

void SongIT::sampleOffsetEffect(const ITEffectTick &tick)
{
    MusicVoice *voice = tick.voice;
    if (tick.first && voice->sample && voice->sample != dummySample())
    {
        const uint32_t p = uint32_t(offsetParameter(tick.channel, tick.cell.parameter));
        const uint32_t end = voice->sample->loopStart + voice->sample->loopLength;
        // The high offset set by an earlier special effect counts in steps of 65536 frames:
        // parameter 0x10 with a high offset of 1 gives (16 + 256) * 256 = 69632.
        const uint32_t offset = (p + uint32_t(tick.state.highOffset) * 256) * 256;
        // Held to the last frame before the loop's end, so the start lies inside the sample. An
        // empty sample starts at 0, as end - 1 would wrap.
        voice->startOffset = end ? std::min(offset, end - 1) : 0;
    }
}

void SongIT::specialEffect(int32_t c, MusicVoice *voice, uint8_t parameter)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    ITChannel &state = mITChannel[c];
    ITVoice &v = it(voice);
    const int32_t x = parameter >> 4;
    const int32_t y = parameter & 15;
    const bool first = mTick == 0;
    // Handled before the first-tick test because it acts later in the row. A cut at tick 0 is
    // played as tick 1, and the channel's volume goes to 0 with it.
    if (x == kSpecialNoteCut)
    {
        if (!first && mTick == std::max(y, 1))
        {
            state.volume = 0;
            voice->noteControl |= kNoteStop;
        }
        return;
    }
    if (!first)
    {
        return;
    }
    switch (x)
    {
    case kSpecialVibratoWaveform: state.vibratoWaveform = uint8_t(y & 3); break;
    case kSpecialTremoloWaveform: state.tremoloWaveform = uint8_t(y & 3); break;
    case kSpecialPanbrelloWaveform: state.panbrelloWaveform = uint8_t(y & 3); break;
    case kSpecialFinePatternDelay: mFinePatternDelay = y; break;
    // Given in whole rows and turned into ticks at the present speed; the fine delay above is
    // already in ticks.
    case kSpecialPatternDelay: mPatternDelay = mSpeed * y; break;
    case kSpecialVoiceControl:
        if (instrumentMode())
        {
            voiceControl(channel, voice, y);
        }
        break;
    case kSpecialCoarsePan:
        channel.pan = y * 4;
        if (!v.background)
        {
            voice->pan = y * 4;
            voice->noteControl |= kNotePan;
        }
        break;
    case kSpecialDirection:
        if (!v.background && (y == 0xE || y == 0xF))
        {
            v.direction = y == 0xE ? 1 : -1;
            voice->noteControl |= kNoteFrequency;
        }
        break;
    // Has no effect by itself: it waits for the next sample offset.
    case kSpecialHighOffset: state.highOffset = uint8_t(y); break;
    case kSpecialPatternLoop: patternLoop(channel, y); break;
    default: break;
    }
}

void SongIT::voiceControl(MusicChannel &channel, MusicVoice *voice, int32_t y)
{
    ITVoice &v = it(voice);
    if (y <= 2)
    {
        // Past note cut, off and fade of the voices in the background.
        for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
        {
            MusicVoice *other = static_cast<MusicVoice *>(link);
            if (!it(other).background)
            {
                continue;
            }
            if (y == 0)
            {
                other->noteControl |= kNoteStop;
            }
            else if (y == 1)
            {
                releaseKey(other);
            }
            else
            {
                it(other).fading = true;
            }
        }
    }
    else if (y <= 6)
    {
        // 3 to 6 become the actions 0 to 3. This holds for the sounding note, as takeNoteVoice()
        // sets the instrument's own action again.
        v.newNoteAction = uint8_t(y - 3);
    }
    else if (y == 7)
    {
        // Clears just the on bit; the loop, sustain and carry flags stay for when it is switched
        // on again.
        v.volumeEnvelopeOn &= uint8_t(~kITEnvelopeOn);
    }
    else if (y == 8)
    {
        v.volumeEnvelopeOn |= kITEnvelopeOn;
    }
}

// ---- Voices ----

void SongIT::updateVoices()
{
    for (int32_t c = 0; c < kITChannels; c++)
    {
        if (mDefaultPan[c] >= kDisabledPan)
        {
            continue;
        }
        MusicVoiceLink &head = mChannel[uint32_t(c)].voices;
        for (MusicVoiceLink *link = head.next; link != &head;)
        {
            // A voice can leave the list here.
            MusicVoiceLink *next = link->next;
            updateVoice(c, static_cast<MusicVoice *>(link));
            link = next;
        }
    }
}

void SongIT::stepPitchEnvelope(MusicVoice *voice, const ITInstrument &instrument, int32_t note)
{
    const ITEnvelope &envelope = instrument.pitch;
    const bool filter = envelope.flags & kITEnvelopeFilter;
    const MusicSample *sample = voice->sample;
    // A point counts half semitones; as a period offset it is subtracted from the period.
    auto value = [&](uint32_t i) -> int32_t {
        const int32_t u = envelope.value[std::min<uint32_t>(i, kITEnvelopePoints - 1)];
        if (filter || (mFlags & kLinearSlides))
        {
            // Half a semitone is 32 linear units, matching notePeriod()'s 64 a semitone. Filter
            // envelopes use the same factor, which filterCutoff() divides out again.
            return u * 32;
        }
        const int32_t base = notePeriod(note, sample);
        const int32_t half = u >> 1;
        if ((u & 1) == 0)
        {
            return base - notePeriod(note + half, sample);
        }
        // An odd count lies between two semitones and takes the average of their periods. The
        // shift rounds down, so -3 gives the semitones -2 and -1.
        return base - (notePeriod(note + half + 1, sample) + notePeriod(note + half, sample)) / 2;
    };
    // A filter envelope moves the cutoff and not the pitch, so it does not ask for a new
    // frequency.
    if (walkEnvelope(voice->pitchEnvelope, envelope, voice->keyReleased, value) && !filter)
    {
        voice->noteControl |= kNoteFrequency;
    }
}

void SongIT::autoVibrato(MusicVoice *voice)
{
    const ITSampleInfo &info = sampleInfoOf(voice->sample);
    const int32_t p = voice->autoVibratoPosition & 255;
    int32_t w = 0;
    switch (info.vibratoWaveform)
    {
    case 0:
    case 3: w = musicFineSine(p); break;
    // A falling ramp that starts in the middle: 0 at position 0, -64 at 127, then a jump to 64 at
    // 128 and down again.
    case 1: w = (128 - ((p + 128) % 256)) >> 1; break;
    case 2: w = p >= 128 ? -64 : 64; break;
    default: break;
    }
    // Rounded up: minus the shift of the negated product.
    const int64_t product = int64_t(info.vibratoDepth) * voice->autoVibratoSweep * w;
    voice->periodDelta += int32_t(-((-product) >> 22));
    // Raised after use, so a new note's first tick has no vibrato.
    voice->autoVibratoSweep = std::min(voice->autoVibratoSweep + info.vibratoRate * 16, kMaxSweep);
    const int32_t next = p + info.vibratoSpeed;
    voice->autoVibratoPosition = next > 255 ? next - 256 : next;
    voice->noteControl |= kNoteFrequency;
    // A period of 0 has no frequency, so the update is withdrawn.
    if (voice->period + voice->periodDelta == 0)
    {
        voice->noteControl &= uint8_t(~kNoteFrequency);
    }
}

// Multiplies every volume in force: envelope, fade-out, note, sample and instrument, channel,
// global and mix. The offset from tremolo or tremor is added to the note's volume first. The scale
// constants bring the product back to a fraction.
float SongIT::voiceVolume(int32_t c, const MusicVoice *voice, int32_t offset) const
{
    const MusicChannel &channel = mChannel[uint32_t(c)];
    const ITVoice &v = it(voice);
    const float level = float(voice->volume + offset);
    float volume = 0.0f;
    if (instrumentMode())
    {
        volume = (float(voice->volumeEnvelope.current) * level) * (float(voice->fadeoutVolume) * float(v.volumeScale)) *
                 ((float(mGlobalVolume) * float(channel.volume)) * (float(mMixVolume) * kInstrumentVolumeScale));
    }
    else
    {
        volume = ((float(channel.volume) * float(v.volumeScale)) * level) *
                 ((float(mMixVolume) * kSampleVolumeScale) * float(mGlobalVolume));
    }
    return volume * channel.musicVolume;
}

int32_t SongIT::voiceFrequency(const MusicVoice *voice, bool *valid) const
{
    int32_t q = voice->period + voice->periodDelta;
    const ITVoice &v = it(voice);
    const ITInstrument *instrument = instrumentMode() ? instrumentOf(v.instrument) : nullptr;
    if (instrument && (instrument->pitch.flags & kITEnvelopeOn) && !(instrument->pitch.flags & kITEnvelopeFilter))
    {
        // A smaller period is a higher pitch, so a positive envelope value raises the note.
        q -= voice->pitchEnvelope.current;
    }
    *valid = true;
    int32_t f = 0;
    if (mFlags & kLinearSlides)
    {
        // A period of 3072 lies 768 below the centre, one octave, and plays at twice the default
        // rate.
        const float exponent = float(double(float(kLinearCentre - q)) / double(kLinearOctave));
        f = int32_t(float(kMusicDefaultC2Rate) * std::pow(2.0f, exponent));
    }
    else if (q != 0)
    {
        f = int32_t(kMusicAmigaClock) / q;
    }
    else
    {
        // Period 0 has no frequency: the old one stays.
        *valid = false;
    }
    // A negative frequency is how a voice is told to play backwards.
    return v.direction < 0 ? -f : f;
}

void SongIT::updateVoice(int32_t c, MusicVoice *voice)
{
    ITVoice &v = it(voice);
    if (!voice->sample || voice->sample == dummySample())
    {
        // There is nothing to start without a real sample. The other marks stay, so a stop still
        // takes effect.
        voice->noteControl &= uint8_t(~kNoteTrigger);
    }
    if (const ITInstrument *instrument = instrumentMode() ? instrumentOf(v.instrument) : nullptr)
    {
        // Run before volume, pan and frequency are worked out, since it moves the envelopes and
        // the fade-out they read and may mark the voice to stop.
        stepInstrument(c, voice, *instrument);
    }
    autoVibrato(voice);
    int32_t offset = 0;
    // The foreground voice follows its channel's volume. A background voice keeps the last one it
    // had and takes no tremolo or tremor.
    if (!v.background)
    {
        offset = mITChannel[c].volumeOffset;
        voice->volume = mITChannel[c].volume;
    }
    float pan = (voice->pan == kSurroundPan ? kCentrePan : float(voice->pan)) + float(v.panbrelloDelta);
    if (instrumentMode())
    {
        pan += float(voice->panEnvelope.current);
    }
    bool valid = false;
    const int32_t hz = voiceFrequency(voice, &valid);
    if (!valid)
    {
        voice->noteControl &= uint8_t(~kNoteFrequency);
    }
    // Read before applyNoteControl(), and used again after it to set where a backward note starts.
    const bool trigger = voice->noteControl & kNoteTrigger;
    const bool filter = filtered(voice);
    applyNoteControl(voice, voice->sample, voiceVolume(c, voice, offset), pan * kPanScale - 1.0f, float(hz), false,
                     filter, trigger ? slotGroup(c, voice) : nullptr);
    if (voice->slot >= 0)
    {
        if (trigger && v.direction < 0 && voice->sample->frames)
        {
            // A note that plays backwards starts at the sample's end.
            ZAVI_TRACE(mPlayback.channel(voice->slot)->setPosition(voice->sample->frames - 1, ZAVI_TIMEUNIT_PCM));
        }
        if (filter)
        {
            if (DSPI *lowpass = mPlayback.lowpass(voice->slot))
            {
                // Not null here: filtered() has already found this instrument.
                const ITInstrument *instrument = instrumentOf(v.instrument);
                ZAVI_TRACE(lowpass->setParameterFloat(kLowpassCutoff, filterCutoff(voice)));
                ZAVI_TRACE(lowpass->setParameterFloat(kLowpassResonance, float(instrument->filterResonance & 0x7F)));
            }
        }
    }
    // The marks hold for one tick. They are cleared after being applied so that the next tick
    // collects its own.
    voice->noteControl = 0;
    freeIfFinished(voice);
}

void SongIT::stepInstrument(int32_t c, MusicVoice *voice, const ITInstrument &instrument)
{
    ITVoice &v = it(voice);
    if (v.volumeEnvelopeOn & kITEnvelopeOn)
    {
        if (!voice->volumeEnvelope.stopped)
        {
            auto value = [&](uint32_t i) -> int32_t { return instrument.volume.value[i]; };
            if (walkEnvelope(voice->volumeEnvelope, instrument.volume, voice->keyReleased, value))
            {
                voice->noteControl |= kNoteVolume;
            }
        }
        else
        {
            // The envelope ended on an earlier tick. From here the note fades out, and if the
            // envelope ended at 0 it is stopped at once.
            v.fading = true;
            if (voice->volumeEnvelope.current == 0)
            {
                voice->noteControl |= kNoteStop;
            }
        }
    }
    if ((instrument.pan.flags & kITEnvelopeOn) && !voice->panEnvelope.stopped)
    {
        auto value = [&](uint32_t i) -> int32_t { return instrument.pan.value[i]; };
        if (walkEnvelope(voice->panEnvelope, instrument.pan, voice->keyReleased, value))
        {
            voice->noteControl |= kNotePan;
        }
    }
    if ((instrument.pitch.flags & kITEnvelopeOn) && !voice->pitchEnvelope.stopped)
    {
        stepPitchEnvelope(voice, instrument, mChannel[uint32_t(c)].note);
    }
    if (v.fading)
    {
        // Clamped at 0, so the test below meets the end exactly even if the last step is larger
        // than what is left.
        voice->fadeoutVolume = std::max(voice->fadeoutVolume - int32_t(instrument.fadeout), 0);
        voice->noteControl |= voice->fadeoutVolume == 0 ? kNoteStop : kNoteVolume;
    }
}

bool SongIT::filtered(const MusicVoice *voice) const
{
    const ITInstrument *instrument = instrumentMode() ? instrumentOf(it(voice).instrument) : nullptr;
    return instrument && (instrument->filterCutoff & kFilterOn) &&
           ((instrument->pitch.flags & kITEnvelopeFilter) || instrument->filterCutoff != kNoFilter);
}

float SongIT::filterCutoff(const MusicVoice *voice) const
{
    const ITInstrument &instrument = *instrumentOf(it(voice).instrument);
    const bool envelope =
        (instrument.pitch.flags & (kITEnvelopeOn | kITEnvelopeFilter)) == (kITEnvelopeOn | kITEnvelopeFilter);
    // The envelope's value (32 period units a point unit) scales the cutoff byte: 256 is its top.
    const int32_t e = envelope ? voice->pitchEnvelope.current / 4 : 256;
    // With the envelope at its top and a cutoff byte of 127 the product is 65024: about 5.1 kHz at
    // the normal scale and 10.7 kHz at the wide one.
    const float scale = (mFlags & kWideFilter) ? 1.0f / 10240.0f : 1.0f / 12288.0f;
    float cutoff = kFilterBase *
                   std::pow(2.0f, float((e + 256) * (instrument.filterCutoff & 0x7F)) * scale + kFilterExponentOffset);
    cutoff = std::clamp(cutoff, kFilterLowest, kFilterHighest);
    const float rate = float(mWaveFormat.frequency);
    // The cutoff may not pass half the output rate, the highest frequency the mix can hold.
    return 2.0f * cutoff > rate ? rate * 0.5f : cutoff;
}

void SongIT::freeIfFinished(MusicVoice *voice)
{
    if (voicePlaying(voice))
    {
        return;
    }
    // The voice is stopped while it still belongs to its channel, then taken off the list, and
    // marked free last. Unlinking here is why updateVoices() fetches the next link beforehand.
    stopVoice(voice);
    voice->unlink();
    voice->noteControl = 0;
    voice->inUse = 0;
}

} // namespace ZAVI
