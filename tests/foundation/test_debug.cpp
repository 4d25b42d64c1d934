// The debug log: flag widening, the three destinations, the line layout, trace and assertion
// lines, and replacing the log file while other threads log.
#include "zavi.h"
#include "zavi_debug.h"
#include "zavi_globals.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One call of capture. The strings are copied, so the tests can compare them after the callback
// has returned.
struct Captured
{
    uint32_t flags;
    std::string file;
    int line;
    std::string function;
    std::string message;
};

// Guards the writes in capture. The tests read the list without it, because those that use capture
// log only from their own thread.
std::mutex gCaptureMutex;
std::vector<Captured> gCaptured;

// Null strings are stored as empty ones, so a missing text shows up as a failed comparison.
ZAVI_RESULT ZAVI_CALL capture(ZAVI_DEBUG_FLAGS flags, const char *file, int line, const char *function,
                              const char *message)
{
    std::lock_guard<std::mutex> lock(gCaptureMutex);
    gCaptured.push_back({flags, file ? file : "", line, function ? function : "", message ? message : ""});
    return ZAVI_ERR_INTERNAL_ERROR; // ignored
}

// Takes no lock and keeps nothing, so the threads that log through it neither wait for each other
// nor pile up records.
ZAVI_RESULT ZAVI_CALL discard(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *) { return ZAVI_OK; }

std::filesystem::path workFile(const std::string &name) { return zavi_test::workDir() / ("debug_" + name); }

// A file that cannot be opened reads as an empty string, so a test expecting text fails on its
// comparison.
std::string readFile(const std::filesystem::path &path)
{
    // Text mode, as the log file was written.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DebugLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCaptured.clear();
        // With no previous time, the first stamped line of a test shows a difference of +0,
        // whatever earlier tests have logged.
        ZAVI::gGlobal->mDebugPreviousTime = 0;
    }
    void TearDown() override
    {
        // Back to the configuration of load; this also closes any log file a test opened.
        EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
        // The indent is global and not part of what ZAVI_Debug_Initialize sets here, so a test
        // that raises it would shift the messages of the next ones.
        ZAVI::gGlobal->mDebugIndent = 0;
    }
    // Logs through a file and returns what reached it.
    std::string logToFile(ZAVI_DEBUG_FLAGS flags, const std::function<void()> &log)
    {
        // The running test's name makes the path, so tests do not share a file.
        const std::filesystem::path path = workFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_EQ(ZAVI_Debug_Initialize(flags, ZAVI_DEBUG_MODE_FILE, nullptr, path.string().c_str()), ZAVI_OK);
        log();
        // Leaving file mode closes the stream, which writes out its buffer. Reading before this
        // could miss lines.
        EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
        return readFile(path);
    }
};

// 0x7 is error (1), warning (2) and log (4) together. TearDown restores the same configuration, so
// the test holds whichever tests ran before it.
TEST_F(DebugLog, LoadSetsLevelsUpToLogOnTheDebuggerOutput)
{
    EXPECT_EQ(ZAVI::gGlobal->mDebugFlags.load(), 0x7u);
    EXPECT_EQ(ZAVI::gGlobal->mDebugMode.load(), uint32_t(ZAVI_DEBUG_MODE_OUTPUT));
}

TEST_F(DebugLog, LevelsImplyTheLevelsBelow)
{
    // Only the level bits are widened: 0x20804 contains level 4 and gains 2 and 1, giving 0x20807,
    // while its higher bits stay. A value of 0 gains nothing.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x2, 0x3}, {0x4, 0x7},         {0x1, 0x1},
                                                   {0x0, 0x0}, {0x10001, 0x10001}, {0x20804, 0x20807}};
    for (auto [given, stored] : cases)
    {
        EXPECT_EQ(ZAVI_Debug_Initialize(given, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
        EXPECT_EQ(ZAVI::gGlobal->mDebugFlags.load(), stored) << given;
    }
}

TEST_F(DebugLog, MissingFileNameOrCallbackChangesNothing)
{
    // Starts from the error level alone, so a rejected call that still stored its flags would show
    // as 0x7.
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_FILE, nullptr, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_CALLBACK, nullptr, nullptr),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI::gGlobal->mDebugFlags.load(), uint32_t(ZAVI_DEBUG_ERROR));
    EXPECT_EQ(ZAVI::gGlobal->mDebugMode.load(), uint32_t(ZAVI_DEBUG_MODE_OUTPUT));
}

