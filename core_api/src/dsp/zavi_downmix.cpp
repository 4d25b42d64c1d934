// zavi_downmix.cpp: the down-mixer and the system's hold on it.
#include "zavi_downmix.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

#include <new>

namespace ZAVI
{
// The object is built in pool memory by placement new, so it must be ended with release() and not
// with delete. On failure *downMix is left untouched.
ZAVI_RESULT DownMix::create(DownMix **downMix)
{
    if (!downMix)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    void *memory = globalPool()->calloc(sizeof(DownMix), __FILE__, __LINE__);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *downMix = new (memory) DownMix();
    return ZAVI_OK;
}

ZAVI_RESULT DownMix::init(SystemI *system, uint32_t bufferLength, int32_t rate, int32_t inSpeakerMode,
                          int32_t inChannels, int32_t outSpeakerMode, int32_t outChannels)
{
    ZAVI_LOG(ZAVI_DEBUG_LOG, "DownMix", "init",
             "dspbuffersize: %d  rate: %d. output speaker mode: %d, input speaker mode %d\n", int(bufferLength),
             int(rate), int(outSpeakerMode), int(inSpeakerMode));
    mSystem = system;
    mInputChannels = inChannels;
    mOutputChannels = outChannels;
    // Raw mode on either side is enough to make the whole mix raw; the flag picks the default
    // matrix here and is passed to each mix in process().
    mRaw = inSpeakerMode == ZAVI_SPEAKERMODE_RAW || outSpeakerMode == ZAVI_SPEAKERMODE_RAW;
    mConnection.init(system, 1.0f);

    // Without matrix storage the connection mixes through the same default matrix: no failure.
    alignas(32) float matrix[kMixMatrixCells] = {};
    // Outputs come before inputs in these calls, while init() itself takes the input side first.
    // Swapping the counts would still compile.
    DSPConnectionI::buildDefaultMatrix(matrix, mRaw, uint32_t(outChannels), uint32_t(inChannels), 1.0f);
    mConnection.setMixMatrix(matrix, outChannels, inChannels, int(kMixMatrixStride), 0, false);
    mConnection.setMixInternal(0, false, 1.0f);
    ZAVI_LOG(ZAVI_DEBUG_LOG, "DownMix", "init", "done.\n");
    return ZAVI_OK;
}

// The connection is released while the object still exists, then the destructor runs and the
// memory goes back to the pool. Callers must drop their pointer, as nothing in the object may be
// used afterwards.
ZAVI_RESULT DownMix::release()
{
    mConnection.release();
    this->~DownMix();
    globalPool()->free(this, __FILE__, __LINE__);
    return ZAVI_OK;
}

ZAVI_RESULT DownMix::process(const float *in, float *out, uint32_t length)
{
    return mConnection.mix(out, in, mRaw, uint32_t(mOutputChannels), uint32_t(mInputChannels), length, true);
}

// Configures the down-mixer that the speaker set-up made; one that refuses is replaced by a
// fresh one.
ZAVI_RESULT SystemI::initDownMix()
{
    if (!mDownMix)
    {
        return ZAVI_OK;
    }
    // Captures this rather than the down-mixer, so the second call below configures the new object
    // that create() stored in mDownMix.
    const auto configure = [this] {
        return mDownMix->init(this, mDSPBlockSize, mOutputRate, mSpeakerMode, mSpeakerModeChannels, mOutputSpeakerMode,
                              mOutputChannels);
    };
    if (configure() == ZAVI_OK)
    {
        return ZAVI_OK;
    }
    // The first failure's code is dropped; only an error from the replacement or its configuration
    // reaches the caller.
    ZAVI_CHECK(releaseDownMix());
    ZAVI_CHECK(DownMix::create(&mDownMix));
    ZAVI_CHECK(configure());
    return ZAVI_OK;
}

// The member is cleared before the release, so even if that fails no pointer to the old object
// remains and a second call does nothing.
ZAVI_RESULT SystemOutput::releaseDownMix()
{
    if (mDownMix)
    {
        DownMix *downMix = mDownMix;
        mDownMix = nullptr;
        ZAVI_CHECK(downMix->release());
    }
    return ZAVI_OK;
}

} // namespace ZAVI
