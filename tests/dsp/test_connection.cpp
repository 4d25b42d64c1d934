// Connections: default up- and down-mixes, level, matrix and fade ramps rendered through mix,
// the host side through the command queue, the mix matrix record and the down-mixer. Expected
// values are worked out here from the gains and the ramp lengths.
#include "dsp/zavi_downmix.h"
#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_expandingpool.h"
#include "foundation/zavi_handle.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using namespace ZAVI;

// Full-size matrices keep this row width whatever the channel counts, so output o and input i meet
// at o * kStride + i.
constexpr uint32_t kStride = kMixMatrixStride;
constexpr float kHalfPower = 0.7071f; // the default tables' written gain for -3 dB

// One connection on a system without output or linked nodes. Tests change the mixer side directly
// through setMixInternal and setMatrix, or go through the host calls and then drain the queue by
// hand, and look at the result by mixing a constant input.
class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = std::make_unique<SystemI>();
        // The locks come before the connection is set up or anything is posted; TearDown frees
        // them last.
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        connection.init(system.get(), 1.0f);
    }
    void TearDown() override
    {
        // Drained first, so that no posted change is still waiting when the connection is released
        // and the pool is counted.
        system->flushDSPQueue(false);
        connection.release();
        // Every matrix went back to the pool.
        EXPECT_EQ(system->mDSPLevelsPool.current(), 0u);
        system->freeLocks();
    }

    // Mixes length frames of a constant input, one value per channel, and returns the output.
    std::vector<float> render(const std::vector<float> &frame, uint32_t outchannels, uint32_t length,
                              bool overwrite = true, float fill = 0.0f)
    {
        const uint32_t inchannels = uint32_t(frame.size());
        std::vector<float> in(size_t(length) * inchannels);
        for (size_t s = 0; s < in.size(); s++)
        {
            in[s] = frame[s % inchannels];
        }
        // The fill shows what mix did to the buffer: added output comes out as fill plus the mix,
        // while any fill left after an overwrite is a frame that was missed.
        std::vector<float> out(size_t(length) * outchannels, fill);
        EXPECT_EQ(connection.mix(out.data(), in.data(), false, outchannels, inchannels, length, overwrite), ZAVI_OK);
        return out;
    }

    // Rows are outputs and columns inputs, packed without gaps: cells[o * in + i]. Without async
    // the mixer side changes within the call; with it the change waits in the queue, unless the
    // connection is unadded.
    void setMatrix(const std::vector<float> &cells, int out, int in, uint32_t ramp = 0, bool async = false)
    {
        ASSERT_EQ(connection.setMixMatrix(cells.data(), out, in, 0, ramp, async), ZAVI_OK);
    }

    // Declared before the connection, so it is destroyed after it.
    std::unique_ptr<SystemI> system;
    DSPConnectionI connection;
};

// ---- Default matrices ----

struct DefaultCase
{
    const char *name;
    // Raw asks for a plain diagonal of ones in place of a speaker fold. It runs over all outputs,
    // even those without an input: 4 from 2 still sets [2][2] and [3][3].
    bool raw;
    uint32_t out;
    uint32_t in;
    std::vector<std::tuple<uint32_t, uint32_t, double>> cells; // [o][i] = value x gain; all others 0
};

