// zavi_channeli.cpp: a virtual channel's life: its handle and validation, the plays of a sound
// or a unit, the return to the free list, group membership and priority, and the channel's own
// form of the control operations.
#include "zavi_channeli.h"

#include "zavi_channelgroupi.h"
#include "zavi_channelstream.h"

#include "../dsp/zavi_dsp_description.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_pan.h"
#include "../dsp/zavi_dsp_wavetable.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_globals.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_soundi.h"
#include "../sound/zavi_stream.h"
#include "../system/zavi_systemi.h"

#include <cmath>
#include <new>

namespace ZAVI
{
namespace
{
constexpr char kChannelFaderName[] = "Channel Fader";
constexpr char kVirtualUnitName[] = "Virtual DSP";
// Length of the ramp that setMixMatrix asks of the fader when it changes the matrix of a channel
// already running, so that the new levels do not arrive as a step.
constexpr uint32_t kMatrixRampSamples = 64;

// Limits to 0..1, so -0.2 gives 0 and 1.3 gives 1. A NaN fails both comparisons and comes back as
// it is, which is why setLowPassGain and set3DOcclusion test for finite values before they get
// here.
float clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
} // namespace

ChannelI::ChannelI()
{
    mSystemNode.setData(this);
    mSoundGroupNode.setData(this);
    mGroupMemberNode.setData(this);
    resetState();
    mCallback = nullptr;
}

// ---- Block entry, handles ----

ZAVI_RESULT ChannelI::init(int32_t index, SystemI *system)
{
    // The first generation is 1 because validate rejects generation 0 as no handle at all.
    // mIssuedHandle starts equal to mHandle and parts from it when a return moves mHandle on.
    mIndex = index;
    mSystem = system;
    storeRelaxed(mHandle, ChannelHandle::make(system->index(), index, 1));
    mIssuedHandle = uint32_t(mHandle);

    const DSPDescriptionEx *faderDescription = system->groupFaderDescription();
    if (!faderDescription)
    {
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }
    // A copy, so that the channel's own unit name does not change the system's shared fader
    // description.
    DSPDescriptionEx description = *faderDescription;
    description.mName = kChannelFaderName;
    // The unit lives inside the channel, as the emulated one does: the node never frees its memory.
    mFaderUnit.setFlag(DSPI_FLAG_EXTERNAL_STORAGE);
    DSPI *fader = &mFaderUnit;
    ZAVI_CHECK(system->createDSPInternal(&description, description.mDescription, &fader, false));
    // With no host units the fader is both head and tail of the chain. returnToFreeList goes back
    // to this state after each play.
    setDSPEnds(fader);
    mDSPFader = static_cast<DSPFader *>(fader);
    // close() clears these two flags again before it releases the unit; a new way of tearing the
    // channel down has to do the same.
    fader->setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    fader->mOwnerControl = this;

    // The emulated unit lives inside the channel: the node never frees its memory.
    DSPDescriptionEx emulated = *DSPEmulated::getDescriptionEx();
    emulated.mName = kVirtualUnitName;
    // This unit does not go through createDSPInternal, so the system pointer and the state fields
    // are filled in by hand, before initFromDescription runs.
    mEmulated.mSystem = system;
    mEmulated.mState.functions = &system->mDSPStateFunctions;
    mEmulated.mState.systemobject = system->index();
    mEmulated.setFlag(DSPI_FLAG_EXTERNAL_STORAGE | DSPI_FLAG_MIXER_SIDE);
    ZAVI_CHECK(mEmulated.initFromDescription(&emulated));
    mEmulated.clearFlag(DSPI_FLAG_MIXER_SIDE);
    mEmulated.setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    ZAVI_CHECK(mEmulated.setFinished(true, true, false));

    // The built-in voice belongs to no play yet: setupSound and setupDSP set the owner,
    // letGoOfVoice clears it.
    mSoftware.mOwner = nullptr;
    return mSoftware.init(index, system);
}

// Turns a public handle into a channel by decoding its bits and checking mark, generation, system
// slot and index in that order, so no channel is read before the index is known to be in range.
// After a failure past the null check the out pointer is null.
ZAVI_RESULT ChannelI::validate(ZAVI_CHANNEL *handle, ChannelI **channel, SystemLockScope *scope)
{
    if (!channel)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = nullptr;
    const uint32_t code = ChannelHandle::fromPublic(handle);
    const uint32_t generation = ChannelHandle::generation(code);
    if (!(code & ChannelHandle::kMark) || generation == 0)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    SystemI *system = nullptr;
    if (SystemI::getInstance(ChannelHandle::slot(code), &system) != ZAVI_OK)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!system->mChannel)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    const int32_t index = ChannelHandle::index(code);
    if (index >= system->mNumChannels)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The lock comes before the generation is compared; otherwise the channel could be stopped or
    // played again between the comparison and the caller's use of it.
    if (scope)
    {
        ZAVI_CHECK(scope->lock(system));
    }
    // kAnyGeneration skips the comparison and gives whatever the channel at that index is now.
    ChannelI *found = &system->mChannel[index];
    if (generation != ChannelHandle::kAnyGeneration && code != found->handleCode())
    {
        // Stopping moves the generation on by one and each play by one more: one behind is a
        // channel stopped since, anything else a channel playing something new.
        const uint64_t behind = uint64_t(ChannelHandle::generation(found->handleCode())) - uint64_t(generation);
        // With a handle of generation 7, a channel now at 8 is one behind and gives BAD_HANDLE,
        // and one at 9 is two behind and gives CHANNEL_REUSED. The subtraction is unsigned, so a
        // channel whose generation is numerically lower gives a huge difference and also counts as
        // reused.
        return behind < 2 ? ZAVI_ERR_BAD_HANDLE : ZAVI_ERR_CHANNEL_REUSED;
    }
    *channel = found;
    return ZAVI_OK;
}

