// MOD modules written here, rendered through the public interface: the effect commands from the
// rendered pitch, level and timing, whose expected values come from the Amiga periods
// (frequency = 14317056 / quarter period), the volume scale (64 plays at half level), the pan
// separation of 0.8 and 960-sample ticks at 125 BPM.
#include "mod_writer.h"
#include "music_fixture.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>

using namespace zavi_test;

namespace
{
constexpr int kSaw = 1;
constexpr int kDC = 2;
constexpr int kStair = 3;

// Quarter periods of the notes the cases play (4 x the Amiga periods).
constexpr int kC2 = 428; // 1712
constexpr int kC1 = 856; // 3424
// Whole hertz, as the player divides.
constexpr double rateOf(int quarterPeriod)
{
    const int hertz = 14317056 / quarterPeriod;
    return double(hertz);
}

// Channel 0 sits at pan 0 under a separation of 0.8.
const float kGain0 = leftGain(-0.8f);

ModFile song()
{
    ModFile mod;
    mod.samples.push_back({sawSample(), 0, 64, 0, 128});
    mod.samples.push_back({dcSample(256, 64), 0, 64, 0, 128});
    mod.samples.push_back({stairSample(), 0, 64, 0, 0});
    return mod;
}

struct RowCell
{
    int row;
    int channel;
    ModCell cell;
};

struct PitchCase
{
    const char *name;
    std::vector<RowCell> cells;
    int firstTick;
    std::vector<int> quarterPeriods; // one per tick from firstTick
};

class ModTest : public MusicSystem
{
protected:
    std::vector<float> play(const std::vector<RowCell> &cells, int ticks, ModFile mod = song())
    {
        return playRows(std::move(mod), cells, ticks);
    }
    unsigned int ticksOf(const ModFile &mod) { return exactLength(mod) / kTick; }
};
} // namespace

TEST_F(ModTest, PitchCommandsFollowThePeriodArithmetic)
{
    const std::vector<PitchCase> cases = {
        {"plain note", {{0, 0, {kC2, kSaw}}}, 0, {1712, 1712, 1712, 1712}},
        // 037: +0, +3 (D#: 1440), +7 (G: 1140) semitones by tick.
        {"arpeggio", {{0, 0, {kC2, kSaw, 0x0, 0x37}}}, 0, {1712, 1440, 1140, 1712, 1440, 1140}},
        {"porta up", {{0, 0, {kC2, kSaw, 0x1, 0x04}}}, 0, {1712, 1696, 1680, 1664, 1648, 1632}},
        {"porta down", {{0, 0, {kC2, kSaw, 0x2, 0x04}}}, 0, {1712, 1728, 1744, 1760, 1776, 1792}},
        // Depth 8 over the half sine: (8 x table) >> 5 with the low bits cleared.
        {"vibrato", {{0, 0, {kC2, kSaw, 0x4, 0x48}}}, 0, {1712, 1712, 1736, 1756, 1768, 1772}},
        {"fine porta up", {{0, 0, {kC2, kSaw, 0xE, 0x11}}}, 0, {1708, 1708, 1708}},
        {"fine porta down", {{0, 0, {kC2, kSaw, 0xE, 0x22}}}, 0, {1720, 1720, 1720}},
        // 0x20 x 4 = 128 a tick toward C-1, from the second tick of the row on.
        {"tone portamento",
         {{0, 0, {kC2, kSaw}}, {1, 0, {kC1, kSaw, 0x3, 0x20}}},
         6,
         {1712, 1840, 1968, 2096, 2224, 2352}},
        // Finetune 7 is 8757 Hz at C-2: the next note's period is 1712 x 8363 / 8757.
        {"finetune", {{0, 0, {0, 0, 0xE, 0x57}}, {1, 0, {kC2, kSaw}}}, 6, {1634, 1634}},
    };
    for (const PitchCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int ticks = c.firstTick + int(c.quarterPeriods.size());
        const std::vector<float> pcm = play(c.cells, ticks);
        ASSERT_FALSE(pcm.empty());
        for (size_t i = 0; i < c.quarterPeriods.size(); i++)
        {
            const int tick = c.firstTick + int(i);
            EXPECT_NEAR(tickRate(pcm, tick, 0.5f * kGain0), rateOf(c.quarterPeriods[i]), 0.5) << "tick " << tick;
        }
    }
}

