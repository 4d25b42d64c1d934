// zavi_vorbis_setup.cpp: the setup header: the arena, mappings, modes, and the two passes over
// the whole header.
#include "zavi_vorbis_setup.h"

#include "zavi_vorbis_residue.h"
#include "zavi_vorbis_tables.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// Turns a setup header packet into decoder tables inside one block that the caller supplies, and
// vets identification packets. The caller measures the packet, provides a block of exactly that
// size plus the head, and vorbisUnpackSetupPacket() measures again before it places the head and
// carves the arrays behind it. The measuring and unpacking methods walk the same fields in the
// same order, so a piece added to one must be added to the other at the same place. Codebooks,
// floors, residues, mappings and modes follow one another because later parts hold indices that
// are checked against the counts of earlier ones.
constexpr uint8_t kSetupPacketType = 5;
constexpr uint8_t kIdentificationPacketType = 1;
constexpr size_t kPrefixBytes = 7;

// The size is tested first, so the type byte and the six letters are only read from a packet that
// has them.
bool hasPrefix(const uint8_t *packet, size_t size, uint8_t type)
{
    return size >= kPrefixBytes && packet[0] == type && std::memcmp(packet + 1, "vorbis", 6) == 0;
}
} // namespace

// With the cursor 2 bytes past a multiple of 4, a carve of 5 bytes at alignment 4 skips 2 bytes,
// hands out 8 and so uses up 10. The alignment must be a power of two, as roundUp() works with a
// mask. The bytes are handed out as they are, neither cleared nor constructed.
void *VorbisArena::carve(size_t bytes, size_t alignment)
{
    if (!mCursor)
    {
        return nullptr;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(mCursor);
    const size_t pad = static_cast<size_t>(VorbisArenaSize::roundUp(address, alignment) - address);
    const size_t size = VorbisArenaSize::roundUp(bytes, alignment);
    // Testing pad first keeps mLeft - pad from wrapping below zero.
    if (pad > mLeft || size > mLeft - pad)
    {
        return nullptr;
    }
    void *piece = mCursor + pad;
    mCursor += pad + size;
    mLeft -= pad + size;
    return piece;
}

// ---- Mappings ----

bool VorbisMapping::measure(const VorbisSetupContext &context, VorbisArenaSize &size, VorbisBitReader &reader)
{
    // Without the flag there is one submap and no count in the stream; with it, the four bits give
    // 1 to 16.
    const uint32_t submapCount = reader.readFlag() ? reader.readBits(4) + 1 : 1;
    if (reader.readFlag())
    {
        const uint32_t steps = reader.readBits(8) + 1;
        // Each step names two channels, each in just enough bits for the highest channel number: 1
        // bit with two channels, 3 bits with eight.
        reader.skip(steps * 2 * vorbisIlog(context.channels - 1));
        size.add(steps * 2, 4);
    }
    reader.skip(2);
    if (submapCount > 1)
    {
        reader.skip(context.channels * 4);
        size.add(context.channels, 4);
    }
    // Three bytes a submap, of which unpack() keeps two; hence 24 bits skipped but only two bytes
    // added.
    reader.skip(submapCount * 24);
    size.add(submapCount * 2, 4);
    return !reader.atEnd();
}

// The carved memory is raw, so the reset is what leaves couplingSteps at 0 and mux null when the
// header has no such part. The end of the packet is not tested here; measure() does that over the
// same bits.
bool VorbisMapping::unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader)
{
    *this = VorbisMapping{};
    const VorbisSetup &setup = *context.setup;
    const uint32_t channels = context.channels;
    submaps = reader.readFlag() ? static_cast<int32_t>(reader.readBits(4) + 1) : 1;
    if (reader.readFlag())
    {
        couplingSteps = static_cast<int32_t>(reader.readBits(8) + 1);
        couplingPairs = arena.carveArray<uint8_t>(static_cast<size_t>(couplingSteps) * 2);
        if (!couplingPairs)
        {
            return false;
        }
        const uint32_t bits = vorbisIlog(channels - 1);
        for (int32_t step = 0; step < couplingSteps; step++)
        {
            const uint32_t magnitude = reader.readBits(bits);
            const uint32_t angle = reader.readBits(bits);
            // A pair must be two different existing channels. With a single channel no pair can
            // pass, since both numbers would have to be 0.
            if (magnitude == angle || magnitude >= channels || angle >= channels)
            {
                return false;
            }
            couplingPairs[2 * step] = static_cast<uint8_t>(magnitude);
            couplingPairs[2 * step + 1] = static_cast<uint8_t>(angle);
        }
    }
    if (reader.readBits(2) != 0)
    {
        return false;
    }
    // A single submap needs no mux, as submapOf() then answers 0 without looking at it.
    if (submaps > 1)
    {
        mux = arena.carveArray<uint8_t>(channels);
        if (!mux)
        {
            return false;
        }
        for (uint32_t c = 0; c < channels; c++)
        {
            mux[c] = static_cast<uint8_t>(reader.readBits(4));
            // submapOf() returns this value unchecked, so it has to be a valid index into
            // submapPairs from here on.
            if (mux[c] >= submaps)
            {
                return false;
            }
        }
    }
    submapPairs = arena.carveArray<uint8_t>(static_cast<size_t>(submaps) * 2);
    if (!submapPairs)
    {
        return false;
    }
    for (int32_t s = 0; s < submaps; s++)
    {
        reader.skip(8);
        submapPairs[2 * s] = static_cast<uint8_t>(reader.readBits(8));
        submapPairs[2 * s + 1] = static_cast<uint8_t>(reader.readBits(8));
        // These counts are already set because floors and residues are unpacked before the
        // mappings.
        if (submapPairs[2 * s] >= setup.floorCount || submapPairs[2 * s + 1] >= setup.residueCount)
        {
            return false;
        }
    }
    return true;
}