// Moves the channel to its next generation, which makes handles given out earlier stale. It sets
// mHandle and mIssuedHandle together, whereas returnToFreeList moves mHandle alone and counts from
// mIssuedHandle. The out pointer may be null.
ZAVI_RESULT ChannelI::updateHandle(ZAVI_CHANNEL **handle)
{
    const uint32_t code =
        ChannelHandle::withGeneration(handleCode(), ChannelHandle::next(ChannelHandle::generation(handleCode())));
    storeRelaxed(mHandle, code);
    mIssuedHandle = code;
    if (handle)
    {
        *handle = ChannelHandle::toPublic(code);
    }
    return ZAVI_OK;
}

// ---- Playing ----

void ChannelI::resetState()
{
    resetControl();
    mUserData = nullptr;
    mFlags &= ~(kControlFirst3DPass | kControlUnvirtualized);
    // The constructor calls this before init has stored the system, so the defaults that come from
    // the system are skipped then and set by the resetState of each play.
    if (mSystem)
    {
        m3DDistanceFilterCenterFreq = mSystem->mAdvancedSettings.distanceFilterCenterFreq;
        for (int32_t i = 0; i < kReverbSends; i++)
        {
            mReverbWet[i] = 1.0f;
            mReverbConnection[i] = nullptr;
        }
        // A song voice keeps the speaker mode it was given; setMixLevelsOutput compares it with
        // kChannelSongSpeakerMode.
        if (!isSongVoice())
        {
            mMixLevelSpeakerMode = uint32_t(mSystem->mSpeakerMode);
        }
    }
    mPriority = kChannelDefaultPriority;
    mLowPassGain = 1.0f;
    mGroupGain = 1.0f;
    mSyncCursor = nullptr;
}

