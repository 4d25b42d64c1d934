// The S3M codec: the loader and the row and tick player with every effect command.
#include "music/zavi_codec_s3m.h"

#include "codecs/zavi_riff.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kSignatureOffset = 44;
constexpr uint32_t kChannelSettingsOffset = 64;
constexpr uint32_t kOrdersOffset = 96;
constexpr int32_t kMaxSamples = 99;
constexpr int32_t kMaxPatterns = 256;
constexpr int32_t kFileChannels = 32;
constexpr int32_t kRows = 64;
constexpr uint32_t kParagraph = 16;
constexpr uint8_t kOrderMarker = 254;
constexpr uint8_t kPanTableFollows = 252;
constexpr uint16_t kFastSlideFlag = 0x40;
constexpr uint16_t kFastSlideVersion = 0x12C;
constexpr uint8_t kStereoMaster = 0x80;
constexpr uint8_t kPanValid = 0x10;
constexpr uint16_t kSongFastSlides = 0x1;
constexpr float kPanSeparation = 0.8f;
constexpr int32_t kSampleNameBytes = 28;

// Pattern bytes: an entry's channel and what follows it.
constexpr uint8_t kEntryChannel = 31;
constexpr uint8_t kEntryNote = 0x20;
constexpr uint8_t kEntryVolume = 0x40;
constexpr uint8_t kEntryCommand = 0x80;
constexpr uint8_t kFileNoteCut = 254;
constexpr uint8_t kFileNoNote = 255;
constexpr uint8_t kNoteCut = 255;

enum SampleFlags : uint8_t
{
    kSampleLoop = 0x1,
    kSampleStereo = 0x2,
    kSample16Bit = 0x4,
};

// Commands, 1 = A.
enum S3MCommand : uint8_t
{
    kSetSpeed = 1,      // A
    kJump,              // B
    kBreak,             // C
    kVolumeSlide,       // D
    kPortaDown,         // E
    kPortaUp,           // F
    kTonePorta,         // G
    kVibrato,           // H
    kTremor,            // I
    kArpeggio,          // J
    kVibratoSlide,      // K
    kTonePortaSlide,    // L
    kSampleOffset = 15, // O
    kRetrigger = 17,    // Q
    kTremolo,           // R
    kSpecial,           // S
    kTempo,             // T
    kFineVibrato,       // U
    kGlobalVolume,      // V
    kPan = 24,          // X
};

CodecDescriptionEx makeDescription()
{
    return CodecMusic::description("ZAVI S3M Codec", ZAVI_SOUND_TYPE_S3M, CodecS3M::openInternal);
}
const CodecDescriptionEx gDescription = makeDescription();

} // namespace

const CodecDescriptionEx *CodecS3M::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecS3M::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMusic *codec = nullptr;
    ZAVI_CHECK(CodecMusic::beginOpen(state, ZAVI_SOUND_TYPE_S3M, "CodecS3M", "S3M", &codec));
    ChunkReader file(codec);
    uint8_t id[4] = {};
    if (file.seek(kSignatureOffset) != ZAVI_OK || file.readAll(id, 4) != ZAVI_OK || std::memcmp(id, "SCRM", 4) != 0)
    {
        return ZAVI_REFUSE_SIGNATURE("CodecS3M", "'SCRM'", id);
    }
    return openSong<SongS3M>(codec, mode, info);
}

// ---- Loading ----

// What the header gives the loading steps after it.
struct SongS3M::Header
{
    int32_t orderCount;
    int32_t sampleCount;
    int32_t patternCount;
    uint8_t masterVolume;
    uint8_t defaultPan;
    // File channels in use get song channels without gaps; -1 for one not in use.
    int8_t channelMap[kFileChannels];
};

