// MIDI notes: finding a note's instrument, region and wave, taking or stealing a voice, turning
// the DLS connection blocks into the voice's envelopes and LFO, and the per-step update of each
// voice's volume, pitch and pan.
#include "music/zavi_codec_midi.h"

#include "zavi_debug.h"
#include "zavi_numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ZAVI
{
namespace
{
constexpr float kSilentDB = -96.0f;
// About -60 dB. A releasing voice below this is freed before its envelope runs out.
constexpr float kSilentAmplitude = 1.0f / 1024.0f;
// Applied after the articulation is read, so even a note without a release time fades over 50 ms.
constexpr float kMinReleaseMs = 50.0f;
// Times the key over 128, this is 100 cents a key.
constexpr int32_t kKeyToPitch = 12800; // cents per 128 keys
constexpr int32_t kNoTimeCents = int32_t(0x80000000);
constexpr int32_t kSustainScaleQuirk = 0x08000000; // a sustain of this scale means silence
// Scales hold cents times 65536; dividing by this gives octaves.
constexpr double kCentsScale = 1200.0 * 65536.0;
constexpr int32_t kTimeTableSize = 128;
constexpr int32_t kGainTableSize = 193;

enum ArtSource : uint16_t
{
    kSourceNone = 0x0000,
    kSourceLFO = 0x0001,
    kSourceVelocity = 0x0002,
    kSourceKey = 0x0003,
    kSourceEG1 = 0x0004,
    kSourceEG2 = 0x0005,
    kSourcePitchWheel = 0x0006,
    kSourceModulation = 0x0081,
    kSourceVolume = 0x0087,
    kSourcePan = 0x008A,
    kSourceExpression = 0x008B,
};

enum ArtDestination : uint16_t
{
    kDestAttenuation = 0x0001,
    kDestPitch = 0x0003,
    kDestLFOFrequency = 0x0104,
    kDestLFODelay = 0x0105,
    kDestEG1Attack = 0x0206,
    kDestEG1Decay = 0x0207,
    kDestEG1Release = 0x0209,
    kDestEG1Sustain = 0x020A,
    kDestEG2Attack = 0x030A,
    kDestEG2Decay = 0x030B,
    kDestEG2Release = 0x030D,
    kDestEG2Sustain = 0x030E,
};
// Blocks with this transform count as present but add nothing to a sum.
constexpr uint16_t kTransformConcave = 1;

bool isController(uint16_t s)
{
    return s == kSourceModulation || s == kSourceVolume || s == kSourcePan || s == kSourceExpression;
}
// The source filters of the destinations, as the articulation table gives them.
bool passesLFO(uint16_t s)
{
    // Written by exclusion, so a source that is not listed passes along with the LFO.
    return !(s == kSourceNone || s == kSourceVelocity || s == kSourceKey || s == kSourceEG1 || s == kSourceEG2 ||
             s == kSourcePitchWheel || isController(s));
}
// Velocity, key and controller sources pass here, which is why the callers using this filter also
// ask for the source factor.
bool passesPlain(uint16_t s) { return !(s == kSourceLFO || s == kSourceEG1 || s == kSourceEG2); }
bool passesEG2(uint16_t s)
{
    return !(s == kSourceNone || s == kSourceLFO || s == kSourceVelocity || s == kSourceKey || s == kSourceEG1 ||
             s == kSourcePitchWheel || isController(s));
}
// Turns away sources 1 to 6 and the controllers, leaving blocks without a source and unlisted
// ones.
bool passesNone(uint16_t s) { return !((s >= kSourceLFO && s <= kSourcePitchWheel) || isController(s)); }

// value i = 1000 x 2^(15.5 i / 128 - 10) ms, to three decimals.
const std::array<float, kTimeTableSize> kTimeTable = [] {
    std::array<float, kTimeTableSize> table{};
    for (int32_t i = 0; i < kTimeTableSize; i++)
    {
        // Runs from 0.977 ms at entry 0 to about 41.6 seconds at entry 127.
        table[size_t(i)] = float(std::round(1000.0 * std::exp2(15.5 * i / 128.0 - 10.0) * 1000.0) / 1000.0);
    }
    return table;
}();

// value i = 10^((i - 192) / 40), the gain of (i - 192) / 2 dB, to four decimals.
const std::array<float, kGainTableSize> kGainTable = [] {
    std::array<float, kGainTableSize> table{};
    for (int32_t i = 0; i < kGainTableSize; i++)
    {
        // Entry 192 is 1 and entry 180, or -6 dB, is 0.5012. Entry 0 rounds to exactly 0, so -96
        // dB is full silence.
        table[size_t(i)] = float(std::round(std::pow(10.0, (i - 192) / 40.0) * 10000.0) / 10000.0);
    }
    return table;
}();

// The gain of an attenuation in the bank's units, 1/65536 of a tenth of a decibel.
double attenuationGain(double attenuation) { return std::pow(10.0, attenuation / (655360.0 * 20.0)); }

// The lookup spans 15 octaves of time over a table of 15.5.
float timeCentsToMs(int32_t s)
{
    if (s == kNoTimeCents)
    {
        return 0.0f;
    }
    // A scale of 0 gives 10 * 128 / 15 = 85.33, so entry 85, about 1225 ms. The clamp keeps
    // extreme scales inside the table.
    const double index = (double(s) / kCentsScale + 10.0) * 128.0 / 15.0;
    return kTimeTable[size_t(std::clamp(index, 0.0, double(kTimeTableSize - 1)))];
}

// Levels outside -96..0 dB take the table's ends.
float gainOfDB(float level)
{
    // Half-decibel steps below full level, with the fraction dropped: -6 dB is 12 steps and lands
    // on entry 180.
    const float steps = std::clamp(-2.0f * level, 0.0f, float(kGainTableSize - 1));
    return kGainTable[size_t(kGainTableSize - 1 - int32_t(steps))];
}

float absolutePitchToHz(int32_t s) { return float(440.0 * std::exp2(double(s) / kCentsScale - 5.75)); }

// Note names for the log: C0 for key 0, C5 for key 60.
void noteName(uint8_t key, char out[8])
{
    static const char *const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::snprintf(out, 8, "%s%d", kNames[key % 12], key / 12);
}

// One segment's level at a time within it.
float segmentLevel(const MidiSegment &segment, float time)
{
    // A time equal to the duration still counts as inside and yields the end level. A held decay
    // relies on this, as advance parks it at exactly that time.
    if (segment.duration > 0.0f && time <= segment.duration)
    {
        return segment.from + (segment.to - segment.from) * time / segment.duration;
    }
    return segment.from;
}

// Enters the release where its ramp meets the current level.
void startRelease(MidiEnvelope &envelope, bool decibels)
{
    MidiSegment *segments = envelope.segments;
    // The step time added since the last update may have run past this segment; the surplus is
    // carried into the next one before the level is read.
    if (envelope.time >= segments[envelope.segment].duration)
    {
        envelope.time -= segments[envelope.segment].duration;
        envelope.segment++;
    }
    float level = envelope.segment < kSegmentRelease ? segmentLevel(segments[envelope.segment], envelope.time)
                                                     : segmentLevel(segments[kSegmentRelease], envelope.time);
    // The volume attack rises evenly in amplitude, while the release falls in decibels. Halfway
    // up, -48 means an amplitude of 0.5, so the release has to start from about -6 dB. At -96 the
    // logarithm would be that of 0, hence the test.
    if (decibels && envelope.segment == kSegmentAttack && level > kSilentDB)
    {
        level = 20.0f * std::log10(1.0f + level / 96.0f);
    }
    if (envelope.segment == kSegmentDecay)
    {
        // The decay never sounds below the sustain, so the release must not start below it either.
        level = std::max(level, envelope.sustain);
    }
    const MidiSegment &release = segments[kSegmentRelease];
    const float span = release.to - release.from;
    envelope.segment = kSegmentRelease;
    // Solves the release ramp for the time at which it has the current level. From 0 to -96 dB
    // over 400 ms, a level of -24 dB enters at 100 ms and leaves 300 ms to fade. A flat or
    // zero-length ramp has no such point and starts at 0.
    envelope.time = span != 0.0f && release.duration != 0.0f ? release.duration * (level - release.from) / span : 0.0f;
}

// Moves through finished segments; the decay holds while the note is held.
void advance(MidiEnvelope &envelope, bool held)
{
    // A loop, because one step may cross several short or zero-length segments; the time left over
    // is carried into the next.
    while (envelope.segment < kSegmentFinished && envelope.time >= envelope.segments[envelope.segment].duration)
    {
        if (envelope.segment == kSegmentDecay && held)
        {
            envelope.time = envelope.segments[kSegmentDecay].duration;
            return;
        }
        envelope.time -= envelope.segments[envelope.segment].duration;
        envelope.segment++;
    }
}
} // namespace

float MidiEnvelope::levelAt() const
{
    // A finished envelope is past the last entry of the array, so the index is held at the
    // release.
    float level = segmentLevel(segments[std::min(segment, int32_t(kSegmentRelease))], time);
    if (segment == kSegmentDecay)
    {
        // The decay ramp aims at its lowest level; the sustain cuts it off as a floor.
        level = std::max(level, sustain);
    }
    return level;
}

// ---- Notes ----

void MidiPlayer::noteOff(MidiChannel &channel, uint8_t key, bool scan)
{
    // The velocity is read even during a scan, otherwise the track would take it for the next
    // delta.
    if (channel.track->readByte(&channel.noteOffVelocity) != ZAVI_OK || scan)
    {
        return;
    }
    key &= 0x7F;
    for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
    {
        MidiVoice &voice = *static_cast<MidiVoice *>(link);
        if (voice.key == key)
        {
            // Only a mark: updateVolume starts the release at the next step, or once the sustain
            // pedal is up. The key is cleared so that a second note-off cannot match this voice,
            // while noteKey keeps the pitch for the fade.
            voice.released = true;
            voice.key = -1;
            return;
        }
    }
}

ZAVI_RESULT MidiPlayer::getSound(MidiChannel &channel, uint8_t key, bool scan, const DLSInstrument **instrument,
                                 const DLSRegion **region, uint32_t *wave)
{
    // Goes from the channel's bank and program to the instrument, then to the first region whose
    // inclusive key range holds the key, then to its wave. The pointers handed out refer into the
    // bank's own tables.
    const DLSBank &bank = *mBank->tables;
    *instrument = bank.find(channel.bank, channel.program);
    if (!*instrument)
    {
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    char name[8];
    noteName(std::min<uint8_t>(key, 127), name);
    *region = nullptr;
    for (const DLSRegion &candidate : (*instrument)->regions)
    {
        if (candidate.keyLow <= key && candidate.keyHigh >= key)
        {
            *region = &candidate;
            break;
        }
    }
    if (!*region || (*region)->tableIndex == kDLSNoWave)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecMIDIChannel", "getSound",
                 "Cannot find sample for instrument %s (%d): Key %s (%d)\n", (*instrument)->name, int(channel.number),
                 name, int(key));
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    *wave = (*region)->tableIndex;
    // setupVoice indexes the bank's waves with this number without a check of its own.
    if (*wave >= bank.waves.size())
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecMIDIChannel", "getSound",
                 "Cannot find sample (%u) for instrument %s (%d): Key %s (%d)\n", *wave, (*instrument)->name,
                 int(channel.number), name, int(key));
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    if (scan && *wave < mWaveUse.size())
    {
        // The scan leaves a record here of the waves that the song's notes reach.
        mWaveUse[*wave] = 1;
    }
    return ZAVI_OK;
}

