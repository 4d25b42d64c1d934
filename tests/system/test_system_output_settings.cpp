// The host's choice of output and driver, through SystemI, on an output plug-in of the test's
// own that lists two drivers.
#include "foundation/zavi_globals.h"
#include "foundation/zavi_os.h"
#include "output/zavi_outputi.h"
#include "system/zavi_plugin_factory.h"
#include "system/zavi_systemi.h"

#include "../foundation/os_log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace ZAVI;

namespace
{
// What the test output's driver 0 reports; driver 1 reports nothing but its name.
struct DriverReport
{
    // A zero, or the default mode, means that the driver leaves the value open and the system has
    // to complete it.
    int rate = 0;
    ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
    int channels = 0;
};
// The callbacks below are plain functions that know nothing of the fixture, so the test passes
// them its values through globals.
DriverReport gReport;
// Holds the length that the latest driverInfo call received, as the plug-in saw it and not as the
// host gave it.
int gNameLengthSeen = -1;

ZAVI_RESULT ZAVI_CALL numDrivers(ZAVI_OUTPUT_STATE *, int *count)
{
    *count = 2;
    return ZAVI_OK;
}

// Plays the plug-in's side of getDriverInfo. The name is written only into a buffer with a
// positive length, and the GUID follows from the id, so driver 1 reports 0x101.
ZAVI_RESULT ZAVI_CALL driverInfo(ZAVI_OUTPUT_STATE *, int id, char *name, int length, ZAVI_GUID *guid, int *rate,
                                 ZAVI_SPEAKERMODE *mode, int *channels)
{
    gNameLengthSeen = length;
    if (name && length > 0)
    {
        // snprintf cuts the text to fit and terminates it, so a length of 6 leaves "drive" and a
        // null.
        std::snprintf(name, size_t(length), "driver %d", id);
    }
    if (guid)
    {
        guid->Data1 = 0x100u + unsigned(id);
    }
    if (id == 0)
    {
        *rate = gReport.rate;
        *mode = gReport.mode;
        *channels = gReport.channels;
    }
    return ZAVI_OK;
}

struct OutputSettingsTest : ::testing::Test
{
    void SetUp() override
    {
        // The report is global and would otherwise carry over from the test before.
        gReport = {};
        // The device-list flags are kept per system slot: the system takes the last one.
        system->mIndex = kMaxSystems - 1;
        ZAVI_OUTPUT_DESCRIPTION description = {};
        // Only the two driver queries are filled in. That is enough to list and choose drivers,
        // and no test on this fixture calls init.
        description.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
        description.name = "test output";
        description.getnumdrivers = numDrivers;
        description.getdriverinfo = driverInfo;
        ASSERT_EQ(ZAVI_OK, system->registerOutput(&description, &handle));
    }
    void TearDown() override
    {
        // The output comes from a plug-in registered with the factory, so it is released before
        // the factory. This also runs after tests that never opened an output.
        system->releaseOutput();
        EXPECT_EQ(ZAVI_OK, system->releasePluginFactory());
    }

