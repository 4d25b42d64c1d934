// zavi_channelcontroli.h: ChannelControlI, what a virtual channel (ChannelI) and a channel group
// (ChannelGroupI) share: volume, pitch, mute, the ramp setting, reverb sends, the host's mix
// matrix, the DSP chain with its fader, fades and delays, 3D attributes, the callback and the
// user data.
//
// Both subclasses answer the same operations. Where one body serves both, it is written once
// here (fades and delays, the chain, pan and matrices, 3D attributes); where they differ each
// subclass overrides the pure virtual operation. The operations are listed in the order of the
// public ChannelControl methods, with the internal ones behind them.
//
// Every entry point runs under the system's main lock: the host's through the public wrapper,
// the per-update work inside System::update.
#ifndef ZAVI_CHANNELCONTROLI_H
#define ZAVI_CHANNELCONTROLI_H

#include "zavi_common.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_joblist.h"
#include "../foundation/zavi_atomic.h"
#include "../foundation/zavi_list.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_mode.h"
#include "../foundation/zavi_types.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class SystemLockScope;
class SystemCritScope;
class DSPI;
class DSPFader;
class DSPConnectionI;
class ChannelGroupI;

// Bits of ChannelControlI::mFlags. The base and both subclasses share the word; ChannelI adds
// its own bits beside these.
enum ChannelControlFlags : uint32_t
{
    kControlPaused = 0x1,
    kControlMuted = 0x2,
    kControl3DChanged = 0x4,          // the next 3D pass recomputes distance, cone and Doppler
    kControlEffectivelyPaused = 0x10, // a group: its own or an ancestor's pause
    kControlRampOff = 0x20,           // gain changes at the fader jump instead of ramping
    kControlAlwaysUpdated = 0x40,     // a group that stays in the update list ("ReturnBus")
    kControlInUpdateList = 0x80,      // a group: the last check still found a need for updates
    kControlFirst3DPass = 0x20000,    // a group's pass right after unpausing: no ramps
    kControlCustomDistanceFilter = 0x40000,
    kControlResort = 0x400000, // re-sort a channel, re-apply a group's combined values
};

// The bits that resetting a channel clears; the subclass's own bits stay.
constexpr uint32_t kControlResetMask = kControlPaused | kControlMuted | kControl3DChanged | kControlRampOff |
                                       kControlCustomDistanceFilter | kControlResort;

// Positions that chain operations take in place of an index.
enum ChainPosition : int32_t
{
    kChainHead = -1,  // ZAVI_CHANNELCONTROL_DSP_HEAD
    kChainFader = -2, // ZAVI_CHANNELCONTROL_DSP_FADER
    kChainTail = -3,  // ZAVI_CHANNELCONTROL_DSP_TAIL; for addDSP the place after the tail
};

constexpr int32_t kReverbSends = 4;
// Internal DSP clocks are 44.20 fixed point (kDSPClockShift). The largest internal clock with a zero fraction; public
// clocks beyond it saturate to it.
constexpr uint64_t kDSPClockMax = ~uint64_t(0) & ~((uint64_t(1) << kDSPClockShift) - 1);
constexpr uint64_t toDSPClock(uint64_t samples)
{
    return samples > (kDSPClockMax >> kDSPClockShift) ? kDSPClockMax : samples << kDSPClockShift;
}
constexpr uint64_t fromDSPClock(uint64_t clock) { return clock >> kDSPClockShift; }

// Gain modifiers: chain units with an overall-gain data parameter. Each such unit links its job
// block's gain-modifier node into the control's list, in chain order; the node's data is the
// unit and its key packs the unit's chain index above the parameter index.
constexpr uint32_t gainModifierKey(int32_t dspIndex, int32_t paramIndex)
{
    return (uint32_t(uint16_t(dspIndex)) << 16) | uint16_t(paramIndex);
}
constexpr int32_t gainModifierDSPIndex(uint32_t key) { return int32_t(key >> 16); }
constexpr int32_t gainModifierParamIndex(uint32_t key) { return int32_t(key & 0xFFFF); }
constexpr int32_t kGainModifierIndexLimit = 32767;

// g' = L g + 1 - L: a 3D gain g weighted by the 3D level L (level 1 gives g, level 0 gives 1).
inline float weighted(float level, float gain) { return level * gain + 1.0f - level; }

