// Units and connections through the C and C++ interfaces on a system that mixes into no sound:
// boolean conversions, preallocated connections, queued edits already counted, and the results
// of NaN and out-of-range arguments.
#include "api_fixture.h"

#include "zavi_dsp.h"

#include <cmath>
#include <limits>

// Most tests here drive two host-defined units, made by the fixture from one description, and
// check both the returned result and the error report that a refused call adds to sReports. The
// fixture empties sReports at the end of its setup, so a test can count and index its reports from
// zero. Callbacks of the host units leave what they saw in the globals gLevelValue and gAnswers,
// which the tests read once the call has returned. The last two tests use another fixture and run
// calls on a unit while it is being released.
extern "C" decltype(ZAVI_DSP_GetBypass) ZAVI5_DSP_GetBypass;
// decltype takes the signature from the unversioned function, so the two declarations cannot drift
// apart, and both fit the one function pointer type used further down.
extern "C" decltype(ZAVI_DSP_AddInputPreallocated) ZAVI5_DSP_AddInputPreallocated;

namespace
{
// A unit of the host's own with one float parameter from 0 to 1.
ZAVI_DSP_PARAMETER_DESC gLevel = {};
// The description stores a pointer to this array, so the array has static storage and stays valid
// after unitDescription() has returned.
ZAVI_DSP_PARAMETER_DESC *gParameters[] = {&gLevel};
// Shared by all units made from the description and not reset between tests, so a test has to set
// a known value before it reads this.
float gLevelValue = 0;

// The parameter index is ignored because the description declares one parameter. What arrives here
// has passed the library's own checks, which is how a test can see that a refused value never
// reached the unit.
ZAVI_RESULT ZAVI_CALL setLevel(ZAVI_DSP_STATE *, int, float value)
{
    gLevelValue = value;
    return ZAVI_OK;
}

// Returned by value, so a test can change its copy, for instance by adding a create callback. The
// copies still share gLevel and gParameters, which are refilled with the same values on each call.
ZAVI_DSP_DESCRIPTION unitDescription()
{
    gLevel.type = ZAVI_DSP_PARAMETER_TYPE_FLOAT;
    std::snprintf(gLevel.name, sizeof(gLevel.name), "level");
    gLevel.u.floatdesc.min = 0.0f;
    gLevel.u.floatdesc.max = 1.0f;
    gLevel.u.floatdesc.defaultval = 0.5f;
    // Zeroing the whole struct leaves the callbacks that are not set below null.
    ZAVI_DSP_DESCRIPTION description = {};
    description.sdkversion = 110;
    std::snprintf(description.name, sizeof(description.name), "host unit");
    description.numinputbuffers = 1;
    description.numoutputbuffers = 1;
    description.numparameters = 1;
    description.paramdesc = gParameters;
    description.setparameterfloat = &setLevel;
    return description;
}
} // namespace

class ApiDspTest : public ApiTest
{
protected:
    // A failed ASSERT leaves this function early and GoogleTest then skips the test body, so tests
    // may rely on both units being valid.
    void SetUp() override
    {
        ApiTest::SetUp();
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        const ZAVI_DSP_DESCRIPTION description = unitDescription();
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &unit), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &input), ZAVI_OK);
        // Must stay last: a report left over from setup would shift the indices and sizes that the
        // tests check.
        sReports.clear();
    }
    // Both units must still be live and unreleased here, so a test that needs a released unit
    // makes one of its own. They go before the base class takes down the system they belong to.
    void TearDown() override
    {
        EXPECT_EQ(ZAVI_DSP_Release(input), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
        ApiTest::TearDown();
    }

    // In the tests that connect the two, unit is the receiving end and input is the one feeding
    // it.
    ZAVI_DSP *unit = nullptr;
    ZAVI_DSP *input = nullptr;
};

