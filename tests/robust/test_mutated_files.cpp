// Hostile files: small files of every format the library opens, each changed at a few places by a
// seeded mutation (bits flipped, fields set to extreme values, runs copied, inserted or cut, the
// end cut off), opened from memory as a host would, as a sample, a compressed sample and a stream,
// then read, sought and released. Every answer must be a result: no crash, no hang, no block left
// once the system is released, and no single request above what a host with little memory grants.
//
// The run is bounded in time and reproducible: case n of seed s is the same file on every run.
//   ZAVI_MUTATION_SECONDS  how long to run (default 3)
//   ZAVI_MUTATION_SEED     the seed (default 1)
//   ZAVI_MUTATION_CASE     run this one case alone
// Before each case its file is written to mutation/last.bin in the work folder and its name and
// number to mutation/last.txt, so that a case that brings the process down can be replayed.
#include "bank_payloads.h"
#include "counting_allocator.h"
#include "ogg_pages.h"
#include "robust_media.h"

#include "test_files.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using zavi_test::CountingAllocator;
using zavi_test::Media;

// The largest single request granted: a host with little memory, so that a small file that
// decodes to hours of sound fails cleanly rather than running out the machine.
constexpr unsigned int kLargestRequest = 64u << 20;
// Files are read only this far, so that a song of no end is not played through.
constexpr unsigned int kFarthestSeek = 1u << 22;

uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::vector<Media> fixtures(const std::filesystem::path &folder)
{
    std::vector<Media> made = zavi_test::memoryMedia(
        {{"wav", zavi_test::toneWav(1500, 2, 22050)}, {"raw", zavi_test::toneWav(400, 1, 8000)}},
        {zavi_test::textMedia("m3u", "#EXTM3U\n#EXTINF:1,Artist - Title\ntone.mp3\nhttp://host/stream\n"),
         zavi_test::textMedia("pls", "[playlist]\nFile1=tone.ogg\nTitle1=One\nLength1=1\nNumberOfEntries=1\n")});
    for (auto &[name, bytes] : zavi_test::payloadBanks())
    {
        made.push_back({name, std::move(bytes)});
    }
    const std::filesystem::path tone = folder / "tone.wav";
    zavi_test::writeFile(tone, zavi_test::toneWav(3000, 2, 22050));
    for (Media &file : zavi_test::toolMedia(tone))
    {
        made.push_back(std::move(file));
    }
    return made;
}

// Values that length, count and offset fields are most often mishandled at.
uint32_t extremeValue(std::mt19937_64 &random, size_t fileSize)
{
    const uint32_t values[] = {
        0,      1,       2,          0x7F,        0x80,        0xFF,        0x7FFF,     0x8000,
        0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0xFF000050, uint32_t(fileSize)};
    return values[random() % std::size(values)];
}

void putValue(std::vector<uint8_t> &bytes, size_t at, uint32_t value, size_t width, bool bigEndian)
{
    for (size_t i = 0; i < width && at + i < bytes.size(); i++)
    {
        const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[at + i] = uint8_t(value >> shift);
    }
}

// One to eight changes to a copy of the file.
std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937_64 &random)
{
    const int changes = 1 + int(random() % 8);
    for (int change = 0; change < changes && !bytes.empty(); change++)
    {
        const size_t at = random() % bytes.size();
        const size_t run = 1 + random() % std::min<size_t>(64, bytes.size() - at);
        switch (random() % 8)
        {
        case 0: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
        case 1: bytes[at] = uint8_t(extremeValue(random, bytes.size())); break;
        case 2: putValue(bytes, at, extremeValue(random, bytes.size()), 2, random() % 2 == 0); break;
        case 3: putValue(bytes, at, extremeValue(random, bytes.size()), 4, random() % 2 == 0); break;
        case 4: bytes.resize(at); break;
        case 5:
        {
            const size_t to = random() % bytes.size();
            const size_t length = std::min(run, bytes.size() - to);
            std::memmove(bytes.data() + to, bytes.data() + at, length);
            break;
        }
        case 6:
        {
            std::vector<uint8_t> inserted(run);
            for (uint8_t &b : inserted)
            {
                b = uint8_t(random());
            }
            bytes.insert(bytes.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
            break;
        }
        default: bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + run)); break;
        }
    }
    return bytes;
}

