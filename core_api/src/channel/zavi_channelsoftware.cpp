// zavi_channelsoftware.cpp: the software voice: pooled units for samples, a resampler for a
// played unit, the silent emulated unit while virtual, filters, reverb sends and the level that
// reaches the channel's fader.
#include "zavi_channelsoftware.h"

#include "zavi_channeli.h"

#include "../channel/zavi_channelgroupi.h"
#include "../dsp/zavi_dsp_codecpool.h"
#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_resampler.h"
#include "../dsp/zavi_dsp_source.h"
#include "../dsp/zavi_dspi_commands.h"
#include "../foundation/zavi_debug.h"
#include "../sound/zavi_soundgroupi.h"
#include "../codecs/zavi_codec_description.h"
#include "../sound/zavi_soundi.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// Length of the level ramp that levelRamp hands out; it gives 0 instead where a level should not
// glide.
constexpr uint32_t kLevelRampSamples = 64;
// The open end of the low-pass: setVolume scales its cutoff down from here, while the high-pass
// starts from kFilterBottomFrequency.
constexpr float kFilterTopFrequency = 22050.0f;
constexpr float kFilterBottomFrequency = 10.0f;
constexpr int kFilterCutoffParameter = 0;
// A unit's answer to the channel-count query that still gives a count.
bool acceptableQueryResult(ZAVI_RESULT result)
{
    return result == ZAVI_OK || result == ZAVI_ERR_DSP_DONTPROCESS || result == ZAVI_ERR_DSP_SILENCE;
}
} // namespace

// A null sound, a sound not kept compressed, or a compressed one without a codec counts as a wave
// table. The kind picks the pool in takePooledUnit and tells allocSound whether the sound may run
// backwards.
int32_t ChannelSoftware::poolKind(const SoundI *sound)
{
    if (sound && (sound->mMode & ZAVI_CREATECOMPRESSEDSAMPLE))
    {
        return sound->mCodec ? int32_t(sound->mCodec->mDescription.poolKind) : kCodecPoolWaveTable;
    }
    return kCodecPoolWaveTable;
}

// The distance filter needs both units, one closing from each end, so its flag creates the
// low-pass too. Without either flag both pointers stay null, and the rest of the class tests them
// before use.
ZAVI_RESULT ChannelSoftware::init(int32_t index, SystemI *system)
{
    ZAVI_CHECK(ChannelReal::init(index, system));
    if (system->mFlags & (ZAVI_INIT_CHANNEL_LOWPASS | ZAVI_INIT_CHANNEL_DISTANCEFILTER))
    {
        ZAVI_CHECK(system->createDSPByType(ZAVI_DSP_TYPE_LOWPASS_SIMPLE, &mLowPass));
    }
    if (system->mFlags & ZAVI_INIT_CHANNEL_DISTANCEFILTER)
    {
        ZAVI_CHECK(system->createDSPByType(ZAVI_DSP_TYPE_HIGHPASS_SIMPLE, &mHighPass));
    }
    // Samples may play backwards.
    mMinFrequency = -mMaxFrequency;
    return ZAVI_OK;
}

// Releases the units this voice created itself. The cast lets one loop null the members through
// their addresses, so a second close finds nothing left to release. The pooled or emulated unit in
// mPlaying is only forgotten, as the voice does not own it.
ZAVI_RESULT ChannelSoftware::close()
{
    ZAVI_CHECK(ChannelReal::close());
    for (DSPI **unit : {reinterpret_cast<DSPI **>(&mResampler), &mLowPass, &mHighPass})
    {
        if (*unit)
        {
            (*unit)->clearFlag(DSPI_FLAG_IN_CHAIN | DSPI_FLAG_RESERVED);
            ZAVI_CHECK((*unit)->release());
            *unit = nullptr;
        }
    }
    mMaxFrequency = kVoiceMaxFrequency;
    mMinFrequency = kVoiceMinFrequency;
    mPlaying = nullptr;
    return ZAVI_OK;
}

// Finding no pool or no free unit is not an error: the result is ZAVI_OK with *unit null, so
// callers must test the pointer. allocSound then starts virtual and setVirtual leaves the voice
// virtual. mSound must be set.
ZAVI_RESULT ChannelSoftware::takePooledUnit(DSPSource **unit)
{
    *unit = nullptr;
    // A song's samples play from the song's own pool.
    DSPCodecPool *pool = mSound->mCodec ? mSound->mCodec->mPlayPool : nullptr;
    if (!pool && (mSystem->getDSPCodecPool(poolKind(mSound), &pool) != ZAVI_OK || !pool))
    {
        return ZAVI_OK;
    }
    DSPSource *taken = nullptr;
    if (pool->alloc(mSound->mChannels, &taken) == ZAVI_OK)
    {
        *unit = taken;
    }
    return ZAVI_OK;
}

// Only units lent by a pool go back. The emulated unit belongs to the channel and the resampler
// stays with the voice until close, so both are left alone, as is null.
ZAVI_RESULT ChannelSoftware::returnUnit(DSPSource *unit)
{
    if (unit && unit != &mOwner->mEmulated && unit != static_cast<DSPSource *>(mResampler))
    {
        unit->mOwnerControl = nullptr;
        ZAVI_CHECK(unit->clearOwnerSlot());
    }
    return ZAVI_OK;
}

