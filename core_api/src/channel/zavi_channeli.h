// zavi_channeli.h: ChannelI, a virtual channel: one entry of the block of channels that
// System::init builds. A channel plays one sound or one DSP unit through a real voice and a chain
// of units whose head feeds its group. The host names a channel only by its handle code, which
// carries the system's slot, the channel's index and a generation, so that a handle kept after
// the channel was stopped or reused is recognised instead of reaching another sound.
//
// Free channels wait on the system's free list (last in, first out); playing ones sit on the
// used list, which each update sorts by importance, and which a play steals from when the block
// is exhausted. Every channel is on exactly one of the two lists.
#ifndef ZAVI_CHANNELI_H
#define ZAVI_CHANNELI_H

#include "zavi_channelcontroli.h"
#include "zavi_channelsoftware.h"

#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_source.h"

namespace ZAVI
{
class SoundI;
class SoundGroupI;
struct SyncPoint;
class ChannelGroupI;

// Bits ChannelI adds to the control flags.
constexpr uint32_t kControlStartedPaused = 0x10000; // set by play until the first unpause
constexpr uint32_t kControlUnvirtualized = 0x80000; // the voice became real in this update

// Time unit of the fraction of a position (the low 32 bits of 32.32 samples).
constexpr ZAVI_TIMEUNIT kTimeUnitFraction = 0x10;

// The handle code: bit 0 set, a 16-bit generation, a 12-bit index and the system's 3-bit slot.
struct ChannelHandle
{
    static constexpr uint32_t kMark = 0x1;
    static constexpr int kGenerationShift = 1;
    static constexpr uint32_t kGenerationMask = 0xFFFF;
    static constexpr uint32_t kAnyGeneration = 0xFFFF; // matches whatever generation the channel has
    static constexpr uint32_t kLastGeneration = 0xFFFE;
    static constexpr int kIndexShift = 17;
    static constexpr uint32_t kIndexMask = 0xFFF;
    static constexpr int kSlotShift = 29;
    static constexpr uint32_t kSlotMask = 0x7;

    static constexpr uint32_t make(int32_t slot, int32_t index, uint32_t generation)
    {
        return kMark | ((generation & kGenerationMask) << kGenerationShift) |
               ((uint32_t(index) & kIndexMask) << kIndexShift) | ((uint32_t(slot) & kSlotMask) << kSlotShift);
    }
    static constexpr uint32_t generation(uint32_t code) { return (code >> kGenerationShift) & kGenerationMask; }
    static constexpr int32_t index(uint32_t code) { return int32_t((code >> kIndexShift) & kIndexMask); }
    static constexpr int32_t slot(uint32_t code) { return int32_t((code >> kSlotShift) & kSlotMask); }
    // The generation after g: 0xFFFF is never issued, 0 never valid.
    static constexpr uint32_t next(uint32_t g) { return g + 1 >= kAnyGeneration ? 1 : g + 1; }
    static constexpr uint32_t withGeneration(uint32_t code, uint32_t g)
    {
        return (code & ~(kGenerationMask << kGenerationShift)) | ((g & kGenerationMask) << kGenerationShift);
    }
    static ZAVI_CHANNEL *toPublic(uint32_t code) { return reinterpret_cast<ZAVI_CHANNEL *>(uintptr_t(code)); }
    static uint32_t fromPublic(const void *handle) { return uint32_t(reinterpret_cast<uintptr_t>(handle)); }
};

// Reasons given to returnToFreeList.
enum ChannelReturnFlags : uint32_t
{
    kReturnNewGeneration = 0x1,
    kReturnEndCallback = 0x2,
    kReturnLeaveGroup = 0x4,
    kReturnSyncPointsFirst = 0x8,
    kReturnStopped = kReturnNewGeneration | kReturnEndCallback | kReturnLeaveGroup | kReturnSyncPointsFirst,
    kReturnStolen = kReturnNewGeneration | kReturnEndCallback | kReturnLeaveGroup,
    kReturnPlayFailed = kReturnLeaveGroup | kReturnSyncPointsFirst,
    kReturnClosed = kReturnNewGeneration | kReturnLeaveGroup | kReturnSyncPointsFirst,
};

constexpr int32_t kChannelDefaultPriority = 128;
constexpr int32_t kChannelLowestPriority = 256;
// The sort key of a free channel, or of one started paused.
constexpr uint32_t kChannelKeyUnset = 0xFFFFFFFF;
// The mix-level speaker mode of the music players' channels.
constexpr uint32_t kChannelSongSpeakerMode = 1000;

class ChannelI : public ChannelControlI
{
public:
    ChannelI();
    ~ChannelI() override = default;

