// The bit reader and codebooks: bit order, the end of a packet, codeword assignment, the fast
// table and the long search, vector lookup, and the books that are refused.
#include "vorbis_fixture.h"

#include <gtest/gtest.h>

using namespace ZAVI;
using namespace VorbisTest;

TEST(VorbisBitReader, ReadsLeastSignificantFirstAndZerosPastTheEnd)
{
    // Exactly three bytes on the heap, so that the sanitizer sees any read beyond them.
    std::vector<uint8_t> data = {0xA5, 0x0F, 0x81};
    VorbisBitReader reader(data.data(), data.size());
    EXPECT_EQ(reader.readBits(4), 0x5u);
    EXPECT_EQ(reader.readBits(8), 0xFAu);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readBits(11), 0x010u);
    EXPECT_FALSE(reader.atEnd()); // one bit of the last byte is left
    EXPECT_EQ(reader.readBits(32), 1u);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readBits(32), 0u);

    // A read that ends on the last bit counts as past the end.
    VorbisBitReader whole(data.data(), data.size());
    whole.skip(24);
    EXPECT_TRUE(whole.atEnd());
    VorbisBitReader empty(nullptr, 0);
    EXPECT_EQ(empty.readBits(17), 0u);
    EXPECT_TRUE(empty.atEnd());
}

namespace
{
// One codebook unpacked on its own, from a header of its bits.
struct Book
{
    alignas(16) uint8_t memory[8192];
    VorbisCodebook book{};
    bool ok = false;

    explicit Book(const Bytes &bits)
    {
        VorbisArenaSize size;
        VorbisBitReader measure(bits.data(), bits.size());
        const bool measured = VorbisCodebook::measure(size, measure);
        VorbisArena arena(memory, sizeof memory);
        VorbisBitReader reader(bits.data(), bits.size());
        ok = book.unpack(arena, reader);
        // Both passes agree on the bytes, to the last rounding.
        if (ok)
        {
            EXPECT_TRUE(measured);
            EXPECT_EQ(sizeof memory - arena.left(), size.bytes);
        }
    }
};

// A book with the given lengths (0 = unused, written sparse), lookup type and vector fields.
Bytes bookBits(const std::vector<int> &lengths, uint32_t lookup = 0, uint32_t dimensions = 1, uint32_t valueBits = 1,
               const std::vector<uint32_t> &multiplicands = {}, uint32_t sequence = 0)
{
    BitWriter w;
    w.put(0x564342, 24).put(dimensions, 16).put(lengths.size(), 24).put(0, 1);
    const bool sparse = std::find(lengths.begin(), lengths.end(), 0) != lengths.end();
    w.put(sparse, 1);
    for (int length : lengths)
    {
        if (sparse)
        {
            w.put(length != 0, 1);
        }
        if (length != 0)
        {
            w.put(static_cast<uint32_t>(length - 1), 5);
        }
    }
    w.put(lookup, 4);
    if (lookup != 0)
    {
        // Minimum 0.5 (mantissa 1, exponent 787), delta 0.25 (mantissa 1, exponent 786).
        w.put((787u << 21) | 1u, 32).put((786u << 21) | 1u, 32).put(valueBits - 1, 4).put(sequence, 1);
        for (uint32_t m : multiplicands)
        {
            w.put(m, valueBits);
        }
    }
    w.put(0, 32); // the rest of a setup header follows a book
    return w.bytes();
}

// Codewords in reading order as a packet; the decoded entries.
std::vector<int32_t> decodeAll(const VorbisCodebook &book, const std::vector<std::pair<uint32_t, uint32_t>> &codes)
{
    BitWriter w;
    for (auto [code, length] : codes)
    {
        for (uint32_t i = 0; i < length; i++)
        {
            w.put((code >> (length - 1 - i)) & 1, 1); // codewords are written first bit first
        }
    }
    w.put(0, 8); // one byte more, so that the last codeword does not end the packet
    Bytes packet = w.bytes();
    VorbisBitReader reader(packet.data(), packet.size());
    std::vector<int32_t> entries;
    for (size_t i = 0; i < codes.size(); i++)
    {
        entries.push_back(book.decodeScalar(reader));
    }
    return entries;
}
} // namespace

