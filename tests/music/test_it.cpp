// IT modules written here, rendered through the public interface, and the sample decompressor on
// streams of known values. Expected values come from the format's arithmetic: Amiga periods
// P(n) = B[n] x 8363 / rate with frequency 14317056 / period, linear periods (120 - n) x 64 with
// frequency 8363 x 2^((3840 - period) / 768); the level volume x channel volume x sample global
// volume x mix volume x global volume x 2^-33 (with the envelope and fade-out 2^-49), half scale
// when all are full; the pan p x 2 / 63 - 1; 960-sample ticks at 125 BPM.
#include "it_writer.h"
#include "music/zavi_codec_it.h"
#include "music_fixture.h"
#include "sound/zavi_soundi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <tuple>

using namespace zavi_test;

namespace
{
constexpr int kC5 = 60;
constexpr int kSaw = 1;
constexpr int kDC = 2;
constexpr int kHalfDC = 3;
constexpr int kNoteOff = 255;
constexpr int kNoteCut = 254;
// Whole hertz, as the player divides.
constexpr double amiga(int period)
{
    const int hertz = 14317056 / period;
    return double(hertz);
}
// Table B's C-5 octave and its neighbours: 8363 Hz samples keep these periods.
constexpr int kPeriodC5 = 1712;
constexpr int kPeriodD5 = 1524;
constexpr int kPeriodDs5 = 1440;
constexpr int kPeriodG5 = 1140;
double linear(int period) { return std::trunc(8363.0f * std::pow(2.0f, float(double(float(3840 - period)) / 768.0))); }
// The level of the default pan, 32: 32 x 2 / 63 - 1.
const float kPan = 32.0f * 2.0f / 63.0f - 1.0f;
const float kLeft = leftGain(kPan);
// Positions of a song, as the codec answers them.
unsigned positionOf(ZAVI_SOUND *sound, ZAVI_TIMEUNIT unit)
{
    ZAVI::SoundI *object = nullptr;
    unsigned position = 0;
    EXPECT_EQ(ZAVI::SoundI::validate(sound, &object, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI::CodecMusic::getPositionCallback(&object->mCodec->mState, &position, unit), ZAVI_OK);
    return position;
}
ZAVI_RESULT seek(ZAVI_SOUND *sound, unsigned position, ZAVI_TIMEUNIT unit)
{
    ZAVI::SoundI *object = nullptr;
    EXPECT_EQ(ZAVI::SoundI::validate(sound, &object, nullptr), ZAVI_OK);
    return ZAVI::CodecMusic::setPositionCallback(&object->mCodec->mState, 0, position, unit);
}
int vibratoTable(int i) { return int(std::floor(255.0 * std::sin(3.14159265358979323846 * i / 32.0))); }

std::vector<int> saw()
{
    std::vector<int> values;
    for (int8_t v : sawSample())
    {
        values.push_back(v);
    }
    return values;
}

ITSampleSpec sampleOf(std::vector<int> values)
{
    ITSampleSpec s;
    s.values = std::move(values);
    return s;
}

// Sample 1 a looping saw, sample 2 a DC at half scale, sample 3 at a quarter.
ITFile song()
{
    ITFile it;
    it.samples = {sampleOf(saw()), sampleOf(std::vector<int>(256, 64)), sampleOf(std::vector<int>(256, 32))};
    return it;
}

// The same samples played through instruments 1..3.
ITFile instrumentSong()
{
    ITFile it = song();
    it.flags |= kITInstruments;
    for (int i = 1; i <= 3; i++)
    {
        ITInstrumentSpec instrument;
        instrument.sample = i;
        it.instruments.push_back(instrument);
    }
    return it;
}

ITFile linearSong()
{
    ITFile it = song();
    it.flags |= kITLinear;
    return it;
}

struct RowCell
{
    int row;
    int channel;
    ITCell cell;
};

struct Case
{
    const char *name;
    std::vector<RowCell> cells;
    int firstTick;
    std::vector<double> values; // rates in Hz, or levels in 1/64 of the full level
    ITFile base = song();
};

class ITTest : public MusicSystem
{
protected:
    std::vector<float> play(ITFile it, const std::vector<RowCell> &cells, int ticks)
    {
        return playRows(std::move(it), cells, ticks);
    }
    void checkRates(const std::vector<Case> &cases)
    {
        checkTicks(
            cases, [](const std::vector<float> &pcm, int tick) { return tickRate(pcm, tick, 0.5f * kLeft); }, 0.5);
    }
    void checkLevels(const std::vector<Case> &cases)
    {
        // Sample 2 is at half scale: full level (64) gives 0.25 before the pan.
        const double scale = 0.25 / 64.0 * kLeft;
        checkTicks(
            cases, [scale](const std::vector<float> &pcm, int tick) { return leftAt(pcm, tick * kTick + 500) / scale; },
            2e-5 / scale);
    }
    unsigned int lengthOf(const ITFile &it) { return exactLength(it); }
};

// The period delta of the IT vibrato at each tick for speed and depth, from position 0.
std::vector<int> vibratoPeriods(int speed, int depth, int ticks)
{
    std::vector<int> periods;
    int p = 0;
    for (int t = 0; t < ticks; t++)
    {
        const int d = ((depth * vibratoTable(p & 31)) >> 6) & ~1;
        p += speed;
        if (p > 31)
        {
            p -= 64;
        }
        periods.push_back(kPeriodC5 + (p < 0 ? d : -d));
    }
    return periods;
}
} // namespace

TEST_F(ITTest, PitchCommandsFollowThePeriods)
{
    const std::vector<int> vibrato = vibratoPeriods(4, 8, 4);
    ITFile rate16726 = linearSong();
    rate16726.samples[0].rate = 16726;
    ITFile oldEffects = song();
    oldEffects.flags |= kITOldEffects;
    ITFile autoVibrato = song();
    autoVibrato.samples[0].vibratoWaveform = 2;
    autoVibrato.samples[0].vibratoDepth = 32;
    autoVibrato.samples[0].vibratoRate = 255;
    ITFile stillVibrato = autoVibrato;
    stillVibrato.samples[0].vibratoRate = 0;
    checkRates({
        {"plain note", {{0, 0, {kC5, kSaw}}}, 0, {amiga(kPeriodC5), amiga(kPeriodC5)}},
        {"portamento up",
         {{0, 0, {kC5, kSaw, -1, itfx('F'), 0x02}}},
         0,
         {amiga(kPeriodC5), amiga(kPeriodC5 - 8), amiga(kPeriodC5 - 16)}},
        {"portamento down",
         {{0, 0, {kC5, kSaw, -1, itfx('E'), 0x02}}},
         0,
         {amiga(kPeriodC5), amiga(kPeriodC5 + 8), amiga(kPeriodC5 + 16)}},
        {"fine portamento",
         {{0, 0, {kC5, kSaw, -1, itfx('F'), 0xF3}}},
         0,
         {amiga(kPeriodC5 - 12), amiga(kPeriodC5 - 12)}},
        {"extra fine portamento",
         {{0, 0, {kC5, kSaw, -1, itfx('F'), 0xE3}}},
         0,
         {amiga(kPeriodC5 - 3), amiga(kPeriodC5 - 3)}},
        {"tone portamento",
         {{0, 0, {kC5, kSaw}}, {1, 0, {kC5 + 2, 0, -1, itfx('G'), 0x20}}},
         6,
         {amiga(kPeriodC5), amiga(kPeriodC5 - 128), amiga(kPeriodD5)}},
        {"vibrato",
         {{0, 0, {kC5, kSaw, -1, itfx('H'), 0x48}}},
         0,
         {amiga(vibrato[0]), amiga(vibrato[1]), amiga(vibrato[2]), amiga(vibrato[3])}},
        // Old effects skip the first tick's step and double the depth.
        {"vibrato, old effects",
         {{0, 0, {kC5, kSaw, -1, itfx('H'), 0x48}}},
         0,
         {amiga(kPeriodC5), amiga(kPeriodC5), amiga(kPeriodC5 - 2 * (((8 * vibratoTable(4)) >> 6) & ~1))},
         oldEffects},
        {"arpeggio",
         {{0, 0, {kC5, kSaw, -1, itfx('J'), 0x37}}},
         0,
         {amiga(kPeriodC5), amiga(kPeriodDs5), amiga(kPeriodG5), amiga(kPeriodC5)}},
        // The column's pitch slides move 16 units a step on every tick, the first included.
        {"column pitch slide down", {{0, 0, {kC5, kSaw, 107}}}, 0, {amiga(kPeriodC5 + 32), amiga(kPeriodC5 + 64)}},
        // Square auto-vibrato at depth 32: the sweep grows by 4080 a tick, the delta is
        // 32 x sweep x 64 / 2^22 rounded up: 0, 2 (1.99), 4 (3.98).
        {"auto-vibrato",
         {{0, 0, {kC5, kSaw}}},
         0,
         {amiga(kPeriodC5), amiga(kPeriodC5 + 2), amiga(kPeriodC5 + 4)},
         autoVibrato},
        {"auto-vibrato rate 0", {{0, 0, {kC5, kSaw}}}, 0, {amiga(kPeriodC5), amiga(kPeriodC5)}, stillVibrato},
        {"linear note", {{0, 0, {kC5, kSaw}}}, 0, {8363.0, 8363.0}, linearSong()},
        {"linear portamento",
         {{0, 0, {kC5, kSaw, -1, itfx('F'), 0x02}}},
         0,
         {linear(3840), linear(3832), linear(3824)},
         linearSong()},
        {"linear arpeggio",
         {{0, 0, {kC5, kSaw, -1, itfx('J'), 0x47}}},
         0,
         {linear(3840), linear(3840 - 4 * 64), linear(3840 - 7 * 64)},
         linearSong()},
        // Middle-C rate 16726: the period of C-5 is an octave lower, 3072.
        {"linear rate", {{0, 0, {kC5, kSaw}}}, 0, {16726.0}, rate16726},
    });
}

TEST_F(ITTest, VolumeCommandsFollowTheVolumeScale)
{
    ITFile quiet = song();
    quiet.volumes[0] = 32;
    ITFile slow = song();
    slow.speed = 12;
    checkLevels({
        {"full", {{0, 0, {kC5, kDC}}}, 0, {64, 64}},
        {"volume column", {{0, 0, {kC5, kDC, 40}}}, 0, {40, 40}},
        {"column fine down", {{0, 0, {kC5, kDC, 75 + 4}}}, 0, {60, 60}},
        {"column slide down", {{0, 0, {kC5, kDC, 95 + 2}}}, 0, {64, 62, 60}},
        {"volume slide", {{0, 0, {kC5, kDC, -1, itfx('D'), 0x04}}}, 0, {64, 60, 56}},
        {"fine volume slide", {{0, 0, {kC5, kDC, 32, itfx('D'), 0x4F}}}, 0, {36, 36}},
        {"channel volume", {{0, 0, {kC5, kDC, -1, itfx('M'), 0x20}}}, 0, {32, 32}},
        {"channel volume from the header", {{0, 0, {kC5, kDC}}}, 0, {32}, quiet},
        {"channel volume slide", {{0, 0, {kC5, kDC, -1, itfx('N'), 0x08}}}, 0, {64, 56, 48}},
        {"global volume", {{0, 0, {kC5, kDC, -1, itfx('V'), 0x40}}}, 0, {32, 32}},
        {"global volume slide", {{0, 0, {kC5, kDC, -1, itfx('W'), 0x08}}}, 0, {64, 60, 56}},
        // I42 at speed 12: on for 5 ticks, off for 3.
        {"tremor", {{0, 0, {kC5, kDC, -1, itfx('I'), 0x42}}}, 0, {64, 64, 64, 64, 64, 0, 0, 0, 64, 64, 64, 64}, slow},
        // Q61: every tick the volume becomes 0 from the second on; Q E1 leaves it.
        {"retrigger to silence", {{0, 0, {kC5, kDC, -1, itfx('Q'), 0x61}}}, 0, {64, 0, 0}},
        {"retrigger unchanged", {{0, 0, {kC5, kDC, -1, itfx('Q'), 0xE1}}}, 0, {64, 64, 64}},
        {"retrigger halves", {{0, 0, {kC5, kDC, -1, itfx('Q'), 0x72}}}, 0, {64, 64, 32, 32, 16}},
        {"note cut", {{0, 0, {kC5, kDC, -1, itfx('S'), 0xC2}}}, 0, {64, 64, 0}},
        {"note cut at 0", {{0, 0, {kC5, kDC, -1, itfx('S'), 0xC0}}}, 0, {64, 0}},
        {"note delay", {{0, 0, {kC5, kDC, -1, itfx('S'), 0xD3}}}, 0, {0, 0, 0, 64, 64}},
        {"note delay 0", {{0, 0, {kC5, kDC, -1, itfx('S'), 0xD0}}}, 0, {0, 64}},
        {"note delay past the row", {{0, 0, {kC5, kDC, -1, itfx('S'), 0xD8}}}, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"note cut cell", {{0, 0, {kC5, kDC}}, {1, 0, {kNoteCut}}}, 5, {64, 0}},
    });
}

TEST_F(ITTest, TremoloAndPanCommands)
{
    // Tremolo R48 on volume 32: offsets from the vibrato table, then the last stays in the volume.
    std::vector<double> tremolo;
    int p = 0;
    int last = 0;
    for (int t = 0; t < 6; t++)
    {
        const int o = (8 * vibratoTable(p & 31)) >> 6;
        last = o;
        tremolo.push_back(32 + o);
        p += 4;
    }
    tremolo.push_back(32 + last);
    checkLevels(
        {{"tremolo", {{0, 0, {kC5, kDC, 32, itfx('R'), 0x48}}, {1, 0, {-1, 0, -1, itfx('D'), 0}}}, 0, tremolo}});

    ITFile samplePan = song();
    samplePan.samples[1].pan = 0x80 | 8;
    ITFile instrumentPan = instrumentSong();
    instrumentPan.instruments[1].defaultPan = 63; // x 64 / 63: 64
    ITFile pitchPan = instrumentSong();
    pitchPan.instruments[1].pitchPanSeparation = 8;
    pitchPan.instruments[1].pitchPanCentre = 60;
    // Panbrello Y at speed 15, depth 15: the fine sine at position 15 is round(64 sin(2 pi 15 / 256)).
    const int panbrello = (15 * int(std::lround(64.0 * std::sin(2.0 * 3.14159265358979323846 * 15 / 256.0)))) >> 5;
    struct PanCase
    {
        const char *name;
        ITCell cell;
        int pan;
        int tick = 0;
        ITFile base = song();
    };
    const std::vector<PanCase> cases = {
        {"channel pan", {kC5, kDC}, 32},
        {"X", {kC5, kDC, -1, itfx('X'), 0x40}, 16},
        {"S8", {kC5, kDC, -1, itfx('S'), 0x8C}, 48},
        {"column pan", {kC5, kDC, 128 + 64}, 64},
        {"column pan left", {kC5, kDC, 128}, 0},
        {"sample pan", {kC5, kDC}, 8, 0, samplePan},
        {"instrument pan", {kC5, kDC}, 64, 0, instrumentPan},
        // Eight semitones above the centre at separation 8: 8 x 8 / 8.
        {"pitch-pan separation", {kC5 + 8, kDC}, 40, 0, pitchPan},
        {"panbrello", {kC5, kDC, -1, itfx('Y'), 0xFF}, 32 + panbrello, 1},
    };
    for (const PanCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> pcm = play(c.base, {{0, 0, c.cell}}, c.tick + 1);
        const float pan = std::clamp(float(c.pan) * 2.0f / 63.0f - 1.0f, -1.0f, 1.0f);
        EXPECT_NEAR(leftAt(pcm, c.tick * kTick + 500), 0.25f * leftGain(pan), 1e-5);
        EXPECT_NEAR(rightAt(pcm, c.tick * kTick + 500), 0.25f * rightGain(pan), 1e-5);
    }
}

TEST_F(ITTest, NewNoteActionsAndDuplicateChecks)
{
    // A quarter-scale note follows a half-scale one on the same channel.
    const std::vector<RowCell> twoNotes = {{0, 0, {kC5, kDC}}, {1, 0, {kC5, kHalfDC}}};
    auto withAction = [](int action, int duplicateType = 0, int duplicateAction = 0) {
        ITFile it = instrumentSong();
        it.instruments[1].newNoteAction = action;
        it.instruments[1].duplicateType = duplicateType;
        it.instruments[1].duplicateAction = duplicateAction;
        it.instruments[1].fadeout = 256;
        return it;
    };
    checkLevels({
        {"cut", twoNotes, 6, {32, 32}, withAction(0)},
        {"continue", twoNotes, 6, {96, 96}, withAction(1)},
        // Note off without a volume envelope fades: 1024 less 256 a tick.
        {"note off", twoNotes, 6, {32 + 64 * 0.75, 32 + 64 * 0.5, 32 + 64 * 0.25, 32, 32}, withAction(2)},
        {"fade", twoNotes, 6, {32 + 64 * 0.75, 32 + 64 * 0.5}, withAction(3)},
        // Same-instrument check with cut: the old note stops despite its continue action.
        {"duplicate cut", {{0, 0, {kC5, kDC}}, {1, 0, {kC5, kDC}}}, 6, {64, 64}, withAction(1, 3, 0)},
        {"no duplicate check", {{0, 0, {kC5, kDC}}, {1, 0, {kC5, kDC}}}, 6, {128, 128}, withAction(1)},
        // A channel at volume 0 stops the note it puts in the background.
        {"continue at volume 0", {{0, 0, {kC5, kDC, 0}}, {1, 0, {kC5, kHalfDC, 64}}}, 6, {32}, withAction(1)},
        // S73 on the playing note makes it cut at the next one.
        {"S73", {{0, 0, {kC5, kDC, -1, itfx('S'), 0x73}}, {1, 0, {kC5, kHalfDC}}}, 6, {32}, withAction(1)},
        // S70 stops the background notes.
        {"S70",
         {{0, 0, {kC5, kDC}}, {1, 0, {kC5, kHalfDC}}, {2, 0, {-1, 0, -1, itfx('S'), 0x70}}},
         12,
         {32},
         withAction(1)},
    });
}

TEST_F(ITTest, EnvelopesAndFadeOutShapeTheLevel)
{
    auto shaped = [](ITEnvelopeSpec volume, int fadeout = 0) {
        ITFile it = instrumentSong();
        it.instruments[1].volume = std::move(volume);
        it.instruments[1].fadeout = fadeout;
        return it;
    };
    ITEnvelopeSpec falling{{{0, 64}, {4, 0}}, 1};
    ITEnvelopeSpec held{{{0, 64}, {2, 32}, {4, 0}}, 1 | 4, 0, 0, 1, 1};
    ITEnvelopeSpec looped{{{0, 64}, {2, 32}, {4, 64}}, 1 | 2, 0, 2};
    ITEnvelopeSpec level{{{0, 32}, {2, 32}}, 1};
    ITEnvelopeSpec twins{{{0, 64}, {0, 32}, {4, 0}}, 1};
    // Loop points that run backwards or past the points are dropped.
    ITEnvelopeSpec backwards{{{0, 64}, {2, 32}, {4, 0}}, 1 | 2, 2, 1};
    checkLevels({
        {"falling to its end", {{0, 0, {kC5, kDC}}}, 0, {64, 48, 32, 16, 0, 0}, shaped(falling)},
        // Held at its sustain point until the note off, then on to 0.
        {"sustain", {{0, 0, {kC5, kDC}}, {1, 0, {kNoteOff}}}, 3, {32, 32, 32, 32, 16, 0}, shaped(held)},
        {"loop", {{0, 0, {kC5, kDC}}}, 0, {64, 48, 32, 48, 64, 48}, shaped(looped)},
        // Ending above 0 the note fades by the fade-out from the next tick.
        {"level end and fade-out", {{0, 0, {kC5, kDC}}}, 0, {32, 32, 32, 32 * 0.5, 0}, shaped(level, 512)},
        {"points on one tick", {{0, 0, {kC5, kDC}}}, 0, {32, 24, 16}, shaped(twins)},
        {"backward loop dropped", {{0, 0, {kC5, kDC}}}, 0, {64, 48, 32, 16, 0, 0}, shaped(backwards)},
        // Without a volume envelope a note off fades by 128 a tick: 1024, 896, ... 0.
        {"fade-out", {{0, 0, {kC5, kDC}}, {1, 0, {kNoteOff}}}, 6, {56, 48, 40, 32}, shaped({}, 128)},
        // S77 switches the envelope off: the level stays where the note starts.
        {"S77", {{0, 0, {kC5, kDC, -1, itfx('S'), 0x77}}}, 0, {64, 64, 64}, shaped(falling)},
    });

    // The pan envelope at -32 moves the centre pan 32 to the left edge; the pitch envelope of
    // linear periods counts 32 period units a point unit.
    ITFile panned = instrumentSong();
    panned.instruments[1].pan = {{{0, -32}, {10, -32}}, 1};
    const std::vector<float> pcm = play(panned, {{0, 0, {kC5, kDC}}}, 1);
    EXPECT_NEAR(leftAt(pcm, 500), 0.25f, 1e-5);
    EXPECT_NEAR(rightAt(pcm, 500), 0.0f, 1e-5);

    ITFile pitched = instrumentSong();
    pitched.flags |= kITLinear;
    pitched.instruments[0].pitch = {{{0, 0}, {4, 8}}, 1};
    const std::vector<float> bent = play(pitched, {{0, 0, {kC5, kSaw}}}, 6);
    for (int tick = 0; tick < 6; tick++)
    {
        EXPECT_NEAR(tickRate(bent, tick, 0.5f * kLeft), linear(3840 - std::min(tick, 4) * 64), 0.5) << tick;
    }
}

TEST_F(ITTest, SequencingSetsTheSongLength)
{
    struct TimingCase
    {
        const char *name;
        ITFile it;
        std::vector<RowCell> cells;
        double ticks;
    };
    ITFile markers = song();
    markers.orders = {0, 254, 1, 255};
    markers.patternRows = {64, 64};
    ITFile shortPattern = song();
    shortPattern.patternRows = {32};
    ITFile skipsToTheEnd = song();
    skipsToTheEnd.orders = {0, 254, 254};
    ITFile breakPast = song();
    breakPast.orders = {0, 1};
    breakPast.patternRows = {64, 32};
    ITFile none = song();
    none.orders = {255};
    // T05 slows the tempo by 5 on every tick of the row, the first included.
    double slide = 0;
    for (int t = 1; t <= 6; t++)
    {
        slide += double(unsigned(48000.0f / (float(125 - 5 * t) * 0.4f))) / kTick;
    }
    const double slowed = double(unsigned(48000.0f / (95.0f * 0.4f))) / kTick;
    const std::vector<TimingCase> cases = {
        {"plain", song(), {}, 385},
        {"rows of the pattern", shortPattern, {}, 32 * 6 + 1},
        {"order markers", markers, {}, 2 * 64 * 6 + 1},
        // A run of skip markers reaching the end stops the song.
        {"skips to the end", skipsToTheEnd, {}, 64 * 6 + 1},
        // A break to the row count plays one empty row past the pattern's last.
        {"break past the rows", breakPast, {{0, 0, {-1, 0, -1, itfx('C'), 32}}}, 6 + 6 + 1},
        {"speed", song(), {{0, 0, {-1, 0, -1, itfx('A'), 3}}}, 193},
        {"pattern delay", song(), {{0, 0, {-1, 0, -1, itfx('S'), 0xE2}}}, 64 * 6 + 12 + 1},
        {"fine pattern delay", song(), {{0, 0, {-1, 0, -1, itfx('S'), 0x63}}}, 64 * 6 + 3 + 1},
        {"pattern loop",
         song(),
         {{8, 0, {-1, 0, -1, itfx('S'), 0xB0}}, {16, 0, {-1, 0, -1, itfx('S'), 0xB3}}},
         (64 + 27) * 6 + 1},
        {"tempo slide", song(), {{0, 0, {-1, 0, -1, itfx('T'), 0x05}}}, slide + (63 * 6 + 1) * slowed},
        {"tempo slide 1x does nothing", song(), {{0, 0, {-1, 0, -1, itfx('T'), 0x15}}}, 385},
        {"no orders", none, {}, 1},
    };
    for (const TimingCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ITFile it = c.it;
        for (const RowCell &cell : c.cells)
        {
            it.set(0, cell.row, cell.channel, cell.cell);
        }
        EXPECT_NEAR(double(lengthOf(it)), c.ticks * kTick, 1.0);
    }
}

TEST_F(ITTest, JumpsBreaksAndSeeksReachTheirOrderAndRow)
{
    ITFile it = song();
    it.orders = {0, 1, 2, 3, 4, 5, 6};
    it.patternRows = {64, 64, 64, 64, 64, 64, 64};
    struct JumpCase
    {
        const char *name;
        int firstCommand;
        int firstParameter;
        int secondCommand;
        int secondParameter;
        unsigned order;
        unsigned row;
    };
    const std::vector<JumpCase> cases = {
        {"jump then break", itfx('B'), 5, itfx('C'), 16, 5, 16},
        {"break then jump", itfx('C'), 16, itfx('B'), 5, 5, 0},
        {"break", itfx('C'), 7, 0, 0, 1, 7},
    };
    for (const JumpCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ITFile jumped = it;
        jumped.set(0, 0, 0, {-1, 0, -1, c.firstCommand, c.firstParameter});
        jumped.set(0, 0, 1, {-1, 0, -1, c.secondCommand, c.secondParameter});
        ZAVI_SOUND *sound = openStream(jumped.bytes());
        ASSERT_NE(sound, nullptr);
        render(sound, 7 * kTick);
        EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODORDER), c.order);
        EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODROW), c.row);
    }

    // An order seek starts that order's first row; its note sounds.
    ITFile seeking = it;
    seeking.set(3, 0, 0, {kC5, kDC});
    seeking.set(3, 5, 1, {kC5, kHalfDC});
    ZAVI_SOUND *sound = openStream(seeking.bytes());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(seek(sound, 3, ZAVI_TIMEUNIT_MODORDER), ZAVI_OK);
    const std::vector<float> pcm = render(sound, kTick);
    EXPECT_NEAR(leftAt(pcm, 500), 0.25f * kLeft, 1e-5);
    EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODORDER), 3u);
    EXPECT_EQ(seek(sound, 7, ZAVI_TIMEUNIT_MODORDER), ZAVI_ERR_BAD_SEEK_POSITION);
    // A row seek goes to that row of the current order, unpacked from the pattern's start.
    EXPECT_EQ(seek(sound, 5, ZAVI_TIMEUNIT_MODROW), ZAVI_OK);
    const std::vector<float> row = render(sound, kTick);
    EXPECT_NEAR(leftAt(row, 500), 0.125f * kLeft, 1e-5);
    EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODORDER), 3u);
    EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODROW), 5u);
    EXPECT_EQ(seek(sound, 64, ZAVI_TIMEUNIT_MODROW), ZAVI_ERR_BAD_SEEK_POSITION);
    // PCM seeks run the song on from the order seek, or from its start when they go back.
    struct PcmCase
    {
        unsigned position;
        unsigned order;
        unsigned row;
    };
    for (const PcmCase &c : {PcmCase{2 * 6 * kTick, 3, 6}, PcmCase{6 * kTick + 1, 0, 1}})
    {
        EXPECT_EQ(seek(sound, c.position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODORDER), c.order) << c.position;
        EXPECT_EQ(positionOf(sound, ZAVI_TIMEUNIT_MODROW), c.row) << c.position;
    }
}