// Reads the velocity, finds the sound, lets go of the same key, takes a voice and starts it. A
// note with no region, sound or voice returns OK, as a missing note is no reason to fail the song.
ZAVI_RESULT MidiPlayer::noteOn(MidiChannel &channel, uint8_t key, bool scan, bool playDrums)
{
    if (channel.track->readByte(&channel.noteOnVelocity) != ZAVI_OK)
    {
        return ZAVI_OK;
    }
    // Keys and velocities are 7-bit; a stray top bit is not theirs.
    key &= 0x7F;
    channel.noteOnVelocity &= 0x7F;
    const DLSInstrument *instrument = nullptr;
    const DLSRegion *region = nullptr;
    uint32_t wave = 0;
    // A scan stops here: getSound has marked the wave, and no voice may be touched.
    if (getSound(channel, key, scan, &instrument, &region, &wave) != ZAVI_OK || scan)
    {
        return ZAVI_OK;
    }
    SoundI *sound = wave < mWaveSounds.size() ? mWaveSounds[wave] : nullptr;
    if (!sound)
    {
        return ZAVI_OK;
    }

    // The same key sounding again is let go first; velocity 0 is only that.
    releaseSameKey(channel, key);
    if (channel.noteOnVelocity == 0)
    {
        return ZAVI_OK;
    }
    MidiVoice *taken = takeVoice(channel, region->keyGroup);
    if (!taken)
    {
        return ZAVI_OK;
    }
    MidiVoice &voice = *taken;
    setupVoice(voice, channel, key, instrument, *region, wave);

    if (channel.bank == kDLSDrumBank && !playDrums)
    {
        // Seeking: the drum voice is busy but silent, and its next update frees it.
        return ZAVI_OK;
    }
    const ZAVI_RESULT started = mPlayback.play(voice.slot, sound, 0, false, nullptr);
    if (started != ZAVI_OK)
    {
        // The voice is already linked to the channel; without this it would stay there as busy
        // with nothing playing.
        stopVoice(voice);
        return ZAVI_TRACE(started);
    }
    // Pitch, volume and pan are set before the unpause, so that the first samples heard already
    // have them.
    updatePitch(voice);
    updateVolume(voice);
    // The volume update can free the voice, for instance when its playback has already ended.
    if (!voice.instrument)
    {
        return ZAVI_OK;
    }
    updatePan(voice);
    return mPlayback.unpause(voice.slot);
}

