// A playing sound released with each allocation of the release refused in turn: releasing needs
// no new memory, so every release succeeds, its channel ends, and once the system is released no
// block is left.
#include "counting_allocator.h"
#include "robust_media.h"
#include "robust_system.h"

#include "zavi.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using zavi_test::CountingAllocator;

struct Case
{
    const char *name;
    std::vector<uint8_t> file;
    ZAVI_MODE mode;
};

// Plays the sound, mixes a few blocks and releases it with request failAt of the release refused;
// answers the release's result and whether anything was refused.
ZAVI_RESULT releaseWhilePlaying(const Case &sound, uint64_t failAt, bool *refused, bool *channelEnded)
{
    ZAVI_SYSTEM *system = zavi_test::startedSystem(ZAVI_OUTPUTTYPE_NOSOUND_NRT, ZAVI_INIT_CHANNEL_DISTANCEFILTER);
    if (!system)
    {
        ADD_FAILURE() << "the system did not start";
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CREATESOUNDEXINFO info = zavi_test::emptyCreateInfo();
    info.length = unsigned(sound.file.size());
    ZAVI_SOUND *made = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(sound.file.data()),
                                      sound.mode | ZAVI_OPENMEMORY | ZAVI_LOOP_NORMAL, &info, &made),
              ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    EXPECT_EQ(ZAVI_System_PlaySound(system, made, nullptr, false, &channel), ZAVI_OK);
    for (int block = 0; block < 4; block++)
    {
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    }

    CountingAllocator::start(failAt);
    const ZAVI_RESULT released = ZAVI_Sound_Release(made);
    *refused = CountingAllocator::refused();
    CountingAllocator::start(0);
    int playing = 1;
    *channelEnded = ZAVI_Channel_IsPlaying(channel, &playing) != ZAVI_OK || playing == 0;
    if (released != ZAVI_OK)
    {
        ZAVI_Sound_Release(made);
    }
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    return released;
}

TEST(SoundRelease, APlayingSoundIsReleasedWhateverTheAllocatorRefuses)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    ASSERT_EQ(CountingAllocator::install(), ZAVI_OK);
    const Case cases[] = {{"sample", zavi_test::toneWav(8000, 2, 22050), ZAVI_CREATESAMPLE},
                          {"stream", zavi_test::toneWav(8000, 2, 22050), ZAVI_CREATESTREAM},
                          {"song", zavi_test::modSong(), ZAVI_CREATESAMPLE}};
    for (const Case &sound : cases)
    {
        SCOPED_TRACE(sound.name);
        // Every request the release makes, refused in turn, until one run refuses none.
        for (uint64_t failAt = 1; failAt < 64; failAt++)
        {
            SCOPED_TRACE(failAt);
            bool refused = false, ended = false;
            EXPECT_EQ(releaseWhilePlaying(sound, failAt, &refused, &ended), ZAVI_OK);
            EXPECT_TRUE(ended);
            EXPECT_EQ(CountingAllocator::live(), 0);
            if (!refused)
            {
                break;
            }
        }
    }
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
}
} // namespace
