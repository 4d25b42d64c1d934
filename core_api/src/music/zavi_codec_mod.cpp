// The MOD codec: the loader and the row and tick player with every effect command.
#include "music/zavi_codec_mod.h"

#include "codecs/zavi_riff.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kTagOffset = 1080;
constexpr uint32_t kPatternOffset = 1084;
constexpr int32_t kSamples = 31;
constexpr int32_t kSampleNameBytes = 22;
constexpr int32_t kOrderTableBytes = 128;
constexpr int32_t kRows = 64;
constexpr int32_t kNotes = 108;
constexpr int32_t kMinPeriod = 56;
constexpr uint32_t kMinFileForTrailingSamples = 1081;
constexpr float kPanSeparation = 0.8f;
constexpr float kLevelScale = 1.0f / 128.0f;

CodecDescriptionEx makeDescription()
{
    return CodecMusic::description("ZAVI MOD Codec", ZAVI_SOUND_TYPE_MOD, CodecMOD::openInternal);
}
const CodecDescriptionEx gDescription = makeDescription();

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Names of samples keep printable bytes only.
void cleanName(char *name, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; i++)
    {
        const uint8_t c = uint8_t(name[i]);
        if (c < 32 || c > 127)
        {
            name[i] = 0;
        }
    }
}
} // namespace

const CodecDescriptionEx *CodecMOD::getDescriptionEx() { return &gDescription; }

int32_t CodecMOD::channelsOfTag(const uint8_t tag[4])
{
    if (!std::memcmp(tag, "M.K.", 4) || !std::memcmp(tag, "M!K!", 4) || !std::memcmp(tag, "FLT4", 4))
    {
        return 4;
    }
    if (!std::memcmp(tag, "6CHN", 4))
    {
        return 6;
    }
    if (!std::memcmp(tag, "8CHN", 4))
    {
        return 8;
    }
    if (isDigit(tag[0]) && isDigit(tag[1]) && tag[2] == 'C' && tag[3] == 'H')
    {
        return (tag[0] - '0') * 10 + (tag[1] - '0');
    }
    if (isDigit(tag[0]) && !std::memcmp(tag + 1, "CHN", 3))
    {
        return tag[0] - '0';
    }
    return 0;
}

ZAVI_RESULT CodecMOD::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMusic *codec = nullptr;
    ZAVI_CHECK(CodecMusic::beginOpen(state, ZAVI_SOUND_TYPE_MOD, "CodecMOD", "MOD", &codec));
    ChunkReader file(codec);
    uint8_t tag[4] = {};
    if (file.seek(kTagOffset) != ZAVI_OK || file.readAll(tag, 4) != ZAVI_OK)
    {
        return ZAVI_ERR_FORMAT;
    }
    const int32_t channels = channelsOfTag(tag);
    if (channels == 0)
    {
        return ZAVI_REFUSE_SIGNATURE("CodecMOD", "'M.K.' etc", tag);
    }
    if (channels < 1 || channels > 32)
    {
        return ZAVI_ERR_FORMAT;
    }
    return openSong<SongMOD>(codec, mode, info);
}

// ---- Loading ----

int32_t SongMOD::notePeriod(int32_t note, const MusicSample *sample) const
{
    const uint32_t rate = sample->c2Rate ? sample->c2Rate : kMusicDefaultC2Rate;
    return int32_t(uint64_t(musicPeriodA(note - 1)) * kMusicDefaultC2Rate / rate);
}