TEST_F(ModTest, VolumeCommandsFollowTheVolumeScale)
{
    struct LevelCase
    {
        const char *name;
        std::vector<RowCell> cells;
        int firstTick;
        std::vector<int> volumes; // 0..64 by tick; 128 is the full level of a new channel
    };
    const std::vector<LevelCase> cases = {
        {"set volume", {{0, 0, {kC2, kDC, 0xC, 0x20}}}, 0, {32, 32}},
        {"set volume above 64", {{0, 0, {kC2, kDC, 0xC, 80}}}, 0, {80}},
        {"slide down", {{0, 0, {kC2, kDC, 0xA, 0x04}}}, 0, {64, 60, 56, 52, 48, 44}},
        {"slide up", {{0, 0, {kC2, kDC, 0xC, 0x10}}, {1, 0, {0, 0, 0xA, 0x40}}}, 6, {16, 20, 24, 28, 32, 36}},
        // Depth 8 over the sine, >> 6, around volume 32.
        {"tremolo", {{0, 0, {kC2, kDC, 0xC, 0x20}}, {1, 0, {0, 0, 0x7, 0x48}}}, 6, {32, 32, 44, 54, 61, 63}},
        {"fine slide up clamps", {{0, 0, {kC2, kDC, 0xE, 0xA4}}}, 0, {64, 64}},
        {"fine slide down", {{0, 0, {kC2, kDC, 0xE, 0xB4}}}, 0, {60, 60}},
        {"note cut", {{0, 0, {kC2, kDC, 0xE, 0xC2}}}, 0, {64, 64, 0, 0}},
        // ED3: nothing sounds before the third tick.
        {"note delay", {{0, 0, {kC2, kDC, 0xE, 0xD3}}}, 0, {0, 0, 0, 64, 64}},
        {"volume slide with porta", {{0, 0, {kC2, kDC}}, {1, 0, {0, 0, 0x5, 0x02}}}, 6, {64, 62, 60}},
    };
    for (const LevelCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> pcm = play(c.cells, c.firstTick + int(c.volumes.size()));
        ASSERT_FALSE(pcm.empty());
        for (size_t i = 0; i < c.volumes.size(); i++)
        {
            const int tick = c.firstTick + int(i);
            const float expected = 0.5f * float(c.volumes[i]) / 128.0f * kGain0;
            EXPECT_NEAR(leftAt(pcm, tick * kTick + 500), expected, 1e-5) << "tick " << tick;
        }
    }
}

TEST_F(ModTest, PanningCommandsSetTheStereoLevels)
{
    struct PanCase
    {
        const char *name;
        ModCell cell;
        int channel;
        int pan; // 0..255 before the separation
    };
    const std::vector<PanCase> cases = {
        {"channel 0 default", {kC2, kDC}, 0, 0},
        {"channel 1 default", {kC2, kDC}, 1, 255},
        {"8xx", {kC2, kDC, 0x8, 0x40}, 0, 128},
        {"E8y", {kC2, kDC, 0xE, 0x8F}, 0, 240},
    };
    for (const PanCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> pcm = play({{0, c.channel, c.cell}}, 1);
        const float pan = float(c.pan - 128) * 0.8f / 128.0f;
        EXPECT_NEAR(leftAt(pcm, 500), 0.25f * leftGain(pan), 1e-5);
        EXPECT_NEAR(rightAt(pcm, 500), 0.25f * rightGain(pan), 1e-5);
    }
}

