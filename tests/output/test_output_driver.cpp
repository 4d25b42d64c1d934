// What an output's init may answer: the format the device takes is checked before it is stored,
// and close reaches the plug-in once per init, also after an init that failed.
#include "output/zavi_outputi.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZAVI;

namespace
{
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
{
};

TEST_P(OutputInit, TheDeviceFormatIsCheckedBeforeItIsStored)
{
    gAnswer = GetParam();
    gCloses = 0;
    auto system = std::make_unique<SystemI>();
    ZAVI_OUTPUT_DESCRIPTION_EX description{};
    description.base.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.base.init = answerInit;
    description.base.close = countClose;
    Output output;
    output.attach(system.get(), description);

    int32_t blocks = 4;
    int32_t additional = 0;
    EXPECT_EQ(output.initDriver(0, 0, 48000, ZAVI_SPEAKERMODE_STEREO, 2, &blocks, &additional, nullptr), gAnswer.expected);
    const bool accepted = gAnswer.expected == ZAVI_OK;
    EXPECT_EQ(output.mInitialized, accepted);
    EXPECT_EQ(output.mRate, accepted ? gAnswer.rate : 0);
    EXPECT_EQ(output.mChannels, accepted ? gAnswer.channels : 0);

    output.close();
    output.close();
    EXPECT_EQ(gCloses, 1);
    EXPECT_FALSE(output.mInitialized);
}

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
