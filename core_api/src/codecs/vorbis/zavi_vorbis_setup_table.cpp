// zavi_vorbis_setup_table.cpp: finding and assembling the rows of the setup table.
#include "zavi_vorbis_setup_table.h"

#include <cstring>

namespace ZAVI
{
// Turns a bank's CRC-32 into a whole setup header: a linear scan picks the first row of that hash,
// and assembly returns its own bytes or patches a copy of its base in the caller's buffer.
const VorbisSetupTableRow *vorbisFindSetupRow(uint32_t hash)
{
    for (size_t i = 0; i < kVorbisSetupRowCount; i++)
    {
        if (kVorbisSetupRows[i].hash == hash)
        {
            return &kVorbisSetupRows[i];
        }
    }
    return nullptr;
}

const uint8_t *vorbisAssembleSetupRow(const VorbisSetupTableRow &row, uint8_t *out, size_t capacity)
{
    if (!row.base)
    {
        return row.data;
    }
    // The offset is tested first, so the subtraction cannot wrap: size 100 and offset 90 leave
    // room for 10 patch bytes.
    if (!out || capacity < row.size || row.patchOffset > row.size || row.patchLength > row.size - row.patchOffset)
    {
        return nullptr;
    }
    std::memcpy(out, row.base, row.size);
    std::memcpy(out + row.patchOffset, row.data, row.patchLength);
    return out;
}

uint32_t vorbisSetupHash(const uint8_t *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
        {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace ZAVI
