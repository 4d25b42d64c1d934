// zavi_mpeg_bits.h: the MPEG decoders' bit readers, most significant bit first. They read a buffer
// that has at least kBitReaderPadding zero bytes after its `size` bytes of data, so that a peek of
// up to 32 bits is one bounds test and one 8-byte load: a position past the data reads as zero bits.
#ifndef ZAVI_MPEG_BITS_H
#define ZAVI_MPEG_BITS_H

#include <cstdint>
#include <cstring>

namespace ZAVI::MPEG
{
constexpr uint32_t kBitReaderPadding = 16;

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

// The bits of a reader from its position on, held in a register: the Huffman decoding reads a
// code, its extensions and its signs by shifts, and refills the register once per value. After a
// refill at least kBitWindowBits bits are held. It loads up to 16 bytes past its position, which
// the padding covers while the position lies inside the data.
constexpr int kBitWindowBits = 56;

class BitWindow
{
public:
    explicit BitWindow(const BitReader &reader) : mData(reader.data()), mNext(reader.position() >> 3)
    {
        refill();
        skip(int(reader.position() & 7));
    }

    void refill()
    {
        uint64_t word;
        std::memcpy(&word, mData + mNext, sizeof(word));
        mBits |= __builtin_bswap64(word) >> mCount;
        mNext += (63 - uint32_t(mCount)) >> 3;
        mCount |= kBitWindowBits;
    }
    // The next n bits, n from 1 to the bits held.
    uint32_t peek(int n) const { return uint32_t(mBits >> (64 - n)); }
    void skip(int n)
    {
        mBits <<= n;
        mCount -= n;
    }
    uint32_t read(int n)
    {
        const uint32_t value = peek(n);
        skip(n);
        return value;
    }
    // The next bit, as 0 or 1, consumed only when take is 1.
    uint32_t takeBit(uint32_t take)
    {
        const uint32_t bit = uint32_t(mBits >> 63) & take;
        skip(int(take));
        return bit;
    }
    uint32_t position() const { return mNext * 8 - uint32_t(mCount); }

private:
    const uint8_t *mData;
    uint32_t mNext; // the byte after those held
    int mCount = 0;
    uint64_t mBits = 0;
};

} // namespace ZAVI::MPEG

#endif
