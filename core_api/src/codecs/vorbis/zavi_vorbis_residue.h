// zavi_vorbis_residue.h: residue types 0, 1 and 2 of the decoder, added into the channels'
// spectra.
#ifndef ZAVI_VORBIS_RESIDUE_H
#define ZAVI_VORBIS_RESIDUE_H

#include "zavi_vorbis_setup.h"

namespace ZAVI
{
// Adds the residue of the given channel vectors (count of them, each half values long), decoding
// only those whose flag is set (type 2: all of them when any is). A packet that ends inside the
// residue keeps what was added before.
void vorbisResidueDecode(const VorbisSetup &setup, const VorbisResidue &residue, VorbisBitReader &reader,
                         float *const *vectors, const bool *decode, uint32_t count, int32_t half);

} // namespace ZAVI

#endif