// ---- The setup header ----

int64_t VorbisSetup::measure(const VorbisSetupContext &context, VorbisBitReader &reader)
{
    // Zero has to be refused before the mappings, where channels - 1 is computed unsigned and
    // would wrap.
    if (context.channels == 0 || context.channels > kVorbisMaxChannels)
    {
        return -1;
    }
    VorbisArenaSize size;
    const uint32_t books = reader.readBits(8) + 1;
    // The array of books comes first and each book's own tables follow in turn, just as
    // unpackCodebooks() carves them.
    size.add(books * sizeof(VorbisCodebook), 16);
    for (uint32_t i = 0; i < books; i++)
    {
        if (!VorbisCodebook::measure(size, reader))
        {
            return -1;
        }
    }
    const uint32_t times = reader.readBits(6) + 1;
    // The 16-bit time-domain types are only stepped over; unpackCodebooks() checks that they are
    // 0.
    reader.skip(times * 16);
    const uint32_t floors = reader.readBits(6) + 1;
    size.add(floors * sizeof(VorbisFloor1 *), alignmentOf<VorbisFloor1 *>());
    size.add(floors, 4);
    for (uint32_t i = 0; i < floors; i++)
    {
        if (reader.readBits(16) != 1 || !VorbisFloor1::measure(size, reader))
        {
            return -1;
        }
    }
    const uint32_t residues = reader.readBits(6) + 1;
    size.add(residues * sizeof(VorbisResidue), alignmentOf<VorbisResidue>());
    for (uint32_t i = 0; i < residues; i++)
    {
        if (!VorbisResidue::measure(size, reader))
        {
            return -1;
        }
    }
    const uint32_t mappings = reader.readBits(6) + 1;
    size.add(mappings * sizeof(VorbisMapping), alignmentOf<VorbisMapping>());
    for (uint32_t i = 0; i < mappings; i++)
    {
        if (reader.readBits(16) != 0 || !VorbisMapping::measure(context, size, reader))
        {
            return -1;
        }
    }
    const uint32_t modes = reader.readBits(6) + 1;
    size.add(modes * sizeof(VorbisMode), alignmentOf<VorbisMode>());
    // A mode is 41 bits: 1 for the block flag, 16 each for window and transform, 8 for the
    // mapping.
    reader.skip(modes * 41);
    if (reader.atEnd())
    {
        return -1;
    }
    // The set-up's block holds whole 16-byte pieces.
    return static_cast<int64_t>(VorbisArenaSize::roundUp(size.bytes, 16));
}

