// The WAV-writer outputs and their header: every driver's file is read back by ffprobe and sox,
// the data chunk holds exactly what was mixed (8-bit made unsigned), and close always completes
// the file and frees the output's memory.
#include "output_fixture.h"

#include "codecs/zavi_wav_header.h"
#include "foundation/zavi_os.h"
#include "test_files.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace ZAVI;

namespace
{
// Returns what the command printed to standard output. The exit status is dropped and standard
// error is not captured, so a tool that is not installed yields an empty string, which is what the
// ffprobe check further down relies on.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 256> chunk;
        while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        {
            out.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    return out;
}

using zavi_test::readFile;

struct DriverCase
{
    int driver;
    ZAVI_SPEAKERMODE mode;
    int channels;
    const char *codec; // as ffprobe names it
    // Offset of the first sample byte. 46 is 12 bytes of RIFF and WAVE, 8 + 18 of the fmt chunk
    // and 8 of the data chunk's header; 68 has a fmt chunk 22 bytes longer.
    uint32_t headerBytes;
};
} // namespace

class WavWriter : public DrivenOutput, public ::testing::WithParamInterface<DriverCase>
{};

TEST_P(WavWriter, EachDriverWritesAFileThatOtherToolsRead)
{
    const DriverCase &c = GetParam();
    constexpr int kBlock = 256;
    constexpr int kUpdates = 3;
    const std::string file = path("out.wav");
    attach(WavWriterNRT_GetDescription());
    ASSERT_EQ(init(c.driver, c.mode, c.channels, kBlock, const_cast<char *>(file.c_str())), ZAVI_OK);
    EXPECT_EQ(mOutput.mChannelOrder, 1);
    for (int i = 0; i < kUpdates; i++)
    {
        ASSERT_EQ(mOutput.mDescription.base.update(mOutput.state()), ZAVI_OK);
    }
    // The file is read only after close, because close is what completes it.
    ASSERT_EQ(mOutput.mDescription.base.close(mOutput.state()), ZAVI_OK);
    EXPECT_EQ(sBlocks, 0);

    const uint32_t dataBytes = uint32_t(mBytesMixed);
    const std::vector<uint8_t> bytes = readFile(file);
    // Exact equality leaves no room for padding or a trailing chunk, and as an ASSERT it keeps the
    // indexing below within the vector.
    ASSERT_EQ(bytes.size(), c.headerBytes + dataBytes);
    const bool unsigned8 = c.driver == 1;
    for (uint32_t i = 0; i < dataBytes; i++)
    {
        // Flipping the top bit turns signed 8-bit into unsigned: -128 (0x80) becomes 0, 0 becomes
        // 0x80 and 127 (0x7F) becomes 0xFF. The pattern is indexed from the start of the data, so
        // it must run on across the updates without a gap or repeat.
        ASSERT_EQ(bytes[c.headerBytes + i], uint8_t(patternByte(i) ^ (unsigned8 ? 0x80 : 0))) << "byte " << i;
    }

    const int frames = kUpdates * kBlock;
    // Checked this late so that the byte comparison above still counts on a machine without
    // ffprobe.
    if (run("ffprobe -version").empty())
    {
        GTEST_SKIP() << "ffprobe cannot be run here";
    }
    const std::string probe =
        run("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,duration_ts -of default=nw=1 '" +
            file + "'");
    EXPECT_NE(probe.find("codec_name=" + std::string(c.codec)), std::string::npos) << probe;
    // Compared with mChannels and not c.channels, since the first case asks for the default mode
    // with 0 channels.
    EXPECT_NE(probe.find("channels=" + std::to_string(mChannels)), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    // For WAV the duration is counted in sample frames, here 3 * 256 = 768 whatever the format.
    EXPECT_NE(probe.find("duration_ts=" + std::to_string(frames)), std::string::npos) << probe;
    // sox warns of a missing extension size after extensible float headers, which have none; it
    // reads the samples all the same.
    EXPECT_EQ(run("sox --i -s '" + file + "' 2>/dev/null"), std::to_string(frames) + "\n");
}

// Both header lengths occur: 24-bit needs the long one even in stereo, while float has the short
// one in stereo and the long one with eight channels.
INSTANTIATE_TEST_SUITE_P(AllFormats, WavWriter,
                         ::testing::Values(DriverCase{0, ZAVI_SPEAKERMODE_DEFAULT, 0, "pcm_s16le", 46},
                                           DriverCase{1, ZAVI_SPEAKERMODE_MONO, 1, "pcm_u8", 46},
                                           DriverCase{2, ZAVI_SPEAKERMODE_STEREO, 2, "pcm_s24le", 68},
                                           DriverCase{3, ZAVI_SPEAKERMODE_5POINT1, 6, "pcm_s32le", 68},
                                           DriverCase{4, ZAVI_SPEAKERMODE_7POINT1, 8, "pcm_f32le", 68},
                                           DriverCase{4, ZAVI_SPEAKERMODE_STEREO, 2, "pcm_f32le", 46}));

TEST(WavHeader, PlainStereoPCM16MatchesTheStandardLayout)
{
    const std::string file = (zavi_test::workDir("output") / "wav_header_plain.wav").string();
    ZAVI_OS_FILE *handle = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ZAVI_OS_File_Open(file.c_str(), ZAVI_OS_FILE_MODE_WRITE, &size, &handle), ZAVI_OK);
    ASSERT_EQ(WriteWavHeader(handle, ZAVI_SOUND_FORMAT_PCM16, 2, 44100, 400), ZAVI_OK);
    ASSERT_EQ(ZAVI_OS_File_Close(handle), ZAVI_OK);
    // Only the header is written, so the file is 46 bytes long although its data chunk announces
    // 400. The fmt chunk is 18 bytes because a zero extension size follows the bit depth. Numbers
    // are little-endian: 0x44, 0xAC is 44100.
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 0xB6, 0x01, 0, 0, 'W',  'A',  'V',  'E', 'f', 'm', 't', ' ', 18, 0, 0, 0, // 438 = 400 + 38
        1,   0,   2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,   4,   0,   16,  0,   0,  0,       // 176400 bytes/s
        'd', 'a', 't', 'a', 0x90, 0x01, 0, 0};
    EXPECT_EQ(readFile(file), expected);
    std::filesystem::remove(file);
    // The largest data chunk each form can describe keeps the RIFF size within 32 bits.
    EXPECT_EQ(wavMaxDataLength(ZAVI_SOUND_FORMAT_PCM16, 2), 0xFFFFFFFFu - 38);
    // 60 is the 68-byte header less the 8 bytes that the RIFF size does not count.
    EXPECT_EQ(wavMaxDataLength(ZAVI_SOUND_FORMAT_PCM24, 2), 0xFFFFFFFFu - 60);
}

