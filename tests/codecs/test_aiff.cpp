// AIFF and AIFC files through the public interface: files that sox wrote read back as sox
// decodes them, from a file and from memory, as sample and as stream, with seeks; hand-made
// files cover little-endian AIFC, the sound data's offset and end, and damaged headers.
#include "codec_fixture.h"

#include "codecs/zavi_codec_aiff.h"
#include "zavi.h"

#include <algorithm>
#include <cstring>

using namespace zavi_test;

namespace
{
// Tests an AIFF codec at two levels. The fixture's tests go through the public sound calls, with
// audio that sox wrote and then decoded to raw PCM as the reference. The plain tests skip the
// system: they build a file from nested big-endian chunks, hand it to a codec opened directly over
// memory, and compare format, samples and result codes. Builders nest from the inside out, chunk
// bodies first, then chunks, then the enclosing form, because each size field is taken from the
// finished bytes it covers.
class AiffSound : public SoundSystemTest
{};

// Every byte a stream or an open-only sound decodes, read in pieces of chunkBytes.
std::vector<uint8_t> readAll(ZAVI_SOUND *sound, uint32_t chunkBytes)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(chunkBytes);
    for (;;)
    {
        unsigned int read = 0;
        const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, chunk.data(), chunkBytes, &read);
        // The bytes are appended before the result is looked at, since the last call can deliver a
        // partial piece together with the end-of-file code.
        all.insert(all.end(), chunk.begin(), chunk.begin() + read);
        // A read that gives nothing also ends the loop, so a codec that kept returning OK with no
        // data fails the expectation below instead of hanging the test.
        if (result != ZAVI_OK || read == 0)
        {
            EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);
            return all;
        }
    }
}

// The whole memory of a sample.
std::vector<uint8_t> lockAll(ZAVI_SOUND *sound, uint32_t bytes)
{
    void *first = nullptr;
    void *second = nullptr;
    unsigned int firstBytes = 0;
    unsigned int secondBytes = 0;
    EXPECT_EQ(ZAVI_Sound_Lock(sound, 0, bytes, &first, &second, &firstBytes, &secondBytes), ZAVI_OK);
    // Only the first locked region is copied, and it is copied before the unlock while the pointer
    // is still valid. Should the lock wrap into a second region, the result comes out shorter than
    // asked and the caller's comparison fails.
    std::vector<uint8_t> out(static_cast<uint8_t *>(first), static_cast<uint8_t *>(first) + firstBytes);
    EXPECT_EQ(ZAVI_Sound_Unlock(sound, first, second, firstBytes, secondBytes), ZAVI_OK);
    return out;
}

// Big-endian writer for hand-made files.
struct BigEndian
{
    std::vector<uint8_t> data;
    BigEndian &text(const char *four)
    {
        for (int i = 0; i < 4; i++)
        {
            data.push_back(uint8_t(four[i]));
        }
        return *this;
    }
    // The high byte goes first, so 0x1234 is stored as 12 34. The casts keep only the low 16 bits
    // of the argument.
    BigEndian &u16(uint32_t v)
    {
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
        return *this;
    }
    BigEndian &u32(uint32_t v)
    {
        u16(v >> 16);
        return u16(v & 0xFFFF);
    }
    BigEndian &raw(const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
        {
            data.push_back(b);
        }
        return *this;
    }
    // The size field counts the body alone, without the pad byte that keeps the next chunk on an
    // even offset. A 3-byte body gives size 3 and takes 4 + 4 + 3 + 1 = 12 bytes in the file.
    BigEndian &chunk(const char *id, const std::vector<uint8_t> &body)
    {
        text(id).u32(uint32_t(body.size())).raw(body);
        if (body.size() & 1)
        {
            data.push_back(0);
        }
        return *this;
    }
};

// 44100 Hz as an 80-bit extended number.
const std::vector<uint8_t> kRate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// The body is 18 bytes, or 24 with a compression type. The frame count is written as 0, so a
// length that a test sees cannot come from this field and must follow from the sound data. A
// negative channel count is stored in two's complement: -2 becomes 0xFFFE.
std::vector<uint8_t> commBody(int16_t channels, int16_t bits, const char *compression = nullptr)
{
    BigEndian body;
    body.u16(uint16_t(channels)).u32(0).u16(uint16_t(bits)).raw(kRate44100);
    if (compression)
    {
        body.text(compression).raw({0, 0}); // an empty name, padded
    }
    return body.data;
}

