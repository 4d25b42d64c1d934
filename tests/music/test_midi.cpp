// MIDI files played through banks that the tests write: pitch from the key, the bend and its
// range; timing through tempo changes; the volume, expression, pan and sustain controllers; the
// DLS envelopes; voice stealing; the shared banks; and files that are broken or hostile. The
// expected values come from the MIDI and DLS arithmetic: 48000 Hz output, division 100 and
// 500000 us a beat make a tick of 240 samples, which with a minimum step of 48 is one step.
#include "dls_writer.h"
#include "midi_writer.h"
#include "music_fixture.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zavi_test
{
namespace
{
constexpr int kDivision = 100;
constexpr int kTickFrames = 240;       // 5 ms
constexpr float kCentre = 0.70710678f; // each side's gain at pan 64

std::vector<int16_t> dcWave(int16_t value, size_t frames = 1000) { return std::vector<int16_t>(frames, value); }
// 256 frames rising by 1/128 of full scale each, as the fixture's rate measure expects.
std::vector<int16_t> sawWave()
{
    std::vector<int16_t> saw(256);
    for (int i = 0; i < 256; i++)
    {
        saw[size_t(i)] = int16_t(i * 256 - 32768);
    }
    return saw;
}

// The amplitude of a voice: velocity, volume and expression, each squared over 127 squared.
double controllerGain(int velocity, int volume, int expression)
{
    const double v = velocity / 127.0, c = volume / 127.0, e = expression / 127.0;
    return v * v * c * c * e * e;
}

// The DLS times of the player: the index (S / (1200 x 65536) + 10) x 128 / 15 into the table of
// 1000 x 2^(15.5 i / 128 - 10) ms, to three decimals.
double playerMs(int32_t timeCents)
{
    const int index = std::clamp(int((timeCents / (1200.0 * 65536.0) + 10.0) * 128.0 / 15.0), 0, 127);
    return std::round(1000.0 * std::exp2(15.5 * index / 128.0 - 10.0) * 1000.0) / 1000.0;
}

class MidiPlayback : public MusicSystem
{
protected:
    std::string writeBank(const std::vector<uint8_t> &bank, const std::string &name = "bank")
    {
        std::string path =
            (zavi_test::workDir("music") /
             (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + name + ".dls"))
                .string();
        zavi_test::writeFile(path, bank);
        return path;
    }

    struct Options
    {
        int polyphony = 0;
        unsigned granularity = 48;
        const char *dlsname = nullptr;
    };

    ZAVI_RESULT openMidi(const std::vector<uint8_t> &smf, const Options &options, ZAVI_SOUND **sound,
                         ZAVI_SYSTEM *system = nullptr, ZAVI_MODE mode = ZAVI_CREATESTREAM)
    {
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(smf.size());
        info.dlsname = options.dlsname;
        info.maxpolyphony = options.polyphony;
        info.minmidigranularity = options.granularity;
        *sound = nullptr;
        const ZAVI_RESULT result =
            ZAVI_System_CreateSound(system ? system : mSystem, reinterpret_cast<const char *>(smf.data()),
                                    ZAVI_OPENMEMORY | mode, &info, sound);
        if (result == ZAVI_OK && !system)
        {
            mSounds.push_back(*sound);
        }
        if (result == ZAVI_OK && (mode & ZAVI_CREATESTREAM))
        {
            EXPECT_EQ(ZAVI_Sound_SeekData(*sound, 0), ZAVI_OK);
        }
        return result;
    }
    ZAVI_SOUND *play(const std::vector<uint8_t> &smf, const std::string &bank) { return play(smf, bank, Options()); }
    ZAVI_SOUND *play(const std::vector<uint8_t> &smf, const std::string &bank, Options options)
    {
        options.dlsname = bank.c_str();
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(openMidi(smf, options, &sound), ZAVI_OK);
        return sound;
    }
    // The left channel's mean over frames [from, to).
    static double meanLeft(const std::vector<float> &pcm, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; i++)
        {
            sum += leftAt(pcm, i);
        }
        return sum / (to - from);
    }
    // The first frame from which the left channel is not silent.
    static int onset(const std::vector<float> &pcm, int from = 0)
    {
        for (int i = from; i < int(pcm.size() / 2); i++)
        {
            if (std::fabs(leftAt(pcm, i)) > 1e-6f)
            {
                return i;
            }
        }
        return -1;
    }
};

// Key, unity note, bend and its range become the playback rate of a 48000 Hz wave.
TEST_F(MidiPlayback, PitchFollowsKeyBendAndBendRange)
{
    struct Case
    {
        const char *what;
        int key;
        int bend;
        int rangeSemitones; // set through RPN 0 when not 0
        double cents;
    };
    const Case cases[] = {
        {"unity key", 60, 0, 0, 0.0},
        {"an octave up", 72, 0, 0, 1200.0},
        {"a fifth down", 53, 0, 0, -700.0},
        {"full bend up, default range", 60, 8191, 0, 512.0 * 8191 * 100 / (256.0 * 8192)},
        {"full bend down, range 12", 60, -8192, 12, -1200.0},
        {"half bend up, range 12", 60, 4096, 12, 600.0},
    };
    const std::string bank = writeBank(simpleDLS(sawWave()));
    for (const Case &c : cases)
    {
        SMFTrack track;
        track.control(0, 0, 7, 127);
        if (c.rangeSemitones)
        {
            track.control(0, 0, 101, 0).control(0, 0, 100, 0).control(0, 0, 6, c.rangeSemitones);
        }
        track.bend(0, 0, c.bend).noteOn(0, 0, c.key, 127).end(100);
        ZAVI_SOUND *sound = play(writeSMF({track}, kDivision), bank);
        ASSERT_NE(sound, nullptr);
        const std::vector<float> pcm = render(sound, 4800);
        const double expected = 48000.0 * std::exp2(c.cents / 1200.0);
        EXPECT_NEAR(sawRate(pcm, 1000, 4000, kCentre), expected, expected * 2e-3) << c.what;
    }

    // Without RPN 0 selected, data entry leaves the range alone.
    SMFTrack track;
    track.control(0, 0, 7, 127).control(0, 0, 6, 12).bend(0, 0, 8191).noteOn(0, 0, 60, 127).end(100);
    const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 4800);
    const double expected = 48000.0 * std::exp2(512.0 * 8191 * 100 / (256.0 * 8192) / 1200.0);
    EXPECT_NEAR(sawRate(pcm, 1000, 4000, kCentre), expected, expected * 2e-3);
}

