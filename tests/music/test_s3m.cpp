// S3M modules written here, rendered through the public interface. Expected values come from
// the format's arithmetic: period table A scaled by 8363 / C-2 rate (C-4 is 1712), frequency =
// 14317056 / period, level = volume x global volume / 8192 (64 and 64 give half level), the pan
// separation of 0.8 and 960-sample ticks at 125 BPM.
#include "music_fixture.h"
#include "s3m_writer.h"

using namespace zavi_test;

namespace
{
// Sample numbers count from 1 in the order song() pushes the samples, so reordering those calls
// breaks these constants.
constexpr int kSaw = 1;
constexpr int kDC = 2;
constexpr int kStair = 3;
// A note byte holds the octave in its high four bits and the semitone in its low four: 0x40 is C-4
// (period 1712) and 0x30 is an octave lower (3424).
constexpr int kC4 = 0x40;
constexpr int kC3 = 0x30;
// Whole hertz, as the player divides.
constexpr double rateOf(int period)
{
    // The division must stay in int: 14317056 / 1712 is 8362.77 and has to come out as 8362, since
    // the rate checks allow only 0.5 Hz either way.
    const int hertz = 14317056 / period;
    return double(hertz);
}
// Channel 0 is a left channel at pan 0, which the separation turns into (0 - 128) / 128 x 0.8 =
// -0.8.
const float kGain0 = leftGain(-0.8f);

S3MFile song()
{
    S3MFile s3m;
    // After the frames and two flags come the volume, the C-2 rate and the loop's start and end.
    // The saw and DC samples loop over all 256 frames, so they sound for as long as a case needs;
    // the staircase has a loop end of 0 and plays once.
    s3m.samples.push_back({widen(sawSample()), false, false, 64, 8363, 0, 256});
    s3m.samples.push_back({widen(dcSample(256, 64)), false, false, 64, 8363, 0, 256});
    s3m.samples.push_back({widen(stairSample()), false, false, 64, 8363, 0, 0});
    return s3m;
}

struct RowCell
{
    int row;
    int channel;
    // In order: note, sample, volume, command, parameter. Note 255 is no note and 254 cuts; volume
    // -1 leaves the column empty, so a new note starts at its sample's volume of 64.
    S3MCell cell;
};

struct Case
{
    const char *name;
    std::vector<RowCell> cells;
    // Cases that look at row 1 use 6, because a row lasts 6 ticks at the default speed.
    int firstTick;
    // One value per tick, counted from firstTick.
    std::vector<int> values; // periods for the saw, volumes (0..64) for the DC sample
};

class S3MTest : public MusicSystem
{
protected:
    // The song is taken by value, so cells written for one case cannot leak into the next one's.
    std::vector<float> play(const std::vector<RowCell> &cells, int ticks, S3MFile s3m = song())
    {
        return playRows(std::move(s3m), cells, ticks);
    }
    unsigned int lengthOf(const S3MFile &s3m) { return exactLength(s3m); }
    void checkRates(const std::vector<Case> &cases)
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> pcm = play(c.cells, c.firstTick + int(c.values.size()));
            // A fatal failure returns from this helper alone: its remaining cases are dropped
            // while the calling test carries on.
            ASSERT_FALSE(pcm.empty());
            for (size_t i = 0; i < c.values.size(); i++)
            {
                const int tick = c.firstTick + int(i);
                EXPECT_NEAR(tickRate(pcm, tick, 0.5f * kGain0), rateOf(c.values[i]), 0.5) << "tick " << tick;
            }
        }
    }
    void checkLevels(const std::vector<Case> &cases, const S3MFile &base = song())
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<float> pcm = play(c.cells, c.firstTick + int(c.values.size()), base);
            ASSERT_FALSE(pcm.empty());
            for (size_t i = 0; i < c.values.size(); i++)
            {
                const int tick = c.firstTick + int(i);
                // The first 0.5 is the DC sample's 64 / 128. With a global volume of 64, volume x
                // 64 / 8192 reduces to volume / 128, so volume 32 gives 0.5 x 0.25 x kGain0.
                const float expected = 0.5f * float(c.values[i]) / 128.0f * kGain0;
                // Reading 500 frames into the tick keeps clear of its start, where a new note or
                // level may still be ramping.
                EXPECT_NEAR(leftAt(pcm, tick * kTick + 500), expected, 1e-5) << "tick " << tick;
            }
        }
    }
};
} // namespace

