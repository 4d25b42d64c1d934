// zavi_vorbis_codebook.cpp: codebooks: unpacking, the lookup structures and codeword decoding.
//
// Used codewords are kept sorted in left-aligned form (first code bit in bit 31). A codeword of
// up to fastWidth bits is found with one load from the fast table, indexed by the next bits in
// reading order; a longer one starts a short linear search at the index that its slot holds.
#include "zavi_vorbis_setup.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ZAVI
{
namespace
{
// Turns a packed Vorbis codebook into lookup arrays and then decodes codewords with them. Set-up
// has two passes over the same bits: measure checks a book and adds up the arena bytes it needs,
// and unpack reads it again and carves those same arrays in the same order. In unpack the codeword
// lengths become codewords, which are sorted together with their entry numbers, and the fast table
// is built last because it reads the sorted result. Decoding goes through decodeIndex, which
// yields a position in sorted order; decodeScalar maps that to an entry number and decodeVector to
// the entry's values.
constexpr uint32_t kBookSync = 0x564342;
// Bit 15 tells the two kinds of fast slot apart. Below it a slot holds a sorted index plus one, so
// 0 can mean "not filled yet"; with it the low 15 bits hold the index where the linear search
// starts.
constexpr uint16_t kLongMarker = 0x8000;

// Converts between reading order, where the first code bit is bit 0, and the left-aligned order of
// the sorted codewords. Neighbouring bits, pairs and nibbles are swapped in turn, then the bytes.
uint32_t reverseBits(uint32_t x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x);
}

// Vorbis I float32_unpack: 21-bit mantissa, sign in bit 31, exponent in bits 21-30 biased by 788.
float unpackFloat(uint32_t x)
{
    // The 21 bits are exact in a double, so rounding happens only in the final cast. For x =
    // 0x60100000 the mantissa is 1048576 and the exponent 768 - 788 = -20, which gives 1.0.
    const double mantissa = static_cast<double>(x & 0x1FFFFF);
    const int exponent = static_cast<int>((x >> 21) & 0x3FF) - 788;
    return static_cast<float>(std::ldexp((x & 0x80000000u) ? -mantissa : mantissa, exponent));
}

// The largest r with r^dimensions <= entries (Vorbis I lookup1_values).
uint32_t lookup1Values(uint32_t entries, uint32_t dimensions)
{
    // Dimensions must be at least 1: with 0 the power would stay 1 and the loop would not end, so
    // both callers test it first. For 81 entries in 4 dimensions, 2^4 = 16 and 3^4 = 81 still fit,
    // 4^4 = 256 does not, and the result is 3.
    uint32_t r = 1;
    for (;;)
    {
        uint64_t power = 1;
        // Stopping as soon as the power exceeds entries also keeps the product within 64 bits.
        for (uint32_t d = 0; d < dimensions && power <= entries; d++)
        {
            power *= r + 1;
        }
        if (power > entries)
        {
            return r;
        }
        r++;
    }
}

// Heap sort of the codewords, carrying each one's entry number along; in place, as both arrays
// are the set-up's own.
void sortPairs(uint32_t *keys, uint16_t *values, size_t count)
{
    // Sinks the root until neither child has a larger key, so that the largest key of [0, end)
    // comes to the front.
    auto siftDown = [&](size_t root, size_t end) {
        for (;;)
        {
            size_t child = 2 * root + 1;
            if (child >= end)
            {
                return;
            }
            if (child + 1 < end && keys[child + 1] > keys[child])
            {
                child++;
            }
            if (keys[root] >= keys[child])
            {
                return;
            }
            std::swap(keys[root], keys[child]);
            std::swap(values[root], values[child]);
            root = child;
        }
    };
    // Heapify from the last parent down to the root; the second loop then moves the largest
    // remaining key to the end, which leaves the keys ascending.
    for (size_t i = count / 2; i-- > 0;)
    {
        siftDown(i, count);
    }
    for (size_t end = count; end-- > 1;)
    {
        std::swap(keys[0], keys[end]);
        std::swap(values[0], values[end]);
        siftDown(0, end);
    }
}

// Between 32 and 256 slots, growing with the book: 10 used entries give 4 * 5 / 4 = 5 bits, 40
// give 7 and 100 give 8. Both measure and carveTables size the table with it, so the two must
// agree.
uint32_t fastWidthFor(uint32_t used) { return std::clamp<uint32_t>(vorbisIlog(used) * 5 / 4, 5, 8); }

// The fields before the lookup, read the same way by both passes.
struct BookHead
{
    int32_t dimensions;
    int32_t entries;
    int32_t used;
    int32_t maxLength;
};

// Reads the head and the codeword lengths (into lengths when given, one per entry, 0 = unused).
bool readLengths(VorbisBitReader &reader, BookHead &head, uint8_t *lengths)
{
    if (reader.readBits(24) != kBookSync)
    {
        return false;
    }
    head.dimensions = static_cast<int8_t>(reader.readBits(16));
    head.entries = static_cast<int16_t>(reader.readBits(24));
    // Negative entry counts (stored values of 32768 and more) are refused with -1's.
    if (head.entries <= 0 || head.entries > kVorbisMaxBookEntries)
    {
        return false;
    }
    head.used = 0;
    head.maxLength = 0;
    // Ordered books store no length per entry but, for each length in ascending order, how many
    // entries have it. With 6 entries and a first length of 2, a 3-bit count of 3 gives entries 0
    // to 2 length 2, and a 2-bit count of 3 gives the rest length 3.
    if (reader.readFlag())
    {
        int32_t length = static_cast<int32_t>(reader.readBits(5)) + 1;
        for (int32_t entry = 0; entry < head.entries; length++)
        {
            // Also what ends the loop when the counts stay 0, since the length grows on every
            // pass.
            if (length > 32)
            {
                return false;
            }
            const int32_t run = static_cast<int32_t>(reader.readBits(vorbisIlog(head.entries - entry)));
            // The count's field can hold more than the entries left, such as 7 when 6 remain, so
            // the run is clamped to stay inside lengths.
            const int32_t last = std::min(head.entries, entry + run);
            for (; entry < last; entry++)
            {
                if (lengths)
                {
                    lengths[entry] = static_cast<uint8_t>(length);
                }
            }
            head.maxLength = length;
            if (reader.atEnd())
            {
                return false;
            }
        }
        head.used = head.entries;
        return true;
    }
    const bool sparse = reader.readFlag();
    for (int32_t entry = 0; entry < head.entries; entry++)
    {
        uint8_t length = 0;
        // The per-entry flag exists only in sparse books; the short circuit keeps it from being
        // read in others.
        if (!sparse || reader.readFlag())
        {
            length = static_cast<uint8_t>(reader.readBits(5) + 1);
            head.used++;
            head.maxLength = std::max<int32_t>(head.maxLength, length);
        }
        if (lengths)
        {
            lengths[entry] = length;
        }
    }
    // One test after the loop is enough: the loop is bounded by entries, and missing bits read as
    // zero.
    return !reader.atEnd();
}

// Assigns the Vorbis I codewords in entry order: each takes the lowest free code of its length.
// The deepest free node not below the length is the leftmost one that fits; taking it frees its
// right siblings down to the codeword's depth. Fails for an overfull tree, and for an incomplete
// one unless a single entry is used.
bool assignCodewords(const uint8_t *lengths, int32_t entries, int32_t used, uint32_t *codewords)
{
    // At most one free node per depth, left-aligned. 0 can stand for "none" because the first used
    // entry takes the all-zero code, so no later free node has that value.
    uint32_t freeNode[33] = {};
    bool rootTaken = false;
    int32_t k = 0;
    for (int32_t entry = 0; entry < entries; entry++)
    {
        const uint32_t length = lengths[entry];
        if (length == 0)
        {
            continue;
        }
        uint32_t code = 0;
        if (!rootTaken)
        {
            rootTaken = true;
        }
        else
        {
            uint32_t depth = length;
            while (depth > 0 && freeNode[depth] == 0)
            {
                depth--;
            }
            if (depth == 0)
            {
                return false;
            }
            code = freeNode[depth];
            freeNode[depth] = 0;
            // The depths refilled here were all found empty by the search above, so no free node
            // is overwritten. For lengths 1, 2, 2 the codes are 0, 0x80000000 and 0xC0000000: the
            // second entry splits the node at depth 1 and leaves 0xC0000000 free at depth 2 for
            // the third.
            for (uint32_t d = depth + 1; d <= length; d++)
            {
                freeNode[d] = code + (1u << (32 - d));
            }
            codewords[k++] = code;
            continue;
        }
        for (uint32_t d = 1; d <= length; d++)
        {
            freeNode[d] = 1u << (32 - d);
        }
        codewords[k++] = code;
    }
    if (used > 1)
    {
        for (uint32_t d = 1; d <= 32; d++)
        {
            if (freeNode[d] != 0)
            {
                return false;
            }
        }
    }
    return true;
}
} // namespace