// A region without its own sample info takes its wave's unity note and fine tune.
TEST_F(MidiPlayback, TuningComesFromTheRegionOrElseTheWave)
{
    DLSWaveSpec wave;
    wave.samples = sawWave();
    wave.info.unityNote = 48;
    wave.info.fineTune = 50;
    wave.info.loop = true;
    wave.info.loopLength = 256;
    DLSInstrumentSpec instrument;
    DLSRegionSpec low;
    low.keyHigh = 59; // the wave's tuning
    DLSRegionSpec high;
    high.keyLow = 60; // its own: unity 72, no fine tune
    high.ownSampleInfo = true;
    high.info.unityNote = 72;
    instrument.regions = {low, high};
    const std::string bank = writeBank(writeDLS({instrument}, {wave}));

    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 48, 127).noteOff(20, 0, 48).noteOn(40, 0, 72, 127).end(100);
    const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 60 * kTickFrames);
    const double low50 = 48000.0 * std::exp2(50.0 / 1200.0);
    EXPECT_NEAR(sawRate(pcm, 500, 15 * kTickFrames, kCentre), low50, low50 * 2e-3);
    EXPECT_NEAR(sawRate(pcm, 45 * kTickFrames, 55 * kTickFrames, kCentre), 48000.0, 48000.0 * 2e-3);
}

