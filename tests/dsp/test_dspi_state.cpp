// Node state commands: host-side copies, one command per change, handlers on the drain.
#include "dspi_fixture.h"

#include <bit>
#include <cmath>
#include <limits>

using namespace ZAVI;

namespace
{
// The last whole-sample position handed to recordPosition(). It is shared by all tests here, so a
// test that relies on it clears it or expects a value of its own.
uint32_t gSeekedTo = 0;
ZAVI_RESULT ZAVI_CALL recordPosition(ZAVI_DSP_STATE *, unsigned int position)
{
    gSeekedTo = position;
    return ZAVI_OK;
}

// Gives each test one node whose position callback records seeks. The description is a member
// because some tests make further nodes from it.
class StateTest : public DSPITest
{
protected:
    void SetUp() override
    {
        // The base sets up the system first, because make() needs it; TearDown() goes the other
        // way and releases the node while the system still stands.
        DSPITest::SetUp();
        description = plainDescription();
        description.setposition = recordPosition;
        node = make(&description);
    }
    void TearDown() override
    {
        EXPECT_EQ(releaseNow(node), ZAVI_OK);
        DSPITest::TearDown();
    }

    // Makes the queue refuse every post, as it does when it is full during its own drain.
    void refusePosts(bool refuse)
    {
        // Switching back puts the offset at 0 and not at its former value, so use this only while
        // nothing is queued.
        system->mDSPQueueCmdOffset = refuse ? int32_t(kDSPQueueBytes) : 0;
        system->mFlushingQueue = refuse;
    }

    ZAVI_DSP_DESCRIPTION description;
    DSPI *node = nullptr;
};
} // namespace

TEST_F(StateTest, DelayChecksItsOrderAndReachesTheJobOnTheDrain)
{
    // A start of 10 after a stop of 5 is refused. The next two calls show the limits: start 0 with
    // stop 5 is fine, and so is a start equal to the stop.
    EXPECT_EQ(node->setDelay(10, 5, false), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->setDelay(0, 5, false), ZAVI_OK);
    EXPECT_EQ(node->setDelay(5, 5, true), ZAVI_OK);
    uint64_t start = 0, stop = 0;
    bool stopAtEnd = false;
    node->getDelay(&start, &stop, &stopAtEnd);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(stop, 5u);
    EXPECT_TRUE(stopAtEnd);
    EXPECT_EQ(node->mJob.mDelayedStart, 0u) << "applied by the mixer";
    // Set by hand so that the drain can be seen to clear it: a new delay puts a finished job back
    // to work.
    node->mJob.mFinished = true;
    drain();
    EXPECT_EQ(node->mJob.mDelayedStart, 5u);
    EXPECT_EQ(node->mJob.mDelayedStop, 5u);
    EXPECT_TRUE(node->mJob.mStopAtEnd);
    EXPECT_FALSE(node->mJob.mFinished);
}

TEST_F(StateTest, CopiesAreKeptOnlyAfterTheCommandWasTaken)
{
    refusePosts(true);
    EXPECT_NE(node->setDelay(100, 200, false), ZAVI_OK);
    EXPECT_NE(node->setWetDryMix(true, 0.5f, 0.5f, 0.5f), ZAVI_OK);
    refusePosts(false);
    // Starts at 1 so that reading 0 shows an answer was written, and that it is the old value and
    // not the refused 100.
    uint64_t start = 1;
    node->getDelay(&start, nullptr, nullptr);
    EXPECT_EQ(start, 0u);
    float prewet = 0;
    node->getWetDryMix(&prewet, nullptr, nullptr);
    // The level before any change is 1, so the refused 0.5 left no trace. Had it been kept, the
    // retry below would look unchanged and never post.
    EXPECT_EQ(prewet, 1.0f);

    // The same values again now post and reach the mixer.
    EXPECT_EQ(node->setDelay(100, 200, false), ZAVI_OK);
    EXPECT_EQ(node->setWetDryMix(true, 0.5f, 0.5f, 0.5f), ZAVI_OK);
    drain();
    EXPECT_EQ(node->mJob.mDelayedStart, 100u);
    EXPECT_EQ(node->mWetDryTarget, (DSPWetDry{0.5f, 0.5f, 0.5f}));
}