    // Once per block entry: index, handles, the fader and the emulated unit, the embedded voice.
    ZAVI_RESULT init(int32_t index, SystemI *system);
    // The channel a handle names, by slot and index, never by address. ZAVI_ERR_BAD_HANDLE for
    // generation 0, an empty slot or an index out of range, or a channel stopped since;
    // ZAVI_ERR_CHANNEL_REUSED once it was played again; ZAVI_ERR_NO_INIT_OR_DRIVER before init.
    // With a scope the main lock is taken into it (and stays there also when the check fails).
    static ZAVI_API ZAVI_RESULT validate(ZAVI_CHANNEL *handle, ChannelI **channel, SystemLockScope *scope);

    // Prepare an allocated channel; on failure the system returns it to the free list.
    ZAVI_RESULT play(SoundI *sound, ChannelGroupI *group, bool paused, bool startMuted);
    ZAVI_RESULT playDSP(DSPI *dsp, ChannelGroupI *group, bool paused, bool startMuted);
    // A new handle, one generation on; returned to the caller of the play.
    ZAVI_RESULT updateHandle(ZAVI_CHANNEL **handle);
    ZAVI_RESULT returnToFreeList(uint32_t reasons);
    // Takes a channel that no song plays out of its sound group and the system's play list, into
    // the free list.
    void joinFreeList();
    // Returns the channels whose handle codes were noted to the free list, in order, each only
    // while it still plays what it played then: the callbacks run in between may stop or replay
    // any channel.
    static ZAVI_RESULT returnNotedToFreeList(SystemI *system, const uint32_t *codes, uint32_t count, uint32_t reasons);
    // The system is closing (or a song drops its channel): stop and release the own units.
    ZAVI_RESULT close();

    ZAVI_RESULT setChannelGroup(ChannelGroupI *group) override;
    ZAVI_RESULT setChannelGroupInternal(ChannelGroupI *group, bool apply, bool force);
    ZAVI_RESULT getChannelGroup(ChannelGroupI **group);
    ZAVI_RESULT getCurrentSound(SoundI **sound);
    ZAVI_RESULT getCurrentDSP(DSPI **dsp);
    ZAVI_RESULT getIndex(int *index);
    ZAVI_RESULT getPriority(int *priority);
    ZAVI_RESULT setPriority(int priority);

