// Plug-in libraries built beside the tests, loaded through the factory and the system: the name
// rule, entry points, sets, refused libraries, and how long a library stays loaded.
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_memory.h"
#include "foundation/zavi_os.h"
#include "system/zavi_plugin_factory.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZAVI;

namespace
{
std::string libraryName(const char *kind) { return std::string("zavi_test_plugin_") + kind; }

// How often an entry point of the library's loaded image has run: 0 for an image that the engine
// no longer holds, since this load then maps it afresh.
int callsInLoadedImage(const char *kind)
{
    const std::string path = std::string(ZAVI_TEST_PLUGIN_DIR) + "/" + libraryName(kind) + ZAVI_OS_LIBRARY_SUFFIX;
    ZAVI_OS_LIBRARY *library = nullptr;
    EXPECT_EQ(ZAVI_OK, ZAVI_OS_Library_Load(path.c_str(), &library));
    void *function = nullptr;
    EXPECT_EQ(ZAVI_OK, ZAVI_OS_Library_GetProcAddress(library, "ZAVITestPluginCalls", &function));
    const int calls = function ? reinterpret_cast<int(ZAVI_CALL *)()>(function)() : -1;
    ZAVI_OS_Library_Free(library);
    return calls;
}

class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        factory = ZAVI_NEW(PluginFactory);
        ASSERT_NE(nullptr, factory);
        ASSERT_EQ(ZAVI_OK, factory->init(nullptr));
        ASSERT_EQ(ZAVI_OK, factory->setPluginPath(ZAVI_TEST_PLUGIN_DIR));
    }
    void TearDown() override
    {
        if (factory)
        {
            EXPECT_EQ(ZAVI_OK, factory->release(true));
        }
    }
    std::string dspName(uint32_t handle)
    {
        DSPDescriptionEx *wrapper = nullptr;
        return factory->getDSP(handle, &wrapper) == ZAVI_OK ? wrapper->mDescription->name : "";
    }
    int32_t numDSPs()
    {
        int32_t count = -1;
        EXPECT_EQ(ZAVI_OK, factory->getNumDSPs(&count));
        return count;
    }

    PluginFactory *factory = nullptr;
};
} // namespace

TEST_F(Library, NamesAreCompletedWithThePlatformSuffix)
{
    const std::string bare = libraryName("dsp");
    const struct
    {
        std::string path;
        std::string name;
        ZAVI_RESULT result;
    } rows[] = {
        {ZAVI_TEST_PLUGIN_DIR, bare, ZAVI_OK},
        {std::string(ZAVI_TEST_PLUGIN_DIR) + "/", bare + ZAVI_OS_LIBRARY_SUFFIX, ZAVI_OK},
        // The suffix is matched exactly: in capitals it is appended all the same.
        {ZAVI_TEST_PLUGIN_DIR, bare + ".SO", ZAVI_ERR_FILE_NOT_FOUND},
        {ZAVI_TEST_PLUGIN_DIR, "zavi_test_plugin_missing", ZAVI_ERR_FILE_NOT_FOUND},
        {ZAVI_TEST_PLUGIN_DIR, "", ZAVI_ERR_BAD_PARAMETER},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ZAVI_OK, factory->setPluginPath(row.path.c_str()));
        uint32_t handle = 99;
        EXPECT_EQ(row.result, factory->loadPlugin(row.name.c_str(), &handle, 0));
        if (row.result == ZAVI_OK)
        {
            EXPECT_EQ("Test Gain", dspName(handle));
            EXPECT_EQ(ZAVI_OK, factory->unloadPlugin(handle, false));
        }
        else if (!row.name.empty())
        {
            EXPECT_EQ(0u, handle);
        }
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, factory->loadPlugin(nullptr, nullptr, 0));
}

