// Unit parameters: the node's checks and clamping, 3D handedness, and the built-in table.
#include "dspi_fixture.h"

#include "dsp/zavi_dsp_parameters.h"

#include <cmath>
#include <cstddef>
#include <limits>

using namespace ZAVI;

namespace
{
// A unit built on the table, as every built-in unit is.
struct ToyState
{
    float level;
    int mode;
    bool on;
    ZAVI_DSP_PARAMETER_3DATTRIBUTES position;
    int changes;
};

const char *const kModes[] = {"Soft", "Hard", "Fold"};
const char *const kSwitch[] = {"Off", "On"};

ZAVI_RESULT countChange(ZAVI_DSP_STATE *state, int)
{
    static_cast<ToyState *>(state->plugindata)->changes++;
    return ZAVI_OK;
}

constinit DSPParameterList<5> gToyParameters({
    floatParameter("Level", "dB", "Output level.", 0.0f, 1.0f, 0.5f, offsetof(ToyState, level), "%.02f", countChange),
    intParameter("Mode", "", "Clipping curve.", 0, 2, 1, offsetof(ToyState, mode), kModes),
    boolParameter("Switch", "", "On or off.", true, offsetof(ToyState, on), kSwitch),
    dataParameter("3D Position", "", "Where the source is.", ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES,
                  offsetof(ToyState, position), sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES)),
    dataParameter("Overall Gain", "", "Read only.", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, 0, 0),
});

ToyState gToy;

ZAVI_RESULT ZAVI_CALL toyCreate(ZAVI_DSP_STATE *state)
{
    gToy = {};
    state->plugindata = &gToy;
    gToyParameters.setDefaults(&gToy);
    return ZAVI_OK;
}

class ParameterTest : public DSPITest
{
protected:
    void SetUp() override
    {
        DSPITest::SetUp();
        description = plainDescription("toy");
        description.create = toyCreate;
        gToyParameters.describe(&description);
        ASSERT_EQ(makeWithTable(&node), ZAVI_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(releaseNow(node), ZAVI_OK);
        DSPITest::TearDown();
    }

    ZAVI_RESULT makeWithTable(DSPI **made)
    {
        ZAVI_CHECK(make(&description, made));
        (*made)->mDescription.mParameters = &gToyParameters;
        return ZAVI_OK;
    }

    ZAVI_DSP_DESCRIPTION description;
    DSPI *node = nullptr;
};

ZAVI_DSP_PARAMETER_3DATTRIBUTES attributesWithZ(float z)
{
    ZAVI_DSP_PARAMETER_3DATTRIBUTES attributes = {};
    for (ZAVI_3D_ATTRIBUTES *set : {&attributes.relative, &attributes.absolute})
    {
        set->position = {1, 2, z};
        set->velocity = {0, 0, z};
        set->forward = {0, 0, z};
        set->up = {0, 1, z};
    }
    return attributes;
}
} // namespace

TEST_F(ParameterTest, DefaultsNamesAndTruncatedLabelsComeFromTheTable)
{
    EXPECT_EQ(gToy.level, 0.5f);
    EXPECT_EQ(gToy.mode, 1);
    EXPECT_TRUE(gToy.on);
    int count = 0;
    EXPECT_EQ(node->getNumParameters(&count), ZAVI_OK);
    EXPECT_EQ(count, 5);
    ZAVI_DSP_PARAMETER_DESC *info = nullptr;
    ASSERT_EQ(node->getParameterInfo(1, &info), ZAVI_OK);
    EXPECT_STREQ(info->name, "Mode");
    EXPECT_EQ(node->getParameterInfo(5, &info), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->getParameterInfo(-1, &info), ZAVI_ERR_BAD_PARAMETER);

    constexpr DSPParameter longName = floatParameter("Surr. Stereo Separation", "", "", 0, 1, 0, 0);
    EXPECT_STREQ(longName.desc.name, "Surr. Stereo Se");
}

