// zavi_codec_mod.h: MOD modules: 31 samples, 64-row patterns and 1 to 32 channels named by the
// four-byte tag at offset 1080, played with the Amiga period arithmetic.
#ifndef ZAVI_CODEC_MOD_H
#define ZAVI_CODEC_MOD_H

#include "music/zavi_music.h"

namespace ZAVI
{
class CodecMOD
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    // The channel count a tag names; 0 for a tag that is not a MOD's.
    static int32_t channelsOfTag(const uint8_t tag[4]);
};

class SongMOD : public MusicSong
{
public:
    static constexpr const char *kTargetUnitName = "ZAVI MOD Target Unit";

    ZAVI_RESULT load(ModuleReader &reader, Codec *codec);

private:
    // A sample's name, length, tuning and loop; its frames hold the declared length until its data
    // is read.
    ZAVI_RESULT loadSampleHeader(ModuleReader &reader, Codec *codec, int32_t index);
    ZAVI_RESULT loadPatterns(ModuleReader &reader);
    // The samples' data, sampleBytes of it declared: after the patterns, or at the end of a file
    // whose patterns run short.
    ZAVI_RESULT loadSampleData(ModuleReader &reader, uint64_t sampleBytes);
    // A row's first tick: the cell's note and instrument, then its effect.
    void updateRow(bool apply) override;
    void rowStart(int32_t c, MusicChannelTick &tick, const MusicSample *sample);
    void rowEffect(const MusicChannelTick &tick, const MusicSample *sample, const MusicVoiceLevels &saved);
    // The E commands; a note delay puts back the period and volume the row found (not the pan).
    void extendedRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved);
    void updateEffects() override;
    void vibrato(MusicChannel &channel, MusicVoice *voice);
    void tremolo(MusicChannel &channel, MusicVoice *voice);
    void applyFlags(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample);
    const MusicSample *sampleOf(const MusicChannel &channel) const;
    int32_t notePeriod(int32_t note, const MusicSample *sample) const;
};

} // namespace ZAVI

#endif
