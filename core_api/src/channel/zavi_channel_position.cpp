// zavi_channel_position.cpp: a channel's position, loop points, loop count and frequency in the
// host's time units, and the cursor that fires the sound's sync points as the position passes
// them.
#include "zavi_channeli.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "../sound/zavi_soundi.h"
#include "../system/zavi_systemi.h"

#include <cmath>

namespace ZAVI
{
namespace
{
// Milliseconds and bytes are the host's units; positions and loop points are held in samples, so
// the two conversions below stand between them.
constexpr double kMsPerSecond = 1000.0;
constexpr int32_t kBitsPerByte = 8;

// Saturating at 32 bits: a conversion never wraps to a small position.
uint32_t saturate(double value)
{
    // Written as a negated test so that NaN also gives 0, as zero and negative values do.
    if (!(value > 0.0))
    {
        return 0;
    }
    // The comparison is made in double, where 4294967295 is exact; casting a larger double to
    // uint32_t would be undefined.
    return value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value);
}

// These are the units that toSamples and fromSamples can compute by arithmetic alone. Positions in
// other units go to the voice, and loop points in them are refused.
bool convertible(ZAVI_TIMEUNIT unit)
{
    return unit == ZAVI_TIMEUNIT_MS || unit == ZAVI_TIMEUNIT_PCM || unit == ZAVI_TIMEUNIT_PCMBYTES;
}

// A sync point's node: its data is the point, or the point is found from the node.
SyncPoint *pointOf(LinkedListNode *node) { return node->getDataAs<SyncPoint>(); }
} // namespace

// Gives the format by which times are converted: the sound's own, or for a played unit its channel
// count as float samples at the output rate. A voice with neither fails with the outputs unset.
// The caller must have checked mRealChannel, which is read here without a test.
ZAVI_RESULT ChannelI::conversionFormat(int32_t *channels, int32_t *format, float *rate) const
{
    const ChannelReal *voice = mRealChannel;
    if (voice->mSound)
    {
        *channels = voice->mSound->mChannels;
        *format = int32_t(voice->mSound->mFormat);
        *rate = voice->mSound->mDefaultFrequency;
        return ZAVI_OK;
    }
    if (voice->mDSP)
    {
        // A unit that reports 0 channels is treated as mono, so the byte conversion has a channel
        // count to divide by.
        int count = 0;
        ZAVI_CHECK(voice->mDSP->getChannelFormat(nullptr, &count, nullptr));
        *channels = count ? count : 1;
        *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        *rate = float(mSystem->outputRate());
        return ZAVI_OK;
    }
    return ZAVI_ERR_BAD_PARAMETER;
}

// The value is scaled by the format from conversionFormat, so a channel with neither sound nor
// unit fails even for PCM. isEnd matters only for bytes in a format with no channels.
ZAVI_RESULT ChannelI::toSamples(unsigned int value, ZAVI_TIMEUNIT unit, uint32_t *samples, bool isEnd) const
{
    int32_t channels = 0;
    int32_t format = 0;
    float rate = 0.0f;
    ZAVI_CHECK(conversionFormat(&channels, &format, &rate));
    switch (unit)
    {
    // Rounds to the nearest sample: 25 ms at 22050 Hz is 551.25, plus 0.5 and truncated gives 551.
    case ZAVI_TIMEUNIT_MS: *samples = saturate(std::trunc(double(value) * 0.001 * double(rate) + 0.5)); return ZAVI_OK;
    case ZAVI_TIMEUNIT_PCM: *samples = value; return ZAVI_OK;
    case ZAVI_TIMEUNIT_PCMBYTES:
    {
        // Bytes become whole frames, rounding down: 4099 bytes of 16-bit stereo are 4099 * 8 / 16
        // / 2 = 1024 samples. A format without a fixed sample size gives 0 bits, and the value is
        // then taken as a sample count.
        const uint32_t bits = soundSampleBytes(format) * 8;
        if (bits == 0)
        {
            *samples = value;
            return ZAVI_OK;
        }
        // With no channels there is nothing to divide by: a start falls back to 0, but an end at 0
        // would make no range, so it is an error.
        if (channels == 0)
        {
            if (isEnd)
            {
                return ZAVI_ERR_BAD_PARAMETER;
            }
            *samples = 0;
            return ZAVI_OK;
        }
        *samples = uint32_t(uint64_t(value) * kBitsPerByte / bits / uint32_t(channels));
        return ZAVI_OK;
    }
    default: return ZAVI_ERR_FORMAT;
    }
}