// The old voice fades through its own release while the new note takes another voice. One match is
// enough: this runs before each new note, so at most one voice of the channel still holds the key.
void MidiPlayer::releaseSameKey(MidiChannel &channel, uint8_t key)
{
    for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
    {
        MidiVoice &voice = *static_cast<MidiVoice *>(link);
        if (voice.key == key)
        {
            voice.key = -1;
            voice.released = true;
            break;
        }
    }
}

MidiVoice *MidiPlayer::takeVoice(MidiChannel &channel, uint32_t keyGroup)
{
    // Notes of one nonzero key group cut each other off at once, without a release, as an open
    // hi-hat is cut by a closed one. Group 0 means no group.
    if (keyGroup)
    {
        MusicVoiceLink *link = channel.voices.next;
        while (link != &channel.voices)
        {
            MidiVoice &voice = *static_cast<MidiVoice *>(link);
            // stopVoice moves the voice to the free list, so the next link has to be taken before
            // it.
            link = link->next;
            if (voice.keyGroup == keyGroup)
            {
                stopVoice(voice);
            }
        }
    }
    if (mFreeVoices.empty())
    {
        if (MidiVoice *victim = stealVoice())
        {
            stopVoice(*victim);
        }
        // Still empty when no channel had a voice to give up; the note is then dropped.
        if (mFreeVoices.empty())
        {
            return nullptr;
        }
    }
    MidiVoice *voice = static_cast<MidiVoice *>(mFreeVoices.next);
    voice->unlink();
    voice->insertFirstOf(&channel.voices);
    return voice;
}

