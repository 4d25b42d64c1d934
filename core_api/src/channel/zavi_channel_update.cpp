// zavi_channel_update.cpp: a channel's part of System::update: its per-update step, its
// audibility and sort keys, and the decision whether it plays on a real voice or virtually.
#include "zavi_channeli.h"

#include "zavi_channelgroupi.h"

#include "../dsp/zavi_dsp_codecpool.h"
#include "../foundation/zavi_debug.h"
#include "../sound/zavi_soundgroupi.h"
#include "../sound/zavi_soundi.h"
#include "../system/zavi_systemi.h"

#include <cmath>
#include <limits>

namespace ZAVI
{
namespace
{
// The step is one more than the offset, so priorities do not overlap while loudness stays within 0
// to 1: at scale 10000, priority 0 spans keys 0 to 10000 and priority 1 spans 10001 to 20001.
constexpr uint32_t kPriorityStep = 10001;
constexpr uint32_t kKeyOffset = 10000;
constexpr float kSystemKeyScale = 1000.0f;
constexpr float kSoundGroupKeyScale = 10000.0f;
constexpr float kStolenAudibleWarning = 0.1f;
constexpr uint32_t kVirtualVoiceLog = ZAVI_DEBUG_VIRTUALVOICE;
// The slot of the shared counters that counts software voices; codecs are counted in the slot of
// their pool kind. The array passed to updateVirtualState must therefore have at least ten
// entries.
constexpr int32_t kSoftwareVoiceCounter = 9;

// P x 10001 - int(loudness x scale) + 10000, saturating at 0: a very loud channel of priority
// 0 must rank first, never wrap round to last.
uint32_t sortKey(int32_t priority, float loudness, float scale)
{
    // Louder gives a smaller key and so an earlier rank: priority 128 at loudness 0.5 and scale
    // 1000 gives 1280128 - 500 + 10000 = 1289628.
    const double scaled = std::trunc(double(loudness) * double(scale));
    const double key = double(priority) * kPriorityStep - scaled + kKeyOffset;
    if (!(key > 0.0))
    {
        return 0;
    }
    // Stays one below kChannelKeyUnset, so a computed key is never mistaken for the mark of a
    // channel without one.
    return key >= double(kChannelKeyUnset) ? kChannelKeyUnset - 1 : uint32_t(key);
}

// Never returns null, because the result is printed with %s.
const char *soundName(const SoundI *sound) { return sound && sound->mName ? sound->mName : ""; }
} // namespace

// Estimates loudness from the gains alone, without looking at the signal. The caller must have
// checked mRealChannel.
float ChannelI::audibility(bool withFade) const
{
    if (hasFlag(kControlPaused | kControlMuted) || groupPaused())
    {
        return 0.0f;
    }
    float a = groupGain();
    if (mRealChannel->mMode & ZAVI_3D)
    {
        const float l = m3DLevel >= 1.0f ? 1.0f : m3DLevel;
        // Each 3D factor is weighted by the 3D level, capped at 1. Occlusion is stored as the part
        // removed, hence the 1 - x.
        a *= weighted(l, m3DDistanceGain) * weighted(l, m3DConeGain) * weighted(l, 1.0f - mOcclusionDirect) *
             weighted(l, 1.0f - mUserOcclusionDirect);
    }
    if (withFade)
    {
        a *= mFadeVolume;
    }
    // The chain's gain comes after the fade and has an added part, so a channel with a zero volume
    // can still count as audible.
    a = mChainGain * a + mChainGainAdd;
    const SoundI *sound = mRealChannel->mSound;
    // A peak of 0 leaves the estimate unscaled instead of silencing it.
    if (sound && sound->mPeakVolume != 0.0f)
    {
        a *= sound->mPeakVolume;
    }
    // A negative gain only inverts the signal, so it is as loud as a positive one.
    return std::fabs(a);
}

ZAVI_RESULT ChannelI::getAudibility(float *value)
{
    if (!value)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    *value = audibility(true);
    return ZAVI_OK;
}

// Besides answering, this drops an ended channel to the back of both orderings, so a query can
// change the sort keys.
ZAVI_RESULT ChannelI::isPlaying(bool *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *playing = false;
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (mRealChannel->hasFlag(kVoiceStopped))
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mRealChannel->isPlaying(playing));
    if (!*playing && !isSongVoice())
    {
        mSystemNode.setKey(kChannelKeyUnset);
        SoundI *sound = mRealChannel->mSound;
        // Only a channel that is already in its sound group's list is moved there; this call does
        // not add one.
        if (!mSoundGroupNode.isEmpty() && sound && sound->mSoundGroup)
        {
            sound->mSoundGroup->placeChannel(this, kChannelKeyUnset);
        }
    }
    return ZAVI_OK;
}

