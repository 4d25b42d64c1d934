// Groups on a whole system mixing into the non-real-time WAV writer (48 kHz float stereo,
// 256-frame blocks), fed by a unit of the host's own that writes one constant, so that what the
// group controls do is read back sample by sample from the file.
#ifndef ZAVI_TEST_CONTROL_FIXTURE_H
#define ZAVI_TEST_CONTROL_FIXTURE_H

#include "test_wav.h"
#include "zavi.h"
#include "zavi.hpp"
#include "zavi_dsp.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace controltest
{
constexpr unsigned kBlock = 256;
constexpr int kRate = 48000;
constexpr float kValue = 0.5f;
// The default up-mix of one channel into the front pair.
constexpr float kFrontFromMono = 0.7071f; // as the engine's default up-mix writes it

inline ZAVI_RESULT ZAVI_CALL constantProcess(ZAVI_DSP_STATE *, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
                                             ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        out->bufferchannels[0] = 1;
        out->speakermode = ZAVI_SPEAKERMODE_MONO;
        return ZAVI_OK;
    }
    for (unsigned i = 0; i < length; i++)
    {
        out->buffers[0][i] = kValue;
    }
    return ZAVI_OK;
}

inline ZAVI_DSP_DESCRIPTION constantDescription()
{
    ZAVI_DSP_DESCRIPTION description{};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::strcpy(description.name, "constant");
    description.numoutputbuffers = 1;
    description.process = constantProcess;
    return description;
}

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = zavi_test::testWorkDir("control");
        mPath = (mDir / "out.wav").string();
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDriver(mSystem, 4), ZAVI_OK); // 32-bit float samples
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
        if (mSoftwareVoices)
        {
            ASSERT_EQ(ZAVI_System_SetSoftwareChannels(mSystem, mSoftwareVoices), ZAVI_OK);
        }
        ASSERT_EQ(ZAVI_System_Init(mSystem, 32, ZAVI_INIT_STREAM_FROM_UPDATE, const_cast<char *>(mPath.c_str())),
                  ZAVI_OK);
        ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mSystem, &mMaster), ZAVI_OK);
    }
    void TearDown() override
    {
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        }
        std::filesystem::remove_all(mDir);
    }

    ZAVI_CHANNELGROUP *makeGroup(const char *name)
    {
        ZAVI_CHANNELGROUP *group = nullptr;
        EXPECT_EQ(ZAVI_System_CreateChannelGroup(mSystem, name, &group), ZAVI_OK);
        return group;
    }
    // A constant unit feeding the group's tail.
    ZAVI_DSP *feed(ZAVI_CHANNELGROUP *group)
    {
        const ZAVI_DSP_DESCRIPTION description = constantDescription();
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
        ZAVI_DSP *tail = nullptr;
        EXPECT_EQ(ZAVI_ChannelGroup_GetDSP(group, ZAVI_CHANNELCONTROL_DSP_TAIL, &tail), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_AddInput(tail, unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_SetActive(unit, 1), ZAVI_OK);
        return unit;
    }
    void mix(int blocks)
    {
        for (int i = 0; i < blocks; i++)
        {
            ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
    }
    // Releases the system, which completes the file, and reads it.
    Wav finish()
    {
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        return readWav(mPath);
    }

    int mSoftwareVoices = 0; // a fixture's own count, set before SetUp; 0 keeps the default
    std::filesystem::path mDir;
    std::string mPath;
    ZAVI_SYSTEM *mSystem = nullptr;
    ZAVI_CHANNELGROUP *mMaster = nullptr;
};
} // namespace controltest

#endif
