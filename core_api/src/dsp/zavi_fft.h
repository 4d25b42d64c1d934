// zavi_fft.h: real FFTs of a power-of-two length N from 16 to 65536. The N real samples become the
// real and imaginary parts of N/2 complex values, a conjugate-pair split-radix transform runs in
// place over them, and a split step turns the result into the spectrum.
//
// The forward transform is X[k] = sum of x[n] e^(+2 pi i k n / N), unscaled: bin k is the
// conjugate of the textbook transform, with the same magnitude. The inverse has no 1/N factor,
// so inverse(forward(x)) is N x.
//
// One object serves several threads: each transform holds a lock for the whole call, because it
// works in the object's buffer. An object made with a second buffer has a second lock, so that a
// forward and an inverse transform can run at the same time.
#ifndef ZAVI_FFT_H
#define ZAVI_FFT_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_types.h"

namespace ZAVI
{
constexpr uint32_t kFFTMinSize = 16;
constexpr uint32_t kFFTMaxSize = 65536;

// A cleared block of the global pool, aligned to 16 bytes for vector code.
class AlignedFloats
{
public:
    AlignedFloats() = default;
    ~AlignedFloats() { reset(); }
    AlignedFloats(const AlignedFloats &) = delete;
    AlignedFloats &operator=(const AlignedFloats &) = delete;

    ZAVI_RESULT allocate(uint32_t count);
    void reset();
    float *data() const { return mData; }

private:
    float *mData = nullptr;
};

class FFT
{
public:
    FFT();
    ~FFT() { releaseContents(); }
    FFT(const FFT &) = delete;
    FFT &operator=(const FFT &) = delete;

    // ZAVI_ERR_BAD_PARAMETER when the object is initialised already or the size is not a power of
    // two in 16..65536; ZAVI_ERR_OUT_OF_MEMORY when a table or buffer cannot be had (what was made
    // stays for release).
    ZAVI_RESULT init(uint32_t size, bool secondBuffer);
    // Reads sample n at input[n * hop], times window[n] when a window is given, and writes N bins.
    // ZAVI_ERR_NO_INIT_OR_DRIVER before init, ZAVI_ERR_BAD_PARAMETER for a hop below 1 or a missing
    // array.
    ZAVI_RESULT forward(const float *input, ZAVI_COMPLEX *output, const float *window, int hop);
    // Reads bins 0 .. N/2 and writes sample n to output[n * hop], times window[n] when given.
    ZAVI_RESULT inverse(const ZAVI_COMPLEX *input, float *output, const float *window, int hop);
    // Frees the tables and locks, unlinks the object and frees it (global pool); always 0.
    static ZAVI_RESULT release(FFT *fft);

    uint32_t size() const { return mSize; }
    LinkedListNode &node() { return mNode; }

private:
    void releaseContents();

    LinkedListNode mNode; // in the owner's list; data is this object
    uint32_t mSize = 0;
    AlignedFloats mForwardBuffer; // N + 2 complex values
    AlignedFloats mSecondBuffer;  // the inverse transform's, when the object has one
    float *mInverseBuffer = nullptr;
    AlignedFloats mTwiddles;    // N/2 + N/4 + 2 complex entries
    PoolArray<uint32_t> mIndex; // N/2 entries: the split-radix input order
    CriticalSection mForwardLock;
    CriticalSection mSecondLock;
    ZAVI_OS_CRITICALSECTION *mInverseLock = nullptr;
};

} // namespace ZAVI

#endif
