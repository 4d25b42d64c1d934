// A stream's memory does not grow with its file's length: a file and one ten times as long, of
// each streaming codec, played through as streams take the same peak of the engine's memory.
#include "encoded_fixture.h"

using namespace zavi_test;

namespace
{
struct StreamCase
{
    const char *name;
    const char *extension;
    const char *encode; // {IN} the WAV that sox made, {OUT} the file
};

const StreamCase kStreams[] = {
    {"memory_wav", "_stream.wav", "cp {IN} {OUT}"},
    {"memory_mpeg", ".mp3", "lame --quiet -b 128 {IN} {OUT}"},
    {"memory_flac", ".flac", "flac -s -f {IN} -o {OUT}"},
    {"memory_ogg", ".ogg", "oggenc -Q -q 4 {IN} -o {OUT}"},
};

class StreamMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The streams are refilled by each update, so that playing is the same on every run.
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    // The most memory that the engine holds beyond what it held before, while the file opens as a
    // stream and plays to its end.
    int64_t peakWhilePlaying(const std::string &path)
    {
        int before = 0;
        EXPECT_EQ(ZAVI_Memory_GetStats(&before, nullptr, false), ZAVI_OK);
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(system, path.c_str(), ZAVI_CREATESTREAM, nullptr, &sound), ZAVI_OK);
        if (!sound)
        {
            return -1;
        }
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, false, &channel), ZAVI_OK);
        int64_t peak = 0;
        ZAVI_BOOL playing = true;
        for (int update = 0; update < 100000 && playing; update++)
        {
            EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
            int current = 0;
            ZAVI_Memory_GetStats(&current, nullptr, false);
            peak = std::max<int64_t>(peak, int64_t(current) - before);
            if (ZAVI_Channel_IsPlaying(channel, &playing) != ZAVI_OK)
            {
                playing = false;
            }
        }
        EXPECT_FALSE(playing) << "the stream did not reach its end";
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        return peak;
    }

    ZAVI_SYSTEM *system = nullptr;
};
} // namespace

TEST_F(StreamMemory, DoesNotGrowWithTheFilesLength)
{
    for (const StreamCase &c : kStreams)
    {
        SCOPED_TRACE(c.name);
        Encoded shortFile;
        Encoded longFile;
        const std::string encode = c.encode;
        if (!encodeTones(std::string(c.name) + "_short", 44100, 2, 16, 1, encode, "true", shortFile, c.extension) ||
            !encodeTones(std::string(c.name) + "_long", 44100, 2, 16, 10, encode, "true", longFile, c.extension))
        {
            GTEST_SKIP() << "sox or an encoder cannot be run here";
        }
        const int64_t shortPeak = peakWhilePlaying(shortFile.path);
        const int64_t longPeak = peakWhilePlaying(longFile.path);
        EXPECT_GT(shortPeak, 0);
        EXPECT_LE(longPeak, shortPeak) << "short " << shortPeak << " bytes, long " << longPeak << " bytes";
    }
}
