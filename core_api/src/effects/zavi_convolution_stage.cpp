// zavi_convolution_stage.cpp: the stages of the convolution reverb, their spectral kernels and
// the system's two convolution worker threads.
//
// Threads and hand-over. Each system has two worker slots; every worker stage of a slot, from
// every reverb of the system, is served by the slot's thread in creation order. The slot's lock
// is held by its thread for a whole run over the list and by a stage joining or leaving it, so a
// stage is never unlinked or freed while its thread works on it. The history holds one spectrum
// more than the partitions: the slot the mixer writes for the next block is never one that a pass
// still reads, as long as the worker is at most one block behind, and the mixer waits when it
// would fall further behind. The output ring is written by the worker at the write position and
// read by the mixer at the read position, with relaxed word accesses: a late worker on a
// real-time output makes the mixer read older output, a non-real-time output waits for it.
#include "zavi_convolution_stage.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_simd.h"
#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_timestamp.h"
#include "../system/zavi_systemi.h"
#include "zavi_effect.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ZAVI
{
// ---- Kernels ----

namespace
{
void kernelGeneric(SplitSpectrum acc, const float *history, const float *impulse, uint32_t blockSize, uint32_t stride,
                   uint32_t partitions, uint32_t historyLength, uint32_t readSlot)
{
    for (uint32_t k = 0; k < partitions; k++)
    {
        const uint32_t slot = (k + readSlot) % historyLength;
        const float *ar = history + size_t(slot) * 2 * stride;
        const float *ai = ar + stride;
        const float *br = impulse + size_t(k) * 2 * stride;
        const float *bi = br + stride;
        uint32_t b = 0;
        for (; b + 4 <= blockSize; b += 4)
        {
            for (uint32_t j = b; j < b + 4; j++)
            {
                acc.re[j] += ar[j] * br[j] - ai[j] * bi[j];
                acc.im[j] += ai[j] * br[j] + ar[j] * bi[j];
            }
        }
        for (; b <= blockSize; b++)
        {
            acc.re[b] += ar[b] * br[b] - ai[b] * bi[b];
            acc.im[b] += ai[b] * br[b] + ar[b] * bi[b];
        }
    }
}

void kernelVector(SplitSpectrum acc, const float *history, const float *impulse, uint32_t blockSize, uint32_t stride,
                  uint32_t partitions, uint32_t historyLength, uint32_t readSlot)
{
    for (uint32_t k = 0; k < partitions; k++)
    {
        const uint32_t slot = (k + readSlot) % historyLength;
        const float *ar = history + size_t(slot) * 2 * stride;
        const float *ai = ar + stride;
        const float *br = impulse + size_t(k) * 2 * stride;
        const float *bi = br + stride;
        uint32_t b = 0;
        for (; b + 4 <= blockSize; b += 4)
        {
            const Float4 xr = Float4::loadAligned(ar + b), xi = Float4::loadAligned(ai + b);
            const Float4 yr = Float4::loadAligned(br + b), yi = Float4::loadAligned(bi + b);
            (Float4::loadAligned(acc.re + b) + xr * yr - xi * yi).storeAligned(acc.re + b);
            (Float4::loadAligned(acc.im + b) + xi * yr + xr * yi).storeAligned(acc.im + b);
        }
        for (; b <= blockSize; b++)
        {
            acc.re[b] += ar[b] * br[b] - ai[b] * bi[b];
            acc.im[b] += ai[b] * br[b] + ar[b] * bi[b];
        }
    }
}

ConvolutionKernel selectKernel()
{
    return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD) ? kernelVector : kernelGeneric;
}
const ConvolutionKernel gKernel = selectKernel();

constexpr int kWorkerSlots = 2;
} // namespace

const ConvolutionKernel kConvolutionKernelGeneric = kernelGeneric;
const ConvolutionKernel kConvolutionKernelVector = kernelVector;

// ---- Worker threads ----

class ConvolutionThread : public Thread
{
public:
    ConvolutionWorkers *workers = nullptr;
    int slot = 0;

protected:
    ZAVI_RESULT threadFunc() override;
};

