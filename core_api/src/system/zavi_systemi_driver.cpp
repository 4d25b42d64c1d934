// zavi_systemi_driver.cpp: the system's output and its driver. Switching outputs, starting and
// stopping the output on a driver, what sits between the mixer and a device whose format differs
// (the output resampler, the ring of buffered outputs), and following changes of the device list:
// a vanished or changed device is noticed at most once a second and the system moves to the
// device the host chose, to the default device, or to the no-sound output.
#include "zavi_systemi.h"

#include "zavi_plugin_factory.h"

#include "../dsp/zavi_dsp_resampler.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../output/zavi_outputi.h"

#include <atomic>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kDeviceCheckPeriodMs = 1000;
constexpr int32_t kBytesPerMixerSample = sizeof(float);
// Driver -1 asks for the default driver, which is driver 0.
constexpr int32_t kDefaultDriver = -1;

// Process-wide, a pair of flags per system slot: when any system sees the device list change it
// raises both for every slot, so that each system reacts at its next check.
std::atomic<bool> gDeviceListChanged[kMaxSystems] = {};
std::atomic<bool> gTellOutput[kMaxSystems] = {};

bool sameGUID(const ZAVI_GUID &a, const ZAVI_GUID &b) { return std::memcmp(&a, &b, sizeof(ZAVI_GUID)) == 0; }

// A driver number the host may name: the default driver, or one that the output lists.
ZAVI_RESULT checkDriverNumber(Output &output, int32_t driver)
{
    int32_t count = 0;
    ZAVI_CHECK(output.getNumDrivers(&count));
    return driver < kDefaultDriver || driver >= count ? ZAVI_ERR_BAD_PARAMETER : ZAVI_OK;
}

ZAVI_RESULT switchToNoSound(SystemI &system)
{
    ZAVI_CHECK(system.setOutputInternal(ZAVI_OUTPUTTYPE_NOSOUND, 0));
    return ZAVI_OK;
}

// The first of count drivers with this GUID; driver 0 when none has it.
int32_t findDriver(SystemI &system, const ZAVI_GUID &guid, int32_t count)
{
    for (int32_t driver = 0; driver < count; driver++)
    {
        ZAVI_GUID candidate;
        if (system.getDriverGUID(driver, &candidate) == ZAVI_OK && sameGUID(candidate, guid))
        {
            return driver;
        }
    }
    return 0;
}
} // namespace

// ---- The driver's format and identity ----

ZAVI_RESULT SystemI::offerSystemFormat(int32_t driver, int32_t *blocks, int32_t *additional, void *extraDriverData)
{
    const int32_t channels = channelsOfMode(mSpeakerMode);
    Output *output = mOutput;
    ZAVI_CHECK(
        output->initDriver(driver, mFlags, mOutputRate, mSpeakerMode, channels, blocks, additional, extraDriverData));
    noteOutputFormat(*blocks, *additional, *output);
    return ZAVI_OK;
}

void SystemOutput::noteOutputFormat(int32_t blocks, int32_t additional, const Output &output)
{
    mOutputBlocks = blocks;
    mOutputAdditionalBlocks = additional;
    mOutputSpeakerMode = output.mSpeakerMode;
    mOutputChannels = output.mChannels;
}

ZAVI_RESULT SystemI::followChosenDriver()
{
    int32_t count = 0;
    ZAVI_CHECK(mOutput->getNumDrivers(&count));
    if (count == 0)
    {
        return switchToNoSound(*this);
    }
    const int32_t index = findDriver(*this, mSelectedDriverGUID, count);
    if (mOutput->getNumDrivers(&count) != ZAVI_OK || index >= count)
    {
        return switchToNoSound(*this);
    }
    ZAVI_GUID guid;
    if (getDriverGUID(index, &guid) != ZAVI_OK)
    {
        return switchToNoSound(*this);
    }
    if (sameGUID(guid, mDriverGUID))
    {
        mDriver = index;
        return ZAVI_OK;
    }
    if (mInitialized)
    {
        if (stopDriver() != ZAVI_OK)
        {
            return switchToNoSound(*this);
        }
        mJobList.requestRebuild();
        if (startDriver(index) != ZAVI_OK)
        {
            ZAVI_CHECK(switchToNoSound(*this));
        }
    }
    mDriver = index;
    mDriverGUID = guid;
    return ZAVI_OK;
}

// ---- Choosing the output ----

