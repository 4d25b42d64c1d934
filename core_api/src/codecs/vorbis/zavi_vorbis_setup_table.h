// zavi_vorbis_setup_table.h: the setup headers that Vorbis banks name by hash. Banks store no
// setup header of their own, only the CRC-32 (IEEE 802.3) of one from this table; the table holds
// the headers that the encoder makes at the qualities, rates and channel counts that the decoder
// plays, as full rows or as a patch of one range over a full row of the same size. The rows are
// written by scripts/zavi_vorbis_setup_rows.cpp.
#ifndef ZAVI_VORBIS_SETUP_TABLE_H
#define ZAVI_VORBIS_SETUP_TABLE_H

#include <cstddef>
#include <cstdint>

namespace ZAVI
{
struct VorbisSetupTableRow
{
    const uint8_t *data;  // a full row's header, or a patch row's bytes
    uint32_t size;        // bytes of the whole header
    uint32_t hash;        // CRC-32 of the whole header
    const uint8_t *base;  // a patch row's full row, or none
    uint32_t patchOffset; // where a patch row's bytes overwrite a copy of its base
    uint32_t patchLength;
};

extern const VorbisSetupTableRow kVorbisSetupRows[];
extern const size_t kVorbisSetupRowCount;
// The bytes of the largest header, which an assembled one fits.
extern const size_t kVorbisSetupLargestRow;

// The row of a hash, or none.
const VorbisSetupTableRow *vorbisFindSetupRow(uint32_t hash);

// The whole header of a row: a full row's own bytes, or a patch row assembled into out, which
// must hold row.size bytes (none when it cannot).
const uint8_t *vorbisAssembleSetupRow(const VorbisSetupTableRow &row, uint8_t *out, size_t capacity);

// CRC-32 of IEEE 802.3 (reflected, 0xEDB88320, initial and final value 0xFFFFFFFF).
uint32_t vorbisSetupHash(const uint8_t *data, size_t size);

} // namespace ZAVI

#endif
