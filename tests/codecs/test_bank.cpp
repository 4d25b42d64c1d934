// Sample banks written by the test-side builder: subsounds with their names, lengths, loops and
// sync points; big-endian PCM; inclusion lists and the shared header cache; hand-made ZADPCM
// blocks; and hostile banks, each of which gives its stated result. Expected samples are the
// values written into the bank or, for ZADPCM, the format's predictor worked out in the test.
#include "bank_builder.h"
#include "bank_render.h"
#include "codec_fixture.h"
#include "zadpcm_block.h"

#include "zavi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace zavi_test;

std::vector<int16_t> ramp(uint32_t frames, uint32_t channels, int seed)
{
    std::vector<int16_t> out;
    for (uint32_t n = 0; n < frames * channels; n++)
    {
        out.push_back(int16_t(int32_t((n * 37u + uint32_t(seed) * 1000u) % 60000u) - 30000));
    }
    return out;
}

std::vector<ZADPCMBlock> randomBlocks(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<ZADPCMBlock> blocks;
    for (int i = 0; i < count; i++)
    {
        blocks.push_back(randomBlock(random));
    }
    return blocks;
}

// Three PCM subsounds: a mono ramp, a stereo ramp at 22050 Hz whose length a chunk gives, loop
// and sync points, and an unknown chunk that is skipped; the last one runs to the data's end.
Bank pcmBank(bool bigEndian = false)
{
    Bank bank;
    bank.flags = bigEndian ? 1 : 0;
    BankSubSound a;
    a.length = 1000;
    a.data = pcm16(ramp(1000, 1, 0), bigEndian);
    a.name = "first";
    a.chunks = {{kBankLoop, u32Payload({100, 899})},
                {kBankSyncNamed, syncRecord(10, "hit")},
                {kBankSyncUnnamed, u32Payload({20, 30})}};
    BankSubSound b;
    b.rateIndex = 5;
    b.channelCode = 1;
    b.length = 7; // replaced by the chunk
    b.data = pcm16(ramp(500, 2, 1), bigEndian);
    b.name = "second";
    b.chunks = {{kBankUnknown7, {1, 2, 3}}, {kBankLength, u32Payload({500})}};
    BankSubSound c;
    c.length = 64;
    c.data = pcm16(ramp(64, 1, 2), bigEndian);
    c.name = "third";
    c.chunks = {{kBankFrequency, u32Payload({32000})}, {kBankChannels8, {1}}};
    bank.subsounds = {a, b, c};
    return bank;
}

class BankTest : public SoundSystemTest
{
protected:
    ZAVI_RESULT open(const std::vector<uint8_t> &file, ZAVI_MODE mode, ZAVI_SOUND **sound,
                     ZAVI_CREATESOUNDEXINFO *extra = nullptr)
    {
        ZAVI_CREATESOUNDEXINFO exinfo;
        if (extra)
        {
            exinfo = *extra;
        }
        else
        {
            std::memset(&exinfo, 0, sizeof(exinfo));
        }
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(file.size());
        return ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()), mode | ZAVI_OPENMEMORY,
                                       &exinfo, sound);
    }

    ZAVI_SOUND *subsound(ZAVI_SOUND *bank, int index)
    {
        ZAVI_SOUND *sub = nullptr;
        EXPECT_EQ(ZAVI_Sound_GetSubSound(bank, index, &sub), ZAVI_OK);
        return sub;
    }

    // The 16-bit samples of a loaded sample.
    std::vector<int16_t> samples(ZAVI_SOUND *sound)
    {
        unsigned int bytes = 0;
        EXPECT_EQ(ZAVI_Sound_GetLength(sound, &bytes, ZAVI_TIMEUNIT_PCMBYTES), ZAVI_OK);
        void *p1 = nullptr;
        void *p2 = nullptr;
        unsigned int l1 = 0;
        unsigned int l2 = 0;
        EXPECT_EQ(ZAVI_Sound_Lock(sound, 0, bytes, &p1, &p2, &l1, &l2), ZAVI_OK);
        std::vector<int16_t> out(l1 / 2);
        std::memcpy(out.data(), p1, out.size() * 2);
        EXPECT_EQ(ZAVI_Sound_Unlock(sound, p1, p2, l1, l2), ZAVI_OK);
        return out;
    }
};
} // namespace