ZAVI_RESULT SystemI::setOutputInternal(int32_t outputType, uint32_t handle)
{
    if (mOutput)
    {
        if (outputType == mOutputType || handle == mOutputHandle)
        {
            return ZAVI_OK;
        }
    }
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));

    // Find the new output before giving up the current one: an unknown type or handle leaves
    // the running output as it is.
    ZAVI_OUTPUT_DESCRIPTION_EX *description = nullptr;
    if (handle < 1)
    {
        if (outputType == ZAVI_OUTPUTTYPE_AUTODETECT)
        {
            int defaultType = ZAVI_OUTPUTTYPE_NOSOUND;
            ZAVI_CHECK(ZAVI_OS_Output_GetDefault(&defaultType));
            outputType = defaultType;
        }
        int32_t count = 0;
        ZAVI_CHECK(factory->getNumOutputs(&count));
        for (int32_t index = 0; index < count && !description; index++)
        {
            uint32_t candidate = 0;
            ZAVI_OUTPUT_DESCRIPTION_EX *found = nullptr;
            ZAVI_CHECK(factory->getOutputHandle(index, &candidate));
            ZAVI_CHECK(factory->getOutput(candidate, &found));
            if (found->type == outputType)
            {
                description = found;
            }
        }
        if (!description)
        {
            return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
        }
    }
    else
    {
        ZAVI_CHECK(factory->getOutput(handle, &description));
    }
    if (mOutput && description->handle == mOutputHandle)
    {
        return ZAVI_OK;
    }

    if (mOutput)
    {
        if (mInitialized)
        {
            stopDriver();
        }
        mOutput->release();
        useOutput(nullptr, ZAVI_OUTPUTTYPE_AUTODETECT, 0);
    }
    Output *output = nullptr;
    ZAVI_CHECK(factory->createOutput(description, &output));
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "setOutputInternal", "Setting output to '%s'\n", description->base.name);
    useOutput(output, description->type, description->handle);
    mJobList.requestRebuild();

    if (mInitialized && startDriver(0) != ZAVI_OK)
    {
        ZAVI_CHECK(setOutputInternal(ZAVI_OUTPUTTYPE_NOSOUND, 0));
    }
    return ZAVI_OK;
}

// ---- Starting and stopping the driver ----

