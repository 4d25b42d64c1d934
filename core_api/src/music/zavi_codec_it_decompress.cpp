// The IT sample decompressor: variable-width difference streams in blocks, for 8- and 16-bit data.
#include "music/zavi_codec_it.h"

#include "zavi_debug.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// Reads fields of up to 17 bits, least significant bit first, from one block's bytes. A field
// that would run past them exhausts the reader instead.
class BlockBits
{
public:
    BlockBits(const uint8_t *data, uint32_t bytes) : mData(data), mBytes(bytes), mBits(uint64_t(bytes) * 8) {}

    bool exhausted() const { return mExhausted; }

    uint32_t read(uint32_t width)
    {
        if (width == 0)
        {
            return 0;
        }
        if (mPosition + width > mBits)
        {
            mExhausted = true;
            return 0;
        }
        const uint32_t first = uint32_t(mPosition >> 3);
        uint32_t word = 0;
        for (uint32_t i = 0; i < 4 && first + i < mBytes; i++)
        {
            word |= uint32_t(mData[first + i]) << (8 * i);
        }
        const uint32_t value = (word >> (mPosition & 7)) & ((1u << width) - 1);
        mPosition += width;
        return value;
    }

private:
    const uint8_t *mData;
    uint32_t mBytes;
    uint64_t mBits;
    uint64_t mPosition = 0;
    bool mExhausted = false;
};

// What tells the two sample widths apart.
template <class T> struct Width;
template <> struct Width<int8_t>
{
    static constexpr uint32_t kBits = 8;
    static constexpr uint32_t kBlockValues = kBlockValues8;
    static constexpr uint32_t kChangeBits = 3; // the width field of the narrow escape
};
template <> struct Width<int16_t>
{
    static constexpr uint32_t kBits = 16;
    static constexpr uint32_t kBlockValues = kBlockValues16;
    static constexpr uint32_t kChangeBits = 4;
};

int32_t signExtend(uint32_t value, uint32_t width)
{
    const uint32_t shift = 32 - width;
    return int32_t(value << shift) >> shift;
}

// The new width of a width change to w: the widths skip the current one.
uint32_t changedWidth(uint32_t w, uint32_t width) { return w < width ? w : w + 1; }

enum class Code : uint8_t
{
    Value,
    WidthChange,
    Corrupt,
};

// The next code of a block at width: a value, or a change of the width, which width then holds.
template <class T> Code readCode(BlockBits &bits, uint32_t &width, int32_t *value)
{
    using W = Width<T>;
    constexpr uint32_t kTop = W::kBits + 1; // the starting, widest width
    if (width > kTop)
    {
        // Only a corrupt stream widens past the starting width.
        return Code::Corrupt;
    }
    const uint32_t v = bits.read(width);
    if (bits.exhausted())
    {
        return Code::Corrupt;
    }
    if (width == 0)
    {
        *value = 0;
        return Code::Value;
    }
    if (width <= 6)
    {
        if (v == 1u << (width - 1))
        {
            const uint32_t w = bits.read(W::kChangeBits) + 1;
            if (bits.exhausted())
            {
                return Code::Corrupt;
            }
            width = changedWidth(w, width);
            return Code::WidthChange;
        }
        *value = signExtend(v, width);
        return Code::Value;
    }
    if (width < kTop)
    {
        // Eight [sixteen] values about the middle of the width's range are width changes.
        const uint32_t border = ((((1u << W::kBits) - 1) >> (kTop - width)) - W::kBits / 2) & ((1u << W::kBits) - 1);
        if (v > border && v <= border + W::kBits)
        {
            width = changedWidth(v - border, width);
            return Code::WidthChange;
        }
        *value = signExtend(v, width);
        return Code::Value;
    }
    if (v & (1u << W::kBits))
    {
        width = (v + 1) & 0xFF;
        return Code::WidthChange;
    }
    *value = signExtend(v & ((1u << W::kBits) - 1), W::kBits);
    return Code::Value;
}

template <class T>
ZAVI_RESULT decompress(ModuleReader &source, T *destination, uint32_t count, bool it215, uint32_t step)
{
    using W = Width<T>;
    if (!destination)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint32_t written = 0;
    T *out = destination;
    while (written < count)
    {
        const uint32_t length = source.u16le();
        uint32_t available = 0;
        const uint8_t *data = source.peek(length, &available);
        if (source.short_() || available < length)
        {
            return ZAVI_ERR_FORMAT;
        }
        source.skip(length);
        BlockBits bits(data, length);
        const uint32_t blockCount = std::min(count - written, W::kBlockValues);
        uint32_t width = W::kBits + 1;
        T d1 = 0;
        T d2 = 0;
        for (uint32_t done = 0; done < blockCount;)
        {
            int32_t value = 0;
            const Code code = readCode<T>(bits, width, &value);
            if (code == Code::Corrupt)
            {
                return ZAVI_ERR_FORMAT;
            }
            if (code == Code::WidthChange)
            {
                continue;
            }
            d1 = T(d1 + T(value));
            d2 = T(d2 + d1);
            *out = it215 ? d2 : d1;
            out += step;
            done++;
            written++;
        }
    }
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT itDecompress8(ModuleReader &source, int8_t *destination, uint32_t count, bool it215, uint32_t step)
{
    return decompress(source, destination, count, it215, step);
}

ZAVI_RESULT itDecompress16(ModuleReader &source, int16_t *destination, uint32_t count, bool it215, uint32_t step)
{
    return decompress(source, destination, count, it215, step);
}

} // namespace ZAVI
