// The fader: its point list, and the fade gain it renders block after block, against the
// straight lines between the points worked out here.
#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_fader.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ZAVI;

namespace
{
// As long as the fader's 64-sample ramp, so a ramp that begins with a block also ends with it.
constexpr uint32_t kBlock = 64;

// Turns whole samples into the fixed-point clock that fade points and jobs use.
uint64_t atSample(uint64_t sample) { return sample << kDSPClockShift; }

// Runs a fader without a mixer: the test sets the job's clock itself and calls the update and
// process steps directly.
class FaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = std::make_unique<SystemI>();
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        ASSERT_EQ(system->createConnectionPool(0), ZAVI_OK);
        // Built by the description, as the factory builds it.
        fader = static_cast<DSPFader *>(DSPFader::getDescriptionEx()->mConstruct(storage));
        fader->mSystem = system.get();
        // The object lives in the fixture's own storage, so its release must not try to free that
        // memory. The mixer-side flag has to be set before the init, which already works with the
        // node.
        fader->setFlag(DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_EXTERNAL_STORAGE);
        ASSERT_EQ(fader->initFromDescription(DSPFader::getDescriptionEx()), ZAVI_OK);
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the fader goes first, while the lists its points and connection
        // came from still exist, and the locks go last.
        EXPECT_EQ(fader->release(), ZAVI_OK);
        system->releaseFadePoints();
        EXPECT_EQ(system->closeConnectionPool(), ZAVI_OK);
        system->freeLocks();
    }

    // Runs the block that starts at sample start: the update, then the process of a constant
    // mono input of 1, so that the output is the gain itself.
    std::vector<float> block(uint64_t start)
    {
        // The update reads the job's clock, offset and length to work out the gain for this block,
        // so these are set before it, and it runs before the process call.
        fader->mJob.mClockStart = atSample(start);
        fader->mJob.mOffset = 0;
        fader->mJob.mLength = kBlock;
        EXPECT_EQ(fader->update(), ZAVI_OK);
        // The output starts at -5, a gain no test expects, so a sample that was not written stands
        // out.
        std::vector<float> in(kBlock, 1.0f), out(kBlock, -5.0f);
        float *inBuffers[] = {in.data()};
        float *outBuffers[] = {out.data()};
        int channels[] = {1};
        int outChannels[] = {1};
        ZAVI_DSP_BUFFER_SET inSet = {1, channels, nullptr, inBuffers, ZAVI_SPEAKERMODE_MONO};
        ZAVI_DSP_BUFFER_SET outSet = {1, outChannels, nullptr, outBuffers, ZAVI_SPEAKERMODE_MONO};
        EXPECT_EQ(fader->processBlock(kBlock, &inSet, &outSet, false, ZAVI_DSP_PROCESS_PERFORM), ZAVI_OK);
        return out;
    }

    // Asks twice: first for the count alone, to size the result, then for the clocks. Null outputs
    // are skipped.
    std::vector<uint64_t> clocks()
    {
        uint32_t count = 0;
        fader->getFadePoints(&count, nullptr, nullptr);
        std::vector<uint64_t> result(count);
        fader->getFadePoints(&count, result.data(), nullptr);
        return result;
    }

    std::unique_ptr<SystemI> system;
    // Raw bytes for the object built in SetUp(), aligned by hand because a byte array promises no
    // alignment of its own.
    alignas(16) unsigned char storage[sizeof(DSPFader)];
    DSPFader *fader = nullptr;
};
} // namespace

