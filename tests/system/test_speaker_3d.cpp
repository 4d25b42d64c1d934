// A system's 3D settings and listeners, its 3D speakers and their ring, its speaker layouts, the
// default mix matrix and the pan services that units reach through their state.
#include "dsp/zavi_dspi.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace ZAVI;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();

// Exact comparison, meant for values that are stored or computed without rounding. It takes 0 and
// -0 as equal, which matters where a sign flip yields -0, and a NaN equals nothing.
bool same(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Each test gets a new system with no device. A test chooses how far to set it up: not at all,
// with useMode for the mode alone, or with initialise for the mode and its layouts.
struct SystemFixture : ::testing::Test
{
    std::unique_ptr<SystemI> system = std::make_unique<SystemI>();

    // The mixer in a mode, as the output's init would leave it, without a device.
    void useMode(ZAVI_SPEAKERMODE mode, int32_t channels = 0)
    {
        system->mSpeakerMode = mode;
        system->mSpeakerModeChannels = channels;
        // For raw the caller's channel count stands. For any other mode speakerConfiguration
        // overwrites it with the count of the mode, so the argument is ignored.
        if (mode != ZAVI_SPEAKERMODE_RAW)
        {
            speakerConfiguration(mode, &system->mSpeakerModeChannels, nullptr, nullptr, nullptr);
        }
    }
    // Layouts built as init builds them, and the system marked initialised.
    void initialise(ZAVI_SPEAKERMODE mode)
    {
        useMode(mode);
        // The mode has to be set first, and the initialised mark comes last, so that it is never
        // set over layouts that failed to build.
        ASSERT_EQ(ZAVI_OK, system->initSpeakerLayouts());
        system->mInitialized = true;
    }
    void TearDown() override
    {
        // This also runs for tests that never called initialise, so releaseSpeakerLayouts has to
        // accept a system without layouts.
        system->mInitialized = false;
        system->releaseSpeakerLayouts();
    }
    int ringSize() const
    {
        // The ring is a table filled from the front. Its first null entry ends it, and a full
        // table ends at ZAVI_SPEAKER_MAX.
        int n = 0;
        while (n < ZAVI_SPEAKER_MAX && system->mSpeakerRing[n])
        {
            n++;
        }
        return n;
    }
};

using Settings3D = SystemFixture;
using Speakers = SystemFixture;
using Layouts = SystemFixture;
} // namespace

// Doppler and rolloff may not be negative and the distance factor must be above zero. The one
// accepted row comes last, so the values read back afterwards are its values.
TEST_F(Settings3D, FactorsAreCheckedThenStored)
{
    const struct
    {
        float doppler, distance, rolloff;
        ZAVI_RESULT expected;
    } cases[] = {
        {1, 0, 1, ZAVI_ERR_BAD_PARAMETER},
        {-1, 1, 1, ZAVI_ERR_BAD_PARAMETER},
        {1, 1, -0.5f, ZAVI_ERR_BAD_PARAMETER},
        {1, kInf, 1, ZAVI_ERR_BAD_FLOAT},
        {std::nanf(""), 1, 1, ZAVI_ERR_BAD_FLOAT},
        {1, -1, kInf, ZAVI_ERR_BAD_FLOAT}, // non-finite values are found before ranges
        {2, 0.5f, 3, ZAVI_OK},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.expected, system->set3DSettings(c.doppler, c.distance, c.rolloff));
    }
    float doppler = 0, distance = 0, rolloff = 0;
    EXPECT_EQ(ZAVI_OK, system->get3DSettings(&doppler, &distance, &rolloff));
    EXPECT_EQ(2.0f, doppler);
    EXPECT_EQ(0.5f, distance);
    EXPECT_EQ(3.0f, rolloff);
    // Each output of get3DSettings is optional, unlike the count of get3DNumListeners, where null
    // is refused.
    EXPECT_EQ(ZAVI_OK, system->get3DSettings(nullptr, nullptr, nullptr));

    int32_t count = 0;
    // The accepted counts run from 1 to 8; both neighbours of that range are refused.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->set3DNumListeners(9));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->set3DNumListeners(0));
    EXPECT_EQ(ZAVI_OK, system->set3DNumListeners(8));
    EXPECT_EQ(ZAVI_OK, system->get3DNumListeners(&count));
    EXPECT_EQ(8, count);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->get3DNumListeners(nullptr));
}

