// zavi_channelgroupi.h: a channel group, a node of the tree of groups under the system's master
// group. Each group owns a fader unit, "ChanGroup Fader", that is its head and, until units are
// added, its tail; child groups feed their heads into the group's tail, and the master group's
// head is the head of the whole DSP graph.
#ifndef ZAVI_CHANNELGROUPI_H
#define ZAVI_CHANNELGROUPI_H

#include "zavi_common.h"

#include "zavi_channelcontroli.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class DSPI;
class DSPConnectionI;

class ChannelGroupI
{
public:
    ChannelGroupI();

    // Hangs child under this group: its head feeds this group's tail from now on.
    ZAVI_RESULT addGroup(ChannelGroupI *child, bool propagateClock, DSPConnectionI **connection);
    // Releases the group (its children first when asked; otherwise they move to the master).
    ZAVI_RESULT releaseInternal(bool withChildren);
    // The per-update step of a group in the system's update list.
    ZAVI_RESULT update(uint32_t elapsedMs, bool force);
    ZAVI_RESULT addToUpdateList();
    // Recomputes the volume and gain that the group passes down the tree.
    ZAVI_RESULT updateCombinedGain();

    uintptr_t handle() const { return mHandle; }
    bool isMaster() const;

    SystemI *mSystem = nullptr;
    ChannelGroupI *mParent = nullptr;
    DSPI *mDSPHead = nullptr;
    DSPI *mDSPTail = nullptr;
    DSPI *mDSPFader = nullptr;
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    uint32_t mFlags = 0;
    uintptr_t mHandle = 0;

    LinkedListNode mChildNode; // in the parent's child list, or the system's list of groups
    LinkedListNode mChildren;
    LinkedListNode mMembers;
    int32_t mNumMembers = 0;
    LinkedListNode mUpdateNode;
    char *mName = nullptr;
    float mCombinedVolume = 1.0f;
    float mCombinedGain = 1.0f;
    float mCombinedPitch = 1.0f;
};

} // namespace ZAVI

#endif
