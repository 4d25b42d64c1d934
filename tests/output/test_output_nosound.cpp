// The no-sound outputs and the software output: pacing, the block mixed per update, and the
// memory layout of software samples.
#include "output_fixture.h"

#include "output/zavi_output_builtin.h"

using namespace ZAVI;

// Checks the pacing, mixing and size arithmetic of the built-in outputs by calling their parts
// directly, without a running system. A block of 1024 frames at 48 kHz is 21 ms, a third of which
// is 7; 64 frames are 1 ms, whose third rounds down to 0 and is raised to 1. The non-real-time
// output runs on DrivenOutput, whose counters show what was mixed and freed.
TEST(RealTimePacer, SleepsAThirdOfABlockAndAtLeastOneMillisecond)
{
    RealTimePacer pacer;
    pacer.init(48000, 1024);
    EXPECT_EQ(pacer.sleepMs, 7u); // 1024 frames are 21 ms
    pacer.init(48000, 64);
    EXPECT_EQ(pacer.sleepMs, 1u);
}

TEST_F(DrivenOutput, NonRealTimeNoSoundMixesOneBlockPerUpdate)
{
    attach(NoSoundNRT_GetDescription());
    // Default mode and 0 channels are proposed, so stereo and 2 must come from the output's init.
    ASSERT_EQ(init(0, ZAVI_SPEAKERMODE_DEFAULT, 0, 512, nullptr), ZAVI_OK);
    EXPECT_EQ(mMode, ZAVI_SPEAKERMODE_STEREO);
    EXPECT_EQ(mChannels, 2);
    EXPECT_EQ(mFormat, ZAVI_SOUND_FORMAT_PCM16);
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(mOutput.mDescription.base.update(mOutput.state()), ZAVI_OK);
    }
    EXPECT_EQ(sMixes, 3);
    // Three updates of 512 frames, 2 channels and 2 bytes: 6144 bytes.
    EXPECT_EQ(mBytesMixed, 3u * 512 * 2 * 2);
    EXPECT_EQ(mOutput.mDescription.base.close(mOutput.state()), ZAVI_OK);
    // Whatever init allocated through the plug-in services, close has given back.
    EXPECT_EQ(sBlocks, 0);
}

TEST(NoSound, DescriptionsHaveTheirCallbacks)
{
    const ZAVI_OUTPUT_DESCRIPTION *realTime = NoSound_GetDescription();
    const ZAVI_OUTPUT_DESCRIPTION *nonRealTime = NoSoundNRT_GetDescription();
    EXPECT_STREQ(realTime->name, "ZAVI NoSound Output");
    EXPECT_TRUE(realTime->start && realTime->mixer && !realTime->update);
    EXPECT_STREQ(nonRealTime->name, "ZAVI NoSound Output - Non real-time");
    EXPECT_TRUE(!nonRealTime->start && !nonRealTime->mixer && nonRealTime->update);
    char name[64];
    // A caller that wants only the name may pass null for the rest.
    ASSERT_EQ(realTime->getdriverinfo(nullptr, 0, name, sizeof(name), nullptr, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_STREQ(name, "NoSound Driver");
}

TEST(SoftwareSample, MemoryLayoutOfCompressedAndPCMSamples)
{
    ZAVI_CODEC_WAVEFORMAT format{};
    format.format = ZAVI_SOUND_FORMAT_PCM16;
    format.channels = 2;
    format.lengthbytes = 1000;
    format.lengthpcm = 100;

    SampleMemoryLayout layout;
    ASSERT_EQ(OutputSoftware::sampleMemoryLayout(ZAVI_CREATECOMPRESSEDSAMPLE, format, &layout), ZAVI_OK);
    // Compressed data takes lengthbytes as it is; lengthpcm plays no part.
    EXPECT_EQ(layout.dataBytes, 1000u);
    EXPECT_EQ(layout.guardBytes, 0u);
    EXPECT_EQ(layout.allocBytes, 1016u);
    EXPECT_FALSE(layout.separateLoopSave);

    ASSERT_EQ(OutputSoftware::sampleMemoryLayout(0, format, &layout), ZAVI_OK);
    // PCM is sized from its frames: 100 * 2 channels * 2 bytes, with lengthbytes ignored.
    EXPECT_EQ(layout.dataBytes, 400u);
    EXPECT_EQ(layout.guardBytes, 32u);
    EXPECT_EQ(layout.allocBytes, 480u);
    EXPECT_TRUE(layout.separateLoopSave);
}

TEST(SoftwareSample, SizesBeyondThirtyTwoBitsAreOutOfMemory)
{
    ZAVI_CODEC_WAVEFORMAT format{};
    format.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    format.channels = 32;
    // That is 2^35 bytes, far past 32 bits.
    format.lengthpcm = 0x10000000; // 2^28 frames x 128 bytes
    SampleMemoryLayout layout;
    EXPECT_EQ(OutputSoftware::sampleMemoryLayout(0, format, &layout), ZAVI_ERR_OUT_OF_MEMORY);
    // Just below the limit the data fits but the guards do not.
    format.channels = 1;
    format.format = ZAVI_SOUND_FORMAT_PCM8;
    format.lengthpcm = 0xFFFFFFF0u;
    EXPECT_EQ(OutputSoftware::sampleMemoryLayout(0, format, &layout), ZAVI_ERR_OUT_OF_MEMORY);

    uint32_t bytes = 0;
    // The true size is 0x240000000; cut to 32 bits it would pass for 0x40000000.
    EXPECT_EQ(pcmByteLength(ZAVI_SOUND_FORMAT_PCM24, 0x60000000u, 2, &bytes), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pcmByteLength(ZAVI_SOUND_FORMAT_PCM24, 1000, 2, &bytes), ZAVI_OK);
    EXPECT_EQ(bytes, 6000u);
}
