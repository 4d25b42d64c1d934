// The pan mathematics against values worked out from the pan laws: constant-power stereo, the
// tangent law of vector-base panning, equal-power spreads, the rolloff curves and the default tables.
#include "dsp/zavi_pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ZAVI;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// About 17 float steps at 1.0. Results that pass through more sines and roots are compared within
// 1e-5 instead.
constexpr float kTol = 2e-6f;

double radians(double degrees) { return degrees * kPi / 180.0; }

// A layout of one of the fixed speaker modes, built as the system builds it.
struct ModeLayout
{
    PanLayout layout;
    // Kept for the test to check, because the ASSERT macros return from the function they stand in
    // and cannot be used in a constructor.
    ZAVI_RESULT result;
    explicit ModeLayout(ZAVI_SPEAKERMODE mode)
    {
        int32_t count = 0;
        const PanChannelType *types = nullptr;
        const float *angles = nullptr;
        speakerConfiguration(mode, &count, &types, &angles, nullptr);
        result = layout.init(count, types, angles);
    }
};

// Pans one source with an output hop of 1 and returns one gain per channel of the layout. The
// buffer has the full channel width during the call and is cut down afterwards, so that whole
// results can be compared with each other.
std::vector<float> pan(const PanLayout &layout, bool normalise, float direction, float extent, float gain = 1.0f)
{
    std::vector<float> out(ZAVI_MAX_CHANNEL_WIDTH, 0.0f);
    panDirectionExtent(&layout, normalise, 1, out.data(), direction, extent, gain);
    out.resize(layout.channelCount());
    return out;
}

// The sum of the squared gains, which is 1 when a pan keeps the power of its source.
double power(const std::vector<float> &gains)
{
    double sum = 0.0;
    for (float g : gains)
    {
        sum += double(g) * g;
    }
    return sum;
}

// Front speakers at -30, 0 and +30 only.
struct FrontLayout
{
    // Nothing stands between +30 and -30 going round the back, a gap of 300 degrees, which makes
    // this layout the one for testing phantom speakers.
    PanLayout layout;
    FrontLayout()
    {
        const PanChannelType types[] = {PanChannelType::Positioned, PanChannelType::Positioned,
                                        PanChannelType::Positioned};
        const float angles[] = {-30.0f, 0.0f, 30.0f};
        EXPECT_EQ(ZAVI_OK, layout.init(3, types, angles));
    }
};
} // namespace

// The range includes -180 and excludes 180, so the point straight behind has a single value.
// Infinities and NaN become 0, since they have no direction to keep.
TEST(PanAngles, WrapIntoHalfOpenTurnInConstantTime)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in;
        float expected;
    } cases[] = {
        {0.0f, 0.0f},    {179.5f, 179.5f}, {180.0f, -180.0f},     {-180.0f, -180.0f}, {-180.5f, 179.5f},
        {359.0f, -1.0f}, {360.0f, 0.0f},   {540.0f, -180.0f},     {725.0f, 5.0f},     {-725.0f, -5.0f},
        {inf, 0.0f},     {-inf, 0.0f},     {std::nanf(""), 0.0f},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.expected, panWrapAngle(c.in)) << c.in;
    }
    // A huge angle from a plug-in wraps at once to its exact remainder.
    const float huge = 3.0e38f;
    double expected = std::fmod(double(huge), 360.0);
    // fmod leaves a remainder from 0 up to 360, so a single subtraction is enough to reach the
    // range: 200 would become -160.
    expected = expected >= 180.0 ? expected - 360.0 : expected;
    EXPECT_EQ(float(expected), panWrapAngle(huge));
    EXPECT_GE(panWrapAngle(-huge), -180.0f);
    EXPECT_LT(panWrapAngle(-huge), 180.0f);
}

// The positioned speakers are sorted by angle and each keeps its channel number, so channel 4 at
// -110 comes first. The LFE has no direction and stays out of the ring, leaving 5 entries for 6
// channels.
TEST(PanLayouts, SurroundRingIsSortedWithFrontReferences)
{
    ModeLayout l(ZAVI_SPEAKERMODE_5POINT1);
    ASSERT_EQ(ZAVI_OK, l.result);
    const float sorted[] = {-110, -30, 0, 30, 110};
    const int32_t channels[] = {4, 0, 2, 1, 5};
    ASSERT_EQ(5u, l.layout.positioned().size());
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(sorted[i], l.layout.positioned()[i].angle);
        EXPECT_EQ(channels[i], l.layout.positioned()[i].channel);
    }
    // The widest opening here, from 110 round to -110, is 140 degrees and needs no gap pair. The
    // front-only layout, with 300 degrees open, has two.
    EXPECT_EQ(0, l.layout.numGapPairs());
    EXPECT_EQ(3, l.layout.lfeChannel());
    // Stops the test here if either is null, because both are dereferenced next.
    ASSERT_TRUE(l.layout.frontLeft() && l.layout.frontRight());
    EXPECT_EQ(-30.0f, l.layout.frontLeft()->angle);
    EXPECT_EQ(30.0f, l.layout.frontRight()->angle);
}