TEST_F(Settings3D, OrientationIsCheckedAndRightIsUpCrossForward)
{
    const ZAVI_VECTOR forward{0, 0, 1}, up{0, 1, 0};
    // Position and velocity are null here, which leaves them out of the call; orientation can be
    // set on its own.
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(0, nullptr, nullptr, &forward, &up));
    // (0, 1, 0) x (0, 0, 1) has x = 1 * 1 - 0 * 0 = 1 and zeros elsewhere.
    EXPECT_TRUE(same(ZAVI_VECTOR{1, 0, 0}, system->mListener[0].right));

    // The vectors fail for different reasons. tooLong has length 2. tilted has a squared length of
    // 0.04 + 0.9604 = 1.0004, near enough to a unit vector, but its dot product with forward is
    // 0.98. bad holds an infinity, which is reported as a bad float and not as a bad vector.
    const ZAVI_VECTOR tooLong{0, 0, 2}, tilted{0, 0.2f, 0.98f}, bad{0, kInf, 1};
    EXPECT_EQ(ZAVI_ERR_BAD_VECTORS, system->set3DListenerAttributes(0, nullptr, nullptr, &tooLong, nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, system->set3DListenerAttributes(0, nullptr, nullptr, &bad, nullptr));
    // Not perpendicular: refused, with the new up already in place.
    EXPECT_EQ(ZAVI_ERR_BAD_VECTORS, system->set3DListenerAttributes(0, nullptr, nullptr, &forward, &tilted));
    ZAVI_VECTOR storedUp{};
    EXPECT_EQ(ZAVI_OK, system->get3DListenerAttributes(0, nullptr, nullptr, nullptr, &storedUp));
    // A caller that gets ZAVI_ERR_BAD_VECTORS cannot assume the listener is unchanged: the
    // perpendicular check runs after the new up has been stored.
    EXPECT_TRUE(same(tilted, storedUp));

    // Listener indices run from 0 to 7 for both set and get, whatever number of listeners is in
    // use.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->set3DListenerAttributes(8, nullptr, nullptr, &forward, &up));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->set3DListenerAttributes(-1, nullptr, nullptr, &forward, &up));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->get3DListenerAttributes(8, nullptr, nullptr, nullptr, nullptr));

    // Right-handed coordinates: z enters negated, so right = up x forward becomes (-1, 0, 0).
    system->mFlags = ZAVI_INIT_NEGATE_Z;
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(1, nullptr, nullptr, &forward, &up));
    // Forward becomes (0, 0, -1), so x = 1 * -1 - 0 * 0 = -1. Listener 1 is used, so nothing left
    // by the refused calls on listener 0 can play a part.
    EXPECT_TRUE(same(ZAVI_VECTOR{-1, 0, 0}, system->mListener[1].right));
}

TEST_F(Settings3D, EveryChangeRaisesItsFlag)
{
    Listener &l = system->mListener[2];
    // The setter only raises the flags, so the test lowers them by hand before each step that it
    // wants to observe.
    auto clear = [&] { l.moved = l.turned = false; };
    // Both forwards are unit vectors perpendicular to up, so the calls below are accepted and only
    // the flags are in question.
    const ZAVI_VECTOR a{0, 0, 1}, b{1, 0, 0}, up{0, 1, 0};
    const ZAVI_VECTOR p{1, 2, 3}, v1{0, 0, 5}, v2{0, 1, 5};

    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, &p, nullptr, nullptr, nullptr));
    EXPECT_TRUE(l.moved);
    clear();
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, &p, nullptr, nullptr, nullptr));
    // A repeated position counts as no change at once. Forward and velocity need one more repeat,
    // as the end of this test shows.
    EXPECT_FALSE(l.moved);

    // Forward A, B, A and velocity A, B, A: the return to A is a change too.
    ZAVI_VECTOR upForB{0, 1, 0};
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, nullptr, &v1, &b, &upForB));
    clear();
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, nullptr, &v2, &a, &up));
    EXPECT_TRUE(l.turned);
    // No position was passed, so a change of velocity alone raises moved.
    EXPECT_TRUE(l.moved);
    clear();
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, nullptr, &v1, &b, &up));
    // b was also the forward two calls ago. Comparing only with that older value would take this
    // return for no change, so the value set last has to be compared as well.
    EXPECT_TRUE(l.turned);
    EXPECT_TRUE(l.moved);
    // Once the value before last is the same too, a repeat is no change.
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, nullptr, &v1, &b, &up));
    // The first repeat may still raise the flags, because the value before last differed then.
    // They are lowered here so that only the second repeat is judged.
    clear();
    EXPECT_EQ(ZAVI_OK, system->set3DListenerAttributes(2, nullptr, &v1, &b, &up));
    EXPECT_FALSE(l.turned);
    EXPECT_FALSE(l.moved);
}

