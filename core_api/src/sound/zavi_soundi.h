// zavi_soundi.h: SoundI, the object behind every ZAVI::Sound handle. One opened sound: its
// description (type, format, channels, length, loop region, the defaults and 3D settings that new
// channels take), its codec, its subsounds and sync points, its sound group, its open state for
// background loads and the host's values. Its audio lives in one of the two concrete forms,
// Sample (zavi_sample.h: in memory) or Stream (zavi_stream.h: decoded while it plays).
//
// Sounds are made by sound creation and, as subsounds, by loadSubSound; only release ends them.
// The host holds a handle from the process-wide handle table, never the address, so a released
// sound is recognised without reading its memory.
#ifndef ZAVI_SOUNDI_H
#define ZAVI_SOUNDI_H

#include "zavi_codec.h"
#include "zavi_common.h"

#include "../dsp/zavi_dsp_source.h"
#include "../foundation/zavi_export.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_list.h"
#include "../foundation/zavi_mode.h"
#include "../foundation/zavi_types.h"
#include "../system/zavi_systemi.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class Codec;
class SoundGroupI;
class Sample;
class ChannelStream;
class SoundI;
struct AsyncData; // the non-blocking request record (zavi_nonblocking.h)

// Bits of SoundI::mFlags.
enum SoundFlags : uint32_t
{
    kSoundPlayed = 0x4,                 // a channel started the sound since it was last stopped
    kSoundEndOfData = 0x8,              // a stream's decoder reached the end
    kSoundNeedsFlush = 0x10,            // the stream ring must be refilled from the current position
    kSoundReleasing = 0x20,             // release is under way
    kSoundThreadFinished = 0x40,        // the stream thread has let go of the stream
    kSoundStatic = 0x80,                // the whole stream fits in its ring
    kSoundParkedForSetPosition = 0x400, // the stream thread parked the stream for a queued set-position
    kSoundRetiring = 0x1000,            // release has stopped the users and frees what the sound holds
};

// Sets of open states that the public methods accept (bit n for ZAVI_OPENSTATE n).
enum SoundOpenStates : uint32_t
{
    kOpenStatesReady = (1u << ZAVI_OPENSTATE_READY) | (1u << ZAVI_OPENSTATE_SETPOSITION),
    kOpenStatesReadyOrSeeking = kOpenStatesReady | (1u << ZAVI_OPENSTATE_SEEKING),
};

constexpr uint32_t kSoundLengthUnknown = 0xFFFFFFFF; // endless or unmeasured (net streams)
constexpr int32_t kSoundNameBytes = 256;
constexpr int32_t kSoundMaxChannels = 32;
constexpr int32_t kSoundMaxPriority = 256;

// One sync point. The host holds its handle (ZAVI_SYNCPOINT *); the record is the sound's, unless
// a codec passed its own memory (caller-owned records are unlinked, never freed).
struct SyncPoint
{
    LinkedListNode mNode; // in the owner's list, sorted by mOffset (node key = offset)
    SoundI *mOwner = nullptr;
    uint32_t mOffset = 0; // PCM
    uint16_t mSubSound = 0;
    uint16_t mIndex = 0; // position within the sound's points
    bool mCallerOwned = false;
    uintptr_t mHandle = 0;
    char mName[kSoundNameBytes] = {}; // empty when the point has no name

    ZAVI_SYNCPOINT *handle() const { return reinterpret_cast<ZAVI_SYNCPOINT *>(mHandle); }
};

// Holds what a public Sound call needs while it runs: the sound lock (12), the main lock for the
// methods that take it, or for the methods that take no lock a pin of the sound's handle, which
// keeps a release on another thread from freeing the sound under the call. Filled by
// SoundI::validate; leaving fails only as a logged assertion.
class SoundLockScope
{
public:
    enum class Hold
    {
        Pin,
        Sound,
        Main,
    };

    SoundLockScope() = default;
    ~SoundLockScope();
    SoundLockScope(const SoundLockScope &) = delete;
    SoundLockScope &operator=(const SoundLockScope &) = delete;

