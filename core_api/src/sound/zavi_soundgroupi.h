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

class SoundGroupI
{
public:
    // Makes a group of the system with its own copy of the name (none for null); 38 when either
    // allocation fails, with nothing left behind.
    static ZAVI_RESULT create(SystemI *system, const char *name, SoundGroupI **group);

    // Frees the name, leaves the system's update list and frees the group.
    ZAVI_RESULT releaseInternal();

    // The channels that play the group's sounds.
    ZAVI_RESULT getNumPlaying(int32_t *playing);

    uintptr_t handle() const { return mHandle; }

    LinkedListNode mUpdateNode; // in the system's list of groups the update visits
    SystemI *mSystem = nullptr;
    void *mUserData = nullptr;
    LinkedListNode mSounds;
    LinkedListNode mChannels;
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
