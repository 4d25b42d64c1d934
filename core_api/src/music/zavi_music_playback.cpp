// The private engine of a song player: its Target Unit, wave-table pool, group and channels, how a
// note starts and stops on them, and the chunked render through a job list of its own.
#include "music/zavi_music_playback.h"

#include "channel/zavi_channeli.h"
#include "codecs/zavi_codec_description.h"
#include "dsp/zavi_dsp_buffer.h"
#include "dsp/zavi_dsp_pcm.h"
#include "dsp/zavi_dsp_resampler.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "dsp/zavi_dspi.h"
#include "sound/zavi_soundi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// The jobs a chunk's list holds before it grows: every voice's chain and the Target Unit.
constexpr uint32_t kJobCapacity = 512;
// A note's unit plays mono or stereo samples.
constexpr int32_t kPoolUnitChannels = 2;
constexpr int32_t kOutputChannels = 2;
} // namespace

// Nothing is undone here when a step fails: what was already built stays in the members, and
// release takes it apart. After such a failure, release must run before init is tried again,
// because a Target Unit that is still set makes the next call fail at once.
ZAVI_RESULT MusicPlayback::init(SystemI *system, const char *targetName, int32_t channels, bool lowpass)
{
    if (!system || channels < 1 || mTargetUnit)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mSystem = system;
    // render moves on by at most this many frames a chunk, so a zero would leave its loop without
    // progress.
    mBlockLength = std::max(system->mDSPBlockSize, 1u);

    ZAVI_CHECK(createSummingUnit(targetName, &mTargetUnit));

    // The group sums into the Target Unit and has no fader of its own.
    mGroup.mSystem = system;
    mGroup.mVolume = 1.0f;
    mGroup.setDSPEnds(mTargetUnit);
    mGroup.mDSPFader = nullptr;

    mPool = PoolPtr<DSPCodecPool>(ZAVI_NEW(DSPCodecPool));
    if (!mPool)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mPool->mSystem = system;
    ZAVI_CHECK(mPool->init(kCodecPoolWaveTable, DSPWaveTable::getPoolDescription(), channels, kPoolUnitChannels));

    void *memory = ZAVI_Memory_Calloc(uint32_t(sizeof(ChannelI)) * uint32_t(channels));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mChannels = static_cast<ChannelI *>(memory);
    for (int32_t i = 0; i < channels; i++)
    {
        new (&mChannels[i]) ChannelI();
        // Counted before the channel's own init, so that release also closes and destroys the one
        // that failed. If channel 2 of 8 fails, the count is 3 and release visits 0 to 2, leaving
        // alone the slots where no object was constructed.
        mNumChannels = i + 1;
        const ZAVI_RESULT result = mChannels[i].init(i, system);
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
        // Pans are worked out for the Target Unit's two channels.
        mChannels[i].mMixLevelSpeakerMode = kChannelSongSpeakerMode;
    }
    if (lowpass)
    {
        // One entry per channel under the same index, which is how lowpass(index) finds a
        // channel's unit. Without this step the array stays empty and lowpass returns null.
        ZAVI_CHECK(mLowpass.allocate(uint64_t(channels)));
        for (DSPI *&unit : mLowpass)
        {
            ZAVI_CHECK(system->createDSPByType(ZAVI_DSP_TYPE_ITLOWPASS, &unit));
            unit->setFlag(DSPI_FLAG_MIXER_SIDE);
        }
    }
    return mJobs.init(system, kJobCapacity, kJobCapacity);
}

ZAVI_RESULT MusicPlayback::createSummingUnit(const char *name, DSPI **unit) const
{
    // A unit without callbacks: it sums its inputs.
    ZAVI_DSP_DESCRIPTION summing = {};
    summing.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    summing.numinputbuffers = 1;
    summing.numoutputbuffers = 1;
    DSPDescriptionEx description;
    description.mName = name;
    description.mObjectSize = sizeof(DSPI);
    ZAVI_CHECK(mSystem->createDSPInternal(&description, &summing, unit, true));
    (*unit)->setFlag(DSPI_FLAG_MIXER_SIDE);
    ZAVI_CHECK((*unit)->setChannelFormat(0, kOutputChannels, ZAVI_SPEAKERMODE_STEREO));
    return (*unit)->setActiveInternal(true, false);
}

