// zavi_systemi_channel.cpp: the system's block of virtual channels, lending them out to plays
// (stealing the least important when none is free), and building channel groups, each headed by
// its own fader and hung under the master group.
#include "zavi_systemi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../channel/zavi_channelstream.h"
#include "../dsp/zavi_dsp_description.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_string.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_stream.h"

#include <new>

namespace ZAVI
{
namespace
{
constexpr char kReturnBusPrefix[] = "ReturnBus";
constexpr int kReturnBusPrefixLength = 9;
constexpr char kGroupFaderName[] = "ChanGroup Fader";
} // namespace

// ---- The channel block ----

// Each update walks every playing channel, and the mixer reads the real ones' faders, which live
// in them: thousands span more small pages than the processor keeps translations for.
ZAVI_RESULT SystemI::allocateChannelMemory(uint32_t size)
{
    void *memory =
        globalPool()->callocWalked(&size, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL, &mChannelBlockOnLargePages);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mChannel = static_cast<ChannelI *>(memory);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createChannelBlock(int32_t maxChannels)
{
    mNumChannels = 0;
    resetChannelLists();
    if (maxChannels <= 0)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(allocateChannelMemory(uint32_t(sizeof(ChannelI)) * uint32_t(maxChannels)));
    for (int32_t i = 0; i < maxChannels; i++)
    {
        new (&mChannel[i]) ChannelI();
        mNumChannels = i + 1;
        ZAVI_CHECK(mChannel[i].init(i, this));
        // Last in, first out: the highest index is handed out first.
        mChannel[i].mSystemNode.addAfter(&mChannelFreeListHead);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::closeChannels()
{
    ZAVI_RESULT result = ZAVI_OK;
    for (int32_t i = 0; i < mNumChannels; i++)
    {
        const ZAVI_RESULT closed = mChannel[i].close();
        result = result == ZAVI_OK ? closed : result;
    }
    return result;
}

void SystemI::releaseChannelBlock()
{
    for (int32_t i = 0; i < mNumChannels; i++)
    {
        mChannel[i].~ChannelI();
    }
    if (mChannel)
    {
        globalPool()->freeWalked(mChannel, mChannelBlockOnLargePages, __FILE__, __LINE__);
    }
    mChannel = nullptr;
    mNumChannels = 0;
    mChannelOrder.reset();
    resetChannelLists();
}

ZAVI_RESULT SystemI::allocateChannel(int32_t index, ChannelI **channel)
{
    if (!channel)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = nullptr;
    ChannelI *taken = nullptr;
    if (index >= 0)
    {
        if (index >= mNumChannels)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        taken = &mChannel[index];
        if (taken->realChannel())
        {
            ZAVI_CHECK(taken->stop());
        }
    }
    else if (!mChannelFreeListHead.isEmpty())
    {
        taken = mChannelFreeListHead.getNext()->getDataAs<ChannelI>();
    }
    else if (!mChannelUsedListHead.isEmpty())
    {
        // The least important channel after the last sort. Its end callback may play it again,
        // and then it is the newest play: the next least important one is taken instead.
        ChannelI *restarted = nullptr;
        for (int32_t attempts = 0; attempts < mNumChannels && !taken; attempts++)
        {
            LinkedListNode *node = mChannelUsedListHead.getPrev();
            while (node != &mChannelUsedListHead && node->getDataAs<ChannelI>() == restarted)
            {
                node = node->getPrev();
            }
            if (node == &mChannelUsedListHead)
            {
                break;
            }
            ChannelI *victim = node->getDataAs<ChannelI>();
            ZAVI_CHECK(victim->returnToFreeList(kReturnStolen));
            if (!mChannelFreeListHead.isEmpty())
            {
                taken = mChannelFreeListHead.getNext()->getDataAs<ChannelI>();
            }
            restarted = victim;
        }
        if (!taken)
        {
            return ZAVI_ERR_CHANNEL_ALLOCATION;
        }
    }
    else
    {
        return ZAVI_ERR_CHANNEL_ALLOCATION;
    }
    unlinkWalked(taken->mSystemNode);
    taken->mSystemNode.setKey(kChannelKeyUnset);
    useChannel(taken->mSystemNode);
    *channel = taken;
    return ZAVI_OK;
}

namespace
{
// A failed play gives the channel back; the play's result stands.
ZAVI_RESULT undoPlay(ChannelI *channel, ZAVI_RESULT result)
{
    bool returned = false;
    if (channel->realChannel())
    {
        channel->returnToFreeList(kReturnPlayFailed);
        returned = !channel->realChannel();
    }
    if (!returned)
    {
        // Refused before the play took up its voice (a voice still stopped from the last play
        // has nothing to return): the channel only has to leave the used list.
        SystemI *system = channel->mSystem;
        channel->mRealChannel = nullptr;
        system->unlinkWalked(channel->mSystemNode);
        channel->mSystemNode.setKey(kChannelKeyUnset);
        system->freeChannel(channel->mSystemNode);
    }
    return result;
}

// A stream's voice, made with its first play when the stream has none yet. The stream that owns
// the ring owns the voice (its release frees it); the subsound objects that share the ring share
// the voice too.
ZAVI_RESULT streamVoice(Stream *stream, ChannelStream **voice)
{
    if (!stream->mChannelStream)
    {
        Stream *owner = stream;
        if (stream->mSubSoundParent && stream->mSubSoundParent->isStream() &&
            static_cast<Stream *>(stream->mSubSoundParent)->ring() == stream->ring())
        {
            owner = static_cast<Stream *>(stream->mSubSoundParent);
        }
        if (!owner->mChannelStream)
        {
            owner->mChannelStream = ZAVI_NEW(ChannelStream);
            if (!owner->mChannelStream)
            {
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
        }
        for (int32_t i = 0; owner->mSubSound && i < owner->mNumSubSounds; i++)
        {
            SoundI *sub = owner->mSubSound[i];
            if (sub && sub->isStream() && static_cast<Stream *>(sub)->ring() == owner->ring())
            {
                static_cast<Stream *>(sub)->mChannelStream = owner->mChannelStream;
            }
        }
        stream->mChannelStream = owner->mChannelStream;
    }
    *voice = stream->mChannelStream;
    return ZAVI_OK;
}
} // namespace

namespace
{
// What a sound group at its audible limit does with one more play: fails it, starts it muted,
// or frees the channel of its quietest sound for it (*stealIndex).
ZAVI_RESULT soundGroupRoom(SystemI *system, SoundGroupI *soundGroup, bool *startMuted, int32_t *stealIndex)
{
    int32_t playing = 0;
    ChannelI *quietest = nullptr;
    float quietestAudibility = 9999.0f;
    LinkedListNode &used = system->mChannelUsedListHead;
    for (LinkedListNode *node = used.getNext(); node != &used; node = node->getNext())
    {
        ChannelI *user = node->getDataAs<ChannelI>();
        SoundI *playedSound = user->realChannel() ? user->realChannel()->mSound : nullptr;
        if (!playedSound || playedSound->mSoundGroup != soundGroup)
        {
            continue;
        }
        playing++;
        float heard = 0.0f;
        if (user->getAudibility(&heard) == ZAVI_OK && heard < quietestAudibility)
        {
            quietestAudibility = heard;
            quietest = user;
        }
    }
    if (playing < soundGroup->mMaxAudible)
    {
        return ZAVI_OK;
    }
    switch (soundGroup->mBehavior)
    {
    case ZAVI_SOUNDGROUP_BEHAVIOR_FAIL: return ZAVI_ERR_SOUNDGROUP_MAX_AUDIBLE;
    case ZAVI_SOUNDGROUP_BEHAVIOR_MUTE: *startMuted = true; return ZAVI_OK;
    default:
        if (quietest)
        {
            *stealIndex = quietest->mIndex;
        }
        return ZAVI_OK;
    }
}
} // namespace

ZAVI_RESULT SystemI::startSound(SoundI *sound, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **handle)
{
    if (sound->mOpenState.load() != ZAVI_OPENSTATE_READY)
    {
        return ZAVI_ERR_NOT_READY;
    }
    if (sound->mType == ZAVI_SOUND_TYPE_PLAYLIST)
    {
        return ZAVI_ERR_FORMAT;
    }
    // A sound whose release stops its channels (an end callback plays it again) is going.
    const auto releasing = [](const SoundI *s) { return s && (s->mFlags.load() & kSoundReleasing); };
    if (releasing(sound) || releasing(sound->mSubSoundParent))
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    bool startMuted = false;
    int32_t stealIndex = -1;
    const uint64_t groupHandle = group ? group->mHandle : 0;
    if (sound->mSoundGroup && sound->mSoundGroup->mMaxAudible >= 0)
    {
        if (const ZAVI_RESULT room = soundGroupRoom(this, sound->mSoundGroup, &startMuted, &stealIndex);
            room != ZAVI_OK)
        {
            return room;
        }
    }
    if (sound->mMode & ZAVI_EXCLUSIVEPLAY)
    {
        ZAVI_CHECK(stopSound(sound));
    }
    ChannelI *channel = nullptr;
    ZAVI_CHECK(allocateChannel(stealIndex, &channel));
    // The end callbacks of the channels stopped to make room may have released the group.
    if (group && group->endedSince(groupHandle))
    {
        return undoPlay(channel, ZAVI_ERR_BAD_HANDLE);
    }
    if (sound->isStream())
    {
        ChannelStream *voice = nullptr;
        ZAVI_RESULT result = streamVoice(static_cast<Stream *>(sound), &voice);
        if (result != ZAVI_OK)
        {
            return undoPlay(channel, ZAVI_TRACE(result));
        }
        voice->mSubVoice = &channel->mSoftware;
        channel->mRealChannel = voice;
    }
    else
    {
        channel->mRealChannel = &channel->mSoftware;
    }
    ZAVI_RESULT result = channel->play(sound, group, paused, startMuted);
    if (result != ZAVI_OK)
    {
        return undoPlay(channel, ZAVI_TRACE(result));
    }
    result = channel->updateSortOrder();
    if (result != ZAVI_OK)
    {
        return undoPlay(channel, ZAVI_TRACE(result));
    }
    return channel->updateHandle(handle);
}

ZAVI_RESULT SystemI::startChannelDSP(ChannelI *channel, DSPI *dsp, ChannelGroupI *group, uint64_t groupHandle,
                                     bool paused, ZAVI_CHANNEL **handle)
{
    if (group && group->endedSince(groupHandle))
    {
        return undoPlay(channel, ZAVI_ERR_BAD_HANDLE);
    }
    channel->mRealChannel = &channel->mSoftware;
    ZAVI_RESULT result = channel->playDSP(dsp, group, paused, false);
    if (result == ZAVI_OK)
    {
        result = channel->updateSortOrder();
    }
    if (result != ZAVI_OK)
    {
        return undoPlay(channel, ZAVI_TRACE(result));
    }
    return channel->updateHandle(handle);
}

ZAVI_RESULT SystemI::stopChannelsPlayingDSP(DSPI *dsp)
{
    // Only the channel that played the unit last can still play it: each play stops the one
    // before. It is checked as it stands, since it may have stopped or moved on since.
    const int32_t index = dsp->mPlayedBy;
    if (index < 0 || index >= mNumChannels)
    {
        return ZAVI_OK;
    }
    ChannelI &channel = mChannel[index];
    if (channel.realChannel() && channel.realChannel()->mDSP == dsp)
    {
        ZAVI_CHECK(channel.stop());
    }
    return ZAVI_OK;
}

void SystemI::disposeReleasedGroup(ChannelGroupI *group)
{
    if (mListWalks || inUserCallback())
    {
        holdReleasedGroup(group->mChildNode);
        return;
    }
    ZAVI_DELETE(group);
}

void SystemGroups::freeReleasedGroups()
{
    while (!mReleasedChannelGroups.isEmpty())
    {
        LinkedListNode *node = mReleasedChannelGroups.getNext();
        node->removeNode();
        ChannelGroupI *group = node->getDataAs<ChannelGroupI>();
        ZAVI_DELETE(group);
    }
}

ZAVI_RESULT SystemI::createChannelGroupInternal(const char *name, ChannelGroupI **out, bool copyName)
{
    if (!out)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool master = out == &mMasterChannelGroup;
    ChannelGroupI *group = ZAVI_NEW(ChannelGroupI);
    if (!group)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    group->mSystem = this;
    addGroup(group->mChildNode);
    // From here on a failure takes the whole group apart again.
    auto fail = [group](ZAVI_RESULT result) {
        group->releaseInternal(false);
        return result;
    };
    uintptr_t handle = 0;
    ZAVI_RESULT result = handles().add(group, HandleKind::ChannelGroup, &handle);
    group->mHandle = handle;
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }

    // The master group's fader ends the graph: it keeps no output buffer of its own.
    DSPDescriptionEx description = *groupFaderDescription();
    description.mName = kGroupFaderName;
    // The master's own description is copied into its fader by the factory.
    ZAVI_DSP_DESCRIPTION masterDescription = *description.mDescription;
    masterDescription.numoutputbuffers = 0;
    DSPI *fader = nullptr;
    result = createDSPInternal(&description, master ? &masterDescription : description.mDescription, &fader, true);
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }
    group->setDSPEnds(fader);
    group->mDSPFader = static_cast<DSPFader *>(fader);
    fader->setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    fader->mOwnerControl = group;
    result = fader->setActive(true, true);
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }

    if (name && copyName)
    {
        group->mName = ZAVI_strdup(name);
        if (!group->mName)
        {
            return fail(ZAVI_ERR_OUT_OF_MEMORY);
        }
    }
    if (name && ZAVI_strncmp(name, kReturnBusPrefix, kReturnBusPrefixLength) == 0)
    {
        group->mFlags |= kControlAlwaysUpdated;
        result = group->addToUpdateList();
        if (result != ZAVI_OK)
        {
            return fail(ZAVI_TRACE(result));
        }
    }
    // A group that cannot be hung under the master is released too: nothing would reach it.
    if (mMasterChannelGroup && !master)
    {
        result = mMasterChannelGroup->addGroup(group, true, nullptr);
        if (result != ZAVI_OK)
        {
            return fail(ZAVI_TRACE(result));
        }
    }
    *out = group;
    return ZAVI_OK;
}

const DSPDescriptionEx *SystemI::groupFaderDescription() const { return DSPFader::getDescriptionEx(); }

} // namespace ZAVI