TEST_F(ModTest, SampleOffsetAndRetriggerMoveThePlayPosition)
{
    // The staircase's value tells the position to 16 frames: i / 16 - 64. At 8362 Hz a tick
    // moves 167 frames on.
    const auto valueAt = [](const std::vector<float> &pcm, int frame) {
        return int(std::lround(leftAt(pcm, frame) / (0.5f * kGain0) * 128.0f));
    };
    EXPECT_EQ(valueAt(play({{0, 0, {kC2, kStair, 0x9, 0x01}}}, 1), 1), 256 / 16 - 64);
    EXPECT_EQ(valueAt(play({{0, 0, {kC2, kStair, 0x9, 0x03}}}, 1), 1), 768 / 16 - 64);
    // Past the sample's end the offset is its last frame.
    EXPECT_EQ(valueAt(play({{0, 0, {kC2, kStair, 0x9, 0x10}}}, 1), 0), 2047 / 16 - 64);

    // E92 starts the note again on every second tick; the old one has faded after 64 frames.
    const std::vector<float> retrig = play({{0, 0, {kC2, kStair, 0xE, 0x92}}}, 4);
    const auto stairAt = [](int framesIn) { return int(std::floor(framesIn * rateOf(1712) / kMixRate / 16.0)) - 64; };
    EXPECT_EQ(valueAt(retrig, 100), stairAt(100));
    EXPECT_EQ(valueAt(retrig, kTick + 100), stairAt(kTick + 100));
    EXPECT_EQ(valueAt(retrig, 2 * kTick + 100), stairAt(100));
    EXPECT_EQ(valueAt(retrig, 3 * kTick + 100), stairAt(kTick + 100));
}

TEST_F(ModTest, SequencingCommandsSetTheSongLength)
{
    // The length runs up to and including the tick that finds the first repeated row: a plain
    // pattern of 64 rows at speed 6 is 385 ticks.
    struct TimingCase
    {
        const char *name;
        std::vector<int> orders;
        std::vector<RowCell> cells; // in pattern 0
        unsigned int ticks;
        unsigned int samplesPerTick;
    };
    const std::vector<TimingCase> cases = {
        {"plain", {0}, {}, 385, 960},
        {"speed", {0}, {{0, 0, {0, 0, 0xF, 0x03}}}, 193, 960},
        {"F00 keeps the speed", {0}, {{0, 0, {0, 0, 0xF, 0x00}}}, 385, 960},
        // 32 BPM: 48000 / 12.8.
        {"tempo", {0}, {{0, 0, {0, 0, 0xF, 0x20}}}, 385, 3750},
        {"break", {0, 1}, {{0, 0, {0, 0, 0xD, 0x10}}}, (1 + 54) * 6 + 1, 960},
        {"jump", {0, 1}, {{3, 0, {0, 0, 0xB, 0x01}}}, (4 + 64) * 6 + 1, 960},
        {"jump and break", {0, 1}, {{2, 0, {0, 0, 0xB, 0x01}}, {2, 1, {0, 0, 0xD, 0x05}}}, (3 + 59) * 6 + 1, 960},
        // Rows 8..16 four times in all.
        {"pattern loop", {0}, {{8, 0, {0, 0, 0xE, 0x60}}, {16, 0, {0, 0, 0xE, 0x63}}}, (64 + 27) * 6 + 1, 960},
        {"pattern delay", {0}, {{0, 0, {0, 0, 0xE, 0xE2}}}, 64 * 6 + 12 + 1, 960},
    };
    for (const TimingCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ModFile mod = song();
        mod.orders = c.orders;
        mod.patterns = 2;
        for (const RowCell &cell : c.cells)
        {
            mod.set(0, cell.row, cell.channel, cell.cell);
        }
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(mod.bytes(), ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
        EXPECT_EQ(length(sound), c.ticks * c.samplesPerTick);
    }
}

TEST_F(ModTest, NotesPlayThroughTheSystemsResampler)
{
    // C-2 plays 8363 samples a second: with linear interpolation each output frame moves the saw
    // by 8363 / 48000 of a step; without interpolation the saw holds each value and then steps a
    // whole sample (as a rate measure, 48000 Hz).
    for (const auto &[method, rate] : std::vector<std::pair<ZAVI_DSP_RESAMPLER, double>>{
             {ZAVI_DSP_RESAMPLER_LINEAR, rateOf(1712)}, {ZAVI_DSP_RESAMPLER_NOINTERP, double(kMixRate)}})
    {
        SCOPED_TRACE(int(method));
        ASSERT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ZAVI_ADVANCEDSETTINGS settings = {};
        settings.cbSize = sizeof(settings);
        ASSERT_EQ(ZAVI_System_GetAdvancedSettings(mSystem, &settings), ZAVI_OK);
        settings.resamplerMethod = method;
        ASSERT_EQ(ZAVI_System_SetAdvancedSettings(mSystem, &settings), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mSystem, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        mSounds.clear();
        const std::vector<float> pcm = play({{0, 0, {kC2, kSaw}}}, 2);
        ASSERT_FALSE(pcm.empty());
        EXPECT_NEAR(tickRate(pcm, 1, 0.5f * kGain0), rate, 0.5);
    }
}

TEST_F(ModTest, AStreamWithoutExactLengthHasNoLengthAndLoopsForEver)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kDC});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    EXPECT_EQ(length(sound), 0xFFFFFFFFu);
    EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODORDER), 1u);
    EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODPATTERN), 1u);
    EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODROW), 64u);
    // After the whole pattern the note of row 0 starts again.
    const std::vector<float> pcm = render(sound, 385 * kTick + 1000);
    EXPECT_NEAR(leftAt(pcm, 384 * kTick + 500), 0.25f * kGain0, 1e-5);
}