ZAVI_RESULT MusicPlayback::release()
{
    ZAVI_RESULT result = ZAVI_OK;
    // Keeps the first error for the return value while every later step still runs, so one failing
    // channel does not leave the rest unreleased.
    auto keep = [&result](ZAVI_RESULT step) { result = result == ZAVI_OK ? step : result; };
    for (int32_t i = 0; i < mNumChannels; i++)
    {
        // The lowpass unit has to leave the channel's chain while both still exist, so channels go
        // before the units, the pool and the Target Unit they use.
        keep(stop(i));
        keep(mChannels[i].close());
        // The channels were built by placement new in raw memory, so freeing the block would not
        // run their destructors.
        mChannels[i].~ChannelI();
    }
    if (mChannels)
    {
        ZAVI_Memory_Free(mChannels);
    }
    mChannels = nullptr;
    mNumChannels = 0;
    for (DSPI *&unit : mLowpass)
    {
        if (unit)
        {
            keep(unit->release());
            unit = nullptr;
        }
    }
    mLowpass.reset();
    if (mPool)
    {
        keep(mPool->close());
        mPool.reset();
    }
    if (mTargetUnit)
    {
        keep(mTargetUnit->release());
        mTargetUnit = nullptr;
    }
    // The group is a member and outlives the unit, so its ends must not go on pointing at it.
    mGroup.setDSPEnds(nullptr);
    mJobs.close();
    return result;
}

ZAVI_RESULT MusicPlayback::createSampleSound(const float *frames, uint32_t length, uint32_t channels, float rate,
                                             ZAVI_MODE loopMode, uint32_t loopStart, uint32_t loopLength,
                                             SoundI **sound)
{
    *sound = nullptr;
    // The product is formed in 64 bits because info.length holds only 32. Stereo floats take 8
    // bytes a frame, so 536870911 frames pass and 536870912 are refused.
    if (!frames || length == 0 || channels < 1 || channels > uint32_t(kPoolUnitChannels) ||
        uint64_t(length) * channels * sizeof(float) > 0xFFFFFFFFull)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = uint32_t(length * channels * sizeof(float));
    info.numchannels = int(channels);
    // The fraction is dropped, so 8363.7 becomes 8363, and a rate below 1 becomes 1.
    info.defaultfrequency = std::max(1, int(rate));
    info.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    // The sample takes a copy: its buffer has the guard frames that interpolation reads past a
    // loop's end.
    const ZAVI_MODE mode = ZAVI_OPENMEMORY | ZAVI_OPENRAW | ZAVI_CREATESAMPLE | ZAVI_2D | loopMode;
    SoundI *made = nullptr;
    ZAVI_CHECK(mSystem->createSound(reinterpret_cast<const char *>(frames), mode, &info, &made));
    if (loopMode != ZAVI_LOOP_OFF)
    {
        // Loops that run outside the sample are cut to fit. With length 100, start 90 and loop
        // length 50, first is 90 and 10 frames remain, giving the inclusive end 99. A start of 200
        // becomes 99 and leaves a single frame.
        const uint32_t first = std::min(loopStart, length - 1);
        const uint32_t frames = std::clamp(loopLength, 1u, length - first);
        if (frames > 1)
        {
            const ZAVI_RESULT result =
                made->setLoopPoints(first, ZAVI_TIMEUNIT_PCM, first + frames - 1, ZAVI_TIMEUNIT_PCM);
            if (result != ZAVI_OK)
            {
                // The caller's pointer is still null at this point, so nobody else could release
                // the sound.
                made->release();
                return ZAVI_TRACE(result);
            }
        }
        else
        {
            // A loop of a single frame holds its value; there is nothing to stitch.
            made->mLoopStart = first;
            made->mLoopLength = 1;
            made->refreshPlayData();
        }
    }
    adoptSound(made);
    *sound = made;
    return ZAVI_OK;
}

void MusicPlayback::adoptSound(SoundI *sound)
{
    // The codec is given a plain pointer to a pool that this object owns. release does not reset
    // it, so an adopted sound must not start notes after that.
    if (sound && sound->mCodec)
    {
        sound->mCodec->mPlayPool = mPool.get();
    }
}

