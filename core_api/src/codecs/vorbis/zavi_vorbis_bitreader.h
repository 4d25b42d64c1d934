// zavi_vorbis_bitreader.h: the bit reader of the Vorbis decoder. Bits come least significant
// first. Nothing is ever read at or past the end of the packet: bits beyond it read as zero, so
// that a damaged or truncated packet decodes to silence where its data is missing, and the
// decoders ask atEnd() where running out of data ends what they do.
#ifndef ZAVI_VORBIS_BITREADER_H
#define ZAVI_VORBIS_BITREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZAVI
{
class VorbisBitReader
{
public:
    VorbisBitReader() = default;
    VorbisBitReader(const uint8_t *data, size_t size) { init(data, size); }

    void init(const uint8_t *data, size_t size)
    {
        mData = data;
        mSize = size;
        mBit = 0;
    }

    // The next 64 bits without consuming them, the first in bit 0. Whole words are loaded while
    // eight bytes remain; the last bytes of a packet are gathered one by one.
    uint64_t peek64() const
    {
        const size_t byte = static_cast<size_t>(mBit >> 3);
        const unsigned shift = static_cast<unsigned>(mBit & 7);
        uint64_t word = 0;
        if (byte + 8 <= mSize)
        {
            std::memcpy(&word, mData + byte, 8);
            word = fromLittleEndian(word);
            if (shift != 0 && byte + 9 <= mSize)
            {
                return (word >> shift) | (static_cast<uint64_t>(mData[byte + 8]) << (64 - shift));
            }
            return word >> shift;
        }
        for (size_t i = byte; i < mSize; i++)
        {
            word |= static_cast<uint64_t>(mData[i]) << (8 * (i - byte));
        }
        return word >> shift;
    }

    uint32_t peek32() const { return static_cast<uint32_t>(peek64()); }

    // Consumes n bits; the position may pass the end, which atEnd() then reports.
    void skip(uint32_t n) { mBit += n; }

    // n from 0 to 32.
    uint32_t readBits(uint32_t n)
    {
        if (n == 0)
        {
            return 0;
        }
        const uint64_t bits = peek64();
        mBit += n;
        return static_cast<uint32_t>(n == 32 ? bits : bits & ((uint64_t{1} << n) - 1));
    }

    bool readFlag() { return readBits(1) != 0; }

    // True once the byte position has reached the end: a read that ends on the packet's last bit
    // counts as past it.
    bool atEnd() const { return (mBit >> 3) >= mSize; }

private:
    static uint64_t fromLittleEndian(uint64_t word)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return __builtin_bswap64(word);
#else
        return word;
#endif
    }

    const uint8_t *mData = nullptr;
    size_t mSize = 0;
    uint64_t mBit = 0;
};

// Bits needed to write x: 0 for 0, 1 for 1, 2 for 2 and 3, ...
constexpr uint32_t vorbisIlog(uint32_t x)
{
    uint32_t bits = 0;
    while (x != 0)
    {
        bits++;
        x >>= 1;
    }
    return bits;
}

} // namespace ZAVI

#endif
