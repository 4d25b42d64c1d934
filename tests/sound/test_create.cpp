// Sound creation through the public interface on a system that mixes nothing by itself: the
// argument checks, the files, corrupt and truncated data, and the extension table.
#include "zavi.h"
#include "zavi_codec.h"

#include "sound/zavi_sound_create.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Feeds the public creation calls with bad arguments, files, memory blocks and host codecs, and
// checks the result code, the sound's properties and what is left behind. Each fixture test gets a
// fresh initialised system and a work folder; sounds are made through that system and released
// before TearDown releases it. WAV input comes from sox, so tests that need it skip when it fails.
// The host codecs and file callbacks talk to the tests through globals, which must be set before
// the create call that uses them. The last tests need no system and call the library's own helpers
// directly.
class CreateTest : public ::testing::Test
{
protected:
    // The output type has to be chosen between create and init, because Init starts the system
    // with it. A failed ASSERT here ends SetUp, and gtest then skips the test body but still runs
    // TearDown.
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        folder = zavi_test::workDir("create");
    }
    // Runs after a skipped or failed test too, so the system is released whichever way the body
    // ended.
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    // Zeroing the whole record first makes every optional field read as not given: null pointers,
    // zero counts, no callbacks. Tests then set just the fields they are about.
    static ZAVI_CREATESOUNDEXINFO info()
    {
        ZAVI_CREATESOUNDEXINFO made;
        std::memset(&made, 0, sizeof(made));
        made.cbsize = sizeof(made);
        return made;
    }

    // With ZAVI_OPENMEMORY the name argument carries the address of the data, so the cast is not a
    // string conversion. A bare address has no end, which is why the length must travel in the
    // create info.
    ZAVI_RESULT openMemory(const std::vector<uint8_t> &bytes, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        ZAVI_CREATESOUNDEXINFO exinfo = info();
        exinfo.length = unsigned(bytes.size());
        return ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(bytes.data()), mode | ZAVI_OPENMEMORY,
                                       &exinfo, sound);
    }

    // Registers a host codec of one sound that seeks in PCM samples, asked before the built-in ones.
    void registerCodec(const char *name, ZAVI_CODEC_OPEN_CALLBACK open, ZAVI_CODEC_READ_CALLBACK read,
                       ZAVI_CODEC_SETPOSITION_CALLBACK setposition)
    {
        ZAVI_CODEC_DESCRIPTION codec;
        std::memset(&codec, 0, sizeof(codec));
        codec.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
        codec.name = name;
        codec.timeunits = ZAVI_TIMEUNIT_PCM;
        codec.open = open;
        codec.read = read;
        codec.setposition = setposition;
        unsigned int handle = 0;
        // ASSERT needs a void function and leaves only this helper, not the test. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so that a failed registration stops them as well.
        ASSERT_EQ(ZAVI_System_RegisterCodec(system, &codec, &handle, 100), ZAVI_OK);
    }

    ZAVI_SYSTEM *system = nullptr;
    std::filesystem::path folder;
};

