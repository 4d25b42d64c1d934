// zavi_stream.cpp: streams: the refill of the ring from the decoder, with loops, the end of the
// data and subsounds; the flush after a change of position; seeks; and release, which waits for
// the stream thread to let go.
#include "zavi_stream.h"

#include "zavi_sample.h"

#include "../channel/zavi_channelstream.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
constexpr uint32_t kReleasePollMs = 2;
// Lengths from here up were never measured (endless sources).
constexpr uint32_t kUnmeasuredLength = 0xFFFFFFFE;
} // namespace

ZAVI_RESULT Stream::create(SystemI *system, Stream **stream)
{
    if (!stream)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    PoolPtr<Stream> made(ZAVI_NEW(Stream));
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    made->mStreamNode.setData(made.get());
    ZAVI_CHECK(made->setup(system));
    *stream = made.release();
    return ZAVI_OK;
}

Sample *Stream::ring()
{
    if (mSample)
    {
        return mSample;
    }
    return mSubSoundParent && mSubSoundParent->isStream() ? static_cast<Stream *>(mSubSoundParent)->mSample : nullptr;
}

ZAVI_RESULT Stream::setLoopCount(int32_t count)
{
    if (count < -1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t state = mOpenState.load();
    if (state != ZAVI_OPENSTATE_READY && state != ZAVI_OPENSTATE_SETPOSITION)
    {
        return ZAVI_ERR_NOT_READY;
    }
    // The stream thread counts the loops down while it refills, under the stream-voice lock.
    SystemCritScope voices(mSystem, Lock::StreamVoices);
    mLoopCount = count;
    mLoopCountCurrent = count;
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT Stream::fill(uint32_t ringOffset, uint32_t frames, uint32_t *writtenOut)
{
    uint32_t written = 0;
    if (writtenOut)
    {
        *writtenOut = 0;
    }
    if (frames == 0)
    {
        return ZAVI_OK;
    }
    Sample *target = ring();
    if (!target || target->mLength == 0)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t ringLength = target->mLength;
    ringOffset %= ringLength;
    ZAVI_RESULT result = ZAVI_OK;
    bool ended = (mFlags.load() & kSoundEndOfData) != 0;
    bool seekedEmpty = false; // a loop seek brought nothing since the last chunk

    while (!ended && written < frames)
    {
        Stream *source = fillSource();
        if (!source)
        {
            break;
        }
        const FillLimit limit = fillLimit(source);
        const uint64_t chunk = limit.framesLeft(source->mPosition, std::min(frames - written, ringLength - ringOffset));
        uint32_t got = 0;
        result = ZAVI_OK;
        if (chunk > 0)
        {
            result = readChunk(target, source, ringOffset, uint32_t(chunk), &got);
            if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EJECTED && result != ZAVI_ERR_FILE_EOF)
            {
                return result;
            }
            ringOffset = (ringOffset + got) % ringLength;
            written += got;
            if (got > 0)
            {
                seekedEmpty = false;
            }
            if (result == ZAVI_ERR_FILE_EJECTED)
            {
                break; // a withdrawn read ends the fill: asking again would wait for the medium
            }
        }
        const bool passedEnd = limit.hasLimit && uint64_t(source->mPosition) > limit.lastFrame;
        if (!passedEnd && result != ZAVI_ERR_FILE_EOF)
        {
            if (got == 0)
            {
                // A decoder that answers success with nothing has no more to give now.
                break;
            }
            continue;
        }

        const bool lengthKnown = mLength < kUnmeasuredLength;
        const bool canSeekBack = limit.loops && (lengthKnown || limit.userSource);
        // A loop that yields nothing would seek back for ever: that is the end of the data.
        if (canSeekBack && !seekedEmpty)
        {
            ZAVI_CHECK(seekToLoopStart(source, lengthKnown));
            seekedEmpty = got == 0;
            continue;
        }
        markEndOfData(source);
        ended = true;
        result = ZAVI_ERR_FILE_EOF;
    }

    // The ring never keeps stale audio where nothing was decoded.
    if (written < frames)
    {
        ZAVI_CHECK(clearRing(target, ringOffset, frames - written));
    }
    if (writtenOut)
    {
        *writtenOut = written;
    }
    return ended ? ZAVI_ERR_FILE_EOF : result == ZAVI_ERR_FILE_EJECTED ? ZAVI_OK : result;
}

ZAVI_RESULT Stream::clearRing(Sample *target, uint32_t ringOffset, uint32_t frames)
{
    const uint32_t ringLength = target->mLength;
    const uint32_t first = std::min(frames, ringLength - ringOffset);
    ZAVI_CHECK(target->clear(ringOffset, first));
    if (frames > first)
    {
        ZAVI_CHECK(target->clear(0, std::min(frames - first, ringLength)));
    }
    return ZAVI_OK;
}

Stream *Stream::fillSource()
{
    if (mNumSubSounds == 0)
    {
        return this;
    }
    SoundI *entry =
        mSubSound && mCurrentSubSound >= 0 && mCurrentSubSound < mNumSubSounds ? mSubSound[mCurrentSubSound] : nullptr;
    return entry && entry->isStream() ? static_cast<Stream *>(entry) : nullptr;
}

Stream::FillLimit Stream::fillLimit(Stream *source) const
{
    uint32_t sourceLength = source->mLength;
    if (mSubSoundShared && source->mCodec)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        if (source->codecWaveFormat(&format) == ZAVI_OK)
        {
            sourceLength = format.lengthpcm;
        }
    }
    // The loop region, the loop bits and the loops still to play are the host's to change, under
    // the stream-voice lock; the refill holds only the refill lock while it decodes.
    SystemCritScope voices(mSystem, Lock::StreamVoices);
    FillLimit limit;
    limit.loops = (mMode & ZAVI_LOOP_NORMAL) && mLoopCountCurrent != 0;
    limit.userSource = (mMode & ZAVI_OPENUSER) != 0;
    const bool exact = source->mCodec && (source->mCodec->mFlags & kCodecReadStopsAtLength);
    if (limit.loops)
    {
        limit.lastFrame = uint64_t(source->mLoopStart) + source->mLoopLength - 1;
    }
    else if (exact && sourceLength != kSoundLengthUnknown)
    {
        limit.lastFrame = sourceLength == 0 ? 0 : uint64_t(sourceLength) - 1;
    }
    limit.hasLimit = limit.loops || (exact && sourceLength != kSoundLengthUnknown);
    return limit;
}