TEST_F(ParameterTest, SettersClampAndRefuseWrongTypesAndNonFiniteValues)
{
    EXPECT_EQ(node->setParameterFloat(0, 1e9f), ZAVI_OK);
    EXPECT_EQ(gToy.level, 1.0f);
    EXPECT_EQ(gToy.changes, 1);
    EXPECT_EQ(node->setParameterFloat(0, std::numeric_limits<float>::infinity()), ZAVI_ERR_BAD_FLOAT);
    EXPECT_EQ(node->setParameterFloat(0, std::numeric_limits<float>::quiet_NaN()), ZAVI_ERR_BAD_FLOAT);
    EXPECT_EQ(gToy.changes, 1) << "the unit is not called";
    EXPECT_EQ(node->setParameterInt(0, 1), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->setParameterInt(1, -40), ZAVI_OK);
    EXPECT_EQ(gToy.mode, 0);
    EXPECT_EQ(node->setParameterBool(2, false), ZAVI_OK);
    EXPECT_FALSE(gToy.on);
    EXPECT_EQ(node->setParameterFloat(9, 0.0f), ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(ParameterTest, GettersAnswerValuesAndTheirTexts)
{
    node->setParameterFloat(0, 0.25f);
    node->setParameterInt(1, 2);
    float level = 0;
    int mode = 0;
    bool on = false;
    char text[32];
    ASSERT_EQ(node->getParameterFloat(0, &level, text, sizeof(text)), ZAVI_OK);
    EXPECT_EQ(level, 0.25f);
    EXPECT_STREQ(text, "0.25");
    ASSERT_EQ(node->getParameterInt(1, &mode, text, sizeof(text)), ZAVI_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_STREQ(text, "Fold");
    ASSERT_EQ(node->getParameterBool(2, &on, text, 3), ZAVI_OK);
    EXPECT_TRUE(on);
    EXPECT_STREQ(text, "On");
    // A short caller buffer gets a cut, terminated text.
    ASSERT_EQ(node->getParameterInt(1, nullptr, text, 3), ZAVI_OK);
    EXPECT_STREQ(text, "Fo");
    void *data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(node->getParameterData(3, &data, &length, nullptr, 0), ZAVI_OK);
    EXPECT_EQ(data, &gToy.position);
    EXPECT_EQ(length, sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES));
}

TEST_F(ParameterTest, DataSetterChecksIndexDescriptionsAndReadOnlyTypes)
{
    auto attributes = attributesWithZ(3.0f);
    EXPECT_EQ(node->setParameterData(-1, &attributes, sizeof(attributes)), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->setParameterData(int(0x80000003), &attributes, sizeof(attributes)), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->setParameterData(0, &attributes, sizeof(attributes)), ZAVI_ERR_BAD_PARAMETER);
    // Overall gain is read only: accepted, nothing happens.
    EXPECT_EQ(node->setParameterData(4, &attributes, sizeof(attributes)), ZAVI_OK);
    int index = 0;
    EXPECT_EQ(node->getDataParameterIndex(ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES, &index), ZAVI_OK);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(node->getDataParameterIndex(ZAVI_DSP_PARAMETER_DATA_TYPE_FFT, &index), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(index, -1);

    // A unit whose description has no parameter table: nothing is dereferenced.
    ZAVI_DSP_DESCRIPTION bare = plainDescription();
    bare.numparameters = 2;
    bare.setparameterdata = description.setparameterdata;
    bare.setparameterint = description.setparameterint;
    bare.setparameterfloat = [](ZAVI_DSP_STATE *, int, float) { return ZAVI_OK; };
    DSPI *tableless = make(&bare);
    EXPECT_EQ(tableless->setParameterData(0, &attributes, sizeof(attributes)), ZAVI_ERR_PLUGIN_ERROR);
    EXPECT_EQ(tableless->setParameterInt(0, 1), ZAVI_ERR_PLUGIN_ERROR);
    EXPECT_EQ(tableless->setParameterFloat(0, 5.0f), ZAVI_OK);
    EXPECT_EQ(tableless->getParameterBool(0, nullptr, nullptr, 0), ZAVI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(releaseNow(tableless), ZAVI_OK);
}

TEST_F(ParameterTest, ThreeDDataIsNegatedInZForNewerUnitsOnly)
{
    system->mFlags = ZAVI_INIT_NEGATE_Z;
    struct Case
    {
        unsigned int sdkVersion;
        float expectedZ;
    } cases[] = {{110, -3.0f}, {109, -3.0f}, {108, 3.0f}};
    for (const Case &c : cases)
    {
        description.sdkversion = c.sdkVersion;
        auto attributes = attributesWithZ(3.0f);
        ASSERT_EQ(node->setParameterData(3, &attributes, sizeof(attributes)), ZAVI_OK);
        EXPECT_EQ(gToy.position.relative.position.z, c.expectedZ) << c.sdkVersion;
        EXPECT_EQ(gToy.position.absolute.up.z, c.expectedZ) << c.sdkVersion;
        EXPECT_EQ(gToy.position.relative.position.x, 1.0f);
        EXPECT_EQ(attributes.relative.position.z, 3.0f) << "the host's record is not touched";
    }
    description.sdkversion = 110;
    auto attributes = attributesWithZ(3.0f);
    EXPECT_EQ(node->setParameterData(3, &attributes, 95), ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(ParameterTest, MultiListenerDataNegatesTheListedSetsAndRefusesMoreThanEight)
{
    static ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI seen;
    ZAVI_DSP_PARAMETER_DESC multiDesc = {};
    multiDesc.type = ZAVI_DSP_PARAMETER_TYPE_DATA;
    multiDesc.u.datadesc.datatype = ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES_MULTI;
    ZAVI_DSP_PARAMETER_DESC *table[] = {&multiDesc};
    ZAVI_DSP_DESCRIPTION multiUnit = plainDescription();
    multiUnit.numparameters = 1;
    multiUnit.paramdesc = table;
    multiUnit.setparameterdata = [](ZAVI_DSP_STATE *, int, void *data, unsigned int) {
        seen = *static_cast<ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI *>(data);
        return ZAVI_OK;
    };
    system->mFlags = ZAVI_INIT_NEGATE_Z;
    DSPI *unit = make(&multiUnit);

    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI multi = {};
    for (ZAVI_3D_ATTRIBUTES &set : multi.relative)
    {
        set.position.z = 2.0f;
    }
    multi.absolute.forward.z = 4.0f;
    struct Case
    {
        int listeners;
        ZAVI_RESULT expected;
    } cases[] = {{0, ZAVI_ERR_BAD_PARAMETER}, {9, ZAVI_ERR_BAD_PARAMETER}, {-1, ZAVI_ERR_BAD_PARAMETER}, {2, ZAVI_OK}};
    for (const Case &c : cases)
    {
        multi.numlisteners = c.listeners;
        EXPECT_EQ(unit->setParameterData(0, &multi, sizeof(multi)), c.expected) << c.listeners;
    }
    EXPECT_EQ(seen.relative[0].position.z, -2.0f);
    EXPECT_EQ(seen.relative[1].position.z, -2.0f);
    EXPECT_EQ(seen.relative[2].position.z, 2.0f);
    EXPECT_EQ(seen.absolute.forward.z, -4.0f);
    EXPECT_EQ(releaseNow(unit), ZAVI_OK);
}
