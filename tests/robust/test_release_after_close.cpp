// Sounds that a host releases after it has closed their system, as a game that shuts its audio
// down in the wrong order does: each release answers and reads nothing that the close freed.
#include "robust_media.h"
#include "robust_system.h"
#include "test_files.h"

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
    bool bank = false; // plays through the DLS bank
};
} // namespace

TEST(ReleaseAfterClose, SoundsOfAClosedSystemReleaseCleanly)
{
    const Case cases[] = {
        {"sample", zavi_test::toneWav(4800, 2, 48000), ZAVI_CREATESAMPLE, false},
        {"playing sample", zavi_test::toneWav(4800, 2, 48000), ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, true},
        {"stream", zavi_test::toneWav(48000, 1, 48000), ZAVI_CREATESTREAM, true},
        // A song plays its notes on channels, units and sample sounds of its own, which its
        // release takes down.
        {"MOD song", zavi_test::modSong(), ZAVI_CREATESTREAM, false},
        {"playing MOD song", zavi_test::modSong(), ZAVI_CREATESTREAM, true},
        {"S3M song", zavi_test::s3mSong(), ZAVI_CREATESTREAM, false},
        {"playing S3M song", zavi_test::s3mSong(), ZAVI_CREATESTREAM, true},
        {"XM song", zavi_test::xmSong(), ZAVI_CREATESTREAM, false},
        {"playing XM song", zavi_test::xmSong(), ZAVI_CREATESTREAM, true},
        {"IT song", zavi_test::itSong(), ZAVI_CREATESTREAM, false},
        {"playing IT song", zavi_test::itSong(), ZAVI_CREATESTREAM, true},
        {"MIDI song", zavi_test::midiSong(), ZAVI_CREATESTREAM, false, true},
        {"playing MIDI song", zavi_test::midiSong(), ZAVI_CREATESTREAM, true, true},
    };
    const std::string bank = (zavi_test::testWorkDir("release_after_close") / "bank.dls").string();
    zavi_test::writeFile(bank, zavi_test::dlsBank());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ZAVI_SYSTEM *system = zavi_test::startedSystem(ZAVI_OUTPUTTYPE_NOSOUND_NRT, ZAVI_INIT_NORMAL);
        ASSERT_NE(system, nullptr);
        ZAVI_CREATESOUNDEXINFO info = zavi_test::emptyCreateInfo();
        info.length = unsigned(c.bytes.size());
        info.dlsname = c.bank ? bank.c_str() : nullptr;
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