ZAVI_RESULT Stream::readChunk(Sample *target, Stream *source, uint32_t ringOffset, uint32_t chunk, uint32_t *got)
{
    // The ring decodes through the codec it shares with the stream and its subsounds.
    target->mCodec = source->mCodec;
    target->mCurrentSubSound = source->currentSubSoundIndex();
    const ZAVI_RESULT result = target->read(ringOffset, chunk, got);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EJECTED && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    source->mLastPosition = source->mPosition;
    source->mPosition += *got;
    return result;
}

ZAVI_RESULT Stream::seekToLoopStart(Stream *source, bool lengthKnown)
{
    uint32_t loopStart = 0;
    {
        SystemCritScope voices(mSystem, Lock::StreamVoices);
        loopStart = source->mLoopStart;
    }
    source->mPosition = loopStart;
    if (lengthKnown && source->mCodec)
    {
        if (source->mCodec->mFile)
        {
            source->mCodec->mFile->setFlags(kFileUrgent);
        }
        ZAVI_CHECK(source->seekCodec(source->currentSubSoundIndex(), loopStart));
        source->mPosition = source->mReadPosition;
    }
    SystemCritScope voices(mSystem, Lock::StreamVoices);
    if (mLoopCountCurrent > 0)
    {
        --mLoopCountCurrent;
    }
    return ZAVI_OK;
}