// What a step gives when a callback it raised ended its control (endedSince).
constexpr ZAVI_RESULT kControlEnded = ZAVI_ERR_BAD_HANDLE;

class ChannelControlI
{
public:
    ChannelControlI() = default;
    virtual ~ChannelControlI() = default;
    ChannelControlI(const ChannelControlI &) = delete;
    ChannelControlI &operator=(const ChannelControlI &) = delete;

    // Resolves a public ChannelControl handle: bit 0 set names a channel, clear a group. With a
    // scope, the system's main lock is taken into it. ZAVI_ERR_BAD_PARAMETER without out pointer,
    // ZAVI_ERR_BAD_HANDLE for a bad handle; a channel also gives ZAVI_ERR_CHANNEL_REUSED and
    // ZAVI_ERR_NO_INIT_OR_DRIVER (system not initialised); ZAVI_ERR_WRONG_THREAD on the thread of
    // the non-blocking or recording callbacks.
    static ZAVI_RESULT validate(ZAVI_CHANNELCONTROL *handle, ChannelControlI **control, SystemLockScope *scope);

    // A host callback may end the control it was raised for: stop the channel (or play it
    // again) or release the group. What runs after such a callback asks first, with the handle
    // the control had before it, and goes no further when it ended (kControlEnded).
    virtual bool endedSince(uint64_t handle) const = 0;

    // ---- The operations of the public methods ----
    virtual ZAVI_RESULT getSystemObject(SystemI **system) = 0;
    virtual ZAVI_RESULT stop() = 0;
    virtual ZAVI_RESULT setPaused(bool paused) = 0;
    virtual ZAVI_RESULT getPaused(bool *paused) = 0;
    // Records mVolume and applies the gain; force re-applies an unchanged volume.
    virtual ZAVI_RESULT setVolume(bool force, float volume) = 0;
    virtual ZAVI_RESULT getVolume(float *volume) = 0;
    ZAVI_RESULT setVolumeRamp(bool ramp);
    ZAVI_RESULT getVolumeRamp(bool *ramp);
    virtual ZAVI_RESULT getAudibility(float *audibility) = 0;
    // Stores through setPitchInternal, then applies.
    virtual ZAVI_RESULT setPitch(float pitch) = 0;
    // Applies the Doppler pitch that the 3D update has worked out anew; mPitch is unchanged.
    virtual ZAVI_RESULT applyDopplerPitch() { return setPitch(mPitch); }
    ZAVI_RESULT getPitch(float *pitch);
    ZAVI_RESULT setMute(bool mute);
    ZAVI_RESULT getMute(bool *mute);
    // Stores through setReverbWetInternal, then updateReverbConnection.
    virtual ZAVI_RESULT setReverbProperties(int instance, float wet) = 0;
    ZAVI_RESULT getReverbProperties(int instance, float *wet);
    virtual ZAVI_RESULT setLowPassGain(float gain) = 0;
    virtual ZAVI_RESULT getLowPassGain(float *gain) = 0;
    virtual ZAVI_RESULT setMode(ZAVI_MODE mode) = 0;
    // The effective mode; the 3D operations test ZAVI_3D here.
    virtual ZAVI_RESULT getMode(ZAVI_MODE *mode) = 0;
    virtual ZAVI_RESULT setCallback(ZAVI_CHANNELCONTROL_CALLBACK callback) = 0;
    virtual ZAVI_RESULT isPlaying(bool *playing) = 0;
    // Equal-power pan into front left and right through setMixLevelsOutput.
    ZAVI_RESULT setPan(float pan);
    virtual ZAVI_RESULT setMixLevelsOutput(float frontLeft, float frontRight, float center, float lfe,
                                           float surroundLeft, float surroundRight, float backLeft,
                                           float backRight) = 0;
    virtual ZAVI_RESULT setMixLevelsInput(float *levels, int count) = 0;
    // Keeps a copy through setMixMatrixInternal when store is set, then applies to the fader.
    virtual ZAVI_RESULT setMixMatrix(const float *matrix, int outChannels, int inChannels, int hop, bool store) = 0;
    ZAVI_RESULT getMixMatrix(float *matrix, int *outChannels, int *inChannels, int hop);
    // Internal clocks of the chain's tail and of the parent's tail.
    virtual ZAVI_RESULT getDSPClock(uint64_t *clock, uint64_t *parentClock) = 0;