TEST_F(ITTest, SampleDataLoadsInEveryStoredForm)
{
    struct DataCase
    {
        const char *name;
        ITSampleSpec sample;
        float left;
        float right;
    };
    auto dc = [](int left, int right, bool sixteen, bool stereo) {
        ITSampleSpec s;
        s.sixteen = sixteen;
        s.stereo = stereo;
        for (int i = 0; i < 512; i++)
        {
            s.values.push_back(left);
            if (stereo)
            {
                s.values.push_back(right);
            }
        }
        return s;
    };
    ITSampleSpec unsignedData = dc(64, 64, false, false);
    unsignedData.isSigned = false;
    ITSampleSpec compressed8 = dc(-48, -48, false, false);
    compressed8.compressed = true;
    ITSampleSpec compressed16 = dc(-12000, 20000, true, true);
    compressed16.compressed = true;
    const std::vector<DataCase> cases = {
        {"8-bit", dc(64, 64, false, false), 0.5f, 0.5f},
        {"16-bit", dc(-16384, -16384, true, false), -0.5f, -0.5f},
        // Stored planar: the left half, then the right.
        {"16-bit stereo", dc(8192, -16384, true, true), 0.25f, -0.5f},
        {"8-bit stereo", dc(32, 96, false, true), 0.25f, 0.75f},
        {"unsigned", unsignedData, 0.5f, 0.5f},
        {"compressed 8-bit", compressed8, -0.375f, -0.375f},
        {"compressed 16-bit stereo", compressed16, -12000 / 32768.0f, 20000 / 32768.0f},
    };
    for (const DataCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ITFile it = song();
        it.samples = {c.sample};
        const std::vector<float> pcm = play(it, {{0, 0, {kC5, 1}}}, 1);
        ASSERT_FALSE(pcm.empty());
        EXPECT_NEAR(leftAt(pcm, 500), 0.5f * c.left * kLeft, 1e-5);
        EXPECT_NEAR(rightAt(pcm, 500), 0.5f * c.right * rightGain(kPan), 1e-5);
    }
}