// Notes start at the sample that the tempo map gives their tick, and the length is the map's.
TEST_F(MidiPlayback, TempoChangesMoveNotesAndTheLength)
{
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    SMFTrack track;
    track.noteOn(20, 0, 60, 127).noteOff(30, 0, 60);
    track.tempo(100, 250000);                          // 120 samples a tick from here
    track.noteOn(150, 0, 60, 127).noteOff(160, 0, 60); // 100 x 240 + 50 x 120
    track.tempo(160, 1000000);                         // 480 samples a tick
    track.noteOn(180, 0, 60, 127).end(200);            // + 10 x 120 + 20 x 480
    ZAVI_SOUND *sound = play(writeSMF({track}, kDivision), bank);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(length(sound), unsigned(100 * 240 + 60 * 120 + 40 * 480));
    const std::vector<float> pcm = render(sound, 42000);
    EXPECT_EQ(onset(pcm), 20 * kTickFrames);
    EXPECT_EQ(onset(pcm, 25000), 100 * 240 + 50 * 120);
    EXPECT_EQ(onset(pcm, 33000), 100 * 240 + 60 * 120 + 20 * 480);

    // Twice the speed: the second note comes at half the time.
    ZAVI_SOUND *fast = play(writeSMF({track}, kDivision), bank);
    ASSERT_EQ(ZAVI_Sound_SetMusicSpeed(fast, 2.0f), ZAVI_OK);
    const std::vector<float> doubled = render(fast, 21000);
    EXPECT_EQ(onset(doubled, 12500), (100 * 240 + 50 * 120) / 2);
}

// Volume, expression and pan set the voice's level on each side.
TEST_F(MidiPlayback, VolumeExpressionAndPanSetTheLevels)
{
    struct Case
    {
        int velocity, volume, expression, pan;
    };
    const Case cases[] = {{127, 100, 127, 64}, {100, 127, 127, 64},  {127, 64, 90, 64},
                          {127, 127, 127, 0},  {127, 127, 127, 127}, {80, 110, 50, 32}};
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    for (const Case &c : cases)
    {
        SMFTrack track;
        track.control(0, 0, 7, c.volume).control(0, 0, 11, c.expression).control(0, 0, 10, c.pan);
        track.noteOn(0, 0, 60, c.velocity).end(50);
        const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 2000);
        const double amplitude = 0.5 * controllerGain(c.velocity, c.volume, c.expression);
        const double t = (c.pan / 64.0 - 1.0 + 1.0) / 2.0;
        EXPECT_NEAR(leftAt(pcm, 1500), amplitude * std::sqrt(1.0 - t), 1e-4) << c.volume << " " << c.pan;
        EXPECT_NEAR(rightAt(pcm, 1500), amplitude * std::sqrt(t), 1e-4) << c.volume << " " << c.pan;
    }

    // The music channel volume scales the channel from the next step.
    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).end(50);
    ZAVI_SOUND *sound = play(writeSMF({track}, kDivision), bank);
    ASSERT_EQ(ZAVI_Sound_SetMusicChannelVolume(sound, 0, 0.25f), ZAVI_OK);
    EXPECT_NEAR(leftAt(render(sound, 2000), 1500), 0.5 * 0.25 * kCentre, 1e-4);
    EXPECT_EQ(ZAVI_Sound_SetMusicChannelVolume(sound, 16, 0.5f), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Sound_SetMusicChannelVolume(sound, 0, 1.5f), ZAVI_ERR_BAD_PARAMETER);
    int channels = 0;
    ASSERT_EQ(ZAVI_Sound_GetMusicNumChannels(sound, &channels), ZAVI_OK);
    EXPECT_EQ(channels, 1);
}

// The sustain pedal holds a released note until it goes up; then the release (at least 50 ms,
// from 0 dB to -96 dB) ends the voice once it falls below 1/1024, after 50 x 60 / 96 ms.
TEST_F(MidiPlayback, SustainHoldsReleasedNotesUntilThePedalGoesUp)
{
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    SMFTrack track;
    track.control(0, 0, 7, 127).control(0, 0, 64, 127).noteOn(0, 0, 60, 127).noteOff(10, 0, 60);
    track.control(40, 0, 64, 0).end(100);
    const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 60 * kTickFrames);
    const double full = 0.5 * kCentre;
    EXPECT_NEAR(leftAt(pcm, 39 * kTickFrames), full, 1e-4) << "held by the pedal";
    // Two steps into the release (10 ms of 50): -19.2 dB, the gain table's value at index 154.
    EXPECT_NEAR(leftAt(pcm, 42 * kTickFrames - 1), full * std::round(std::pow(10.0, -38 / 40.0) * 1e4) / 1e4, 1e-4);
    EXPECT_EQ(leftAt(pcm, 48 * kTickFrames), 0.0f) << "below 1/1024 after 31.25 ms";

    // Without the pedal the release starts at the note-off.
    SMFTrack plain;
    plain.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOff(10, 0, 60).end(100);
    const std::vector<float> released = render(play(writeSMF({plain}, kDivision), bank), 30 * kTickFrames);
    EXPECT_NEAR(leftAt(released, 10 * kTickFrames - 1), full, 1e-4);
    EXPECT_EQ(leftAt(released, 18 * kTickFrames), 0.0f);
}

