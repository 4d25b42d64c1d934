// The OS layer's files: opening, reading, writing and seeking, and the names and files that
// it refuses.
#include "zavi_memory.h"
#include "zavi_os.h"

#include "os_log_capture.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Paths as the library takes them: UTF-8 on every system.
fs::path fromUtf8(const std::string &text)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t *>(text.c_str()), text.size()));
}

std::string toUtf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.c_str()), text.size());
}

class OsFile : public ::testing::Test
{
protected:
    void SetUp() override { mDir = zavi_test::testWorkDir("os_file"); }
    void TearDown() override { fs::remove_all(mDir); }

    // Joined as bytes, so that names which are not UTF-8 can be made.
    std::string path(const std::string &name) const { return toUtf8(mDir) + "/" + name; }

    // A file of count bytes, byte i holding i * 7 + 3 (mod 256).
    std::string makeFile(const std::string &name, size_t count)
    {
        std::vector<char> bytes(count);
        for (size_t i = 0; i < count; i++)
        {
            bytes[i] = char(i * 7 + 3);
        }
        std::ofstream(fromUtf8(path(name)), std::ios::binary).write(bytes.data(), std::streamsize(count));
        return path(name);
    }

    fs::path mDir;
};

TEST_F(OsFile, ReadsSeeksAndReportsTheEnd)
{
    const std::string name = makeFile("data.bin", 1000);
    uint32_t size = 0;
    ZAVI_OS_FILE *file = nullptr;
    ASSERT_EQ(ZAVI_OS_File_Open(name.c_str(), ZAVI_OS_FILE_MODE_READ, &size, &file), ZAVI_OK);
    EXPECT_EQ(size, 1000u);

    uint8_t buffer[100];
    uint32_t read = 12345;
    ASSERT_EQ(ZAVI_OS_File_Seek(file, 500), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_File_Read(file, buffer, 10, &read), ZAVI_OK);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(buffer[0], uint8_t(500 * 7 + 3));

    // 100 bytes asked 40 before the end: 40 arrive and the end is reported.
    ASSERT_EQ(ZAVI_OS_File_Seek(file, 960), ZAVI_OK);
    EXPECT_EQ(ZAVI_OS_File_Read(file, buffer, 100, &read), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(read, 40u);
    EXPECT_EQ(buffer[39], uint8_t(999 * 7 + 3));
    EXPECT_EQ(ZAVI_OS_File_Read(file, buffer, 1, &read), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(ZAVI_OS_File_Close(file), ZAVI_OK);
}

TEST_F(OsFile, WritesTruncatesAndReadsBack)
{
    const std::string name = makeFile("out.bin", 5000);
    uint32_t size = 99;
    ZAVI_OS_FILE *file = nullptr;
    ASSERT_EQ(ZAVI_OS_File_Open(name.c_str(), ZAVI_OS_FILE_MODE_WRITE, &size, &file), ZAVI_OK);
    EXPECT_EQ(size, 0u);
    const char text[] = "ZAVI wrote this";
    ASSERT_EQ(ZAVI_OS_File_Write(file, text, sizeof(text), false), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_File_Write(file, text, 4, true), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_File_Close(file), ZAVI_OK);
    EXPECT_EQ(fs::file_size(fromUtf8(name)), sizeof(text) + 4);
}

// A non-ASCII name opens like any other.
TEST_F(OsFile, UnicodeNames)
{
    const std::string name = makeFile("caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav", 3);
    uint32_t size = 0;
    ZAVI_OS_FILE *file = nullptr;
    ASSERT_EQ(ZAVI_OS_File_Open(name.c_str(), ZAVI_OS_FILE_MODE_READ, &size, &file), ZAVI_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(ZAVI_OS_File_Close(file), ZAVI_OK);
}

TEST_F(OsFile, RefusedOpens)
{
    const std::string existing = makeFile("here.bin", 1);
    // What the log shows: nothing for a file that is simply not there.
    const char *const kQuiet = "";
    const char *const kOpenFailed = "failed";
    const char *const kNotUtf8 = "Path is not a valid UTF-8 string.\n";
    struct Case
    {
        std::string name;
        int mode;
        ZAVI_RESULT expected;
        const char *logged;
    };
    const Case cases[] = {
        {path("missing.bin"), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_FILE_NOT_FOUND, kQuiet},
        {path("no-dir/missing.bin"), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_FILE_NOT_FOUND, kQuiet},
        // Over 300 characters: converted through the long-name buffer, then not found.
        {path(std::string(150, 'd') + "/" + std::string(150, 'f')), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_FILE_NOT_FOUND,
         kQuiet},
        {toUtf8(mDir), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_FILE_LOAD, kOpenFailed},                  // a directory
        {path("no-dir/new.bin"), ZAVI_OS_FILE_MODE_WRITE, ZAVI_ERR_FILE_LOAD, kOpenFailed},       // cannot create
        {path("bad\xff.bin"), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_INTERNAL_ERROR, kNotUtf8},         // not UTF-8
        {path("bad\xc3"), ZAVI_OS_FILE_MODE_WRITE, ZAVI_ERR_INTERNAL_ERROR, kNotUtf8},            // cut sequence
        {path("bad\xc0\xaf.bin"), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_INTERNAL_ERROR, kNotUtf8},     // overlong
        {path("bad\xed\xa0\x80.bin"), ZAVI_OS_FILE_MODE_READ, ZAVI_ERR_INTERNAL_ERROR, kNotUtf8}, // surrogate
    };
    LogCapture log;
    // Nothing the refused opens made stays behind in the global pool.
    const uint32_t poolBefore = ZAVI::globalPool()->current();
    for (const Case &c : cases)
    {
        uint32_t size = 77;
        ZAVI_OS_FILE *file = nullptr;
        EXPECT_EQ(ZAVI_OS_File_Open(c.name.c_str(), c.mode, &size, &file), c.expected) << c.name;
        EXPECT_EQ(file, nullptr) << c.name;
        const std::string logged = log.take();
        if (*c.logged)
        {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
        }
        else
        {
            EXPECT_EQ(logged, "") << c.name;
        }
    }
    EXPECT_EQ(ZAVI::globalPool()->current(), poolBefore);
}

// 32-bit sizes cannot describe a file of 4 GB: it is refused rather than opened with the low
// bits of its size. The file is sparse, so it takes no space.
TEST_F(OsFile, RefusesFilesOf4GBOrMore)
{
    const std::string name = makeFile("huge.bin", 0);
    std::error_code error;
    fs::resize_file(fromUtf8(name), uint64_t(1) << 32, error);
    if (error)
    {
        GTEST_SKIP() << "cannot make a 4 GB file here: " << error.message();
    }
    uint32_t size = 0;
    ZAVI_OS_FILE *file = nullptr;
    LogCapture log;
    EXPECT_EQ(ZAVI_OS_File_Open(name.c_str(), ZAVI_OS_FILE_MODE_READ, &size, &file), ZAVI_ERR_FILE_LOAD);
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(log.take().find("4 GB"), std::string::npos);

    fs::resize_file(fromUtf8(name), (uint64_t(1) << 32) - 1);
    ASSERT_EQ(ZAVI_OS_File_Open(name.c_str(), ZAVI_OS_FILE_MODE_READ, &size, &file), ZAVI_OK);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    ZAVI_OS_File_Close(file);
}
} // namespace