TEST_F(ITTest, LoaderRefusesWhatTheTablesCannotHold)
{
    const std::vector<uint8_t> good = song().bytes();
    std::vector<uint8_t> signature = good;
    signature[3] = 'X';
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(open(signature, ZAVI_CREATESTREAM, &sound), ZAVI_ERR_FORMAT);
    expectRefused(good, {{"negative order count", 32, 0xFFFF},
                         {"257 orders", 32, 257},
                         {"negative instrument count", 34, 0xFFFF},
                         {"300 samples", 36, 300},
                         {"300 patterns", 38, 300}});

    // Every prefix of a song with compressed samples, instruments and envelopes opens or fails
    // with a result code, and plays.
    ITFile rich = instrumentSong();
    rich.samples[0].compressed = true;
    rich.samples[1].sixteen = true;
    rich.samples[1].compressed = true;
    rich.samples[1].it215 = true;
    rich.compatible = 0x215;
    rich.instruments[0].volume = {{{0, 64}, {2, 32}, {4, 0}}, 1 | 2 | 4, 0, 2, 1, 1};
    rich.set(0, 0, 0, {kC5, 1, 30, itfx('H'), 0x44}).set(0, 1, 1, {kC5 + 3, 2, -1, itfx('S'), 0xB2});
    const std::vector<uint8_t> full = rich.bytes();
    for (size_t size = 1; size < full.size(); size += 7)
    {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + long(size));
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result = open(prefix, ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound);
        EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FORMAT) << size << ": " << result;
        if (sound)
        {
            render(sound, 2 * kTick);
        }
    }
}