// Makes a fixture with sox; false when sox is missing.
bool sox(const std::string &arguments)
{
    // The shell splits the command at spaces, so callers put each path in double quotes. Error
    // text is dropped, and any non-zero exit counts as failure, not only a missing program.
    const std::string command = "sox " + arguments + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

using zavi_test::readFile;

TEST_F(CreateTest, RefusesBadArgumentsWithoutMakingASound)
{
    struct Case
    {
        const char *what;
        int cbsize;
        ZAVI_MODE mode;
        // Changes the record after its size is set; null leaves it as it is. The lambdas in the
        // table capture nothing, which is what lets them convert to this plain function pointer.
        void (*edit)(ZAVI_CREATESOUNDEXINFO &);
        ZAVI_RESULT expected;
    };
    // Rows about another field use 224, so that the size check does not answer first. The three
    // size rows each isolate one rule: 0 is too small, 226 is 56 * 4 + 2 and so no multiple of 4,
    // and 228 is 57 * 4, a proper multiple that only the upper bound can refuse.
    const Case cases[] = {
        {"cbsize below 4", 0, ZAVI_OPENUSER, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {"cbsize not a multiple of 4", 226, ZAVI_OPENUSER, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {"cbsize past the record", 228, ZAVI_OPENUSER, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {"user sound without its format", 224, ZAVI_OPENUSER, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {"raw sound without channels", 224, ZAVI_OPENRAW,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.format = ZAVI_SOUND_FORMAT_PCM16;
             e.defaultfrequency = 44100;
         },
         ZAVI_ERR_BAD_PARAMETER},
        {"memory without length", 224, ZAVI_OPENMEMORY, nullptr, ZAVI_ERR_BAD_PARAMETER},
        {"pointed memory with a key", 224, ZAVI_OPENMEMORY_POINT,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.length = 16;
             e.encryptionkey = "secret";
         },
         ZAVI_ERR_CANNOT_POINT_TO_MEMORY},
        {"negative subsound count", 224, ZAVI_OPENMEMORY,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.length = 16;
             e.numsubsounds = -1;
         },
         ZAVI_ERR_BAD_PARAMETER},
        {"negative inclusion count", 224, ZAVI_OPENMEMORY,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.length = 16;
             e.inclusionlistnum = -2;
         },
         ZAVI_ERR_BAD_PARAMETER},
        {"negative background thread", 224, ZAVI_OPENMEMORY | ZAVI_NONBLOCKING,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.length = 16;
             e.nonblockthreadid = -1;
         },
         ZAVI_ERR_BAD_PARAMETER},
        {"background thread 5", 224, ZAVI_OPENMEMORY | ZAVI_NONBLOCKING,
         [](ZAVI_CREATESOUNDEXINFO &e) {
             e.length = 16;
             e.nonblockthreadid = 5;
         },
         ZAVI_ERR_BAD_PARAMETER},
    };
    // Sixteen bytes, matching the length of 16 that the memory rows claim, so no row describes
    // more memory than there is.
    static const char kBytes[16] = {};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ZAVI_CREATESOUNDEXINFO exinfo = info();
        // Replaces the full size that info() wrote, before the row's edit runs.
        exinfo.cbsize = c.cbsize;
        if (c.edit)
        {
            c.edit(exinfo);
        }
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(system, kBytes, c.mode, &exinfo, &sound), c.expected);
        EXPECT_EQ(sound, nullptr);
    }
    // The remaining two pointers: no name and no create info to say where the data is, then no
    // place to put the sound.
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, nullptr, ZAVI_DEFAULT, nullptr, &sound), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_CreateSound(system, "x.wav", ZAVI_DEFAULT, nullptr, nullptr), ZAVI_ERR_BAD_PARAMETER);
}

TEST_F(CreateTest, AnOverlongNameIsRefusedBlockingOrNot)
{
    // No name is read past 65,535 bytes; one of that length is still looked for.
    const std::string overlong(65536, 'n');
    // The non-blocking row matters because the refusal has to come from the create call itself,
    // not later from the loading.
    for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATESTREAM, ZAVI_CREATESTREAM | ZAVI_NONBLOCKING})
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(system, overlong.c_str(), mode, nullptr, &sound), ZAVI_ERR_BAD_PARAMETER)
            << std::hex << mode;
        EXPECT_EQ(sound, nullptr);
    }
    // Stepping one character into the string leaves 65536 - 1 = 65535 characters and the same
    // terminator. A file-not-found answer, in place of a bad parameter, shows that the name passed
    // the length check.
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, overlong.c_str() + 1, ZAVI_CREATESAMPLE, nullptr, &sound),
              ZAVI_ERR_FILE_NOT_FOUND);
}

TEST_F(CreateTest, ShortestCreateInfoIsOnlyItsSize)
{
    // A record of 4 bytes says nothing beyond its size: the file is looked for as usual.
    ZAVI_CREATESOUNDEXINFO exinfo = info();
    // info() wrote the full size; 4 covers just the cbsize field itself.
    exinfo.cbsize = 4;
    exinfo.length = 0xFFFF; // past cbsize: never read
    ZAVI_SOUND *sound = nullptr;
    const std::string missing = (folder / "missing.wav").string();
    EXPECT_EQ(ZAVI_System_CreateSound(system, missing.c_str(), ZAVI_DEFAULT, &exinfo, &sound), ZAVI_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(sound, nullptr);
}

// A plain TEST, since the fixture would already have initialised the system. Release is expected
// to work on a system that was created but never initialised.
TEST(CreateUninitialised, NeedsAnInitialisedSystem)
{
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, "x.wav", ZAVI_DEFAULT, nullptr, &sound), ZAVI_ERR_NO_INIT_OR_DRIVER);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

