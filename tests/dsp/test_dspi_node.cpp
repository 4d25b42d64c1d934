// The node's creation, validation, release and teardown, and the copy of host descriptions.
#include "dspi_fixture.h"

#include "dsp/zavi_dsp_metering.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
// Fails creation with a result that differs from plain success, so the test can see this exact
// code come out of make().
ZAVI_RESULT ZAVI_CALL failingCreate(ZAVI_DSP_STATE *) { return ZAVI_ERR_PLUGIN_RESOURCE; }

// This function and processOnly below serve as addresses to compare with mProcess; the tests that
// use them run no block through the node.
ZAVI_RESULT ZAVI_CALL readOnly(ZAVI_DSP_STATE *, float *, float *, unsigned int, int, int *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL processOnly(ZAVI_DSP_STATE *, unsigned int, const ZAVI_DSP_BUFFER_SET *, ZAVI_DSP_BUFFER_SET *,
                                  ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION)
{
    return ZAVI_OK;
}

// Every data block handed back, and the result the host's callback gives for each.
struct Returned
{
    // In the order the blocks came back. The pointers are stored for comparison and are not read
    // through.
    std::vector<void *> blocks;
    ZAVI_RESULT answer = ZAVI_OK;
};
// The callback's arguments have no room for a test's own record, so it is reached through this
// global. A test points it at its local record before any block can come back and sets it to null
// before that local dies.
Returned *gReturned = nullptr;

// Records the block first and answers second, so a block counts as returned even when the answer
// is a failure. It follows gReturned without a null check, so the pointer must be set before a
// node with this callback can hand data back.
ZAVI_RESULT ZAVI_CALL hostCallback(ZAVI_DSP *, ZAVI_DSP_CALLBACK_TYPE type, void *data)
{
    EXPECT_EQ(type, ZAVI_DSP_CALLBACK_DATAPARAMETERRELEASE);
    gReturned->blocks.push_back(static_cast<ZAVI_DSP_DATA_PARAMETER_INFO *>(data)->data);
    return gReturned->answer;
}

// Accepts the data without looking at it, so the result of setParameterData() depends on the
// node's own handling alone.
ZAVI_RESULT ZAVI_CALL acceptData(ZAVI_DSP_STATE *, int, void *, unsigned int) { return ZAVI_OK; }
} // namespace