// Brings the playing unit's state up to the blocks already mixed, before it is read or changed.
// This is for callers that do not hold Lock::Sources; those that do call bringUpToDate themselves
// with true as its second argument.
ZAVI_RESULT ChannelSoftware::settlePlaying(bool wake)
{
    return mPlaying ? mPlaying->bringUpToDate(wake, false) : ZAVI_OK;
}

// Links the playing unit, the high-pass, the low-pass and the channel's tail in that order,
// skipping filters that were not created: with a low-pass alone the path is unit, low-pass, tail.
// mPlaying must be set first, since it is the start of the chain.
ZAVI_RESULT ChannelSoftware::connectChain()
{
    DSPI *chain[3] = {mPlaying, mHighPass, mLowPass};
    DSPI *below = nullptr;
    for (DSPI *unit : chain)
    {
        if (!unit)
        {
            continue;
        }
        unit->mOwnerControl = mOwner;
        if (below)
        {
            ZAVI_CHECK(unit->addInput(below, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
        }
        below = unit;
    }
    return mOwner->mDSPTail->addInput(below, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr);
}

// Does nothing when the instance has no reverb unit, when the send already exists or when no send
// source is set, so it can be called again without making a second link.
ZAVI_RESULT ChannelSoftware::addReverbSend(int32_t instance)
{
    DSPI *reverb = mSystem->reverbUnit(instance);
    if (!reverb || mOwner->mReverbConnection[instance] || !mSendSource)
    {
        return ZAVI_OK;
    }
    DSPConnectionI *connection = nullptr;
    ZAVI_CHECK(reverb->addInput(mSendSource, &connection, ZAVI_DSPCONNECTION_TYPE_SEND, nullptr));
    mOwner->mReverbConnection[instance] = connection;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::addReverbSends()
{
    // Set before the loop, because addReverbSend makes no link while the source is null.
    mSendSource = mOwner->mDSPTail;
    for (int32_t i = 0; i < kReverbInstances; i++)
    {
        ZAVI_CHECK(addReverbSend(i));
    }
    return ZAVI_OK;
}

// Readies the voice for mSound: unlinks what the last sound left, takes a pooled unit or falls
// back to the silent one, loads it and builds the chain. Everything is left inactive; start or
// setPaused(false) switches it on.
ZAVI_RESULT ChannelSoftware::allocSound()
{
    const int32_t kind = poolKind(mSound);
    // Read before the base call and put back after it, so that isSong() holds for the rest of the
    // method whatever that call does to the flags.
    const uint32_t song = mFlags & kVoiceSong;
    ZAVI_CHECK(settlePlaying(true));
    ZAVI_CHECK(ChannelReal::allocSound());
    mFlags |= song;

    for (DSPI *unit : {static_cast<DSPI *>(mLowPass), mHighPass, static_cast<DSPI *>(mPlaying)})
    {
        if (unit)
        {
            // A song edits its voices' chains on the thread that renders it: a filter left to
            // the mixer's queue would lose there the links that the song makes at once.
            if (song)
            {
                unit->setFlag(DSPI_FLAG_MIXER_SIDE);
            }
            ZAVI_CHECK(unit->disconnectAll(false, true));
        }
    }
    mPlaying = nullptr;
    ZAVI_CHECK(setLoopPoints(mSound->mLoopStart, mSound->mLoopLength));

    DSPSource *unit = nullptr;
    ZAVI_CHECK(takePooledUnit(&unit));
    if (!unit)
    {
        // Every pooled unit is busy: the channel starts virtual, on its silent unit.
        unit = &mOwner->mEmulated;
        mFlags |= kVoiceVirtual;
    }
    // connectChain starts from mPlaying, so it is set before the chain is built.
    mPlaying = unit;
    if (isSong())
    {
        mOwner->mDSPHead->setFlag(DSPI_FLAG_MIXER_SIDE);
        unit->setFlag(DSPI_FLAG_MIXER_SIDE);
    }
    // The unit may still be in the graph from its last note (the silent unit always is): it is
    // switched off first, outside the lock, since that posts to the mixer, then set up under
    // Lock::Sources, which the mixer holds while it reads sources.
    ZAVI_CHECK(unit->setActive(false, true));
    {
        SystemCritScope sources(mSystem, Lock::Sources);
        ZAVI_CHECK(unit->initFromSound(&mSound->mPlayData));
    }
    // Wave-table data can be read backwards, so its lower limit mirrors the upper one. Other kinds
    // only run forwards: a limit of -1000000 left by stop becomes max(-1000000, 100) = 100.
    if (kind == kCodecPoolWaveTable)
    {
        mMinFrequency = -mMaxFrequency;
    }
    else
    {
        mMinFrequency = std::max(mMinFrequency, kVoiceMinFrequency);
    }
    ZAVI_CHECK(connectChain());
    for (DSPI *filter : {mLowPass, mHighPass})
    {
        if (filter)
        {
            ZAVI_CHECK(filter->setActive(false, true));
        }
    }
    if (!isSong())
    {
        ZAVI_CHECK(addReverbSends());
    }
    return ZAVI_OK;
}

// Finds how many channels the played unit puts out. A unit without a process callback, or one that
// answers 0, counts as mono. A failure other than the two accepted answers is returned and makes
// alloc fail.
ZAVI_RESULT ChannelSoftware::playedUnitChannels(DSPI *dsp, int32_t *channelsOut)
{
    int32_t channels = 0;
    if (dsp->mDescription.mDescription && dsp->mDescription.mDescription->process)
    {
        // The unit may be in the graph already: the query reads its links and buffer, which the
        // mixer changes under the DSP lock. A song's own graph is run under the sources lock instead.
        SystemCritScope mixer(mSystem, Lock::DSP, !isSong());
        int outChannels = 0;
        const ZAVI_RESULT result =
            dsp->getOutputChannelFormat(0, 0, ZAVI_SPEAKERMODE_DEFAULT, nullptr, &outChannels, nullptr);
        if (!acceptableQueryResult(result))
        {
            return result;
        }
        channels = outChannels;
    }
    if (channels == 0)
    {
        channels = 1;
    }
    *channelsOut = channels;
    return ZAVI_OK;
}

// The resampler is made for the first played unit and kept until close, so later plays only renew
// its user data and output rate.
ZAVI_RESULT ChannelSoftware::prepareResampler(int32_t channels)
{
    if (!mResampler)
    {
        DSPResamplerCreateParams params;
        params.channels = uint32_t(channels);
        params.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        params.allocate = true;
        // A copy, because the creation data points at the local params: writing that pointer into
        // the shared description would leave it dangling after this call.
        DSPDescriptionEx description = *DSPResampler::getDescriptionEx();
        description.mCreationData = &params;
        DSPI *made = nullptr;
        ZAVI_CHECK(mSystem->createDSPInternal(&description, description.mDescription, &made, true));
        mResampler = static_cast<DSPResampler *>(made);
        mResampler->setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    }
    mResampler->mUserData = this;
    mResampler->mOutputRate = float(mSystem->outputRate());
    return ZAVI_OK;
}

// Unlinks the filters and feeds the resampler straight into the tail, so a played unit does not
// pass through the filters as a sound does.
ZAVI_RESULT ChannelSoftware::linkResampler()
{
    for (DSPI *unit : {static_cast<DSPI *>(mLowPass), mHighPass, static_cast<DSPI *>(mResampler)})
    {
        if (unit)
        {
            ZAVI_CHECK(unit->disconnectAll(false, true));
        }
    }
    mResampler->mOwnerControl = mOwner;
    ZAVI_CHECK(mOwner->mDSPTail->addInput(mResampler, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    if (!isSong())
    {
        ZAVI_CHECK(addReverbSends());
    }
    return ZAVI_OK;
}

// Makes the resampler read from the unit and gives it this voice's loop state and mode, since it
// may still hold those of an earlier play. Clearing its finished mark matters because isPlaying
// takes its answer from there.
ZAVI_RESULT ChannelSoftware::resampleFrom(DSPI *dsp)
{
    ZAVI_CHECK(mResampler->setSubgraph(&dsp->mJob));
    ZAVI_CHECK(mResampler->init(dsp));
    mResampler->mLoopCount = mLoopCount;
    mResampler->mLoopStart.store(mLoopStart, std::memory_order_relaxed);
    mResampler->mLoopLength.store(mLoopLength, std::memory_order_relaxed);
    mResampler->mMode = mMode;
    mResampler->mLength = kSourceNoLength;
    ZAVI_CHECK(mResampler->setFinished(false, false, false));
    ZAVI_CHECK(mResampler->setActive(false, true));
    return ZAVI_OK;
}

// Plays a unit through the resampler, which gives it the frequency, position and loop controls
// that a pooled source has. The unit and the resampler are left inactive until start or
// setPaused(false).
ZAVI_RESULT ChannelSoftware::alloc(DSPI *dsp)
{
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ChannelGroupI *master = mSystem->mMasterChannelGroup;
    if (master && dsp == master->mDSPHead)
    {
        // Cleared so that stop, which deactivates and unlinks mDSP, cannot take the master group's
        // head out of the graph.
        mDSP = nullptr;
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "ChannelSoftware", "alloc",
                 "Error.  the DSP passed to System::playDSP is already part of the DSP tree.  Connecting would "
                 "result in a circular dependency.\n");
        return ZAVI_ERR_DSP_CONNECTION;
    }
    ZAVI_CHECK(settlePlaying(true));
    ZAVI_CHECK(ChannelReal::allocSound());
    mPlaying = nullptr;

    int32_t channels = 0;
    ZAVI_CHECK(playedUnitChannels(dsp, &channels));
    ZAVI_CHECK(dsp->setChannelFormat(0, channels, ZAVI_SPEAKERMODE_DEFAULT));
    ZAVI_CHECK(prepareResampler(channels));
    // A played unit can be slowed to a standstill but not run backwards.
    mMinFrequency = 0.0f;
    ZAVI_CHECK(linkResampler());
    ZAVI_CHECK(resampleFrom(dsp));
    ZAVI_CHECK(dsp->setActive(false, true));
    // Set only once every step has succeeded: after a failure mPlaying is still null, so isPlaying
    // answers false and getPosition gives ZAVI_ERR_BAD_HANDLE.
    mPlaying = mResampler;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::start()
{
    ZAVI_CHECK(settlePlaying(true));
    // A voice that starts paused keeps its units inactive; setPaused(false) activates them later.
    if (!hasFlag(kVoicePaused))
    {
        for (DSPI *unit : {mLowPass, mHighPass, static_cast<DSPI *>(mPlaying), mDSP})
        {
            if (unit)
            {
                ZAVI_CHECK(unit->setActive(true, true));
            }
        }
    }
    return ChannelReal::start();
}

// Takes the voice apart: first the reverb sends, then the playing unit, then the played DSP, and
// the base state last. Both mSendSource and mPlaying end up null, which the other methods read as
// nothing to act on.
ZAVI_RESULT ChannelSoftware::stop()
{
    ZAVI_CHECK(settlePlaying(true));
    if (!isSong() && mSendSource)
    {
        for (int32_t i = 0; i < kReverbInstances; i++)
        {
            DSPConnectionI *&connection = mOwner->mReverbConnection[i];
            DSPI *reverb = mSystem->reverbUnit(i);
            if (connection && reverb)
            {
                // A send that taking the chain apart already unlinked is not found again: it is
                // gone, which is what stopping wants.
                const ZAVI_RESULT result = reverb->disconnectFrom(mSendSource, connection, ZAVI_DSPCONNECTION_TYPE_MAX);
                if (result != ZAVI_OK && result != ZAVI_ERR_DSP_NOT_FOUND)
                {
                    return ZAVI_TRACE(result);
                }
            }
            connection = nullptr;
        }
        // With no send source, setVolume no longer walks the sends.
        mSendSource = nullptr;
    }
    // The resampler is unlinked but kept for the next played unit, so it is not handed back like a
    // pooled one.
    if (mPlaying && mPlaying == mResampler)
    {
        ZAVI_CHECK(mResampler->setActive(false, true));
        ZAVI_CHECK(mResampler->disconnectAll(true, true));
        mPlaying = nullptr;
    }
    else if (mPlaying)
    {
        // A pool may lend out a unit that reads as finished, so this mark is what frees it. It
        // also frees the emulated unit, which setVirtual requires to be finished before it swaps
        // to it.
        ZAVI_CHECK(mPlaying->setFinished(true, false, false));
        ZAVI_CHECK(mPlaying->setActive(false, true));
        ZAVI_CHECK(mPlaying->disconnectAll(false, true));
        ZAVI_CHECK(returnUnit(mPlaying));
        mPlaying = nullptr;
        mMaxFrequency = kVoiceMaxFrequency;
        mMinFrequency = -kVoiceMaxFrequency;
    }
    if (mDSP)
    {
        ZAVI_CHECK(mDSP->setActive(false, true));
        ZAVI_CHECK(mDSP->disconnectAll(false, true));
    }
    return ChannelReal::stop();
}

ZAVI_RESULT ChannelSoftware::setPaused(bool paused)
{
    // A position was set while the channel started paused, so the fader's user mix is applied
    // before the units become active again.
    if (!paused && hasFlag(kVoicePositionWhilePaused))
    {
        mFlags &= ~kVoicePositionWhilePaused;
        ZAVI_CHECK(mOwner->mDSPFader->applyUserMix());
    }
    ZAVI_CHECK(settlePlaying(true));
    // While the group is paused the units keep their state, since activating them would let this
    // channel sound inside a paused group. The request still reaches the base.
    if (!mOwner->groupPaused())
    {
        for (DSPI *unit : {static_cast<DSPI *>(mPlaying), mDSP, mLowPass, mHighPass})
        {
            if (unit)
            {
                ZAVI_CHECK(unit->setActive(!paused, true));
            }
        }
    }
    return ChannelReal::setPaused(paused);
}

// Reports paused if any of three signs holds: the channel's head is inactive, the playing unit is
// inactive, or the voice carries the paused flag.
ZAVI_RESULT ChannelSoftware::getPaused(bool *paused)
{
    if (!paused)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    bool active = true;
    ZAVI_CHECK(mOwner->mDSPHead->getActive(&active));
    bool playingActive = true;
    if (mPlaying)
    {
        ZAVI_CHECK(mPlaying->getActive(&playingActive));
    }
    *paused = !active || !playingActive || hasFlag(kVoicePaused);
    return ZAVI_OK;
}

// Also updates state: when the unit turns out to have finished, kVoicePlaying is cleared. Without
// a playing unit the answer is false, not an error.
ZAVI_RESULT ChannelSoftware::isPlaying(bool *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *playing = false;
    if (!mPlaying)
    {
        return ZAVI_OK;
    }
    if (!mSound && !mDSP)
    {
        assertFailed("mSound || mDSP", __FILE__, __LINE__, "isPlaying");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // A resting unit may have reached its end in blocks it has not yet accounted for, so it is
    // settled before being asked.
    ZAVI_CHECK(settlePlaying(false));
    bool finished = false;
    ZAVI_CHECK(mPlaying->isFinished(&finished));
    *playing = !finished;
    if (finished)
    {
        mFlags &= ~kVoicePlaying;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::setFrequency(float hz)
{
    const float level = mOwner->m3DLevel;
    // Blends the Doppler pitch in by the 3D level. With 44100 Hz and a pitch of 1.5, level 1 gives
    // 66150, level 0.5 gives 44100 * 1.25 = 55125 and level 0 leaves 44100.
    float f = hz * (level * mOwner->m3DDopplerPitch + 1.0f - level);
    if (f > mMaxFrequency)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "ChannelSoftware", "setFrequency",
                 "Warning!!! Extreme frequency being set (%.02f hz).  Possibly because of bad velocity in "
                 "set3DAttributes call.\n",
                 double(f));
        f = mMaxFrequency;
    }
    else
    {
        f = std::max(f, mMinFrequency);
    }
    if (mPlaying)
    {
        // Posted, not set under Lock::Sources: the update would wait for every block being mixed.
        // A resting unit takes it from where the blocks mixed so far have brought it.
        ZAVI_CHECK(settlePlaying(false));
        mPlaying->postFrequency(f);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::setPosition(uint64_t position)
{
    ZAVI_CHECK(ChannelReal::setPosition(position));
    if (mSound)
    {
        // The last sample allowed depends on looping. For a sound of 1000 samples with a loop at
        // 200 of length 300, a looping voice accepts up to 499 and refuses 500, while one that
        // plays once accepts up to 999. The sum is made in 64 bits so that start plus length
        // cannot wrap.
        const bool once = (mMode & ZAVI_LOOP_OFF) || !modeLoops(mMode) || mLoopCount == 0;
        const uint64_t last = once ? uint64_t(mSound->mLength) - 1 : uint64_t(mLoopStart) + mLoopLength - 1;
        if (voiceSamples(position) > last)
        {
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
    }
    // Remembered for setPaused, which applies the fader's user mix when the channel is first let
    // go.
    if (mOwner->hasFlag(kControlStartedPaused) && position != 0)
    {
        mFlags |= kVoicePositionWhilePaused;
    }
    // The seek goes to the played DSP if there is one, otherwise to the playing unit, and to the
    // channel's head only when the voice has neither.
    if (mDSP)
    {
        return mDSP->setPosition(position, true, true);
    }
    if (mPlaying)
    {
        ZAVI_CHECK(settlePlaying(true));
        return mPlaying->setPosition(position, mPlaying == mResampler, true);
    }
    return mOwner->mDSPHead->setPosition(position, true, true);
}

ZAVI_RESULT ChannelSoftware::getPosition(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mPlaying)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The mixer moves source positions under Lock::Sources.
    SystemCritScope sources(mSystem, Lock::Sources);
    ZAVI_CHECK(mPlaying->bringUpToDate(false, true));
    return mPlaying->getPosition(position);
}

// Replaces only the fraction and keeps the whole samples: at sample 100, a value of 0x80000000
// gives 100.5. The result goes through setPosition, so the same range check applies.
ZAVI_RESULT ChannelSoftware::setPositionByUnit(uint32_t position, ZAVI_TIMEUNIT unit, bool)
{
    if (unit != kTimeUnitFraction)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    uint64_t current = mPosition;
    if (mPlaying)
    {
        ZAVI_CHECK(settlePlaying(false));
        ZAVI_CHECK(mPlaying->getPosition(&current));
    }
    return setPosition((current & ~kSourceFractionMask) | position);
}

ZAVI_RESULT ChannelSoftware::getPositionByUnit(uint32_t *position, ZAVI_TIMEUNIT unit)
{
    if (unit != kTimeUnitFraction)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The unit's own position is preferred, as it moves while playing; mPosition only serves when
    // nothing plays.
    uint64_t current = mPosition;
    if (mPlaying)
    {
        ZAVI_CHECK(settlePlaying(false));
        ZAVI_CHECK(mPlaying->getPosition(&current));
    }
    *position = uint32_t(current & kSourceFractionMask);
    return ZAVI_OK;
}

// Loop points are stored in the unit directly, unlike the loop count, which is posted for the
// mixer to take up.
ZAVI_RESULT ChannelSoftware::setLoopPoints(uint32_t start, uint32_t length)
{
    ZAVI_CHECK(ChannelReal::setLoopPoints(start, length));
    if (mPlaying)
    {
        ZAVI_CHECK(settlePlaying(false));
        mPlaying->mLoopStart.store(start, std::memory_order_relaxed);
        mPlaying->mLoopLength.store(length, std::memory_order_relaxed);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::setLoopCount(int32_t count)
{
    ZAVI_CHECK(ChannelReal::setLoopCount(count));
    if (mPlaying)
    {
        ZAVI_CHECK(settlePlaying(false));
        mPlaying->postLoopCount(count);
    }
    return ZAVI_OK;
}

// A count set through setLoopCount may not have been taken up yet, so a pending one is reported
// ahead of the unit's current count. The caller thus reads back what it just set.
ZAVI_RESULT ChannelSoftware::getLoopCount(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mPlaying)
    {
        return ChannelReal::getLoopCount(count);
    }
    ZAVI_CHECK(settlePlaying(false));
    const int32_t pending = mPlaying->mPendingLoopCount.load(std::memory_order_relaxed);
    // The signed difference keeps working when the counters wrap: request 1 against applied
    // 0xFFFFFFFF gives 2, so a change is pending. Equal counters give 0, meaning nothing waits.
    const bool changePending =
        int32_t(mPlaying->mLoopRequestSequence.load(std::memory_order_acquire) - mPlaying->mLoopAppliedSequence) > 0;
    *count = changePending && pending >= -1 ? pending : mPlaying->mLoopCount;
    return ZAVI_OK;
}

// Picks how a new level is reached, for the fader and the sends alike, so that both move together.
void ChannelSoftware::levelRamp(uint32_t *ramp, bool *immediate) const
{
    *immediate = false;
    *ramp = kLevelRampSamples;
    if (mOwner->groupPaused() || mOwner->hasFlag(kControlRampOff | kControlStartedPaused | kControlFirst3DPass))
    {
        *ramp = 0;
    }
    // Tested last so that it overrides a zero ramp: a voice returning from virtual gets the full
    // ramp and the immediate mark even if its group is paused.
    if (mOwner->hasFlag(kControlUnvirtualized))
    {
        *ramp = kLevelRampSamples;
        *immediate = true;
    }
}

// Sets one send's level, which is zero while the voice fades out or is muted. The send runs from
// the tail straight into the reverb unit, so the group's gain and reverb occlusion are multiplied
// in here; setVolume's fader level has no such factors. With user and geometry occlusion both at
// 0.5 and the rest at 1, the level is 0.25.
ZAVI_RESULT ChannelSoftware::applySendLevel(int32_t instance, float volume, uint32_t ramp, bool immediate)
{
    DSPConnectionI *connection = mOwner->mReverbConnection[instance];
    if (!connection)
    {
        return ZAVI_OK;
    }
    float level = 0.0f;
    if (!hasFlag(kVoiceFadingOut) && !mOwner->hasFlag(kControlMuted))
    {
        const float l = mOwner->m3DLevel;
        level = (1.0f - mOwner->mUserOcclusionReverb) * (1.0f - mOwner->mOcclusionReverb) *
                mOwner->groupReverbOcclusion() * mOwner->mReverbWet[instance] * mOwner->mFadeVolume *
                weighted(l, mOwner->m3DDistanceGain) * mOwner->groupGain() * volume;
        if (SoundGroupI *group = mSound ? mSound->mSoundGroup : nullptr)
        {
            level *= group->mVolume;
        }
    }
    return connection->setMix(ramp, !isSong(), immediate, level);
}

namespace
{
// How far the distance filter closes, 0 to 1: the host's level, or the place of the distance
// between the minimum and maximum distance (*beyondMax past the maximum).
float distanceFilterAmount(const ChannelI &owner, bool *beyondMax)
{
    if (owner.hasFlag(kControlCustomDistanceFilter))
    {
        return owner.m3DDistanceFilterLevel;
    }
    const float d = owner.m3DDistance;
    const float minimum = owner.m3DMinDistance;
    const float maximum = owner.m3DMaxDistance;
    if (d > maximum)
    {
        *beyondMax = true;
        return 1.0f;
    }
    // Reached only with d no greater than the maximum, so d above the minimum also means the two
    // differ and the division is sound. With a range of 10 to 110, a distance of 60 gives 0.5.
    return d > minimum ? (d - minimum) / (maximum - minimum) : 0.0f;
}
} // namespace

// Turns a volume into what the units need: a level for the fader, cutoffs for the filters and a
// level for each send. The other factors are read from the owner, so refreshVolume can repeat the
// work after any of them changes.
ZAVI_RESULT ChannelSoftware::setVolume(float volume)
{
    // A virtual voice is silent whatever its level; it posts its level again, rising from
    // silence, when it plays on a unit again.
    if (hasFlag(kVoiceStopped | kVoiceVirtual))
    {
        return ZAVI_OK;
    }
    const float l = mOwner->m3DLevel;
    float level = 0.0f;
    // The fading flag forces zero whatever volume is passed, so a volume change during the fade
    // cannot bring the voice back up.
    if (!hasFlag(kVoiceFadingOut) && !mOwner->hasFlag(kControlMuted))
    {
        level = mOwner->mFadeVolume * volume * weighted(l, mOwner->m3DDistanceGain) * weighted(l, mOwner->m3DConeGain);
        if (SoundGroupI *group = mSound ? mSound->mSoundGroup : nullptr)
        {
            level *= group->mVolume;
        }
    }
    const float occlusion = (1.0f - mOwner->mUserOcclusionDirect) * (1.0f - mOwner->mOcclusionDirect);
    float lowPassGain = 1.0f;
    // Direct occlusion is heard as muffling when there is a low-pass and as a quieter level when
    // there is not; it is never applied both ways. An occlusion factor of 0.5 halves either the
    // level or the low-pass gain.
    if (!mLowPass)
    {
        level *= occlusion;
    }
    else
    {
        lowPassGain = mOwner->mLowPassGain * occlusion;
    }

    float amount = 0.0f;
    const float centre = mOwner->m3DDistanceFilterCenterFreq;
    if ((mSystem->mFlags & ZAVI_INIT_CHANNEL_DISTANCEFILTER) && mHighPass)
    {
        bool beyondMax = false;
        amount = distanceFilterAmount(*mOwner, &beyondMax);
        if (beyondMax || amount > 0.0f)
        {
            ZAVI_CHECK(mHighPass->setBypass(false));
            // Squaring the amount makes the cutoff rise slowly at first. With a centre of 1500 and
            // an amount of 0.5 it is 10 + 0.25 * 1490 = 382.5 Hz; at 1 it reaches the centre.
            ZAVI_CHECK(mHighPass->setParameterFloat(
                kFilterCutoffParameter, kFilterBottomFrequency + amount * amount * (centre - kFilterBottomFrequency)));
        }
        else
        {
            ZAVI_CHECK(mHighPass->setBypass(true));
        }
    }
    if (mLowPass)
    {
        if (lowPassGain < 1.0f || amount > 0.0f)
        {
            const float a = 1.0f - amount;
            // The lower of two cutoffs wins, one from distance and one from gain. With a centre of
            // 1500, an amount of 0.5 and a gain of 0.5, distance gives 1500 + 0.25 * 20550 =
            // 6637.5 and gain gives 22050 * 0.25 = 5512.5, so 5512.5 is used. At amount 1 the
            // distance cutoff meets the high-pass at the centre.
            const float cutoff = std::min(centre + a * a * (kFilterTopFrequency - centre),
                                          kFilterTopFrequency * lowPassGain * lowPassGain);
            ZAVI_CHECK(mLowPass->setBypass(false));
            ZAVI_CHECK(mLowPass->setParameterFloat(kFilterCutoffParameter, cutoff));
        }
        else
        {
            ZAVI_CHECK(mLowPass->setBypass(true));
        }
    }

    uint32_t ramp = 0;
    bool immediate = false;
    levelRamp(&ramp, &immediate);
    ZAVI_CHECK(mOwner->mDSPFader->setMix(ramp, !isSong(), immediate, level));
    if (mSendSource)
    {
        for (int32_t i = 0; i < kReverbInstances; i++)
        {
            // Sends get the plain volume, not the level worked out above, because applySendLevel
            // multiplies in its own set of factors.
            ZAVI_CHECK(applySendLevel(i, volume, ramp, immediate));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::refreshVolume() { return setVolume(mOwner->mVolume); }

// Here wet only decides whether the send exists. Its level is computed from the owner's
// mReverbWet, so the owner must have stored the new value before this call.
ZAVI_RESULT ChannelSoftware::setReverbProperties(int32_t instance, float wet)
{
    if (instance < 0 || instance >= kReverbInstances)
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    DSPConnectionI *&connection = mOwner->mReverbConnection[instance];
    DSPI *reverb = mSystem->reverbUnit(instance);
    if (!reverb)
    {
        // Without a reverb unit there is nothing to unlink, so the stale pointer is dropped and a
        // later call can make a new send.
        connection = nullptr;
        return ZAVI_OK;
    }
    if (wet != 0.0f)
    {
        if (!mSendSource)
        {
            mSendSource = mOwner->mDSPTail;
        }
        ZAVI_CHECK(addReverbSend(instance));
        uint32_t ramp = 0;
        bool immediate = false;
        levelRamp(&ramp, &immediate);
        return applySendLevel(instance, mOwner->mVolume, ramp, immediate);
    }
    if (connection)
    {
        // The send source stays while other sends remain, so that they keep following the
        // volume and stop removes them.
        ZAVI_CHECK(reverb->disconnectFrom(mSendSource, connection, ZAVI_DSPCONNECTION_TYPE_MAX));
        connection = nullptr;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelSoftware::setMode(ZAVI_MODE mode)
{
    ZAVI_CHECK(ChannelReal::setMode(mode));
    if (mPlaying)
    {
        // The lock keeps the mixer from reading the source while its mode changes; the unit is
        // first brought up to date under the mode it has been playing in.
        SystemCritScope sources(mSystem, Lock::Sources);
        ZAVI_CHECK(mPlaying->bringUpToDate(false, true));
        mPlaying->mMode = mergeMode(mPlaying->mMode, mode);
    }
    return ZAVI_OK;
}

// Moves playback from mPlaying to another unit without losing the place: the new unit is loaded,
// takes over mode and position, and a command has the mixer exchange them. mPlaying must not be
// null. Callers settle the voice flags first, since refreshVolume at the end depends on them.
ZAVI_RESULT ChannelSoftware::swapTo(DSPSource *unit, bool becomingReal)
{
    DSPSource *old = mPlaying;
    if (mSound)
    {
        ZAVI_CHECK(unit->initFromSound(&mSound->mPlayData));
    }
    else if (mDSP)
    {
        ZAVI_CHECK(unit->init(mDSP));
    }
    // The frequency goes across with the swap, on the mixer's side, as the position does.
    unit->mMode = old->mMode;
    uint64_t position = 0;
    {
        // The mixer moves the old unit's position under Lock::Sources, also while it plays
        // virtually.
        SystemCritScope sources(mSystem, Lock::Sources);
        ZAVI_CHECK(old->bringUpToDate(true, true));
        ZAVI_CHECK(old->getPosition(&position));
    }
    ZAVI_CHECK(unit->setPosition(position, false, true));
    bool active = false;
    ZAVI_CHECK(old->getActive(&active));
    unit->mOwnerControl = mOwner;

    TransferCmd command{};
    command.from = old;
    command.to = unit;
    // The bindings are recorded as they stand when the command is made, along with the units
    // themselves.
    command.fromBinding = old->mSourceBinding.load(std::memory_order_relaxed);
    command.toBinding = unit->mSourceBinding.load(std::memory_order_relaxed);
    command.active = active;
    {
        // Until the mixer has swapped them the old unit must not read as finished, or its pool
        // could lend it out again; the mark is set under the queue lock so that the handler,
        // which clears it, cannot run first.
        SystemCritScope queue(mSystem, Lock::Queue);
        ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::Transfer, command, false));
        old->setFlag(DSPI_FLAG_DISCONNECT_PENDING);
    }
    // The mixer moves the active state across; the host's side of it follows here, so that the
    // next swap carries it on.
    unit->changeFlag(DSPI_FLAG_ACTIVE_REQUESTED, active);
    old->clearFlag(DSPI_FLAG_ACTIVE_REQUESTED);
    ZAVI_CHECK(returnUnit(old));
    mPlaying = unit;
    if (!becomingReal)
    {
        return ZAVI_OK;
    }
    // While virtual the 3D pass left the pan alone; it is posted now, before the level rises.
    // Listener vectors the pan refuses keep the last matrix, as they do in the pass.
    const ZAVI_MODE mode = mOwner->mRealChannel ? mOwner->mRealChannel->mMode : mMode;
    if (!isSong() && !(mode & ZAVI_2D) && !mOwner->hasFlag(kControlStartedPaused))
    {
        mOwner->update3DPan();
    }
    return refreshVolume();
}

// Going virtual takes several calls: one starts the fade, and a later one makes the swap once the
// fade is over. ZAVI_OK therefore does not mean the change has happened; kVoiceVirtual tells.
// Coming back needs one call, provided a unit is free.
ZAVI_RESULT ChannelSoftware::setVirtual(bool toVirtual)
{
    const bool isVirtualNow = hasFlag(kVoiceVirtual);
    if (isVirtualNow && toVirtual)
    {
        return ZAVI_OK;
    }
    if (!isVirtualNow && !toVirtual)
    {
        // The voice is wanted again before its fade ended. It still has its unit, so dropping the
        // flag and posting the level again is enough.
        if (hasFlag(kVoiceFadingOut))
        {
            mFlags &= ~kVoiceFadingOut;
            mFadeTick = 0;
            return refreshVolume();
        }
        return ZAVI_OK;
    }
    if (toVirtual)
    {
        const uint32_t blocks = mSystem->mDSPTick.load();
        if (!hasFlag(kVoiceFadingOut))
        {
            mFadeTick = blocks;
            // Set before setVolume, which would otherwise leave the sends' levels to the volume
            // alone rather than to the fading state.
            mFlags |= kVoiceFadingOut;
            ZAVI_CHECK(setVolume(0.0f));
        }
        // Two blocks ramp the level to silence before the unit is taken away.
        if (blocks == mFadeTick || blocks == mFadeTick + 1)
        {
            return ZAVI_OK;
        }
        bool idle = false;
        // The silent unit may still be in use from an earlier swap; until it reads as finished the
        // voice stays on its own unit, at silence, and a later call tries again.
        ZAVI_CHECK(mOwner->mEmulated.isFinished(&idle));
        if (!idle)
        {
            return ZAVI_OK;
        }
        mFadeTick = 0;
        mFlags |= kVoiceVirtual;
        return swapTo(&mOwner->mEmulated, false);
    }
    DSPSource *unit = nullptr;
    if (mSound)
    {
        ZAVI_CHECK(takePooledUnit(&unit));
    }
    else
    {
        // A played unit always returns to the voice's own resampler, so it never has to wait for a
        // pool.
        unit = mResampler;
    }
    // No unit is free: the voice stays virtual with its flags untouched, and the next call tries
    // again.
    if (!unit)
    {
        return ZAVI_OK;
    }
    // These flags change before the swap because swapTo ends in setVolume: that would return early
    // on kVoiceVirtual and post silence on kVoiceFadingOut, while levelRamp looks for
    // kControlUnvirtualized.
    mOwner->mFlags |= kControlUnvirtualized;
    mFlags &= ~(kVoiceFadingOut | kVoiceVirtual);
    return swapTo(unit, true);
}

} // namespace ZAVI
