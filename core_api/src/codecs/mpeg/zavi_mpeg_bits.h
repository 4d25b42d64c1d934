// zavi_mpeg_bits.h: the MPEG decoders' bit reader, most significant bit first. It reads a buffer
// that has at least kBitReaderPadding zero bytes after its `size` bytes of data, so that a peek of
// up to 32 bits is one bounds test and one 8-byte load: a position past the data reads as zero bits.
#ifndef ZAVI_MPEG_BITS_H
#define ZAVI_MPEG_BITS_H

#include <cstdint>
#include <cstring>

namespace ZAVI::MPEG
{
constexpr uint32_t kBitReaderPadding = 8;

class BitReader
{
public:
    BitReader() = default;
    BitReader(const uint8_t *data, uint32_t size) : mData(data), mSize(size) {}

    // The next n bits (0..32) without consuming them.
    uint32_t peek(int n) const
    {
        const uint32_t byte = mPos >> 3;
        if (n == 0 || byte >= mSize)
        {
            return 0;
        }
        uint64_t word;
        std::memcpy(&word, mData + byte, sizeof(word));
        word = __builtin_bswap64(word) << (mPos & 7);
        return uint32_t(word >> (64 - n));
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
