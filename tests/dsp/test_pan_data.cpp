// The pan units' data parameters from a host: a 3D position or an attenuation range holding a NaN
// or an infinity is refused before the unit takes it, so that the mix it pans stays a number.
#include "master_tap.h"
#include "zavi_dsp_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI listenerAhead(float distance)
{
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes = {};
    attributes.numlisteners = 1;
    attributes.relative[0].position = {0.0f, 0.0f, distance};
    attributes.relative[0].forward = {0.0f, 0.0f, 1.0f};
    attributes.relative[0].up = {0.0f, 1.0f, 0.0f};
    attributes.weight[0] = 1.0f;
    attributes.absolute = attributes.relative[0];
    return attributes;
}

bool allFiniteAndSounding(const std::vector<float> &samples)
{
    bool sounding = false;
    for (float s : samples)
    {
        if (!std::isfinite(s))
        {
            return false;
        }
        sounding = sounding || s != 0.0f;
    }
    return sounding;
}
} // namespace

TEST(PanData, NonFiniteRecordsAreRefusedAndTheMixStaysANumber)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    ASSERT_EQ(initCapturing(system, ZAVI_DSP_RESAMPLER_LINEAR), ZAVI_OK);

    // A tone through a pan unit that pans it fully in 3D, from a listener 2 units ahead.
    ZAVI_DSP *tone = nullptr;
    ZAVI_DSP *pan = nullptr;
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_OSCILLATOR, &tone), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_PAN, &pan), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlayDSP(system, tone, nullptr, 0, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(channel, 0, pan), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(pan, ZAVI_DSP_PAN_3D_PAN_BLEND, 1.0f), ZAVI_OK);
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI ahead = listenerAhead(2.0f);
    ASSERT_EQ(ZAVI_DSP_SetParameterData(pan, ZAVI_DSP_PAN_3D_POSITION, &ahead, sizeof(ahead)), ZAVI_OK);

    // A listener that the count leaves out may hold anything.
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI unused = ahead;
    unused.relative[1].position.x = kNaN;
    EXPECT_EQ(ZAVI_DSP_SetParameterData(pan, ZAVI_DSP_PAN_3D_POSITION, &unused, sizeof(unused)), ZAVI_OK);

    struct Case
    {
        const char *what;
        void (*edit)(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &, float);
    };
    const Case cases[] = {
        {"relative forward", [](ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &a, float v) { a.relative[0].forward.z = v; }},
        {"weight", [](ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &a, float v) { a.weight[0] = v; }},
        {"absolute position", [](ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &a, float v) { a.absolute.position.y = v; }},
        {"relative position", [](ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &a, float v) { a.relative[0].position.x = v; }},
    };
    for (const Case &c : cases)
    {
        for (float bad : {kInf, -kInf, kNaN})
        {
            ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes = ahead;
            c.edit(attributes, bad);
            EXPECT_EQ(ZAVI_DSP_SetParameterData(pan, ZAVI_DSP_PAN_3D_POSITION, &attributes, sizeof(attributes)),
                      ZAVI_ERR_BAD_FLOAT)
                << c.what << " " << bad;
        }
    }
    for (ZAVI_DSP_PARAMETER_ATTENUATION_RANGE range :
         {ZAVI_DSP_PARAMETER_ATTENUATION_RANGE{kNaN, 20.0f}, ZAVI_DSP_PARAMETER_ATTENUATION_RANGE{1.0f, kInf}})
    {
        EXPECT_EQ(ZAVI_DSP_SetParameterData(pan, ZAVI_DSP_PAN_ATTENUATION_RANGE, &range, sizeof(range)),
                  ZAVI_ERR_BAD_FLOAT);
    }

    // The last of them, a NaN position, would have been the one the unit pans by.
    gMasterCaptured.clear();
    for (int i = 0; i < 8; i++)
    {
        ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    }
    EXPECT_TRUE(allFiniteAndSounding(gMasterCaptured));
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}