// Reads from the start, a quarter and half way in, and past the end; then the same over the last
// subsound, which a stream decodes through its parent's codec.
void exercise(ZAVI_SOUND *sound, bool subsound = false)
{
    unsigned int length = 0;
    ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM);
    const unsigned int reach = std::min(length, kFarthestSeek);
    std::vector<uint8_t> buffer(4096);
    for (unsigned int at : {0u, reach / 4, reach / 2, reach + 1})
    {
        ZAVI_Sound_SeekData(sound, at);
        unsigned int read = 0;
        for (int block = 0; block < 2 && ZAVI_Sound_ReadData(sound, buffer.data(), 4096, &read) == ZAVI_OK; block++)
        {}
    }
    int count = 0;
    ZAVI_SOUND *last = nullptr;
    if (!subsound && ZAVI_Sound_GetNumSubSounds(sound, &count) == ZAVI_OK && count > 0 &&
        ZAVI_Sound_GetSubSound(sound, count - 1, &last) == ZAVI_OK && last)
    {
        exercise(last, true);
    }
}

// Opens the bytes in each mode as the fixture's kind asks; the number of opens that succeeded.
int openEveryWay(ZAVI_SYSTEM *system, const Media &fixture, const std::vector<uint8_t> &bytes, const char *bank)
{
    int opened = 0;
    for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM})
    {
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        info.length = unsigned(bytes.size());
        info.dlsname = bank;
        if (fixture.name == "raw")
        {
            mode |= ZAVI_OPENRAW;
            info.numchannels = 1;
            info.defaultfrequency = 8000;
            info.format = ZAVI_SOUND_FORMAT_PCM16;
        }
        ZAVI_SOUND *sound = nullptr;
        // An empty file is no data at all: the library is asked for the bytes of a null name.
        const char *data = bytes.empty() ? "" : reinterpret_cast<const char *>(bytes.data());
        if (ZAVI_System_CreateSound(system, data, mode | ZAVI_OPENMEMORY, &info, &sound) == ZAVI_OK)
        {
            opened++;
            exercise(sound);
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
    return opened;
}
} // namespace

TEST(MutatedFiles, EveryFormatAnswersAResultToHostileBytes)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    const std::filesystem::path folder = zavi_test::workDir("mutation");
    const std::vector<Media> files = fixtures(folder);
    const std::string bankPath = (folder / "bank.dls").string();
    zavi_test::writeFile(bankPath, zavi_test::dlsBank());

    ASSERT_EQ(CountingAllocator::install(), ZAVI_OK);
    CountingAllocator::start(0);
    CountingAllocator::refuseAbove(kLargestRequest);
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);

    // Every fixture opens unchanged in at least one mode, so that the mutations start inside
    // each format rather than at its probe.
    for (const Media &file : files)
    {
        EXPECT_GT(openEveryWay(system, file, file.bytes, bankPath.c_str()), 0) << file.name;
    }

    const uint64_t seed = envNumber("ZAVI_MUTATION_SEED", 1);
    const uint64_t onlyCase = envNumber("ZAVI_MUTATION_CASE", ~uint64_t(0));
    const auto seconds = std::chrono::seconds(envNumber("ZAVI_MUTATION_SECONDS", 3));
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration slowest{};
    uint64_t slowestCase = 0, cases = 0, opened = 0;
    for (uint64_t n = onlyCase == ~uint64_t(0) ? 0 : onlyCase;; n++)
    {
        std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + n);
        const Media &file = files[random() % files.size()];
        std::vector<uint8_t> bytes = mutate(file.bytes, random);
        if (file.name == "ogg")
        {
            // Past the library's page checksum, so that the changes reach the Vorbis headers.
            zavi_test::resealOggPages(bytes);
        }
        zavi_test::writeFile(folder / "last.bin", bytes);
        if (FILE *note = std::fopen((folder / "last.txt").string().c_str(), "w"))
        {
            std::fprintf(note, "ZAVI_MUTATION_SEED=%llu ZAVI_MUTATION_CASE=%llu (%s)\n",
                         static_cast<unsigned long long>(seed), static_cast<unsigned long long>(n), file.name.c_str());
            std::fclose(note);
        }
        const auto caseStart = std::chrono::steady_clock::now();
        opened += unsigned(openEveryWay(system, file, bytes, bankPath.c_str()));
        const auto took = std::chrono::steady_clock::now() - caseStart;
        if (took > slowest)
        {
            slowest = took;
            slowestCase = n;
        }
        cases++;
        if (onlyCase != ~uint64_t(0) || std::chrono::steady_clock::now() - start > seconds)
        {
            break;
        }
    }
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    EXPECT_EQ(CountingAllocator::live(), 0);
    CountingAllocator::refuseAbove(~0u);
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);

    const long long slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    std::printf("seed %llu: %llu cases, %llu opens; the slowest, case %llu, took %lld ms\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(cases),
                static_cast<unsigned long long>(opened), static_cast<unsigned long long>(slowestCase), slowestMs);
    // A file of a few kilobytes that takes this long is a hang in the making.
    EXPECT_LT(slowestMs, static_cast<long long>(envNumber("ZAVI_MUTATION_SLOW_MS", 20000))) << "case " << slowestCase;
}
