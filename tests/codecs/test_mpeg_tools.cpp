// Streams made by lame and twolame, decoded by mpg123 for the expected samples: the decoder must
// come within the standard's limited accuracy of it.
#include "mpeg_test_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct ToolCase
{
    const char *name;
    int rate;
    int channels;
    const char *encoder; // the command, with the input and output paths appended
    double seconds = 1.5;
};

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool makeWav(const std::filesystem::path &wav, int rate, int channels, const std::string &synth)
{
    // Seeded noise and no dither: the input, and so the comparison, is the same on every run.
    return run("sox -R -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" +
               wav.string() + "' " + synth);
}

// Encodes the sound and decodes it with mpg123; false when a tool cannot be run.
bool encodeAndDecode(const std::string &name, int rate, int channels, const std::string &synth,
                     const std::string &encoder, std::filesystem::path &coded, std::vector<int16_t> &expected)
{
    const std::filesystem::path dir = mpegtest::workDir();
    const std::filesystem::path wav = dir / (name + ".wav");
    const std::filesystem::path pcm = dir / (name + ".raw");
    coded = dir / (name + ".mpa");
    if (!makeWav(wav, rate, channels, synth) || !run(encoder + " '" + wav.string() + "' '" + coded.string() + "'") ||
        !run("mpg123 -q --no-gapless -e s16 -O '" + pcm.string() + "' '" + coded.string() + "'"))
    {
        return false;
    }
    expected = mpegtest::readPCM(pcm);
    return true;
}

class MPEGAgainstTools : public testing::TestWithParam<ToolCase>
{};

TEST_P(MPEGAgainstTools, MatchesTheReferenceDecoder)
{
    const ToolCase &c = GetParam();
    std::filesystem::path coded;
    std::vector<int16_t> expected;
    if (!encodeAndDecode(c.name, c.rate, c.channels, mpegtest::musicSynth(c.rate, c.seconds), c.encoder, coded,
                         expected))
    {
        GTEST_SKIP() << "sox, lame, twolame or mpg123 cannot be run here";
    }
    auto decoder = mpegtest::makeDecoder();
    const mpegtest::Decoded ours = mpegtest::decodeStream(mpegtest::readFile(coded), *decoder);
    ASSERT_EQ(ours.channels, uint32_t(c.channels));
    ASSERT_EQ(ours.rate, uint32_t(c.rate));
    EXPECT_EQ(ours.failedFrames, 0);
    EXPECT_EQ(ours.samples.size(), expected.size());
    const mpegtest::Difference d = mpegtest::compare(ours.samples, expected);
    std::printf("%s: %d frames, max abs diff %d, RMS %.3f LSB\n", c.name, ours.frames, d.maxAbs, d.rms);
    EXPECT_GT(d.compared, size_t(c.rate));
    EXPECT_TRUE(mpegtest::limitedAccuracy(d)) << "max abs diff " << d.maxAbs << ", RMS " << d.rms;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, MPEGAgainstTools,
    testing::Values(
        // Layer III: MPEG-1 constant and variable rate, joint and plain stereo, mono; MPEG-2 and 2.5.
        ToolCase{"l3_44k_cbr_joint", 44100, 2, "lame -t --quiet -b 128 -m j"},
        ToolCase{"l3_44k_cbr96_joint", 44100, 2, "lame -t --quiet -b 96 -m j --resample 44.1"},
        ToolCase{"l3_44k_cbr320_stereo", 44100, 2, "lame -t --quiet -b 320 -m s"},
        ToolCase{"l3_48k_cbr192_joint", 48000, 2, "lame -t --quiet -b 192 -m j"},
        ToolCase{"l3_48k_cbr320_mono", 48000, 1, "lame -t --quiet -b 320 -m m"},
        ToolCase{"l3_48k_vbr", 48000, 2, "lame -t --quiet -V 2"},
        // Two seconds of variable rate at 44.1 kHz: frame sizes and stereo modes change from frame to
        // frame, and the reservoir reaches back over frames of other sizes.
        ToolCase{"l3_44k_vbr_joint_2s", 44100, 2, "lame -t --quiet -V 2", 2.0},
        ToolCase{"l3_44k_vbr4_joint_2s", 44100, 2, "lame -t --quiet -V 4", 2.0},
        ToolCase{"l3_32k_stereo", 32000, 2, "lame -t --quiet -b 96 -m s"},
        ToolCase{"l3_44k_mono", 44100, 1, "lame -t --quiet -b 64 -m m"},
        ToolCase{"l3_22k_joint", 22050, 2, "lame -t --quiet -b 64 -m j"},
        ToolCase{"l3_16k_mono_vbr", 16000, 1, "lame -t --quiet -V 4"},
        ToolCase{"l3_24k_stereo", 24000, 2, "lame -t --quiet -b 80 -m s"},
        ToolCase{"l3_11k_joint", 11025, 2, "lame -t --quiet -b 32 -m j"},
        ToolCase{"l3_8k_mono", 8000, 1, "lame -t --quiet -b 16"},
        ToolCase{"l3_12k_crc", 12000, 2, "lame -t --quiet -p --resample 12 -b 24"},
        // Layer II: the high- and low-rate allocation tables, joint stereo, and the lower rates.
        ToolCase{"l2_48k_192", 48000, 2, "twolame --quiet -b 192"},
        ToolCase{"l2_44k_joint", 44100, 2, "twolame --quiet -b 128 -m j"},
        ToolCase{"l2_44k_256", 44100, 2, "twolame --quiet -b 256 -m s"},
        ToolCase{"l2_32k_mono", 32000, 1, "twolame --quiet -b 48 -m m"},
        ToolCase{"l2_48k_mono_64", 48000, 1, "twolame --quiet -b 64 -m m"},
        ToolCase{"l2_24k_stereo", 24000, 2, "twolame --quiet -b 96"},
        ToolCase{"l2_16k_mono_crc", 16000, 1, "twolame --quiet -p -d -b 32 -m m"}),
    [](const testing::TestParamInfo<ToolCase> &info) { return std::string(info.param.name); });

int peak(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    int p = 0;
    for (size_t i = from; i < to; ++i)
    {
        p = std::max(p, std::abs(int(samples[i])));
    }
    return p;
}

TEST(MPEGBand21, LongBlocksAbove16kHzPlayAsInShortBlocks)
{
    // An 18 kHz tone at 44.1 kHz lies in long band 21 (lines 418-575), which has no scale factor:
    // the global gain alone scales it. The short blocks at the tone's onset and end carry it too.
    std::filesystem::path coded;
    std::vector<int16_t> expected;
    if (!encodeAndDecode("band21", 44100, 1, "synth 1 sine 18000 gain -1", "lame -t --quiet -b 320 --lowpass 20 -m m",
                         coded, expected))
    {
        GTEST_SKIP() << "sox, lame or mpg123 cannot be run here";
    }
    auto decoder = mpegtest::makeDecoder();
    const mpegtest::Decoded ours = mpegtest::decodeStream(mpegtest::readFile(coded), *decoder);
    ASSERT_EQ(ours.samples.size(), expected.size());
    const size_t from = 8192;
    const size_t to = expected.size() - 8192;
    EXPECT_GT(peak(expected, from, to), 16000);
    EXPECT_GT(peak(ours.samples, from, to), 16000);
    const mpegtest::Difference d = mpegtest::compare(ours.samples, expected);
    EXPECT_TRUE(mpegtest::limitedAccuracy(d)) << "max abs diff " << d.maxAbs << ", RMS " << d.rms;
}
} // namespace
