// Running a graph through the job list: clock windows, job order, sharing and mixing of the
// pushed buffers, the units' silence and pass-through answers, failed builds and allocations.
#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_metering.h"
#include "dsp/zavi_dspi.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace ZAVI;

// Every window test divides this length into whole frames: half is 32 and a quarter is 16. The
// pool buffers and each prepared block use the same length.
constexpr uint32_t kBlock = 64;

// A unit of the test graph: a generator of a constant (no input buffers) or a gain on its input.
// Its query answer and process result are set by the test. The unit is a member, not a base: the
// library has no run-time type information for a derived class to refer to.
struct TestNode
{
    DSPI dsp;
    ZAVI_DSP_DESCRIPTION description = {};
    float value = 0.0f; // the generator's constant or the gain
    ZAVI_RESULT answer = ZAVI_OK;
    ZAVI_RESULT processResult = ZAVI_OK;
    int processCalls = 0;
    float *lastOutput = nullptr;

    // The unit keeps pointers into this object: mDescription points at the description member and
    // mUserData at the node itself. A TestNode must therefore stay at its address, and the fixture
    // holds each one through a unique_ptr so that growth of the vector does not move it.
    TestNode(SystemI *system, bool generator, float v) : value(v)
    {
        description.numinputbuffers = generator ? 0 : 1;
        description.numoutputbuffers = 1;
        dsp.mSystem = system;
        dsp.mDescription.mDescription = &description;
        dsp.mDescription.mObjectSize = sizeof(TestNode);
        dsp.mProcess = process;
        dsp.mUserData = this;
        dsp.setFlag(DSPI_FLAG_ACTIVE);
    }

    // One callback serves two steps. The query step states an output format and returns the answer
    // chosen by the test; the other step writes samples, counts the call and returns
    // processResult.
    static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                         ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION op)
    {
        TestNode *node = static_cast<TestNode *>(DSPI::fromState(state)->mUserData);
        const bool generator = node->description.numinputbuffers == 0;
        if (op == ZAVI_DSP_PROCESS_QUERY)
        {
            // A generator has no input whose format could carry over, so it declares mono itself.
            // A gain leaves the output set as it was handed in.
            if (generator)
            {
                out->bufferchannels[0] = 1;
                out->speakermode = ZAVI_SPEAKERMODE_MONO;
            }
            return node->answer;
        }
        node->processCalls++;
        // Kept only for pointer comparison in the sharing test, where it tells whether the head
        // received this very buffer or a mixed copy.
        node->lastOutput = out->buffers[0];
        const int channels = out->bufferchannels[0];
        // Samples are interleaved, so the loop covers frames times channels. The in set is read
        // only by a gain, since a generator has no input buffers.
        for (unsigned int i = 0; i < length * unsigned(channels); i++)
        {
            out->buffers[0][i] = generator ? node->value : in->buffers[0][i] * node->value;
        }
        // The output is complete before the result is returned, so a test can set an error here
        // and still expect valid samples from the unit.
        return node->processResult;
    }
};

// Gets from a unit back to its test node through mUserData, so it works only for units that the
// TestNode constructor set up.
TestNode &extra(DSPI *dsp) { return *static_cast<TestNode *>(dsp->mUserData); }

// Host memory callbacks that count requests, to show that a settled graph allocates nothing.
struct AllocationCount
{
    // These statics outlive a single test, so SetUp resets both. One counter sums alloc and
    // realloc requests, refused ones included.
    static inline int count = 0;
    static inline bool refuse = false;
    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        count++;
        return refuse ? nullptr : std::malloc(size);
    }
    static void *ZAVI_CALL realloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        count++;
        // A refusal returns null without touching the old block, which stays valid for its owner,
        // as with a failed std::realloc.
        return refuse ? nullptr : std::realloc(pointer, size);
    }
};