TEST_F(ITTest, OrdersAndTagsFollowTheHeader)
{
    ITFile trimmed = song();
    trimmed.orders = {0, 0, 255, 255, 255};
    ITFile beyond = song();
    beyond.orders = {30};
    beyond.message = "a\rb";
    struct OrderCase
    {
        const char *name;
        ITFile it;
        unsigned orders;
        unsigned patterns;
    };
    for (const OrderCase &c : std::vector<OrderCase>{{"trimmed", trimmed, 2, 1}, {"beyond the file", beyond, 1, 31}})
    {
        SCOPED_TRACE(c.name);
        ZAVI_SOUND *sound = openStream(c.it.bytes());
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODORDER), c.orders);
        EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODPATTERN), c.patterns);
        EXPECT_EQ(length(sound, ZAVI_TIMEUNIT_MODROW), 64u);
    }
    ZAVI_SOUND *sound = openStream(beyond.bytes());
    ZAVI_TAG tag = {};
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "Song message", 0, &tag), ZAVI_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(tag.data)), "a\nb");
    int channels = 0;
    EXPECT_EQ(ZAVI_Sound_GetMusicNumChannels(sound, &channels), ZAVI_OK);
    EXPECT_EQ(channels, 64);
}

// ---- The decompressor on streams of known values ----