// First step of play and playDSP. No group means the master, except for a song voice, which may
// stay without one. The channel becomes a member here with apply false, so nothing is connected
// yet: joinGroupTail does that once the channel's state has been reset.
ZAVI_RESULT ChannelI::beginPlay(ChannelGroupI *group)
{
    if (!group && !isSongVoice())
    {
        group = mSystem->mMasterChannelGroup;
    }
    mDSPHead->mOwnerControl = this;
    ZAVI_CHECK(setChannelGroupInternal(group, false, false));
    if (mChannelGroupParent && !mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    return ZAVI_OK;
}

// Puts the head under the current parent's tail for a new play. The head is made inactive and cut
// from its old output before it is connected, so it joins the group silent; setPaused activates it
// at the end of the play. Without a parent group it stays unconnected.
ZAVI_RESULT ChannelI::joinGroupTail()
{
    ZAVI_CHECK(mDSPHead->setActive(false, true));
    if (isSongVoice())
    {
        mDSPHead->setFlag(DSPI_FLAG_MIXER_SIDE);
    }
    ZAVI_CHECK(mDSPHead->disconnectFrom(nullptr, nullptr, ZAVI_DSPCONNECTION_TYPE_MAX));
    ZAVI_CHECK(mDSPFader->resetState());
    if (mChannelGroupParent)
    {
        ZAVI_CHECK(
            mChannelGroupParent->mDSPTail->addInput(mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    }
    return ZAVI_OK;
}

// Prepares channel and voice for a sound. resetState has to run first, since it would wipe the 3D
// settings copied from the sound below it. The copies belong to this play, so changing them on the
// channel leaves the sound's defaults alone.
ZAVI_RESULT ChannelI::setupSound(SoundI *sound)
{
    resetState();
    m3DMinDistance = sound->mMinDistance;
    m3DMaxDistance = sound->mMaxDistance;
    m3DConeInsideAngle = sound->mConeInsideAngle;
    m3DConeOutsideAngle = sound->mConeOutsideAngle;
    m3DConeOutsideVolume = sound->mConeOutsideVolume;
    m3DCustomRolloff = sound->mRolloffPoints;
    m3DNumCustomRolloff = sound->mNumRolloffPoints;

    ChannelReal *voice = mRealChannel;
    {
        // A stream's loop and its voice's fields change under the stream-voice lock, on sound
        // calls that do not hold this one's lock.
        SystemCritScope streamVoices(mSystem, Lock::StreamVoices, sound->isStream());
        voice->mSound = sound;
        voice->mDSP = nullptr;
        voice->mMode = sound->mMode.load();
        voice->mLoopStart = sound->mLoopStart;
        voice->mLoopLength = sound->mLoopLength;
        voice->mLoopCount = sound->mLoopCount;
        voice->mOwner = this;
    }
    // The chain is connected before the voice gets its resources, and the voice fields above are
    // already filled in when allocSound reads the voice.
    ZAVI_CHECK(joinGroupTail());
    ZAVI_CHECK(voice->allocSound());
    // resetState left this at 1.0; from here it records the combined gain of the group that
    // beginPlay chose.
    mGroupGain = groupGain();
    sound->mFlags.fetch_or(kSoundPlayed);
    if (sound->mSubSoundParent)
    {
        sound->mSubSoundParent->mFlags.fetch_or(kSoundPlayed);
    }
    return ZAVI_OK;
}

// The counterpart of setupSound for a unit. There is no sound to copy from, so the loop range is
// the widest one and the mode is 2D, which lets finishPlay pass over the placing at the listener.
// mPlayedBy and mOwnerControl lead from the unit back to this channel.
ZAVI_RESULT ChannelI::setupDSP(DSPI *dsp)
{
    resetState();
    ChannelReal *voice = mRealChannel;
    voice->mSound = nullptr;
    voice->mDSP = dsp;
    voice->mMode = ZAVI_2D;
    voice->mLoopStart = 0;
    voice->mLoopLength = 0xFFFFFFFF;
    voice->mLoopCount = -1;
    voice->mOwner = this;
    dsp->mOwnerControl = this;
    dsp->mPlayedBy = mIndex;
    ZAVI_CHECK(joinGroupTail());
    ZAVI_CHECK(voice->alloc(dsp));
    mGroupGain = groupGain();
    return ZAVI_OK;
}

// Gives a fresh play its priority, frequency, volume, pitch and channel format. A sound brings its
// own priority and frequency, a unit runs at the output rate, and a voice with neither is an
// internal error.
ZAVI_RESULT ChannelI::setDefaults()
{
    ChannelReal *voice = mRealChannel;
    float frequency = 0.0f;
    if (voice->mSound)
    {
        mPriority = voice->mSound->mDefaultPriority;
        frequency = voice->mSound->mDefaultFrequency;
    }
    else if (voice->mDSP)
    {
        mPriority = kChannelDefaultPriority;
        frequency = float(mSystem->outputRate());
    }
    else
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The frequency goes before the pitch because setPitch sends mFrequency again and must find
    // this play's value there.
    ZAVI_CHECK(setFrequency(frequency));
    ZAVI_CHECK(setVolume(false, 1.0f));
    ZAVI_CHECK(setPitch(1.0f));
    // Channel orders that fix the channel layout of the sound's data.
    constexpr uint32_t kOrderMono = 3;
    constexpr uint32_t kOrderStereo = 4;
    // A unit has no channel order and is given 0, which matches neither case below and ends in the
    // default format.
    const uint32_t order = voice->mSound ? voice->mSound->mChannelOrder : 0;
    if (order == kOrderMono)
    {
        return mDSPHead->setChannelFormat(0, 1, ZAVI_SPEAKERMODE_MONO);
    }
    if (order == kOrderStereo)
    {
        return mDSPHead->setChannelFormat(0, 2, ZAVI_SPEAKERMODE_STEREO);
    }
    return mDSPHead->setChannelFormat(0, 0, ZAVI_SPEAKERMODE_DEFAULT);
}

// Last step of both plays. The channel is held paused while its defaults, position and voice are
// set up, and is let go at the very end, so nothing is heard half prepared. startMuted begins with
// both fade values at 0 instead of 1.
ZAVI_RESULT ChannelI::finishPlay(bool paused, bool startMuted, uint32_t startPosition)
{
    // Set before the pause below and kept until the first effective unpause, where setPaused uses
    // it to run the first sort and 3D pass. returnToFreeList also reads it to notice a play begun
    // inside the end callback.
    mFlags |= kControlStartedPaused;
    ZAVI_CHECK(setPaused(true));
    mFadeVolume = mFadeTarget = startMuted ? 0.0f : 1.0f;
    ZAVI_CHECK(setDefaults());
    ZAVI_CHECK(setPosition(startPosition, ZAVI_TIMEUNIT_PCM));
    ZAVI_CHECK(mRealChannel->start());

    SoundI *sound = mRealChannel->mSound;
    if (sound)
    {
        // leavePlayingLists takes this count down again when the play ends.
        sound->mNumChannelsPlaying.fetch_add(1);
        if (!isSongVoice() && sound->mSoundGroup)
        {
            // The most recently used sound group goes first.
            SystemCritScope groups(mSystem, Lock::SoundGroups);
            mSystem->bringSoundGroupFirst(sound->mSoundGroup->mUpdateNode);
        }
    }
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    if (mode & ZAVI_3D)
    {
        // A 3D channel starts at the first listener's position with no velocity, so its position
        // is defined before the host sets one.
        const ZAVI_VECTOR zero = {0.0f, 0.0f, 0.0f};
        ZAVI_CHECK(set3DAttributes(&mSystem->mListener[0].position, &zero));
    }
    ChannelGroupI *master = mSystem->mMasterChannelGroup;
    if (!isSongVoice() && master && (master->mFlags & kControlMuted))
    {
        // The channel's own mute flag is handed back unchanged; the call is made for the sake of
        // the master group's mute, which this new play has not met yet.
        ZAVI_CHECK(setMute(hasFlag(kControlMuted)));
    }
    if (sound && sound->mNumSyncPoints > 0 && !sound->mSyncPoints.isEmpty())
    {
        // The cursor starts at the first sync point and the last position at 0, so points from the
        // start of the sound onwards are still ahead of it.
        mSyncCursor = sound->mSyncPoints.getNext();
        mLastSyncPosition = 0;
    }
    if (!paused)
    {
        // Has to stay last: for a 3D channel this runs the first update, whose callbacks may stop
        // the channel or play it again.
        ZAVI_CHECK(setPaused(false));
    }
    return ZAVI_OK;
}

// Plays a sound on the voice already assigned in mRealChannel: joins the group, sets up chain and
// voice, then starts. A sound that holds subsounds is refused, as one of the subsounds has to be
// played instead. The argument checks come before any state changes.
ZAVI_RESULT ChannelI::play(SoundI *sound, ChannelGroupI *group, bool paused, bool startMuted)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (sound->mNumSubSounds > 0)
    {
        return ZAVI_ERR_SUBSOUND_MISMATCH;
    }
    // The voice is this play's from here: a failure further on is undone by a full return.
    mRealChannel->mFlags &= ~kVoiceStopped;
    ZAVI_CHECK(beginPlay(group));
    ZAVI_CHECK(setupSound(sound));
    // A stream starts where it was created to start: a subsound where its parent was.
    uint32_t start = 0;
    SoundI *parent = sound->mSubSoundParent;
    if (sound->isStream())
    {
        start = static_cast<Stream *>(parent && parent->isStream() ? parent : sound)->mInitialPosition;
    }
    return finishPlay(paused, startMuted, start);
}

ZAVI_RESULT ChannelI::playDSP(DSPI *dsp, ChannelGroupI *group, bool paused, bool startMuted)
{
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // returnToFreeList does nothing for a voice marked stopped, so a mark left from the last play
    // would keep this one from being returned.
    mRealChannel->mFlags &= ~kVoiceStopped;
    ZAVI_CHECK(beginPlay(group));
    ZAVI_CHECK(setupDSP(dsp));
    return finishPlay(paused, startMuted, 0);
}

// ---- Returning to the free list ----

void ChannelI::joinFreeList()
{
    // Takes the channel off the sound group's list and the system's list and hands it back to the
    // system. Both keys go to kChannelKeyUnset; returnToFreeList later reads the one of
    // mSystemNode to see whether a new play has queued the channel again.
    mSoundGroupNode.removeNode();
    mSoundGroupNode.setKey(kChannelKeyUnset);
    mSystem->unlinkWalked(mSystemNode);
    mSystemNode.setKey(kChannelKeyUnset);
    // A count that has already reached 0 is raised to 1, so that giving this channel back starts
    // from at least one playing channel.
    if (!ZAVI_ASSERT(mSystem->mNumPlaying.load(std::memory_order_relaxed) > 0))
    {
        mSystem->mNumPlaying.store(1, std::memory_order_relaxed);
    }
    mSystem->freeChannel(mSystemNode);
}

// Silences a play in order: pending delays and fade points go first, then the host's units, and
// the voice stops after the chain is cut off. An error on the way returns early, before the voice
// is stopped.
ZAVI_RESULT ChannelI::stopChainAndVoice(ChannelReal *voice)
{
    ZAVI_CHECK(setDelay(0, 0, false));
    ZAVI_CHECK(removeFadePoints(0, kDSPClockMax));
    // Host-added units leave the chain; only the fader stays.
    ZAVI_CHECK(removeDSP(nullptr));
    // removeDSP has just left the fader alone in the chain, so the head handled here is the fader.
    ZAVI_CHECK(mDSPHead->setActive(false, true));
    ZAVI_CHECK(mDSPHead->disconnectAll(false, true));
    return voice->stop();
}

// Takes the play out of the counts and lists it joined. Without kReturnLeaveGroup the channel
// remains a member of its group, and a later beginPlay moves it from there. A song voice does not
// go through the free list.
void ChannelI::leavePlayingLists(ChannelReal *voice, uint32_t reasons)
{
    if ((reasons & kReturnLeaveGroup) && mChannelGroupParent)
    {
        mGroupMemberNode.removeNode();
        mChannelGroupParent->mNumMembers--;
        setParentGroup(nullptr);
    }
    SoundI *sound = voice->mSound;
    // fetch_sub gives the count from before the subtraction, so 1 means that this was the last
    // channel playing the sound and the moment is stamped. With three channels playing it gives 3,
    // leaves 2 and stamps nothing.
    if (sound && sound->mNumChannelsPlaying.fetch_sub(1) == 1)
    {
        sound->mLastPlayStamp = mSystem->mDSPTick.load();
    }
    if (!voice->isSong())
    {
        joinFreeList();
    }
    // Cleared before the end callback runs, so that finding it set afterwards proves a new play.
    mFlags &= ~kControlStartedPaused;
}

void ChannelI::letGoOfVoice(ChannelReal *voice, bool replayed)
{
    // The end callback may have played the channel again, on this voice (a play that starts
    // paused is not playing yet), or given the voice to another channel (a stream's, played
    // again elsewhere): the voice is let go only while it is still this channel's and unused.
    bool restartedSameVoice = false;
    // If the channel has moved to another voice, the flag stays false and the owner test below
    // decides alone: a voice taken over by another channel names that one as owner and is left
    // untouched.
    if (mRealChannel == voice)
    {
        bool playing = false;
        restartedSameVoice =
            replayed || (voice->isPlaying(&playing) == ZAVI_OK && playing && !voice->hasFlag(kVoiceStopped));
    }
    if (!restartedSameVoice && voice->mOwner == this)
    {
        // The stream thread reads a stream voice's owner under the stream-voice lock.
        SystemCritScope streamVoices(mSystem, Lock::StreamVoices, voice->isStream());
        voice->mOwner = nullptr;
        voice->mSound = nullptr;
        voice->mDSP = nullptr;
    }
}

// Ends the current play: sync points if asked, chain and voice stopped, lists left, end callback,
// voice let go, new generation. The reasons bits choose which optional steps run. The order
// matters because both callbacks may stop this channel or play it again, so state is read afresh
// after each of them.
ZAVI_RESULT ChannelI::returnToFreeList(uint32_t reasons)
{
    ChannelReal *voice = mRealChannel;
    if (!voice)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!mSystem)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // play and playDSP clear this mark, so a voice that still carries it has no play left to end
    // and the call succeeds without doing anything.
    if (voice->hasFlag(kVoiceStopped))
    {
        return ZAVI_OK;
    }
    if (reasons & kReturnSyncPointsFirst)
    {
        // A sync callback may stop the channel itself, or play it again: then it is returned.
        const uint64_t handle = mHandle;
        ZAVI_CHECK(updateSyncPoints(false));
        if (endedSince(handle) || mRealChannel != voice || voice->hasFlag(kVoiceStopped))
        {
            return ZAVI_OK;
        }
    }
    ZAVI_CHECK(stopChainAndVoice(voice));
    leavePlayingLists(voice, reasons);

    // The old play's chain storage goes before the callback, which may start a new play whose
    // matrix and units must survive.
    setDSPEnds(mDSPFader);
    freeControlStorage();
    // Read before the callback, because a play begun there issues a new handle and overwrites
    // mIssuedHandle.
    const uint32_t generation = ChannelHandle::generation(mIssuedHandle);

    ZAVI_RESULT callbackResult = ZAVI_OK;
    if ((reasons & kReturnEndCallback) && mCallback)
    {
        // The channel still has its voice, sound and old handle at this point, so the host can ask
        // about the ended play from inside the callback. An error from the callback is kept and
        // returned at the end, without skipping the cleanup.
        callbackResult = invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_END, nullptr, nullptr);
    }
    // joinFreeList left the key unset and leavePlayingLists cleared the flag, so either one being
    // set again comes from a play started in the callback.
    const bool replayed = mSystemNode.getKey() != kChannelKeyUnset || hasFlag(kControlStartedPaused);
    letGoOfVoice(voice, replayed);
    // The callback played the channel again: what follows belongs to that play.
    if (replayed)
    {
        return callbackResult;
    }
    // The voice pointer goes after the callback has had its use of it, and the callback pointer
    // goes too, so that the next play does not call the last host function.
    mRealChannel = nullptr;
    mCallback = nullptr;
    mSyncCursor = nullptr;
    if (reasons & kReturnNewGeneration)
    {
        // If the play was issued generation 7, the handle becomes 8 here and the next play makes
        // it 9; validate tells a stopped channel from a reused one by that distance.
        storeRelaxed(mHandle, ChannelHandle::withGeneration(handleCode(), ChannelHandle::next(generation)));
    }
    return callbackResult;
}