namespace
{
// The codebooks, then the time-domain transforms, which must all be type 0.
bool unpackCodebooks(VorbisSetup *setup, VorbisArena &arena, VorbisBitReader &reader)
{
    setup->codebookCount = reader.readBits(8) + 1;
    setup->codebooks = arena.carveArray<VorbisCodebook>(setup->codebookCount, 16);
    if (!setup->codebooks)
    {
        return false;
    }
    for (uint32_t i = 0; i < setup->codebookCount; i++)
    {
        if (!setup->codebooks[i].unpack(arena, reader))
        {
            return false;
        }
    }

    const uint32_t times = reader.readBits(6) + 1;
    for (uint32_t i = 0; i < times; i++)
    {
        if (reader.readBits(16) != 0)
        {
            return false;
        }
    }
    return true;
}

// The floors, each of type 1.
bool unpackFloors(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader)
{
    VorbisSetup *setup = context.setup;
    setup->floorCount = reader.readBits(6) + 1;
    setup->floors = arena.carveArray<VorbisFloor1 *>(setup->floorCount);
    // Only the loop below uses these bytes, but they take arena room that measure() adds right
    // after the pointer array.
    uint8_t *floorTypes = arena.carveArray<uint8_t>(setup->floorCount);
    if (!setup->floors || !floorTypes)
    {
        return false;
    }
    for (uint32_t i = 0; i < setup->floorCount; i++)
    {
        floorTypes[i] = static_cast<uint8_t>(reader.readBits(16));
        if (floorTypes[i] != 1)
        {
            return false;
        }
        setup->floors[i] = VorbisFloor1::unpack(context, arena, reader);
        if (!setup->floors[i])
        {
            return false;
        }
    }
    return true;
}

// The modes, each naming a mapping that exists.
bool unpackModes(VorbisSetup *setup, VorbisArena &arena, VorbisBitReader &reader)
{
    setup->modeCount = reader.readBits(6) + 1;
    setup->modes = arena.carveArray<VorbisMode>(setup->modeCount);
    if (!setup->modes)
    {
        return false;
    }
    for (uint32_t i = 0; i < setup->modeCount; i++)
    {
        VorbisMode &mode = setup->modes[i];
        mode.blockFlag = static_cast<uint8_t>(reader.readBits(1));
        const uint32_t window = reader.readBits(16);
        const uint32_t transform = reader.readBits(16);
        const uint32_t mapping = reader.readBits(8);
        // Relies on mappingCount, so the mappings must be unpacked before the modes.
        if (window != 0 || transform != 0 || mapping >= setup->mappingCount)
        {
            return false;
        }
        mode.mapping = static_cast<uint8_t>(mapping);
    }
    return true;
}
} // namespace

// Stops at the first refused field, leaving the set-up partly filled; vorbisUnpackSetupPacket()
// then detaches it from the context.
int32_t VorbisSetup::unpack(const VorbisSetupContext &context, VorbisArena &arena, VorbisBitReader &reader)
{
    VorbisSetup *setup = context.setup;
    if (!setup)
    {
        return kVorbisNoSetup;
    }
    if (context.channels == 0 || context.channels > kVorbisMaxChannels)
    {
        return kVorbisBadSetup;
    }
    *setup = VorbisSetup{};
    // The setup header carries no block sizes. They are fixed here, and vorbisReadIdentification()
    // accepts only streams that use the same two.
    setup->blockSizes[0] = kVorbisShortBlock;
    setup->blockSizes[1] = kVorbisLongBlock;
    setup->channels = context.channels;

    if (!unpackCodebooks(setup, arena, reader))
    {
        return kVorbisBadSetup;
    }

    if (!unpackFloors(context, arena, reader))
    {
        return kVorbisBadSetup;
    }

    setup->residueCount = reader.readBits(6) + 1;
    setup->residues = arena.carveArray<VorbisResidue>(setup->residueCount);
    if (!setup->residues)
    {
        return kVorbisBadSetup;
    }
    for (uint32_t i = 0; i < setup->residueCount; i++)
    {
        if (!setup->residues[i].unpack(context, arena, reader))
        {
            return kVorbisBadSetup;
        }
    }

    setup->mappingCount = reader.readBits(6) + 1;
    setup->mappings = arena.carveArray<VorbisMapping>(setup->mappingCount);
    if (!setup->mappings)
    {
        return kVorbisBadSetup;
    }
    for (uint32_t i = 0; i < setup->mappingCount; i++)
    {
        if (reader.readBits(16) != 0 || !setup->mappings[i].unpack(context, arena, reader))
        {
            return kVorbisBadSetup;
        }
    }

    if (!unpackModes(setup, arena, reader))
    {
        return kVorbisBadSetup;
    }
    // The framing bit closes the header and must be 1.
    if (reader.readBits(1) != 1)
    {
        return kVorbisBadSetup;
    }
    return kVorbisOk;
}

