// The wave-table and emulated units: runs of the interpolation kernels straight over a sound's
// sample data, up to the next loop point or the end, and what happens there.
#include "dsp/zavi_dsp_wavetable.h"

#include "dsp/zavi_dsp_interpolate.h"
#include "dsp/zavi_dsp_resampler.h"
#include "system/zavi_systemi.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
constexpr int64_t kMinStep = 256;

DSPSource *sourceOf(ZAVI_DSP_STATE *state) { return static_cast<DSPSource *>(DSPI::fromState(state)); }

ZAVI_RESULT ZAVI_CALL createSource(ZAVI_DSP_STATE *state) { return sourceOf(state)->reset(); }

ZAVI_DSP_DESCRIPTION makeDescription(const char *name, ZAVI_DSP_CREATE_CALLBACK create,
                                     ZAVI_DSP_PROCESS_CALLBACK process)
{
    ZAVI_DSP_DESCRIPTION description = {};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::strncpy(description.name, name, sizeof(description.name) - 1);
    description.version = 0x00020000;
    description.numinputbuffers = 0;
    description.numoutputbuffers = 1;
    description.create = create;
    description.process = process;
    return description;
}

ZAVI_DSP_DESCRIPTION_EX makeDescriptionEx(ZAVI_DSP_DESCRIPTION *description, uint32_t type)
{
    ZAVI_DSP_DESCRIPTION_EX ex;
    ex.mDescription = description;
    ex.mObjectSize = sizeof(DSPSource);
    ex.mType = type;
    ex.mConstruct = [](void *memory) -> DSPI * { return new (memory) DSPSource(); };
    return ex;
}

ZAVI_DSP_DESCRIPTION gWaveTableDescription =
    makeDescription("ZAVI WaveTable Unit", createSource, DSPWaveTable::process);
ZAVI_DSP_DESCRIPTION gEmulatedDescription = makeDescription("ZAVI Emulated Unit", DSPEmulated::reset, DSPEmulated::process);
const ZAVI_DSP_DESCRIPTION_EX gWaveTableDescriptionEx = makeDescriptionEx(&gWaveTableDescription, kDSPTypeWaveTable);
const ZAVI_DSP_DESCRIPTION_EX gEmulatedDescriptionEx = makeDescriptionEx(&gEmulatedDescription, kDSPTypeEmulated);

// Wave-table units need no codec instance and no resample buffer.
ZAVI_RESULT ZAVI_CALL waveTableContextInfo(ZAVI_CODEC_STATE *, int, unsigned int *instanceBytes,
                                           unsigned int *blockLength, ZAVI_SOUND_FORMAT *, ZAVI_MEMORY_TYPE *, void *)
{
    *instanceBytes = 0;
    *blockLength = 0xFFFFFFFF;
    return ZAVI_OK;
}

CodecDescriptionEx makePoolDescription()
{
    CodecDescriptionEx description;
    description.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
    description.name = "ZAVI WaveTable Unit";
    description.getcontextinfo = waveTableContextInfo;
    return description;
}

const CodecDescriptionEx gWaveTablePool = makePoolDescription();

// Frames read around the position beyond the frame itself, by method: after it (the seam that a
// last pass keeps from the end) and before it.
uint32_t framesAfter(int32_t method)
{
    switch (method)
    {
    case ZAVI_DSP_RESAMPLER_SPLINE: return 3;
    case ZAVI_DSP_RESAMPLER_CUBIC: return 2;
    case ZAVI_DSP_RESAMPLER_LINEAR: return 1;
    default: return 0;
    }
}
uint32_t framesBefore(int32_t method)
{
    return method == ZAVI_DSP_RESAMPLER_SPLINE ? 2 : method == ZAVI_DSP_RESAMPLER_CUBIC ? 1 : 0;
}

// Output frames that cover distance at step, rounded up.
uint64_t framesFor(uint64_t distance, uint64_t step) { return distance ? (distance + step - 1) / step : 0; }
} // namespace

const ZAVI_DSP_DESCRIPTION_EX *DSPWaveTable::getDescriptionEx() { return &gWaveTableDescriptionEx; }
const CodecDescriptionEx *DSPWaveTable::getPoolDescription() { return &gWaveTablePool; }
const ZAVI_DSP_DESCRIPTION_EX *DSPEmulated::getDescriptionEx() { return &gEmulatedDescriptionEx; }