// Shuts the channel down in the reverse sense of init. A failing step does not stop the ones after
// it, and the first error is the one returned.
ZAVI_RESULT ChannelI::close()
{
    ZAVI_RESULT result = ZAVI_OK;
    if (mRealChannel)
    {
        result = returnToFreeList(kReturnClosed);
    }
    // Skipped when the return above failed and the channel still holds some other voice.
    if (mRealChannel == &mSoftware || !mRealChannel)
    {
        // letGoOfVoice has cleared the owner, so it is set again for the time of the close.
        mSoftware.mOwner = this;
        ZAVI_RESULT closed = mSoftware.close();
        result = result == ZAVI_OK ? closed : result;
    }
    if (mDSPFader)
    {
        mDSPFader->clearFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
        ZAVI_RESULT released = mDSPFader->release();
        result = result == ZAVI_OK ? released : result;
        mDSPFader = nullptr;
    }
    // A null system means the emulated unit was not set up or has been released already; clearing
    // it below lets a second close pass over it.
    if (mEmulated.mSystem)
    {
        mEmulated.clearFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
        ZAVI_RESULT released = mEmulated.release();
        result = result == ZAVI_OK ? released : result;
        mEmulated.mSystem = nullptr;
    }
    // The ends would otherwise keep pointing at the released fader.
    setDSPEnds(nullptr);
    return result;
}