namespace
{
// Counts what the engine opens and closes, beside its own file system.
int gFilesOpen = 0;
ZAVI_RESULT ZAVI_CALL countOpen(const char *, unsigned int *, void **, void *)
{
    ++gFilesOpen;
    return ZAVI_OK;
}
ZAVI_RESULT ZAVI_CALL countClose(void *, void *)
{
    --gFilesOpen;
    return ZAVI_OK;
}
} // namespace

TEST_F(ModTest, AStreamLetsGoOfItsFileOnceLoadedAndStillSeeks)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kDC});
    const std::string path = (zavi_test::workDir("music") / "stream_file.mod").string();
    zavi_test::writeFile(path, mod.bytes());

    gFilesOpen = 0;
    ASSERT_EQ(ZAVI_System_AttachFileSystem(mSystem, countOpen, countClose, nullptr, nullptr), ZAVI_OK);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mSystem, path.c_str(), ZAVI_CREATESTREAM, nullptr, &sound), ZAVI_OK);
    mSounds.push_back(sound);
    EXPECT_EQ(gFilesOpen, 0);
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
    const std::vector<float> pcm = render(sound, 2 * kTick);
    EXPECT_NEAR(leftAt(pcm, kTick), 0.25f * kGain0, 1e-5);
}

TEST_F(ModTest, TagsNameTheChannelCount)
{
    struct TagCase
    {
        const char *tag;
        int channels; // 0: not a MOD
    };
    for (const TagCase &c : std::vector<TagCase>{{"M.K.", 4},
                                                 {"FLT4", 4},
                                                 {"6CHN", 6},
                                                 {"8CHN", 8},
                                                 {"16CH", 16},
                                                 {"2CHN", 2},
                                                 {"33CH", 0},
                                                 {"0CHN", 0},
                                                 {"ABCD", 0}})
    {
        SCOPED_TRACE(c.tag);
        ModFile mod = song();
        mod.tag = c.tag;
        mod.channels = std::max(c.channels, 4);
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result = open(mod.bytes(), ZAVI_CREATESTREAM, &sound);
        if (c.channels == 0)
        {
            // Nothing else reads it either.
            EXPECT_NE(result, ZAVI_OK);
            continue;
        }
        ASSERT_EQ(result, ZAVI_OK);
        int channels = 0;
        EXPECT_EQ(ZAVI_Sound_GetMusicNumChannels(sound, &channels), ZAVI_OK);
        EXPECT_EQ(channels, c.channels);
        ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
        EXPECT_EQ(ZAVI_Sound_GetFormat(sound, &type, nullptr, nullptr, nullptr), ZAVI_OK);
        EXPECT_EQ(type, ZAVI_SOUND_TYPE_MOD);
    }
}