void MidiPlayer::setupVoice(MidiVoice &voice, MidiChannel &channel, uint8_t key, const DLSInstrument *instrument,
                            const DLSRegion &region, uint32_t wave)
{
    // Tuning from the region's own sample info, else the wave's.
    const DLSSampleInfo &info = region.sampleInfo.size ? region.sampleInfo : mBank->tables->waves[wave].sampleInfo;
    // Two copies of the key: this one is cleared when the note is let go, the other serves pitch
    // and articulation until the voice ends.
    voice.key = key;
    voice.noteKey = key;
    voice.channel = &channel;
    voice.unityNote = uint8_t(std::min<uint16_t>(info.unityNote, 127));
    voice.fineTune = info.fineTune;
    voice.sound = mWaveSounds[wave];
    voice.rate = float(mBank->samples[wave].c2Rate);
    voice.instrument = instrument;
    voice.velocity = channel.noteOnVelocity;
    voice.keyGroup = region.keyGroup;
    // The instrument's own articulation wins over the region's as a whole; the two are not merged.
    const DLSArticulation &articulation =
        instrument->articulation.count() ? instrument->articulation : region.articulation;
    // Points into the bank's tables, as the instrument does, so these must stay in place while the
    // voice sounds.
    voice.blocks = articulation.blocks.data();
    voice.blockCount = articulation.count();
    voice.attenuationGain = float(attenuationGain(double(info.attenuation)));
    // Has to be last, since the block sums read the channel, velocity, key and blocks set above.
    setupArticulation(voice);
}