// Leaves the reader just behind the book, as unpack does. It does not check the code tree, so a
// book that passes here can still fail in unpack.
bool VorbisCodebook::measure(VorbisArenaSize &size, VorbisBitReader &reader)
{
    BookHead head;
    if (!readLengths(reader, head, nullptr) || head.used == 0)
    {
        return false;
    }
    const uint32_t lookupType = reader.readBits(4);
    if (lookupType > 1)
    {
        return false;
    }
    if (lookupType == 1)
    {
        // The minimum and the delta, 32 bits each, have no influence on the size.
        reader.skip(64);
        const uint32_t valueBits = reader.readBits(4) + 1;
        // All values of one vector must fit together in a 16-bit packed word.
        if (reader.readFlag() || head.dimensions < 1 || head.dimensions * valueBits > 16)
        {
            return false;
        }
        reader.skip(lookup1Values(head.entries, head.dimensions) * valueBits);
    }
    const size_t used = static_cast<size_t>(head.used);
    // These sizes mirror carveTables array by array; a change to one needs the same change in the
    // other.
    size.add(VorbisArenaSize::roundUp(used + 1, 4) * 4, 16);
    size.add(used * 2, 16);
    if (lookupType == 1)
    {
        size.add(used * 2, 16);
    }
    size.add(used + 1, 16);
    size.add(2u << fastWidthFor(head.used), 16);
    return !reader.atEnd();
}