// ---- Group, getters, priority ----

ZAVI_RESULT ChannelI::setChannelGroup(ChannelGroupI *group)
{
    return setChannelGroupInternal(group ? group : mSystem->mMasterChannelGroup, true, false);
}

// Moves the channel to another group in two stages: membership and count first, then, with apply,
// the connection and the values that depend on the group. force repeats the second stage even when
// the group is the same.
ZAVI_RESULT ChannelI::setChannelGroupInternal(ChannelGroupI *group, bool apply, bool force)
{
    ChannelGroupI *old = mChannelGroupParent;
    const bool inList = !mGroupMemberNode.isEmpty();
    // A channel with a parent but no place in its member list is left exactly as it is, and the
    // call succeeds.
    if (old && !inList)
    {
        return ZAVI_OK;
    }
    if (inList && ZAVI_ASSERT(old))
    {
        mGroupMemberNode.removeNode();
        old->mNumMembers--;
    }
    setParentGroup(group);
    if (group)
    {
        mGroupMemberNode.addAfter(&group->mMembers);
        group->mNumMembers++;
    }
    // Membership has already changed by now: a channel without a voice is moved, yet the call
    // reports a bad handle because there is nothing to apply it to.
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // beginPlay comes with apply false, since joinGroupTail makes the connection later. For an
    // unchanged group the node has merely been linked in again at the front.
    if (!apply || (group == old && !force))
    {
        return ZAVI_OK;
    }
    if (old)
    {
        ZAVI_CHECK(old->mDSPTail->disconnectFrom(mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_MAX));
    }
    if (group)
    {
        ZAVI_CHECK(group->mDSPTail->addInput(mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    }
    // The channel's own values do not change here; they are sent again so that the new group's
    // mute, pause and gain take effect. The volume needs force because setVolume would otherwise
    // stop at an equal value.
    ZAVI_CHECK(setMute(hasFlag(kControlMuted)));
    ZAVI_CHECK(setPaused(hasFlag(kControlPaused)));
    ZAVI_CHECK(setVolume(true, mVolume));
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    if ((mode & ZAVI_2D) && mMixMatrix.data())
    {
        // The matrix comes from the stored one, so it is not stored again. Its rows are packed,
        // which makes the hop equal to the number of inputs.
        ZAVI_CHECK(setMixMatrix(mMixMatrix.data(), mMixMatrix.numout(), mMixMatrix.numin(), mMixMatrix.numin(), false));
    }
    return setFrequency(mFrequency);
}

ZAVI_RESULT ChannelI::getChannelGroup(ChannelGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *group = mChannelGroupParent;
    return ZAVI_OK;
}

// Without a voice this gives null and a bad handle. Null with success means that the channel is
// playing a unit, which getCurrentDSP returns.
ZAVI_RESULT ChannelI::getCurrentSound(SoundI **sound)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *sound = mRealChannel ? mRealChannel->mSound : nullptr;
    return mRealChannel ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
}

ZAVI_RESULT ChannelI::getCurrentDSP(DSPI **dsp)
{
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *dsp = mRealChannel ? mRealChannel->mDSP : nullptr;
    return mRealChannel ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
}

ZAVI_RESULT ChannelI::getIndex(int *index)
{
    if (!index)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *index = mIndex;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::getPriority(int *priority)
{
    if (!priority)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *priority = mPriority;
    return ZAVI_OK;
}

// Takes 0 up to kChannelLowestPriority and sorts the channel again at once, as its place among the
// voices depends on this value.
ZAVI_RESULT ChannelI::setPriority(int priority)
{
    // A negative priority would rank the channel above every key.
    if (priority < 0 || priority > kChannelLowestPriority)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    mPriority = priority;
    return updateSortOrder();
}

ZAVI_RESULT ChannelI::getSystemObject(SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = mSystem;
    return ZAVI_OK;
}

// ---- What the voices read ----

bool ChannelI::groupPaused() const
{
    // Tests the group's effective pause, which already includes the groups above it, so one look
    // at the parent is enough. Without a parent the answer is not paused.
    return mChannelGroupParent && (mChannelGroupParent->mFlags & kControlEffectivelyPaused);
}

// Without a parent group the factor is 1, which leaves the level as it is; the two occlusion
// factors below follow the same rule.
float ChannelI::groupGain() const { return mChannelGroupParent ? mChannelGroupParent->mCombinedGain : 1.0f; }

float ChannelI::groupReverbOcclusion() const
{
    return mChannelGroupParent ? mChannelGroupParent->mReverbOcclusionFactor : 1.0f;
}

float ChannelI::groupDirectOcclusion() const
{
    return mChannelGroupParent ? mChannelGroupParent->mDirectOcclusionFactor : 1.0f;
}

// Sets the results of the 3D pass to values without effect: gains and Doppler pitch at 1, direct
// occlusion at 0. The host's own occlusion values, the targets and the reverb occlusion are not
// touched.
void ChannelI::flatten3D()
{
    m3DDistanceGain = 1.0f;
    m3DConeGain = 1.0f;
    m3DDopplerPitch = 1.0f;
    mOcclusionDirect = 0.0f;
}

// ---- Control operations ----

ZAVI_RESULT ChannelI::stop() { return returnToFreeList(kReturnStopped); }

// Returns channels whose handle codes were noted earlier. Each return may run an end callback that
// stops or replays another channel on the list, so a code is compared just before its turn. If the
// callback of the first channel stops the second, the second's code has moved on and it is
// skipped. The first error ends the loop.
ZAVI_RESULT ChannelI::returnNotedToFreeList(SystemI *system, const uint32_t *codes, uint32_t count, uint32_t reasons)
{
    for (uint32_t i = 0; i < count; i++)
    {
        ChannelI &channel = system->mChannel[ChannelHandle::index(codes[i])];
        if (channel.handleCode() == codes[i])
        {
            ZAVI_CHECK(channel.returnToFreeList(reasons));
        }
    }
    return ZAVI_OK;
}

// Records the channel's own pause and applies the effective one, which also counts the group.
// Unpausing a channel in a paused group clears its flag, but the voice is still told to pause and
// the units are left alone.
ZAVI_RESULT ChannelI::setPaused(bool paused)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (hasFlag(kControlPaused) != paused)
    {
        mFlags |= kControlResort;
    }
    mFlags = paused ? (mFlags | kControlPaused) : (mFlags & ~kControlPaused);
    const bool groupIsPaused = groupPaused();
    const bool effective = groupIsPaused || paused;
    if (!effective && hasFlag(kControlStartedPaused))
    {
        mFlags &= ~kControlStartedPaused;
        // The channel gets its place in the order before the 3D update and before the voice is
        // allowed to run.
        ZAVI_CHECK(updateSortOrder());
        if (mRealChannel->mMode & ZAVI_3D)
        {
            // The first audible block already has the channel's 3D state, without a ramp. A
            // callback of that pass may stop the channel, or play it again.
            const uint64_t handle = mHandle;
            mFlags |= kControlFirst3DPass;
            const ZAVI_RESULT updated = update(0, true);
            mFlags &= ~kControlFirst3DPass;
            if (endedSince(handle))
            {
                return ZAVI_OK;
            }
            ZAVI_CHECK(updated);
        }
    }
    // Pausing silences the head before the voice is paused; unpausing below goes the other way and
    // activates the head last, when the voice and the fader behind it are ready.
    if (!groupIsPaused && paused)
    {
        ZAVI_CHECK(mDSPHead->setActive(false, true));
        if (mDSPFader != mDSPHead)
        {
            ZAVI_CHECK(mDSPFader->setActive(false, true));
        }
    }
    ZAVI_CHECK(mRealChannel->setPaused(effective));
    if (!groupIsPaused && !paused)
    {
        if (mDSPFader != mDSPHead)
        {
            ZAVI_CHECK(mDSPFader->setActive(true, true));
        }
        ZAVI_CHECK(mDSPHead->setActive(true, true));
    }
    return ZAVI_OK;
}

// Reports the channel's own flag: a channel silent because of its group alone reads as not paused.
ZAVI_RESULT ChannelI::getPaused(bool *paused)
{
    if (!paused)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *paused = hasFlag(kControlPaused);
    return mRealChannel ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
}

// Any finite volume is accepted, without limiting it to 0..1. A muted channel stores the volume
// but sends 0 to the voice, so the requested level is still there when the mute ends.
ZAVI_RESULT ChannelI::setVolume(bool force, float volume)
{
    if (!isFinite(volume))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    if (!mRealChannel || !mDSPFader)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // Compared before mVolume is overwritten. An equal value spares the chain gain unless force
    // asks for it, as a change of group or a return to 2D does.
    const bool unchanged = volume == mVolume;
    mVolume = volume;
    ZAVI_CHECK(mRealChannel->setVolume(hasFlag(kControlMuted) ? 0.0f : volume));
    if ((unchanged && !force) || isSongVoice())
    {
        return ZAVI_OK;
    }
    return updateDSPChainGain(force);
}

ZAVI_RESULT ChannelI::getVolume(float *volume)
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *volume = mVolume;
    return mRealChannel ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
}