// The articulation's attack ramps the gain linearly, the decay falls in dB to the sustain level,
// and the release falls from there; the volume envelope advances 5 ms a step.
TEST_F(MidiPlayback, ArticulationShapesTheVolumeEnvelope)
{
    const int32_t attack = timeCents(0.1);
    const int32_t decay = timeCents(0.2);
    const int32_t sustain = 750 * 65536; // 75 %: -24 dB
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    instrument.articulation = {{kSrcNone, 0, kDstEG1Attack, 0, attack},
                               {kSrcNone, 0, kDstEG1Decay, 0, decay},
                               {kSrcNone, 0, kDstEG1Sustain, 0, sustain},
                               {kSrcNone, 0, kDstEG1Release, 0, int32_t(0x80000000)}};
    DLSWaveSpec wave;
    wave.samples = dcWave(16384);
    wave.info.loop = true;
    wave.info.loopLength = 1000;
    const std::string bank = writeBank(writeDLS({instrument}, {wave}));
    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOff(200, 0, 60).end(300);
    const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 260 * kTickFrames);

    const double attackMs = playerMs(attack);
    const double decayMs = playerMs(decay);
    const double full = 0.5 * kCentre;
    auto gainTable = [](double db) {
        return std::round(std::pow(10.0, (192 - int(-2 * db) - 192) / 40.0) * 1e4) / 1e4;
    };
    // The level of step n, as the envelope stands after n steps of 5 ms.
    auto expected = [&](int n) {
        const double t = 5.0 * n;
        if (t < attackMs)
        {
            return t / attackMs;
        }
        const double inDecay = t - attackMs;
        const double level = inDecay < decayMs ? -96.0 * inDecay / decayMs : -96.0;
        return gainTable(std::max(level, -24.0));
    };
    for (int n : {1, 5, 10, 19, 25, 40, 60, 150, 199})
    {
        EXPECT_NEAR(leftAt(pcm, (n + 1) * kTickFrames - 1), full * expected(n), 2e-4) << "step " << n;
    }
    // A release of time cents 0x80000000 is 0 ms, raised to 50. The held decay's time has run a
    // step past its end, so the release takes over 5 ms into its own ramp from 0 dB, and falls
    // below 1/1024 (-60.2 dB) once 35 ms of it have run.
    EXPECT_NEAR(leftAt(pcm, 201 * kTickFrames - 1), full * gainTable(-96.0 * 5.0 / 50.0), 2e-4);
    EXPECT_GT(leftAt(pcm, 206 * kTickFrames - 1), 0.0f);
    EXPECT_EQ(leftAt(pcm, 206 * kTickFrames), 0.0f);
}

// The LFO drives the pitch: its frequency is an absolute pitch, 440 x 2^(S / (1200 x 65536) - 5.75)
// Hz, its depth S / 65536 cents; in step n the LFO has run 5n ms. Without a frequency block the
// LFO stands still, whatever its depth.
TEST_F(MidiPlayback, TheLFOBendsThePitchByItsDepthAndFrequency)
{
    const int32_t fiveHertz = int32_t(std::lround((std::log2(5.0 / 440.0) + 5.75) * 1200.0 * 65536.0));
    const double hz = 440.0 * std::exp2(fiveHertz / (1200.0 * 65536.0) - 5.75);
    DLSWaveSpec wave;
    wave.samples = sawWave();
    wave.info.loop = true;
    wave.info.loopLength = 256;
    DLSInstrumentSpec vibrato;
    vibrato.regions.push_back(DLSRegionSpec{});
    vibrato.articulation = {{kSrcNone, 0, kDstLFOFrequency, 0, fiveHertz}, {kSrcLFO, 0, kDstPitch, 0, 100 << 16}};
    DLSInstrumentSpec still = vibrato;
    still.program = 1;
    still.articulation.erase(still.articulation.begin());
    const std::string bank = writeBank(writeDLS({vibrato, still}, {wave}));

    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).end(100);
    const std::vector<float> pcm = render(play(writeSMF({track}, kDivision), bank), 40 * kTickFrames);
    for (int n : {3, 10, 17, 30, 36})
    {
        const double cents = 100.0 * std::sin(2.0 * 3.14159265358979 * 5.0 * n / 1000.0 * hz);
        const double expected = 48000.0 * std::exp2(cents / 1200.0);
        EXPECT_NEAR(sawRate(pcm, n * kTickFrames + 40, (n + 1) * kTickFrames - 10, kCentre), expected, expected * 3e-3)
            << "step " << n;
    }

    SMFTrack plain;
    plain.control(0, 0, 7, 127).program(0, 0, 1).noteOn(0, 0, 60, 127).end(100);
    const std::vector<float> flat = render(play(writeSMF({plain}, kDivision), bank), 20 * kTickFrames);
    EXPECT_NEAR(sawRate(flat, 10 * kTickFrames + 40, 11 * kTickFrames - 10, kCentre), 48000.0, 48000.0 * 2e-3);
}

