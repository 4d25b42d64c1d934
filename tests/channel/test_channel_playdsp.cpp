// A host unit played on a channel: it is heard for as long as the channel plays, not just the
// first block.
#include "control_fixture.h"

using namespace controltest;

TEST_F(ControlTest, APlayedUnitIsHeardEveryBlock)
{
    const ZAVI_DSP_DESCRIPTION description = constantDescription();
    ZAVI_DSP *unit = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, unit, nullptr, false, &channel), ZAVI_OK);
    mix(12);
    ZAVI_BOOL playing = 0;
    EXPECT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    EXPECT_TRUE(playing);
    ZAVI_BOOL isVirtual = 1;
    EXPECT_EQ(ZAVI_Channel_IsVirtual(channel, &isVirtual), ZAVI_OK);
    EXPECT_FALSE(isVirtual);
    float audibility = -1;
    EXPECT_EQ(ZAVI_Channel_GetAudibility(channel, &audibility), ZAVI_OK);
    EXPECT_NEAR(audibility, 1.0f, 1e-6);
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 12u * kBlock);
    // Past the first ramp, every block holds the unit's value through the default up-mix.
    for (size_t block = 1; block < 12; block++)
    {
        const size_t frame = block * kBlock + kBlock / 2;
        EXPECT_NEAR(wav.sample(frame, 0), kValue * kFrontFromMono, 1e-4) << "block " << block;
    }
}
