// Every public method and C function of the classes built so far, called with null, stale and
// foreign handles, and the error reports that the failures raise.
#include "api_fixture.h"

#include <cstring>

namespace
{
// Calls a C function with a null handle and every other argument zero.
template <class... A> ZAVI_RESULT callNull(ZAVI_RESULT(ZAVI_CALL *function)(A...)) { return function(A{}...); }

// Calls a method on the given object with every argument zero. A null object is what a host
// holds after a failed create; the method must answer it without touching it.
template <class C, class... A>
__attribute__((no_sanitize("null", "vptr"))) ZAVI_RESULT callOn(C *object, ZAVI_RESULT (C::*method)(A...))
{
    // A{} value-initialises each argument: numbers become 0, pointers null, bools false. The
    // sanitizer's null and vptr checks are off for this function because the object may be null or
    // no real object.
    return (object->*method)(A{}...);
}

// One public method seen three ways: the plain C function, its versioned twin and the C++ method.
// The first two take no arguments because callNull has already fixed them all to zero; the third
// takes the object so that a test can choose the handle.
struct Row
{
    const char *name;
    ZAVI_ERRORCALLBACK_INSTANCETYPE type;
    ZAVI_RESULT (*c)();
    ZAVI_RESULT (*versioned)();
    ZAVI_RESULT (*method)(void *object);
    // Result of both C functions for a null handle: ZAVI_ERR_BAD_PARAMETER when the C function
    // refuses it itself, ZAVI_ERR_BAD_HANDLE when it hands it on to the method.
    ZAVI_RESULT nullFromC;
};
} // namespace

// The versioned names, which the header leaves out, declared as a host would.
#define ZAVI_TEST_DECLARE(Class, CName)  extern "C" decltype(ZAVI_##Class##_##CName) ZAVI5_##Class##_##CName;
// The extra step lets ZAVI_API_CLASS expand first, because an argument beside ## is pasted as
// written. With the class System and the name Update it declares ZAVI5_System_Update; pasted
// directly it would be ZAVI5_ZAVI_API_CLASS_Update.
#define ZAVI_TEST_DECLARE_(Class, CName) ZAVI_TEST_DECLARE(Class, CName)
#define ZAVI_METHOD(method, CName, ...)  ZAVI_TEST_DECLARE_(ZAVI_API_CLASS, CName)
// A declaration looks the same for each row kind, so the special kinds fall back on ZAVI_METHOD.
// The table is read again further down, which is why all three macros are undefined after this
// pass.
#define ZAVI_METHOD_ANY_HANDLE           ZAVI_METHOD
#define ZAVI_METHOD_OWN_C                ZAVI_METHOD
#include "api_rows.inc"
#undef ZAVI_METHOD
#undef ZAVI_METHOD_ANY_HANDLE
#undef ZAVI_METHOD_OWN_C

