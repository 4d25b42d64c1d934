// zavi_systemi_update.cpp: System::update, where everything that is not mixing happens, and the
// stream work that the stream thread runs on its own.
#include "zavi_systemi.h"

#include <algorithm>

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../channel/zavi_channelstream.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_source.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_stream.h"

namespace ZAVI
{
constexpr int kUpdateSmoothing = 95;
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
    {
        // A group's rolloff callback may release groups, this one among them.
        ListWalk groups(mListWalks, mUpdatedChannelGroups);
        while (LinkedListNode *node = groups.next())
        {
            ZAVI_CHECK(node->getDataAs<ChannelGroupI>()->update(elapsed, false));
        }
    }
    ZAVI_CHECK(updateChannels(elapsed));
    ZAVI_CHECK(updateSoundGroups(elapsed));
    // Groups released from callbacks are no longer stood in; not while this update runs inside
    // another callback.
    if (!mListWalks && !inUserCallback())
    {
        freeReleasedGroups();
    }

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

    clearListenerChanges();
    clearGeometryChanged();
    if (mFlags & ZAVI_INIT_STREAM_FROM_UPDATE)
    {
        updateStreams();
    }
    if (mOutput && anyMeterOn())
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

void SystemI::sortChannelList() { mChannelOrder.sort(mChannelUsedListHead, mNumChannels); }

// ---- The channels' order ----

void ChannelOrder::sort(LinkedListNode &used, int32_t channels)
{
    if (mEntries.size() != uint32_t(channels) && channels > 0)
    {
        mHeld = 0;
        mEntries.allocate(uint64_t(channels));
    }
    sortListByKey(used, mEntries.data(), mEntries.size(), &mHeld);
}

void ChannelOrder::note()
{
    if (mChannels.size() != mEntries.size())
    {
        mCount = 0;
        if (mChannels.allocate(mEntries.size()) != ZAVI_OK)
        {
            return;
        }
    }
    for (uint32_t i = 0; i < mHeld; i++)
    {
        mChannels[i] = mEntries[i].node->getDataAs<ChannelI>();
    }
    mCount = mHeld;
}

void ChannelOrder::reset()
{
    mEntries.reset();
    mHeld = 0;
    mChannels.reset();
    mCount = 0;
}

// Each playing stream voice refills its ring. The list's lock is left around each refill, which
// takes Lock::StreamUpdate; a voice that stops meanwhile moves the pass on past itself.
ZAVI_RESULT SystemI::refillStreamVoices()
{
    beginStreamPass();
    SystemCritScope list(this, Lock::StreamList);
    visitStreamVoices<ChannelStream>(list, [this](ChannelStream *voice) {
        SystemCritScope refill(this, Lock::StreamUpdate);
        if (!voice->mFinished)
        {
            const ZAVI_RESULT result = voice->updateStream();
            if (result != ZAVI_OK && result != ZAVI_ERR_NOT_READY)
            {
                ZAVI_TRACE(result);
            }
        }
    });
    list.unlock();
    endStreamPass();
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

ZAVI_RESULT SystemUnitLists::addDSPMeteringContext(LinkedListNode *context)
{
    if (!ZAVI_ASSERT(context) || !ZAVI_ASSERT(context->isEmpty()) || !ZAVI_ASSERT(context->getData() != nullptr))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    context->addBefore(&mMeteringContexts);
    return ZAVI_OK;
}

ZAVI_RESULT SystemUnitLists::removeDSPMeteringContext(LinkedListNode *context)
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
// channels each one's state has left the caches since the last update; each step waits on the
// one before where the walk follows the links. The channels that the last sort put in order lie
// in an array, and the walk asks for those some steps ahead of it while it works on one: their
// own state first, and a few steps later, once that has come, the fader and the playing unit
// they point at. Where the list changed since the sort, the guesses are off and cost nothing.
constexpr uint32_t kChannelLookAhead = 6;
constexpr uint32_t kUnitLookAhead = 3;

// The steps below are inlined by force, as the prefetch helpers are: a call that does nothing but
// prefetch is taken for one without effects, and dropped.

// The channel's own state and its voice's, less the middle of its emulated unit, which only the
// mixer reads, and less its fader at the end: what the update reads of a playing unit is asked
// for with the unit.
[[gnu::always_inline]] inline void prefetchChannel(const ChannelI *channel)
{
    prefetchRange(channel, &channel->mEmulated);
    prefetchRange(&channel->mEmulated.mFinishTick, &channel->mFaderUnit);
}

// Only the channel's own memory is read here, which lives as long as the system: a stream's
// voice, which may be gone, is not followed.
[[gnu::always_inline]] inline void prefetchUnits(const ChannelI *channel)
{
    if (channel->mDSPFader)
    {
        prefetch(&channel->mDSPFader->mGain);
    }
    const DSPSource *playing = channel->mSoftware.mPlaying;
    if (channel->mRealChannel == &channel->mSoftware && playing)
    {
        prefetch(&playing->mJob.mFlags);
        prefetch(&playing->mSystem);
        prefetch(&playing->mFinishTick);
    }
}

[[gnu::always_inline]] inline void prefetchAhead(ChannelI *const *order, uint32_t count, uint32_t step)
{
    if (step + kChannelLookAhead < count)
    {
        prefetchChannel(order[step + kChannelLookAhead]);
    }
    if (step + kUnitLookAhead < count)
    {
        prefetchUnits(order[step + kUnitLookAhead]);
    }
}

// Unless silent channels go virtual, which weighs their audibility, the virtual decision reads
// far less of a channel than its update: the control's head (its system, flags and handle) and
// the voice that the channel plays on, whose flags, sound and unit sit in its first lines. A
// channel on its own voice has that inside it.
[[gnu::always_inline]] inline void prefetchDecision(const ChannelI *channel)
{
    prefetchRange(channel, &channel->mHandle + 1);
    const ChannelReal *voice = channel->mRealChannel;
    if (voice == &channel->mSoftware)
    {
        prefetchRange(&channel->mRealChannel, &channel->mSoftware.mPosition);
    }
    else if (voice)
    {
        prefetchRange(voice, &voice->mPosition);
    }
}

[[gnu::always_inline]] inline void prefetchDecisionAhead(ChannelI *const *order, uint32_t count, uint32_t step)
{
    if (step + kChannelLookAhead < count)
    {
        prefetch(&order[step + kChannelLookAhead]->mRealChannel);
    }
    if (step + kUnitLookAhead < count)
    {
        prefetchDecision(order[step + kUnitLookAhead]);
    }
}
} // namespace

// Each update's statistics packet counts them: the voice's flag is read in place rather than
// through the channel's and the voice's isVirtual, which answer the same. It reads what the
// virtual decision reads of a channel, over the same list, and asks ahead as that walk does.
int32_t SystemI::countRealChannels()
{
    int32_t count = 0;
    uint32_t step = 0;
    for (LinkedListNode *node = mChannelUsedListHead.getNext(); node != &mChannelUsedListHead;
         node = node->getNext(), step++)
    {
        prefetchDecisionAhead(mChannelOrder.channels(), mChannelOrder.count(), step);
        const ChannelReal *voice = node->getDataAs<ChannelI>()->realChannel();
        if (voice && !voice->hasFlag(kVoiceVirtual))
        {
            count++;
        }
    }
    return count;
}

// Channels are updated, finished ones returned, the rest sorted by importance and given real
// voices in that order, so that the most important take the pooled units first.
ZAVI_RESULT SystemI::updateChannels(uint32_t elapsedMs)
{
    // The callbacks that the steps raise (end, sync point, rolloff, virtual voice) may stop and
    // play any channel: each walk moves on past a channel that leaves the list.
    uint32_t step = 0;
    {
        ListWalk update(mListWalks, mChannelUsedListHead);
        for (LinkedListNode *node = update.next(); node; node = update.next(), step++)
        {
            prefetchAhead(mChannelOrder.channels(), mChannelOrder.count(), step);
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
        }
    }
    sortChannelList();
    mChannelOrder.note();
    uint32_t counters[kVirtualCounters] = {};
    const bool weighsAudibility = (mFlags & ZAVI_INIT_VOL0_BECOMES_VIRTUAL) != 0;
    step = 0;
    ListWalk decide(mListWalks, mChannelUsedListHead);
    for (LinkedListNode *node = decide.next(); node; node = decide.next(), step++)
    {
        if (weighsAudibility)
        {
            prefetchAhead(mChannelOrder.channels(), mChannelOrder.count(), step);
        }
        else
        {
            prefetchDecisionAhead(mChannelOrder.channels(), mChannelOrder.count(), step);
        }
        ChannelI *channel = node->getDataAs<ChannelI>();
        if (channel->realChannel())
        {
            const ZAVI_RESULT result = channel->updateVirtualState(counters);
            if (result != ZAVI_OK)
            {
                ZAVI_TRACE(result);
            }
        }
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
    forEachMeteringContext<DSPMeteringContext>([tick](DSPMeteringContext *context) {
        for (DSPMeter &half : context->half)
        {
            if (half.enabled)
            {
                half.cacheAndReset(tick);
            }
        }
    });
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::runUnitUpdateCallbacks()
{
    SystemCritScope units(this, Lock::UpdateUnits);
    forEachUpdateUnit([](DSPI *dsp) {
        if (dsp->mDescription.callsUpdate(kDSPUpdateSystemUpdate) && !dsp->hasFlag(DSPI_FLAG_RELEASE_PENDING))
        {
            dsp->callUpdate(kDSPUpdateSystemUpdate, nullptr, nullptr);
        }
    });
    return ZAVI_OK;
}
} // namespace ZAVI