TEST_F(Speakers, OnlyTwelveEntriesWhateverTheChannelCount)
{
    // With 32 raw channels the indices 12 and 31 are below the channel count, so it is the size of
    // the speaker table that refuses them.
    useMode(ZAVI_SPEAKERMODE_RAW, 32);
    EXPECT_EQ(ZAVI_OK, system->setSpeakerPosition(ZAVI_SPEAKER_TOP_BACK_RIGHT, 0.5f, 0.5f, true));
    for (int speaker : {12, 31, -1})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSpeakerPosition(ZAVI_SPEAKER(speaker), 0, 1, true)) << speaker;
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getSpeakerPosition(ZAVI_SPEAKER(speaker), nullptr, nullptr, nullptr));
    }
    // A NaN or infinite coordinate has its own error code, distinct from the one for a speaker
    // that does not exist.
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, system->setSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, std::nanf(""), 1, true));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, system->setSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, 0, kInf, true));
}

TEST_F(Speakers, QuadAndSurroundMapSpeakersToChannels)
{
    useMode(ZAVI_SPEAKERMODE_QUAD);
    // Quad has front left, front right, surround left and surround right. Speakers outside the
    // mode are refused and not redirected to a neighbouring channel.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSpeakerPosition(ZAVI_SPEAKER_FRONT_CENTER, 0, 1, true));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSpeakerPosition(ZAVI_SPEAKER_LOW_FREQUENCY, 0, 1, true));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSpeakerPosition(ZAVI_SPEAKER_BACK_LEFT, 0, 1, true));
    EXPECT_EQ(ZAVI_OK, system->setSpeakerPosition(ZAVI_SPEAKER_SURROUND_RIGHT, 0.25f, -0.75f, false));
    // Quad has no centre and no LFE, so surround right is the fourth channel and lands in entry 3.
    // The table is indexed by channel and not by speaker number.
    EXPECT_EQ(ZAVI_SPEAKER_SURROUND_RIGHT, system->mSpeakers[3].speaker);
    float x = 0, y = 0;
    // Starts as the opposite of the stored value, so the check below proves that the getter wrote
    // it.
    bool active = true;
    EXPECT_EQ(ZAVI_OK, system->getSpeakerPosition(ZAVI_SPEAKER_SURROUND_RIGHT, &x, &y, &active));
    EXPECT_EQ(0.25f, x);
    EXPECT_EQ(-0.75f, y);
    EXPECT_FALSE(active);

    useMode(ZAVI_SPEAKERMODE_SURROUND);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSpeakerPosition(ZAVI_SPEAKER_LOW_FREQUENCY, 0, 1, true));
    EXPECT_EQ(ZAVI_OK, system->setSpeakerPosition(ZAVI_SPEAKER_SURROUND_LEFT, -1, 0, true));
    // In 5.0 the centre takes entry 2 and there is no LFE, so surround left is in entry 3, the one
    // that held surround right in quad.
    EXPECT_EQ(ZAVI_SPEAKER_SURROUND_LEFT, system->mSpeakers[3].speaker);
}