TEST_F(ModTest, MusicChannelVolumeScalesTheNextVolumeChange)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kDC, 0xA, 0x01});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    int channels = 0;
    ASSERT_EQ(ZAVI_Sound_GetMusicNumChannels(sound, &channels), ZAVI_OK);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(ZAVI_Sound_GetMusicNumChannels(sound, nullptr), ZAVI_ERR_BAD_PARAMETER);
    for (const auto &[channel, volume] :
         std::vector<std::pair<int, float>>{{0, 1.5f}, {0, -0.1f}, {4, 0.5f}, {-1, 0.5f}})
    {
        EXPECT_EQ(ZAVI_Sound_SetMusicChannelVolume(sound, channel, volume), ZAVI_ERR_BAD_PARAMETER);
    }
    float volume = 0.0f;
    EXPECT_EQ(ZAVI_Sound_GetMusicChannelVolume(sound, 4, &volume), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_Sound_SetMusicChannelVolume(sound, 0, 0.5f), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_GetMusicChannelVolume(sound, 0, &volume), ZAVI_OK);
    EXPECT_EQ(volume, 0.5f);
    // The slide changes the volume on every tick after the first: 63, 62, 61 at half level.
    const std::vector<float> pcm = render(sound, 4 * kTick);
    for (int tick = 1; tick < 4; tick++)
    {
        EXPECT_NEAR(leftAt(pcm, tick * kTick + 500), 0.5f * float(64 - tick) / 128.0f * 0.5f * kGain0, 1e-5);
    }
}

TEST_F(ModTest, MusicSpeedScalesTheTick)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kSaw, 0x0, 0x37});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    ASSERT_EQ(ZAVI_Sound_SetMusicSpeed(sound, 2.0f), ZAVI_OK);
    float speed = 0.0f;
    ASSERT_EQ(ZAVI_Sound_GetMusicSpeed(sound, &speed), ZAVI_OK);
    EXPECT_EQ(speed, 2.0f);
    // Ticks of 480 samples: the arpeggio's second step starts at 480.
    std::vector<float> pcm = render(sound, 2 * kTick);
    EXPECT_NEAR(sawRate(pcm, 100, 380, 0.5f * kGain0), rateOf(1712), 0.5);
    EXPECT_NEAR(sawRate(pcm, 580, 860, 0.5f * kGain0), rateOf(1440), 0.5);

    // The sound clamps the speed it hands on to 0.01..100: 0 slows the song to a crawl.
    ASSERT_EQ(ZAVI_Sound_SetMusicSpeed(sound, 0.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_GetMusicSpeed(sound, &speed), ZAVI_OK);
    EXPECT_EQ(speed, 0.01f);
}