// Fixture that builds graphs by hand: node() makes units, link() and unlink() edit the lists, and
// block() prepares and reads one tick. Edits do not reach the job list by themselves; a test that
// changes a graph already built calls requestRebuild().
class DSPGraphTest : public ::testing::Test
{
protected:
    // Order matters here: the locks exist before the DSP lock is entered, and the counting
    // callbacks are in place before the buffer pool is configured, so its first growth is already
    // counted.
    void SetUp() override
    {
        AllocationCount::count = 0;
        AllocationCount::refuse = false;
        system = std::make_unique<SystemI>();
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        system->mSpeakerMode = ZAVI_SPEAKERMODE_MONO;
        system->mDSPLevelsPool.mAlloc = AllocationCount::alloc;
        system->mDSPLevelsPool.mRealloc = AllocationCount::realloc;
        system->mDSPBuffers.configure(&system->mDSPLevelsPool, 2, kBlock, 4);
        // The first number is the starting capacity and the second the growth step: with 2 and 2,
        // a list of three jobs ends at capacity 4. The value 8 holds the graphs of these tests
        // without growing.
        ASSERT_EQ(system->mJobList.init(system.get(), 8, 8), ZAVI_OK);
        system->enterCrit(Lock::DSP); // the mixer's lock: buffers are taken on the mixer side
    }
    // Undoes SetUp from the users down. The out handle and the nodes' mBuffer refer to pool
    // buffers, so they go before the pool is released, and the DSP lock is left before the locks
    // are freed.
    void TearDown() override
    {
        out.release();
        nodes.clear();
        connections.clear();
        system->mDSPBuffers.release();
        system->leaveCrit(Lock::DSP);
        system->mJobList.close();
        system->freeLocks();
    }

    DSPI *node(bool generator, float value)
    {
        nodes.push_back(std::make_unique<TestNode>(system.get(), generator, value));
        return &nodes.back()->dsp;
    }

    // Links input into output as the graph editing does on the mixer side.
    DSPConnectionI *link(DSPI *output, DSPI *input, uint32_t flags = 0, float volume = 1.0f)
    {
        connections.push_back(std::make_unique<DSPConnectionI>());
        DSPConnectionI *connection = connections.back().get();
        connection->init(system.get(), volume);
        connection->mFlags = flags;
        connection->mInputUnit = input;
        connection->mOutputUnit = output;
        // Adding before the list head appends at the tail, so inputs stay in the order they were
        // linked. The expected job orders in the tests depend on this.
        connection->mInputListNode.addBefore(&output->mJob.mInputListHead);
        connection->mOutputListNode.addBefore(&input->mOutputListHead);
        output->mNumInputs++;
        input->mNumOutputs++;
        if (flags & kDSPConnectionSidechain)
        {
            output->mNumSidechainInputs++;
        }
        // Must follow the list and count updates, because singleInput() reads both.
        singleInput(output);
        return connection;
    }
    // Takes the connection out of both lists and corrects the counts, but the object stays in the
    // connections vector until that is cleared, so the pointer remains valid.
    void unlink(DSPConnectionI *connection)
    {
        DSPI *output = connection->mOutputUnit;
        connection->mInputListNode.removeNode();
        connection->mOutputListNode.removeNode();
        output->mNumInputs--;
        connection->mInputUnit->mNumOutputs--;
        singleInput(output);
    }
    static void singleInput(DSPI *node)
    {
        LinkedListNode &head = node->mJob.mInputListHead;
        DSPConnectionI *first = head.isEmpty() ? nullptr : head.getNext()->getDataAs<DSPConnectionI>();
        // A lone input qualifies only if it is not a send. The count is tested first, so first is
        // dereferenced only when there is one input; this needs mNumInputs to agree with the list.
        const bool single = node->mNumInputs == 1 && !(first->mFlags & kDSPConnectionSend);
        node->mJob.mSingleInput = single ? first->mInputUnit : nullptr;
    }

    // Prepares and reads one block; the head's output stays in out.
    ZAVI_RESULT block(DSPI *head)
    {
        // Buffers are stamped with a tick and go stale after one, so each block needs a new tick,
        // and prepare and read must get the same one. The first block runs at tick 1.
        tick++;
        ZAVI_CHECK(system->mJobList.prepare(head, kBlock, tick));
        return system->mJobList.read(kBlock, ZAVI_SPEAKERMODE_MONO, 1, tick, &out);
    }
    // Lists the owners in job order as the last prepare left them.
    std::vector<DSPI *> order() const
    {
        std::vector<DSPI *> jobs;
        jobs.reserve(size_t(system->mJobList.count()));
        for (int32_t i = 0; i < system->mJobList.count(); i++)
        {
            jobs.push_back(system->mJobList.entry(i)->mOwner);
        }
        return jobs;
    }
    // Checks the two halves separately: frames 0 to 31 against first and 32 to 63 against second.
    // A failed ASSERT leaves only this helper, not the test that called it.
    void expectBlock(float first, float second)
    {
        ASSERT_FALSE(out.empty());
        ASSERT_EQ(out.mChannels, 1u);
        for (uint32_t i = 0; i < kBlock; i++)
        {
            ASSERT_FLOAT_EQ(out.get()[i], i < kBlock / 2 ? first : second) << "frame " << i;
        }
    }