std::vector<DefaultCase> defaultCases()
{
    // Five channels at 1 / sqrt(5), about 0.447, have squares that sum to 1, as the four at 0.5 in
    // the quad case do.
    const double fold5 = 1.0 / std::sqrt(5.0);
    std::vector<DefaultCase> cases = {
        {"5.1 to mono leaves out the LFE",
         false,
         1,
         6,
         {{0, 0, fold5}, {0, 1, fold5}, {0, 2, fold5}, {0, 4, fold5}, {0, 5, fold5}}},
        {"quad to mono", false, 1, 4, {{0, 0, 0.5}, {0, 1, 0.5}, {0, 2, 0.5}, {0, 3, 0.5}}},
        {"mono to stereo", false, 2, 1, {{0, 0, kHalfPower}, {1, 0, kHalfPower}}},
        {"5.1 to stereo",
         false,
         2,
         6,
         {{0, 0, 1}, {0, 2, kHalfPower}, {0, 4, kHalfPower}, {1, 1, 1}, {1, 2, kHalfPower}, {1, 5, kHalfPower}}},
        {"stereo to quad", false, 4, 2, {{0, 0, 1}, {1, 1, 1}}},
        {"5.1 to quad",
         false,
         4,
         6,
         {{0, 0, 1}, {0, 2, kHalfPower}, {1, 1, 1}, {1, 2, kHalfPower}, {2, 4, 1}, {3, 5, 1}}},
        {"7.1 to 5.1",
         false,
         6,
         8,
         {{0, 0, 1},
          {0, 4, 0.3673},
          {1, 1, 1},
          {1, 5, 0.3673},
          {2, 2, 1},
          {3, 3, 1},
          {4, 4, 0.93},
          {4, 6, 0.7},
          {4, 7, 0.46},
          {5, 5, 0.93},
          {5, 6, 0.46},
          {5, 7, 0.7}}},
        {"raw 4 from 2 fills the diagonal", true, 4, 2, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
        {"equal counts above 8", false, 12, 12, {}},
    };
    // Fills the diagonal of the case that is last in the list at this point, so it has to run
    // before the next push_back.
    for (uint32_t c = 0; c < 12; c++)
    {
        cases.back().cells.push_back({c, c, 1});
    }
    // Twelve inputs: the first eight as 7.1 (to stereo: the 7.1 fold), the height channels silent.
    cases.push_back({"7.1.4 to stereo",
                     false,
                     2,
                     12,
                     {{0, 0, 1},
                      {0, 2, kHalfPower},
                      {0, 4, kHalfPower},
                      {0, 6, 0.596},
                      {1, 1, 1},
                      {1, 2, kHalfPower},
                      {1, 5, kHalfPower},
                      {1, 7, 0.596}}});
    // Other counts above eight fold as stereo pairs: even channels left, odd right.
    DefaultCase pairs{"16 to stereo", false, 2, 16, {}};
    // Each pair is added at unity gain, so eight inputs sum on either side without being scaled
    // down.
    for (uint32_t i = 0; i < 16; i++)
    {
        pairs.cells.push_back({i % 2, i, 1});
    }
    cases.push_back(pairs);
    return cases;
}

TEST(DefaultMatrix, CellsOfEachMixTimesTheGain)
{
    constexpr float kGain = 0.5f;
    for (const DefaultCase &c : defaultCases())
    {
        // Starts at zero, so the comparison holds whether the builder clears unused cells or
        // leaves them alone.
        std::vector<float> matrix(kMixMatrixCells, 0.0f);
        ASSERT_EQ(DSPConnectionI::buildDefaultMatrix(matrix.data(), c.raw, c.out, c.in, kGain), ZAVI_OK);
        std::vector<double> want(kMixMatrixCells, 0.0);
        for (const auto &[o, i, value] : c.cells)
        {
            // For 5.1 to stereo, [1][5] is 0.7071 x 0.5 = 0.35355 and lands at kStride + 5.
            want[o * kStride + i] = value * kGain;
        }
        // Goes over the whole matrix, not just the listed cells, so a stray gain outside the
        // case's rows and columns fails too.
        for (uint32_t cell = 0; cell < kMixMatrixCells; cell++)
        {
            ASSERT_NEAR(matrix[cell], want[cell], 1e-6)
                << c.name << ": [" << cell / kStride << "][" << cell % kStride << "]";
        }
    }
}

TEST_F(ConnectionTest, PlainConnectionRendersTheDefaultDownMix)
{
    // 5.1 to stereo at volume 0.5: L = FL + 0.7071 (C + SL), R = FR + 0.7071 (C + SR), LFE dropped.
    connection.setMixInternal(0, false, 0.5f);
    // Channel order is FL, FR, C, LFE, SL, SR. Left becomes 0.5 x (0.1 + 0.56568) = 0.33284 and
    // right 0.5 x (0.2 + 0.63639) = 0.418195; the 0.4 of the LFE is in neither.
    const std::vector<float> frame = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const std::vector<float> out = render(frame, 2, 37);
    const double left = 0.5 * (0.1 + kHalfPower * (0.3 + 0.5));
    const double right = 0.5 * (0.2 + kHalfPower * (0.3 + 0.6));
    for (uint32_t f = 0; f < 37; f++)
    {
        ASSERT_NEAR(out[2 * f], left, 1e-6) << f;
        ASSERT_NEAR(out[2 * f + 1], right, 1e-6) << f;
    }
}

TEST_F(ConnectionTest, PlainConnectionRendersTheDefaultUpMix)
{
    // Mono to 5.1 is list 1 on the front pair; stereo to 5.1 maps left and right and nothing else.
    std::vector<float> out = render({0.8f}, 6, 5);
    for (uint32_t f = 0; f < 5; f++)
    {
        for (uint32_t c = 0; c < 6; c++)
        {
            ASSERT_NEAR(out[6 * f + c], c < 2 ? 0.8 * kHalfPower : 0.0, 1e-6);
        }
    }
    // The same connection now gets two inputs. With no matrix set, the default mix follows the
    // counts passed to each mix call, so nothing has to be reset in between.
    out = render({0.25f, -0.5f}, 6, 9);
    for (uint32_t f = 0; f < 9; f++)
    {
        const float want[6] = {0.25f, -0.5f, 0, 0, 0, 0};
        for (uint32_t c = 0; c < 6; c++)
        {
            ASSERT_FLOAT_EQ(out[6 * f + c], want[c]);
        }
    }
}

// ---- Ramps ----

// The level that a linear ramp from a to b over ramp samples applies to frame f.
double rampLevel(double a, double b, uint32_t ramp, uint32_t f) { return f < ramp ? a + (b - a) * f / ramp : b; }

TEST_F(ConnectionTest, SixtyFourSampleRampInsideABlock)
{
    // The arguments are ramp length, start from silence, and target level. With false the ramp
    // starts from the current level, here 1.0.
    connection.setMixInternal(kMixStandardRamp, false, 0.5f);
    // Stereo to stereo goes through the diagonal kernel after the ramp.
    const std::vector<float> out = render({1.0f, -2.0f}, 2, 512);
    for (uint32_t f = 0; f < 512; f++)
    {
        // Frame 0 still has the old level, frame 32 is at 0.75, and frame 64 is the first at
        // exactly 0.5.
        const double level = rampLevel(1.0, 0.5, 64, f);
        ASSERT_NEAR(out[2 * f], level, 1e-6) << f;
        ASSERT_NEAR(out[2 * f + 1], -2.0 * level, 2e-6) << f;
    }
    // Compared exactly: when the ramp ends, the current level must be the target itself and not a
    // sum of steps that came close to it.
    EXPECT_EQ(connection.mVolumeCurrent, 0.5f);
    EXPECT_EQ(connection.mRampSamples, 0u);
}

TEST_F(ConnectionTest, LongRampCarriesOverBlocks)
{
    // Set up again at level 0, because SetUp leaves the level at 1.
    connection.init(system.get(), 0.0f);
    connection.setMixInternal(1000, false, 1.0f);
    std::vector<float> first = render({1.0f}, 1, 512);
    // 512 of the 1000 samples are done, so 488 are kept for the next block and the level stands at
    // 512 / 1000. The rest, 0.488 over 488 samples, keeps the slope of 0.001 a sample, so the
    // joined blocks form one straight line.
    EXPECT_EQ(connection.mRampRequest, 488u);
    EXPECT_NEAR(connection.mVolumeCurrent, 0.512, 1e-6);
    std::vector<float> second = render({1.0f}, 1, 512);
    for (uint32_t f = 0; f < 1024; f++)
    {
        const float value = f < 512 ? first[f] : second[f - 512];
        ASSERT_NEAR(value, rampLevel(0.0, 1.0, 1000, f), 1e-5) << f;
    }
    EXPECT_EQ(connection.mVolumeCurrent, 1.0f);
}

TEST_F(ConnectionTest, RampToSilenceFadesThenClearsOrLeaves)
{
    for (bool overwrite : {true, false})
    {
        // Each pass needs a fresh level of 1, as the one before ended at silence.
        connection.init(system.get(), 1.0f);
        connection.setMixInternal(kMixStandardRamp, false, 0.0f);
        const float fill = 5.0f;
        const std::vector<float> out = render({1.0f}, 1, 128, overwrite, fill);
        for (uint32_t f = 0; f < 128; f++)
        {
            const double mixed = rampLevel(1.0, 0.0, 64, f);
            // Frame 16 has level 0.75, giving 0.75 when written and 5.75 when added. From frame 64
            // on the mix is silent: overwriting must still write zeros, while adding leaves the
            // 5.0 untouched.
            ASSERT_NEAR(out[f], overwrite ? mixed : fill + mixed, 1e-6) << f << " overwrite " << overwrite;
        }
    }
}

TEST_F(ConnectionTest, NothingIsWrittenWithoutInputOrLength)
{
    std::vector<float> out(8, 3.0f);
    const float in[8] = {};
    // Neither a null input nor a zero length is an error, and the output is not cleared even with
    // overwrite set. A caller that needs silence there has to write it itself.
    EXPECT_EQ(connection.mix(out.data(), nullptr, false, 2, 2, 4, true), ZAVI_OK);
    EXPECT_EQ(connection.mix(out.data(), in, false, 2, 2, 0, true), ZAVI_OK);
    for (float v : out)
    {
        EXPECT_EQ(v, 3.0f);
    }
}

TEST_F(ConnectionTest, MatrixRampMovesEveryCellLinearly)
{
    setMatrix({1, 0, 0, 1}, 2, 2);
    setMatrix({0, 1, 1, 0}, 2, 2, kMixStandardRamp);
    // Setting the matrix records the length of the ramp; no samples have been mixed yet.
    EXPECT_EQ(connection.mRampSamples, kMixStandardRamp);
    // The request is started by the mix; the current matrix carries the ramp.
    const std::vector<float> out = render({1.0f, 0.0f}, 2, 100);
    for (uint32_t f = 0; f < 100; f++)
    {
        // Only the left input sounds, so these outputs show cells [0][0] and [1][0]: the signal
        // moves from left to right, with both at 0.5 on frame 32.
        ASSERT_NEAR(out[2 * f], rampLevel(1.0, 0.0, 64, f), 1e-6) << f;
        ASSERT_NEAR(out[2 * f + 1], rampLevel(0.0, 1.0, 64, f), 1e-6) << f;
    }
    // Cell [0][1] is fed by the silent input and cannot be heard in the output, so its end value
    // is read from the matrix.
    EXPECT_EQ(connection.mMixMatrixCurrent.cell(0, 1), 1.0f);
    EXPECT_EQ(connection.mMixMatrixCurrent.cell(0, 0), 0.0f);
}

// A ramp through every shape of output count that the mix works in groups of four and in the
// part of a group left over: each output moves linearly from its start cells to its target ones,
// written or added to what was there, and the floats after the last frame stay as they were.
TEST_F(ConnectionTest, MatrixRampOfEveryOutputCountWritesOnlyItsOwnFrames)
{
    // The whole stretch ramps, so that its last frame is the ramp's.
    constexpr uint32_t kFrames = kMixStandardRamp;
    constexpr float kFill = 0.25f;
    constexpr float kGuard = 123.0f;
    // As many floats as one group of outputs, so a full group written where only part of one
    // belongs runs into them.
    constexpr size_t kGuards = 4;
    // Counts 1 to 3 have just a partial group, 4 and 8 whole groups, and 6 and 7 a whole group
    // followed by two or three outputs.
    for (const auto &[outs, ins] : {std::pair{1u, 3u}, std::pair{2u, 1u}, std::pair{3u, 2u}, std::pair{4u, 2u},
                                    std::pair{6u, 1u}, std::pair{7u, 3u}, std::pair{8u, 2u}})
    {
        std::vector<float> from(size_t(outs) * ins);
        std::vector<float> to(from.size());
        for (uint32_t o = 0; o < outs; o++)
        {
            for (uint32_t i = 0; i < ins; i++)
            {
                // Start and target differ by row and by column, so mixed-up cells change the sum.
                // Cell [1][1], for example, goes from 0.25 - 0.25 = 0 to 0.5 - 0.0625 + 0.375 =
                // 0.8125.
                from[o * ins + i] = 0.125f * float(o + 1) - 0.25f * float(i);
                to[o * ins + i] = 0.5f - 0.0625f * float(o) + 0.375f * float(i);
            }
        }
        std::vector<float> in(size_t(kFrames) * ins);
        for (size_t s = 0; s < in.size(); s++)
        {
            // The inputs are 1.0, -0.5 and 3.0 by channel, so swapped inputs show as well.
            in[s] = s % ins == 1 ? -0.5f : 1.0f + float(s % ins);
        }
        for (bool overwrite : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << outs << " outputs from " << ins << (overwrite ? ", written" : ", added"));
            connection.init(system.get(), 1.0f);
            // Without a ramp this matrix applies at once and becomes the start that the next call
            // ramps from.
            setMatrix(from, int(outs), int(ins));
            setMatrix(to, int(outs), int(ins), kMixStandardRamp);
            std::vector<float> out(size_t(kFrames) * outs + kGuards, kFill);
            std::fill(out.end() - kGuards, out.end(), kGuard);
            ASSERT_EQ(connection.mix(out.data(), in.data(), false, outs, ins, kFrames, overwrite), ZAVI_OK);
            for (uint32_t f = 0; f < kFrames; f++)
            {
                for (uint32_t o = 0; o < outs; o++)
                {
                    double expected = overwrite ? 0.0 : kFill;
                    for (uint32_t i = 0; i < ins; i++)
                    {
                        // The level is 1, so each output is just the sum of its ramped cells times
                        // the inputs, on top of the fill when adding.
                        expected +=
                            rampLevel(from[o * ins + i], to[o * ins + i], kMixStandardRamp, f) * in[f * ins + i];
                    }
                    ASSERT_NEAR(out[f * outs + o], expected, 1e-5) << "frame " << f << " output " << o;
                }
            }
            for (size_t s = out.size() - kGuards; s < out.size(); s++)
            {
                EXPECT_EQ(out[s], kGuard);
            }
            // Gives the matrices back before the next pass sets the connection up again with other
            // dimensions; TearDown expects the pool to be empty.
            connection.release();
        }
    }
}

