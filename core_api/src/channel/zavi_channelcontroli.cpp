// zavi_channelcontroli.cpp: the control state that channels and groups share: handle
// resolution, ramp, pitch, mute, reverb levels, user data, the chain gain that sorting reads,
// and the one way into the host's channel callback.
#include "zavi_channelcontroli.h"

#include "zavi_channelgroupi.h"
#include "zavi_channeli.h"

#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_os.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// Bit 0 of a public ChannelControl handle marks a channel's handle code.
constexpr uintptr_t kChannelHandleBit = 0x1;

} // namespace

// Routes a public handle to the channel or group resolver and hands back the shared base pointer.
// The output is cleared before resolving, so a caller that gets an error finds null there, not a
// stale control. The scope is passed on untouched, and the chosen resolver takes the lock.
ZAVI_RESULT ChannelControlI::validate(ZAVI_CHANNELCONTROL *handle, ChannelControlI **control, SystemLockScope *scope)
{
    if (!control)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *control = nullptr;
    const uintptr_t code = reinterpret_cast<uintptr_t>(handle);
    // The tagged value goes to ChannelI::validate whole, because the bit is part of the handle
    // code. A null handle has the bit clear and so takes the group path.
    if (code & kChannelHandleBit)
    {
        ChannelI *channel = nullptr;
        ZAVI_CHECK(ChannelI::validate(reinterpret_cast<ZAVI_CHANNEL *>(handle), &channel, scope));
        *control = channel;
        return ZAVI_OK;
    }
    ChannelGroupI *group = nullptr;
    ZAVI_CHECK(ChannelGroupI::validate(reinterpret_cast<ZAVI_CHANNELGROUP *>(handle), &group, scope));
    *control = group;
    return ZAVI_OK;
}

// ---- Ramp, pitch, mute, reverb, user data ----