TEST_F(Library, TheLibraryOutlivesItsPluginsAndTheirUnits)
{
    uint32_t handle = 0;
    ASSERT_EQ(ZAVI_OK, factory->loadPlugin(libraryName("dsp").c_str(), &handle, 0));
    DSPDescriptionEx *wrapper = nullptr;
    ASSERT_EQ(ZAVI_OK, factory->getDSP(handle, &wrapper));
    // The parameters were copied out of the library.
    ASSERT_EQ(1, wrapper->mDescription->numparameters);
    EXPECT_FLOAT_EQ(10.0f, wrapper->mDescription->paramdesc[0]->u.floatdesc.max);

    DSPI *unit = nullptr;
    ASSERT_EQ(ZAVI_OK, factory->createDSP(wrapper, nullptr, &unit, true));
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(handle, true));
    EXPECT_EQ(1, callsInLoadedImage("dsp"));
    ASSERT_EQ(ZAVI_OK, factory->release(true));
    factory = nullptr;
    // The unit runs the library's code until it goes.
    EXPECT_EQ(1, callsInLoadedImage("dsp"));
    ASSERT_EQ(ZAVI_OK, unit->releaseInternal());
    EXPECT_EQ(0, callsInLoadedImage("dsp"));
}

TEST_F(Library, AListIsOneSetUnderItsFirstRegisteredMember)
{
    uint32_t handle = 0;
    ASSERT_EQ(ZAVI_OK, factory->loadPlugin(libraryName("list").c_str(), &handle, 0));
    // Read only through its list, beside which the single entry point goes unused.
    EXPECT_EQ(2, numDSPs());
    EXPECT_EQ("Test List A", dspName(handle));
    int32_t count = 0;
    uint32_t second = 0;
    ASSERT_EQ(ZAVI_OK, factory->getNumNestedPlugins(handle, &count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(ZAVI_OK, factory->getNestedPlugin(handle, 1, &second));
    EXPECT_EQ("Test List B", dspName(second));
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(second, false));
    EXPECT_EQ(2, numDSPs());
    ASSERT_EQ(ZAVI_OK, factory->unloadPlugin(handle, false));
    EXPECT_EQ(0, numDSPs());

    // A first member of no known kind registers nothing; the next one stands for the set.
    ASSERT_EQ(ZAVI_OK, factory->loadPlugin(libraryName("unknown_first").c_str(), &handle, 0));
    EXPECT_EQ("Test List B", dspName(handle));
    uint32_t first = 99;
    ASSERT_EQ(ZAVI_OK, factory->getNestedPlugin(handle, 0, &first));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(1, callsInLoadedImage("unknown_first"));
}

TEST_F(Library, RefusedLibrariesLeaveNothingBehind)
{
    const struct
    {
        const char *kind;
        ZAVI_RESULT result;
    } rows[] = {
        {"failing", ZAVI_ERR_PLUGIN_SDK_VERSION},        // its second member is of a newer SDK
        {"null", ZAVI_ERR_BAD_PARAMETER},                // its entry point returns nothing
        {"none", ZAVI_ERR_FILE_LOAD},                    // it has no entry point
        {"codec_ex_newer", ZAVI_ERR_PLUGIN_SDK_VERSION}, // its full codec record is of an unknown version
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.kind);
        uint32_t handle = 99;
        EXPECT_EQ(row.result, factory->loadPlugin(libraryName(row.kind).c_str(), &handle, 0));
        EXPECT_EQ(0u, handle);
        EXPECT_EQ(0, numDSPs());
        EXPECT_EQ(0, callsInLoadedImage(row.kind));
    }
}

