// A host unit played on a channel: it is heard for as long as the channel plays, not just the
// first block.
#include "control_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace controltest;

namespace
{
// Plays a unit of the constant description on a channel of its own.
void playConstantUnit(ZAVI_SYSTEM *system, ZAVI_CHANNEL **channel)
{
    const ZAVI_DSP_DESCRIPTION description = constantDescription();
    ZAVI_DSP *unit = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &unit), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlayDSP(system, unit, nullptr, false, channel), ZAVI_OK);
}

std::vector<std::string> gErrorLines;
ZAVI_RESULT ZAVI_CALL keepErrorLine(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *message)
{
    gErrorLines.emplace_back(message ? message : "");
    return ZAVI_OK;
}
} // namespace

TEST_F(ControlTest, APlayedUnitIsHeardEveryBlock)
{
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_NO_FATAL_FAILURE(playConstantUnit(mSystem, &channel));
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

// Played twenty times faster than the mixer, the unit's resampler steps past the frames it holds
// in a run: its checks say so in the log, and the channel plays on.
TEST_F(ControlTest, AResamplerSteppingPastItsFillLogsItsChecks)
{
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_NO_FATAL_FAILURE(playConstantUnit(mSystem, &channel));
    ASSERT_EQ(ZAVI_Channel_SetFrequency(channel, 20.0f * float(kRate)), ZAVI_OK);
    gErrorLines.clear();
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_CALLBACK, keepErrorLine, nullptr), ZAVI_OK);
    mix(4);
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
    const auto logged = [](const char *check) {
        const std::string line = std::string("assertion: '") + check + "' failed\n";
        return std::find(gErrorLines.begin(), gErrorLines.end(), line) != gErrorLines.end();
    };
    EXPECT_TRUE(logged("mResamplePosition.mValue <= ZAVI_SINT64P(mResampleFilled,0).mValue"));
    EXPECT_TRUE(logged("mResamplePosition.mValue <= ZAVI_SINT64P(mResampleBufferLength,0).mValue"));
    // The frames a run reads stay inside the fill whatever the step.
    EXPECT_FALSE(logged("mLastSample <= ZAVI_SINT64P(mResampleFilled - RESAMPLER_INTERPOLATE_VERIFY, 0)"));
    ZAVI_BOOL playing = 0;
    EXPECT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    EXPECT_TRUE(playing);
}