    std::unique_ptr<SystemI> system;
    std::vector<std::unique_ptr<TestNode>> nodes;
    std::vector<std::unique_ptr<DSPConnectionI>> connections;
    DSPBufferHandle out;
    uint32_t tick = 0;
};

TEST_F(DSPGraphTest, TwoBranchesSumIntoTheHeadInputsFirst)
{
    // head <- gain x0.5 <- 0.25, and head <- 0.1: the first push overwrites, the second adds.
    DSPI *head = node(false, 1.0f);
    DSPI *gain = node(false, 0.5f);
    DSPI *first = node(true, 0.25f);
    DSPI *second = node(true, 0.1f);
    link(head, gain);
    link(gain, first);
    link(head, second);

    ASSERT_EQ(block(head), ZAVI_OK);
    // Inputs come before the node they feed, in link order: the gain's source, then the gain, then
    // the second generator, and the head last.
    EXPECT_EQ(order(), (std::vector<DSPI *>{first, gain, second, head}));
    // 0.25 x 0.5 from the gain plus 0.1 from the second generator gives 0.225.
    expectBlock(0.225f, 0.225f);
    for (const auto &n : nodes)
    {
        EXPECT_FALSE(n->dsp.hasFlag(DSPI_FLAG_BUILD_MARKS)) << "marks outlive the run";
        EXPECT_EQ(n->dsp.mJob.mLength, 0u);
    }
    // The next block only re-clocks the same list.
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_FALSE(system->mJobList.rebuilt());
    expectBlock(0.225f, 0.225f);
}

TEST_F(DSPGraphTest, UnityPushIsSharedAndALevelIsMixed)
{
    DSPI *head = node(false, 1.0f);
    DSPI *source = node(true, 0.25f);
    DSPConnectionI *connection = link(head, source);
    ASSERT_EQ(system->mJobList.prepare(head, kBlock, ++tick), ZAVI_OK);
    // Runs the source's job alone instead of reading the list, so the pushed buffer can be
    // examined in the head before the head consumes it.
    ASSERT_EQ(source->runJob(kBlock, ZAVI_SPEAKERMODE_MONO, 1, tick), ZAVI_OK);
    EXPECT_EQ(head->mBuffer.get(), extra(source).lastOutput) << "a unity, single, same-format push copies";
    // One reference means the head is the sole owner: the source has given up its handle, as the
    // next check confirms.
    EXPECT_EQ(head->mBuffer.mData->mRefCount, 1);
    EXPECT_TRUE(source->mBuffer.empty());
    // The head did not run, so nothing consumed this buffer. Dropping it lets the second push meet
    // an empty head again.
    head->mBuffer.release();

    // Current and target volume are set together, so there is no difference between them and the
    // whole block has one level. The last sample is then 0.25 x 0.5 = 0.125.
    connection->mVolume = connection->mVolumeCurrent = 0.5f;
    system->mJobList.requestRebuild();
    ASSERT_EQ(system->mJobList.prepare(head, kBlock, ++tick), ZAVI_OK);
    ASSERT_EQ(source->runJob(kBlock, ZAVI_SPEAKERMODE_MONO, 1, tick), ZAVI_OK);
    ASSERT_NE(head->mBuffer.get(), extra(source).lastOutput);
    EXPECT_FLOAT_EQ(head->mBuffer.get()[kBlock - 1], 0.125f);
}

