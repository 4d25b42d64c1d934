// zavi_vorbis_floor.h: floor type 1 of the decoder: the curve's points from an audio packet and
// the curve itself, multiplied into the channel's spectrum.
#ifndef ZAVI_VORBIS_FLOOR_H
#define ZAVI_VORBIS_FLOOR_H

#include "zavi_vorbis_setup.h"

namespace ZAVI
{
// A point's value in the Y buffer is in the low 15 bits; this bit marks a point that the curve
// does not pass through.
constexpr uint32_t kVorbisFloorUnused = 0x8000;

// Reads the floor's points for one channel into y (floor.count words). False when the floor is
// not used in this packet, or the packet ends inside it: the channel is then silent.
bool vorbisFloorDecode(const VorbisSetup &setup, const VorbisFloor1 &floor, VorbisBitReader &reader, uint32_t *y);

// Multiplies the first half of the block (half values) by the floor's curve through y.
void vorbisFloorRender(const VorbisFloor1 &floor, const uint32_t *y, float *spectrum, int32_t half);

} // namespace ZAVI

#endif
