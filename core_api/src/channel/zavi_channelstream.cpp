// zavi_channelstream.cpp: the stream voice: handing the ring to the channel's software voice,
// refilling it block by block from the stream pass, keeping the true position across the ring's
// laps and the stream's loops, seeking, and resynchronising after playing virtually.
#include "zavi_channelstream.h"

#include "zavi_channeli.h"
#include "zavi_channelsoftware.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../sound/zavi_nonblocking.h"
#include "../sound/zavi_sample.h"
#include "../sound/zavi_stream.h"
#include "../system/zavi_hostqueue.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{

// The music formats decode for ever into their ring.
bool isMusicType(uint32_t type)
{
    return type == ZAVI_SOUND_TYPE_IT || type == ZAVI_SOUND_TYPE_MIDI || type == ZAVI_SOUND_TYPE_MOD ||
           type == ZAVI_SOUND_TYPE_S3M || type == ZAVI_SOUND_TYPE_XM;
}
} // namespace

ChannelStream::ChannelStream() { mStreamNode.setData(this); }

Stream *ChannelStream::stream() const { return static_cast<Stream *>(mSound); }

bool ChannelStream::isStatic() const { return mSound && (mSound->mFlags.load() & kSoundStatic); }

// The ring's voice may read up to a lap ahead of what the refill has rewritten, and move less than a
// lap past where the stream pass last found it, whose count of what it played cannot tell a whole
// lap from none. A static stream's ring holds the whole sound and is never rewritten.
void ChannelStream::publishRing(Stream *s, bool restart) const
{
    Sample *ring = s->ring();
    if (!ring)
    {
        return;
    }
    if (s->mFlags.load() & kSoundStatic)
    {
        ring->mPlayData.unfence();
        return;
    }
    const uint32_t written = mRefilled + ring->mLength;
    const uint32_t lapPastPlayed = mConsumed + ring->mLength - 1;
    ring->mPlayData.fence(int32_t(lapPastPlayed - written) < 0 ? lapPastPlayed : written, restart);
}

ZAVI_RESULT ChannelStream::fillRing(uint32_t offset, uint32_t length)
{
    uint32_t written = 0;
    const ZAVI_RESULT result = stream()->fill(offset, length, &written);
    return result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result;
}

ZAVI_RESULT ChannelStream::allocSound()
{
    Stream *s = stream();
    mSystem = s->mSystem;
    // No refill may run while the voice starts over.
    SystemCritScope refill(mSystem, Lock::StreamUpdate);
    startOver(s);
    Sample *ring = s->ring();
    if (!ring)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(layOutRing(s, ring));
    ZAVI_CHECK(startSubVoice(ring));
    SystemCritScope list(mSystem, Lock::StreamList);
    mSystem->listStreamVoice(mStreamNode);
    return ZAVI_OK;
}

void ChannelStream::startOver(Stream *s)
{
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        mFlags &= ~(kVoiceStopped | kVoiceResync | kVoiceCatchUp);
        mFinished = false;
        mLastRingPosition = 0;
        mWritePosition = 0;
        mConsumedWhileResync = 0;
        mResyncWritePosition = 0;
        dropQueuedResync(s);
    }
    s->mFlags.fetch_and(~kSoundThreadFinished);
    if (mPosition != 0)
    {
        s->mFlags.fetch_or(kSoundNeedsFlush);
    }
    SoundI *parent = s->mSubSoundParent;
    if (parent && parent->isStream())
    {
        parent->mFlags.fetch_and(~kSoundThreadFinished);
        mPosition = voicePosition(static_cast<Stream *>(parent)->mInitialPosition);
    }
    else
    {
        mPosition = voicePosition(s->mInitialPosition);
    }
    mConsumed = mRefilled = 0;
    mMaxFrequency = mSubVoice->mMaxFrequency;
    mMinFrequency = std::max(mSubVoice->mMinFrequency, kVoiceMinFrequency);
}