TEST_F(ApiDspTest, AnyNonZeroIntArrivesTrueAndBooleansComeBackAsZeroOrOne)
{
    // 2 and -1 would fail if the conversion compared with 1 or tested for a positive value.
    for (ZAVI_BOOL value : {2, -1, 1})
    {
        SCOPED_TRACE(value);
        // 7 is neither false nor true, so a getter that wrote nothing would be noticed.
        ZAVI_BOOL bypass = 7;
        // Bypass is switched off first; otherwise the true left by the previous round would hide a
        // setter that did nothing.
        ASSERT_EQ(ZAVI_DSP_SetBypass(unit, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_GetBypass(unit, &bypass), ZAVI_OK);
        EXPECT_EQ(bypass, 0);
        ASSERT_EQ(ZAVI_DSP_SetBypass(unit, value), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_GetBypass(unit, &bypass), ZAVI_OK);
        EXPECT_EQ(bypass, 1);
        ZAVI_BOOL versioned = 7;
        EXPECT_EQ(ZAVI5_DSP_GetBypass(unit, &versioned), ZAVI_OK);
        EXPECT_EQ(versioned, 1);
    }

    // The two flags differ, so a getter that swapped them would fail: -1 has to come back as 1 in
    // the first output and 0 as 0 in the second.
    ASSERT_EQ(ZAVI_DSP_SetMeteringEnabled(unit, -1, 0), ZAVI_OK);
    ZAVI_BOOL in = 7;
    ZAVI_BOOL out = 7;
    ASSERT_EQ(ZAVI_DSP_GetMeteringEnabled(unit, &in, &out), ZAVI_OK);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 0);
    // One output asked for: only that one written.
    in = 7;
    // The variable in takes the second output's place here, so it must receive 0, the output flag,
    // and not the 1 of the input flag.
    ASSERT_EQ(ZAVI_DSP_GetMeteringEnabled(unit, nullptr, &in), ZAVI_OK);
    EXPECT_EQ(in, 0);
}

TEST_F(ApiDspTest, ANullBooleanOutputPassesFromCButNotFromCPlusPlus)
{
    EXPECT_EQ(ZAVI_DSP_GetActive(unit, nullptr), ZAVI_OK);
    EXPECT_TRUE(sReports.empty());
    // The C handle and the C++ object pointer have the same value, so the cast is enough to change
    // interface, and the report names the same address as its instance.
    EXPECT_EQ(reinterpret_cast<ZAVI::DSP *>(unit)->getActive(nullptr), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(sReports.size(), 1u);
    EXPECT_EQ(sReports[0].function, "DSP::getActive");
    EXPECT_EQ(sReports[0].instance, unit);
}

TEST_F(ApiDspTest, AFailingBooleanOutputLeavesTheIntAlone)
{
    // A separate unit, because TearDown still has to release unit and input successfully.
    ZAVI_DSP *gone = nullptr;
    const ZAVI_DSP_DESCRIPTION description = unitDescription();
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &gone), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_Release(gone), ZAVI_OK);
    // Different start values, 7 and 5, show that neither variable was written, nor one copied to
    // the other.
    ZAVI_BOOL active = 7;
    ZAVI_BOOL in = 5;
    EXPECT_EQ(ZAVI_DSP_GetActive(gone, &active), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_DSP_GetMeteringEnabled(gone, &in, &active), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(active, 7);
    EXPECT_EQ(in, 5);
    // One report for each of the two refused calls; the successful create and release added none.
    ASSERT_EQ(sReports.size(), 2u);
    EXPECT_EQ(sReports[1].function, "DSP::getMeteringEnabled");
    EXPECT_EQ(sReports[1].instance, gone);
}

TEST_F(ApiDspTest, PreallocatedConnectionsAddAlikeThroughEveryName)
{
    using AddPreallocated = ZAVI_RESULT(ZAVI_CALL *)(ZAVI_DSP *, ZAVI_DSP *, ZAVI_DSPCONNECTION **);
    for (AddPreallocated add : {&ZAVI_DSP_AddInputPreallocated, &ZAVI5_DSP_AddInputPreallocated})
    {
        ZAVI_DSPCONNECTION *connection = nullptr;
        // The type is given when the connection is made, since the add call has no argument for
        // it. SIDECHAIN is used because a type lost on the way would probably show up as STANDARD.
        ASSERT_EQ(ZAVI_System_CreateDSPConnection(system, ZAVI_DSPCONNECTION_TYPE_SIDECHAIN, &connection), ZAVI_OK);
        ASSERT_NE(connection, nullptr);
        // The connection argument is passed by address, so its old value is kept to prove that the
        // add used the given connection and did not put a new one in its place.
        ZAVI_DSPCONNECTION *made = connection;
        ASSERT_EQ(add(unit, input, &connection), ZAVI_OK);
        EXPECT_EQ(connection, made);
        // The edit waits in the queue, and is counted already.
        int inputs = 0;
        ASSERT_EQ(ZAVI_DSP_GetNumInputs(unit, &inputs), ZAVI_OK);
        EXPECT_EQ(inputs, 1);
        ZAVI_DSPCONNECTION_TYPE type = ZAVI_DSPCONNECTION_TYPE_STANDARD;
        ASSERT_EQ(ZAVI_DSPConnection_GetType(connection, &type), ZAVI_OK);
        EXPECT_EQ(type, ZAVI_DSPCONNECTION_TYPE_SIDECHAIN);
        ZAVI_DSP *from = nullptr;
        ASSERT_EQ(ZAVI_DSPConnection_GetInput(connection, &from), ZAVI_OK);
        EXPECT_EQ(from, input);
        // No update runs between the add and this, yet the count goes from 1 back to 0. That also
        // lets the second name start from a unit without inputs.
        ASSERT_EQ(ZAVI_DSP_DisconnectFrom(unit, input, connection), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_GetNumInputs(unit, &inputs), ZAVI_OK);
        EXPECT_EQ(inputs, 0);
    }
    EXPECT_TRUE(sReports.empty());
}

