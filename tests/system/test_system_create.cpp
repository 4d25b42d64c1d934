// Objects a system makes for its host and the start of play, through SystemI: argument checks,
// what is handed back when a step fails, connections from the pool and channel handles.
#include "channel/zavi_channelgroupi.h"
#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_expandingpool.h"
#include "sound/zavi_soundgroupi.h"
#include "system/zavi_systemi.h"

#include "../foundation/os_log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace ZAVI;

namespace
{
// Each test here gets a new SystemI that has not been through init. A test builds just the part it
// needs, such as the locks, a pool or a channel count, and takes the pool pointer and the count
// out again before the fixture destroys the system.
struct CreateTest : ::testing::Test
{
    std::unique_ptr<SystemI> system = std::make_unique<SystemI>();
};

TEST_F(CreateTest, UnitsNeedTheFactory)
{
    // The address 0x10 is a marker and is not dereferenced. A failing call that forgot to clear
    // its output would leave it in place, so the null check below can tell clearing from doing
    // nothing.
    DSPI *dsp = reinterpret_cast<DSPI *>(uintptr_t(0x10));
    ZAVI_DSP_DESCRIPTION description = {};
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->createDSP(&description, &dsp));
    EXPECT_EQ(nullptr, dsp);
    dsp = reinterpret_cast<DSPI *>(uintptr_t(0x10));
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->createDSPByPlugin(1, &dsp));
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->createDSPByType(ZAVI_DSP_TYPE_MIXER, &dsp));

    // Still without a factory, a null argument gives the parameter error and not the
    // missing-factory one, so the arguments are checked first.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSP(nullptr, &dsp));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSP(&description, nullptr));
}

// A system with its built-in plug-ins registered, as the first plug-in call leaves it.
struct FactoryCreateTest : CreateTest
{
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
    // factory.
    void SetUp() override { ASSERT_EQ(ZAVI_OK, system->createPluginFactory()); }
    // The factory goes while the system still exists, because the unique_ptr member is destroyed
    // after TearDown. By then the test body has released the units it made.
    void TearDown() override { EXPECT_EQ(ZAVI_OK, system->releasePluginFactory()); }

    // Fills in one input buffer, one output buffer and a name. All the rest stays zero, so the
    // unit has no callbacks.
    static ZAVI_DSP_DESCRIPTION plain(const char *name)
    {
        ZAVI_DSP_DESCRIPTION description = {};
        description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
        // Copying at most one byte less than the array holds leaves the last byte of the zeroed
        // field alone, so a name that is too long is cut but still terminated.
        std::strncpy(description.name, name, sizeof(description.name) - 1);
        description.numinputbuffers = 1;
        description.numoutputbuffers = 1;
        return description;
    }
};

TEST_F(FactoryCreateTest, UnitsByDescriptionTypeAndHandle)
{
    DSPI *dsp = nullptr;
    ASSERT_EQ(ZAVI_OK, system->createDSPByType(ZAVI_DSP_TYPE_MIXER, &dsp));
    EXPECT_STREQ("ZAVI Mixer unit", dsp->mDescription.mName);
    // A unit made by type has its name but points to no host description, unlike the host unit
    // further down.
    EXPECT_EQ(nullptr, dsp->mDescription.mDescription);
    EXPECT_EQ(system.get(), dsp->mSystem);
    EXPECT_EQ(ZAVI_OK, dsp->releaseInternal());

    // Both ends of the enum are refused themselves, as is a value below it. The marker is set
    // again on each pass, so every refusal has to clear the output on its own.
    for (int type : {int(ZAVI_DSP_TYPE_UNKNOWN), int(ZAVI_DSP_TYPE_MAX), -1})
    {
        dsp = reinterpret_cast<DSPI *>(uintptr_t(0x10));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSPByType(ZAVI_DSP_TYPE(type), &dsp));
        EXPECT_EQ(nullptr, dsp);
    }

    // The unit owns a copy: the host's description may go.
    ZAVI_DSP_DESCRIPTION description = plain("host unit");
    ASSERT_EQ(ZAVI_OK, system->createDSP(&description, &dsp));
    // Had the unit kept the host's pointer, the wiped memory would now give it an empty name and
    // the next check would fail.
    std::memset(&description, 0, sizeof(description));
    EXPECT_STREQ("host unit", dsp->mDescription.mDescription->name);
    EXPECT_TRUE(dsp->hasFlag(DSPI_FLAG_OWNS_DESCRIPTION));
    EXPECT_EQ(system.get(), dsp->mSystem);
    EXPECT_EQ(ZAVI_OK, dsp->releaseInternal());

    // Made by handle: counted among the plug-in's instances.
    ZAVI_DSP_DESCRIPTION registered = plain("registered");
    uint32_t handle = 0;
    ASSERT_EQ(ZAVI_OK, system->registerDSP(&registered, &handle));
    ASSERT_EQ(ZAVI_OK, system->createDSPByPlugin(handle, &dsp));
    EXPECT_TRUE(dsp->hasFlag(DSPI_FLAG_PLUGIN_INSTANCE));
    EXPECT_EQ(ZAVI_OK, dsp->releaseInternal());

    dsp = reinterpret_cast<DSPI *>(uintptr_t(0x10));
    // An unknown handle has an error of its own, apart from the parameter error that an unknown
    // type gets, and it clears the output as well.
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, system->createDSPByPlugin(handle + 1000, &dsp));
    EXPECT_EQ(nullptr, dsp);
}

