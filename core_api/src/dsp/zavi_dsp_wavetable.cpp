// The wave-table and emulated units: runs of the interpolation kernels straight over a sound's
// sample data, up to the next loop point or the end, and what happens there.
#include "dsp/zavi_dsp_wavetable.h"

#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_fader.h"
#include "dsp/zavi_dsp_interpolate.h"
#include "dsp/zavi_dsp_mixkernels.h"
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
    ZAVI_DSP_DESCRIPTION description;
    describeUnit(&description, name, 0x00020000, 0);
    description.create = create;
    description.process = process;
    return description;
}

DSPDescriptionEx makeDescriptionEx(ZAVI_DSP_DESCRIPTION *description, uint32_t type)
{
    DSPDescriptionEx ex;
    ex.mDescription = description;
    ex.mObjectSize = sizeof(DSPSource);
    ex.mType = type;
    ex.mConstruct = [](void *memory) -> DSPI * { return new (memory) DSPSource(); };
    return ex;
}

ZAVI_DSP_DESCRIPTION gWaveTableDescription =
    makeDescription("ZAVI WaveTable Unit", createSource, DSPWaveTable::process);
ZAVI_DSP_DESCRIPTION gEmulatedDescription =
    makeDescription("ZAVI Emulated Unit", DSPEmulated::reset, DSPEmulated::process);
const DSPDescriptionEx gWaveTableDescriptionEx = makeDescriptionEx(&gWaveTableDescription, kDSPTypeWaveTable);
const DSPDescriptionEx gEmulatedDescriptionEx = makeDescriptionEx(&gEmulatedDescription, kDSPTypeEmulated);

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

// Floats of the window that a spread source is interpolated through, piece by piece.
constexpr uint32_t kSpreadWindowFloats = 512;

// Where a source's frames go: into a block of the source's width; nowhere (the emulated unit);
// or, for a plain voice, through its fader's fixed gains straight into the sum that its output
// would be added to, a window at a time, without a block of its own.
class SourceTarget
{
public:
    explicit SourceTarget(float *frames) : mFrames(frames) {}
    explicit SourceTarget(const DSPSpread *spread) : mSpread(spread) {}

    // Whether frames are wanted at all, or only the position's move.
    bool wanted() const { return mFrames || mSpread; }
    // The target of the frames that follow the first frames.
    SourceTarget after(uint32_t frames, int32_t channels) const
    {
        SourceTarget next = *this;
        next.mFrames = mFrames ? mFrames + size_t(frames) * size_t(channels) : nullptr;
        next.mAt = mAt + frames;
        return next;
    }
    // A spread's windows hold whole groups of eight frames, so that the kernels, which work four
    // or eight frames at a time, meet the same groups as over a whole block and give the same
    // results to the bit.
    void interpolate(int32_t method, uint32_t count, const void *data, int32_t format, uint64_t *position,
                     uint64_t step, int32_t channels) const
    {
        if (!mSpread)
        {
            ZAVI::interpolate(method, mFrames, count, data, format, position, step, channels);
            return;
        }
        if (spreadsInOnePass(method, format, channels, step, *position) &&
            spreadLinearPCM16Mono(mSpread->sum + size_t(mAt) * mSpread->sumChannels, count, data, position, step,
                                  mSpread->matrix[0], mSpread->matrix[kMixMatrixStride]))
        {
            return;
        }
        alignas(16) float window[kSpreadWindowFloats];
        const uint32_t windowFrames = (kSpreadWindowFloats / uint32_t(channels)) & ~7u;
        for (uint32_t done = 0; done < count;)
        {
            const uint32_t n = std::min(windowFrames, count - done);
            ZAVI::interpolate(method, window, n, data, format, position, step, channels);
            mSpread->add(window, n, mAt + done);
            done += n;
        }
    }
    // Silence is written into a block; a spread adds nothing for it.
    void silence(uint32_t count, int32_t channels) const
    {
        if (mFrames)
        {
            std::memset(mFrames, 0, size_t(count) * size_t(channels) * sizeof(float));
        }
    }

private:
    // A mono PCM16 voice interpolated linearly and panned into stereo, the commonest of all,
    // has a kernel that does both at once.
    bool spreadsInOnePass(int32_t method, int32_t format, int32_t channels, uint64_t step, uint64_t position) const
    {
        const bool interpolates = uint32_t(step) != 0 || uint32_t(position) != 0;
        const bool linear = method != ZAVI_DSP_RESAMPLER_NOINTERP && method != ZAVI_DSP_RESAMPLER_CUBIC &&
                            method != ZAVI_DSP_RESAMPLER_SPLINE;
        return mSpread->kernel == kMix2From1 && format == ZAVI_SOUND_FORMAT_PCM16 && channels == 1 && interpolates &&
               linear;
    }

