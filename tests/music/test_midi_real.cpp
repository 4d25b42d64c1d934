// Real MIDI files that nobody here wrote (Debian's openttd-openmsx, installed by
// scripts/zavi_setup.sh for this test; skipped where it is missing) play to their end through a
// bank of every General MIDI program and a drum kit written by the test. Each length is checked
// against the file's own tempo map, integrated here from the file's bytes. Every tenth song is
// played through, and every song when ZAVI_MIDI_PLAY_ALL is set (scripts/midi_real_files.sh).
#include "dls_writer.h"
#include "music_fixture.h"
#include "test_files.h"

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace zavi_test
{
namespace
{
const char *const kSongFolder = "/usr/share/games/openttd/baseset/openmsx";

using zavi_test::readFile;

// The song's end in ms: every track's last event, with the tempo events of all tracks applied
// from their tick on. Also the number of tempo events and the slowest tick, for the bound below.
struct TempoMap
{
    double endMs = 0.0;
    uint32_t endTick = 0;
    int tempoChanges = 0;
    double slowestTickMs = 0.0;
    bool valid = false;
};

TempoMap tempoMap(const std::vector<uint8_t> &smf)
{
    TempoMap map;
    if (smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0)
    {
        return map;
    }
    auto be = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++)
        {
            v = (v << 8) | smf[at + size_t(i)];
        }
        return v;
    };
    const uint32_t division = be(12, 2);
    std::multimap<uint32_t, uint32_t> tempos; // tick -> us a quarter
    size_t at = 14;
    while (at + 8 <= smf.size())
    {
        const uint32_t length = be(at + 4, 4);
        const size_t end = std::min(smf.size(), at + 8 + size_t(length));
        if (std::memcmp(&smf[at], "MTrk", 4) == 0)
        {
            size_t p = at + 8;
            uint32_t tick = 0;
            uint8_t running = 0;
            auto number = [&] {
                uint32_t v = 0;
                for (int i = 0; i < 4 && p < end; i++)
                {
                    const uint8_t b = smf[p++];
                    v = (v << 7) | (b & 0x7F);
                    if (!(b & 0x80))
                    {
                        break;
                    }
                }
                return v;
            };
            while (p < end)
            {
                tick += number();
                if (p >= end)
                {
                    break;
                }
                uint8_t status = smf[p];
                if (status < 0x80)
                {
                    status = running;
                }
                else
                {
                    p++;
                }
                if (status == 0xFF)
                {
                    const uint8_t type = p < end ? smf[p++] : 0;
                    const uint32_t n = number();
                    if (type == 0x51 && n >= 3 && p + 3 <= end)
                    {
                        tempos.emplace(tick, (uint32_t(smf[p]) << 16) | (uint32_t(smf[p + 1]) << 8) | smf[p + 2]);
                    }
                    p += n;
                    if (type == 0x2F)
                    {
                        break;
                    }
                }
                else if (status == 0xF0 || status == 0xF7)
                {
                    p += number();
                }
                else
                {
                    running = status;
                    const uint8_t kind = status & 0xF0;
                    p += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                }
            }
            map.endTick = std::max(map.endTick, tick);
        }
        at = end;
    }
    double ms = 0.0;
    uint32_t tick = 0;
    double tickMs = 500000.0 / division / 1000.0;
    map.slowestTickMs = tickMs;
    for (const auto &[when, tempo] : tempos)
    {
        if (when >= map.endTick)
        {
            break;
        }
        ms += (when - tick) * tickMs;
        tick = when;
        tickMs = tempo / double(division) / 1000.0;
        map.slowestTickMs = std::max(map.slowestTickMs, tickMs);
        map.tempoChanges++;
    }
    map.endMs = ms + (map.endTick - tick) * tickMs;
    map.valid = division > 0;
    return map;
}