// Two speakers at one angle form a pair with no width, between which no gains can be worked out,
// so init refuses them and leaves the layout empty.
TEST(PanLayouts, SharedAngleLeavesLayoutInvalid)
{
    const PanChannelType types[] = {PanChannelType::Positioned, PanChannelType::Positioned};
    const float angles[] = {20.0f, 20.0f};
    PanLayout layout;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, layout.init(2, types, angles));
    EXPECT_FALSE(layout.isValid());
    EXPECT_EQ(0, layout.channelCount());
}

// A raw layout has no known speaker positions, yet setting it up succeeds with 0 channels. An LFE
// channel of -1 means there is none.
TEST(PanLayouts, RawIsEmptyAndHeightsReduceToRing)
{
    ModeLayout raw(ZAVI_SPEAKERMODE_RAW);
    EXPECT_EQ(ZAVI_OK, raw.result);
    EXPECT_EQ(0, raw.layout.channelCount());
    EXPECT_EQ(-1, raw.layout.lfeChannel());

    ModeLayout full(ZAVI_SPEAKERMODE_7POINT1POINT4);
    ASSERT_EQ(ZAVI_OK, full.result);
    // The 12 channels divide into 7 on the ring, 4 heights and the LFE.
    EXPECT_EQ(7u, full.layout.positioned().size());
    EXPECT_EQ(4u, full.layout.height().size());

    PanLayout heights;
    // With the last argument true, the height speakers become the ring of the new layout, which
    // then has no heights of its own.
    ASSERT_EQ(ZAVI_OK, heights.initFromLayout(&full.layout, 0xFFFFFFFFu, true));
    ASSERT_EQ(4u, heights.positioned().size());
    EXPECT_EQ(0u, heights.height().size());
    EXPECT_EQ(-135.0f, heights.positioned()[0].angle);
    EXPECT_EQ(135.0f, heights.positioned()[3].angle);

    // Front left, front right and the LFE only: one pair each way round, the LFE kept.
    PanLayout reduced;
    // 0x0B sets bits 0, 1 and 3. The LFE keeps its channel number 3 although channel 2 has gone,
    // so gains still line up with the full layout, and the four heights stay although the mask has
    // no bits for them.
    ASSERT_EQ(ZAVI_OK, reduced.initFromLayout(&full.layout, 0x0B, false));
    EXPECT_EQ(2u, reduced.positioned().size());
    EXPECT_EQ(3, reduced.lfeChannel());
    EXPECT_EQ(4u, reduced.height().size());
    EXPECT_EQ(ZAVI_OK, reduced.release());
    EXPECT_FALSE(reduced.isValid());
}

// A stereo layout has its own law, running from the left speaker at -90 degrees to the right one
// at 90. At the centre both gains are sqrt(0.5), so the power is the same as at either side.
TEST(PanStereo, PointSourceFollowsConstantPowerCosineLaw)
{
    ModeLayout l(ZAVI_SPEAKERMODE_STEREO);
    ASSERT_EQ(ZAVI_OK, l.result);
    auto centre = pan(l.layout, true, 0.0f, 0.0f);
    EXPECT_NEAR(std::sqrt(0.5), centre[0], kTol);
    EXPECT_NEAR(std::sqrt(0.5), centre[1], kTol);
    auto right = pan(l.layout, true, 90.0f, 0.0f);
    EXPECT_NEAR(0.0, right[0], kTol);
    EXPECT_NEAR(1.0, right[1], kTol);
    auto left = pan(l.layout, true, -90.0f, 0.0f);
    EXPECT_NEAR(1.0, left[0], kTol);
    EXPECT_NEAR(0.0, left[1], kTol);
    // Between the sides the powers sum to one and the difference of the gains is sin(direction).
    for (float direction : {-60.0f, -20.0f, 10.0f, 45.0f, 75.0f})
    {
        // Normalisation is off, so the unit power has to come from the law itself. The two
        // conditions together fix both gains: at 45 degrees they are about 0.259 and 0.966, whose
        // difference is 0.707.
        auto g = pan(l.layout, false, direction, 0.0f);
        EXPECT_NEAR(1.0, power(g), 1e-5) << direction;
        EXPECT_NEAR(std::sin(radians(direction)), g[1] - g[0], 1e-5) << direction;
    }
    // A full circle centres the source whatever its direction.
    auto wide = pan(l.layout, true, 70.0f, 360.0f);
    EXPECT_NEAR(std::sqrt(0.5), wide[0], 1e-5);
    EXPECT_NEAR(std::sqrt(0.5), wide[1], 1e-5);
}

