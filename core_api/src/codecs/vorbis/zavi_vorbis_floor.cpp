// zavi_vorbis_floor.cpp: floor type 1: unpacking, the packet's points and the curve.
#include "zavi_vorbis_floor.h"

#include "zavi_vorbis_tables.h"

#include <algorithm>
#include <cstdlib>

namespace ZAVI
{
namespace
{
// Reads a floor's set-up bits twice, first to size its memory and then to fill it, and orders its
// points so that packets need no searching. Per packet, vorbisFloorDecode leaves amplitudes and
// unused flags in y, and vorbisFloorRender needs that same y after a true result to scale the
// spectrum. The table here, picked by multiplier - 1, bounds the amplitudes before they are
// multiplied back up: 255 * 1, 127 * 2, 85 * 3 and 63 * 4 all stay within 255.
constexpr int32_t kFloorRange[4] = {256, 128, 86, 64};

// The sizes of the floor's pieces, from the head fields read by both passes.
struct FloorShape
{
    int32_t partitions = 0;
    int32_t values = 0;
};

// The Vorbis I render_point: the line through (x0, y0) and (x1, y1) at x.
int32_t renderPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x)
{
    const int32_t dy = y1 - y0;
    // Dividing the absolute rise rounds towards y0 in both directions: from (0, 10) to (4, 3), x =
    // 2 gives 7 * 2 / 4 = 3, so 7. x1 must be greater than x0, which the neighbour choice in
    // orderPoints ensures.
    const int32_t offset = std::abs(dy) * (x - x0) / (x1 - x0);
    return dy < 0 ? y0 - offset : y0 + offset;
}

// The clamp keeps the index inside the table. With multiplier 3 an end point is read in 7 bits, so
// it can be 127, and 381 becomes 255.
float amplitude(int32_t y) { return kVorbisFloorAmplitude[static_cast<uint32_t>(std::clamp(y, 0, 255))]; }

// The Vorbis I render_line from x0 up to (not including) x1, multiplying the spectrum by the
// amplitude of each step; stops at the block's half.
void renderLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float *spectrum, int32_t half)
{
    const int32_t dy = y1 - y0;
    const int32_t adx = x1 - x0;
    // Whole-number slope plus an error term, with no division per sample. From (0, 0) to (4, 7)
    // base is 1, step 2 and ady 3, so y runs 0, 1, 3, 5, and 7 is left to the next segment.
    const int32_t base = dy / adx;
    const int32_t step = dy < 0 ? base - 1 : base + 1;
    const int32_t ady = std::abs(dy) - std::abs(base) * adx;
    // Only the drawing is cut at half; the slope still comes from the full segment, so a line that
    // crosses the block's end keeps its course.
    const int32_t end = std::min(x1, half);
    int32_t y = y0;
    int32_t error = 0;
    if (x0 < end)
    {
        spectrum[x0] *= amplitude(y);
    }
    for (int32_t x = x0 + 1; x < end; x++)
    {
        error += ady;
        if (error >= adx)
        {
            error -= adx;
            y += step;
        }
        else
        {
            y += base;
        }
        spectrum[x] *= amplitude(y);
    }
}

// One class of a floor's partitions: its dimensions, subclasses and books, each book in range.
bool readFloorClass(VorbisBitReader &reader, uint32_t books, VorbisFloorClass *cls)
{
    cls->dimensions = static_cast<uint8_t>(reader.readBits(3) + 1);
    cls->subclassBits = static_cast<uint8_t>(reader.readBits(2));
    if (reader.atEnd())
    {
        return false;
    }
    cls->masterBook = static_cast<uint8_t>(cls->subclassBits > 0 ? reader.readBits(8) : 0);
    if (cls->subclassBits > 0 && cls->masterBook >= books)
    {
        return false;
    }
    // 255 means no book, and entries past the class's subclasses keep it.
    std::fill(cls->subBooks, cls->subBooks + 8, uint8_t{255});
    for (uint32_t s = 0; s < (1u << cls->subclassBits); s++)
    {
        // Books are stored plus one: 5 selects book 4, and 0 wraps to 255, which the range check
        // lets through as no book.
        cls->subBooks[s] = static_cast<uint8_t>(reader.readBits(8) - 1);
        if (cls->subBooks[s] != 255 && cls->subBooks[s] >= books)
        {
            return false;
        }
    }
    return true;
}

