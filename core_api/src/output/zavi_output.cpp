// zavi_output.cpp: the output base: its life cycle, the threads of the mixing loop, and the path
// by which one block of the DSP graph becomes one block of device audio (resampling to the device
// rate, downmix, channel order, sample format).
#include "zavi_outputi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../dsp/zavi_downmix.h"
#include "../dsp/zavi_dsp_buffer.h"
#include "../dsp/zavi_dsp_pcm.h"
#include "../dsp/zavi_dsp_resampler.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../profiler/zavi_profile_dsp.h"
#include "../system/zavi_plugin_factory.h"
#include "../system/zavi_systemi.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kCPUSmoothing = 95;

void logMixError(const char *function, ZAVI_RESULT result)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "Output", function, "Error during mix.  ZAVI_RESULT = %2d -- %s\n", int(result),
             ZAVI_ErrorString(result));
}
} // namespace

Output::Output() { mState.output = this; }

void Output::attach(SystemI *system, const ZAVI_OUTPUT_DESCRIPTION_EX &description)
{
    mSystem = system;
    mDescription = description;
    mState.output = this;
    mState.pub.readfrommixer = readFromMixerCallback;
    mState.pub.copyport = copyPortCallback;
    mState.pub.requestreset = requestResetCallback;
}

ZAVI_RESULT Output::release()
{
    close();
    Output *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

ZAVI_RESULT Output::getNumDrivers(int32_t *count)
{
    *count = 0;
    if (mDescription.base.getnumdrivers)
    {
        int numDrivers = 0;
        ZAVI_CHECK(mDescription.base.getnumdrivers(state(), &numDrivers));
        *count = numDrivers;
    }
    return ZAVI_OK;
}

ZAVI_RESULT Output::initDriver(int32_t driver, uint32_t flags, int32_t rate, ZAVI_SPEAKERMODE speakerMode,
                               int32_t channels, int32_t *numBlocks, int32_t *additionalBlocks, void *extraDriverData)
{
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_PCM16;
    if (mDescription.base.init)
    {
        int outputRate = rate;
        int speakerModeChannels = channels;
        int blocks = *numBlocks;
        int additional = *additionalBlocks;
        mOpened = true;
        ZAVI_CHECK(mDescription.base.init(state(), driver, flags, &outputRate, &speakerMode, &speakerModeChannels,
                                          &format, int(mSystem->mDSPBlockSize), &blocks, &additional, extraDriverData));
        rate = outputRate;
        channels = speakerModeChannels;
        *numBlocks = blocks;
        *additionalBlocks = additional;
    }

    // What the device answered must be a format the mixer can serve.
    if (!ZAVI_ASSERT((rate >= 8000) && (rate <= 384000)) ||
        !ZAVI_ASSERT((speakerMode > ZAVI_SPEAKERMODE_DEFAULT) && (speakerMode < ZAVI_SPEAKERMODE_MAX)) ||
        !ZAVI_ASSERT((format >= ZAVI_SOUND_FORMAT_PCM8) && (format <= ZAVI_SOUND_FORMAT_PCMFLOAT)) ||
        !ZAVI_ASSERT((channels > 0) && (channels <= 32)) ||
        !ZAVI_ASSERT((speakerMode == ZAVI_SPEAKERMODE_RAW) || (channels == channelsFromSpeakerMode(speakerMode))))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mRate = rate;
    mSpeakerMode = speakerMode;
    mFormat = format;
    mChannels = channels;
    mInitialized = true;
    return ZAVI_OK;
}

void Output::close()
{
    // A plug-in that made its data before init (to list its devices) is closed too.
    if ((mOpened || mState.pub.plugindata) && mDescription.base.close)
    {
        mDescription.base.close(state());
    }
    mOpened = false;
    mInitialized = false;
}

ZAVI_RESULT Output::update()
{
    if (mInitialized && mDescription.base.update)
    {
        ZAVI_CHECK(mDescription.base.update(state()));
    }
    return ZAVI_OK;
}

// ---- Start and stop ----

ZAVI_RESULT Output::start()
{
    ZAVI_CHECK(openPorts());
    // A buffered ring starts full of silence that no block wrote.
    const OutputRingBuffer *ring = mSystem->mOutputRingBuffer;
    const uint32_t silentBlocks = ring && ring->blockSize() > 0 ? uint32_t(ring->length() / ring->blockSize()) : 0;
    mSystem->mObject3DRing.start(uint32_t(mSystem->object3DBlocks()), silentBlocks);
    if (mDescription.base.start)
    {
        ZAVI_CHECK(mDescription.base.start(state()));
    }
    if (mSystem->mOutputRingBuffer)
    {
        ZAVI_CHECK(mMixerThread.initThread("ZAVI mixer thread", bufferedMixerThreadCallback, this,
                                           ZAVI_THREAD_TYPE_MIXER, true, 0, mSystem->threads(), true));
        if (mDescription.base.mixer)
        {
            ZAVI_CHECK(mPluginThread.initThread("ZAVI feeder thread", mixerThreadCallback, this,
                                                ZAVI_THREAD_TYPE_FEEDER, false, 0, mSystem->threads(), true));
        }
    }
    else if (mDescription.base.mixer)
    {
        ZAVI_CHECK(mPluginThread.initThread("ZAVI mixer thread", mixerThreadCallback, this, ZAVI_THREAD_TYPE_MIXER,
                                            false, 0, mSystem->threads(), true));
    }
    return ZAVI_OK;
}

ZAVI_RESULT Output::stop()
{
    // The feeder goes first, so that no read races a stopped writer.
    ZAVI_CHECK(mPluginThread.closeThread());
    ZAVI_CHECK(mMixerThread.closeThread());
    if (mDescription.base.stop)
    {
        ZAVI_CHECK(mDescription.base.stop(state()));
    }
    {
        SystemCritScope objects(mSystem, Lock::Object3D);
        for (Object3DHandle *handle : mSystem->mObject3DHead)
        {
            if (handle->context)
            {
                if (mDescription.base.object3dfree)
                {
                    mDescription.base.object3dfree(state(), handle->context);
                }
                handle->context = nullptr;
            }
        }
    }
    ZAVI_CHECK(closePorts());
    return ZAVI_OK;
}

void Output::mixerThreadCallback(void *output)
{
    Output *self = static_cast<Output *>(output);
    if (ZAVI_ASSERT(self->mDescription.base.mixer))
    {
        self->mDescription.base.mixer(self->state());
    }
}

// Each wake tops the ring up to its block count; the feeder signals one wake per block it takes.
void Output::bufferedMixerThreadCallback(void *output)
{
    Output *self = static_cast<Output *>(output);
    SystemI *system = self->mSystem;
    OutputRingBuffer *ring = system->mOutputRingBuffer;
    system->mDSPTimeStamp.stampIn();
    self->syncPortRings(false);
    // It never queues more blocks than the ring of 3D object records has slots: a device that
    // asked for additional blocks raises the block count past them on starvation, and the mixer
    // would then write records over those of blocks the output has yet to read.
    const int32_t objectBlocks = system->object3DBlocks();
    const auto queuedEnough = [&] { return ring->full() || (objectBlocks > 0 && ring->holds(objectBlocks)); };
    if (queuedEnough())
    {
        system->callSystemCallback(ZAVI_CALLBACK_BUFFERED_NO_MIX, nullptr, nullptr);
    }
    else
    {
        do
        {
            // A block that failed to mix is silence, never what the slot held before.
            float *block = reinterpret_cast<float *>(ring->writePtr());
            if (self->mixSystem(block, uint32_t(ring->blockSize())) != ZAVI_OK)
            {
                std::memset(block, 0, size_t(ring->blockBytes()));
            }
            ring->writePtrAdvance();
        } while (!queuedEnough());
    }
    system->mDSPTimeStamp.stampOut(kCPUSmoothing);
}

// ---- The mix of one request ----

ZAVI_RESULT ZAVI_CALL Output::readFromMixerCallback(ZAVI_OUTPUT_STATE *state, void *buffer, unsigned int length)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(buffer))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return fromState(state)->mix(buffer, length);
}

