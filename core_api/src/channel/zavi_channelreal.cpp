// zavi_channelreal.cpp: what every real voice does unless its kind says otherwise.
#include "zavi_channelreal.h"

#include "zavi_channeli.h"

#include "../sound/zavi_soundi.h"

namespace ZAVI
{
ZAVI_RESULT ChannelReal::init(int32_t index, SystemI *system)
{
    mSound = nullptr;
    mMode = 0;
    mFlags = 0;
    mPosition = 0;
    // The loop points and mOwner are not reset here, so init alone does not bring every member to
    // a known value.
    mLoopCount = -1;
    mSystem = system;
    mIndex = index;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::close() { return stop(); }

// Wipes every flag, kVoiceStopped included, so between this and start() the voice counts as
// neither playing nor stopped. The sound, mode and loop settings stay as they were.
ZAVI_RESULT ChannelReal::alloc(DSPI *)
{
    mFlags = 0;
    mPosition = 0;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::allocSound()
{
    mFlags = 0;
    mPosition = 0;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::start()
{
    // Both bits change together, so a started voice never reads as playing and stopped at once.
    // kVoicePaused is kept: a voice paused before its start begins paused.
    mFlags = (mFlags | kVoicePlaying) & ~kVoiceStopped;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::isVirtual(bool *isVirtual) const
{
    if (!isVirtual)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *isVirtual = hasFlag(kVoiceVirtual);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::stop()
{
    // Flags outside this list survive until the next alloc clears them. mPosition is left alone
    // too, so the last position can still be read after the stop.
    mFlags &= ~(kVoicePaused | kVoicePlaying | kVoiceFadingOut | kVoicePositionWhilePaused | kVoiceVirtual);
    mFlags |= kVoiceStopped;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::setPaused(bool paused)
{
    mFlags = paused ? (mFlags | kVoicePaused) : (mFlags & ~kVoicePaused);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::getPaused(bool *paused)
{
    if (!paused)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *paused = hasFlag(kVoicePaused);
    return ZAVI_OK;
}

// Success without effect, so a caller need not know whether this kind of voice has a volume to
// set.
ZAVI_RESULT ChannelReal::setVolume(float) { return ZAVI_OK; }

ZAVI_RESULT ChannelReal::setFrequency(float) { return ZAVI_OK; }

ZAVI_RESULT ChannelReal::setPosition(uint64_t position)
{
    mPosition = position;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::getPosition(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = mPosition;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::setLoopPoints(uint32_t start, uint32_t length)
{
    if (!mSound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // In 64 bits, so that a length reaching past 2^32 cannot wrap into range.
    const uint64_t soundLength = mSound->mLength;
    // The end may touch the sound's length but not pass it: with 1000 samples, start 900 and
    // length 100 are accepted, length 101 is refused. A start of 1000 fails even with length 0,
    // and an empty sound refuses every start. A refused call leaves the earlier loop in place.
    if (start >= soundLength || uint64_t(start) + length > soundLength)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mLoopStart = start;
    mLoopLength = length;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::setLoopCount(int32_t count)
{
    mLoopCount = count;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::getLoopCount(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mLoopCount;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::refreshVolume() { return ZAVI_OK; }

ZAVI_RESULT ChannelReal::setReverbProperties(int32_t, float) { return ZAVI_OK; }

ZAVI_RESULT ChannelReal::isPlaying(bool *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *playing = hasFlag(kVoicePlaying);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelReal::setMode(ZAVI_MODE mode)
{
    mMode = mergeMode(mMode, mode);
    // ZAVI_2D is tested first and so wins when both bits are given.
    if (mode & ZAVI_2D)
    {
        if (mOwner)
        {
            mMode = (mMode & ~ZAVI_3D) | ZAVI_2D;
            // The voice's mode already says 2D when the owner drops its 3D gains.
            mOwner->flatten3D();
        }
    }
    else if (mode & ZAVI_3D)
    {
        mMode = (mMode & ~ZAVI_2D) | ZAVI_3D;
    }
    return ZAVI_OK;
}

// Unlike the setters above that accept and ignore, this reports an error, so the caller knows that
// nothing moved.
ZAVI_RESULT ChannelReal::setPositionByUnit(uint32_t, ZAVI_TIMEUNIT, bool) { return ZAVI_ERR_NOT_SUPPORTED; }

ZAVI_RESULT ChannelReal::getPositionByUnit(uint32_t *, ZAVI_TIMEUNIT) { return ZAVI_ERR_NOT_SUPPORTED; }

} // namespace ZAVI
