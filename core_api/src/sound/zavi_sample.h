// zavi_sample.h: a sound whose whole audio sits in memory, decoded to PCM or, for
// ZAVI_CREATECOMPRESSEDSAMPLE, as coded bytes that codec units decode while it plays.
//
// SampleSoftware is the one kind that is made (by the software output). Its memory keeps a guard
// of eight frames before and after the data, so that interpolating resamplers read past either
// end and across the loop seam without branches: after every change of a loop that ends with the
// data, the guard after it is overwritten with the loop's first frames (its last ones, mirrored,
// for a ping-pong loop), and the bytes they replaced are saved to be put back when the loop moves.
// The data themselves are never overwritten: the frames after a loop that ends inside them are
// heard once its count is spent.
#ifndef ZAVI_SAMPLE_H
#define ZAVI_SAMPLE_H

#include "zavi_soundi.h"

namespace ZAVI
{
class Sample : public SoundI
{
public:
    // ZAVI_ERR_BAD_PARAMETER for a null first pointer; otherwise lockInternal.
    ZAVI_RESULT lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                     uint32_t *len2) override;
    // ZAVI_ERR_BAD_PARAMETER for a null first pointer or a zero first length; otherwise
    // unlockInternal.
    ZAVI_RESULT unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2) override;

    // A sample without memory: ZAVI_ERR_SUBSOUND_MISMATCH, ZAVI_OK and ZAVI_ERR_INTERNAL_ERROR.
    virtual ZAVI_RESULT lockInternal(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                                     uint32_t *len2);
    virtual ZAVI_RESULT unlockInternal(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2);
    virtual ZAVI_RESULT setBufferData(void *data);
};

class SampleSoftware : public Sample
{
public:
    ~SampleSoftware() override { SampleSoftware::releaseData(); }
    ZAVI_RESULT setMode(ZAVI_MODE mode) override;
    // The saved tail is put back, the loop moves, and the tail is stitched at its new end.
    ZAVI_RESULT setLoopPoints(uint32_t start, ZAVI_TIMEUNIT startUnit, uint32_t end, ZAVI_TIMEUNIT endUnit) override;
    // Byte ranges of the data; a range past the end wraps to the start into the second part.
    ZAVI_RESULT lockInternal(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                             uint32_t *len2) override;
    // Stitches the loop tail again over what the host wrote.
    ZAVI_RESULT unlockInternal(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2) override;
    // Points the sample at the host's memory (ZAVI_OPENMEMORY_POINT); its length is clamped to
    // bytes, the size of the host's block.
    ZAVI_RESULT setBufferData(void *data) override;
    ZAVI_RESULT setBufferData(void *data, uint32_t bytes);

    // Stitches the loop tail for the current mode and loop points (PCM formats only). Where the
    // sample may be playing the caller holds Lock::Sources, under which the mixer reads it.
    void applyLoopTail();
    // Puts back the bytes that the stitched tail replaced; the same lock is the caller's.
    void restoreLoopTail();

    // Frees the sample memory and its save area.
    ZAVI_RESULT releaseData() override;

    uint8_t *mData = nullptr;       // frame 0 of the data
    uint8_t *mAllocation = nullptr; // null for ZAVI_OPENMEMORY_POINT
    uint8_t *mLoopSave = nullptr;   // mGuardBytes bytes: mInlineSave or an allocation
    uint8_t mInlineSave[8] = {};
    uint32_t mGuardBytes = 0;     // eight frames; 0 for a compressed sample
    uint32_t mLoopSaveOffset = 0; // byte offset where the saved bytes belong
    bool mLoopSaved = false;
    bool mPointsToHost = false; // the data are the host's (ZAVI_OPENMEMORY_POINT)
};

} // namespace ZAVI

#endif