TEST_F(CreateTest, DataNoCodecAcceptsIsAFormatError)
{
    // Bytes that no registered codec recognises, under every way of keeping them.
    std::vector<uint8_t> noise(4000);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (uint8_t &byte : noise)
    {
        state = state * 1664525u + 1013904223u;
        // The multiplication wraps modulo 2^32, which is defined for unsigned values. The top byte
        // is taken because the low bits of such a generator repeat after very short periods.
        byte = uint8_t(state >> 24);
    }
    for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM})
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(openMemory(noise, mode, &sound), ZAVI_ERR_FORMAT) << mode;
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(CreateTest, TruncatedAndCorruptFilesGiveResultCodes)
{
    // A WAV file made by sox, cut short at every interesting length and with its header bytes
    // damaged: each open either succeeds or answers a code, never crashes.
    const std::filesystem::path wav = folder / "tone.wav";
    if (!sox("-n -r 44100 -b 16 -c 2 \"" + wav.string() + "\" synth 0.05 sine 440"))
    {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::vector<uint8_t> whole = readFile(wav);
    // Guards both loops below: the 45-byte cut needs at least 45 bytes, and the damage loop writes
    // to indexes 0 to 43.
    ASSERT_GT(whole.size(), 44u);
    for (size_t length : {size_t(1), size_t(4), size_t(12), size_t(20), size_t(36), size_t(44), size_t(45),
                          whole.size() / 2, whole.size() - 1})
    {
        // A copy of just the kept bytes, so that a read past the cut leaves the vector's data and
        // does not find the rest of the file there.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
        for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATESTREAM})
        {
            ZAVI_SOUND *sound = nullptr;
            // Neither outcome is fixed, since a shortened file may still hold playable frames.
            // What must hold is the pairing: success gives a sound that can be released, failure
            // leaves the pointer null.
            const ZAVI_RESULT result = openMemory(cut, mode, &sound);
            if (result == ZAVI_OK)
            {
                EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
            }
            else
            {
                EXPECT_EQ(sound, nullptr) << length;
            }
        }
    }
    for (size_t at = 0; at < 44; at++)
    {
        std::vector<uint8_t> damaged = whole;
        // XOR with 0xFF flips all eight bits, so the byte is certain to change: 0x52 becomes 0xAD.
        // Each pass starts from the whole file again, so one byte is wrong at a time.
        damaged[at] ^= 0xFF;
        ZAVI_SOUND *sound = nullptr;
        if (openMemory(damaged, ZAVI_CREATESAMPLE, &sound) == ZAVI_OK)
        {
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
}

TEST_F(CreateTest, WavFileOpensAsSampleAndStreamWithTheSameData)
{
    // 2205 stereo frames of 16-bit PCM, and the same samples headerless, both from sox.
    const std::string wav = (folder / "sine.wav").string();
    const std::string raw = (folder / "sine.raw").string();
    // The second command reads the file the first one wrote, and the || keeps it from running when
    // the first has failed.
    if (!sox("-n -r 44100 -b 16 -c 2 \"" + wav + "\" synth 0.05 sine 440 sine 660") ||
        !sox("\"" + wav + "\" -t raw \"" + raw + "\""))
    {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::vector<uint8_t> expected = readFile(raw);
    // 0.05 s at 44100 Hz is 2205 frames, and a stereo 16-bit frame takes 4 bytes, so 8820 bytes.
    // The exact size is what lets the later comparisons cover all the data.
    ASSERT_EQ(expected.size(), 2205u * 4);
    // The extension names no codec that exists, so the probe goes on by priority.
    const std::string misnamed = (folder / "sine.mp3").string();
    // Without overwrite_existing, copy_file throws when a copy from an earlier run is still in the
    // folder.
    std::filesystem::copy_file(wav, misnamed, std::filesystem::copy_options::overwrite_existing);

    struct Case
    {
        const char *what;
        std::string name;
        ZAVI_MODE mode;
        // The file name without its folder. The misnamed row keeps sine.mp3 as its name while its
        // type must still come out as WAV.
        const char *soundName;
    };
    const Case cases[] = {
        {"sample", wav, ZAVI_CREATESAMPLE, "sine.wav"},
        {"stream", wav, ZAVI_CREATESTREAM, "sine.wav"},
        {"misnamed", misnamed, ZAVI_DEFAULT, "sine.mp3"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ZAVI_SOUND *sound = nullptr;
        // ASSERT and not EXPECT, because everything after this uses the sound.
        ASSERT_EQ(ZAVI_System_CreateSound(system, c.name.c_str(), c.mode, nullptr, &sound), ZAVI_OK);
        unsigned int length = 0;
        EXPECT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(length, 2205u);
        ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
        ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
        int channels = 0, bits = 0;
        EXPECT_EQ(ZAVI_Sound_GetFormat(sound, &type, &format, &channels, &bits), ZAVI_OK);
        EXPECT_EQ(type, ZAVI_SOUND_TYPE_WAV);
        EXPECT_EQ(format, ZAVI_SOUND_FORMAT_PCM16);
        EXPECT_EQ(channels, 2);
        char name[256] = "?";
        EXPECT_EQ(ZAVI_Sound_GetName(sound, name, sizeof(name)), ZAVI_OK);
        EXPECT_STREQ(name, c.soundName);
        if (c.mode == ZAVI_CREATESTREAM)
        {
            // A stream keeps its file: the data reads back as sox wrote it.
            std::vector<uint8_t> data(expected.size());
            unsigned int read = 0;
            // Starts the read at the first frame, wherever opening the stream left the codec.
            ASSERT_EQ(ZAVI_Sound_SeekData(sound, 0), ZAVI_OK);
            const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, data.data(), unsigned(data.size()), &read);
            // The request ends exactly at the end of the data, so both codes are accepted; the
            // byte count and the contents decide whether the read was complete.
            EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
            EXPECT_EQ(read, expected.size());
            EXPECT_EQ(data, expected);
        }
        else
        {
            // A loaded sample holds the decoded data in its memory.
            void *ptr1 = nullptr, *ptr2 = nullptr;
            unsigned int len1 = 0, len2 = 0;
            // Lock can split a range in two. This one starts at 0 and covers the sample once, so
            // the first part has to hold all 8820 bytes and the comparison needs only ptr1.
            ASSERT_EQ(ZAVI_Sound_Lock(sound, 0, unsigned(expected.size()), &ptr1, &ptr2, &len1, &len2), ZAVI_OK);
            ASSERT_EQ(len1, expected.size());
            EXPECT_EQ(std::memcmp(ptr1, expected.data(), len1), 0);
            EXPECT_EQ(ZAVI_Sound_Unlock(sound, ptr1, ptr2, len1, len2), ZAVI_OK);
        }
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }

    // From memory: the block is copied for a stream, so the host may drop its own at once.
    std::vector<uint8_t> bytes = readFile(wav);
    ZAVI_SOUND *stream = nullptr;
    ASSERT_EQ(openMemory(bytes, ZAVI_CREATESTREAM, &stream), ZAVI_OK);
    // Overwrites the host's bytes while the stream is still open. If the stream read from this
    // block, the data below would contain 0x55 and not the sine.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x55));
    std::vector<uint8_t> data(expected.size());
    unsigned int read = 0;
    ZAVI_Sound_SeekData(stream, 0);
    ZAVI_Sound_ReadData(stream, data.data(), unsigned(data.size()), &read);
    EXPECT_EQ(data, expected);
    // Starts as "?" so that the empty string below proves GetName wrote to the buffer.
    char name[8] = "?";
    EXPECT_EQ(ZAVI_Sound_GetName(stream, name, sizeof(name)), ZAVI_OK);
    EXPECT_STREQ(name, ""); // memory has no file name
    EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
}

TEST_F(CreateTest, PointedMemoryIsPlayedInPlaceAndNeverPassed)
{
    const std::string wav = (folder / "pointed.wav").string();
    if (!sox("-n -r 8000 -b 16 -c 1 \"" + wav + "\" synth 0.1 sine 300"))
    {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::vector<uint8_t> whole = readFile(wav);
    // 0.1 s at 8000 Hz is 800 mono frames of 2 bytes, 1600 in all, after a 44-byte header. Later
    // checks rely on the data starting at byte 44.
    ASSERT_EQ(whole.size(), 44u + 1600);
    // The header claims 1600 data bytes; the block ends 600 bytes early. Exactly sized, so that
    // the sanitizers see any access past it.
    std::vector<uint8_t> block(whole.begin(), whole.end() - 600);
    ZAVI_CREATESOUNDEXINFO exinfo = info();
    exinfo.length = unsigned(block.size());
    ZAVI_SOUND *sound = nullptr;
    // The sound keeps using block's memory, so block must not be resized or destroyed before the
    // release below.
    ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(block.data()),
                                      ZAVI_OPENMEMORY_POINT | ZAVI_CREATESAMPLE, &exinfo, &sound),
              ZAVI_OK);
    void *ptr1 = nullptr, *ptr2 = nullptr;
    unsigned int len1 = 0, len2 = 0;
    ASSERT_EQ(ZAVI_Sound_Lock(sound, 0, 2, &ptr1, &ptr2, &len1, &len2), ZAVI_OK);
    EXPECT_EQ(ptr1, block.data() + 44); // the data chunk itself, not a copy
    EXPECT_EQ(ZAVI_Sound_Unlock(sound, ptr1, ptr2, len1, len2), ZAVI_OK);
    unsigned int length = 0;
    EXPECT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCMBYTES), ZAVI_OK);
    // Here 1644 - 600 = 1044 bytes are present, and 1044 - 44 leaves 1000 of the claimed 1600.
    EXPECT_EQ(length, block.size() - 44); // what the block holds, not what the header claims
    // A loop stitches nothing into memory the sound does not own.
    const std::vector<uint8_t> before = block;
    EXPECT_EQ(ZAVI_Sound_SetMode(sound, ZAVI_LOOP_NORMAL), ZAVI_OK);
    EXPECT_EQ(block, before);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    // Compared once more after the release, which must not write to or free the host's memory
    // either.
    EXPECT_EQ(block, before);
}

