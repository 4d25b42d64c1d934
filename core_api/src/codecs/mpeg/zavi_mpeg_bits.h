// zavi_mpeg_bits.h: the MPEG decoders' bit reader, most significant bit first. It reads a buffer
// that has at least kBitReaderPadding zero bytes after its `size` bytes of data, so that a peek of
// up to 24 bits needs one bounds test only: a position past the data reads as zero bits.
#ifndef ZAVI_MPEG_BITS_H
#define ZAVI_MPEG_BITS_H

#include <cstdint>

namespace ZAVI::MPEG
{
constexpr uint32_t kBitReaderPadding = 8;

class BitReader
{
public:
    BitReader() = default;
    BitReader(const uint8_t *data, uint32_t size) : mData(data), mSize(size) {}

    // The next n bits (0..24) without consuming them.
    uint32_t peek(int n) const
    {
        if (n == 0)
        {
            return 0;
        }
        uint32_t byte = mPos >> 3;
        if (byte >= mSize)
        {
            return 0;
        }
        const uint8_t *p = mData + byte;
        uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return (word << (mPos & 7)) >> (32 - n);
    }
    void skip(uint32_t n) { mPos += n; }
    uint32_t read(int n)
    {
        uint32_t value = peek(n);
        mPos += uint32_t(n);
        return value;
    }
    bool readBit() { return read(1) != 0; }

    uint32_t position() const { return mPos; }
    void setPosition(uint32_t bits) { mPos = bits; }
    const uint8_t *data() const { return mData; }
    uint32_t size() const { return mSize; }

private:
    const uint8_t *mData = nullptr;
    uint32_t mSize = 0;
    uint32_t mPos = 0;
};

} // namespace ZAVI::MPEG

#endif