TEST(SystemPlugins, MethodsBuildTheFactoryAndCloseRebuildsItFromHandleOne)
{
    PoolPtr<SystemI> system(ZAVI_NEW(SystemI));
    ASSERT_TRUE(system);
    const ZAVI_DSP_DESCRIPTION *found = nullptr;
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getDSPInfoByType(ZAVI_DSP_TYPE_ECHO, &found));

    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setPluginPath(nullptr));
    ASSERT_EQ(ZAVI_OK, system->setPluginPath(ZAVI_TEST_PLUGIN_DIR));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setPluginPath(std::string(256, 'x').c_str()));

    uint32_t loaded = 0;
    ASSERT_EQ(ZAVI_OK, system->loadPlugin(libraryName("dsp").c_str(), &loaded, 0));
    ZAVI_PLUGINTYPE type = ZAVI_PLUGINTYPE_OUTPUT;
    char name[5] = {};
    uint32_t version = 0;
    ASSERT_EQ(ZAVI_OK, system->getPluginInfo(loaded, &type, name, sizeof(name), &version));
    EXPECT_EQ(ZAVI_PLUGINTYPE_DSP, type);
    EXPECT_STREQ("Test", name);
    EXPECT_EQ(0x00010002u, version);
    EXPECT_EQ(ZAVI_ERR_PLUGIN_NOT_AVAILABLE, system->getPluginInfo(loaded + 1, &type, nullptr, 0, nullptr));

    // A second type of the same name is refused.
    ZAVI_DSP_DESCRIPTION same = {};
    same.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::snprintf(same.name, sizeof(same.name), "Test Gain");
    uint32_t handle = 99;
    EXPECT_EQ(ZAVI_ERR_DSP_IN_NETWORK, system->registerDSP(&same, &handle));
    EXPECT_EQ(0u, handle);

    for (ZAVI_DSP_TYPE bad : {ZAVI_DSP_TYPE_UNKNOWN, ZAVI_DSP_TYPE_MIXER, ZAVI_DSP_TYPE_MAX, ZAVI_DSP_TYPE_FORCEINT})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getDSPInfoByType(bad, &found));
    }
    int32_t count = -1;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getNumPlugins(ZAVI_PLUGINTYPE_MAX, &count));

    // The engine's own units, by type, in their registration order.
    const ZAVI_DSP_TYPE builtin[] = {ZAVI_DSP_TYPE_TRANSCEIVER,
                                     ZAVI_DSP_TYPE_DISTORTION,
                                     ZAVI_DSP_TYPE_NORMALIZE,
                                     ZAVI_DSP_TYPE_LIMITER,
                                     ZAVI_DSP_TYPE_MULTIBAND_DYNAMICS,
                                     ZAVI_DSP_TYPE_COMPRESSOR,
                                     ZAVI_DSP_TYPE_SEND,
                                     ZAVI_DSP_TYPE_RETURN,
                                     ZAVI_DSP_TYPE_FADER,
                                     ZAVI_DSP_TYPE_PAN,
                                     ZAVI_DSP_TYPE_LOUDNESS_METER,
                                     ZAVI_DSP_TYPE_CHANNELMIX};
    uint32_t previous = 0;
    for (ZAVI_DSP_TYPE builtinType : builtin)
    {
        ASSERT_EQ(ZAVI_OK, system->getDSPInfoByType(builtinType, &found));
        uint32_t handle = 0;
        for (int32_t i = 0; system->getPluginHandle(ZAVI_PLUGINTYPE_DSP, i, &handle) == ZAVI_OK; i++)
        {
            const ZAVI_DSP_DESCRIPTION *candidate = nullptr;
            if (system->getDSPInfoByPlugin(handle, &candidate) == ZAVI_OK && candidate == found)
            {
                break;
            }
        }
        EXPECT_GT(handle, previous) << builtinType;
        previous = handle;
    }

    // Close frees the factory; the next use builds it again with the same handles.
    ASSERT_EQ(ZAVI_OK, system->releasePluginFactory());
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getDSPInfoByPlugin(loaded, &found));
    ASSERT_EQ(ZAVI_OK, system->getNumPlugins(ZAVI_PLUGINTYPE_DSP, &count));
    uint32_t again = 0;
    ASSERT_EQ(ZAVI_OK, system->loadPlugin(libraryName("dsp").c_str(), &again, 0));
    EXPECT_EQ(loaded, again);
    ASSERT_EQ(ZAVI_OK, system->releasePluginFactory());
}