TEST(VorbisCodebook, DecodesShortCodesDirectlyAndLongOnesBySearch)
{
    // Lengths 1..7,7 give the codes 0, 10, 110, ... 1111110, 1111111; 5 fast bits.
    Book b(bookBits({1, 2, 3, 4, 5, 6, 7, 7}));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.book.fastWidth, 5u);
    const std::vector<std::pair<uint32_t, uint32_t>> codes = {{0x7F, 7}, {0, 1},    {0x3E, 6}, {0x2, 2},
                                                              {0x7E, 7}, {0x1E, 5}, {0x6, 3},  {0xE, 4}};
    EXPECT_EQ(decodeAll(b.book, codes), (std::vector<int32_t>{7, 0, 5, 1, 6, 4, 2, 3}));
}

TEST(VorbisCodebook, SparseBooksAnswerEntryNumbers)
{
    // Entries 1 and 3 unused: the used ones take 0, 10, 11.
    Book b(bookBits({1, 0, 2, 0, 2}));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.book.used, 3);
    EXPECT_EQ(decodeAll(b.book, {{3, 2}, {0, 1}, {2, 2}}), (std::vector<int32_t>{4, 0, 2}));
}

TEST(VorbisCodebook, OneUsedEntryMatchesAnyBits)
{
    Book b(bookBits({0, 3, 0}));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(decodeAll(b.book, {{5, 3}, {0, 3}, {7, 3}}), (std::vector<int32_t>{1, 1, 1}));
}

TEST(VorbisCodebook, CodewordEndingOnThePacketsLastBitIsTheEnd)
{
    Book b(bookBits({1, 1}));
    ASSERT_TRUE(b.ok);
    const std::vector<uint8_t> packet = {0xFF};
    VorbisBitReader reader(packet.data(), packet.size());
    for (int i = 0; i < 7; i++)
    {
        EXPECT_EQ(b.book.decodeScalar(reader), 1);
    }
    EXPECT_EQ(b.book.decodeScalar(reader), -1);
}

TEST(VorbisCodebook, VectorsComeFromPackedMultiplicands)
{
    // Four dimensions of two values each: entry e's element j is multiplicand (e >> j) & 1.
    std::vector<int> lengths(16, 4);
    Book b(bookBits(lengths, 1, 4, 4, {3, 9}));
    ASSERT_TRUE(b.ok);
    // Codeword of entry 6 (binary 0110): its value in reading order is the codeword itself.
    BitWriter w;
    w.put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 8);
    Bytes packet = w.bytes();
    VorbisBitReader reader(packet.data(), packet.size());
    float v[4];
    ASSERT_EQ(b.book.decodeVector(reader, v), 0);
    const float value[2] = {3 * 0.25f + 0.5f, 9 * 0.25f + 0.5f};
    EXPECT_EQ(v[0], value[0]);
    EXPECT_EQ(v[1], value[1]);
    EXPECT_EQ(v[2], value[1]);
    EXPECT_EQ(v[3], value[0]);
}

TEST(VorbisCodebook, RefusesMalformedBooks)
{
    struct Case
    {
        const char *what;
        Bytes bits;
    };
    Bytes badSync = bookBits({1, 1});
    badSync[0] ^= 1;
    const Case cases[] = {
        {"overfull tree", bookBits({1, 1, 1})},
        {"incomplete tree", bookBits({2, 2, 2})},
        {"no used entry", bookBits({0, 0})},
        {"lookup type 2", bookBits({1, 1}, 2, 1, 1, {0, 1})},
        {"sequence flag", bookBits({1, 1}, 1, 1, 1, {0, 1}, 1)},
        {"wider than 16 bits", bookBits(std::vector<int>(16, 4), 1, 4, 5, {1, 2})},
        {"bad sync", badSync},
    };
    for (const Case &c : cases)
    {
        Book b(c.bits);
        EXPECT_FALSE(b.ok) << c.what;
    }
}