TEST_F(ApiDspTest, InputsAndOutputsComeBackAsTheHandlesTheHostHolds)
{
    ZAVI_DSPCONNECTION *connection = nullptr;
    ASSERT_EQ(ZAVI_DSP_AddInput(unit, input, &connection, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ZAVI_DSP *found = nullptr;
    ZAVI_DSPCONNECTION *foundConnection = nullptr;
    ASSERT_EQ(ZAVI_DSP_GetInput(unit, 0, &found, &foundConnection), ZAVI_OK);
    EXPECT_EQ(found, input);
    EXPECT_EQ(foundConnection, connection);
    // The same link seen from its other end: input lists unit as its output, through the identical
    // connection handle.
    ASSERT_EQ(ZAVI_DSP_GetOutput(input, 0, &found, &foundConnection), ZAVI_OK);
    EXPECT_EQ(found, unit);
    EXPECT_EQ(foundConnection, connection);
    ZAVI_SYSTEM *owner = nullptr;
    ASSERT_EQ(ZAVI_DSP_GetSystemObject(unit, &owner), ZAVI_OK);
    EXPECT_EQ(owner, system);
    // A connection ends with its link: its handle is stale afterwards.
    ASSERT_EQ(ZAVI_DSP_DisconnectAll(unit, 1, 0), ZAVI_OK);
    // Disconnecting queues an edit, so an update is run before the handle is expected to be stale.
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    float volume = 0;
    EXPECT_EQ(ZAVI_DSPConnection_GetMix(connection, &volume), ZAVI_ERR_BAD_HANDLE);
}

TEST_F(ApiDspTest, NaNAndOutOfRangeArgumentsGiveTheirResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    ZAVI_DSPCONNECTION *connection = nullptr;
    ASSERT_EQ(ZAVI_DSP_AddInput(unit, input, &connection, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    float matrix[4] = {1, 0, 0, 1};
    // The NaN is in the last of the four cells, so a check that looked at the first cells alone
    // would miss it.
    float nanMatrix[4] = {1, 0, 0, nan};

    struct Case
    {
        const char *function;
        ZAVI_RESULT result;
        ZAVI_RESULT expected;
    };
    // The elements of a braced list are evaluated from left to right, so the calls run in the
    // order written and report i belongs to case i. Parameter indices -1 and 1 lie just either
    // side of 0, the one valid index.
    const Case cases[] = {
        {"DSP::setWetDryMix", ZAVI_DSP_SetWetDryMix(unit, nan, 1, 0), ZAVI_ERR_BAD_FLOAT},
        {"DSP::setWetDryMix", ZAVI_DSP_SetWetDryMix(unit, 1, 1, infinity), ZAVI_ERR_BAD_FLOAT},
        {"DSP::setParameterFloat", ZAVI_DSP_SetParameterFloat(unit, 0, nan), ZAVI_ERR_BAD_FLOAT},
        {"DSP::setParameterFloat", ZAVI_DSP_SetParameterFloat(unit, -1, 0.5f), ZAVI_ERR_BAD_PARAMETER},
        {"DSP::setParameterFloat", ZAVI_DSP_SetParameterFloat(unit, 1, 0.5f), ZAVI_ERR_BAD_PARAMETER},
        {"DSP::addInput", ZAVI_DSP_AddInput(unit, input, nullptr, ZAVI_DSPCONNECTION_TYPE(9)), ZAVI_ERR_BAD_PARAMETER},
        {"DSPConnection::setMixMatrix", ZAVI_DSPConnection_SetMixMatrix(connection, matrix, 33, 2, 2),
         ZAVI_ERR_BAD_PARAMETER},
        {"DSPConnection::setMixMatrix", ZAVI_DSPConnection_SetMixMatrix(connection, matrix, 2, 2, -1),
         ZAVI_ERR_BAD_PARAMETER},
        {"DSPConnection::setMix", ZAVI_DSPConnection_SetMix(connection, nan), ZAVI_ERR_BAD_FLOAT},
        {"DSPConnection::setMix", ZAVI_DSPConnection_SetMix(connection, -infinity), ZAVI_ERR_BAD_FLOAT},
        {"DSPConnection::setMixMatrix", ZAVI_DSPConnection_SetMixMatrix(connection, nanMatrix, 2, 2, 0),
         ZAVI_ERR_BAD_FLOAT},
        {"System::set3DSettings", ZAVI_System_Set3DSettings(system, 1, nan, 1), ZAVI_ERR_BAD_FLOAT},
        {"System::setSpeakerPosition", ZAVI_System_SetSpeakerPosition(system, ZAVI_SPEAKER(12), 0, 1, 1),
         ZAVI_ERR_BAD_PARAMETER},
        {"System::setSpeakerPosition", ZAVI_System_SetSpeakerPosition(system, ZAVI_SPEAKER_FRONT_LEFT, nan, 1, 1),
         ZAVI_ERR_BAD_FLOAT},
    };
    // Has to be an ASSERT, because the loop below indexes sReports up to the number of cases.
    ASSERT_EQ(sReports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].result, cases[i].expected);
        EXPECT_EQ(sReports[i].result, cases[i].expected);
        EXPECT_EQ(sReports[i].function, cases[i].function);
    }
    // A refused value changes nothing: the last good one is still there.
    ASSERT_EQ(ZAVI_DSP_SetParameterFloat(unit, 0, 0.25f), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_SetParameterFloat(unit, 0, nan), ZAVI_ERR_BAD_FLOAT);
    // Still 0.25, so the NaN was stopped before the unit's callback. Had it got through, this
    // would fail, as NaN equals nothing.
    EXPECT_EQ(gLevelValue, 0.25f);
    // Started at the opposite of what is expected, 0 and 1 against 1 and 0, so the checks need the
    // getter to have written them. Two refused calls above also carried valid numbers, and none of
    // those may have been stored.
    float prewet = 0, postwet = 0, dry = 1;
    ASSERT_EQ(ZAVI_DSP_GetWetDryMix(unit, &prewet, &postwet, &dry), ZAVI_OK);
    EXPECT_EQ(prewet, 1.0f);
    EXPECT_EQ(dry, 0.0f);
    float level = 0;
    ASSERT_EQ(ZAVI_DSPConnection_GetMix(connection, &level), ZAVI_OK);
    EXPECT_EQ(level, 1.0f);
    int rows = 0, columns = 0;
    // A null matrix is accepted and asks for the size alone. No rows are expected, as the three
    // refused matrices must not have been stored.
    ASSERT_EQ(ZAVI_DSPConnection_GetMixMatrix(connection, nullptr, &rows, &columns, 0), ZAVI_OK);
    EXPECT_EQ(rows, 0);
}

TEST_F(ApiDspTest, ReleaseIsRefusedFromTheMomentItIsQueued)
{
    ZAVI_DSP *extra = nullptr;
    const ZAVI_DSP_DESCRIPTION description = unitDescription();
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &extra), ZAVI_OK);
    // Another view of the same unit, so the release goes through C++ and a second one can be tried
    // through C.
    ZAVI::DSP *held = reinterpret_cast<ZAVI::DSP *>(extra);
    ASSERT_EQ(held->release(), ZAVI_OK);
    int count = 3;
    // No update has run since the release, so the refusal cannot depend on the queue having been
    // processed.
    EXPECT_EQ(held->getNumParameters(&count), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(held->getNumInputs(&count), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_DSP_Release(extra), ZAVI_ERR_BAD_HANDLE);
    // Neither refused getter touched its output.
    EXPECT_EQ(count, 3);
}

namespace
{
// What a host unit's create callback learnt from its system's services.
struct ServiceAnswers
{
    bool memory = false;
    int rate = 0;
    unsigned int block = 0;
    // Starts at 1 because the expected answer is 0, which an unwritten field would otherwise
    // match.
    unsigned long long clock = 1;
    ZAVI_SPEAKERMODE mixerMode = ZAVI_SPEAKERMODE_DEFAULT;
    ZAVI_SPEAKERMODE outputMode = ZAVI_SPEAKERMODE_DEFAULT;
    // Starts as an error, so the test fails if the callback never ran.
    ZAVI_RESULT userData = ZAVI_ERR_INTERNAL_ERROR;
};
// Global because the callback has no parameter through which a test could hand it a place for its
// answers.
ServiceAnswers gAnswers;

// Runs inside the system's create call. It uses EXPECT throughout, since ASSERT needs a function
// returning void and this one must return a result.
ZAVI_RESULT ZAVI_CALL askEveryService(ZAVI_DSP_STATE *state)
{
    const ZAVI_DSP_STATE_FUNCTIONS *f = state->functions;
    auto *bytes = static_cast<unsigned char *>(f->alloc(16, ZAVI_MEMORY_NORMAL, __FILE__));
    // Looks at the last of the 16 bytes, so the block is expected to arrive zeroed up to its end.
    bool memory = bytes && bytes[15] == 0;
    // The block grows only if the first check passed; otherwise the pointer is kept, so that the
    // free below still gets the original block.
    bytes = memory ? static_cast<unsigned char *>(f->realloc(bytes, 64, ZAVI_MEMORY_NORMAL, __FILE__)) : bytes;
    memory = memory && bytes;
    f->free(bytes, ZAVI_MEMORY_NORMAL, __FILE__);
    gAnswers.memory = memory;
    f->log(ZAVI_DEBUG_LOG, __FILE__, __LINE__, "askEveryService", "asked %d services\n", 6);
    EXPECT_EQ(f->getsamplerate(state, &gAnswers.rate), ZAVI_OK);
    EXPECT_EQ(f->getblocksize(state, &gAnswers.block), ZAVI_OK);
    EXPECT_EQ(f->getclock(state, &gAnswers.clock, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(f->getspeakermode(state, &gAnswers.mixerMode, &gAnswers.outputMode), ZAVI_OK);
    void *userData = nullptr;
    // Only the result is kept for the test; the pointer itself is not checked.
    gAnswers.userData = f->getuserdata(state, &userData);
    return ZAVI_OK;
}
} // namespace

TEST_F(ApiDspTest, AUnitsCreateCallbackReachesEveryServiceOfItsSystem)
{
    ZAVI_DSP_DESCRIPTION description = unitDescription();
    description.create = &askEveryService;
    ZAVI_DSP *asking = nullptr;
    // The callback has finished when this returns, so gAnswers can be compared without an update.
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &asking), ZAVI_OK);
    int rate = 0;
    ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
    int rawSpeakers = 0;
    ASSERT_EQ(ZAVI_System_GetSoftwareFormat(system, &rate, &mode, &rawSpeakers), ZAVI_OK);
    unsigned int block = 0;
    ASSERT_EQ(ZAVI_System_GetDSPBufferSize(system, &block, nullptr), ZAVI_OK);
    EXPECT_TRUE(gAnswers.memory);
    EXPECT_EQ(gAnswers.rate, rate);
    EXPECT_EQ(gAnswers.block, block);
    // Nothing has been mixed yet, so the clock service must have replaced the starting 1 with 0.
    EXPECT_EQ(gAnswers.clock, 0u);
    // The no-sound output takes the mixer's own speaker mode.
    EXPECT_EQ(gAnswers.mixerMode, mode);
    EXPECT_EQ(gAnswers.outputMode, mode);
    EXPECT_EQ(gAnswers.userData, ZAVI_OK);
    // The fixture releases its own two units and knows nothing of this one.
    EXPECT_EQ(ZAVI_DSP_Release(asking), ZAVI_OK);
}

TEST_F(ApiDspTest, EveryBuiltInTypeIsMadeAndReleasedInARunningSystem)
{
    for (int type = ZAVI_DSP_TYPE_MIXER; type < ZAVI_DSP_TYPE_MAX; type++)
    {
        SCOPED_TRACE(type);
        ZAVI_DSP *made = nullptr;
        // Not asserted at once, because a refusal is a valid outcome for some types.
        const ZAVI_RESULT result = ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE(type), &made);
        if (result != ZAVI_OK)
        {
            // Only the unit kinds that a host cannot make by type are refused.
            EXPECT_EQ(result, ZAVI_ERR_PLUGIN_NOT_AVAILABLE);
            continue;
        }
        // Connected as an input of unit, so the update that follows runs with the new unit in the
        // network.
        ASSERT_EQ(ZAVI_DSP_AddInput(unit, made, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
        // Cuts the links on both sides, which also leaves unit without this input for the next
        // type.
        EXPECT_EQ(ZAVI_DSP_DisconnectAll(made, 1, 1), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(made), ZAVI_OK);
        // Released, not just told of it: the handle names nothing any more.
        EXPECT_EQ(ZAVI_DSP_Reset(made), ZAVI_ERR_BAD_HANDLE);
    }
}

TEST_F(ApiDspTest, AUnitInAGroupsChainIsNotPlayedOnAChannelToo)
{
    // Played as well, the unit would be listed by the chain and owned by the channel; moved to
    // another chain and released, it would leave the first chain a freed unit.
    ZAVI_CHANNELGROUP *first = nullptr;
    ZAVI_CHANNELGROUP *second = nullptr;
    ASSERT_EQ(ZAVI_System_CreateChannelGroup(system, "first", &first), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_CreateChannelGroup(system, "second", &second), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(first, 0, unit), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    // The unit sits in the first group's chain, so playing it is refused and the channel pointer
    // stays null.
    EXPECT_EQ(ZAVI_System_PlayDSP(system, unit, nullptr, 0, &channel), ZAVI_ERR_DSP_IN_NETWORK);
    EXPECT_EQ(channel, nullptr);

    // Adding to a second chain is allowed and moves the unit. The first group then counts 1, a
    // unit that this test did not add; it would be 2 if the unit were still listed there.
    ASSERT_EQ(ZAVI_ChannelGroup_AddDSP(second, 0, unit), ZAVI_OK);
    int count = 0;
    EXPECT_EQ(ZAVI_ChannelGroup_GetNumDSPs(first, &count), ZAVI_OK);
    EXPECT_EQ(count, 1);
    // Taken out before the groups are released, so that TearDown finds the unit live and releases
    // it itself.
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(second, unit), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_Release(first), ZAVI_OK);
    EXPECT_EQ(ZAVI_ChannelGroup_Release(second), ZAVI_OK);
}

// Calls that take no lock (parameters, bypass, counts) on a unit that the host releases on another
// thread, and that a later update frees, with its effect's state.
TEST_F(RaceTest, UnlockedCallsOnAUnitBeingReleasedRunWholeOrFindTheHandleStale)
{
    // Hands over a way to make a unit, the release call, and the calls to run against it. A
    // built-in type is used, so the library's own effect state is what the calls touch.
    race<ZAVI_DSP *>([this](ZAVI_DSP **dsp) { return ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_ECHO, dsp); },
                     ZAVI_DSP_Release,
                     {[](ZAVI_DSP *dsp) { return ZAVI_DSP_SetParameterFloat(dsp, 0, 300.0f); },
                      [](ZAVI_DSP *dsp) {
                          float value = 0;
                          return ZAVI_DSP_GetParameterFloat(dsp, 0, &value, nullptr, 0);
                      },
                      [](ZAVI_DSP *dsp) {
                          ZAVI_BOOL bypass = 0;
                          int count = 0;
                          // The unit may go stale between the two calls, so the first failure is
                          // returned and the second call's result otherwise.
                          const ZAVI_RESULT got = ZAVI_DSP_GetBypass(dsp, &bypass);
                          return got != ZAVI_OK ? got : ZAVI_DSP_GetNumParameters(dsp, &count);
                      }});
}

// Calls that take the main lock on a unit that the host releases on another thread: one that found
// the handle before the release must not run on the released unit once the lock is its own.
TEST_F(RaceTest, LockedCallsOnAUnitBeingReleasedRunWholeOrFindTheHandleStale)
{
    // The same maker and release as in the test above, with one call that changes the unit and one
    // that reads its connections.
    race<ZAVI_DSP *>([this](ZAVI_DSP **dsp) { return ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_ECHO, dsp); },
                     ZAVI_DSP_Release,
                     {[](ZAVI_DSP *dsp) { return ZAVI_DSP_SetBypass(dsp, true); },
                      [](ZAVI_DSP *dsp) {
                          int count = 0;
                          return ZAVI_DSP_GetNumInputs(dsp, &count);
                      }});
}
