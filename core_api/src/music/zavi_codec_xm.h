// zavi_codec_xm.h: XM modules: up to 64 channels, variable-length packed patterns, instruments of
// up to 16 samples with a note map, volume and pan envelopes, auto-vibrato and fade-out, delta-coded
// 8- or 16-bit samples or embedded Ogg Vorbis streams, on the Amiga or the linear frequency table.
#ifndef ZAVI_CODEC_XM_H
#define ZAVI_CODEC_XM_H

#include "music/zavi_music.h"

namespace ZAVI
{
class CodecXM
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
};

constexpr int32_t kXMEnvelopePoints = 12;
constexpr int32_t kXMSamplesPerInstrument = 16;
constexpr int32_t kXMNotes = 96;

enum XMEnvelopeType : uint8_t
{
    kEnvelopeOn = 0x1,
    kEnvelopeSustain = 0x2,
    kEnvelopeLoop = 0x4,
};

struct XMEnvelope
{
    uint8_t type;
    uint8_t count;
    uint16_t x[kXMEnvelopePoints];
    uint16_t y[kXMEnvelopePoints];
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
};

struct XMInstrument
{
    char name[23];
    uint32_t sampleCount;
    MusicSample sample[kXMSamplesPerInstrument];
    uint8_t noteMap[kXMNotes];
    XMEnvelope volume;
    XMEnvelope pan;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint32_t fadeout; // twice the file's value
};

class SongXM : public MusicSong
{
public:
    static constexpr const char *kTargetUnitName = "ZAVI XM Target Unit";

    ~SongXM() override;
    ZAVI_RESULT load(ModuleReader &reader, Codec *codec);
    ZAVI_RESULT forEachSample(ZAVI_RESULT (MusicSong::*step)(MusicSample &)) override;

    // The period of a real note with a finetune, and its frequency, on the song's table.
    int32_t notePeriod(int32_t realNote, int32_t finetune) const;
    float frequency(int32_t period) const;

private:
    ZAVI_RESULT loadPatterns(ModuleReader &reader, int32_t filePatterns);
    ZAVI_RESULT loadInstrument(ModuleReader &reader, Codec *codec, int32_t index, PoolArray<uint8_t> *scratch);
    // One of an instrument's sample headers, which come before the data of all its samples.
    ZAVI_RESULT loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index, MusicSample &sample);
    // A sample's data, delta-coded or an embedded Ogg Vorbis stream, read by way of scratch.
    ZAVI_RESULT loadInstrumentSample(ModuleReader &reader, MusicSample &sample, PoolArray<uint8_t> *scratch);
    ZAVI_RESULT loadSampleData(const uint8_t *bytes, uint32_t length, MusicSample *sample);
    ZAVI_RESULT loadVorbisSample(const uint8_t *bytes, uint32_t length, MusicSample *sample);
    void unpackPattern(ModuleReader &reader, MusicPattern *pattern);
    // The pending order, once a row starts.
    void beforeRow() override;
    // A row's first tick: the cell's note, instrument and volume column, then its effect, each group
    // of commands a step of its own.
    void updateRow(bool apply) override;
    void rowStart(MusicChannelTick &tick, bool note, bool portaRow, const XMInstrument *instrument,
                  const MusicSample *sample);
    void pitchRow(const MusicChannelTick &tick, bool portaRow);
    void volumeRow(const MusicChannelTick &tick);
    static void panRow(const MusicChannelTick &tick);
    // The E commands; a note delay puts back the levels the row found.
    void extendedRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved);
    // Lxx: the volume envelope's place moves to tick position.
    static void envelopePositionRow(MusicVoice *voice, const XMInstrument *instrument, int32_t position);
    // The ticks after a row's first: the envelopes, the volume column, the effect, auto-vibrato.
    void updateEffects() override;
    void volumeColumnTick(MusicChannel &channel, MusicVoice *voice, uint8_t volume);
    // The volume column's slides of the volume (not below 0, not above 64) and of the pan, on a
    // row's first tick and on the later ones.
    static void columnVolumeSlide(MusicVoice *voice, int32_t change);
    static void columnPanSlide(MusicVoice *voice, int32_t change);
    void effectTickStep(const MusicChannelTick &tick, const XMInstrument *instrument, const MusicSample *sample);
    // The E commands that act after the first tick: retrigger, note cut and note delay.
    void extendedTick(const MusicChannelTick &tick, const XMInstrument *instrument, const MusicSample *sample);
    void updateInstrument(const MusicCell &cell, MusicChannel &channel, MusicVoice *voice,
                          const XMInstrument *instrument, const MusicSample *sample);
    void volumeColumn(MusicChannel &channel, MusicVoice *voice, uint8_t volume);
    // The envelopes and the fade-out of one tick; with keyOffSilences a key-off without a volume
    // envelope silences the note.
    void stepEnvelopes(MusicVoice *voice, const XMInstrument *instrument, bool keyOffSilences);
    void envelopeStep(MusicEnvelopeState &state, const XMEnvelope &envelope, const MusicVoice *voice);
    void autoVibrato(MusicChannel &channel, const XMInstrument *instrument);
    void vibrato(MusicChannel &channel, MusicVoice *voice);
    void applyVoice(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample,
                    const XMInstrument *instrument);
    const XMInstrument *instrumentOf(const MusicChannel &channel) const;
    const MusicSample *sampleOf(const MusicChannel &channel, const XMInstrument *instrument) const;

    PoolArray<XMInstrument> mInstruments;
    int32_t mNumInstruments = 0;
};

} // namespace ZAVI

#endif