    float *mFrames = nullptr;
    const DSPSpread *mSpread = nullptr;
    uint32_t mAt = 0; // frames of the block before this target's first
};
// The widest sound a spread takes: a window holds a group of eight of its frames.
static_assert(kSpreadWindowFloats / kMixMaxChannels >= 8);

// The loop that a sample's spare frames continue, as the sample store lays them out: frames
// after the data repeat the loop's start (its last frames, mirrored, for a ping-pong loop) when
// the loop ends with the data, frames before it repeat a forward loop's last frames when the
// loop starts with it; anything else there is silence. A loop that ends inside the data has no
// spare frames: the data after its end are the sample's own, heard once the loop is done, so
// while it still runs the frames read across its end are its start (mirrored, for ping-pong).
struct SpareFrames
{
    int64_t length; // frames of data
    int64_t loopStart;
    int64_t loopLength;
    bool normal;
    bool bidi;
    bool looping; // the loop still runs: its count is not spent

    bool seamInsideData() const { return looping && loopLength > 0 && loopStart + loopLength < length; }
};
constexpr int64_t kSpareFrames = 8;
// The window around a position holds every frame a spline reads for the widest frame.
static_assert(kWaveTableScratchBytes / (ZAVI_MAX_CHANNEL_WIDTH * sizeof(float)) >= 6);

// The data frame that frame f reads as, or -1 for silence.
int64_t spareSource(const SpareFrames &spare, int64_t f)
{
    const int64_t N = spare.length, S = spare.loopStart, L = spare.loopLength;
    if (spare.seamInsideData() && f >= S + L)
    {
        const int64_t k = f - (S + L);
        return spare.bidi ? S + L - 1 - k % L : S + k % L;
    }
    if (f >= 0 && f < N)
    {
        return f;
    }
    if (f >= N)
    {
        const int64_t k = f - N;
        if (k >= kSpareFrames || L <= 0 || S + L != N)
        {
            return -1;
        }
        if (spare.bidi)
        {
            return N - 1 - k % L;
        }
        return spare.normal && k < L ? S + k : -1;
    }
    const int64_t k = -f;
    return spare.normal && !spare.bidi && S == 0 && k <= std::min(L, kSpareFrames) ? L - k : -1;
}