// Program p of bank 0 for every p, and drum kit 0, all over one looping wave each.
std::vector<uint8_t> generalMidiBank()
{
    std::vector<DLSWaveSpec> waves(2);
    for (int i = 0; i < 200; i++)
    {
        waves[0].samples.push_back(int16_t(8000 * std::sin(6.283185307179586 * i / 200.0)));
    }
    waves[0].info.loop = true;
    waves[0].info.loopLength = 200;
    waves[0].info.unityNote = 67; // 240 Hz at 48000 Hz
    for (int i = 0; i < 2400; i++)
    {
        waves[1].samples.push_back(int16_t((i * 7919 % 16000 - 8000) * (2400 - i) / 2400));
    }
    std::vector<DLSInstrumentSpec> instruments(129);
    for (int p = 0; p < 128; p++)
    {
        instruments[size_t(p)].program = uint32_t(p);
        instruments[size_t(p)].regions.push_back(DLSRegionSpec{});
        instruments[size_t(p)].articulation = {{kSrcNone, 0, kDstEG1Release, 0, timeCents(0.2)}};
    }
    instruments[128].bank = 0x80000000;
    DLSRegionSpec drum;
    drum.wave = 1;
    instruments[128].regions.push_back(drum);
    return writeDLS(instruments, waves);
}

class MidiRealFiles : public MusicSystem
{};

TEST_F(MidiRealFiles, OpenMSXSongsPlayToTheEndOfTheirTempoMap)
{
    std::vector<std::string> songs;
    if (DIR *dir = opendir(kSongFolder))
    {
        while (dirent *entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".mid")
            {
                songs.push_back(name);
            }
        }
        closedir(dir);
    }
    if (songs.empty())
    {
        GTEST_SKIP() << "openttd-openmsx is not installed";
    }
    std::sort(songs.begin(), songs.end());
    const std::string bankPath = (zavi_test::workDir("music") / "general_midi.dls").string();
    zavi_test::writeFile(bankPath, generalMidiBank());

    const bool playAll = std::getenv("ZAVI_MIDI_PLAY_ALL") != nullptr;
    for (size_t index = 0; index < songs.size(); index++)
    {
        const std::string &song = songs[index];
        const std::string path = std::string(kSongFolder) + "/" + song;
        const TempoMap map = tempoMap(readFile(path));
        ASSERT_TRUE(map.valid) << song;
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.dlsname = bankPath.c_str();
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(mSystem, path.c_str(), ZAVI_CREATESTREAM, &info, &sound), ZAVI_OK) << song;
        mSounds.push_back(sound);

        // The player measures in passes of 10 ticks, so each tempo change and the end may land up
        // to 10 ticks late.
        const unsigned frames = length(sound);
        const double expected = map.endMs * 48.0;
        const double bound = (map.tempoChanges + 1) * 10.0 * map.slowestTickMs * 48.0;
        EXPECT_NEAR(double(frames), expected, bound) << song;
        std::printf("%-32s %8.0f ms by its tempo map, %8.0f ms played, %d tempo changes\n", song.c_str(), map.endMs,
                    frames / 48.0, map.tempoChanges);

        // Play it through: every frame of its length comes, and it is not silent.
        if (!playAll && index % 10 != 0)
        {
            ZAVI_Sound_Release(sound);
            mSounds.pop_back();
            continue;
        }
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
        std::vector<float> block(2 * 48000);
        uint64_t total = 0;
        double energy = 0.0;
        while (total < frames)
        {
            unsigned read = 0;
            const unsigned wanted = unsigned(std::min<uint64_t>(48000, frames - total));
            ASSERT_EQ(ZAVI_Sound_ReadData(sound, block.data(), wanted * 2 * sizeof(float), &read), ZAVI_OK) << song;
            ASSERT_EQ(read, wanted * 2 * sizeof(float)) << song;
            for (unsigned i = 0; i < wanted * 2; i++)
            {
                energy += double(block[i]) * block[i];
            }
            total += wanted;
        }
        EXPECT_GT(energy, 0.0) << song;
        ZAVI_Sound_Release(sound);
        mSounds.pop_back();
    }
}

} // namespace
} // namespace zavi_test
