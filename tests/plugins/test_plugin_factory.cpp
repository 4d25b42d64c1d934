// The plug-in factory: handles, probe order, description copies by SDK version, units that
// outlive their type, plug-in sets, and the file services of codecs.
#include "codecs/zavi_codec_description.h"
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_file_kinds.h"
#include "foundation/zavi_memory.h"
#include "system/zavi_plugin_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ZAVI;

namespace
{
// The hooks get no pointer to the test, so they count in file-level variables. SetUp sets both
// back to 0, which lets a test compare them with absolute numbers.
int gRegisterCalls = 0;
int gUnitReleases = 0;

ZAVI_RESULT ZAVI_CALL countRegister(ZAVI_DSP_STATE *)
{
    gRegisterCalls++;
    return ZAVI_OK;
}
// Stands in as a sysregister hook that refuses, with a result code that the other refusals in
// these tests do not use, so a test can tell that the hook's own result came back.
ZAVI_RESULT ZAVI_CALL failRegister(ZAVI_DSP_STATE *) { return ZAVI_ERR_PLUGIN_RESOURCE; }
ZAVI_RESULT ZAVI_CALL countRelease(ZAVI_DSP_STATE *)
{
    gUnitReleases++;
    return ZAVI_OK;
}

// Starts from an all-zero record: no process, no hooks but release, no parameters and 0 buffers
// each way. Copying at most one byte less than the name field holds leaves the last byte 0, so a
// long name is cut but still terminated.
ZAVI_DSP_DESCRIPTION unit(const char *name, unsigned int sdkversion = ZAVI_PLUGIN_SDK_VERSION)
{
    ZAVI_DSP_DESCRIPTION description = {};
    description.sdkversion = sdkversion;
    std::strncpy(description.name, name, sizeof(description.name) - 1);
    description.release = countRelease;
    return description;
}

// Stores the pointer to the name without copying the text, so the string must outlive the
// description; the callers pass literals.
ZAVI_CODEC_DESCRIPTION codec(const char *name)
{
    ZAVI_CODEC_DESCRIPTION description = {};
    description.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
    description.name = name;
    return description;
}

// Gives each test a factory of its own, so handles start again at 1 and tests can compare them
// with literal numbers.
class Factory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gRegisterCalls = 0;
        gUnitReleases = 0;
        factory = ZAVI_NEW(PluginFactory);
        ASSERT_NE(nullptr, factory);
        ASSERT_EQ(ZAVI_OK, factory->init(nullptr));
    }
    void TearDown() override
    {
        // A test that releases the factory itself must set the pointer to null, or it would be
        // released twice here. The release is forced because tests end with plug-ins still
        // registered.
        if (factory)
        {
            EXPECT_EQ(ZAVI_OK, factory->release(true));
        }
    }
    // Checks with EXPECT because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one. After a failure the caller carries on with whatever the
    // handle holds, which starts as 0.
    uint32_t registerUnit(const ZAVI_DSP_DESCRIPTION &description, uint32_t type = 0)
    {
        uint32_t handle = 0;
        EXPECT_EQ(ZAVI_OK, factory->registerDSPWithType(&description, &handle, nullptr, type));
        return handle;
    }
    // A unit made from the registered type, as the system makes one by plug-in handle.
    DSPI *makeUnit(uint32_t handle, bool counted)
    {
        // Goes through the handle to the registered record and builds the node from that, with no
        // description of its own. The counted argument decides whether the node holds back an
        // unforced unload of its type.
        DSPDescriptionEx *wrapper = nullptr;
        EXPECT_EQ(ZAVI_OK, factory->getDSP(handle, &wrapper));
        DSPI *node = nullptr;
        EXPECT_EQ(ZAVI_OK, factory->createDSP(wrapper, nullptr, &node, counted));
        return node;
    }

    PluginFactory *factory = nullptr;
};
} // namespace

