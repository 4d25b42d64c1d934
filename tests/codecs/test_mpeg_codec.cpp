// MPEG files made by lame and twolame open through the system as samples and as streams, decode
// within the standard's limited accuracy of mpg123, and seek; damaged and foreign files give
// result codes.
#include "codec_fixture.h"
#include "mpeg_test_stream.h"

#include "zavi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace zavi_test;

namespace
{
struct Encoded
{
    std::string path;
    std::vector<int16_t> expected; // interleaved, as mpg123 decodes the file
};

// Encodes tones over noise that reaches the top of the band and decodes the result with mpg123;
// false when a tool cannot be run.
bool encode(const std::string &name, int rate, int channels, const std::string &encoder, Encoded &out)
{
    const std::string wav = workFile(name + ".wav");
    const std::string raw = workFile(name + ".raw");
    out.path = workFile(name + ".mpa");
    if (!runTool("sox -R -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + wav +
                 "' " + mpegtest::musicSynth(rate, 1.5)) ||
        !runTool(encoder + " '" + wav + "' '" + out.path + "' >/dev/null") ||
        !runTool("mpg123 -q --no-gapless -e s16 -O '" + raw + "' '" + out.path + "'"))
    {
        return false;
    }
    const std::vector<uint8_t> bytes = readFile(raw);
    out.expected.resize(bytes.size() / 2);
    std::memcpy(out.expected.data(), bytes.data(), out.expected.size() * 2);
    return true;
}

int maxDifference(const int16_t *a, const int16_t *b, size_t count)
{
    int most = 0;
    for (size_t i = 0; i < count; i++)
    {
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    }
    return most;
}

class MPEGSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    ZAVI_RESULT open(const std::string &path, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        return ZAVI_System_CreateSound(system, path.c_str(), mode, nullptr, sound);
    }
    ZAVI_RESULT openBytes(const std::vector<uint8_t> &bytes, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        ZAVI_CREATESOUNDEXINFO exinfo;
        std::memset(&exinfo, 0, sizeof(exinfo));
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(bytes.size());
        return ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(bytes.data()), mode | ZAVI_OPENMEMORY,
                                       &exinfo, sound);
    }

    ZAVI_SYSTEM *system = nullptr;
};

// Everything the sound gives until the end of its data, and the result that ended it.
std::vector<int16_t> readAll(ZAVI_SOUND *sound, ZAVI_RESULT *end)
{
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(3000);
    for (;;)
    {
        unsigned int read = 0;
        *end = ZAVI_Sound_ReadData(sound, chunk.data(), unsigned(chunk.size() * 2), &read);
        all.insert(all.end(), chunk.begin(), chunk.begin() + read / 2);
        if (*end != ZAVI_OK || read == 0)
        {
            return all;
        }
    }
}

struct FileCase
{
    const char *name;
    int rate;
    int channels;
    const char *encoder;
};

const FileCase kFiles[] = {
    {"cbr_l3_44k_stereo", 44100, 2, "lame --quiet -t -b 128"}, {"vbr_l3_44k_joint_xing", 44100, 2, "lame --quiet -V 2"},
    {"cbr_l3_22k_mono", 22050, 1, "lame --quiet -t -b 48"},    {"vbr_l3_11k_mono_xing", 11025, 1, "lame --quiet -V 6"},
    {"l2_48k_stereo", 48000, 2, "twolame --quiet -b 192"},     {"l2_24k_mono", 24000, 1, "twolame --quiet -b 64"},
};
// What ordinary files are: 44.1 and 48 kHz, 96 to 320 kbit/s and -V 2, joint (lame's choice for
// stereo) and plain stereo, mono.
const FileCase kOrdinaryFiles[] = {
    {"l3_44k_96", 44100, 2, "lame --quiet -t -b 96 --resample 44.1"},
    {"l3_44k_320_s", 44100, 2, "lame --quiet -t -b 320 -m s"},
    {"l3_48k_192", 48000, 2, "lame --quiet -t -b 192"},
    {"l3_48k_128_m", 48000, 1, "lame --quiet -t -b 128 -m m"},
    {"l3_48k_v2", 48000, 2, "lame --quiet -V 2"},
    {"l2_44k_256_s", 44100, 2, "twolame --quiet -b 256 -m s"},
};
} // namespace