ZAVI_RESULT playSource(DSPSource *source, float *out, uint32_t length, float increment)
{
    const DSPSoundData *sound = source->mSound;
    const int32_t channels = sound ? sound->channels : 1;
    source->takeOverLoopCount();

    const float rate = increment * source->mFrequency;
    const float stepValue = source->mOutputRate > 0.0f ? rate / source->mOutputRate * 4294967296.0f : 0.0f;
    const uint64_t step = stepValue > 0.0f && stepValue < 9.0e18f ? uint64_t(stepValue) : 0;

    // The loop as it stands for this block: read once, kept inside the sound; an empty loop
    // does not loop.
    const uint64_t N = source->mLength;
    const uint64_t S = std::min<uint64_t>(source->mLoopStart.load(std::memory_order_relaxed), N);
    const uint64_t L = std::min<uint64_t>(source->mLoopLength.load(std::memory_order_relaxed), N - S);
    const uint32_t mode = source->mMode;
    const bool bidi = (mode & kSourceLoopBidi) != 0;
    const bool normal = (mode & kSourceLoopNormal) != 0 && !bidi;

    const int32_t method = source->mResamplerMethod;
    const uint64_t signedStep = source->mReverse ? uint64_t(-int64_t(step)) : step;
    if (int64_t(step) <= kMinStep)
    {
        // Practically standing still: no boundary can come within the block.
        if (out && sound && sound->data)
        {
            interpolate(method, out, length, sound->data, sound->format, &source->mPosition, signedStep, channels);
            return ZAVI_OK;
        }
        const uint64_t move = uint64_t(length) * step;
        source->mPosition = source->mReverse ? source->mPosition - std::min(move, source->mPosition)
                                             : source->mPosition + move;
        if (out)
        {
            std::memset(out, 0, size_t(length) * channels * sizeof(float));
        }
        return ZAVI_OK;
    }

    const bool fractional = (step & kSourceFractionMask) || (source->mPosition & kSourceFractionMask);
    const uint32_t seam = (mode & kSourceLoopNormal) && !source->mReverse && fractional ? framesAfter(method) : 0;
    uint32_t produced = 0;
    while (produced < length)
    {
        const uint32_t remaining = length - produced;
        const bool looping = (normal || bidi) && source->mLoopCount != 0 && L > 0;
        uint64_t &P = source->mPosition;
        const uint64_t frame = P >> 32;

        // The next boundary, and whether the last frames must come from the zero-padded scratch.
        uint64_t distance = 0;
        bool lastFrames = false;
        if (!source->mReverse)
        {
            uint64_t end = looping ? S + L : N;
            if (!looping && seam && N >= seam && frame + seam < N)
            {
                end = N - seam; // read straight from the data up to here
            }
            else if (!looping && seam)
            {
                lastFrames = true;
            }
            distance = P < (end << 32) ? (end << 32) - P : 0;
        }
        else
        {
            distance = looping && frame >= S ? P - (S << 32) : P;
        }
        const uint64_t needed = framesFor(distance, step);
        const bool boundary = needed <= remaining && (!(!source->mReverse && !looping && seam) || lastFrames);
        const uint32_t run = needed <= remaining ? uint32_t(needed) : remaining;

        if (run > 0 && out)
        {
            float *target = out + size_t(produced) * channels;
            if (!sound || !sound->data)
            {
                std::memset(target, 0, size_t(run) * channels * sizeof(float));
            }
            else if (lastFrames)
            {
                // Only frames inside the sound are copied; the rest of the scratch reads as zeros.
                alignas(16) uint8_t scratch[kWaveTableScratchBytes] = {};
                const uint32_t before = framesBefore(method);
                const uint32_t frameBytes = uint32_t(channels) * bytesPerSample(sound->format);
                const int64_t first = int64_t(frame) - before;
                const uint32_t capacity = kWaveTableScratchBytes / frameBytes;
                for (uint32_t k = 0; k < capacity; k++)
                {
                    const int64_t f = first + k;
                    if (f >= 0 && uint64_t(f) < N)
                    {
                        std::memcpy(scratch + size_t(k) * frameBytes,
                                    static_cast<const uint8_t *>(sound->data) + size_t(f) * frameBytes, frameBytes);
                    }
                }
                uint64_t local = (uint64_t(before) << 32) | (P & kSourceFractionMask);
                const uint64_t startLocal = local;
                interpolate(method, target, run, scratch, sound->format, &local, step, channels);
                P += local - startLocal;
            }
            else
            {
                interpolate(method, target, run, sound->data, sound->format, &P,
                            source->mReverse ? uint64_t(-int64_t(step)) : step, channels);
            }
        }
        if (run > 0 && (!out || !sound || !sound->data))
        {
            // Nothing was interpolated: move as the kernel would have.
            const uint64_t move = uint64_t(run) * step;
            P = source->mReverse ? P - std::min(move, P) : P + move;
        }
        produced += run;
        if (!boundary)
        {
            continue;
        }

        if (looping && bidi)
        {
            const int64_t reflected =
                source->mReverse ? int64_t(S << 33) - int64_t(P) : int64_t((S + L) << 33) - int64_t(P);
            P = reflected < 0 ? 0 : uint64_t(reflected);
            source->mReverse ^= 1;
        }
        else if (looping)
        {
            // A backward run may have passed frame 0: the position is read as signed.
            int64_t whole = int64_t(P) >> 32;
            const int64_t start = int64_t(S);
            const int64_t span = int64_t(L);
            if (source->mReverse)
            {
                whole += span;
                if (whole < start)
                {
                    whole += span * ((start - whole + span - 1) / span);
                }
            }
            else
            {
                whole = whole >= span ? whole - span : 0;
                if (whole >= start + span)
                {
                    whole = start + (whole - start) % span;
                }
            }
            P = (uint64_t(whole) << 32) | (P & kSourceFractionMask);
            if (source->mLoopCount > 0)
            {
                source->mLoopCount--;
            }
        }
        else
        {
            P = source->mReverse ? 0 : N << 32;
            if (out && produced < length)
            {
                std::memset(out + size_t(produced) * channels, 0, size_t(length - produced) * channels * sizeof(float));
            }
            return source->setFinished(true, false, true);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPWaveTable::process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPSource *source = sourceOf(state);
    const float increment = float(source->mJob.mIncrement) / float(kDSPClockOne);
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (source->mSound && out && out->bufferchannels)
        {
            out->bufferchannels[0] = source->mSound->channels;
            const ZAVI_SPEAKERMODE mode = speakerModeFromChannels(source->mSound->channels);
            if (mode != ZAVI_SPEAKERMODE_RAW)
            {
                out->speakermode = mode;
            }
        }
        bool finished = false;
        ZAVI_CHECK(source->isFinished(&finished));
        if (finished)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        if (source->mJob.mFinished && length == 0)
        {
            source->mJob.mFinished = false;
            ZAVI_CHECK(source->setFinished(true, false, true));
            return ZAVI_ERR_DSP_SILENCE;
        }
        return ZAVI_OK;
    }
    if (!source->mSound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!out || out->numbuffers < 1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!source->mSound->data)
    {
        std::memset(out->buffers[0], 0, size_t(length) * source->mSound->channels * sizeof(float));
        return source->setFinished(true, false, true);
    }
    return playSource(source, out->buffers[0], length, increment);
}

ZAVI_RESULT DSPEmulated::reset(ZAVI_DSP_STATE *state)
{
    DSPSource *source = sourceOf(state);
    source->mOwnerPool = nullptr;
    source->mPoolIndex = -1;
    return source->reset();
}

ZAVI_RESULT DSPEmulated::process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
                                 ZAVI_DSP_BUFFER_SET *, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPSource *source = sourceOf(state);
    if (source->mJob.mFinished && length == 0)
    {
        source->mJob.mFinished = false;
        ZAVI_CHECK(source->setFinished(true, false, true));
        return ZAVI_ERR_DSP_SILENCE;
    }
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        return ZAVI_OK;
    }
    if (length > 0)
    {
        ZAVI_CHECK(playSource(source, nullptr, length, float(source->mJob.mIncrement) / float(kDSPClockOne)));
    }
    return ZAVI_ERR_DSP_SILENCE;
}

} // namespace ZAVI
