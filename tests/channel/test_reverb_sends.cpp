// A channel heard beside a reverb instance: the instance adds only reverb, so a channel that sends
// to it at full level is still heard once, at the level of the pan law.
#include "control_fixture.h"
#include "zavi_dsp_effects.h"

#include <cmath>

using namespace controltest;

namespace
{
// A centred mono channel on a stereo pair: sqrt(1/2) of its level on each side.
const double kCentredLevel = kValue * std::sqrt(0.5);

enum class Instance
{
    None,
    Properties, // System::setReverbProperties on instance 0
    Zone,       // one 3D reverb zone, which makes the 3D instance
};

// The mean of one output channel over whole blocks, past the first block's ramp.
double meanOf(const Wav &wav, int channel, size_t firstBlock, size_t blocks)
{
    double sum = 0.0;
    for (size_t frame = firstBlock * kBlock; frame < (firstBlock + blocks) * kBlock; frame++)
    {
        sum += wav.sample(frame, channel);
    }
    return sum / double(blocks * kBlock);
}

struct SendCase
{
    const char *label;
    Instance instance;
};

class ReverbSends : public ControlTest, public ::testing::WithParamInterface<SendCase>
{};
} // namespace

TEST_P(ReverbSends, AReverbInstanceLeavesTheDrySignalToTheChannels)
{
    const SendCase &c = GetParam();
    const ZAVI_DSP_DESCRIPTION description = constantDescription();
    ZAVI_DSP *unit = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, unit, nullptr, false, &channel), ZAVI_OK);
    ZAVI_REVERB3D *zone = nullptr;
    const ZAVI_REVERB_PROPERTIES off = ZAVI_PRESET_OFF;
    if (c.instance == Instance::Properties)
    {
        ASSERT_EQ(ZAVI_System_SetReverbProperties(mSystem, 0, &off), ZAVI_OK);
    }
    else if (c.instance == Instance::Zone)
    {
        ASSERT_EQ(ZAVI_System_CreateReverb3D(mSystem, &zone), ZAVI_OK);
    }
    mix(12);
    if (c.instance != Instance::None)
    {
        // The instance's unit (which a zone makes at the next update) feeds the master group's
        // tail: on the speaker mode's two channels, its dry path at -80 dB.
        ZAVI_DSP *tail = nullptr;
        ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(mMaster, ZAVI_CHANNELCONTROL_DSP_TAIL, &tail), ZAVI_OK);
        ZAVI_DSP *reverb = nullptr;
        int inputs = 0;
        ASSERT_EQ(ZAVI_DSP_GetNumInputs(tail, &inputs), ZAVI_OK);
        for (int i = 0; i < inputs && !reverb; i++)
        {
            ZAVI_DSP *input = nullptr;
            ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_UNKNOWN;
            ASSERT_EQ(ZAVI_DSP_GetInput(tail, i, &input, nullptr), ZAVI_OK);
            ASSERT_EQ(ZAVI_DSP_GetType(input, &type), ZAVI_OK);
            reverb = type == ZAVI_DSP_TYPE_SFXREVERB ? input : nullptr;
        }
        ASSERT_NE(reverb, nullptr);
        float dry = 0.0f;
        EXPECT_EQ(ZAVI_DSP_GetParameterFloat(reverb, ZAVI_DSP_SFXREVERB_DRY_LEVEL, &dry, nullptr, 0), ZAVI_OK);
        EXPECT_EQ(dry, -80.0f);
        int channels = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        EXPECT_EQ(ZAVI_DSP_GetChannelFormat(reverb, nullptr, &channels, &mode), ZAVI_OK);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(mode, ZAVI_SPEAKERMODE_STEREO);
    }
    if (zone)
    {
        EXPECT_EQ(ZAVI_Reverb3D_Release(zone), ZAVI_OK);
    }
    const Wav wav = finish();
    ASSERT_GE(wav.frames(), 12u * kBlock);
    EXPECT_NEAR(meanOf(wav, 0, 2, 10), kCentredLevel, 1e-4);
    EXPECT_NEAR(meanOf(wav, 1, 2, 10), kCentredLevel, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Instances, ReverbSends,
                         ::testing::Values(SendCase{"None", Instance::None},
                                           SendCase{"Properties", Instance::Properties},
                                           SendCase{"Zone", Instance::Zone}),
                         [](const ::testing::TestParamInfo<SendCase> &info) { return info.param.label; });
