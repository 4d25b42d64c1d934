// zavi_vorbis_setup.h: the unpacked set-up of the Vorbis decoder: codebooks, floors, residues,
// mappings and modes of a Vorbis I setup header, and the arena that holds their arrays.
//
// A set-up is unpacked in two passes over the same header: measure() gives the exact bytes that
// its arrays need, and unpack() carves them from one block of that size. The decoder plays blocks
// of 256 and 2048 samples only and has no identification header of its own; codebooks with lookup
// type 2 or the sequence flag, floor type 0, and mapping types other than 0 are refused.
#ifndef ZAVI_VORBIS_SETUP_H
#define ZAVI_VORBIS_SETUP_H

#include "zavi_vorbis_bitreader.h"

#include <cstddef>
#include <cstdint>

namespace ZAVI
{
// Results of the decoder. 0 is success.
enum VorbisResult : int32_t
{
    kVorbisOk = 0,
    kVorbisNoSetup = -129,  // the context has no set-up head
    kVorbisPastEnd = -131,  // advancing past the packet's output
    kVorbisBadSetup = -133, // a malformed or refused field of the setup header
    kVorbisNotAudio = -135, // the packet's first bit is set: a header packet, or damage
    kVorbisBadMode = -136,  // the mode number is out of range
};

// Arrays are carved at 4 bytes or their own alignment, whichever is more.
template <typename T> constexpr size_t alignmentOf() { return alignof(T) > 4 ? alignof(T) : 4; }

// The bytes that the set-up's arrays are carved from. Every carve rounds the address and the size
// up to its alignment and fails, with nothing moved, when the piece does not fit.
class VorbisArena
{
public:
    VorbisArena() = default;
    VorbisArena(void *block, size_t bytes) : mCursor(static_cast<uint8_t *>(block)), mLeft(bytes) {}

    void *carve(size_t bytes, size_t alignment);
    template <typename T> T *carveArray(size_t count, size_t alignment = alignmentOf<T>())
    {
        return static_cast<T *>(carve(count * sizeof(T), alignment));
    }
    size_t left() const { return mLeft; }

private:
    uint8_t *mCursor = nullptr;
    size_t mLeft = 0;
};

// The measuring pass's counterpart of VorbisArena: adds each piece as the arena would carve it
// from a 16-aligned block.
struct VorbisArenaSize
{
    size_t bytes = 0;
    void add(size_t size, size_t alignment) { bytes = roundUp(bytes, alignment) + roundUp(size, alignment); }
    static size_t roundUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
};

struct VorbisSetup;

// What a set-up is unpacked for and decoded with.
struct VorbisSetupContext
{
    uint32_t channels = 0;
    uint32_t frequency = 0;
    VorbisSetup *setup = nullptr;
};

// The most channels a set-up is unpacked for: class arrays and floor points of every channel live
// on the decoding stack.
constexpr uint32_t kVorbisMaxChannels = 8;

// The most entries a codebook may have: its temporary arrays live on the unpacking stack.
constexpr int32_t kVorbisMaxBookEntries = 8192;

struct VorbisCodebook
{
    // Packed multiplicand words: element j of an entry's vector is
    // ((word >> j * valueBits) & laneMask) * delta + minimum.
    uint32_t laneMask[4];
    float laneMinimum[4];
    float laneDelta[4];

    uint16_t *fastTable;    // 2^fastWidth slots: 1 + sorted index, or 0x8000 | long-search start
    uint8_t *lengths;       // used + 1: slot k + 1 is the length of sorted codeword k
    uint32_t *sorted;       // used codewords, first bit in bit 31, ascending, then 0xFFFFFFFF
    uint16_t *packed;       // lookup type 1: one packed word per sorted codeword
    uint16_t *entryNumbers; // lookup type 0: the entry each sorted codeword stands for
    float minimum;
    float delta;
    int16_t entries;
    int16_t used;
    int8_t dimensions;
    int8_t lookupType;
    int8_t valueBits;
    int8_t maxLength;
    uint32_t maxLengthMask;
    uint32_t fastWidth;
    uint32_t fastMask;

    // The entry number of the next codeword, or -1 when the packet ends.
    int32_t decodeScalar(VorbisBitReader &reader) const;
    // The sorted index of the next codeword; the caller tests the end.
    int32_t decodeIndex(VorbisBitReader &reader) const;
    // The next codeword's vector of `dimensions` values into out: 0, or -1 when the packet ends.
    int32_t decodeVector(VorbisBitReader &reader, float *out) const;

