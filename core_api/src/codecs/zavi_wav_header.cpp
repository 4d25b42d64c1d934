// zavi_wav_header.cpp: the WAV header writer (little-endian, plain or extensible form).
#include "zavi_wav_header.h"

#include "../foundation/zavi_os.h"
#include "../foundation/zavi_types.h"

#include <algorithm>
#include <array>

namespace ZAVI
{
namespace
{
enum WavTag : uint16_t
{
    kTagPCM = 1,
    kTagFloat = 3,
    kTagExtensible = 0xFFFE,
};

// Two bytes of valid bits, four of channel mask and sixteen of sub-format; with the 18 plain bytes
// they make the 40 of kWavFmtExtensibleSize.
constexpr uint16_t kExtensibleExtraBytes = 22;
// Bytes of the chunk heads around the fmt body: "WAVE", "fmt " with its size, "data" with its size.
constexpr uint32_t kRiffOverhead = 20;

// The sub-format identifiers of the extensible form: the tag in the first two bytes, then the
// fixed tail of the standard's identifiers.
constexpr std::array<uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t bitsOf(ZAVI_SOUND_FORMAT format) { return uint16_t(soundSampleBytes(format) * 8); }

// The speakers that the first channels feed, in the standard's mask bits.
uint32_t channelMask(int32_t channels)
{
    // Indexed by channel count, each mask having as many bits set as there are channels: 4 gives
    // 0x33, the front pair and the back pair. Negative counts use entry 0, and counts above 8 set
    // every bit.
    constexpr std::array<uint32_t, 9> masks = {0x0, 0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0xF7, 0xFF};
    return channels > 8 ? 0xFFFFFFFFu : masks[size_t(std::max(channels, 0))];
}

// Appends little-endian values to a byte run.
class Writer
{
public:
    // The array stays the caller's and must have room for everything appended; size() then tells
    // how much of it to write.
    explicit Writer(uint8_t *bytes) : mBytes(bytes) {}
    // The array type admits only four-character literals; their terminator is not written.
    void tag(const char (&text)[5])
    {
        for (int i = 0; i < 4; i++)
        {
            mBytes[mSize++] = uint8_t(text[i]);
        }
    }
    void u16(uint16_t value)
    {
        mBytes[mSize++] = uint8_t(value);
        mBytes[mSize++] = uint8_t(value >> 8);
    }
    void u32(uint32_t value)
    {
        u16(uint16_t(value));
        u16(uint16_t(value >> 16));
    }
    void raw(const uint8_t *bytes, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++)
        {
            mBytes[mSize++] = bytes[i];
        }
    }
    uint32_t size() const { return mSize; }

private:
    uint8_t *mBytes;
    uint32_t mSize = 0;
};
} // namespace

bool wavHeaderExtensible(ZAVI_SOUND_FORMAT format, int32_t channels)
{
    // Stereo float stays plain although it is 32 bits wide, since it has a format tag of its own.
    // 24-bit integer mono takes the extensible form.
    return channels > 2 || (bitsOf(format) > 16 && format != ZAVI_SOUND_FORMAT_PCMFLOAT);
}

uint32_t wavMaxDataLength(ZAVI_SOUND_FORMAT format, int32_t channels)
{
    // The plain form leaves 4294967295 - 18 - 20 = 4294967257 bytes for data.
    const uint32_t fmtSize = wavHeaderExtensible(format, channels) ? kWavFmtExtensibleSize : kWavFmtPlainSize;
    return 0xFFFFFFFFu - fmtSize - kRiffOverhead;
}

// dataLength must not exceed wavMaxDataLength(), or the RIFF size wraps. The header is 46 bytes in
// the plain form and 68 in the extensible one; as the form depends only on format and channels, a
// rewrite with the same two covers exactly the same bytes.
ZAVI_RESULT WriteWavHeader(ZAVI_OS_FILE *file, ZAVI_SOUND_FORMAT format, int32_t channels, uint32_t rate,
                           uint32_t dataLength)
{
    if (!ZAVI_ASSERT(file))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool extensible = wavHeaderExtensible(format, channels);
    const uint32_t fmtSize = extensible ? kWavFmtExtensibleSize : kWavFmtPlainSize;
    const uint16_t bits = bitsOf(format);
    const uint16_t blockAlign = uint16_t(bits / 8 * channels);
    const uint16_t plainTag = format == ZAVI_SOUND_FORMAT_PCMFLOAT ? kTagFloat : kTagPCM;

    std::array<uint8_t, 8> riff = {};
    Writer riffHead(riff.data());
    riffHead.tag("RIFF");
    // Counts everything after this 8-byte head: 1000 data bytes in plain form give 18 + 1000 + 20
    // = 1038, for a file of 1046 bytes.
    riffHead.u32(fmtSize + dataLength + kRiffOverhead);

    std::array<uint8_t, 12> wave = {};
    Writer waveHead(wave.data());
    waveHead.tag("WAVE");
    waveHead.tag("fmt ");
    waveHead.u32(fmtSize);

    // Sized for the longer form; only body.size() bytes of it are written, 18 in the plain case.
    std::array<uint8_t, kWavFmtExtensibleSize> fmt = {};
    Writer body(fmt.data());
    body.u16(extensible ? uint16_t(kTagExtensible) : plainTag);
    body.u16(uint16_t(channels));
    body.u32(rate);
    body.u32(rate * blockAlign);
    body.u16(blockAlign);
    body.u16(bits);
    body.u16(extensible ? kExtensibleExtraBytes : 0);
    if (extensible)
    {
        // The valid bits equal the container width, and the real sample type moves to the
        // sub-format because the leading tag only says extensible.
        body.u16(bits);
        body.u32(channelMask(channels));
        body.u16(plainTag);
        body.raw(kSubFormatTail.data(), uint32_t(kSubFormatTail.size()));
    }

    std::array<uint8_t, 8> data = {};
    Writer dataHead(data.data());
    dataHead.tag("data");
    dataHead.u32(dataLength);

    // The pieces are written in file order, so on success the file stands at the first audio byte.
    // A failure part way returns at once and leaves the header incomplete.
    ZAVI_CHECK(ZAVI_OS_File_Seek(file, 0));
    ZAVI_CHECK(ZAVI_OS_File_Write(file, riff.data(), riffHead.size(), false));
    ZAVI_CHECK(ZAVI_OS_File_Write(file, wave.data(), waveHead.size(), false));
    ZAVI_CHECK(ZAVI_OS_File_Write(file, fmt.data(), body.size(), false));
    ZAVI_CHECK(ZAVI_OS_File_Write(file, data.data(), dataHead.size(), false));
    return ZAVI_OK;
}

} // namespace ZAVI