// Interpolates count frames from the sound's data. The host's own block (ZAVI_OPENMEMORY_POINT)
// has no spare frames around it, and a loop that ends inside the data none at its end: the
// stretch whose reads stay short of either is read in place, the frames near it through a small
// window that holds what spare frames there would, so nothing past the block is read, the output
// matches a loaded sample, and the data after a loop's end stay the sample's own.
void interpolateSound(int32_t method, const SourceTarget &target, uint32_t count, const DSPSoundData *sound,
                      uint64_t *position, uint64_t step, int32_t channels, const SpareFrames &spare)
{
    const bool seamInside = spare.seamInsideData();
    if (!sound->unguarded && !seamInside)
    {
        target.interpolate(method, count, sound->data, sound->format, position, step, channels);
        return;
    }
    SourceTarget out = target;
    const int64_t before = framesBefore(method);
    const int64_t after = framesAfter(method);
    const bool reverse = int64_t(step) < 0;
    const uint64_t stride = reverse ? uint64_t(-int64_t(step)) : step;
    const uint32_t frameBytes = uint32_t(channels) * bytesPerSample(sound->format);
    const int64_t capacity = kWaveTableScratchBytes / frameBytes;
    const auto *data = static_cast<const uint8_t *>(sound->data);
    // Reads in place stay below end; for the host's block also at or above frame 0, while the
    // spare frames before a loaded sample's data are in memory.
    const int64_t end = seamInside         ? spare.loopStart + spare.loopLength
                        : sound->unguarded ? spare.length
                                           : spare.length + kSpareFrames;
    while (count > 0)
    {
        const int64_t pos = int64_t(*position);
        const int64_t frame = pos >> 32;
        // Outputs whose reads stay inside: forward, until a read reaches the end; backward,
        // until one reaches frame 0.
        uint64_t inside = 0;
        if ((!sound->unguarded || frame - before >= 0) && frame + after < end)
        {
            inside = stride == 0 ? count
                     : reverse   ? (sound->unguarded ? uint64_t(pos - (before << 32)) / stride + 1 : count)
                                 : framesFor(uint64_t(((end - after) << 32) - pos), stride);
        }
        if (inside > 0)
        {
            const uint32_t n = uint32_t(std::min<uint64_t>(inside, count));
            out.interpolate(method, n, data, sound->format, position, step, channels);
            out = out.after(n, channels);
            count -= n;
            continue;
        }

        alignas(16) uint8_t scratch[kWaveTableScratchBytes] = {};
        const int64_t first = reverse ? frame + after + 1 - capacity : frame - before;
        for (int64_t k = 0; k < capacity; k++)
        {
            const int64_t f = spareSource(spare, first + k);
            if (f >= 0)
            {
                std::memcpy(scratch + size_t(k) * frameBytes, data + size_t(f) * frameBytes, frameBytes);
            }
        }
        uint64_t local = (uint64_t(frame - first) << 32) | (*position & kSourceFractionMask);
        const uint64_t startLocal = local;
        const int64_t windowPos = int64_t(local);
        const uint64_t fits = stride == 0 ? count
                              : reverse   ? uint64_t(windowPos - (before << 32)) / stride + 1
                                          : framesFor(uint64_t(((capacity - after) << 32) - windowPos), stride);
        const uint32_t n = uint32_t(std::min<uint64_t>(fits, count));
        out.interpolate(method, n, scratch, sound->format, &local, step, channels);
        *position += local - startLocal;
        out = out.after(n, channels);
        count -= n;
    }
}
} // namespace

const DSPDescriptionEx *DSPWaveTable::getDescriptionEx() { return &gWaveTableDescriptionEx; }
const CodecDescriptionEx *DSPWaveTable::getPoolDescription() { return &gWaveTablePool; }
const DSPDescriptionEx *DSPEmulated::getDescriptionEx() { return &gEmulatedDescriptionEx; }