    // Fades and delays, internal clocks (zavi_channelcontrol_fade.cpp).
    ZAVI_RESULT setDelay(uint64_t start, uint64_t end, bool stopChannels);
    ZAVI_RESULT getDelay(uint64_t *start, uint64_t *end, bool *stopChannels);
    ZAVI_RESULT addFadePoint(uint64_t clock, float volume);
    ZAVI_RESULT setFadePointRamp(uint64_t clock, float volume);
    ZAVI_RESULT removeFadePoints(uint64_t start, uint64_t end);
    ZAVI_RESULT getFadePoints(uint32_t *count, uint64_t *clocks, float *volumes);

    // The chain (zavi_channelcontrol_chain.cpp). A group overrides addDSP and removeDSP around
    // these bodies.
    virtual ZAVI_RESULT addDSP(int index, DSPI *unit);
    virtual ZAVI_RESULT removeDSP(DSPI *unit);
    ZAVI_RESULT getDSP(int index, DSPI **unit);
    ZAVI_RESULT getNumDSPs(int *count);
    ZAVI_RESULT setDSPIndex(DSPI *unit, int index);
    ZAVI_RESULT getDSPIndex(DSPI *unit, int *index);

    // 3D attributes (zavi_channelcontrol_3d.cpp).
    ZAVI_RESULT set3DAttributes(const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity);
    ZAVI_RESULT get3DAttributes(ZAVI_VECTOR *position, ZAVI_VECTOR *velocity);
    ZAVI_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    ZAVI_RESULT get3DMinMaxDistance(float *minDistance, float *maxDistance);
    ZAVI_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    ZAVI_RESULT get3DConeSettings(float *insideAngle, float *outsideAngle, float *outsideVolume);
    ZAVI_RESULT set3DConeOrientation(ZAVI_VECTOR *orientation);
    ZAVI_RESULT get3DConeOrientation(ZAVI_VECTOR *orientation);
    ZAVI_RESULT set3DCustomRolloff(ZAVI_VECTOR *points, int count);
    ZAVI_RESULT get3DCustomRolloff(ZAVI_VECTOR **points, int *count);
    // The host's own occlusion.
    virtual ZAVI_RESULT set3DOcclusion(float direct, float reverb) = 0;
    virtual ZAVI_RESULT get3DOcclusion(float *direct, float *reverb) = 0;
    ZAVI_RESULT set3DSpread(float angle);
    ZAVI_RESULT get3DSpread(float *angle);
    // The group's body; a channel overrides it.
    virtual ZAVI_RESULT set3DLevel(float level);
    ZAVI_RESULT get3DLevel(float *level);
    ZAVI_RESULT set3DDopplerLevel(float level);
    ZAVI_RESULT get3DDopplerLevel(float *level);
    ZAVI_RESULT set3DDistanceFilter(bool custom, float customLevel, float centerFreq);
    ZAVI_RESULT get3DDistanceFilter(bool *custom, float *customLevel, float *centerFreq);

    ZAVI_RESULT getUserData(void **data);
    ZAVI_RESULT setUserData(void *data);

    // ---- Internal operations ----
    // Brings the send to one reverb instance in line with its wet level.
    virtual ZAVI_RESULT updateReverbConnection(int instance) = 0;
    // Stores the geometry occlusion the 3D pass computed (clamped to 0..1), with alsoTarget
    // also as the target.
    virtual ZAVI_RESULT set3DOcclusionInternal(bool alsoTarget, float direct, float reverb) = 0;
    // Records new chain ends (null keeps one) and moves delay, pitch and active state from the
    // old head to the new one; the graph was already changed.
    virtual ZAVI_RESULT replaceHeadDSP(DSPI *head, DSPI *tail) = 0;
    virtual ZAVI_RESULT isVirtual(bool *isVirtual) = 0;
    // Channels entering the mix matrix, at least 1.
    virtual ZAVI_RESULT getInputChannelCount(int *count) = 0;
    // The chain gain changed: a channel marks itself for re-sorting, a group recomputes its
    // combined values and those below it.
    virtual ZAVI_RESULT notifyGainChanged() = 0;
    // A group joins or leaves the system's list of groups that System::update visits; a
    // channel is visited while it plays, so the defaults do nothing.
    virtual ZAVI_RESULT addToUpdateList() { return ZAVI_OK; }
    virtual ZAVI_RESULT checkUpdateList() { return ZAVI_OK; }
    // A channel moves into another group (a group's release hands its members to the master
    // this way). Groups are moved with ChannelGroupI::addGroup instead.
    virtual ZAVI_RESULT setChannelGroup(ChannelGroupI *group)
    {
        (void)group;
        return ZAVI_ERR_WRONG_TYPE_FOR_CALL;
    }

