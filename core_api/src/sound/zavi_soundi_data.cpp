// zavi_soundi_data.cpp: what a sound reads through its codec: decoded data for the host
// (readData), its own memory (read, clear), seeks of the codec, and the codec's tags and music
// controls.
#include "zavi_soundi.h"

#include "zavi_metadata.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_os.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
bool isEndOrSuccess(ZAVI_RESULT result) { return result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF; }

// How long a seek sleeps between looks at the host reads that it waits for.
constexpr uint32_t kHostReadPollMs = 1;

// The innermost host read of a stream's codec under way on this thread (a host's read callback may
// read another stream).
thread_local const StreamCodecHostRead *tHostRead = nullptr;
} // namespace

// Both sides count themselves in before they look at the other's count, with sequential
// consistency: of a host read and an engine use that start together, at least one sees the other.
StreamCodecHostRead::StreamCodecHostRead(SoundI *sound)
{
    if (!sound->isStream())
    {
        // Nothing but the caller reads a sample's codec.
        mEntered = true;
        return;
    }
    SoundI *owner = sound->codecOwner();
    owner->mHostCodecReads.fetch_add(1);
    // A queued seek publishes ZAVI_OPENSTATE_SETPOSITION before it waits for the host reads.
    if (owner->mEngineCodecUses.load() != 0 || sound->mOpenState.load() != ZAVI_OPENSTATE_READY)
    {
        owner->mHostCodecReads.fetch_sub(1);
        return;
    }
    mOwner = owner;
    mEntered = true;
    mOuter = tHostRead;
    tHostRead = this;
}

StreamCodecHostRead::~StreamCodecHostRead()
{
    if (mOwner)
    {
        tHostRead = mOuter;
        mOwner->mHostCodecReads.fetch_sub(1);
    }
}

bool StreamCodecHostRead::isReadingOnThisThread(SoundI *sound)
{
    const SoundI *owner = sound->codecOwner();
    for (const StreamCodecHostRead *read = tHostRead; read; read = read->mOuter)
    {
        if (read->mOwner == owner)
        {
            return true;
        }
    }
    return false;
}

StreamCodecUse::StreamCodecUse(SoundI *sound, Mode mode)
{
    SoundI *owner = sound->codecOwner();
    owner->mEngineCodecUses.fetch_add(1);
    while (owner->mHostCodecReads.load() != 0)
    {
        if (mode == kGiveWayToHostReads)
        {
            owner->mEngineCodecUses.fetch_sub(1);
            return;
        }
        ZAVI_OS_Time_Sleep(kHostReadPollMs);
    }
    mOwner = owner;
}

StreamCodecUse::~StreamCodecUse()
{
    if (mOwner)
    {
        mOwner->mEngineCodecUses.fetch_sub(1);
    }
}

void SoundI::callPCMRead(void *data, uint32_t bytes)
{
    if (mPCMReadCallback)
    {
        mPCMReadCallback(mCallbackTarget ? mCallbackTarget->handle() : handle(), data, bytes);
    }
}

void SoundI::callPCMSetPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit)
{
    if (mPCMSetPosCallback)
    {
        mPCMSetPosCallback(mCallbackTarget ? mCallbackTarget->handle() : handle(), subsound, position, unit);
    }
}