    // Enters the system's sound lock, or nothing when the system runs with ZAVI_INIT_NO_SOUND_LOCK;
    // ZAVI_ERR_INTERNAL_ERROR when the scope is in use or there is no system.
    ZAVI_RESULT lockSound(SystemI *system);
    // Holds the main lock instead, as a SystemLockScope does.
    ZAVI_RESULT lockMain(SystemI *system);
    // The live sound that the handle names, pinned until the scope ends; null when there is none or
    // it is retiring.
    SoundI *pin(ZAVI_SOUND *handle);
    ZAVI_RESULT unlock();
    bool holdsLock() const { return mSoundLocked || mMain.system(); }

private:
    SystemI *mSoundLocked = nullptr; // the system whose sound lock is held
    SystemLockScope mMain;
    HandlePin mPin; // for the methods that take no lock
};

class SoundI
{
public:
    SoundI();
    // A sound that never reached release (a creation that failed half-way) gives back its
    // handle and leaves its group.
    virtual ~SoundI();
    SoundI(const SoundI &) = delete;
    SoundI &operator=(const SoundI &) = delete;

    // ---- Identity ----
    // Gives the sound its system and its handle (ZAVI_ERR_OUT_OF_MEMORY when the table is full).
    // Every kind of sound is set up with this right after it is constructed.
    ZAVI_RESULT setup(SystemI *system);
    ZAVI_SOUND *handle() const { return reinterpret_cast<ZAVI_SOUND *>(mHandle); }
    // The live sound a host handle names: ZAVI_ERR_BAD_PARAMETER for a null out-pointer,
    // ZAVI_ERR_BAD_HANDLE for anything else that is not a live sound. With a scope, what hold
    // names is taken into it, and the sound stays until the scope ends: a release marks the sound
    // retiring under the sound lock (the main lock held too) before it frees what the sound
    // holds, and waits for the pins of its handle before it frees the sound. A sound that is
    // retiring fails cleanly, as a released one does.
    static ZAVI_RESULT validate(ZAVI_SOUND *handle, SoundI **sound, SoundLockScope *scope,
                                SoundLockScope::Hold hold = SoundLockScope::Hold::Sound);
    // Whether the open state is in a set of SoundOpenStates.
    bool isOpenIn(uint32_t states) const;
    // A background open still builds the sound: until it publishes the next state, the sound's
    // codec and file belong to the thread that opens it.
    bool isOpening() const { return isOpeningState(mOpenState.load()); }
    static bool isOpeningState(uint32_t state);
    // Subsounds may be asked for: the sound is ready, or its last background operation found the
    // medium gone.
    bool subSoundsReady() const;