// Two 32-bit fields, the offset and a zero block size, come before the data. The offset is filled
// with 0xEE bytes, which differ from the tests' samples, so a reader that ignores the offset
// returns visibly wrong audio.
std::vector<uint8_t> ssndBody(uint32_t offset, const std::vector<uint8_t> &samples)
{
    BigEndian body;
    body.u32(offset).u32(0).raw(std::vector<uint8_t>(offset, 0xEE)).raw(samples);
    return body.data;
}

// The size covers the four-character type as well as the chunks, hence the added 4; a form with no
// chunks has size 4.
std::vector<uint8_t> form(const char *type, const std::vector<uint8_t> &chunks)
{
    BigEndian file;
    file.text("FORM").u32(uint32_t(chunks.size() + 4)).text(type).raw(chunks);
    return file.data;
}

// The codec gets its own copy of the bytes, so a temporary vector may be passed. The caller's
// object owns the codec and must outlive its use.
ZAVI_RESULT openCodec(OpenedCodec &opened, const std::vector<uint8_t> &file)
{
    return opened.open(ZAVI::CodecAIFF::getDescriptionEx(), file);
}
} // namespace

TEST_F(AiffSound, SoxFilesReadBitExactAsSampleAndStreamFromFileAndMemory)
{
    const struct
    {
        const char *type;
        int bits;
        int channels;
        int rate;
        ZAVI_SOUND_FORMAT format;
    } cases[] = {
        {"aiff", 8, 1, 8000, ZAVI_SOUND_FORMAT_PCM8},    {"aiff", 16, 2, 44100, ZAVI_SOUND_FORMAT_PCM16},
        {"aiff", 24, 1, 22050, ZAVI_SOUND_FORMAT_PCM24}, {"aiff", 32, 2, 48000, ZAVI_SOUND_FORMAT_PCM32},
        {"aifc", 16, 1, 11025, ZAVI_SOUND_FORMAT_PCM16}, {"aifc", 24, 2, 96000, ZAVI_SOUND_FORMAT_PCM24},
    };
    for (const auto &c : cases)
    {
        const std::string name = std::string("sox_") + c.type + std::to_string(c.bits) + "_" +
                                 std::to_string(c.channels) + "_" + std::to_string(c.rate);
        SCOPED_TRACE(name);
        const std::string aiff = workFile(name + "." + c.type);
        const std::string raw = workFile(name + ".raw");
        const std::string format = " -b " + std::to_string(c.bits) + " -c " + std::to_string(c.channels);
        // The second command keeps the depth and channel count and asks for signed little-endian
        // samples. That is the layout expected from the sound, so the two can be compared byte for
        // byte, 8-bit samples included.
        if (!runTool("sox -n -r " + std::to_string(c.rate) + format + " -t " + c.type + " '" + aiff +
                     "' synth 0.37 sine 300 sine 700 gain -2") ||
            !runTool("sox '" + aiff + "' -t raw -e signed -L" + format + " '" + raw + "'"))
        {
            GTEST_SKIP() << "sox is not installed";
        }
        const std::vector<uint8_t> expected = readFile(raw);
        const std::vector<uint8_t> file = readFile(aiff);
        ASSERT_FALSE(expected.empty());

        for (const bool memory : {false, true})
        {
            // A sample is decoded at creation and checked through its memory; both open-only modes
            // leave the data to be pulled by reads.
            for (const ZAVI_MODE mode :
                 {ZAVI_MODE(ZAVI_CREATESAMPLE), ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
            {
                SCOPED_TRACE(std::to_string(mode) + (memory ? " memory" : " file"));
                ZAVI_SOUND *sound = nullptr;
                ASSERT_EQ(memory ? createFromMemory(file, mode, &sound)
                                 : ZAVI_System_CreateSound(system, aiff.c_str(), mode, nullptr, &sound),
                          ZAVI_OK);
                ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
                ZAVI_SOUND_FORMAT sampleFormat = ZAVI_SOUND_FORMAT_NONE;
                int channels = 0;
                int bits = 0;
                ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &type, &sampleFormat, &channels, &bits), ZAVI_OK);
                EXPECT_EQ(type, ZAVI_SOUND_TYPE_AIFF);
                EXPECT_EQ(sampleFormat, c.format);
                EXPECT_EQ(channels, c.channels);
                EXPECT_EQ(bits, c.bits);
                float frequency = 0;
                ASSERT_EQ(ZAVI_Sound_GetDefaults(sound, &frequency, nullptr), ZAVI_OK);
                EXPECT_EQ(frequency, float(c.rate));
                const uint32_t frameBytes = uint32_t(c.bits / 8 * c.channels);
                unsigned int length = 0;
                ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
                // Lengths count frames, not single samples: a 24-bit stereo frame is 24 / 8 * 2 =
                // 6 bytes.
                EXPECT_EQ(length * frameBytes, expected.size());

                if (mode == ZAVI_CREATESAMPLE)
                {
                    EXPECT_EQ(lockAll(sound, uint32_t(expected.size())), expected);
                }
                else
                {
                    // 999 is not a multiple of 2, 4, 6 or 8, so for most of the formats a piece
                    // ends inside a frame and the next must resume there without losing bytes.
                    EXPECT_EQ(readAll(sound, 999), expected);
                    // Each seek goes backward: from the end to just past the middle, then to the
                    // start, then to 17 after 64 frames have been read. Every case holds thousands
                    // of frames, so the 64-frame reads stay clear of the end.
                    for (unsigned int frame : {length / 2 + 3, 0u, 17u})
                    {
                        ASSERT_EQ(ZAVI_Sound_SeekData(sound, frame), ZAVI_OK);
                        std::vector<uint8_t> part(64 * frameBytes);
                        unsigned int read = 0;
                        ASSERT_EQ(ZAVI_Sound_ReadData(sound, part.data(), unsigned(part.size()), &read), ZAVI_OK);
                        ASSERT_EQ(read, part.size());
                        EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + frame * frameBytes))
                            << frame;
                    }
                }
                EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
            }
        }
    }
}

