// Conformance streams with their reference output, where the folder of them exists beside the
// checkout. The references round where the decoder truncates, so each stream's error is reported
// and held to a bound, not to zero.
#include "mpeg_test_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct VectorCase
{
    const char *name;
    int maxAbs; // in LSB
    double maxRms;
};

class MPEGVectors : public testing::TestWithParam<VectorCase>
{};

TEST_P(MPEGVectors, DecodesCloseToTheReference)
{
    const std::filesystem::path dir = mpegtest::vectorDir();
    const std::string name = GetParam().name;
    if (!std::filesystem::exists(dir / (name + ".bit")))
    {
        GTEST_SKIP() << "no conformance streams in " << dir;
    }
    auto decoder = mpegtest::makeDecoder();
    const mpegtest::Decoded decoded = mpegtest::decodeStream(mpegtest::readFile(dir / (name + ".bit")), *decoder);
    const std::vector<int16_t> reference = mpegtest::readPCM(dir / (name + ".pcm"));
    const mpegtest::Difference d = mpegtest::compare(decoded.samples, reference);
    std::printf("%s: %d frames (%d failed), %zu of %zu samples, max abs diff %d, RMS %.3f LSB\n", name.c_str(),
                decoded.frames, decoded.failedFrames, decoded.samples.size(), reference.size(), d.maxAbs, d.rms);
    EXPECT_EQ(decoded.failedFrames, 0);
    // The references are padded with silence, or stop a frame short.
    size_t audible = reference.size();
    while (audible > 0 && reference[audible - 1] == 0)
    {
        --audible;
    }
    EXPECT_LE(std::max(decoded.samples.size(), audible) - std::min(decoded.samples.size(), audible), 2 * 1152u);
    EXPECT_LE(d.maxAbs, GetParam().maxAbs);
    EXPECT_LE(d.rms, GetParam().maxRms);
}

INSTANTIATE_TEST_SUITE_P(Streams, MPEGVectors,
                         // Truncation against the references' rounding costs up to 1 LSB.
                         testing::Values(VectorCase{"l2-fl10", 2, 1.0}, VectorCase{"l2-fl13", 2, 1.0},
                                         VectorCase{"l3-compl", 2, 1.0}, VectorCase{"l3-he_mode", 2, 1.0},
                                         VectorCase{"l3-si_huff", 2, 1.0}, VectorCase{"M2L3_compl24", 2, 1.0}),
                         [](const testing::TestParamInfo<VectorCase> &info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
} // namespace
