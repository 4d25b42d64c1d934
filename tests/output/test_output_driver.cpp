// What an output's init may answer: the format the device takes is checked before it is stored,
// and close reaches the plug-in once per init, also after an init that failed.
#include "output/zavi_outputi.h"
#include "system/zavi_plugin_factory.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ZAVI;

namespace
{
// Checks an output's driver lifecycle against stub plug-ins, and the hash that makes device GUIDs.
// For init, gAnswer holds what the stub device replies, and gCloses counts how often close gets
// through. For suspend and resume, a whole system runs on a plug-in whose callbacks append to
// gDeviceCalls, so both the order and the absence of extra calls are compared. These globals are
// shared between tests, so each test resets the ones it compares.
struct Answer
{
    int rate;
    ZAVI_SPEAKERMODE mode;
    int channels;
    ZAVI_SOUND_FORMAT format;
    ZAVI_RESULT expected;
};

Answer gAnswer;
int gCloses = 0;

// Ignores the proposal and returns ZAVI_OK whatever it answers, so a refusal can only come from
// the output's own check.
ZAVI_RESULT ZAVI_CALL answerInit(ZAVI_OUTPUT_STATE *, int, ZAVI_INITFLAGS, int *rate, ZAVI_SPEAKERMODE *mode,
                                 int *channels, ZAVI_SOUND_FORMAT *format, int, int *, int *, void *)
{
    *rate = gAnswer.rate;
    *mode = gAnswer.mode;
    *channels = gAnswer.channels;
    *format = gAnswer.format;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL countClose(ZAVI_OUTPUT_STATE *)
{
    gCloses++;
    return ZAVI_OK;
}
} // namespace

class OutputInit : public ::testing::TestWithParam<Answer>
{};

TEST_P(OutputInit, TheDeviceFormatIsCheckedBeforeItIsStored)
{
    // Must be set before initDriver, which calls answerInit.
    gAnswer = GetParam();
    gCloses = 0;
    auto system = std::make_unique<SystemI>();
    ZAVI_OUTPUT_DESCRIPTION_EX description{};
    description.base.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.base.init = answerInit;
    description.base.close = countClose;
    // Declared after system, so it is destroyed first; attach was given only a raw pointer to the
    // system.
    Output output;
    output.attach(system.get(), description);

    int32_t blocks = 4;
    int32_t additional = 0;
    // The proposal is the same in every case: 48 kHz stereo. An accepted answer may differ from
    // it, as 44100 Hz does.
    EXPECT_EQ(output.initDriver(0, 0, 48000, ZAVI_SPEAKERMODE_STEREO, 2, &blocks, &additional, nullptr),
              gAnswer.expected);
    const bool accepted = gAnswer.expected == ZAVI_OK;
    EXPECT_EQ(output.mInitialized, accepted);
    // A refused answer must leave no trace: rate and channel count stay 0.
    EXPECT_EQ(output.mRate, accepted ? gAnswer.rate : 0);
    EXPECT_EQ(output.mChannels, accepted ? gAnswer.channels : 0);

    output.close();
    // The second close must not reach the plug-in. The first must, even after a refusal, because
    // the plug-in's own init had succeeded and its device is open.
    output.close();
    EXPECT_EQ(gCloses, 1);
    EXPECT_FALSE(output.mInitialized);
}

// The cases sit at the edges: 384000 Hz passes while 7999 and 384001 fail, and a raw mode takes 32
// channels but not 0 or 33. ZAVI_SPEAKERMODE_DEFAULT and ZAVI_SPEAKERMODE_MAX are refused as
// answers, and so is 5.1 with 2 channels, where mode and count disagree.
INSTANTIATE_TEST_SUITE_P(
    Answers, OutputInit,
    ::testing::Values(Answer{44100, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_OK},
                      Answer{384000, ZAVI_SPEAKERMODE_RAW, 32, ZAVI_SOUND_FORMAT_PCMFLOAT, ZAVI_OK},
                      Answer{7999, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{384001, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_DEFAULT, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_MAX, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_NONE, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_COMPRESSED, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_RAW, 33, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_RAW, 0, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR},
                      Answer{48000, ZAVI_SPEAKERMODE_5POINT1, 2, ZAVI_SOUND_FORMAT_PCM16, ZAVI_ERR_INTERNAL_ERROR}));

namespace
{
// What a device that stops with the mixer is asked, in order.
std::vector<std::string> gDeviceCalls;

ZAVI_RESULT ZAVI_CALL loggedInit(ZAVI_OUTPUT_STATE *state, int driver, ZAVI_INITFLAGS flags, int *rate,
                                 ZAVI_SPEAKERMODE *mode, int *channels, ZAVI_SOUND_FORMAT *format, int length,
                                 int *blocks, int *additional, void *extra)
{
    gDeviceCalls.push_back("init");
    // Writes its own valid answer, so it does not depend on what an earlier test left in gAnswer.
    gAnswer = Answer{48000, ZAVI_SPEAKERMODE_STEREO, 2, ZAVI_SOUND_FORMAT_PCMFLOAT, ZAVI_OK};
    return answerInit(state, driver, flags, rate, mode, channels, format, length, blocks, additional, extra);
}

// Reports one driver, so the system has a device to initialise.
ZAVI_RESULT ZAVI_CALL oneDriver(ZAVI_OUTPUT_STATE *, int *count)
{
    *count = 1;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL loggedClose(ZAVI_OUTPUT_STATE *)
{
    gDeviceCalls.push_back("close");
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL loggedSuspend(ZAVI_OUTPUT_STATE *, ZAVI_BOOL suspend)
{
    gDeviceCalls.push_back(suspend ? "suspend" : "resume");
    return ZAVI_OK;
}
} // namespace

// Suspending tells the device before its driver stops; resuming starts the driver again before
// the device hears that the mixer is back.
TEST(OutputSuspend, ADriverThatStopsWithTheMixerIsRestartedBeforeItResumes)
{
    ZAVI_OUTPUT_DESCRIPTION_EX description{};
    description.base.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.base.name = "stops when suspended";
    description.base.getnumdrivers = oneDriver;
    description.base.init = loggedInit;
    description.base.close = loggedClose;
    description.suspend = loggedSuspend;
    // With this set, suspending also closes the driver, and resuming has to call init again.
    description.suspendstopsdriver = 1;
    description.type = ZAVI_OUTPUTTYPE_USER;

    ZAVI_SYSTEM *handle = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&handle, ZAVI_VERSION), ZAVI_OK);
    SystemI *system = reinterpret_cast<SystemI *>(handle);
    PluginFactory *factory = nullptr;
    ASSERT_EQ(system->pluginFactory(&factory), ZAVI_OK);
    unsigned plugin = 0;
    ASSERT_EQ(factory->registerOutputInternal(&description, &plugin), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutputByPlugin(handle, plugin), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(handle, 4, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);

    // ZAVI_System_Init has already logged an init, which must not count towards the suspend.
    gDeviceCalls.clear();
    ASSERT_EQ(ZAVI_System_MixerSuspend(handle), ZAVI_OK);
    // The whole list is compared, so an extra call fails as well as a wrong order.
    EXPECT_EQ(gDeviceCalls, (std::vector<std::string>{"suspend", "close"}));
    gDeviceCalls.clear();
    ASSERT_EQ(ZAVI_System_MixerResume(handle), ZAVI_OK);
    EXPECT_EQ(gDeviceCalls, (std::vector<std::string>{"init", "resume"}));
    // The restarted driver must still carry an ordinary update.
    EXPECT_EQ(ZAVI_System_Update(handle), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(handle), ZAVI_OK);
}

namespace
{
// The id in UTF-16, low byte first, with its terminator.
std::vector<char> utf16(const char16_t *text)
{
    std::vector<char> bytes;
    for (const char16_t *c = text;; c++)
    {
        // The terminator is written before the loop tests for it, so u"a" becomes the bytes 61 00
        // 00 00.
        bytes.push_back(char(*c & 0xFF));
        bytes.push_back(char(*c >> 8));
        if (*c == 0)
        {
            return bytes;
        }
    }
}

// The GUID's bytes as two little-endian 64-bit halves: low, high.
std::pair<unsigned long long, unsigned long long> halves(const ZAVI_GUID &guid)
{
    uint8_t bytes[16];
    std::memcpy(bytes, &guid, 16);
    unsigned long long low = 0, high = 0;
    // Runs from the last byte to the first, so bytes 0 and 8 end up lowest in their halves.
    // Building the values by shifts gives the same result on any host byte order.
    for (int i = 7; i >= 0; i--)
    {
        low = low << 8 | bytes[i];
        high = high << 8 | bytes[8 + i];
    }
    return {low, high};
}
} // namespace

TEST(DeviceGUID, FNV1a128OfTheEndpointId)
{
    // Values of the 128-bit FNV-1a hash worked out apart from the library.
    ZAVI_GUID guid;
    // The temporary vector lives until the end of this statement, so its data stays valid for the
    // call.
    ZAVI_GUID_FROM_NAME(utf16(u"").data(), &guid);
    EXPECT_EQ(halves(guid), std::make_pair(0x62b821756295c58dull, 0x6c62272e07bb0142ull));
    ZAVI_GUID_FROM_NAME(utf16(u"a").data(), &guid);
    EXPECT_EQ(halves(guid), std::make_pair(0x5aa0733055b70e0cull, 0x0880954519ab1be9ull));
    ZAVI_GUID_FROM_NAME(utf16(u"Speakers").data(), &guid);
    EXPECT_EQ(halves(guid), std::make_pair(0x033aa369e1d7d54dull, 0x1ef208b337f3315cull));

    // A code unit whose low byte is zero ends the id.
    ZAVI_GUID first, second;
    // U+0100 is stored as 00 01, so the zero comes first and the id ends after "ab". The x and y
    // beyond it cannot change the hash.
    ZAVI_GUID_FROM_NAME(utf16(u"ab\u0100x").data(), &first);
    ZAVI_GUID_FROM_NAME(utf16(u"ab\u0100y").data(), &second);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof(ZAVI_GUID)), 0);
}