ZAVI_RESULT SongS3M::load(ModuleReader &reader, Codec *codec)
{
    // A song opened for its exact length keeps its PCM position exact through order seeks.
    mOrderSeekRuns = (codec->mMode & ZAVI_EXACTLENGTH) != 0;
    Header header = {};
    ZAVI_CHECK(loadHeader(reader, &header));
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &mNumChannels, 4, ZAVI_TAGDATATYPE_INT, false));
    ZAVI_CHECK(allocateChannels());
    loadOrders(reader, header.orderCount);

    uint16_t samplePointer[kMaxSamples] = {};
    uint16_t patternPointer[kMaxPatterns] = {};
    for (int32_t i = 0; i < header.sampleCount; i++)
    {
        samplePointer[i] = reader.u16le();
    }
    for (int32_t i = 0; i < header.patternCount; i++)
    {
        patternPointer[i] = reader.u16le();
    }
    loadChannelPans(reader, header);

    ZAVI_CHECK(allocateSamples(header.sampleCount));
    for (int32_t i = 0; i < header.sampleCount; i++)
    {
        ZAVI_CHECK(loadSample(reader, codec, i, uint32_t(samplePointer[i]) * kParagraph));
    }
    return loadPatterns(reader, header, patternPointer);
}

ZAVI_RESULT SongS3M::loadHeader(ModuleReader &reader, Header *header)
{
    mDefaultSpeed = 6;
    mDefaultBPM = 125;
    mDefaultGlobalVolume = 64;
    mPanSeparation = kPanSeparation;
    mRestartOrder = 0;
    mLooping = false;
    reader.seek(0);
    reader.bytes(mSongName, kSampleNameBytes);
    reader.u8();
    reader.seek(32);
    header->orderCount = reader.u16le();
    header->sampleCount = reader.s16le();
    header->patternCount = reader.u16le();
    const uint16_t flags = reader.u16le();
    const uint16_t version = reader.u16le();
    // The tables of the format: 256 orders, 99 samples, and no more patterns than orders can name.
    if (header->orderCount > kMusicMaxOrders || header->sampleCount < 0 || header->sampleCount > kMaxSamples ||
        header->patternCount > kMaxPatterns)
    {
        return ZAVI_ERR_FORMAT;
    }
    if ((flags & kFastSlideFlag) || (version & 0xFFF) == kFastSlideVersion)
    {
        mFlags |= kSongFastSlides;
    }
    reader.seek(kSignatureOffset);
    uint8_t id[4];
    reader.bytes(id, 4);
    if (std::memcmp(id, "SCRM", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    mDefaultGlobalVolume = reader.u8();
    mDefaultSpeed = reader.s8();
    mDefaultBPM = reader.u8();
    header->masterVolume = reader.u8();
    reader.skip(1);
    header->defaultPan = reader.u8();

    reader.seek(kChannelSettingsOffset);
    mNumChannels = 0;
    for (int8_t &mapped : header->channelMap)
    {
        const uint8_t setting = reader.u8();
        mapped = -1;
        if (setting < 16)
        {
            mapped = int8_t(mNumChannels);
            mDefaultPan[mNumChannels] = setting < 8 ? 0 : 255;
            mNumChannels++;
        }
    }
    return ZAVI_OK;
}

void SongS3M::loadOrders(ModuleReader &reader, int32_t orderCount)
{
    reader.seek(kOrdersOffset);
    mNumOrders = 0;
    int32_t largest = -1;
    for (int32_t i = 0; i < orderCount; i++)
    {
        const uint8_t pattern = reader.u8();
        if (pattern < kOrderMarker)
        {
            mOrderList[mNumOrders++] = pattern;
            largest = std::max<int32_t>(largest, pattern);
        }
    }
    mNumPatterns = largest + 1;
}

void SongS3M::loadChannelPans(ModuleReader &reader, const Header &header)
{
    if (header.defaultPan == kPanTableFollows)
    {
        for (int32_t i = 0; i < kFileChannels; i++)
        {
            const uint8_t pan = reader.u8();
            if (header.channelMap[i] >= 0 && (pan & kPanValid))
            {
                mDefaultPan[header.channelMap[i]] = uint8_t(pan * 16);
            }
        }
    }
    if (!(header.masterVolume & kStereoMaster))
    {
        std::fill(mDefaultPan, mDefaultPan + kMusicMaxChannels, uint8_t(128));
    }
}

ZAVI_RESULT SongS3M::loadPatterns(ModuleReader &reader, const Header &header, const uint16_t *pointers)
{
    ZAVI_CHECK(allocatePatterns(std::max(header.patternCount, mNumPatterns)));
    for (int32_t i = 0; i < int32_t(mPattern.size()); i++)
    {
        MusicPattern &pattern = mPattern[uint32_t(i)];
        // A pointer of 0 is an empty pattern, as are those the orders name past the file's count.
        // Each packed row ends in a byte of its own: the bytes left reach no further rows.
        pattern.rows = kRows;
        if (i < header.patternCount && pointers[i])
        {
            reader.seek(uint64_t(pointers[i]) * kParagraph + 2);
            ZAVI_CHECK(allocatePatternCells(&pattern, kRows, reader.fillable(kRows, 1) * uint32_t(mNumChannels)));
            unpackPattern(reader, &pattern, header.channelMap);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SongS3M::loadSample(ModuleReader &reader, Codec *codec, int32_t index, uint32_t header)
{
    MusicSample &sample = mSample[uint32_t(index)];
    reader.seek(header + 13);
    const uint32_t high = reader.u8();
    const uint32_t dataOffset = ((high << 16) | reader.u16le()) * kParagraph;
    const uint32_t length = reader.u32le();
    const uint32_t loopBegin = reader.u32le();
    const uint32_t loopEnd = reader.u32le();
    sample.defaultVolume = reader.u8();
    reader.skip(2);
    const uint8_t flags = reader.u8();
    sample.c2Rate = reader.u16le();
    reader.skip(2 + 12);
    char name[kSampleNameBytes + 1] = {};
    reader.bytes(name, kSampleNameBytes);
    char tagName[32];
    std::snprintf(tagName, sizeof(tagName), "Sample name %d", index);
    ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, tagName, name, kSampleNameBytes, ZAVI_TAGDATATYPE_STRING, false));

    const uint32_t loopLength = loopEnd - loopBegin;
    if (!(flags & kSampleLoop) || loopEnd < loopBegin || loopLength < 3)
    {
        sample.loopStart = 0;
        sample.loopLength = length;
    }
    else
    {
        sample.loopMode = kMusicLoopForward;
        sample.loopStart = loopBegin;
        sample.loopLength = loopLength;
    }
    const bool sixteen = (flags & kSample16Bit) != 0;
    const uint32_t channels = (flags & kSampleStereo) ? 2 : 1;
    const uint32_t valueBytes = sixteen ? 2 : 1;

    // Unsigned data; a stereo sample holds all its left frames, then all its right ones. The
    // sample ends where the file does: what is missing is silent.
    reader.seek(dataOffset);
    ZAVI_CHECK(allocateSampleData(&sample, reader.fillable(length, valueBytes), channels));
    clampLoop(&sample);
    readPlanar(reader, sample, dataOffset, uint64_t(length) * valueBytes, [&] {
        return sixteen ? float(int16_t(reader.u16le() ^ 0x8000)) / 32768.0f
                       : float(int8_t(reader.u8() ^ 0x80)) / 128.0f;
    });
    return ZAVI_OK;
}

void SongS3M::unpackPattern(ModuleReader &reader, MusicPattern *pattern, const int8_t *channelMap)
{
    // The rows that the stored bytes do not reach stay empty.
    for (int32_t row = 0; row < kRows && reader.remaining(); row++)
    {
        while (reader.remaining())
        {
            const uint8_t what = reader.u8();
            if (what == 0)
            {
                break;
            }
            MusicCell cell = {};
            if (what & kEntryNote)
            {
                const uint8_t note = reader.u8();
                cell.note = note == kFileNoteCut  ? kNoteCut
                            : note == kFileNoNote ? 0
                                                  : uint8_t((note >> 4) * 12 + (note & 15) + 1);
                cell.instrument = reader.u8();
            }
            if (what & kEntryVolume)
            {
                cell.volume = uint8_t(reader.u8() + 1);
            }
            if (what & kEntryCommand)
            {
                cell.effect = reader.u8();
                cell.parameter = reader.u8();
            }
            const int8_t channel = channelMap[what & kEntryChannel];
            const uint32_t at = uint32_t(row * mNumChannels + channel);
            if (channel >= 0 && at < pattern->cellCount)
            {
                pattern->cells[at] = cell;
            }
        }
    }
}

// ---- Playing ----

const MusicSample *SongS3M::sampleOf(const MusicChannel &channel) const
{
    return channel.instrument < uint32_t(mNumSamples) ? &mSample[channel.instrument] : dummySample();
}

int32_t SongS3M::notePeriod(int32_t note, const MusicSample *sample) const
{
    const uint32_t period = musicPeriodA(note);
    return sample->c2Rate ? int32_t(uint64_t(period) * kMusicDefaultC2Rate / sample->c2Rate) : int32_t(period);
}

void SongS3M::resetWaveforms(MusicChannel &channel)
{
    channel.tremorCounter = 0;
    restartWaveforms(channel);
}

void SongS3M::startDelayedNote(MusicChannel &channel, int32_t c, const MusicCell &cell, MusicVoice *voice,
                               const MusicSample *sample)
{
    if (!voice)
    {
        return;
    }
    if (cell.instrument)
    {
        voice->volume = sample->defaultVolume;
        resetWaveforms(channel);
        voice->noteControl |= kNoteVolume;
    }
    if (cell.volume)
    {
        voice->volume = cell.volume - 1;
        voice->noteControl |= kNoteVolume;
    }
    voice->pan = mDefaultPan[c];
    voice->periodDelta = 0;
    voice->noteControl |= kNoteFrequency | kNotePan | kNoteTrigger;
}

void SongS3M::updateRow(bool apply)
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
        // A note beyond the period table is no note.
        const bool note = cell.note && cell.note != kNoteCut && cell.note <= kMusicPeriodsA;
        if (cell.instrument)
        {
            channel.instrument = uint8_t(cell.instrument - 1);
        }
        if (note)
        {
            channel.note = uint8_t(cell.note - 1);
        }
        const MusicSample *sample = sampleOf(channel);
        const MusicVoiceLevels saved = {tick.voice->period, tick.voice->volume, tick.voice->pan};
        rowStart(c, tick, note, sample);
        switch (cell.effect)
        {
        case kSetSpeed:
        case kJump:
        case kBreak:
        case kTempo: patternFlowRow(tick); break;
        case kVolumeSlide:
        case kTremor:
        case kRetrigger:
        case kTremolo:
        case kGlobalVolume: volumeRow(tick); break;
        case kPortaDown:
        case kPortaUp:
        case kTonePorta:
        case kTonePortaSlide:
        case kVibrato:
        case kFineVibrato:
        case kVibratoSlide:
        case kArpeggio: pitchRow(tick); break;
        case kSampleOffset: startAtOffset(tick.voice, sample, cell.parameter); break;
        case kSpecial: specialRow(tick, saved); break;
        case kPan:
            tick.voice->pan = cell.parameter * 2;
            tick.voice->noteControl |= kNotePan;
            break;
        default: break;
        }
        if (apply && !channel.voices.empty())
        {
            applyFlags(channel, channel.firstVoice(), sample);
        }
    }
}

void SongS3M::rowStart(int32_t c, MusicChannelTick &tick, bool note, const MusicSample *sample)
{
    MusicChannel &channel = tick.channel;
    const MusicCell &cell = tick.cell;
    MusicVoice *voice = tick.voice;
    startRowEffect(channel, voice, cell.effect, kTremolo);

    if (note)
    {
        voice = tick.voice = voiceForNote(&channel, voice);
        channel.period = notePeriod(channel.note, sample);
        voice->pan = mDefaultPan[c];
        if (cell.effect != kTonePorta && cell.effect != kTonePortaSlide)
        {
            voice->period = channel.period;
        }
        voice->noteControl = kNoteTrigger;
    }
    if (cell.instrument)
    {
        voice->volume = sample->defaultVolume;
        resetWaveforms(channel);
    }
    voice->periodDelta = 0;
    voice->noteControl |= kNoteFrequency | kNoteVolume | kNotePan;
    if (cell.volume)
    {
        voice->volume = cell.volume - 1;
    }
    if (cell.note == kNoteCut)
    {
        voice->volume = 0;
    }
}

void SongS3M::patternFlowRow(const MusicChannelTick &tick)
{
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kSetSpeed:
        if (parameter)
        {
            mSpeed = parameter;
        }
        break;
    case kJump: positionJump(parameter, false); break;
    case kBreak: patternBreak(tick.x * 10 + tick.y); break;
    case kTempo:
        if (parameter > 31)
        {
            setBPM(parameter);
        }
        break;
    default: break;
    }
}