TEST_F(DSPGraphTest, QueryAnswersPassDropOrWeighTheInput)
{
    struct Case
    {
        ZAVI_RESULT answer;
        float dry;
        float expected;
    };
    // The source gives 0.25 and the unit has gain 2. "Don't process" passes 0.25 through; silence
    // drops the input, or keeps it weighted by dry, 0.25 x 0.5 = 0.125; a normal answer runs the
    // gain and gives 0.5.
    for (const Case &c : {Case{ZAVI_ERR_DSP_DONTPROCESS, 0.0f, 0.25f}, Case{ZAVI_ERR_DSP_SILENCE, 0.0f, 0.0f},
                          Case{ZAVI_ERR_DSP_SILENCE, 0.5f, 0.125f}, Case{ZAVI_OK, 0.0f, 0.5f}})
    {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " dry " << c.dry);
        nodes.clear();
        connections.clear();
        DSPI *head = node(false, 1.0f);
        DSPI *unit = node(false, 2.0f);
        DSPI *source = node(true, 0.25f);
        link(head, unit);
        link(unit, source);
        extra(unit).answer = c.answer;
        unit->mWetDryTarget.dry = unit->mWetDryCurrent.dry = c.dry;
        // From the second case on, the job list was built from nodes that have just been
        // destroyed, so it has to be built anew and not merely re-clocked.
        system->mJobList.requestRebuild();
        ASSERT_EQ(block(head), ZAVI_OK);
        expectBlock(c.expected, c.expected);
        EXPECT_EQ(extra(unit).processCalls, c.answer == ZAVI_OK ? 1 : 0);
        // Idle follows the audible result, not the answer: a silence answer with dry 0.5 still
        // yields sound, so that unit is not idle.
        EXPECT_EQ(unit->hasFlag(DSPI_FLAG_IDLE), c.expected == 0.0f);
    }
}

TEST_F(DSPGraphTest, DelayedStartPlaysTheSecondHalfOfTheBlock)
{
    DSPI *head = node(false, 1.0f);
    DSPI *source = node(true, 0.5f);
    link(head, source);
    // Delays are in clock units, that is frames shifted by kDSPClockShift; the cast makes the
    // shift 64 bits wide. The source's window opens at frame 32, and the frames before it stay 0.
    source->mJob.mDelayedStart = uint64_t(kBlock / 2) << kDSPClockShift;
    ASSERT_EQ(block(head), ZAVI_OK);
    expectBlock(0.0f, 0.5f);
    EXPECT_TRUE(system->mJobList.rebuildRequested()) << "a pending delay keeps the list rebuilding";

    // A start after the block: the source gets no window and does not run.
    source->mJob.mDelayedStart = uint64_t(10 * kBlock) << kDSPClockShift;
    // The first block already ran the source, so the check compares with this count rather than
    // with 0.
    const int calls = extra(source).processCalls;
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_EQ(extra(source).processCalls, calls);
    expectBlock(0.0f, 0.0f);
}

TEST_F(DSPGraphTest, DelayedStopEndsTheWindowAndFinishesTheInputs)
{
    DSPI *head = node(false, 1.0f);
    DSPI *unit = node(false, 1.0f);
    DSPI *source = node(true, 1.0f);
    link(head, unit);
    link(unit, source);
    unit->mJob.mDelayedStop = uint64_t(kBlock / 4) << kDSPClockShift;
    unit->mJob.mStopAtEnd = true;
    tick++;
    // Only prepare is called, because a read would set mLength back to 0 before it could be
    // checked. The stop at a quarter of the block leaves a window of 16 frames.
    ASSERT_EQ(system->mJobList.prepare(head, kBlock, tick), ZAVI_OK);
    EXPECT_EQ(unit->mJob.mLength, kBlock / 4);
    EXPECT_TRUE(unit->mJob.mFinished);
    EXPECT_TRUE(source->mJob.mFinished) << "inputs inherit the finished mark";
}

TEST_F(DSPGraphTest, PitchScalesTheIncrementOfTheNodeAndItsInputs)
{
    DSPI *head = node(false, 1.0f);
    DSPI *a = node(false, 1.0f);
    DSPI *b = node(true, 1.0f);
    link(head, a);
    link(a, b);
    a->mJob.mPitch = 2 * kDSPClockOne;
    ASSERT_EQ(system->mJobList.prepare(head, kBlock, ++tick), ZAVI_OK);
    EXPECT_EQ(a->mJob.mIncrement, 0x200000u);
    // Only a has its pitch changed, yet b gets the same increment, since a node's pitch carries on
    // to what feeds it.
    EXPECT_EQ(b->mJob.mIncrement, 0x200000u);
    // The window spans 64 frames of 0x200000 units each, 0x8000000 in total, twice what it would
    // be at unity pitch.
    EXPECT_EQ(b->mJob.mClockEnd - b->mJob.mClockStart, uint64_t(kBlock) * 0x200000u);
}