ZAVI_RESULT ChannelI::setPitch(float pitch)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // setPitchInternal stores the pitch first; the head then gets mPitch, and the frequency is
    // sent again because it depends on the pitch as well.
    ZAVI_CHECK(setPitchInternal(pitch));
    ZAVI_CHECK(mDSPHead->setPitch(true, mPitch));
    return setFrequency(mFrequency);
}

// The head unit holds mPitch already (each setPitch and each change of head posts it): only the
// frequency, which carries the Doppler pitch, moves. Leaving the head alone spares the update a
// unit that the mixer writes in every block.
ZAVI_RESULT ChannelI::applyDopplerPitch() { return setFrequency(mFrequency); }

ZAVI_RESULT ChannelI::setReverbProperties(int instance, float wet)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (isSongVoice())
    {
        return ZAVI_ERR_REVERB_OWNED_BY_PARENT;
    }
    // The wet level is stored before the connection is updated, since updateReverbConnection reads
    // it back from mReverbWet.
    ZAVI_CHECK(setReverbWetInternal(instance, wet));
    return updateReverbConnection(instance);
}

ZAVI_RESULT ChannelI::updateReverbConnection(int instance)
{
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The instance indexes mReverbWet directly, so callers have to pass one below kReverbSends.
    return mRealChannel->setReverbProperties(instance, mReverbWet[instance]);
}