namespace
{
// The loop as it stands for a block: read once, kept inside the sound; an empty loop does not
// loop.
struct BlockLoop
{
    uint64_t length; // frames of the source
    uint64_t start;
    uint64_t span;
    bool normal;
    bool bidi;
};

BlockLoop loopOf(const DSPSource *source)
{
    BlockLoop loop;
    loop.length = source->mLength;
    loop.start = std::min<uint64_t>(source->mLoopStart.load(std::memory_order_relaxed), loop.length);
    loop.span = std::min<uint64_t>(source->mLoopLength.load(std::memory_order_relaxed), loop.length - loop.start);
    loop.bidi = (source->mMode & kSourceLoopBidi) != 0;
    loop.normal = (source->mMode & kSourceLoopNormal) != 0 && !loop.bidi;
    return loop;
}

// The position's step for one output frame, in 32.32 fixed point; 0 where it does not move.
// Worked out again only when a rate changed since the last block.
uint64_t stepOf(DSPSource *source, float increment)
{
    if (increment == source->mStepIncrement && source->mFrequency == source->mStepFrequency &&
        source->mOutputRate == source->mStepOutputRate)
    {
        return source->mStep;
    }
    const float rate = increment * source->mFrequency;
    const float stepValue = source->mOutputRate > 0.0f ? rate / source->mOutputRate * 4294967296.0f : 0.0f;
    source->mStepIncrement = increment;
    source->mStepFrequency = source->mFrequency;
    source->mStepOutputRate = source->mOutputRate;
    source->mStep = stepValue > 0.0f && stepValue < 9.0e18f ? uint64_t(stepValue) : 0;
    return source->mStep;
}

uint64_t signedStep(const DSPSource *source, uint64_t step)
{
    return source->mReverse ? uint64_t(-int64_t(step)) : step;
}

// Moves the position as the kernel would have over frames it did not interpolate.
void moveWithoutReading(DSPSource *source, uint64_t frames, uint64_t step)
{
    uint64_t &P = source->mPosition;
    const uint64_t move = frames * step;
    P = source->mReverse ? P - std::min(move, P) : P + move;
}

// Practically standing still: no boundary can come within the block.
void playStandingStill(DSPSource *source, const SourceTarget &out, uint32_t length, uint64_t step,
                       const SpareFrames &spare)
{
    const DSPSoundData *sound = source->mSound;
    const int32_t channels = sound ? sound->channels : 1;
    if (out.wanted() && sound && sound->data)
    {
        interpolateSound(source->mResamplerMethod, out, length, sound, &source->mPosition, signedStep(source, step),
                         channels, spare);
        return;
    }
    moveWithoutReading(source, length, step);
    out.silence(length, channels);
}

// The frames from the position up to the next boundary, or to the end of the block.
struct SourceRun
{
    uint32_t frames;
    bool boundary;   // the run ends at a loop point or at the end
    bool lastFrames; // the last frames of the data, read through a zero-padded scratch
};

SourceRun nextRun(const DSPSource *source, const BlockLoop &loop, bool looping, uint32_t seam, uint64_t step,
                  uint32_t remaining)
{
    const uint64_t P = source->mPosition;
    const uint64_t frame = P >> 32;
    uint64_t distance = 0;
    bool lastFrames = false;
    if (!source->mReverse)
    {
        uint64_t end = looping ? loop.start + loop.span : loop.length;
        if (!looping && seam && loop.length >= seam && frame + seam < loop.length)
        {
            end = loop.length - seam; // read straight from the data up to here
        }
        else if (!looping && seam)
        {
            lastFrames = true;
        }
        distance = P < (end << 32) ? (end << 32) - P : 0;
    }
    else
    {
        distance = looping && frame >= loop.start ? P - (loop.start << 32) : P;
    }
    // Most blocks end short of the boundary, which a product tells without a division.
    uint64_t reach = 0;
    const bool shortOfIt = !__builtin_mul_overflow(uint64_t(remaining), step, &reach) && distance > reach;
    const uint64_t needed = shortOfIt ? uint64_t(remaining) + 1 : framesFor(distance, step);
    SourceRun run;
    run.boundary = needed <= remaining && (!(!source->mReverse && !looping && seam) || lastFrames);
    run.frames = needed <= remaining ? uint32_t(needed) : remaining;
    run.lastFrames = lastFrames;
    return run;
}

// The last frames of the data: only frames inside the sound are copied into the scratch, the
// rest of it reads as zeros.
void interpolateLastFrames(const DSPSource *source, const SourceTarget &target, uint32_t count, uint64_t *position,
                           uint64_t step)
{
    const DSPSoundData *sound = source->mSound;
    const int32_t method = source->mResamplerMethod;
    alignas(16) uint8_t scratch[kWaveTableScratchBytes] = {};
    const uint32_t before = framesBefore(method);
    const uint32_t frameBytes = uint32_t(sound->channels) * bytesPerSample(sound->format);
    const int64_t first = int64_t(*position >> 32) - before;
    const uint32_t capacity = kWaveTableScratchBytes / frameBytes;
    for (uint32_t k = 0; k < capacity; k++)
    {
        const int64_t f = first + k;
        if (f >= 0 && uint64_t(f) < source->mLength)
        {
            std::memcpy(scratch + size_t(k) * frameBytes,
                        static_cast<const uint8_t *>(sound->data) + size_t(f) * frameBytes, frameBytes);
        }
    }
    uint64_t local = (uint64_t(before) << 32) | (*position & kSourceFractionMask);
    const uint64_t startLocal = local;
    target.interpolate(method, count, scratch, sound->format, &local, step, sound->channels);
    *position += local - startLocal;
}

// Writes one run into target (when there is one) and moves the position over it.
void playRun(DSPSource *source, const SourceTarget &target, const SourceRun &run, uint64_t step,
             const SpareFrames &spare)
{
    const DSPSoundData *sound = source->mSound;
    const int32_t channels = sound ? sound->channels : 1;
    if (target.wanted())
    {
        if (!sound || !sound->data)
        {
            target.silence(run.frames, channels);
        }
        else if (run.lastFrames)
        {
            interpolateLastFrames(source, target, run.frames, &source->mPosition, step);
        }
        else
        {
            interpolateSound(source->mResamplerMethod, target, run.frames, sound, &source->mPosition,
                             signedStep(source, step), channels, spare);
        }
    }
    if (!target.wanted() || !sound || !sound->data)
    {
        moveWithoutReading(source, run.frames, step); // nothing was interpolated
    }
}

// A ping-pong loop reflects the position at the loop point it reached and turns.
void turnAround(DSPSource *source, const BlockLoop &loop)
{
    uint64_t &P = source->mPosition;
    const int64_t reflected = source->mReverse ? int64_t(loop.start << 33) - int64_t(P)
                                               : int64_t((loop.start + loop.span) << 33) - int64_t(P);
    P = reflected < 0 ? 0 : uint64_t(reflected);
    source->mReverse ^= 1;
}

// A loop takes the position back by its length, into the loop, and counts a pass.
void wrapAround(DSPSource *source, const BlockLoop &loop)
{
    uint64_t &P = source->mPosition;
    // A backward run may have passed frame 0: the position is read as signed.
    int64_t whole = int64_t(P) >> 32;
    const int64_t start = int64_t(loop.start);
    const int64_t span = int64_t(loop.span);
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
        source->mLaps++;
    }
    P = (uint64_t(whole) << 32) | (P & kSourceFractionMask);
    if (source->mLoopCount > 0)
    {
        source->mLoopCount--;
    }
}