TEST_F(CreateTest, ConnectionTypesAndOutputAreChecked)
{
    LogCapture log;
    DSPConnectionI *connection = nullptr;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSPConnection(ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, &connection));
    // Both refusals return the same code, so the logged assertion text is what shows which of the
    // two checks fired.
    EXPECT_NE(std::string::npos, log.take().find("assertion: 'type != ZAVI_DSPCONNECTION_TYPE_PREALLOCATED' failed"));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSPConnection(ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    EXPECT_NE(std::string::npos, log.take().find("assertion: 'connection_out' failed"));
    for (int type : {-1, 5, 7})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createDSPConnection(ZAVI_DSPCONNECTION_TYPE(type), &connection));
    }
    // The pointer started as null, so this shows that none of the refused calls stored a
    // connection.
    EXPECT_EQ(nullptr, connection);
}

TEST_F(CreateTest, ConnectionsComeFromThePoolMarkedUnadded)
{
    // The locks come first because the pool is handed the queue lock at init, and they are freed
    // last, after the pool is closed.
    ASSERT_EQ(ZAVI_OK, system->createLocks());
    ExpandingPool<DSPConnectionI> pool;
    ASSERT_EQ(ZAVI_OK, pool.init(system.get(), 8, 8, system->crit(Lock::Queue), 16, false));
    // The system only borrows this pool, which lives on the test's stack. The pointer is set back
    // to null below because the system outlives the test body.
    system->mConnectionPool = &pool;

    struct Case
    {
        ZAVI_DSPCONNECTION_TYPE type;
        uint32_t flags;
    } cases[] = {
        {ZAVI_DSPCONNECTION_TYPE_STANDARD, kDSPConnectionUnadded},
        {ZAVI_DSPCONNECTION_TYPE_SIDECHAIN, kDSPConnectionUnadded | kDSPConnectionSidechain},
        {ZAVI_DSPCONNECTION_TYPE_SEND, kDSPConnectionUnadded | kDSPConnectionSend},
        {ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN, kDSPConnectionUnadded | kDSPConnectionSend | kDSPConnectionSidechain},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.type);
        DSPConnectionI *connection = nullptr;
        ASSERT_EQ(ZAVI_OK, system->createDSPConnection(c.type, &connection));
        ASSERT_NE(nullptr, connection);
        // The flags are compared whole, not masked, so a stray bit left from an earlier use of a
        // pooled connection would fail here too.
        EXPECT_EQ(c.flags, connection->mFlags);
        // Neither end is set yet: a new connection joins no units until addInput takes it.
        EXPECT_EQ(nullptr, connection->mInputUnit);
        EXPECT_EQ(nullptr, connection->mOutputUnit);
        // Each connection goes back before the next case asks for one, so nothing is still out
        // when the pool is closed.
        EXPECT_EQ(ZAVI_OK, pool.free(connection, true));
    }
    pool.close();
    system->mConnectionPool = nullptr;
    system->freeLocks();
}

