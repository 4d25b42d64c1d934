// FLAC files made by flac open through the system as samples and as streams, decode bit-exactly
// as flac -d does, seek to the sample, and carry their comments as tags. Frames that do not fit
// the stream's STREAMINFO and damaged files give result codes.
#include "encoded_fixture.h"

#include "codecs/zavi_codec_flac.h"

using namespace zavi_test;

namespace
{
struct FlacCase
{
    const char *name;
    int rate;
    int channels;
    int bits;
    const char *options; // flac's
    ZAVI_SOUND_FORMAT format;
};

const FlacCase kFlacFiles[] = {
    {"flac_8bit_mono_16k", 16000, 1, 8, "", ZAVI_SOUND_FORMAT_PCM8},
    {"flac_16bit_stereo_44k", 44100, 2, 16, "-8", ZAVI_SOUND_FORMAT_PCM16},
    {"flac_24bit_quad_96k", 96000, 4, 24, "-5", ZAVI_SOUND_FORMAT_PCM24},
    {"flac_16bit_six_48k", 48000, 6, 16, "-0", ZAVI_SOUND_FORMAT_PCM16},
    // Frames of 16384 samples, twice what a buffer of 8192 would hold.
    {"flac_16bit_stereo_16384_blocks", 44100, 2, 16, "--lax -b 16384", ZAVI_SOUND_FORMAT_PCM16},
};

bool encodeFlac(const FlacCase &c, Encoded &file, const std::string &extra = "")
{
    return encodeTones(c.name, c.rate, c.channels, c.bits, 1.5,
                       std::string("flac -s -f ") + c.options + " " + extra + " {IN} -o {OUT}",
                       "flac -s -d -f --force-raw-format --endian=little --sign=signed {OUT} -o {RAW}", file, ".flac");
}

class FlacSound : public SoundSystemTest
{
protected:
    ZAVI_RESULT open(const std::string &path, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        return ZAVI_System_CreateSound(system, path.c_str(), mode, nullptr, sound);
    }
};

// STREAMINFO fields, packed in the bytes past "fLaC" and the block head.
constexpr size_t kStreamInfo = 8;
void setChannels(std::vector<uint8_t> &file, int channels)
{
    file[kStreamInfo + 12] = uint8_t((file[kStreamInfo + 12] & 0xF1) | ((channels - 1) << 1));
}
void setBits(std::vector<uint8_t> &file, int bits)
{
    file[kStreamInfo + 12] = uint8_t((file[kStreamInfo + 12] & 0xFE) | ((bits - 1) >> 4));
    file[kStreamInfo + 13] = uint8_t((file[kStreamInfo + 13] & 0x0F) | (((bits - 1) & 0xF) << 4));
}
void clearTotalSamples(std::vector<uint8_t> &file)
{
    file[kStreamInfo + 13] &= 0xF0;
    std::fill(file.begin() + kStreamInfo + 14, file.begin() + kStreamInfo + 18, uint8_t(0));
}
} // namespace