TEST_F(Factory, HandlesAreSharedByAllKindsAndCodecsProbeByPriority)
{
    ZAVI_OUTPUT_DESCRIPTION output = {};
    output.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    output.name = "out";
    uint32_t outputHandle = 0;
    ASSERT_EQ(ZAVI_OK, factory->registerOutput(&output, &outputHandle, nullptr, ZAVI_OUTPUTTYPE_USER));
    // The output takes 1, the four codecs 2 to 5 and the unit 6: one numbering runs across the
    // three kinds.
    EXPECT_EQ(1u, outputHandle);

    // Registered out of order; equal priorities keep their order.
    const ZAVI_CODEC_DESCRIPTION codecs[] = {codec("600"), codec("250"), codec("500a"), codec("500b")};
    const uint32_t priorities[] = {600, 250, 500, 500};
    for (int i = 0; i < 4; i++)
    {
        uint32_t handle = 0;
        ASSERT_EQ(ZAVI_OK, factory->registerCodec(&codecs[i], &handle, priorities[i]));
        // Handles follow the order of registration, not the priority: codec "600" gets 2 although
        // it is probed last.
        EXPECT_EQ(uint32_t(2 + i), handle);
    }
    EXPECT_EQ(6u, registerUnit(unit("dsp")));

    // Lower numbers are probed first. By handle the expected order is 3, 4, 5, 2.
    const char *expected[] = {"250", "500a", "500b", "600"};
    for (int i = 0; i < 4; i++)
    {
        uint32_t handle = 0;
        CodecDescriptionEx *description = nullptr;
        ASSERT_EQ(ZAVI_OK, factory->getCodecHandle(i, &handle));
        ASSERT_EQ(ZAVI_OK, factory->getCodec(handle, &description));
        EXPECT_STREQ(expected[i], description->name);
        // The plain codec record carries no object size, so the registered copy is expected to
        // have that of the base Codec.
        EXPECT_EQ(sizeof(Codec), description->objectSize);
    }
    uint32_t handle = 0;
    // Four codecs have the indices 0 to 3, so 4 and -1 are the nearest values outside on either
    // side.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->getCodecHandle(4, &handle));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->getCodecHandle(-1, &handle));
    ZAVI_OUTPUT_DESCRIPTION_EX *found = nullptr;
    // Handle 6 is in use, but by a DSP. A lookup by kind must refuse it instead of handing out a
    // record of another type.
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, factory->getOutput(6, &found));
}

TEST_F(Factory, RefusedRegistrationsTakeNoHandle)
{
    ZAVI_DSP_DESCRIPTION newer = unit("newer", ZAVI_PLUGIN_SDK_VERSION + 1);
    ZAVI_DSP_DESCRIPTION hookFails = unit("hook");
    hookFails.sysregister = failRegister;
    ZAVI_DSP_DESCRIPTION negative = unit("negative");
    negative.numparameters = -1;
    ZAVI_DSP_DESCRIPTION missing = unit("missing");
    // Claims two parameters while paramdesc stays null from the zeroed record.
    missing.numparameters = 2;
    ZAVI_CODEC_DESCRIPTION oldCodec = codec("old");
    oldCodec.apiversion = 0;
    const struct
    {
        const ZAVI_DSP_DESCRIPTION *description;
        ZAVI_RESULT result;
    } rows[] = {
        {&newer, ZAVI_ERR_PLUGIN_SDK_VERSION}, {&hookFails, ZAVI_ERR_PLUGIN_RESOURCE},
        {&negative, ZAVI_ERR_BAD_PARAMETER},   {&missing, ZAVI_ERR_BAD_PARAMETER},
        {nullptr, ZAVI_ERR_BAD_PARAMETER},
    };
    for (const auto &row : rows)
    {
        uint32_t handle = 0;
        EXPECT_EQ(row.result, factory->registerDSPWithType(row.description, &handle, nullptr, 0));
        EXPECT_EQ(0u, handle);
    }
    EXPECT_EQ(ZAVI_ERR_PLUGIN_SDK_VERSION, factory->registerCodec(&oldCodec, nullptr, 1));
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    int32_t count = -1;
    ASSERT_EQ(ZAVI_OK, factory->getNumDSPs(&count));
    EXPECT_EQ(0, count);
    // After six refusals, five units and one codec, the first accepted registration still gets
    // handle 1.
    EXPECT_EQ(1u, registerUnit(unit("first")));
}