void SongS3M::volumeRow(const MusicChannelTick &tick)
{
    MusicChannel &channel = tick.channel;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kVolumeSlide: volumeSlideRow(channel, tick.voice, parameter); break;
    case kTremor: tremorRow(channel, tick.voice, parameter); break;
    case kRetrigger:
        if (parameter)
        {
            channel.retriggerVolume = uint8_t(tick.x);
            channel.retriggerInterval = uint8_t(tick.y);
        }
        break;
    case kTremolo:
        keepUnlessZero(channel.tremoloSpeed, tick.x);
        keepUnlessZero(channel.tremoloDepth, tick.y);
        break;
    case kGlobalVolume: mGlobalVolume = std::min<int32_t>(parameter, 64); break;
    default: break;
    }
}

void SongS3M::volumeSlideRow(MusicChannel &channel, MusicVoice *voice, uint8_t parameter) const
{
    // DxF and DFy slide on the row's first tick; under fast slides Dx0 and D0y do too.
    keepUnlessZero(channel.volumeSlideMemory, parameter);
    voice->volume += volumeSlideChange(channel.volumeSlideMemory, true);
    if (mFlags & kSongFastSlides)
    {
        voice->volume += volumeSlideChange(channel.volumeSlideMemory, false);
    }
    voice->volume = std::clamp(voice->volume, 0, 64);
}

