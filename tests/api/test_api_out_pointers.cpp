// The object outputs of failing calls, as a host that tests the pointer rather than the result
// sees them: each is null afterwards, whatever the host's variable held before the call.
#include "api_fixture.h"

#include "zavi_dsp.h"

#include <functional>

namespace
{
// What a host's output variable holds before the call: garbage, or a live object of the
// output's kind left from an earlier call.
enum class Seed
{
    Garbage,
    Live,
};

// Untyped slots for up to two object outputs, so one table can drive calls that return units,
// connections and channel groups; each case casts the slots' addresses to the pointer types it
// needs.
struct Places
{
    void *first;
    void *second;
};

struct Case
{
    const char *name;
    ZAVI_RESULT expected;
    // False when the call has just one object output; the second slot then keeps its seed and must
    // not be checked.
    bool secondOutput;
    // A std::function rather than a plain function pointer, because the cases capture the
    // fixture's handles.
    std::function<ZAVI_RESULT(Places &)> call;
};
} // namespace

// Sets up the states that the failing calls need: a system that is never initialised, two units
// joined by one connection, and a connection that is not yet part of a link. Some of these handles
// also serve as live seeds.
class ApiOutPointerTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Create(&idle, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_LOWPASS, &unit), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_HIGHPASS, &input), ZAVI_OK);
        ASSERT_EQ(ZAVI_DSP_AddInput(unit, input, &live, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_CreateDSPConnection(system, ZAVI_DSPCONNECTION_TYPE_STANDARD, &loose), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(system, &master), ZAVI_OK);
    }
    void TearDown() override
    {
        // The loose connection goes back to the system with a link of its own.
        EXPECT_EQ(ZAVI_DSP_AddInputPreallocated(input, unit, &loose), ZAVI_OK);
        // The line above made unit an input of input, while SetUp had made input an input of unit,
        // so the two feed each other. Both sides of unit are cut here, which removes both links
        // before the units are released.
        EXPECT_EQ(ZAVI_DSP_DisconnectAll(unit, 1, 1), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(input), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Release(idle), ZAVI_OK);
        ApiTest::TearDown();
    }

    ZAVI_SYSTEM *idle = nullptr; // made, never initialised
    ZAVI_DSP *unit = nullptr;
    ZAVI_DSP *input = nullptr;
    ZAVI_DSPCONNECTION *live = nullptr;  // input -> unit
    ZAVI_DSPCONNECTION *loose = nullptr; // made, not yet added
    ZAVI_CHANNELGROUP *master = nullptr;
};

