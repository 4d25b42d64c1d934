// zavi_vorbis_residue.cpp: residues: unpacking and the packet decode of types 0, 1 and 2.
#include "zavi_vorbis_residue.h"

#include "zavi_vorbis_tables.h"

#include <algorithm>
#include <bit>

namespace ZAVI
{
namespace
{
constexpr uint8_t kNoBook = 255;

// Type 1: the partition's vectors lie one after the other.
bool decodeContiguous(const VorbisCodebook &book, float *vector, int32_t size, VorbisBitReader &reader)
{
    float values[16];
    const int32_t d = book.dimensions;
    for (int32_t i = 0; i < size; i += d)
    {
        if (book.decodeVector(reader, values) < 0)
        {
            return false;
        }
        const int32_t n = std::min(d, size - i);
        for (int32_t k = 0; k < n; k++)
        {
            vector[i + k] += values[k];
        }
    }
    return true;
}

// Type 0: value k of vector j lands at j + k * step.
bool decodeStrided(const VorbisCodebook &book, float *vector, int32_t size, VorbisBitReader &reader)
{
    float values[16];
    const int32_t d = book.dimensions;
    const int32_t step = size / d;
    for (int32_t j = 0; j < step; j++)
    {
        if (book.decodeVector(reader, values) < 0)
        {
            return false;
        }
        for (int32_t k = 0; k < d; k++)
        {
            vector[j + k * step] += values[k];
        }
    }
    return true;
}

// Type 2: the values run across the channels, one position of every channel after the other.
bool decodeInterleaved(const VorbisCodebook &book, float *const *vectors, uint32_t channels, int32_t position,
                       int32_t positions, VorbisBitReader &reader)
{
    float values[16];
    const int32_t d = book.dimensions;
    const int32_t end = position + positions;
    uint32_t channel = 0;
    while (position < end)
    {
        if (book.decodeVector(reader, values) < 0)
        {
            return false;
        }
        for (int32_t k = 0; k < d && position < end; k++)
        {
            vectors[channel][position] += values[k];
            if (++channel == channels)
            {
                channel = 0;
                position++;
            }
        }
    }
    return true;
}
} // namespace

bool VorbisResidue::measure(VorbisArenaSize &size, VorbisBitReader &reader)
{
    reader.skip(16 + 24 + 24 + 24);
    const uint32_t classifications = reader.readBits(6) + 1;
    reader.skip(8);
    uint32_t books = 0;
    for (uint32_t c = 0; c < classifications; c++)
    {
        uint32_t cascade = reader.readBits(3);
        if (reader.readFlag())
        {
            cascade |= reader.readBits(5) << 3;
        }
        books += static_cast<uint32_t>(std::popcount(cascade));
    }
    reader.skip(books * 8);
    size.add(classifications, 4);
    size.add(classifications * 8, 4);
    return !reader.atEnd();
}

bool VorbisResidue::unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader)
{
    *this = VorbisResidue{};
    const VorbisSetup &setup = *context.setup;
    type = reader.readBits(16);
    if (type > 2)
    {
        return false;
    }
    begin = static_cast<int32_t>(reader.readBits(24));
    end = static_cast<int32_t>(reader.readBits(24));
    partitionSize = static_cast<int32_t>(reader.readBits(24) + 1);
    classifications = static_cast<uint8_t>(reader.readBits(6) + 1);
    classBook = static_cast<uint8_t>(reader.readBits(8));
    // The class book's digits give the classifications, so it needs at least one dimension.
    if (classBook >= setup.codebookCount || setup.codebooks[classBook].dimensions < 1)
    {
        return false;
    }
    cascades = arena.carveArray<uint8_t>(classifications);
    books = arena.carveArray<uint8_t>(classifications * 8u);
    if (!cascades || !books)
    {
        return false;
    }
    for (uint32_t c = 0; c < classifications; c++)
    {
        uint32_t cascade = reader.readBits(3);
        if (reader.readFlag())
        {
            cascade |= reader.readBits(5) << 3;
        }
        cascades[c] = static_cast<uint8_t>(cascade);
    }
    for (uint32_t c = 0; c < classifications; c++)
    {
        for (int32_t pass = 0; pass < 8; pass++)
        {
            uint8_t book = kNoBook;
            if (cascades[c] & (1u << pass))
            {
                book = static_cast<uint8_t>(reader.readBits(8));
                // Partitions are decoded as vectors, which only books with lookup type 1 give.
                if (book >= setup.codebookCount || setup.codebooks[book].lookupType != 1)
                {
                    return false;
                }
                passes = static_cast<int8_t>(std::max(passes, static_cast<int8_t>(pass + 1)));
            }
            books[c * 8 + pass] = book;
        }
    }
    return !reader.atEnd();
}