TEST_F(CreateTest, RawModeTakesTheHostsFormatAndTooManyChannelsAreRefused)
{
    const std::string wav = (folder / "short.wav").string();
    const std::string wide = (folder / "wide.wav").string();
    // The s suffix makes sox count samples, so the files hold 100 and 10 frames. The second has 33
    // channels, more than creation accepts.
    if (!sox("-n -r 8000 -b 16 -c 1 \"" + wav + "\" trim 0 100s") ||
        !sox("-n -r 8000 -b 16 -c 33 \"" + wide + "\" trim 0 10s"))
    {
        GTEST_SKIP() << "sox is not installed";
    }
    // ZAVI_OPENRAW reads the whole file, header included, as the host's PCM.
    ZAVI_CREATESOUNDEXINFO exinfo = info();
    // One channel of 8 bits makes a frame exactly one byte, so the length in frames below must
    // equal the file's size in bytes.
    exinfo.format = ZAVI_SOUND_FORMAT_PCM8;
    exinfo.numchannels = 1;
    exinfo.defaultfrequency = 8000;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(system, wav.c_str(), ZAVI_OPENRAW | ZAVI_CREATESAMPLE, &exinfo, &sound), ZAVI_OK);
    ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
    EXPECT_EQ(ZAVI_Sound_GetFormat(sound, &type, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_SOUND_TYPE_RAW);
    unsigned int length = 0;
    EXPECT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, std::filesystem::file_size(wav));
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    // The variable still holds the released sound's address; without the reset the null check
    // below would see that and not what the refused call left.
    sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, wide.c_str(), ZAVI_CREATESAMPLE, nullptr, &sound),
              ZAVI_ERR_TOO_MANY_INPUT_CHANNELS);
    EXPECT_EQ(sound, nullptr);
}