TEST_F(Speakers, DefaultRingsWithTheirAzimuths)
{
    // Azimuths are atan2(x, z) of each default position: the mode's nominal angles.
    const struct
    {
        ZAVI_SPEAKERMODE mode;
        // Matters for 5.1 here: it moves the surround pair from 110 to 150 degrees on each side.
        bool backSurround;
        std::vector<float> azimuths; // by channel index, the LFE and heights skipped as NaN
        // The ring leaves out the LFE and the heights: 5.1 gives 6 - 1 = 5 and 7.1.4 gives 12 - 1
        // - 4 = 7.
        int ring;
    } cases[] = {
        {ZAVI_SPEAKERMODE_MONO, false, {0}, 1},
        {ZAVI_SPEAKERMODE_QUAD, false, {-45, 45, -135, 135}, 4},
        {ZAVI_SPEAKERMODE_SURROUND, false, {-30, 30, 0, -110, 110}, 5},
        {ZAVI_SPEAKERMODE_5POINT1, false, {-30, 30, 0, NAN, -110, 110}, 5},
        {ZAVI_SPEAKERMODE_5POINT1, true, {-30, 30, 0, NAN, -150, 150}, 5},
        {ZAVI_SPEAKERMODE_7POINT1, false, {-30, 30, 0, NAN, -90, 90, -150, 150}, 7},
        {ZAVI_SPEAKERMODE_7POINT1POINT4, false, {-30, 30, 0, NAN, -90, 90, -150, 150, NAN, NAN, NAN, NAN}, 7},
    };
    for (const auto &c : cases)
    {
        // The same system goes through the modes in turn, so placing the speakers has to rebuild
        // the ring completely. A leftover entry from a larger mode would show up in ringSize.
        useMode(c.mode);
        ASSERT_EQ(ZAVI_OK, system->placeDefaultSpeakers(c.backSurround));
        EXPECT_EQ(c.ring, ringSize()) << c.mode;
        for (size_t i = 0; i < c.azimuths.size(); i++)
        {
            if (!std::isnan(c.azimuths[i]))
            {
                EXPECT_NEAR(c.azimuths[i], system->mSpeakers[i].azimuth, 1e-4f) << c.mode << " channel " << i;
            }
        }
        // The ring runs clockwise from front left.
        for (int i = 1; i < ringSize(); i++)
        {
            // Strictly less, so two ring speakers may not share an angle. For mono the loop has
            // nothing to compare.
            EXPECT_LT(system->mSpeakerRing[i - 1]->octantAngle, system->mSpeakerRing[i]->octantAngle);
        }
    }
    // The last case was 7.1.4, so entry 8 is its first height speaker. It is placed but inactive,
    // which agrees with its absence from the ring.
    EXPECT_FALSE(system->mSpeakers[8].active);
}

TEST_F(Speakers, FrontalPairWidensAcrossTheGap)
{
    useMode(ZAVI_SPEAKERMODE_STEREO);
    ASSERT_EQ(ZAVI_OK, system->placeDefaultSpeakers(false));
    ASSERT_EQ(2, ringSize());
    // Stereo is placed at 30 degrees to each side, but its azimuths are widened to 90, so the pair
    // also covers the empty half circle behind the listener.
    EXPECT_NEAR(-90.0f, system->mSpeakers[0].azimuth, 1e-4f);
    EXPECT_NEAR(90.0f, system->mSpeakers[1].azimuth, 1e-4f);
    // The octant scale has 8 steps to a circle and starts at -45 degrees. 90 degrees gives (90 +
    // 45) / 45 = 3, and -90, taken as 270, gives (270 + 45) / 45 = 7.
    EXPECT_NEAR(7.0f, system->mSpeakers[0].octantAngle, 1e-6f);
    EXPECT_NEAR(3.0f, system->mSpeakers[1].octantAngle, 1e-6f);
    EXPECT_FALSE(system->mSpeakers[0].nextNotOpposite); // exactly half a circle each way now
    float x = 0, y = 0;
    EXPECT_EQ(ZAVI_OK, system->getSpeakerPosition(ZAVI_SPEAKER_FRONT_RIGHT, &x, &y, nullptr));
    // atan2(0.5, 0.8660254) is 30 degrees: widening changes the derived azimuth and never the
    // position that a caller reads back.
    EXPECT_EQ(0.5f, x); // the placed position is kept
    EXPECT_EQ(0.8660254f, y);

    // Quad: quarter-circle gaps, none opposite; going clockwise the next speaker is to the right,
    // so x1 z2 - x2 z1 is negative.
    useMode(ZAVI_SPEAKERMODE_QUAD);
    ASSERT_EQ(ZAVI_OK, system->placeDefaultSpeakers(false));
    for (int i = 0; i < 4; i++)
    {
        EXPECT_TRUE(system->mSpeakerRing[i]->nextNotOpposite);
        // For front left and front right, at (-s, s) and (s, s) with s * s = 0.5, this is -0.5 -
        // 0.5 = -1. Each quarter turn of the ring gives the same value.
        EXPECT_EQ(-1.0f, system->mSpeakerRing[i]->side);
    }
}

