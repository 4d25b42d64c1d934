// The MPEG bit readers: the register window that the Huffman decoding reads through gives the
// bits that the plain reader gives, at every width and alignment, and zeros past the data.
#include "codecs/mpeg/zavi_mpeg_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ZAVI::MPEG;

namespace
{
TEST(MPEGBits, WindowReadsWhatTheReaderReads)
{
    std::mt19937 random(7);
    constexpr uint32_t kSize = 64;
    std::vector<uint8_t> data(kSize + kBitReaderPadding, 0);
    for (uint32_t i = 0; i < kSize; ++i)
    {
        data[i] = uint8_t(random());
    }
    std::uniform_int_distribution<int> width(1, 28);
    for (uint32_t start = 0; start < 8; ++start)
    {
        BitReader reader(data.data(), kSize);
        reader.setPosition(start);
        BitWindow window(reader);
        // Up to 28 bits past the data, which read as zeros.
        while (reader.position() < kSize * 8)
        {
            window.refill();
            const int n = width(random);
            ASSERT_EQ(window.peek(n), reader.peek(n)) << "at bit " << reader.position();
            ASSERT_EQ(window.read(n), reader.read(n));
            const uint32_t take = uint32_t(random() & 1);
            ASSERT_EQ(window.takeBit(take), take ? reader.read(1) : 0u);
            ASSERT_EQ(window.position(), reader.position());
        }
    }
}
} // namespace