    bool unpack(VorbisArena &arena, VorbisBitReader &reader);
    static bool measure(VorbisArenaSize &size, VorbisBitReader &reader);

private:
    // The value lookup of a type 1 book: its range and the multiplicands (valueCount of them).
    bool readLookup(VorbisBitReader &reader, int32_t bookEntries, uint16_t *multiplicands, uint32_t *valueCount);
    // The book's tables in the arena, sorted holding sortedCount codewords; false when it is full.
    bool carveTables(VorbisArena &arena, size_t sortedCount);
    // The used entries in codeword order, with their lengths and, for a type 1 book, their
    // vectors' multiplicands packed; the codewords beyond them sort last.
    void sortEntries(const uint8_t *entryLengths, int32_t entryCount, const uint16_t *multiplicands,
                     uint32_t valueCount, size_t sortedCount);
    // Direct slots for the codewords no longer than the fast width, then long markers (the
    // first sorted codeword that a slot's prefix can begin) for the slots that remain.
    void buildFastTable();
    int32_t searchLong(uint32_t peek, uint32_t start) const;
};

struct VorbisFloorClass
{
    uint8_t dimensions;   // 1 to 8
    uint8_t subclassBits; // 0 to 3
    uint8_t masterBook;
    uint8_t subBooks[8]; // book - 1 modulo 256: 255 means none
};

struct VorbisFloor1
{
    VorbisFloorClass *classes;
    uint8_t *partitionClass; // one class a partition
    uint16_t *x;             // X list: 0, 2^rangeBits, then the values read
    uint8_t *sortOrder;      // indices of the X list in ascending X
    uint8_t *lowNeighbour;   // for X indices 2 ... count - 1
    uint8_t *highNeighbour;
    int32_t partitions;
    int32_t count;      // values + 2
    int32_t multiplier; // 1 to 4

    static VorbisFloor1 *unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader);
    static bool measure(VorbisArenaSize &size, VorbisBitReader &reader);
};

// The most points a floor can have: 31 partitions of 8 dimensions, and the two ends.
constexpr int32_t kVorbisMaxFloorPoints = 31 * 8 + 2;

struct VorbisResidue
{
    uint32_t type;     // 0, 1 or 2
    uint8_t *cascades; // one bit per pass, per classification
    uint8_t *books;    // 8 per classification: the book of each pass, 255 = none
    int32_t begin;
    int32_t end;
    int32_t partitionSize;
    uint8_t classifications;
    uint8_t classBook;
    int8_t passes; // one more than the highest cascade bit in use

    bool unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader);
    static bool measure(VorbisArenaSize &size, VorbisBitReader &reader);
};

struct VorbisMapping
{
    int32_t submaps;        // 1 to 16
    uint8_t *mux;           // submap of each channel, only with more than one submap
    uint8_t *submapPairs;   // floor and residue of each submap
    int32_t couplingSteps;  // 0 to 256
    uint8_t *couplingPairs; // magnitude and angle channel of each step

    uint32_t submapOf(uint32_t channel) const { return submaps > 1 ? mux[channel] : 0; }

    bool unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader);
    static bool measure(const VorbisSetupContext &context, VorbisArenaSize &size, VorbisBitReader &reader);
};

struct VorbisMode
{
    uint8_t blockFlag;
    uint8_t mapping;
};

struct VorbisSetup
{
    int32_t blockSizes[2]; // 256 and 2048
    uint32_t channels;     // what the mappings were unpacked for
    uint32_t modeCount;
    uint32_t mappingCount;
    uint32_t floorCount;
    uint32_t residueCount;
    uint32_t codebookCount;
    VorbisMode *modes;
    VorbisMapping *mappings;
    VorbisFloor1 **floors;
    VorbisResidue *residues;
    VorbisCodebook *codebooks;

    // Over the setup header after its packet type and "vorbis": the bytes that the arrays need,
    // or -1 when the header cannot be walked.
    static int64_t measure(const VorbisSetupContext &context, VorbisBitReader &reader);
    // Fills context.setup from the header, carving from the arena: 0, kVorbisNoSetup or
    // kVorbisBadSetup.
    static int32_t unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader);
    // The short or long block size, or -1 without a set-up.
    static int32_t blockSize(const VorbisSetupContext &context, bool longBlock);
};

// The bytes of one block that holds a set-up head and its arrays, the head at the block's start;
// measured is what VorbisSetup::measure answered.
inline size_t vorbisSetupBlockBytes(int64_t measured)
{
    return VorbisArenaSize::roundUp(sizeof(VorbisSetup), 16) + static_cast<size_t>(measured);
}

// Lays out a set-up in a 16-aligned block of vorbisSetupBlockBytes() and unpacks a whole setup
// header packet (type 5, "vorbis", body) into it. The result of VorbisSetup::unpack, or
// kVorbisBadSetup for a packet without the prefix or a block that does not fit exactly.
int32_t vorbisUnpackSetupPacket(VorbisSetupContext &context, void *block, size_t bytes, const uint8_t *packet,
                                size_t size);
// VorbisSetup::measure over a whole setup header packet; -1 without the prefix.
int64_t vorbisMeasureSetupPacket(const VorbisSetupContext &context, const uint8_t *packet, size_t size);

// Reads a Vorbis I identification header. True, with the channels and rate, for a header whose
// block sizes are the 256 and 2048 samples that this decoder plays.
bool vorbisReadIdentification(const uint8_t *packet, size_t size, uint32_t *channels, uint32_t *frequency);

} // namespace ZAVI

#endif
