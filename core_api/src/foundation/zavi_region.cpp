#include "zavi_region.h"

#include <bit>
#include <cstring>

// Chunk layout. Every chunk starts 8 bytes before a multiple of 16 with one size word; the
// payload follows, 16-aligned. The size word holds the chunk size (a multiple of 16) and two
// flags: whether this chunk is handed out, and whether the chunk before it is. A free chunk
// keeps its bin links in its payload and repeats its size in its last word, so that a chunk
// being freed finds a free predecessor without any footer on chunks in use.
//
// Segment layout: a Segment record at a 16-aligned start, the chunks, and a fencepost: a size
// word of 0 marked in use, which stops merging at the segment's end.

namespace ZAVI
{
struct RegionSpace::Chunk
{
    size_t head;
    Chunk *next; // bin links, valid while free
    Chunk *prev;
};

struct RegionSpace::Segment
{
    Segment *next;
    uint8_t *end;
};

namespace
{
using Chunk = RegionSpace::Chunk;
using Segment = RegionSpace::Segment;

constexpr size_t kInUse = 1;
constexpr size_t kPrevInUse = 2;
constexpr size_t kFlags = kInUse | kPrevInUse;
constexpr size_t kHeader = sizeof(size_t);
// Requests this close to the largest size value fail rather than wrap in the rounding.
constexpr size_t kMaxRequest = ~size_t(0) - 128;
// Requests above this cannot be served by growth without the growth size wrapping.
constexpr size_t kMaxGrowth = ~size_t(0) >> 2;
// Bins below this size hold one chunk size each; above, each power of two is split in two.
constexpr size_t kExactBinLimit = 256;
constexpr uint32_t kExactBins = kExactBinLimit / RegionSpace::kAlignment;

static_assert(sizeof(Segment) + kHeader == 24, "the first chunk must start 8 bytes before a multiple of 16");
static_assert(sizeof(Chunk) + kHeader <= RegionSpace::kMinChunk, "a free chunk holds its links and footer");

uintptr_t alignUp(uintptr_t value, uintptr_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

size_t sizeOf(const Chunk *chunk) { return chunk->head & ~kFlags; }
bool inUse(const Chunk *chunk) { return (chunk->head & kInUse) != 0; }
Chunk *at(void *address) { return static_cast<Chunk *>(address); }
Chunk *offset(Chunk *chunk, size_t bytes) { return at(reinterpret_cast<uint8_t *>(chunk) + bytes); }
Chunk *nextOf(Chunk *chunk) { return offset(chunk, sizeOf(chunk)); }
size_t *footerOf(Chunk *chunk)
{
    return reinterpret_cast<size_t *>(reinterpret_cast<uint8_t *>(nextOf(chunk)) - kHeader);
}
void *payloadOf(Chunk *chunk) { return reinterpret_cast<uint8_t *>(chunk) + kHeader; }
Chunk *chunkOf(const void *pointer)
{
    return at(const_cast<uint8_t *>(static_cast<const uint8_t *>(pointer)) - kHeader);
}

uint32_t binIndex(size_t size)
{
    if (size < kExactBinLimit)
    {
        return uint32_t(size / RegionSpace::kAlignment);
    }
    const uint32_t log2 = uint32_t(std::bit_width(size)) - 1;
    const uint32_t index = kExactBins + (log2 - 8) * 2 + uint32_t((size >> (log2 - 1)) & 1);
    return index < RegionSpace::kBins ? index : RegionSpace::kBins - 1;
}

Chunk *firstChunk(Segment *segment) { return at(reinterpret_cast<uint8_t *>(segment) + sizeof(Segment) + kHeader); }
} // namespace

size_t RegionSpace::chunkSizeFor(size_t size)
{
    const size_t rounded = (size + kHeader + kAlignment - 1) & ~(kAlignment - 1);
    return rounded < kMinChunk ? kMinChunk : rounded;
}

size_t RegionSpace::chunkSize(const void *pointer) { return sizeOf(chunkOf(pointer)); }

namespace
{
void insertChunk(RegionSpace *space, Chunk *chunk)
{
    const uint32_t index = binIndex(sizeOf(chunk));
    Chunk *head = space->mBins[index];
    chunk->prev = nullptr;
    chunk->next = head;
    if (head)
    {
        head->prev = chunk;
    }
    space->mBins[index] = chunk;
    space->mBinMap |= uint64_t(1) << index;
}

void unlinkChunk(RegionSpace *space, Chunk *chunk)
{
    const uint32_t index = binIndex(sizeOf(chunk));
    if (chunk->prev)
    {
        chunk->prev->next = chunk->next;
    }
    else
    {
        space->mBins[index] = chunk->next;
        if (!chunk->next)
        {
            space->mBinMap &= ~(uint64_t(1) << index);
        }
    }
    if (chunk->next)
    {
        chunk->next->prev = chunk->prev;
    }
}

// Marks a chunk free, merged with its free neighbours, and bins it.
void releaseChunk(RegionSpace *space, Chunk *chunk)
{
    size_t size = sizeOf(chunk);
    if (!(chunk->head & kPrevInUse))
    {
        const size_t previousSize = *reinterpret_cast<size_t *>(reinterpret_cast<uint8_t *>(chunk) - kHeader);
        chunk = at(reinterpret_cast<uint8_t *>(chunk) - previousSize);
        unlinkChunk(space, chunk);
        size += previousSize;
    }
    Chunk *next = offset(chunk, size);
    if (!inUse(next))
    {
        unlinkChunk(space, next);
        size += sizeOf(next);
        next = offset(chunk, size);
    }
    // Two free chunks are never neighbours, so the one before is in use.
    chunk->head = size | kPrevInUse;
    *footerOf(chunk) = size;
    next->head &= ~kPrevInUse;
    insertChunk(space, chunk);
}

// Hands out the first size bytes of a chunk that is in use or just unbinned; a remainder big
// enough to be a chunk goes back to the bins.
void *carve(RegionSpace *space, Chunk *chunk, size_t size)
{
    const size_t remainder = sizeOf(chunk) - size;
    if (remainder >= RegionSpace::kMinChunk)
    {
        chunk->head = size | kInUse | (chunk->head & kPrevInUse);
        Chunk *rest = offset(chunk, size);
        rest->head = remainder | kInUse | kPrevInUse;
        releaseChunk(space, rest);
    }
    else
    {
        chunk->head |= kInUse;
        nextOf(chunk)->head |= kPrevInUse;
    }
    return payloadOf(chunk);
}

Chunk *findChunk(RegionSpace *space, size_t size)
{
    uint32_t index = binIndex(size);
    static_assert(kExactBins < RegionSpace::kBins, "the last bin is a shared one");
    if (index >= kExactBins)
    {
        // A shared bin holds sizes on both sides of the request: take the best fit.
        Chunk *best = nullptr;
        for (Chunk *chunk = space->mBins[index]; chunk; chunk = chunk->next)
        {
            if (sizeOf(chunk) >= size && (!best || sizeOf(chunk) < sizeOf(best)))
            {
                best = chunk;
            }
        }
        if (best || index == RegionSpace::kBins - 1)
        {
            return best;
        }
        index++;
    }
    // Every chunk of this bin or a later one is large enough.
    const uint64_t candidates = space->mBinMap & (~uint64_t(0) << index);
    return candidates ? space->mBins[std::countr_zero(candidates)] : nullptr;
}

bool addSegment(RegionSpace *space, void *memory, size_t size)
{
    const uintptr_t start = alignUp(reinterpret_cast<uintptr_t>(memory), RegionSpace::kAlignment);
    const uintptr_t end = reinterpret_cast<uintptr_t>(memory) + size;
    if (end < start + sizeof(Segment) + RegionSpace::kMinChunk + 2 * kHeader + RegionSpace::kAlignment)
    {
        return false;
    }
    Segment *segment = reinterpret_cast<Segment *>(start);
    segment->end = reinterpret_cast<uint8_t *>(end);
    Chunk *first = firstChunk(segment);
    const uintptr_t fence = ((end - 2 * kHeader) & ~(RegionSpace::kAlignment - 1)) + kHeader;
    const size_t chunkSize = fence - reinterpret_cast<uintptr_t>(first);
    first->head = chunkSize | kPrevInUse;
    *footerOf(first) = chunkSize;
    at(reinterpret_cast<void *>(fence))->head = kInUse;
    segment->next = space->mSegments;
    space->mSegments = segment;
    space->mSegmentCount++;
    insertChunk(space, first);
    return true;
}

bool grow(RegionSpace *space, size_t chunkSize)
{
    if (!space->mGrowth || chunkSize > kMaxGrowth)
    {
        return false;
    }
    const size_t needed = chunkSize + sizeof(Segment) + 2 * kHeader + 2 * RegionSpace::kAlignment;
    const size_t request = alignUp(needed, RegionSpace::kGranularity);
    void *memory = space->mGrowth(intptr_t(request), space->mContext);
    if (!memory || memory == kRegionGrowthFailed)
    {
        return false;
    }
    return addSegment(space, memory, request);
}
} // namespace

RegionSpace *RegionSpace::create(void *base, size_t capacity, RegionGrowth growth, void *context)
{
    if (!base || capacity < kMinCapacity)
    {
        return nullptr;
    }
    const uintptr_t raw = reinterpret_cast<uintptr_t>(base);
    const uintptr_t start = alignUp(raw, kAlignment);
    const uintptr_t segment = alignUp(start + sizeof(RegionSpace), kAlignment);
    if (segment >= raw + capacity)
    {
        return nullptr;
    }
    RegionSpace *space = reinterpret_cast<RegionSpace *>(start);
    std::memset(static_cast<void *>(space), 0, sizeof(RegionSpace));
    space->mGrowth = growth;
    space->mContext = context;
    if (!addSegment(space, reinterpret_cast<void *>(segment), raw + capacity - segment))
    {
        return nullptr;
    }
    return space;
}

void *RegionSpace::alloc(size_t size)
{
    if (size > kMaxRequest)
    {
        return nullptr;
    }
    const size_t needed = chunkSizeFor(size);
    Chunk *chunk = findChunk(this, needed);
    if (!chunk)
    {
        if (!grow(this, needed))
        {
            return nullptr;
        }
        chunk = findChunk(this, needed);
    }
    unlinkChunk(this, chunk);
    return carve(this, chunk, needed);
}

void RegionSpace::free(void *pointer)
{
    if (!pointer)
    {
        return;
    }
    Chunk *chunk = chunkOf(pointer);
    if (!ZAVI_ASSERT(inUse(chunk)))
    {
        return;
    }
    releaseChunk(this, chunk);
}

void *RegionSpace::realloc(void *pointer, size_t size)
{
    if (!pointer)
    {
        return alloc(size);
    }
    if (size > kMaxRequest)
    {
        return nullptr;
    }
    const size_t needed = chunkSizeFor(size);
    Chunk *chunk = chunkOf(pointer);
    const size_t current = sizeOf(chunk);
    if (current >= needed)
    {
        return carve(this, chunk, needed);
    }
    Chunk *next = nextOf(chunk);
    if (!inUse(next) && current + sizeOf(next) >= needed)
    {
        unlinkChunk(this, next);
        chunk->head = (current + sizeOf(next)) | kInUse | (chunk->head & kPrevInUse);
        nextOf(chunk)->head |= kPrevInUse;
        return carve(this, chunk, needed);
    }
    void *moved = alloc(size);
    if (!moved)
    {
        return nullptr;
    }
    std::memcpy(moved, pointer, current - kHeader < size ? current - kHeader : size);
    free(pointer);
    return moved;
}

bool RegionSpace::check(RegionStats *stats) const
{
    RegionStats counted = {};
    for (Segment *segment = mSegments; segment; segment = segment->next)
    {
        counted.segments++;
        bool previousInUse = true;
        Chunk *chunk = firstChunk(segment);
        for (;;)
        {
            if (reinterpret_cast<uintptr_t>(chunk) % kAlignment != kHeader ||
                reinterpret_cast<uint8_t *>(chunk) + kHeader > segment->end)
            {
                return false;
            }
            if (((chunk->head & kPrevInUse) != 0) != previousInUse)
            {
                return false;
            }
            const size_t size = sizeOf(chunk);
            if (size == 0)
            {
                break; // the fencepost
            }
            if (size < kMinChunk || size % kAlignment != 0 || reinterpret_cast<uint8_t *>(chunk) + size > segment->end)
            {
                return false;
            }
            if (inUse(chunk))
            {
                counted.usedChunks++;
                counted.usedBytes += size;
            }
            else
            {
                if (!previousInUse || *footerOf(chunk) != size)
                {
                    return false;
                }
                counted.freeChunks++;
                counted.freeBytes += size;
            }
            previousInUse = inUse(chunk);
            chunk = nextOf(chunk);
        }
        if (!inUse(chunk))
        {
            return false;
        }
    }
    uint32_t binned = 0;
    for (uint32_t index = 0; index < kBins; index++)
    {
        if (((mBinMap >> index) & 1) != (mBins[index] != nullptr))
        {
            return false;
        }
        const Chunk *previous = nullptr;
        for (const Chunk *chunk = mBins[index]; chunk; chunk = chunk->next)
        {
            if (inUse(chunk) || binIndex(sizeOf(chunk)) != index || chunk->prev != previous ||
                ++binned > counted.freeChunks)
            {
                return false;
            }
            previous = chunk;
        }
    }
    if (binned != counted.freeChunks || counted.segments != mSegmentCount)
    {
        return false;
    }
    if (stats)
    {
        *stats = counted;
    }
    return true;
}

} // namespace ZAVI