TEST(PanVectorBase, PairGainsObeyTheTangentLaw)
{
    ModeLayout l(ZAVI_SPEAKERMODE_SURROUND); // centre 0 (channel 2), front right 30 (channel 1)
    ASSERT_EQ(ZAVI_OK, l.result);
    // The directions all lie between the centre at 0 and the right speaker at 30, on both sides of
    // the middle of that pair.
    for (float direction : {3.0f, 15.0f, 20.0f, 28.0f})
    {
        // Measured from the pair's middle (15) with half aperture 15: (gR - gC) / (gR + gC) = tan(phi) / tan(15).
        const double expected = std::tan(radians(direction - 15.0)) / std::tan(radians(15.0));
        for (bool normalise : {false, true})
        {
            auto g = pan(l.layout, normalise, direction, 0.0f);
            // A ratio does not change when both gains are scaled, so the same expected value holds
            // with and without normalisation. At 28 degrees it is tan(13) / tan(15), about 0.86.
            EXPECT_NEAR(expected, (g[1] - g[2]) / (g[1] + g[2]), 1e-5) << direction;
            // Speakers outside the pair must stay exactly silent.
            EXPECT_EQ(0.0f, g[0] + g[3] + g[4]);
            if (normalise)
            {
                EXPECT_NEAR(1.0, power(g), 1e-5);
            }
            else
            {
                // Plain vector base: the gains rebuild the unit direction exactly.
                const double x = g[1] * std::sin(radians(30));
                // x points right and z forwards. The centre speaker adds only to z, while the
                // right speaker adds sin(30) and cos(30) of its gain.
                const double z = g[2] + g[1] * std::cos(radians(30));
                EXPECT_NEAR(std::sin(radians(direction)), x, 1e-5);
                EXPECT_NEAR(std::cos(radians(direction)), z, 1e-5);
            }
        }
    }
    // On a speaker it takes the whole gain; on a pair boundary the earlier pair decides.
    auto onSpeaker = pan(l.layout, true, 30.0f, 0.0f, 0.5f);
    EXPECT_NEAR(0.5, onSpeaker[1], kTol);
    EXPECT_NEAR(0.0, onSpeaker[2], kTol);
}

// Beyond the last real speaker there is nothing to pan towards, so at 60 degrees the right speaker
// carries the source alone, at exactly full gain.
TEST(PanVectorBase, WideGapUsesPhantomsAndGapPairs)
{
    FrontLayout f;
    EXPECT_EQ(2, f.layout.numGapPairs());
    auto nearRight = pan(f.layout, true, 60.0f, 0.0f);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 1.0f}), nearRight);
    auto behind = pan(f.layout, true, 180.0f, 0.0f);
    // Straight behind is midway between the two sides, so left and right share the power equally
    // and the centre speaker in front gets nothing.
    EXPECT_NEAR(std::sqrt(0.5), behind[0], kTol);
    EXPECT_NEAR(0.0, behind[1], kTol);
    EXPECT_NEAR(std::sqrt(0.5), behind[2], kTol);
    // The phantom pair behind is constant power between right (+90) and left (-90).
    auto backRight = pan(f.layout, true, 120.0f, 0.0f);
    EXPECT_NEAR(1.0, power(backRight), 1e-5);
    EXPECT_GT(backRight[2], backRight[0]);
}

