// zavi_dsp_fadepoint.h: one fade point of a fader, a volume at a DSP clock. Points come from the
// system's free list, which grows by blocks of kFadePointsPerBlock, and go back to it when
// removed; the fader keeps its points in clock order through their links.
#ifndef ZAVI_DSP_FADEPOINT_H
#define ZAVI_DSP_FADEPOINT_H

#include "zavi_list.h"

namespace ZAVI
{
constexpr uint32_t kFadePointsPerBlock = 256;

struct DSPFadePoint
{
    LinkedListNode link; // in the free list or the fader's list; its data is the point
    float volume = 0.0f;
    uint64_t clock = 0; // DSP clock, 20 fractional bits
};

} // namespace ZAVI

#endif