// Uses the dimensions member, so unpack must have set it. The value count is at most bookEntries,
// which bounds the writes to multiplicands.
bool VorbisCodebook::readLookup(VorbisBitReader &reader, int32_t bookEntries, uint16_t *multiplicands,
                                uint32_t *valueCount)
{
    minimum = unpackFloat(reader.readBits(32));
    delta = unpackFloat(reader.readBits(32));
    valueBits = static_cast<int8_t>(reader.readBits(4) + 1);
    if (reader.readFlag() || dimensions < 1 || dimensions * valueBits > 16)
    {
        return false;
    }
    *valueCount = lookup1Values(bookEntries, dimensions);
    for (uint32_t i = 0; i < *valueCount; i++)
    {
        multiplicands[i] = static_cast<uint16_t>(reader.readBits(valueBits));
    }
    return true;
}

void VorbisCodebook::buildFastTable()
{
    const uint32_t slots = 1u << fastWidth;
    std::fill(fastTable, fastTable + slots, uint16_t{0});
    for (int32_t k = 0; k < used; k++)
    {
        const uint32_t length = lengths[k + 1];
        if (length > fastWidth)
        {
            continue;
        }
        const uint32_t reading = reverseBits(sorted[k]);
        // The code fills the low bits of the slot number and the bits above are free. With 5-bit
        // slots the code 10 reads as 1, so slots 1, 5, 9 up to 29 all get it.
        for (uint32_t slot = reading; slot < slots; slot += 1u << length)
        {
            fastTable[slot] = static_cast<uint16_t>(k + 1);
        }
    }
    uint32_t t = 0;
    // Walks the prefixes in code order, so t only moves forward and stays at the last codeword not
    // above the prefix. Slots that no short code filled get it as their search start.
    for (uint32_t i = 0; i < slots; i++)
    {
        const uint32_t prefix = i << (32 - fastWidth);
        while (t + 1 < static_cast<uint32_t>(used) && sorted[t + 1] <= prefix)
        {
            t++;
        }
        const uint32_t slot = reverseBits(i) >> (32 - fastWidth);
        if (fastTable[slot] == 0)
        {
            fastTable[slot] = static_cast<uint16_t>(kLongMarker | std::min<uint32_t>(t, 0x7FFF));
        }
    }
}

bool VorbisCodebook::unpack(VorbisArena &arena, VorbisBitReader &reader)
{
    *this = VorbisCodebook{};
    uint8_t entryLengths[kVorbisMaxBookEntries];
    BookHead head;
    if (!readLengths(reader, head, entryLengths) || head.used == 0)
    {
        return false;
    }
    entries = static_cast<int16_t>(head.entries);
    used = static_cast<int16_t>(head.used);
    dimensions = static_cast<int8_t>(head.dimensions);
    maxLength = static_cast<int8_t>(head.maxLength);
    // A shift by 32 would be undefined, hence the separate case.
    maxLengthMask = head.maxLength >= 32 ? 0xFFFFFFFFu : (1u << head.maxLength) - 1;

    lookupType = static_cast<int8_t>(reader.readBits(4));
    if (lookupType > 1)
    {
        return false;
    }
    uint16_t multiplicands[kVorbisMaxBookEntries];
    uint32_t valueCount = 0;
    if (lookupType == 1 && !readLookup(reader, head.entries, multiplicands, &valueCount))
    {
        return false;
    }
    for (int lane = 0; lane < 4; lane++)
    {
        laneMask[lane] = (1u << valueBits) - 1;
        laneMinimum[lane] = minimum;
        laneDelta[lane] = delta;
    }

    // Codewords of the used entries with the entry each stands for, sorted by codeword.
    const size_t sortedCount = VorbisArenaSize::roundUp(static_cast<size_t>(head.used) + 1, 4);
    // The order matters: carveTables sets sorted, into which assignCodewords writes, and a failed
    // carve stops before that.
    if (!carveTables(arena, sortedCount) || !assignCodewords(entryLengths, head.entries, head.used, sorted))
    {
        return false;
    }
    sortEntries(entryLengths, head.entries, multiplicands, valueCount, sortedCount);
    buildFastTable();
    return !reader.atEnd();
}

