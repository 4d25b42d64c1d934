// One scenario through the public interface (a system, a sound of every format the library
// plays, every built-in unit, mixing, geometry with occlusion, release), run with each allocation
// refused in turn: every call answers with a result, nothing crashes, and once the system is
// released no block is left. The same scenario then runs inside one fixed block of memory.
#include "counting_allocator.h"
#include "robust_media.h"

#include "zavi.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
using zavi_test::CountingAllocator;

using zavi_test::Media;

// The files of every format, in a folder of the test's own, since the two tests run as processes
// side by side.
const char *gMediaFolder = "robust";

std::vector<Media> &allMedia()
{
    static std::vector<Media> media = [] {
        std::vector<Media> made = {{"wav", zavi_test::toneWav(2000, 2, 22050)},
                                   {"bank", zavi_test::toneBank()},
                                   {"mod", zavi_test::modSong()},
                                   {"s3m", zavi_test::s3mSong()},
                                   {"xm", zavi_test::xmSong()}};
        const std::filesystem::path tone = zavi_test::workDir(gMediaFolder) / "tone.wav";
        zavi_test::writeFile(tone, made[0].bytes);
        for (Media &file : zavi_test::toolMedia(tone))
        {
            made.push_back(std::move(file));
        }
        return made;
    }();
    return media;
}

ZAVI_RESULT ZAVI_CALL userRead(ZAVI_SOUND *, void *data, unsigned int length)
{
    std::memset(data, 0, length);
    return ZAVI_OK;
}

// The whole scenario. Any call may fail when an allocation is refused; what it made is released
// all the same, as a careful host would. Answers the number of sounds and units it made.
size_t scenario()
{
    size_t made = 0;
    ZAVI_SYSTEM *system = nullptr;
    if (ZAVI_System_Create(&system, ZAVI_VERSION) != ZAVI_OK)
    {
        return made;
    }
    // Without the output of its choice the host starts nothing: the one the system would pick
    // instead mixes on a thread of its own.
    if (ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
        ZAVI_System_Init(system, 32, ZAVI_INIT_CHANNEL_DISTANCEFILTER, nullptr) == ZAVI_OK)
    {
        std::vector<ZAVI_SOUND *> sounds;
        for (const Media &media : allMedia())
        {
            for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM})
            {
                ZAVI_CREATESOUNDEXINFO info;
                std::memset(&info, 0, sizeof(info));
                info.cbsize = sizeof(info);
                info.length = unsigned(media.bytes.size());
                ZAVI_SOUND *sound = nullptr;
                if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(media.bytes.data()),
                                            mode | ZAVI_OPENMEMORY | ZAVI_3D, &info, &sound) == ZAVI_OK)
                {
                    sounds.push_back(sound);
                }
            }
        }
        // Headerless PCM and a sound of the host's own callback.
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        info.numchannels = 1;
        info.defaultfrequency = 8000;
        info.format = ZAVI_SOUND_FORMAT_PCM16;
        info.length = 4000;
        info.pcmreadcallback = userRead;
        ZAVI_SOUND *sound = nullptr;
        if (ZAVI_System_CreateSound(system, nullptr, ZAVI_OPENUSER | ZAVI_CREATESTREAM, &info, &sound) == ZAVI_OK)
        {
            sounds.push_back(sound);
        }
        const std::vector<uint8_t> &wav = allMedia()[0].bytes;
        info.pcmreadcallback = nullptr;
        info.length = unsigned(wav.size());
        if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(wav.data()), ZAVI_OPENMEMORY | ZAVI_OPENRAW,
                                    &info, &sound) == ZAVI_OK)
        {
            sounds.push_back(sound);
        }

        ZAVI_CHANNELGROUP *master = nullptr;
        ZAVI_System_GetMasterChannelGroup(system, &master);
        for (ZAVI_SOUND *playing : sounds)
        {
            ZAVI_CHANNEL *channel = nullptr;
            if (ZAVI_System_PlaySound(system, playing, nullptr, false, &channel) == ZAVI_OK)
            {
                const ZAVI_VECTOR position = {3.0f, 0.0f, 4.0f};
                ZAVI_Channel_Set3DAttributes(channel, &position, nullptr);
            }
        }
        std::vector<ZAVI_DSP *> units;
        for (int type = ZAVI_DSP_TYPE_MIXER; type < ZAVI_DSP_TYPE_MAX; type++)
        {
            ZAVI_DSP *unit = nullptr;
            if (ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE(type), &unit) == ZAVI_OK)
            {
                units.push_back(unit);
                ZAVI_ChannelGroup_AddDSP(master, 1, unit);
            }
        }

        // A wall between the listener and the sounds.
        ZAVI_GEOMETRY *geometry = nullptr;
        if (ZAVI_System_CreateGeometry(system, 4, 16, &geometry) == ZAVI_OK)
        {
            const ZAVI_VECTOR wall[] = {{-10, -10, 2}, {10, -10, 2}, {10, 10, 2}, {-10, 10, 2}};
            ZAVI_Geometry_AddPolygon(geometry, 0.8f, 0.5f, true, 4, wall, nullptr);
        }
        const ZAVI_VECTOR listener = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
        ZAVI_System_Set3DListenerAttributes(system, 0, &listener, nullptr, &forward, &up);
        float direct = 0, reverb = 0;
        const ZAVI_VECTOR source = {0, 0, 5};
        ZAVI_System_GetGeometryOcclusion(system, &listener, &source, &direct, &reverb);
        for (int block = 0; block < 4; block++)
        {
            ZAVI_System_Update(system);
        }

        ZAVI_ChannelGroup_Stop(master);
        for (ZAVI_DSP *unit : units)
        {
            ZAVI_ChannelGroup_RemoveDSP(master, unit);
            ZAVI_DSP_Release(unit);
        }
        for (ZAVI_SOUND *made : sounds)
        {
            ZAVI_Sound_Release(made);
        }
        ZAVI_Geometry_Release(geometry);
        made = sounds.size() + units.size();
    }
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    return made;
}

uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}
} // namespace

TEST(AllocationFailures, EachRefusedAllocationGivesAResultAndLeavesNothing)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    allMedia();
    ASSERT_EQ(CountingAllocator::install(), ZAVI_OK);
    CountingAllocator::start(0);
    // Every file opens in each of three modes but the three songs, which are no compressed
    // samples; with them the two sounds of no file, and a unit of every built-in kind.
    const size_t kinds = ZAVI_DSP_TYPE_MAX - ZAVI_DSP_TYPE_MIXER;
    EXPECT_EQ(scenario(), allMedia().size() * 3 - 3 + 2 + kinds);
    const uint64_t requests = CountingAllocator::requests();
    ASSERT_EQ(CountingAllocator::live(), 0);
    std::printf("%zu files; the scenario makes %llu requests\n", allMedia().size(),
                static_cast<unsigned long long>(requests));

    // Every request in a full run (ZAVI_ROBUST_STRIDE=1); else every stride-th from a seeded start.
    const uint64_t stride = std::max<uint64_t>(1, envNumber("ZAVI_ROBUST_STRIDE", requests / 40));
    std::mt19937_64 random(envNumber("ZAVI_ROBUST_SEED", 1));
    for (uint64_t failAt = 1 + random() % stride; failAt <= requests; failAt += stride)
    {
        SCOPED_TRACE(failAt);
        CountingAllocator::start(failAt);
        scenario();
        ASSERT_EQ(CountingAllocator::live(), 0) << "blocks left with request " << failAt << " refused";
    }
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
}

TEST(FixedBlock, TheScenarioRunsInOneBlockOfMemory)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    gMediaFolder = "robust_fixed_block";
    allMedia();
    static std::vector<uint8_t> block(size_t(96) << 20);
    ASSERT_EQ(ZAVI_Memory_Initialize(block.data(), int(block.size()), nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL),
              ZAVI_OK);
    // What stays after the first run is the process-wide handle table; a second run adds nothing.
    int after[2] = {0, 0}, peak = 0;
    for (int &current : after)
    {
        scenario();
        ASSERT_EQ(ZAVI_Memory_GetStats(&current, &peak, false), ZAVI_OK);
    }
    EXPECT_EQ(after[1], after[0]);
    EXPECT_GT(peak, 0);
    std::printf("peak %d bytes of the block\n", peak);
}