TEST_F(DSPGraphTest, JobOrderFollowsEditsActivityAndSends)
{
    DSPI *head = node(false, 1.0f);
    DSPI *unit = node(false, 1.0f);
    DSPI *first = node(true, 0.1f);
    link(head, unit);
    link(unit, first);
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_EQ(order(), (std::vector<DSPI *>{first, unit, head}));

    DSPI *added = node(true, 0.2f);
    DSPConnectionI *connection = link(unit, added);
    system->mJobList.requestRebuild();
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_EQ(order(), (std::vector<DSPI *>{first, added, unit, head}));
    expectBlock(0.3f, 0.3f);

    unlink(connection);
    first->clearFlag(DSPI_FLAG_ACTIVE);
    system->mJobList.requestRebuild();
    ASSERT_EQ(block(head), ZAVI_OK);
    // The unit stays in the list although it has no running input left; being active and linked to
    // the head is enough.
    EXPECT_EQ(order(), (std::vector<DSPI *>{unit, head})) << "inactive and unlinked nodes stay out";

    // Reached only through a send: dropped. Reached also directly: runs before the send's target.
    first->setFlag(DSPI_FLAG_ACTIVE);
    DSPI *sent = node(true, 0.4f);
    link(unit, sent, kDSPConnectionSend);
    system->mJobList.requestRebuild();
    ASSERT_EQ(block(head), ZAVI_OK);
    // The unit's only path to sent is a send, which does not bring a node into the list. The next
    // check shows that the skipped node keeps no build marks either.
    EXPECT_EQ(order(), (std::vector<DSPI *>{first, unit, head}));
    EXPECT_FALSE(sent->hasFlag(DSPI_FLAG_BUILD_MARKS));
    link(head, sent);
    system->mJobList.requestRebuild();
    ASSERT_EQ(block(head), ZAVI_OK);
    // The unit was linked to the head before sent was, but sent still runs first, because the unit
    // takes its output through the send.
    EXPECT_EQ(order(), (std::vector<DSPI *>{first, sent, unit, head}));
}

