// DLS banks opened as sounds: one subsound a wave with its format, length, loop and name, read as
// plain PCM; and banks that are broken or hostile give a result code, never a write outside the
// tables.
#include "dls_writer.h"
#include "music_fixture.h"

namespace zavi_test
{
namespace
{
class DLSBank : public MusicSystem
{
protected:
    ZAVI_SOUND *openBank(const std::vector<uint8_t> &bank, ZAVI_MODE mode = 0)
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(bank, ZAVI_OPENONLY | mode, &sound), ZAVI_OK);
        return sound;
    }
    static ZAVI_SOUND *wave(ZAVI_SOUND *bank, int index)
    {
        ZAVI_SOUND *sub = nullptr;
        EXPECT_EQ(ZAVI_Sound_GetSubSound(bank, index, &sub), ZAVI_OK);
        return sub;
    }
};

std::vector<int16_t> ramp(size_t count, int step)
{
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; i++)
    {
        values[i] = int16_t(int(i) * step);
    }
    return values;
}

TEST_F(DLSBank, WavesBecomeSubsoundsWithTheirFormatLengthLoopAndName)
{
    DLSWaveSpec mono;
    mono.samples = ramp(1000, 3); // 2000 data bytes
    mono.info.loop = true;
    mono.info.loopStart = 100;
    mono.info.loopLength = 50;
    mono.name = "mono wave";
    DLSWaveSpec stereo24;
    stereo24.bits = 8; // written as bytes; the fmt chunk below says 24-bit stereo
    stereo24.samples = std::vector<int16_t>(6000, 0);
    stereo24.name = "odd";
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    std::vector<uint8_t> bytes = writeDLS({instrument}, {mono, stereo24});
    // Patch the second fmt chunk to 24-bit stereo: its data then holds 6000 / 6 = 1000 frames.
    const std::string marker = "fmt ";
    size_t second = 0;
    for (size_t at = 0, found = 0; at + 4 < bytes.size(); at++)
    {
        if (std::memcmp(&bytes[at], marker.data(), 4) == 0 && ++found == 2)
        {
            second = at + 8;
            break;
        }
    }
    ASSERT_NE(second, 0u);
    bytes[second + 2] = 2;   // channels
    bytes[second + 14] = 24; // bits

    ZAVI_SOUND *bank = openBank(bytes);
    ASSERT_NE(bank, nullptr);
    int count = 0;
    ASSERT_EQ(ZAVI_Sound_GetNumSubSounds(bank, &count), ZAVI_OK);
    ASSERT_EQ(count, 2);

    ZAVI_SOUND *first = wave(bank, 0);
    EXPECT_EQ(length(first), 1000u);
    unsigned int loopStart = 0, loopEnd = 0;
    ASSERT_EQ(ZAVI_Sound_GetLoopPoints(first, &loopStart, ZAVI_TIMEUNIT_PCM, &loopEnd, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(loopStart, 100u);
    EXPECT_EQ(loopEnd, 149u);
    char name[256] = {};
    ASSERT_EQ(ZAVI_Sound_GetName(first, name, sizeof(name)), ZAVI_OK);
    EXPECT_STREQ(name, "mono wave");

    ZAVI_SOUND *second24 = wave(bank, 1);
    EXPECT_EQ(length(second24), 1000u);
    ZAVI_SOUND_TYPE type;
    ZAVI_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    ASSERT_EQ(ZAVI_Sound_GetFormat(second24, &type, &format, &channels, &bits), ZAVI_OK);
    EXPECT_EQ(format, ZAVI_SOUND_FORMAT_PCM24);
    EXPECT_EQ(channels, 2);
    ZAVI_MODE mode = 0;
    ASSERT_EQ(ZAVI_Sound_GetMode(second24, &mode), ZAVI_OK);
    EXPECT_FALSE(mode & ZAVI_LOOP_NORMAL) << "a wave without loops does not loop";
}

TEST_F(DLSBank, SamplesReadAsStoredAndEightBitBecomeSigned)
{
    DLSWaveSpec eight;
    eight.bits = 8;
    eight.samples = {0, -128, 127, 1}; // stored 0x80, 0x00, 0xFF, 0x81
    DLSWaveSpec sixteen;
    sixteen.samples = ramp(64, 7);
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    ZAVI_SOUND *bank = openBank(writeDLS({instrument}, {eight, sixteen}), ZAVI_CREATESTREAM);
    ASSERT_NE(bank, nullptr);

    int8_t got8[4] = {};
    unsigned int read = 0;
    ZAVI_SOUND *first = wave(bank, 0);
    ASSERT_EQ(ZAVI_Sound_SeekData(first, 0), ZAVI_OK);
    ZAVI_Sound_ReadData(first, got8, sizeof(got8), &read);
    ASSERT_EQ(read, 4u);
    EXPECT_EQ(got8[0], 0);
    EXPECT_EQ(got8[1], -128);
    EXPECT_EQ(got8[2], 127);
    EXPECT_EQ(got8[3], 1);

    // From frame 10 of the second wave; reading stops at the wave's data, not in the next chunk.
    ZAVI_SOUND *second = wave(bank, 1);
    ASSERT_EQ(ZAVI_Sound_SeekData(second, 10), ZAVI_OK);
    std::vector<int16_t> got16(100, -1);
    ZAVI_Sound_ReadData(second, got16.data(), unsigned(got16.size() * 2), &read);
    ASSERT_EQ(read, 54u * 2);
    for (int i = 0; i < 54; i++)
    {
        EXPECT_EQ(got16[size_t(i)], (i + 10) * 7);
    }
}

// Banks that are not banks, and banks whose counts, lists or names would reach outside their
// tables: each is refused or loads what fits, and never writes beyond a table.
TEST_F(DLSBank, BrokenAndHostileBanks)
{
    DLSWaveSpec wave;
    wave.samples = ramp(16, 1);
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    const std::vector<uint8_t> good = writeDLS({instrument}, {wave});

    auto withForm = [&](const char *type) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[8], type, 4);
        return b;
    };
    auto form = [](const std::vector<std::vector<uint8_t>> &chunks) {
        Writer body;
        body.text("DLS ", 4);
        for (const auto &c : chunks)
        {
            body.raw(c);
        }
        Writer file;
        file.text("RIFF", 4).u32le(uint32_t(body.data.size())).raw(body.data);
        return file.data;
    };
    auto count = [](const char *id, uint32_t n) {
        Writer w;
        if (std::string(id) == "ptbl")
        {
            w.u32le(8);
        }
        w.u32le(n);
        return riffChunk(id, w.data);
    };
    Writer insh;
    insh.u32le(1).u32le(0).u32le(0);
    Writer fmt;
    fmt.u16le(1).u16le(1).u32le(8000).u32le(8000).u16le(1).u16le(8);
    const auto pool =
        riffList("wvpl", {riffList("wave", {riffChunk("fmt ", fmt.data), riffChunk("data", std::vector<uint8_t>(9, 1)),
                                            dlsName(std::string(300, 'w'))})});
    const auto ins = riffList("ins ", {riffChunk("insh", insh.data), dlsName(std::string(600, 'x'))});
    std::vector<uint8_t> nested = riffChunk("vers", std::vector<uint8_t>(8, 0));
    for (int i = 0; i < 40; i++)
    {
        nested = riffList("deep", {nested});
    }

    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        ZAVI_RESULT expected;
    };
    const std::vector<Case> cases = {
        {"a WAVE form", withForm("WAVE"), ZAVI_ERR_FORMAT},
        {"no colh", form({count("ptbl", 0)}), ZAVI_ERR_FORMAT},
        {"colh of 0", form({count("colh", 0)}), ZAVI_ERR_FORMAT},
        {"colh beyond the file", form({count("colh", 0x10000000)}), ZAVI_ERR_FORMAT},
        {"ptbl beyond the file", form({count("colh", 1), count("ptbl", 0xFFFFFFFF)}), ZAVI_ERR_FORMAT},
        {"lists nested 40 deep", form({count("colh", 1), nested}), ZAVI_ERR_FORMAT},
        // Surplus instruments and chunks met before their table are skipped.
        {"regions before colh",
         form({riffList("rgn ", {riffChunk("rgnh", std::vector<uint8_t>(12, 1))}), count("colh", 1), ins,
               count("ptbl", 1), pool}),
         ZAVI_OK},
        {"three ins lists for one", form({count("colh", 1), ins, ins, ins, count("ptbl", 1), pool}), ZAVI_OK},
        {"waves beyond ptbl", form({count("colh", 1), ins, count("ptbl", 1), riffList("wvpl", {pool, pool, pool})}),
         ZAVI_OK},
    };
    for (const Case &c : cases)
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(c.bytes, ZAVI_OPENONLY, &sound), c.expected) << c.what;
    }

    // An articulation chunk that claims nearly 4 GiB and 2^24 blocks in a file of a few hundred
    // bytes: refused without a block allocated for them.
    Writer art;
    art.text("art1", 4).u32le(0xFFFFFFF0).u32le(8).u32le(0x01000000);
    Writer lart;
    lart.text("LIST", 4).u32le(uint32_t(4 + art.data.size())).text("lart", 4).raw(art.data);
    const std::vector<uint8_t> hostile =
        form({count("colh", 1), riffList("ins ", {riffChunk("insh", insh.data), lart.data}), count("ptbl", 1), pool});
    int peakBefore = 0;
    ASSERT_EQ(ZAVI_Memory_GetStats(nullptr, &peakBefore, false), ZAVI_OK);
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(open(hostile, ZAVI_OPENONLY, &sound), ZAVI_ERR_FORMAT);
    int peakAfter = 0;
    ASSERT_EQ(ZAVI_Memory_GetStats(nullptr, &peakAfter, false), ZAVI_OK);
    EXPECT_LT(peakAfter - peakBefore, 1 << 20);
}

TEST_F(DLSBank, OddChunksArePaddedAndLongNamesAreCut)
{
    DLSWaveSpec odd;
    odd.bits = 8;
    odd.samples = {1, 2, 3}; // an odd data chunk: its pad byte comes before the INFO list
    odd.name = std::string(400, 'n');
    DLSInstrumentSpec instrument;
    instrument.regions.push_back(DLSRegionSpec{});
    ZAVI_SOUND *bank = openBank(writeDLS({instrument}, {odd, odd}));
    ASSERT_NE(bank, nullptr);
    int count = 0;
    ASSERT_EQ(ZAVI_Sound_GetNumSubSounds(bank, &count), ZAVI_OK);
    ASSERT_EQ(count, 2);
    char name[1024] = {};
    ASSERT_EQ(ZAVI_Sound_GetName(wave(bank, 1), name, sizeof(name)), ZAVI_OK);
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
    EXPECT_EQ(length(wave(bank, 1)), 3u);
}

} // namespace
} // namespace zavi_test