TEST_F(DrivenOutput, DriverInfoNamesTheFormatAndTruncatesToTheBuffer)
{
    const ZAVI_OUTPUT_DESCRIPTION *description = WavWriter_GetDescription();
    int count = 0;
    ASSERT_EQ(description->getnumdrivers(nullptr, &count), ZAVI_OK);
    EXPECT_EQ(count, 5);

    char name[128];
    ZAVI_GUID guid;
    // The fill shows which fields the call writes: Data1 becomes the driver index, Data2 keeps
    // 0xABAB.
    std::memset(&guid, 0xAB, sizeof(guid));
    ASSERT_EQ(description->getdriverinfo(nullptr, 4, name, sizeof(name), &guid, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_STREQ(name, "32 bit Float PCM wave writer (default filename = zavioutput.wav)");
    EXPECT_EQ(guid.Data1, 4u);
    EXPECT_EQ(guid.Data2, 0xABABu);

    // Nine characters and the terminator fit, so the name is cut right after "Int".
    char shortName[10];
    ASSERT_EQ(description->getdriverinfo(nullptr, 1, shortName, sizeof(shortName), nullptr, nullptr, nullptr, nullptr),
              ZAVI_OK);
    EXPECT_STREQ(shortName, "8 bit Int");
    EXPECT_EQ(description->getdriverinfo(nullptr, 5, name, sizeof(name), nullptr, nullptr, nullptr, nullptr),
              ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(DrivenOutput, AFileThatCannotBeOpenedFailsInitAndCloseFreesEverything)
{
    attach(WavWriter_GetDescription());
    const std::string file = path("missing/dir/out.wav");
    EXPECT_EQ(init(0, ZAVI_SPEAKERMODE_STEREO, 2, 256, const_cast<char *>(file.c_str())), ZAVI_ERR_OUTPUT_INIT);
    // A failed init still leaves close to be called, and with no file open it succeeds.
    EXPECT_EQ(mOutput.mDescription.base.close(mOutput.state()), ZAVI_OK);
    EXPECT_EQ(sBlocks, 0);
    EXPECT_EQ(mOutput.mState.pub.plugindata, nullptr);
}

TEST_F(DrivenOutput, AFailedHeaderRewriteStillClosesTheFileAndFreesTheData)
{
    // Every write to this device fails once it reaches the disk.
    attach(WavWriterNRT_GetDescription());
    const ZAVI_RESULT opened = init(0, ZAVI_SPEAKERMODE_STEREO, 2, 256, const_cast<char *>("/dev/full"));
    if (opened == ZAVI_ERR_OUTPUT_INIT)
    {
        mOutput.mDescription.base.close(mOutput.state());
        GTEST_SKIP() << "no device that is always full here";
    }
    // Writes may be buffered, so init can succeed here and the error surface later. The result of
    // update is ignored for the same reason; only close has to report the failure.
    if (opened == ZAVI_OK)
    {
        mOutput.mDescription.base.update(mOutput.state());
    }
    EXPECT_NE(mOutput.mDescription.base.close(mOutput.state()), ZAVI_OK);
    EXPECT_EQ(sBlocks, 0);
    EXPECT_EQ(mOutput.mState.pub.plugindata, nullptr);
}
