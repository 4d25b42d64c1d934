// zavi_dsp_resampler.h: DSPResampler, the source unit that turns a stream of source frames, read
// in blocks from a read callback or pulled from a private subgraph, into float frames at its
// output rate, stepping through the source at its frequency with one of the interpolation
// kernels (zavi_dsp_interpolate.h).
//
// It serves as the base of the codec unit, as the system's output resampler (mixer rate to
// device rate), for ports and recordings at another rate, and for channels that play a unit.
//
// The resample buffer holds kResamplerOverflow frames carried over from the previous fill, so
// that the kernels can look back across a fill boundary, then up to mResampleBufferLength filled
// frames; filled frame k lies at buffer frame k + kResamplerOverflow. Runs stop
// kResamplerLookAhead frames before the end of the filled frames, so no kernel reads past them.
#ifndef ZAVI_DSP_RESAMPLER_H
#define ZAVI_DSP_RESAMPLER_H

#include "zavi_dsp_source.h"

namespace ZAVI
{
class DSPJobList;

constexpr int32_t kResamplerOverflow = 8;                                 // frames kept before the filled frames
constexpr int32_t ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH = kResamplerOverflow; // the name its checks print
constexpr int32_t kResamplerLookAhead = 4;                                // frames a run stays short of the filled end
// An end frame that no fill has reported yet.
constexpr int32_t kResamplerNoEnd = 0x7FFFFFFF;

// What a creator passes through the creation data of the resampler's description.
struct DSPResamplerCreateParams
{
    uint32_t blockLength = 0;                    // frames; 0: the system's DSP block length
    uint32_t channels = 0;                       // 0: the channel count of the system's speaker mode
    int32_t format = ZAVI_SOUND_FORMAT_PCMFLOAT; // 1..5; 0 means float
    bool allocate = false;                       // the resampler allocates its buffer at creation
};

// The source of frames: fills length frames of channels channels at destination, in the
// resampler's source format, and may lower length and change channels. ZAVI_ERR_FILE_EOF: the
// data ended with the frames returned.
typedef ZAVI_RESULT (*DSPResamplerReadCallback)(ZAVI_DSP_STATE *state, void *destination, void *unused,
                                                unsigned int *length, int *channels);

// Bytes of a resample buffer: (block + look-back) frames rounded up to 16, worked out in 64
// bits; ZAVI_ERR_OUT_OF_MEMORY when that does not fit 32 bits.
ZAVI_RESULT resampleBufferBytes(uint32_t blockLength, uint32_t channels, int32_t format, uint32_t *bytes);

class DSPResampler : public DSPSource
{
public:
    DSPResampler() = default;

    // The "ZAVI Resampler" unit (type 1001).
    static const DSPDescriptionEx *getDescriptionEx();

    // Description callbacks; the codec unit's create calls createInternal too.
    static ZAVI_RESULT ZAVI_CALL createInternal(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL releaseBuffer(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                         ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                         ZAVI_DSP_PROCESS_OPERATION operation);

    // Creation without a description (the codec pools build their units in place).
    ZAVI_RESULT create(const DSPResamplerCreateParams *params);

    // Empties the buffer; the fraction of the position goes to the read position.
    ZAVI_RESULT setPositionInternal(uint64_t position) override;
    ZAVI_RESULT getPositionInternal(uint64_t *position) override;
    ZAVI_RESULT setFrequency(float frequency) override;

    // Produces length float frames at output; channels holds the channels produced on return.
    virtual ZAVI_RESULT readInternal(float *output, int32_t *channels, uint32_t length);
    // Frequency times the unit's clock increment, 0..1000000 Hz.
    virtual float getEffectiveRate() const;

    // Keeps this resampler in step with another of the same buffer length.
    ZAVI_RESULT synchronize(const DSPResampler *other);

    // One fill of length frames into destination (read callback, subgraph, or nothing).
    ZAVI_RESULT fillBuffer(void *destination, uint32_t *length, int32_t channels);

    // The read callback or the subgraph head; exactly one of them feeds the resampler.
    void setReadCallback(DSPResamplerReadCallback callback) { mReadCallback = callback; }
    // Makes the private job list on the host side, so that reading never allocates.
    ZAVI_RESULT setSubgraph(DSPJob *head);
    // Frees the buffer and the job list the resampler made itself.
    void freeOwnBuffer();

    // ---- Members ----
    int64_t mResamplePosition = 0;     // 32.32 from the first filled frame; may run down to -8
    void *mBufferAllocation = nullptr; // what the resampler allocated itself, or null
    void *mResampleBuffer = nullptr;   // 16-byte aligned
    uint32_t mResampleBlockLength = 0;
    uint32_t mResampleBufferLength = 0;
    uint32_t mBufferBytes = 0;
    int32_t mEndFrame = kResamplerNoEnd; // same origin as mResamplePosition
    uint32_t mResampleFilled = 0;
    DSPResamplerReadCallback mReadCallback = nullptr;
    DSPJob *mSubgraphHead = nullptr;
    uint32_t mSubgraphTick = 1;
    DSPJobList *mSubgraphList = nullptr; // made on the first subgraph fill
    int32_t mSourceFormat = ZAVI_SOUND_FORMAT_PCMFLOAT;
    int64_t mLastSample = 0;

protected:
    // Takes in the next fill; ZAVI_ERR_INTERNAL_ERROR when the fill reports more than it was
    // asked. starved: the source brought no frames and no end.
    ZAVI_RESULT refill(int32_t channels, bool *starved);
    // Interpolates frames of output from the filled buffer at the step and advances the position.
    void interpolateRun(float *output, uint32_t frames, int64_t step, int32_t channels);
    ZAVI_RESULT fillFromSubgraph(void *destination, uint32_t length, int32_t channels);
    // 32.32 source frames per output frame, from the effective and the output rate.
    int64_t computeStep() const;
    // Advances the source position by the frames read and wraps it at the loop or the end.
    void advanceSourcePosition(uint32_t frames, int64_t step);
};

} // namespace ZAVI

#endif