// File callbacks that count their opens and find nothing.
int gOpens = 0;
ZAVI_RESULT ZAVI_CALL countingOpen(const char *, unsigned int *, void **, void *userdata)
{
    // The two amounts make the sum tell who was asked: 1 for the system's callbacks, 100 for the
    // sound's own, 101 if both were tried.
    gOpens += userdata ? 100 : 1;
    return ZAVI_ERR_FILE_NOT_FOUND;
}
// countingOpen never yields a file, so these three only fill the other callback slots.
ZAVI_RESULT ZAVI_CALL noClose(void *, void *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL noRead(void *, void *, unsigned int, unsigned int *, void *) { return ZAVI_ERR_FILE_EOF; }
ZAVI_RESULT ZAVI_CALL noSeek(void *, unsigned int, void *) { return ZAVI_OK; }

TEST_F(CreateTest, FileCallbacksAreChosenByTheCreateInfo)
{
    // This call takes no user data, which is why opens through the system's callbacks are expected
    // to arrive with null and count 1.
    ASSERT_EQ(ZAVI_System_SetFileSystem(system, countingOpen, noClose, noRead, noSeek, nullptr, nullptr, -1), ZAVI_OK);
    const std::string missing = (folder / "nowhere.wav").string();
    struct Case
    {
        const char *what;
        bool own;
        int ignore;
        int opens;
    };
    // The sound's own callbacks (user data non-null: 100 a call) win over the system's (1).
    const Case cases[] = {
        {"system's", false, 0, 1},
        {"sound's own", true, 0, 100},
        {"none: ignored", true, 1, 0},
        {"none: system's ignored", false, 1, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ZAVI_CREATESOUNDEXINFO exinfo = info();
        exinfo.ignoresetfilesystem = c.ignore;
        if (c.own)
        {
            exinfo.useropen = countingOpen;
            exinfo.userclose = noClose;
            exinfo.userread = noRead;
            exinfo.userseek = noSeek;
            // Any non-null address would do; countingOpen tests the pointer and never reads
            // through it.
            exinfo.fileuserdata = &gOpens;
        }
        // Must be cleared for each row, as countingOpen only adds.
        gOpens = 0;
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(system, missing.c_str(), ZAVI_DEFAULT, &exinfo, &sound),
                  ZAVI_ERR_FILE_NOT_FOUND);
        EXPECT_EQ(gOpens, c.opens);
    }
}

// A host's codec that recognises "TAGS" and gives one silent frame block and a title tag.
struct Title
{
    ZAVI_TAGDATATYPE type;
    std::vector<uint8_t> bytes;
};
// The tag that titledOpen hands over. It has to be set before a block starting with TAGS is
// opened, since titledOpen reads through it without a check.
const Title *gTitle = nullptr;
// 16 mono frames of 2 bytes give the 32 bytes; the two lengths have to agree. seekOpen also starts
// from this format.
ZAVI_CODEC_WAVEFORMAT titledFormat()
{
    ZAVI_CODEC_WAVEFORMAT format;
    std::memset(&format, 0, sizeof(format));
    format.format = ZAVI_SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.frequency = 8000;
    format.lengthbytes = 32;
    format.lengthpcm = 16;
    return format;
}
// Lives as a global because titledOpen stores its address in the codec state, which outlasts that
// call.
ZAVI_CODEC_WAVEFORMAT gTitledFormat = titledFormat();

// Claims only data that starts with TAGS and answers a format error otherwise, a short read
// included. The tag is reported during open, so it is there by the time creation names the sound,
// and the result of reporting it becomes the result of the open.
ZAVI_RESULT ZAVI_CALL titledOpen(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    char magic[4] = {};
    unsigned int read = 0;
    if (state->functions->read(state, magic, 4, &read) != ZAVI_OK || std::memcmp(magic, "TAGS", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    state->waveformat = &gTitledFormat;
    return state->functions->metadata(state, ZAVI_TAGTYPE_ID3V2, "TIT2", const_cast<uint8_t *>(gTitle->bytes.data()),
                                      unsigned(gTitle->bytes.size()), gTitle->type, 1);
}
// Delivers every frame asked for and never reports an end, so the length in the format is the only
// limit. The 2 bytes a frame hold for 16-bit mono, which both host codecs here use.
ZAVI_RESULT ZAVI_CALL titledRead(ZAVI_CODEC_STATE *, void *buffer, unsigned int frames, unsigned int *read)
{
    if (buffer)
    {
        std::memset(buffer, 0, frames * 2u);
    }
    *read = frames;
    return ZAVI_OK;
}
ZAVI_RESULT ZAVI_CALL titledSeek(ZAVI_CODEC_STATE *, int, unsigned int, ZAVI_TIMEUNIT) { return ZAVI_OK; }

TEST_F(CreateTest, TitleTagNamesTheSoundInUtf8)
{
    // Has to come before any open, or no codec would recognise the TAGS block.
    ASSERT_NO_FATAL_FAILURE(registerCodec("titled", titledOpen, titledRead, titledSeek));

    const Title titles[] = {
        // "Łódź": a little-endian mark, then the units, then the terminator.
        {ZAVI_TAGDATATYPE_STRING_UTF16, {0xFF, 0xFE, 0x41, 0x01, 0xF3, 0x00, 0x64, 0x00, 0x7A, 0x01, 0, 0}},
        {ZAVI_TAGDATATYPE_STRING_UTF16BE, {0x03, 0xA9, 0x00, 0x21, 0, 0}}, // "Ω!"
        {ZAVI_TAGDATATYPE_STRING_UTF8, {'C', 'a', 'f', 0xC3, 0xA9, 0}},
        {ZAVI_TAGDATATYPE_STRING, {'C', 'a', 'f', 0xE9, 0}}, // Latin-1
    };
    // UTF-8 for the rows above: the units 0x41 0x01 are U+0141, which becomes C5 81, and U+03A9
    // becomes CE A9. The first literal is split before the d because a hex escape takes every hex
    // digit that follows, so B3 and d would run together. The last two rows must give the same
    // name from different encodings.
    const char *expected[] = {("\xC5\x81\xC3\xB3"
                               "d\xC5\xBA"),
                              "\xCE\xA9!", "Caf\xC3\xA9", "Caf\xC3\xA9"};
    const std::vector<uint8_t> bytes = {'T', 'A', 'G', 'S', 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(titles); i++)
    {
        SCOPED_TRACE(expected[i]);
        gTitle = &titles[i];
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(openMemory(bytes, ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
        char name[256] = "?";
        EXPECT_EQ(ZAVI_Sound_GetName(sound, name, sizeof(name)), ZAVI_OK);
        EXPECT_STREQ(name, expected[i]);
        // Naming reads the tag, yet the host has not: it is still new to the host.
        int count = 0, updated = 0;
        // One tag, still marked as updated: the library's own look at the title must not use up
        // the mark meant for the host.
        EXPECT_EQ(ZAVI_Sound_GetNumTags(sound, &count, &updated), ZAVI_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(updated, 1);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

// A host's codec of ten silent seconds at 44100 Hz that records where it is sent.
ZAVI_CODEC_WAVEFORMAT gSeekFormat[2];
// Copied into the codec state at open. At most 2, because gSeekFormat has two entries and each
// subsound needs one.
int gSeekSubSounds = 0;
unsigned int gSeekPosition = 0;
ZAVI_TIMEUNIT gSeekUnit = 0;

ZAVI_RESULT ZAVI_CALL seekOpen(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    char magic[4] = {};
    unsigned int read = 0;
    if (state->functions->read(state, magic, 4, &read) != ZAVI_OK || std::memcmp(magic, "SEEK", 4) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    // Both entries are filled, so subsounds 0 and 1 are equally valid. 10 s * 44100 is 441000
    // frames, and at 2 bytes each 882000 bytes.
    for (ZAVI_CODEC_WAVEFORMAT &format : gSeekFormat)
    {
        format = titledFormat();
        format.frequency = 44100;
        format.lengthpcm = 441000;
        format.lengthbytes = 882000;
    }
    state->waveformat = gSeekFormat;
    state->numsubsounds = gSeekSubSounds;
    return ZAVI_OK;
}
// Keeps just the latest seek, so the checks below see where creation left the codec and not any
// seek before that.
ZAVI_RESULT ZAVI_CALL seekTo(ZAVI_CODEC_STATE *, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    gSeekPosition = position;
    gSeekUnit = unit;
    return ZAVI_OK;
}

TEST_F(CreateTest, StreamStartsAtTheInitialPositionInPCM)
{
    ASSERT_NO_FATAL_FAILURE(registerCodec("seekable", seekOpen, titledRead, seekTo));
    const std::vector<uint8_t> bytes = {'S', 'E', 'E', 'K', 0, 0, 0, 0};

    struct Case
    {
        unsigned int position;
        ZAVI_TIMEUNIT unit;
        int subsounds;
        int initial;
        ZAVI_RESULT result;
        unsigned int pcm;
    };
    // 1500 ms * 44100 / 1000 is 66150 frames; 2000 bytes / 2 bytes a frame is 1000; 441005 -
    // 441000 wraps to 5. Raw bytes cannot be turned into a frame position and are refused. With
    // two subsounds the valid indexes are 0 and 1, so 2 is just past the end.
    const Case cases[] = {
        {1500, ZAVI_TIMEUNIT_MS, 0, 0, ZAVI_OK, 66150},
        {2000, ZAVI_TIMEUNIT_PCMBYTES, 0, 0, ZAVI_OK, 1000},
        {441005, ZAVI_TIMEUNIT_PCM, 0, 0, ZAVI_OK, 5}, // taken within the length
        {10, ZAVI_TIMEUNIT_RAWBYTES, 0, 0, ZAVI_ERR_BAD_PARAMETER, 0},
        {0, ZAVI_TIMEUNIT_PCM, 2, 2, ZAVI_ERR_BAD_PARAMETER, 0}, // subsound 2 of 2
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.position);
        gSeekSubSounds = c.subsounds;
        // A value that no row expects, so a stream opened without any seek fails the check and
        // does not pass on the previous row's position.
        gSeekPosition = 0xFFFFFFFF;
        ZAVI_CREATESOUNDEXINFO exinfo = info();
        exinfo.length = unsigned(bytes.size());
        exinfo.initialseekposition = c.position;
        exinfo.initialseekpostype = c.unit;
        exinfo.initialsubsound = c.initial;
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(bytes.data()),
                                          ZAVI_OPENMEMORY | ZAVI_CREATESTREAM, &exinfo, &sound),
                  c.result);
        if (c.result == ZAVI_OK)
        {
            EXPECT_EQ(gSeekPosition, c.pcm);
            // Whatever unit the host gave, the codec must be sent there in PCM frames, the one
            // unit it was registered with.
            EXPECT_EQ(gSeekUnit, ZAVI_TIMEUNIT_PCM);
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
}

TEST(SoundTypes, ExtensionTable)
{
    struct Case
    {
        const char *name;
        ZAVI_SOUND_TYPE type;
    };
    // The rows cover the edges of finding the extension: letter case does not matter, a dot in a
    // folder name is not taken for it, and a name with no dot, nothing after the dot or an
    // unlisted ending gives the unknown type.
    const Case cases[] = {
        {"song.Mp3", ZAVI_SOUND_TYPE_MPEG},       {"a/b.c/track.wav", ZAVI_SOUND_TYPE_WAV},
        {"list.m3u", ZAVI_SOUND_TYPE_PLAYLIST},   {"bank.RUK", ZAVI_SOUND_TYPE_RUK},
        {"noextension", ZAVI_SOUND_TYPE_UNKNOWN}, {"odd.xyz", ZAVI_SOUND_TYPE_UNKNOWN},
        {"trailing.", ZAVI_SOUND_TYPE_UNKNOWN},   {"movie.wmv", ZAVI_SOUND_TYPE_ASF},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(ZAVI::soundTypeFromExtension(c.name), c.type) << c.name;
    }
}

TEST(SoundTypes, BankPayloads)
{
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(2), ZAVI_SOUND_TYPE_WAV);
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(7), ZAVI_SOUND_TYPE_WAV);
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(11), ZAVI_SOUND_TYPE_MPEG);
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(15), ZAVI_SOUND_TYPE_VORBIS);
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(16), ZAVI_SOUND_TYPE_ZADPCM);
    // 3 lies between values that are known, so the mapping must go by single values and not by
    // ranges.
    EXPECT_EQ(ZAVI::getSoundTypeFromRUKMode(3), ZAVI_SOUND_TYPE_UNKNOWN);
}

TEST(SoundModes, Normalised)
{
    using ZAVI::normaliseMode;
    // When several ways of keeping the data are asked for, one survives: stream wins over
    // compressed sample, which wins over sample.
    EXPECT_EQ(normaliseMode(ZAVI_CREATESTREAM | ZAVI_CREATESAMPLE | ZAVI_CREATECOMPRESSEDSAMPLE), ZAVI_CREATESTREAM);
    EXPECT_EQ(normaliseMode(ZAVI_CREATECOMPRESSEDSAMPLE | ZAVI_CREATESAMPLE), ZAVI_CREATECOMPRESSEDSAMPLE);
    // A 3D rolloff alone implies 3D and gets the flag added. An explicit 2D is stronger, so in the
    // next check every 3D flag is removed.
    EXPECT_EQ(normaliseMode(ZAVI_3D_ROLLOFF_LINEAR), ZAVI_3D_ROLLOFF_LINEAR | ZAVI_3D);
    EXPECT_EQ(normaliseMode(ZAVI_2D | ZAVI_3D_ROLLOFF_LINEAR | ZAVI_3D_LISTENERRELATIVE), ZAVI_2D);
}

} // namespace
