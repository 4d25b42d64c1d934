// The MIDI sequencer: track events as they fall due, meta events and their tags, the channels'
// controllers, and the timing that turns ticks into steps of output samples.
#include "music/zavi_codec_midi.h"

#include "zavi_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// Seven bits a byte, so four bytes hold numbers up to 0x0FFFFFFF.
constexpr int32_t kNumberBytes = 4;

// The kinds below 0xF0 carry the channel in their low four bits and are compared after masking;
// SysEx, its escape and meta are compared as whole bytes.
enum MidiStatus : uint8_t
{
    kNoteOff = 0x80,
    kNoteOn = 0x90,
    kKeyPressure = 0xA0,
    kControlChange = 0xB0,
    kProgramChange = 0xC0,
    kChannelPressure = 0xD0,
    kPitchBend = 0xE0,
    kSysEx = 0xF0,
    kSysExEscape = 0xF7,
    kMeta = 0xFF,
};

enum MidiMeta : uint8_t
{
    kMetaSequenceNumber = 0x00,
    kMetaText = 0x01,
    // kTextTags needs an entry for each type from kMetaText to this one, since the type less 1 is
    // its index.
    kMetaLastText = 0x09,
    kMetaChannelPrefix = 0x20,
    kMetaPort = 0x21,
    kMetaEndOfTrack = 0x2F,
    kMetaTempo = 0x51,
    kMetaSMPTEOffset = 0x54,
    kMetaTimeSignature = 0x58,
    kMetaKeySignature = 0x59,
    kMetaProprietary = 0x7F,
};

// For the RPN and data entry pairs the coarse controller replaces the whole value with b * 256 and
// the fine one ORs in the low byte, so the coarse one has to come first.
enum MidiController : uint8_t
{
    kBankSelect = 0,
    kModulation = 1,
    kDataEntry = 6,
    kVolume = 7,
    kPan = 10,
    kExpression = 11,
    kBankSelectFine = 32,
    kDataEntryFine = 38,
    kSustain = 64,
    kRPNFine = 100,
    kRPN = 101,
};

// All bits set, so a fine RPN byte ORed in leaves it at -1 and data entry stays ignored until the
// coarse controller selects a number.
constexpr int32_t kRPNNone = -1;
constexpr int32_t kRPNBendRange = 0;
// The high byte counts semitones and the low byte 256ths of one: 512 is a range of 2 semitones
// either way.
constexpr int32_t kDefaultBendRange = 512;

// The tag names of the text events 0x01 to 0x09; 0x03 is named by its track.
const char *const kTextTags[] = {"Text",   "Copyright", nullptr,      "Instrument", "Lyric",
                                 "Marker", "Cue Point", "Patch Name", "Port Name"};
} // namespace

// ---- Tracks ----

ZAVI_RESULT MidiTrack::readByte(uint8_t *byte)
{
    // Reading at the end marks the track as ended, which is what stops the loop in processTrack;
    // the caller's byte is left as it was.
    if (position >= length())
    {
        ended = true;
        return ZAVI_ERR_FILE_EOF;
    }
    *byte = data[position++];
    return ZAVI_OK;
}