// The inverse of toSamples, used for positions and loop points on their way out to the host.
ZAVI_RESULT ChannelI::fromSamples(uint32_t samples, ZAVI_TIMEUNIT unit, unsigned int *value) const
{
    int32_t channels = 0;
    int32_t format = 0;
    float rate = 0.0f;
    ZAVI_CHECK(conversionFormat(&channels, &format, &rate));
    switch (unit)
    {
    // A rate of 0 or below gives 0 instead of a division by it. Rounding matches toSamples, so 1
    // ms at 44100 Hz becomes 44 samples and then 1 ms again.
    case ZAVI_TIMEUNIT_MS:
        *value = rate > 0.0f ? saturate(std::trunc(double(samples) / double(rate) * kMsPerSecond + 0.5)) : 0;
        return ZAVI_OK;
    case ZAVI_TIMEUNIT_PCM: *value = samples; return ZAVI_OK;
    case ZAVI_TIMEUNIT_PCMBYTES:
    {
        const uint32_t bits = soundSampleBytes(format) * 8;
        // The product is formed in 64 bits and capped afterwards: 1024 samples of 16-bit stereo
        // are 1024 * 16 / 8 * 2 = 4096 bytes, while a result past 32 bits reads as 0xFFFFFFFF.
        const uint64_t bytes = bits ? uint64_t(samples) * bits / kBitsPerByte * uint32_t(channels)
                                    : uint64_t(samples) * uint32_t(channels);
        *value = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
        return ZAVI_OK;
    }
    default: return ZAVI_ERR_FORMAT;
    }
}

namespace
{
// Only a song's codec declares rows.
bool hasRows(const SoundI *sound)
{
    return sound && sound->mCodec && (sound->mCodec->mDescription.timeunits & ZAVI_TIMEUNIT_MODROW);
}
} // namespace

// Checks the unit and range first, then moves the voice, and last reseats the sync cursor, so a
// refused seek leaves both voice and cursor as they were.
ZAVI_RESULT ChannelI::setPosition(unsigned int position, ZAVI_TIMEUNIT unit)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // A song seeks to a row of its current order, but a pattern is not a place in it; anything
    // but a song has no rows to seek to.
    if (unit == ZAVI_TIMEUNIT_MODPATTERN || (unit == ZAVI_TIMEUNIT_MODROW && !hasRows(mRealChannel->mSound)))
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "ChannelI", "setPosition", "This timeunit type is for query, not setting.\n");
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    // The range is checked in the host's own unit, before any rounding. A position equal to the
    // length is already refused. Units with a fraction bit skip this check, as do channels that
    // play a unit and so have no sound to measure.
    if (!(unit & kTimeUnitFraction) && mRealChannel->mSound)
    {
        uint32_t length = 0;
        ZAVI_CHECK(mRealChannel->mSound->getLength(&length, unit));
        if (position >= length)
        {
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
    }
    if (convertible(unit))
    {
        uint32_t samples = 0;
        ZAVI_CHECK(toSamples(position, unit, &samples, false));
        ZAVI_CHECK(mRealChannel->setPosition(voicePosition(samples)));
    }
    else
    {
        ZAVI_CHECK(mRealChannel->setPositionByUnit(position, unit, false));
    }
    // Reseating moves the cursor to the new place without firing the points the seek jumped over.
    return updateSyncPoints(true);
}

ZAVI_RESULT ChannelI::getPosition(unsigned int *position, ZAVI_TIMEUNIT unit)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The voice answers for units that need more than the sample format, such as a song's rows.
    if (!convertible(unit))
    {
        return mRealChannel->getPositionByUnit(position, unit);
    }
    // The voice reports its own fixed form; voiceSamples reduces it to whole samples before the
    // unit conversion.
    uint64_t fixed = 0;
    ZAVI_CHECK(mRealChannel->getPosition(&fixed));
    return fromSamples(voiceSamples(fixed), unit, position);
}

