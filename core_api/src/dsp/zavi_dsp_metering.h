// zavi_dsp_metering.h: a node's level meters. The graph run adds each block's samples into
// running sums on the mixer thread; System::update turns the sums into the readings that the
// host fetches. Both sides hold the system's metering lock.
#ifndef ZAVI_DSP_METERING_H
#define ZAVI_DSP_METERING_H

#include "zavi_list.h"
#include "zavi_types.h"

namespace ZAVI
{
constexpr uint32_t kMeterChannels = 32;

// One side of a node, its input or its output.
struct DSPMeter
{
    float sumSquares[kMeterChannels];
    float peaks[kMeterChannels];
    ZAVI_DSP_METERING_INFO reading;
    uint32_t tick;     // the node's last tick when samples were last added
    uint32_t samples;  // samples added since the last reading
    uint16_t channels; // channels of the last buffer metered
    bool enabled;

    // Adds one block: the buffer's channels (null for an empty buffer, which adds only its
    // length, so that silence lowers the RMS reading).
    void add(const float *buffer, uint32_t bufferChannels, uint32_t blockLength, uint32_t nodeTick);

    // Turns the sums into the reading and starts new sums. A side not metered for more than 2
    // ticks reads 0 in every field: its node no longer runs.
    void cacheAndReset(uint32_t tick);

    void clear();
};

// Both sides of a node, linked into the system's list of metering contexts.
struct DSPMeteringContext
{
    enum Half : int
    {
        Input = 0,
        Output = 1,
    };

    DSPMeter half[2];
    LinkedListNode node; // its data is the context

    DSPMeteringContext();
};

// Peak and sum of squares of each of channels interleaved channels over length frames; channels
// at most kMeterChannels.
void meterKernel(const float *buffer, uint32_t length, uint32_t channels, float *peaks, float *sumSquares);

} // namespace ZAVI

#endif