TEST_F(ModTest, SeekingByPCMRewindsAndFastForwards)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kSaw, 0x1, 0x02});
    mod.set(0, 1, 0, {kC1, kSaw, 0x2, 0x03});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    const std::vector<float> straight = render(sound, 8 * kTick);

    // Back to the start: the same music again.
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
    EXPECT_EQ(render(sound, 8 * kTick), straight);

    // Forward to row 1: its note plays as it did, once row 0's note has faded under the pair's
    // ramp. The song loops every 64 rows of 6 ticks: a thousand laps on, row 1 plays as it first
    // did.
    constexpr unsigned int kLap = 64 * 6 * kTick;
    for (const unsigned int laps : {0u, 1000u})
    {
        SCOPED_TRACE(laps);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, laps * kLap + 6 * kTick), ZAVI_OK);
        const std::vector<float> after = render(sound, 2 * kTick);
        for (int frame = 100; frame < 2 * kTick; frame += 37)
        {
            ASSERT_EQ(leftAt(after, frame), leftAt(straight, 6 * kTick + frame)) << frame;
        }
    }
    // The last tick that the PCM counter holds starts at 0xFFFFFF00 (4473924 ticks of 960): a
    // target after it is refused.
    EXPECT_EQ(ZAVI_Sound_SeekData(sound, 0xFFFFFF00u), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_SeekData(sound, 0xFFFFFF01u), ZAVI_ERR_BAD_SEEK_POSITION);
}

TEST_F(ModTest, ASeekSoundsAsPlayingThroughToItsTarget)
{
    // A DC note on channel 0 from row 0, looping, and a quieter one on channel 1 from row 50: at
    // tick 330 both sound, whether the song played there, seeked there from its start or from
    // later, or seeked 2731 laps of 384 ticks further (more than 2^20 ticks).
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kDC});
    mod.set(0, 50, 1, {kC2, kDC, 0xC, 32});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    constexpr int kTarget = 330;
    const std::vector<float> straight = render(sound, (kTarget + 2) * kTick);
    // Channel 1's pan of 255 is (255 - 128) / 128 x 0.8.
    const float level = 0.25f * kGain0 + 0.125f * leftGain(127.0f / 128.0f * 0.8f);
    EXPECT_NEAR(leftAt(straight, kTarget * kTick + 100), level, 1e-5);

    constexpr unsigned kLap = 384 * kTick;
    const struct
    {
        const char *name;
        unsigned from;
        unsigned to;
    } cases[] = {
        {"forward", 0, kTarget * kTick},
        {"back", (kTarget + 100) * kTick, kTarget * kTick},
        {"far", 0, 2731 * kLap + kTarget * kTick},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, c.from), ZAVI_OK);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, c.to), ZAVI_OK);
        const std::vector<float> after = render(sound, 2 * kTick);
        for (int frame = 20; frame < 2 * kTick; frame += 31)
        {
            EXPECT_NEAR(leftAt(after, frame), leftAt(straight, kTarget * kTick + frame), 1e-6) << frame;
            EXPECT_NEAR(rightAt(after, frame), rightAt(straight, kTarget * kTick + frame), 1e-6) << frame;
        }
        EXPECT_NEAR(leftAt(after, 100), level, 1e-5);
    }
}

TEST_F(ModTest, OrderAndRowSeeksMoveAPlayingSongAndBadOnesAreRefused)
{
    // Rows of 31 ticks from order 1, row 10 on: longer than the stream decodes ahead.
    ModFile mod = song();
    mod.orders = {0, 1, 0};
    mod.patterns = 2;
    mod.set(1, 0, 0, {kC2, kDC});
    mod.set(1, 10, 1, {0, 0, 0xF, 31});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    auto position = [channel](ZAVI_TIMEUNIT unit) {
        unsigned int value = 0;
        EXPECT_EQ(ZAVI_Channel_GetPosition(channel, &value, unit), ZAVI_OK);
        return value;
    };
    ASSERT_EQ(ZAVI_Channel_SetPosition(channel, 1, ZAVI_TIMEUNIT_MODORDER), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    EXPECT_EQ(position(ZAVI_TIMEUNIT_MODORDER), 1u);
    EXPECT_EQ(position(ZAVI_TIMEUNIT_MODPATTERN), 1u);
    // A row of the current order.
    ASSERT_EQ(ZAVI_Channel_SetPosition(channel, 10, ZAVI_TIMEUNIT_MODROW), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
    EXPECT_EQ(position(ZAVI_TIMEUNIT_MODORDER), 1u);
    EXPECT_EQ(position(ZAVI_TIMEUNIT_MODROW), 10u);

    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 3, ZAVI_TIMEUNIT_MODORDER), ZAVI_ERR_BAD_SEEK_POSITION);
    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 64, ZAVI_TIMEUNIT_MODROW), ZAVI_ERR_BAD_SEEK_POSITION);
    // A pattern is not a place in the song.
    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 0, ZAVI_TIMEUNIT_MODPATTERN), ZAVI_ERR_NOT_SUPPORTED);
}

