// zavi_soundi.cpp: the sound object's identity, its description, its unit conversions and its
// open state. Reads through the codec are in zavi_soundi_data.cpp, sync points in
// zavi_syncpoint.cpp, subsounds, groups and release in zavi_soundi_release.cpp.
#include "zavi_soundi.h"

#include "zavi_sample.h"
#include "zavi_nonblocking.h"
#include "zavi_soundgroupi.h"
#include "zavi_stream.h"

#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{

uint32_t saturate32(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value); }

// The disk-busy mark is process-wide: any engine thread reading from the operating system.
bool diskIsBusy()
{
    int busy = 0;
    return ZAVI_File_GetDiskBusy(&busy) == ZAVI_OK && busy != 0;
}
} // namespace

// ---- Lock scope of the public calls ----

ZAVI_RESULT SoundLockScope::lockSound(SystemI *system)
{
    if (mSoundLocked || mMain.system() || !system)
    {
        assertFailed("mSystem == 0 && system != 0", __FILE__, __LINE__, "lockSound");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if ((system->mFlags & ZAVI_INIT_NO_SOUND_LOCK) || !system->crit(Lock::Sound))
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(system->enterCrit(Lock::Sound));
    mSoundLocked = system;
    return ZAVI_OK;
}

ZAVI_RESULT SoundLockScope::lockMain(SystemI *system)
{
    if (mSoundLocked)
    {
        assertFailed("mSystem == 0 && system != 0", __FILE__, __LINE__, "lockSystem");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return mMain.lock(system);
}

SoundI *SoundLockScope::pin(ZAVI_SOUND *handle)
{
    if (mPin.get<SoundI>() || mSoundLocked || mMain.system())
    {
        assertFailed("the scope holds nothing", __FILE__, __LINE__, "pin");
        return nullptr;
    }
    SoundI *sound = mPin.take<SoundI>(handle, HandleKind::Sound);
    // The mark is read after the pin is counted: a release that marks the sound and then awaits the
    // pins either sees this one or is seen.
    if (!sound || (sound->mFlags.load() & kSoundRetiring))
    {
        mPin.reset();
        return nullptr;
    }
    return sound;
}

ZAVI_RESULT SoundLockScope::unlock()
{
    mPin.reset();
    SystemI *system = mSoundLocked;
    mSoundLocked = nullptr;
    const ZAVI_RESULT sound = system ? system->leaveCrit(Lock::Sound) : ZAVI_OK;
    const ZAVI_RESULT main = mMain.unlock();
    return sound != ZAVI_OK ? sound : main;
}

SoundLockScope::~SoundLockScope()
{
    mPin.reset();
    if (mSoundLocked && mSoundLocked->leaveCrit(Lock::Sound) != ZAVI_OK)
    {
        assertFailed("result == ZAVI_OK", __FILE__, __LINE__, "~SoundLockScope");
    }
}

// ---- Identity ----

SoundI::SoundI()
{
    mSoundGroupNode.setData(this);
    mSyncPoints.setData(nullptr);
}

SoundI::~SoundI()
{
    if (mHandle)
    {
        handles().remove(mHandle);
    }
    if (!mSoundGroupNode.isEmpty() && mSystem)
    {
        SystemCritScope groups(mSystem, Lock::SoundGroups);
        mSoundGroupNode.removeNode();
    }
}

ZAVI_RESULT SoundI::setup(SystemI *system)
{
    mSystem = system;
    ZAVI_CHECK(handles().add(this, HandleKind::Sound, &mHandle));
    if (system && system->mMasterSoundGroup)
    {
        ZAVI_CHECK(setSoundGroup(nullptr));
    }
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::validate(ZAVI_SOUND *handle, SoundI **sound, SoundLockScope *scope, SoundLockScope::Hold hold)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The handle table answers for released and foreign handles without touching their memory.
    if (!scope || hold == SoundLockScope::Hold::Pin)
    {
        *sound = scope ? scope->pin(handle) : handles().find<SoundI>(handle, HandleKind::Sound);
        return *sound ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
    }
    *sound = nullptr;
    // The system is read under a pin, since a release on another thread may free the sound as soon
    // as the pin goes; the pin is not held while the lock is awaited, which the release may hold.
    SystemI *system = nullptr;
    {
        HandlePin pin(handle, HandleKind::Sound);
        const SoundI *found = pin.get<SoundI>();
        if (!found)
        {
            return ZAVI_ERR_BAD_HANDLE;
        }
        system = found->mSystem;
    }
    if (hold == SoundLockScope::Hold::Main)
    {
        ZAVI_CHECK(scope->lockMain(system));
    }
    else if (system)
    {
        ZAVI_CHECK(scope->lockSound(system));
    }
    if (!scope->holdsLock())
    {
        // No sound lock (ZAVI_INIT_NO_SOUND_LOCK): the call holds the pin for its length instead,
        // which a release on another thread waits for before it frees the sound.
        *sound = scope->pin(handle);
        return *sound ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
    }
    // Under the lock the sound is asked again, pinned: a release marks it retiring under this
    // lock too, so one that has not yet done so frees nothing before the lock is left.
    HandlePin pin(handle, HandleKind::Sound);
    SoundI *found = pin.get<SoundI>();
    if (!found || (found->mFlags.load() & kSoundRetiring))
    {
        pin.reset();
        scope->unlock();
        return ZAVI_ERR_BAD_HANDLE;
    }
    *sound = found;
    return ZAVI_OK;
}

bool SoundI::isOpenIn(uint32_t states) const
{
    const uint32_t state = mOpenState.load();
    return state < 32 && ((states >> state) & 1u) != 0;
}

bool SoundI::isOpeningState(uint32_t state)
{
    return state == ZAVI_OPENSTATE_LOADING || state == ZAVI_OPENSTATE_CONNECTING || state == ZAVI_OPENSTATE_BUFFERING;
}

bool SoundI::subSoundsReady() const
{
    return mOpenState.load() == ZAVI_OPENSTATE_READY || (mAsyncData && mAsyncData->result == ZAVI_ERR_FILE_EJECTED);
}

// ---- What every kind answers unless it refines it ----

ZAVI_RESULT SoundI::lock(uint32_t, uint32_t, void **ptr1, void **ptr2, uint32_t *len1, uint32_t *len2)
{
    (void)ptr1, (void)ptr2, (void)len1, (void)len2;
    return ZAVI_ERR_WRONG_TYPE_FOR_CALL;
}

ZAVI_RESULT SoundI::unlock(void *, void *, uint32_t, uint32_t) { return ZAVI_ERR_WRONG_TYPE_FOR_CALL; }

ZAVI_RESULT SoundI::setReadPosition(uint32_t pcm)
{
    mReadPosition = pcm;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getReadPosition(uint32_t *pcm)
{
    if (!pcm)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *pcm = mReadPosition;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getSystemObject(SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = mSystem;
    return ZAVI_OK;
}

// ---- Defaults and 3D settings ----

ZAVI_RESULT SoundI::setDefaults(float frequency, int32_t priority)
{
    // Every play hands the default on to the channel's frequency, which takes finite values only.
    if (!isFinite(frequency))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    mDefaultFrequency = frequency;
    mDefaultPriority = std::clamp(priority, 0, kSoundMaxPriority);
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getDefaults(float *frequency, int32_t *priority)
{
    if (frequency)
    {
        *frequency = mDefaultFrequency;
    }
    if (priority)
    {
        *priority = mDefaultPriority;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::set3DMinMaxDistance(float min, float max)
{
    // Written so that NaN fails too.
    if (!(min >= 0.0f) || !(max >= 0.0f) || !(max >= min))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "SoundI", "set3DMinMaxDistance",
                 "ERROR! Invalid parameter passed in.  min = %.02f = max %.02f\n", min, max);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mMinDistance = min;
    mMaxDistance = max;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::get3DMinMaxDistance(float *min, float *max)
{
    if (min)
    {
        *min = mMinDistance;
    }
    if (max)
    {
        *max = mMaxDistance;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    // The clamps keep a NaN, which every channel of the sound would take as its cone.
    if (anyNaN(insideAngle, outsideAngle, outsideVolume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    mConeInsideAngle = ZAVI_CLAMP(insideAngle, 0.0f, 360.0f);
    mConeOutsideAngle = ZAVI_CLAMP(outsideAngle, 0.0f, 360.0f);
    mConeOutsideVolume = ZAVI_CLAMP(outsideVolume, 0.0f, 1.0f);
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::get3DConeSettings(float *insideAngle, float *outsideAngle, float *outsideVolume)
{
    if (insideAngle)
    {
        *insideAngle = mConeInsideAngle;
    }
    if (outsideAngle)
    {
        *outsideAngle = mConeOutsideAngle;
    }
    if (outsideVolume)
    {
        *outsideVolume = mConeOutsideVolume;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::set3DCustomRolloff(ZAVI_VECTOR *points, int32_t count)
{
    if (count < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (points && count >= 2)
    {
        if (!isFinite(std::span<const ZAVI_VECTOR>(points, size_t(count))))
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
        }
        for (int32_t i = 1; i < count; ++i)
        {
            if (!(points[i].x > points[i - 1].x) || !(points[i].y >= 0.0f && points[i].y <= 1.0f))
            {
                return ZAVI_ERR_BAD_PARAMETER;
            }
        }
    }
    mRolloffPoints = points;
    mNumRolloffPoints = count;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::get3DCustomRolloff(ZAVI_VECTOR **points, int32_t *count)
{
    if (points)
    {
        *points = mRolloffPoints;
    }
    if (count)
    {
        *count = mNumRolloffPoints;
    }
    return ZAVI_OK;
}

// ---- Name, length, format, mode ----

ZAVI_RESULT SoundI::allocNameBuffer()
{
    if (!mNameBuffer)
    {
        mNameBuffer = static_cast<char *>(ZAVI_Memory_Calloc(kSoundNameBytes));
        if (!mNameBuffer)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    mName = mNameBuffer;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getName(char *name, int32_t length)
{
    if (!name)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_strcpy_safe(name, mName ? mName : "", std::min(length, kSoundNameBytes));
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getLength(uint32_t *length, ZAVI_TIMEUNIT unit)
{
    if (!length)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    switch (unit)
    {
    case ZAVI_TIMEUNIT_PCM: *length = mLength; return ZAVI_OK;
    case ZAVI_TIMEUNIT_MS:
    {
        // The length times 1000 is taken in 64 bits: 32 would wrap after 97 s at 44.1 kHz.
        const uint64_t rate = mDefaultFrequency >= 1.0f ? uint64_t(mDefaultFrequency) : 0;
        *length =
            mLength == kSoundLengthUnknown || rate == 0 ? 0xFFFFFFFFu : saturate32(uint64_t(mLength) * 1000 / rate);
        return ZAVI_OK;
    }
    case ZAVI_TIMEUNIT_PCMBYTES:
        *length = mLength == kSoundLengthUnknown
                      ? 0xFFFFFFFFu
                      : saturate32(uint64_t(mLength) * soundSampleBytes(mFormat) * uint32_t(std::max(mChannels, 0)));
        return ZAVI_OK;
    default:
        if (!mCodec)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        return mCodec->getLength(length, unit);
    }
}

ZAVI_RESULT SoundI::getFormat(ZAVI_SOUND_TYPE *type, ZAVI_SOUND_FORMAT *format, int32_t *channels, int32_t *bits)
{
    if (type)
    {
        *type = ZAVI_SOUND_TYPE(mType);
    }
    if (format)
    {
        *format = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) && mNumSubSounds == 0 ? ZAVI_SOUND_FORMAT_COMPRESSED
                                                                              : ZAVI_SOUND_FORMAT(mFormat);
    }
    if (channels)
    {
        *channels = mChannels;
    }
    if (bits)
    {
        *bits = int32_t(soundSampleBytes(mFormat) * 8);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::setMode(ZAVI_MODE requested)
{
    // A stream's loop bits are read by the stream thread under the stream-voice lock.
    SystemCritScope voices(mSystem, Lock::StreamVoices, isStream());
    const uint32_t before = mMode;
    mMode = mergeMode(mMode, requested);
    if (isStream() && (before & kModeLoopBits) != (mMode & kModeLoopBits))
    {
        if (modeLoops(requested))
        {
            // A stream that is to loop again keeps refilling.
            mFlags.fetch_and(~uint32_t(kSoundEndOfData | kSoundThreadFinished));
            if (mSubSoundParent)
            {
                mSubSoundParent->mFlags.fetch_and(~uint32_t(kSoundEndOfData | kSoundThreadFinished));
            }
        }
        static_cast<Stream *>(this)->setVoiceLoopMode();
    }
    if (!isStream())
    {
        mMode = (mMode & ~uint32_t(ZAVI_EXCLUSIVEPLAY)) | (requested & ZAVI_EXCLUSIVEPLAY);
    }
    if (requested & (ZAVI_2D | ZAVI_3D))
    {
        mMode = (mMode & ~uint32_t(ZAVI_2D | ZAVI_3D)) | ((requested & ZAVI_2D) ? ZAVI_2D : ZAVI_3D);
    }
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getMode(ZAVI_MODE *mode)
{
    if (!mode)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *mode = mMode;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::setLoopCount(int32_t count)
{
    if (count < -1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mLoopCount = count;
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getLoopCount(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mLoopCount;
    return ZAVI_OK;
}

// ---- Unit conversions ----

uint32_t SoundI::frameBytes() const { return soundSampleBytes(mFormat) * uint32_t(std::max(mChannels, 0)); }

bool SoundI::toPCM(uint32_t value, ZAVI_TIMEUNIT unit, uint32_t *pcm) const
{
    switch (unit)
    {
    case ZAVI_TIMEUNIT_PCM: *pcm = value; return true;
    case ZAVI_TIMEUNIT_PCMBYTES:
    {
        const uint32_t bytes = soundSampleBytes(mFormat);
        if (bytes == 0)
        {
            *pcm = value; // formats without a sample size count in PCM already
        }
        else
        {
            *pcm = mChannels > 0 ? value / bytes / uint32_t(mChannels) : 0;
        }
        return true;
    }
    case ZAVI_TIMEUNIT_MS:
    {
        const float frames = float(value) * 0.001f * mDefaultFrequency;
        *pcm = frames >= 4294967040.0f ? 0xFFFFFFFFu : frames > 0.0f ? uint32_t(frames) : 0;
        return true;
    }
    default: return false;
    }
}

bool SoundI::fromPCM(uint32_t pcm, ZAVI_TIMEUNIT unit, uint32_t *value) const
{
    switch (unit)
    {
    case ZAVI_TIMEUNIT_PCM: *value = pcm; return true;
    case ZAVI_TIMEUNIT_PCMBYTES: *value = saturate32(uint64_t(pcm) * frameBytes()); return true;
    case ZAVI_TIMEUNIT_MS:
    {
        const float ms = mDefaultFrequency > 0.0f ? float(pcm) * 1000.0f / mDefaultFrequency : 0.0f;
        *value = ms >= 4294967040.0f ? 0xFFFFFFFFu : ms > 0.0f ? uint32_t(ms) : 0;
        return true;
    }
    default: return false;
    }
}

// ---- Loop points ----

ZAVI_RESULT SoundI::setLoopPoints(uint32_t start, ZAVI_TIMEUNIT startUnit, uint32_t end, ZAVI_TIMEUNIT endUnit)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!toPCM(start, startUnit, &first) || !toPCM(end, endUnit, &last))
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint32_t lastFrame = mLength == 0 ? 0 : mLength - 1;
    if (first >= mLength)
    {
        first = 0;
    }
    if (last >= mLength || last == 0)
    {
        last = lastFrame;
    }
    if (first >= last)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A stream's loop region is read, and trimmed to its length, by the stream thread under the
    // stream-voice lock.
    SystemCritScope voices(mSystem, Lock::StreamVoices, isStream());
    mLoopStart = first;
    mLoopLength = last - first + 1;
    if (isStream() && modeLoops(mMode) && (mLoopStart != 0 || mLoopLength != mLength))
    {
        mFlags.fetch_or(kSoundNeedsFlush);
    }
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getLoopPoints(uint32_t *start, ZAVI_TIMEUNIT startUnit, uint32_t *end, ZAVI_TIMEUNIT endUnit)
{
    uint32_t unused = 0;
    if (!fromPCM(0, startUnit, &unused) || !fromPCM(0, endUnit, &unused))
    {
        return ZAVI_ERR_FORMAT;
    }
    if (start)
    {
        fromPCM(mLoopStart, startUnit, start);
    }
    if (end)
    {
        const uint32_t last = mLoopLength == 0 ? mLoopStart : uint32_t(uint64_t(mLoopStart) + mLoopLength - 1);
        fromPCM(last, endUnit, end);
    }
    return ZAVI_OK;
}

// ---- Open state ----

ZAVI_RESULT SoundI::getOpenState(ZAVI_OPENSTATE *stateOut, uint32_t *percentBuffered, bool *starving, bool *diskBusy)
{
    uint32_t state = mOpenState.load();
    ZAVI_RESULT fileError = ZAVI_OK;
    File *file = !isOpeningState(state) && mCodec ? mCodec->mFile : nullptr;
    const uint32_t tick = mSystem ? mSystem->mDSPTick.load() : 0;
    // A sound is reported as playing for one mix tick after its last channel stopped, so that a
    // host polling between blocks does not see it idle while its last samples are still mixed.
    auto heard = [tick](const SoundI *sound) {
        return sound->mNumChannelsPlaying.load() > 0 || tick - sound->mLastPlayStamp <= 1;
    };
    if (mFlags.load() & kSoundPlayed)
    {
        if (isStream() && state == ZAVI_OPENSTATE_READY && file)
        {
            const ZAVI_RESULT error = file->lastFillResult();
            const uint32_t flags = mFlags.load();
            const SoundI *played =
                mSubSoundShared ? mSubSoundShared
                : mSubSound && mCurrentSubSound >= 0 && mCurrentSubSound < mNumSubSounds && mSubSound[mCurrentSubSound]
                    ? mSubSound[mCurrentSubSound]
                    : this;
            if (error != ZAVI_OK && error != ZAVI_ERR_FILE_EOF)
            {
                state = ZAVI_OPENSTATE_ERROR;
                fileError = error;
                if (mAsyncData)
                {
                    mAsyncData->result = error;
                }
            }
            else
            {
                // While the stream thread or the disk still works, the stream plays whatever
                // seek is pending.
                const bool busy = !(flags & kSoundThreadFinished) || diskIsBusy();
                if (!busy && static_cast<Stream *>(this)->seekInFlight())
                {
                    state = ZAVI_OPENSTATE_SEEKING;
                }
                else if (busy || heard(played))
                {
                    state = ZAVI_OPENSTATE_PLAYING;
                }
            }
        }
        else if (!isStream() && heard(this))
        {
            state = ZAVI_OPENSTATE_PLAYING;
        }
    }
    if (stateOut)
    {
        *stateOut = ZAVI_OPENSTATE(state);
    }
    if (percentBuffered)
    {
        *percentBuffered = (state == ZAVI_OPENSTATE_BUFFERING || state == ZAVI_OPENSTATE_READY) && file
                               ? uint32_t(std::max(file->fillPercent(), 0))
                               : 0;
    }
    if (starving)
    {
        *starving = file && (file->flags() & kFileStarving);
    }
    if (diskBusy)
    {
        *diskBusy = file && diskIsBusy();
    }
    if (mAsyncData)
    {
        return mAsyncData->result;
    }
    return fileError;
}

// ---- User data ----

ZAVI_RESULT SoundI::setUserData(void *value)
{
    mUserData = value;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getUserData(void **value)
{
    if (!value)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *value = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::setUserDataInternal(void *value)
{
    mUserDataInternal = value;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getUserDataInternal(void **value)
{
    if (!value)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *value = mUserDataInternal;
    return ZAVI_OK;
}

// ---- Playback record ----

void SoundI::refreshPlayData()
{
    // The mixer reads the length, width and format of a sound that plays while a host changes its
    // loop or mode: a field is written only when it changes, so that those calls leave them alone.
    auto keep = [](auto &field, auto value) {
        if (field != value)
        {
            field = value;
        }
    };
    keep(mPlayData.mode, uint32_t(mMode));
    keep(mPlayData.length, mLength);
    keep(mPlayData.loopStart, mLoopStart);
    keep(mPlayData.loopLength, mLoopLength);
    keep(mPlayData.loopCount, mLoopCount);
    keep(mPlayData.channels, mChannels);
    keep(mPlayData.format, int32_t(mFormat));
    keep(mPlayData.frequency, float(mDefaultFrequency));
    keep(mPlayData.codec, mCodec);
    keep(mPlayData.subsoundIndex, mSubSoundIndex);
}

} // namespace ZAVI