MidiVoice *MidiPlayer::stealVoice()
{
    // The quietest voice in its release, else the quietest of all; the first met wins a tie.
    MidiVoice *quietestReleasing = nullptr;
    MidiVoice *quietest = nullptr;
    // Above any level a voice reaches, so the first voice met is taken as a candidate.
    float bestReleasing = 9999.0f;
    float best = 9999.0f;
    for (MidiChannel &channel : mChannels)
    {
        for (MusicVoiceLink *link = channel.voices.next; link != &channel.voices; link = link->next)
        {
            MidiVoice &voice = *static_cast<MidiVoice *>(link);
            if (voice.volumeEnvelope.segment == kSegmentRelease && voice.outputVolume < bestReleasing)
            {
                bestReleasing = voice.outputVolume;
                quietestReleasing = &voice;
            }
            if (voice.outputVolume < best)
            {
                best = voice.outputVolume;
                quietest = &voice;
            }
        }
    }
    return quietestReleasing ? quietestReleasing : quietest;
}

// Silences the slot and returns the voice to the free list. The null instrument is how tick and
// noteOn learn that an update ended the voice. Callers walking a voice list must hold the next
// link already.
void MidiPlayer::stopVoice(MidiVoice &voice)
{
    ZAVI_TRACE(mPlayback.stop(voice.slot));
    voice.instrument = nullptr;
    voice.released = false;
    voice.key = -1;
    voice.outputVolume = 0.0f;
    voice.unlink();
    voice.insertFirstOf(&mFreeVoices);
}

// ---- Articulation ----

bool MidiPlayer::sumBlocks(const MidiVoice &voice, uint16_t destination, bool (*passes)(uint16_t), bool sourceFactor,
                           int32_t *sum) const
{
    // Adds the scales of the blocks that lead to the destination and pass the source filter, each
    // weighted by its control. A scale of 1000 controlled by a velocity of 64 adds 1000 * 64 / 128
    // = 500. The return value tells an absent destination from a sum of 0.
    const MidiChannel &channel = *voice.channel;
    auto control = [&](uint16_t c) {
        switch (c)
        {
        case kSourceVelocity: return voice.velocity / 128.0;
        case kSourceKey: return voice.noteKey / 128.0;
        case kSourceModulation: return channel.modulation / 128.0;
        case kSourceVolume: return channel.volume / 128.0;
        case kSourcePan: return channel.pan / 128.0;
        case kSourceExpression: return channel.expression / 128.0;
        // No control, or one not listed, leaves the scale as it is.
        default: return 1.0;
        }
    };
    bool found = false;
    int64_t total = 0;
    for (uint32_t i = 0; i < voice.blockCount; i++)
    {
        const DLSConnection &block = voice.blocks[i];
        if (block.destination != destination || !passes(block.source))
        {
            continue;
        }
        // Set before the transform is tested, so a concave block alone yields true with a sum of
        // 0.
        found = true;
        if (block.transform == kTransformConcave)
        {
            continue;
        }
        double term = double(block.scale) * control(block.control);
        if (sourceFactor && (block.source == kSourceVelocity || block.source == kSourceKey))
        {
            term *= control(block.source);
        }
        // Summed in 64 bits and limited at the end, so many large blocks cannot overflow.
        total += int64_t(std::clamp(term, double(INT32_MIN), double(INT32_MAX)));
    }
    *sum = int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
    return found;
}

// Segment times need this as well as a sum: blocks that only vary a time by key or velocity do not
// set one without a base value.
bool MidiPlayer::hasNoneSourceBlock(const MidiVoice &voice, uint16_t destination) const
{
    for (uint32_t i = 0; i < voice.blockCount; i++)
    {
        if (voice.blocks[i].source == kSourceNone && voice.blocks[i].destination == destination)
        {
            return true;
        }
    }
    return false;
}

// Run at each volume update, since the blocks may be controlled by the modulation wheel or other
// channel values that change during a note. A destination without blocks keeps the depth it has.
void MidiPlayer::recomputeLfoDepths(MidiVoice &voice)
{
    int32_t s = 0;
    if (sumBlocks(voice, kDestAttenuation, passesLFO, false, &s))
    {
        // A sum of 60 * 65536, or 6 dB, gives 1 - 0.501, a depth of about 0.5.
        voice.lfoAttenuationDepth = 1.0f - float(attenuationGain(-double(s)));
    }
    if (sumBlocks(voice, kDestPitch, passesLFO, false, &s))
    {
        voice.lfoPitchDepth = float(s) / 65536.0f;
    }
}