    // Position, loops, frequency and sync points (zavi_channel_position.cpp).
    ZAVI_RESULT setPosition(unsigned int position, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT getPosition(unsigned int *position, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT setLoopPoints(unsigned int start, ZAVI_TIMEUNIT startUnit, unsigned int end, ZAVI_TIMEUNIT endUnit);
    ZAVI_RESULT getLoopPoints(unsigned int *start, ZAVI_TIMEUNIT startUnit, unsigned int *end, ZAVI_TIMEUNIT endUnit);
    ZAVI_RESULT setLoopCount(int count);
    ZAVI_RESULT getLoopCount(int *count);
    ZAVI_RESULT setFrequency(float hz);
    ZAVI_RESULT getFrequency(float *hz);
    // Fires the sync points passed since the last pass; reseat only moves the cursor.
    ZAVI_RESULT updateSyncPoints(bool reseat);

    // Per update (zavi_channel_update.cpp).
    ZAVI_RESULT update(int elapsedMs, bool force);
    ZAVI_RESULT updateSortOrder();
    // The decision real or virtual; counters: per pool kind, then the software voices.
    ZAVI_RESULT updateVirtualState(uint32_t *counters);
    // Its steps: a channel quiet enough for a virtual voice (with ZAVI_INIT_VOL0_BECOMES_VIRTUAL;
    // one that goes virtual so takes no codec), the codec and software voice it takes in the
    // update's order, a played unit that says it is heard, and the log line and callback of a
    // change.
    ZAVI_RESULT quietEnoughForVirtual(bool *toVirtual, bool *countCodecs);
    ZAVI_RESULT takeVoice(uint32_t *counters, bool countCodecs, bool *toVirtual);
    bool playedUnitSaysHeard() const;
    ZAVI_RESULT announceVirtualChange(bool toVirtual);
    // Audibility without the fade volume (the sort keys' and the virtual decision's).
    float audibility(bool withFade) const;

    // ---- Control operations ----
    ZAVI_RESULT getSystemObject(SystemI **system) override;
    bool endedSince(uint64_t handle) const override { return !mRealChannel || loadRelaxed(mHandle) != handle; }
    ZAVI_RESULT stop() override;
    ZAVI_RESULT setPaused(bool paused) override;
    ZAVI_RESULT getPaused(bool *paused) override;
    ZAVI_RESULT setVolume(bool force, float volume) override;
    ZAVI_RESULT getVolume(float *volume) override;
    ZAVI_RESULT getAudibility(float *audibility) override;
    ZAVI_RESULT setPitch(float pitch) override;
    ZAVI_RESULT applyDopplerPitch() override;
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
    ZAVI_RESULT set3DOcclusion(float direct, float reverb) override;
    ZAVI_RESULT get3DOcclusion(float *direct, float *reverb) override;
    ZAVI_RESULT set3DLevel(float level) override;
    ZAVI_RESULT updateReverbConnection(int instance) override;
    ZAVI_RESULT set3DOcclusionInternal(bool alsoTarget, float direct, float reverb) override;
    ZAVI_RESULT replaceHeadDSP(DSPI *head, DSPI *tail) override;
    ZAVI_RESULT isVirtual(bool *isVirtual) override;
    ZAVI_RESULT getInputChannelCount(int *count) override;
    ZAVI_RESULT notifyGainChanged() override;

    // What the voices read of their channel.
    bool hasFlag(uint32_t flag) const { return (mFlags & flag) != 0; }
    bool groupPaused() const;
    float groupGain() const;
    // The group's occlusion factors, which cascade down the group tree.
    float groupReverbOcclusion() const;
    float groupDirectOcclusion() const;
    // A voice made 2D drops the channel's 3D gains (the geometry reverb occlusion stays).
    void flatten3D();
    bool isSongVoice() const { return mRealChannel && mRealChannel->isSong(); }
    ChannelReal *realChannel() const { return mRealChannel; }
    // Read by calls that take no lock (getDSPClock validates before and after its reads).
    uint32_t handleCode() const { return uint32_t(loadRelaxed(mHandle)); }

    // ---- Members ----
    LinkedListNode mSystemNode;     // the system's free or used list; key: the system sort key
    LinkedListNode mSoundGroupNode; // the sound group's playing list; key: the sound-group key
    // Which group's list the node went into last, and when that group placed it last
    // (SoundGroupI::placeChannel).
    SoundGroupI *mSoundGroupListing = nullptr;
    uint64_t mSoundGroupPlacement = 0;
    int32_t mIndex = 0;
    uint32_t mIssuedHandle = 0;
    ChannelReal *mRealChannel = nullptr;
    ChannelSoftware mSoftware;
    DSPSource mEmulated; // "Virtual DSP": what a virtual voice plays through
    int32_t mPriority = kChannelDefaultPriority;
    LinkedListNode *mSyncCursor = nullptr; // node of the next sync point, the list's sentinel at its end
    uint32_t mLastSyncPosition = 0;
    LinkedListNode mGroupMemberNode;
    float mFadeVolume = 1.0f;
    float mFadeTarget = 1.0f;
    float mLowPassGain = 1.0f;
    uint32_t mMixLevelSpeakerMode = 0;
    float mGroupGain = 1.0f;
    float mFrequency = 0.0f;
    // The channel's fader (mDSPFader) lives here, last, so that the mixer finds a real voice's
    // channel and fader on the large pages of the channel block rather than on as many small
    // pages of the heap as there are channels; the update's walk over the channel state stops
    // short of it.
    DSPFader mFaderUnit;

private:
    // Everything a new play starts from.
    void resetState();
    ZAVI_RESULT setupSound(SoundI *sound);
    ZAVI_RESULT setupDSP(DSPI *dsp);
    ZAVI_RESULT setDefaults();
    // Steps shared by both plays, before and after the set-up.
    ZAVI_RESULT beginPlay(ChannelGroupI *group);
    ZAVI_RESULT joinGroupTail();
    ZAVI_RESULT finishPlay(bool paused, bool startMuted, uint32_t startPosition);
    // The sound's or unit's channel count, format and rate for unit conversions.
    ZAVI_RESULT conversionFormat(int32_t *channels, int32_t *format, float *rate) const;
    ZAVI_RESULT toSamples(unsigned int value, ZAVI_TIMEUNIT unit, uint32_t *samples, bool isEnd) const;
    ZAVI_RESULT fromSamples(uint32_t samples, ZAVI_TIMEUNIT unit, unsigned int *value) const;
    ZAVI_RESULT fireSyncPoint(SyncPoint *point);
    // The steps of a return to the free list: the chain and voice stop, the channel leaves its
    // group and the playing lists, and after the end callback the voice is let go.
    ZAVI_RESULT stopChainAndVoice(ChannelReal *voice);
    void leavePlayingLists(ChannelReal *voice, uint32_t reasons);
    void letGoOfVoice(ChannelReal *voice, bool replayed);
};

} // namespace ZAVI

#endif
