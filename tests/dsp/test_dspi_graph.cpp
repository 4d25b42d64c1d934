// Linking and unlinking nodes: host halves post, the drain links; counts, lists and chains.
#include "dspi_fixture.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace ZAVI;

namespace
{
class GraphTest : public DSPITest
{
protected:
    void SetUp() override
    {
        DSPITest::SetUp();
        description = plainDescription();
        for (DSPI *&node : nodes)
        {
            node = make(&description);
        }
    }
    void TearDown() override
    {
        for (DSPI *node : nodes)
        {
            EXPECT_EQ(releaseNow(node), ZAVI_OK);
        }
        DSPITest::TearDown();
    }

    int32_t inputs(DSPI *node)
    {
        int32_t count = -1;
        EXPECT_EQ(node->getNumInputs(&count, false, true), ZAVI_OK);
        return count;
    }
    DSPI *inputAt(DSPI *node, int32_t index, DSPConnectionI **connection = nullptr)
    {
        DSPI *input = nullptr;
        node->getInput(index, &input, connection, false, true);
        return input;
    }

    ZAVI_DSP_DESCRIPTION description;
    DSPI *nodes[4] = {};
};
} // namespace

TEST_F(GraphTest, AddInputIsCountedOnceTheQueueIsDrainedAndSetsTheShortCut)
{
    DSPI *head = nodes[0], *a = nodes[1], *b = nodes[2];
    DSPConnectionI *connection = nullptr;
    ASSERT_EQ(head->addInput(a, &connection, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(head->mNumInputs, 0) << "linked only by the mixer";
    EXPECT_EQ(inputs(head), 1);
    EXPECT_EQ(connection->mInputUnit, a);
    EXPECT_EQ(connection->mOutputUnit, head);
    EXPECT_EQ(head->mJob.mSingleInput, a);

    // A send is never the short cut; a second input ends it.
    ASSERT_EQ(head->addInput(b, nullptr, ZAVI_DSPCONNECTION_TYPE_SEND, nullptr), ZAVI_OK);
    EXPECT_EQ(inputs(head), 2);
    EXPECT_EQ(head->mNumStandardInputs, 1);
    EXPECT_EQ(head->mJob.mSingleInput, nullptr);
    EXPECT_EQ(inputAt(head, 1), b);
    EXPECT_EQ(head->getInput(2, nullptr, nullptr, false, true), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(head->getInput(-1, nullptr, nullptr, false, true), ZAVI_ERR_DSP_NOT_FOUND);

    ASSERT_EQ(head->disconnectFrom(a, nullptr, ZAVI_DSPCONNECTION_TYPE_MAX), ZAVI_OK);
    EXPECT_EQ(inputs(head), 1);
    EXPECT_EQ(head->mJob.mSingleInput, nullptr);
    EXPECT_EQ(a->mNumOutputs, 0);
}

TEST_F(GraphTest, AddInputRefusesUnitsThatCannotBeLinked)
{
    ZAVI_DSP_DESCRIPTION generator = plainDescription("gen");
    generator.numinputbuffers = 0;
    ZAVI_DSP_DESCRIPTION sink = plainDescription("sink");
    sink.numoutputbuffers = 0;
    DSPI *source = make(&generator);
    DSPI *end = make(&sink);
    SystemI other;
    DSPI *foreign = make(&description);
    foreign->mSystem = &other;

    struct Case
    {
        DSPI *output;
        DSPI *input;
        ZAVI_DSPCONNECTION_TYPE type;
        ZAVI_RESULT expected;
    } cases[] = {
        {source, nodes[0], ZAVI_DSPCONNECTION_TYPE_STANDARD, ZAVI_ERR_DSP_CONNECTION},
        {nodes[0], end, ZAVI_DSPCONNECTION_TYPE_STANDARD, ZAVI_ERR_DSP_CONNECTION},
        {nodes[0], nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, ZAVI_ERR_BAD_PARAMETER},
        {nodes[0], nodes[1], ZAVI_DSPCONNECTION_TYPE_MAX, ZAVI_ERR_BAD_PARAMETER},
        {nodes[0], foreign, ZAVI_DSPCONNECTION_TYPE_STANDARD, ZAVI_ERR_BAD_PARAMETER},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.output->addInput(c.input, nullptr, c.type, nullptr), c.expected);
    }
    EXPECT_EQ(inputs(nodes[0]), 0);

    // The limit of inputs is kept by the internal half.
    nodes[0]->mNumInputs = DSPI::kMaxInputs;
    EXPECT_EQ(nodes[0]->addInputInternal(nodes[1], nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr),
              ZAVI_ERR_BAD_PARAMETER);
    nodes[0]->mNumInputs = 0;

    foreign->mSystem = system;
    EXPECT_EQ(releaseNow(foreign), ZAVI_OK);
    EXPECT_EQ(releaseNow(source), ZAVI_OK);
    EXPECT_EQ(releaseNow(end), ZAVI_OK);
}

TEST_F(GraphTest, PreallocatedConnectionIsAddedOnceAndKeepsItsType)
{
    DSPConnectionI *connection = nullptr;
    ASSERT_EQ(pool.alloc(&connection, true), ZAVI_OK);
    connection->mFlags = kDSPConnectionSidechain | kDSPConnectionUnadded;
    ASSERT_EQ(nodes[0]->addInput(nodes[1], &connection, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, nullptr), ZAVI_OK);
    EXPECT_EQ(inputs(nodes[0]), 1);
    EXPECT_EQ(nodes[0]->mNumSidechainInputs, 1);
    EXPECT_EQ(nodes[0]->mNumStandardInputs, 0);
    EXPECT_EQ(nodes[0]->addInput(nodes[2], &connection, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, nullptr),
              ZAVI_ERR_BAD_PARAMETER);
    DSPConnectionI *none = nullptr;
    EXPECT_EQ(nodes[0]->addInput(nodes[2], &none, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, nullptr),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(inputs(nodes[0]), 1);
}

TEST_F(GraphTest, DisconnectFromRefusesAConnectionOfAnotherPair)
{
    DSPI *head = nodes[0], *a = nodes[1], *b = nodes[2];
    DSPConnectionI *headFromA = nullptr, *bFromA = nullptr;
    ASSERT_EQ(head->addInput(a, &headFromA, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    ASSERT_EQ(b->addInput(a, &bFromA, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);

    // b's connection names a as its input, but its output unit is b, not head.
    EXPECT_EQ(head->disconnectFrom(a, bFromA, ZAVI_DSPCONNECTION_TYPE_MAX), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(head->disconnectFromInternal(a, bFromA, true, ZAVI_DSPCONNECTION_TYPE_MAX), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(inputs(head), 1);
    EXPECT_EQ(inputs(b), 1);
    EXPECT_EQ(a->mNumOutputs, 2);
    EXPECT_EQ(inputAt(b, 0), a);

    // A sidechain link goes as readily as a standard one.
    ASSERT_EQ(head->addInput(b, nullptr, ZAVI_DSPCONNECTION_TYPE_SIDECHAIN, nullptr), ZAVI_OK);
    ASSERT_EQ(head->disconnectFrom(b, nullptr, ZAVI_DSPCONNECTION_TYPE_MAX), ZAVI_OK);
    EXPECT_EQ(inputs(head), 1);
    EXPECT_EQ(head->mNumSidechainInputs, 0);
}

TEST_F(GraphTest, RemovingAUnitJoinsItsInputToItsOutputWithTheOutputSideConnection)
{
    // head <- mid <- source
    DSPI *head = nodes[0], *mid = nodes[1], *source = nodes[2];
    DSPConnectionI *outputSide = nullptr;
    ASSERT_EQ(head->addInput(mid, &outputSide, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    ASSERT_EQ(mid->addInput(source, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    drain();
    outputSide->mVolume = 0.25f;

    ASSERT_EQ(mid->removeToInclusive(mid, true), ZAVI_OK);
    DSPConnectionI *connection = nullptr;
    EXPECT_EQ(inputAt(head, 0, &connection), source);
    EXPECT_EQ(connection, outputSide);
    EXPECT_EQ(connection->mVolume, 0.25f);
    EXPECT_EQ(mid->mNumInputs + mid->mNumOutputs, 0);
    EXPECT_EQ(source->mNumOutputs, 1);
}

TEST_F(GraphTest, InsertingAtIndexZeroMakesTheUnitTheNewHead)
{
    // out <- head <- source; the unit goes in at index 0 of head's chain.
    DSPI *out = nodes[0], *head = nodes[1], *source = nodes[2], *unit = nodes[3];
    DSPConnectionI *fromHead = nullptr;
    ASSERT_EQ(out->addInput(head, &fromHead, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    ASSERT_EQ(head->addInput(source, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    drain();
    head->mJob.mClockStart = 7 << kDSPClockShift;

    ASSERT_EQ(head->addInputChainAt(unit, -1, 0, 1, true), ZAVI_OK);
    drain();
    DSPConnectionI *connection = nullptr;
    EXPECT_EQ(inputAt(out, 0, &connection), unit);
    EXPECT_EQ(connection, fromHead);
    EXPECT_EQ(inputAt(unit, 0), head);
    EXPECT_EQ(inputAt(head, 0), source);
    EXPECT_EQ(unit->mJob.mClockStart, head->mJob.mClockStart);

    // Inserted at index 1 below the new head it sits between unit and head.
    DSPI *second = make(&description);
    ASSERT_EQ(unit->addInputChainAt(second, -1, 1, 1, true), ZAVI_OK);
    drain();
    EXPECT_EQ(inputAt(unit, 0), second);
    EXPECT_EQ(inputAt(second, 0), head);
    ASSERT_EQ(second->removeToInclusive(second, true), ZAVI_OK);
    drain();
    EXPECT_EQ(inputAt(unit, 0), head);
    EXPECT_EQ(releaseNow(second), ZAVI_OK);
}

TEST_F(GraphTest, ReleaseUnlinksTheNodeOnTheMixerSide)
{
    DSPI *head = nodes[0];
    DSPI *unit = make(&description);
    ASSERT_EQ(head->addInput(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    ASSERT_EQ(unit->addInput(nodes[1], nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
    drain();
    uint32_t used = 0;
    ASSERT_EQ(pool.getNumUsed(&used), ZAVI_OK);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(releaseNow(unit), ZAVI_OK);
    EXPECT_EQ(inputs(head), 0);
    EXPECT_EQ(nodes[1]->mNumOutputs, 0);
    ASSERT_EQ(pool.getNumUsed(&used), ZAVI_OK);
    EXPECT_EQ(used, 0u);
}

TEST_F(GraphTest, HostThreadsEditAndReleaseWhileTheMixerDrains)
{
    std::mutex mainLock; // what the public calls hold
    std::atomic<bool> done{false};
    std::thread mixer([&] {
        while (!done.load())
        {
            drain();
            system->flushDSPReleaseList();
            (void)nodes[0]->hasFlag(DSPI_FLAG_BYPASS);
        }
    });
    auto host = [&](int seed) {
        for (int i = 0; i < 200; i++)
        {
            std::lock_guard<std::mutex> hold(mainLock);
            DSPI *unit = make(&description);
            ASSERT_NE(unit, nullptr);
            ASSERT_EQ(nodes[0]->addInput(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr), ZAVI_OK);
            EXPECT_EQ(unit->setWetDryMix(true, 0.5f, float(seed), 0.0f), ZAVI_OK);
            EXPECT_EQ(unit->setActive(true, true), ZAVI_OK);
            nodes[0]->setBypass((i & 1) != 0);
            EXPECT_EQ(unit->release(), ZAVI_OK);
        }
    };
    std::thread first(host, 1), second(host, 2);
    first.join();
    second.join();
    done = true;
    mixer.join();
    drain();
    EXPECT_EQ(system->flushDSPReleaseList(), ZAVI_OK);
    EXPECT_EQ(inputs(nodes[0]), 0);
}