namespace
{
template <class T>
std::vector<int> decode(const std::vector<uint8_t> &stream, size_t count, bool it215, ZAVI_RESULT *result)
{
    std::vector<T> out(count);
    ZAVI::ModuleReader reader(stream.data(), uint32_t(stream.size()));
    if constexpr (sizeof(T) == 1)
    {
        *result = ZAVI::itDecompress8(reader, out.data(), uint32_t(count), it215, 1);
    }
    else
    {
        *result = ZAVI::itDecompress16(reader, out.data(), uint32_t(count), it215, 1);
    }
    return std::vector<int>(out.begin(), out.end());
}

// Values whose differences need every width: slow stretches, jumps, and the edges of the range.
std::vector<int> mixed(size_t count, int bits)
{
    const int top = (1 << (bits - 1)) - 1;
    std::vector<int> values;
    int v = 0;
    for (size_t i = 0; i < count; i++)
    {
        const int phase = int(i / 37) % 6;
        const int step =
            phase == 0 ? 0 : (phase == 1 ? 1 : (phase == 2 ? -3 : (phase == 3 ? 29 : (phase == 4 ? -61 : top))));
        v = ITCompressor::wrap(v + step, bits);
        values.push_back(v);
    }
    return values;
}
} // namespace

TEST(ITDecompress, StreamsDecodeToTheirValues)
{
    for (bool it215 : {false, true})
    {
        SCOPED_TRACE(it215 ? "2.15" : "2.14");
        ZAVI_RESULT result = ZAVI_OK;
        // 40000 8-bit values are two blocks, 32768 and 7232; 20000 16-bit values 16384 and 3616.
        const std::vector<int> narrow = mixed(40000, 8);
        EXPECT_EQ(decode<int8_t>(ITCompressor::encode(narrow, 8, it215), narrow.size(), it215, &result), narrow);
        EXPECT_EQ(result, ZAVI_OK);
        const std::vector<int> wide = mixed(20000, 16);
        EXPECT_EQ(decode<int16_t>(ITCompressor::encode(wide, 16, it215), wide.size(), it215, &result), wide);
        EXPECT_EQ(result, ZAVI_OK);
    }
}

