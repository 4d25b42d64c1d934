// zavi_codec_s3m.h: S3M modules: up to 32 channels and 99 samples, packed 64-row patterns and
// samples addressed by 16-byte paragraph pointers, played with the Amiga period arithmetic.
#ifndef ZAVI_CODEC_S3M_H
#define ZAVI_CODEC_S3M_H

#include "music/zavi_music.h"

namespace ZAVI
{
class CodecS3M
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
};

class SongS3M : public MusicSong
{
public:
    static constexpr const char *kTargetUnitName = "ZAVI S3M Target Unit";

    ZAVI_RESULT load(ModuleReader &reader, Codec *codec);

private:
    struct Header;
    // The header up to the channel settings, which give the song's channels and their pans.
    ZAVI_RESULT loadHeader(ModuleReader &reader, Header *header);
    void loadOrders(ModuleReader &reader, int32_t orderCount);
    // The pan table that may follow the pointers, and the mono master that centres every channel.
    void loadChannelPans(ModuleReader &reader, const Header &header);
    ZAVI_RESULT loadPatterns(ModuleReader &reader, const Header &header, const uint16_t *pointers);
    ZAVI_RESULT loadSample(ModuleReader &reader, Codec *codec, int32_t index, uint32_t header);
    void unpackPattern(ModuleReader &reader, MusicPattern *pattern, const int8_t *channelMap);
    // A row's first tick: the cell's note, instrument and volume, then its effect, each group of
    // commands a step of its own.
    void updateRow(bool apply) override;
    void rowStart(int32_t c, MusicChannelTick &tick, bool note, const MusicSample *sample);
    void patternFlowRow(const MusicChannelTick &tick);
    void volumeRow(const MusicChannelTick &tick);
    void volumeSlideRow(MusicChannel &channel, MusicVoice *voice, uint8_t parameter) const;
    void pitchRow(const MusicChannelTick &tick);
    // The S commands; a note delay puts back the period and volume the row found (not the pan).
    void specialRow(const MusicChannelTick &tick, const MusicVoiceLevels &saved);
    void updateEffects() override;
    static void slide(const MusicChannel &channel, MusicVoice *voice);
    void applyFlags(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample);
    void resetWaveforms(MusicChannel &channel);
    // SDx on its tick: the delayed note starts on voice (null: not yet) with the cell's
    // instrument and volume.
    void startDelayedNote(MusicChannel &channel, int32_t c, const MusicCell &cell, MusicVoice *voice,
                          const MusicSample *sample);
    const MusicSample *sampleOf(const MusicChannel &channel) const;
    int32_t notePeriod(int32_t note, const MusicSample *sample) const;
};

} // namespace ZAVI

#endif