// The end: the position rests there, the rest of the block is silence and the source finishes.
ZAVI_RESULT finishSource(DSPSource *source, const SourceTarget &out, uint32_t produced, uint32_t length,
                         int32_t channels)
{
    source->mPosition = source->mReverse ? 0 : uint64_t(source->mLength) << 32;
    if (produced < length)
    {
        out.after(produced, channels).silence(length - produced, channels);
    }
    return source->setFinished(true, false, true);
}

// The output frames of the block that a fenced sound (a stream's ring) has in place: every frame
// that they read lies short of the fence, and the position they leave at most on it. A ring that
// its refill has not caught up with is starved: it plays what it holds, silence after that, and
// its position waits at the first missing frame until the refill has written it.
uint32_t framesInPlace(DSPSource *source, uint32_t length, float increment)
{
    const DSPSoundData *sound = source->mSound;
    if (!sound || !sound->fenced.load(std::memory_order_acquire))
    {
        return length;
    }
    const uint32_t end = sound->readableEnd.load(std::memory_order_acquire);
    const uint64_t frame = source->mPosition >> kSourceFrameShift;
    const auto moved = uint32_t(uint64_t(source->mLaps) * sound->length + frame);
    const int64_t inPlace = int32_t(end - moved);
    source->takeOverFrequency();
    const uint64_t step = stepOf(source, increment);
    const uint64_t fraction = source->mPosition & kSourceFractionMask;
    // Whole steps from a whole frame read that frame alone (interpolate()).
    const bool between = uint32_t(step) != 0 || fraction != 0;
    const int64_t readable = inPlace - (between ? int64_t(framesAfter(source->mResamplerMethod)) : 0);
    uint64_t frames = readable > 0 ? length : 0;
    if (readable > 0 && int64_t(step) > kMinStep)
    {
        // The last frame read lies below the fence; the position after the last frame at most on it.
        const uint64_t reads = framesFor((uint64_t(readable) << kSourceFrameShift) - fraction, step);
        const uint64_t rests = ((uint64_t(inPlace) << kSourceFrameShift) - fraction) / step;
        frames = std::min<uint64_t>({length, reads, rests});
    }
    if (frames == 0 && length > 0)
    {
        sound->markStarved(end);
    }
    return uint32_t(frames);
}

ZAVI_RESULT playSourceInto(DSPSource *source, const SourceTarget &out, uint32_t length, float increment);

// Plays what the sound has in place and fills the rest of the block with silence.
ZAVI_RESULT playInPlace(DSPSource *source, const SourceTarget &out, uint32_t length, float increment)
{
    const uint32_t inPlace = framesInPlace(source, length, increment);
    ZAVI_CHECK(playSourceInto(source, out, inPlace, increment));
    if (out.wanted() && inPlace < length)
    {
        const int32_t channels = source->mSound->channels;
        out.after(inPlace, channels).silence(length - inPlace, channels);
    }
    return ZAVI_OK;
}