// The output's init with the system's wishes; what the device answers must pass init's checks.
ZAVI_RESULT SystemI::initOutputDriver(void *extraDriverData)
{
    int32_t blocks = int32_t(mDSPBufferSize / mDSPBlockSize);
    int32_t additional = 0;
    const ZAVI_RESULT result = offerSystemFormat(mDriver, &blocks, &additional, extraDriverData);
    if (result != ZAVI_ERR_OUTPUT_NO_DRIVERS)
    {
        ZAVI_CHECK(result);
        return ZAVI_OK;
    }
    // The same offer again, with the blocks as the first answer left them.
    ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "init",
             "No output sound devices found - switching output mode to ZAVI_OUTPUTTYPE_NOSOUND\n");
    mOutput->close();
    ZAVI_CHECK(setOutputInternal(ZAVI_OUTPUTTYPE_NOSOUND, 0));
    ZAVI_CHECK(offerSystemFormat(mDriver, &blocks, &additional, nullptr));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::startDriver(int32_t driver)
{
    ZAVI_CHECK(checkDriverNumber(*mOutput, driver));
    mDriver = driver;
    ZAVI_CHECK(getDriverGUID(driver, &mDriverGUID));

    int32_t blocks = int32_t(mDSPBufferSize / mDSPBlockSize);
    int32_t additional = 0;
    // The same checks as at init: a device format the mixer cannot serve is
    // ZAVI_ERR_INTERNAL_ERROR.
    ZAVI_CHECK(offerSystemFormat(driver, &blocks, &additional, nullptr));
    mOutput->mResetRequested.store(false, std::memory_order_release);

    ZAVI_CHECK(setSpeakerMode(mSpeakerMode, mSpeakerModeChannels));
    ZAVI_CHECK(initDownMix());
    if (mOutput->mRate != mOutputRate)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "startDriver",
                 "Output requires a sample rate of %dHz, resampling will occur.\n", mOutput->mRate);
        ZAVI_CHECK(createOutputResampler());
    }
    if (mOutput->isBuffered())
    {
        ZAVI_CHECK(createOutputRingBuffer(blocks, additional));
    }
    ZAVI_CHECK(mOutput->start());
    ZAVI_CHECK(restartRecordings());
    callSystemCallback(ZAVI_CALLBACK_DRIVER_STARTED, reinterpret_cast<void *>(intptr_t(mOutputType)),
                       reinterpret_cast<void *>(intptr_t(mDriver)));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::stopDriver()
{
    ZAVI_CHECK(updateInternal(false));
    ZAVI_CHECK(flushDSPQueue(true));
    ZAVI_CHECK(saveRecordings());
    ZAVI_CHECK(mOutput->stop());
    mOutput->close();
    ZAVI_CHECK(releaseOutputResampler());
    releaseOutputRingBuffer();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setDriverInternal(int32_t driver)
{
    ZAVI_CHECK(checkDriverNumber(*mOutput, driver));
    const int32_t index = driver == kDefaultDriver ? 0 : driver;
    ZAVI_GUID guid;
    ZAVI_CHECK(getDriverGUID(index, &guid));
    if (sameGUID(guid, mDriverGUID))
    {
        mDriver = index;
        return ZAVI_OK;
    }
    if (mInitialized)
    {
        ZAVI_CHECK(stopDriver());
        mJobList.requestRebuild();
        if (startDriver(index) != ZAVI_OK)
        {
            ZAVI_CHECK(setOutputInternal(ZAVI_OUTPUTTYPE_NOSOUND, 0));
        }
    }
    mDriver = index;
    mDriverGUID = guid;
    return ZAVI_OK;
}

// ---- Between the mixer and the device ----

ZAVI_RESULT SystemI::createOutputResampler()
{
    ZAVI_CHECK(createStandaloneResampler(this, mDSPBlockSize, uint32_t(mOutput->mChannels), Output::mixResampleCallback,
                                         mOutput, mOutput->mRate, float(mOutputRate), &mOutputResampler));
    return ZAVI_OK;
}

ZAVI_RESULT SystemOutput::releaseOutputResampler()
{
    if (DSPResampler *resampler = mOutputResampler)
    {
        mOutputResampler = nullptr;
        ZAVI_CHECK(releaseStandaloneResampler(resampler));
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createOutputRingBuffer(int32_t blocks, int32_t additional)
{
    if (!(blocks > 0 && additional >= 0))
    {
        assertFailed("(numBlocks > 0) && (additionalBlocks >= 0)", __FILE__, __LINE__, "createOutputRingBuffer");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    PoolPtr<OutputRingBuffer> ring(ZAVI_NEW(OutputRingBuffer));
    if (!ring)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_CHECK(ring->init(int32_t(mDSPBlockSize), blocks, mSpeakerModeChannels * kBytesPerMixerSample, additional));
    mOutputRingBuffer = ring.release();
    return ZAVI_OK;
}

void SystemOutput::releaseOutputRingBuffer()
{
    if (OutputRingBuffer *ring = mOutputRingBuffer)
    {
        mOutputRingBuffer = nullptr;
        ZAVI_DELETE(ring);
    }
}

// ---- Device-list changes ----

ZAVI_RESULT SystemI::checkDeviceList(bool fromUpdate)
{
    std::atomic<bool> &changed = gDeviceListChanged[mIndex];
    if (!changed.load(std::memory_order_acquire))
    {
        uint32_t now = 0;
        ZAVI_OS_Time_GetMs(&now);
        const bool resetRequested = mOutput && mOutput->mResetRequested.load(std::memory_order_acquire);
        if (!fromUpdate || now - mLastDeviceCheck >= kDeviceCheckPeriodMs || resetRequested)
        {
            mLastDeviceCheck = now;
            bool listChanged = false;
            ZAVI_CHECK(ZAVI_OS_Output_CheckDeviceListChanged(&listChanged));
            if (listChanged)
            {
                for (int slot = 0; slot < kMaxSystems; slot++)
                {
                    gDeviceListChanged[slot].store(true, std::memory_order_release);
                    gTellOutput[slot].store(true, std::memory_order_release);
                }
            }
        }
    }
    if (gTellOutput[mIndex].exchange(false, std::memory_order_acq_rel) && mOutput)
    {
        mOutput->mEnumerated.store(false, std::memory_order_release);
        if (mOutput->mDescription.base.devicelistchanged)
        {
            mOutput->mDescription.base.devicelistchanged(mOutput->state());
        }
    }
    if (!fromUpdate)
    {
        return ZAVI_OK;
    }

    if (changed.load(std::memory_order_acquire))
    {
        if (wantsCallback(ZAVI_CALLBACK_DEVICE_LIST_CHANGED))
        {
            // The host decides what to do.
            callSystemCallback(ZAVI_CALLBACK_DEVICE_LIST_CHANGED, nullptr, nullptr);
        }
        else if (mOutputType == ZAVI_OUTPUTTYPE_NOSOUND)
        {
            // Try the host's choice again.
            if (setOutputInternal(mRequestedOutputType, mRequestedOutputHandle) != ZAVI_OK)
            {
                ZAVI_CHECK(switchToNoSound(*this));
            }
        }
        else if (mOutput)
        {
            ZAVI_CHECK(followChosenDriver());
        }
        changed.store(false, std::memory_order_release);
    }

    if (mOutput && mOutput->mResetRequested.load(std::memory_order_acquire))
    {
        ZAVI_CHECK(stopDriver());
        int32_t count = 0;
        mOutput->getNumDrivers(&count);
        int32_t index = 0;
        if (mDriver != 0)
        {
            index = findDriver(*this, mDriverGUID, count);
        }
        if (startDriver(index) != ZAVI_OK)
        {
            ZAVI_CHECK(switchToNoSound(*this));
        }
    }
    return ZAVI_OK;
}

// ---- What init, close, update and suspend ask of the outputs ----

ZAVI_RESULT SystemI::createSoftwareOutput()
{
    if (!mSoftware)
    {
        OutputSoftware *software = ZAVI_NEW(OutputSoftware);
        if (!software)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        software->mSystem = this;
        mSoftware = software;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::initSoftwareOutput(int32_t maxChannels)
{
    ZAVI_CHECK(mSoftware->init(maxChannels));
    return ZAVI_OK;
}

void SystemI::releaseSoftwareOutput()
{
    if (mSoftware)
    {
        mSoftware->release();
        mSoftware = nullptr;
    }
}

int32_t SystemI::outputRate() const { return mOutput ? mOutput->mRate : mOutputRate; }

int32_t SystemMixFormat::channelsOfMode(int32_t speakerMode) const
{
    const int32_t mode = speakerMode == ZAVI_SPEAKERMODE_DEFAULT ? int32_t(mSpeakerMode) : speakerMode;
    return mode == ZAVI_SPEAKERMODE_RAW ? mSpeakerModeChannels : channelsFromSpeakerMode(mode);
}
bool SystemI::outputIsBuffered() const { return mOutput && mOutput->isBuffered(); }

ZAVI_RESULT SystemI::startOutput()
{
    ZAVI_CHECK(mOutput->start());
    return ZAVI_OK;
}

void SystemI::stopOutput()
{
    if (mOutput)
    {
        const ZAVI_RESULT result = mOutput->stop();
        if (result != ZAVI_OK)
        {
            ZAVI_TRACE(result);
        }
    }
}

void SystemI::closeOutput()
{
    if (mOutput)
    {
        mOutput->close();
    }
}

// The type stays, so that the next init makes the same output again; plug-in handles do not
// outlive the factory, which close frees.
void SystemOutput::releaseOutput()
{
    if (mOutput)
    {
        mOutput->release();
        mOutput = nullptr;
    }
    mOutputHandle = 0;
}

ZAVI_RESULT SystemI::updateOutput()
{
    ZAVI_CHECK(mOutput->update());
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::suspendOutput(bool suspend)
{
    if (!mOutput)
    {
        return ZAVI_OK;
    }
    const ZAVI_OUTPUT_DESCRIPTION_EX &description = mOutput->mDescription;
    // Recordings are suspended before the output and resumed after it.
    const auto suspendRecordings = [&]() -> ZAVI_RESULT {
        if (description.record_suspend)
        {
            for (int32_t i = 0; i < mRecordDrivers.count(); i++)
            {
                if (RecordInfo *record = mRecordDrivers[i].recordInfo)
                {
                    ZAVI_CHECK(description.record_suspend(mOutput->state(), record, suspend));
                }
            }
        }
        return ZAVI_OK;
    };
    // Resuming undoes the suspension's steps in reverse: the driver runs again before the
    // device hears that the mixer is back.
    if (suspend)
    {
        ZAVI_CHECK(suspendRecordings());
        if (description.suspend)
        {
            ZAVI_CHECK(description.suspend(mOutput->state(), true));
        }
        if (description.suspendstopsdriver)
        {
            ZAVI_CHECK(stopDriver());
        }
        return ZAVI_OK;
    }
    if (description.suspendstopsdriver)
    {
        ZAVI_CHECK(startDriver(mDriver));
    }
    if (description.suspend)
    {
        ZAVI_CHECK(description.suspend(mOutput->state(), false));
    }
    ZAVI_CHECK(suspendRecordings());
    return ZAVI_OK;
}

} // namespace ZAVI