ZAVI_RESULT SoundI::codecWaveFormat(ZAVI_CODEC_WAVEFORMAT *format)
{
    if (!mCodec)
    {
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    return mCodec->getWaveFormat(currentSubSoundIndex(), format);
}

ZAVI_RESULT SoundI::getCodecNumChannels(int32_t *channels)
{
    if (!channels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codecWaveFormat(&format));
    *channels = format.channels;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::readData(void *buffer, uint32_t bytes, uint32_t *readOut)
{
    if (readOut)
    {
        *readOut = 0;
    }
    if (!mCodec)
    {
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    if (!buffer)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The stream thread decodes a stream's codec into the ring, and seeks move it.
    const StreamCodecHostRead hostRead(this);
    if (!hostRead.entered())
    {
        return ZAVI_ERR_NOT_READY;
    }
    // A loaded sample has closed its file unless it was opened with ZAVI_OPENONLY; a codec that
    // decodes without a file has nothing to close.
    const bool ring = mCallbackTarget && mCallbackTarget != this && mCallbackTarget->isStream();
    const bool coded = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) && !isStream();
    // A compressed sample hands out its file's bytes, so without a file it has none. A playlist's
    // entries are its tags: it holds no audio to read, whatever file its codec still has.
    const bool fileNeeded = coded || (!isStream() && !ring && !(mCodec->mFlags & kCodecSeeksWithoutFile));
    if (mType == ZAVI_SOUND_TYPE_PLAYLIST || (fileNeeded && !mCodec->mFile))
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    // A sound without a sample format of its own (the parent of subsounds) holds no whole frame.
    const uint32_t frame = coded ? 1 : frameBytes();
    const uint32_t wanted = frame ? bytes / frame * frame : 0;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codecWaveFormat(&format));
    // The decoder writes frames of the format it gives for the subsound, which a stream's ring
    // may not share: the request is counted in those, so that it never writes past the bytes given.
    const uint32_t codecFrame = soundSampleBytes(format.format) * uint32_t(std::max(format.channels, 0));
    const uint32_t decoded = coded || codecFrame == 0 ? frame : codecFrame;
    ZAVI_CHECK(positionCodecForData());

    uint32_t done = 0;
    const ZAVI_RESULT result = decodeData(static_cast<uint8_t *>(buffer), wanted, decoded, coded, &done);
    if (readOut)
    {
        *readOut = done;
    }
    return result;
}

ZAVI_RESULT SoundI::decodeData(uint8_t *out, uint32_t wanted, uint32_t decoded, bool coded, uint32_t *done)
{
    ZAVI_RESULT result = ZAVI_OK;
    while (*done < wanted)
    {
        uint32_t got = 0;
        if (coded)
        {
            result = mCodec->mFile->read(out + *done, 1, wanted - *done, &got);
        }
        else
        {
            uint32_t frames = 0;
            result = mCodec->read(out + *done, (wanted - *done) / decoded, &frames);
            got = frames * decoded;
        }
        if (!isEndOrSuccess(result))
        {
            break;
        }
        got = std::min(got, wanted - *done);
        if (got)
        {
            callPCMRead(out + *done, got);
        }
        *done += got;
        const uint64_t advanced = uint64_t(mReadPosition) + got / decoded;
        mReadPosition = uint32_t(std::min<uint64_t>(advanced, mLength));
        // A decoder that reports success without bringing anything has nothing more to give.
        if (result == ZAVI_ERR_FILE_EOF || got == 0)
        {
            result = ZAVI_ERR_FILE_EOF;
            break;
        }
    }
    return result;
}

ZAVI_RESULT SoundI::seekData(uint32_t pcm)
{
    const StreamCodecHostRead hostRead(this);
    if (!hostRead.entered())
    {
        return ZAVI_ERR_NOT_READY;
    }
    ZAVI_CHECK(resetCodec());
    return seekCodec(currentSubSoundIndex(), pcm);
}

// The subsounds of a sample share their parent's codec: one that another subsound has moved is
// put back at this one's read position before this one reads.
ZAVI_RESULT SoundI::positionCodecForData()
{
    if (isStream() || !mSubSoundParent || mCodec->mState.numsubsounds <= 0 || mCodec->mSubsound == mSubSoundIndex)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(resetCodec());
    return seekCodec(mSubSoundIndex, mReadPosition);
}

ZAVI_RESULT SoundI::read(uint32_t offset, uint32_t length, uint32_t *readOut)
{
    if (readOut)
    {
        *readOut = 0;
    }
    mReadPosition = offset;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(codecWaveFormat(&format));
    const bool coded = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) && !isStream();
    const uint64_t frame = coded ? 1 : std::max(frameBytes(), 1u);
    const uint64_t first = uint64_t(offset) * frame;
    const uint64_t end = (uint64_t(offset) + length) * frame;
    if (end > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint64_t position = first;
    ZAVI_RESULT result = ZAVI_OK;
    while (position < end)
    {
        void *ptr1 = nullptr;
        void *ptr2 = nullptr;
        uint32_t len1 = 0;
        uint32_t len2 = 0;
        ZAVI_CHECK(lock(uint32_t(position), uint32_t(end - position), &ptr1, &ptr2, &len1, &len2));
        if (len1 == 0 && len2 == 0)
        {
            unlock(ptr1, ptr2, len1, len2);
            ZAVI_LOG(ZAVI_DEBUG_ERROR, "SoundI", "read", "Lock error.  len1 was 0 and len2 was 0.\n");
            return ZAVI_ERR_FILE_LOAD;
        }
        uint32_t got1 = 0;
        uint32_t got2 = 0;
        result = readData(ptr1, len1, &got1);
        if (result == ZAVI_OK && ptr2 && len2)
        {
            result = readData(ptr2, len2, &got2);
        }
        if (!isEndOrSuccess(result))
        {
            unlock(ptr1, ptr2, len1, len2);
            return result;
        }
        ZAVI_CHECK(unlock(ptr1, ptr2, len1, len2));
        position += uint64_t(got1) + got2;
        if (result == ZAVI_ERR_FILE_EOF || got1 + got2 == 0)
        {
            result = ZAVI_ERR_FILE_EOF;
            break;
        }
    }
    if (readOut)
    {
        *readOut = uint32_t((position - first) / frame);
    }
    return result;
}

ZAVI_RESULT SoundI::clear(uint32_t offset, uint32_t length)
{
    const bool coded = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) && !isStream();
    const uint64_t frame = coded ? 1 : std::max(frameBytes(), 1u);
    const uint64_t start = uint64_t(offset) * frame;
    const uint64_t bytes = uint64_t(length) * frame;
    if (bytes == 0)
    {
        return ZAVI_OK;
    }
    if (start + bytes > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    void *ptr1 = nullptr;
    void *ptr2 = nullptr;
    uint32_t len1 = 0;
    uint32_t len2 = 0;
    ZAVI_CHECK(lock(uint32_t(start), uint32_t(bytes), &ptr1, &ptr2, &len1, &len2));
    if (ptr1)
    {
        std::memset(ptr1, 0, len1);
    }
    if (ptr2)
    {
        std::memset(ptr2, 0, len2);
    }
    return unlock(ptr1, ptr2, len1, len2);
}

ZAVI_RESULT SoundI::resetCodec()
{
    if (!mCodec)
    {
        return ZAVI_OK;
    }
    mCodec->clearBlockBuffer();
    if (mCodec->mDescription.reset)
    {
        return mCodec->mDescription.reset(mCodec->state());
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::seekCodec(int32_t subsound, uint32_t pcm)
{
    if (!mCodec || (!mCodec->mFile && !(mCodec->mFlags & kCodecSeeksWithoutFile)))
    {
        return ZAVI_ERR_FILE_SEEK;
    }
    mReadPosition = pcm;
    ZAVI_CHECK(mCodec->setPosition(subsound, pcm, ZAVI_TIMEUNIT_PCM));
    uint32_t position = 0;
    if (mCodec->getPosition(&position, ZAVI_TIMEUNIT_PCM) == ZAVI_OK)
    {
        mReadPosition = position;
    }
    callPCMSetPosition(subsound, mReadPosition, ZAVI_TIMEUNIT_PCM);
    return ZAVI_OK;
}

// ---- Tags ----

ZAVI_RESULT SoundI::getNumTags(int32_t *numTags, int32_t *numUpdated)
{
    if (!numTags && !numUpdated)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (numTags)
    {
        *numTags = 0;
    }
    if (numUpdated)
    {
        *numUpdated = 0;
    }
    if (!mCodec || !mCodec->mMetadata)
    {
        return ZAVI_OK;
    }
    return mCodec->mMetadata->getNumTags(numTags, numUpdated);
}

ZAVI_RESULT SoundI::getTag(const char *name, int32_t index, ZAVI_TAG *tag)
{
    if (!tag)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodec || !mCodec->mMetadata)
    {
        return ZAVI_ERR_TAG_NOT_FOUND;
    }
    return mCodec->mMetadata->getTag(name, index, tag);
}

// ---- Music controls ----

ZAVI_RESULT SoundI::getMusicNumChannels(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodec || !mCodec->mDescription.getmusicnumchannels)
    {
        return ZAVI_ERR_FORMAT;
    }
    return mCodec->mDescription.getmusicnumchannels(mCodec->state(), count);
}

ZAVI_RESULT SoundI::setMusicChannelVolume(int32_t channel, float volume)
{
    if (!mCodec || !mCodec->mDescription.setmusicchannelvolume)
    {
        return ZAVI_ERR_FORMAT;
    }
    return mCodec->mDescription.setmusicchannelvolume(mCodec->state(), channel, volume);
}

ZAVI_RESULT SoundI::getMusicChannelVolume(int32_t channel, float *volume)
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodec || !mCodec->mDescription.getmusicchannelvolume)
    {
        return ZAVI_ERR_FORMAT;
    }
    return mCodec->mDescription.getmusicchannelvolume(mCodec->state(), channel, volume);
}

ZAVI_RESULT SoundI::setMusicSpeed(float speed)
{
    // The clamp keeps a NaN, which would become the song's tempo.
    if (anyNaN(speed))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    speed = ZAVI_CLAMP(speed, 0.01f, 100.0f);
    if (!mCodec || !mCodec->mDescription.setmusicspeed)
    {
        return ZAVI_ERR_FORMAT;
    }
    return mCodec->mDescription.setmusicspeed(mCodec->state(), speed);
}

ZAVI_RESULT SoundI::getMusicSpeed(float *speed)
{
    if (!speed)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodec || !mCodec->mDescription.getmusicspeed)
    {
        *speed = 0.0f;
        return ZAVI_ERR_FORMAT;
    }
    return mCodec->mDescription.getmusicspeed(mCodec->state(), speed);
}

} // namespace ZAVI
