// zavi_mpeg_tables.h: the tables that every MPEG audio decoder shares. Those without a formula
// (Huffman codes, band boundaries, the synthesis window) are generated into
// zavi_mpeg_tables_data.cpp by scripts/zavi_mpeg_tables.py; the others are computed once per
// process by sharedTables().
#ifndef ZAVI_MPEG_TABLES_H
#define ZAVI_MPEG_TABLES_H

#include <atomic>
#include <cstdint>

namespace ZAVI::MPEG
{
constexpr int kSubbands = 32;
constexpr int kGranuleLines = 576;
constexpr int kSlotsPerGranule = 18;
constexpr int kNumRates = 9;
constexpr int kLongBands = 22;
constexpr int kShortBands = 13;

// A Huffman code as a lookup table: entry = bits used << 8 | value (x << 4 | y, or vwxy for the
// quadruples), or kHuffmanLink | width << 24 | index of a further table read with the next
// `width` bits. An entry of 0 marks bits that start no code.
constexpr uint32_t kHuffmanLink = 0x80000000u;
struct HuffmanTable
{
    const uint32_t *entries; // null: the table codes nothing, every value is 0
    int rootBits;            // the root is read with this many bits
    int linbits;             // bits of the extension of a value of 15
};
extern const HuffmanTable kPairTables[32];
extern const HuffmanTable kQuadTables[2];

// The synthesis window D[0..256] times 65536, with the standard's signs.
extern const int32_t kWindowHalf[257];

// Scale-factor band boundaries in lines: long bands 0..21 and short bands 0..12 of one window.
struct BandLayout
{
    uint16_t longBounds[kLongBands + 1];
    uint16_t shortBounds[kShortBands + 1];
};
// 44100, 48000, 32000, 22050, 24000 and 16000 Hz, as given by the standards.
extern const BandLayout kBandLayouts[6];

struct SharedTables
{
    // Layer III: |x|^(4/3) for every magnitude a value can reach (15 plus a 13-bit extension).
    float power43[8207];
    // Layer III: 2^(q / 4) for the quarter-step exponent q = kGainTop - index.
    static constexpr int kGainTop = 45;
    float gain[400];
    // Layer III antialias butterflies.
    float aliasCs[8];
    float aliasCa[8];
    // Layer III IMDCT windows by block type (0 normal, 1 start, 2 short, 3 stop). The 36-point
    // IMDCT folds into an 18-point DCT-IV, computed as the half-sums of its inputs through the
    // 9-point even and odd halves of a DCT-III (by [m][n], padded to whole vectors) and a final
    // 1 / (2 cos(pi (n + 1/2) / 36)); the 12-point one into a 6-point DCT-IV by its cosines.
    float imdctWindow[4][36];
    alignas(16) float imdctEven[9][12];
    alignas(16) float imdctOdd[9][12];
    float imdctPost[18];
    // The same three with each factor in four lanes, for the IMDCT of four subbands at once.
    alignas(16) float imdctEvenLanes[9][9][4];
    alignas(16) float imdctOddLanes[9][9][4];
    alignas(16) float imdctPostLanes[18][4];
    float imdctCos6[6][6];
    // Layer III band boundaries of every sampling-rate index.
    BandLayout bands[kNumRates];
    // Layer III intensity factors: MPEG-1 by position; LSF by intensity scale and position.
    float intensity1[16][2];
    float intensityLSF[2][16][2];
    // Layer II: scale factor i as 2^((3 - i) / 3), 0 for the invalid 63.
    float layer2Scale[64];
    // Synthesis: the window D[i] / 65536, i = 0..511, and the factors 0.5 / cos(pi (2k + 1) / 2N)
    // of the 32-point DCT, for N = 32, 16, 8, 4 and 2 in turn.
    alignas(16) float synthWindow[512];
    float dctFactors[31];
};

// Builds the tables on the first call of any thread; every later call returns them at once, with
// one load inline, since the filterbank kernels ask for them every time slot.
enum SharedTableState : int
{
    kSharedTablesUnbuilt,
    kSharedTablesBuilding,
    kSharedTablesBuilt,
};
extern std::atomic<int> gSharedTableState;
extern SharedTables gSharedTables;
const SharedTables &buildSharedTables();
inline const SharedTables &sharedTables()
{
    if (gSharedTableState.load(std::memory_order_acquire) == kSharedTablesBuilt)
    {
        return gSharedTables;
    }
    return buildSharedTables();
}

} // namespace ZAVI::MPEG

#endif