TEST_F(ConnectionTest, VolumeRampOnAMatrixAndFromSilence)
{
    setMatrix({0.5f}, 1, 1);
    // From silence: the current matrix drops to 0 and rises to 0.5 x 0.8 over 64 samples.
    connection.setMixInternal(kMixStandardRamp, true, 0.8f);
    const std::vector<float> out = render({1.0f}, 1, 80);
    for (uint32_t f = 0; f < 80; f++)
    {
        ASSERT_NEAR(out[f], rampLevel(0.0, 0.4, 64, f), 1e-6) << f;
    }
}

TEST_F(ConnectionTest, FadeGainRampsOnTopOfTheLevel)
{
    connection.setMixInternal(0, false, 0.5f);
    // The fade is a gain of its own with its own ramp count, multiplied with the level: frame 32
    // gives 0.5 x 0.5 = 0.25. It starts from 1, as the connection was set up.
    connection.mFadeGainTarget = 0.0f;
    connection.mFadeRampSamples = 64;
    const std::vector<float> out = render({1.0f}, 1, 100);
    for (uint32_t f = 0; f < 100; f++)
    {
        ASSERT_NEAR(out[f], 0.5 * rampLevel(1.0, 0.0, 64, f), 1e-6) << f;
    }
    EXPECT_EQ(connection.mFadeGain, 0.0f);
    EXPECT_EQ(connection.mFadeRampSamples, 0u);
}