TEST_F(FlacSound, FilesDecodeBitExactlyAsSampleAndStreamAndSeekToTheSample)
{
    for (const FlacCase &c : kFlacFiles)
    {
        SCOPED_TRACE(c.name);
        Encoded file;
        if (!encodeFlac(c, file))
        {
            GTEST_SKIP() << "sox or flac cannot be run here";
        }
        const size_t frameBytes = size_t(c.channels) * size_t(c.bits / 8);
        const size_t frames = file.expected.size() / frameBytes;
        ASSERT_GT(frames, 0u);
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
        {
            SCOPED_TRACE(mode);
            ZAVI_SOUND *sound = nullptr;
            ASSERT_EQ(open(file.path, mode, &sound), ZAVI_OK);
            const SoundFormat f = soundFormat(sound);
            EXPECT_EQ(f.type, ZAVI_SOUND_TYPE_FLAC);
            EXPECT_EQ(f.format, c.format);
            EXPECT_EQ(f.channels, c.channels);
            EXPECT_EQ(f.frequency, float(c.rate));
            EXPECT_EQ(f.length, frames);

            ZAVI_RESULT end = ZAVI_OK;
            const std::vector<uint8_t> ours = readAllData(sound, &end);
            EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
            EXPECT_TRUE(ours == file.expected) << ours.size() << " bytes against " << file.expected.size();

            // Seek then read equals the reference from that sample on, inside a frame and across frames.
            for (size_t target : {frames / 2 + 17, size_t(0), frames - 100, size_t(4096 * 3 + 1)})
            {
                SCOPED_TRACE(target);
                ASSERT_LT(target, frames);
                ASSERT_EQ(ZAVI_Sound_SeekData(sound, unsigned(target)), ZAVI_OK);
                const size_t want = std::min<size_t>(20000, frames - target) * frameBytes;
                std::vector<uint8_t> part(want);
                unsigned int read = 0;
                const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, part.data(), unsigned(want), &read);
                EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
                ASSERT_EQ(read, want);
                EXPECT_TRUE(
                    std::equal(part.begin(), part.end(), file.expected.begin() + std::ptrdiff_t(target * frameBytes)));
            }
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }

        // A sample holds the whole decoded file.
        ZAVI_SOUND *sample = nullptr;
        ASSERT_EQ(open(file.path, ZAVI_CREATESAMPLE, &sample), ZAVI_OK);
        EXPECT_TRUE(lockedSample(sample, unsigned(file.expected.size())) == file.expected);
        EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);
    }
}