TEST(ITDecompress, WidthChangesFollowTheRules)
{
    // 0x103 at width 9 changes to width 4; 0b1000 at width 4 is a change, whose field 2 gives 3;
    // then 3 at width 3. A 0x1FF escape gives width 0: the value repeats without bits.
    ITCompressor bits(8);
    bits.put(0x103, 9);
    bits.put(0x8, 4);
    bits.put(2, 3);
    bits.put(3, 3);
    bits.put(0b101, 3); // -3
    ZAVI_RESULT result = ZAVI_OK;
    Writer stream;
    stream.u16le(unsigned(bits.bytes().size())).raw(bits.bytes());
    EXPECT_EQ(decode<int8_t>(stream.data, 2, false, &result), (std::vector<int>{3, 0}));
    EXPECT_EQ(result, ZAVI_OK);

    ITCompressor zero(8);
    zero.put(5, 9);
    zero.put(0x1FF, 9);
    Writer repeated;
    repeated.u16le(unsigned(zero.bytes().size())).raw(zero.bytes());
    EXPECT_EQ(decode<int8_t>(repeated.data, 4, false, &result), (std::vector<int>{5, 5, 5, 5}));
    EXPECT_EQ(result, ZAVI_OK);
    EXPECT_EQ(decode<int8_t>(repeated.data, 4, true, &result), (std::vector<int>{5, 10, 15, 20}));
}

TEST(ITDecompress, ShortAndCorruptBlocksAreRefused)
{
    const std::vector<int> values = mixed(300, 8);
    const std::vector<uint8_t> stream = ITCompressor::encode(values, 8, false);
    ZAVI_RESULT result = ZAVI_OK;
    // The block's bits end before its values.
    std::vector<uint8_t> shortBlock = stream;
    shortBlock.resize(stream.size() / 2);
    shortBlock[0] = uint8_t(shortBlock.size() - 2);
    shortBlock[1] = 0;
    std::vector<int> got = decode<int8_t>(shortBlock, values.size(), false, &result);
    EXPECT_EQ(result, ZAVI_ERR_FORMAT);
    EXPECT_EQ(got[0], values[0]); // what was decoded stays
    // The block's length runs past the data; a second block is missing.
    std::vector<uint8_t> overlong = stream;
    overlong.resize(stream.size() - 1);
    decode<int8_t>(overlong, values.size(), false, &result);
    EXPECT_EQ(result, ZAVI_ERR_FORMAT);
    const std::vector<int> block = mixed(0x8000, 8);
    decode<int8_t>(ITCompressor::encode(block, 8, false), block.size() + 1, false, &result);
    EXPECT_EQ(result, ZAVI_ERR_FORMAT);
    // A width escape past 9.
    ITCompressor wide(8);
    wide.put(0x109, 9);
    wide.put(0, 10);
    Writer corrupt;
    corrupt.u16le(unsigned(wide.bytes().size())).raw(wide.bytes());
    decode<int8_t>(corrupt.data, 1, false, &result);
    EXPECT_EQ(result, ZAVI_ERR_FORMAT);
    // Stereo values interleave with a step of 2.
    std::vector<int8_t> both(600);
    ZAVI::ModuleReader reader(stream.data(), uint32_t(stream.size()));
    EXPECT_EQ(ZAVI::itDecompress8(reader, both.data() + 1, 300, false, 2), ZAVI_OK);
    for (size_t i = 0; i < 300; i++)
    {
        EXPECT_EQ(both[2 * i], 0);
        EXPECT_EQ(both[2 * i + 1], values[i]);
    }
}

// ---- The resonant filter and backward play, on the private channels ----

namespace
{
ZAVI::SongIT *songOf(ZAVI_SOUND *sound)
{
    ZAVI::SoundI *object = nullptr;
    EXPECT_EQ(ZAVI::SoundI::validate(sound, &object, nullptr), ZAVI_OK);
    return static_cast<ZAVI::SongIT *>(ZAVI::CodecMusic::of(&object->mCodec->mState)->mSong);
}

// The energy of the first differences over a tick: what a lowpass takes away.
double roughness(const std::vector<float> &pcm, int tick)
{
    double sum = 0.0;
    for (int i = tick * kTick + 101; i < (tick + 1) * kTick; i++)
    {
        const double d = double(leftAt(pcm, i)) - double(leftAt(pcm, i - 1));
        sum += d * d;
    }
    return sum;
}
} // namespace