TEST_F(ConnectionTest, OneRowMatrixFeedsOnlyTheFirstOfSixOutputs)
{
    // The matrix has one row while the mix has six outputs. The first output is 1 + 2 + 3 + 4 + 5
    // + 6 x 0.5 = 18, or 27 when added to the fill of 9.
    setMatrix({1, 2, 3, 4, 5, 6}, 1, 6);
    const std::vector<float> frame = {1, 1, 1, 1, 1, 0.5f};
    for (bool overwrite : {true, false})
    {
        const std::vector<float> out = render(frame, 6, 7, overwrite, 9.0f);
        for (uint32_t f = 0; f < 7; f++)
        {
            ASSERT_FLOAT_EQ(out[6 * f], (overwrite ? 0.0f : 9.0f) + 18.0f);
            for (uint32_t c = 1; c < 6; c++)
            {
                // Outputs beyond the matrix's rows count as silent: cleared when overwriting, left
                // alone when adding.
                ASSERT_EQ(out[6 * f + c], overwrite ? 0.0f : 9.0f);
            }
        }
    }
}

TEST_F(ConnectionTest, StandardRampIsSkippedForInaudibleChanges)
{
    setMatrix({1, 0, 0, 1}, 2, 2);
    // Summed change per sample 1e-5 / 64 is below the threshold: applied at once.
    setMatrix({1, 1e-5f, 0, 1}, 2, 2, kMixStandardRamp);
    // 1e-5 / 64 is about 1.6e-7 a sample. No ramp is left to run, and the current matrix already
    // holds the new cell before any mix.
    EXPECT_EQ(connection.mRampSamples, 0u);
    EXPECT_EQ(connection.mMixMatrixCurrent.cell(0, 1), 1e-5f);
    // Any other length ramps for any change.
    setMatrix({1, 0, 0, 1}, 2, 2, kMixStandardRamp + 1);
    EXPECT_EQ(connection.mRampSamples, kMixStandardRamp + 1);
}