// The index is not checked here or in the other channel methods; it must lie in 0 to channels() -
// 1.
ZAVI_RESULT MusicPlayback::play(int32_t index, SoundI *sound, uint32_t startOffset, bool filter, ChannelGroupI *group)
{
    ChannelI &channel = mChannels[uint32_t(index)];
    channel.mDSPHead->setFlag(DSPI_FLAG_MIXER_SIDE);
    ZAVI_CHECK(stop(index));
    // The channel plays through its own voice, which never feeds the system's reverbs.
    channel.mRealChannel = &channel.mSoftware;
    channel.mSoftware.mFlags |= kVoiceSong;
    channel.mMixLevelSpeakerMode = kChannelSongSpeakerMode;
    // Started paused, so that the seek and the lowpass insertion below are finished before the
    // note can be heard.
    ZAVI_RESULT result = channel.play(sound, group ? group : &mGroup, true, false);
    if (result == ZAVI_OK && startOffset)
    {
        result = channel.setPosition(startOffset, ZAVI_TIMEUNIT_PCM);
    }
    // When init built no lowpass units, a request for the filter is passed over and the note plays
    // without it.
    if (result == ZAVI_OK && filter && lowpass(index))
    {
        result = channel.addDSP(ZAVI_CHANNELCONTROL_DSP_TAIL, lowpass(index));
    }
    if (result != ZAVI_OK)
    {
        // The result of this stop is dropped so that the caller sees the error that caused it.
        stop(index);
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicPlayback::unpause(int32_t index)
{
    ChannelI &channel = mChannels[uint32_t(index)];
    return channel.mRealChannel ? channel.setPaused(false) : ZAVI_OK;
}

ZAVI_RESULT MusicPlayback::stop(int32_t index)
{
    ChannelI &channel = mChannels[uint32_t(index)];
    // The unit is in the chain only if play put it there, which its owner shows. This comes before
    // the mRealChannel test, so a unit is also taken out of a channel that no longer has a voice.
    if (DSPI *unit = lowpass(index); unit && unit->mOwnerControl == &channel)
    {
        ZAVI_CHECK(channel.removeDSP(unit));
    }
    if (!channel.mRealChannel)
    {
        return ZAVI_OK;
    }
    return channel.returnToFreeList(0);
}

bool MusicPlayback::playing(int32_t index) const
{
    ChannelI &channel = mChannels[uint32_t(index)];
    bool playing = false;
    // An error from isPlaying counts as not playing.
    return channel.mRealChannel && channel.isPlaying(&playing) == ZAVI_OK && playing;
}

ZAVI_RESULT MusicPlayback::render(void *destination, uint32_t frames, ZAVI_SOUND_FORMAT format, DSPI *head)
{
    DSPI *from = head ? head : mTargetUnit;
    uint8_t *out = static_cast<uint8_t *>(destination);
    const uint32_t frameBytes = kOutputChannels * bytesPerSample(format);
    // A request for 1200 frames with a block length of 512 runs as 512, 512 and 176, and moves the
    // clock on by three. No remainder is carried over to the next call.
    while (frames)
    {
        const uint32_t chunk = std::min(frames, mBlockLength);
        ZAVI_RESULT result = ZAVI_OK;
        {
            // Taken anew for each chunk, so the system's mixer, which needs the same lock for its
            // block, can get in between chunks. The buffer handle is declared after it and is
            // therefore let go before the lock.
            SystemCritScope sources(mSystem, Lock::Sources);
            DSPBufferHandle buffer;
            if (from->hasFlag(DSPI_FLAG_ACTIVE))
            {
                result = mJobs.build(from, chunk, mDSPClock);
            }
            if (result == ZAVI_OK)
            {
                result = mJobs.read(chunk, kChannelSongSpeakerMode, kOutputChannels, mDSPClock, &buffer);
            }
            // Build and read must see the same tick, so it moves only after both. It also moves
            // when they fail, so the next chunk gets a new one.
            mDSPClock++;
            if (result == ZAVI_OK && format == ZAVI_SOUND_FORMAT_PCMFLOAT)
            {
                // The mix is the song's float stream as it stands.
                std::memcpy(out, buffer.get(), size_t(chunk) * frameBytes);
            }
            else if (result == ZAVI_OK)
            {
                // The count is in samples, not frames: 512 stereo frames are 1024.
                result = convertPCMFormat(out, buffer.get(), format, ZAVI_SOUND_FORMAT_PCMFLOAT,
                                          chunk * kOutputChannels, 1, 1, false, 1.0f);
            }
        }
        // Chunks finished before the error stay in the destination, and the caller is not told how
        // many there were.
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
        out += size_t(chunk) * frameBytes;
        frames -= chunk;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