ZAVI_RESULT playSourceInto(DSPSource *source, const SourceTarget &out, uint32_t length, float increment)
{
    const DSPSoundData *sound = source->mSound;
    const int32_t channels = sound ? sound->channels : 1;
    source->takeOverLoopCount();
    source->takeOverFrequency();

    const uint64_t step = stepOf(source, increment);
    const BlockLoop loop = loopOf(source);
    const auto loopsNow = [&] { return (loop.normal || loop.bidi) && source->mLoopCount != 0 && loop.span > 0; };
    SpareFrames spare = {sound ? int64_t(sound->length) : 0,
                         int64_t(loop.start),
                         int64_t(loop.span),
                         loop.normal,
                         loop.bidi,
                         loopsNow()};
    if (int64_t(step) <= kMinStep)
    {
        playStandingStill(source, out, length, step, spare);
        return ZAVI_OK;
    }

    const bool fractional = (step & kSourceFractionMask) || (source->mPosition & kSourceFractionMask);
    const uint32_t seam = (source->mMode & kSourceLoopNormal) && !source->mReverse && fractional
                              ? framesAfter(source->mResamplerMethod)
                              : 0;
    uint32_t produced = 0;
    while (produced < length)
    {
        const bool looping = loopsNow();
        spare.looping = looping;
        const SourceRun run = nextRun(source, loop, looping, seam, step, length - produced);
        if (run.frames > 0)
        {
            playRun(source, out.after(produced, channels), run, step, spare);
        }
        produced += run.frames;
        if (!run.boundary)
        {
            continue;
        }
        if (looping && loop.bidi)
        {
            turnAround(source, loop);
        }
        else if (looping)
        {
            wrapAround(source, loop);
        }
        else
        {
            return finishSource(source, out, produced, length, channels);
        }
    }
    return ZAVI_OK;
}

float incrementOf(const DSPSource *source) { return float(source->mJob.mIncrement) / float(kDSPClockOne); }

// The perform step of the wave-table unit into either kind of target.
ZAVI_RESULT performInto(DSPSource *source, const SourceTarget &out, uint32_t length)
{
    if (!source->mSound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!source->mSound->data)
    {
        out.silence(length, source->mSound->channels);
        return source->setFinished(true, false, true);
    }
    source->mSound->acquireWrites();
    return playInPlace(source, out, length, incrementOf(source));
}
} // namespace

ZAVI_RESULT playSource(DSPSource *source, float *out, uint32_t length, float increment)
{
    return playSourceInto(source, SourceTarget(out), length, increment);
}

ZAVI_RESULT DSPWaveTable::spread(DSPSource *source, const DSPSpread &spread, uint32_t length)
{
    return performInto(source, SourceTarget(&spread), length);
}