TEST_F(S3MTest, PitchCommandsFollowThePeriodArithmetic)
{
    // Plain slides move 4 x the parameter on each tick but the row's first, so 04 steps by 16.
    // Fine F2 moves 2 x 4 = 8 once and extra fine E4 moves 4 once, both on the first tick. In the
    // memory case F04 takes five steps, 1712 - 80 = 1632, and E00 then climbs back by the same 16.
    // Finetune gives 1712 x 8363 / 8757 = 1634, cut to a whole number.
    checkRates({
        {"plain note", {{0, 0, {kC4, kSaw}}}, 0, {1712, 1712}},
        {"arpeggio", {{0, 0, {kC4, kSaw, -1, cmd('J'), 0x37}}}, 0, {1712, 1440, 1140, 1712, 1440, 1140}},
        {"porta down", {{0, 0, {kC4, kSaw, -1, cmd('E'), 0x04}}}, 0, {1712, 1728, 1744, 1760}},
        {"porta up", {{0, 0, {kC4, kSaw, -1, cmd('F'), 0x04}}}, 0, {1712, 1696, 1680, 1664}},
        // F and E share one memory.
        {"porta memory",
         {{0, 0, {kC4, kSaw, -1, cmd('F'), 0x04}}, {1, 0, {255, 0, -1, cmd('E'), 0}}},
         6,
         {1632, 1648, 1664}},
        {"fine porta down", {{0, 0, {kC4, kSaw, -1, cmd('E'), 0xF2}}}, 0, {1720, 1720, 1720}},
        {"extra fine porta up", {{0, 0, {kC4, kSaw, -1, cmd('F'), 0xE4}}}, 0, {1708, 1708}},
        {"vibrato", {{0, 0, {kC4, kSaw, -1, cmd('H'), 0x48}}}, 0, {1712, 1712, 1736, 1756, 1768, 1772}},
        // Fine vibrato: (depth x table) >> 7, low bits kept.
        {"fine vibrato", {{0, 0, {kC4, kSaw, -1, cmd('U'), 0x48}}}, 0, {1712, 1712, 1718, 1723, 1726, 1727}},
        {"tone portamento",
         {{0, 0, {kC4, kSaw}}, {1, 0, {kC3, kSaw, -1, cmd('G'), 0x20}}},
         6,
         {1712, 1840, 1968, 2096, 2224, 2352}},
        // S27: finetune 7 is 8757 Hz from the next note on.
        {"finetune", {{0, 0, {255, 0, -1, cmd('S'), 0x27}}, {1, 0, {kC4, kSaw}}}, 6, {1634, 1634}},
    });
}

