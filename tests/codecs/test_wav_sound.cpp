// WAV files through the public interface: an IMA ADPCM file that sox wrote decodes as sox
// decodes it from a sound and from a stream, with seeks; cue points arrive as sync points.
#include "codec_fixture.h"

#include "zavi.h"

#include <cstring>

using namespace zavi_test;

namespace
{
// Adds nothing to the shared fixture; the name groups these tests, which take their sound system
// from the base class.
class WavSound : public SoundSystemTest
{};

// Reads until a call fails or gives no bytes. An end reported as anything but end of file fails
// the test, yet the loop still stops. chunkBytes must be even, because the buffer holds chunkBytes
// / 2 samples.
std::vector<int16_t> readAll(ZAVI_SOUND *sound, uint32_t chunkBytes)
{
    std::vector<int16_t> all;
    std::vector<int16_t> chunk(chunkBytes / 2);
    for (;;)
    {
        unsigned int read = 0;
        const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, chunk.data(), chunkBytes, &read);
        // Appended before the result is looked at, so a short last read that already reports the
        // end still adds its samples.
        all.insert(all.end(), chunk.begin(), chunk.begin() + read / 2);
        if (result != ZAVI_OK || read == 0)
        {
            EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);
            return all;
        }
    }
}
} // namespace

TEST_F(WavSound, ImaAdpcmReadsAsSoxDecodesItFromASoundAndAStream)
{
    const std::string wav = workFile("sound_ima.wav");
    const std::string raw = workFile("sound_ima.raw");
    // The first command makes a stereo file of 1.3 seconds, the second has sox decode that same
    // file, so both decoders start from identical blocks.
    if (!runTool("sox -n -r 22050 -c 2 -e ima-adpcm '" + wav + "' synth 1.3 sine 300 sine 500 gain -3") ||
        !runTool("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "'"))
    {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::vector<uint8_t> bytes = readFile(raw);
    std::vector<int16_t> expected(bytes.size() / 2);
    // The copy takes the bytes in machine order, which is what sox writes for raw output by
    // default.
    std::memcpy(expected.data(), bytes.data(), expected.size() * 2);

    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
    {
        SCOPED_TRACE(mode);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, wav.c_str(), mode, nullptr, &sound), ZAVI_OK);
        ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
        ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
        int channels = 0;
        int bits = 0;
        ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &type, &format, &channels, &bits), ZAVI_OK);
        EXPECT_EQ(type, ZAVI_SOUND_TYPE_WAV);
        // The container type stays WAV, but the format is that of the decoded samples, not of the
        // ADPCM blocks.
        EXPECT_EQ(format, ZAVI_SOUND_FORMAT_PCM16);
        EXPECT_EQ(channels, 2);
        unsigned int length = 0;
        ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        // The length counts frames and expected holds single samples, two to a stereo frame.
        EXPECT_EQ(length * 2, expected.size());

        // 1000 bytes are 250 frames, so the fifth read covers frames 1000 to 1249 and crosses the
        // block start at 1017.
        EXPECT_EQ(readAll(sound, 1000), expected);
        // A seek inside a block, then to a block's start.
        for (unsigned int frame : {7000u, 0u, 1017u})
        {
            // The first seek follows a read to the end, so it must also bring the sound back from
            // there. Frame 7000 is 6 x 1017 + 898, inside the seventh block.
            ASSERT_EQ(ZAVI_Sound_SeekData(sound, frame), ZAVI_OK);
            std::vector<int16_t> part(64);
            unsigned int read = 0;
            ASSERT_EQ(ZAVI_Sound_ReadData(sound, part.data(), 128, &read), ZAVI_OK);
            ASSERT_EQ(read, 128u);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + frame * 2)) << frame;
        }
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

TEST_F(WavSound, CuePointsBecomeTheSoundsSyncPoints)
{
    Bytes cue;
    cue.u32(2);
    // The later point is stored first, with id 1 at frame 300; id 2 follows at frame 20.
    cue.u32(1).u32(0).text("data").u32(0).u32(0).u32(300);
    cue.u32(2).u32(0).text("data").u32(0).u32(0).u32(20);
    Bytes adtl;
    // Labels are tied to points by id. This one names id 1, so point 2 has no label and must
    // report an empty name.
    adtl.text("adtl").chunk("labl", Bytes().u32(1).raw({'l', 'a', 't', 'e', 0}).data);
    Bytes chunks;
    chunks.chunk("fmt ", fmtBody(1, 1, 8000, 16)).chunk("data", std::vector<uint8_t>(1000, 0));
    chunks.chunk("cue ", cue.data).chunk("LIST", adtl.data);
    const std::vector<uint8_t> file = riffWave(chunks.data);

    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createFromMemory(file, ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    int count = 0;
    ASSERT_EQ(ZAVI_Sound_GetNumSyncPoints(sound, &count), ZAVI_OK);
    // Stops the test on a wrong count, since the loop below indexes a table of two entries.
    ASSERT_EQ(count, 2);
    // In order of offset, not of the file: id 2 at 20 comes before id 1 at 300.
    const struct
    {
        const char *name;
        unsigned int offset;
    } expected[] = {{"", 20}, {"late", 300}};
    for (int i = 0; i < count; i++)
    {
        ZAVI_SYNCPOINT *point = nullptr;
        ASSERT_EQ(ZAVI_Sound_GetSyncPoint(sound, i, &point), ZAVI_OK);
        char name[32] = {};
        unsigned int offset = 0;
        ASSERT_EQ(ZAVI_Sound_GetSyncPointInfo(sound, point, name, sizeof(name), &offset, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(offset, expected[i].offset);
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}