TEST_F(StateTest, WetDryLevelsNearOneAreOneAndMustBeFinite)
{
    EXPECT_EQ(node->setWetDryMix(true, std::numeric_limits<float>::quiet_NaN(), 1, 0), ZAVI_ERR_BAD_FLOAT);
    EXPECT_EQ(node->setWetDryMix(true, 1, std::numeric_limits<float>::infinity(), 0), ZAVI_ERR_BAD_FLOAT);
    // Both levels are 0.000005 away from 1 and are stored as exactly 1. That is why the later call
    // with plain 1 counts as unchanged.
    EXPECT_EQ(node->setWetDryMix(true, 1.000005f, 0.999995f, 0.25f), ZAVI_OK);
    float prewet = 0, postwet = 0, dry = 0;
    node->getWetDryMix(&prewet, &postwet, &dry);
    EXPECT_EQ(prewet, 1.0f);
    EXPECT_EQ(postwet, 1.0f);
    EXPECT_EQ(dry, 0.25f);
    // Unchanged levels post nothing.
    const int32_t offset = system->queueOffset();
    EXPECT_EQ(node->setWetDryMix(true, 1, 1, 0.25f), ZAVI_OK);
    EXPECT_EQ(system->queueOffset(), offset);
}

TEST_F(StateTest, PitchIsCheckedCappedAndStoredAsFixedPoint)
{
    EXPECT_EQ(node->setPitch(true, -1.0f), ZAVI_ERR_BAD_PARAMETER);
    // Pitch reports a NaN as a bad parameter, unlike the wet and dry levels, which have their own
    // result for it.
    EXPECT_EQ(node->setPitch(true, std::numeric_limits<float>::quiet_NaN()), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(node->setPitch(true, 300.0f), ZAVI_OK);
    drain();
    // 300 is capped at 256, and with 20 fraction bits 256 * 2^20 is 0x10000000.
    EXPECT_EQ(node->mJob.mPitch, 0x10000000u);
    system->mJobList.requestRebuild();
    EXPECT_EQ(node->setPitch(false, 0.5f), ZAVI_OK);
    // No drain comes before this check: with false the value goes straight into the job. 0.5 *
    // 2^20 is 0x80000.
    EXPECT_EQ(node->mJob.mPitch, 0x80000u);
}

TEST_F(StateTest, ActiveTwicePostsOneCommand)
{
    EXPECT_EQ(node->setActive(true, true), ZAVI_OK);
    const int32_t offset = system->queueOffset();
    EXPECT_GT(offset, 0);
    EXPECT_EQ(node->setActive(true, true), ZAVI_OK);
    EXPECT_EQ(system->queueOffset(), offset);
    bool active = false;
    // The host sees the state it asked for at once, while the flag the mixer works from changes
    // only on the drain.
    EXPECT_EQ(node->getActive(&active), ZAVI_OK);
    EXPECT_TRUE(active);
    EXPECT_FALSE(node->hasFlag(DSPI_FLAG_ACTIVE));
    drain();
    EXPECT_TRUE(node->hasFlag(DSPI_FLAG_ACTIVE));
    EXPECT_EQ(node->getActive(nullptr), ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(StateTest, PositionAnswersTheCachedValueWhileQueued)
{
    // The high 32 bits hold whole samples and the low 32 bits the fraction, so this is sample
    // 1234.5. The callback receives just 1234, while the queued answer keeps the fraction.
    const uint64_t position = (uint64_t(1234) << 32) | 0x80000000u;
    ASSERT_EQ(node->setPosition(position, false, true), ZAVI_OK);
    uint64_t answered = 0;
    EXPECT_EQ(node->getPosition(&answered), ZAVI_OK);
    EXPECT_EQ(answered, position);
    drain();
    EXPECT_EQ(gSeekedTo, 1234u);
    EXPECT_FALSE(node->hasFlag(DSPI_FLAG_POSITION_PENDING));
    // A plain node has no position of its own.
    EXPECT_EQ(node->getPosition(&answered), ZAVI_ERR_NOT_SUPPORTED);
}

TEST_F(StateTest, SeekingInputsMovesEachInputUnitThenTheNode)
{
    // An earlier test may have left a value here, which could hide a seek that never happened.
    gSeekedTo = 0;
    ZAVI_DSP_DESCRIPTION plain = plainDescription();
    // Only the input records seeks; head is made from the plain description. So 77 in gSeekedTo
    // can only have come through the input.
    DSPI *input = make(&description);
    DSPI *head = make(&plain);
    ASSERT_EQ(head->addInput(input, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    // The connection has to be in place before the seek, which finds the inputs by following it.
    drain();
    // The last argument is false, so the seek runs inside the call and can be checked without a
    // drain.
    ASSERT_EQ(head->setPosition(uint64_t(77) << 32, true, false), ZAVI_OK);
    EXPECT_EQ(gSeekedTo, 77u);
    EXPECT_EQ(releaseNow(head), ZAVI_OK);
    EXPECT_EQ(releaseNow(input), ZAVI_OK);
}