TEST_F(MPEGSound, FilesDecodeAsTheReferenceDoesAsSampleAndAsStream)
{
    std::vector<FileCase> files(std::begin(kFiles), std::end(kFiles));
    files.insert(files.end(), std::begin(kOrdinaryFiles), std::end(kOrdinaryFiles));
    for (const FileCase &c : files)
    {
        SCOPED_TRACE(c.name);
        Encoded file;
        if (!encode(c.name, c.rate, c.channels, c.encoder, file))
        {
            GTEST_SKIP() << "sox, lame, twolame or mpg123 cannot be run here";
        }
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
        {
            SCOPED_TRACE(mode);
            ZAVI_SOUND *sound = nullptr;
            ASSERT_EQ(open(file.path, mode, &sound), ZAVI_OK);
            ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
            ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
            int channels = 0;
            int bits = 0;
            ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &type, &format, &channels, &bits), ZAVI_OK);
            EXPECT_EQ(type, ZAVI_SOUND_TYPE_MPEG);
            EXPECT_EQ(format, ZAVI_SOUND_FORMAT_PCM16);
            EXPECT_EQ(channels, c.channels);
            float frequency = 0;
            ASSERT_EQ(ZAVI_Sound_GetDefaults(sound, &frequency, nullptr), ZAVI_OK);
            EXPECT_EQ(frequency, float(c.rate));

            ZAVI_RESULT end = ZAVI_OK;
            const std::vector<int16_t> ours = readAll(sound, &end);
            EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
            ASSERT_EQ(ours.size(), file.expected.size());
            const mpegtest::Difference d = mpegtest::compare(ours, file.expected);
            EXPECT_TRUE(mpegtest::limitedAccuracy(d)) << "max abs diff " << d.maxAbs << ", RMS " << d.rms;
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }

        // A sample holds the whole decoded file; an estimated length may run a frame past it.
        ZAVI_SOUND *sample = nullptr;
        ASSERT_EQ(open(file.path, ZAVI_CREATESAMPLE, &sample), ZAVI_OK);
        unsigned int length = 0;
        ASSERT_EQ(ZAVI_Sound_GetLength(sample, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        const size_t frames = file.expected.size() / size_t(c.channels);
        EXPECT_GE(length, frames);
        EXPECT_LE(length, frames + 2 * 1152);
        void *ptr1 = nullptr;
        void *ptr2 = nullptr;
        unsigned int len1 = 0;
        unsigned int len2 = 0;
        const unsigned bytes = unsigned(file.expected.size() * 2);
        ASSERT_EQ(ZAVI_Sound_Lock(sample, 0, bytes, &ptr1, &ptr2, &len1, &len2), ZAVI_OK);
        ASSERT_EQ(len1, bytes);
        const mpegtest::Difference d =
            mpegtest::compare(static_cast<const int16_t *>(ptr1), file.expected.data(), file.expected.size());
        EXPECT_TRUE(mpegtest::limitedAccuracy(d)) << "max abs diff " << d.maxAbs << ", RMS " << d.rms;
        EXPECT_EQ(ZAVI_Sound_Unlock(sample, ptr1, ptr2, len1, len2), ZAVI_OK);
        EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);
    }
}