namespace
{
// ZAVI_TEST_ROW builds these names by pasting kType and the class, so DSP becomes kTypeDSP. A
// class added to api_rows.inc needs a constant with exactly that spelling, or its rows do not
// compile.
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeSystem = ZAVI_ERRORCALLBACK_INSTANCETYPE_SYSTEM;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeDSP = ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeDSPConnection = ZAVI_ERRORCALLBACK_INSTANCETYPE_DSPCONNECTION;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeSound = ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeSoundGroup = ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUNDGROUP;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeChannel = ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNEL;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeGeometry = ZAVI_ERRORCALLBACK_INSTANCETYPE_GEOMETRY;
constexpr ZAVI_ERRORCALLBACK_INSTANCETYPE kTypeReverb3D = ZAVI_ERRORCALLBACK_INSTANCETYPE_REVERB3D;

// For System, update and Update this gives the name "System::update", the type kTypeSystem, calls
// to ZAVI_System_Update and ZAVI5_System_Update, and the method ZAVI::System::update. The lambdas
// capture nothing, so they convert to the plain function pointers that Row holds.
#define ZAVI_TEST_ROW(Class, method, CName, nullFromC)                                                                 \
    Row{#Class "::" #method,                                                                                           \
        kType##Class,                                                                                                  \
        [] { return callNull(&ZAVI_##Class##_##CName); },                                                              \
        [] { return callNull(&ZAVI5_##Class##_##CName); },                                                             \
        [](void *object) { return callOn(static_cast<ZAVI::Class *>(object), &ZAVI::Class::method); },                 \
        nullFromC},
// Expands ZAVI_API_CLASS before # and ## see it; otherwise each name would begin with the text
// ZAVI_API_CLASS.
#define ZAVI_TEST_ROW_(...)             ZAVI_TEST_ROW(__VA_ARGS__)
#define ZAVI_METHOD(method, CName, ...) ZAVI_TEST_ROW_(ZAVI_API_CLASS, method, CName, ZAVI_ERR_BAD_PARAMETER)
#define ZAVI_METHOD_OWN_C               ZAVI_METHOD
// The one C function that hands a null handle to its method.
#define ZAVI_METHOD_ANY_HANDLE(method, CName, ...) ZAVI_TEST_ROW_(ZAVI_API_CLASS, method, CName, ZAVI_ERR_BAD_HANDLE)

const Row kRows[] = {
#include "api_rows.inc"
};
} // namespace

TEST_F(ApiTest, TheTablesHoldEveryMethodOfTheBuiltClasses)
{
    // The addends come to 248 rows. Adding or removing a table row fails this check until the sum
    // is changed too, so a method cannot drop out of the tests unnoticed.
    EXPECT_EQ(std::size(kRows), 93u + 42u + 9u + 43u + 17u + 15u + 20u + 9u);
}

TEST_F(ApiTest, NullHandlesAre31FromCWithoutReportAnd30FromCPlusPlusWithOne)
{
    for (const Row &row : kRows)
    {
        SCOPED_TRACE(row.name);
        sReports.clear();
        const ZAVI_RESULT fromC = row.c();
        EXPECT_EQ(fromC, row.nullFromC);
        // This is the second C call since the list was cleared, so a row that hands null on has
        // raised 1 + 1 = 2 reports by now.
        EXPECT_EQ(row.versioned(), fromC);
        // Only the C interface's own 31 goes unreported; a null passed on is the method's 30.
        EXPECT_EQ(sReports.size(), fromC == ZAVI_ERR_BAD_PARAMETER ? 0u : 2u);

        sReports.clear();
        EXPECT_EQ(row.method(nullptr), ZAVI_ERR_BAD_HANDLE);
        // A sound's parent is asked for to find out whether there is one, and geometry failures
        // are only returned: both are quiet.
        if (std::strcmp(row.name, "Sound::getSubSoundParent") == 0 || row.type == kTypeGeometry)
        {
            EXPECT_TRUE(sReports.empty());
            // The list is empty for these rows, so the checks below would have no first report to
            // look at.
            continue;
        }
        ASSERT_EQ(sReports.size(), 1u);
        EXPECT_EQ(sReports[0].result, ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(sReports[0].type, row.type);
        EXPECT_EQ(sReports[0].instance, nullptr);
        EXPECT_EQ(sReports[0].function, row.name);
    }
}

TEST_F(ApiTest, StaleAndForeignHandlesAre30AndReportTheHandleAsPassed)
{
    // A handle that was good once: this system is created and released again, while the fixture's
    // own system stays alive.
    ZAVI_SYSTEM *stale = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&stale, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Release(stale), ZAVI_OK);
    int local = 0;
    auto *foreign = reinterpret_cast<ZAVI_SYSTEM *>(&local);
    unsigned int version = 0;

    for (ZAVI_SYSTEM *handle : {stale, foreign})
    {
        sReports.clear();
        EXPECT_EQ(ZAVI_System_GetVersion(handle, &version, nullptr), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(ZAVI5_System_GetVersion(handle, &version, nullptr), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(ZAVI_System_Update(handle), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(ZAVI_System_Release(handle), ZAVI_ERR_BAD_HANDLE);
        ASSERT_EQ(sReports.size(), 4u);
        EXPECT_EQ(sReports[0].instance, handle);
        EXPECT_EQ(sReports[2].function, "System::update");
        EXPECT_EQ(sReports[3].function, "System::release");
    }
    EXPECT_EQ(version, 0u);

    // Unit and connection handles are checked against the live ones, never read: a system's
    // address, a small number and a local's address name nothing.
    for (uintptr_t value : {reinterpret_cast<uintptr_t>(system), uintptr_t(4), reinterpret_cast<uintptr_t>(&local)})
    {
        sReports.clear();
        // A marker value: it is still 7 after both getters fail, so neither wrote its output.
        int count = 7;
        EXPECT_EQ(ZAVI_DSP_GetNumInputs(reinterpret_cast<ZAVI_DSP *>(value), &count), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(ZAVI_DSP_GetNumParameters(reinterpret_cast<ZAVI_DSP *>(value), &count), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(ZAVI_DSPConnection_SetMix(reinterpret_cast<ZAVI_DSPCONNECTION *>(value), 0.5f), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(count, 7);
        ASSERT_EQ(sReports.size(), 3u);
        EXPECT_EQ(sReports[0].type, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP);
        EXPECT_EQ(sReports[0].function, "DSP::getNumInputs");
        EXPECT_EQ(sReports[2].type, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSPCONNECTION);
        EXPECT_EQ(sReports[2].instance, reinterpret_cast<void *>(value));
        EXPECT_EQ(sReports[2].parameters, "0.5");
    }
}

// Each call goes to a handle that is no live object, so it fails with ZAVI_ERR_BAD_HANDLE and
// leaves one report with its arguments as text. The expected list further down is in call order
// and must stay so.
TEST_F(ApiTest, ReportTextFormatsEachArgumentByItsDeclaredType)
{
    int local = 0;
    auto *foreign = reinterpret_cast<ZAVI::System *>(&local);

    // A name buffer is shown by its address and never read: after a failure it holds only
    // what the host left there, here with no terminator.
    char name[4];
    std::memset(name, 'q', sizeof(name));
    // Shown through its pointer as address and value, so the text of this argument ends in ":-3",
    // whereas null pointers show no value.
    int rate = -3;
    EXPECT_EQ(foreign->getDriverInfo(2, name, sizeof(name), nullptr, &rate, nullptr, nullptr), ZAVI_ERR_BAD_HANDLE);
    // Three arguments, the bool left out.
    EXPECT_EQ(foreign->attachChannelGroupToPort(ZAVI_PORT_TYPE_MUSIC, 12345678901ULL, nullptr, true),
              ZAVI_ERR_BAD_HANDLE);
    // Only the first output.
    unsigned int version = 9;
    unsigned int build = 1;
    EXPECT_EQ(foreign->getVersion(&version, &build), ZAVI_ERR_BAD_HANDLE);
    float matrix[4] = {0.5f, 0, 0, 0};
    EXPECT_EQ(foreign->getDefaultMixMatrix(ZAVI_SPEAKERMODE_STEREO, ZAVI_SPEAKERMODE_MONO, matrix, 2),
              ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(foreign->setSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, -1.0f, 0.25f, false), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(foreign->setPluginPath("plugins/x86"), ZAVI_ERR_BAD_HANDLE);
    auto *connection = reinterpret_cast<ZAVI::DSPConnection *>(&local);
    EXPECT_EQ(connection->setMixMatrix(matrix, 2, 1, 2), ZAVI_ERR_BAD_HANDLE);

    const std::string null = pointer(nullptr);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"System::getDriverInfo",
         "2, " + pointer(name) + ", 4, " + null + ", " + pointer(&rate) + ":-3, " + null + ", " + null},
        {"System::attachChannelGroupToPort", "0, 12345678901, " + null},
        {"System::getVersion", pointer(&version) + ":9"},
        {"System::getDefaultMixMatrix", ""},
        {"System::setSpeakerPosition", "0, -1, 0.25, false"},
        {"System::setPluginPath", "plugins/x86"},
        {"DSPConnection::setMixMatrix", pointer(matrix) + ":0.5, 2, 1, 2"},
    };
    ASSERT_EQ(sReports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(sReports[i].function, expected[i].first);
        EXPECT_EQ(sReports[i].parameters, expected[i].second);
        EXPECT_EQ(sReports[i].instance, &local);
    }
}

TEST_F(ApiTest, PreallocatedAddInputFromCIsReportedAsAddInputWithItsType)
{
    // 8 and 16 name no live unit, and they differ so that the report text shows which of the two
    // is printed as the argument.
    auto *unit = reinterpret_cast<ZAVI_DSP *>(uintptr_t(8));
    auto *input = reinterpret_cast<ZAVI_DSP *>(uintptr_t(16));
    ZAVI_DSPCONNECTION *connection = nullptr;
    EXPECT_EQ(ZAVI_DSP_AddInputPreallocated(unit, input, &connection), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI5_DSP_AddInputPreallocated(unit, input, &connection), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(reinterpret_cast<ZAVI::DSP *>(unit)->addInputPreallocated(
                  reinterpret_cast<ZAVI::DSP *>(input), reinterpret_cast<ZAVI::DSPConnection **>(&connection)),
              ZAVI_ERR_BAD_HANDLE);
    const std::string text = pointer(input) + ", " + pointer(&connection);
    ASSERT_EQ(sReports.size(), 3u);
    EXPECT_EQ(sReports[0].function, "DSP::addInput");
    // The C function is reported under addInput with one more argument, 4; the C++ method, checked
    // last, is reported under its own name without that number.
    EXPECT_EQ(sReports[0].parameters, text + ", 4");
    EXPECT_EQ(sReports[1].function, "DSP::addInput");
    EXPECT_EQ(sReports[1].parameters, text + ", 4");
    EXPECT_EQ(sReports[2].function, "DSP::addInputPreallocated");
    EXPECT_EQ(sReports[2].parameters, text);
    EXPECT_EQ(connection, nullptr);
}

TEST_F(ApiTest, WithoutTheErrorBitAFailureIsNotReported)
{
    ASSERT_EQ(ZAVI_System_SetCallback(system, &ApiTest::callback, ZAVI_CALLBACK_ALL & ~ZAVI_CALLBACK_ERROR), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Update(nullptr), ZAVI_ERR_BAD_PARAMETER);
    // This is the call that tests the mask: it hands null on to the method, whose failure is
    // reported when the error bit is set. The Update above is refused by the C function and raises
    // no report in either case.
    EXPECT_EQ(ZAVI_System_Release(nullptr), ZAVI_ERR_BAD_HANDLE);
    EXPECT_TRUE(sReports.empty());
}

TEST_F(ApiTest, SoftwareFormatIsReadWithoutACallAndSkipsNullOutputs)
{
    EXPECT_EQ(ZAVI_System_GetSoftwareFormat(system, nullptr, nullptr, nullptr), ZAVI_OK);
    int rate = 0;
    ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_MAX;
    EXPECT_EQ(ZAVI_System_GetSoftwareFormat(system, &rate, &mode, nullptr), ZAVI_OK);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(mode, ZAVI_SPEAKERMODE_DEFAULT);
    EXPECT_TRUE(sReports.empty());
}

namespace
{
std::vector<std::pair<std::string, int>> gTraces;

ZAVI_RESULT ZAVI_CALL keepTrace(ZAVI_DEBUG_FLAGS flags, const char *file, int line, const char *, const char *)
{
    if (flags & ZAVI_DEBUG_TRACE)
    {
        gTraces.emplace_back(file ? file : "", line);
    }
    return ZAVI_OK;
}

// The line of a method's row in its table.
int rowLine(const char *table, const std::string &method)
{
    FILE *file = std::fopen((std::string(ZAVI_TEST_SOURCE_DIR) + "/core_api/src/api/" + table).c_str(), "r");
    char text[1024];
    // Lines count from 1, as __LINE__ does. The count holds while each line fits in the buffer,
    // 1023 characters with its line end; a longer one would be read, and counted, in pieces.
    for (int line = 1; file && std::fgets(text, sizeof(text), file); ++line)
    {
        // The bracket and comma pin down the whole name: for update it looks for "(update,", which
        // a longer name such as updateAll would not match.
        if (std::string(text).find("(" + method + ",") != std::string::npos)
        {
            std::fclose(file);
            return line;
        }
    }
    if (file)
    {
        std::fclose(file);
    }
    // Missing file or row. No source line is -1, so the comparison in the test fails instead of
    // passing by chance.
    return -1;
}
} // namespace

TEST_F(ApiTest, AFailureIsTracedAtTheSourceLineOfItsMethod)
{
    gTraces.clear();
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_TRACE, ZAVI_DEBUG_MODE_CALLBACK, &keepTrace, nullptr), ZAVI_OK);
    int local = 0;
    EXPECT_EQ(ZAVI_System_Update(reinterpret_cast<ZAVI_SYSTEM *>(&local)), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_DSP_Reset(reinterpret_cast<ZAVI_DSP *>(&local)), ZAVI_ERR_BAD_HANDLE);
    // Takes keepTrace out again before the size check, which could leave the test early with the
    // callback still installed.
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);

    // Counted from the end, since other traces may come first: the last two belong to Update and
    // then Reset.
    ASSERT_GE(gTraces.size(), 2u);
    EXPECT_TRUE(gTraces[gTraces.size() - 2].first.ends_with("zavi_system.inc"));
    EXPECT_EQ(gTraces[gTraces.size() - 2].second, rowLine("zavi_system.inc", "update"));
    EXPECT_TRUE(gTraces.back().first.ends_with("zavi_dsp.inc"));
    EXPECT_EQ(gTraces.back().second, rowLine("zavi_dsp.inc", "reset"));
}
