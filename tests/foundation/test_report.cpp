// The error report to the process-wide callback and the argument formatters.
#include "zavi_debug_report.h"
#include "zavi_globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using namespace ZAVI;

// Gives the expected address text through the same "%p" conversion, because its form, and what it
// prints for null, depends on the platform's C library.
std::string pointerText(const void *pointer)
{
    char text[64];
    snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

// Runs one formatter on a buffer of 256 bytes but tells it that only room bytes exist, so room
// must not exceed 256. The raw return value goes to count when the caller asks for it.
template <class Formatter, class T>
std::string format(Formatter formatter, T value, int room = 256, int *count = nullptr)
{
    char buffer[256];
    // No zero byte is left in the buffer, so a missing terminator cannot be hidden by a zero that
    // happened to be there.
    memset(buffer, 'x', sizeof(buffer));
    const int written = formatter(buffer, room, value);
    if (count)
    {
        *count = written;
    }
    // With room 0 the formatter has no place for a terminator, and a string built from the filled
    // buffer would read past its end.
    return room > 0 ? std::string(buffer) : std::string();
}

TEST(FormatParam, NumbersAndTexts)
{
    EXPECT_EQ(format(formatParamInt, 7), "7");
    EXPECT_EQ(format(formatParamInt, -3), "-3");
    EXPECT_EQ(format(formatParamInt, 2147483647), "2147483647");
    // The largest value of the type: read as signed, it would come out as -1.
    EXPECT_EQ(format(formatParamUInt, 4294967295u), "4294967295");
    EXPECT_EQ(format(formatParamULongLong, uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(format(formatParamFloat, 0.5f), "0.5");
    EXPECT_EQ(format(formatParamFloat, 1.0f), "1");
    EXPECT_EQ(format(formatParamFloat, 0.0f), "0");
    EXPECT_EQ(format(formatParamFloat, -0.0f), "-0");
    EXPECT_EQ(format(formatParamFloat, 1e20f), "1e+20");
    EXPECT_EQ(format(formatParamBool, true), "true");
    EXPECT_EQ(format(formatParamBool, false), "false");
    EXPECT_EQ(format(formatParamString, static_cast<const char *>(nullptr)), "0");
    EXPECT_EQ(format(formatParamString, "name"), "name");
}

TEST(FormatParam, CutWritesReturnTheirRoom)
{
    // A result below the room is the length of the text, and a result equal to the room means it
    // was cut. With room 4, "abcdef" leaves "abc" and returns 4, while "abc" fits with its
    // terminator and returns 3.
    int count = -1;
    EXPECT_EQ(format(formatParamString, "abcdef", 4, &count), "abc");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(format(formatParamString, "abc", 4, &count), "abc");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(format(formatParamBool, false, 3, &count), "fa");
    EXPECT_EQ(count, 3);
    // Room 1 holds the terminator alone, so even a single digit counts as cut.
    EXPECT_EQ(format(formatParamInt, 5, 1, &count), "");
    EXPECT_EQ(count, 1);
    format(formatParamInt, 5, 0, &count);
    EXPECT_EQ(count, 0);
    format(formatParamString, static_cast<const char *>(nullptr), 0, &count);
    EXPECT_EQ(count, 0);
}

TEST(FormatParam, PointersWithTheirValues)
{
    int i = -5;
    unsigned int u = 5;
    float f = 2.5f;
    bool b = true;
    // Both 64-bit values lie outside the 32-bit range, so a formatter that dropped the upper half
    // would print another number.
    int64_t ll = -9000000000;
    uint64_t ull = 9000000000;
    ZAVI_VECTOR v = {1.0f, -2.5f, 0.0f};
    ZAVI_GUID g = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(format(formatParamPtr, static_cast<const void *>(&i)), pointerText(&i));
    EXPECT_EQ(format(formatParamIntPtr, &i), pointerText(&i) + ":-5");
    EXPECT_EQ(format(formatParamUIntPtr, &u), pointerText(&u) + ":5");
    EXPECT_EQ(format(formatParamFloatPtr, &f), pointerText(&f) + ":2.5");
    EXPECT_EQ(format(formatParamBoolPtr, &b), pointerText(&b) + ":true");
    EXPECT_EQ(format(formatParamLongLongPtr, &ll), pointerText(&ll) + ":-9000000000");
    EXPECT_EQ(format(formatParamULongLongPtr, &ull), pointerText(&ull) + ":9000000000");
    EXPECT_EQ(format(formatParamVectorPtr, &v), pointerText(&v) + ":{1,-2.5,0}");
    // The last two groups both come from the byte array: its first two bytes give 0123 and the
    // other six give 456789abcdef.
    EXPECT_EQ(format(formatParamGuidPtr, &g), pointerText(&g) + ":{12345678-9abc-def0-0123-456789abcdef}");
    // A null pointer prints as the bare address, with no colon and no value, since there is
    // nothing to read behind it.
    EXPECT_EQ(format(formatParamIntPtr, static_cast<const int32_t *>(nullptr)), pointerText(nullptr));
    EXPECT_EQ(format(formatParamGuidPtr, static_cast<const ZAVI_GUID *>(nullptr)), pointerText(nullptr));
}

TEST(ParamText, JoinsArgumentsInOrder)
{
    float volume = 0.25f;
    ZAVI_VECTOR position = {1, 2, 3};
    EXPECT_STREQ(ParamText().get(), "");
    // Each argument takes the format of its own type: 1.0f loses its fraction and
    // ZAVI_DEBUG_MODE_FILE appears as the number 1.
    EXPECT_STREQ(ParamText(3, 10u, true, 1.0f, "x", ZAVI_DEBUG_MODE_FILE, uint64_t(12)).get(),
                 "3, 10, true, 1, x, 1, 12");
    EXPECT_EQ(std::string(ParamText(&volume, &position).get()),
              pointerText(&volume) + ":0.25, " + pointerText(&position) + ":{1,2,3}");
}

TEST(ParamText, ALongArgumentFillsTheTextAndLaterOnesAddNothing)
{
    const std::string name(300, 'n');
    // The first argument alone is longer than the text, which keeps 255 characters. Neither the
    // later values nor their separators may replace or follow them.
    ParamText text(name.c_str(), 5, "more");
    EXPECT_EQ(std::string(text.get()), std::string(255, 'n'));
}

// The process-wide callback, restored after each test.
class ErrorReport : public ::testing::Test
{
protected:
    // The callback fields are process-wide and the two records are static, so both would carry
    // over from one test to the next without this.
    void SetUp() override
    {
        mSaved = {gGlobal->mCallback, gGlobal->mCallbackMask, gGlobal->mUserData};
        sCalls = 0;
        sLast = {};
    }
    // GoogleTest also runs this after a failed ASSERT in the test body, so the saved callback
    // comes back on that path too.
    void TearDown() override
    {
        gGlobal->mCallback = mSaved.callback;
        gGlobal->mCallbackMask = mSaved.mask;
        gGlobal->mUserData = mSaved.userData;
    }
    // The address of sCalls serves as user data, which lets record check that the pointer arrives
    // unchanged.
    void install(ZAVI_SYSTEM_CALLBACK callback, uint32_t mask)
    {
        gGlobal->mCallback = callback;
        gGlobal->mCallbackMask = mask;
        gGlobal->mUserData = &sCalls;
    }

    static ZAVI_RESULT ZAVI_CALL record(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data1, void *data2,
                                        void *userData)
    {
        EXPECT_EQ(system, nullptr);
        EXPECT_EQ(type, uint32_t(ZAVI_CALLBACK_ERROR));
        EXPECT_EQ(data2, nullptr);
        EXPECT_EQ(userData, &sCalls);
        const ZAVI_ERROR_REPORT *report = static_cast<const ZAVI_ERROR_REPORT *>(data1);
        // Copies the pointers, not the texts behind them, so the later string comparisons need
        // texts that outlive the call, such as the literals the tests pass.
        sLast = {report->result, report->instancetype, report->instance, report->functionname, report->functionparams};
        sCalls++;
        return ZAVI_ERR_INTERNAL_ERROR; // ignored
    }
    // Reports an error while handling one. If the nested report were delivered, it would call this
    // function again without end.
    static ZAVI_RESULT ZAVI_CALL reenter(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data1, void *data2,
                                         void *userData)
    {
        sCalls++;
        ZAVI_Debug_ReportError(ZAVI_ERR_BAD_HANDLE, ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND, nullptr, "Sound::release",
                               "");
        return ZAVI_OK;
    }

    struct Saved
    {
        ZAVI_SYSTEM_CALLBACK callback;
        uint32_t mask;
        void *userData;
    } mSaved{};
    static inline std::atomic<int> sCalls{0};
    static inline ZAVI_ERROR_REPORT sLast{};
};

TEST_F(ErrorReport, ReachesTheCallbackOnlyWhenItsMaskAsks)
{
    int handle = 0;
    // A callback is installed here, but its mask lacks the error bit, so the report must stop
    // before the call.
    install(record, ZAVI_CALLBACK_MEMORY_FAILED);
    EXPECT_FALSE(errorReportWanted());
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_PARAMETER, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP, &handle, "DSP::setActive", "1");
    EXPECT_EQ(sCalls, 0);

    install(record, ZAVI_CALLBACK_ERROR);
    EXPECT_TRUE(errorReportWanted());
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_PARAMETER, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP, &handle, "DSP::setActive", "1");
    ASSERT_EQ(sCalls, 1);
    EXPECT_EQ(sLast.result, ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(sLast.instancetype, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP);
    EXPECT_EQ(sLast.instance, &handle);
    EXPECT_STREQ(sLast.functionname, "DSP::setActive");
    EXPECT_STREQ(sLast.functionparams, "1");

    // The opposite case: the mask asks for errors but there is no function, and the report has to
    // return without calling through null.
    install(nullptr, ZAVI_CALLBACK_ERROR);
    EXPECT_FALSE(errorReportWanted());
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_PARAMETER, ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP, &handle, "DSP::setActive", "1");
}

TEST_F(ErrorReport, AReportFromInsideTheCallbackIsDropped)
{
    install(reenter, ZAVI_CALLBACK_ERROR);
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_HANDLE, ZAVI_ERRORCALLBACK_INSTANCETYPE_SYSTEM, nullptr, "System::update", "");
    EXPECT_EQ(sCalls, 1);
    // The guard is back to 0: the next report is made.
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_HANDLE, ZAVI_ERRORCALLBACK_INSTANCETYPE_SYSTEM, nullptr, "System::update", "");
    EXPECT_EQ(sCalls, 2);
}

