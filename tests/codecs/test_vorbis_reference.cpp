// Streams from oggenc over rates, channel counts and qualities decode as the reference library
// decodes the same packets.
#include "vorbis_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VorbisTest;

namespace
{
// The rates and qualities at which the encoder takes blocks of 256 and 2048 samples.
const Encoding kEncodings[] = {
    {44100, 2, 5.0f, "3 pinknoise tremolo 3 90"},
    {44100, 1, 0.0f, "3 sine 100-8000"},
    {48000, 2, 10.0f, "2 pinknoise tremolo 7 100"},
    {32000, 2, 2.0f, "2 sine 300-5000 tremolo 2 80"},
    {96000, 1, 7.0f, "2 pinknoise"},
    {32000, 6, 4.0f, "2 pinknoise tremolo 4 90"},
    {48000, 2, 1.0f, "2 square 440 tremolo 3 70"},
};

// Holds no state; it hands one row of kEncodings to the test at a time.
class VorbisReference : public testing::TestWithParam<Encoding>
{};
} // namespace

TEST_P(VorbisReference, MatchesTheReferenceLibraryOnTheSamePackets)
{
#if !ZAVI_TEST_HAVE_LIBVORBIS
    GTEST_SKIP() << "built without the reference library";
#else
    const Encoding &e = GetParam();
    const std::vector<Bytes> packets = encode(e);
    // Three header packets and at least one of audio are needed.
    if (packets.size() < 4)
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    Decoder ours;
    ASSERT_TRUE(ours.open(packets[0], packets[2])) << describe(e);
    std::vector<Bytes> audio;
    for (size_t i = 3; i < packets.size(); i++)
    {
        // Both decoders are given these same padded bytes, so a difference in output cannot come
        // from the input.
        audio.push_back(padded(packets[i]));
    }
    std::vector<float> expected;
    ASSERT_TRUE(referenceDecode(packets, audio, expected));
    std::vector<float> actual;
    for (const Bytes &packet : audio)
    {
        ASSERT_EQ(ours.decode(packet, actual), ZAVI::kVorbisOk);
    }
    // Has to hold before the loop, which indexes expected by positions in actual.
    ASSERT_EQ(actual.size(), expected.size()) << describe(e);
    double worst = 0;
    // A position among the interleaved samples, not a frame number: in stereo, 7 is the second
    // channel of frame 3.
    size_t where = 0;
    for (size_t i = 0; i < actual.size(); i++)
    {
        const double error = std::fabs(static_cast<double>(actual[i]) - expected[i]);
        // Keeps the first place where the largest error occurs, as a later equal one does not
        // replace it.
        if (error > worst)
        {
            worst = error;
            where = i;
        }
    }
    EXPECT_LE(worst, 1e-4) << describe(e) << ": at sample " << where;
    std::printf("%s: %zu frames, worst error %.3g\n", describe(e).c_str(), actual.size() / ours.channels(), worst);
#endif
}

// Every row becomes a test of its own, so one failing or skipped encoding does not stop the
// others.
INSTANTIATE_TEST_SUITE_P(Encodings, VorbisReference, testing::ValuesIn(kEncodings));