ZAVI_RESULT ZAVI_CALL Output::copyPortCallback(ZAVI_OUTPUT_STATE *state, int portId, void *buffer, unsigned int length)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(buffer))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return fromState(state)->copyPort(portId, buffer, length);
}

ZAVI_RESULT ZAVI_CALL Output::requestResetCallback(ZAVI_OUTPUT_STATE *state)
{
    fromState(state)->mResetRequested.store(true, std::memory_order_release);
    return ZAVI_OK;
}

ZAVI_RESULT Output::mix(void *buffer, uint32_t length)
{
    const bool direct = !mSystem->mOutputRingBuffer;
    MixScratch scratch(&mSystem->mDSPLevelsPool);
    float *target = static_cast<float *>(buffer);
    if (mFormat != ZAVI_SOUND_FORMAT_PCMFLOAT || (mSystem->mFlags & ZAVI_INIT_FLOAT_MIX_BUFFER))
    {
        ZAVI_CHECK(scratch.allocate(mChannels, length));
        target = scratch.get();
    }
    if (direct)
    {
        mSystem->mDSPTimeStamp.stampIn();
    }

    if (DSPResampler *resampler = mSystem->mOutputResampler)
    {
        syncPortResamplers();
        int32_t channels = mChannels;
        ZAVI_CHECK(resampler->readInternal(target, &channels, length));
    }
    else
    {
        const ZAVI_RESULT result = mixOutput(target, length);
        if (result != ZAVI_OK)
        {
            logMixError("mix", result);
            return result;
        }
    }

    if (scratch.get())
    {
        ZAVI_CHECK(convertPCMFormat(buffer, scratch.get(), mFormat, ZAVI_SOUND_FORMAT_PCMFLOAT,
                                    uint32_t(mChannels) * length, 1, 1, false, 1.0f));
    }
    if (direct)
    {
        mSystem->mDSPTimeStamp.stampOut(kCPUSmoothing);
    }
    return ZAVI_OK;
}