// One thread stays inside the callback until a report of another thread has arrived.
std::atomic<int> gInside{0};
std::atomic<int> gOtherArrived{0};
// Set once the second report has returned, whether or not it reached the callback.
std::atomic<int> gOtherDone{0};

// Tells the two threads apart by the result they report: ZAVI_ERR_BAD_HANDLE stays inside, and the
// other result only marks its arrival.
ZAVI_RESULT ZAVI_CALL holdFirst(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE, void *data1, void *, void *)
{
    const ZAVI_ERROR_REPORT *report = static_cast<const ZAVI_ERROR_REPORT *>(data1);
    if (report->result == ZAVI_ERR_BAD_HANDLE)
    {
        gInside = 1;
        // Waiting for gOtherDone instead of gOtherArrived means that a dropped second report fails
        // the final check and does not leave this thread spinning.
        while (gOtherDone.load() == 0)
        {
            std::this_thread::yield();
        }
    }
    else
    {
        gOtherArrived = 1;
    }
    return ZAVI_OK;
}

TEST_F(ErrorReport, ReportsOfOtherThreadsGoOnWhileOneIsInTheCallback)
{
    gInside = 0;
    gOtherArrived = 0;
    gOtherDone = 0;
    install(holdFirst, ZAVI_CALLBACK_ERROR);
    std::thread holder([] {
        ZAVI_Debug_ReportError(ZAVI_ERR_BAD_HANDLE, ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND, nullptr, "Sound::a", "");
    });
    // The second report counts only if the holder is already inside the callback; sent earlier, it
    // would not overlap with it.
    while (gInside.load() == 0)
    {
        std::this_thread::yield();
    }
    ZAVI_Debug_ReportError(ZAVI_ERR_BAD_PARAMETER, ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND, nullptr, "Sound::b", "");
    // Must come before the join, because the holder leaves the callback only after this store.
    gOtherDone = 1;
    holder.join();
    EXPECT_EQ(gOtherArrived.load(), 1);
}
} // namespace