// The floor's points sorted by X, stably, and each later point's neighbours below and above
// among the points before it. A repeated X would make a segment of no width, which the curve
// divides by, and is refused.
bool orderPoints(VorbisFloor1 *floor)
{
    for (int32_t i = 0; i < floor->count; i++)
    {
        int32_t j = i;
        for (; j > 0 && floor->x[floor->sortOrder[j - 1]] > floor->x[i]; j--)
        {
            floor->sortOrder[j] = floor->sortOrder[j - 1];
        }
        // A byte is enough for an index: 31 partitions of 8 values and the two end points make at
        // most 250 points.
        floor->sortOrder[j] = static_cast<uint8_t>(i);
    }
    for (int32_t i = 1; i < floor->count; i++)
    {
        if (floor->x[floor->sortOrder[i]] == floor->x[floor->sortOrder[i - 1]])
        {
            return false;
        }
    }
    for (int32_t i = 2; i < floor->count; i++)
    {
        // Points 0 and 1 lie at the two ends of the X range, so they bracket every later point and
        // are valid starting neighbours. For X = 0, 128, 64, 32, 96, point 4 ends with low = 2
        // (64) and high = 1 (128).
        int32_t low = 0;
        int32_t high = 1;
        for (int32_t j = 0; j < i; j++)
        {
            if (floor->x[j] < floor->x[i] && floor->x[j] > floor->x[low])
            {
                low = j;
            }
            if (floor->x[j] > floor->x[i] && floor->x[j] < floor->x[high])
            {
                high = j;
            }
        }
        floor->lowNeighbour[i - 2] = static_cast<uint8_t>(low);
        floor->highNeighbour[i - 2] = static_cast<uint8_t>(high);
    }
    return true;
}
} // namespace

// Walks the same bit layout as unpack and adds the pieces in the order in which unpack carves
// them, so a change to either must be made in both. Book numbers are skipped here and checked only
// by unpack.
bool VorbisFloor1::measure(VorbisArenaSize &size, VorbisBitReader &reader)
{
    const int32_t partitions = static_cast<int32_t>(reader.readBits(5));
    uint8_t partitionClass[31];
    int32_t maxClass = -1;
    for (int32_t p = 0; p < partitions; p++)
    {
        partitionClass[p] = static_cast<uint8_t>(reader.readBits(4));
        maxClass = std::max<int32_t>(maxClass, partitionClass[p]);
    }
    uint8_t dimensions[16];
    for (int32_t c = 0; c <= maxClass; c++)
    {
        dimensions[c] = static_cast<uint8_t>(reader.readBits(3) + 1);
        const uint32_t subclassBits = reader.readBits(2);
        if (subclassBits > 0)
        {
            reader.skip(8);
        }
        // One 8-bit book number per subclass: 2 subclass bits give 4 books, 32 bits.
        reader.skip(8u << subclassBits);
    }
    reader.skip(2);
    const uint32_t rangeBits = reader.readBits(4);
    int32_t values = 0;
    for (int32_t p = 0; p < partitions; p++)
    {
        values += dimensions[partitionClass[p]];
    }
    reader.skip(static_cast<uint32_t>(values) * rangeBits);
    size.add(sizeof(VorbisFloor1), alignmentOf<VorbisFloor1>());
    size.add(static_cast<size_t>(partitions), 4);
    // Without partitions maxClass stays -1 and this adds zero bytes.
    size.add((static_cast<size_t>(maxClass) + 1) * sizeof(VorbisFloorClass), 4);
    size.add((static_cast<size_t>(values) + 2) * 2, 4);
    size.add(static_cast<size_t>(values) + 2, 4);
    size.add(static_cast<size_t>(values), 4);
    size.add(static_cast<size_t>(values), 4);
    return !reader.atEnd();
}

