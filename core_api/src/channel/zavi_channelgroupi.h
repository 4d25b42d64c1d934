// zavi_channelgroupi.h: a channel group, a node of the tree of groups under the system's master
// group. Each group owns a fader unit, "ChanGroup Fader", that is its head and, until units are
// added, its tail; member channels and child groups feed their heads into the group's tail, and
// the master group's head is the head of the whole DSP graph.
//
// A group passes down the tree what its members need without walking it: its effective pause,
// its combined volume and gain, and its occlusion factors, each recomputed only when an input
// changed.
//
// Member channels link a node of their own into mMembers, most recent first, whose data is the
// channel's ChannelControlI; they keep mNumMembers in step and set their mChannelGroupParent.
#ifndef ZAVI_CHANNELGROUPI_H
#define ZAVI_CHANNELGROUPI_H

#include "zavi_channelcontroli.h"

#include "zavi_common.h"

#include "../foundation/zavi_list.h"
#include "../geometry/zavi_geometry_mgr.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class DSPI;
class DSPReturn;
class DSPConnectionI;

// Mode bit of a group kept for the engine: hidden by getMode, and it keeps the group from
// re-joining the update list on its own.
constexpr uint32_t kGroupModeNoSelfUpdate = 0x1000000;

// A group's port id when it feeds no output port.
constexpr int16_t kNoPort = -1;

class ChannelGroupI final : public ChannelControlI
{
public:
    ChannelGroupI();

    // The live group a public handle names (the handle table is consulted, the memory behind a
    // stale handle is never read): ZAVI_ERR_BAD_PARAMETER without out pointer, ZAVI_ERR_BAD_HANDLE
    // for anything else. With a scope the group's system's main lock is taken into it.
    static ZAVI_RESULT validate(ZAVI_CHANNELGROUP *handle, ChannelGroupI **group, SystemLockScope *scope);

    // ---- The group's own public operations ----
    // Hangs child under this group: its head feeds this group's tail from now on.
    // ZAVI_ERR_BAD_PARAMETER for a null child, the group itself, the master or any ancestor
    // (which would make a cycle).
    ZAVI_RESULT addGroup(ChannelGroupI *child, bool propagateClock, DSPConnectionI **connection);
    ZAVI_RESULT getChannel(int index, ZAVI_CHANNEL **channel);
    ZAVI_RESULT getGroup(int index, ChannelGroupI **group);
    // At most min(length, 256) bytes, the terminator included; "(null)" without a name.
    ZAVI_RESULT getName(char *name, int length);
    ZAVI_RESULT getNumChannels(int *count);
    ZAVI_RESULT getNumGroups(int *count);
    ZAVI_RESULT getParentGroup(ChannelGroupI **group);
    // ZAVI_ERR_BAD_HANDLE for the master; the children move to the master.
    ZAVI_RESULT release();

    // ---- Control operations of a group ----
    ZAVI_RESULT getSystemObject(SystemI **system) override;
    // A released group's memory outlives the callback (SystemI::disposeReleasedGroup).
    bool endedSince(uint64_t handle) const override;
    ZAVI_RESULT stop() override;
    ZAVI_RESULT setPaused(bool paused) override;
    ZAVI_RESULT getPaused(bool *paused) override;
    ZAVI_RESULT setVolume(bool force, float volume) override;
    ZAVI_RESULT getVolume(float *volume) override;
    ZAVI_RESULT getAudibility(float *audibility) override;
    ZAVI_RESULT setPitch(float pitch) override;
    ZAVI_RESULT setReverbProperties(int instance, float wet) override;
    ZAVI_RESULT setLowPassGain(float gain) override;
    ZAVI_RESULT getLowPassGain(float *gain) override;
    ZAVI_RESULT setMode(ZAVI_MODE mode) override;
    ZAVI_RESULT getMode(ZAVI_MODE *mode) override;
    ZAVI_RESULT setCallback(ZAVI_CHANNELCONTROL_CALLBACK callback) override;
    ZAVI_RESULT isPlaying(bool *playing) override;
    ZAVI_RESULT setMixLevelsOutput(float frontLeft, float frontRight, float center, float lfe, float surroundLeft,
                                   float surroundRight, float backLeft, float backRight) override;
    ZAVI_RESULT setMixLevelsInput(float *levels, int count) override;
    ZAVI_RESULT setMixMatrix(const float *matrix, int outChannels, int inChannels, int hop, bool store) override;
    ZAVI_RESULT getDSPClock(uint64_t *clock, uint64_t *parentClock) override;
    ZAVI_RESULT addDSP(int index, DSPI *unit) override;
    ZAVI_RESULT removeDSP(DSPI *unit) override;
    ZAVI_RESULT set3DOcclusion(float direct, float reverb) override;
    ZAVI_RESULT get3DOcclusion(float *direct, float *reverb) override;
    ZAVI_RESULT updateReverbConnection(int instance) override;
    ZAVI_RESULT set3DOcclusionInternal(bool alsoTarget, float direct, float reverb) override;
    ZAVI_RESULT replaceHeadDSP(DSPI *head, DSPI *tail) override;
    ZAVI_RESULT isVirtual(bool *isVirtual) override;
    ZAVI_RESULT getInputChannelCount(int *count) override;
    // Recomputes the volume and gain that the group passes down the tree.
    ZAVI_RESULT notifyGainChanged() override { return updateCombinedGain(); }
    ZAVI_RESULT addToUpdateList() override;
    ZAVI_RESULT checkUpdateList() override;

    // The per-update step of a group in the system's update list.
    ZAVI_RESULT update(uint32_t elapsedMs, bool force);
    // Releases the group (its children first when asked; otherwise they move to the master).
    ZAVI_RESULT releaseInternal(bool withChildren);
    ZAVI_RESULT updateCombinedGain();
    ZAVI_RESULT updatePausedState(bool parentPaused);
    // Runs updateReverbConnection on this group and every group below it.
    ZAVI_RESULT updateReverbConnectionRecursive(int instance);

    uintptr_t handle() const { return uintptr_t(mHandle); }
    bool isMaster() const;
    // Whether group is this group or stands above it.
    bool isOrIsBelow(const ChannelGroupI *group) const;

    LinkedListNode mChildNode; // in the parent's child list, or the system's list of groups
    LinkedListNode mChildren;
    LinkedListNode mMembers;
    LinkedListNode mUpdateNode;
    int32_t mNumMembers = 0;
    char *mName = nullptr;
    float mCombinedVolume = 1.0f;
    float mCombinedGain = 1.0f;
    float mDirectOcclusionFactor = 1.0f;
    float mReverbOcclusionFactor = 1.0f;
    uint32_t mMode = 0;
    DSPReturn *mReturnUnit = nullptr; // its gain factor follows the combined gain
    // The output port the group feeds (the low 16 bits of its id), and whether it is also heard
    // in the main mix.
    int16_t mPortId = kNoPort;
    bool mPortPassThrough = false;
    OcclusionRequest mOcclusionRequest; // the group's own question to the geometry thread

private:
    ZAVI_RESULT updateReverbLevel(int instance);
    ZAVI_RESULT propagateDSPClock(const DSPI *source);
    ZAVI_RESULT applyFaderVolume();
    // The steps of a release: the chain cleared of fade points, reverb sends and host units;
    // the members and children handed to the master group; the fader released (kept when it
    // refuses).
    ZAVI_RESULT clearChain(bool master);
    ZAVI_RESULT handOverMembersAndChildren(bool master);
    ZAVI_RESULT releaseFader();
};

} // namespace ZAVI

#endif