    std::unique_ptr<SystemI> system = std::make_unique<SystemI>();
    uint32_t handle = 0;
};

TEST_F(OutputSettingsTest, OutputByPluginRecordsTheHandleAndNoType)
{
    EXPECT_EQ(ZAVI_OK, system->setOutputByPlugin(handle));
    uint32_t current = 0;
    EXPECT_EQ(ZAVI_OK, system->getOutputByPlugin(&current));
    EXPECT_EQ(handle, current);
    EXPECT_EQ(handle, system->mRequestedOutputHandle);
    // The request is kept as a handle or as a type. Choosing by handle leaves the type at
    // autodetect, while getOutput reports the current output as a user one.
    EXPECT_EQ(ZAVI_OUTPUTTYPE_AUTODETECT, system->mRequestedOutputType);
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_AUTODETECT;
    EXPECT_EQ(ZAVI_OK, system->getOutput(&type));
    EXPECT_EQ(ZAVI_OUTPUTTYPE_USER, type);

    // A failed switch keeps what the host asked for before.
    EXPECT_NE(ZAVI_OK, system->setOutputByPlugin(handle + 1000));
    EXPECT_EQ(handle, system->mRequestedOutputHandle);
    EXPECT_NE(ZAVI_OK, system->setOutput(ZAVI_OUTPUTTYPE(99)));
    EXPECT_EQ(handle, system->mRequestedOutputHandle);
    EXPECT_EQ(ZAVI_OUTPUTTYPE_AUTODETECT, system->mRequestedOutputType);
}

TEST_F(OutputSettingsTest, NoSwitchWhileSuspended)
{
    LogCapture log;
    system->mSuspended = true;
    EXPECT_EQ(ZAVI_ERR_OUTPUT_INIT, system->setOutput(ZAVI_OUTPUTTYPE_NOSOUND));
    EXPECT_EQ(ZAVI_ERR_OUTPUT_INIT, system->setOutputByPlugin(handle));
    EXPECT_NE(std::string::npos, log.take().find("Cannot change output while suspended."));
    // The refusal comes before any output is made, so the system still has none.
    EXPECT_EQ(nullptr, system->mOutput);
    system->mSuspended = false;
}

TEST_F(OutputSettingsTest, OutputQueriesBeforeAnyChoice)
{
    // Starts on a value that differs from the expected default, unless the platform's default is
    // that very type.
    ZAVI_OUTPUTTYPE type = ZAVI_OUTPUTTYPE_USER;
    EXPECT_EQ(ZAVI_OK, system->getOutput(&type));
    int platformDefault = -1;
    // The expected value is asked of the platform layer at run time, so the test is not tied to
    // one platform.
    ASSERT_EQ(ZAVI_OK, ZAVI_OS_Output_GetDefault(&platformDefault));
    EXPECT_EQ(platformDefault, int(type));
    void *device = nullptr;
    // Asking for the type works without an output, but a device handle needs one that exists.
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getOutputHandle(&device));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getOutput(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getOutputByPlugin(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getOutputHandle(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getNumDrivers(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getDriver(nullptr));
}

TEST_F(OutputSettingsTest, DriversOfTheRequestedOutputAreListedBeforeInit)
{
    ASSERT_EQ(ZAVI_OK, system->setOutputByPlugin(handle));
    // Dropping the output keeps the host's request. The driver query below therefore has to open
    // the output again from the recorded handle, and it leaves it open.
    system->releaseOutput();
    ASSERT_EQ(nullptr, system->mOutput);
    int32_t count = 0;
    EXPECT_EQ(ZAVI_OK, system->getNumDrivers(&count));
    EXPECT_EQ(2, count);
    ASSERT_NE(nullptr, system->mOutput);
    EXPECT_EQ(handle, system->mOutputHandle);
}

TEST_F(OutputSettingsTest, DriverFormatIsCompleted)
{
    ASSERT_EQ(ZAVI_OK, system->setOutputByPlugin(handle));
    struct Case
    {
        // A rate of 0 becomes 48000. Without a mode, the channel count picks one: 6 gives 5.1, and
        // 3, which fits no named layout, gives raw. Without a count, the mode supplies it: quad
        // gives 4. When both are given and disagree, the count wins, so stereo with 12 channels
        // becomes 7.1.4. With neither, the result is stereo with 2.
        DriverReport report;
        int rate;
        ZAVI_SPEAKERMODE mode;
        int channels;
    } cases[] = {
        {{0, ZAVI_SPEAKERMODE_DEFAULT, 0}, 48000, ZAVI_SPEAKERMODE_STEREO, 2},
        {{44100, ZAVI_SPEAKERMODE_DEFAULT, 6}, 44100, ZAVI_SPEAKERMODE_5POINT1, 6},
        {{0, ZAVI_SPEAKERMODE_QUAD, 0}, 48000, ZAVI_SPEAKERMODE_QUAD, 4},
        {{0, ZAVI_SPEAKERMODE_STEREO, 12}, 48000, ZAVI_SPEAKERMODE_7POINT1POINT4, 12},
        {{0, ZAVI_SPEAKERMODE_DEFAULT, 1}, 48000, ZAVI_SPEAKERMODE_MONO, 1},
        {{0, ZAVI_SPEAKERMODE_DEFAULT, 3}, 48000, ZAVI_SPEAKERMODE_RAW, 3},
        {{96000, ZAVI_SPEAKERMODE_DEFAULT, 8}, 96000, ZAVI_SPEAKERMODE_7POINT1, 8},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.report.channels);
        // The callback reads the global on each call, so a new report needs no new registration.
        gReport = c.report;
        int rate = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        int channels = 0;
        ZAVI_GUID guid = {};
        ASSERT_EQ(ZAVI_OK, system->getDriverInfo(0, nullptr, 0, &guid, &rate, &mode, &channels));
        EXPECT_EQ(c.rate, rate);
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(c.channels, channels);
        EXPECT_EQ(0x100u, guid.Data1);
    }
    // The plug-in lists two drivers, so ids 0 and 1 are valid and 2 is the first one refused.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getDriverInfo(2, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getDriverInfo(-1, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(OutputSettingsTest, NameBuffersWithoutAPositiveLengthAreNeverWritten)
{
    ASSERT_EQ(ZAVI_OK, system->setOutputByPlugin(handle));
    for (int length : {0, -1, -100})
    {
        SCOPED_TRACE(length);
        char name[16];
        // The buffer is filled with a known letter, so a single written byte would show, a lone
        // terminator included.
        std::memset(name, 'x', sizeof(name));
        ASSERT_EQ(ZAVI_OK, system->getDriverInfo(1, name, length, nullptr, nullptr, nullptr, nullptr));
        for (char c : name)
        {
            EXPECT_EQ('x', c);
        }
        // The system passes a negative length on as 0, so a plug-in does not get to see a negative
        // size.
        EXPECT_EQ(0, gNameLengthSeen);
    }
    char name[16];
    std::memset(name, 'x', sizeof(name));
    ASSERT_EQ(ZAVI_OK, system->getDriverInfo(1, name, 6, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("drive", name);
    EXPECT_EQ('\0', name[5]);
    // The length of 6 covers the terminator at index 5, and the byte after it must be left alone.
    EXPECT_EQ('x', name[6]);
}

TEST_F(OutputSettingsTest, ChosenDriverIsRemembered)
{
    ASSERT_EQ(ZAVI_OK, system->setOutputByPlugin(handle));
    EXPECT_EQ(ZAVI_OK, system->setDriver(1));
    int32_t driver = -1;
    EXPECT_EQ(ZAVI_OK, system->getDriver(&driver));
    EXPECT_EQ(1, driver);
    // The driver is remembered by GUID as well as by index: 0x100 plus id 1. The refused choice of
    // driver 2 below must leave it as it is.
    EXPECT_EQ(0x101u, system->mSelectedDriverGUID.Data1);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setDriver(2));
    EXPECT_EQ(0x101u, system->mSelectedDriverGUID.Data1);
}

} // namespace

namespace
{
// Init keeps every flag bit the host gives, the channel filter bits included, on a system that
// mixes one block per update into no sound.
TEST(InitFlags, AreStoredAsGiven)
{
    struct Case
    {
        uint32_t given;
        uint32_t stored;
    } cases[] = {
        {ZAVI_INIT_CHANNEL_LOWPASS, ZAVI_INIT_CHANNEL_LOWPASS},
        {ZAVI_INIT_CHANNEL_DISTANCEFILTER, ZAVI_INIT_CHANNEL_DISTANCEFILTER},
        {ZAVI_INIT_CHANNEL_LOWPASS | ZAVI_INIT_CHANNEL_DISTANCEFILTER | ZAVI_INIT_STREAM_FROM_UPDATE,
         ZAVI_INIT_CHANNEL_LOWPASS | ZAVI_INIT_CHANNEL_DISTANCEFILTER | ZAVI_INIT_STREAM_FROM_UPDATE},
    };
    // Flags are given at init, so every case creates, initialises and releases a system of its
    // own.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.given);
        ZAVI_SYSTEM *handle = nullptr;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Create(&handle, ZAVI_VERSION));
        SystemI *system = nullptr;
        ASSERT_EQ(ZAVI_OK, SystemI::validate(handle, &system, nullptr));
        ASSERT_EQ(ZAVI_OK, system->setOutput(ZAVI_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(ZAVI_OK, system->init(32, c.given, nullptr));
        // An exact comparison: a bit that init dropped or added for itself would both fail.
        EXPECT_EQ(c.stored, system->mFlags);
        EXPECT_EQ(ZAVI_OK, system->release());
    }
}
} // namespace
