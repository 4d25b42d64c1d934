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
    void updateRow(bool apply) override;
    void updateEffects() override;
    void vibrato(MusicChannel &channel, MusicVoice *voice);
    void tremolo(MusicChannel &channel, MusicVoice *voice);
    void applyFlags(MusicChannel &channel, MusicVoice *voice, const MusicSample *sample);
    const MusicSample *sampleOf(const MusicChannel &channel) const;
    int32_t notePeriod(int32_t note, const MusicSample *sample) const;
};

} // namespace ZAVI

#endif