TEST_F(S3MTest, VolumeCommandsFollowTheVolumeScale)
{
    // Slides skip the row's first tick: D20 from volume 16 makes five steps of 2 in row 0, so row
    // 1 opens at 26. Q's high digit picks the volume change, B adding 4 at each restart. V20
    // halves the global volume, which sounds like volume 32. A constant sample has no audible
    // pitch, so K and L show only their slide here.
    checkLevels({
        {"volume column", {{0, 0, {kC4, kDC, 32}}}, 0, {32, 32}},
        {"note cut byte", {{0, 0, {kC4, kDC}}, {1, 0, {254, 0}}}, 6, {0, 0}},
        {"slide down", {{0, 0, {kC4, kDC, -1, cmd('D'), 0x04}}}, 0, {64, 60, 56, 52, 48, 44}},
        {"slide up from the memory",
         {{0, 0, {kC4, kDC, 16, cmd('D'), 0x20}}, {1, 0, {255, 0, -1, cmd('D'), 0}}},
         6,
         {26, 28, 30}},
        {"fine slide down", {{0, 0, {kC4, kDC, -1, cmd('D'), 0xF4}}}, 0, {60, 60, 60}},
        {"fine slide up", {{0, 0, {kC4, kDC, 32, cmd('D'), 0x4F}}}, 0, {36, 36}},
        // I21: on for 3 ticks, off for 2.
        {"tremor", {{0, 0, {kC4, kDC, -1, cmd('I'), 0x21}}}, 0, {64, 64, 64, 0, 0, 64}},
        {"tremolo", {{0, 0, {kC4, kDC, 32}}, {1, 0, {255, 0, -1, cmd('R'), 0x48}}}, 6, {32, 32, 44, 54, 61, 63}},
        // Q72: every second tick the note starts again at half the volume.
        {"retrigger halves", {{0, 0, {kC4, kDC, -1, cmd('Q'), 0x72}}}, 0, {64, 64, 32, 32, 16, 16}},
        {"retrigger adds", {{0, 0, {kC4, kDC, 10, cmd('Q'), 0xB2}}}, 0, {10, 10, 14, 14, 18}},
        {"note cut", {{0, 0, {kC4, kDC, -1, cmd('S'), 0xC2}}}, 0, {64, 64, 0}},
        {"note delay", {{0, 0, {kC4, kDC, 40, cmd('S'), 0xD2}}}, 0, {0, 0, 40, 40}},
        {"global volume", {{0, 0, {kC4, kDC, -1, cmd('V'), 0x20}}}, 0, {32, 32}},
        {"vibrato and slide", {{0, 0, {kC4, kDC}}, {1, 0, {255, 0, -1, cmd('K'), 0x02}}}, 6, {64, 62, 60}},
        {"porta and slide", {{0, 0, {kC4, kDC}}, {1, 0, {255, 0, -1, cmd('L'), 0x02}}}, 6, {64, 62, 60}},
    });
    // Fast slides also slide on the row's first tick.
    S3MFile fast = song();
    // Without this flag the same cell gives 64, 60, 56 in the table above.
    fast.flags = 0x40;
    checkLevels({{"fast slide", {{0, 0, {kC4, kDC, -1, cmd('D'), 0x04}}}, 0, {60, 56, 52}}}, fast);
}

TEST_F(S3MTest, PanningFollowsTheChannelsAndTheCommands)
{
    struct PanCase
    {
        const char *name;
        // Each case holds a whole song because some of the settings belong to the song header and
        // not to a cell.
        S3MFile s3m;
        S3MCell cell;
        int channel;
        // 0..255, before the separation is applied.
        int pan;
    };
    S3MFile mono = song();
    // 0x30 has the top bit clear, which marks a mono mix. The table entry below would give 0xF0 if
    // it were used, so the expected 128 shows that mono wins.
    mono.masterVolume = 0x30;
    mono.panTable = {0x10 | 0x0F};
    S3MFile table = song();
    // The low four bits are the pan in steps of 16: 0x0C becomes 0xC0.
    table.panTable = {0x10 | 0x0C};
    S3MFile dropped = song();
    // Settings 0..7 are left channels and 8..15 right ones; 16 is neither, so that column drops
    // out, and 9 puts the third column on the right.
    dropped.channelSettings = {0, 16, 9};
    // S8y gives y x 16. SAy flips the top bit of y first, so 2 becomes 0xA and then 0xA0. X counts
    // to 0x80, so its value is doubled: 0x60 becomes 0xC0.
    const std::vector<PanCase> cases = {
        {"left channel", song(), {kC4, kDC}, 0, 0},
        {"right channel", song(), {kC4, kDC}, 1, 255},
        {"mono master centres", mono, {kC4, kDC}, 0, 128},
        {"pan table", table, {kC4, kDC}, 0, 0xC0},
        {"S8y", song(), {kC4, kDC, -1, cmd('S'), 0x84}, 0, 0x40},
        {"SAy swaps the halves", song(), {kC4, kDC, -1, cmd('S'), 0xA2}, 0, 0xA0},
        {"X", song(), {kC4, kDC, -1, cmd('X'), 0x60}, 0, 0xC0},
        // File channel 1 is unused: file channel 2 (right) is song channel 1.
        {"dropped channel", dropped, {kC4, kDC}, 2, 255},
    };
    for (const PanCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases are const, so the cell goes into a copy.
        S3MFile s3m = c.s3m;
        // This is the file's column, counted before unused channels are dropped.
        s3m.set(0, 0, c.channel, c.cell);
        ZAVI_SOUND *sound = openStream(s3m.bytes());
        const std::vector<float> pcm = render(sound, kTick);
        // Pan 255 comes to 127 / 128 x 0.8 = 0.79375, just short of the full separation.
        const float pan = float(c.pan - 128) * 0.8f / 128.0f;
        EXPECT_NEAR(leftAt(pcm, 500), 0.25f * leftGain(pan), 1e-5);
        EXPECT_NEAR(rightAt(pcm, 500), 0.25f * rightGain(pan), 1e-5);
    }
}