ZAVI_RESULT SongMOD::load(ModuleReader &reader, Codec *codec)
{
    uint8_t tag[4];
    reader.seek(kTagOffset);
    reader.bytes(tag, 4);
    mNumChannels = CodecMOD::channelsOfTag(tag);
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &mNumChannels, 4, ZAVI_TAGDATATYPE_INT, false));
    mDefaultSpeed = 6;
    mDefaultBPM = 125;
    mRestartOrder = 0;
    mLooping = true;
    mPanSeparation = kPanSeparation;
    mDefaultGlobalVolume = 64;
    reader.seek(0);
    reader.bytes(mSongName, 20);

    ZAVI_CHECK(allocateSamples(kSamples));
    uint64_t sampleBytes = 0;
    for (int32_t i = 0; i < kSamples; i++)
    {
        ZAVI_CHECK(loadSampleHeader(reader, codec, i));
        sampleBytes += mSample[uint32_t(i)].frames;
    }

    mNumOrders = std::min<int32_t>(reader.u8(), kOrderTableBytes);
    reader.skip(1);
    reader.bytes(mOrderList, kOrderTableBytes);
    mNumPatterns = 1 + *std::max_element(mOrderList, mOrderList + kOrderTableBytes);

    ZAVI_CHECK(allocateChannels());
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        // L R R L, repeated.
        mDefaultPan[c] = ((c + 1) & 2) ? 255 : 0;
    }
    ZAVI_CHECK(loadPatterns(reader));
    return loadSampleData(reader, sampleBytes);
}

ZAVI_RESULT SongMOD::loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index)
{
    MusicSample &sample = mSample[uint32_t(index)];
    char name[kSampleNameBytes + 1] = {};
    reader.bytes(name, kSampleNameBytes);
    cleanName(name, kSampleNameBytes);
    char tagName[32];
    std::snprintf(tagName, sizeof(tagName), "Sample name %d", index);
    ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, tagName, name, kSampleNameBytes, ZAVI_TAGDATATYPE_STRING, false));
    const uint32_t length = uint32_t(reader.u16be()) * 2;
    sample.c2Rate = musicC2RateOfFinetune(reader.u8());
    sample.defaultVolume = reader.u8();
    const uint32_t loopWord = reader.u16be();
    // Some files store the loop start in bytes.
    uint32_t loopStart = loopWord * 2 < length ? loopWord * 2 : loopWord;
    uint32_t loopLength = uint32_t(reader.u16be()) * 2;
    if (loopStart + loopLength > length)
    {
        loopLength = length > loopStart ? length - loopStart : 0;
    }
    if (loopLength > 2)
    {
        sample.loopMode = kMusicLoopForward;
    }
    else
    {
        loopStart = 0;
        loopLength = length;
    }
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    // The declared length, until the data is found.
    sample.frames = length;
    return ZAVI_OK;
}