struct ConvolutionWorkers
{
    struct Slot
    {
        CriticalSection lock;
        LinkedListNode stages; // ConvolutionStage links, in creation order
        ConvolutionThread thread;
    };
    Slot slots[kWorkerSlots];
    int32_t users = 0;

    ConvolutionWorkers()
    {
        for (Slot &slot : slots)
        {
            slot.stages.initNode();
        }
    }

    // The system's workers, made on first use; every join is matched by a leave. Both run under
    // the system's Lock::FFT, which also keeps a slot's thread from being started by a joining
    // stage while a leaving one stops it.
    static ZAVI_RESULT join(SystemI *system, ConvolutionWorkers **workers);
    static void leave(SystemI *system);
};

ZAVI_RESULT ConvolutionWorkers::join(SystemI *system, ConvolutionWorkers **workers)
{
    if (!system->mConvolutionWorkers)
    {
        PoolPtr<ConvolutionWorkers> made(ZAVI_NEW(ConvolutionWorkers));
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        for (int s = 0; s < kWorkerSlots; s++)
        {
            ZAVI_CHECK(made->slots[s].lock.create());
            made->slots[s].thread.workers = made.get();
            made->slots[s].thread.slot = s;
        }
        system->mConvolutionWorkers = made.release();
    }
    system->mConvolutionWorkers->users++;
    *workers = system->mConvolutionWorkers;
    return ZAVI_OK;
}

void ConvolutionWorkers::leave(SystemI *system)
{
    ConvolutionWorkers *workers = system->mConvolutionWorkers;
    if (workers && --workers->users == 0)
    {
        ZAVI_DELETE(workers);
        system->mConvolutionWorkers = nullptr;
    }
}

ZAVI_RESULT ConvolutionThread::threadFunc()
{
    ConvolutionWorkers::Slot &own = workers->slots[slot];
    LockScope lock(own.lock.get());
    for (LinkedListNode *node = own.stages.getNext(); node != &own.stages; node = node->getNext())
    {
        node->getDataAs<ConvolutionStage>()->runPending();
    }
    return ZAVI_OK;
}

// ---- The stage ----

ConvolutionStage::ConvolutionStage()
{
    mLink.initNode();
    mLink.setData(this);
}

ConvolutionStage::~ConvolutionStage()
{
    if (mWorkers)
    {
        LockScope registry(mSystem->crit(Lock::FFT));
        ConvolutionWorkers::Slot &slot = mWorkers->slots[mWorker];
        bool last = false;
        {
            // Never while the thread runs its list.
            LockScope lock(slot.lock.get());
            mLink.removeNode();
            last = slot.stages.isEmpty();
        }
        if (last)
        {
            ZAVI_TRACE(slot.thread.closeThread());
        }
        ConvolutionWorkers::leave(mSystem);
    }
    if (mDone)
    {
        ZAVI_OS_Semaphore_Free(mDone);
    }
}