ZAVI_RESULT Output::mixResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused, unsigned int *length,
                                        int *channels)
{
    (void)unused, (void)channels;
    void *userData = resamplerUserData(state);
    if (!userData)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const ZAVI_RESULT result = static_cast<Output *>(userData)->mixOutput(static_cast<float *>(destination), *length);
    if (result != ZAVI_OK)
    {
        logMixError("mixResampleCallback", result);
    }
    return result;
}

ZAVI_RESULT Output::mixOutput(float *buffer, uint32_t length)
{
    // When the mixer and the output differ in channels the block is made at the mixer's count
    // and down-mixed into the caller's buffer.
    DownMix *downMix = mSystem->mDownMix;
    MixScratch scratch(&mSystem->mDSPLevelsPool);
    float *target = buffer;
    if (downMix)
    {
        ZAVI_CHECK(scratch.allocate(mSystem->mSpeakerModeChannels, length));
        target = scratch.get();
    }

    uint32_t frames = length;
    if (OutputRingBuffer *ring = mSystem->mOutputRingBuffer)
    {
        syncPortRings(true);
        const int32_t bytes = ring->read(target, ring->bytesPerSample() * int32_t(length), false);
        frames = uint32_t(bytes / ring->bytesPerSample());
        if (frames != length)
        {
            mSystem->callSystemCallback(ZAVI_CALLBACK_OUTPUT_UNDERRUN, nullptr, nullptr);
        }
    }
    else
    {
        ZAVI_CHECK(mixSystem(target, length));
    }

    ZAVI_CHECK(updateObject3D(target, mSystem->mSpeakerModeChannels, length, frames));

    if (OutputRingBuffer *ring = mSystem->mOutputRingBuffer)
    {
        ZAVI_CHECK(stagePorts(length));
        ring->advanceRead(int32_t(frames));
        ZAVI_CHECK(mMixerThread.wake());
    }
    if (downMix)
    {
        if (!ZAVI_ASSERT(mSystem->mDownMix->getInputChannels() == mSystem->mSpeakerModeChannels) ||
            !ZAVI_ASSERT(mSystem->mDownMix->getOutputChannels() == mChannels))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_CHECK(downMix->process(target, buffer, length));
    }
    swapSpeakerOrder(buffer, int32_t(length), uint32_t(mChannels), mChannelOrder);
    return ZAVI_OK;
}