// Recomputes the channel's place in the system's list and in its sound group's. Channels started
// paused and song voices keep the keys they have.
ZAVI_RESULT ChannelI::updateSortOrder()
{
    if (hasFlag(kControlStartedPaused))
    {
        return ZAVI_OK;
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_HANDLE);
    }
    if (isSongVoice())
    {
        return ZAVI_OK;
    }
    const float a = audibility(false);
    // The system key includes the fade volume, while the group key below leaves it out and uses a
    // scale ten times finer.
    mSystemNode.setKey(sortKey(mPriority, mFadeVolume * a, kSystemKeyScale));

    SoundI *sound = mRealChannel->mSound;
    SoundGroupI *group = sound ? sound->mSoundGroup : nullptr;
    const uint32_t groupKey = sortKey(mPriority, a, kSoundGroupKeyScale);
    // The group's list is touched only when the key changed or the channel is not in it yet.
    if (group && (groupKey != mSoundGroupNode.getKey() || mSoundGroupNode.isEmpty()))
    {
        group->placeChannel(this, groupKey);
    }
    return ZAVI_OK;
}

// The order matters: chain gain and 3D come first because the sort keys at the end are built from
// them, and after each step that can call the host the voice is looked at again.
ZAVI_RESULT ChannelI::update(int elapsedMs, bool force)
{
    ZAVI_CHECK(updateDSPChainGain(force));
    if (!mRealChannel)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_HANDLE);
    }
    if (hasFlag(kControlStartedPaused))
    {
        return ZAVI_OK;
    }
    if (!(mRealChannel->mMode & ZAVI_2D))
    {
        // The rolloff and occlusion callbacks may stop this channel or play it again.
        const uint64_t handle = mHandle;
        // A voice that is both paused and marked playing gets its 3D state recomputed in full, as
        // if forced.
        const bool idle = mRealChannel->hasFlag(kVoicePaused) && mRealChannel->hasFlag(kVoicePlaying);
        const ZAVI_RESULT panned = update3D(elapsedMs, force || idle);
        // Tested before the result of update3D, so an error from a play that has since ended is
        // dropped and not reported.
        if (endedSince(handle))
        {
            return ZAVI_OK;
        }
        ZAVI_CHECK(panned);
    }
    const float combined = groupGain();
    // Group gain is compared with the last one seen, and only a 2D voice has its volume set again
    // here; others went through update3D above.
    if (combined != mGroupGain)
    {
        mGroupGain = combined;
        if (mRealChannel->mMode & ZAVI_2D)
        {
            ZAVI_CHECK(setVolume(true, mVolume));
        }
    }
    ZAVI_CHECK(updateSyncPoints(false));
    // The sync callback may have stopped the channel.
    if (!mRealChannel || mRealChannel->hasFlag(kVoiceStopped))
    {
        return ZAVI_OK;
    }
    // The sort key is recomputed only when this channel was flagged or a listener changed, which
    // spares the work for channels at rest.
    if (!hasFlag(kControl3DChanged | kControlResort) && !anyListenerChanged(mSystem))
    {
        return ZAVI_OK;
    }
    // Whoever changes a channel's flags holds the main lock, as the update does (a song's voice:
    // its song's thread), so the bits go by a plain store: a locked instruction would first wait
    // for the frequency just posted to take the line the mixer reads.
    mFlags.store(mFlags.load(std::memory_order_relaxed) & ~(kControl3DChanged | kControlResort),
                 std::memory_order_relaxed);
    return updateSortOrder();
}

// Decides by loudness alone, before voices are counted. It may set toVirtual, and clears
// countCodecs only when the channel stays virtual.
ZAVI_RESULT ChannelI::quietEnoughForVirtual(bool *toVirtual, bool *countCodecs)
{
    if (!mChannelGroupParent)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_HANDLE);
    }
    const float a = audibility(false);
    const float direct = (1.0f - mUserOcclusionDirect) * (1.0f - mOcclusionDirect) * groupDirectOcclusion();
    const float reverb = (1.0f - mUserOcclusionReverb) * (1.0f - mOcclusionReverb) * groupReverbOcclusion();
    // The comparison includes equality, so a threshold of 0 still catches a fully silent channel.
    if (a * mFadeVolume <= mSystem->mAdvancedSettings.vol0virtualvol)
    {
        *toVirtual = true;
        ZAVI_LOG(kVirtualVoiceLog, "ChannelI", "updateVirtualState",
                 "Channel virtualized. Audiblity below vol0virtualvol. Channel: 0x%X Sound: %s\n", handleCode(),
                 soundName(mRealChannel->mSound));
    }
    // A direct path that is blocked completely makes the channel look silent, yet its reverb can
    // still be heard, so it stays real.
    if (direct == 0.0f && reverb > 0.0f)
    {
        *toVirtual = false;
    }
    // Priority 0 is exempt from the loudness test, though takeVoice can still find no voice for
    // it. A channel made virtual here needs no codec, so it must not use up a count in the pool.
    if (mPriority == 0)
    {
        *toVirtual = false;
    }
    else if (*toVirtual)
    {
        *countCodecs = false;
    }
    return ZAVI_OK;
}