TEST_F(FaderTest, PointsStayInClockOrderAndReplaceAtTheSameClock)
{
    // Added out of order on purpose: 300 comes before 100, and the second point at 300 must
    // replace the first and not stand beside it.
    ASSERT_EQ(fader->addFadePoint(atSample(300), 0.5f), ZAVI_OK);
    ASSERT_EQ(fader->addFadePoint(atSample(100), 0.25f), ZAVI_OK);
    ASSERT_EQ(fader->addFadePoint(atSample(300), 0.75f), ZAVI_OK);
    EXPECT_EQ(clocks(), (std::vector<uint64_t>{atSample(100), atSample(300)}));
    float volumes[2] = {};
    uint32_t count = 2;
    fader->getFadePoints(&count, nullptr, volumes);
    EXPECT_EQ(volumes[1], 0.75f);
    EXPECT_EQ(fader->mMaxFadeValue, 0.75f);
    EXPECT_EQ(fader->getFadePoints(nullptr, nullptr, nullptr), ZAVI_ERR_BAD_PARAMETER);

    // A range that ends before it starts is refused, and the list stays as it was.
    EXPECT_EQ(fader->removeFadePoints(atSample(200), atSample(100), true), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(clocks().size(), 2u);
    // Only the point at 300 lies within 200 to 400. It held the largest volume, so mMaxFadeValue
    // has to be worked out again and falls to 0.25.
    ASSERT_EQ(fader->removeFadePoints(atSample(200), atSample(400), true), ZAVI_OK);
    EXPECT_EQ(clocks(), (std::vector<uint64_t>{atSample(100)}));
    EXPECT_EQ(fader->mMaxFadeValue, 0.25f);
}

TEST_F(FaderTest, RampPointNearTheStartBeginsAtSampleZero)
{
    // A full ramp would begin at 10 - 64 = -54, which the unsigned clock cannot hold, so its first
    // point is placed at 0.
    ASSERT_EQ(fader->setFadePointRamp(atSample(10), 0.0f), ZAVI_OK);
    EXPECT_EQ(clocks(), (std::vector<uint64_t>{0, atSample(10)}));
    ASSERT_EQ(fader->setFadePointRamp(atSample(500), 0.5f), ZAVI_OK);
    // The ramp starts 64 samples before, from the gain the earlier points give there.
    EXPECT_EQ(clocks(), (std::vector<uint64_t>{0, atSample(10), atSample(436), atSample(500)}));
}

TEST_F(FaderTest, GainFollowsTheLineBetweenPointsAcrossBlocks)
{
    ASSERT_EQ(fader->addFadePoint(atSample(100), 0.0f), ZAVI_OK);
    ASSERT_EQ(fader->addFadePoint(atSample(300), 1.0f), ZAVI_OK);
    // Seven blocks of 64 samples. The points at 100 and 300 both fall inside a block, so the line
    // has to start, cross block edges and end at the right sample.
    for (uint64_t start = 0; start < 448; start += kBlock)
    {
        const std::vector<float> out = block(start);
        for (uint32_t k = 0; k < kBlock; k++)
        {
            const uint64_t s = start + k;
            // The gain stays at 1 up to sample 99, jumps to 0 at 100 and then rises: sample 200
            // gives 100 / 200 = 0.5. From 300 on it holds the last point's volume.
            const float expected = s < 100 ? 1.0f : s < 300 ? float(s - 100) / 200.0f : 1.0f;
            ASSERT_NEAR(out[k], expected, 1e-5f) << "sample " << s;
        }
    }
    // Points that are over are dropped from the list, so a finished fade costs nothing in later
    // blocks.
    EXPECT_TRUE(clocks().empty());
    EXPECT_EQ(fader->mNoPoints, 1u);
}

TEST_F(FaderTest, PointsPassedBetweenUpdatesSettleThroughA64SampleRamp)
{
    ASSERT_EQ(fader->addFadePoint(atSample(10), 1.0f), ZAVI_OK);
    ASSERT_EQ(fader->addFadePoint(atSample(20), 0.25f), ZAVI_OK);
    const std::vector<float> first = block(1000); // both points lie in the past
    for (uint32_t k = 0; k < kBlock; k++)
    {
        // The ramp runs from the gain of 1 in force so far to the last point's 0.25; halfway, at k
        // = 32, it gives 1 - 0.75 * 0.5 = 0.625.
        ASSERT_NEAR(first[k], 1.0f + (0.25f - 1.0f) * float(k) / 64.0f, 1e-5f) << k;
    }
    // Starts exactly where the first block ended. The gain has arrived and must stay flat from the
    // first sample to the last.
    const std::vector<float> second = block(1064);
    EXPECT_NEAR(second[0], 0.25f, 1e-6f);
    EXPECT_NEAR(second[63], 0.25f, 1e-6f);
}

TEST_F(FaderTest, GainParameterAndQueryResults)
{
    ZAVI_DSP_BUFFER_SET in = {}, out = {};
    int channels[] = {1};
    in.bufferchannels = out.bufferchannels = channels;
    // At unity gain with no points the output would equal the input, so the query tells the caller
    // to skip the processing. The sets need only channel counts for this.
    EXPECT_EQ(fader->processBlock(kBlock, &in, &out, false, ZAVI_DSP_PROCESS_QUERY), ZAVI_ERR_DSP_DONTPROCESS);

    ASSERT_EQ(fader->setParameterFloat(kFaderGain, -80.0f), ZAVI_OK);
    // -80 dB counts as full silence: the linear gain is exactly 0 and not the 0.0001 the formula
    // would give.
    EXPECT_EQ(fader->mConnection->mVolume, 0.0f);
    EXPECT_EQ(fader->mParameters.overallGain.lineargain, 0.0f);
    // A mixer-side change with no ramp asked for lands at once: silence.
    fader->mConnection->finishRamp();
    EXPECT_EQ(fader->processBlock(kBlock, &in, &out, false, ZAVI_DSP_PROCESS_QUERY), ZAVI_ERR_DSP_SILENCE);

    ASSERT_EQ(fader->setParameterFloat(kFaderGain, -6.0f), ZAVI_OK);
    // The linear gain is 10^(-6 / 20), about 0.501187.
    EXPECT_NEAR(fader->mConnection->mVolume, 0.501187f, 1e-5f);
    float value = 0;
    char text[32] = {};
    ASSERT_EQ(fader->getParameterFloat(kFaderGain, &value, text, sizeof(text)), ZAVI_OK);
    // The text shows the gain in decibels as it was set, with two decimals.
    EXPECT_STREQ(text, "-6.00");
}
