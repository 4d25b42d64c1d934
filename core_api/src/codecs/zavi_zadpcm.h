// zavi_zadpcm.h: the engine's own 4-bit ADPCM. A block of one channel is 140 bytes and decodes
// on its own to 256 samples: a header with the predictor and shift of each of eight groups and
// two history samples, then the groups' codes. No state runs from one block to the next, so any
// block can be decoded wherever a seek lands.
#ifndef ZAVI_ZADPCM_H
#define ZAVI_ZADPCM_H

#include "zavi_types.h"

#include <cstdint>
#include <span>

namespace ZAVI
{
constexpr uint32_t kZADPCMBlockBytes = 140;
constexpr uint32_t kZADPCMBlockSamples = 256;

// Decodes one channel's block into every stride-th sample of out, from out[0]. out must hold
// (256 - 1) * stride + 1 samples. ZAVI_ERR_FORMAT when block is shorter than a block (nothing
// is written then); bytes beyond the first 140 are not read.
ZAVI_RESULT decodeZADPCMBlock(std::span<const uint8_t> block, int16_t *out, uint32_t stride);

} // namespace ZAVI

#endif
