// zavi_sample.cpp: samples in memory: the lock interface over their bytes and the loop tail that
// lets resamplers read across the loop seam and past either end without branches.
#include "zavi_sample.h"

#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kLoopGuardFrames = 8;

} // namespace

// ---- Sample: the checks, then the kind's memory ----

ZAVI_RESULT Sample::lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1, uint32_t *len2)
{
    if (!ptr1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return lockInternal(offset, length, ptr1, ptr2, len1, len2);
}

ZAVI_RESULT Sample::unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2)
{
    if (!ptr1 || len1 == 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(unlockInternal(ptr1, ptr2, len1, len2));
    mPlayData.publishWrite(len1 + len2);
    return ZAVI_OK;
}

ZAVI_RESULT Sample::lockInternal(uint32_t, uint32_t, void **, void **, uint32_t *, uint32_t *)
{
    return ZAVI_ERR_SUBSOUND_MISMATCH;
}

ZAVI_RESULT Sample::unlockInternal(void *, void *, uint32_t, uint32_t) { return ZAVI_OK; }

ZAVI_RESULT Sample::setBufferData(void *) { return ZAVI_ERR_INTERNAL_ERROR; }

// ---- SampleSoftware ----

ZAVI_RESULT SampleSoftware::lockInternal(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                                         uint32_t *len2)
{
    void *unusedPtr = nullptr;
    uint32_t unusedLen = 0;
    ptr2 = ptr2 ? ptr2 : &unusedPtr;
    len1 = len1 ? len1 : &unusedLen;
    len2 = len2 ? len2 : &unusedLen;
    *ptr1 = nullptr;
    *ptr2 = nullptr;
    *len1 = 0;
    *len2 = 0;
    const uint64_t end = uint64_t(offset) + length;
    // The stitched tail lies in the guard after the data, outside any range the host can lock.
    if (!mData || offset >= mLengthBytes || length > mLengthBytes)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *ptr1 = mData + offset;
    if (end > mLengthBytes)
    {
        *len1 = mLengthBytes - offset;
        *ptr2 = mData;
        *len2 = uint32_t(end - mLengthBytes);
    }
    else
    {
        *len1 = length;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SampleSoftware::unlockInternal(void *, void *, uint32_t, uint32_t)
{
    SystemCritScope sources(mSystem, Lock::Sources);
    applyLoopTail();
    return ZAVI_OK;
}

ZAVI_RESULT SampleSoftware::setBufferData(void *data) { return setBufferData(data, mLengthBytes); }

ZAVI_RESULT SampleSoftware::setBufferData(void *data, uint32_t bytes)
{
    // The host's block has no guard around it: the sample never reaches past its end.
    mData = static_cast<uint8_t *>(data);
    mPointsToHost = true;
    if (bytes < mLengthBytes)
    {
        mLengthBytes = bytes;
        const uint32_t frame = frameBytes();
        if (frame && !(mMode & ZAVI_CREATECOMPRESSEDSAMPLE))
        {
            mLength = std::min(mLength, bytes / frame);
            mLoopStart = std::min(mLoopStart, mLength ? mLength - 1 : 0);
            mLoopLength = std::min(mLoopLength, mLength - mLoopStart);
        }
    }
    mPlayData.data = mData;
    mPlayData.unguarded = true;
    mPlayData.encodedData = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) ? mData : nullptr;
    mPlayData.encodedBytes = (mMode & ZAVI_CREATECOMPRESSEDSAMPLE) ? mLengthBytes : 0;
    refreshPlayData();
    return ZAVI_OK;
}

ZAVI_RESULT SampleSoftware::setMode(ZAVI_MODE mode)
{
    ZAVI_CHECK(SoundI::setMode(mode));
    SystemCritScope sources(mSystem, Lock::Sources);
    applyLoopTail();
    return ZAVI_OK;
}

ZAVI_RESULT SampleSoftware::setLoopPoints(uint32_t start, ZAVI_TIMEUNIT startUnit, uint32_t end, ZAVI_TIMEUNIT endUnit)
{
    SystemCritScope sources(mSystem, Lock::Sources);
    restoreLoopTail();
    const ZAVI_RESULT result = SoundI::setLoopPoints(start, startUnit, end, endUnit);
    applyLoopTail();
    return result;
}

void SampleSoftware::restoreLoopTail()
{
    if (!mLoopSaved || !mLoopSave || !mData)
    {
        return;
    }
    std::memcpy(mData + mLoopSaveOffset, mLoopSave, mGuardBytes);
    mLoopSaveOffset = 0;
    mLoopSaved = false;
}

void SampleSoftware::applyLoopTail()
{
    restoreLoopTail();
    // A host's block has no guard to write into; compressed data has no frames to stitch.
    const uint32_t sampleBytes = soundSampleBytes(int32_t(mFormat));
    if (!mLoopSave || !mData || mPointsToHost || sampleBytes == 0 || !mGuardBytes || !modeLoops(mMode))
    {
        return;
    }
    const uint32_t frame = frameBytes();
    const uint64_t start = uint64_t(mLoopStart) * frame;
    const uint64_t end = (uint64_t(mLoopStart) + mLoopLength) * frame;
    if (mLoopLength == 0 || end > mLengthBytes)
    {
        return;
    }
    // Only a loop that ends with the data is continued in the guard after it. The frames after a
    // loop that ends inside the data are the sample's own, heard once the loop count is spent:
    // the units read across that loop's end through a window of their own while it runs.
    if (end == mLengthBytes)
    {
        std::memcpy(mLoopSave, mData + end, mGuardBytes);
        mLoopSaveOffset = uint32_t(end);
        mLoopSaved = true;
        if (mMode & ZAVI_LOOP_BIDI)
        {
            // The samples after the end run backwards from the first sample of the loop's last frame.
            const uint32_t count = kLoopGuardFrames * uint32_t(mChannels);
            const uint64_t loopSamples = uint64_t(mLoopLength) * uint32_t(mChannels);
            uint8_t *out = mData + end;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint64_t back = i % loopSamples;
                const uint8_t *in = mData + end - frame + (back % uint32_t(mChannels)) * sampleBytes -
                                    (back / uint32_t(mChannels)) * frame;
                std::memcpy(out + uint64_t(i) * sampleBytes, in, sampleBytes);
            }
            return;
        }
        const uint64_t copy = std::min<uint64_t>(end - start, mGuardBytes);
        std::memmove(mData + end, mData + start, copy);
    }
    if (mLoopStart == 0 && !(mMode & ZAVI_LOOP_BIDI))
    {
        const uint64_t before = std::min<uint64_t>(end, mGuardBytes);
        std::memcpy(mData - before, mData + end - before, before);
    }
}

ZAVI_RESULT SampleSoftware::releaseData()
{
    if (mLoopSave && mLoopSave != mInlineSave)
    {
        ZAVI_Memory_Free(mLoopSave);
    }
    mLoopSave = nullptr;
    if (mAllocation)
    {
        ZAVI_Memory_Free(mAllocation);
    }
    mAllocation = nullptr;
    mData = nullptr;
    mPlayData.data = nullptr;
    mPlayData.encodedData = nullptr;
    return ZAVI_OK;
}

} // namespace ZAVI
