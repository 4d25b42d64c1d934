// zavi_soundgroupi.h: a sound group, which limits how many of its sounds are heard at once and
// scales and stops them together. Every system has a master group, "ZAVI master", made at init.
#ifndef ZAVI_SOUNDGROUPI_H
#define ZAVI_SOUNDGROUPI_H

#include "zavi_common.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class SystemLockScope;
class SoundI;
class ChannelI;

constexpr int32_t kSoundGroupNameBytes = 256;

class SoundGroupI
{
public:
    // Makes a group of the system with its own copy of the name (none for null);
    // ZAVI_ERR_OUT_OF_MEMORY when either allocation fails, with nothing left behind.
    static ZAVI_RESULT create(SystemI *system, const char *name, SoundGroupI **group);

    // Frees the name, leaves the system's update list and frees the group.
    ZAVI_RESULT releaseInternal();

    // The live group that a host handle names (ZAVI_ERR_BAD_HANDLE otherwise,
    // ZAVI_ERR_BAD_PARAMETER for a null out-pointer); with a scope the system's main lock is taken
    // into it.
    static ZAVI_RESULT validate(ZAVI_SOUNDGROUP *handle, SoundGroupI **group, SystemLockScope *scope);

    // -1 is no limit; below -1 gives ZAVI_ERR_BAD_PARAMETER.
    ZAVI_RESULT setMaxAudible(int32_t maxAudible);
    ZAVI_RESULT getMaxAudible(int32_t *maxAudible);
    // Leaving the mute behaviour unmutes the counted channels and stops those past the limit.
    ZAVI_RESULT setMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR behavior);
    ZAVI_RESULT getMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR *behavior);
    ZAVI_RESULT setMuteFadeSpeed(float speed);
    ZAVI_RESULT getMuteFadeSpeed(float *speed);
    // Clamped to 0..1; the channels playing the group's sounds take it at once.
    ZAVI_RESULT setVolume(float volume);
    ZAVI_RESULT getVolume(float *volume);
    ZAVI_RESULT getName(char *name, int32_t length);
    ZAVI_RESULT getNumSounds(int32_t *count);
    ZAVI_RESULT getSound(int32_t index, SoundI **sound);
    // The channels that play the group's sounds.
    ZAVI_RESULT getNumPlaying(int32_t *playing);
    ZAVI_RESULT getSystemObject(SystemI **system);
    ZAVI_RESULT setUserData(void *value);
    ZAVI_RESULT getUserData(void **value);
    // Stops every sound of the group.
    ZAVI_RESULT stop();
    // Moves the group's sounds to the master group and frees the group; ZAVI_ERR_BAD_HANDLE for the
    // master group.
    ZAVI_RESULT release();

    uintptr_t handle() const { return mHandle; }

    // The channel side of the group (zavi_soundgroupi_channels.cpp): what happens to the counted
    // channels when the group leaves the mute behaviour, changes volume or goes away.
    ZAVI_RESULT leaveMuteBehavior();
    ZAVI_RESULT applyVolume();
    void forgetChannels();
    ZAVI_RESULT reapplyChannelVolumes();
    // Gives a counted channel a new key, linking it at the end when it is not in the list yet (or
    // is in another group's, whose sound changed group). The
    // list is put back in key order only when it is read (sortChannels), so that an update that
    // re-keys every channel costs n log n, not n squared: a channel placed goes after the others
    // of its key, in the order they were placed. A channel already listed stays where it is, its
    // placement stamped: an update that re-keys every channel touches no neighbour's link.
    void placeChannel(ChannelI *channel, uint32_t key);
    // Puts the counted channels in key order, most important first, where a placement left them.
    void sortChannels();

    LinkedListNode mUpdateNode; // in the system's list of groups the update visits
    SystemI *mSystem = nullptr;
    void *mUserData = nullptr;
    LinkedListNode mSounds;   // the sounds' mSoundGroupNode
    LinkedListNode mChannels; // the channels counted against the limit
    bool mChannelsUnsorted = false;
    uint64_t mPlacements = 0; // the stamp of the last placement
    char *mName = nullptr;
    int32_t mMaxAudible = -1;
    ZAVI_SOUNDGROUP_BEHAVIOR mBehavior = ZAVI_SOUNDGROUP_BEHAVIOR_FAIL;
    int32_t mPlayingCount = 0;
    float mMuteFadeSpeed = 0.0f;
    float mVolume = 1.0f;
    uintptr_t mHandle = 0;
};

} // namespace ZAVI

#endif
