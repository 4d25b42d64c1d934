// zavi_dsp_wavetable.h: the two plain sources. The wave-table unit plays a sound's PCM sample
// data in place, following its loop points (normal or bidirectional) and loop count, and
// finishes at the end of the data. The emulated unit produces nothing but moves its position
// exactly as the wave-table unit would, so that a virtual channel can become real again at the
// right place.
#ifndef ZAVI_DSP_WAVETABLE_H
#define ZAVI_DSP_WAVETABLE_H

#include "../codecs/zavi_codec_description.h"
#include "zavi_dsp_source.h"

namespace ZAVI
{
// The scratch block that the last frames of a sample are interpolated from, zero beyond them.
constexpr uint32_t kWaveTableScratchBytes = 1024;

struct DSPSpread;

struct DSPWaveTable
{
    // "ZAVI WaveTable Unit" (type 1000) and the codec-style description of kind-0 pools.
    static const DSPDescriptionEx *getDescriptionEx();
    static const CodecDescriptionEx *getPoolDescription();
    static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                         ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                         ZAVI_DSP_PROCESS_OPERATION operation);
    // The query step: the width and speaker mode of the source's output (left as they are without
    // a sound, and the mode too for a width that has none), and ZAVI_ERR_DSP_SILENCE once the
    // source has finished, which a clock that ended it in a block of length 0 does here. A plain
    // voice's run asks it directly, without the buffer sets of the process callback.
    static ZAVI_RESULT query(DSPSource *source, unsigned int length, int *channels, ZAVI_SPEAKERMODE *speakerMode);
    // The perform step of a plain voice's source: its frames go through spread into the sum
    // that its fader's output would be added to, rather than into a block of their own.
    static ZAVI_RESULT spread(DSPSource *source, const DSPSpread &spread, uint32_t length);
};

struct DSPEmulated
{
    // "ZAVI Emulated Unit" (type 1002).
    static const DSPDescriptionEx *getDescriptionEx();
    static ZAVI_RESULT ZAVI_CALL reset(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                         ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                         ZAVI_DSP_PROCESS_OPERATION operation);
    // The mixer's step after the unit's run of a block of blockLength frames: a unit that has
    // nothing pending that a block would act on rests from the next block on.
    static void rest(DSPSource *source, uint32_t blockLength);
    // The mixer's step after a fader's run of a block: the fader of a resting source that has
    // nothing pending either (no fade point, ramp, delay, meter or window of its own) rests with
    // it from the next block on, and both are worked out from the fader's parent's clock.
    static void restFader(DSPFader *fader, uint32_t blockLength);
};

// Plays length output frames of the source's sound from its position: with out null the
// position moves and nothing is written (the emulated unit). Loops and the end are handled as
// the wave-table unit does.
ZAVI_RESULT playSource(DSPSource *source, float *out, uint32_t length, float increment);

} // namespace ZAVI

#endif
