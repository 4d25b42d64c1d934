// XM modules written here, rendered through the public interface. Expected values come from the
// format's arithmetic: the Amiga table (C-4 is period 1712, frequency 14317056 / period) or the
// linear table (period (120 - note) x 64, frequency 8363 x 2^((4608 - period) / 768)), level =
// volume x envelope x fade-out x global volume x 2^-35 (all at full: half level), the pan
// (pan - 128) / 127, and 960-sample ticks at 125 BPM.
#include "music_fixture.h"
#include "xm_writer.h"
#include "test_files.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

using namespace zavi_test;

namespace
{
constexpr int kC4 = 49;
constexpr int kC3 = 37;
constexpr int kKeyOff = 97;
constexpr int kSaw = 1;
constexpr int kDC = 2;
// Whole hertz, as the player divides.
constexpr double amiga(int period)
{
    const int hertz = 14317056 / period;
    return double(hertz);
}
double linear(int period) { return std::floor(8363.0f * std::pow(2.0f, float(4608 - period) / 768.0f) + 0.5f); }
const float kCentre = leftGain(0.0f);

XMSampleSpec loop(const std::vector<int8_t> &values)
{
    XMSampleSpec s;
    s.values.assign(values.begin(), values.end());
    return s;
}

XMInstrumentSpec instrumentOf(const XMSampleSpec &sample)
{
    XMInstrumentSpec instrument;
    instrument.samples = {sample};
    return instrument;
}

XMEnvelopeSpec envelope(std::vector<std::pair<int, int>> points, int type, int sustain = 0, int loopStart = 0,
                        int loopEnd = 0)
{
    XMEnvelopeSpec e;
    e.points = std::move(points);
    e.type = type;
    e.sustain = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

XMFile song()
{
    XMFile xm;
    xm.instruments.push_back(instrumentOf(loop(sawSample())));
    xm.instruments.push_back(instrumentOf(loop(dcSample(256, 64))));
    return xm;
}

struct RowCell
{
    int row;
    int channel;
    XMCell cell;
};

struct Case
{
    const char *name;
    std::vector<RowCell> cells;
    int firstTick;
    std::vector<double> values; // rates in Hz, or levels as volume x envelope / 64 (0..64)
    XMFile base = song();
};

class XMTest : public MusicSystem
{
protected:
    std::vector<float> play(XMFile xm, const std::vector<RowCell> &cells, int ticks)
    {
        return playRows(std::move(xm), cells, ticks);
    }
    void checkRates(const std::vector<Case> &cases)
    {
        checkTicks(
            cases, [](const std::vector<float> &pcm, int tick) { return tickRate(pcm, tick, 0.5f * kCentre); }, 0.5);
    }
    void checkLevels(const std::vector<Case> &cases)
    {
        // The level of one volume unit: half scale at 128.
        const double scale = 0.5 / 128.0 * kCentre;
        checkTicks(
            cases, [scale](const std::vector<float> &pcm, int tick) { return leftAt(pcm, tick * kTick + 500) / scale; },
            2e-5 / scale);
    }
    unsigned int lengthOf(const XMFile &xm) { return exactLength(xm); }
};

XMFile linearSong()
{
    XMFile xm = song();
    xm.linear = true;
    return xm;
}

XMFile autoVibrato(int sweep)
{
    XMFile xm = song();
    xm.instruments[0].vibratoType = 1;
    xm.instruments[0].vibratoDepth = 8;
    xm.instruments[0].vibratoSweep = sweep;
    return xm;
}
} // namespace

TEST_F(XMTest, PitchCommandsFollowThePeriodTables)
{
    checkRates({
        {"plain note", {{0, 0, {kC4, kSaw}}}, 0, {amiga(1712), amiga(1712)}},
        {"arpeggio", {{0, 0, {kC4, kSaw, 0, 0x0, 0x37}}}, 0, {amiga(1712), amiga(1440), amiga(1140), amiga(1712)}},
        {"porta up", {{0, 0, {kC4, kSaw, 0, 0x1, 0x04}}}, 0, {amiga(1712), amiga(1696), amiga(1680)}},
        {"porta up from the memory",
         {{0, 0, {kC4, kSaw, 0, 0x1, 0x04}}, {1, 0, {0, 0, 0, 0x1, 0}}},
         6,
         {amiga(1632), amiga(1616)}},
        {"porta down", {{0, 0, {kC4, kSaw, 0, 0x2, 0x04}}}, 0, {amiga(1712), amiga(1728), amiga(1744)}},
        // XM's vibrato raises the pitch first, and steps on the row's first tick too.
        {"vibrato",
         {{0, 0, {kC4, kSaw, 0, 0x4, 0x48}}},
         0,
         {amiga(1712), amiga(1712), amiga(1688), amiga(1668), amiga(1656), amiga(1652)}},
        {"tone portamento",
         {{0, 0, {kC4, kSaw}}, {1, 0, {kC3, 0, 0, 0x3, 0x20}}},
         6,
         {amiga(1712), amiga(1840), amiga(1968)}},
        {"fine porta", {{0, 0, {kC4, kSaw, 0, 0xE, 0x13}}}, 0, {amiga(1700), amiga(1700)}},
        {"extra fine porta", {{0, 0, {kC4, kSaw, 0, fx('X'), 0x23}}}, 0, {amiga(1715), amiga(1715)}},
        // Square auto-vibrato of depth 8: (64 x 8) >> 6 = 8 on the period.
        {"auto-vibrato", {{0, 0, {kC4, kSaw}}}, 0, {amiga(1720), amiga(1720)}, autoVibrato(0)},
        // With sweep 4 the depth grows by a quarter a tick and is full on the fifth.
        {"auto-vibrato sweep",
         {{0, 0, {kC4, kSaw}}},
         0,
         {amiga(1712), amiga(1714), amiga(1716), amiga(1718), amiga(1720), amiga(1720)},
         autoVibrato(4)},
        {"linear note", {{0, 0, {kC4, kSaw}}}, 0, {8363.0, 8363.0}, linearSong()},
        {"linear arpeggio",
         {{0, 0, {kC4, kSaw, 0, 0x0, 0x37}}},
         0,
         {linear(4608), linear(4608 - 3 * 64), linear(4608 - 7 * 64)},
         linearSong()},
        {"linear porta up",
         {{0, 0, {kC4, kSaw, 0, 0x1, 0x02}}},
         0,
         {linear(4608), linear(4600), linear(4592)},
         linearSong()},
    });
}

TEST_F(XMTest, FinetuneAndRelativeNoteMoveThePeriod)
{
    XMFile xm = song();
    xm.instruments[0].samples[0].relativeNote = 12;
    xm.instruments[0].samples[0].finetune = 64;
    // Real note 60 (C-5): A[60] = 856; halfway to A[61] = 808 in steps of 1/128: 856 - 24.
    checkRates({{"relative note and finetune", {{0, 0, {kC4, kSaw}}}, 0, {amiga(832)}, xm}});
    xm.linear = true;
    checkRates({{"linear finetune", {{0, 0, {kC4, kSaw}}}, 0, {linear((120 - 60) * 64 - 32)}, xm}});
}

TEST_F(XMTest, VolumeCommandsFollowTheVolumeScale)
{
    checkLevels({
        {"set volume", {{0, 0, {kC4, kDC, 0, 0xC, 0x20}}}, 0, {32, 32}},
        {"volume column", {{0, 0, {kC4, kDC, 0x10 + 40}}}, 0, {40, 40}},
        {"column slide down", {{0, 0, {kC4, kDC, 0x62}}}, 0, {62, 60, 58}},
        {"column fine down", {{0, 0, {kC4, kDC, 0x84}}}, 0, {60, 60}},
        {"slide down", {{0, 0, {kC4, kDC, 0, 0xA, 0x04}}}, 0, {64, 60, 56}},
        {"slide up from the memory",
         {{0, 0, {kC4, kDC, 0x10 + 16, 0xA, 0x20}}, {1, 0, {0, 0, 0, 0xA, 0}}},
         6,
         {26, 28, 30}},
        {"fine volume", {{0, 0, {kC4, kDC, 0, 0xE, 0xB4}}}, 0, {60, 60}},
        {"tremolo", {{0, 0, {kC4, kDC, 0x10 + 32}}, {1, 0, {0, 0, 0, 0x7, 0x48}}}, 6, {32, 32, 44, 54, 61, 63}},
        // R62 on volume 48: two thirds, every second tick.
        {"multi-retrigger", {{0, 0, {kC4, kDC, 0x10 + 48, fx('R'), 0x62}}}, 0, {48, 48, 32, 32, 21}},
        {"tremor", {{0, 0, {kC4, kDC, 0, fx('T'), 0x21}}}, 0, {64, 64, 64, 0, 0, 64}},
        {"note cut", {{0, 0, {kC4, kDC, 0, 0xE, 0xC2}}}, 0, {64, 64, 0}},
        {"note delay", {{0, 0, {kC4, kDC, 0, 0xE, 0xD2}}}, 0, {0, 0, 64, 64}},
        {"global volume", {{0, 0, {kC4, kDC, 0, fx('G'), 0x20}}}, 0, {32, 32}},
        // The global volume applies at the channel's next volume change: here the empty slide's.
        {"global volume slide", {{0, 0, {0, 0, 0, fx('H'), 0x08}}, {0, 1, {kC4, kDC, 0, 0xA, 0}}}, 0, {64, 56, 48}},
        // Without a volume envelope a key-off silences the note at once.
        {"key-off", {{0, 0, {kC4, kDC}}, {1, 0, {kKeyOff}}}, 5, {64, 0, 0}},
        {"key-off effect", {{0, 0, {kC4, kDC}}, {1, 0, {0, 0, 0, fx('K'), 0}}}, 6, {0}},
    });
}

TEST_F(XMTest, EnvelopesAndFadeOutShapeTheLevel)
{
    XMFile shaped = song();
    shaped.instruments[1].volume = envelope({{0, 64}, {4, 32}, {8, 32}}, 1);
    XMFile held = song();
    held.instruments[1].volume = envelope({{0, 64}, {2, 32}, {4, 0}}, 1 | 2, 1);
    held.instruments[1].fadeout = 4096;
    XMFile looped = song();
    looped.instruments[1].volume = envelope({{0, 64}, {2, 32}, {4, 64}}, 1 | 4, 0, 0, 2);
    XMFile placed = shaped;
    checkLevels({
        // 64 to 32 over four ticks, then level.
        {"envelope", {{0, 0, {kC4, kDC}}}, 0, {64, 56, 48, 40, 32, 32}, shaped},
        // Held at its sustain point until the key-off; then on to 0 while the fade-out runs.
        {"sustain and fade-out",
         {{0, 0, {kC4, kDC}}, {1, 0, {kKeyOff}}},
         4,
         {32, 32, 32 * 57344 / 65536.0, 16 * 49152 / 65536.0, 0},
         held},
        {"loop", {{0, 0, {kC4, kDC}}}, 0, {64, 48, 32, 48, 64, 48}, looped},
        {"envelope position", {{0, 0, {kC4, kDC, 0, fx('L'), 2}}}, 0, {48, 40, 32}, placed},
    });
}

TEST_F(XMTest, PanningFollowsTheCommandsAndTheEnvelope)
{
    XMFile swung = song();
    swung.instruments[1].pan = envelope({{0, 48}, {10, 48}}, 1);
    swung.instruments[1].samples[0].pan = 64;
    struct PanCase
    {
        const char *name;
        XMFile xm;
        XMCell cell;
        int pan;
    };
    const std::vector<PanCase> cases = {
        {"sample pan", song(), {kC4, kDC}, 128},
        {"8xx", song(), {kC4, kDC, 0, 0x8, 0x40}, 0x40},
        {"E8y", song(), {kC4, kDC, 0, 0xE, 0x8C}, 0xC0},
        {"volume column pan", song(), {kC4, kDC, 0xC3}, 0x30},
        // Envelope at 48 from pan 64: 64 + (48 - 32) x (128 - 64) / 32.
        {"pan envelope", swung, {kC4, kDC}, 96},
    };
    for (const PanCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> pcm = play(c.xm, {{0, 0, c.cell}}, 1);
        const float pan = float(c.pan - 128) / 127.0f;
        EXPECT_NEAR(leftAt(pcm, 500), 0.25f * leftGain(pan), 1e-5);
        EXPECT_NEAR(rightAt(pcm, 500), 0.25f * rightGain(pan), 1e-5);
    }
}

TEST_F(XMTest, SampleDataIsDeltaDecodedAndLoopsAsStored)
{
    XMFile xm = song();
    XMSampleSpec wide;
    wide.sixteen = true;
    wide.values = std::vector<int16_t>(256, -16384);
    XMSampleSpec once = loop(dcSample(64, 32));
    once.type = 0;
    xm.instruments = {instrumentOf(wide), instrumentOf(once)};
    xm.set(0, 0, 0, {kC4, 1});
    xm.set(0, 0, 1, {kC4, 2});
    ZAVI_SOUND *sound = openStream(xm.bytes());
    const std::vector<float> pcm = render(sound, kTick);
    // The 16-bit sample loops at -0.5; the 8-bit one plays its 64 frames once (about 367 output
    // frames at 8362 Hz) and stops.
    EXPECT_NEAR(leftAt(pcm, 100), 0.5f * (-0.5f + 0.25f) * kCentre, 1e-5);
    EXPECT_NEAR(leftAt(pcm, 500), 0.5f * -0.5f * kCentre, 1e-5);
}

TEST_F(XMTest, OffsetsAndNotesOnEmptyInstrumentsStaySilentWhereTheyShould)
{
    XMFile xm = song();
    xm.instruments.push_back(XMInstrumentSpec());
    // 9xx past the loop end stops the note; an instrument without samples plays nothing.
    for (const XMCell &cell : {XMCell{kC4, kDC, 0, 0x9, 0x02}, XMCell{kC4, 3}, XMCell{kC4, 9}})
    {
        const std::vector<float> pcm = play(xm, {{0, 0, cell}}, 1);
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](float v) { return v == 0.0f; }));
    }
    // 3xx on a channel without a voice starts the note.
    const std::vector<float> started = play(song(), {{0, 0, {kC4, kDC, 0, 0x3, 0x10}}}, 1);
    EXPECT_NEAR(leftAt(started, 500), 0.25f * kCentre, 1e-5);
}