void MidiPlayer::setupArticulation(MidiVoice &voice)
{
    voice.keyToPitch = kKeyToPitch;
    voice.lfoDelay = voice.lfoTime = voice.lfoFrequency = 0.0f;
    // A new note starts without the depths of the voice's last one.
    voice.lfoAttenuationDepth = voice.lfoPitchDepth = 0.0f;
    voice.released = false;
    voice.outputVolume = 0.0f;
    MidiEnvelope &volume = voice.volumeEnvelope;
    volume = MidiEnvelope{};
    // Each segment is its duration, start level and end level. With no blocks the durations stay 0
    // and the note goes straight to full level.
    volume.segments[kSegmentAttack] = {0.0f, kSilentDB, 0.0f};
    volume.segments[kSegmentDecay] = {0.0f, 0.0f, kSilentDB};
    volume.segments[kSegmentRelease] = {0.0f, 0.0f, kSilentDB};
    volume.active = true;
    MidiEnvelope &pitch = voice.pitchEnvelope;
    pitch = MidiEnvelope{};
    pitch.segments[kSegmentAttack] = {0.0f, 0.0f, 1.0f};
    pitch.segments[kSegmentDecay] = {0.0f, 1.0f, 0.0f};
    pitch.segments[kSegmentRelease] = {0.0f, 0.0f, 0.0f};
    // Without a sustain block the pitch envelope holds its full depth while the key is down.
    pitch.sustain = 1.0f;

    int32_t s = 0;
    recomputeLfoDepths(voice);
    if (sumBlocks(voice, kDestLFOFrequency, passesPlain, true, &s))
    {
        voice.lfoFrequency = absolutePitchToHz(s);
    }
    if (sumBlocks(voice, kDestLFODelay, passesPlain, true, &s))
    {
        voice.lfoDelay = timeCentsToMs(s);
    }
    // In segment order, as the loop uses the segment number as the index.
    const uint16_t volumeTimes[] = {kDestEG1Attack, kDestEG1Decay, kDestEG1Release};
    for (int32_t segment = kSegmentAttack; segment <= kSegmentRelease; segment++)
    {
        if (sumBlocks(voice, volumeTimes[segment], passesPlain, true, &s) &&
            hasNoneSourceBlock(voice, volumeTimes[segment]))
        {
            volume.segments[segment].duration = timeCentsToMs(s);
        }
    }
    if (sumBlocks(voice, kDestEG1Sustain, passesPlain, true, &s))
    {
        // The scale is in tenths of a percent of the 96 dB range: 500 * 65536 gives -96 + 48 = -48
        // dB, and 1000 * 65536 gives 0 dB.
        volume.sustain = s == kSustainScaleQuirk ? kSilentDB : kSilentDB + float(double(s) * 96.0 / (1000.0 * 65536.0));
    }
    // The pitch envelope runs only if a block leads from it to the pitch; its times and sustain
    // are not looked up otherwise.
    if (sumBlocks(voice, kDestPitch, passesEG2, false, &s))
    {
        pitch.active = true;
        pitch.depth = float(s) / 65536.0f;
        const uint16_t pitchTimes[] = {kDestEG2Attack, kDestEG2Decay, kDestEG2Release};
        for (int32_t segment = kSegmentAttack; segment <= kSegmentRelease; segment++)
        {
            if (sumBlocks(voice, pitchTimes[segment], passesNone, false, &s) &&
                hasNoneSourceBlock(voice, pitchTimes[segment]))
            {
                pitch.segments[segment].duration = timeCentsToMs(s);
            }
        }
        if (sumBlocks(voice, kDestEG2Sustain, passesNone, false, &s))
        {
            // The same tenths of a percent, here as a fraction: 500 * 65536 gives 0.5.
            pitch.sustain = s == kSustainScaleQuirk ? 0.0f : float(s) / 65536000.0f;
        }
    }
    volume.segments[kSegmentRelease].duration = std::max(volume.segments[kSegmentRelease].duration, kMinReleaseMs);
}

// ---- The per-step update ----