TEST_F(Layouts, ChannelCountsAndLayoutsNeedInit)
{
    useMode(ZAVI_SPEAKERMODE_5POINT1);
    int32_t channels = 0;
    const PanLayout *layout = nullptr;
    // The default mode is answered from the system's own channel count, so it works before init.
    // Other modes need the layouts that init builds.
    EXPECT_EQ(ZAVI_OK, system->getSpeakerModeChannels(ZAVI_SPEAKERMODE_DEFAULT, &channels));
    EXPECT_EQ(6, channels);
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getChannelLayout(ZAVI_SPEAKERMODE_STEREO, &layout));
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, system->getSpeakerModeChannels(ZAVI_SPEAKERMODE_STEREO, &channels));

    initialise(ZAVI_SPEAKERMODE_5POINT1);
    const struct
    {
        ZAVI_SPEAKERMODE mode;
        ZAVI_RESULT result;
        int32_t channels;
    } cases[] = {{ZAVI_SPEAKERMODE_7POINT1POINT4, ZAVI_OK, 12},
                 {ZAVI_SPEAKERMODE_RAW, ZAVI_OK, 0},
                 {ZAVI_SPEAKERMODE_QUAD, ZAVI_OK, 4},
                 {ZAVI_SPEAKERMODE_MAX, ZAVI_ERR_BAD_PARAMETER, -1}};
    for (const auto &c : cases)
    {
        // Reset for each row, so that the refused mode is seen to leave the output untouched,
        // while raw succeeds and writes 0.
        channels = -1;
        EXPECT_EQ(c.result, system->getSpeakerModeChannels(c.mode, &channels)) << c.mode;
        EXPECT_EQ(c.channels, channels) << c.mode;
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getSpeakerModeChannels(ZAVI_SPEAKERMODE_STEREO, nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getChannelLayout(ZAVI_SPEAKERMODE_STEREO, nullptr));
    EXPECT_EQ(ZAVI_OK, system->getChannelLayout(ZAVI_SPEAKERMODE_DEFAULT, &layout));
    // The default mode resolves to the mode the system was initialised with, here 5.1 with its 6
    // channels.
    EXPECT_EQ(6, layout->channelCount());
}

TEST_F(Layouts, DefaultMixMatrixClearsItsRowsAndRefusesShortHops)
{
    initialise(ZAVI_SPEAKERMODE_STEREO);
    // Four rows of the widest hop used, plus one guard element. Filling with 9 marks what a call
    // did not write.
    float matrix[4 * 4 + 1];
    std::fill(std::begin(matrix), std::end(matrix), 9.0f);
    // Stereo to quad, hop 0 = two columns: left to front left, right to front right.
    EXPECT_EQ(ZAVI_OK, system->getDefaultMixMatrix(ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_QUAD, matrix, 0));
    // Rows are output channels and columns are input channels. The first two rows pass left and
    // right through, and the two surround rows are cleared to zero.
    const float expected[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++)
    {
        EXPECT_EQ(expected[i], matrix[i]) << i;
    }
    // With hop 0 the rows are packed: 4 rows of 2 columns end at index 7, so index 8 must be
    // untouched.
    EXPECT_EQ(9.0f, matrix[8]);

    // Refilled so that any write by a refused call shows in the scan after the loop.
    std::fill(std::begin(matrix), std::end(matrix), 9.0f);
    const struct
    {
        ZAVI_SPEAKERMODE source, target;
        // Must hold a whole source row: 5.1 needs 6 columns, so 4 is too small. 0 stands for
        // exactly the source width, and 33 is past the upper limit.
        int hop;
        bool withMatrix;
        ZAVI_RESULT expected;
    } refused[] = {
        {ZAVI_SPEAKERMODE_5POINT1, ZAVI_SPEAKERMODE_STEREO, 4, true, ZAVI_ERR_BAD_PARAMETER}, // rows would overlap
        {ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_QUAD, 33, true, ZAVI_ERR_BAD_PARAMETER},
        {ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_QUAD, -1, true, ZAVI_ERR_BAD_PARAMETER},
        {ZAVI_SPEAKERMODE_RAW, ZAVI_SPEAKERMODE_QUAD, 0, true, ZAVI_ERR_BAD_PARAMETER},
        {ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_MAX, 0, true, ZAVI_ERR_BAD_PARAMETER},
        {ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_QUAD, 0, false, ZAVI_ERR_BAD_PARAMETER},
    };
    for (const auto &c : refused)
    {
        EXPECT_EQ(c.expected, system->getDefaultMixMatrix(c.source, c.target, c.withMatrix ? matrix : nullptr, c.hop));
    }
    for (float v : matrix)
    {
        EXPECT_EQ(9.0f, v);
    }

    // A wider hop leaves the columns past the source cleared.
    EXPECT_EQ(ZAVI_OK, system->getDefaultMixMatrix(ZAVI_SPEAKERMODE_MONO, ZAVI_SPEAKERMODE_MONO, matrix, 4));
    EXPECT_EQ(1.0f, matrix[0]);
    // The hop gives the width that is cleared, so columns 1 to 3 become zero. Mono output is a
    // single row, so index 4 keeps its mark.
    EXPECT_EQ(0.0f, matrix[3]);
    EXPECT_EQ(9.0f, matrix[4]);
}