TEST(AiffCodec, RatesFromExtendedNumbers)
{
    // The first two bytes hold the exponent with a bias of 16383, the rest a mantissa with an
    // explicit leading one. For 8000, 0x400B gives exponent 12, and 0xFA00 = 64000 shifted down by
    // 15 - 12 = 3 bits is 8000. The upper limit, 2147483520, is the largest float below 2^31.
    const struct
    {
        std::vector<uint8_t> bytes;
        int32_t rate;
    } cases[] = {
        {kRate44100, 44100},
        {{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, 8000},
        {{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 96000},
        {{0x40, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 3}, // 1.5 * 2: exact
        {{0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 1}, // 1.5 truncates
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},          // infinity
        {{0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 2147483520}, // far too large: held in range
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(ZAVI::CodecAIFF::rateFromExtended(c.bytes.data()), c.rate) << c.rate;
    }
}

TEST(AiffCodec, LittleEndianAIFCOffsetAndPaddedChunksReadOnlyTheSoundData)
{
    const std::vector<uint8_t> bigSamples = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const std::vector<uint8_t> littleSamples = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    // All three files hold the same three mono frames, so one set of expectations serves them. In
    // the offset case the SSND body is 8 + 5 + 6 = 19 bytes; taking off the fields and the offset
    // leaves 6 bytes, or 3 frames. Counting the filler, the pad byte or the later chunk would show
    // as extra or wrong samples.
    const struct
    {
        const char *name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"sowt",
         form("AIFC",
              BigEndian().chunk("COMM", commBody(1, 16, "sowt")).chunk("SSND", ssndBody(0, littleSamples)).data)},
        {"NONE",
         form("AIFC", BigEndian().chunk("COMM", commBody(1, 16, "NONE")).chunk("SSND", ssndBody(0, bigSamples)).data)},
        // An odd chunk and its pad byte before the data, an offset inside it, a chunk after it.
        {"offset", form("AIFF", BigEndian()
                                    .chunk("NAME", {'a', 'b', 'c'})
                                    .chunk("COMM", commBody(1, 16))
                                    .chunk("SSND", ssndBody(5, bigSamples))
                                    .chunk("APPL", std::vector<uint8_t>(8, 0x77))
                                    .data)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenedCodec opened;
        ASSERT_EQ(openCodec(opened, c.file), ZAVI_OK);
        const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
        EXPECT_EQ(format.frequency, 44100);
        EXPECT_EQ(format.lengthpcm, 3u);
        ZAVI_RESULT result = ZAVI_OK;
        // Ten frames are asked for where three exist, so the read must deliver the three and
        // report the end in the same call.
        const std::vector<int16_t> samples = opened.read<int16_t>(10, 1, &result);
        EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);
        EXPECT_EQ(samples, (std::vector<int16_t>{0x1234, 0x5678, int16_t(0x9ABC)}));
        // The codec stands at its end here, so this also shows that a seek makes it readable
        // again.
        ASSERT_EQ(opened.codec->setPosition(0, 2, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(opened.read<int16_t>(10, 1), (std::vector<int16_t>{int16_t(0x9ABC)}));
    }
}

TEST(AiffCodec, DamagedHeadersGiveAResult)
{
    const std::vector<uint8_t> samples(16, 1);
    // Each file breaks one rule and is otherwise well formed, which ties the result code to that
    // rule. The AIFC file with a short COMM has the 18-byte body that suits plain AIFF but lacks
    // the compression type. The last file declares 12 bytes of SSND, 4 of them data, with an
    // offset of 9.
    const struct
    {
        const char *name;
        std::vector<uint8_t> file;
        ZAVI_RESULT result;
    } cases[] = {
        {"not a form", BigEndian().text("RIFF").u32(4).text("AIFF").data, ZAVI_ERR_FORMAT},
        {"other form", form("8SVX", {}), ZAVI_ERR_FORMAT},
        {"no data", form("AIFF", BigEndian().chunk("COMM", commBody(1, 16)).data), ZAVI_ERR_FILE_LOAD},
        {"12-bit", form("AIFF", BigEndian().chunk("COMM", commBody(1, 12)).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_FORMAT},
        {"compressed",
         form("AIFC", BigEndian().chunk("COMM", commBody(1, 16, "ima4")).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_FORMAT},
        {"negative channels",
         form("AIFF", BigEndian().chunk("COMM", commBody(-2, 16)).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_FORMAT},
        {"no channels",
         form("AIFF", BigEndian().chunk("COMM", commBody(0, 16)).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_BAD_PARAMETER},
        {"short COMM", form("AIFF", BigEndian().chunk("COMM", {0, 1, 0, 0}).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_FORMAT},
        {"short AIFC COMM",
         form("AIFC", BigEndian().chunk("COMM", commBody(1, 16)).chunk("SSND", ssndBody(0, samples)).data),
         ZAVI_ERR_FORMAT},
        {"SSND under 8 bytes",
         form("AIFF", BigEndian().chunk("COMM", commBody(1, 16)).chunk("SSND", {0, 0, 0, 0}).data), ZAVI_ERR_FORMAT},
        {"offset past SSND",
         form("AIFF", BigEndian().chunk("COMM", commBody(1, 16)).text("SSND").u32(12).u32(9).u32(0).u32(0).data),
         ZAVI_ERR_FORMAT},
    };
    for (const auto &c : cases)
    {
        OpenedCodec opened;
        EXPECT_EQ(openCodec(opened, c.file), c.result) << c.name;
    }
}

TEST(AiffCodec, EveryCutOfAFileFailsOrReadsWhatItHolds)
{
    // Eight bytes make two 16-bit stereo frames. The whole file is 12 + 32 + 26 = 70 bytes, with
    // the samples starting at byte 62.
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> whole =
        form("AIFC", BigEndian().chunk("COMM", commBody(2, 16, "NONE")).chunk("SSND", ssndBody(2, samples)).data);
    // The chunk sizes still describe the whole file after a cut, so the codec has to bound the
    // length by the bytes present.
    for (size_t length = 0; length < whole.size(); length++)
    {
        SCOPED_TRACE(length);
        OpenedCodec opened;
        const ZAVI_RESULT result = openCodec(opened, std::vector<uint8_t>(whole.begin(), whole.begin() + length));
        if (result != ZAVI_OK)
        {
            EXPECT_TRUE(result == ZAVI_ERR_FILE_EOF || result == ZAVI_ERR_FORMAT || result == ZAVI_ERR_FILE_LOAD ||
                        result == ZAVI_ERR_BAD_PARAMETER)
                << result;
            continue;
        }
        // Only whole frames of what the file still holds.
        const size_t held = length > whole.size() - samples.size() ? length - (whole.size() - samples.size()) : 0;
        // A cut at 67 leaves 5 sample bytes, which is one frame; the odd byte is dropped. The read
        // below then gives 5 / 4 * 2 = 2 samples.
        EXPECT_EQ(opened.waveFormat().lengthpcm, held / 4);
        EXPECT_EQ(opened.read<int16_t>(8, 2).size(), held / 4 * 2);
    }
}