// The codebook count must already be in the set-up, since book numbers are checked against it.
// Null means that the arena ran out, a book is out of range, the bits ended early or two points
// share an X.
VorbisFloor1 *VorbisFloor1::unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader)
{
    const uint32_t books = context.setup->codebookCount;
    VorbisFloor1 *floor = arena.carveArray<VorbisFloor1>(1);
    if (!floor)
    {
        return nullptr;
    }
    *floor = VorbisFloor1{};
    floor->partitions = static_cast<int32_t>(reader.readBits(5));
    floor->partitionClass = arena.carveArray<uint8_t>(static_cast<size_t>(floor->partitions));
    // A null array is an error only when something was asked for; a floor without partitions is
    // valid.
    if (!floor->partitionClass && floor->partitions > 0)
    {
        return nullptr;
    }
    int32_t maxClass = -1;
    for (int32_t p = 0; p < floor->partitions; p++)
    {
        floor->partitionClass[p] = static_cast<uint8_t>(reader.readBits(4));
        maxClass = std::max<int32_t>(maxClass, floor->partitionClass[p]);
    }
    floor->classes = arena.carveArray<VorbisFloorClass>(static_cast<size_t>(maxClass) + 1);
    if (!floor->classes && maxClass >= 0)
    {
        return nullptr;
    }
    for (int32_t c = 0; c <= maxClass; c++)
    {
        if (!readFloorClass(reader, books, &floor->classes[c]))
        {
            return nullptr;
        }
    }
    floor->multiplier = static_cast<int32_t>(reader.readBits(2) + 1);
    const uint32_t rangeBits = reader.readBits(4);
    int32_t values = 0;
    for (int32_t p = 0; p < floor->partitions; p++)
    {
        values += floor->classes[floor->partitionClass[p]].dimensions;
    }
    floor->count = values + 2;
    floor->x = arena.carveArray<uint16_t>(static_cast<size_t>(values) + 2);
    floor->sortOrder = arena.carveArray<uint8_t>(static_cast<size_t>(values) + 2);
    floor->lowNeighbour = arena.carveArray<uint8_t>(static_cast<size_t>(values));
    floor->highNeighbour = arena.carveArray<uint8_t>(static_cast<size_t>(values));
    if (!floor->x || !floor->sortOrder || (values > 0 && (!floor->lowNeighbour || !floor->highNeighbour)))
    {
        return nullptr;
    }
    floor->x[0] = 0;
    // One past the largest value that rangeBits can hold, so every later X lies below it. With 15
    // bits it is 32768, which still fits 16 bits.
    floor->x[1] = static_cast<uint16_t>(1u << rangeBits);
    for (int32_t i = 2; i < floor->count; i++)
    {
        floor->x[i] = static_cast<uint16_t>(reader.readBits(rangeBits));
    }
    if (reader.atEnd())
    {
        return nullptr;
    }
    return orderPoints(floor) ? floor : nullptr;
}