bool VorbisCodebook::carveTables(VorbisArena &arena, size_t sortedCount)
{
    const auto count = static_cast<size_t>(used);
    fastWidth = fastWidthFor(static_cast<uint32_t>(used));
    fastMask = (1u << fastWidth) - 1;
    sorted = arena.carveArray<uint32_t>(sortedCount, 16);
    entryNumbers = arena.carveArray<uint16_t>(count, 16);
    if (lookupType == 1)
    {
        packed = arena.carveArray<uint16_t>(count, 16);
    }
    lengths = arena.carveArray<uint8_t>(count + 1, 16);
    fastTable = arena.carveArray<uint16_t>(size_t{1} << fastWidth, 16);
    return sorted && entryNumbers && (lookupType != 1 || packed) && lengths && fastTable;
}

void VorbisCodebook::sortEntries(const uint8_t *entryLengths, int32_t entryCount, const uint16_t *multiplicands,
                                 uint32_t valueCount, size_t sortedCount)
{
    // Used entries are listed in entry order, the order in which assignCodewords stored their
    // codes, so both arrays match index by index before the sort.
    for (int32_t entry = 0, k = 0; entry < entryCount; entry++)
    {
        if (entryLengths[entry] != 0)
        {
            entryNumbers[k++] = static_cast<uint16_t>(entry);
        }
    }
    sortPairs(sorted, entryNumbers, static_cast<size_t>(used));
    // Lengths are shifted by one against the sorted index: the code at k has its length at k + 1.
    lengths[0] = 0;
    for (int32_t k = 0; k < used; k++)
    {
        const uint32_t entry = entryNumbers[k];
        lengths[k + 1] = entryLengths[entry];
        if (lookupType == 1)
        {
            uint32_t word = 0;
            uint32_t rest = entry;
            // The entry number is read as digits in base valueCount, lowest first. With 3 values,
            // entry 5 has the digits 2 and 1, so multiplicands[2] goes in the lowest bits and
            // multiplicands[1] above it.
            for (int32_t j = 0; j < dimensions; j++)
            {
                word |= static_cast<uint32_t>(multiplicands[rest % valueCount]) << (j * valueBits);
                rest /= valueCount;
            }
            packed[k] = static_cast<uint16_t>(word);
        }
    }
    for (size_t k = static_cast<size_t>(used); k < sortedCount; k++)
    {
        sorted[k] = 0xFFFFFFFFu;
    }
}

// Finds the last codeword not above the left-aligned input. As no code is a prefix of another,
// that is the one the input starts with. In a book with a single used entry, whose code is 0, any
// input yields index 0.
int32_t VorbisCodebook::searchLong(uint32_t peek, uint32_t start) const
{
    const uint32_t x = reverseBits(peek & maxLengthMask);
    uint32_t j = start;
    while (j < static_cast<uint32_t>(used) && sorted[j] <= x)
    {
        j++;
    }
    return static_cast<int32_t>(j) - 1;
}

int32_t VorbisCodebook::decodeIndex(VorbisBitReader &reader) const
{
    const uint32_t peek = reader.peek32();
    const uint32_t slot = fastTable[peek & fastMask];
    int32_t index;
    if (slot < kLongMarker)
    {
        index = static_cast<int32_t>(slot) - 1;
    }
    else
    {
        index = searchLong(peek, slot & 0x7FFF);
    }
    reader.skip(lengths[index + 1]);
    return index;
}

// Returns the entry number, or -1 once the reader is at its end; the codeword's bits are consumed
// in both cases.
int32_t VorbisCodebook::decodeScalar(VorbisBitReader &reader) const
{
    const int32_t index = decodeIndex(reader);
    if (reader.atEnd())
    {
        return -1;
    }
    return static_cast<int16_t>(entryNumbers[index]);
}

// Needs a book with lookup type 1, as packed is carved only then, and room for dimensions floats
// in out. On -1 nothing is written.
int32_t VorbisCodebook::decodeVector(VorbisBitReader &reader, float *out) const
{
    const int32_t index = decodeIndex(reader);
    if (reader.atEnd())
    {
        return -1;
    }
    const uint32_t word = packed[index];
    for (int32_t j = 0; j < dimensions; j++)
    {
        // With 4-bit values, delta 0.5 and minimum -1, the word 0x21 gives 1 * 0.5 - 1 = -0.5 and
        // then 2 * 0.5 - 1 = 0.
        out[j] = static_cast<float>((word >> (j * valueBits)) & laneMask[0]) * delta + minimum;
    }
    return 0;
}

} // namespace ZAVI