void Stream::markEndOfData(Stream *source)
{
    if (source != this)
    {
        if (mLength >= kUnmeasuredLength)
        {
            mLength = mPosition;
            refreshPlayData();
        }
        else
        {
            mPosition = mLength;
        }
    }
    if (source->mLength >= kUnmeasuredLength)
    {
        source->mLength = source->mPosition;
        source->refreshPlayData();
    }
    else
    {
        source->mPosition = source->mLength;
    }
    source->mFlags.fetch_or(kSoundEndOfData);
    mFlags.fetch_or(kSoundEndOfData);
    if (source->mSubSoundParent)
    {
        source->mSubSoundParent->mFlags.fetch_or(kSoundEndOfData);
    }
}

ZAVI_RESULT Stream::flush()
{
    Sample *target = ring();
    if (target)
    {
        const uint32_t ringLength = target->mLength;
        const uint32_t n = (mMode & ZAVI_OPENUSER) ? ringLength : std::min(mLength, ringLength);
        mRingOrigin = mPosition;
        const ZAVI_RESULT result = fill(0, n, nullptr);
        if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
        {
            return result;
        }
        if (n < ringLength)
        {
            ZAVI_CHECK(target->clear(n, ringLength - n));
        }
    }
    mFlags.fetch_and(~uint32_t(kSoundNeedsFlush));
    return ZAVI_OK;
}