TEST_F(DebugLog, FilteredLineEvaluatesNoArgument)
{
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_WARNING, ZAVI_DEBUG_MODE_CALLBACK, capture, nullptr), ZAVI_OK);
    int evaluated = 0;
    // Counts how often the log call evaluates its argument. An ordinary function would evaluate it
    // before any filter could run; ZAVI_LOG has to test the flags first.
    const auto argument = [&] { return ++evaluated; };
    ZAVI_LOG(ZAVI_DEBUG_VIRTUALVOICE, "ChannelI", "update", "filtered %d\n", argument());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(gCaptured.empty());
    ZAVI_LOG(ZAVI_DEBUG_WARNING, "ChannelI", "update", "passed %d\n", argument());
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(gCaptured.size(), 1u);
    EXPECT_EQ(gCaptured[0].message, "passed 1\n");
}

TEST_F(DebugLog, UnwritableFileFallsBackToTheDebuggerOutput)
{
    // The parent directories do not exist, so the file cannot be created. Unlike a missing
    // argument, this failure still applies the new flags, widened to 0x3, and only the destination
    // falls back.
    const std::string path = (workFile("missing-dir") / "sub" / "x.log").string();
    EXPECT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_WARNING, ZAVI_DEBUG_MODE_FILE, capture, path.c_str()),
              ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ZAVI::gGlobal->mDebugMode.load(), uint32_t(ZAVI_DEBUG_MODE_OUTPUT));
    EXPECT_EQ(ZAVI::gGlobal->mDebugFlags.load(), 0x3u);
    EXPECT_EQ(ZAVI::gGlobal->mDebugFile.load(), nullptr);
}

TEST_F(DebugLog, CallbackReceivesFunctionTextAndIndentedMessage)
{
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_WARNING, ZAVI_DEBUG_MODE_CALLBACK, capture, nullptr), ZAVI_OK);
    // An indent of 4 puts four spaces in front of each message, as in the expected text below.
    ZAVI::gGlobal->mDebugIndent = 4;
    ZAVI_Debug_Log(ZAVI_DEBUG_WARNING | ZAVI_DEBUG_FILE, "zavi_file", 42, "File", "open", "size %d\n", 7);
    // The warning level does not include log, so this line is dropped and two of the three arrive.
    ZAVI_Debug_Log(ZAVI_DEBUG_LOG, "zavi_file", 43, nullptr, "open", "filtered out\n");
    ZAVI_Debug_Log(ZAVI_DEBUG_ERROR, "zavi_file", 44, nullptr, "close", "plain\n");
    ASSERT_EQ(gCaptured.size(), 2u);
    EXPECT_EQ(gCaptured[0].flags, uint32_t(ZAVI_DEBUG_WARNING | ZAVI_DEBUG_FILE));
    EXPECT_EQ(gCaptured[0].file, "zavi_file");
    EXPECT_EQ(gCaptured[0].line, 42);
    // The class and function names are joined by "::"; with a null class, the function name stands
    // alone.
    EXPECT_EQ(gCaptured[0].function, "File::open");
    EXPECT_EQ(gCaptured[0].message, "    size 7\n");
    EXPECT_EQ(gCaptured[1].function, "close");
}

TEST_F(DebugLog, TraceNamesTheResultWithItsText)
{
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_TRACE, ZAVI_DEBUG_MODE_CALLBACK, capture, nullptr), ZAVI_OK);
    ZAVI::trace(ZAVI_ERR_FILE_EOF, "zavi_file", 12);
    ASSERT_EQ(gCaptured.size(), 1u);
    EXPECT_EQ(gCaptured[0].flags, uint32_t(ZAVI_DEBUG_TRACE));
    EXPECT_EQ(gCaptured[0].function, "trace");
    EXPECT_EQ(gCaptured[0].message, std::string("ZAVI_RESULT = 16 -- ") + ZAVI_ErrorString(ZAVI_ERR_FILE_EOF) + "\n");
}