TEST(PanSpread, FullCircleAndArcsKeepUnitPower)
{
    ModeLayout quad(ZAVI_SPEAKERMODE_QUAD);
    ASSERT_EQ(ZAVI_OK, quad.result);
    // A full circle gives 1 / sqrt(n) to every speaker, even without normalisation.
    for (bool normalise : {false, true})
    {
        // Four speakers at 1 / sqrt(4) = 0.5 with a gain of 2 give 1.0 each. The direction of 33
        // must not matter.
        for (float g : pan(quad.layout, normalise, 33.0f, 360.0f, 2.0f))
        {
            EXPECT_NEAR(1.0, g, kTol);
        }
    }
    // A half circle centred in front: symmetric, front louder than back, unit power.
    auto front = pan(quad.layout, true, 0.0f, 180.0f);
    EXPECT_NEAR(1.0, power(front), 1e-5);
    EXPECT_NEAR(front[0], front[1], kTol);
    EXPECT_NEAR(front[2], front[3], kTol);
    EXPECT_GT(front[0], front[2]);
    // An arc across the back wraps over +-180 and mirrors the front one.
    auto back = pan(quad.layout, true, 180.0f, 180.0f);
    // In this layout channels 0 and 1 are the front pair and 2 and 3 the rear pair, so turning the
    // arc by half a circle exchanges the two.
    EXPECT_NEAR(front[0], back[2], 1e-5);
    EXPECT_NEAR(front[2], back[0], 1e-5);
    // A narrow arc centred on a speaker: each half pans its middle, 2.5 degrees off the speaker,
    // with the sine of that offset on the neighbour (a 90-degree pair pans by cosine and sine).
    auto narrow = pan(quad.layout, true, 45.0f, 10.0f);
    const double c = std::cos(radians(2.5)), s = std::sin(radians(2.5));
    // The two halves add up to 2c on the speaker itself and s on each neighbour, and dividing by
    // the root of the summed squares restores unit power. That gives about 0.9995 for the speaker
    // and 0.0218 for a neighbour.
    const double norm = std::sqrt(4 * c * c + 2 * s * s);
    EXPECT_NEAR(2 * c / norm, narrow[1], 1e-6);
    EXPECT_NEAR(s / norm, narrow[0], 1e-6);
    EXPECT_NEAR(s / norm, narrow[3], 1e-6);
    // Non-finite directions pan as straight ahead.
    EXPECT_EQ(pan(quad.layout, true, 0.0f, 0.0f), pan(quad.layout, true, std::nanf(""), 0.0f));
    // A spread source takes another path than a point source, so the handling of non-finite
    // directions is checked for it separately.
    EXPECT_EQ(pan(quad.layout, true, 0.0f, 90.0f), pan(quad.layout, true, INFINITY, 90.0f));
}

