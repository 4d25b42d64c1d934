// zavi_dsp_codec.h: DSPCodec, the source unit that plays a compressed sample without decoding it
// in advance. Each unit owns a private codec instance set up by its pool; binding the unit to a
// sound points a memory file at the sound's encoded data, the read callback decodes blocks from
// it into the resample buffer, and the unit resamples them like any resampler. Loops are
// followed by seeking the codec back to the loop start.
#ifndef ZAVI_DSP_CODEC_H
#define ZAVI_DSP_CODEC_H

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_file_kinds.h"
#include "zavi_dsp_resampler.h"

namespace ZAVI
{
class DSPCodec : public DSPResampler
{
public:
    DSPCodec() = default;

    // "ZAVI DSP Codec" (type 1010).
    static const DSPDescriptionEx *getDescriptionEx();

    ZAVI_RESULT initFromSound(const DSPSoundData *sound) override;
    // Seeks the codec to the decode block holding the frame and skips the frames before it.
    ZAVI_RESULT setPositionInternal(uint64_t position) override;
    ZAVI_RESULT release() override;
    ZAVI_RESULT detachResources() override;

    // The read callback of a bound unit.
    static ZAVI_RESULT readCallback(ZAVI_DSP_STATE *state, void *destination, void *unused, unsigned int *length,
                                    int *channels);
    ZAVI_RESULT decode(uint8_t *destination, uint32_t *length);

    // ---- Members ----
    uint32_t mDecodePosition = 0; // PCM frame that the next decode returns
    ZAVI_CODEC_WAVEFORMAT mWaveFormat = {};
    Codec *mCodec = nullptr;         // in pool memory
    void *mInstanceMemory = nullptr; // in pool memory
    uint32_t mInstanceMemorySize = 0;
    uint32_t mCodecBlockLength = 0; // frames a decode block holds; 0 or 1 for any
    MemoryFile mMemoryFile;

private:
    uint32_t alignToBlock(uint32_t frame) const;
    // Back to the loop start: to the block boundary below it, with the frames between decoded
    // away, so that they are not heard again on every loop.
    ZAVI_RESULT loopBack(uint32_t loopStart);
    // Takes the sound's wave format, codec flags and coded bytes into the pooled codec.
    ZAVI_RESULT adoptSoundCodec(const DSPSoundData *sound);
    // Sizes the instance memory and the resample buffer for the sound, from the pool's memory.
    ZAVI_RESULT reserveBuffers(const DSPSoundData *sound, int32_t previousChannels, int32_t previousFormat,
                               uint32_t previousBlock);
    // Seeks to the block boundary at or below frame and decodes the frames up to it away.
    ZAVI_RESULT seekDecode(uint32_t frame);
};

} // namespace ZAVI

#endif
