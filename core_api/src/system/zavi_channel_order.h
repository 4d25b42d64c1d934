// zavi_channel_order.h: the update's order of a system's used channels. The sort keeps its
// entries from one update to the next, since the list is mostly in order already; the channels
// in the order it left them let the update's walks ask for a channel's memory a few steps ahead.
#ifndef ZAVI_CHANNEL_ORDER_H
#define ZAVI_CHANNEL_ORDER_H

#include "../foundation/zavi_array.h"
#include "../foundation/zavi_list.h"

#include <cstdint>

namespace ZAVI
{
class ChannelI;

class ChannelOrder
{
public:
    // Sorts the used list by each channel's key, in an array of one entry per channel taken on
    // the first sort and again when the number of channels changes; without it (no memory) by
    // the links.
    void sort(LinkedListNode &used, int32_t channels);
    // Keeps the channels in the order the last sort left them.
    void note();
    // The channels as the last note kept them, and how many.
    ChannelI *const *channels() const { return mChannels.data(); }
    uint32_t count() const { return mCount; }
    // Frees both arrays (the channel block goes).
    void reset();

private:
    PoolArray<ListSortEntry> mEntries;
    uint32_t mHeld = 0; // how many entries hold the list's order from the last sort
    PoolArray<ChannelI *> mChannels;
    uint32_t mCount = 0;
};

} // namespace ZAVI

#endif