// With two voices a third note takes the quieter one, or a releasing one even when louder.
TEST_F(MidiPlayback, VoiceStealingTakesTheQuietestOrAReleasingVoice)
{
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    instrument.articulation = {{kSrcNone, 0, kDstEG1Release, 0, timeCents(5.0)}};
    DLSWaveSpec wave;
    wave.samples = dcWave(16384);
    wave.info.loop = true;
    wave.info.loopLength = 1000;
    const std::string bank = writeBank(writeDLS({instrument}, {wave}));
    const double scale = 0.5 * kCentre;
    auto level = [](int velocity) { return controllerGain(velocity, 127, 127); };

    SMFTrack quieter;
    quieter.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOn(10, 0, 62, 64).noteOn(20, 0, 64, 100).end(50);
    Options two;
    two.polyphony = 2;
    std::vector<float> pcm = render(play(writeSMF({quieter}, kDivision), bank, two), 30 * kTickFrames);
    EXPECT_NEAR(leftAt(pcm, 15 * kTickFrames), scale * (level(127) + level(64)), 2e-4);
    EXPECT_NEAR(leftAt(pcm, 25 * kTickFrames), scale * (level(127) + level(100)), 2e-4) << "64 was taken";

    // The louder voice is in its release (5 s long): it goes, the quieter held one stays.
    SMFTrack releasing;
    releasing.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOn(10, 0, 62, 64).noteOff(12, 0, 60);
    releasing.noteOn(20, 0, 64, 100).end(50);
    pcm = render(play(writeSMF({releasing}, kDivision), bank, two), 30 * kTickFrames);
    EXPECT_GT(leftAt(pcm, 15 * kTickFrames), scale * (level(64) + 0.5 * level(127)));
    EXPECT_NEAR(leftAt(pcm, 25 * kTickFrames), scale * (level(64) + level(100)), 2e-4) << "127 was taken";
}

// A key group cuts the earlier notes of its group on the channel; a note-on of a sounding key
// releases the old voice first, and velocity 0 is a note-off.
TEST_F(MidiPlayback, KeyGroupsAndRepeatedKeys)
{
    DLSInstrumentSpec kit;
    kit.bank = 0x80000000;
    DLSRegionSpec hat;
    hat.keyGroup = 1;
    kit.regions = {hat};
    DLSWaveSpec wave;
    wave.samples = dcWave(16384);
    wave.info.loop = true;
    wave.info.loopLength = 1000;
    DLSInstrumentSpec piano;
    piano.regions.push_back(DLSRegionSpec{});
    const std::string bank = writeBank(writeDLS({piano, kit}, {wave}));
    const double unit = 0.5 * kCentre * controllerGain(127, 127, 127);

    SMFTrack drums;
    drums.control(0, 9, 7, 127).noteOn(0, 9, 46, 127).noteOn(10, 9, 42, 127).end(50);
    std::vector<float> pcm = render(play(writeSMF({drums}, kDivision), bank), 20 * kTickFrames);
    EXPECT_NEAR(leftAt(pcm, 5 * kTickFrames), unit, 2e-4);
    EXPECT_NEAR(leftAt(pcm, 15 * kTickFrames), unit, 2e-4) << "the open hat is cut";

    SMFTrack repeated;
    repeated.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOn(10, 0, 60, 127).noteOn(20, 0, 60, 0).end(50);
    pcm = render(play(writeSMF({repeated}, kDivision), bank), 40 * kTickFrames);
    EXPECT_NEAR(leftAt(pcm, 5 * kTickFrames), unit, 2e-4);
    EXPECT_NEAR(leftAt(pcm, 18 * kTickFrames), unit, 2e-4) << "the first released, the second full";
    EXPECT_EQ(leftAt(pcm, 35 * kTickFrames), 0.0f) << "velocity 0 released the second";
}