// Both ends are inclusive and may be given in different units; they are compared only once both
// are in samples.
ZAVI_RESULT ChannelI::setLoopPoints(unsigned int start, ZAVI_TIMEUNIT startUnit, unsigned int end,
                                    ZAVI_TIMEUNIT endUnit)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!convertible(startUnit) || !convertible(endUnit))
    {
        return ZAVI_ERR_FORMAT;
    }
    if (!mRealChannel->mSound && !mRealChannel->mDSP)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t first = 0;
    uint32_t last = 0;
    ZAVI_CHECK(toSamples(start, startUnit, &first, false));
    ZAVI_CHECK(toSamples(end, endUnit, &last, true));
    // Equal ends are refused too, so the shortest loop is two samples: 100 to 101 gives a length
    // of 2.
    if (first >= last)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // In 64 bits: an end of 0xFFFFFFFF from 0 must not wrap the length to 0. An end past the
    // sound is refused by the voice, which checks the range against the sound's length.
    const uint64_t length = uint64_t(last) - first + 1;
    // The full range 0 to 0xFFFFFFFF has length 4294967296, which the voice's 32-bit length cannot
    // hold.
    if (length > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return mRealChannel->setLoopPoints(first, uint32_t(length));
}

// Either output may be null, but both units are checked even when their output is not wanted.
ZAVI_RESULT ChannelI::getLoopPoints(unsigned int *start, ZAVI_TIMEUNIT startUnit, unsigned int *end,
                                    ZAVI_TIMEUNIT endUnit)
{
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!convertible(startUnit) || !convertible(endUnit))
    {
        return ZAVI_ERR_FORMAT;
    }
    if (!mRealChannel->mSound && !mRealChannel->mDSP)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (start)
    {
        ZAVI_CHECK(fromSamples(mRealChannel->mLoopStart, startUnit, start));
    }
    if (end)
    {
        // The end is inclusive, mirroring setLoopPoints: start 1000 and length 500 give 1499. The
        // sum is made in 64 bits and capped so that it cannot wrap.
        const uint64_t last = uint64_t(mRealChannel->mLoopStart) + mRealChannel->mLoopLength - 1;
        ZAVI_CHECK(fromSamples(last > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(last), endUnit, end));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::setLoopCount(int count)
{
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // -1 is the lowest count accepted; what lies above it is passed on to the voice.
    if (count < -1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return mRealChannel->setLoopCount(count);
}

ZAVI_RESULT ChannelI::getLoopCount(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // Read into a local first, so the host's value stays untouched when the voice fails.
    int32_t value = 0;
    ZAVI_CHECK(mRealChannel->getLoopCount(&value));
    *count = value;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelI::setFrequency(float hz)
{
    // NaN must be stopped here: both comparisons of the clamp below would be false for it, and it
    // would reach the voice.
    if (!isFinite(hz))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    if (!mRealChannel || !mChannelGroupParent)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    ChannelReal *voice = mRealChannel;
    hz = hz < voice->mMinFrequency ? voice->mMinFrequency : (hz > voice->mMaxFrequency ? voice->mMaxFrequency : hz);
    // Only a change of sign counts as a turn, judged after clamping and before mFrequency is
    // overwritten. Going to or from 0 does not.
    const bool turned = (mFrequency < 0.0f && hz > 0.0f) || (mFrequency > 0.0f && hz < 0.0f);
    mFrequency = hz;
    ZAVI_CHECK(voice->setFrequency(hz));
    // The cursor stands on the next point in the direction of travel, so a turn leaves it on the
    // wrong side of the position until it is reseated.
    if (mSyncCursor && turned)
    {
        return updateSyncPoints(true);
    }
    return ZAVI_OK;
}

// Returns the value after setFrequency's clamp, which can differ from what the host asked for.
ZAVI_RESULT ChannelI::getFrequency(float *hz)
{
    if (!hz)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mRealChannel)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    *hz = mFrequency;
    return ZAVI_OK;
}

// ---- Sync points ----

ZAVI_RESULT ChannelI::fireSyncPoint(SyncPoint *point)
{
    SoundI *sound = mRealChannel->mSound;
    // Without a callback the point is passed silently; updateSyncPoints has already moved the
    // cursor on.
    if (!mCallback)
    {
        return ZAVI_OK;
    }
    // When subsounds share one sound, a point fires only while its own subsound is current. The
    // current index is cut to 16 bits to match the stored one.
    if (sound->mSubSoundShared && point->mSubSound != uint16_t(sound->mCurrentSubSound))
    {
        return ZAVI_OK;
    }
    // The callback gets the point's index as the pointer's value, not an address: index 3 arrives
    // as the pointer value 3.
    return invokeCallback(ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT, reinterpret_cast<void *>(uintptr_t(point->mIndex)),
                          nullptr);
}

// With reseat the cursor is placed at the current position and nothing fires; without it, each
// point passed since the last call fires in order of travel. mSyncCursor is the next point due, or
// the list's sentinel when none is left in this direction.
ZAVI_RESULT ChannelI::updateSyncPoints(bool reseat)
{
    if (!mRealChannel || !mRealChannel->mSound)
    {
        return ZAVI_OK;
    }
    SoundI *sound = mRealChannel->mSound;
    LinkedListNode *const ends = &sound->mSyncPoints; // the sentinel stands for both ends
    if (!mSyncCursor && !ends->isEmpty())
    {
        mSyncCursor = ends->getNext();
    }
    if (!mSyncCursor)
    {
        return ZAVI_OK;
    }
    unsigned int now = 0;
    // An unreadable position is not an error for the update: cursor and last position stay, and
    // the next call tries again.
    if (getPosition(&now, ZAVI_TIMEUNIT_PCM) != ZAVI_OK)
    {
        return ZAVI_OK;
    }
    const bool forward = mFrequency > 0.0f;
    const bool backward = mFrequency < 0.0f;
    auto step = [&](LinkedListNode *node) { return backward ? node->getPrev() : node->getNext(); };
    if (reseat)
    {
        // Finds the first point at or beyond the position in the direction of travel. With points
        // at 100, 500 and 900 and the position at 500, both directions stop on 500; forward from
        // 950, the cursor ends on the sentinel.
        LinkedListNode *cursor = backward ? ends->getPrev() : ends->getNext();
        while (cursor != ends && (backward ? pointOf(cursor)->mOffset > now : pointOf(cursor)->mOffset < now))
        {
            cursor = step(cursor);
        }
        mSyncCursor = cursor;
        mLastSyncPosition = now;
        return ZAVI_OK;
    }

    // Moving against the direction of travel means the sound looped. With points at 100 and 900,
    // cursor on 900, last position 850 and now 120, the walk fires 900, passes the sentinel,
    // clears wrap, fires 100 and stops at 900.
    bool wrap = (forward && now < mLastSyncPosition) || (backward && now > mLastSyncPosition);
    const uint32_t handleBefore = handleCode();
    for (;;)
    {
        LinkedListNode *cursor = mSyncCursor;
        if (cursor == ends)
        {
            // All points are behind and no loop has happened, so the cursor waits on the sentinel
            // until a wrap or a reseat.
            if (!wrap)
            {
                break;
            }
            wrap = false;
            mSyncCursor = backward ? ends->getPrev() : ends->getNext();
            if (mSyncCursor == ends)
            {
                break;
            }
            continue;
        }
        if (!forward && !backward && !wrap)
        {
            break;
        }
        SyncPoint *point = pointOf(cursor);
        // A point exactly at the position still counts as ahead: one at 500 fires when the
        // position reaches 501, not at 500. During a wrap this test is overridden, since the
        // points up to the sound's end were passed before the loop.
        const bool ahead = backward ? now >= point->mOffset : now <= point->mOffset;
        if (ahead && !wrap)
        {
            break;
        }
        // The cursor moves before the callback, so that a callback that stops the channel
        // cannot fire this point again.
        mSyncCursor = step(cursor);
        ZAVI_CHECK(fireSyncPoint(point));
        // Stopped or played again from the callback: the cursor is another play's now.
        if (!mRealChannel || handleCode() != handleBefore || mRealChannel->mSound != sound ||
            mRealChannel->hasFlag(kVoiceStopped))
        {
            return ZAVI_OK;
        }
    }
    // Recorded only after a full walk, as the next call's wrap test compares against it.
    mLastSyncPosition = now;
    return ZAVI_OK;
}

} // namespace ZAVI
