// zavi_dsp_pcm.h: the one place where samples are scaled and clipped on their way between the
// float format of the DSP graph and the integer PCM formats of sounds, codecs and devices, and
// the channel reorder of outputs whose channel order differs from the mixer's.
#ifndef ZAVI_DSP_PCM_H
#define ZAVI_DSP_PCM_H

#include "zavi_types.h"

namespace ZAVI
{
// Converts count samples; strides are in samples of each side's format (1 for packed data). One
// side must be float: ZAVI_ERR_DSP_FORMAT otherwise, and when the other side is not a format 1..5;
// nothing is written then. From float: truncation toward zero, then clamping (NaN gives 0); PCM32
// saturates at +-2147483647. To float: times scale / full scale. Float to float: times scale,
// limited to -1..1 when clip is set.
ZAVI_RESULT convertPCMFormat(void *destination, const void *source, int32_t destinationFormat, int32_t sourceFormat,
                             uint32_t count, uint32_t destinationStride, uint32_t sourceStride, bool clip, float scale);

// Channel orders that swapSpeakerOrder understands.
enum SpeakerOrderSwap : int32_t
{
    kSpeakerOrderSwapBackSides = 1,   // 8 channels: 4,5 trade places with 6,7
    kSpeakerOrderSwapCentreSides = 5, // 6 or 8 channels: 2,3 trade places with 4,5
};

// Reorders the channels of an interleaved float block in place; other combinations leave it.
ZAVI_RESULT swapSpeakerOrder(float *buffer, int32_t frames, uint32_t channels, int32_t order);

} // namespace ZAVI

#endif