TEST_F(CreateTest, SoundGroupsCopyTheirName)
{
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createSoundGroup("x", nullptr));
    // An array and not a literal, so that the test can change the name after the group is made. A
    // group that kept the pointer would then read "Footsteps".
    char name[] = "footsteps";
    SoundGroupI *group = nullptr;
    ASSERT_EQ(ZAVI_OK, system->createSoundGroup(name, &group));
    name[0] = 'F';
    EXPECT_STREQ("footsteps", group->mName);
    EXPECT_EQ(system.get(), group->mSystem);
    EXPECT_EQ(ZAVI_OK, group->releaseInternal());

    ASSERT_EQ(ZAVI_OK, system->createSoundGroup(nullptr, &group));
    // A null name is accepted and stays null; it does not turn into an empty string.
    EXPECT_EQ(nullptr, group->mName);
    EXPECT_EQ(ZAVI_OK, group->releaseInternal());
}

// Only the argument check can be seen without init. GroupsAndMasterGroups covers a group that is
// really made.
TEST_F(CreateTest, ChannelGroupNeedsAnOutput)
{
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createChannelGroup("music", nullptr));
}

TEST_F(CreateTest, GeometryIsHandedOutOnlyWhenBuilt)
{
    GeometryI *geometry = reinterpret_cast<GeometryI *>(uintptr_t(0x10));
    struct Case
    {
        // Each row breaks one count and keeps the other at a valid 10, so polygons and vertices
        // are shown to be checked separately, zero as well as negative.
        int32_t polygons, vertices;
    } refused[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -1}};
    for (const Case &c : refused)
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createGeometry(c.polygons, c.vertices, &geometry));
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->createGeometry(1, 1, nullptr));
    // A non-null buffer with a matching length passes the argument checks, so the last load below
    // fails on the content. Its exact error code is left open.
    const char data[4] = {};
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->loadGeometry(nullptr, 4, &geometry));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->loadGeometry(data, 4, nullptr));

    // A load that fails leaves the host nothing, not a half-built object.
    EXPECT_NE(ZAVI_OK, system->loadGeometry(data, sizeof(data), &geometry));
    EXPECT_EQ(nullptr, geometry);
}

TEST_F(CreateTest, PlayingChecksItsObjectAndClearsTheChannel)
{
    ZAVI_CHANNEL *channel = reinterpret_cast<ZAVI_CHANNEL *>(uintptr_t(0x10));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->playSound(nullptr, nullptr, false, &channel));
    EXPECT_EQ(nullptr, channel);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->playDSP(nullptr, nullptr, false, &channel));

    // A unit of another system is never played here.
    SystemI other;
    // This unit is a plain local that no system made, so its owner is set by hand and taken away
    // again before it goes out of scope.
    DSPI unit;
    unit.mSystem = &other;
    channel = reinterpret_cast<ZAVI_CHANNEL *>(uintptr_t(0x10));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->playDSP(&unit, nullptr, false, &channel));
    // Without channels there is none to play on.
    unit.mSystem = system.get();
    EXPECT_NE(ZAVI_OK, system->playDSP(&unit, nullptr, false, &channel));
    EXPECT_EQ(nullptr, channel);
    unit.mSystem = nullptr;
}

TEST_F(CreateTest, ChannelHandlesAddressAnIndexOfAnyGeneration)
{
    ZAVI_CHANNEL *channel = nullptr;
    // With a channel count of zero even index 0 is out of range.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getChannel(0, &channel));

    // Only the count and the slot are set and no init has run, so a handle is worked out from
    // these numbers alone.
    system->mNumChannels = 4095;
    system->mIndex = 7;
    struct Case
    {
        int32_t index;
        // For index 5 in slot 7, the slot gives 7 << 29 = 0xE0000000, the index 5 << 17 =
        // 0x000A0000, and the generation with bit 0 gives 0x0001FFFF. Together they make
        // 0xE00BFFFF.
        uintptr_t code;
    } cases[] = {
        // bit 0, generation 0xFFFF in bits 1..16, index in bits 17..28, slot in bits 29..31
        {0, 0xE001FFFFu},
        {5, 0xE00BFFFFu},
        {4094, 0xFFFDFFFFu},
    };
    for (const Case &c : cases)
    {
        ASSERT_EQ(ZAVI_OK, system->getChannel(c.index, &channel));
        EXPECT_EQ(c.code, reinterpret_cast<uintptr_t>(channel));
    }
    // Valid indices run from 0 to the count less one, so 4094 passed above and 4095 is the first
    // to be refused.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getChannel(4095, &channel));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getChannel(-1, &channel));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getChannel(0, nullptr));
    system->mNumChannels = 0;
}

} // namespace

