// zavi_soundgroupi.cpp: creation and release of sound groups.
#include "zavi_soundgroupi.h"

#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"
#include "zavi_soundi.h"

#include <algorithm>
#include <cstdint>

namespace ZAVI
{
// PoolPtr frees the half-made group on each early return, and the caller's pointer is written only
// once the group is complete, so a failed call leaves it untouched.
ZAVI_RESULT SoundGroupI::create(SystemI *system, const char *name, SoundGroupI **group)
{
    PoolPtr<SoundGroupI> made(ZAVI_NEW(SoundGroupI));
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    made->mSystem = system;
    // The node carries a pointer back to its group, which is how a walk of the system's update
    // list gets from node to group.
    made->mUpdateNode.setData(made.get());
    if (name)
    {
        made->mName = ZAVI_strdup(name);
        if (!made->mName)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    const ZAVI_RESULT result = handles().add(made.get(), HandleKind::SoundGroup, &made->mHandle);
    if (result != ZAVI_OK)
    {
        // The group's deletion does not free the name, so it goes by hand here, as it does in
        // releaseInternal.
        ZAVI_Memory_Free(made->mName);
        return ZAVI_TRACE(result);
    }
    *group = made.release();
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::releaseInternal()
{
    // The handle goes first, so that no lookup by handle finds the group while it is taken apart.
    handles().remove(mHandle);
    ZAVI_Memory_Free(mName);
    mName = nullptr;
    {
        // A sound still in the group (the master group at a close) leaves it here, so that its
        // own release later finds no group rather than this freed one.
        SystemCritScope groups(mSystem, Lock::SoundGroups);
        mUpdateNode.removeNode();
        // Each pass unlinks the first sound, which is what ends the loop.
        while (!mSounds.isEmpty())
        {
            SoundI *sound = mSounds.getNext()->getDataAs<SoundI>();
            sound->mSoundGroupNode.removeNode();
            sound->mSoundGroup = nullptr;
        }
    }
    SoundGroupI *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::validate(ZAVI_SOUNDGROUP *handle, SoundGroupI **group, SystemLockScope *scope)
{
    return validateHandle(handle, HandleKind::SoundGroup, group, scope);
}

ZAVI_RESULT SoundGroupI::setMaxAudible(int32_t maxAudible)
{
    // Zero is a valid limit that leaves no channel within it. The new limit is only stored here;
    // no channel is stopped or muted by this call.
    if (maxAudible < -1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mMaxAudible = maxAudible;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getMaxAudible(int32_t *maxAudible)
{
    if (!maxAudible)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *maxAudible = mMaxAudible;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::setMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR behavior)
{
    // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is past
    // the last behaviour.
    if (uint32_t(behavior) > ZAVI_SOUNDGROUP_BEHAVIOR_STEALLOWEST)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Only the step out of mute touches channels. With a limit of 2 and 5 counted channels,
    // leaveMuteBehavior unmutes all 5 and stops those at positions 2, 3 and 4. It runs before the
    // new behaviour is stored, so a failure returns with mute still set.
    if (mBehavior == ZAVI_SOUNDGROUP_BEHAVIOR_MUTE && behavior != ZAVI_SOUNDGROUP_BEHAVIOR_MUTE)
    {
        ZAVI_CHECK(leaveMuteBehavior());
    }
    mBehavior = behavior;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR *behavior)
{
    if (!behavior)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *behavior = mBehavior;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::setMuteFadeSpeed(float speed)
{
    // Written as a negated test so that a NaN, for which every comparison is false, is refused
    // along with negative speeds.
    if (!(speed >= 0.0f))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mMuteFadeSpeed = speed;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getMuteFadeSpeed(float *speed)
{
    if (!speed)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *speed = mMuteFadeSpeed;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::setVolume(float volume)
{
    // The clamp keeps a NaN, which every channel of the group would take into its gain.
    if (anyNaN(volume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Stored before applyVolume, which hands each channel its own unchanged volume again: the
    // group's new factor can reach the channels only through this field. A volume of 1.5 is kept
    // as 1.0.
    mVolume = ZAVI_CLAMP(volume, 0.0f, 1.0f);
    return applyVolume();
}

ZAVI_RESULT SoundGroupI::getVolume(float *volume)
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *volume = mVolume;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getName(char *name, int32_t length)
{
    if (!name)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A group without a name reads as "(null)". A length of 1000 is cut to 256, so a longer name
    // comes back shortened.
    ZAVI_strcpy_safe(name, mName ? mName : "(null)", std::min(length, kSoundGroupNameBytes));
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getNumSounds(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    *count = mSounds.count();
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getSound(int32_t index, SoundI **sound)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *sound = nullptr;
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    // The caller's pointer is already null here, so an index that finds no node leaves it null
    // beside the error.
    LinkedListNode *node = mSounds.at(index);
    if (!node)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *sound = node->getDataAs<SoundI>();
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getNumPlaying(int32_t *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    uint32_t total = 0;
    for (LinkedListNode *node = mSounds.getNext(); node != &mSounds; node = node->getNext())
    {
        // The sum comes from the sounds' own counters, not from mChannels, which holds only the
        // channels counted against the limit.
        total += node->getDataAs<SoundI>()->mNumChannelsPlaying.load();
    }
    *playing = int32_t(std::min<uint32_t>(total, INT32_MAX));
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getSystemObject(SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = mSystem;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::setUserData(void *value)
{
    mUserData = value;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::getUserData(void **value)
{
    if (!value)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *value = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::stop()
{
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    // The sync points that stopping reports run host callbacks, which may release or move any
    // sound: the sounds are noted by handle and stopped only while they are still here.
    PoolArray<ZAVI_SOUND *> sounds;
    // Sized under the same lock that covers the walk below, so there is one slot for each sound
    // noted.
    ZAVI_CHECK(sounds.allocate(uint32_t(mSounds.count())));
    uint32_t n = 0;
    for (LinkedListNode *node = mSounds.getNext(); node != &mSounds; node = node->getNext())
    {
        sounds[n++] = node->getDataAs<SoundI>()->handle();
    }
    for (uint32_t i = 0; i < n; i++)
    {
        SoundI *sound = handles().find<SoundI>(sounds[i], HandleKind::Sound);
        // If stopping the first of three sounds releases the second and moves the third to another
        // group, the second is no longer found by its handle and the third fails the group test,
        // so both are skipped.
        if (sound && sound->mSoundGroup == this)
        {
            ZAVI_CHECK(mSystem->stopSound(sound));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::release()
{
    if (this == mSystem->mMasterSoundGroup)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // Must come before the volumes are applied again: it unlinks the counted channels from this
    // group's list and sets their fade target to 1, and reapplyChannelVolumes passes over any
    // channel whose target is not 1.
    forgetChannels();
    {
        SystemCritScope groups(mSystem, Lock::SoundGroups);
        // Ends because setSoundGroup takes the sound out of this list as it joins the master
        // group.
        while (!mSounds.isEmpty())
        {
            ZAVI_CHECK(mSounds.getNext()->getDataAs<SoundI>()->setSoundGroup(nullptr));
        }
    }
    // By now the sounds belong to the master group, so the channels no longer take their volume
    // from this one. The group itself is freed last, since the steps above still use its lists and
    // its system.
    ZAVI_CHECK(reapplyChannelVolumes());
    return releaseInternal();
}

} // namespace ZAVI