TEST_F(Factory, OldDescriptionsAreReadOnlyAsFarAsTheyReach)
{
    // A description of SDK 105 ends before the system hooks: hand over exactly those bytes, so that
    // a read past them is caught, with whatever stood behind them in memory being hooks.
    constexpr size_t kOldBytes = offsetof(ZAVI_DSP_DESCRIPTION, sysregister);
    ZAVI_DSP_DESCRIPTION full = unit("old", 105);
    full.sysregister = countRegister;
    void *old = std::malloc(kOldBytes);
    std::memcpy(old, &full, kOldBytes);
    const auto *description = static_cast<const ZAVI_DSP_DESCRIPTION *>(old);

    uint32_t handle = 0;
    ASSERT_EQ(ZAVI_OK, factory->registerDSPWithType(description, &handle, nullptr, 0));
    // The hook was set in the full record but lies outside the copied bytes, so a count above 0
    // would mean it was read from beyond them.
    EXPECT_EQ(0, gRegisterCalls);
    DSPI *node = nullptr;
    // Passing a description without a registered type makes the node straight from the caller's
    // record.
    ASSERT_EQ(ZAVI_OK, factory->createDSP(nullptr, description, &node));
    // Freed before the node is looked at, so the checks below read the node's copy and not the
    // caller's memory.
    std::free(old);

    // The node owns its copy; a unit without process gets one buffer each way.
    EXPECT_TRUE(node->hasFlag(DSPI_FLAG_OWNS_DESCRIPTION));
    EXPECT_STREQ("old", node->mDescription.mDescription->name);
    EXPECT_EQ(nullptr, node->mDescription.mDescription->sysregister);
    EXPECT_EQ(1, node->mDescription.mDescription->numinputbuffers);
    EXPECT_EQ(1, node->mDescription.mDescription->numoutputbuffers);
    EXPECT_EQ(ZAVI_OK, node->releaseInternal());

    ZAVI_DSP_DESCRIPTION negative = unit("negative");
    // This path skips registration, so createDSP has to check the parameter count itself. On
    // refusal the node pointer stays null.
    negative.numparameters = -3;
    node = nullptr;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->createDSP(nullptr, &negative, &node));
    EXPECT_EQ(nullptr, node);

    // Newer descriptions bring their hooks.
    full.sdkversion = 106;
    // SDK 106 is enough for the hooks to be read, where 105 was not. The handle is 2 because the
    // old description took 1 and the createDSP calls took none.
    EXPECT_EQ(2u, registerUnit(full));
    EXPECT_EQ(1, gRegisterCalls);
}

TEST_F(Factory, TypeTableKeepsTheLatestRegistration)
{
    DSPDescriptionEx *wrapper = nullptr;
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, factory->getDSPByType(ZAVI_DSP_TYPE_MIXER, &wrapper));
    const uint32_t first = registerUnit(unit("echo 1"), ZAVI_DSP_TYPE_ECHO);
    // Both registrations of the type succeed and keep their own handles; only the lookup by type
    // moves to the later one.
    const uint32_t second = registerUnit(unit("echo 2"), ZAVI_DSP_TYPE_ECHO);
    ASSERT_EQ(ZAVI_OK, factory->getDSPByType(ZAVI_DSP_TYPE_ECHO, &wrapper));
    EXPECT_EQ(second, wrapper->mHandle);
    // Unloading the replaced one leaves the entry to its successor.
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(first, false));
    ASSERT_EQ(ZAVI_OK, factory->getDSPByType(ZAVI_DSP_TYPE_ECHO, &wrapper));
    EXPECT_EQ(second, wrapper->mHandle);
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(second, false));
    // Unloading the current holder empties the entry, so the lookup fails as it does for a type
    // never registered.
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, factory->getDSPByType(ZAVI_DSP_TYPE_ECHO, &wrapper));
}

TEST_F(Factory, UnitsKeepTheirTypeAlive)
{
    ZAVI_DSP_DESCRIPTION description = unit("kept");
    const uint32_t handle = registerUnit(description);
    DSPI *counted = makeUnit(handle, true);
    DSPI *uncounted = makeUnit(handle, false);
    ASSERT_NE(nullptr, counted);
    ASSERT_NE(nullptr, uncounted);

    // The counted unit is still alive, and without force the unload is refused and the type stays
    // registered.
    EXPECT_EQ(ZAVI_ERR_DSP_IN_NETWORK, factory->unloadPlugin(handle, false));
    ASSERT_EQ(ZAVI_OK, counted->releaseInternal());
    // Only units made by handle hold an unforced unload back; the other still reads the
    // description after the type is gone.
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(handle, false));
    DSPDescriptionEx *wrapper = nullptr;
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, factory->getDSP(handle, &wrapper));
    EXPECT_STREQ("kept", uncounted->mDescription.mDescription->name);

    // A forced release of the factory with a unit alive does the same.
    const uint32_t other = registerUnit(unit("forced"));
    DSPI *survivor = makeUnit(other, true);
    EXPECT_EQ(ZAVI_OK, factory->release(true));
    // Keeps TearDown from releasing the factory a second time.
    factory = nullptr;
    EXPECT_STREQ("forced", survivor->mDescription.mDescription->name);

    // Both units are released after their types, and the factory too, are gone, so the release
    // hook must still be reachable through what the units hold.
    EXPECT_EQ(ZAVI_OK, uncounted->releaseInternal());
    EXPECT_EQ(ZAVI_OK, survivor->releaseInternal());
    // One call for each of the three units: counted, uncounted and survivor.
    EXPECT_EQ(3, gUnitReleases);
}