TEST_F(S3MTest, SampleOffsetStartsInsideTheSampleOrNotAtAll)
{
    // Undoes the half level and the pan gain to get back the sample's 8-bit value; rounding
    // absorbs the float error. Frame i of the staircase holds i / 16 - 64.
    const auto valueAt = [](const std::vector<float> &pcm, int frame) {
        return int(std::lround(leftAt(pcm, frame) / (0.5f * kGain0) * 128.0f));
    };
    // O counts in units of 256 frames: 03 starts at frame 768, whose value is -16.
    EXPECT_EQ(valueAt(play({{0, 0, {kC4, kStair, -1, cmd('O'), 0x03}}}, 1), 1), 768 / 16 - 64);
    // 08 is frame 2048, the first one past the staircase's end, and the note then stays silent.
    const std::vector<float> past = play({{0, 0, {kC4, kStair, -1, cmd('O'), 0x08}}}, 1);
    EXPECT_TRUE(std::all_of(past.begin(), past.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(S3MTest, SixteenBitAndStereoSamplesKeepTheirValues)
{
    S3MFile s3m = song();
    S3MSample wide;
    wide.sixteen = true;
    wide.frames = std::vector<int16_t>(256, 16384);
    wide.loopEnd = 256;
    S3MSample stereo;
    stereo.stereo = true;
    // Stereo frames are stored one side after the other: 256 for the left, then 256 for the right.
    stereo.frames = std::vector<int16_t>(512, 32);
    std::fill(stereo.frames.begin() + 256, stereo.frames.end(), int16_t(-64));
    stereo.loopEnd = 256;
    // Replaces the song's own samples, so numbers 1 and 2 now mean these two.
    s3m.samples = {wide, stereo};
    s3m.set(0, 0, 0, {kC4, 1});
    // X40 doubles to 128, the centre, so both sides of the stereo sample get the same gain.
    s3m.set(0, 0, 2, {kC4, 2, -1, cmd('X'), 0x40});
    ZAVI_SOUND *sound = openStream(s3m.bytes());
    const std::vector<float> pcm = render(sound, kTick);
    // Channel 0 (left): 16384 / 32768 at half level; channel 2 (centred): 32 / 128 left and
    // -64 / 128 right, each at half level and the centre's gain.
    const float centre = leftGain(0.0f);
    EXPECT_NEAR(leftAt(pcm, 500), 0.25f * kGain0 + 0.125f * centre, 1e-5);
    EXPECT_NEAR(rightAt(pcm, 500), 0.25f * rightGain(-0.8f) - 0.25f * centre, 1e-5);
}

TEST_F(S3MTest, SequencingCommandsSetTheSongLength)
{
    struct TimingCase
    {
        const char *name;
        std::vector<int> orders;
        std::vector<RowCell> cells;
        // Includes the tick that finds the first repeated row: 64 x 6 + 1 = 385. The loop case
        // adds rows 8..16 three more times, 27 rows; SE2 holds its row for two more, 12 ticks.
        unsigned int ticks;
        // 48000 x 2.5 / BPM: 960 at 125 and 1875 at 64.
        unsigned int samplesPerTick;
    };
    const std::vector<TimingCase> cases = {
        {"plain", {0}, {}, 385, 960},
        {"speed", {0}, {{0, 0, {255, 0, -1, cmd('A'), 3}}}, 193, 960},
        {"tempo below 32 is ignored", {0}, {{0, 0, {255, 0, -1, cmd('T'), 20}}}, 385, 960},
        {"tempo", {0}, {{0, 0, {255, 0, -1, cmd('T'), 64}}}, 385, 1875},
        // C takes its row in decimal: C12 is row 12.
        {"break", {0, 1}, {{0, 0, {255, 0, -1, cmd('C'), 0x12}}}, (1 + 52) * 6 + 1, 960},
        {"jump", {0, 1}, {{3, 0, {255, 0, -1, cmd('B'), 1}}}, (4 + 64) * 6 + 1, 960},
        {"pattern loop",
         {0},
         {{8, 0, {255, 0, -1, cmd('S'), 0xB0}}, {16, 0, {255, 0, -1, cmd('S'), 0xB3}}},
         (64 + 27) * 6 + 1,
         960},
        {"pattern delay", {0}, {{0, 0, {255, 0, -1, cmd('S'), 0xE2}}}, 64 * 6 + 12 + 1, 960},
        // Orders 254 and 255 are dropped: three orders of three patterns.
        {"order markers", {0, 254, 1, 255, 2}, {}, 3 * 64 * 6 + 1, 960},
    };
    for (const TimingCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        S3MFile s3m = song();
        s3m.orders = c.orders;
        s3m.patterns = 3;
        for (const RowCell &cell : c.cells)
        {
            s3m.set(0, cell.row, cell.channel, cell.cell);
        }
        // A plain product works because the tempo case sets its tempo on the very first tick, so
        // all ticks have one length.
        EXPECT_EQ(lengthOf(s3m), c.ticks * c.samplesPerTick);
    }
}

TEST_F(S3MTest, TheSongEndsAfterItsLastOrder)
{
    S3MFile s3m = song();
    s3m.set(0, 0, 0, {kC4, kDC});
    ZAVI_SOUND *sound = nullptr;
    // ZAVI_EXACTLENGTH is not passed: a song loaded as a sample reports its length without it.
    ASSERT_EQ(open(s3m.bytes(), ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    EXPECT_EQ(length(sound), 385u * kTick);
    unsigned int orders = 0;
    EXPECT_EQ(ZAVI_Sound_GetLength(sound, &orders, ZAVI_TIMEUNIT_MODORDER), ZAVI_OK);
    EXPECT_EQ(orders, 1u);
}

TEST_F(S3MTest, CountsBeyondTheFormatsTablesAreRefused)
{
    const std::vector<uint8_t> good = song().bytes();
    // Each entry names a header offset and the 16-bit count put there: orders at 32, samples at
    // 34, patterns at 36. 0xFFFF is -1 when read as signed.
    expectRefused(good, {{"100 samples", 34, 100},
                         {"negative samples", 34, 0xFFFF},
                         {"257 orders", 32, 257},
                         {"300 patterns", 36, 300}});
    // A pattern cut short loads with its missing rows empty.
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 300);
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(open(cut, ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
}

TEST_F(S3MTest, ASampleLongerThanTheFilePlaysWhatItHoldsThenSilence)
{
    // 256 frames stored, the header claiming 2500: more than the whole file.
    S3MFile s3m = song();
    // The loop end of 0 matters: a looping sample would never fall silent.
    s3m.samples = {{widen(dcSample(256, 64)), false, false, 64, 8363, 0, 0}};
    s3m.set(0, 0, 0, {kC4, 1});
    std::vector<uint8_t> bytes = s3m.bytes();
    // The sample pointers follow the 96-byte header and the order list. Each is a little-endian
    // 16-bit number in units of 16 bytes.
    const size_t header = size_t(bytes[96 + s3m.orders.size()] | bytes[97 + s3m.orders.size()] << 8) * 16;
    // The length field must read 256 (bytes 0, 1) before it is patched, which proves that the
    // offset found the sample's header.
    ASSERT_EQ(bytes[header + 16], 0);
    ASSERT_EQ(bytes[header + 17], 1);
    bytes[header + 16] = uint8_t(2500 & 0xFF);
    bytes[header + 17] = uint8_t(2500 >> 8);
    ASSERT_LT(bytes.size(), 2500u);
    ZAVI_SOUND *sound = openStream(bytes);
    ASSERT_NE(sound, nullptr);
    // The stored frames last about 1469 output frames at 8363 Hz.
    const std::vector<float> pcm = render(sound, 3 * kTick);
    EXPECT_NEAR(leftAt(pcm, 500), 0.25f * kGain0, 1e-5);
    // Starts about 130 frames after the stored data runs out, to let the note fade. The claimed
    // 2500 frames would last past 14000 output frames, so the whole range lies inside the claimed
    // length.
    for (int frame = 1600; frame < 3 * kTick; frame += 50)
    {
        EXPECT_EQ(leftAt(pcm, frame), 0.0f) << frame;
    }
}