ZAVI_RESULT Stream::setPosition(uint32_t position, ZAVI_TIMEUNIT unit)
{
    if (unit == ZAVI_TIMEUNIT_PCM)
    {
        uint64_t end = 0;
        {
            // Sound calls change the loop under the stream-voice lock, not under a seek's.
            SystemCritScope voices(mSystem, Lock::StreamVoices);
            const bool loopOff = (mMode & ZAVI_LOOP_OFF) || !modeLoops(mMode);
            end = loopOff ? (mLength == 0 ? 0 : uint64_t(mLength) - 1)
                          : uint64_t(mLoopStart) + (mLoopLength ? mLoopLength - 1 : 0);
        }
        if (uint64_t(position) > end)
        {
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
    }
    mFlags.fetch_and(~uint32_t(kSoundEndOfData | kSoundThreadFinished));
    if (mSubSoundParent)
    {
        mSubSoundParent->mFlags.fetch_and(~uint32_t(kSoundEndOfData | kSoundThreadFinished));
    }
    File *file = mCodec ? mCodec->mFile : nullptr;
    if (file && !(file->flags() & kFileSeekable))
    {
        return mLastPosition == 0 && position == 0 ? ZAVI_OK : ZAVI_ERR_FILE_SEEK;
    }
    if (mNumSubSounds > 0 && unit == ZAVI_TIMEUNIT_PCM)
    {
        SoundI *entry = mSubSound && mCurrentSubSound >= 0 && mCurrentSubSound < mNumSubSounds
                            ? mSubSound[mCurrentSubSound]
                            : nullptr;
        if (entry && entry != this && entry->isStream())
        {
            return static_cast<Stream *>(entry)->setPosition(position, unit);
        }
    }
    ZAVI_CHECK(resetCodec());
    const bool hasSubSounds = mNumSubSounds > 0 || (mSubSoundParent && mSubSoundParent->mNumSubSounds > 0);
    const int32_t subsound = hasSubSounds ? currentSubSoundIndex() : 0;
    if (mCodec)
    {
        ZAVI_CHECK(mCodec->setPosition(subsound, position, unit));
    }
    if (mSubSoundParent)
    {
        mSubSoundParent->mCurrentSubSound = subsound;
    }
    if (Sample *target = ring())
    {
        if (target->mPCMSetPosCallback)
        {
            // The ring names the stream it belongs to, also when a subsound of it is positioned.
            SoundI *named = target->mCallbackTarget ? target->mCallbackTarget : this;
            target->mPCMSetPosCallback(named->handle(), subsound, position, unit);
        }
    }
    if (unit == ZAVI_TIMEUNIT_PCM)
    {
        mPosition = position;
        mLastPosition = position;
        return ZAVI_OK;
    }
    uint32_t pcm = 0;
    const ZAVI_RESULT read = mCodec ? mCodec->getPosition(&pcm, ZAVI_TIMEUNIT_PCM) : ZAVI_ERR_NOT_SUPPORTED;
    mPosition = read == ZAVI_OK ? pcm : 0;
    mLastPosition = mPosition;
    return read;
}

ZAVI_RESULT Stream::getPosition(uint32_t *position, ZAVI_TIMEUNIT unit)
{
    const uint32_t state = mOpenState.load();
    if (state != ZAVI_OPENSTATE_READY && state != ZAVI_OPENSTATE_SETPOSITION)
    {
        return ZAVI_ERR_NOT_READY;
    }
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (unit == ZAVI_TIMEUNIT_PCM || unit == ZAVI_TIMEUNIT_PCMBYTES || unit == ZAVI_TIMEUNIT_MS)
    {
        fromPCM(mLastPosition, unit, position);
        return ZAVI_OK;
    }
    if (!mCodec)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    return mCodec->getPosition(position, unit);
}

// A queued seek, or a resynchronisation of the ring, that the non-blocking thread has still to end.
bool Stream::voiceSeekInFlight() const
{
    return mChannelStream->hasFlag(kVoiceSeekPending) || mChannelStream->resyncOnThread();
}

// The stream pass sees the voice done and marks the stream finished on its next visit.
void Stream::markVoiceDone()
{
    if (mChannelStream)
    {
        // The stream pass reads the mark under the stream-list lock.
        SystemCritScope list(mSystem, Lock::StreamList);
        mChannelStream->mFinished = true;
    }
}

ZAVI_RESULT Stream::releaseVoice(bool ownsVoice)
{
    if (ownsVoice && mChannelStream)
    {
        // Its stop took the voice off the stream list; a pass that took it before may still read it.
        if (mSystem)
        {
            mSystem->awaitStreamPass();
        }
        ZAVI_DELETE(mChannelStream);
    }
    mChannelStream = nullptr;
    return ZAVI_OK;
}

void Stream::setVoiceLoopMode()
{
    if (mChannelStream)
    {
        SystemCritScope voices(mSystem, Lock::StreamVoices);
        mChannelStream->mMode = (mChannelStream->mMode & ~kModeLoopBits) | (mMode & kModeLoopBits);
    }
}

void Stream::setVoiceLoopPoints(uint32_t start, uint32_t length)
{
    if (mChannelStream)
    {
        mChannelStream->setLoopPoints(start, length);
    }
}

bool Stream::seekInFlight() const { return mChannelStream && voiceSeekInFlight(); }

ZAVI_RESULT Stream::releaseData()
{
    const bool ownsCodec = !(mSubSoundParent && mSubSoundParent->mCodec == mCodec);
    if (ownsCodec)
    {
        markVoiceDone();
        if (!(mFlags.load() & kSoundPlayed))
        {
            mFlags.fetch_or(kSoundThreadFinished);
        }
        // The stream thread may be refilling the ring: its next pass marks the stream finished.
        // The node's links change as other streams join and leave the list, under its lock.
        bool listed = false;
        if (mSystem)
        {
            SystemCritScope list(mSystem, Lock::StreamList);
            listed = !mStreamNode.isEmpty();
        }
        if (listed && mSystem->mStreamThreadStarted)
        {
            while (!(mFlags.load() & kSoundThreadFinished) || ((mMode & ZAVI_NONBLOCKING) && seekInFlight()))
            {
                ZAVI_OS_Time_Sleep(kReleasePollMs);
            }
        }
        if (mSystem)
        {
            SystemCritScope list(mSystem, Lock::StreamList);
            if (!mStreamNode.isEmpty())
            {
                mSystem->unlistStream(mStreamNode);
            }
        }
        if (mSample)
        {
            Sample *ringSample = mSample;
            mSample = nullptr;
            ringSample->mCodec = nullptr;
            ringSample->release(true);
        }
    }
    return releaseVoice(ownsCodec);
}

} // namespace ZAVI