TEST_F(Factory, SetsActThroughTheirFirstMember)
{
    // A plug-in registered alone answers as a set of one whose member 0 is itself, so callers need
    // no special case for it.
    uint32_t single = registerUnit(unit("single"));
    int32_t count = 0;
    uint32_t nested = 0;
    ASSERT_EQ(ZAVI_OK, factory->getNumNestedPlugins(single, &count));
    EXPECT_EQ(1, count);
    ASSERT_EQ(ZAVI_OK, factory->getNestedPlugin(single, 0, &nested));
    EXPECT_EQ(single, nested);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->getNestedPlugin(single, 1, &nested));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->getNestedPlugin(single, -1, &nested));

    // A set with an output first and a codec second; a forced release goes through the codec list
    // first and must take the whole set with it.
    NestedPluginInfo *set = nullptr;
    ASSERT_EQ(ZAVI_OK, NestedPluginInfo::create(3, &set));
    ZAVI_OUTPUT_DESCRIPTION output = {};
    output.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    const ZAVI_CODEC_DESCRIPTION member = codec("member");
    // The factory writes the new handle straight into the set's slot, and the set is passed along
    // so that the plug-in knows its siblings. Slot 0 matters most, as unloading works through the
    // first member.
    ASSERT_EQ(ZAVI_OK, factory->registerOutput(&output, &set->handles[0], set, ZAVI_OUTPUTTYPE_USER));
    ASSERT_EQ(ZAVI_OK, factory->registerCodec(&member, &set->handles[1], 10, set));
    // The third member registers nothing and keeps 0.
    ASSERT_EQ(ZAVI_OK, factory->getNumNestedPlugins(set->handles[1], &count));
    // The count is the size the set was created with, so the empty third slot is included and a
    // caller walking the set can meet a handle of 0.
    EXPECT_EQ(3, count);

    // Unloading a later member does nothing.
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(set->handles[1], false));
    ASSERT_EQ(ZAVI_OK, factory->getNumCodecs(&count));
    EXPECT_EQ(1, count);
}

TEST(CodecServices, OnlySeeksFromTheBeginningCountFromTheCodecData)
{
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); i++)
    {
        // Each byte holds its own index, so a value read back tells the absolute position in the
        // file.
        bytes[i] = uint8_t(i);
    }
    MemoryFile file;
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0, bytes.data()));
    ASSERT_EQ(ZAVI_OK, file.open(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size()), 0, nullptr));

    Codec codec;
    codec.mFile = &file;
    codec.mFileStart = 40; // embedded data
    ZAVI_CODEC_STATE_FUNCTIONS functions = PluginFactory::codecStateFunctions();
    ZAVI_CODEC_STATE *state = codec.state();

    uint8_t byte = 0;
    unsigned int read = 0;
    unsigned int position = 0;
    // 10 from the start of the codec data is 40 + 10 = 50 in the file, hence the byte 50.
    ASSERT_EQ(ZAVI_OK, functions.seek(state, 10, ZAVI_CODEC_SEEK_METHOD_SET));
    ASSERT_EQ(ZAVI_OK, functions.read(state, &byte, 1, &read));
    EXPECT_EQ(50, byte);
    // The read moved the file to 51, and 5 more makes 56. The start is not added again here; tell
    // takes it off, giving 56 - 40 = 16.
    ASSERT_EQ(ZAVI_OK, functions.seek(state, 5, ZAVI_CODEC_SEEK_METHOD_CURRENT));
    ASSERT_EQ(ZAVI_OK, functions.tell(state, &position));
    EXPECT_EQ(16u, position);
    // The offset is unsigned, so a step back is passed as its wrapped value: 56 - 6 = 50, and the
    // same byte is read again.
    ASSERT_EQ(ZAVI_OK, functions.seek(state, uint32_t(-6), ZAVI_CODEC_SEEK_METHOD_CURRENT));
    ASSERT_EQ(ZAVI_OK, functions.read(state, &byte, 1, &read));
    EXPECT_EQ(50, byte);
    unsigned int size = 0;
    ASSERT_EQ(ZAVI_OK, functions.size(state, &size));
    // The size is counted from the start of the codec data as well: 100 - 40 = 60.
    EXPECT_EQ(60u, size);

    // A short read at the end reports the bytes it got.
    uint8_t tail[8] = {};
    // 40 + 57 = 97 leaves only the bytes 97, 98 and 99 of the 8 asked for.
    ASSERT_EQ(ZAVI_OK, functions.seek(state, 57, ZAVI_CODEC_SEEK_METHOD_SET));
    functions.read(state, tail, sizeof(tail), &read);
    EXPECT_EQ(3u, read);
    EXPECT_EQ(97, tail[0]);
    file.close();
}