ZAVI_RESULT ConvolutionStage::init(SystemI *system, FFT *fft, uint32_t blockSize, uint32_t mixerBlock,
                                   uint32_t partitions, uint32_t outputDelay, int worker, bool waitForWorker)
{
    if (!system || !fft || blockSize < 8 || !std::has_single_bit(blockSize) || fft->size() != 2 * blockSize ||
        partitions == 0 || outputDelay > 1 || worker >= kWorkerSlots || (worker >= 0 && outputDelay == 0) ||
        mixerBlock == 0 || blockSize % mixerBlock != 0)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mSystem = system;
    mFFT = fft;
    mBlockSize = blockSize;
    mPartitions = partitions;
    mWaitForWorker = waitForWorker;
    // One spectrum beyond the partitions for a worker stage: see the file's comment.
    mHistoryLength = partitions + (worker >= 0 ? 1 : 0);
    mStride = (blockSize + 1 + 3) & ~3u;
    mRingLength = (outputDelay + 1) * blockSize;
    const uint32_t n = 2 * blockSize;
    ZAVI_CHECK(mInput.allocate(n));
    ZAVI_CHECK(mRing.allocate(mRingLength));
    ZAVI_CHECK(mTail.allocate(blockSize));
    ZAVI_CHECK(mWork.allocate(n));
    ZAVI_CHECK(mHistory.allocate(2 * mStride * mHistoryLength));
    ZAVI_CHECK(mImpulse.allocate(2 * mStride * partitions));
    ZAVI_CHECK(mAccumulator.allocate(2 * mStride));
    ZAVI_CHECK(mBins.allocate(blockSize + 1));
    mFill = 0;
    mWritePosition = 0;
    mReadPosition = mixerBlock >= mRingLength ? 0 : mixerBlock;
    mReadSlot = mWriteSlot = mHistoryLength - 1;

    if (worker >= 0)
    {
        ZAVI_CHECK(ZAVI_OS_Semaphore_Create(&mDone));
        LockScope registry(system->crit(Lock::FFT));
        ConvolutionWorkers *workers = nullptr;
        ZAVI_CHECK(ConvolutionWorkers::join(system, &workers));
        mWorkers = workers;
        mWorker = worker;
        ConvolutionWorkers::Slot &slot = workers->slots[worker];
        LockScope lock(slot.lock.get());
        if (slot.stages.isEmpty())
        {
            ZAVI_CHECK(slot.thread.initThread("ZAVI Convolution thread", nullptr, nullptr,
                                              ZAVI_THREAD_TYPE_CONVOLUTION1 + worker, true, 0, system->threads(),
                                              true));
        }
        mLink.addBefore(&slot.stages);
    }
    return ZAVI_OK;
}

void ConvolutionStage::storeBins(const ZAVI_COMPLEX *bins, float *row)
{
    // The service's conjugate convention is the same for the input and the impulse response, and
    // undone by its inverse: the product needs no correction.
    for (uint32_t b = 0; b <= mBlockSize; b++)
    {
        row[b] = bins[b].real;
        row[mStride + b] = bins[b].imag;
    }
}

ZAVI_RESULT ConvolutionStage::setImpulse(const uint8_t *samples, uint32_t stride, uint32_t frames,
                                         ZAVI_COMPLEX *scratch)
{
    float *input = mInput.data();
    const uint32_t n = 2 * mBlockSize;
    for (uint32_t p = 0; p < mPartitions; p++)
    {
        std::memset(input, 0, n * sizeof(float));
        const uint32_t start = p * mBlockSize;
        const uint32_t count = start < frames ? std::min(mBlockSize, frames - start) : 0;
        for (uint32_t i = 0; i < count; i++)
        {
            const uint8_t *at = samples + (size_t(start) + i) * stride * 2;
            input[i] = float(int16_t(uint16_t(at[0] | (at[1] << 8)))) / 32768.0f;
        }
        ZAVI_CHECK(mFFT->forward(input, scratch, nullptr, 1));
        storeBins(scratch, impulseRow(p));
    }
    std::memset(input, 0, n * sizeof(float));
    return ZAVI_OK;
}

ZAVI_RESULT ConvolutionStage::spectralPass()
{
    SplitSpectrum acc = {mAccumulator.data(), mAccumulator.data() + mStride};
    std::memset(mAccumulator.data(), 0, 2 * mStride * sizeof(float));
    gKernel(acc, mHistory.data(), mImpulse.data(), mBlockSize, mStride, mPartitions, mHistoryLength, mReadSlot);
    for (uint32_t b = 0; b <= mBlockSize; b++)
    {
        mBins[b] = {acc.re[b], acc.im[b]};
    }
    ZAVI_CHECK(mFFT->inverse(mBins.data(), mWork.data(), nullptr, 1));
    // The transforms are unnormalised: the inverse of a forward transform is 2 Bs times the signal.
    const float scale = 1.0f / float(2 * mBlockSize);
    float *ring = mRing.data() + mWritePosition;
    float *tail = mTail.data();
    const float *work = mWork.data();
    for (uint32_t i = 0; i < mBlockSize; i++)
    {
        storeRelaxed(ring[i], (work[i] + tail[i]) * scale);
        tail[i] = work[mBlockSize + i];
    }
    mWritePosition += mBlockSize;
    if (mWritePosition >= mRingLength)
    {
        mWritePosition = 0;
    }
    mReadSlot = mReadSlot == 0 ? mHistoryLength - 1 : mReadSlot - 1;
    return ZAVI_OK;
}