ZAVI_RESULT ChannelStream::layOutRing(Stream *s, Sample *ring)
{
    const bool fits = !(s->mMode & ZAVI_OPENUSER) && !isMusicType(s->mType) && s->mLength != kSoundLengthUnknown &&
                      s->mLength <= ring->mLength;
    if (fits && s->mRingOrigin != 0 && s->mNumSubSounds == 0 && !s->mSubSoundParent)
    {
        // Filled from an initial position: the ring is to hold the sound as it is, from its start,
        // so that a position in the sound is the same in the ring.
        const StreamCodecUse codec(s, StreamCodecUse::kWaitForHostReads);
        ZAVI_CHECK(s->setPosition(0, ZAVI_TIMEUNIT_PCM));
        const ZAVI_RESULT flushed = s->flush();
        ZAVI_CHECK(flushed == ZAVI_ERR_FILE_EOF ? ZAVI_OK : flushed);
    }
    if (fits)
    {
        s->mFlags.fetch_or(kSoundStatic | kSoundEndOfData);
        const bool loops = (mMode & (ZAVI_LOOP_NORMAL | ZAVI_LOOP_BIDI)) != 0;
        ring->mMode = (ring->mMode & ~kModeLoopBits) | (loops ? ZAVI_LOOP_NORMAL : ZAVI_LOOP_OFF);
        ring->mLoopStart = s->mLoopStart;
        ring->mLoopLength = s->mLoopLength;
        // The ring's voice plays the sound itself, so it counts the sound's loops and ends with it.
        ring->mLoopCount = mLoopCount;
    }
    else
    {
        s->mFlags.fetch_and(~kSoundStatic);
        ring->mMode = (ring->mMode & ~kModeLoopBits) | ZAVI_LOOP_NORMAL;
        ring->mLoopStart = 0;
        ring->mLoopLength = ring->mLength;
        ring->mLoopCount = -1;
    }
    ring->mSubSoundParent = s;
    ring->refreshPlayData();
    publishRing(s, true);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::startSubVoice(Sample *ring)
{
    ChannelSoftware *sub = mSubVoice;
    sub->mSound = ring;
    sub->mDSP = nullptr;
    sub->mMode = ring->mMode.load();
    sub->mLoopStart = ring->mLoopStart;
    sub->mLoopLength = ring->mLoopLength;
    sub->mLoopCount = ring->mLoopCount;
    sub->mOwner = mOwner;
    ZAVI_CHECK(sub->allocSound());
    if (sub->hasFlag(kVoiceVirtual))
    {
        mFlags |= kVoiceVirtual;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::start()
{
    if (mSubVoice)
    {
        ZAVI_CHECK(mSubVoice->start());
    }
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    return ChannelReal::start();
}

ZAVI_RESULT ChannelStream::stop()
{
    mFinished = true;
    Stream *s = stream();
    const bool nonBlocking = s && (s->mMode & ZAVI_NONBLOCKING);
    const bool waitForRefill = !nonBlocking || isEngineThread(mSystem->threads());
    if (waitForRefill && s && s->mCodec && s->mCodec->mFile)
    {
        // A refill waiting for a slow medium gives up, so that the stop need not wait for it.
        s->mCodec->mFile->cancel();
    }
    SystemCritScope refill(mSystem, Lock::StreamUpdate);
    if (!waitForRefill)
    {
        refill.unlock();
    }
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        if (mSubVoice)
        {
            ZAVI_CHECK(mSubVoice->stop());
            mSubVoice->mSound = nullptr;
            mSubVoice->mDSP = nullptr;
            mSubVoice->mOwner = nullptr;
        }
        mSubVoice = nullptr;
        mFlags &= ~kVoiceCatchUp;
        ZAVI_CHECK(ChannelReal::stop());
    }
    SystemCritScope list(mSystem, Lock::StreamList);
    mSystem->unlistStreamVoice(mStreamNode);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::setPaused(bool paused)
{
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    ZAVI_CHECK(ChannelReal::setPaused(paused));
    if (mSubVoice && !hasFlag(kVoiceSeekPending))
    {
        return mSubVoice->setPaused(paused);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::setVolume(float volume)
{
    return mSubVoice ? mSubVoice->setVolume(volume) : ZAVI_ERR_BAD_HANDLE;
}

ZAVI_RESULT ChannelStream::refreshVolume() { return mSubVoice ? mSubVoice->refreshVolume() : ZAVI_ERR_BAD_HANDLE; }

ZAVI_RESULT ChannelStream::setReverbProperties(int32_t instance, float wet)
{
    return mSubVoice ? mSubVoice->setReverbProperties(instance, wet) : ZAVI_ERR_BAD_HANDLE;
}

ZAVI_RESULT ChannelStream::setFrequency(float hz) { return mSubVoice ? mSubVoice->setFrequency(hz) : ZAVI_OK; }

ZAVI_RESULT ChannelStream::setPosition(uint64_t position)
{
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        ZAVI_CHECK(ChannelReal::setPosition(position));
    }
    return setPositionByUnit(voiceSamples(position), ZAVI_TIMEUNIT_PCM, false);
}

ZAVI_RESULT ChannelStream::getPosition(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t samples = 0;
    ZAVI_CHECK(getPositionByUnit(&samples, ZAVI_TIMEUNIT_PCM));
    *position = voicePosition(samples);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::setLoopPoints(uint32_t start, uint32_t length)
{
    if (!mSubVoice)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // A refusal keeps the old loop and is the caller's to see.
    const uint32_t oldStart = mLoopStart;
    const uint32_t oldLength = mLoopLength;
    ZAVI_CHECK(ChannelReal::setLoopPoints(start, length));
    const ZAVI_RESULT result = mSound->setLoopPoints(start, ZAVI_TIMEUNIT_PCM, start + length - 1, ZAVI_TIMEUNIT_PCM);
    if (result != ZAVI_OK)
    {
        mLoopStart = oldStart;
        mLoopLength = oldLength;
        return result;
    }
    if (isStatic())
    {
        return mSubVoice->setLoopPoints(start, length);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::setLoopCount(int32_t count)
{
    if (!mSubVoice)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    {
        // The stream thread counts the loops down under the stream-voice lock.
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        ZAVI_CHECK(ChannelReal::setLoopCount(count));
    }
    ZAVI_CHECK(mSound->setLoopCount(count));
    if (isStatic())
    {
        return mSubVoice->setLoopCount(count);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::isPlaying(bool *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *playing = !mFinished;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::setMode(ZAVI_MODE mode)
{
    {
        // The stream thread reads the loop bits under the stream-voice lock.
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        ZAVI_CHECK(ChannelReal::setMode(mode));
    }
    if (mSound)
    {
        ZAVI_CHECK(mSound->setMode(mode));
    }
    if (mSubVoice)
    {
        // The ring of a decoding stream always loops.
        return mSubVoice->setMode(isStatic() ? mode : (mode & ~kModeLoopBits));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::getPositionByUnit(uint32_t *position, ZAVI_TIMEUNIT unit)
{
    if (!position || !mSound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (unit == ZAVI_TIMEUNIT_PCM)
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        *position = voiceSamples(mPosition);
        return ZAVI_OK;
    }
    if (unit == kTimeUnitFraction)
    {
        if (mSubVoice)
        {
            return mSubVoice->getPositionByUnit(position, unit);
        }
        *position = uint32_t(mPosition);
        return ZAVI_OK;
    }
    return stream()->getPosition(position, unit);
}

ZAVI_RESULT ChannelStream::setPositionByUnit(uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread)
{
    Stream *s = nullptr;
    bool owned = false;
    bool resyncing = false;
    {
        // A seek served on the non-blocking thread meets a host's stop, which ends the play
        // under the stream-voice lock.
        SystemCritScope voice(mSystem, Lock::StreamVoices, fromThread);
        if (hasFlag(kVoiceStopped))
        {
            return ZAVI_ERR_BAD_HANDLE;
        }
        s = stream();
        owned = mOwner != nullptr;
        // This play's ring is being refilled on the non-blocking thread.
        resyncing = hasFlag(kVoiceResync) && resyncOnThread();
    }
    if (!s)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A seek waits for an operation of the non-blocking thread under way: its own queued one, or
    // the ring's resynchronisation.
    if (!fromThread && (s->mOpenState.load() == ZAVI_OPENSTATE_SETPOSITION || resyncing))
    {
        return ZAVI_ERR_NOT_READY;
    }
    if (!owned)
    {
        return ZAVI_OK;
    }
    // A seek and a refill never interleave; the threads that seek for a stream hold it already.
    SystemCritScope refill(mSystem, Lock::StreamUpdate);
    if (fromThread)
    {
        refill.unlock();
    }
    const bool holdsWhole = (s->mFlags.load() & kSoundStatic) != 0;
    if (!fromThread && !holdsWhole)
    {
        bool done = false;
        ZAVI_CHECK(seekWithinFirstFill(s, position, unit, &done));
        if (done)
        {
            return ZAVI_OK;
        }
    }
    if (unit == kTimeUnitFraction)
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        return mSubVoice ? mSubVoice->setPositionByUnit(position, unit, fromThread) : ZAVI_OK;
    }
    if (holdsWhole)
    {
        return seekWholeSound(s, position, unit);
    }
    if (unit == ZAVI_TIMEUNIT_PCM && s->mCurrentSubSound == s->mSubSoundIndex &&
        !(s->mFlags.load() & kSoundNeedsFlush) && !hasFlag(kVoicePlaying) && voiceSamples(mPosition) == position)
    {
        return ZAVI_OK;
    }
    // A seek waits for the host's reads of the stream to end: one asked for inside such a read on
    // this thread (from the host's read callback) would wait for itself.
    if (!fromThread && StreamCodecHostRead::isReadingOnThisThread(s))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "ChannelStream", "setPositionByUnit",
                 "Cannot seek a stream from inside a read of its data on this thread.\n");
        return ZAVI_ERR_WRONG_THREAD;
    }
    AsyncData *request = s->mAsyncData;
    if ((s->mMode & ZAVI_NONBLOCKING) && !fromThread && request && request->thread)
    {
        return queueSeek(position, unit);
    }
    return seekAndRefill(s, position, unit, fromThread);
}

ZAVI_RESULT ChannelStream::seekWithinFirstFill(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit, bool *done)
{
    // The channel's flags are the updating thread's: a seek served on another thread takes the
    // full path instead, and so does one made while the non-blocking thread still decodes into
    // the ring for an earlier play.
    if (!mOwner->hasFlag(kControlStartedPaused) || unit != ZAVI_TIMEUNIT_PCM || position == 0 || !mSubVoice ||
        resyncOnThread())
    {
        return ZAVI_OK;
    }
    Sample *ring = s->ring();
    const uint32_t ringLength = ring ? ring->mLength : 0;
    const int64_t base = int64_t(s->mPosition) - int64_t(ringLength);
    if (int64_t(position) < base || int64_t(position) >= base + int64_t(s->mBlockSize))
    {
        return ZAVI_OK;
    }
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    ZAVI_CHECK(mSubVoice->setPosition(voicePosition(uint32_t(int64_t(position) - base))));
    mPosition = voicePosition(position);
    mLastRingPosition = voicePosition(uint32_t(int64_t(position) - base));
    *done = true;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::seekWholeSound(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit)
{
    uint32_t pcm = position;
    if (unit != ZAVI_TIMEUNIT_PCM && !s->toPCM(position, unit, &pcm))
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    if (!mSubVoice)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mSubVoice->setPosition(voicePosition(pcm)));
    mPosition = voicePosition(pcm);
    mLastRingPosition = voicePosition(pcm);
    mConsumed = mRefilled = mWritePosition = 0;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::seekAndRefill(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread)
{
    const StreamCodecUse codec(s, StreamCodecUse::kWaitForHostReads);
    bool wasPaused = false;
    if (!fromThread && mSubVoice)
    {
        wasPaused = mSubVoice->hasFlag(kVoicePaused);
        ZAVI_CHECK(mSubVoice->setPaused(true));
        awaitSubVoicePause();
    }
    ZAVI_RESULT result = s->setPosition(position, unit);
    if (result == ZAVI_OK)
    {
        result = restartRing(s, position, unit);
        if (result == ZAVI_OK)
        {
            result = s->flush();
            result = result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result;
        }
        publishRing(s, true);
    }
    if (!fromThread && mSubVoice)
    {
        mSubVoice->setPaused(wasPaused);
    }
    return result;
}

ZAVI_RESULT ChannelStream::restartRing(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit)
{
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    ZAVI_RESULT result = ZAVI_OK;
    if (mSubVoice)
    {
        result = mSubVoice->setPosition(0);
    }
    mLastRingPosition = 0;
    mWritePosition = 0;
    mConsumed = mRefilled = 0;
    // The ring is refilled from the new position: nothing of a virtual stretch is owed.
    mFlags &= ~(kVoiceResync | kVoiceCatchUp);
    uint32_t pcm = position;
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        s->getPosition(&pcm, ZAVI_TIMEUNIT_PCM);
    }
    mPosition = voicePosition(pcm);
    return result;
}

// The mixer takes a pause at its next block: the queued edits run here instead, after the block
// under way, so that the ring is rewritten only once the sub-voice no longer reads it.
void ChannelStream::awaitSubVoicePause() { HostQueueScope settled(mSystem, true); }

// A non-blocking stream hands the seek to its non-blocking thread: the ring goes silent and the
// sub-voice waits, paused, until serveQueuedSeek has refilled it. Runs under Lock::StreamUpdate, so
// the stream pass is not inside this voice's refill and sees ZAVI_OPENSTATE_SETPOSITION on its next
// visit.
ZAVI_RESULT ChannelStream::queueSeek(uint32_t position, ZAVI_TIMEUNIT unit)
{
    Stream *s = stream();
    AsyncData *request = s->mAsyncData;
    {
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        mFlags |= kVoiceSeekPending;
        if (mSubVoice)
        {
            mSubVoice->setPaused(true);
        }
    }
    awaitSubVoicePause();
    if (Sample *ring = s->ring())
    {
        ring->clear(0, ring->mLength);
    }
    s->mFlags.fetch_and(~kSoundParkedForSetPosition);
    request->setPosition = position;
    request->setPositionUnit = unit;
    // The state is published before the thread can take the request, so that it knows the job.
    SoundI *parent = s->mSubSoundParent;
    s->mOpenState.store(ZAVI_OPENSTATE_SETPOSITION);
    if (parent)
    {
        parent->mOpenState.store(ZAVI_OPENSTATE_SETPOSITION);
    }
    {
        // A host read that began before the state changed ends before the thread moves the codec;
        // later ones see the state and are refused.
        const StreamCodecUse drained(s, StreamCodecUse::kWaitForHostReads);
    }
    const ZAVI_RESULT result = request->thread->queue(s);
    if (result != ZAVI_OK)
    {
        s->mOpenState.store(ZAVI_OPENSTATE_READY);
        if (parent)
        {
            parent->mOpenState.store(ZAVI_OPENSTATE_READY);
        }
        cancelQueuedSeek();
    }
    return result;
}

ZAVI_RESULT ChannelStream::serveQueuedSeek(uint32_t position, ZAVI_TIMEUNIT unit)
{
    Stream *s = nullptr;
    {
        // The play may have ended on a host thread meanwhile.
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        s = stream();
    }
    if (!s)
    {
        cancelQueuedSeek();
        return ZAVI_OK;
    }
    constexpr uint32_t kParkPollMs = 10;
    uint32_t flags = s->mFlags.load();
    while (!(flags & (kSoundParkedForSetPosition | kSoundThreadFinished)))
    {
        ZAVI_OS_Time_Sleep(kParkPollMs);
        flags = s->mFlags.load();
    }
    if (flags & kSoundThreadFinished)
    {
        // The stream pass has let go of the stream: there is nothing left to reposition.
        cancelQueuedSeek();
        return ZAVI_OK;
    }
    ZAVI_RESULT result = setPositionByUnit(position, unit, true);
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    mFlags &= ~kVoiceSeekPending;
    if (result == ZAVI_OK && mSubVoice)
    {
        bool playing = false;
        if (mSubVoice->isPlaying(&playing) == ZAVI_OK && playing)
        {
            result = mSubVoice->setPaused(hasFlag(kVoicePaused));
        }
    }
    // The channel was reused meanwhile: its new play owns the stream now.
    return result == ZAVI_ERR_BAD_HANDLE ? ZAVI_OK : result;
}

void ChannelStream::cancelQueuedSeek()
{
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    mFlags &= ~kVoiceSeekPending;
}

// A non-blocking stream resynchronises on its non-blocking thread, so that a slow medium holds
// up no other stream's refill. Runs under Lock::StreamVoices. The sound and its parent are marked
// busy until the thread is done with them, so that a release waits for it.
ZAVI_RESULT ChannelStream::queueResync(Stream *s)
{
    AsyncData *request = s->mAsyncData;
    if (!(s->mMode & ZAVI_NONBLOCKING) || !request || !request->thread || mResyncOnThread.load())
    {
        // The stream pass resynchronises a blocking stream itself; a request already on the
        // thread finds the flag set when it runs.
        return ZAVI_OK;
    }
    SoundI *parent = s->mSubSoundParent;
    s->mBusy.store(1);
    if (parent)
    {
        parent->mBusy.store(1);
    }
    mResyncOnThread = true;
    const ZAVI_RESULT result = request->thread->queue(s);
    if (result != ZAVI_OK)
    {
        mResyncOnThread = false;
        s->mBusy.store(0);
        if (parent)
        {
            parent->mBusy.store(0);
        }
    }
    return result;
}

void ChannelStream::dropQueuedResync(Stream *s)
{
    AsyncData *request = s->mAsyncData;
    if (!mResyncOnThread.load() || !request || !request->thread || !request->thread->remove(request))
    {
        // None, or the thread has taken it: it finds nothing to do for this play.
        return;
    }
    mResyncOnThread = false;
    s->mBusy.store(0);
    if (s->mSubSoundParent)
    {
        s->mSubSoundParent->mBusy.store(0);
    }
}

ZAVI_RESULT ChannelStream::serveResync()
{
    // A voice that plays past all that a refill put in place while it decoded is refilled again
    // from where it stands, a few times at most; past them the stream pass refills it itself.
    constexpr int kAttempts = 4;
    ZAVI_RESULT result = ZAVI_OK;
    for (int attempt = 0; attempt < kAttempts; attempt++)
    {
        Stream *s = nullptr;
        uint32_t target = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        {
            // The counters are the stream pass's, moved under both locks.
            SystemCritScope refill(mSystem, Lock::StreamUpdate);
            SystemCritScope voice(mSystem, Lock::StreamVoices);
            s = stream();
            if (!s || !hasFlag(kVoiceResync) || hasFlag(kVoiceStopped) || !s->ring())
            {
                mResyncOnThread = false;
                return result;
            }
            const uint32_t ringLength = s->ring()->mLength;
            const uint32_t gap = mConsumed - mRefilled;
            offset = (mWritePosition + gap) % ringLength;
            length = ringLength - gap;
            mConsumedWhileResync = 0;
            mResyncFilled = length;
            mResyncWritePosition = (ringLength - gap + offset) % ringLength;
            target = voiceSamples(mPosition);
        }
        {
            const StreamCodecUse codec(s, StreamCodecUse::kWaitForHostReads);
            result = s->setPosition(target, ZAVI_TIMEUNIT_PCM);
            if (result == ZAVI_OK)
            {
                result = fillRing(offset, length);
            }
        }
        SystemCritScope refill(mSystem, Lock::StreamUpdate);
        SystemCritScope voice(mSystem, Lock::StreamVoices);
        const bool overtaken = mConsumedWhileResync >= mResyncFilled;
        if (!hasFlag(kVoiceResync) || result != ZAVI_OK || !overtaken || attempt + 1 == kAttempts)
        {
            if (hasFlag(kVoiceResync))
            {
                // The stream pass decodes what played meanwhile before the ring is heard; a
                // failure leaves the stream in error, as a failed refill does. Published before
                // the lock goes, so that a seek asked for once it has gone publishes after it.
                mFlags = (mFlags & ~uint32_t(kVoiceResync)) | (result == ZAVI_OK ? uint32_t(kVoiceCatchUp) : 0u);
                if (result != ZAVI_OK)
                {
                    s->mAsyncData->result = result;
                    publishOpenState(s, ZAVI_OPENSTATE_ERROR);
                }
            }
            mResyncOnThread = false;
            return result;
        }
    }
    return result; // the last attempt has returned
}

ZAVI_RESULT ChannelStream::endResync() { return mSubVoice ? mSubVoice->setVirtual(false) : ZAVI_OK; }

ZAVI_RESULT ChannelStream::setVirtual(bool toVirtual)
{
    SystemCritScope voice(mSystem, Lock::StreamVoices);
    if (toVirtual != hasFlag(kVoiceVirtual))
    {
        if (toVirtual)
        {
            mFlags |= kVoiceVirtual;
        }
        else
        {
            mFlags &= ~kVoiceVirtual;
            if (mConsumed != 0 && !isStatic() && !hasFlag(kVoiceSeekPending | kVoiceResync | kVoiceCatchUp))
            {
                // What the ring holds is from before the virtual stretch: silence until the
                // refill has caught up with the true position.
                Stream *s = stream();
                Sample *ring = s->ring();
                if (ring)
                {
                    ZAVI_CHECK(ring->clear(0, ring->mLength));
                }
                mFlags |= kVoiceResync;
                ZAVI_CHECK(queueResync(s));
            }
        }
    }
    if (!mSubVoice)
    {
        return ZAVI_OK;
    }
    return mSubVoice->setVirtual(hasFlag(kVoiceResync | kVoiceCatchUp) ? true : toVirtual);
}

ZAVI_RESULT ChannelStream::updateStream()
{
    Stream *s = stream();
    if (!s)
    {
        return ZAVI_OK;
    }
    if (!isReadyForPass(s))
    {
        return ZAVI_ERR_NOT_READY;
    }
    // A host reading the stream's codec keeps it until the next pass.
    const StreamCodecUse codec(s, StreamCodecUse::kGiveWayToHostReads);
    if (!codec.entered())
    {
        return ZAVI_ERR_NOT_READY;
    }

    SystemCritScope voice(mSystem, Lock::StreamVoices);
    if (hasFlag(kVoiceStopped))
    {
        return ZAVI_OK;
    }
    if (mResyncOnThread.load() && !hasFlag(kVoiceResync))
    {
        // The non-blocking thread still decodes into the ring for a play that has ended since
        // (this play's start waits behind it on that thread): the codec and the ring are the
        // thread's until it returns.
        return ZAVI_ERR_NOT_READY;
    }
    if (mSubVoice)
    {
        bool playing = false;
        ZAVI_CHECK(mSubVoice->isPlaying(&playing));
        if (!playing)
        {
            mFinished = true;
        }
    }
    if (mFinished)
    {
        s->mFlags.fetch_or(kSoundEndOfData);
        return ZAVI_OK;
    }
    ZAVI_CHECK(catchUpRing(s, voice, hasFlag(kVoiceVirtual)));
    // While the non-blocking thread refills the ring, this pass only counts: it decodes nothing.
    const bool isVirtualNow = hasFlag(kVoiceVirtual) || (hasFlag(kVoiceResync) && mResyncOnThread.load());

    uint64_t ringPosition = mLastRingPosition;
    if (mSubVoice)
    {
        ZAVI_CHECK(mSubVoice->getPosition(&ringPosition));
    }
    const uint32_t ringLength = s->ring()->mLength;
    const uint32_t block = s->mBlockSize ? s->mBlockSize : ringLength;
    voice.unlock();
    const ZAVI_RESULT refilled = refillRing(s, block, ringLength, isVirtualNow);
    if (refilled != ZAVI_OK)
    {
        return refilled;
    }
    voice.relock();
    ZAVI_CHECK(advancePosition(s, ringPosition, isVirtualNow));
    publishRing(s, false);
    return ZAVI_OK;
}

bool ChannelStream::isReadyForPass(Stream *s)
{
    const uint32_t state = s->mOpenState.load();
    if (state != ZAVI_OPENSTATE_READY)
    {
        if (state == ZAVI_OPENSTATE_SETPOSITION)
        {
            // Parked: the non-blocking thread may now seek without this pass in its way.
            s->mFlags.fetch_or(kSoundParkedForSetPosition);
        }
        return false;
    }
    s->mFlags.fetch_and(~kSoundParkedForSetPosition);
    return true;
}

ZAVI_RESULT ChannelStream::catchUpRing(Stream *s, SystemCritScope &voice, bool isVirtualNow)
{
    const uint32_t ringLength = s->ring()->mLength;
    if (hasFlag(kVoiceResync) && !isVirtualNow && !mResyncOnThread.load())
    {
        // A blocking stream: the decoder seeks to the true position and the ring is refilled
        // from where the voice stands.
        const uint32_t gap = mConsumed - mRefilled;
        ZAVI_CHECK(s->setPosition(voiceSamples(mPosition), ZAVI_TIMEUNIT_PCM));
        voice.unlock();
        const ZAVI_RESULT filled = fillRing((mWritePosition + gap) % ringLength, ringLength - gap);
        voice.relock();
        mFlags &= ~kVoiceResync;
        ZAVI_CHECK(filled);
        ZAVI_CHECK(endResync());
    }
    else if (hasFlag(kVoiceCatchUp))
    {
        // The non-blocking thread's fill ended at the resync write position; the refill counted
        // blocks in since without decoding them, which are decoded now, from there on to the
        // write position.
        if (mConsumedWhileResync >= mResyncFilled)
        {
            // The voice has played past all that the thread put in place: the ring is stale, and
            // this pass refills it from where the voice stands now.
            mFlags = (mFlags & ~uint32_t(kVoiceCatchUp)) | kVoiceResync;
            mConsumedWhileResync = 0;
            return catchUpRing(s, voice, isVirtualNow);
        }
        const uint32_t from = mResyncWritePosition;
        const uint32_t length = (mWritePosition + ringLength - from) % ringLength;
        mConsumedWhileResync = 0;
        mFlags &= ~kVoiceCatchUp;
        if (!isVirtualNow)
        {
            voice.unlock();
            const ZAVI_RESULT filled = length ? fillRing(from, length) : ZAVI_OK;
            voice.relock();
            ZAVI_CHECK(filled);
            ZAVI_CHECK(endResync());
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelStream::refillRing(Stream *s, uint32_t block, uint32_t ringLength, bool isVirtualNow)
{
    // Behind by a block or more; the second form is the consumed count having wrapped at 2^32. A
    // voice that waits at the ring's fence reads nothing until it moves, so one more block is
    // written however far it got: a ring of a few frames or a voice far above its rate goes on.
    const DSPSoundData &ring = s->ring()->mPlayData;
    bool mayUnblock = true;
    auto behind = [&] {
        if ((mConsumed > mRefilled && mConsumed - mRefilled >= block) ||
            (mConsumed != 0 && mConsumed < mRefilled && mRefilled - mConsumed >= block))
        {
            return true;
        }
        const bool unblock = mayUnblock && ring.starvedAtFence();
        mayUnblock = mayUnblock && !unblock;
        return unblock;
    };
    while (behind())
    {
        // A stop marks the voice finished before it withdraws the file's pending read: no
        // further block is read for it.
        if (hasFlag(kVoiceStopped) || mFinished || isStatic())
        {
            break;
        }
        const uint32_t length = std::min(block, ringLength - mWritePosition);
        if (!isVirtualNow)
        {
            uint32_t written = 0;
            const ZAVI_RESULT result = s->fill(mWritePosition, length, &written);
            if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
            {
                if (hasFlag(kVoiceStopped) || mFinished)
                {
                    // A stop cancelled the read: the play is over, the stream is sound.
                    break;
                }
                failStream(s, result);
                return result;
            }
        }
        s->mFlags.fetch_or(kSoundNeedsFlush);
        mWritePosition = (mWritePosition + length) % ringLength;
        mRefilled += length;
        publishRing(s, false);
    }
    return ZAVI_OK;
}

void ChannelStream::failStream(Stream *s, ZAVI_RESULT result)
{
    if (mSubVoice)
    {
        mSubVoice->setPaused(true);
    }
    s->mOpenState.store(ZAVI_OPENSTATE_ERROR);
    if (s->mAsyncData)
    {
        s->mAsyncData->result = result;
    }
    mFinished = true;
    s->mFlags.fetch_or(kSoundEndOfData);
}

ZAVI_RESULT ChannelStream::advancePosition(Stream *s, uint64_t ringPosition, bool isVirtualNow)
{
    int64_t played = int64_t(voiceSamples(ringPosition)) - int64_t(voiceSamples(mLastRingPosition));
    if (played < 0)
    {
        played += s->ring()->mLoopLength;
    }
    played = std::max<int64_t>(played, 0);

    const uint32_t length = s->mLength;
    if (uint64_t(s->mLoopStart) + s->mLoopLength > length && length != kSoundLengthUnknown)
    {
        s->mLoopLength = length - s->mLoopStart;
    }
    const bool looping = (mMode & ZAVI_LOOP_NORMAL) && mLoopCount != 0;
    const uint64_t end = looping ? uint64_t(s->mLoopStart) + s->mLoopLength : length;

    uint64_t position = uint64_t(voiceSamples(mPosition)) + uint64_t(played);
    if (position + 1 > end)
    {
        if (looping && s->mLoopLength)
        {
            uint64_t loops = (position - s->mLoopStart) / s->mLoopLength;
            if (mLoopCount > 0)
            {
                loops = std::min<uint64_t>(loops, uint64_t(mLoopCount));
                mLoopCount -= int32_t(loops);
            }
            position -= loops * s->mLoopLength;
        }
        else if (length != kSoundLengthUnknown)
        {
            if ((s->mFlags.load() & kSoundEndOfData) || isVirtualNow)
            {
                position = length;
                if (mSubVoice)
                {
                    ZAVI_CHECK(mSubVoice->setPaused(true));
                }
                mFinished = true;
            }
        }
        else if (position > 0xFFFFFFFFull)
        {
            position = 0;
        }
    }
    mPosition = voicePosition(uint32_t(std::min<uint64_t>(position, 0xFFFFFFFFull)));
    mConsumed += uint32_t(played);
    if (hasFlag(kVoiceResync))
    {
        mConsumedWhileResync += uint32_t(played);
    }
    mLastRingPosition = ringPosition;
    return ZAVI_OK;
}

} // namespace ZAVI