TEST_F(ModTest, HostileHeadersLoadOrFailWithoutReadingPastTheFile)
{
    ModFile mod = song();
    mod.set(0, 0, 0, {kC2, kSaw, 0x9, 0xFF});
    std::vector<uint8_t> bytes = mod.bytes();
    struct Damage
    {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    // Cut inside the patterns and inside the samples.
    cases.push_back({"cut in the patterns", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1200)});
    cases.push_back({"cut in the samples", std::vector<uint8_t>(bytes.begin(), bytes.end() - 100)});
    // Every order naming pattern 127, a song length past the table, and samples and loops of
    // the largest sizes.
    std::vector<uint8_t> huge = bytes;
    std::fill(huge.begin() + 952, huge.begin() + 1080, uint8_t(127));
    huge[950] = 255;
    for (int i = 0; i < 31; i++)
    {
        std::fill(huge.begin() + 20 + i * 30 + 22, huge.begin() + 20 + i * 30 + 30, uint8_t(0xFF));
    }
    cases.push_back({"largest counts", huge});
    std::vector<uint8_t> none = bytes;
    none[950] = 0;
    cases.push_back({"no orders", none});
    for (const Damage &c : cases)
    {
        SCOPED_TRACE(c.name);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(c.bytes, ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
        std::vector<float> pcm(2 * 4 * kTick);
        unsigned int read = 0;
        EXPECT_EQ(ZAVI_Sound_ReadData(sound, pcm.data(), unsigned(pcm.size() * 4), &read), ZAVI_OK);
    }
}

TEST_F(ModTest, ASongBeyondThePrePlaysBoundHasAnUnknownLength)
{
    // 128 orders of rows at speed 31 held 15 rows more each: about four million ticks, more
    // than the pre-play runs before it gives up.
    ModFile mod = song();
    mod.orders = std::vector<int>(128, 0);
    for (int row = 0; row < 64; row++)
    {
        mod.set(0, row, 0, {0, 0, 0xF, 0x1F});
        mod.set(0, row, 1, {0, 0, 0xE, 0xEF});
    }
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(mod.bytes(), ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
    EXPECT_EQ(length(sound), 0xFFFFFFFFu);
}

TEST_F(ModTest, APortamentoHeldForHoursStaysInRange)
{
    // A note slides down by 2FF on every tick of a pattern that the song repeats for ever (at
    // 255 BPM): a seek past 2.6 million ticks would take the period beyond what 32 bits hold.
    // The slide stops far below hearing instead.
    ModFile mod = song();
    mod.orders = {0, 1};
    mod.set(0, 0, 0, {kC2, kDC, 0xF, 0xFF});
    for (int row = 0; row < 64; row++)
    {
        mod.set(1, row, 0, {0, 0, 0x2, 0xFF});
    }
    mod.set(1, 63, 1, {0, 0, 0xB, 1});
    ZAVI_SOUND *sound = openStream(mod.bytes());
    ASSERT_NE(sound, nullptr);
    constexpr unsigned int kTickAt255 = 48000 / 102;
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 2700000u * kTickAt255), ZAVI_OK);
    const std::vector<float> pcm = render(sound, 4 * kTick);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](float v) { return std::isfinite(v) && std::fabs(v) <= 1.0f; }));
}