TEST_F(DebugLog, LineShowsSourceThreadTimeTagFunctionAndMessageInThisOrder)
{
    const std::string text =
        logToFile(ZAVI_DEBUG_WARNING | ZAVI_DEBUG_SHOW_SOURCE | ZAVI_DEBUG_SHOW_THREAD | ZAVI_DEBUG_SHOW_TIME,
                  [] { ZAVI_Debug_Log(ZAVI_DEBUG_WARNING, "zavi_file", 42, "File", "open", "hello\n"); });
    // The source is padded to 60 characters and the function to 40. The brackets in the source
    // would form a group in a regular expression, so each gets a backslash before the text joins
    // the pattern.
    char source[128];
    snprintf(source, sizeof(source), "%-60s : ", "zavi_file(42)");
    char function[128];
    snprintf(function, sizeof(function), "%-40s : ", "File::open");
    // The first stamped line shows a difference of +0.
    const std::regex layout(std::string("^") + std::regex_replace(source, std::regex(R"([()])"), R"(\$&)") +
                            R"(TID +-?\d+ : +\d+ ms +\+0 : \[WRN\] )" + function + "hello\n$");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(DebugLog, LevelTagFollowsTheStrongestLevel)
{
    // Error wins over warning in either combination, and a line with only the memory flag falls
    // back to the log tag.
    const std::string text = logToFile(ZAVI_DEBUG_LOG | ZAVI_DEBUG_MEMORY, [] {
        ZAVI_Debug_Log(ZAVI_DEBUG_ERROR | ZAVI_DEBUG_MEMORY, "f", 1, nullptr, "a", "1\n");
        ZAVI_Debug_Log(ZAVI_DEBUG_WARNING | ZAVI_DEBUG_ERROR, "f", 1, nullptr, "b", "2\n");
        ZAVI_Debug_Log(ZAVI_DEBUG_WARNING, "f", 1, nullptr, "c", "3\n");
        ZAVI_Debug_Log(ZAVI_DEBUG_MEMORY, "f", 1, nullptr, "d", "4\n");
    });
    // Starts as an empty string because strcat appends to it. Each line has 51 characters (6 for
    // the tag, 40 for the function, 5 for the rest), so the four fit easily.
    char expected[512] = "";
    const char *tags[] = {"[ERR] ", "[ERR] ", "[WRN] ", "[LOG] "};
    const char *functions[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; i++)
    {
        char line[128];
        snprintf(line, sizeof(line), "%s%-40s : %d\n", tags[i], functions[i], i + 1);
        strcat(expected, line);
    }
    EXPECT_EQ(text, expected);
}

TEST_F(DebugLog, TraceLineAlwaysShowsItsSourceAndNoFunction)
{
    // No flag for showing the source is set, yet the line starts with it. It takes the place of
    // the function field.
    const std::string text = logToFile(ZAVI_DEBUG_TRACE, [] { ZAVI::trace(ZAVI_ERR_FILE_EOF, "zavi_file", 12); });
    char expected[512];
    snprintf(expected, sizeof(expected), "%-60s : [LOG] ZAVI_RESULT = 16 -- %s\n", "zavi_file(12)",
             ZAVI_ErrorString(ZAVI_ERR_FILE_EOF));
    EXPECT_EQ(text, expected);
}

TEST_F(DebugLog, LongMessageIsCutToOneLine)
{
    // The whole line is cut to 511 characters, not just the message. The tag, the padded function
    // and the separator take 49 of them, leaving 462 for the 700 characters given.
    const std::string longText(700, 'm');
    const std::string text = logToFile(
        ZAVI_DEBUG_LOG, [&] { ZAVI_Debug_Log(ZAVI_DEBUG_LOG, "f", 1, nullptr, "g", "%s\n", longText.c_str()); });
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.rfind("[LOG] ", 0), 0u);
}

