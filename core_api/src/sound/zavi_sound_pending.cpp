// zavi_sound_pending.cpp: the answers of the background loader while no sound loads in the
// background, and the plain stop of the channels that play a sound. Sound creation's files
// (zavi_sound_build.cpp, zavi_nonblocking.cpp) replace this file.
#include "zavi_nonblocking.h"

#include "zavi_soundi.h"

#include "../channel/zavi_channeli.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::stopSound(SoundI *sound)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    for (LinkedListNode *node = mChannelUsedListHead.getNext(); node != &mChannelUsedListHead;)
    {
        ChannelI *channel = node->getDataAs<ChannelI>();
        // Stopping moves the channel to the free list: the walk goes on from the next node.
        node = node->getNext();
        SoundI *current = nullptr;
        if (channel->getCurrentSound(&current) == ZAVI_OK && current &&
            (current == sound || current->mSubSoundParent == sound))
        {
            ZAVI_CHECK(channel->stop());
        }
    }
    sound->mFlags.fetch_and(~uint32_t(kSoundPlayed));
    return ZAVI_OK;
}

bool AsyncThread::remove(AsyncData *request)
{
    (void)request;
    return false;
}

ZAVI_RESULT AsyncThread::queue(SoundI *sound)
{
    (void)sound;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

void freeAsyncData(AsyncData *request) { (void)request; }

} // namespace ZAVI
