// zavi_system_fft.h: what a system's spectral units share. One FFT object for each size that units
// have asked for, kept until close so that units of one size share tables and buffers, and the
// convolution workers of the reverbs with the time their passes take. The FFT objects and the
// workers change under Lock::FFT.
#ifndef ZAVI_SYSTEM_FFT_H
#define ZAVI_SYSTEM_FFT_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_timestamp.h"

#include <cstdint>

namespace ZAVI
{
class FFT;
struct ConvolutionWorkers;

class SystemFFTs
{
public:
    // The kept object of a size, null when there is none; a new object kept, ahead of the older
    // ones; every kept object freed.
    FFT *findFFT(uint32_t size) const;
    void keepFFT(FFT *fft);
    void freeFFTs();
    void initFFTList() { mFFTListHead.initNode(); }

    // The CPU time of a convolution worker's passes (0 or 1).
    TimeStamp &convolutionStamp(int worker) { return mDSPCPUStamp[worker]; }
    const TimeStamp &convolutionStamp(int worker) const { return mDSPCPUStamp[worker]; }

    LinkedListNode mFFTListHead;
    // The convolution workers, made by the first stage that needs one and freed with the last.
    ConvolutionWorkers *mConvolutionWorkers = nullptr;

private:
    TimeStamp mDSPCPUStamp[2];
};

} // namespace ZAVI

#endif