void SongS3M::pitchRow(const MusicChannelTick &tick)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const uint8_t parameter = tick.cell.parameter;
    switch (tick.cell.effect)
    {
    case kPortaDown:
    case kPortaUp:
        // Only the fine (xFy) and extra-fine (xEy) forms slide on the row's first tick.
        keepUnlessZero(channel.portaMemory, parameter);
        portaSlide(voice, tick.cell.effect == kPortaDown ? 1 : -1, channel.portaMemory, true);
        break;
    case kTonePorta:
        keepUnlessZero(channel.portaSpeed, parameter);
        channel.portaTarget = channel.period;
        voice->noteControl &= uint8_t(~(kNoteTrigger | kNoteFrequency));
        break;
    case kTonePortaSlide:
        keepUnlessZero(channel.volumeSlideMemory, parameter);
        channel.portaTarget = channel.period;
        voice->noteControl &= uint8_t(~(kNoteTrigger | kNoteFrequency));
        break;
    case kVibrato:
    case kFineVibrato:
        keepUnlessZero(channel.vibratoSpeed, tick.x);
        keepUnlessZero(channel.vibratoDepth, tick.y);
        break;
    case kVibratoSlide: keepUnlessZero(channel.volumeSlideMemory, parameter); break;
    case kArpeggio: keepUnlessZero(channel.arpeggioMemory, parameter); break;
    default: break;
    }
}