TEST_F(BankTest, PCMSubsoundsCarryTheirDescriptionsAndSamples)
{
    for (bool bigEndian : {false, true})
    {
        const Bank bank = pcmBank(bigEndian);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(bank.build(), ZAVI_CREATESAMPLE, &sound), ZAVI_OK) << bigEndian;
        int count = 0;
        ASSERT_EQ(ZAVI_Sound_GetNumSubSounds(sound, &count), ZAVI_OK);
        ASSERT_EQ(count, 3);
        const struct
        {
            const char *name;
            unsigned length;
            int channels;
            float rate;
        } expected[] = {{"first", 1000, 1, 44100.0f}, {"second", 500, 2, 22050.0f}, {"third", 64, 1, 32000.0f}};
        for (int i = 0; i < 3; i++)
        {
            ZAVI_SOUND *sub = subsound(sound, i);
            char name[64] = {};
            ASSERT_EQ(ZAVI_Sound_GetName(sub, name, sizeof(name)), ZAVI_OK);
            EXPECT_STREQ(name, expected[i].name);
            unsigned length = 0;
            ASSERT_EQ(ZAVI_Sound_GetLength(sub, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
            EXPECT_EQ(length, expected[i].length) << i;
            ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
            ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
            int channels = 0;
            ASSERT_EQ(ZAVI_Sound_GetFormat(sub, &type, &format, &channels, nullptr), ZAVI_OK);
            EXPECT_EQ(type, ZAVI_SOUND_TYPE_WAV) << "a PCM payload";
            EXPECT_EQ(format, ZAVI_SOUND_FORMAT_PCM16);
            EXPECT_EQ(channels, expected[i].channels);
            float rate = 0;
            ASSERT_EQ(ZAVI_Sound_GetDefaults(sub, &rate, nullptr), ZAVI_OK);
            EXPECT_EQ(rate, expected[i].rate);
            EXPECT_EQ(samples(sub), ramp(expected[i].length, uint32_t(expected[i].channels), i)) << i << bigEndian;
        }
        ZAVI_SOUND *first = subsound(sound, 0);
        unsigned start = 0;
        unsigned end = 0;
        ASSERT_EQ(ZAVI_Sound_GetLoopPoints(first, &start, ZAVI_TIMEUNIT_PCM, &end, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(start, 100u);
        EXPECT_EQ(end, 899u);
        int points = 0;
        ASSERT_EQ(ZAVI_Sound_GetNumSyncPoints(first, &points), ZAVI_OK);
        ASSERT_EQ(points, 3);
        const struct
        {
            unsigned offset;
            const char *name;
        } syncs[] = {{10, "hit"}, {20, ""}, {30, ""}};
        for (int p = 0; p < 3; p++)
        {
            ZAVI_SYNCPOINT *point = nullptr;
            ASSERT_EQ(ZAVI_Sound_GetSyncPoint(first, p, &point), ZAVI_OK);
            char name[64] = {};
            unsigned offset = 0;
            ASSERT_EQ(ZAVI_Sound_GetSyncPointInfo(first, point, name, sizeof(name), &offset, ZAVI_TIMEUNIT_PCM),
                      ZAVI_OK);
            EXPECT_EQ(offset, syncs[p].offset);
            EXPECT_STREQ(name, syncs[p].name);
        }
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

TEST_F(BankTest, OnlyLittleEndianPCMMayBePlayedInPlace)
{
    for (const auto &[bank, result] :
         {std::pair{pcmBank(false), ZAVI_OK}, std::pair{pcmBank(true), ZAVI_ERR_CANNOT_POINT_TO_MEMORY}})
    {
        const std::vector<uint8_t> file = bank.build();
        ZAVI_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(file.size());
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()),
                                          ZAVI_OPENMEMORY_POINT | ZAVI_CREATESAMPLE, &exinfo, &sound),
                  result);
        if (sound)
        {
            EXPECT_EQ(samples(subsound(sound, 2)), ramp(64, 1, 2));
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
}

TEST_F(BankTest, AnInclusionListPicksAndOrdersSubsounds)
{
    const std::vector<uint8_t> file = pcmBank().build();
    int list[] = {2, 0};
    ZAVI_CREATESOUNDEXINFO exinfo{};
    exinfo.inclusionlist = list;
    exinfo.inclusionlistnum = 2;
    exinfo.numsubsounds = 2;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(file, ZAVI_CREATESAMPLE, &sound, &exinfo), ZAVI_OK);
    int count = 0;
    ASSERT_EQ(ZAVI_Sound_GetNumSubSounds(sound, &count), ZAVI_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(samples(subsound(sound, 0)), ramp(64, 1, 2));
    EXPECT_EQ(samples(subsound(sound, 1)), ramp(1000, 1, 0));
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    for (int bad : {3, -1})
    {
        int wrong[] = {0, bad};
        exinfo.inclusionlist = wrong;
        sound = nullptr;
        EXPECT_EQ(open(file, ZAVI_CREATESAMPLE, &sound, &exinfo), ZAVI_ERR_BAD_PARAMETER) << bad;
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(BankTest, AKnownIdentifierOpensWithoutReadingTheFile)
{
    const std::vector<uint8_t> file = pcmBank().build();
    ZAVI_GUID guid{};
    ZAVI_CREATESOUNDEXINFO exinfo{};
    exinfo.bankguid = &guid;
    ZAVI_SOUND *first = nullptr;
    ASSERT_EQ(open(file, ZAVI_CREATESAMPLE, &first, &exinfo), ZAVI_OK);
    uint8_t written[16];
    std::memcpy(written, &guid, sizeof(written));
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[15], 16);

    // The same identifier finds the headers in the cache: only the data is read from the file,
    // so a copy whose headers are wiped still opens while the first sound holds the entry.
    std::vector<uint8_t> wiped = file;
    std::fill(wiped.begin(), wiped.begin() + 60, uint8_t(0));
    ZAVI_SOUND *second = nullptr;
    ASSERT_EQ(open(wiped, ZAVI_CREATESAMPLE, &second, &exinfo), ZAVI_OK);
    EXPECT_EQ(samples(subsound(second, 1)), ramp(500, 2, 1));
    EXPECT_EQ(ZAVI_Sound_Release(second), ZAVI_OK);

    // An all-zero identifier never matches, so the wiped copy is read and refused.
    std::memset(&guid, 0, sizeof(guid));
    ZAVI_SOUND *third = nullptr;
    EXPECT_EQ(open(wiped, ZAVI_CREATESAMPLE, &third, &exinfo), ZAVI_ERR_FORMAT);
    EXPECT_EQ(ZAVI_Sound_Release(first), ZAVI_OK);
}

TEST_F(BankTest, ZADPCMSubsoundsDecodeByTheFormatsArithmetic)
{
    // A stereo subsound of two frames: each frame a left block and a right block.
    const std::vector<ZADPCMBlock> blocks = randomBlocks(7, 4);
    Bank bank;
    bank.mode = 16;
    BankSubSound s;
    s.channelCode = 1;
    s.length = 512;
    for (const ZADPCMBlock &b : blocks)
    {
        const std::vector<uint8_t> bytes = b.bytes();
        s.data.insert(s.data.end(), bytes.begin(), bytes.end());
    }
    bank.subsounds = {s};
    std::vector<int16_t> expected(1024);
    for (int frame = 0; frame < 2; frame++)
    {
        for (int c = 0; c < 2; c++)
        {
            const std::vector<int16_t> one = blocks[size_t(frame) * 2 + size_t(c)].expected();
            for (int k = 0; k < 256; k++)
            {
                expected[(size_t(frame) * 256 + size_t(k)) * 2 + size_t(c)] = one[size_t(k)];
            }
        }
    }
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(bank.build(), ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    EXPECT_EQ(samples(subsound(sound, 0)), expected);
    ZAVI_SOUND_TYPE bankType = ZAVI_SOUND_TYPE_UNKNOWN;
    ZAVI_SOUND_TYPE payloadType = ZAVI_SOUND_TYPE_UNKNOWN;
    ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &bankType, nullptr, nullptr, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_GetFormat(subsound(sound, 0), &payloadType, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(bankType, ZAVI_SOUND_TYPE_RUK);
    EXPECT_EQ(payloadType, ZAVI_SOUND_TYPE_ZADPCM);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A bank opened without loading its data: each subsound reads its own data through the codec that
// they share, seeked or not and read in turns, and the parent, which holds no frames, reads none
// and writes nothing into the host's buffer.
TEST_F(BankTest, EachSubsoundOfAnOpenOnlyBankReadsItsOwnData)
{
    Bank pcm;
    for (int i = 0; i < 4; i++)
    {
        BankSubSound s;
        s.channelCode = i == 3 ? 2 : 0; // the last of six channels
        const uint32_t channels = i == 3 ? 6 : 1;
        s.length = 4000;
        s.data = pcm16(ramp(4000, channels, i));
        pcm.subsounds.push_back(s);
    }
    // A ZADPCM bank of a mono subsound of two blocks and a stereo one of two frames.
    const std::vector<ZADPCMBlock> blocks = randomBlocks(11, 6);
    Bank zadpcm;
    zadpcm.mode = 16;
    BankSubSound mono;
    mono.length = 512;
    BankSubSound stereo;
    stereo.channelCode = 1;
    stereo.length = 512;
    std::vector<int16_t> monoExpected;
    std::vector<int16_t> stereoExpected(1024);
    for (int b = 0; b < 6; b++)
    {
        const std::vector<uint8_t> bytes = blocks[size_t(b)].bytes();
        const std::vector<int16_t> one = blocks[size_t(b)].expected();
        BankSubSound &into = b < 2 ? mono : stereo;
        into.data.insert(into.data.end(), bytes.begin(), bytes.end());
        for (int k = 0; k < 256; k++)
        {
            if (b < 2)
            {
                monoExpected.push_back(one[size_t(k)]);
            }
            else
            {
                const int frame = (b - 2) / 2;
                stereoExpected[(size_t(frame) * 256 + size_t(k)) * 2 + size_t(b % 2)] = one[size_t(k)];
            }
        }
    }
    zadpcm.subsounds = {mono, stereo};

    auto read = [](ZAVI_SOUND *sound, size_t count) {
        std::vector<int16_t> out(count);
        unsigned int got = 0;
        const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, out.data(), unsigned(count * 2), &got);
        EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
        out.resize(got / 2);
        return out;
    };
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(pcm.build(), ZAVI_CREATESAMPLE | ZAVI_OPENONLY, &sound), ZAVI_OK);
    // Subsound 2 first, without a seek; then each in turn, half at a time.
    EXPECT_EQ(read(subsound(sound, 2), 4000), ramp(4000, 1, 2));
    for (int i : {3, 1, 0, 2})
    {
        ASSERT_EQ(ZAVI_Sound_SeekData(subsound(sound, i), 0), ZAVI_OK);
    }
    const uint32_t halves[] = {2000, 2000, 2000, 12000};
    std::vector<int16_t> got[4];
    for (int half = 0; half < 2; half++)
    {
        for (int i : {3, 1, 0, 2})
        {
            const std::vector<int16_t> part = read(subsound(sound, i), halves[i]);
            got[i].insert(got[i].end(), part.begin(), part.end());
        }
    }
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(got[i], ramp(4000, i == 3 ? 6 : 1, i)) << "subsound " << i;
    }
    // 288000 bytes asked of the parent, in a buffer with a marked tail behind them.
    std::vector<uint8_t> buffer(288000 + 4096, 0xA5);
    unsigned int bytes = 7;
    EXPECT_EQ(ZAVI_Sound_ReadData(sound, buffer.data(), 288000, &bytes), ZAVI_OK);
    EXPECT_EQ(bytes, 0u);
    for (size_t at = 0; at < buffer.size(); at++)
    {
        ASSERT_EQ(buffer[at], 0xA5) << "byte " << at;
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    ASSERT_EQ(open(zadpcm.build(), ZAVI_CREATESAMPLE | ZAVI_OPENONLY, &sound), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_SeekData(subsound(sound, 1), 0), ZAVI_OK);
    EXPECT_EQ(read(subsound(sound, 1), 1024), stereoExpected);
    ASSERT_EQ(ZAVI_Sound_SeekData(subsound(sound, 0), 0), ZAVI_OK);
    EXPECT_EQ(read(subsound(sound, 0), 512), monoExpected);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A streamed bank's ring names the stream in its set-position callback, also when the subsound
// that stands for the current one is positioned by a switch.
std::vector<ZAVI_SOUND *> gPositioned;
ZAVI_RESULT ZAVI_CALL notePosition(ZAVI_SOUND *sound, int, unsigned int, ZAVI_TIMEUNIT)
{
    gPositioned.push_back(sound);
    return ZAVI_OK;
}

TEST_F(BankTest, AStreamedBankNamesTheStreamWhenItsSubsoundIsPositioned)
{
    gPositioned.clear();
    ZAVI_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.pcmsetposcallback = notePosition;
    ZAVI_SOUND *stream = nullptr;
    ASSERT_EQ(open(pcmBank().build(), ZAVI_CREATESTREAM, &stream, &exinfo), ZAVI_OK);
    ZAVI_SOUND *second = subsound(stream, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, stream);
    ASSERT_FALSE(gPositioned.empty());
    for (ZAVI_SOUND *named : gPositioned)
    {
        EXPECT_EQ(named, stream);
    }
    EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
}

// IMA ADPCM blocks of 36 bytes a channel, 64 samples each, against sox's decoding of the same
// blocks in a RIFF/WAVE file; then alike as sample, compressed sample and stream.
TEST_F(BankTest, IMAADPCMSubsoundsDecodeAsAnUnrelatedDecoderDoes)
{
    constexpr uint32_t kBlocks = 40;
    for (uint32_t channels : {1u, 2u})
    {
        SCOPED_TRACE(channels);
        // Random nibbles behind headers that start each channel at a sample and step index of
        // its own; the bank's block is the WAV block of the same channel count.
        std::mt19937 random(channels);
        std::vector<uint8_t> data;
        for (uint32_t block = 0; block < kBlocks; block++)
        {
            for (uint32_t c = 0; c < channels; c++)
            {
                const auto first = int16_t(int32_t(random() % 20000) - 10000);
                data.push_back(uint8_t(first));
                data.push_back(uint8_t(uint16_t(first) >> 8));
                data.push_back(uint8_t(random() % 60));
                data.push_back(0);
            }
            for (uint32_t n = 0; n < 32 * channels; n++)
            {
                data.push_back(uint8_t(random()));
            }
        }
        const uint16_t align = uint16_t(36 * channels);
        Bytes fmt;
        // A WAV block of 36 bytes a channel holds 65 samples, of which the bank plays the first 64.
        fmt.text("fmt ").u32(20).u16(0x11).u16(channels).u32(44100).u32(44100 * align / 65).u16(align).u16(4);
        fmt.u16(2).u16(65);
        Bytes chunks;
        chunks.raw(fmt.data).text("data").u32(uint32_t(data.size())).raw(data);
        const std::string wav = workFile("bank_ima_" + std::to_string(channels) + ".wav");
        const std::string raw = wav + ".raw";
        writeFile(wav, riffWave(chunks.data));
        if (!runTool("sox -D " + wav + " -t raw -e signed -b 16 -L " + raw))
        {
            GTEST_SKIP() << "sox cannot be run here";
        }
        const std::vector<uint8_t> decoded = readFile(raw);
        ASSERT_EQ(decoded.size(), size_t(kBlocks) * 65 * channels * 2);
        std::vector<int16_t> expected;
        for (size_t frame = 0; frame < size_t(kBlocks) * 65; frame++)
        {
            for (size_t c = 0; frame % 65 != 64 && c < channels; c++)
            {
                const size_t at = (frame * channels + c) * 2;
                expected.push_back(int16_t(decoded[at] | decoded[at + 1] << 8));
            }
        }

        Bank bank;
        bank.mode = 7;
        BankSubSound s;
        s.channelCode = channels - 1;
        s.length = kBlocks * 64;
        s.data = data;
        bank.subsounds = {s};
        const std::vector<uint8_t> file = bank.build();
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(file, ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
        EXPECT_EQ(samples(subsound(sound, 0)), expected);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        expectSameAudioInEveryMode(file, 8, "bank_ima_" + std::to_string(channels));
    }
}

// Every bound of a bank: each spoiled bank gives its stated result and nothing else happens.
TEST_F(BankTest, HostileBanksGiveTheirStatedResults)
{
    using Edit = std::function<void(Bank &)>;
    using Patch = std::function<void(std::vector<uint8_t> &)>;
    auto chunk = [](uint32_t type, const std::vector<uint8_t> &payload) {
        return [=](Bank &b) { b.subsounds[0].chunks.push_back({type, payload}); };
    };
    const struct Case
    {
        const char *name;
        Edit edit;
        Patch patch;
        ZAVI_RESULT result;
    } cases[] = {
        {"old magic", [](Bank &b) { std::memcpy(b.magic, "RUK4", 4); }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"not a bank", [](Bank &b) { std::memcpy(b.magic, "RUKX", 4); }, nullptr, ZAVI_ERR_FORMAT},
        {"version 0", [](Bank &b) { b.version = 0; }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"version 2", [](Bank &b) { b.version = 2; }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"no subsounds", [](Bank &b) { b.numSubSounds = 0; }, nullptr, ZAVI_ERR_FORMAT},
        {"negative subsounds", [](Bank &b) { b.numSubSounds = 0x80000000; }, nullptr, ZAVI_ERR_FORMAT},
        {"empty header chunk", [](Bank &b) { b.headerChunkBytes = 0; }, nullptr, ZAVI_ERR_FORMAT},
        {"empty data chunk", [](Bank &b) { b.dataChunkBytes = 0; }, nullptr, ZAVI_ERR_FORMAT},
        {"more subsounds than headers", [](Bank &b) { b.numSubSounds = 1000; }, nullptr, ZAVI_ERR_FORMAT},
        {"header chunk past the file", [](Bank &b) { b.headerChunkBytes = 1 << 20; }, nullptr, ZAVI_ERR_FORMAT},
        {"data chunk past the file", [](Bank &b) { b.dataChunkBytes = 1 << 20; }, nullptr, ZAVI_ERR_FORMAT},
        {"Vorbis data version", [](Bank &b) { b.mode = 15, b.dataVersion = 0; }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"non-interleaved", [](Bank &b) { b.flags = 2; }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"legacy mode", [](Bank &b) { b.mode = 1; }, nullptr, ZAVI_ERR_FILE_VERSION},
        {"unavailable mode", [](Bank &b) { b.mode = 13; }, nullptr, ZAVI_ERR_NOT_SUPPORTED},
        {"short length chunk", chunk(kBankLength, {1, 2, 3}), nullptr, ZAVI_ERR_FORMAT},
        {"short loop chunk", chunk(kBankLoop, u32Payload({1})), nullptr, ZAVI_ERR_FORMAT},
        {"partial sync record", chunk(kBankSyncNamed, std::vector<uint8_t>(100)), nullptr, ZAVI_ERR_FORMAT},
        {"partial sync word", chunk(kBankSyncUnnamed, {1, 2}), nullptr, ZAVI_ERR_FORMAT},
        {"short swapped set-up", chunk(kBankSetupSwapped, u32Payload({1, 2})), nullptr, ZAVI_ERR_FORMAT},
        {"speaker map 3", chunk(kBankSpeakerMap, {3}), nullptr, ZAVI_ERR_FORMAT},
        {"short Vorbis set-up", chunk(kBankVorbisSetup, u32Payload({1})), nullptr, ZAVI_ERR_FORMAT},
        {"no channels", chunk(kBankChannels8, {0}), nullptr, ZAVI_ERR_FORMAT},
        {"negative channels", chunk(kBankChannels8, {0xFF}), nullptr, ZAVI_ERR_FORMAT},
        {"too many channels", chunk(kBankChannels32, u32Payload({33})), nullptr, ZAVI_ERR_FORMAT},
        {"rate index 11", [](Bank &b) { b.subsounds[0].rateIndex = 11; }, nullptr, ZAVI_ERR_FORMAT},
        // 32 bytes decode to at most one ZADPCM block of 256 samples, or eight MPEG frames.
        {"ZADPCM longer than its blocks", [](Bank &b) { b.mode = 16, b.subsounds[0].length = (1 << 30) - 1; }, nullptr,
         ZAVI_ERR_FORMAT},
        {"MPEG longer than its frames", [](Bank &b) { b.mode = 11, b.subsounds[0].length = 8 * 1152 + 1; }, nullptr,
         ZAVI_ERR_FORMAT},
        {"data past the chunk", [](Bank &b) { b.subsounds[1].offsetUnits = 1000; }, nullptr, ZAVI_ERR_FORMAT},
        {"data before the previous", [](Bank &b) { b.subsounds[1].offsetUnits = 0, b.subsounds[0].offsetUnits = 2; },
         nullptr, ZAVI_ERR_FORMAT},
        {"chunk past the header chunk", chunk(kBankPeak, u32Payload({0})),
         [](std::vector<uint8_t> &f) { f[60 + 8 + 3] = 0x7F; }, ZAVI_ERR_FORMAT},
        {"name past the names chunk", nullptr,
         [](std::vector<uint8_t> &f) {
             const uint32_t headers = f[12] | f[13] << 8;
             f[60 + headers] = 0xF0;
         },
         ZAVI_ERR_FORMAT},
        {"name without an end", nullptr,
         [](std::vector<uint8_t> &f) {
             const uint32_t headers = f[12] | f[13] << 8;
             const uint32_t names = f[16] | f[17] << 8;
             f[60 + headers + names - 1] = 'x';
         },
         ZAVI_ERR_FORMAT},
    };
    for (const Case &c : cases)
    {
        Bank bank;
        BankSubSound s;
        s.length = 16;
        s.data = pcm16(ramp(16, 1, 0));
        s.name = "a";
        bank.subsounds = {s, s};
        if (c.edit)
        {
            c.edit(bank);
        }
        std::vector<uint8_t> file = bank.build();
        if (c.patch)
        {
            c.patch(file);
        }
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(file, ZAVI_CREATESAMPLE, &sound), c.result) << c.name;
        EXPECT_EQ(sound, nullptr) << c.name;
        if (sound)
        {
            ZAVI_Sound_Release(sound);
        }
    }
}

// A PCM subsound whose header claims more frames than its bytes hold is a sample of the frames
// that are there: nothing is allocated for the rest.
TEST_F(BankTest, APCMLengthIsCutToTheSubsoundsBytes)
{
    Bank bank;
    BankSubSound s;
    s.length = (1u << 30) - 1;
    s.data = pcm16(ramp(16, 1, 0));
    bank.subsounds = {s};
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open(bank.build(), ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    ZAVI_SOUND *sub = subsound(sound, 0);
    unsigned int length = 0;
    EXPECT_EQ(ZAVI_Sound_GetLength(sub, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(samples(sub), ramp(16, 1, 0));
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// A mono ZADPCM subsound played as a sample, as a compressed sample that the codec pool decodes
// while it plays, and as a refilled stream, with a seek inside a block: the same audio each time.
TEST(BankPlayback, SampleCompressedSampleAndStreamGiveTheSameAudio)
{
    std::mt19937 random(11);
    Bank bank;
    bank.mode = 16;
    BankSubSound s;
    s.length = 256 * 12;
    for (int i = 0; i < 12; i++)
    {
        const std::vector<uint8_t> bytes = randomBlock(random).bytes();
        s.data.insert(s.data.end(), bytes.begin(), bytes.end());
    }
    bank.subsounds = {s};
    expectSameAudioInEveryMode(bank.build(), 16, "bank_zadpcm");
}
