// Sounds that a host releases after it has closed their system, as a game that shuts its audio
// down in the wrong order does: each release answers and reads nothing that the close freed.
#include "robust_media.h"
#include "robust_system.h"

#include "zavi.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char *what;
    std::vector<uint8_t> bytes;
    ZAVI_MODE mode;
    bool play;
};
} // namespace

TEST(ReleaseAfterClose, SoundsOfAClosedSystemReleaseCleanly)
{
    const Case cases[] = {
        {"sample", zavi_test::toneWav(4800, 2, 48000), ZAVI_CREATESAMPLE, false},
        {"playing sample", zavi_test::toneWav(4800, 2, 48000), ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, true},
        {"stream", zavi_test::toneWav(48000, 1, 48000), ZAVI_CREATESTREAM, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ZAVI_SYSTEM *system = zavi_test::startedSystem(ZAVI_OUTPUTTYPE_NOSOUND_NRT, ZAVI_INIT_NORMAL);
        ASSERT_NE(system, nullptr);
        ZAVI_CREATESOUNDEXINFO info = zavi_test::emptyCreateInfo();
        info.length = unsigned(c.bytes.size());
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(c.bytes.data()),
                                          c.mode | ZAVI_OPENMEMORY, &info, &sound),
                  ZAVI_OK);
        if (c.play)
        {
            ZAVI_CHANNEL *channel = nullptr;
            ASSERT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, 0, &channel), ZAVI_OK);
            ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
        }
        EXPECT_EQ(ZAVI_System_Close(system), ZAVI_OK);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    }
}
