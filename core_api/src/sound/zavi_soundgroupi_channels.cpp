// zavi_soundgroupi_channels.cpp: what a sound group does to the channels that play its sounds.
// The group's list holds the channels it counts against its limit, in the order the update keeps
// (most important first); the system's used list holds every playing channel.
#include "zavi_soundgroupi.h"

#include "zavi_soundi.h"

#include "../channel/zavi_channeli.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
namespace
{
void unmute(ChannelI *channel)
{
    channel->mFadeVolume = 1.0f;
    channel->mFadeTarget = 1.0f;
}

bool playsSoundOf(ChannelI *channel, const SoundGroupI *group)
{
    SoundI *sound = nullptr;
    return channel->getCurrentSound(&sound) == ZAVI_OK && sound && sound->mSoundGroup == group;
}
} // namespace

void SoundGroupI::placeChannel(ChannelI *channel, uint32_t key)
{
    LinkedListNode *node = &channel->mSoundGroupNode;
    if (node->isEmpty() || channel->mSoundGroupListing != this)
    {
        node->removeNode();
        node->addBefore(&mChannels);
        channel->mSoundGroupListing = this;
    }
    node->setKey(key);
    channel->mSoundGroupPlacement = ++mPlacements;
    mChannelsUnsorted = true;
}

// Equal keys go in the order of their last placement: the order they would have if each placed
// channel had moved to the end of the list. A channel not placed since the last sort keeps its
// stamp, which among its key's channels is in the sorted order.
void SoundGroupI::sortChannels()
{
    if (mChannelsUnsorted)
    {
        sortListBy(mChannels, [](const LinkedListNode &a, const LinkedListNode &b) {
            return a.getKey() != b.getKey()
                       ? a.getKey() < b.getKey()
                       : a.getDataAs<ChannelI>()->mSoundGroupPlacement < b.getDataAs<ChannelI>()->mSoundGroupPlacement;
        });
        mChannelsUnsorted = false;
    }
}

ZAVI_RESULT SoundGroupI::leaveMuteBehavior()
{
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    sortChannels();
    // Every channel is unmuted; those past the limit are noted by handle (with no limit, -1,
    // every channel is within it).
    const int32_t count = mChannels.count();
    const uint32_t past = mMaxAudible >= 0 && count > mMaxAudible ? uint32_t(count - mMaxAudible) : 0;
    PoolArray<uint32_t> stopping;
    if (past)
    {
        ZAVI_CHECK(stopping.allocate(past));
    }
    int32_t position = 0;
    uint32_t n = 0;
    for (LinkedListNode *node = mChannels.getNext(); node != &mChannels; node = node->getNext(), ++position)
    {
        ChannelI *channel = node->getDataAs<ChannelI>();
        unmute(channel);
        if (past && position >= mMaxAudible)
        {
            stopping[n++] = channel->handleCode();
        }
    }
    return ChannelI::returnNotedToFreeList(mSystem, stopping.data(), n, kReturnStopped);
}

ZAVI_RESULT SoundGroupI::applyVolume()
{
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    LinkedListNode *head = &mSystem->mChannelUsedListHead;
    for (LinkedListNode *node = head->getNext(); node != head; node = node->getNext())
    {
        ChannelI *channel = node->getDataAs<ChannelI>();
        if (channel->realChannel() && playsSoundOf(channel, this))
        {
            ZAVI_CHECK(channel->setVolume(false, channel->mVolume));
        }
    }
    return ZAVI_OK;
}

void SoundGroupI::forgetChannels()
{
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    while (!mChannels.isEmpty())
    {
        LinkedListNode *node = mChannels.getNext();
        unmute(node->getDataAs<ChannelI>());
        node->removeNode();
    }
}

ZAVI_RESULT SoundGroupI::reapplyChannelVolumes()
{
    LinkedListNode *head = &mSystem->mChannelUsedListHead;
    for (LinkedListNode *node = head->getNext(); node != head; node = node->getNext())
    {
        ChannelI *channel = node->getDataAs<ChannelI>();
        if (channel->mFadeTarget == 1.0f)
        {
            ZAVI_CHECK(channel->setVolume(true, channel->mVolume));
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