TEST_F(FlacSound, CommentsBecomeTags)
{
    Encoded file;
    if (!encodeFlac(kFlacFiles[1], file, "-T ARTIST=Someone -T 'TITLE=A = B'"))
    {
        GTEST_SKIP() << "sox or flac cannot be run here";
    }
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(file.path, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    EXPECT_EQ(tagText(sound, "ARTIST"), "Someone");
    EXPECT_EQ(tagText(sound, "TITLE"), "A = B");
    ZAVI_TAG tag;
    ASSERT_EQ(ZAVI_Sound_GetTag(sound, "ARTIST", 0, &tag), ZAVI_OK);
    EXPECT_EQ(tag.type, ZAVI_TAGTYPE_VORBISCOMMENT);
    EXPECT_EQ(tag.datatype, ZAVI_TAGDATATYPE_STRING_UTF8);
    EXPECT_EQ(tag.datalen, 8u);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// Frames whose channel count or depth differ from STREAMINFO's are refused rather than stored; a
// 12-bit stream has no format to open with; a stream that does not state its length opens only
// as a stream, and plays whole.
TEST_F(FlacSound, StreamInfoMismatchesAndUnknownLengths)
{
    Encoded file;
    if (!encodeFlac(kFlacFiles[1], file))
    {
        GTEST_SKIP() << "sox or flac cannot be run here";
    }
    const std::vector<uint8_t> clean = readFile(file.path);
    std::vector<uint8_t> mono = clean;
    setChannels(mono, 1);
    std::vector<uint8_t> deeper = clean;
    setBits(deeper, 24);
    for (const std::vector<uint8_t> *bytes : {&mono, &deeper})
    {
        // Creation decodes the first frame, which already does not fit.
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(createFromMemory(*bytes, ZAVI_CREATESAMPLE, &sound), ZAVI_ERR_FILE_LOAD);
        EXPECT_EQ(createFromMemory(*bytes, ZAVI_CREATESTREAM, &sound), ZAVI_ERR_FILE_LOAD);
        // Read directly, the codec stops at that frame too.
        OpenedCodec opened;
        ASSERT_EQ(opened.open(ZAVI::CodecFLAC::getDescriptionEx(), *bytes, ZAVI_CREATESTREAM), ZAVI_OK);
        ZAVI_RESULT result = ZAVI_OK;
        EXPECT_TRUE(opened.read<int16_t>(1000, 1, &result).empty());
        EXPECT_EQ(result, ZAVI_ERR_FILE_LOAD);
    }

    // A depth that is no PCM format gives the codec no format, and creation refuses it.
    std::vector<uint8_t> twelve = clean;
    setBits(twelve, 12);
    ZAVI_SOUND *refused = nullptr;
    EXPECT_NE(createFromMemory(twelve, ZAVI_CREATESTREAM, &refused), ZAVI_OK);
    EXPECT_EQ(refused, nullptr);

    std::vector<uint8_t> endless = clean;
    clearTotalSamples(endless);
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(createFromMemory(endless, ZAVI_CREATESAMPLE, &sound), ZAVI_ERR_FILE_LOAD);
    ASSERT_EQ(createFromMemory(endless, ZAVI_CREATESTREAM | ZAVI_OPENONLY, &sound), ZAVI_OK);
    unsigned int length = 0;
    EXPECT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    ZAVI_RESULT end = ZAVI_OK;
    EXPECT_TRUE(readAllData(sound, &end) == file.expected);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A STREAMINFO total that no frames of the file's size can decode to (a FLAC frame of the largest
// block, 65536 samples, takes at least 12 bytes) is refused before anything is allocated for it,
// as a sample and as a stream; the file with its own total plays.
TEST_F(FlacSound, ATotalThatTheFileCannotHoldIsRefused)
{
    Encoded file;
    if (!encodeTones("flac_8bit_mono_tiny", 8000, 1, 8, 0.01, "flac -s -f --no-padding {IN} -o {OUT}",
                     "flac -s -d -f --force-raw-format --endian=little --sign=signed {OUT} -o {RAW}", file, ".flac"))
    {
        GTEST_SKIP() << "sox or flac cannot be run here";
    }
    std::vector<uint8_t> claims = readFile(file.path);
    ASSERT_LT(claims.size(), 4096u);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createFromMemory(claims, ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    // 4,278,190,160 samples, in the low 36 bits of the field.
    clearTotalSamples(claims);
    const uint8_t total[] = {0xFF, 0x00, 0x00, 0x50};
    std::copy(std::begin(total), std::end(total), claims.begin() + kStreamInfo + 14);
    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESAMPLE), ZAVI_MODE(ZAVI_CREATESTREAM)})
    {
        sound = nullptr;
        EXPECT_EQ(createFromMemory(claims, mode, &sound), ZAVI_ERR_FORMAT);
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(FlacSound, DamagedFilesGiveResultCodes)
{
    Encoded file;
    if (!encodeFlac(kFlacFiles[3], file))
    {
        GTEST_SKIP() << "sox or flac cannot be run here";
    }
    expectDamageGivesResultCodes([this](const std::vector<uint8_t> &bytes, ZAVI_MODE mode,
                                        ZAVI_SOUND **sound) { return createFromMemory(bytes, mode, sound); },
                                 readFile(file.path), 115);
}

// Over a file that cannot seek (a net stream) a seek is accepted and leaves the decoder where it is.
TEST(FlacCodec, SeekingAStreamThatCannotSeekIsIgnored)
{
    Encoded file;
    if (!encodeFlac(kFlacFiles[1], file))
    {
        GTEST_SKIP() << "sox or flac cannot be run here";
    }
    OpenedCodec opened;
    ASSERT_EQ(opened.open(ZAVI::CodecFLAC::getDescriptionEx(), readFile(file.path), ZAVI_CREATESTREAM, nullptr, false),
              ZAVI_OK);
    const std::vector<int16_t> first = opened.read<int16_t>(1000, 2);
    ASSERT_EQ(first.size(), 2000u);
    EXPECT_EQ(opened.codec->mDescription.setposition(opened.codec->state(), 0, 40000, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    const std::vector<int16_t> next = opened.read<int16_t>(1000, 2);
    ASSERT_EQ(next.size(), 2000u);
    EXPECT_EQ(std::memcmp(next.data(), file.expected.data() + 4000, 4000), 0);
}