TEST_F(XMTest, SequencingSetsTheSongLength)
{
    struct TimingCase
    {
        const char *name;
        XMFile xm;
        std::vector<RowCell> cells;
        unsigned int ticks;
    };
    XMFile markers = song();
    markers.orders = {0, 254, 1, 255, 2};
    markers.patternRows = {64, 64, 64};
    XMFile shortPattern = song();
    shortPattern.patternRows = {32};
    XMFile breakPast = song();
    breakPast.orders = {0, 1};
    breakPast.patternRows = {64, 32};
    XMFile jumpEnd = song();
    XMFile onlySkips = song();
    onlySkips.orders = {254, 254};
    const std::vector<TimingCase> cases = {
        {"plain", song(), {}, 385},
        {"rows of the pattern", shortPattern, {}, 32 * 6 + 1},
        // 254 is skipped; 255 returns to the restart order, which was played.
        {"order markers", markers, {}, 2 * 64 * 6 + 1},
        // A break past a short pattern's rows plays one empty row there.
        {"break past the rows", breakPast, {{0, 0, {0, 0, 0, 0xD, 0x50}}}, 2 * 6 + 1},
        // A jump to the song length ends the song: the length counts up to that row's first tick.
        {"jump past the end", jumpEnd, {{3, 0, {0, 0, 0, 0xB, 0x01}}}, 3 * 6 + 1},
        {"pattern loop", song(), {{8, 0, {0, 0, 0, 0xE, 0x60}}, {16, 0, {0, 0, 0, 0xE, 0x63}}}, (64 + 27) * 6 + 1},
        {"speed", song(), {{0, 0, {0, 0, 0, 0xF, 0x03}}}, 193},
        {"pattern delay", song(), {{0, 0, {0, 0, 0, 0xE, 0xE2}}}, 64 * 6 + 12 + 1},
        {"only skip markers", onlySkips, {}, 1},
    };
    for (const TimingCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        XMFile xm = c.xm;
        for (const RowCell &cell : c.cells)
        {
            xm.set(0, cell.row, cell.channel, cell.cell);
        }
        EXPECT_EQ(lengthOf(xm), c.ticks * kTick);
    }
    XMFile tempo = song();
    tempo.bpm = 64;
    EXPECT_EQ(lengthOf(tempo), 385u * 1875u);
}

