// zavi_region.h: the allocator behind a pool in region mode. It carves boundary-tagged chunks out
// of memory it is given: one fixed block, or segments that a growth function supplies as the
// space fills. Free chunks merge with free neighbours at once and wait in size-class bins.
// The allocator does no locking: the owning pool locks around every call.
#ifndef ZAVI_REGION_H
#define ZAVI_REGION_H

#include "zavi_types.h"

namespace ZAVI
{
// Supplies memory to a growing space: size 0 asks where the last block ends, a negative size
// asks to give memory back; the failure value is kRegionGrowthFailed.
typedef void *(*RegionGrowth)(intptr_t size, void *context);
inline void *const kRegionGrowthFailed = reinterpret_cast<void *>(~uintptr_t(0));

struct RegionStats
{
    size_t freeBytes; // bytes in free chunks, their headers included
    size_t usedBytes; // bytes in chunks handed out, their headers included
    uint32_t freeChunks;
    uint32_t usedChunks;
    uint32_t segments;
};

struct RegionSpace
{
    static constexpr size_t kAlignment = 16;
    static constexpr size_t kMinChunk = 32;
    // The smallest block a space can be created over (its own state and a first segment).
    static constexpr size_t kMinCapacity = 1057;
    static constexpr size_t kGranularity = 4096;

    // Creates a space over [base, base + capacity); growth may be null for a fixed block.
    // Null when the block is too small.
    static RegionSpace *create(void *base, size_t capacity, RegionGrowth growth, void *context);

    void *alloc(size_t size);
    void free(void *pointer);
    // Resizes in place when the neighbouring chunk allows, else moves the payload. Null when no
    // room can be had; the old block is then untouched.
    void *realloc(void *pointer, size_t size);
    // The chunk size of a handed-out pointer, its header included.
    static size_t chunkSize(const void *pointer);
    // The chunk size that a request of this many bytes takes.
    static size_t chunkSizeFor(size_t size);

    // Walks every segment chunk by chunk; false when a boundary tag or a bin is inconsistent.
    bool check(RegionStats *stats) const;

    struct Chunk;
    struct Segment;
    static constexpr uint32_t kBins = 64;

    RegionGrowth mGrowth;
    void *mContext;
    Segment *mSegments;
    uint32_t mSegmentCount;
    uint64_t mBinMap; // bit i set while bin i holds a chunk
    Chunk *mBins[kBins];
};

} // namespace ZAVI

#endif