TEST_F(ITTest, TheFilterFollowsTheInstrumentsCutoff)
{
    struct FilterCase
    {
        const char *name;
        int cutoff;
        bool wide;
        std::vector<std::pair<int, int>> envelope; // a filter envelope's points
        double hz;                                 // 0: no filter
    };
    // 110 x 2^((e + 256) x c / 12288 + 0.25), e = 256 without an envelope (1/10240 when wide).
    auto cutoff = [](int e, int c, double scale) { return 110.0 * std::pow(2.0, (e + 256) * c * scale + 0.25); };
    const std::vector<FilterCase> cases = {
        {"cutoff 126", 0x80 + 126, false, {}, cutoff(256, 126, 1.0 / 12288)},
        {"wide range", 0x80 + 126, true, {}, cutoff(256, 126, 1.0 / 10240)},
        {"cutoff 0", 0x80, false, {}, cutoff(256, 0, 1.0 / 12288)}, // about 131 Hz
        // The byte 0xFF filters only with a filter envelope: at 32, the top of its range, about
        // 5124 Hz; at 0 the exponent halves.
        {"envelope at 32", 0xFF, false, {{0, 32}, {10, 32}}, cutoff(256, 127, 1.0 / 12288)},
        {"envelope at 0", 0x80 + 64, false, {{0, 0}, {10, 0}}, cutoff(0, 64, 1.0 / 12288)},
        {"off", 64, false, {}, 0.0},
        {"byte 0xFF", 0xFF, false, {}, 0.0},
    };
    for (const FilterCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ITFile it = instrumentSong();
        it.flags |= c.wide ? 0x1000 : 0;
        it.instruments[0].cutoff = c.cutoff;
        it.instruments[0].resonance = 0x80 + 20;
        if (!c.envelope.empty())
        {
            it.instruments[0].pitch = {c.envelope, 1 | 0x80};
        }
        // A second instrument with a filter of its own, so that the song has lowpass units.
        it.instruments[2].cutoff = 0x80 + 10;
        it.set(0, 0, 0, {kC5, kSaw});
        ZAVI_SOUND *sound = openStream(it.bytes());
        ASSERT_NE(sound, nullptr);
        const std::vector<float> pcm = render(sound, 2 * kTick);
        ZAVI::SongIT *song = songOf(sound);
        const int32_t slot = song->mVoice[0].slot;
        ASSERT_GE(slot, 0);
        ZAVI::DSPI *lowpass = song->mPlayback.lowpass(slot);
        ASSERT_NE(lowpass, nullptr);
        const bool inChain = lowpass->mOwnerControl == song->mPlayback.channel(slot);
        EXPECT_EQ(inChain, c.hz > 0.0);
        if (c.hz > 0.0)
        {
            float hz = 0.0f;
            float resonance = 0.0f;
            EXPECT_EQ(lowpass->getParameterFloat(0, &hz, nullptr, 0), ZAVI_OK);
            EXPECT_EQ(lowpass->getParameterFloat(1, &resonance, nullptr, 0), ZAVI_OK);
            EXPECT_NEAR(hz, c.hz, c.hz * 1e-5);
            EXPECT_EQ(resonance, 20.0f);
        }
    }

    // At 131 Hz the saw's steps are smoothed away; unfiltered they stay.
    ITFile low = instrumentSong();
    low.instruments[0].cutoff = 0x80;
    ITFile plain = instrumentSong();
    const double filtered = roughness(play(low, {{0, 0, {kC5, kSaw}}}, 2), 1);
    const double unfiltered = roughness(play(plain, {{0, 0, {kC5, kSaw}}}, 2), 1);
    EXPECT_LT(filtered, 0.05 * unfiltered);
}

TEST_F(ITTest, S9FPlaysTheNoteBackwards)
{
    // The saw falls instead of rising: from its last frame on a new note, at once on a playing one.
    for (const std::vector<RowCell> &cells :
         {std::vector<RowCell>{{0, 0, {kC5, kSaw, -1, itfx('S'), 0x9F}}},
          std::vector<RowCell>{{0, 0, {kC5, kSaw}}, {1, 0, {-1, 0, -1, itfx('S'), 0x9F}}}})
    {
        const std::vector<float> pcm = play(song(), cells, 8);
        const int tick = cells.size() == 1 ? 0 : 6;
        int falling = 0;
        for (int i = tick * kTick + 101; i < (tick + 1) * kTick; i++)
        {
            falling += leftAt(pcm, i) < leftAt(pcm, i - 1) ? 1 : 0;
        }
        EXPECT_GT(falling, (kTick - 101) * 9 / 10);
        if (cells.size() == 1)
        {
            EXPECT_NEAR(leftAt(pcm, 0), 127.0f / 128.0f * 0.5f * kLeft, 0.01f);
        }
    }
}

namespace
{
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t> &part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// An echo a quarter wet without feedback, 100 ms (0.05 x 2000) on both sides: 4800 frames.
const std::vector<float> kEcho = {0.0f, 0.25f, 0.0f, 0.05f, 0.05f, 0.0f};
constexpr int kEchoFrames = 4800;
constexpr float kEchoWet = 0.25f;
constexpr int kEchoRender = kEchoFrames + 3000;
} // namespace