// Silent gains have a length of 0, and dividing by it would fill the output with NaN, so nothing
// is added and the 0.25 stays.
TEST(PanSpread, AddNormalizedGainsLeavesSilenceSilent)
{
    const float zeros[4] = {};
    float out[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    addNormalizedGains(4, 1, zeros, 1, out, 1.0f);
    for (float g : out)
    {
        EXPECT_EQ(0.25f, g);
    }
    const float gains[2] = {3.0f, 4.0f};
    float scaled[4] = {};
    // The gains have length sqrt(9 + 16) = 5, so 3 / 5 * 2 = 1.2 and 4 / 5 * 2 = 1.6. The output
    // hop of 2 puts them at elements 0 and 2, as for one column of a matrix.
    addNormalizedGains(2, 1, gains, 2, scaled, 2.0f);
    EXPECT_NEAR(1.2, scaled[0], kTol);
    EXPECT_NEAR(1.6, scaled[2], kTol);
}

TEST(PanSums, MonoAndStereoSources)
{
    ModeLayout mono(ZAVI_SPEAKERMODE_MONO), stereo(ZAVI_SPEAKERMODE_STEREO), surround(ZAVI_SPEAKERMODE_SURROUND);
    float m[ZAVI_MAX_CHANNEL_WIDTH] = {};
    panSumMonoMatrix(&mono.layout, m, 0.0f, 0.8f);
    EXPECT_EQ(0.8f, m[0]);
    float s[2] = {};
    panSumMonoMatrix(&stereo.layout, s, 0.0f, 1.0f);
    EXPECT_NEAR(std::sqrt(0.5), s[0], kTol);
    EXPECT_NEAR(std::sqrt(0.5), s[1], kTol);
    float five[5] = {};
    panSumMonoMatrix(&surround.layout, five, 0.0f, 1.0f);
    for (float g : five)
    {
        // At the centre position the mono source is shared equally among all five speakers, each
        // with 1 / sqrt(5), about 0.447, which keeps the total power at 1.
        EXPECT_NEAR(1.0 / std::sqrt(5.0), g, kTol);
    }

    // Stereo position p: left cos and right sin of (p + 100) / 200 of a quarter turn, each
    // restored to full level on a stereo layout.
    for (float p : {-100.0f, -40.0f, 0.0f, 25.0f, 100.0f})
    {
        float vectors[4] = {}; // left vector [0..1], right vector [2..3]
        panSumStereoMatrix(&stereo.layout, 2, vectors, p, 0.0f, 1.0f);
        // The position -100..100 becomes an angle from 0 to a quarter turn. At -100 the left gain
        // is sqrt(2) and the right 0; at 0 both are sqrt(2) * cos(45) = 1, so a centred stereo
        // source passes unchanged.
        const double quarter = (p + 100.0) / 200.0 * kPi / 2.0;
        EXPECT_NEAR(std::sqrt(2.0) * std::cos(quarter), vectors[0], 1e-5) << p;
        EXPECT_NEAR(std::sqrt(2.0) * std::sin(quarter), vectors[3], 1e-5) << p;
        // The position acts as a balance between the inputs: neither side is moved into the other
        // speaker.
        EXPECT_EQ(0.0f, vectors[1]);
        EXPECT_EQ(0.0f, vectors[2]);
    }
}

TEST(PanSums, StereoSourceIntoSurroundColumnsIsMirrored)
{
    ModeLayout quad(ZAVI_SPEAKERMODE_QUAD);
    constexpr int hop = 2;
    float matrix[4 * hop] = {};
    panSumStereoToSurroundMatrix(&quad.layout, hop, matrix, 0.0f, 360.0f, 0.0f, 0.0f, 1.0f);
    double leftPower = 0.0, rightPower = 0.0;
    // Rows are output speakers and columns the two inputs, so each input's power is summed down
    // its own column.
    for (int c = 0; c < 4; c++)
    {
        leftPower += matrix[c * hop] * matrix[c * hop];
        rightPower += matrix[c * hop + 1] * matrix[c * hop + 1];
    }
    EXPECT_NEAR(1.0, leftPower, 1e-5);
    EXPECT_NEAR(1.0, rightPower, 1e-5);
    // Left input on the left speakers (front left 0, surround left 2), mirrored on the right.
    EXPECT_NEAR(matrix[0 * hop], matrix[1 * hop + 1], 1e-5);
    EXPECT_NEAR(matrix[2 * hop], matrix[3 * hop + 1], 1e-5);
    // With the source at its default spread the sides must stay apart: the left input is louder in
    // the front left speaker than in the front right.
    EXPECT_GT(matrix[0 * hop], matrix[1 * hop]);
    EXPECT_NEAR(matrix[1 * hop], matrix[0 * hop + 1], 1e-5);
}

// With no rotation and a full 360-degree extent, each input belongs on its own speaker at gain 1
// and nowhere else, whatever the spacing of the speakers. The LFE is covered as well, since its
// row and column are among those checked.
TEST(PanMatrices, SurroundToItselfIsIdentity)
{
    for (ZAVI_SPEAKERMODE mode : {ZAVI_SPEAKERMODE_MONO, ZAVI_SPEAKERMODE_QUAD, ZAVI_SPEAKERMODE_SURROUND,
                                  ZAVI_SPEAKERMODE_5POINT1, ZAVI_SPEAKERMODE_7POINT1, ZAVI_SPEAKERMODE_7POINT1POINT4})
    {
        ModeLayout l(mode);
        const int n = l.layout.channelCount();
        const int horizontal = mode == ZAVI_SPEAKERMODE_7POINT1POINT4 ? 8 : n; // heights take no part
        std::vector<float> matrix(n * n, 0.0f);
        panSumSurroundMatrix(&l.layout, &l.layout, n, matrix.data(), 0, 0.0f, 360.0f, 0.0f, 1.0f, 1.0f);
        for (int row = 0; row < horizontal; row++)
        {
            for (int column = 0; column < horizontal; column++)
            {
                EXPECT_NEAR(row == column ? 1.0f : 0.0f, matrix[row * n + column], 1e-6f)
                    << "mode " << mode << " row " << row << " column " << column;
            }
        }
    }
}

// One step is 360 / 5 = 72 degrees. The speakers are not evenly spaced, yet a step still lands
// wholly on the next one, so the rotation counts places in the ring and not real angles.
TEST(PanMatrices, RotationByOneStepMovesEachSpeakerToTheNext)
{
    ModeLayout l(ZAVI_SPEAKERMODE_SURROUND);
    const int n = 5;
    float matrix[n * n] = {};
    panSumSurroundMatrix(&l.layout, &l.layout, n, matrix, ZAVI_DSP_PAN_SURROUND_DEFAULT, 0.0f, 360.0f, 360.0f / 5.0f,
                         0.0f, 1.0f);
    // Ring order by angle: -110 (4), -30 (0), 0 (2), 30 (1), 110 (3); the last goes to the first.
    const int ring[n] = {3, 0, 2, 1, 4};
    for (int i = 0; i < n; i++)
    {
        const int from = ring[i], to = ring[(i + 1) % n];
        // Rows are destinations: the entry for the last speaker, i = 4, is read at row 3, column
        // 4, as the ring closes on its first place.
        EXPECT_NEAR(1.0f, matrix[to * n + from], 1e-5f) << from;
    }
}

TEST(PanMatrices, DefaultMixes)
{
    ModeLayout stereo(ZAVI_SPEAKERMODE_STEREO), quad(ZAVI_SPEAKERMODE_QUAD), five(ZAVI_SPEAKERMODE_5POINT1),
        mono(ZAVI_SPEAKERMODE_MONO);
    float matrix[8 * 8] = {};
    panGetDefaultMixMatrix(&stereo.layout, &quad.layout, 2, matrix, 1.0f);
    // Four output rows by two input columns: channels that exist in both layouts pass straight
    // through, and the rear speakers are left silent instead of being filled from the front.
    const float expected[4 * 2] = {1, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++)
    {
        EXPECT_EQ(expected[i], matrix[i]) << i;
    }
    float same[6 * 6] = {};
    panGetDefaultMixMatrix(&five.layout, &five.layout, 6, same, 0.5f);
    for (int i = 0; i < 36; i++)
    {
        // i % 7 == 0 picks the diagonal of a 6 by 6 matrix. Equal layouts pass straight through,
        // with the gain of 0.5 applied exactly.
        EXPECT_EQ(i % 7 == 0 ? 0.5f : 0.0f, same[i]);
    }
    // Mono to stereo at the centre of the constant-power law: -3 dB on each side.
    float up[2] = {};
    panGetDefaultMixMatrix(&mono.layout, &stereo.layout, 1, up, 1.0f);
    EXPECT_NEAR(std::sqrt(0.5), up[0], kTol);
    EXPECT_NEAR(std::sqrt(0.5), up[1], kTol);
    // 5.1 down to stereo keeps each side's power and passes the LFE at -3 dB.
    float down[2 * 6] = {};
    panGetDefaultMixMatrix(&five.layout, &stereo.layout, 6, down, 1.0f);
    // Columns are the six inputs, so column 3 is the LFE and down[6 + 3] its share in the right
    // output.
    EXPECT_NEAR(std::sqrt(0.5), down[3], kTol);
    EXPECT_NEAR(std::sqrt(0.5), down[6 + 3], kTol);
    EXPECT_GT(down[0], down[1]);
    EXPECT_GT(down[6 + 1], down[6 + 0]);
    // The centre input has no side, so both outputs get the same amount of it.
    EXPECT_NEAR(down[2], down[6 + 2], kTol);
}

// With a minimum of 2 and a maximum of 10, the linear curve is (10 - d) / 8, so distance 6 gives
// 0.5 and its square 0.25. The tapered curve takes the smaller of min / d and the squared line,
// which brings it to 0 at the maximum, where the plain inverse curve stays at min / max. The
// custom curve is left at gain 1.
TEST(PanRolloff, CurvesFromTheirFormulas)
{
    const float min = 2.0f, max = 10.0f;
    const struct
    {
        ZAVI_DSP_PAN_3D_ROLLOFF_TYPE curve;
        float distance;
        float scale;
        float expected;
    } cases[] = {
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, 1.0f, 1.0f, 1.0f},  // inside the minimum
        {ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR, 6.0f, 0.0f, 1.0f},   // no rolloff at scale 0
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, 4.0f, 1.0f, 0.5f},  // min / d
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, 40.0f, 1.0f, 0.2f}, // held at min / max beyond it
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, 3.0f, 2.0f, 0.5f},  // d = (3 - 2) * 2 + 2
        {ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR, 6.0f, 1.0f, 0.5f},   // half way
        {ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, 6.0f, 1.0f, 0.25f},
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED, 4.0f, 1.0f, 0.5f},       // min(0.5, 0.75^2)
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED, 8.0f, 1.0f, 0.0625f},    // min(0.25, 0.25^2)
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED, 3.0f, 1.0f, 0.6666667f}, // min(2/3, 0.875^2)
        {ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR, 10.0f, 1.0f, 0.0f},
        {ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, 10.0f, 1.0f, 0.0f},
        {ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED, 10.0f, 1.0f, 0.0f},
        {ZAVI_DSP_PAN_3D_ROLLOFF_CUSTOM, 8.0f, 1.0f, 1.0f},
    };
    for (const auto &c : cases)
    {
        // No curve yields -1, so a call that reported success without storing a gain would be
        // caught.
        float gain = -1.0f;
        ASSERT_EQ(ZAVI_OK, panGetRolloffGain(c.curve, &gain, c.distance, min, max, c.scale));
        EXPECT_NEAR(c.expected, gain, 1e-6f) << c.curve << " at " << c.distance;
    }
}

