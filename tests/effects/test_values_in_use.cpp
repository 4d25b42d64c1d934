// What a unit's getters answer on a running system: the reverb answers the values it mixes with,
// which a set changes from the next block on, and the analyser's level and centroid are results
// of its reads that a host's set does not overwrite.
#include "zavi.h"
#include "zavi_dsp.h"
#include "zavi_dsp_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Gives each test its own system on the non-realtime output, where blocks are mixed by
// ZAVI_System_Update. The tests therefore decide when the next block comes and can read values
// just before and just after it.
class ValuesInUse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK); }

    // The odd starting value makes a getter that reports success without writing stand out. The
    // value's text is fetched on each call but copied out only when the caller asks for it.
    float get(ZAVI_DSP *unit, int index, std::string *text = nullptr)
    {
        float value = -12345.0f;
        char buffer[ZAVI_DSP_GETPARAM_VALUESTR_LENGTH] = {};
        EXPECT_EQ(ZAVI_DSP_GetParameterFloat(unit, index, &value, buffer, sizeof(buffer)), ZAVI_OK);
        if (text)
        {
            *text = buffer;
        }
        return value;
    }

    ZAVI_SYSTEM *mSystem = nullptr;
};
} // namespace

TEST_F(ValuesInUse, TheReverbAnswersTheValuesItMixesWithUntilTheNextBlock)
{
    ZAVI_DSP *reverb = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_SFXREVERB, &reverb), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);

    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(reverb, ZAVI_DSP_SFXREVERB_DECAY_TIME, 3000.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(reverb, ZAVI_DSP_SFXREVERB_WET_LEVEL, -30.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(reverb, ZAVI_DSP_SFXREVERB_DRY_LEVEL, -20.0f), ZAVI_OK);
    std::string text;
    // Both sets returned OK, yet the getters still answer the defaults, 1500 ms and -6 dB, because
    // no block has run since. The text must agree with the value in use, not with the pending one.
    EXPECT_EQ(get(reverb, ZAVI_DSP_SFXREVERB_DECAY_TIME), 1500.0f);
    EXPECT_EQ(get(reverb, ZAVI_DSP_SFXREVERB_WET_LEVEL, &text), -6.0f);
    EXPECT_EQ(text, "-6");
    // The dry level acts at once.
    EXPECT_EQ(get(reverb, ZAVI_DSP_SFXREVERB_DRY_LEVEL), -20.0f);

    // One Update is enough for the pending values to be taken up, even though the test never
    // connects the reverb to a channel or group.
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    EXPECT_EQ(get(reverb, ZAVI_DSP_SFXREVERB_DECAY_TIME), 3000.0f);
    EXPECT_EQ(get(reverb, ZAVI_DSP_SFXREVERB_WET_LEVEL, &text), -30.0f);
    EXPECT_EQ(text, "-30");
    EXPECT_EQ(ZAVI_DSP_Release(reverb), ZAVI_OK);
}

TEST_F(ValuesInUse, TheAnalysersLevelAndCentroidAreResultsThatASetLeaves)
{
    // A 3000 Hz sine at full scale through an analyser at the master group's head.
    ZAVI_DSP *tone = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_OSCILLATOR, &tone), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(tone, ZAVI_DSP_OSCILLATOR_FREQUENCY, 3000.0f), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, tone, nullptr, false, &channel), ZAVI_OK);
    ZAVI_DSP *analyser = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_FFT, &analyser), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterInt(analyser, ZAVI_DSP_FFT_CHANNEL, 0), ZAVI_OK);
    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mSystem, &master), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(master, ZAVI_CHANNELCONTROL_DSP_HEAD, analyser), ZAVI_OK);
    // The level and centroid come from audio that the analyser has read, so blocks must pass
    // through it before the getters have a result to give.
    for (int i = 0; i < 12; i++)
    {
        ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    }
    const float rms = get(analyser, ZAVI_DSP_FFT_RMS);
    const float centroid = get(analyser, ZAVI_DSP_FFT_CENTROID);
    // A loose floor that only shows the tone arrived; a full-scale sine has an RMS of about 0.707
    // at its source.
    EXPECT_GT(rms, 0.1f);
    EXPECT_NEAR(centroid, 3000.0f, 50.0f);

    // The sets report success even though they change nothing. Their values, 0 and 5, are far from
    // the measured ones, so an overwrite would show.
    EXPECT_EQ(ZAVI_DSP_SetParameterFloat(analyser, ZAVI_DSP_FFT_RMS, 0.0f), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_SetParameterFloat(analyser, ZAVI_DSP_FFT_CENTROID, 5.0f), ZAVI_OK);
    // No Update runs between the two readings, so the result is still that of the same block and
    // can be compared exactly.
    EXPECT_EQ(get(analyser, ZAVI_DSP_FFT_RMS), rms);
    EXPECT_EQ(get(analyser, ZAVI_DSP_FFT_CENTROID), centroid);

    // The analyser leaves the group before its release, and the channel stops before the tone that
    // it plays is released. TearDown then releases the system last.
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(master, analyser), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(analyser), ZAVI_OK);
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(tone), ZAVI_OK);
}
