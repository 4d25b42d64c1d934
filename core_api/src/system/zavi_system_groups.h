// zavi_system_groups.h: a system's groups. The master channel and sound groups, the channel groups
// that the update visits and the sound groups it fades, every channel group, and the groups
// released while a walk or a host callback was in progress, whose memory goes at the end of the
// next update, since code that raised the callback may still stand in one.
#ifndef ZAVI_SYSTEM_GROUPS_H
#define ZAVI_SYSTEM_GROUPS_H

#include "../foundation/zavi_list.h"

namespace ZAVI
{
class ChannelGroupI;
class SoundGroupI;

class SystemGroups
{
public:
    // A channel group joins the list that the update visits.
    void listForUpdate(LinkedListNode &node) { node.addBefore(&mUpdatedChannelGroups); }
    // A sound group moves to the front of the update's list, as the one used last (under
    // Lock::SoundGroups).
    void bringSoundGroupFirst(LinkedListNode &node)
    {
        node.removeNode();
        node.addAfter(&mSoundGroupHead);
    }
    // Frees the groups whose release was held back.
    void freeReleasedGroups();

    ChannelGroupI *mMasterChannelGroup = nullptr;
    SoundGroupI *mMasterSoundGroup = nullptr;

protected:
    void addGroup(LinkedListNode &node) { node.addAfter(&mChannelGroupHead); }
    void holdReleasedGroup(LinkedListNode &node) { node.addBefore(&mReleasedChannelGroups); }

    LinkedListNode mUpdatedChannelGroups;
    LinkedListNode mSoundGroupHead;

private:
    LinkedListNode mChannelGroupHead;
    LinkedListNode mReleasedChannelGroups;
};

} // namespace ZAVI

#endif