TEST_F(DSPGraphTest, FailedBuildLeavesNoMarksAndBuildsAgain)
{
    // Replaces the list from SetUp with one of capacity 2 that may not grow, so the three nodes
    // below cannot fit.
    ASSERT_EQ(system->mJobList.init(system.get(), 2, 0), ZAVI_OK);
    DSPI *head = node(false, 1.0f);
    DSPI *unit = node(false, 1.0f);
    DSPI *source = node(true, 0.5f);
    link(head, unit);
    link(unit, source);
    EXPECT_EQ(system->mJobList.prepare(head, kBlock, ++tick), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(system->mJobList.count(), 0);
    // The request stays pending after a failure, so the next prepare tries a full build again
    // instead of re-clocking an empty list.
    EXPECT_TRUE(system->mJobList.rebuildRequested());
    for (const auto &n : nodes)
    {
        EXPECT_FALSE(n->dsp.hasFlag(DSPI_FLAG_BUILD_MARKS));
    }
    // Still failing, still no stale list to re-clock.
    EXPECT_EQ(system->mJobList.prepare(head, kBlock, ++tick), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(system->mJobList.count(), 0);

    ASSERT_EQ(system->mJobList.init(system.get(), 2, 2), ZAVI_OK);
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_EQ(order(), (std::vector<DSPI *>{source, unit, head}));
    // Two entries plus one growth step of two: the third job triggers the growth.
    EXPECT_EQ(system->mJobList.capacity(), 4u);
    expectBlock(0.5f, 0.5f);
}

TEST_F(DSPGraphTest, AUnitsOwnOutOfMemoryResultIsNotRetried)
{
    DSPI *head = node(false, 1.0f);
    DSPI *unit = node(false, 1.0f);
    DSPI *source = node(true, 0.5f);
    link(head, unit);
    link(unit, source);
    // The same code as a real shortage, but returned by the unit itself. The read still succeeds,
    // the unit runs once, and its finished samples go on to the head.
    extra(unit).processResult = ZAVI_ERR_OUT_OF_MEMORY;
    ASSERT_EQ(block(head), ZAVI_OK);
    EXPECT_EQ(extra(unit).processCalls, 1);
    expectBlock(0.5f, 0.5f);
}

TEST_F(DSPGraphTest, ABufferShortageFailsTheReadWhenThePoolCannotGrow)
{
    DSPI *head = node(false, 1.0f);
    DSPI *source = node(true, 0.5f);
    link(head, source, 0, 0.5f);
    // The pool has no block before the first request, so the first buffer needed forces a growth,
    // which is refused. Unlike a unit's own result, this error reaches the caller of the read.
    AllocationCount::refuse = true;
    EXPECT_EQ(block(head), ZAVI_ERR_OUT_OF_MEMORY);
    AllocationCount::refuse = false;
    // The same graph plays once memory is available again, with no rebuild requested by the test:
    // 0.5 x 0.5 = 0.25.
    ASSERT_EQ(block(head), ZAVI_OK);
    expectBlock(0.25f, 0.25f);
}

TEST_F(DSPGraphTest, SettledGraphAllocatesNothing)
{
    DSPI *head = node(false, 1.0f);
    DSPI *gain = node(false, 0.5f);
    DSPI *first = node(true, 0.25f);
    DSPI *second = node(true, 0.1f);
    link(head, gain);
    link(gain, first, 0, 0.5f);
    link(head, second);
    // Warm-up blocks: the list is built and the pool makes its buffers here, so those requests
    // fall outside the measured part.
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(block(head), ZAVI_OK);
    }
    // The global pool is shared by the whole process, so its callbacks are saved and swapped only
    // around the measured blocks. The levels pool has used the same counter since SetUp, so one
    // number covers both.
    ZAVI_MEMORY_ALLOC_CALLBACK globalAlloc = globalPool()->mAlloc;
    ZAVI_MEMORY_REALLOC_CALLBACK globalRealloc = globalPool()->mRealloc;
    globalPool()->mAlloc = AllocationCount::alloc;
    globalPool()->mRealloc = AllocationCount::realloc;
    AllocationCount::count = 0;
    for (int i = 0; i < 20; i++)
    {
        ASSERT_EQ(block(head), ZAVI_OK);
    }
    globalPool()->mAlloc = globalAlloc;
    globalPool()->mRealloc = globalRealloc;
    EXPECT_EQ(AllocationCount::count, 0);
    // 0.25 x 0.5 on the link x 0.5 in the gain is 0.0625, plus 0.1 gives 0.1625.
    expectBlock(0.1625f, 0.1625f);
}

TEST_F(DSPGraphTest, InputOneTickOldIsUsedAndTwoTicksOldIsDropped)
{
    DSPI *unit = node(false, 1.0f);
    for (uint32_t age : {1u, 2u})
    {
        SCOPED_TRACE(age);
        // The step keeps tick - age above zero: age 1 uses ticks 9 and 10, age 2 uses 18 and 20.
        tick += 10;
        ASSERT_EQ(unit->mBuffer.alloc(&system->mDSPBuffers, tick - age, 1, ZAVI_SPEAKERMODE_MONO, true), ZAVI_OK);
        unit->mBuffer.get()[0] = 0.75f;
        // runJob is called without prepare, which would normally set the window, so the length is
        // given by hand.
        unit->mJob.mLength = kBlock;
        ASSERT_EQ(unit->runJob(kBlock, ZAVI_SPEAKERMODE_MONO, 1, tick), ZAVI_OK);
        // Without outputs the node keeps its output for the read.
        ASSERT_FALSE(unit->mBuffer.empty());
        // With gain 1 the fresh input comes through as 0.75; the stale one is dropped and the unit
        // processes silence.
        EXPECT_FLOAT_EQ(unit->mBuffer.get()[0], age == 1 ? 0.75f : 0.0f);
        unit->mBuffer.release();
    }
}

TEST_F(DSPGraphTest, MetersReadPeakAndRmsAndFallToZeroWhenTheNodeStops)
{
    DSPI *head = node(false, 1.0f);
    DSPI *source = node(true, 0.5f);
    link(head, source);

    ZAVI_DSP_METERING_INFO reading = {};
    ASSERT_EQ(source->setMeteringEnabled(true, false), ZAVI_OK);
    EXPECT_NE(source->mMeteringContext, nullptr);
    EXPECT_EQ(system->mNumMeteringUnits.load(), 1);
    // Only input metering is on, so asking for the output reading is refused, although the context
    // exists.
    EXPECT_EQ(source->getMeteringInfo(nullptr, &reading), ZAVI_ERR_WRONG_TYPE_FOR_CALL);
    ASSERT_EQ(source->setMeteringEnabled(false, false), ZAVI_OK);
    EXPECT_EQ(source->mMeteringContext, nullptr);
    EXPECT_EQ(system->mNumMeteringUnits.load(), 0);

    ASSERT_EQ(source->setMeteringEnabled(false, true), ZAVI_OK);
    ASSERT_EQ(block(head), ZAVI_OK);
    // getMeteringInfo returns the values stored by this call, so it has to come between the block
    // and the reading.
    ASSERT_EQ(source->cacheAndResetMeteringInfo(DSPMeteringContext::Output, tick), ZAVI_OK);
    ASSERT_EQ(source->getMeteringInfo(nullptr, &reading), ZAVI_OK);
    EXPECT_EQ(reading.numsamples, int(kBlock));
    EXPECT_EQ(reading.numchannels, 1);
    EXPECT_FLOAT_EQ(reading.peaklevel[0], 0.5f);
    // For a constant signal the root of the mean square equals the level itself, so RMS and peak
    // are both 0.5.
    EXPECT_FLOAT_EQ(reading.rmslevel[0], 0.5f);

    // Not metered for more than 2 ticks: every field reads 0.
    ASSERT_EQ(source->cacheAndResetMeteringInfo(DSPMeteringContext::Output, tick + 3), ZAVI_OK);
    ASSERT_EQ(source->getMeteringInfo(nullptr, &reading), ZAVI_OK);
    EXPECT_EQ(reading.numsamples, 0);
    EXPECT_EQ(reading.peaklevel[0], 0.0f);
    ASSERT_EQ(source->setMeteringEnabled(false, false), ZAVI_OK);
}

TEST_F(DSPGraphTest, ChannelFormatForcesChannelsFromCountOrMode)
{
    DSPI *unit = node(false, 1.0f);
    struct Case
    {
        int channels;
        ZAVI_SPEAKERMODE mode;
        ZAVI_RESULT result;
        int forced;
        ZAVI_SPEAKERMODE storedMode;
    };
    // The rows share one unit and build on each other. Count 0 takes 6 channels from the mode;
    // count 4 with the default mode changes only the count. The two rejected rows, 33 channels and
    // mode 9, must leave the 4 channels and the mode of the second row in place.
    for (const Case &c : {Case{0, ZAVI_SPEAKERMODE_5POINT1, ZAVI_OK, 6, ZAVI_SPEAKERMODE_5POINT1},
                          Case{4, ZAVI_SPEAKERMODE_DEFAULT, ZAVI_OK, 4, ZAVI_SPEAKERMODE_5POINT1},
                          Case{33, ZAVI_SPEAKERMODE_DEFAULT, ZAVI_ERR_BAD_PARAMETER, 4, ZAVI_SPEAKERMODE_5POINT1},
                          Case{2, ZAVI_SPEAKERMODE(9), ZAVI_ERR_BAD_PARAMETER, 4, ZAVI_SPEAKERMODE_5POINT1}})
    {
        SCOPED_TRACE(c.channels);
        EXPECT_EQ(unit->setChannelFormat(0, c.channels, c.mode), c.result);
        // The starting values differ from every expected result, so a getter that left one of them
        // unwritten would fail the checks.
        int channels = -1;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_MAX;
        unsigned int mask = 1;
        ASSERT_EQ(unit->getChannelFormat(&mask, &channels, &mode), ZAVI_OK);
        EXPECT_EQ(mask, 0u);
        EXPECT_EQ(channels, c.forced);
        EXPECT_EQ(mode, c.storedMode);
    }
}

} // namespace