TEST_F(DSPITest, ValidationRefusesNullForeignPendingAndReleasedHandles)
{
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    DSPI *node = make(&description);
    ASSERT_NE(node, nullptr);
    ZAVI_DSP *handle = node->handle();

    DSPI *found = nullptr;
    EXPECT_EQ(DSPI::validate(handle, &found, nullptr), ZAVI_OK);
    EXPECT_EQ(found, node);
    EXPECT_EQ(DSPI::validate(handle, nullptr, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(DSPI::validate(nullptr, &found, nullptr), ZAVI_ERR_BAD_HANDLE);
    // An address that belongs to no node at all. It is readable memory, so a wrong answer shows up
    // as a failed check and not as a crash.
    int foreign = 0;
    EXPECT_EQ(DSPI::validate(reinterpret_cast<ZAVI_DSP *>(&foreign), &found, nullptr), ZAVI_ERR_BAD_HANDLE);
    // The node's own address is not its handle.
    EXPECT_EQ(DSPI::validate(reinterpret_cast<ZAVI_DSP *>(node), &found, nullptr), ZAVI_ERR_BAD_HANDLE);

    // Queued for release: refused at once; torn down and freed: still refused, and the check
    // reads nothing of the freed node (the address sanitizer watches).
    ASSERT_EQ(node->release(), ZAVI_OK);
    // No drain has run yet, so the refusal must come from release() itself and not from the
    // teardown.
    EXPECT_EQ(DSPI::validate(handle, &found, nullptr), ZAVI_ERR_BAD_HANDLE);
    drain();
    // Teardown takes two steps: drain() runs the queued release, then the flush frees the node.
    ASSERT_EQ(system->flushDSPReleaseList(), ZAVI_OK);
    EXPECT_EQ(DSPI::validate(handle, &found, nullptr), ZAVI_ERR_BAD_HANDLE);
    // The first call left the node in found, so null here shows that a refused validation also
    // clears its output.
    EXPECT_EQ(found, nullptr);
}

TEST_F(DSPITest, ChainedAndReservedNodesAreNotReleased)
{
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    DSPI *node = make(&description);
    node->setFlag(DSPI_FLAG_IN_CHAIN);
    EXPECT_EQ(node->release(), ZAVI_ERR_DSP_IN_NETWORK);
    // The chain flag is still set here, so the result also fixes the order of the checks: with
    // both flags present, the reserved state is the one reported.
    node->setFlag(DSPI_FLAG_RESERVED);
    EXPECT_EQ(node->release(), ZAVI_ERR_DSP_RESERVED);
    DSPI *found = nullptr;
    // A refused release must leave the node fully usable, so its handle still validates.
    EXPECT_EQ(DSPI::validate(node->handle(), &found, nullptr), ZAVI_OK);
    // Both flags have to go before the final release, which would otherwise be refused like the
    // two above and leave the node behind.
    node->clearFlag(DSPI_FLAG_IN_CHAIN | DSPI_FLAG_RESERVED);
    EXPECT_EQ(releaseNow(node), ZAVI_OK);
}

TEST_F(DSPITest, ProcessFunctionIsTheReadAdapterOnlyWithoutProcess)
{
    ZAVI_DSP_DESCRIPTION reading = plainDescription();
    reading.read = readOnly;
    // Starts as a copy of reading, so this description carries both callbacks and the node has to
    // choose between them.
    ZAVI_DSP_DESCRIPTION both = reading;
    both.process = processOnly;
    DSPI *a = make(&reading);
    DSPI *b = make(&both);
    // With read alone the node runs an adapter that wraps it; with both present, process is
    // installed directly and read is passed over.
    EXPECT_EQ(a->mProcess, &DSPI::readAdapter);
    EXPECT_EQ(b->mProcess, &processOnly);
    EXPECT_EQ(releaseNow(a), ZAVI_OK);
    EXPECT_EQ(releaseNow(b), ZAVI_OK);
}

TEST_F(DSPITest, FailedCreateLeavesNoHandleAndNoMeteringContext)
{
    // Turns profiling on for nodes made from here, so that make() has a metering context to set up
    // and, on failure, to take back.
    system->mFlags = ZAVI_INIT_PROFILE_ALL;
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    // Handles and pool memory are compared with their values before the call, since the fixture
    // may already hold some of both.
    const uint32_t liveBefore = handles().live();
    const uint32_t heldBefore = globalPool()->current();
    description.create = failingCreate;
    DSPI *node = nullptr;
    EXPECT_EQ(make(&description, &node), ZAVI_ERR_PLUGIN_RESOURCE);
    // The three checks cover what a half-made node could leave behind: its handle, its place in
    // the metering count and its memory.
    EXPECT_EQ(handles().live(), liveBefore);
    EXPECT_EQ(system->mNumMeteringUnits.load(), 0);
    EXPECT_EQ(globalPool()->current(), heldBefore);

    // Without the failure the same node meters its output from the start.
    description.create = nullptr;
    node = make(&description);
    ASSERT_NE(node->mMeteringContext, nullptr);
    EXPECT_TRUE(node->mMeteringContext->half[DSPMeteringContext::Output].enabled);
    EXPECT_EQ(releaseNow(node), ZAVI_OK);
    // The count is back at 0, so the teardown took the node's metering context out of it.
    EXPECT_EQ(system->mNumMeteringUnits.load(), 0);
}

TEST_F(DSPITest, TeardownGivesEveryBlockBackAndReportsTheFirstFailure)
{
    // Lives on the test's stack and is reached through gReturned until the last line of the test.
    Returned returned;
    gReturned = &returned;
    ZAVI_DSP_PARAMETER_DESC user = {};
    user.type = ZAVI_DSP_PARAMETER_TYPE_DATA;
    user.u.datadesc.datatype = ZAVI_DSP_PARAMETER_DATA_TYPE_USER;
    ZAVI_DSP_PARAMETER_DESC *parameters[] = {&user};
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    description.numparameters = 1;
    description.paramdesc = parameters;
    // The parameter is of data type, so the description also supplies the callback that takes the
    // data.
    description.setparameterdata = acceptData;

    // Taken before the node exists, so the last comparison covers the node, its copies and its
    // data records together.
    const uint32_t heldBefore = globalPool()->current();
    DSPI *node = make(&description);
    node->setCallback(hostCallback);
    int blocks[3];
    for (int &block : blocks)
    {
        // All three blocks go to the same parameter 0. Each address is different, and a later
        // block does not cancel the duty to return the earlier ones.
        ASSERT_EQ(node->setParameterData(0, &block, sizeof(block)), ZAVI_OK);
    }
    // Set only after the three calls, so they succeed and the failure first appears once the
    // release has been asked for.
    returned.answer = ZAVI_ERR_FILE_LOAD;
    ASSERT_EQ(node->release(), ZAVI_OK);
    drain();
    // The host's error becomes the result of the flush, yet the count of 3 below shows that the
    // first failure did not stop the remaining blocks from being handed back.
    EXPECT_EQ(system->flushDSPReleaseList(), ZAVI_ERR_FILE_LOAD);
    EXPECT_EQ(returned.blocks.size(), 3u);
    // The node and its records are freed all the same.
    EXPECT_EQ(globalPool()->current(), heldBefore);
    gReturned = nullptr;
}

TEST_F(DSPITest, LoudnessMeterGivesUserDataBackAtOnce)
{
    Returned returned;
    gReturned = &returned;
    ZAVI_DSP_PARAMETER_DESC user = {};
    user.type = ZAVI_DSP_PARAMETER_TYPE_DATA;
    ZAVI_DSP_PARAMETER_DESC *parameters[] = {&user};
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    description.numparameters = 1;
    description.paramdesc = parameters;
    description.setparameterdata = acceptData;
    DSPI *node = nullptr;
    // The node type is passed to make() here; otherwise the setup is close to that of the test
    // above, where the blocks were kept until later.
    ASSERT_EQ(make(&description, &node, ZAVI_DSP_TYPE_LOUDNESS_METER), ZAVI_OK);
    node->setCallback(hostCallback);
    int block = 0;
    ASSERT_EQ(node->setParameterData(0, &block, sizeof(block)), ZAVI_OK);
    // Neither a drain nor a release has run, so the block can only have come back from within
    // setParameterData().
    ASSERT_EQ(returned.blocks.size(), 1u);
    EXPECT_EQ(returned.blocks[0], &block);
    // With the block already returned there is nothing to remember, so no data record may stay on
    // the node; a leftover one would hand the block back a second time at teardown.
    EXPECT_EQ(node->mDataParameters, nullptr);
    EXPECT_EQ(releaseNow(node), ZAVI_OK);
    gReturned = nullptr;
}

TEST_F(DSPITest, NodeTeardownCountsDownItsTypeAndTheLastOneDiscardsAnUnloadedType)
{
    // The discard lambda has no captures, so it can change a static but not an ordinary local. A
    // static keeps its value when the test is repeated in one process, hence the reset.
    static int discarded;
    discarded = 0;
    DSPTypeUsage usage;
    usage.discard = [](DSPTypeUsage *) { discarded++; };
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    DSPI *counted = make(&description);
    DSPI *uncounted = make(&description);
    // The usage is attached by hand after make(), so making these nodes did not count them. The
    // two nodeMade() calls below make up for that, one for each node.
    counted->mDescription.mUsage = uncounted->mDescription.mUsage = &usage;
    // This flag tells the teardown to lower instances as well. It has to agree with the argument
    // given to nodeMade(): true for the flagged node, false for the other.
    counted->setFlag(DSPI_FLAG_PLUGIN_INSTANCE);
    usage.nodeMade(true);
    usage.nodeMade(false);
    // Two nodes use the type but instances is 1: it counts only those made with true, while the
    // wait for the last node covers both.
    EXPECT_EQ(usage.instances.load(), 1u);

    EXPECT_FALSE(usage.markUnloaded()); // two nodes are alive: the last of them discards
    EXPECT_EQ(releaseNow(counted), ZAVI_OK);
    EXPECT_EQ(usage.instances.load(), 0u);
    // The instance count has reached 0, but the uncounted node still uses the type, so discarding
    // now would leave that node with a dead type.
    EXPECT_EQ(discarded, 0);
    EXPECT_EQ(releaseNow(uncounted), ZAVI_OK);
    EXPECT_EQ(discarded, 1);

    DSPTypeUsage unused;
    EXPECT_TRUE(unused.markUnloaded()); // no node: the unload discards it at once
}

// Nodes of one type are made on host threads while others are torn down on the mixer's: no count
// is lost, and the type is discarded once, by whichever of the unload and the last teardown
// comes second.
TEST(DSPTypeUsageTest, CountsFromManyThreadsAndDiscardsOnce)
{
    // Atomic so that a discard called by mistake from a worker thread would still be counted
    // without a data race.
    static std::atomic<int> discarded;
    discarded = 0;
    DSPTypeUsage usage;
    usage.discard = [](DSPTypeUsage *) { discarded++; };
    usage.nodeMade(false); // outlives the threads
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        threads.emplace_back([&usage, t] {
            for (int i = 0; i < 20000; i++)
            {
                // Each thread alternates between counted and uncounted nodes, and neighbours are
                // out of step: at i = 0, thread 0 passes false and thread 1 passes true. Every
                // release repeats the flag of its own make, so instances must end at 0.
                const bool counted = ((i + t) & 1) != 0;
                usage.nodeMade(counted);
                usage.nodeReleased(counted);
            }
        });
    }
    for (std::thread &thread : threads)
    {
        // All threads must be finished before the totals are read; until then the counts are still
        // moving.
        thread.join();
    }
    EXPECT_EQ(usage.instances.load(), 0u);
    // The node made before the threads started is still alive, so the unload must leave the
    // discard to its release.
    EXPECT_FALSE(usage.markUnloaded());
    EXPECT_EQ(discarded, 0);
    // Here the teardown comes second and does the discard; the unused type in the test above shows
    // the other order, where the unload comes second.
    usage.nodeReleased(false);
    EXPECT_EQ(discarded, 1);
}

TEST_F(DSPITest, GetInfoNamesTheWrapperOrTheDescription)
{
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    // A name that fills all 32 bytes without a terminator.
    std::memset(description.name, 'n', sizeof(description.name));
    description.version = 0x10203;
    DSPI *node = make(&description);
    char name[32];
    unsigned int version = 0;
    ASSERT_EQ(node->getInfo(name, &version, nullptr, nullptr, nullptr), ZAVI_OK);
    // The output holds 32 bytes and the last one is needed for the terminator, so 31 of the 32
    // letters survive.
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(version, 0x10203u);
    // A name set on the wrapper wins over the one in the host's description. The null version
    // pointer shows that outputs nobody wants may be left out.
    node->mDescription.mName = "Own name";
    ASSERT_EQ(node->getInfo(name, nullptr, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_STREQ(name, "Own name");
    EXPECT_EQ(node->showConfigDialog(nullptr, true), ZAVI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(releaseNow(node), ZAVI_OK);
}

TEST_F(DSPITest, ClockServiceAnswersWholeSamples)
{
    ZAVI_DSP_DESCRIPTION description = plainDescription();
    DSPI *node = make(&description);
    // The clock is fixed point with 20 fraction bits: 0x300000 is 3 * 2^20, which the service
    // answers as 3 samples. The offset is already in samples and passes through unchanged.
    node->mJob.mClockStart = 0x300000;
    node->mJob.mOffset = 5;
    unsigned long long clock = 0;
    unsigned int offset = 0;
    EXPECT_EQ(DSPI::getClockService(&node->mState, &clock, &offset, nullptr), ZAVI_OK);
    EXPECT_EQ(clock, 3u);
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(DSPI::getClockService(nullptr, &clock, nullptr, nullptr), ZAVI_ERR_BAD_PARAMETER);
    void *userData = nullptr;
    // Any address will do as user data; the test only checks that the same pointer comes back.
    node->setUserData(&clock);
    EXPECT_EQ(DSPI::getUserDataService(&node->mState, &userData), ZAVI_OK);
    EXPECT_EQ(userData, &clock);
    EXPECT_EQ(DSPI::getUserDataService(&node->mState, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(releaseNow(node), ZAVI_OK);
}

// ---- Copying host descriptions ----

TEST(DSPDescriptionCopy, CopiesAsMuchAsTheVersionHoldsAndItsParametersDeeply)
{
    ZAVI_DSP_PARAMETER_DESC gain = {};
    gain.type = ZAVI_DSP_PARAMETER_TYPE_FLOAT;
    std::strcpy(gain.name, "Gain");
    ZAVI_DSP_PARAMETER_DESC *parameters[] = {&gain};
    ZAVI_DSP_DESCRIPTION source = {};
    source.numparameters = 1;
    source.paramdesc = parameters;
    // Stands for the hook fields that older versions of the description do not have. It is set for
    // every case, so only the version decides whether it is copied.
    source.sysmix = [](ZAVI_DSP_STATE *, ZAVI_DSP_SYSMIX_STAGE) { return ZAVI_OK; };

    // The boundary lies between 105 and 106: at 105 the hook is set in the source but must read as
    // null in the copy, while 106 and 110 keep it.
    struct Case
    {
        unsigned int version;
        bool keepsHooks;
    } cases[] = {{105, false}, {106, true}, {110, true}};
    for (const Case &c : cases)
    {
        source.sdkversion = c.version;
        ZAVI_DSP_DESCRIPTION *copy = nullptr;
        ASSERT_EQ(copyDSPDescription(&source, &copy), ZAVI_OK) << c.version;
        EXPECT_EQ(copy->sysmix != nullptr, c.keepsHooks) << c.version;
        // Both the pointer table and the entry behind it must be the copy's own, so the host may
        // drop or reuse its arrays after the call.
        ASSERT_NE(copy->paramdesc, parameters);
        EXPECT_NE(copy->paramdesc[0], &gain);
        EXPECT_STREQ(copy->paramdesc[0]->name, "Gain");
        // A successful copy belongs to the caller and goes back through this call, which each pass
        // needs before copy is declared anew.
        freeDSPDescription(copy);
    }
}

TEST(DSPDescriptionCopy, RefusesWhatItCannotWalk)
{
    // A table of the right length whose only entry is null, so the count and the table pointer
    // look valid on their own.
    ZAVI_DSP_PARAMETER_DESC *missing[] = {nullptr};
    // In order: a version above the accepted 110, a negative count, a count of 2 without a table,
    // and a table with a null entry.
    struct Case
    {
        unsigned int version;
        int count;
        ZAVI_DSP_PARAMETER_DESC **table;
        ZAVI_RESULT expected;
    } cases[] = {
        {111, 0, nullptr, ZAVI_ERR_PLUGIN_SDK_VERSION},
        {110, -1, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {110, 2, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {110, 1, missing, ZAVI_ERR_BAD_PARAMETER},
    };
    for (const Case &c : cases)
    {
        ZAVI_DSP_DESCRIPTION source = {};
        source.sdkversion = c.version;
        source.numparameters = c.count;
        source.paramdesc = c.table;
        // Starts as a non-null pointer, so the null check at the end proves that a refused copy
        // clears the output.
        ZAVI_DSP_DESCRIPTION *copy = reinterpret_cast<ZAVI_DSP_DESCRIPTION *>(&source);
        EXPECT_EQ(copyDSPDescription(&source, &copy), c.expected) << c.version << " " << c.count;
        EXPECT_EQ(copy, nullptr);
    }
}