namespace
{
// One classword of each taking vector: the classes of the next dimensions partitions, the
// vector's row of classes stride apart. False when the packet ends.
inline bool readClasswords(const VorbisCodebook &classBook, VorbisBitReader &reader, int32_t classifications,
                           uint8_t *classes, int32_t stride, uint32_t parts)
{
    for (uint32_t v = 0; v < parts; v++)
    {
        int32_t word = classBook.decodeScalar(reader);
        if (word < 0)
        {
            return false;
        }
        uint8_t *cls = classes + v * stride;
        for (int32_t i = classBook.dimensions - 1; i >= 0; i--)
        {
            cls[i] = static_cast<uint8_t>(word % classifications);
            word /= classifications;
        }
    }
    return true;
}

// The vectors of the channels that are decoded; their count, 0 for none.
inline uint32_t takingVectors(float *const *vectors, const bool *decode, uint32_t count, float **taking)
{
    uint32_t parts = 0;
    for (uint32_t c = 0; c < count; c++)
    {
        if (decode[c])
        {
            taking[parts++] = vectors[c];
        }
    }
    return parts;
}

// Partition p of a vector, in the residue type's order; false when the packet ends. Type 2
// spreads the partition over all channels' vectors.
inline bool decodePartition(const VorbisResidue &residue, const VorbisCodebook &book, float *const *vectors,
                            uint32_t count, float *vector, int32_t p, VorbisBitReader &reader)
{
    const int32_t size = residue.partitionSize;
    if (residue.type == 2)
    {
        const int32_t channelCount = static_cast<int32_t>(count);
        return decodeInterleaved(book, vectors, count, residue.begin / channelCount + p * (size / channelCount),
                                 size / channelCount, reader);
    }
    const int32_t offset = residue.begin + p * size;
    if (residue.type == 1)
    {
        return decodeContiguous(book, vector + offset, size, reader);
    }
    return decodeStrided(book, vector + offset, size, reader);
}
} // namespace

void vorbisResidueDecode(const VorbisSetup &setup, const VorbisResidue &residue, VorbisBitReader &reader,
                         float *const *vectors, const bool *decode, uint32_t count, int32_t half)
{
    const bool interleaved = residue.type == 2;
    const int32_t limit = std::min(residue.end, interleaved ? half * static_cast<int32_t>(count) : half);
    if (limit <= residue.begin)
    {
        return;
    }
    const int32_t partitions = (limit - residue.begin) / residue.partitionSize;
    if (partitions == 0)
    {
        return;
    }

    // The vectors that take part: type 2 decodes one vector across all channels.
    float *taking[kVorbisMaxChannels];
    uint32_t parts = takingVectors(vectors, decode, count, taking);
    if (parts == 0)
    {
        return;
    }
    if (interleaved)
    {
        parts = 1;
    }

    const VorbisCodebook &classBook = setup.codebooks[residue.classBook];
    const int32_t d = classBook.dimensions;
    const int32_t m = residue.classifications;
    // One class per partition and vector, rounded up to whole classwords.
    // At most a long block's half of partitions in each of the channels, or all of them in the
    // one vector of type 2, plus a classword's overhang.
    uint8_t classes[kVorbisMaxChannels * (kVorbisLongBlock / 2 + 128)];
    const int32_t stride = partitions + d;

    for (int32_t pass = 0; pass < residue.passes; pass++)
    {
        for (int32_t p = 0; p < partitions;)
        {
            if (pass == 0 && !readClasswords(classBook, reader, m, classes + p, stride, parts))
            {
                return;
            }
            for (int32_t i = 0; i < d && p < partitions; i++, p++)
            {
                for (uint32_t v = 0; v < parts; v++)
                {
                    const uint8_t cls = classes[v * stride + p];
                    if (!(residue.cascades[cls] & (1u << pass)))
                    {
                        continue;
                    }
                    const VorbisCodebook &book = setup.codebooks[residue.books[cls * 8 + pass]];
                    if (!decodePartition(residue, book, vectors, count, taking[v], p, reader))
                    {
                        return;
                    }
                }
            }
        }
    }
}

} // namespace ZAVI
