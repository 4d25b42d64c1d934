// zavi_systemi_fft.cpp: the FFT service of a system. Units reach real FFTs through their state
// records; the system keeps one FFT object per size, made on first use and kept until close, so
// that units of one size share tables and buffers.
#include "zavi_systemi.h"

#include "../dsp/zavi_dspi.h"
#include "../dsp/zavi_fft.h"
#include "../foundation/zavi_lock.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::getFFT(SystemI *system, uint32_t size, FFT **fft)
{
    if (!fft)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *fft = nullptr;
    // The list is walked and extended under Lock::FFT, so that two units asking for a new size at
    // once make one object.
    LockScope lock(system ? system->crit(Lock::FFT) : nullptr);
    if (FFT *found = system ? system->findFFT(size) : nullptr)
    {
        *fft = found;
        return ZAVI_OK;
    }
    FFT *made = ZAVI_NEW(FFT);
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const ZAVI_RESULT result = made->init(size, false);
    if (result != ZAVI_OK)
    {
        FFT::release(made);
        return result;
    }
    if (system)
    {
        system->keepFFT(made);
    }
    *fft = made;
    return ZAVI_OK;
}

namespace
{
SystemI *systemOf(ZAVI_DSP_STATE *state)
{
    const DSPI *dsp = DSPI::fromState(state);
    return dsp ? dsp->mSystem : nullptr;
}

// The system's transform of the size for a unit's call in either direction, once the call has
// what it needs.
ZAVI_RESULT transformFor(ZAVI_DSP_STATE *state, int size, const void *signal, const void *spectrum, FFT **fft)
{
    SystemI *system = systemOf(state);
    if (!system || !signal || !spectrum || size <= 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return SystemI::getFFT(system, uint32_t(size), fft);
}
} // namespace

ZAVI_RESULT ZAVI_CALL SystemI::fftReal(ZAVI_DSP_STATE *state, int size, const float *signal, ZAVI_COMPLEX *spectrum,
                                       const float *window, int signalHop)
{
    FFT *fft = nullptr;
    ZAVI_CHECK(transformFor(state, size, signal, spectrum, &fft));
    return fft->forward(signal, spectrum, window, signalHop);
}

ZAVI_RESULT ZAVI_CALL SystemI::inverseFftReal(ZAVI_DSP_STATE *state, int size, const ZAVI_COMPLEX *spectrum,
                                              float *signal, const float *window, int signalHop)
{
    FFT *fft = nullptr;
    ZAVI_CHECK(transformFor(state, size, signal, spectrum, &fft));
    return fft->inverse(spectrum, signal, window, signalHop);
}

void SystemI::releaseFFTs()
{
    LockScope lock(crit(Lock::FFT));
    freeFFTs();
}

FFT *SystemFFTs::findFFT(uint32_t size) const
{
    return mFFTListHead.findData<FFT>([size](const FFT *fft) { return fft->size() == size; });
}

void SystemFFTs::keepFFT(FFT *fft) { fft->node().addAfter(&mFFTListHead); }

void SystemFFTs::freeFFTs()
{
    while (!mFFTListHead.isEmpty())
    {
        FFT::release(mFFTListHead.getNext()->getDataAs<FFT>());
    }
    mFFTListHead.initNode();
}

} // namespace ZAVI