// ---- Host side ----

TEST_F(ConnectionTest, SetMixPostsOnlyChanges)
{
    // The write position of the queue stands for what was posted: if it has not moved, no command
    // was added.
    const int32_t empty = system->queueOffset();
    EXPECT_EQ(connection.setMix(0, true, false, 1.0f), ZAVI_OK);
    EXPECT_EQ(system->queueOffset(), empty);
    // The level is the same as before, but a start from silence is a change that can be heard, so
    // it has to be posted.
    EXPECT_EQ(connection.setMix(kMixStandardRamp, true, true, 1.0f), ZAVI_OK);
    EXPECT_GT(system->queueOffset(), empty);
    float level = 0.0f;
    EXPECT_EQ(connection.getMix(&level), ZAVI_OK);
    EXPECT_EQ(level, 1.0f);
    // The mixer side changes only when the queue is drained: then the level rises from silence.
    EXPECT_EQ(connection.mVolumeCurrent, 1.0f);
    // Runs the posted commands on this thread, in place of the mixer.
    system->flushDSPQueue(false);
    const std::vector<float> out = render({1.0f}, 1, 64);
    for (uint32_t f = 0; f < 64; f++)
    {
        ASSERT_NEAR(out[f], rampLevel(0.0, 1.0, 64, f), 1e-6) << f;
    }
}