ZAVI_RESULT SongMOD::loadPatterns(ModuleReader &reader)
{
    ZAVI_CHECK(allocatePatterns(mNumPatterns));
    reader.seek(kPatternOffset);
    for (MusicPattern &pattern : mPattern)
    {
        ZAVI_CHECK(allocatePatternCells(&pattern, kRows, reader.fillable(uint64_t(kRows) * mNumChannels, 4)));
        for (uint32_t i = 0; i < pattern.cellCount; i++)
        {
            uint8_t bytes[4];
            reader.bytes(bytes, 4);
            MusicCell &cell = pattern.cells[i];
            const uint32_t period = (uint32_t(bytes[0] & 0x0F) << 8) | bytes[1];
            cell.instrument = uint8_t((bytes[0] & 0xF0) | (bytes[2] >> 4));
            cell.note = 0;
            for (int32_t k = 0; k < kNotes && period; k++)
            {
                if (period >= musicPeriodA(24 + k))
                {
                    cell.note = uint8_t(k + 1);
                    break;
                }
            }
            cell.effect = bytes[2] & 0x0F;
            cell.parameter = bytes[3];
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SongMOD::loadSampleData(ModuleReader &reader, uint64_t sampleBytes)
{
    // Files whose patterns run short keep their samples at the end.
    const uint64_t size = reader.size();
    const uint64_t afterPatterns = uint64_t(kPatternOffset) + uint64_t(mNumPatterns) * kRows * 4 * mNumChannels;
    reader.seek(afterPatterns);
    if (size >= sampleBytes && size - sampleBytes >= kMinFileForTrailingSamples && size < afterPatterns + sampleBytes)
    {
        reader.seek(size - sampleBytes);
    }
    for (MusicSample &sample : mSample)
    {
        // A sample ends where the file does: what is missing is silent.
        const uint32_t declared = sample.frames;
        ZAVI_CHECK(allocateSampleData(&sample, reader.fillable(declared, 1), 1));
        clampLoop(&sample);
        for (uint32_t i = 0; i < sample.frames; i++)
        {
            sample.data[i] = float(reader.s8()) * kLevelScale;
        }
        reader.skip(declared - sample.frames);
    }
    return ZAVI_OK;
}

// ---- Playing ----

const MusicSample *SongMOD::sampleOf(const MusicChannel &channel) const
{
    return channel.instrument < uint32_t(mNumSamples) ? &mSample[channel.instrument] : dummySample();
}

void SongMOD::updateRow(bool apply)
{
    // A pattern that the file ends before plays as empty rows.
    if (!currentPattern())
    {
        return;
    }
    if (!enterRow())
    {
        return;
    }
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        MusicChannelTick tick = channelTick(c);
        MusicChannel &channel = tick.channel;
        if (tick.cell.instrument)
        {
            channel.instrument = uint8_t(tick.cell.instrument - 1);
        }
        const MusicSample *sample = sampleOf(channel);
        const MusicVoiceLevels saved = {tick.voice->period, tick.voice->volume, tick.voice->pan};
        rowStart(c, tick, sample);
        rowEffect(tick, sample, saved);
        if (apply && !channel.voices.empty())
        {
            applyFlags(channel, channel.firstVoice(), sample);
        }
    }
}

void SongMOD::rowStart(int32_t c, MusicChannelTick &tick, const MusicSample *sample)
{
    MusicChannel &channel = tick.channel;
    const MusicCell &cell = tick.cell;
    MusicVoice *voice = tick.voice;
    startRowEffect(channel, voice, cell.effect, kEffectTremolo);
    if (cell.note)
    {
        voice = tick.voice = voiceForNote(&channel, voice);
        channel.note = cell.note;
        channel.period = notePeriod(cell.note, sample);
        voice->pan = mDefaultPan[c];
        restartWaveforms(channel);
        if (cell.effect != kEffectTonePorta && cell.effect != kEffectTonePortaSlide)
        {
            voice->period = channel.period;
        }
        voice->noteControl = kNoteTrigger;
    }
    if (cell.instrument)
    {
        voice->volume = sample->defaultVolume;
    }
    voice->periodDelta = 0;
    voice->noteControl |= kNoteFrequency | kNoteVolume | kNotePan;
}

void SongMOD::rowEffect(const MusicChannelTick &tick, const MusicSample *sample, const MusicVoiceLevels &saved)
{
    auto [channel, cell, x, y, voice] = tick;
    switch (cell.effect)
    {
    case kEffectTonePorta: keepUnlessZero(channel.portaSpeed, cell.parameter); [[fallthrough]];
    case kEffectTonePortaSlide:
        channel.portaTarget = channel.period;
        voice->noteControl &= uint8_t(~(kNoteTrigger | kNoteFrequency));
        break;
    case kEffectVibrato:
        keepUnlessZero(channel.vibratoSpeed, x);
        keepUnlessZero(channel.vibratoDepth, y);
        break;
    case kEffectTremolo:
        keepUnlessZero(channel.tremoloSpeed, x);
        keepUnlessZero(channel.tremoloDepth, y);
        voice->noteControl &= uint8_t(~kNoteVolume);
        break;
    case kEffectPan:
        voice->pan = cell.parameter * 2;
        voice->noteControl |= kNotePan;
        break;
    case kEffectSampleOffset:
    {
        const uint32_t offset = offsetParameter(channel, cell.parameter);
        const uint32_t end = sample->loopStart + sample->loopLength;
        voice->startOffset = offset * 256 < end ? offset * 256 : end - 1;
        break;
    }
    case kEffectJump: positionJump(cell.parameter, false); break;
    case kEffectSetVolume: voice->volume = cell.parameter; break;
    case kEffectBreak: patternBreak(x * 10 + y); break;
    case kEffectExtended: extendedRow(tick, saved); break;
    case kEffectSpeed: speedOrTempo(cell.parameter); break;
    default: break;
    }
}

void SongMOD::extendedRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved)
{
    MusicChannel &channel = tick.channel;
    MusicVoice *voice = tick.voice;
    const int32_t y = tick.y;
    switch (tick.x)
    {
    case kExtendedFinePortaUp: slidePeriod(voice, -y * 4); break;
    case kExtendedFinePortaDown: slidePeriod(voice, y * 4); break;
    case kExtendedVibratoWaveform: channel.setVibratoWaveform(y); break;
    case kExtendedFinetune:
        // The sample keeps the new tuning; it applies from its next note.
        if (channel.instrument < uint32_t(mNumSamples))
        {
            mSample[channel.instrument].c2Rate = musicC2RateOfFinetune(uint32_t(y));
        }
        break;
    case kExtendedPatternLoop: patternLoop(channel, y); break;
    case kExtendedTremoloWaveform: channel.setTremoloWaveform(y); break;
    case kExtendedCoarsePan:
        voice->pan = y * 16;
        voice->noteControl |= kNotePan;
        break;
    case kExtendedFineVolumeUp: voice->volume = std::min(voice->volume + y, 64); break;
    case kExtendedFineVolumeDown: voice->volume = std::max(voice->volume - y, 0); break;
    case kExtendedNoteDelay: holdDelayedNote(voice, saved, false); break;
    case kExtendedPatternDelay: mPatternDelay = mSpeed * y; break;
    default: break;
    }
}

void SongMOD::updateEffects()
{
    for (int32_t c = 0; c < mNumChannels; c++)
    {
        auto [channel, cell, x, y, voice] = effectTick(c);
        const MusicSample *sample = sampleOf(channel);

        switch (cell.effect)
        {
        case kEffectArpeggio:
            if (cell.parameter)
            {
                const int32_t semitones = arpeggioSemitones(x, y);
                voice->periodDelta = notePeriod(channel.note + semitones, sample) - notePeriod(channel.note, sample);
                voice->noteControl |= kNoteFrequency;
            }
            break;
        case kEffectPortaUp: portaUp(voice, cell.parameter, kMinPeriod); break;
        case kEffectPortaDown: portaDown(voice, cell.parameter); break;
        case kEffectTonePorta: tonePortamento(channel, voice); break;
        case kEffectVibrato: vibrato(channel, voice); break;
        case kEffectTonePortaSlide:
            tonePortamento(channel, voice);
            volumeSlide(voice, cell.parameter);
            break;
        case kEffectVibratoSlide:
            vibrato(channel, voice);
            volumeSlide(voice, cell.parameter);
            break;
        case kEffectTremolo: tremolo(channel, voice); break;
        case kEffectVolumeSlide: volumeSlide(voice, cell.parameter); break;
        case kEffectExtended:
            switch (x)
            {
            case kExtendedRetrigger:
                if (y && mTick % y == 0)
                {
                    voice->noteControl |= kNoteTrigger | kNoteVolume | kNotePan;
                }
                break;
            case kExtendedNoteCut:
                if (mTick == y)
                {
                    voice->volume = 0;
                    voice->noteControl |= kNoteVolume;
                }
                break;
            case kExtendedNoteDelay:
                // Until its tick the note leaves the pan as it is.
                if (MusicVoice *note = delayedNote(channel, voice, y, kNoteVolume | kNoteFrequency | kNoteTrigger))
                {
                    if (cell.instrument)
                    {
                        note->volume = sample->defaultVolume;
                        note->noteControl |= kNoteVolume;
                    }
                    note->pan = mDefaultPan[c];
                    note->noteControl |= kNoteFrequency | kNotePan | kNoteTrigger;
                }
                break;
            default: break;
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

void SongMOD::vibrato(MusicChannel &channel, MusicVoice *voice)
{
    vibratoDelta(channel, voice, 5, true, false);
    advanceVibrato(channel);
}

void SongMOD::tremolo(MusicChannel &channel, MusicVoice *voice) { tremoloStep(channel, voice, false); }

void SongMOD::applyFlags(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample)
{
    applyAmigaVoice(channel, voice, sample, kLevelScale);
}

} // namespace ZAVI