    // ZAVI_ERR_BAD_FLOAT for NaN; stores max(pitch, 0) (positive infinity included).
    ZAVI_RESULT setPitchInternal(float pitch);
    // ZAVI_ERR_BAD_FLOAT for NaN or infinity, ZAVI_ERR_REVERB_BAD_INSTANCE for an instance outside
    // 0..3; the level is not range-checked.
    ZAVI_RESULT setReverbWetInternal(int instance, float wet);
    // Keeps the host's matrix (store false: nothing; null: forget it); ZAVI_ERR_BAD_FLOAT for a
    // non-finite cell of the given part, ZAVI_ERR_BAD_PARAMETER for counts outside 0..32 or a hop
    // below the input count.
    ZAVI_RESULT setMixMatrixInternal(const float *matrix, int outChannels, int inChannels, int hop, bool store);
    // Recomputes mChainGain and mChainGainAdd from the fader and the gain modifiers.
    ZAVI_RESULT updateDSPChainGain(bool force);
    // The per-update 3D pass (zavi_channelcontrol_3d.cpp).
    ZAVI_RESULT update3D(int elapsedMs, bool immediate);
    // Its steps: the occlusion fade, and the distance, cone and Doppler of a moved channel.
    ZAVI_RESULT update3DOcclusion(ZAVI_MODE mode, bool listenerChanged, int elapsedMs, bool immediate);
    ZAVI_RESULT update3DDistance(ZAVI_MODE mode, int listeners, float doppler);
    float coneGain(const ZAVI_VECTOR &d, float distance) const;
    // Its pan step: the speaker matrix from the direction to the listener, posted to the fader.
    ZAVI_RESULT update3DPan();
    // Calls the host's callback inside the user-callback section; callers test mCallback.
    ZAVI_RESULT invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *data1, void *data2);
    static bool anyListenerChanged(const SystemI *system);

    // Sets every field to its value after reset (a channel each time it is set up to play;
    // reverb sends and distance-filter level are the caller's, as they differ by kind).
    void resetControl();
    // Frees the chain array and the stored mix matrix.
    void freeControlStorage();
    ChannelGroupI *parentGroup() const { return mChannelGroupParent; }

    // The chain's ends and the parent group are read without the main lock as well: the mixer
    // takes the master group's head each block and getDSPClock reads them on any thread. They
    // change only through these, each stored whole once the object it names is ready.
    void setDSPHead(DSPI *unit) { storePublished(mDSPHead, unit); }
    void setDSPTail(DSPI *unit) { storePublished(mDSPTail, unit); }
    void setDSPEnds(DSPI *unit)
    {
        setDSPHead(unit);
        setDSPTail(unit);
    }
    // Makes head the chain's head in place of the current one, which it hands back in old: head
    // takes over the old head's delay window and the control's pitch, and the old head is left
    // plain (no delay, pitch 1). Each subclass sets the two units' active state.
    ZAVI_RESULT handHeadTo(DSPI *head, DSPI **old);
    void setParentGroup(ChannelGroupI *group) { storePublished(mChannelGroupParent, group); }
    DSPI *sharedDSPHead() const { return loadPublished(mDSPHead); }
    DSPI *sharedDSPTail() const { return loadPublished(mDSPTail); }
    ChannelGroupI *sharedParentGroup() const { return loadPublished(mChannelGroupParent); }

    SystemI *mSystem = nullptr;
    // The chain's units, index 0 the head; empty while the chain has one unit.
    PoolArray<DSPI *> mDSPList;
    int32_t mNumDSPs = 1;
    ChannelGroupI *mChannelGroupParent = nullptr;
    void *mUserData = nullptr;
    float mVolume = 1.0f;
    float mPitch = 1.0f;
    MixMatrix mMixMatrix; // the host's own matrix, from the system's levels pool
    // Host threads and the update change its bits while a stream's non-blocking thread, serving a
    // queued seek, reads it without the update's lock.
    std::atomic<uint32_t> mFlags{0};
    uint64_t mHandle = 0; // what callbacks receive: a channel's handle code, a group's handle
    float mChainGain = 1.0f;
    float mChainGainAdd = 0.0f;
    DSPI *mDSPHead = nullptr;
    DSPI *mDSPTail = nullptr;
    DSPFader *mDSPFader = nullptr;

    // ---- The 3D block ----
    float m3DDistanceGain = 1.0f;
    float m3DDopplerPitch = 1.0f;
    ZAVI_VECTOR m3DPosition = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR m3DVelocity = {0.0f, 0.0f, 0.0f};
    float m3DDistance = 0.0f;
    float m3DMinDistance = 1.0f;
    float m3DMaxDistance = 10000.0f;
    float m3DConeGain = 1.0f;
    float m3DConeInsideAngle = 360.0f;
    float m3DConeOutsideAngle = 360.0f;
    float m3DConeOutsideVolume = 1.0f;
    ZAVI_VECTOR m3DConeOrientation = {0.0f, 0.0f, 1.0f};
    float mOcclusionDirect = 0.0f; // geometry occlusion applied, faded towards the targets
    float mOcclusionReverb = 0.0f;
    float mOcclusionDirectTarget = 0.0f;
    float mOcclusionReverbTarget = 0.0f;
    float mUserOcclusionDirect = 0.0f;
    float mUserOcclusionReverb = 0.0f;
    float mOcclusionDirectStep = 0.0f; // per millisecond
    float mOcclusionReverbStep = 0.0f;
    ZAVI_VECTOR *m3DCustomRolloff = nullptr; // the host's array, not copied
    int32_t m3DNumCustomRolloff = 0;
    float m3DSpread = 0.0f;
    float m3DLevel = 1.0f;
    float m3DDopplerLevel = 1.0f;
    float m3DDistanceFilterLevel = 0.0f;
    float m3DDistanceFilterCenterFreq = 0.0f;

    LinkedListNode mGainModifierHead; // job-block nodes of the chain's gain modifiers, by index
    uint64_t mDelayStart = 0;         // internal clocks
    uint64_t mDelayEnd = 0;
    bool mDelayStopChannels = false;
    float mReverbWet[kReverbSends] = {};
    DSPConnectionI *mReverbConnection[kReverbSends] = {};
    ZAVI_CHANNELCONTROL_CALLBACK mCallback = nullptr;