TEST_F(DebugLog, ReinitialisingClosesTheReplacedLogFile)
{
    const std::filesystem::path first = workFile("first.log");
    const std::filesystem::path second = workFile("second.log");
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_FILE, nullptr, first.string().c_str()), ZAVI_OK);
    FILE *firstStream = ZAVI::gGlobal->mDebugFile.load();
    ZAVI_Debug_Log(ZAVI_DEBUG_LOG, "f", 1, nullptr, "g", "one\n");
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_FILE, nullptr, second.string().c_str()), ZAVI_OK);
    // The two pointers are sure to differ only if the second file is opened before the first is
    // closed; otherwise fopen could return the same address again.
    EXPECT_NE(ZAVI::gGlobal->mDebugFile.load(), firstStream);
    ZAVI_Debug_Log(ZAVI_DEBUG_LOG, "f", 1, nullptr, "g", "two\n");
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI::gGlobal->mDebugFile.load(), nullptr);
    EXPECT_NE(readFile(first).find("one\n"), std::string::npos);
    EXPECT_EQ(readFile(first).find("two\n"), std::string::npos);
    EXPECT_NE(readFile(second).find("two\n"), std::string::npos);

    // Both streams are closed: nothing keeps the files open.
    const std::filesystem::path fds("/proc/self/fd");
    // On Linux this directory has one symbolic link for each open descriptor of the process,
    // pointing at the open file. Where it does not exist, this check is skipped.
    if (std::filesystem::exists(fds))
    {
        for (const auto &entry : std::filesystem::directory_iterator(fds))
        {
            // A descriptor can be gone by the time its link is read. The error code keeps that
            // from throwing, and the empty path then returned matches neither file.
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            EXPECT_NE(target, std::filesystem::absolute(first));
            EXPECT_NE(target, std::filesystem::absolute(second));
        }
    }
}

// Four threads log without pause while this one changes the destination. The written lines are not
// compared; the test is that no thread uses a stream already closed and that each change succeeds.
TEST_F(DebugLog, ConfigurationChangesWhileOtherThreadsLog)
{
    const std::string first = workFile("race1.log").string();
    const std::string second = workFile("race2.log").string();
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int i = 0; i < 4; i++)
    {
        loggers.emplace_back([&] {
            while (!stop.load())
            {
                ZAVI_Debug_Log(ZAVI_DEBUG_LOG, "f", 1, "Race", "log", "line\n");
            }
        });
    }
    // Alternating between two files replaces the open stream again and again, and every fifth
    // round also moves from a file to the callback.
    for (int round = 0; round < 200; round++)
    {
        ASSERT_EQ(
            ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_FILE, nullptr, (round % 2 ? first : second).c_str()),
            ZAVI_OK);
        if (round % 5 == 0)
        {
            ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_CALLBACK, discard, nullptr), ZAVI_OK);
        }
    }
    // The last change closes the file while the threads are still logging; only then are they
    // stopped and joined.
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_CALLBACK, discard, nullptr), ZAVI_OK);
    stop = true;
    for (std::thread &logger : loggers)
    {
        logger.join();
    }
}

TEST_F(DebugLog, FailedAssertionLogsTheConditionAndGoesOn)
{
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_CALLBACK, capture, nullptr), ZAVI_OK);
    const int value = 2;
    // The macro yields the value of its condition, so a caller can branch on it. The true one logs
    // nothing, which is why a single message is expected.
    EXPECT_TRUE(ZAVI_ASSERT(value == 2));
    EXPECT_FALSE(ZAVI_ASSERT(value == 1));
    ASSERT_EQ(gCaptured.size(), 1u);
    EXPECT_EQ(gCaptured[0].flags, uint32_t(ZAVI_DEBUG_ERROR));
    // The message quotes the condition as written in the source. TestBody, checked next, is the
    // method in which gtest places the body of a test.
    EXPECT_EQ(gCaptured[0].message, "assertion: 'value == 1' failed\n");
    EXPECT_EQ(gCaptured[0].function, "TestBody");
    EXPECT_EQ(gCaptured[0].file, __FILE__);
}

TEST_F(DebugLog, AssertBreaksOnlyWhileNotDisabled)
{
    EXPECT_TRUE(ZAVI::breakEnabled());
    // Disabling nests: after two disables, one enable is not enough, and breaking is on again only
    // after the second.
    ZAVI::disableAssert();
    ZAVI::disableAssert();
    ZAVI::enableAssert();
    EXPECT_FALSE(ZAVI::breakEnabled());
    ZAVI::enableAssert();
    EXPECT_TRUE(ZAVI::breakEnabled());
}
} // namespace