// Builds the number from the high end, seven bits at a time, until a byte without the top bit:
// 0x81 0x48 gives 1 * 128 + 72 = 200.
ZAVI_RESULT MidiTrack::readNumber(uint32_t *value)
{
    *value = 0;
    for (int32_t i = 0; i < kNumberBytes; i++)
    {
        uint8_t byte = 0;
        ZAVI_CHECK(readByte(&byte));
        *value = (*value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
        {
            return ZAVI_OK;
        }
    }
    // A fourth byte that still asks for more leaves no known place for the next event, so the
    // track is given up.
    ended = true;
    return ZAVI_ERR_FILE_EOF;
}

// Puts back only the reading state. The data, the index and the port stay as they are.
void MidiTrack::rewind()
{
    position = 0;
    eventTime = 0.0;
    ended = false;
    deltaPending = false;
    runningStatus = 0;
}

// ---- Timing ----

void MidiPlayer::updateTempo()
{
    const double rate = double(mWaveFormat.frequency ? mWaveFormat.frequency : 48000);
    // The speed scales the divisor, so double speed halves the length of a tick.
    const double divisor = double(mDivision) * double(mMusicSpeed);
    // Written as a negation so that a NaN speed lands here as well as zero and negative ones.
    if (!(divisor > 0.0))
    {
        // Speed 0 holds the song: steps of the minimum length that move neither ticks nor time.
        mSamplesPerStep = std::max(mMinimumStep, 1u);
        mTicksPerStep = 0.0;
        mMsPerStep = 0.0f;
        return;
    }
    // The tempo is in microseconds per quarter note. With 500000, 480 ticks a quarter and speed 1,
    // a tick lasts about 1.0417 ms, which is 50 samples at 48000 Hz.
    const double msPerTick = double(mTempo) / divisor * 0.001;
    const double samplesPerTick = rate * msPerTick * 0.001;
    // Capped first, because converting a double beyond the range of uint32_t is undefined.
    const double rounded = std::min(samplesPerTick + 0.5, 4294967295.0);
    // A step is one tick, or longer where the minimum asks for it: 50 samples a tick with a
    // minimum of 512 gives steps of 512.
    mSamplesPerStep = std::max({uint32_t(rounded), mMinimumStep, 1u});
    // Derived from the whole number of samples actually used, so rounding does not make the song
    // drift. A step of 512 samples at 50 a tick moves 10.24 ticks, or about 10.67 ms.
    mTicksPerStep = double(mSamplesPerStep) / samplesPerTick;
    mMsPerStep = float(mTicksPerStep * msPerTick);
}

// The type has to lie within 0x01 to 0x09, which processMeta checks, as it indexes the name table
// unchecked. A plain text event adds a second tag with its time, so that the two can be paired.
void MidiPlayer::addTextTag(const MidiTrack &track, uint8_t type, const uint8_t *bytes, uint32_t length)
{
    char trackName[32];
    const char *name = kTextTags[type - kMetaText];
    if (!name)
    {
        std::snprintf(trackName, sizeof(trackName), "Track %u Name", track.index);
        name = trackName;
    }
    mCodec->addMetaData(ZAVI_TAGTYPE_MIDI, name, bytes, length, ZAVI_TAGDATATYPE_STRING, false);
    if (type == kMetaText)
    {
        // Limited before the conversion, since a time past the int32_t range could not be
        // converted.
        const int32_t ms = int32_t(std::min(mTime, 2147483647.0));
        mCodec->addMetaData(ZAVI_TAGTYPE_MIDI, "Text (Time Ms)", &ms, sizeof(ms), ZAVI_TAGDATATYPE_INT, false);
    }
}

// Runs with the 0xFF byte already read. The position moves past the whole body before the type is
// looked at, so ignored, short or unknown events cannot put the track out of step.
void MidiPlayer::processMeta(MidiTrack &track, bool scan)
{
    uint8_t type = 0;
    uint32_t length = 0;
    if (track.readByte(&type) != ZAVI_OK || track.readNumber(&length) != ZAVI_OK)
    {
        return;
    }
    // Only the bytes the track holds belong to the event; a shorter track ends with it.
    const uint32_t available = std::min(length, track.length() - track.position);
    const uint8_t *bytes = track.data.data() + track.position;
    track.position += available;
    if (available < length)
    {
        track.ended = true;
    }

    if (type >= kMetaText && type <= kMetaLastText)
    {
        // Tags are gathered by the scan alone; playing the song again must not add them twice.
        if (scan)
        {
            addTextTag(track, type, bytes, available);
        }
        return;
    }
    switch (type)
    {
    case kMetaSequenceNumber:
        // An empty event takes the number from the track's own index, and a body longer than the
        // field changes nothing.
        if (available == 0)
        {
            std::memcpy(mSequenceNumber, &track.index, sizeof(mSequenceNumber));
        }
        else if (available <= sizeof(mSequenceNumber))
        {
            std::memcpy(mSequenceNumber, bytes, available);
        }
        break;
    case kMetaPort:
        if (available)
        {
            track.port = bytes[0];
        }
        break;
    case kMetaEndOfTrack: track.ended = true; break;
    case kMetaTempo:
        if (available >= 3)
        {
            // Three bytes, highest first: 07 A1 20 is 500000, or 120 quarter notes a minute.
            const uint32_t tempo = (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2];
            // A tempo of 0 would make every tick last nothing: it is ignored.
            if (tempo)
            {
                mTempo = tempo;
                // The tempo belongs to the player, not the track, so the new step values hold for
                // all tracks at once.
                updateTempo();
            }
        }
        break;
    // A body shorter than the field overwrites its first bytes only; a longer one is cut to fit.
    case kMetaSMPTEOffset: std::memcpy(mSMPTEOffset, bytes, std::min<uint32_t>(available, sizeof(mSMPTEOffset))); break;
    case kMetaTimeSignature:
        std::memcpy(mTimeSignature, bytes, std::min<uint32_t>(available, sizeof(mTimeSignature)));
        break;
    case kMetaKeySignature:
        std::memcpy(mKeySignature, bytes, std::min<uint32_t>(available, sizeof(mKeySignature)));
        break;
    case kMetaProprietary:
        if (scan)
        {
            mCodec->addMetaData(ZAVI_TAGTYPE_MIDI, "Proprietory Data", bytes, available, ZAVI_TAGDATATYPE_STRING,
                                false);
        }
        break;
    default: break; // the channel prefix and everything else is skipped
    }
}

// Handles the events due up to mTickPosition. Event times are absolute ticks, kept as a running
// sum of deltas. With the position at 500 and the last event at 480, a delta of 96 gives 576: the
// event is marked pending and the track waits until the position gets there.
void MidiPlayer::processTrack(MidiTrack &track, bool scan, bool playDrums)
{
    if (!track.length() || track.ended || track.eventTime > mTickPosition)
    {
        return;
    }
    do
    {
        // A pending event has had its delta read and added already; reading again would take its
        // status byte for a delta.
        if (!track.deltaPending)
        {
            uint32_t delta = 0;
            if (track.readNumber(&delta) != ZAVI_OK)
            {
                return;
            }
            track.eventTime += delta;
        }
        if (track.eventTime > mTickPosition)
        {
            track.deltaPending = true;
            return;
        }
        track.deltaPending = false;
        uint8_t status = 0;
        if (track.readByte(&status) != ZAVI_OK)
        {
            return;
        }
        if (status < kSysEx)
        {
            // A byte below 0x80 is data under running status: after 90 3C 64, a following 40 64 is
            // another note-on, and 0x40 is already its key.
            const bool hasFirst = status < 0x80;
            const uint8_t first = status;
            if (hasFirst)
            {
                status = track.runningStatus;
            }
            MidiChannel &channel = mChannels[status & 15];
            // The event handlers fetch their remaining bytes through the channel, so it must point
            // at the track now being read; several tracks may feed one channel.
            channel.track = &track;
            processEvent(channel, status, hasFirst, first, scan, playDrums);
        }
        else if (status == kSysEx || status == kSysExEscape)
        {
            uint32_t length = 0;
            if (track.readNumber(&length) == ZAVI_OK)
            {
                // Limited to what is left, so the position never passes the end and the
                // subtraction in later length checks cannot wrap.
                track.position += std::min(length, track.length() - track.position);
            }
        }
        else if (status == kMeta)
        {
            processMeta(track, scan);
        }
        // Kept for SysEx and meta events too. Their status is 0xF0 or above, which processEvent
        // turns away, so stray data bytes after them start no channel event.
        track.runningStatus = status;
    } while (!track.ended && track.eventTime <= mTickPosition);
}

void MidiPlayer::processEvent(MidiChannel &channel, uint8_t status, bool hasFirst, uint8_t first, bool scan,
                              bool playDrums)
{
    // Channel numbers count from 1, hence the + 1. The bank is set again at each event because a
    // control change may have altered it since.
    if (channel.number == kMidiDrumChannel + 1)
    {
        channel.bank = kDLSDrumBank;
    }
    MidiTrack &track = *channel.track;
    const uint8_t kind = status & 0xF0;
    // Also catches the running status of 0 that a rewound track starts with, when data comes
    // before any status.
    if (kind < kNoteOff || kind >= kSysEx)
    {
        return;
    }
    uint8_t a = first;
    if (!hasFirst && track.readByte(&a) != ZAVI_OK)
    {
        return;
    }
    if (kind == kNoteOn || kind == kNoteOff)
    {
        // The velocity byte is read by the note handling.
        if (kind == kNoteOff)
        {
            noteOff(channel, a, scan);
        }
        else
        {
            noteOn(channel, a, scan, playDrums);
        }
        return;
    }
    if (kind == kProgramChange)
    {
        channel.program = a;
        // A drum kit that the bank lacks falls back to kit 0, so the drums still sound.
        if (channel.number == kMidiDrumChannel + 1 && !mBank->tables->find(channel.bank, channel.program))
        {
            channel.program = 0;
        }
        return;
    }
    if (kind == kChannelPressure)
    {
        channel.pressure = a;
        return;
    }
    uint8_t b = 0;
    if (track.readByte(&b) != ZAVI_OK)
    {
        return;
    }
    if (kind == kKeyPressure)
    {
        channel.aftertouchKey = a;
        channel.aftertouchPressure = b;
        return;
    }
    if (kind == kPitchBend)
    {
        // Fourteen bits centred on zero: 00 40 gives 0, 7F 7F gives 127 + 63 * 128 = 8191, and 00
        // 00 gives -8192.
        channel.pitchBend = int32_t(a & 0x7F) + (int32_t(b & 0x7F) - 64) * 128;
        return;
    }

    controlChange(channel, a, b);
}

// Stores values on the channel only. Sounding voices pick them up at their next update, which
// reads the channel afresh.
void MidiPlayer::controlChange(MidiChannel &channel, uint8_t control, uint8_t b)
{
    // A bank that the DLS bank does not hold for the program falls back to the melodic one.
    auto bankCheck = [&] {
        if (channel.bank && !mBank->tables->find(channel.bank, channel.program))
        {
            channel.bank = 0;
        }
    };
    switch (control)
    {
    case kBankSelect:
        if (channel.number != kMidiDrumChannel + 1)
        {
            channel.bank = uint32_t(b) * 256;
        }
        bankCheck();
        break;
    case kModulation: channel.modulation = b; break;
    case kDataEntry:
        if (channel.rpn == kRPNBendRange)
        {
            channel.bendRange = int32_t(b) * 256;
        }
        break;
    case kVolume: channel.volume = b; break;
    case kPan: channel.pan = b; break;
    case kExpression: channel.expression = b; break;
    case kBankSelectFine:
        channel.bank |= b;
        bankCheck();
        break;
    case kDataEntryFine:
        if (channel.rpn == kRPNBendRange)
        {
            channel.bendRange |= b;
        }
        break;
    case kSustain: channel.sustain = b != 0; break;
    case kRPNFine: channel.rpn |= b; break;
    // Clears the -1 of no selection. 0 then 0 selects the bend range; 127 then 127 gives 32639,
    // which matches nothing, so later data entry is ignored.
    case kRPN: channel.rpn = int32_t(b) * 256; break;
    default: break;
    }
}

// ---- Steps, rewinds and resets ----

void MidiPlayer::tick(bool playDrums)
{
    // Events come before the voices, so a note starting in this step is also updated in it. A
    // tempo change met here already counts for the advance at the end of the tick.
    for (uint32_t i = 0; i < mTrackCount; i++)
    {
        processTrack(mTracks[i], false, playDrums);
    }
    for (MidiChannel &channel : mChannels)
    {
        MusicVoiceLink *link = channel.voices.next;
        while (link != &channel.voices)
        {
            MidiVoice &voice = *static_cast<MidiVoice *>(link);
            link = link->next; // the update may free the voice
            if (!voice.instrument)
            {
                continue;
            }
            updateVolume(voice);
            // updateVolume may have stopped the voice and moved it to the free list, so nothing
            // more may be done with it.
            if (!voice.instrument)
            {
                continue;
            }
            voice.volumeEnvelope.time += mMsPerStep;
            updatePitch(voice);
            voice.pitchEnvelope.time += mMsPerStep;
            updatePan(voice);
            // Moved on last, so that the tremolo and vibrato of one step share the same phase.
            voice.lfoTime += mMsPerStep;
        }
    }
    mTickPosition += mTicksPerStep;
    mSamplePosition += mSamplesPerStep;
}

// Returns tracks, voices, channels and clock to the start of the song. The partial form keeps each
// channel's music volume and track pointer.
void MidiPlayer::reset(bool full)
{
    for (uint32_t i = 0; i < mTrackCount; i++)
    {
        mTracks[i].rewind();
    }
    mFreeVoices.makeEmpty();
    for (MidiVoice &voice : mVoices)
    {
        if (mPlayback.ready())
        {
            ZAVI_TRACE(mPlayback.stop(voice.slot));
        }
        voice.instrument = nullptr;
        voice.released = false;
        voice.key = -1;
        // The links are simply dropped rather than unlinked: each list head is emptied in this
        // function, so no list keeps a stale voice.
        voice.makeEmpty();
        voice.insertFirstOf(&mFreeVoices);
    }
    for (int32_t c = 0; c < kMidiChannels; c++)
    {
        MidiChannel &channel = mChannels[c];
        channel.number = uint8_t(c + 1);
        channel.bank = 0;
        channel.program = 0;
        channel.rpn = kRPNNone;
        channel.modulation = 0;
        channel.volume = 100;
        channel.pan = 64;
        channel.expression = 127;
        channel.bendRange = kDefaultBendRange;
        // A song starts from its own values, not the last ones of the scan or of the playing.
        channel.pitchBend = 0;
        channel.sustain = false;
        channel.voices.makeEmpty();
        if (full)
        {
            channel.musicVolume = 1.0f;
            channel.track = nullptr;
        }
    }
    mTempo = kMidiDefaultTempo;
    mTickPosition = 0.0;
    mSamplePosition = 0;
    mStepSamplesLeft = 0;
    mTime = 0.0;
    mMusicSpeed = 1.0f;
    // Comes after the tempo and speed are set, since the step values are worked out from them.
    updateTempo();
}

} // namespace ZAVI