    // ---- Operations the kinds of sound refine ----
    virtual bool isStream() const { return false; }
    // Stops the users, frees what the sound holds, and with freeMemory the object itself.
    // ZAVI_ERR_BAD_HANDLE when a release of the sound is already under way,
    // ZAVI_ERR_SUBSOUND_SHARED for the shared subsound object of a parent that is not being
    // released. A failure to stop the users leaves the sound as it was.
    ZAVI_RESULT release(bool freeMemory = true);
    // Sample memory access, in bytes; ZAVI_ERR_WRONG_TYPE_FOR_CALL for sounds without sample
    // memory.
    virtual ZAVI_RESULT lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                             uint32_t *len2);
    virtual ZAVI_RESULT unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2);
    virtual ZAVI_RESULT setMode(ZAVI_MODE mode);
    virtual ZAVI_RESULT setLoopCount(int32_t count);
    virtual ZAVI_RESULT setLoopPoints(uint32_t start, ZAVI_TIMEUNIT startUnit, uint32_t end, ZAVI_TIMEUNIT endUnit);

    // ---- Description ----
    ZAVI_RESULT setReadPosition(uint32_t pcm);
    ZAVI_RESULT getReadPosition(uint32_t *pcm);
    ZAVI_RESULT getSystemObject(SystemI **system);
    ZAVI_RESULT setDefaults(float frequency, int32_t priority);
    ZAVI_RESULT getDefaults(float *frequency, int32_t *priority);
    ZAVI_RESULT set3DMinMaxDistance(float min, float max);
    ZAVI_RESULT get3DMinMaxDistance(float *min, float *max);
    ZAVI_RESULT set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    ZAVI_RESULT get3DConeSettings(float *insideAngle, float *outsideAngle, float *outsideVolume);
    // The host's array is kept by pointer, not copied.
    ZAVI_RESULT set3DCustomRolloff(ZAVI_VECTOR *points, int32_t count);
    ZAVI_RESULT get3DCustomRolloff(ZAVI_VECTOR **points, int32_t *count);
    ZAVI_RESULT allocNameBuffer();
    ZAVI_RESULT getName(char *name, int32_t length);
    ZAVI_RESULT getLength(uint32_t *length, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT getFormat(ZAVI_SOUND_TYPE *type, ZAVI_SOUND_FORMAT *format, int32_t *channels, int32_t *bits);
    ZAVI_RESULT getMode(ZAVI_MODE *mode);
    ZAVI_RESULT getLoopCount(int32_t *count);
    ZAVI_RESULT getLoopPoints(uint32_t *start, ZAVI_TIMEUNIT startUnit, uint32_t *end, ZAVI_TIMEUNIT endUnit);
    ZAVI_RESULT getOpenState(ZAVI_OPENSTATE *state, uint32_t *percentBuffered, bool *starving, bool *diskBusy);
    ZAVI_RESULT setUserData(void *value);
    ZAVI_RESULT getUserData(void **value);
    // A second value that the sibling library keeps on the sound.
    ZAVI_API ZAVI_RESULT setUserDataInternal(void *value);
    ZAVI_API ZAVI_RESULT getUserDataInternal(void **value);
    // The pure mode merge of setMode.
    static uint32_t mergeMode(uint32_t current, uint32_t requested) { return ZAVI::mergeMode(current, requested); }

    // ---- Tags (through the codec's tag list) ----
    ZAVI_RESULT getNumTags(int32_t *numTags, int32_t *numUpdated);
    ZAVI_RESULT getTag(const char *name, int32_t index, ZAVI_TAG *tag);

    // ---- Music (answered by the codec; ZAVI_ERR_FORMAT without one) ----
    ZAVI_RESULT getMusicNumChannels(int32_t *count);
    ZAVI_RESULT setMusicChannelVolume(int32_t channel, float volume);
    ZAVI_RESULT getMusicChannelVolume(int32_t channel, float *volume);
    ZAVI_RESULT setMusicSpeed(float speed);
    ZAVI_RESULT getMusicSpeed(float *speed);

    // ---- Data ----
    // Decodes bytes into buffer from the read position; ZAVI_ERR_FILE_EOF once the data ends. On a
    // stream, ZAVI_ERR_NOT_READY while the stream's refill or a seek uses the codec.
    ZAVI_RESULT readData(void *buffer, uint32_t bytes, uint32_t *read);
    // readData's loop: wanted bytes into out, in frames of decoded bytes (or the file's bytes of
    // a compressed sample), the read position moved on; *done counts the bytes.
    ZAVI_RESULT decodeData(uint8_t *out, uint32_t wanted, uint32_t decoded, bool coded, uint32_t *done);
    ZAVI_RESULT seekData(uint32_t pcm);
    // The sound whose codec this one reads: a stream's subsound counts with its parent.
    SoundI *codecOwner() { return mSubSoundParent ? mSubSoundParent : this; }
    // Fills the sound's own memory from its codec: length PCM frames at offset (frames read in *read).
    ZAVI_RESULT read(uint32_t offset, uint32_t length, uint32_t *read);
    // Zero-fills length frames (bytes for a compressed sample) at offset, wrapping.
    ZAVI_RESULT clear(uint32_t offset, uint32_t length);
    ZAVI_RESULT getCodecNumChannels(int32_t *channels);
    ZAVI_RESULT resetCodec();
    ZAVI_RESULT seekCodec(int32_t subsound, uint32_t pcm);
    // Puts a shared codec back in this subsound, at its read position, before a read of its data.
    ZAVI_RESULT positionCodecForData();

    // ---- Subsounds ----
    ZAVI_RESULT getNumSubSounds(int32_t *count);
    ZAVI_RESULT getSubSound(int32_t index, SoundI **subsound);
    ZAVI_RESULT getSubSoundParent(SoundI **parent);
    ZAVI_RESULT setSubSound(int32_t index, SoundI *subsound, bool callerHoldsLock);
    ZAVI_RESULT updateSubSound(int32_t index);
    ZAVI_RESULT loadSubSound(int32_t index, ZAVI_MODE mode);

    // ---- Sync points ----
    ZAVI_RESULT getNumSyncPoints(int32_t *count);
    ZAVI_RESULT getSyncPoint(int32_t index, SyncPoint **point);
    ZAVI_RESULT getSyncPointInfo(SyncPoint *point, char *name, int32_t nameLength, uint32_t *offset,
                                 ZAVI_TIMEUNIT unit);
    // The public form: always makes a new record (subsound -1, renumbered).
    ZAVI_RESULT addSyncPoint(uint32_t offset, ZAVI_TIMEUNIT unit, const char *name, SyncPoint **point);
    // Codecs: with *point non-null that record is used as caller-owned memory. subsound -1 means
    // the current one; codecs adding many points pass renumber false and renumber at the end.
    ZAVI_RESULT addSyncPointInternal(uint32_t offset, ZAVI_TIMEUNIT unit, const char *name, SyncPoint **point,
                                     int32_t subsound, bool renumber);
    ZAVI_RESULT deleteSyncPoint(SyncPoint *point);
    ZAVI_RESULT renumberSyncPoints();

    // ---- Sound group ----
    ZAVI_RESULT setSoundGroup(SoundGroupI *group);
    ZAVI_RESULT getSoundGroup(SoundGroupI **group);

    // ---- Release ----
    // Takes the sound out of a non-blocking queue, or waits for the thread that works on it.
    ZAVI_RESULT ensureCanRelease();
    // Marks a release under way; ZAVI_ERR_BAD_HANDLE when one already is, and
    // ZAVI_ERR_SUBSOUND_SHARED for the subsound that its parent plays as its own.
    ZAVI_RESULT markReleasing();
    // Marks the sound and its subsounds retiring and waits for the unlocked calls on them.
    void retire();
    void releaseSyncPoints();
    // Releases every subsound, after taking from it what it shares with this sound: the codec,
    // the open request and, for a stream, the ring and the voice given.
    void releaseSubSounds(const Sample *ownRing, const ChannelStream *ownVoice);
    // Frees the codec and the open request unless they are the parent's, and leaves the parent's
    // list of subsounds.
    void leaveParent();

    // ---- Unit conversions (the sound's format, channels and default frequency) ----
    uint32_t frameBytes() const;
    // PCM from a value in ms, PCM or PCM bytes; false for any other unit.
    bool toPCM(uint32_t value, ZAVI_TIMEUNIT unit, uint32_t *pcm) const;
    bool fromPCM(uint32_t pcm, ZAVI_TIMEUNIT unit, uint32_t *value) const;
    // Makes the playback record match the description; called after every change of it.
    void refreshPlayData();

    // ---- Members ----
    uint32_t mType = ZAVI_SOUND_TYPE_USER;
    uint32_t mFormat = ZAVI_SOUND_FORMAT_NONE;
    // Set under the sound lock, read by the update, plays and the stream thread under theirs.
    std::atomic<uint32_t> mMode{0};
    const char *mName = "";      // the name buffer, or a shared empty text
    char *mNameBuffer = nullptr; // kSoundNameBytes, made by allocNameBuffer
    uint32_t mReadPosition = 0;  // PCM of the next read from the codec
    uint32_t mLength = 0;        // PCM; kSoundLengthUnknown for endless data
    uint32_t mLengthBytes = 0;   // sample memory bytes (coded bytes of a compressed sample)
    uint32_t mLoopStart = 0;
    uint32_t mLoopLength = 0; // loop end = start + length - 1
    int32_t mLoopCount = -1;
    std::atomic<uint32_t> mFlags{0}; // SoundFlags
    std::atomic<uint8_t> mBusy{0};   // the non-blocking thread is finishing an operation on it
    Codec *mCodec = nullptr;         // shared with subsounds made from it
    int32_t mChannels = 1;
    // Set under the sound lock, read by the update, plays and recording under theirs.
    std::atomic<float> mDefaultFrequency{44100.0f};
    std::atomic<int32_t> mDefaultPriority{128};
    uint32_t mChannelOrder = 0;
    float mMinDistance = 1.0f;
    float mMaxDistance = 10000.0f;
    float mConeInsideAngle = 360.0f;
    float mConeOutsideAngle = 360.0f;
    float mConeOutsideVolume = 1.0f;
    ZAVI_VECTOR *mRolloffPoints = nullptr;
    int32_t mNumRolloffPoints = 0;

    SoundI **mSubSound = nullptr;      // mNumSubSounds entries
    SoundI *mSubSoundShared = nullptr; // a streamed parent's one Stream for every subsound
    int32_t mNumSubSounds = 0;
    int32_t mNumActiveSubSounds = 0;
    SoundI *mSubSoundParent = nullptr;
    int32_t mSubSoundIndex = 0;    // the subsound this sound is within its parent
    int32_t mCurrentSubSound = -1; // the subsound the codec is positioned in

    void *mUserData = nullptr;
    void *mUserDataInternal = nullptr;
    SystemI *mSystem = nullptr;

    int32_t mNumSyncPoints = 0;
    int32_t *mSyncPointCounts = nullptr; // optional per-subsound counts
    LinkedListNode mSyncPoints;          // sentinel of the sorted list

    AsyncData *mAsyncData = nullptr;
    std::atomic<uint32_t> mOpenState{ZAVI_OPENSTATE_READY};
    // A host's readData or seekData on a stream and the engine's own use of the stream's codec (a
    // refill, a seek) keep out of each other: each side counts itself in on the sound that owns
    // the codec, then looks at the other side's count (StreamCodecHostRead, StreamCodecUse).
    std::atomic<int32_t> mHostCodecReads{0};
    std::atomic<int32_t> mEngineCodecUses{0};
    SoundGroupI *mSoundGroup = nullptr;           // the master group unless another is named
    LinkedListNode mSoundGroupNode;               // in the group's list of sounds (data = this)
    std::atomic<uint32_t> mNumChannelsPlaying{0}; // kept by the channels
    float mPeakVolume = 0.0f;
    uint32_t mLastPlayStamp = 0; // mix tick when the last channel playing it stopped
    ZAVI_SOUND_PCMREAD_CALLBACK mPCMReadCallback = nullptr;
    ZAVI_SOUND_PCMSETPOS_CALLBACK mPCMSetPosCallback = nullptr;
    SoundI *mCallbackTarget = this; // the sound those callbacks name
    uintptr_t mHandle = 0;

    // What the sources of the channels playing the sound read; kept current by refreshPlayData.
    DSPSoundData mPlayData;

    // The wave format of the subsound the codec is positioned in.
    ZAVI_RESULT codecWaveFormat(ZAVI_CODEC_WAVEFORMAT *format);
    int32_t currentSubSoundIndex() const { return mCurrentSubSound < 0 ? 0 : mCurrentSubSound; }

protected:
    // What a kind frees of its own during release, after the users are stopped and before the
    // subsounds and the codec go.
    virtual ZAVI_RESULT releaseData() { return ZAVI_OK; }
    // Calls the PCM callbacks with the target's handle.
    void callPCMRead(void *data, uint32_t bytes);
    void callPCMSetPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit);
};