// With ZAVI_EXACTLENGTH every frame is indexed: the length is exact and a seek lands on the
// sample asked for. Without it a seek goes by the Xing table of contents or the average frame
// size, which lands on a frame boundary near the target.
TEST_F(MPEGSound, SeeksLandOnTheSampleWithAFrameTableAndNearItOtherwise)
{
    for (const FileCase &c : {kFiles[0], kFiles[1], kFiles[4]})
    {
        SCOPED_TRACE(c.name);
        Encoded file;
        if (!encode(c.name, c.rate, c.channels, c.encoder, file))
        {
            GTEST_SKIP() << "sox, lame, twolame or mpg123 cannot be run here";
        }
        const size_t ch = size_t(c.channels);
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH), ZAVI_MODE(ZAVI_CREATESTREAM)})
        {
            SCOPED_TRACE(mode);
            const bool exact = (mode & ZAVI_EXACTLENGTH) != 0;
            ZAVI_SOUND *sound = nullptr;
            ASSERT_EQ(open(file.path, mode | ZAVI_OPENONLY, &sound), ZAVI_OK);
            unsigned int length = 0;
            ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
            if (exact)
            {
                EXPECT_EQ(length, file.expected.size() / ch);
            }
            for (unsigned int target : {30000u, 0u, 11520u + 17u, 50000u})
            {
                SCOPED_TRACE(target);
                ASSERT_EQ(ZAVI_Sound_SeekData(sound, target), ZAVI_OK);
                std::vector<int16_t> part(1152 * ch);
                unsigned int read = 0;
                ASSERT_EQ(ZAVI_Sound_ReadData(sound, part.data(), unsigned(part.size() * 2), &read), ZAVI_OK);
                ASSERT_EQ(read, part.size() * 2);
                // Where the samples came from: the target itself, or with an estimate a whole
                // number of frames before or after it.
                int landed = 1 << 30;
                for (int shift = exact ? 0 : -3; shift <= (exact ? 0 : 3); shift++)
                {
                    const int64_t from = int64_t(target) + int64_t(shift) * 1152;
                    if (from < 0 || size_t(from) * ch + part.size() > file.expected.size())
                    {
                        continue;
                    }
                    if (maxDifference(part.data(), file.expected.data() + size_t(from) * ch, part.size()) <= 2)
                    {
                        landed = shift;
                        break;
                    }
                }
                EXPECT_NE(landed, 1 << 30) << "the samples after the seek match no frame near the target";
                if (target == 0)
                {
                    EXPECT_EQ(landed, 0);
                }
            }
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
}

