// The files of the tests: they make them in the folder ZAVI_TEST_WORKDIR names (CTest sets it to
// the preset's testwork folder), or else in the system's temporary folder, never in the source tree.
#ifndef ZAVI_TEST_FILES_H
#define ZAVI_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zavi_test
{
// The folder `area` below the work folder, made if missing.
inline std::filesystem::path workDir(const std::string &area = {})
{
    const char *work = std::getenv("ZAVI_TEST_WORKDIR");
    std::filesystem::path folder = work ? std::filesystem::path(work) : std::filesystem::temp_directory_path();
    if (!area.empty())
    {
        folder /= area;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

// A folder of the running test's own below `area`, emptied first.
inline std::filesystem::path testWorkDir(const std::string &area)
{
    const std::filesystem::path folder =
        workDir(area) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    return folder;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace zavi_test

#endif