void MidiPlayer::updateVolume(MidiVoice &voice)
{
    const MidiChannel &channel = *voice.channel;
    MidiEnvelope &envelope = voice.volumeEnvelope;
    // The pedal keeps a released key sounding. Once the release has begun, pressing the pedal
    // again does not bring the note back.
    const bool held = !voice.released || channel.sustain;
    if (!held && envelope.segment < kSegmentRelease)
    {
        startRelease(envelope, true);
    }
    advance(envelope, held);
    if (envelope.segment >= kSegmentFinished)
    {
        stopVoice(voice);
        return;
    }
    const float level = envelope.levelAt();
    // The attack maps -96 to 0 onto an amplitude of 0 to 1 in a straight line; later segments are
    // true decibels and go through the gain table.
    const float gain = envelope.segment == kSegmentAttack ? 1.0f + level / 96.0f : gainOfDB(level);

    recomputeLfoDepths(voice);
    float tremolo = 1.0f;
    if (voice.lfoTime >= voice.lfoDelay)
    {
        // Milliseconds since the delay ended, turned into radians at the LFO's frequency.
        const float phase = (voice.lfoTime - voice.lfoDelay) * kTwoPi / 1000.0f * voice.lfoFrequency;
        // Cut at 1, so the LFO only lowers the volume: a depth of 0.5 dips to half in the negative
        // half of the wave and does nothing in the other.
        tremolo = std::clamp(1.0f + std::sin(phase) * voice.lfoAttenuationDepth, 0.0f, 1.0f);
    }
    // Velocity, volume and expression each count by their square: a velocity of 64 with the others
    // at 127 gives (64 / 127)^2, about 0.25.
    const float controllers = float(voice.velocity) * float(voice.velocity) * float(channel.volume) *
                              float(channel.volume) * float(channel.expression) * float(channel.expression);
    const float amplitude = controllers / 4195872914689.0f /* 127^6 */ * gain * voice.attenuationGain * tremolo;
    // Tested before the music volume comes in, so turning a channel down does not end its notes.
    if (envelope.segment == kSegmentRelease && amplitude < kSilentAmplitude)
    {
        stopVoice(voice);
        return;
    }
    voice.outputVolume = channel.musicVolume * amplitude;
    mPlayback.channel(voice.slot)->setVolume(false, voice.outputVolume);
    // Frees the voice of a wave that has run out, and the drum voice of a seek, for which nothing
    // was started.
    if (!mPlayback.playing(voice.slot))
    {
        stopVoice(voice);
    }
}

void MidiPlayer::updatePitch(MidiVoice &voice)
{
    const MidiChannel &channel = *voice.channel;
    MidiEnvelope &envelope = voice.pitchEnvelope;
    float pitchEnvelope = 0.0f;
    if (envelope.active)
    {
        // With a sustain of 0 there is nothing to hold, so the envelope runs on through its
        // release and ends even while the key is down.
        const bool held = (!voice.released || channel.sustain) && envelope.sustain > 0.0f;
        if (!(!voice.released || channel.sustain) && envelope.segment < kSegmentRelease)
        {
            startRelease(envelope, false);
        }
        advance(envelope, held);
        if (envelope.segment >= kSegmentFinished)
        {
            // Only the envelope ends here. The note sounds on without its offset, and the volume
            // envelope decides when the voice is freed.
            envelope.active = false;
        }
        else
        {
            pitchEnvelope = envelope.depth * envelope.levelAt();
        }
    }
    float vibrato = 0.0f;
    if (voice.lfoTime >= voice.lfoDelay)
    {
        const float phase = (voice.lfoTime - voice.lfoDelay) * kTwoPi / 1000.0f * voice.lfoFrequency;
        vibrato = std::sin(phase) * voice.lfoPitchDepth;
    }
    // The distance from the wave's own note, in cents: key 72 on a wave of unity note 60 gives
    // 7200 - 6000 = 1200 and doubles the rate. A full bend of 8191 with the default range of 512
    // adds almost 200.
    const float cents = float(channel.bendRange) * float(channel.pitchBend) * 100.0f / (256.0f * 8192.0f) +
                        pitchEnvelope + float(voice.keyToPitch) * float(voice.noteKey) / 128.0f +
                        float(voice.fineTune) - 100.0f * float(voice.unityNote) + vibrato;
    mPlayback.channel(voice.slot)->setFrequency(voice.rate * std::exp2(cents / 1200.0f));
}

void MidiPlayer::updatePan(MidiVoice &voice)
{
    // Maps 0 to -1, 64 to the centre at 0, and 127 to about 0.98.
    mPlayback.channel(voice.slot)->setPan(float(voice.channel->pan) / 64.0f - 1.0f);
}

} // namespace ZAVI