// A Xing header that counts 0 frames gives no length: the length is estimated, and seeking by
// its table of contents still works.
TEST_F(MPEGSound, AXingFrameCountOfZeroIsTreatedAsAbsent)
{
    Encoded file;
    if (!encode(kFiles[1].name, kFiles[1].rate, kFiles[1].channels, kFiles[1].encoder, file))
    {
        GTEST_SKIP() << "sox, lame or mpg123 cannot be run here";
    }
    std::vector<uint8_t> bytes = readFile(file.path);
    const auto xing = std::search(bytes.begin(), bytes.end(), std::begin("Xing"), std::end("Xing") - 1);
    ASSERT_NE(xing, bytes.end());
    ASSERT_NE(xing[7] & 1, 0); // the frame count is present
    std::fill(xing + 8, xing + 12, uint8_t(0));

    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(openBytes(bytes, ZAVI_CREATESTREAM | ZAVI_OPENONLY, &sound), ZAVI_OK);
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_GT(length, 0u);
    ASSERT_EQ(ZAVI_Sound_SeekData(sound, 40000), ZAVI_OK);
    std::vector<int16_t> part(1152 * 2);
    unsigned int read = 0;
    EXPECT_EQ(ZAVI_Sound_ReadData(sound, part.data(), unsigned(part.size() * 2), &read), ZAVI_OK);
    EXPECT_EQ(read, part.size() * 2);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// Junk before the first frame is searched through for 4096 positions, or all the way with
// ZAVI_MPEGFULLSCAN; an ID3v1 block between frames is skipped whole; a file cut inside a frame
// ends its data there.
TEST_F(MPEGSound, JunkTagsAndTruncationAreHandled)
{
    Encoded file;
    if (!encode(kFiles[2].name, kFiles[2].rate, kFiles[2].channels, kFiles[2].encoder, file))
    {
        GTEST_SKIP() << "sox, lame or mpg123 cannot be run here";
    }
    const std::vector<uint8_t> clean = readFile(file.path);

    std::vector<uint8_t> junk(5000 + clean.size(), 0);
    std::copy(clean.begin(), clean.end(), junk.begin() + 5000);
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(openBytes(junk, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_ERR_FORMAT);
    ASSERT_EQ(openBytes(junk, ZAVI_OPENONLY | ZAVI_CREATESTREAM | ZAVI_MPEGFULLSCAN, &sound), ZAVI_OK);
    ZAVI_RESULT end = ZAVI_OK;
    EXPECT_EQ(readAll(sound, &end).size(), file.expected.size());
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    // A tag block inside the stream, at a frame boundary half way.
    std::vector<uint8_t> tagged = clean;
    // lame's frames at 48 kbit/s and 22050 Hz are 313 or 314 bytes: find a header near the middle.
    size_t middle = clean.size() / 2;
    while (middle + 1 < clean.size() && !(clean[middle] == 0xFF && (clean[middle + 1] & 0xE0) == 0xE0))
    {
        middle++;
    }
    std::vector<uint8_t> tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    tagged.insert(tagged.begin() + std::ptrdiff_t(middle), tag.begin(), tag.end());
    ASSERT_EQ(openBytes(tagged, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    const std::vector<int16_t> withTag = readAll(sound, &end);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    ASSERT_EQ(withTag.size(), file.expected.size());
    EXPECT_LE(maxDifference(withTag.data(), file.expected.data(), withTag.size()), 2);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    // Cut inside a frame: the whole frames before the cut play, then the end of the data.
    const std::vector<uint8_t> cut(clean.begin(), clean.begin() + std::ptrdiff_t(middle + 100));
    ASSERT_EQ(openBytes(cut, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    const std::vector<int16_t> shortened = readAll(sound, &end);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    EXPECT_GT(shortened.size(), 0u);
    EXPECT_LT(shortened.size(), file.expected.size());
    EXPECT_EQ(shortened.size() % 576, 0u);
    EXPECT_LE(maxDifference(shortened.data(), file.expected.data(), shortened.size()), 2);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A part's samples, as mpg123 decodes it alone, in `channels` channels: a one-channel part in
// both, a two-channel part mixed to one (rounded).
std::vector<int16_t> inChannels(const Encoded &part, int partChannels, int channels)
{
    if (partChannels == channels)
    {
        return part.expected;
    }
    std::vector<int16_t> out;
    for (size_t i = 0; i < part.expected.size(); i += size_t(partChannels))
    {
        if (channels == 2)
        {
            out.insert(out.end(), 2, part.expected[i]);
        }
        else
        {
            out.push_back(int16_t(std::lround((part.expected[i] + part.expected[i + 1]) / 2.0)));
        }
    }
    return out;
}

// A stream whose frames change between one channel and two, in layer III and in layer II: the
// sound keeps the first frame's channel count, a one-channel frame plays in both channels of a
// two-channel sound, a two-channel frame is mixed in a one-channel sound, and every frame counts
// in the exact length. Each part is expected as mpg123 decodes it alone; the parts fade in and
// out, so that the filterbank's memory across a join is silent.
TEST_F(MPEGSound, FramesOfAnotherChannelCountPlayInTheFirstFramesChannels)
{
    struct Layer
    {
        const char *name;
        const char *mono;
        const char *stereo;
    };
    for (const Layer &layer : {Layer{"l3", "lame --quiet -t -b 96 -m m", "lame --quiet -t -b 160 -m j"},
                               Layer{"l2", "twolame --quiet -b 96 -m m", "twolame --quiet -b 192 -m j"}})
    {
        SCOPED_TRACE(layer.name);
        const std::string name = std::string("changing_") + layer.name;
        Encoded mono;
        Encoded stereo;
        if (!encode(name + "_mono", 44100, 1, layer.mono, mono) ||
            !encode(name + "_stereo", 44100, 2, layer.stereo, stereo))
        {
            GTEST_SKIP() << "sox, lame, twolame or mpg123 cannot be run here";
        }
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(channels);
            // The first and last parts have the sound's channel count, the middle one the other.
            const Encoded &outer = channels == 1 ? mono : stereo;
            const Encoded &middle = channels == 1 ? stereo : mono;
            std::vector<uint8_t> joined;
            std::vector<int16_t> expected;
            for (const Encoded *part : {&outer, &middle, &outer})
            {
                const std::vector<uint8_t> bytes = readFile(part->path);
                joined.insert(joined.end(), bytes.begin(), bytes.end());
                const std::vector<int16_t> samples =
                    inChannels(*part, part == &outer ? channels : 3 - channels, channels);
                expected.insert(expected.end(), samples.begin(), samples.end());
            }
            const std::string path = workFile(name + "_" + std::to_string(channels) + ".mpa");
            writeFile(path, joined);
            const size_t frames = expected.size() / size_t(channels);

            for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH),
                                   ZAVI_MODE(ZAVI_OPENONLY | ZAVI_EXACTLENGTH), ZAVI_MODE(ZAVI_OPENONLY)})
            {
                SCOPED_TRACE(mode);
                ZAVI_SOUND *sound = nullptr;
                ASSERT_EQ(open(path, mode, &sound), ZAVI_OK);
                int soundChannels = 0;
                ASSERT_EQ(ZAVI_Sound_GetFormat(sound, nullptr, nullptr, &soundChannels, nullptr), ZAVI_OK);
                EXPECT_EQ(soundChannels, channels);
                unsigned int length = 0;
                ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
                if (mode & ZAVI_EXACTLENGTH)
                {
                    EXPECT_EQ(length, frames);
                }
                ZAVI_RESULT end = ZAVI_OK;
                const std::vector<int16_t> ours = readAll(sound, &end);
                EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
                ASSERT_EQ(ours.size(), expected.size());
                const mpegtest::Difference d = mpegtest::compare(ours, expected);
                EXPECT_TRUE(mpegtest::limitedAccuracy(d)) << "max abs diff " << d.maxAbs << ", RMS " << d.rms;
                EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
            }
        }
    }

    // The conformance stream of changing modes: 10 one-channel frames, 100 of two, 18 of one.
    const std::filesystem::path vector = mpegtest::vectorDir() / "l3-he_mode.bit";
    if (std::filesystem::exists(vector))
    {
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(vector.string(), ZAVI_OPENONLY | ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
        int channels = 0;
        ASSERT_EQ(ZAVI_Sound_GetFormat(sound, nullptr, nullptr, &channels, nullptr), ZAVI_OK);
        EXPECT_EQ(channels, 1);
        unsigned int length = 0;
        ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(length, 128u * 1152u);
        ZAVI_RESULT end = ZAVI_OK;
        EXPECT_EQ(readAll(sound, &end).size(), 128u * 1152u);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

TEST_F(MPEGSound, GarbageIsNotTakenForMPEG)
{
    std::mt19937 random(6);
    std::vector<uint8_t> garbage(20000);
    for (uint8_t &b : garbage)
    {
        b = uint8_t(random());
    }
    // Headers that check but are never followed by another.
    for (size_t i = 0; i + 4 < garbage.size(); i += 997)
    {
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
        std::memcpy(&garbage[i], header, 4);
    }
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(openBytes(garbage, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_ERR_FORMAT);
    EXPECT_EQ(openBytes(garbage, ZAVI_OPENONLY | ZAVI_MPEGFULLSCAN, &sound), ZAVI_ERR_FORMAT);
    EXPECT_EQ(openBytes(std::vector<uint8_t>{0xFF, 0xFB}, ZAVI_OPENONLY, &sound), ZAVI_ERR_FORMAT);
}
