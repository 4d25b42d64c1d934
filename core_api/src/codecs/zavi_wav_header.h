// zavi_wav_header.h: the header of the WAV files that the engine writes. Written once with a data
// length of 0 when a file opens and again with the final length when it closes.
#ifndef ZAVI_WAV_HEADER_H
#define ZAVI_WAV_HEADER_H

#include "zavi_common.h"

#include <cstdint>

struct ZAVI_OS_FILE;

namespace ZAVI
{
// Bytes of the header's fmt chunk body in each form.
constexpr uint32_t kWavFmtPlainSize = 18;
constexpr uint32_t kWavFmtExtensibleSize = 40;

// True when the header takes the extensible form: more than 2 channels, or integer samples wider
// than 16 bits.
bool wavHeaderExtensible(ZAVI_SOUND_FORMAT format, int32_t channels);

// The most data bytes that a file of this form can describe: the RIFF size (fmt size + data length
// + 20) must fit 32 bits.
uint32_t wavMaxDataLength(ZAVI_SOUND_FORMAT format, int32_t channels);

// Seeks the file to 0 and writes the header: RIFF/WAVE, the fmt chunk and the data chunk's head.
ZAVI_RESULT WriteWavHeader(ZAVI_OS_FILE *file, ZAVI_SOUND_FORMAT format, int32_t channels, uint32_t rate,
                           uint32_t dataLength);

} // namespace ZAVI

#endif