TEST(PanRolloff, ZeroMaximumAndBadArguments)
{
    float gain = -1.0f;
    // A maximum of 0 gives silence for the inverse curve too, instead of a division by zero in min
    // / max.
    ASSERT_EQ(ZAVI_OK, panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, &gain, 5.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(0.0f, gain);
    gain = -1.0f;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
              panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE(5), &gain, 5.0f, 1.0f, 10.0f, 1.0f));
    // On a bad curve number the output keeps its old value, so callers must check the result
    // before using the gain.
    EXPECT_EQ(-1.0f, gain);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
              panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE(-1), &gain, 5.0f, 1.0f, 10.0f, 1.0f));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
              panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR, nullptr, 5.0f, 1.0f, 10.0f, 1.0f));
}

// The table is 8 by 8 with rows 8 apart whatever the two counts are. Rows are outputs, so m[8 + c]
// is the right output's gain from input c, and cells outside the requested 2 by 6 must be zero.
TEST(PanTables, DefaultChannelMatrix)
{
    float m[64] = {};
    fillDefaultChannelMatrix(m, 2, 6); // list 5: centre and surrounds folded, LFE dropped
    const float h = 0.7071f;
    const float row0[8] = {1, 0, h, 0, h, 0, 0, 0};
    const float row1[8] = {0, 1, h, 0, 0, h, 0, 0};
    for (int c = 0; c < 8; c++)
    {
        EXPECT_EQ(row0[c], m[c]) << c;
        EXPECT_EQ(row1[c], m[8 + c]) << c;
    }
    for (int i = 16; i < 64; i++)
    {
        EXPECT_EQ(0.0f, m[i]);
    }
    float identity[64] = {};
    fillDefaultChannelMatrix(identity, 8, 8);
    for (int i = 0; i < 64; i++)
    {
        EXPECT_EQ(i % 9 == 0 ? 1.0f : 0.0f, identity[i]);
    }
    // 7.1 down to 2 channels adds the backs to list 5; 7.1 out of 5.1 passes the LFE (list 17).
    float down[64] = {};
    fillDefaultChannelMatrix(down, 2, 8);
    // The back channels are inputs 6 and 7, and each goes to its own side at 0.596, below the
    // 0.7071 of the surrounds.
    EXPECT_EQ(0.596f, down[0 * 8 + 6]);
    EXPECT_EQ(0.596f, down[1 * 8 + 7]);
    EXPECT_EQ(h, down[0 * 8 + 4]);
    float up[64] = {};
    fillDefaultChannelMatrix(up, 8, 6);
    EXPECT_EQ(1.0f, up[3 * 8 + 3]);
    // Going up, the back left output, which has no input of its own, is fed from the surround left
    // input.
    EXPECT_EQ(0.4697f, up[6 * 8 + 4]);
}

