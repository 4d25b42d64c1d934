// The raw and user codecs: the create info describes the data.
#include "codec_fixture.h"

#include "codecs/zavi_codec_raw.h"

using namespace ZAVI;
using namespace zavi_test;

namespace
{
// Fills the create info that stands in for a file header. It starts from zero so that fields the
// tests do not set stay empty, and cbsize is set as the structure's own size. A length of 0, the
// default, states no size, and the length then comes from the data.
ZAVI_CREATESOUNDEXINFO info(ZAVI_SOUND_FORMAT format, int channels, int rate, unsigned int length = 0)
{
    ZAVI_CREATESOUNDEXINFO exinfo = {};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.format = format;
    exinfo.numchannels = channels;
    exinfo.defaultfrequency = rate;
    exinfo.length = length;
    return exinfo;
}
} // namespace

TEST(RawCodec, LengthComesFromTheFileAndTheStatedFormat)
{
    // A 16-bit stereo frame takes 4 bytes, so 88200 bytes make 22050 frames, half a second.
    ZAVI_CREATESOUNDEXINFO exinfo = info(ZAVI_SOUND_FORMAT_PCM16, 2, 44100);
    OpenedCodec opened;
    ASSERT_EQ(opened.open(CodecRaw::getDescriptionEx(), std::vector<uint8_t>(88200), ZAVI_OPENRAW, &exinfo), ZAVI_OK);
    const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
    EXPECT_EQ(format.lengthpcm, 22050u);
    EXPECT_EQ(format.lengthbytes, 88200u);
    EXPECT_EQ(format.frequency, 44100);
    EXPECT_EQ(format.channels, 2);
}

TEST(RawCodec, EightBitDataIsUnsignedAndReadsAsSigned)
{
    ZAVI_CREATESOUNDEXINFO exinfo = info(ZAVI_SOUND_FORMAT_PCM8, 1, 8000);
    OpenedCodec opened;
    ASSERT_EQ(opened.open(CodecRaw::getDescriptionEx(), {0x80, 0x00, 0xFF}, ZAVI_OPENRAW, &exinfo), ZAVI_OK);
    // The conversion takes 128 off each byte: 0x80 becomes 0, 0x00 becomes -128 and 0xFF becomes
    // 127.
    const std::vector<int8_t> samples = opened.read<int8_t>(3, 1);
    EXPECT_EQ(samples, (std::vector<int8_t>{0, -128, 127}));
}

TEST(RawCodec, SeeksCountWholeFramesFromTheData)
{
    std::vector<uint8_t> bytes(6000);
    for (size_t i = 0; i < bytes.size(); i++)
    {
        // The pattern repeats after 256 bytes, so a seek that lands a few bytes off reads
        // different values and fails the comparison.
        bytes[i] = uint8_t(i * 7);
    }
    ZAVI_CREATESOUNDEXINFO exinfo = info(ZAVI_SOUND_FORMAT_PCM24, 2, 48000);
    OpenedCodec opened;
    ASSERT_EQ(opened.open(CodecRaw::getDescriptionEx(), bytes, ZAVI_OPENRAW, &exinfo), ZAVI_OK);
    ASSERT_EQ(opened.codec->setPosition(0, 100, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    uint32_t position = 0;
    ASSERT_EQ(opened.file->tell(&position), ZAVI_OK);
    // A 24-bit stereo frame takes 6 bytes, so frame 100 starts at byte 600.
    EXPECT_EQ(position, 600u);
    const std::vector<uint8_t> frame = opened.read<uint8_t>(1, 6);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + 600));
    // Decoding and dropping moves on as reading does.
    uint32_t dropped = 0;
    // A null buffer asks for frames to be dropped. The read above moved the file to 606, and 10
    // frames of 6 bytes bring it to 666.
    ASSERT_EQ(opened.codec->read(nullptr, 10, &dropped), ZAVI_OK);
    EXPECT_EQ(dropped, 10u);
    ASSERT_EQ(opened.file->tell(&position), ZAVI_OK);
    EXPECT_EQ(position, 666u);
}

TEST(RawCodec, OnlyPCMFormatsAreAccepted)
{
    for (ZAVI_SOUND_FORMAT format : {ZAVI_SOUND_FORMAT_NONE, ZAVI_SOUND_FORMAT(6)})
    {
        ZAVI_CREATESOUNDEXINFO exinfo = info(format, 1, 8000, 100);
        OpenedCodec raw;
        EXPECT_EQ(raw.open(CodecRaw::getDescriptionEx(), std::vector<uint8_t>(100), ZAVI_OPENRAW, &exinfo),
                  ZAVI_ERR_FORMAT);
        OpenedCodec user;
        EXPECT_EQ(user.open(CodecUser::getDescriptionEx(), std::vector<uint8_t>(100), ZAVI_OPENUSER, &exinfo),
                  ZAVI_ERR_FORMAT);
    }
}

TEST(UserCodec, DescribesTheSoundAndLeavesTheSamplesToTheHost)
{
    ZAVI_CREATESOUNDEXINFO exinfo = info(ZAVI_SOUND_FORMAT_PCMFLOAT, 1, 48000, 4000);
    OpenedCodec opened;
    ASSERT_EQ(opened.open(CodecUser::getDescriptionEx(), std::vector<uint8_t>(4000), ZAVI_OPENUSER, &exinfo), ZAVI_OK);
    // 4000 bytes of mono float at 4 bytes a frame make 1000 frames.
    EXPECT_EQ(opened.waveFormat().lengthpcm, 1000u);
    // The buffer is filled beforehand so the test can tell an untouched buffer from one set to
    // silence: the read reports all 64 frames, yet the 0.5 must still be there.
    std::vector<float> out(64, 0.5f);
    uint32_t got = 0;
    ASSERT_EQ(opened.codec->read(out.data(), 64, &got), ZAVI_OK);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(out[0], 0.5f);
}