TEST_F(ConnectionTest, FirstHostMatrixReplacesAtOnceLaterOnesRamp)
{
    const std::vector<float> a = {1, 0, 0, 1};
    const std::vector<float> b = {0, 1, 1, 0};
    // A ramp is asked for, but the connection has no matrix yet to ramp from, so the cells take
    // effect without one.
    setMatrix(a, 2, 2, kMixStandardRamp, true);
    system->flushDSPQueue(false);
    EXPECT_EQ(connection.mRampSamples, 0u);
    EXPECT_EQ(connection.mMixMatrixCurrent.cell(0, 0), 1.0f);

    const int32_t empty = system->queueOffset();
    setMatrix(a, 2, 2, kMixStandardRamp, true);
    EXPECT_EQ(system->queueOffset(), empty) << "the same matrix again posts nothing";

    setMatrix(b, 2, 2, kMixStandardRamp, true);
    EXPECT_EQ(connection.mMixMatrix.cell(0, 0), 1.0f) << "the mixer side waits for the queue";
    system->flushDSPQueue(false);
    // Draining the queue changes the target matrix and sets the ramp length; the ramp itself waits
    // for the next mix.
    EXPECT_EQ(connection.mRampSamples, kMixStandardRamp);
    EXPECT_EQ(connection.mMixMatrix.cell(0, 1), 1.0f);
}