// The same four speakers are numbered differently in each mode. Quad has them as channels 0 to 3,
// which is 0xF. Surround has the centre as channel 2, so the pair at the sides moves to 3 and 4,
// binary 11011 or 0x1B. In 5.1 the channel bits equal the speaker bits.
TEST(PanTables, SpeakerMaskToChannelMask)
{
    const uint32_t fourCorners = ZAVI_CHANNELMASK_FRONT_LEFT | ZAVI_CHANNELMASK_FRONT_RIGHT |
                                 ZAVI_CHANNELMASK_SURROUND_LEFT | ZAVI_CHANNELMASK_SURROUND_RIGHT;
    EXPECT_EQ(0xFu, speakerMaskToChannelMask(fourCorners, ZAVI_SPEAKERMODE_QUAD));
    EXPECT_EQ(0x1Bu, speakerMaskToChannelMask(fourCorners, ZAVI_SPEAKERMODE_SURROUND));
    EXPECT_EQ(fourCorners, speakerMaskToChannelMask(fourCorners, ZAVI_SPEAKERMODE_5POINT1));
}

TEST(SpeakerLevels, MatricesFromLevels)
{
    const SpeakerLevels ones{1, 1, 1, 1, 1, 1, 1, 1};
    float m[12 * 12];
    // Starts at -1, a count the function cannot mean, so a call that does not report its inputs is
    // noticed.
    int32_t inputs = -1;
    convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE_STEREO, 2, ones, m, &inputs);
    EXPECT_EQ(2, inputs);
    EXPECT_NEAR(std::sqrt(1.75), m[0], kTol); // 1 + 1/2 + 1/4 by power
    EXPECT_EQ(0.0f, m[1]);
    EXPECT_EQ(0.0f, m[2]);
    // The 2 by 2 matrix keeps left and right apart, and folding the other speakers in by power
    // gives each side sqrt(1.75), about 1.323.
    EXPECT_NEAR(std::sqrt(1.75), m[3], kTol);

    const SpeakerLevels frontLeft{1, 0, 0, 0, 0, 0, 0, 0};
    // 1000 is not one of the listed modes, and with one input the front left level still arrives
    // at the first output.
    convertSpeakerLevelsToMatrix(static_cast<ZAVI_SPEAKERMODE>(1000), 1, frontLeft, m, &inputs);
    EXPECT_EQ(1, inputs);
    EXPECT_EQ(1.0f, m[0]);
    EXPECT_EQ(0.0f, m[1]);

    const SpeakerLevels centre{0, 0, 0.6f, 0, 0, 0, 0, 0};
    convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE_5POINT1, 2, centre, m, &inputs);
    EXPECT_EQ(2, inputs);
    // Row 2 is the centre speaker. A stereo source feeds it with both inputs, so each gets half of
    // the 0.6 level and the two together reach the full level.
    EXPECT_EQ(0.3f, m[2 * 2 + 0]);
    EXPECT_EQ(0.3f, m[2 * 2 + 1]);
    EXPECT_EQ(0.0f, m[0]);

    const SpeakerLevels fronts{0.25f, 0.75f, 0, 0, 0, 0, 0, 0};
    convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE_QUAD, 10, fronts, m, &inputs);
    EXPECT_EQ(10, inputs);
    for (int c = 0; c < 10; c++)
    {
        // With ten inputs the even ones count as left and the odd ones as right, and each row is
        // 10 cells long. Even inputs go to the front left at 0.25, odd ones to the front right at
        // 0.75.
        EXPECT_EQ(c % 2 ? 0.0f : 0.25f, m[c]);
        EXPECT_EQ(c % 2 ? 0.75f : 0.0f, m[10 + c]);
        EXPECT_EQ(0.0f, m[20 + c] + m[30 + c]);
    }

    // Pairs of mode and input count that have no conversion: they are reported by an input count
    // of 0, as the function is called for no result.
    for (auto [mode, n] :
         {std::pair{ZAVI_SPEAKERMODE_STEREO, 3}, {ZAVI_SPEAKERMODE_RAW, 2}, {ZAVI_SPEAKERMODE_MONO, 10}})
    {
        // Reset each time round, so that the 0 has to come from this call and not from the one
        // before.
        inputs = -1;
        convertSpeakerLevelsToMatrix(mode, n, ones, m, &inputs);
        EXPECT_EQ(0, inputs) << mode << " " << n;
    }
}