// Works in two passes over y: raw values in stream order, then amplitudes in place. A false result
// can leave y partly written, so it must not be rendered.
bool vorbisFloorDecode(const VorbisSetup &setup, const VorbisFloor1 &floor, VorbisBitReader &reader, uint32_t *y)
{
    if (!reader.readFlag())
    {
        return false;
    }
    const int32_t range = kFloorRange[floor.multiplier - 1];
    const uint32_t bits = vorbisIlog(static_cast<uint32_t>(range - 1));
    y[0] = reader.readBits(bits);
    y[1] = reader.readBits(bits);
    int32_t next = 2;
    for (int32_t p = 0; p < floor.partitions; p++)
    {
        const VorbisFloorClass &cls = floor.classes[floor.partitionClass[p]];
        const uint32_t csub = (1u << cls.subclassBits) - 1;
        int32_t cval = 0;
        if (cls.subclassBits > 0)
        {
            // One master value packs the subclass choices of the whole partition, lowest bits
            // first. With 2 subclass bits, 9 selects subclasses 1, 2, then 0.
            cval = setup.codebooks[cls.masterBook].decodeScalar(reader);
            if (cval < 0)
            {
                return false;
            }
        }
        for (int32_t d = 0; d < cls.dimensions; d++)
        {
            const uint8_t book = cls.subBooks[static_cast<uint32_t>(cval) & csub];
            cval >>= cls.subclassBits;
            int32_t value = 0;
            if (book != 255)
            {
                value = setup.codebooks[book].decodeScalar(reader);
                if (value < 0)
                {
                    return false;
                }
            }
            y[next++] = static_cast<uint32_t>(value);
        }
    }
    // Amplitude values: each point is predicted from its neighbours and corrected by its value.
    for (int32_t i = 2; i < floor.count; i++)
    {
        const int32_t lo = floor.lowNeighbour[i - 2];
        const int32_t hi = floor.highNeighbour[i - 2];
        const int32_t predicted = renderPoint(floor.x[lo], static_cast<int32_t>(y[lo] & 0x7FFF), floor.x[hi],
                                              static_cast<int32_t>(y[hi] & 0x7FFF), floor.x[i]);
        const int32_t value = static_cast<int32_t>(y[i]);
        const int32_t highroom = range - predicted;
        const int32_t lowroom = predicted;
        // Small values alternate around the prediction while both sides have room; larger ones
        // continue on the roomier side. With range 256 and a prediction of 40, room is 80: 5 gives
        // 37, 6 gives 43, 79 gives 0, and 80 goes on upwards to 80.
        const int32_t room = 2 * std::min(highroom, lowroom);
        if (value == 0)
        {
            // The predicted amplitude is kept beside the flag because later points may be
            // predicted from this one.
            y[i] = static_cast<uint32_t>(predicted) | kVorbisFloorUnused;
            continue;
        }
        int32_t corrected;
        if (value < room)
        {
            corrected = predicted + ((value & 1) ? -((value + 1) / 2) : value / 2);
        }
        else
        {
            corrected = predicted + (highroom > lowroom ? value - lowroom : highroom - value - 1);
        }
        y[i] = static_cast<uint32_t>(corrected) & 0x7FFF;
        // A corrected point brings both its neighbours into the curve, even if their own values
        // were zero.
        y[lo] &= ~kVorbisFloorUnused;
        y[hi] &= ~kVorbisFloorUnused;
    }
    return true;
}

void vorbisFloorRender(const VorbisFloor1 &floor, const uint32_t *y, float *spectrum, int32_t half)
{
    int32_t lx = 0;
    int32_t ly = static_cast<int32_t>(y[0] & 0x7FFF) * floor.multiplier;
    // Starts at 1 because the first point in X order is point 0, already loaded as the left end.
    for (int32_t position = 1; position < floor.count; position++)
    {
        const int32_t i = floor.sortOrder[position];
        if (y[i] & kVorbisFloorUnused)
        {
            continue;
        }
        const int32_t hx = floor.x[i];
        const int32_t hy = static_cast<int32_t>(y[i] & 0x7FFF) * floor.multiplier;
        // The right end is left out and drawn by the next segment or the tail. Since the spectrum
        // is multiplied in place, drawing it twice would apply the amplitude twice.
        renderLine(lx, ly, hx, hy, spectrum, half);
        lx = hx;
        ly = hy;
    }
    // Point 1 has the largest X and is never flagged, so the curve ends there and its amplitude is
    // held to the block's half. With X[1] = 128 and half = 1024, it covers 128 to 1023; if X[1]
    // reaches half, the loop does nothing.
    const float tail = amplitude(ly);
    for (int32_t x = lx; x < half; x++)
    {
        spectrum[x] *= tail;
    }
}

} // namespace ZAVI