TEST_F(ConnectionTest, BadCountsOrHopChangeNothing)
{
    const std::vector<float> good = {0.25f, 0.5f};
    setMatrix(good, 2, 1, 0, true);
    // The good matrix is still queued here, so the refused calls are checked against a queue that
    // is not empty.
    const int32_t posted = system->queueOffset();
    // Large enough for 33 rows or columns, so the oversized counts stay inside the array even if
    // they were read.
    const float cells[33 * 33] = {};
    struct Bad
    {
        int out, in, hop;
    };
    // Each entry breaks one limit: counts must be 1 to 32 and the hop must not be negative. Both
    // the queued and the direct path refuse them.
    for (const Bad &bad : {Bad{0, 2, 0}, Bad{33, 2, 0}, Bad{2, 0, 0}, Bad{2, 33, 0}, Bad{-1, 2, 0}, Bad{2, 2, -1}})
    {
        EXPECT_EQ(connection.setMixMatrix(cells, bad.out, bad.in, bad.hop, 0, true), ZAVI_ERR_BAD_PARAMETER)
            << bad.out << " " << bad.in << " " << bad.hop;
        EXPECT_EQ(connection.setMixMatrix(cells, bad.out, bad.in, bad.hop, 0, false), ZAVI_ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(system->queueOffset(), posted);
    // What the host reads back is still the matrix it set: 2 rows, stored 2 columns wide.
    float read[4] = {};
    // Counts of 0 ask for the stored dimensions, which come back in the same variables.
    int rows = 0;
    int columns = 0;
    EXPECT_EQ(connection.getMixMatrix(read, &rows, &columns, 0), ZAVI_OK);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    // The single input column is widened to two with zeros, so 0.25 and 0.5 sit at the start of
    // each row.
    const float want[4] = {0.25f, 0.0f, 0.5f, 0.0f};
    for (int c = 0; c < 4; c++)
    {
        EXPECT_EQ(read[c], want[c]) << c;
    }
}

TEST_F(ConnectionTest, NullMatrixDropsTheMatrixButKeepsUserData)
{
    int host = 0;
    connection.setUserData(&host);
    setMatrix({0.5f}, 1, 1, 0, true);
    system->flushDSPQueue(false);
    ASSERT_TRUE(connection.mMixMatrix.hasStorage());
    // With a null matrix the counts of 0 are accepted, although they are refused when cells are
    // given.
    EXPECT_EQ(connection.setMixMatrix(nullptr, 0, 0, 0, 0, true), ZAVI_OK);
    system->flushDSPQueue(false);
    EXPECT_FALSE(connection.mMixMatrix.hasStorage());
    EXPECT_EQ(connection.mVolume, 1.0f);
    void *data = nullptr;
    EXPECT_EQ(connection.getUserData(&data), ZAVI_OK);
    EXPECT_EQ(data, &host);
}

TEST_F(ConnectionTest, UnaddedConnectionChangesAtOnceAndReportsWhatWasSet)
{
    // Marks the connection as not yet added, which makes host calls act directly: nothing is
    // queued and the ramp that was asked for is ignored.
    connection.mFlags = kDSPConnectionUnadded;
    const int32_t empty = system->queueOffset();
    EXPECT_EQ(connection.setMix(kMixStandardRamp, true, false, 0.25f), ZAVI_OK);
    setMatrix({0.5f, 0.75f}, 1, 2, kMixStandardRamp, true);
    EXPECT_EQ(system->queueOffset(), empty);
    EXPECT_EQ(connection.mVolumeCurrent, 0.25f);
    EXPECT_EQ(connection.mRampSamples, 0u);
    // The mixer's cell includes the level, 0.75 x 0.25 = 0.1875, while the matrix read back below
    // has the cells as they were set.
    EXPECT_FLOAT_EQ(connection.mMixMatrixCurrent.cell(0, 1), 0.75f * 0.25f);
    float read[2] = {};
    int rows = 1;
    int columns = 2;
    EXPECT_EQ(connection.getMixMatrix(read, &rows, &columns, 0), ZAVI_OK);
    EXPECT_EQ(read[0], 0.5f);
    EXPECT_EQ(read[1], 0.75f);
}

TEST_F(ConnectionTest, TypeAndEndsOfAnUnlinkedConnection)
{
    // A pointer that is not null, so the check below proves that the failed call cleared it. It is
    // compared but not followed.
    DSPI *unit = reinterpret_cast<DSPI *>(1);
    EXPECT_EQ(connection.getInput(&unit), ZAVI_ERR_NOT_READY);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(connection.getOutput(nullptr), ZAVI_ERR_BAD_PARAMETER);
    // The two flags together have a type of their own; neither hides the other.
    connection.mFlags = kDSPConnectionSidechain | kDSPConnectionSend;
    ZAVI_DSPCONNECTION_TYPE type = ZAVI_DSPCONNECTION_TYPE_STANDARD;
    EXPECT_EQ(connection.getType(&type), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN);
}

TEST_F(ConnectionTest, PooledConnectionHandleEndsWithRelease)
{
    ASSERT_EQ(system->createConnectionPool(0), ZAVI_OK);
    // The system holds the pool through a less specific pointer, so it is cast back to the pool's
    // real type here.
    auto *pool = static_cast<ExpandingPool<DSPConnectionI> *>(system->mConnectionPool);
    DSPConnectionI *pooled = nullptr;
    ASSERT_EQ(pool->alloc(&pooled, true), ZAVI_OK);
    ZAVI_DSPCONNECTION *handle = nullptr;
    ASSERT_EQ(pooled->getHandle(&handle), ZAVI_OK);
    DSPConnectionI *found = nullptr;
    EXPECT_EQ(DSPConnectionI::validate(handle, &found, nullptr), ZAVI_OK);
    EXPECT_EQ(found, pooled);
    const float unity = 1.0f; // storage that the release must give back
    ASSERT_EQ(pooled->setMixMatrix(&unity, 1, 1, 0, 0, false), ZAVI_OK);
    ASSERT_EQ(pool->free(pooled, true), ZAVI_OK);
    // The slot has gone back to the pool, so the old handle must be refused, and the pointer found
    // earlier must be cleared too.
    EXPECT_EQ(DSPConnectionI::validate(handle, &found, nullptr), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(system->closeConnectionPool(), ZAVI_OK);
}

// ---- MixMatrix ----

TEST_F(ConnectionTest, MatrixRecordGetAndSet)
{
    MixMatrix empty;
    // Filled with 9, so the zeros of the identity must really be written. A record without storage
    // reads as identity but cannot be set; it needs allocate first.
    float identity[4] = {9, 9, 9, 9};
    int rows = 2;
    int columns = 2;
    EXPECT_EQ(empty.get(identity, &rows, &columns, 0), ZAVI_OK);
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[1], 0.0f);
    EXPECT_EQ(identity[2], 0.0f);
    EXPECT_EQ(identity[3], 1.0f);
    EXPECT_EQ(empty.set(identity, 2, 2, 0), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(empty.get(nullptr, nullptr, nullptr, 0), ZAVI_ERR_BAD_PARAMETER);

    MixMatrix six;
    ASSERT_EQ(six.allocate(system.get(), 6, 6), ZAVI_OK);
    for (int c = 0; c < 36; c++)
    {
        // No cell is 0 beforehand, so the zeros counted below were all written by set.
        six.data()[c] = 7.0f;
    }
    // A 2 x 2 into 6 x 6: the other 32 cells become 0.
    const float two[4] = {1, 2, 3, 4};
    EXPECT_EQ(six.set(two, 2, 2, 0), ZAVI_OK);
    int zeros = 0;
    for (int c = 0; c < 36; c++)
    {
        zeros += six.data()[c] == 0.0f;
    }
    EXPECT_EQ(zeros, 32);
    // The packed source rows are spread to the stored width: 3 is third in the source but first in
    // row 1.
    EXPECT_EQ(six.cell(1, 0), 3.0f);

    // 6 rows x 2 columns at stride 6: two cells a row, the other four untouched.
    float read[36];
    std::fill(std::begin(read), std::end(read), -1.0f);
    rows = 6;
    columns = 2;
    EXPECT_EQ(six.get(read, &rows, &columns, 6), ZAVI_OK);
    for (int o = 0; o < 6; o++)
    {
        for (int i = 0; i < 6; i++)
        {
            // Row 1 reads 3, 4 and then four times -1; row 3 reads 0, 0 and then -1, as its two
            // cells are stored zeros.
            const float want = i >= 2 ? -1.0f : (o < 2 ? two[o * 2 + i] : 0.0f);
            EXPECT_EQ(read[o * 6 + i], want) << o << " " << i;
        }
    }
    // Counts of 0 report and use the stored dimensions; a negative hop or a count above 32 is refused.
    rows = 0;
    columns = 0;
    EXPECT_EQ(six.get(read, &rows, &columns, 0), ZAVI_OK);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(columns, 6);
    EXPECT_EQ(six.get(read, &rows, &columns, -1), ZAVI_ERR_BAD_PARAMETER);
    rows = 33;
    EXPECT_EQ(six.get(read, &rows, &columns, 0), ZAVI_ERR_BAD_PARAMETER);

    // A copy into storage of another size gives that storage back to the pool and takes new.
    MixMatrix copy;
    ASSERT_EQ(copy.allocate(system.get(), 1, 1), ZAVI_OK);
    EXPECT_EQ(copy.assign(system.get(), six), ZAVI_OK);
    EXPECT_TRUE(copy.sameAs(six));
    // Both records are given back by hand, with the system whose pool they came from, before
    // TearDown counts it.
    copy.release(system.get());
    six.release(system.get());
}

// ---- Down-mixer ----

TEST_F(ConnectionTest, DownMixerGivesTheDefaultFoldAtUnityFromTheFirstBlock)
{
    DownMix *downMix = nullptr;
    ASSERT_EQ(DownMix::create(&downMix), ZAVI_OK);
    ASSERT_EQ(downMix->init(system.get(), 512, 48000, ZAVI_SPEAKERMODE_5POINT1, 6, ZAVI_SPEAKERMODE_STEREO, 2),
              ZAVI_OK);
    EXPECT_EQ(downMix->getInputChannels(), 6);
    EXPECT_EQ(downMix->getOutputChannels(), 2);
    const float frame[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    std::vector<float> in(6 * 16);
    for (size_t s = 0; s < in.size(); s++)
    {
        in[s] = frame[s % 6];
    }
    // The 9.0 must be replaced, not added to. Frame 0 already has the full fold, 0.66568 left and
    // 0.83639 right, so there is no fade-in at the start.
    std::vector<float> out(2 * 16, 9.0f);
    EXPECT_EQ(downMix->process(in.data(), out.data(), 16), ZAVI_OK);
    for (uint32_t f = 0; f < 16; f++)
    {
        ASSERT_NEAR(out[2 * f], 0.1 + kHalfPower * (0.3 + 0.5), 1e-6) << f;
        ASSERT_NEAR(out[2 * f + 1], 0.2 + kHalfPower * (0.3 + 0.6), 1e-6) << f;
    }
    // Released while the system given to init still exists.
    EXPECT_EQ(downMix->release(), ZAVI_OK);
}

} // namespace
