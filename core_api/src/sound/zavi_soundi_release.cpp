// zavi_soundi_release.cpp: what a sound holds beside its audio and how it lets go of it: its
// subsounds (with the one shared Stream of a streamed parent), its sound group and its release.
#include "zavi_soundi.h"

#include "zavi_nonblocking.h"
#include "zavi_sample.h"
#include "zavi_soundgroupi.h"
#include "zavi_stream.h"

#include "../channel/zavi_channelstream.h"
#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
constexpr uint32_t kReleasePollMs = 2;

} // namespace

// ---- Subsounds ----

ZAVI_RESULT SoundI::getNumSubSounds(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mNumSubSounds;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getSubSoundParent(SoundI **parent)
{
    if (!parent)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *parent = mSubSoundParent;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getSubSound(int32_t index, SoundI **subsound)
{
    if (!ZAVI_ASSERT(subsound))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *subsound = nullptr;
    if (!ZAVI_ASSERT(index >= 0 && index < mNumSubSounds))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SoundI *entry = mSubSound ? mSubSound[index] : nullptr;
    if (entry && entry == mSubSoundShared)
    {
        if (!ZAVI_ASSERT(isStream() && entry->isStream() && entry->mSubSoundParent == this))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        Stream *shared = static_cast<Stream *>(entry);
        const uint32_t flags = shared->mFlags.load();
        if ((flags & kSoundPlayed) && !(flags & kSoundThreadFinished))
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "SoundI", "getSubSound",
                     "Cannot switch sub-sounds on a playing stream, call Sound::stop first.\n");
            return ZAVI_ERR_NOT_READY;
        }
        if (mMode & ZAVI_NONBLOCKING)
        {
            const uint32_t state = shared->mOpenState.load();
            if (state == ZAVI_OPENSTATE_SEEKING || state == ZAVI_OPENSTATE_SETPOSITION || shared->seekInFlight())
            {
                ZAVI_LOG(ZAVI_DEBUG_WARNING, "SoundI", "getSubSound",
                         "Cannot switch sub-sounds with in-flight operations on the non-blocking thread, call "
                         "Sound::getOpenState to check completion.\n");
                return ZAVI_ERR_NOT_READY;
            }
            const Sample *ring = shared->mSample;
            const uint64_t filled = uint64_t(std::min(shared->mLength, ring ? ring->mLength : 0u)) +
                                    static_cast<Stream *>(this)->mInitialPosition;
            const bool current = shared->mCurrentSubSound == index && uint64_t(shared->mPosition) == filled &&
                                 !(shared->mFlags.load() & kSoundNeedsFlush);
            if (!current)
            {
                if (!shared->mAsyncData || !shared->mAsyncData->thread)
                {
                    return ZAVI_ERR_INTERNAL_ERROR;
                }
                shared->mCurrentSubSound = index;
                shared->mOpenState.store(ZAVI_OPENSTATE_SEEKING);
                mOpenState.store(ZAVI_OPENSTATE_SEEKING);
                shared->mAsyncData->sound = shared;
                ZAVI_CHECK(shared->mAsyncData->thread->queue(shared));
            }
        }
        else
        {
            const bool positioned = shared->mCurrentSubSound == index;
            ZAVI_CHECK(shared->updateSubSound(index));
            if (!positioned)
            {
                ZAVI_CHECK(shared->setPosition(0, ZAVI_TIMEUNIT_PCM));
                ZAVI_CHECK(shared->flush());
            }
        }
    }
    *subsound = entry;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::updateSubSound(int32_t index)
{
    if (!ZAVI_ASSERT(isStream()))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t flags = mFlags.load();
    if (!ZAVI_ASSERT((flags & kSoundThreadFinished) || !(flags & kSoundPlayed)))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mFlags.fetch_and(~uint32_t(kSoundPlayed | kSoundEndOfData | kSoundThreadFinished));
    if (mSubSoundParent)
    {
        mSubSoundParent->mFlags.fetch_and(~uint32_t(kSoundEndOfData | kSoundThreadFinished));
        mMode = (mMode & ~kModeLoopBits) | (mSubSoundParent->mMode & kModeLoopBits);
    }
    mCurrentSubSound = index;
    mSubSoundIndex = index;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codecWaveFormat(&format));
    if (format.name && format.name[0])
    {
        ZAVI_CHECK(allocNameBuffer());
        ZAVI_strcpy_safe(mNameBuffer, format.name, kSoundNameBytes);
    }
    mFormat = format.format;
    mChannels = format.channels;
    mDefaultFrequency = float(format.frequency);
    mLength = format.lengthpcm;
    mLoopStart = format.loopstart;
    mLoopLength = format.loopend >= format.loopstart ? format.loopend - format.loopstart + 1 : 0;
    mPeakVolume = format.peakvolume;
    ZAVI_CHECK(setLoopPoints(format.loopstart, ZAVI_TIMEUNIT_PCM, format.loopend, ZAVI_TIMEUNIT_PCM));
    if (Sample *ring = static_cast<Stream *>(this)->mSample)
    {
        ring->mPeakVolume = format.peakvolume;
        ring->mCurrentSubSound = index;
        ring->mChannels = format.channels;
        ring->refreshPlayData();
    }
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::setSubSound(int32_t index, SoundI *subsound, bool callerHoldsLock)
{
    if (index < 0 || index >= mNumSubSounds || !mSubSound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (subsound && subsound->mSubSoundParent)
    {
        return ZAVI_ERR_SUBSOUND_HAS_PARENT;
    }
    if (mSubSoundShared)
    {
        return ZAVI_ERR_SUBSOUND_SHARED;
    }
    const uint32_t flags = mFlags.load();
    // A playing stream's refill must not see the entry change half-way; a sample's channels
    // read the subsound's data under the source lock. A stream's loop points change below under
    // its voice lock, which comes before the source lock: a queued seek holds it while it moves the
    // ring's voice, under the source lock.
    SystemCritScope update(mSystem, Lock::StreamUpdate,
                           isStream() && (flags & kSoundPlayed) && !(flags & kSoundEndOfData));
    SystemCritScope voices(mSystem, Lock::StreamVoices, isStream());
    SystemCritScope sources(mSystem, Lock::Sources, !callerHoldsLock && soundSampleBytes(mFormat) != 0);

    if (SoundI *old = mSubSound[index])
    {
        old->mSubSoundParent = nullptr;
        if (old->mCodec == mCodec)
        {
            old->mCodec = nullptr;
            old->refreshPlayData();
        }
        if (isStream())
        {
            Stream *self = static_cast<Stream *>(this);
            if (self->mSample && self->mSample->mCallbackTarget == old)
            {
                self->mSample->mCallbackTarget = self;
            }
        }
        --mNumActiveSubSounds;
    }
    mSubSound[index] = subsound;
    if (subsound)
    {
        ++mNumActiveSubSounds;
        subsound->mSubSoundIndex = index;
        subsound->mCurrentSubSound = index;
        subsound->mSubSoundParent = this;
        subsound->refreshPlayData();
    }
    mLoopStart = 0;
    mLoopLength = mLength;
    if (isStream())
    {
        static_cast<Stream *>(this)->setVoiceLoopPoints(0, mLength);
        if (subsound)
        {
            mFlags.fetch_or(kSoundNeedsFlush);
        }
    }
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::loadSubSound(int32_t index, ZAVI_MODE mode)
{
    if (mNumSubSounds == 0 || !mSubSound)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (index < 0 || index >= mNumSubSounds)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodec || !mSystem)
    {
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(mCodec->getWaveFormat(index, &format));
    Sample *made = nullptr;
    ZAVI_CHECK(mSystem->createSample(mode, &format, &made));
    // Until it is attached the sample is this call's: any failure releases it.
    auto fail = [made](ZAVI_RESULT result) {
        made->mCodec = nullptr;
        made->release(true);
        return result;
    };
    made->mType = mType;
    made->mCodec = mCodec;
    made->mCurrentSubSound = index;
    if (mCodec->mDescription.soundcreate)
    {
        const ZAVI_RESULT created = mCodec->mDescription.soundcreate(mCodec->state(), index, made->handle());
        if (created != ZAVI_OK)
        {
            return fail(created);
        }
    }
    ZAVI_RESULT result = made->resetCodec();
    if (result == ZAVI_OK)
    {
        result = mCodec->setPosition(index, 0, ZAVI_TIMEUNIT_PCM);
    }
    if (result != ZAVI_OK)
    {
        return fail(result);
    }
    made->callPCMSetPosition(index, 0, ZAVI_TIMEUNIT_PCM);
    if (!(mode & ZAVI_OPENONLY))
    {
        uint32_t read = 0;
        const ZAVI_RESULT loaded = made->read(0, made->mLength, &read);
        if (loaded != ZAVI_OK && loaded != ZAVI_ERR_FILE_EOF)
        {
            return fail(loaded);
        }
    }
    result = setSubSound(index, made, false);
    if (result != ZAVI_OK)
    {
        return fail(result);
    }
    made->mReadPosition = 0;
    return ZAVI_OK;
}

// ---- Sound group ----

ZAVI_RESULT SoundI::setSoundGroup(SoundGroupI *group)
{
    if (!group)
    {
        group = mSystem ? mSystem->mMasterSoundGroup : nullptr;
    }
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    mSoundGroup = group;
    if (isStream())
    {
        if (Sample *ring = static_cast<Stream *>(this)->mSample)
        {
            ring->mSoundGroup = group;
        }
    }
    mSoundGroupNode.removeNode();
    mSoundGroupNode.addBefore(&group->mSounds);
    if (mSystem)
    {
        mSystem->bringSoundGroupFirst(group->mUpdateNode);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getSoundGroup(SoundGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *group = mSoundGroup;
    return ZAVI_OK;
}

// ---- Release ----

ZAVI_RESULT SoundI::ensureCanRelease()
{
    AsyncData *request = mAsyncData;
    if (!request)
    {
        return ZAVI_OK;
    }
    auto settled = [this] {
        const uint32_t state = mOpenState.load();
        return (state == ZAVI_OPENSTATE_READY || state == ZAVI_OPENSTATE_ERROR) && mBusy.load() == 0;
    };
    if (settled())
    {
        return ZAVI_OK;
    }
    if (AsyncThread *thread = request->thread)
    {
        // A request still waiting in the queue is taken out; one being worked on is waited for.
        if (mBusy.load() == 0 && thread->remove(request))
        {
            ZAVI_LOG(
                ZAVI_DEBUG_LOG, "SoundI", "ensureCanRelease",
                "Remove sound from async queue : soundi = %p, processing = %d, queue head = %p, queue count = %d\n",
                static_cast<void *>(this), 0, static_cast<void *>(thread), 0);
            // A stream seek taken out unserved leaves its voice waiting for it otherwise.
            if (isStream() && static_cast<Stream *>(this)->mChannelStream)
            {
                static_cast<Stream *>(this)->mChannelStream->cancelQueuedSeek();
            }
            mOpenState.store(ZAVI_OPENSTATE_READY);
        }
    }
    while (!settled())
    {
        ZAVI_OS_Time_Sleep(kReleasePollMs);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::markReleasing()
{
    SystemCritScope list(mSystem, Lock::StreamList);
    if (mFlags.load() & kSoundReleasing)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // A shell that a background open still builds is no subsound: the opening thread writes its
    // parent link while it builds, so the link is read only once the open has ended.
    if (!isOpening() && mSubSoundParent && mSubSoundParent->mSubSoundShared == this &&
        !(mSubSoundParent->mFlags.load() & kSoundReleasing))
    {
        return ZAVI_ERR_SUBSOUND_SHARED;
    }
    mFlags.fetch_or(kSoundReleasing);
    return ZAVI_OK;
}

// From here on what the sound holds goes, and the subsounds' links to it are cut before each is
// released. A call under the sound lock that validated one of them before has ended once this lock
// is had; one that validates it after finds it retiring. An unlocked call that pinned it before the
// mark is waited for; one that pins it after finds it retiring too. The lock is not kept: the
// teardown takes the sound-group lock, which a group's stop holds while channel callbacks release
// sounds.
void SoundI::retire()
{
    {
        SystemCritScope soundLock(mSystem, Lock::Sound);
        mFlags.fetch_or(kSoundRetiring);
        for (int32_t i = 0; mSubSound && i < mNumSubSounds; ++i)
        {
            if (mSubSound[i])
            {
                mSubSound[i]->mFlags.fetch_or(kSoundRetiring);
            }
        }
    }
    handles().awaitPins(mHandle);
    for (int32_t i = 0; mSubSound && i < mNumSubSounds; ++i)
    {
        if (mSubSound[i])
        {
            handles().awaitPins(mSubSound[i]->mHandle);
        }
    }
}

void SoundI::releaseSyncPoints()
{
    for (LinkedListNode *node = mSyncPoints.getNext(); node != &mSyncPoints;)
    {
        LinkedListNode *next = node->getNext();
        SyncPoint *point = node->getDataAs<SyncPoint>();
        node->removeNode();
        handles().remove(point->mHandle);
        point->mHandle = 0;
        point->mOwner = nullptr;
        if (!point->mCallerOwned)
        {
            ZAVI_DELETE(point);
        }
        node = next;
    }
    mNumSyncPoints = 0;
    ZAVI_Memory_Free(mSyncPointCounts);
    mSyncPointCounts = nullptr;
}

void SoundI::releaseSubSounds(const Sample *ownRing, const ChannelStream *ownVoice)
{
    // Each is detached from what it shares with this sound, then released.
    for (int32_t i = 0; mSubSound && i < mNumSubSounds; ++i)
    {
        SoundI *sub = mSubSound[i];
        if (!sub)
        {
            continue;
        }
        for (int32_t j = i + 1; j < mNumSubSounds; ++j)
        {
            if (mSubSound[j] == sub)
            {
                mSubSound[j] = nullptr;
            }
        }
        mSubSound[i] = nullptr;
        if (sub->mCodec == mCodec)
        {
            sub->mCodec = nullptr;
        }
        if (sub->mAsyncData == mAsyncData)
        {
            sub->mAsyncData = nullptr;
        }
        if (sub->isStream())
        {
            Stream *subStream = static_cast<Stream *>(sub);
            if (ownRing && subStream->mSample == ownRing)
            {
                subStream->mSample = nullptr;
            }
            if (ownVoice && subStream->mChannelStream == ownVoice)
            {
                subStream->mChannelStream = nullptr;
            }
        }
        sub->mSubSoundParent = nullptr;
        sub->release(true);
    }
    ZAVI_Memory_Free(mSubSound);
    mSubSound = nullptr;
    mSubSoundShared = nullptr;
    mNumSubSounds = 0;
    mNumActiveSubSounds = 0;
}

void SoundI::leaveParent()
{
    // The codec and the open request may be the parent's, which frees them itself.
    const bool sharesParentCodec = mSubSoundParent && mSubSoundParent->mCodec == mCodec;
    if (mCodec && !sharesParentCodec)
    {
        mCodec->release(true);
    }
    mCodec = nullptr;
    const bool sharesParentRequest = mSubSoundParent && mSubSoundParent->mAsyncData == mAsyncData;
    if (mAsyncData && !sharesParentRequest)
    {
        freeAsyncData(mAsyncData);
    }
    mAsyncData = nullptr;

    if (SoundI *parent = mSubSoundParent)
    {
        for (int32_t i = 0; parent->mSubSound && i < parent->mNumSubSounds; ++i)
        {
            if (parent->mSubSound[i] == this)
            {
                parent->mSubSound[i] = nullptr;
                --parent->mNumActiveSubSounds;
            }
        }
        mSubSoundParent = nullptr;
    }
}

ZAVI_RESULT SoundI::release(bool freeMemory)
{
    ZAVI_CHECK(markReleasing());

    // A sound that a background open still builds has no file of the host's to cancel: the
    // opening thread may be closing and freeing it, and ensureCanRelease waits for that thread.
    if (!isOpening() && mCodec && mCodec->mFile && !(mSubSoundParent && mSubSoundParent->mCodec == mCodec))
    {
        mCodec->mFile->cancel();
    }
    ZAVI_CHECK(ensureCanRelease());
    // The name is read once no background open or subsound switch can be naming the sound.
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SoundI", "release", "%s (%p)\n", mName && mName[0] ? mName : "(null)",
             static_cast<void *>(this));
    if (mSystem)
    {
        const ZAVI_RESULT stopped = mSystem->stopSound(this);
        if (stopped != ZAVI_OK)
        {
            // The sound stays the host's: a later release may try again.
            mFlags.fetch_and(~uint32_t(kSoundReleasing));
            return ZAVI_TRACE(stopped);
        }
    }
    retire();

    releaseSyncPoints();
    // What a stream's subsounds share with it goes with the stream's own parts.
    Stream *self = isStream() ? static_cast<Stream *>(this) : nullptr;
    const Sample *ownRing = self ? self->mSample : nullptr;
    const ChannelStream *ownVoice = self ? self->mChannelStream : nullptr;
    ZAVI_CHECK(releaseData());
    releaseSubSounds(ownRing, ownVoice);
    leaveParent();

    ZAVI_Memory_Free(mNameBuffer);
    mNameBuffer = nullptr;
    mName = "";
    {
        SystemCritScope groups(mSystem, Lock::SoundGroups);
        mSoundGroupNode.removeNode();
        mSoundGroup = nullptr;
    }
    handles().remove(mHandle);
    mHandle = 0;
    if (freeMemory)
    {
        SoundI *sound = this;
        ZAVI_DELETE(sound);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