ZAVI_RESULT ChannelI::setLowPassGain(float gain)
{
    if (!isFinite(gain))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // A finite gain outside the range is limited, not refused: 1.7 is stored as 1. The voice then
    // works out its volume anew, which carries the gain to it.
    mLowPassGain = clamp01(gain);
    return mRealChannel->refreshVolume();
}

ZAVI_RESULT ChannelI::getLowPassGain(float *gain)
{
    if (!gain)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    *gain = mLowPassGain;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::setMode(ZAVI_MODE mode)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The mode is read from the voice before and after the change, so the steps below follow the
    // bits the voice really took and not the ones requested.
    const ZAVI_MODE before = mRealChannel->mMode;
    ZAVI_CHECK(mRealChannel->setMode(mode));
    const ZAVI_MODE after = mRealChannel->mMode;
    // Back from 3D, the level and matrix left by the 3D pass are replaced by the host's own volume
    // and stored matrix.
    if (!(before & ZAVI_2D) && (after & ZAVI_2D))
    {
        ZAVI_CHECK(setVolume(true, mVolume));
        if (mMixMatrix.data())
        {
            ZAVI_CHECK(
                setMixMatrix(mMixMatrix.data(), mMixMatrix.numout(), mMixMatrix.numin(), mMixMatrix.numin(), false));
        }
    }
    else if ((!(before & ZAVI_3D) && (after & ZAVI_3D)) || ((before ^ after) & kModeRolloffBits))
    {
        // The position reads back unchanged: only the next pass is told to recompute.
        mFlags |= kControl3DChanged;
    }
    // The exclusive or keeps the bits that differ, so this runs on a change of the flag and not on
    // each call. Switching occlusion off puts current and target values to the host's own at once;
    // switching it on leaves the work to the next 3D pass.
    if ((before ^ after) & ZAVI_3D_NOOCCLUSION)
    {
        if (after & ZAVI_3D_NOOCCLUSION)
        {
            ZAVI_CHECK(set3DOcclusionInternal(true, mUserOcclusionDirect, mUserOcclusionReverb));
        }
        else
        {
            mFlags |= kControl3DChanged;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::getMode(ZAVI_MODE *mode)
{
    if (!mode)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        *mode = 0;
        return ZAVI_ERR_BAD_HANDLE;
    }
    *mode = mRealChannel->mMode;
    return ZAVI_OK;
}

// A null callback removes the current one, as returnToFreeList tests the pointer before it calls.
// The setting lasts for this play.
ZAVI_RESULT ChannelI::setCallback(ZAVI_CHANNELCONTROL_CALLBACK callback)
{
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    mCallback = callback;
    return ZAVI_OK;
}

// Turns eight speaker levels into a matrix for the channel's input count and sends it through
// setMixMatrix with store set. The levels are checked together before anything changes, so one bad
// value leaves the old mix in place.
ZAVI_RESULT ChannelI::setMixLevelsOutput(float frontLeft, float frontRight, float center, float lfe, float surroundLeft,
                                         float surroundRight, float backLeft, float backRight)
{
    const float levels[] = {frontLeft, frontRight, center, lfe, surroundLeft, surroundRight, backLeft, backRight};
    for (float level : levels)
    {
        if (!isFinite(level))
        {
            return ZAVI_ERR_BAD_FLOAT;
        }
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    int inChannels = 0;
    ZAVI_CHECK(getInputChannelCount(&inChannels));
    const SpeakerLevels speakerLevels = {frontLeft,    frontRight,    center,   lfe,
                                         surroundLeft, surroundRight, backLeft, backRight};
    float matrix[kMixMatrixCells] = {};
    int32_t matrixIn = 0;
    convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE(mMixLevelSpeakerMode), inChannels, speakerLevels, matrix, &matrixIn);
    // Stereo and the song speaker mode use two output rows; the other modes use as many as the
    // system's speaker mode has channels.
    const bool pair =
        mMixLevelSpeakerMode == ZAVI_SPEAKERMODE_STEREO || mMixLevelSpeakerMode == kChannelSongSpeakerMode;
    const int outChannels = pair ? 2 : mSystem->mSpeakerModeChannels;
    return setMixMatrix(matrix, outChannels, matrixIn, matrixIn, true);
}

ZAVI_RESULT ChannelI::setMixLevelsInput(float *levels, int count)
{
    // Null levels or a count past the matrix would read outside the host's array.
    if (!levels || count < 1 || count > kMixMaxChannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    for (int i = 0; i < count; i++)
    {
        if (!isFinite(levels[i]))
        {
            return ZAVI_ERR_BAD_FLOAT;
        }
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    int channels = 0;
    ZAVI_CHECK(getInputChannelCount(&channels));
    float matrix[kMixMatrixCells] = {};
    // Fills just the diagonal, so input i goes to output i and nowhere else. Inputs past count
    // pass at full level: levels {0.5} with count 1 on a stereo sound give 0.5 on the left and 1.0
    // on the right. Rows lie kMixMatrixStride apart, which is why that is the hop below.
    for (int i = 0; i < kMixMaxChannels; i++)
    {
        matrix[i * kMixMatrixStride + i] = i < count ? levels[i] : 1.0f;
    }
    return setMixMatrix(matrix, channels, channels, int(kMixMatrixStride), true);
}

ZAVI_RESULT ChannelI::setMixMatrix(const float *matrix, int outChannels, int inChannels, int hop, bool store)
{
    // Comes before the voice is checked, so this step has run even when the call then reports a
    // bad handle.
    ZAVI_CHECK(setMixMatrixInternal(matrix, outChannels, inChannels, hop, store));
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // A 3D channel's matrix is the 3D pass's, which calls without store.
    if (store && (mRealChannel->mMode & ZAVI_3D))
    {
        return ZAVI_OK;
    }
    // A channel back from virtual ramps its level up from silence: its matrix needs no ramp.
    const uint32_t ramp =
        hasFlag(kControlStartedPaused | kControlFirst3DPass | kControlUnvirtualized) ? 0 : kMatrixRampSamples;
    return mDSPFader->setMixMatrix(matrix, outChannels, inChannels, hop, ramp, !isSongVoice());
}

// Gives the clock of the channel's own tail and that of the parent group's tail, which the channel
// feeds. Either pointer may be null. If the parent is missing, the call fails with the channel's
// own clock already written.
ZAVI_RESULT ChannelI::getDSPClock(uint64_t *clock, uint64_t *parentClock)
{
    // A virtual channel's fader that rests has its clock worked out first.
    if (mDSPFader)
    {
        ZAVI_CHECK(mDSPFader->settleRest(false, false));
    }
    // A unit taken off an end of the chain meanwhile is freed from the deferred-release list,
    // under its lock, by the next update: the clocks are read before it can be.
    SystemCritScope released(mSystem, Lock::DSPRelease);
    if (clock)
    {
        // Called without the main lock: the chain may change meanwhile.
        DSPI *tail = sharedDSPTail();
        // The head stands in when there is no tail to read.
        DSPI *own = tail ? tail : sharedDSPHead();
        if (!own)
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
        *clock = own->mJob.clockStart();
    }
    if (parentClock)
    {
        ChannelGroupI *parent = sharedParentGroup();
        DSPI *parentTail = parent ? parent->sharedDSPTail() : nullptr;
        if (!parentTail)
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
        *parentClock = parentTail->mJob.clockStart();
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::set3DOcclusion(float direct, float reverb)
{
    ZAVI_CHECK(require3D());
    if (!allFinite(direct, reverb))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    // The host's values are kept apart from the current ones. The call below passes the current
    // values back unchanged, so its effect is to mark the channel for sorting, not to jump to the
    // new occlusion.
    mUserOcclusionDirect = clamp01(direct);
    mUserOcclusionReverb = clamp01(reverb);
    return set3DOcclusionInternal(false, mOcclusionDirect, mOcclusionReverb);
}

ZAVI_RESULT ChannelI::set3DOcclusionInternal(bool alsoTarget, float direct, float reverb)
{
    ZAVI_CHECK(require3D());
    mOcclusionDirect = clamp01(direct);
    mOcclusionReverb = clamp01(reverb);
    // Setting the targets as well leaves no distance between current and wanted occlusion, so
    // nothing is left to move towards.
    if (alsoTarget)
    {
        mOcclusionDirectTarget = mOcclusionDirect;
        mOcclusionReverbTarget = mOcclusionReverb;
    }
    mFlags |= kControlResort;
    return ZAVI_OK;
}

// Returns what the host set, not the current occlusion the channel is using. Either pointer may be
// null.
ZAVI_RESULT ChannelI::get3DOcclusion(float *direct, float *reverb)
{
    ZAVI_CHECK(require3D());
    if (direct)
    {
        *direct = mUserOcclusionDirect;
    }
    if (reverb)
    {
        *reverb = mUserOcclusionReverb;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::set3DLevel(float level)
{
    ZAVI_CHECK(require3D());
    if (!isFinite(level))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    // Out of range is an error here, unlike the occlusion values, which are limited.
    if (level < 0.0f || level > 1.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    m3DLevel = level;
    // A paused voice with a level below 1 is updated at once, with no time elapsed; otherwise the
    // change waits for the next sort.
    if (mRealChannel->hasFlag(kVoicePaused) && level < 1.0f)
    {
        return update(0, false);
    }
    mFlags |= kControlResort;
    return ZAVI_OK;
}

// Records new chain ends and carries the pause over to a new head. Either argument may be null,
// which leaves that end as it was.
ZAVI_RESULT ChannelI::replaceHeadDSP(DSPI *head, DSPI *tail)
{
    // The chain has changed already: its ends are recorded even for a channel between plays,
    // which has no voice to report its pause, so that the chain never loses units.
    const bool paused = hasFlag(kControlPaused);
    if (tail)
    {
        setDSPTail(tail);
    }
    if (!head)
    {
        return ZAVI_OK;
    }
    DSPI *old = nullptr;
    ZAVI_CHECK(handHeadTo(head, &old));
    // The new head becomes active just when the channel is not paused, because an inactive head is
    // what holds a paused chain silent.
    if (!paused)
    {
        ZAVI_CHECK(head->setActive(true, true));
    }
    // The old head is now inside the chain. It may have been made inactive by a pause, and it
    // would block the units behind it once the channel runs again. The fader is left out because
    // setPaused switches it itself.
    if (old != mDSPFader)
    {
        ZAVI_CHECK(old->setActive(true, true));
    }
    if (paused && mRealChannel)
    {
        ZAVI_CHECK(mRealChannel->setPaused(true));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::isVirtual(bool *isVirtual)
{
    if (!isVirtual)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *isVirtual = false;
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    return mRealChannel->isVirtual(isVirtual);
}

// A sound gives its codec's channel count, a unit its channel format. A unit without a fixed
// format reports 0, which is counted as 1 so that the matrix always has an input.
ZAVI_RESULT ChannelI::getInputChannelCount(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (mRealChannel->mSound)
    {
        int32_t channels = 0;
        ZAVI_CHECK(mRealChannel->mSound->getCodecNumChannels(&channels));
        *count = channels;
        return ZAVI_OK;
    }
    if (mRealChannel->mDSP)
    {
        int channels = 0;
        ZAVI_CHECK(mRealChannel->mDSP->getChannelFormat(nullptr, &channels, nullptr));
        *count = channels ? channels : 1;
        return ZAVI_OK;
    }
    return ZAVI_ERR_BAD_HANDLE;
}

// Just marks the channel, so several gain changes in a row cost one recalculation later; a group
// recomputes its combined gain at once instead.
ZAVI_RESULT ChannelI::notifyGainChanged()
{
    mFlags |= kControlResort;
    return ZAVI_OK;
}

} // namespace ZAVI