// Counters carry over from one channel to the next, so channels asked earlier get the voices and
// later ones become virtual. It only ever sets toVirtual, leaving an earlier decision in place.
ZAVI_RESULT ChannelI::takeVoice(uint32_t *counters, bool countCodecs, bool *toVirtual)
{
    SoundI *sound = mRealChannel->mSound;
    if (countCodecs && sound)
    {
        const int32_t kind = ChannelSoftware::poolKind(sound);
        DSPCodecPool *pool = nullptr;
        ZAVI_CHECK(mSystem->getDSPCodecPool(kind, &pool));
        // The count before the increment is compared: with a pool of 32, calls see 0 to 31 and
        // keep their voice, and the 33rd sees 32. Without a pool the channel becomes virtual.
        const uint32_t n = counters[kind]++;
        if (!pool || n >= uint32_t(pool->count()))
        {
            *toVirtual = true;
            ZAVI_LOG(kVirtualVoiceLog, "ChannelI", "updateVirtualState",
                     "Channel virtualized. All codecs in use. Channel: 0x%X Sound: %s\n", handleCode(),
                     soundName(sound));
        }
    }
    // Counted for channels already marked virtual as well, unlike the codecs.
    const uint32_t voices = counters[kSoftwareVoiceCounter]++;
    if (voices >= uint32_t(mSystem->mNumSoftwareChannels))
    {
        *toVirtual = true;
        ZAVI_LOG(kVirtualVoiceLog, "ChannelI", "updateVirtualState",
                 "Channel virtualized. All softwareChannels in use. Channel: 0x%X Sound: %s\n", handleCode(),
                 soundName(sound));
    }
    return ZAVI_OK;
}

bool ChannelI::playedUnitSaysHeard() const
{
    // A unit that says whether it is heard keeps its channel real while it says so.
    DSPI *played = mRealChannel->mDSP;
    int index = -1;
    // A unit without such a read-only data parameter has no say, and the counts decide.
    if (!played || played->getDataParameterIndex(ZAVI_DSP_PARAMETER_DATA_TYPE_READONLY, &index) != ZAVI_OK)
    {
        return false;
    }
    void *data = nullptr;
    unsigned int length = 0;
    // The size must match exactly before the data is read as a 32-bit flag.
    return played->getParameterData(index, &data, &length, nullptr, 0) == ZAVI_OK && length == sizeof(int32_t) &&
           *static_cast<const int32_t *>(data) != 0;
}

ZAVI_RESULT ChannelI::announceVirtualChange(bool toVirtual)
{
    if (toVirtual)
    {
        // Taken with the fade, since it reports what the listener loses. Above 0.1 the loss is
        // logged as a warning.
        const float heard = audibility(true);
        if (heard > kStolenAudibleWarning)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "ChannelI", "updateVirtualState", "Channel 0x%X Stolen with audibility %f\n",
                     handleCode(), double(heard));
        }
    }
    else
    {
        ZAVI_LOG(kVirtualVoiceLog, "ChannelI", "updateVirtualState", "Channel unvirtualized. Channel: 0x%X Sound: %s\n",
                 handleCode(), soundName(mRealChannel->mSound));
    }
    // The new state travels as the pointer's value: 1 for virtual, 0 for real.
    if (mCallback)
    {
        ZAVI_CHECK(invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_VIRTUALVOICE,
                                  reinterpret_cast<void *>(uintptr_t(toVirtual ? 1 : 0)), nullptr));
    }
    return ZAVI_OK;
}

// Combines the loudness test, the voice counts and the played unit's own answer, then applies the
// result and announces it if it differs from the state read at the start.
ZAVI_RESULT ChannelI::updateVirtualState(uint32_t *counters)
{
    bool wasVirtual = false;
    ZAVI_CHECK(isVirtual(&wasVirtual));
    bool toVirtual = false;
    bool countCodecs = true;
    if (mSystem->mFlags & ZAVI_INIT_VOL0_BECOMES_VIRTUAL)
    {
        ZAVI_CHECK(quietEnoughForVirtual(&toVirtual, &countCodecs));
    }
    ZAVI_CHECK(takeVoice(counters, countCodecs, &toVirtual));
    // Asked last, so a unit that says it is heard overrides both the loudness test and exhausted
    // voice counts.
    if (toVirtual && playedUnitSaysHeard())
    {
        toVirtual = false;
    }
    // Applied before the announcement, so the callback finds the voice already in its new state.
    ZAVI_CHECK(mRealChannel->setVirtual(toVirtual));
    if (toVirtual != wasVirtual)
    {
        ZAVI_CHECK(announceVirtualChange(toVirtual));
    }
    // Written only when set: a stream's non-blocking thread may read the other flags meanwhile.
    if (mFlags & kControlUnvirtualized)
    {
        mFlags &= ~kControlUnvirtualized;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
