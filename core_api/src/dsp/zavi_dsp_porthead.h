// zavi_dsp_porthead.h: the port head, the unit at the top of the channel groups routed to an
// output port. Every mixed block that passes through it is copied into a ring of blocks that the
// output's port code drains on its own schedule, and passed on unchanged.
#ifndef ZAVI_DSP_PORTHEAD_H
#define ZAVI_DSP_PORTHEAD_H

#include "zavi_dsp_effects.h"

#include "zavi_dsp_description.h"

namespace ZAVI
{
class DSPI;
class OutputRingBuffer;

// "ZAVI Port Head": made by the port code through the system, never by type.
const DSPDescriptionEx *ZAVI_PortHead_getDescriptionEx();

// The output's access to a port head's ring (each takes the unit).
// Read and write positions and counts back to 0.
ZAVI_RESULT ZAVI_PortHead_resetBuffer(DSPI *portHead);
// frames frames into destination, silence for what the ring does not hold; the read moves on.
ZAVI_RESULT ZAVI_PortHead_readBuffer(DSPI *portHead, void *destination, uint32_t frames);
// Takes another ring's read and/or write position and count, so that the port follows its timing.
ZAVI_RESULT ZAVI_PortHead_lockBuffer(DSPI *portHead, const OutputRingBuffer *other, bool copyRead, bool copyWrite);

} // namespace ZAVI

#endif