TEST_F(XMTest, HeaderCountsBeyondTheFormatsTablesAreRefused)
{
    const std::vector<uint8_t> good = song().bytes();
    expectRefused(good, {{"65 channels", 68, 65},
                         {"negative channels", 68, 0xFFFF},
                         {"257 orders", 64, 257},
                         {"negative orders", 64, 0x8000},
                         {"negative instruments", 72, 0xFFFF}});
    XMFile many = song();
    many.instruments[0].samples.resize(17, loop(dcSample(4, 1)));
    ZAVI_SOUND *sound = nullptr;
    EXPECT_NE(open(many.bytes(), ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    // Cut anywhere, the file loads what it holds.
    for (size_t cut : {size_t(400), good.size() / 2, good.size() - 10})
    {
        EXPECT_EQ(open(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), ZAVI_CREATESTREAM, &sound),
                  ZAVI_OK)
            << cut;
    }
}

TEST_F(XMTest, AnEmbeddedStreamThatNoCodecReadsLeavesOnlyItsSampleSilent)
{
    XMFile xm = song();
    XMSampleSpec vorbis;
    vorbis.raw = {0, 0, 0, 0, 'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    xm.instruments[0].samples[0] = vorbis;
    // Channel 0 plays the broken stream, channel 1 the DC sample at volume 64 (a quarter, centred).
    const std::vector<float> pcm = play(xm, {{0, 0, {kC4, kSaw}}, {0, 1, {kC4, kDC}}}, 1);
    ASSERT_FALSE(pcm.empty());
    EXPECT_NEAR(leftAt(pcm, 500), 0.25f * kCentre, 1e-5);
    const std::vector<float> alone = play(xm, {{0, 0, {kC4, kSaw}}}, 1);
    ASSERT_FALSE(alone.empty());
    EXPECT_TRUE(std::all_of(alone.begin(), alone.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(XMTest, SamplesStoredAsOggVorbisStreamsPlay)
{
    // A 1000 Hz tone at 44.1 kHz, encoded by oggenc, played at C-4 (8362 Hz): 1000 x 8362 / 44100 Hz.
    const std::string base = (zavi_test::workDir("music") / "xm_vorbis").string();
    const std::string command = "sox -n -r 44100 -c 1 -b 16 '" + base + ".wav' synth 1 sine 1000 vol 0.5 2>/dev/null" +
                                " && oggenc -Q -q 6 -o '" + base + ".ogg' '" + base + ".wav' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    const std::vector<uint8_t> ogg = zavi_test::readFile(base + ".ogg");
    ASSERT_GT(ogg.size(), 100u);
    XMFile xm = song();
    XMSampleSpec vorbis;
    vorbis.type = 0;
    vorbis.raw = {0, 0, 0, 0};
    vorbis.raw.insert(vorbis.raw.end(), ogg.begin(), ogg.end());
    xm.instruments[0].samples[0] = vorbis;
    xm.set(0, 0, 0, {kC4, 1});
    ZAVI_SOUND *sound = openStream(xm.bytes());
    ASSERT_NE(sound, nullptr);
    const std::vector<float> pcm = render(sound, 2 * kTick);
    // Half amplitude at half level, centred; the tone's period in output frames from its crossings.
    float peak = 0.0f;
    int crossings = 0;
    for (int i = 200; i < 2 * kTick; i++)
    {
        peak = std::max(peak, std::fabs(leftAt(pcm, i)));
        crossings += (leftAt(pcm, i - 1) < 0.0f) != (leftAt(pcm, i) < 0.0f);
    }
    EXPECT_NEAR(peak, 0.5f * 0.5f * kCentre, 0.02f);
    const double expected = 1000.0 * amiga(1712) / 44100.0 * (2 * kTick - 200) / kMixRate * 2;
    EXPECT_NEAR(crossings, expected, 2.0);
}

TEST_F(XMTest, OnlyTheVersionWhoseLayoutIsReadOpens)
{
    // Earlier versions order their header and patterns otherwise: refused, not played as silence.
    for (const auto &[version, result] : std::vector<std::pair<uint16_t, ZAVI_RESULT>>{
             {0x0102, ZAVI_ERR_FORMAT}, {0x0103, ZAVI_ERR_FORMAT}, {0x0105, ZAVI_ERR_FORMAT}, {0x0104, ZAVI_OK}})
    {
        SCOPED_TRACE(version);
        std::vector<uint8_t> bytes = song().bytes();
        bytes[58] = uint8_t(version);
        bytes[59] = uint8_t(version >> 8);
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(bytes, ZAVI_CREATESTREAM, &sound), result);
    }
}

TEST_F(XMTest, ASampleLongerThanTheFilePlaysWhatItHoldsThenSilence)
{
    // 64 frames of 32 stored, the header claiming 100000 bytes.
    XMSampleSpec once = loop(dcSample(64, 32));
    once.type = 0;
    XMFile xm = song();
    xm.instruments = {instrumentOf(once)};
    xm.set(0, 0, 0, {kC4, 1});
    std::vector<uint8_t> bytes = xm.bytes();
    const std::string name = "instrument";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin();
    const size_t header = size_t(at) - 4 + 263;
    ASSERT_EQ(bytes[header], 64);
    bytes[header] = uint8_t(100000 & 0xFF);
    bytes[header + 1] = uint8_t(100000 >> 8);
    bytes[header + 2] = uint8_t(100000 >> 16);
    ASSERT_LT(bytes.size(), 100000u);
    ZAVI_SOUND *sound = openStream(bytes);
    ASSERT_NE(sound, nullptr);
    const std::vector<float> pcm = render(sound, 2 * kTick);
    // The stored frames last about 367 output frames at 8362 Hz.
    EXPECT_NEAR(leftAt(pcm, 100), 0.5f * 0.25f * kCentre, 1e-5);
    for (int frame = 500; frame < 2 * kTick; frame += 50)
    {
        EXPECT_EQ(leftAt(pcm, frame), 0.0f) << frame;
    }
}

TEST_F(XMTest, EnvelopesOfAnyPointsPlayAndSeekWithoutOverflow)
{
    // Points as the file may hold them: values to 65535, and a segment whose end comes before its
    // start, which never ends and keeps adding its step. After the note the song repeats an empty
    // pattern for ever, so that a seek of a million ticks runs the note's envelopes on.
    XMFile xm = song();
    xm.instruments[1].volume = envelope({{0, 0}, {1, 65535}, {2, 65535}}, 1);
    xm.instruments[1].pan = envelope({{0, 0}, {10, 64}, {5, 0}}, 1);
    xm.orders = {0, 1};
    xm.patternRows = {64, 64};
    xm.set(0, 0, 0, {kC4, kDC});
    xm.set(1, 63, 1, {0, 0, 0, 0xB, 1});
    ZAVI_SOUND *sound = openStream(xm.bytes());
    ASSERT_NE(sound, nullptr);
    for (const unsigned int target : {0u, 1000000u * kTick})
    {
        SCOPED_TRACE(target);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, target), ZAVI_OK);
        const std::vector<float> pcm = render(sound, 4 * kTick);
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](float v) { return std::isfinite(v); }));
    }
}