TEST_F(ApiOutPointerTest, AFailingCallLeavesEachObjectOutputNull)
{
    const Case cases[] = {
        {"DSP_GetInput past the inputs", ZAVI_ERR_DSP_NOT_FOUND, true,
         [&](Places &p) {
             // unit has one input, at index 0, so index 5 is past the end; input likewise has one
             // output.
             return ZAVI_DSP_GetInput(unit, 5, reinterpret_cast<ZAVI_DSP **>(&p.first),
                                      reinterpret_cast<ZAVI_DSPCONNECTION **>(&p.second));
         }},
        {"DSP_GetOutput past the outputs", ZAVI_ERR_DSP_NOT_FOUND, true,
         [&](Places &p) {
             return ZAVI_DSP_GetOutput(input, 5, reinterpret_cast<ZAVI_DSP **>(&p.first),
                                       reinterpret_cast<ZAVI_DSPCONNECTION **>(&p.second));
         }},
        {"DSPConnection_GetInput not added", ZAVI_ERR_NOT_READY, false,
         [&](Places &p) { return ZAVI_DSPConnection_GetInput(loose, reinterpret_cast<ZAVI_DSP **>(&p.first)); }},
        {"DSPConnection_GetOutput not added", ZAVI_ERR_NOT_READY, false,
         [&](Places &p) { return ZAVI_DSPConnection_GetOutput(loose, reinterpret_cast<ZAVI_DSP **>(&p.first)); }},
        {"System_GetMasterChannelGroup before init", ZAVI_ERR_NO_INIT_OR_DRIVER, false,
         [&](Places &p) {
             return ZAVI_System_GetMasterChannelGroup(idle, reinterpret_cast<ZAVI_CHANNELGROUP **>(&p.first));
         }},
        {"System_CreateDSPByType of type none", ZAVI_ERR_BAD_PARAMETER, false,
         [&](Places &p) {
             return ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_UNKNOWN, reinterpret_cast<ZAVI_DSP **>(&p.first));
         }},
        {"System_CreateDSP without a description", ZAVI_ERR_BAD_PARAMETER, false,
         [&](Places &p) { return ZAVI_System_CreateDSP(system, nullptr, reinterpret_cast<ZAVI_DSP **>(&p.first)); }},
    };

    for (const Case &c : cases)
    {
        // The garbage seed shows up a call that leaves its output alone, the live one a call that
        // leaves a usable-looking handle behind. Seven cases with two seeds make 14 calls.
        for (const Seed seed : {Seed::Garbage, Seed::Live})
        {
            SCOPED_TRACE(::testing::Message() << c.name << (seed == Seed::Garbage ? ", garbage" : ", live object"));
            // A live seed is an object of the output's kind: a group for the group output, a
            // unit for the others, and a connection for a second output.
            void *liveFirst = std::string(c.name).find("ChannelGroup") != std::string::npos
                                  ? static_cast<void *>(master)
                                  : static_cast<void *>(input);
            // Built anew for each call; slots reused from the call before would already be null,
            // and the checks would prove nothing.
            Places places = seed == Seed::Garbage ? Places{reinterpret_cast<void *>(0x1), reinterpret_cast<void *>(0x1)}
                                                  : Places{liveFirst, live};
            EXPECT_EQ(c.call(places), c.expected);
            EXPECT_EQ(places.first, nullptr);
            if (c.secondOutput)
            {
                EXPECT_EQ(places.second, nullptr);
            }
        }
    }
}

TEST_F(ApiOutPointerTest, ASucceedingCallWritesTheObjectOverGarbage)
{
    ZAVI_CHANNELGROUP *parent = reinterpret_cast<ZAVI_CHANNELGROUP *>(0x1);
    // Success may also mean null: the master group has no parent, so the call returns ZAVI_OK and
    // replaces 0x1 with null.
    ASSERT_EQ(ZAVI_ChannelGroup_GetParentGroup(master, &parent), ZAVI_OK);
    EXPECT_EQ(parent, nullptr);

    ZAVI_DSP *from = reinterpret_cast<ZAVI_DSP *>(0x1);
    ZAVI_DSPCONNECTION *connection = reinterpret_cast<ZAVI_DSPCONNECTION *>(0x1);
    ASSERT_EQ(ZAVI_DSP_GetInput(unit, 0, &from, &connection), ZAVI_OK);
    EXPECT_EQ(from, input);
    EXPECT_EQ(connection, live);
}

TEST_F(ApiOutPointerTest, ANullHandleLeavesTheOutputsUntouched)
{
    ZAVI_DSP *dsp = reinterpret_cast<ZAVI_DSP *>(0x1);
    ZAVI_DSPCONNECTION *connection = reinterpret_cast<ZAVI_DSPCONNECTION *>(0x1);
    // Unlike the failures in the table above, a null handle is refused before the outputs are
    // touched, so both variables must still hold 0x1. The second call also passes the unknown
    // type, which on a live system sets the output to null.
    EXPECT_EQ(ZAVI_DSP_GetInput(nullptr, 0, &dsp, &connection), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_CreateDSPByType(nullptr, ZAVI_DSP_TYPE_UNKNOWN, &dsp), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(dsp, reinterpret_cast<ZAVI_DSP *>(0x1));
    EXPECT_EQ(connection, reinterpret_cast<ZAVI_DSPCONNECTION *>(0x1));
}
