// zavi_systemi_update.cpp: System::update, where everything that is not mixing happens, and the
// stream work that the stream thread runs on its own.
#include "zavi_systemi.h"

#include <algorithm>

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../channel/zavi_channelstream.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_stream.h"

namespace ZAVI
{
constexpr int kUpdateSmoothing = 95;
constexpr size_t kCacheLineBytes = 64;
// Counters of the virtual-voice decision: one per codec pool kind, then the software voices.
constexpr int kVirtualCounters = kCodecPoolKinds + 1;

ZAVI_RESULT SystemI::update() { return updateInternal(!mSuspended); }

ZAVI_RESULT SystemI::updateInternal(bool deviceWorkAllowed)
{
    if (!mInitialized)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    callSystemCallback(ZAVI_CALLBACK_BEFORE_UPDATE, nullptr, nullptr);
    mUpdateTimeStamp.stampIn();

    uint32_t now = 0;
    if (mLastUpdateTime == 0)
    {
        ZAVI_OS_Time_GetMs(&mLastUpdateTime);
    }
    ZAVI_OS_Time_GetMs(&now);
    // A timer that wrapped counts from zero.
    const uint32_t elapsed = now >= mLastUpdateTime ? now - mLastUpdateTime : now;
    mLastUpdateTime = now;

    ZAVI_CHECK(update3DReverbs());
    for (LinkedListNode *node = mUpdatedChannelGroups.getNext(); node != &mUpdatedChannelGroups;)
    {
        LinkedListNode *next = node->getNext();
        ZAVI_CHECK(node->getDataAs<ChannelGroupI>()->update(elapsed, false));
        node = next;
    }
    ZAVI_CHECK(updateChannels(elapsed));
    ZAVI_CHECK(updateSoundGroups(elapsed));

    if (mOutput)
    {
        mUpdateTimeStamp.setPaused(true);
        ZAVI_CHECK(updateOutput());
        mUpdateTimeStamp.setPaused(false);
    }
    if (deviceWorkAllowed)
    {
        ZAVI_CHECK(checkDeviceList(true));
    }
    ZAVI_CHECK(updateRecordings(deviceWorkAllowed));

    for (int32_t i = 0; i < mNumListeners; i++)
    {
        mListener[i].moved = false;
        mListener[i].turned = false;
    }
    ZAVI_CHECK(clearGeometryChanged());
    if (mFlags & ZAVI_INIT_STREAM_FROM_UPDATE)
    {
        updateStreams();
    }
    if (mOutput && mNumMeteringUnits.load(std::memory_order_relaxed) >= 1)
    {
        ZAVI_CHECK(refreshMetering());
    }
    ZAVI_CHECK(flushDSPReleaseList());
    ZAVI_CHECK(runUnitUpdateCallbacks());
    ZAVI_CHECK(updateProfiler());

    mUpdateTimeStamp.stampOut(kUpdateSmoothing);
    callSystemCallback(ZAVI_CALLBACK_AFTER_UPDATE, nullptr, nullptr);
    return ZAVI_OK;
}

// Sorted in an array taken on the first sort; without it (no memory) by the links.
void SystemI::sortChannelList()
{
    if (mChannelSortEntries.size() != uint32_t(mNumChannels) && mNumChannels > 0)
    {
        mChannelSortHeld = 0;
        mChannelSortEntries.allocate(uint64_t(mNumChannels));
    }
    sortListByKey(mChannelUsedListHead, mChannelSortEntries.data(), mChannelSortEntries.size(), &mChannelSortHeld);
}

// Each playing stream voice refills its ring. The list's lock is left around each refill, which
// takes Lock::StreamUpdate; a voice that stops meanwhile moves the pass's next pointer past itself.
ZAVI_RESULT SystemI::refillStreamVoices()
{
    SystemCritScope list(this, Lock::StreamList);
    for (LinkedListNode *node = mStreamChannels.getNext(); node != &mStreamChannels;)
    {
        mStreamNextCursor = node->getNext();
        ChannelStream *voice = node->getDataAs<ChannelStream>();
        list.unlock();
        {
            SystemCritScope refill(this, Lock::StreamUpdate);
            if (!voice->mFinished)
            {
                const ZAVI_RESULT result = voice->updateStream();
                if (result != ZAVI_OK && result != ZAVI_ERR_NOT_READY)
                {
                    ZAVI_TRACE(result);
                }
            }
        }
        list.relock();
        node = mStreamNextCursor;
    }
    mStreamNextCursor = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::updateStreams()
{
    mStreamTimeStamp.stampIn();
    ZAVI_RESULT result = refillStreamVoices();
    {
        // A stream whose voice is done is let go: release waits for this mark.
        SystemCritScope list(this, Lock::StreamList);
        for (LinkedListNode *node = mStreamSounds.getNext(); node != &mStreamSounds; node = node->getNext())
        {
            Stream *stream = node->getDataAs<Stream>();
            if (!stream->mChannelStream || !stream->mChannelStream->mFinished)
            {
                continue;
            }
            stream->mFlags.fetch_or(kSoundThreadFinished);
            SoundI *current = stream->mSubSoundShared;
            if (!current && stream->mSubSound && stream->mCurrentSubSound >= 0 &&
                stream->mCurrentSubSound < stream->mNumSubSounds)
            {
                current = stream->mSubSound[stream->mCurrentSubSound];
            }
            if (current)
            {
                current->mFlags.fetch_or(kSoundThreadFinished);
            }
        }
    }
    mStreamTimeStamp.stampOut(kUpdateSmoothing);
    return result;
}

void SystemI::streamThreadCallback(void *system) { static_cast<SystemI *>(system)->updateStreams(); }

ZAVI_RESULT SystemI::addDSPMeteringContext(LinkedListNode *context)
{
    if (!ZAVI_ASSERT(context) || !ZAVI_ASSERT(context->isEmpty()) || !ZAVI_ASSERT(context->getData() != nullptr))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    context->addBefore(&mMeteringContexts);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::removeDSPMeteringContext(LinkedListNode *context)
{
    if (!ZAVI_ASSERT(context))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!context->isEmpty())
    {
        context->removeNode();
    }
    return ZAVI_OK;
}

} // namespace ZAVI

namespace ZAVI
{
namespace
{
// The walks below visit channels in order of importance, not of memory, and with thousands of
// channels each one's state has left the caches since the last update: asking for the next
// channel while this one is worked on hides most of the wait for it.
void prefetchChannel(const LinkedListNode *node, const LinkedListNode *head)
{
    if (node == head)
    {
        return;
    }
    const char *channel = static_cast<const char *>(node->getData());
    for (size_t offset = 0; offset < sizeof(ChannelI); offset += kCacheLineBytes)
    {
        __builtin_prefetch(channel + offset);
    }
}
} // namespace

// Channels are updated, finished ones returned, the rest sorted by importance and given real
// voices in that order, so that the most important take the pooled units first.
ZAVI_RESULT SystemI::updateChannels(uint32_t elapsedMs)
{
    for (LinkedListNode *node = mChannelUsedListHead.getNext(); node != &mChannelUsedListHead;)
    {
        // An end callback may play channels: the walk keeps its next node before each step.
        LinkedListNode *next = node->getNext();
        prefetchChannel(next, &mChannelUsedListHead);
        ChannelI *channel = node->getDataAs<ChannelI>();
        bool playing = false;
        ZAVI_RESULT result = channel->isPlaying(&playing);
        if (result == ZAVI_OK && playing)
        {
            result = channel->update(int(elapsedMs), false);
            if (result != ZAVI_OK)
            {
                ZAVI_TRACE(result);
            }
            result = channel->isPlaying(&playing);
        }
        if (result == ZAVI_OK && !playing && channel->realChannel())
        {
            result = channel->returnToFreeList(kReturnStopped);
        }
        if (result != ZAVI_OK)
        {
            ZAVI_TRACE(result);
        }
        node = next;
    }
    sortChannelList();
    uint32_t counters[kVirtualCounters] = {};
    for (LinkedListNode *node = mChannelUsedListHead.getNext(); node != &mChannelUsedListHead;)
    {
        LinkedListNode *next = node->getNext();
        prefetchChannel(next, &mChannelUsedListHead);
        ChannelI *channel = node->getDataAs<ChannelI>();
        if (channel->realChannel())
        {
            const ZAVI_RESULT result = channel->updateVirtualState(counters);
            if (result != ZAVI_OK)
            {
                ZAVI_TRACE(result);
            }
        }
        node = next;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::updateSoundGroups(uint32_t elapsedMs)
{
    SystemCritScope groups(this, Lock::SoundGroups);
    for (LinkedListNode *node = mSoundGroupHead.getNext(); node != &mSoundGroupHead;)
    {
        LinkedListNode *next = node->getNext();
        SoundGroupI *group = node->getDataAs<SoundGroupI>();
        group->mPlayingCount = 0;
        int32_t playing = 0;
        if (group->mBehavior == ZAVI_SOUNDGROUP_BEHAVIOR_MUTE)
        {
            group->getNumPlaying(&playing);
        }
        // Only a muting group with playing channels has fades to run.
        if (playing == 0)
        {
            node->removeNode();
            node = next;
            continue;
        }
        // The counted channels in their order of importance: those within the limit fade in,
        // the rest out. Without a limit (-1) every channel is within it.
        group->sortChannels();
        const float step = group->mMuteFadeSpeed < 0.001f ? 1.0f : float(elapsedMs) * 0.001f / group->mMuteFadeSpeed;
        for (LinkedListNode *member = group->mChannels.getNext(); member != &group->mChannels;
             member = member->getNext())
        {
            ChannelI *channel = member->getDataAs<ChannelI>();
            const bool within = group->mMaxAudible < 0 || group->mPlayingCount < group->mMaxAudible;
            ++group->mPlayingCount;
            channel->mFadeTarget = within ? 1.0f : 0.0f;
            const float before = channel->mFadeVolume;
            if (before < channel->mFadeTarget)
            {
                channel->mFadeVolume = std::min(before + step, channel->mFadeTarget);
            }
            else if (before > channel->mFadeTarget)
            {
                channel->mFadeVolume = std::max(before - step, channel->mFadeTarget);
            }
            // The voice's level holds the fade value: a changed value takes effect only when the
            // channel's volume is applied again.
            if (channel->mFadeVolume != before)
            {
                const ZAVI_RESULT result = channel->setVolume(true, channel->mVolume);
                if (result != ZAVI_OK)
                {
                    ZAVI_TRACE(result);
                }
            }
        }
        node = next;
    }
    return ZAVI_OK;
}
} // namespace ZAVI

#include "../dsp/zavi_dsp_description.h"
#include "../dsp/zavi_dsp_metering.h"
#include "../dsp/zavi_dspi.h"

namespace ZAVI
{
// Publishes what the graph metered since the last update.
ZAVI_RESULT SystemI::refreshMetering()
{
    SystemCritScope metering(this, Lock::Metering);
    const uint32_t tick = mDSPTick.load(std::memory_order_relaxed);
    for (LinkedListNode *node = mMeteringContexts.getNext(); node != &mMeteringContexts; node = node->getNext())
    {
        for (DSPMeter &half : node->getDataAs<DSPMeteringContext>()->half)
        {
            if (half.enabled)
            {
                half.cacheAndReset(tick);
            }
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::runUnitUpdateCallbacks()
{
    SystemCritScope units(this, Lock::UpdateUnits);
    for (LinkedListNode *node = mUpdateCallbackUnits.getNext(); node != &mUpdateCallbackUnits;)
    {
        LinkedListNode *next = node->getNext();
        DSPI *dsp = node->getDataAs<DSPI>();
        if (dsp->mDescription.callsUpdate(kDSPUpdateSystemUpdate) && !dsp->hasFlag(DSPI_FLAG_RELEASE_PENDING))
        {
            dsp->callUpdate(kDSPUpdateSystemUpdate, nullptr, nullptr);
        }
        node = next;
    }
    return ZAVI_OK;
}
} // namespace ZAVI
