// zavi_systemi_settings_output.cpp: the host's choice of output plug-in and driver, and the
// driver list as the host sees it. Switching itself is the driver management's work.
#include "zavi_systemi.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../output/zavi_outputi.h"

namespace ZAVI
{
namespace
{
constexpr char kClass[] = "SystemI";
constexpr int32_t kDefaultDriverRate = 48000;
} // namespace

// ---- Output and driver ----

ZAVI_RESULT SystemI::setOutput(ZAVI_OUTPUTTYPE output)
{
    if (mSuspended)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "setOutput", "Cannot change output while suspended.\n");
        return ZAVI_ERR_OUTPUT_INIT;
    }
    ZAVI_CHECK(setOutputInternal(output, 0));
    mRequestedOutputType = output;
    mRequestedOutputHandle = 0;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setOutputByPlugin(uint32_t handle)
{
    if (mSuspended)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "setOutputByPlugin", "Cannot change output while suspended.\n");
        return ZAVI_ERR_OUTPUT_INIT;
    }
    // A plug-in handle names the output by itself; the type passed beside it is none.
    ZAVI_CHECK(setOutputInternal(ZAVI_OUTPUTTYPE_AUTODETECT, handle));
    mRequestedOutputType = ZAVI_OUTPUTTYPE_AUTODETECT;
    mRequestedOutputHandle = handle;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getOutput(ZAVI_OUTPUTTYPE *output)
{
    if (!output)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mOutputType != ZAVI_OUTPUTTYPE_AUTODETECT)
    {
        *output = ZAVI_OUTPUTTYPE(mOutputType);
        return ZAVI_OK;
    }
    int platformDefault = ZAVI_OUTPUTTYPE_AUTODETECT;
    ZAVI_CHECK(ZAVI_OS_Output_GetDefault(&platformDefault));
    *output = ZAVI_OUTPUTTYPE(platformDefault);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getOutputByPlugin(uint32_t *handle)
{
    if (!handle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *handle = mOutputHandle;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getOutputHandle(void **handle)
{
    if (!handle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mOutput)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (mOutput->mDescription.base.gethandle)
    {
        return mOutput->mDescription.base.gethandle(mOutput->state(), handle);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getNumDrivers(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = 0;
    // Before init the drivers are those of the output the host asked for, made now. An output
    // that already exists is kept: an auto-detected one no longer has the requested type.
    if (!mInitialized && !mOutput)
    {
        ZAVI_CHECK(setOutputInternal(mRequestedOutputType, mRequestedOutputHandle));
    }
    ZAVI_CHECK(checkDeviceList(false));
    if (!mOutput)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mOutput->getNumDrivers(count));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDriverInfo(int32_t driver, char *name, int32_t nameLength, ZAVI_GUID *guid, int32_t *rate,
                                   ZAVI_SPEAKERMODE *speakerMode, int32_t *speakerModeChannels)
{
    int32_t count = 0;
    ZAVI_CHECK(getNumDrivers(&count));
    if (driver < 0 || driver >= count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_OUTPUT_GETDRIVERINFO_CALLBACK info = mOutput->mDescription.base.getdriverinfo;
    if (!info)
    {
        return ZAVI_OK;
    }
    // A name buffer without a positive length is not handed on: nothing may be written to it.
    if (nameLength <= 0)
    {
        name = nullptr;
        nameLength = 0;
    }
    if (name)
    {
        std::memset(name, 0, size_t(nameLength));
    }
    if (guid)
    {
        std::memset(guid, 0, sizeof(*guid));
    }
    int driverRate = 0;
    ZAVI_SPEAKERMODE driverMode = ZAVI_SPEAKERMODE_DEFAULT;
    int driverChannels = 0;
    ZAVI_CHECK(info(mOutput->state(), driver, name, nameLength, guid, &driverRate, &driverMode, &driverChannels));

    if (driverChannels == 0)
    {
        if (driverMode == ZAVI_SPEAKERMODE_DEFAULT)
        {
            driverMode = ZAVI_SPEAKERMODE_STEREO;
        }
        driverChannels = channelsFromSpeakerMode(driverMode);
    }
    else
    {
        driverMode = speakerModeFromChannels(driverChannels);
    }
    if (driverRate == 0)
    {
        driverRate = kDefaultDriverRate;
    }
    if (rate)
    {
        *rate = driverRate;
    }
    if (speakerMode)
    {
        *speakerMode = driverMode;
    }
    if (speakerModeChannels)
    {
        *speakerModeChannels = driverChannels;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDriverGUID(int32_t driver, ZAVI_GUID *guid)
{
    std::memset(guid, 0xFF, sizeof(*guid));
    return getDriverInfo(driver, nullptr, 0, guid, nullptr, nullptr, nullptr);
}

ZAVI_RESULT SystemI::setDriver(int32_t driver)
{
    ZAVI_CHECK(setDriverInternal(driver));
    // Remembered so that a device change finds the host's choice again.
    ZAVI_CHECK(getDriverInfo(mDriver, nullptr, 0, &mSelectedDriverGUID, nullptr, nullptr, nullptr));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDriver(int32_t *driver)
{
    if (!driver)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *driver = mDriver;
    return ZAVI_OK;
}

} // namespace ZAVI
