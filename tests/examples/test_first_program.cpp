// The README's first program, built from the document's text, and zavi_play --out render an Ogg
// Vorbis stream and a module into their WAV files whole: their full length, sounding in every
// stretch of it. The module is written by the test; the Ogg file is a tone that sox makes and
// oggenc encodes.
#include "../music/s3m_writer.h"
#include "test_files.h"
#include "test_wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
#if defined(ZAVI_FIRST_PROGRAM) && defined(ZAVI_PLAY_PROGRAM)
// A sounding stretch: the RMS of every 50 ms of the output is far above silence.
constexpr double kWindowSeconds = 0.05;
constexpr double kSoundingRms = 0.05;

// A module of one pattern whose first row starts a looping square wave on its first channel, and
// which ends after its last row: 64 rows at speed 6 and 125 BPM, 64 x 6 x 20 ms = 7.68 s, sounding
// from start to end.
std::vector<uint8_t> toneModule()
{
    zavi_test::S3MSample square;
    for (int i = 0; i < 64; i++)
    {
        square.frames.push_back(int16_t(i < 32 ? 100 : -100));
    }
    square.loopStart = 0;
    square.loopEnd = 64;
    zavi_test::S3MFile song;
    song.samples = {square};
    song.set(0, 0, 0, {0x40, 1, -1, 0, 0});
    return song.bytes();
}

struct Rendered
{
    double seconds = 0.0;
    size_t silentWindows = 0;
    size_t windows = 0;
};

Rendered measure(const std::string &path)
{
    const Wav wav = readWav(path);
    Rendered r;
    if (wav.channels == 0)
    {
        return r;
    }
    // The writer's rate is the mixer's, 48 kHz.
    const size_t window = size_t(48000 * kWindowSeconds);
    r.seconds = double(wav.frames()) / 48000.0;
    for (size_t start = 0; start + window <= wav.frames(); start += window)
    {
        double sum = 0.0;
        for (size_t f = start; f < start + window; f++)
        {
            const double v = wav.sample(f, 0);
            sum += v * v;
        }
        r.windows++;
        r.silentWindows += std::sqrt(sum / double(window)) < kSoundingRms ? 1 : 0;
    }
    return r;
}

int run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
#endif
} // namespace

TEST(FirstProgram, RendersAModuleAndAnOggStreamWhole)
{
#if !defined(ZAVI_FIRST_PROGRAM) || !defined(ZAVI_PLAY_PROGRAM)
    GTEST_SKIP() << "the programs are not run on this target";
#else
    const std::filesystem::path dir = zavi_test::testWorkDir("examples");
    const std::string module = (dir / "tone.s3m").string();
    zavi_test::writeFile(module, toneModule());
    const std::string wav = (dir / "tone.wav").string();
    const std::string ogg = (dir / "tone.ogg").string();
    if (run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3 sine 440 vol 0.5") != 0 ||
        run("oggenc -Q '" + wav + "' -o '" + ogg + "'") != 0)
    {
        GTEST_SKIP() << "sox or oggenc cannot be run here";
    }
    // The README's program plays a file to its end, a module to the end its open measured;
    // zavi_play renders what it is told to.
    const struct
    {
        std::string command;
        std::string out;
        double seconds;
    } runs[] = {
        {"'" + std::string(ZAVI_FIRST_PROGRAM) + "' '" + ogg + "'", "first_ogg.wav", 3.0},
        {"'" + std::string(ZAVI_FIRST_PROGRAM) + "' '" + module + "'", "first_s3m.wav", 7.68},
        {"'" + std::string(ZAVI_PLAY_PROGRAM) + "' '" + ogg + "' --out", "play_ogg.wav", 3.0},
        {"'" + std::string(ZAVI_PLAY_PROGRAM) + "' '" + module + "' --seconds 7.68 --out", "play_s3m.wav", 7.68},
    };
    for (const auto &r : runs)
    {
        const std::string out = (dir / r.out).string();
        ASSERT_EQ(run(r.command + " '" + out + "'"), 0) << r.command;
        const Rendered rendered = measure(out);
        // The last block may run past the end.
        EXPECT_GE(rendered.seconds, r.seconds - 0.02) << r.command;
        EXPECT_LE(rendered.seconds, r.seconds + 0.05) << r.command;
        EXPECT_GT(rendered.windows, 0u);
        EXPECT_EQ(rendered.silentWindows, 0u) << "of " << rendered.windows << ": " << r.command;
    }
#endif
}
