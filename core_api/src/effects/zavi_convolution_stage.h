// zavi_convolution_stage.h: one stage of one channel of the convolution reverb, a uniformly
// partitioned overlap-add convolution of its input with one piece of the impulse response.
//
// A stage gathers its input in blocks of Bs samples, transforms each block once (2 Bs points, the
// block and Bs zeros), keeps the spectra of the last P blocks, multiplies them with the spectra of
// its P partitions and adds everything up, and hands the result back through a small output ring
// whose read position gives the stage exactly the latency it needs: fed once per mixer block of B
// samples, each output sample is read (D + 1) Bs - B samples after the input it belongs to, D
// being the stage's output delay in stage blocks (0 or 1).
//
// A stage of D = 1 may hand its spectral work (the multiply-accumulate, the inverse transform and
// the overlap-add) to one of the system's two convolution worker threads: the forward transform
// stays with the mixer, and the worker has a whole stage block of mixer time for each block.
#ifndef ZAVI_CONVOLUTION_STAGE_H
#define ZAVI_CONVOLUTION_STAGE_H

#include "../dsp/zavi_fft.h"
#include "../foundation/zavi_list.h"
#include "../foundation/zavi_os.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
struct ConvolutionWorkers;

// Spectra are kept split into real and imaginary rows of bins 0 .. Bs, each row padded to a
// multiple of four, so that the vector kernel reads whole lanes.
struct SplitSpectrum
{
    float *re;
    float *im;
};

// acc += sum over partitions k of history[(k + read) mod H] x impulse[k], for bins 0 .. Bs: bins
// 0 .. Bs - 1 four at a time, bin Bs alone. stride is the floats from one spectrum's row to the
// next (the re row of spectrum s starts at 2 s stride, its im row at (2 s + 1) stride).
typedef void (*ConvolutionKernel)(SplitSpectrum acc, const float *history, const float *impulse, uint32_t blockSize,
                                  uint32_t stride, uint32_t partitions, uint32_t historyLength, uint32_t readSlot);
// The plain kernel defines the result; the vector one equals it up to rounding.
extern const ConvolutionKernel kConvolutionKernelGeneric;
extern const ConvolutionKernel kConvolutionKernelVector;

class ConvolutionStage
{
public:
    ConvolutionStage();
    ~ConvolutionStage();
    ConvolutionStage(const ConvolutionStage &) = delete;
    ConvolutionStage &operator=(const ConvolutionStage &) = delete;

    // blockSize Bs, a power of two from 8, that B divides; partitions P >= 1; outputDelay D 0 or 1;
    // worker -1 for the mixer thread, else the system's worker slot 0 or 1 (which needs D = 1).
    // fft: the caller's transform of 2 Bs points, made with its second buffer when worker >= 0.
    // waitForWorker: the mixer waits for blocks the worker has not finished by the time their
    // output is read (non-real-time outputs, whose renders must repeat exactly).
    ZAVI_RESULT init(SystemI *system, FFT *fft, uint32_t blockSize, uint32_t mixerBlock, uint32_t partitions,
                     uint32_t outputDelay, int worker, bool waitForWorker);
    // Loads this stage's piece of the impulse response: frames 16-bit little-endian samples, one
    // every stride samples. scratch holds 2 Bs complex values.
    ZAVI_RESULT setImpulse(const uint8_t *samples, uint32_t stride, uint32_t frames, ZAVI_COMPLEX *scratch);
    // Takes length (= B) samples of source and adds the wet output into output, the gain starting
    // at wet and growing by step for the first wetRamp samples. scratch as above.
    ZAVI_RESULT process(const float *source, float *output, uint32_t length, uint32_t wetRamp, float wet, float step,
                        ZAVI_COMPLEX *scratch);
    // Silence in every buffer and ring; the positions, which keep the stage aligned, stay. Waits
    // for the worker's pending blocks first.
    void reset();

    uint32_t blockSize() const { return mBlockSize; }
    uint32_t partitions() const { return mPartitions; }
    int worker() const { return mWorker; }
    bool busy() const { return mPending.load(std::memory_order_acquire) != 0; }

    // The worker's side: runs every block the mixer queued (under the slot's lock).
    void runPending();

private:
    friend struct ConvolutionWorkers;

    float *historyRow(uint32_t slot) { return mHistory.data() + size_t(slot) * 2 * mStride; }
    float *impulseRow(uint32_t partition) { return mImpulse.data() + size_t(partition) * 2 * mStride; }
    void storeBins(const ZAVI_COMPLEX *bins, float *row);
    // The multiply-accumulate, inverse transform and overlap-add of the block at the read slot.
    ZAVI_RESULT spectralPass();
    // Until at most limit blocks are pending.
    void waitForPending(int32_t limit);

    SystemI *mSystem = nullptr;
    FFT *mFFT = nullptr;
    uint32_t mBlockSize = 0;  // Bs
    uint32_t mPartitions = 0; // P
    uint32_t mHistoryLength = 0;
    uint32_t mStride = 0;     // floats per spectrum row
    uint32_t mRingLength = 0; // (D + 1) Bs
    int mWorker = -1;
    bool mWaitForWorker = false;

    AlignedFloats mInput;          // 2 Bs: the block being gathered, then zeros
    AlignedFloats mRing;           // the output ring
    AlignedFloats mTail;           // Bs: the overlap, unscaled
    AlignedFloats mWork;           // 2 Bs: the inverse transform's result
    AlignedFloats mHistory;        // H split spectra of the input blocks, newest at the write slot
    AlignedFloats mImpulse;        // P split spectra, one a partition
    AlignedFloats mAccumulator;    // one split spectrum
    PoolArray<ZAVI_COMPLEX> mBins; // Bs + 1 bins for the inverse transform

    uint32_t mFill = 0;          // samples gathered towards the next block
    uint32_t mReadPosition = 0;  // in the ring
    uint32_t mWritePosition = 0; // in the ring
    uint32_t mWriteSlot = 0;     // history slot of the next block (mixer)
    uint32_t mReadSlot = 0;      // history slot of the next pass

    // The hand-over: the mixer stores a spectrum and then counts it here; the worker counts a
    // finished pass down. A mixer that waits sets mWaiting, and the worker then signals mDone.
    std::atomic<int32_t> mPending{0};
    std::atomic<bool> mWaiting{false};
    ZAVI_OS_SEMAPHORE *mDone = nullptr;
    ConvolutionWorkers *mWorkers = nullptr;
    LinkedListNode mLink; // in the worker slot's list
};

} // namespace ZAVI

#endif