// A rewind plays the song again as it began: bend, sustain and tempo of the song's end do not
// carry over from the length scan or from the playing.
TEST_F(MidiPlayback, RewindStartsFromTheSongsOwnValues)
{
    const std::string bank = writeBank(simpleDLS(sawWave()));
    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOff(20, 0, 60);
    track.bend(30, 0, 8191).control(30, 0, 64, 127).tempo(30, 250000).end(40);
    ZAVI_SOUND *sound = play(writeSMF({track}, kDivision), bank);
    ASSERT_NE(sound, nullptr);
    const std::vector<float> first = render(sound, 12000);
    EXPECT_NEAR(sawRate(first, 500, 4000, kCentre), 48000.0, 48000.0 * 2e-3) << "unbent after the scan";
    EXPECT_EQ(leftAt(first, 28 * kTickFrames), 0.0f) << "no pedal after the scan";
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
    const std::vector<float> again = render(sound, 12000);
    EXPECT_EQ(first, again);
}

// The bank: missing, not a bank, a name too long, no default; and shared per system and path.
TEST_F(MidiPlayback, MissingOrWrongBanksAreAPluginResourceError)
{
    SMFTrack track;
    track.noteOn(0, 0, 60, 127).end(10);
    const std::vector<uint8_t> smf = writeSMF({track}, kDivision);
    const std::string missing = (zavi_test::workDir("music") / "no_such_bank.dls").string();
    Writer wav;
    wav.text("RIFF", 4).u32le(36 + 4).text("WAVE", 4).text("fmt ", 4).u32le(16).u16le(1).u16le(1);
    wav.u32le(8000).u32le(16000).u16le(2).u16le(16).text("data", 4).u32le(4).u32le(0);
    const std::string wave = writeBank(wav.data, "wave");
    const std::string longName = std::string(300, 'a') + ".dls";
    for (const std::string &path : {missing, wave, longName})
    {
        Options options;
        options.dlsname = path.c_str();
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(openMidi(smf, options, &sound), ZAVI_ERR_PLUGIN_RESOURCE) << path.substr(0, 80);
    }
    // No dlsname: the default bank is the system's, which no test machine has (Linux has no
    // windir, Wine no gm.dls).
    const char *windir = std::getenv("windir");
    if (windir && std::ifstream(std::string(windir) + "/system32/drivers/gm.dls"))
    {
        return;
    }
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(openMidi(smf, Options(), &sound), ZAVI_ERR_PLUGIN_RESOURCE);
}