ZAVI_RESULT DSPWaveTable::query(DSPSource *source, unsigned int length, int *channels, ZAVI_SPEAKERMODE *speakerMode)
{
    if (source->mSound)
    {
        *channels = source->mSound->channels;
        const ZAVI_SPEAKERMODE mode = speakerModeFromChannels(source->mSound->channels);
        if (mode != ZAVI_SPEAKERMODE_RAW)
        {
            *speakerMode = mode;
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

ZAVI_RESULT DSPWaveTable::process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPSource *source = sourceOf(state);
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (!out || !out->bufferchannels)
        {
            int channels = 0;
            ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE(0);
            return query(source, length, &channels, &mode);
        }
        return query(source, length, out->bufferchannels, &out->speakermode);
    }
    if (!source->mSound || !out || out->numbuffers < 1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return performInto(source, SourceTarget(out->buffers[0]), length);
}

namespace
{
// Blocks that a unit taken back into the blocks runs before it may rest again: the host's edits
// that follow the wake, posted to the mixer, are carried out by then.
constexpr uint32_t kRestHoldTicks = 3;

// A unit may rest when the blocks would only move it on: it plays a sound held in memory (a
// stream's ring is refilled by where its voice stands), over the whole of each block, at a rate
// that its parent's clock gives, with no delay, end, position or swap waiting for a block.
bool mayRest(const DSPSource *source, uint32_t blockLength)
{
    constexpr uint32_t kPending =
        DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_POSITION_PENDING | DSPI_FLAG_DISCONNECT_PENDING | DSPI_FLAG_TRANSFER_PENDING;
    const DSPJob &job = source->mJob;
    const DSPJob *parent = job.mParent;
    const DSPSoundData *sound = source->mSound;
    return sound && !(sound->mode & ZAVI_CREATESTREAM) && !sound->fenced.load(std::memory_order_relaxed) && parent &&
           parent->mIncrement != 0 && job.mIncrement != 0 && job.mOffset == 0 && job.mLength == blockLength &&
           !job.mDelayedStart && !job.mDelayedStop && !job.mFinished && !parent->mDelayedStart &&
           !parent->mDelayedStop && !parent->mFinished && !(source->flags() & kPending) &&
           source->mFinishTick.load(std::memory_order_relaxed) == kSourceNotFinished;
}
} // namespace

void DSPEmulated::rest(DSPSource *source, uint32_t blockLength)
{
    if (!source->mSystem || !mayRest(source, blockLength) ||
        int32_t(source->mSystem->mDSPTick.load(std::memory_order_relaxed) -
                source->mRestHold.load(std::memory_order_relaxed)) < 0)
    {
        return;
    }
    source->mRestFader = nullptr;
    source->mRestClock = source->mJob.mParent->clockEnd();
    source->mRestParentStep = source->mJob.mParent->mIncrement;
    source->mRestIncrement = source->mJob.mIncrement;
    source->mRestBlock = blockLength;
    source->setFlag(DSPI_FLAG_RESTING);
    // The next walk leaves the unit out; its parent goes on running and reads as idle.
    source->mSystem->mJobList.requestRebuild();
}

namespace
{
// Awake links that a link taken back into the blocks is looked for past, from the tail of its
// target's awake inputs, before it goes at their tail instead.
constexpr int kRejoinReach = 256;

// A resting fader's link leaves its target's awake inputs, which the clock walk goes over, and
// joins them again at its place in link order, so that the target sums its inputs in the
// order it did before. The awake inputs are few and read in every walk: the place is found from
// their tail. Past kRejoinReach of them, as when thousands wake in the reverse of link order,
// the link goes at the tail, which changes only the order of the sum, and so its rounding.
void wakeLink(DSPConnectionI *link)
{
    DSPJob &target = link->mOutputUnit->mJob;
    target.mRestingInputs--;
    LinkedListNode &awake = target.mAwakeInputHead;
    const uint32_t key = link->mAwakeNode.getKey();
    LinkedListNode *before = awake.getPrev();
    for (int reach = 0; before != &awake && int32_t(before->getKey() - key) > 0; reach++)
    {
        if (reach == kRejoinReach)
        {
            before = awake.getPrev();
            break;
        }
        before = before->getPrev();
    }
    link->mAwakeNode.addAfter(before);
}

// A fader may rest with its source when the blocks would only move its clock on: it reads the
// resting source alone and feeds one unit through a plain link, over the whole of each block, at
// a rate that its parent's clock gives, with no delay or end of its own or of its parent, and
// nothing of its own that a block would change: no fade point, ramp, meter or wet/dry level.
bool faderMayRest(const DSPFader *fader, const DSPSource *source, uint32_t blockLength)
{
    constexpr uint32_t kPending = DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_FADER_MARK | DSPI_FLAG_OUTPUT_READY |
                                  DSPI_FLAG_WANTS_SIDECHAIN | DSPI_FLAG_DISCONNECT_PENDING;
    constexpr DSPWetDry kAtRest;
    const DSPJob &job = fader->mJob;
    const DSPJob *parent = job.mParent;
    const DSPConnectionI *out = fader->firstStandardOutput();
    const bool linked = source->mRestFader == nullptr && source->mJob.mParent == &job && fader->mNumOutputs == 1 &&
                        out && !(out->mFlags & kDSPConnectionUnadded);
    const bool clocked = parent && parent->mIncrement != 0 && job.mIncrement != 0 && job.mOffset == 0 &&
                         job.mLength == blockLength && !job.mDelayedStart && !job.mDelayedStop && !job.mFinished &&
                         !parent->mDelayedStart && !parent->mDelayedStop && !parent->mFinished;
    const DSPConnectionI *level = fader->mConnection;
    const bool steady = level && level->mVolumeCurrent == level->mVolume && level->mRampRequest == 0 &&
                        level->mRampSamples == 0 && level->mFadeRampSamples == 0 && fader->mNoPoints &&
                        fader->mCacheCount == 0 && !fader->mPendingFadeReset &&
                        fader->mPointEdits.load(std::memory_order_acquire) == fader->mPointEditsSettled;
    return linked && clocked && steady && fader->hasFlag(DSPI_FLAG_ACTIVE) && !(fader->flags() & kPending) &&
           fader->mBuffer.empty() && fader->mSidechainBuffer.empty() && !fader->metered() &&
           fader->mWetDryTarget == kAtRest && fader->mWetDryCurrent == kAtRest;
}
} // namespace

void DSPEmulated::restFader(DSPFader *fader, uint32_t blockLength)
{
    // Only a virtual channel's emulated unit rests; a group's fader may read a resting fader.
    DSPI *input = fader->mJob.mSingleInput;
    if (input->mDescription.mType != kDSPTypeEmulated)
    {
        return;
    }
    DSPSource *source = static_cast<DSPSource *>(input);
    if (!fader->mSystem || !faderMayRest(fader, source, blockLength) || source->bringUpToDate(false, true) != ZAVI_OK)
    {
        return;
    }
    // Both stand at the end of this block: from here they move on by the fader's parent's clock,
    // the source by its own increment a frame and the fader by its own.
    const DSPJob *parent = fader->mJob.mParent;
    source->mRestFader = fader;
    source->mRestClock = parent->clockEnd();
    source->mRestParentStep = parent->mIncrement;
    source->mRestFaderIncrement = fader->mJob.mIncrement;
    fader->setFlag(DSPI_FLAG_RESTING);
    DSPConnectionI *link = fader->firstStandardOutput();
    link->mAwakeNode.removeNode();
    link->mOutputUnit->mJob.mRestingInputs++;
    fader->mSystem->mJobList.requestRebuild();
}

ZAVI_RESULT DSPSource::bringRestingUpToDate(bool wake, bool lockHeld)
{
    SystemCritScope sources(mSystem, Lock::Sources, !lockHeld);
    if (!resting())
    {
        return ZAVI_OK;
    }
    // The frames that the blocks since the last look gave the unit: the clock above it moved on
    // by one step a frame, which a pitch change since then only scales, as the unit's step (and
    // a resting fader's) scales with it.
    const DSPJob *above = mRestFader ? mRestFader->mJob.mParent : mJob.mParent;
    const uint64_t now = above->clockEnd();
    const uint64_t frames = now > mRestClock ? (now - mRestClock) / mRestParentStep : 0;
    mRestClock += frames * mRestParentStep;
    const float increment = float(mRestIncrement) / float(kDSPClockOne);
    constexpr uint64_t kFramesAtOnce = 1u << 30;
    for (uint64_t left = frames; left > 0 && mFinishTick.load(std::memory_order_relaxed) == kSourceNotFinished;)
    {
        const auto n = uint32_t(std::min(left, kFramesAtOnce));
        ZAVI_CHECK(playSourceInto(this, SourceTarget(static_cast<float *>(nullptr)), n, increment));
        left -= n;
    }
    // The clocks' windows, as the blocks would have left them, span the last block.
    const auto moveOn = [&](DSPJob &job, uint32_t increment) {
        if (frames > 0)
        {
            const uint64_t end = job.clockEnd() + frames * increment;
            job.setClockWindow(end - std::min<uint64_t>(frames, mRestBlock) * increment, end);
        }
    };
    moveOn(mJob, mRestIncrement);
    if (mRestFader)
    {
        moveOn(mRestFader->mJob, mRestFaderIncrement);
    }
    if (wake)
    {
        if (mRestFader)
        {
            wakeLink(mRestFader->firstStandardOutput());
            mRestFader->clearFlag(DSPI_FLAG_RESTING);
            mRestFader = nullptr;
        }
        clearFlag(DSPI_FLAG_RESTING);
        mRestHold.store(mSystem->mDSPTick.load(std::memory_order_relaxed) + kRestHoldTicks, std::memory_order_relaxed);
        mSystem->mJobList.requestRebuild();
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::settleRest(bool wake, bool lockHeld)
{
    if (!hasFlag(DSPI_FLAG_RESTING))
    {
        return ZAVI_OK;
    }
    SystemCritScope sources(mSystem, Lock::Sources, !lockHeld);
    if (!hasFlag(DSPI_FLAG_RESTING))
    {
        return ZAVI_OK;
    }
    // A fader rests only above its resting source, which keeps both; its input cannot change
    // while it rests, as every edit of a link wakes both ends first.
    DSPI *source = mDescription.mType == ZAVI_DSP_TYPE_FADER ? mJob.mSingleInput : this;
    return static_cast<DSPSource *>(source)->bringUpToDate(wake, true);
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
        ZAVI_CHECK(playInPlace(source, SourceTarget(static_cast<float *>(nullptr)), length, incrementOf(source)));
    }
    return ZAVI_ERR_DSP_SILENCE;
}

} // namespace ZAVI