ZAVI_RESULT ChannelControlI::setVolumeRamp(bool ramp)
{
    // Only the flag changes here; gains already applied at the fader stay as they are.
    if (ramp)
    {
        mFlags &= ~kControlRampOff;
    }
    else
    {
        mFlags |= kControlRampOff;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getVolumeRamp(bool *ramp)
{
    if (!ZAVI_ASSERT(ramp))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *ramp = !(mFlags & kControlRampOff);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getPitch(float *pitch)
{
    if (!pitch)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *pitch = mPitch;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::setPitchInternal(float pitch)
{
    if (anyNaN(pitch))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Negative pitches become 0, so -0.5 is stored as 0. Nothing is applied to the DSP here; that
    // is left to the subclass's setPitch.
    mPitch = std::max(pitch, 0.0f);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::setMute(bool mute)
{
    // Repeating the current state ends here, without a re-sort or another pass through setVolume.
    if (bool(mFlags & kControlMuted) == mute)
    {
        return ZAVI_OK;
    }
    if (mute)
    {
        mFlags |= kControlMuted;
    }
    else
    {
        mFlags &= ~kControlMuted;
    }
    // Both flags are in place before setVolume runs, since the subclass reads the mute state
    // there. The force argument is needed because mVolume itself has not changed.
    mFlags |= kControlResort;
    // The subclass re-applies the unchanged volume under the new mute state.
    ZAVI_CHECK(setVolume(true, mVolume));
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getMute(bool *mute)
{
    if (!mute)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *mute = (mFlags & kControlMuted) != 0;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::setReverbWetInternal(int instance, float wet)
{
    if (!isFinite(wet))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // Negative instances too: the index goes straight into the send table.
    if (instance < 0 || instance >= kReverbSends)
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    mReverbWet[instance] = wet;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getReverbProperties(int instance, float *wet)
{
    if (!wet)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (instance < 0 || instance >= kReverbSends)
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    *wet = mReverbWet[instance];
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getUserData(void **data)
{
    if (!data)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *data = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::setUserData(void *data)
{
    mUserData = data;
    return ZAVI_OK;
}

// ---- Chain gain ----

ZAVI_RESULT ChannelControlI::updateDSPChainGain(bool force)
{
    // The walk below needs the fader's place in the chain to apply its gain between the right two
    // modifiers.
    int32_t fader = -1;
    ZAVI_CHECK(faderIndex(&fader));

    // The fader's own contribution: the louder of where its envelope stands and where its
    // points will take it, times the volume. The mixer moves both as it plays.
    float faderGain = mVolume;
    if (mDSPFader)
    {
        // A fade-in counts at its destination: volume 0.5 with the envelope at 0.2 and a highest
        // point of 1.0 gives 0.5, not 0.1.
        const float envelope = mDSPFader->mGain.load(std::memory_order_relaxed);
        faderGain *= std::max(envelope, mDSPFader->mMaxFadeValue.load(std::memory_order_relaxed));
    }

    // The chain is reduced to output = mul * input + add. Example: the fader has index 1 and gain
    // 0.5, unit 0 has linear gain 2 and additive gain 0.1, unit 2 has linear gain 0.5 and no
    // additive gain. Unit 0 gives mul 2, add 0.1; the fader 1 and 0.05; unit 2 0.5 and 0.025.
    float mul = 1.0f;
    float add = 0.0f;
    bool faderCounted = false;
    int32_t previous = -1;
    for (LinkedListNode *node = mGainModifierHead.getNext(); node != &mGainModifierHead; node = node->getNext())
    {
        const int32_t index = gainModifierDSPIndex(node->getKey());
        // True at the first modifier past the fader. Starting previous at -1 covers a fader at
        // index 0.
        if (mDSPFader && previous < fader && fader < index)
        {
            mul *= faderGain;
            add *= faderGain;
            faderCounted = true;
        }
        // Must advance before the skips below. With the fader at 1, a bypassed unit at 2 and
        // another at 3, a stale previous would apply the fader's gain twice.
        previous = index;
        DSPI *unit = node->getDataAs<DSPI>();
        if (unit->hasFlag(DSPI_FLAG_BYPASS))
        {
            continue;
        }
        void *data = nullptr;
        unsigned int length = 0;
        ZAVI_CHECK(unit->getParameterData(gainModifierParamIndex(node->getKey()), &data, &length, nullptr, 0));
        if (!data || length < sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN))
        {
            continue;
        }
        // A unit's setter may be storing its record on another host thread, which takes no lock.
        const auto *gain = static_cast<const ZAVI_DSP_PARAMETER_OVERALLGAIN *>(data);
        // Read once so that the additive and multiplicative parts use the same value even if the
        // setter stores a new one meanwhile.
        const float linear = loadRelaxed(gain->lineargain);
        add = linear * add + loadRelaxed(gain->additivegain);
        mul *= linear;
    }
    // No modifier stands after the fader, or there are none, so its gain comes last.
    if (!faderCounted && mDSPFader)
    {
        mul *= faderGain;
        add *= faderGain;
    }

    // The new values are stored before the notification, because subclasses work from them. An
    // unchanged result stays quiet unless forced.
    if (mul != mChainGain || add != mChainGainAdd || force)
    {
        mChainGain = mul;
        mChainGainAdd = add;
        ZAVI_CHECK(notifyGainChanged());
    }
    // Runs even when the gain is unchanged, as the need for updates can end without a change in
    // gain.
    ZAVI_CHECK(checkUpdateList());
    return ZAVI_OK;
}

bool ChannelControlI::anyListenerChanged(const SystemI *system)
{
    // The clamp keeps the index below kMaxListeners whatever count the system reports.
    const int32_t count = std::clamp(system->listenerCount(), 0, kMaxListeners);
    for (int32_t i = 0; i < count; i++)
    {
        if (system->mListener[i].moved)
        {
            return true;
        }
    }
    return false;
}

// ---- Callbacks ----

ZAVI_RESULT ChannelControlI::invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *data1, void *data2)
{
    if (!mCallback)
    {
        return ZAVI_OK;
    }
    // Taken before the call, since the callback may end this control. Callers that go on
    // afterwards must test endedSince with a handle saved beforehand.
    ZAVI_CHANNELCONTROL *handle = reinterpret_cast<ZAVI_CHANNELCONTROL *>(uintptr_t(mHandle));
    // A callback that stops or plays channels raises further callbacks on its own thread.
    ZAVI_RESULT result = ZAVI_OK;
    ZAVI_CHECK(
        mSystem->runUserCallback([&] { result = mCallback(handle, ZAVI_CHANNELCONTROL_CHANNEL, type, data1, data2); }));
    // Two failures are kept apart: the check above covers entering the callback section, this one
    // the host's own return value, which is passed on to the caller.
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

// ---- Life cycle ----

void ChannelControlI::resetControl()
{
    mUserData = nullptr;
    mVolume = 1.0f;
    mPitch = 1.0f;
    // Bits outside the mask survive, such as kControlInUpdateList and the subclass's own.
    mFlags &= ~kControlResetMask;
    mChainGain = 1.0f;
    mChainGainAdd = 0.0f;

    m3DDistanceGain = 1.0f;
    m3DDopplerPitch = 1.0f;
    m3DPosition = {0.0f, 0.0f, 0.0f};
    m3DVelocity = {0.0f, 0.0f, 0.0f};
    m3DDistance = 0.0f;
    m3DMinDistance = 1.0f;
    m3DMaxDistance = 10000.0f;
    m3DConeGain = 1.0f;
    m3DConeInsideAngle = 360.0f;
    m3DConeOutsideAngle = 360.0f;
    m3DConeOutsideVolume = 1.0f;
    m3DConeOrientation = {0.0f, 0.0f, 1.0f};
    mOcclusionDirect = mOcclusionReverb = 0.0f;
    mOcclusionDirectTarget = mOcclusionReverbTarget = 0.0f;
    mUserOcclusionDirect = mUserOcclusionReverb = 0.0f;
    mOcclusionDirectStep = mOcclusionReverbStep = 0.0f;
    // The array belongs to the host, so the pointer is dropped and not freed.
    m3DCustomRolloff = nullptr;
    m3DNumCustomRolloff = 0;
    m3DSpread = 0.0f;
    m3DLevel = 1.0f;
    m3DDopplerLevel = 1.0f;

    // setDelay compares against these fields, so after a reset a call with 0, 0 and false returns
    // early without reaching the head.
    mDelayStart = mDelayEnd = 0;
    mDelayStopChannels = false;
}

void ChannelControlI::freeControlStorage()
{
    mDSPList.reset();
    // The matrix storage goes back to the system's pool, so it can be released only while mSystem
    // is set.
    if (mMixMatrix.hasStorage() && mSystem)
    {
        mMixMatrix.release(mSystem);
    }
}

// Asks the virtual getMode, so each subclass decides what its effective mode is. A getMode failure
// is returned as it is, not as ZAVI_ERR_NOT_3D.
ZAVI_RESULT ChannelControlI::require3D()
{
    ZAVI_MODE mode = 0;
    ZAVI_CHECK(getMode(&mode));
    return (mode & ZAVI_3D) ? ZAVI_OK : ZAVI_ERR_NOT_3D;
}

} // namespace ZAVI