TEST_F(MidiPlayback, BanksAreSharedPerSystemAndOutliveNoUser)
{
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    SMFTrack track;
    track.control(0, 0, 7, 127).noteOn(0, 0, 60, 127).end(400);
    const std::vector<uint8_t> smf = writeSMF({track}, kDivision);
    const double full = 0.5 * kCentre;

    ZAVI_SYSTEM *other = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&other, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(other, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(other, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    Options options;
    options.dlsname = bank.c_str();
    ZAVI_SOUND *first = nullptr, *second = nullptr, *elsewhere = nullptr;
    ASSERT_EQ(openMidi(smf, options, &first, other), ZAVI_OK);
    ASSERT_EQ(openMidi(smf, options, &second), ZAVI_OK);
    ASSERT_EQ(openMidi(smf, options, &elsewhere), ZAVI_OK);
    EXPECT_NEAR(leftAt(render(first, 1000), 900), full, 1e-4);

    // The other system goes with its sound; this system's sounds play on with their own bank.
    ASSERT_EQ(ZAVI_Sound_Release(first), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Release(other), ZAVI_OK);
    EXPECT_NEAR(leftAt(render(second, 1000), 900), full, 1e-4);
    ZAVI_Sound_Release(second);
    mSounds.erase(std::find(mSounds.begin(), mSounds.end(), second));
    EXPECT_NEAR(leftAt(render(elsewhere, 1000), 900), full, 1e-4);
}

// Broken and hostile files: each opens with a finite length or is refused, never read out of
// bounds; a scan over a huge delta time ends at once.
TEST_F(MidiPlayback, BrokenAndHostileTracks)
{
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    auto file = [](const std::vector<uint8_t> &trackBytes, int division = kDivision, int declared = 1) {
        Writer w;
        w.text("MThd", 4).u16be(0).u16be(6).u16be(1).u16be(uint32_t(declared)).u16be(uint32_t(division));
        w.text("MTrk", 4).u16be(uint32_t(trackBytes.size()) >> 16).u16be(uint32_t(trackBytes.size())).raw(trackBytes);
        return w.data;
    };
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        ZAVI_RESULT result;
        unsigned length;
    };
    // A song that ends before its first tick has no length, which no sound may have.
    const ZAVI_RESULT kNoLength = ZAVI_ERR_PLUGIN_ERROR;
    SMFTrack normal;
    normal.noteOn(0, 0, 60, 100).end(100);
    std::vector<uint8_t> surplus = writeSMF({normal, normal, normal, normal}, kDivision, 1, 0);
    std::vector<uint8_t> truncated = writeSMF({normal}, kDivision);
    truncated[21] = 0x7F; // the track claims far more bytes than follow
    const std::vector<Case> cases = {
        {"division 0", file({0x00, 0xFF, 0x2F, 0x00}, 0), ZAVI_ERR_FORMAT, 0},
        {"running status", file({0x00, 0x90, 60, 100, 0x00, 62, 100, 100, 0xFF, 0x2F, 0x00}), ZAVI_OK, 100 * 240},
        {"event cut short", file({0x00, 0x90, 60}), kNoLength, 0},
        {"five-byte delta", file({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100}), kNoLength, 0},
        {"short tempo", file({0x00, 0xFF, 0x51, 0x01, 0x10, 100, 0xFF, 0x2F, 0x00}), ZAVI_OK, 100 * 240},
        {"tempo 0", file({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 100, 0xFF, 0x2F, 0x00}), ZAVI_OK, 100 * 240},
        {"meta longer than the track", file({0x00, 0xFF, 0x01, 0x7F, 'a', 'b'}), kNoLength, 0},
        {"sysex longer than the track", file({0x00, 0xF0, 0x8F, 0xFF, 0x7F, 1, 2}), kNoLength, 0},
        {"huge delta", file({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}), ZAVI_OK, 0xFFFFFFFF},
        {"keys and levels above 127", file({0x00, 0x90, 0xC8, 0xFF, 0x00, 0xB0, 7, 0xFF, 100, 0xFF, 0x2F, 0}), ZAVI_OK,
         100 * 240},
        {"more MTrk than declared", surplus, ZAVI_OK, 100 * 240},
        {"truncated track", truncated, ZAVI_OK, 100 * 240},
    };
    for (const Case &c : cases)
    {
        Options options;
        options.dlsname = bank.c_str();
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(openMidi(c.bytes, options, &sound), c.result) << c.what;
        if (sound)
        {
            EXPECT_EQ(length(sound), c.length) << c.what;
            render(sound, 4800);
        }
    }
}

// Text events become tags at open, with the scan's time of the text event.
TEST_F(MidiPlayback, TextEventsBecomeTags)
{
    const std::string bank = writeBank(simpleDLS(dcWave(16384)));
    SMFTrack track;
    track.text(0, 0x03, "lead").text(200, 0x01, "verse").end(300);
    ZAVI_SOUND *sound = play(writeSMF({track}, kDivision), bank);
    ASSERT_NE(sound, nullptr);
    ZAVI_TAG tag;
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "Track 0 Name", 0, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "lead");
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "Text", 0, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "verse");
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "Text (Time Ms)", 0, &tag), ZAVI_OK);
    EXPECT_EQ(*static_cast<const int *>(tag.data), 1000);
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "Channel mask", 0, &tag), ZAVI_OK);
    EXPECT_EQ(*static_cast<const int *>(tag.data), 0);
}

} // namespace
} // namespace zavi_test