// A host's read of a stream's codec, counted in for its length. It is refused (entered() false)
// while the engine uses the codec, or while the sound waits for a queued seek; a read of any other
// sound always enters.
class StreamCodecHostRead
{
public:
    explicit StreamCodecHostRead(SoundI *sound);
    ~StreamCodecHostRead();
    StreamCodecHostRead(const StreamCodecHostRead &) = delete;
    StreamCodecHostRead &operator=(const StreamCodecHostRead &) = delete;
    bool entered() const { return mEntered; }
    // Whether this thread is inside a host read of the sound's codec: an engine use that waited for
    // the host reads there would wait for itself.
    static bool isReadingOnThisThread(SoundI *sound);

private:
    SoundI *mOwner = nullptr;
    bool mEntered = false;
    const StreamCodecHostRead *mOuter = nullptr; // the read this thread was in when this one began
};

// The engine's use of a stream's codec. A seek waits for the host reads under way to end; a
// refill, which must not wait on a host thread, gives way to them (entered() false).
class StreamCodecUse
{
public:
    enum Mode
    {
        kWaitForHostReads,
        kGiveWayToHostReads
    };
    StreamCodecUse(SoundI *sound, Mode mode);
    ~StreamCodecUse();
    StreamCodecUse(const StreamCodecUse &) = delete;
    StreamCodecUse &operator=(const StreamCodecUse &) = delete;
    bool entered() const { return mOwner != nullptr; }

private:
    SoundI *mOwner = nullptr;
};

} // namespace ZAVI

#endif