protected:
    // ZAVI_ERR_NOT_3D when the effective mode lacks ZAVI_3D, or the failure of getMode.
    ZAVI_RESULT require3D();
    // The chain index of the fader.
    ZAVI_RESULT faderIndex(int32_t *index);
    // Points the fader's clock at the head's parent clock.
    ZAVI_RESULT pointFaderAtHead(DSPI *head);
    // Leaves the queue lock of a chain edit, unless the chain is the master group's.
    void releaseQueueUnlessHeadIsMixed(SystemCritScope &queue) const;
    // Takes the unit out of the chain of another channel or group that holds it.
    static ZAVI_RESULT leaveOwnerChain(DSPI *unit, ChannelControlI *keep);
    // Where addDSP puts the unit: *at in the chain as it will be once the unit has left it, of
    // *remaining units; *inThisChain when it stands in this chain now.
    ZAVI_RESULT resolveAddIndex(int index, DSPI *unit, int32_t *at, int32_t *remaining, bool *inThisChain);
    // The unit, reset on the chain's clock and active, linked into the chain's graph at at under
    // the queue lock, which stays held for a head of the master group.
    ZAVI_RESULT linkIntoChain(DSPI *unit, int32_t at, SystemCritScope &queue);
    void renumberGainModifiers(int32_t from, int32_t delta);
    // Gives each gain entry its unit's present chain index, keeping the list in index order.
    void resortGainModifiers();
    // Fills list (room for remaining + 1) with the chain's units, unit placed at index at and the
    // others around it in their order, and makes it the chain's list.
    void spliceIntoList(PoolArray<DSPI *> &list, DSPI *unit, int32_t at, int32_t remaining);
    // Moves the unit at index from to index to, the units in between shifting by one.
    void moveWithinList(DSPI *unit, int32_t from, int32_t to);
};

} // namespace ZAVI

#endif