int32_t VorbisSetup::blockSize(const VorbisSetupContext &context, bool longBlock)
{
    return context.setup ? context.setup->blockSizes[longBlock ? 1 : 0] : -1;
}

int64_t vorbisMeasureSetupPacket(const VorbisSetupContext &context, const uint8_t *packet, size_t size)
{
    if (!packet || !hasPrefix(packet, size, kSetupPacketType))
    {
        return -1;
    }
    VorbisBitReader reader(packet + kPrefixBytes, size - kPrefixBytes);
    return VorbisSetup::measure(context, reader);
}

int32_t vorbisUnpackSetupPacket(VorbisSetupContext &context, void *block, size_t bytes, const uint8_t *packet,
                                size_t size)
{
    const int64_t measured = vorbisMeasureSetupPacket(context, packet, size);
    // The sign is tested before the size is computed, since a negative answer would turn into a
    // huge size_t. On this path context.setup keeps its old value, unlike after a failed unpack.
    if (measured < 0 || !block || bytes != vorbisSetupBlockBytes(measured))
    {
        return kVorbisBadSetup;
    }
    // With 8-byte pointers the head is 72 bytes and rounds up to 80. The arena thus starts
    // 16-aligned in a 16-aligned block, which makes its padding equal to what VorbisArenaSize
    // counted from zero.
    const size_t head = VorbisArenaSize::roundUp(sizeof(VorbisSetup), 16);
    context.setup = static_cast<VorbisSetup *>(block);
    VorbisArena arena(static_cast<uint8_t *>(block) + head, bytes - head);
    VorbisBitReader reader(packet + kPrefixBytes, size - kPrefixBytes);
    const int32_t result = VorbisSetup::unpack(context, arena, reader);
    if (result != kVorbisOk)
    {
        // The head lies in the caller's block, which is not released here; clearing the pointer
        // keeps a half-filled set-up from being decoded with.
        context.setup = nullptr;
    }
    return result;
}

// The outputs are written only on success. Up to 255 channels pass here; the limit of
// kVorbisMaxChannels is applied when the set-up is measured or unpacked.
bool vorbisReadIdentification(const uint8_t *packet, size_t size, uint32_t *channels, uint32_t *frequency)
{
    // Type and "vorbis", version, channels, rate, three bit rates, the block sizes, framing.
    constexpr size_t kIdentificationBytes = 30;
    if (!packet || size < kIdentificationBytes || !hasPrefix(packet, size, kIdentificationPacketType))
    {
        return false;
    }
    VorbisBitReader reader(packet + kPrefixBytes, size - kPrefixBytes);
    const uint32_t version = reader.readBits(32);
    const uint32_t channelCount = reader.readBits(8);
    const uint32_t rate = reader.readBits(32);
    // The three 32-bit bit rates play no part in decoding.
    reader.skip(96);
    const uint32_t shortBits = reader.readBits(4);
    const uint32_t longBits = reader.readBits(4);
    const bool framing = reader.readFlag();
    // The sizes are stored as powers of two: 8 gives 256 and 11 gives 2048, the one pair that
    // passes. Four bits reach 15 at most, so the shifts stay in range.
    if (version != 0 || channelCount == 0 || rate == 0 || !framing || (1u << shortBits) != kVorbisShortBlock ||
        (1u << longBits) != kVorbisLongBlock)
    {
        return false;
    }
    *channels = channelCount;
    *frequency = rate;
    return true;
}

} // namespace ZAVI