TEST(SpeakerLevels, SurroundBacksFoldWithoutBackSpeakers)
{
    // The eight levels all differ, so a value in the matrix tells which level it came from.
    const SpeakerLevels l{1, 2, 3, 4, 5, 6, 7, 8};
    float m[6 * 8];
    int32_t inputs = 0;
    convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE_5POINT1, 8, l, m, &inputs);
    ASSERT_EQ(8, inputs);
    // Rows are the six outputs and columns the eight inputs. The back inputs have no speaker in
    // 5.1, so each is halved between the front and the surround of its side: 7 / 2 = 3.5 in rows 0
    // and 4, and 8 / 2 = 4 in rows 1 and 5.
    const float expected[6][8] = {
        {1, 0, 0, 0, 0, 0, 3.5f, 0}, {0, 2, 0, 0, 0, 0, 0, 4},    {0, 0, 3, 0, 0, 0, 0, 0},
        {0, 0, 0, 4, 0, 0, 0, 0},    {0, 0, 0, 0, 5, 0, 3.5f, 0}, {0, 0, 0, 0, 0, 6, 0, 4},
    };
    for (int r = 0; r < 6; r++)
    {
        for (int c = 0; c < 8; c++)
        {
            EXPECT_EQ(expected[r][c], m[r * 8 + c]) << r << "," << c;
        }
    }
}