TEST_F(Layouts, PanServicesReachTheSystemThroughTheUnit)
{
    const ZAVI_DSP_STATE_PAN_FUNCTIONS &pan = system->mDSPPanFunctions;
    DSPI dsp;
    // The services are given only a unit's state. They go from the state to its unit and from
    // there to the system, so this link has to be set before the first call.
    dsp.mSystem = system.get();
    ZAVI_DSP_STATE *state = &dsp.mState;
    float matrix[8 * 8] = {};
    float gain = -1;

    // The path to the system is complete here, so the error comes from the missing init and not
    // from the state.
    EXPECT_EQ(ZAVI_ERR_NO_INIT_OR_DRIVER, pan.summonomatrix(state, ZAVI_SPEAKERMODE_STEREO, matrix, 0, 1));
    initialise(ZAVI_SPEAKERMODE_SURROUND);

    // Null state, a state without a unit, a unit without a system: 31, nothing written.
    ZAVI_DSP_STATE orphan = {};
    // Its state leads back to a unit, but mSystem was never set, so the path breaks one step later
    // than with orphan.
    DSPI detached;
    for (ZAVI_DSP_STATE *bad : {static_cast<ZAVI_DSP_STATE *>(nullptr), &orphan, &detached.mState})
    {
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.summonomatrix(bad, ZAVI_SPEAKERMODE_DEFAULT, matrix, 0, 1));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.sumstereomatrix(bad, ZAVI_SPEAKERMODE_DEFAULT, 2, matrix, 0, 0, 1));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.sumsurroundmatrix(bad, ZAVI_SPEAKERMODE_DEFAULT, ZAVI_SPEAKERMODE_DEFAULT,
                                                                5, matrix, 0, 0, 360, 0, 0, 1));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
                  pan.summonotosurroundmatrix(bad, ZAVI_SPEAKERMODE_DEFAULT, 1, matrix, 0, 0, 0, 1));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
                  pan.sumstereotosurroundmatrix(bad, ZAVI_SPEAKERMODE_DEFAULT, 2, matrix, 0, 0, 0, 0, 1));
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.getrolloffgain(bad, ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, &gain, 3, 2, 10));
    }
    for (float v : matrix)
    {
        EXPECT_EQ(0.0f, v);
    }
    // The -1 set at the start is not a value the inverse rolloff would give, so finding it here
    // shows that the refused calls left the output alone.
    EXPECT_EQ(-1.0f, gain);

    // Mode 0 is the system's 5.0: a mono source spreads at equal power over its five speakers.
    EXPECT_EQ(ZAVI_OK, pan.summonomatrix(state, ZAVI_SPEAKERMODE_DEFAULT, matrix, 0, 1));
    for (int c = 0; c < 5; c++)
    {
        // Equal power means that the squares add up to one: 5 * (1 / sqrt(5))^2 = 1, about 0.447
        // for each speaker.
        EXPECT_NEAR(1.0 / std::sqrt(5.0), matrix[c], 1e-6);
    }
    // Each of these four calls has one bad argument: 0 in the place before the matrix, 33 in that
    // same place, a null matrix, and 12 as the mode.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.sumstereomatrix(state, ZAVI_SPEAKERMODE_STEREO, 0, matrix, 0, 0, 1));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER,
              pan.summonotosurroundmatrix(state, ZAVI_SPEAKERMODE_DEFAULT, 33, matrix, 0, 0, 0, 1));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.summonomatrix(state, ZAVI_SPEAKERMODE_DEFAULT, nullptr, 0, 1));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.summonomatrix(state, ZAVI_SPEAKERMODE(12), matrix, 0, 1));

    // The rolloff service applies the system's rolloff scale: d = (3 - 2) * 2 + 2, gain 2 / 4.
    ASSERT_EQ(ZAVI_OK, system->set3DSettings(1, 1, 2));
    EXPECT_EQ(ZAVI_OK, pan.getrolloffgain(state, ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, &gain, 3, 2, 10));
    // With a scale of 1 the distance would stay at 3 and the gain would be 2 / 3, so 0.5 shows
    // that the system's setting was used.
    EXPECT_FLOAT_EQ(0.5f, gain);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, pan.getrolloffgain(state, ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE, nullptr, 3, 2, 10));
}