namespace
{
// A system initialised on the output that mixes one block per update.
struct InitialisedCreateTest : ::testing::Test
{
    // Goes through the public create call, then turns the handle into the SystemI behind it. The
    // output is chosen before init, so that init starts on it.
    void SetUp() override
    {
        ZAVI_SYSTEM *handle = nullptr;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Create(&handle, ZAVI_VERSION));
        ASSERT_EQ(ZAVI_OK, SystemI::validate(handle, &system, nullptr));
        ASSERT_EQ(ZAVI_OK, system->setOutput(ZAVI_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(ZAVI_OK, system->init(32, ZAVI_INIT_NORMAL, nullptr));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp. The pointer is still null if creating or
        // validating failed, and then there is nothing to release.
        if (system)
        {
            EXPECT_EQ(ZAVI_OK, system->release());
        }
    }

    SystemI *system = nullptr;
};

TEST_F(InitialisedCreateTest, AMadeConnectionIsTakenOnceByAddInput)
{
    DSPI *output = nullptr;
    DSPI *input = nullptr;
    ASSERT_EQ(ZAVI_OK, system->createDSPByType(ZAVI_DSP_TYPE_MIXER, &output));
    ASSERT_EQ(ZAVI_OK, system->createDSPByType(ZAVI_DSP_TYPE_MIXER, &input));

    DSPConnectionI *connection = nullptr;
    ASSERT_EQ(ZAVI_OK, system->createDSPConnection(ZAVI_DSPCONNECTION_TYPE_SEND, &connection));
    EXPECT_EQ(kDSPConnectionUnadded | kDSPConnectionSend, connection->mFlags);
    // addInput takes the address of the pointer, so it gets a copy. Comparing the two afterwards
    // shows that the given connection was used and not replaced.
    DSPConnectionI *given = connection;
    ASSERT_EQ(ZAVI_OK, output->addInput(input, &given, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, nullptr));
    EXPECT_EQ(connection, given);
    // Being added clears the unadded bit, while the send type chosen at creation stays, although
    // the call itself named the preallocated type.
    EXPECT_EQ(kDSPConnectionSend, connection->mFlags);
    // The connection no longer carries the unadded bit, so offering it a second time is refused.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, output->addInput(input, &given, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, nullptr));

    // One update mixes a block with the two units joined before they are released.
    EXPECT_EQ(ZAVI_OK, system->update());
    EXPECT_EQ(ZAVI_OK, input->release());
    EXPECT_EQ(ZAVI_OK, output->release());
}

TEST_F(InitialisedCreateTest, GroupsAndMasterGroups)
{
    ChannelGroupI *master = nullptr;
    ASSERT_EQ(ZAVI_OK, system->getMasterChannelGroup(&master));
    ASSERT_NE(nullptr, master);
    SoundGroupI *masterSounds = nullptr;
    ASSERT_EQ(ZAVI_OK, system->getMasterSoundGroup(&masterSounds));
    ASSERT_NE(nullptr, masterSounds);

    ChannelGroupI *music = nullptr;
    // The test does not release this group, so TearDown also checks that the system releases
    // cleanly with a host's group still there.
    ASSERT_EQ(ZAVI_OK, system->createChannelGroup("music", &music));
    ASSERT_NE(nullptr, music);
    EXPECT_NE(master, music);
    EXPECT_EQ(system, music->mSystem);

    // Format, buffer size and channel count can no longer be changed once init has run.
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setSoftwareFormat(48000, ZAVI_SPEAKERMODE_STEREO, 0));
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setDSPBufferSize(1024, 4));
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setSoftwareChannels(8));
}
} // namespace