// ---- One block of the DSP graph ----

ZAVI_RESULT Output::mixSystem(float *buffer, uint32_t length)
{
    SystemI *system = mSystem;
    if (length != system->mDSPBlockSize)
    {
        assertFailed("length == blockSize", __FILE__, __LINE__, "mixSystem");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    system->callSystemCallback(ZAVI_CALLBACK_BEFORE_MIX, nullptr, nullptr);
    {
        // Lock::DSP, Lock::Prepare and Lock::Sources in this order; Prepare is left once the
        // graph is prepared, Sources before DSP. The queued edits run under Sources as well: a
        // song renders its own graph on a host thread under Sources alone.
        SystemCritScope dspLock(system, Lock::DSP, CritEntry::Mixer);
        SystemCritScope prepareLock(system, Lock::Prepare);
        DSPI *masterHead = nullptr;
        {
            // The master group's head is taken in the drain's queue-lock section, under which the
            // host changes it together with the edits that link it.
            SystemCritScope queue(system, Lock::Queue, CritEntry::Mixer);
            system->flushDSPQueue(true);
            masterHead = system->mMasterChannelGroup ? system->mMasterChannelGroup->sharedDSPHead() : nullptr;
        }
        SystemCritScope sourcesLock(system, Lock::Sources);

        const uint32_t tick = system->mDSPTick.load(std::memory_order_acquire);
        ZAVI_CHECK(prepareMix(masterHead, length, tick, prepareLock));

        system->mDSPTick.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t channels = uint32_t(system->mSpeakerModeChannels);
        DSPBufferHandle head;
        ZAVI_CHECK(system->mJobList.read(length, uint32_t(system->mSpeakerMode), channels, tick, &head));
        if (const float *samples = head.get())
        {
            std::memcpy(buffer, samples, size_t(length) * channels * sizeof(float));
        }
        else
        {
            std::memset(buffer, 0, size_t(length) * channels * sizeof(float));
        }
        head.release();
        if (ProfileDsp *graph = system->profileDsp())
        {
            ZAVI_CHECK(graph->prepareGraph());
        }
        runSysMixCallbacks(ZAVI_DSP_SYSMIX_AFTER_MIX);
        // The next block's object metadata goes into the next slot.
        system->mObject3DRing.advanceWrite(uint32_t(system->object3DBlocks()));
    }
    system->callSystemCallback(ZAVI_CALLBACK_AFTER_MIX, nullptr, nullptr);
    return ZAVI_OK;
}

ZAVI_RESULT Output::prepareMix(DSPI *head, uint32_t length, uint32_t tick, SystemCritScope &prepareLock)
{
    SystemI *system = mSystem;
    runSysMixCallbacks(ZAVI_DSP_SYSMIX_BEFORE_PREPARE);
    const ZAVI_RESULT prepared = head ? system->mJobList.prepare(head, length, tick) : ZAVI_OK;
    prepareLock.unlock();
    ZAVI_CHECK(prepared);

    ZAVI_CHECK(system->updateRecordDrivers());
    system->callInternalCallback(kInternalBlockPrepared, nullptr, 0);
    runSysMixCallbacks(ZAVI_DSP_SYSMIX_AFTER_PREPARE);
    return ZAVI_OK;
}

void Output::runSysMixCallbacks(ZAVI_DSP_SYSMIX_STAGE stage)
{
    if (mSystem->mPluginFactory)
    {
        mSystem->mPluginFactory->runMixHooks(stage);
    }
}

// ---- Resamplers outside the graph ----

ZAVI_RESULT createStandaloneResampler(SystemI *system, uint32_t blockLength, uint32_t channels,
                                      StandaloneReadCallback readCallback, void *userData, int32_t outputRate,
                                      float sourceRate, DSPResampler **out)
{
    *out = nullptr;
    // A unit's memory is freed without its destructor, as the node's own release does.
    DSPResampler *resampler = ZAVI_NEW(DSPResampler);
    if (!resampler)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    resampler->mSystem = system;
    resampler->mState.functions = &system->mDSPStateFunctions;
    resampler->mState.systemobject = system->index();

    DSPResamplerCreateParams params;
    params.blockLength = blockLength;
    params.channels = channels;
    params.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    params.allocate = true;
    DSPDescriptionEx description = *DSPResampler::getDescriptionEx();
    description.mCreationData = &params;
    ZAVI_RESULT result = resampler->initFromDescription(&description);
    if (result != ZAVI_OK)
    {
        ZAVI_Memory_Free(resampler);
        return ZAVI_TRACE(result);
    }
    // From here the node holds a handle: a failure takes it apart before it is freed.
    resampler->setFlag(DSPI_FLAG_EXTERNAL_STORAGE);
    resampler->setReadCallback(readCallback);
    resampler->setUserData(userData);
    resampler->mOutputRate = outputRate;
    result = resampler->setFrequency(sourceRate);
    if (result == ZAVI_OK)
    {
        result = resampler->setFinished(false, false, false);
    }
    if (result == ZAVI_OK)
    {
        result = resampler->setActive(true, true);
    }
    if (result != ZAVI_OK)
    {
        releaseStandaloneResampler(resampler);
        return ZAVI_TRACE(result);
    }
    *out = resampler;
    return ZAVI_OK;
}

void *resamplerUserData(ZAVI_DSP_STATE *state)
{
    DSPI *resampler = DSPI::fromState(state);
    void *userData = nullptr;
    if (!ZAVI_ASSERT(resampler) || resampler->getUserData(&userData) != ZAVI_OK || !ZAVI_ASSERT(userData))
    {
        return nullptr;
    }
    return userData;
}

ZAVI_RESULT releaseStandaloneResampler(DSPResampler *resampler)
{
    const ZAVI_RESULT result = resampler->release();
    ZAVI_Memory_Free(resampler);
    return result;
}

// ---- Device identity ----

void ZAVI_GUID_FROM_NAME(const char *src, ZAVI_GUID *guid)
{
    if (!src || !guid)
    {
        assertFailed(!src ? "src" : "guid", __FILE__, __LINE__, "ZAVI_GUID_FROM_NAME");
        return;
    }
    using uint128 = unsigned __int128;
    constexpr uint128 kOffsetBasis = (uint128(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    constexpr uint128 kPrime = (uint128(1) << 88) | 0x13B;
    uint128 hash = kOffsetBasis;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(src);
    for (size_t i = 0; bytes[i] != 0; i += 2)
    {
        hash = (hash ^ bytes[i]) * kPrime;
        hash = (hash ^ bytes[i + 1]) * kPrime;
    }
    uint8_t out[sizeof(ZAVI_GUID)];
    for (size_t i = 0; i < sizeof(out); i++)
    {
        out[i] = uint8_t(hash >> (8 * i));
    }
    std::memcpy(guid, out, sizeof(out));
}

} // namespace ZAVI