void SongS3M::specialRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const int32_t y = tick.y;
    switch (tick.x)
    {
    case kSpecialFinetune:
        if (channel.instrument < uint32_t(mNumSamples))
        {
            mSample[channel.instrument].c2Rate = musicC2RateOfFinetune(uint32_t(y));
        }
        break;
    case kSpecialVibratoWaveform: channel.setVibratoWaveform(y); break;
    case kSpecialTremoloWaveform: channel.setTremoloWaveform(y); break;
    case kSpecialCoarsePan:
        voice->pan = y * 16;
        voice->noteControl |= kNotePan;
        break;
    case kSpecialSwapPan:
        voice->pan = ((y + 8) & 15) * 16;
        voice->noteControl |= kNotePan;
        break;
    case kSpecialPatternLoop: patternLoop(channel, y); break;
    case kSpecialNoteDelay: holdDelayedNote(voice, saved, false); break;
    case kSpecialPatternDelay: mPatternDelay = mSpeed * y; break;
    default: break;
    }
}

void SongS3M::updateEffects()
{
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        auto [channel, cell, x, y, voice] = effectTick(c);
        const MusicSample *sample = sampleOf(channel);

        switch (cell.effect)
        {
        case kVolumeSlide: slide(channel, voice); break;
        case kPortaDown:
            if (portaSlide(voice, 1, channel.portaMemory, false))
            {
                voice->noteControl |= kNoteFrequency;
            }
            break;
        case kPortaUp:
            if (portaSlide(voice, -1, channel.portaMemory, false))
            {
                voice->noteControl |= voice->period > 0 ? kNoteFrequency : kNoteStop;
            }
            break;
        case kTonePorta: tonePortamento(channel, voice); break;
        case kVibrato:
            vibratoDelta(channel, voice, 5, true, false);
            advanceVibrato(channel);
            break;
        case kFineVibrato:
            vibratoDelta(channel, voice, 7, false, false);
            advanceVibrato(channel);
            break;
        case kTremor: tremorStep(channel, voice); break;
        case kArpeggio:
            if (channel.arpeggioMemory)
            {
                const int32_t semitones = arpeggioSemitones(channel.arpeggioMemory >> 4, channel.arpeggioMemory & 15);
                voice->periodDelta = notePeriod(channel.note + semitones, sample) - notePeriod(channel.note, sample);
                voice->noteControl |= kNoteFrequency;
            }
            break;
        case kVibratoSlide:
            vibratoDelta(channel, voice, 5, true, false);
            advanceVibrato(channel);
            slide(channel, voice);
            break;
        case kTonePortaSlide:
            tonePortamento(channel, voice);
            slide(channel, voice);
            break;
        case kRetrigger:
            if (channel.retriggerInterval && mTick % channel.retriggerInterval == 0)
            {
                voice->volume = retriggerVolume(voice->volume, channel.retriggerVolume, false);
                voice->pan = mDefaultPan[c];
                voice->period = channel.period;
                voice->periodDelta = 0;
                voice->noteControl |= kNoteVolume | kNotePan | kNoteFrequency | kNoteTrigger;
            }
            break;
        case kTremolo: tremoloStep(channel, voice, true); break;
        case kSpecial:
            if ((cell.parameter >> 4) == kSpecialNoteCut && mTick == y)
            {
                voice->volume = 0;
                voice->noteControl |= kNoteVolume;
            }
            else if ((cell.parameter >> 4) == kSpecialNoteDelay)
            {
                startDelayedNote(channel, c, cell, delayedNote(channel, voice, y, kNoteStartFlags), sample);
            }
            break;
        default: break;
        }
        if (!channel.voices.empty())
        {
            applyFlags(channel, channel.firstVoice(), sample);
        }
    }
}

// The slide part of D, K and L on the ticks after the first; the fine forms were done on the first.
void SongS3M::slide(const MusicChannel &channel, MusicVoice *voice)
{
    voice->volume = std::clamp(voice->volume + volumeSlideChange(channel.volumeSlideMemory, false), 0, 64);
    voice->noteControl |= kNoteVolume;
}

void SongS3M::applyFlags(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample)
{
    applyAmigaVoice(channel, voice, sample, float(mGlobalVolume) / 8192.0f);
}

} // namespace ZAVI
