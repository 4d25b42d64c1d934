// zavi_object3d_ring.h: where the mixer writes the dynamic 3D objects' metadata and where the
// output reads it, round the ring of one record per mixer block that each handle keeps. The mixer
// moves the write slot once a block; the output moves the read slot and the frame within it as
// it takes frames.
#ifndef ZAVI_OBJECT3D_RING_H
#define ZAVI_OBJECT3D_RING_H

#include <cstdint>

namespace ZAVI
{
class Object3DRing
{
public:
    // At the output's start, round a ring of blocks records: the write slot at 0 and the read slot
    // silentBlocks before it, so that an output that first plays that many blocks of silence reads
    // the first mixed block from the slot it was written to.
    void start(uint32_t blocks, uint32_t silentBlocks)
    {
        mWriteSlot = 0;
        mReadSlot = blocks ? (blocks - silentBlocks % blocks) % blocks : 0;
        mReadOffset = 0;
    }

    // The slot the mixer writes now, and the move to the next block's.
    uint32_t writeSlot(uint32_t blocks) const { return mWriteSlot % blocks; }
    void advanceWrite(uint32_t blocks) { mWriteSlot = blocks ? (mWriteSlot + 1) % blocks : 0; }

    // The slot and the frame within it that the output reads next.
    uint32_t readSlot(uint32_t blocks) const { return mReadSlot % blocks; }
    uint32_t readOffset() const { return mReadOffset; }
    // Moves the read position on by the frames the output took, round a ring of blocks (at least
    // one) of blockLength frames each.
    void advanceRead(uint32_t frames, uint32_t blockLength, uint32_t blocks)
    {
        mReadOffset += frames;
        if (mReadOffset >= blockLength)
        {
            mReadSlot = (mReadSlot + mReadOffset / blockLength) % blocks;
            mReadOffset %= blockLength;
        }
    }

private:
    uint32_t mWriteSlot = 0;
    uint32_t mReadSlot = 0;
    uint32_t mReadOffset = 0;
};

} // namespace ZAVI

#endif
