// zavi_system_channels.h: a system's channel block and its two lists. Every channel stands in the
// free list or in the used list, which the update sorts and walks; the count of used channels is
// read without the main lock by the playing-channel query and written under it.
#ifndef ZAVI_SYSTEM_CHANNELS_H
#define ZAVI_SYSTEM_CHANNELS_H

#include "../foundation/zavi_list.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{
class ChannelI;

class SystemChannels
{
public:
    // A channel taken for a play joins the end of the used list; a channel given back joins the
    // front of the free list, to be handed out first. Each is already off the other list.
    void useChannel(LinkedListNode &node)
    {
        node.addBefore(&mChannelUsedListHead);
        mNumPlaying.fetch_add(1, std::memory_order_relaxed);
    }
    void freeChannel(LinkedListNode &node)
    {
        node.addAfter(&mChannelFreeListHead);
        mNumPlaying.fetch_sub(1, std::memory_order_relaxed);
    }

    int32_t mNumChannels = 0;
    std::atomic<int32_t> mNumPlaying{0};
    ChannelI *mChannel = nullptr;
    LinkedListNode mChannelUsedListHead;
    LinkedListNode mChannelFreeListHead;

protected:
    // No channel used and both lists empty (a block made or freed).
    void resetChannelLists()
    {
        mNumPlaying.store(0, std::memory_order_relaxed);
        mChannelFreeListHead.initNode();
        mChannelUsedListHead.initNode();
    }

    // Where the channel block came from: allocated aligned to the large page, and freed so.
    bool mChannelBlockOnLargePages = false;
};

} // namespace ZAVI

#endif