TEST_F(ITTest, EffectSlotsEchoWhatIsRoutedToThem)
{
    // The same burst of DC (256 frames at 8363 Hz, no loop) without any effect is the dry signal;
    // through the echo every frame is (1 - wet) x dry + wet x dry 4800 frames before. The order
    // seek clears the lines of what the stream read ahead.
    ITFile plain = song();
    plain.samples[size_t(kDC - 1)].loop = false;
    plain.set(0, 0, 0, {kC5, kDC});
    ITFile instruments = instrumentSong();
    instruments.samples[size_t(kDC - 1)].loop = false;
    instruments.set(0, 0, 0, {kC5, kDC});
    struct Case
    {
        const char *name;
        ITFile module;
        std::vector<uint8_t> extension;
        float wet;
    };
    ITFile byInstrument = instruments;
    byInstrument.instruments[size_t(kDC - 1)].midiChannel = 0x81;
    const std::vector<Case> cases = {
        {"channel table", plain, joined({channelEffects({1}), effectChunk(0, "Echo", kEcho)}), kEchoWet},
        {"instrument", byInstrument, effectChunk(0, "Echo", kEcho), kEchoWet},
        {"song-wide", plain, effectChunk(0, "Echo", kEcho, 1), kEchoWet},
        {"bypassed", plain, joined({channelEffects({1}), effectChunk(0, "Echo", kEcho, 2)}), 0.0f},
        // Slot 1 sends into slot 2 and slot 2 back into 1: the loop is cut, both feed the Target
        // Unit, and only slot 1 hears the channel.
        {"outputs in a loop", plain,
         joined({channelEffects({2}), effectChunk(1, "Echo", kEcho, 0, 2),
                 effectChunk(2, "Chorus", {0, 1, 1, 1, 0, 0, 0, 0}, 0, 1)}),
         kEchoWet},
        {"output past the slots", plain, joined({channelEffects({1}), effectChunk(0, "Echo", kEcho, 0, 90)}), kEchoWet},
        // What the loader leaves out: the channel plays dry.
        {"unknown unit", plain, joined({channelEffects({1}), effectChunk(0, "Reverb", kEcho)}), 0.0f},
        {"wrong parameter size", plain, joined({channelEffects({1}), effectChunk(0, "Echo", kEcho, 0, 0, 32)}), 0.0f},
        {"parameters cut short", plain, joined({channelEffects({1}), effectChunk(0, "Echo", {0.0f, 0.25f}, 0, 0, 24)}),
         0.0f},
        {"slot 50", plain, joined({channelEffects({51}), effectChunk(50, "Echo", kEcho)}), 0.0f},
        {"negative length ends the chunks", plain,
         joined({std::vector<uint8_t>{'E', 'Q', 'F', 'X', 0xFF, 0xFF, 0xFF, 0xFF}, channelEffects({1}),
                 effectChunk(0, "Echo", kEcho)}),
         0.0f},
        {"unknown chunk ends the chunks", plain,
         joined({std::vector<uint8_t>{'X', 'X', 'X', 'X', 0, 0, 0, 0}, channelEffects({1}),
                 effectChunk(0, "Echo", kEcho)}),
         0.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ZAVI_SOUND *reference = openStream(c.module.bytes());
        ITFile routed = c.module;
        routed.extension = c.extension;
        ZAVI_SOUND *sound = openStream(routed.bytes());
        ASSERT_TRUE(reference && sound);
        ASSERT_EQ(seek(sound, 0, ZAVI_TIMEUNIT_MODORDER), ZAVI_OK);
        const std::vector<float> in = render(reference, kEchoRender);
        const std::vector<float> out = render(sound, kEchoRender);
        EXPECT_GT(*std::max_element(in.begin(), in.end()), 0.1f);
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); i++)
        {
            const size_t delay = size_t(kEchoFrames) * 2;
            const double delayed = i >= delay ? in[i - delay] : 0.0;
            const double e = std::abs(out[i] - ((1.0 - c.wet) * in[i] + c.wet * delayed));
            worst = std::max(worst, e);
        }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST_F(ITTest, EffectChunksCutAnywhereOpenOrFail)
{
    ITFile module = song();
    module.set(0, 0, 0, {kC5, kDC});
    module.extension = joined({channelEffects({1, 2}), effectChunk(0, "Echo", kEcho),
                               effectChunk(1, "Flanger", {0, 0.5f, 0, 0.1f, 1, 0, 0, 1}, 0, 1)});
    const std::vector<uint8_t> full = module.bytes();
    for (size_t size = 1; size < full.size(); size += 5)
    {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + long(size));
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result = open(prefix, ZAVI_CREATESTREAM, &sound);
        EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FORMAT) << size << ": " << result;
        if (sound)
        {
            render(sound, 2 * kTick);
        }
    }
}

TEST_F(ITTest, SurroundChannelsPlayAtTheCentre)
{
    // Every channel's pan is the file's surround value, 100: both sides hear each note alike.
    ITFile it = song();
    it.pans = std::vector<int>(64, 100);
    const std::vector<float> pcm = play(it, {{0, 0, {kC5, kDC}}, {0, 5, {kC5, kHalfDC}}}, 4);
    ASSERT_FALSE(pcm.empty());
    const float centre = leftGain(0.0f);
    for (int frame = 200; frame < 4 * kTick; frame += 97)
    {
        EXPECT_EQ(leftAt(pcm, frame), rightAt(pcm, frame)) << frame;
        EXPECT_NEAR(leftAt(pcm, frame), (0.25f + 0.125f) * centre, 1e-5) << frame;
    }
}

TEST_F(ITTest, InstrumentsOfVersionsBeforeTwoAreRefused)
{
    // The older instrument layout is not read: such a file is refused rather than played wrong.
    // Without instruments the version does not matter.
    for (const auto &[instruments, compatible, result] : std::vector<std::tuple<bool, int, ZAVI_RESULT>>{
             {true, 0x100, ZAVI_ERR_FORMAT},
             {true, 0x1FF, ZAVI_ERR_FORMAT},
             {true, 0x200, ZAVI_OK},
             {false, 0x100, ZAVI_OK},
         })
    {
        SCOPED_TRACE(testing::Message() << (instruments ? "instruments, " : "samples, ") << compatible);
        ITFile it = instruments ? instrumentSong() : song();
        it.compatible = compatible;
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(it.bytes(), ZAVI_CREATESTREAM, &sound), result);
    }
}

TEST_F(ITTest, SampleLengthsBeyondTheFileAllocateOnlyWhatItHolds)
{
    // 32 samples of a few frames, each header claiming 2^28 stereo 16-bit frames (1 GiB of data
    // each). Stored data loads what the file holds and plays it; a compressed sample whose
    // blocks cannot decode to that many values is refused. Neither keeps much memory.
    for (const bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        ITFile it = song();
        it.samples.clear();
        for (int i = 0; i < 32; i++)
        {
            ITSampleSpec s;
            s.sixteen = true;
            s.stereo = true;
            s.loop = false;
            s.compressed = compressed;
            s.values = std::vector<int>(32, 8192);
            it.samples.push_back(s);
        }
        it.set(0, 0, 0, {kC5, 1});
        std::vector<uint8_t> bytes = it.bytes();
        size_t patched = 0;
        for (size_t at = 0; at + 52 <= bytes.size(); at++)
        {
            if (!std::memcmp(&bytes[at], "IMPS", 4))
            {
                const uint8_t length[4] = {0, 0, 0, 0x10};
                std::memcpy(&bytes[at + 48], length, 4);
                patched++;
            }
        }
        ASSERT_EQ(patched, 32u);
        ASSERT_LT(bytes.size(), 8192u);

        int before = 0;
        ASSERT_EQ(ZAVI_Memory_GetStats(&before, nullptr, false), ZAVI_OK);
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result = open(bytes, ZAVI_CREATESTREAM, &sound);
        int after = 0;
        ASSERT_EQ(ZAVI_Memory_GetStats(&after, nullptr, false), ZAVI_OK);
        EXPECT_LT(after - before, 4 << 20);
        if (compressed)
        {
            EXPECT_EQ(result, ZAVI_ERR_FORMAT);
            continue;
        }
        ASSERT_EQ(result, ZAVI_OK);
        ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
        // The left half's 32 frames at C-5 (8363 Hz): 8192 / 32768 at half level. The right
        // half would follow 2^28 frames on, past the file's end: silent.
        const std::vector<float> pcm = render(sound, kTick);
        EXPECT_NEAR(leftAt(pcm, 100), 0.5f * 0.25f * kLeft, 1e-5);
        EXPECT_EQ(rightAt(pcm, 100), 0.0f);
        EXPECT_EQ(leftAt(pcm, 400), 0.0f);
    }
}