void ConvolutionStage::runPending()
{
    TimeStamp &stamp = mSystem->convolutionStamp(mWorker);
    while (mPending.load(std::memory_order_acquire) >= 1)
    {
        stamp.stampIn();
        ZAVI_TRACE(spectralPass());
        mPending.fetch_sub(1, std::memory_order_acq_rel);
        stamp.stampOut(90);
        if (mWaiting.load())
        {
            ZAVI_OS_Semaphore_Signal(mDone);
        }
    }
}

void ConvolutionStage::waitForPending(int32_t limit)
{
    if (mPending.load(std::memory_order_acquire) <= limit)
    {
        return;
    }
    mWaiting.store(true);
    while (mPending.load() > limit)
    {
        ZAVI_OS_Semaphore_Wait(mDone);
    }
    mWaiting.store(false);
}

ZAVI_RESULT ConvolutionStage::process(const float *source, float *output, uint32_t length, uint32_t wetRamp, float wet,
                                      float step, ZAVI_COMPLEX *scratch)
{
    if (wetRamp > length || mFill + length > mBlockSize)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    std::memcpy(mInput.data() + mFill, source, length * sizeof(float));
    mFill += length;
    if (mFill == mBlockSize)
    {
        mFill = 0;
        ZAVI_CHECK(mFFT->forward(mInput.data(), scratch, nullptr, 1));
        if (mWorker >= 0)
        {
            // The slot about to be written must be one no pass reads any more.
            waitForPending(1);
        }
        storeBins(scratch, historyRow(mWriteSlot));
        mWriteSlot = mWriteSlot == 0 ? mHistoryLength - 1 : mWriteSlot - 1;
        if (mWorker < 0)
        {
            ZAVI_CHECK(spectralPass());
        }
        else
        {
            const int32_t before = mPending.fetch_add(1, std::memory_order_acq_rel);
            if (before != 0 && !mWaitForWorker)
            {
                ZAVI_LOG(ZAVI_DEBUG_WARNING, "ConvolutionStage", "process",
                         "Buffer underrun.  Block Size = %5d, QueueCount = %d\n", int(mBlockSize), int(before));
            }
            ZAVI_TRACE(mWorkers->slots[mWorker].thread.wake());
            if (mWaitForWorker)
            {
                // The previous block's output is read from now on: it must be complete.
                waitForPending(1);
            }
        }
    }
    const float *ring = mRing.data() + mReadPosition;
    float gain = wet;
    for (uint32_t i = 0; i < length; i++)
    {
        output[i] += loadRelaxed(ring[i]) * gain;
        if (i < wetRamp)
        {
            gain += step;
        }
    }
    mReadPosition += length;
    if (mReadPosition >= mRingLength)
    {
        mReadPosition = 0;
    }
    return ZAVI_OK;
}

void ConvolutionStage::reset()
{
    // Finish what the worker has, then clear under its slot's lock, so that no pass overlaps.
    waitForPending(0);
    LockScope lock(mWorkers ? mWorkers->slots[mWorker].lock.get() : nullptr);
    auto clear = [](AlignedFloats &floats, uint32_t count) { std::memset(floats.data(), 0, count * sizeof(float)); };
    clear(mInput, 2 * mBlockSize);
    clear(mTail, mBlockSize);
    clear(mWork, 2 * mBlockSize);
    clear(mHistory, 2 * mStride * mHistoryLength);
    for (uint32_t i = 0; i < mRingLength; i++)
    {
        storeRelaxed(mRing.data()[i], 0.0f);
    }
}

} // namespace ZAVI
