// zavi_dsp_mix.cpp: one stretch through a connection. The ramped frames (level and fade gain)
// are mixed sample by sample; the steady rest goes to the block kernel of its shape. Without a
// matrix of its own a connection mixes through the default up- or down-mix of the two counts.
#include "zavi_dsp_connectioni.h"

#include "zavi_dsp_mixkernels.h"
#include "zavi_pan.h"
#include "zavi_simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace ZAVI
{
namespace
{
// Target volumes below this are silence; off-diagonal cells below this leave a matrix diagonal.
constexpr float kSilence = 2e-5f;
constexpr float kDiagonalTolerance = 2e-5f;

constexpr uint32_t kStride = kMixMatrixStride;
constexpr uint32_t kPositions = kDefaultChannelMatrixSize;
constexpr uint32_t kLFEPosition = 3;
constexpr uint32_t kLFEBit = 1u << kLFEPosition;
// More inputs than positions are mapped as stereo, except the first eight of twelve as 7.1.
constexpr uint32_t kTwelveChannels = 12;

struct alignas(32) WorkingMatrix
{
    float cells[kMixMatrixCells];

    float &at(uint32_t o, uint32_t i) { return cells[o * kStride + i]; }
    void clearRows(uint32_t rows) { std::memset(cells, 0, sizeof(float) * kStride * rows); }
};

// What a block kernel reads of a working matrix: no row past the output count, and of a row no
// group of four cells past the input count. A voice's mono or stereo shape clears its two groups
// by two stores rather than a call, which costs more than many a short mix.
void clearKernelCells(float *cells, uint32_t rows, uint32_t columns)
{
    if (rows <= 2 && columns <= 4)
    {
        Float4::zero().storeAligned(cells);
        Float4::zero().storeAligned(cells + kStride);
        return;
    }
    std::memset(cells, 0, sizeof(float) * kStride * rows);
}

// The position of the k-th set bit of a mask.
uint32_t positionOf(uint32_t mask, uint32_t k)
{
    for (uint32_t n = 0; n < k; n++)
    {
        mask &= mask - 1;
    }
    return uint32_t(std::countr_zero(mask));
}

float foldGain(uint32_t folded) { return float(1.0 / std::sqrt(double(folded))); }

bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

uint32_t kernelIndex(uint32_t outchannels, uint32_t inchannels, bool diagonal, int32_t matrixRows)
{
    if (outchannels == 1)
    {
        return inchannels == 1 ? kMix1From1 : kMixAny;
    }
    if (outchannels == inchannels && diagonal)
    {
        return kMixDiagonal;
    }
    switch (outchannels)
    {
    case 2:
        if (inchannels == 1 || inchannels == 2)
        {
            return inchannels == 1 ? kMix2From1 : kMix2From2;
        }
        break;
    case 6:
        switch (inchannels)
        {
        case 1: return kMix6From1;
        case 2: return kMix6From2;
        case 4: return kMix6From4;
        case 6: return matrixRows == 1 ? kMix6From6Row1 : matrixRows == 2 ? kMix6From6Rows2 : kMix6From6;
        default: break;
        }
        break;
    case 8:
        switch (inchannels)
        {
        case 1: return kMix8From1;
        case 2: return kMix8From2;
        case 8: return kMix8From8;
        default: break;
        }
        break;
    default: break;
    }
    return kMixAny;
}

// The cells of a stretch that mixes without a ramp, through the current matrix or the default
// one at the level, each times the fade gain; and the kernel of its shape.
uint32_t steadyCells(const DSPConnectionI &connection, float *cells, bool raw, uint32_t outchannels,
                     uint32_t inchannels, float level)
{
    // Clearing the whole matrix would cost more than many a short mix.
    clearKernelCells(cells, outchannels, inchannels);
    const MixMatrix &current = connection.mMixMatrixCurrent;
    if (current.hasStorage())
    {
        const uint32_t rows = std::min<uint32_t>(outchannels, uint32_t(current.numout()));
        const uint32_t columns = std::min<uint32_t>(inchannels, uint32_t(current.numin()));
        for (uint32_t o = 0; o < rows; o++)
        {
            for (uint32_t i = 0; i < columns; i++)
            {
                cells[o * kStride + i] = current.cell(int32_t(o), int32_t(i)) * connection.mFadeGain;
            }
        }
    }
    else
    {
        DSPConnectionI::buildDefaultMatrix(cells, raw, outchannels, inchannels, level * connection.mFadeGain);
    }
    const bool diagonal =
        outchannels == inchannels && connection.checkDiagonal(outchannels, inchannels, cells) == ZAVI_OK;
    return kernelIndex(outchannels, inchannels, diagonal, current.hasStorage() ? current.numout() : 0);
}
} // namespace

uint32_t defaultChannelMask(uint32_t channels)
{
    constexpr uint32_t kMasks[] = {0x0, 0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0xF7, 0xFF};
    return channels < std::size(kMasks) ? kMasks[channels] : 0xFFFFFFFFu;
}

ZAVI_RESULT DSPConnectionI::buildDefaultMatrix(float *matrix, bool raw, uint32_t outchannels, uint32_t inchannels,
                                               float gain)
{
    outchannels = std::min<uint32_t>(outchannels, kMixMaxChannels);
    inchannels = std::min<uint32_t>(inchannels, kMixMaxChannels);
    if (outchannels == inchannels || raw)
    {
        for (uint32_t c = 0; c < outchannels; c++)
        {
            matrix[c * kStride + c] = gain;
        }
        return ZAVI_OK;
    }
    const uint32_t inMask = defaultChannelMask(inchannels);
    if (outchannels == 1)
    {
        // Mono fold: every input but the LFE at 1 / sqrt(number folded).
        uint32_t folded = 0;
        for (uint32_t p = 0; p < kPositions && folded < inchannels; p++)
        {
            if (p != kLFEPosition && (inMask & (1u << p)))
            {
                folded++;
            }
        }
        const float cell = gain * foldGain(folded);
        for (uint32_t c = 0; c < std::min(inchannels, kPositions); c++)
        {
            if (c == kLFEPosition && (inMask & kLFEBit))
            {
                continue;
            }
            matrix[c] = cell;
        }
        return ZAVI_OK;
    }
    bool asStereo = false;
    uint32_t tableInputs = inchannels;
    uint32_t mappedInputs = inchannels;
    if (inchannels == kTwelveChannels)
    {
        tableInputs = mappedInputs = kPositions;
    }
    else if (inchannels > kPositions)
    {
        tableInputs = 2;
        asStereo = true;
    }
    float table[kPositions * kPositions] = {};
    const uint32_t outputs = std::min(outchannels, kPositions);
    fillDefaultChannelMatrix(table, int32_t(outputs), int32_t(tableInputs));
    const uint32_t outMask = defaultChannelMask(outchannels);
    for (uint32_t o = 0; o < outputs; o++)
    {
        const uint32_t p = positionOf(outMask, o);
        for (uint32_t i = 0; i < mappedInputs; i++)
        {
            const uint32_t q = asStereo ? i % 2 : positionOf(inMask, i);
            matrix[o * kStride + i] = table[p * kPositions + q] * gain;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::checkDiagonal(uint32_t rows, uint32_t columns, const float *matrix) const
{
    if (!mMixMatrixCurrent.hasStorage())
    {
        return ZAVI_OK;
    }
    auto cell = [&](uint32_t o, uint32_t i) { return std::fabs(matrix[o * kStride + i]); };
    if (rows == 2 && columns == 2)
    {
        return cell(0, 1) <= kDiagonalTolerance && cell(1, 0) <= kDiagonalTolerance ? ZAVI_OK : ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (rows == 8 && columns == 8)
    {
        for (uint32_t o = 0; o < 8; o++)
        {
            float sum = 0.0f;
            for (uint32_t i = 0; i < 8; i++)
            {
                sum += cell(o, i);
            }
            if (sum - cell(o, o) > kDiagonalTolerance)
            {
                return ZAVI_ERR_DSP_NOT_FOUND;
            }
        }
        return ZAVI_OK;
    }
    for (uint32_t o = 0; o < rows; o++)
    {
        for (uint32_t i = 0; i < columns; i++)
        {
            if (o != i && cell(o, i) > kDiagonalTolerance)
            {
                return ZAVI_ERR_DSP_NOT_FOUND;
            }
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::mixPlain(float *out, const float *in, uint32_t outchannels, uint32_t inchannels,
                                     uint32_t length, bool overwrite)
{
    return mix(out, in, false, outchannels, inchannels, length, overwrite);
}

ZAVI_RESULT DSPConnectionI::mix(float *outbuffer, const float *inbuffer, bool raw, uint32_t outchannels,
                                uint32_t inchannels, uint32_t length, bool overwrite)
{
    ZAVI_ASSERT(inbuffer != outbuffer);
    // Counts beyond the working matrix cannot be mixed; the caller's buffers decide the rest.
    if (!ZAVI_ASSERT(outchannels <= uint32_t(kMixMaxChannels) && inchannels <= uint32_t(kMixMaxChannels)))
    {
        return ZAVI_OK;
    }
    const float target = mVolume;
    const float start = mVolumeCurrent;
    mVolumeCurrent = target;
    if (!inbuffer || length == 0 || outchannels == 0 || inchannels == 0)
    {
        return ZAVI_OK;
    }

    const bool hasMatrix = mMixMatrixCurrent.hasStorage();
    uint32_t ramp;
    if (start == target && mRampRequest == 0)
    {
        if (!hasMatrix)
        {
            mRampSamples = 0;
        }
        ramp = mRampSamples;
    }
    else
    {
        ramp = mRampRequest;
        if (hasMatrix)
        {
            startMatrixRamp(ramp);
            ramp = mRampSamples;
        }
        else
        {
            mRampSamples = ramp;
        }
        mRampRequest = 0;
    }

    uint32_t ramped = 0;
    if (ramp)
    {
        ramped = std::max(ramp, mFadeRampSamples);
    }
    else if (mFadeRampSamples && mFadeGain != mFadeGainTarget)
    {
        ramped = mFadeRampSamples;
    }
    if (ramped)
    {
        const uint32_t n = std::min(ramped, length);
        mixAndRamp(outbuffer, inbuffer, raw, outchannels, inchannels, n, overwrite, start, target);
        outbuffer += size_t(n) * outchannels;
        inbuffer += size_t(n) * inchannels;
        length -= n;
        const uint32_t left = mRampSamples;
        if (left && ramp)
        {
            // The next block goes on from the level reached over the samples left.
            mRampRequest = left;
            mVolumeCurrent = (float(left) * start + float(ramp - left) * target) / float(ramp);
        }
    }
    if (mFadeRampSamples && mFadeGain == mFadeGainTarget)
    {
        mFadeRampSamples -= std::min(mFadeRampSamples, length);
    }

    if (std::fabs(target) < kSilence || length == 0)
    {
        if (overwrite)
        {
            std::memset(outbuffer, 0, sizeof(float) * size_t(outchannels) * length);
        }
        return ZAVI_OK;
    }

    WorkingMatrix matrix;
    const DSPMixKernel *kernels = aligned16(outbuffer) && aligned16(inbuffer) ? gDSPMixKernels : kDSPMixKernelsGeneric;
    const uint32_t index = steadyCells(*this, matrix.cells, raw, outchannels, inchannels, target);
    kernels[index](inbuffer, outbuffer, length, matrix.cells, inchannels, outchannels, overwrite);
    return ZAVI_OK;
}

bool DSPConnectionI::isSteady() const
{
    return mVolume == mVolumeCurrent && mRampRequest == 0 && mRampSamples == 0 && mMixMatrixCurrent.hasStorage();
}

bool DSPConnectionI::steadySpread(uint32_t outchannels, uint32_t inchannels, DSPSpread *spread) const
{
    if (std::fabs(mVolume) < kSilence || outchannels == 0 || inchannels == 0 ||
        outchannels > uint32_t(kMixMaxChannels) || inchannels > uint32_t(kMixMaxChannels))
    {
        return false;
    }
    spread->kernel = steadyCells(*this, spread->matrix, false, outchannels, inchannels, mVolume);
    spread->sumChannels = outchannels;
    spread->inChannels = inchannels;
    return true;
}

void DSPSpread::add(const float *frames, uint32_t count, uint32_t at) const
{
    float *out = sum + size_t(at) * sumChannels;
    const DSPMixKernel *kernels = aligned16(out) && aligned16(frames) ? gDSPMixKernels : kDSPMixKernelsGeneric;
    kernels[kernel](frames, out, count, matrix, inChannels, sumChannels, false);
}

namespace
{
// The change per sample of a volume ramp through the default matrix. The default matrix is linear
// in the volume, so this is the unity matrix times the volume's change per sample.
void defaultRampStep(WorkingMatrix &step, bool raw, uint32_t outchannels, uint32_t inchannels, float startVolume,
                     float targetVolume, uint32_t ramp)
{
    WorkingMatrix unity;
    unity.clearRows(outchannels);
    DSPConnectionI::buildDefaultMatrix(unity.cells, raw, outchannels, inchannels, 1.0f);
    const float perSample = 1.0f / float(ramp);
    for (uint32_t o = 0; o < outchannels; o++)
    {
        for (uint32_t i = 0; i < inchannels; i++)
        {
            step.at(o, i) = (targetVolume * unity.at(o, i) - startVolume * unity.at(o, i)) * perSample;
        }
    }
}

// The change per sample of a ramp from the running matrix to the target one at the target
// volume; a cell the target does not have ramps to silence.
void matrixRampStep(WorkingMatrix &step, WorkingMatrix &running, const MixMatrix &target, uint32_t rows,
                    uint32_t columns, float targetVolume, uint32_t ramp)
{
    const float perSample = 1.0f / float(ramp);
    for (uint32_t o = 0; o < rows; o++)
    {
        for (uint32_t i = 0; i < columns; i++)
        {
            const bool inTarget = o < uint32_t(target.numout()) && i < uint32_t(target.numin());
            const float goal = inTarget ? target.cell(int32_t(o), int32_t(i)) * targetVolume : 0.0f;
            step.at(o, i) = (goal - running.at(o, i)) * perSample;
        }
    }
}

// Copies the top-left rows by columns of a connection's matrix into a working one.
void copyCells(WorkingMatrix &working, const MixMatrix &matrix, uint32_t rows, uint32_t columns)
{
    for (uint32_t o = 0; o < rows; o++)
    {
        for (uint32_t i = 0; i < columns; i++)
        {
            working.at(o, i) = matrix.cell(int32_t(o), int32_t(i));
        }
    }
}

// A ramping matrix by columns: for each input, its cells for four outputs at a time, so that a
// frame's outputs are worked out four at a time. Each lane takes the same sums in the same order
// as one output's scalar sum over the inputs, and each cell its own run of steps, so that the mix
// is the one the matrix's rows give.
struct alignas(16) RampColumns
{
    static constexpr uint32_t kGroups = kStride / 4;
    Float4 cells[kMixMaxChannels * kGroups]; // input i's group g at i * kGroups + g

    static uint32_t groups(uint32_t outchannels) { return (outchannels + 3) / 4; }

    // Output lanes past outchannels are zero, and stay so under steps that are zero there too.
    void takeFrom(const WorkingMatrix &matrix, uint32_t outchannels, uint32_t inchannels)
    {
        for (uint32_t i = 0; i < inchannels; i++)
        {
            for (uint32_t g = 0; g < groups(outchannels); g++)
            {
                alignas(16) float lanes[4] = {};
                for (uint32_t l = 0; l < 4 && g * 4 + l < outchannels; l++)
                {
                    lanes[l] = matrix.cells[(g * 4 + l) * kStride + i];
                }
                cells[i * kGroups + g] = Float4::loadAligned(lanes);
            }
        }
    }

    // The top-left rows by columns back into a connection's matrix.
    void giveTo(MixMatrix &matrix, uint32_t rows, uint32_t columns) const
    {
        for (uint32_t i = 0; i < columns; i++)
        {
            for (uint32_t g = 0; g < groups(rows); g++)
            {
                alignas(16) float lanes[4];
                cells[i * kGroups + g].storeAligned(lanes);
                for (uint32_t l = 0; l < 4 && g * 4 + l < rows; l++)
                {
                    matrix.cell(int32_t(g * 4 + l), int32_t(i)) = lanes[l];
                }
            }
        }
    }
};

// Up to four outputs of a frame: written, or added to what is there. Only the lanes of outputs
// are touched, so that the frame after is left alone.
[[gnu::always_inline]] inline void writeOutputs(float *out, Float4 mixed, uint32_t count, bool overwrite)
{
    switch (count)
    {
    case 4: (overwrite ? mixed : Float4::load(out) + mixed).store(out); return;
    case 2: (overwrite ? mixed : Float4::loadLow(out) + mixed).storeLow(out); return;
    default: break;
    }
    alignas(16) float lanes[4];
    mixed.storeAligned(lanes);
    for (uint32_t o = 0; o < count; o++)
    {
        out[o] = overwrite ? lanes[o] : out[o] + lanes[o];
    }
}

// The counts of a ramping stretch. A voice's shape, one or two inputs into at most four outputs,
// has them fixed, so that its few running cells are held in registers; any other shape works
// over the columns as they are kept, a stride of groups apart.
template <uint32_t Inputs> struct NarrowShape
{
    static constexpr uint32_t kInputs = Inputs;
    static constexpr uint32_t kGroups = 1;
    static constexpr uint32_t kStride = 1;
    uint32_t outputs;
    uint32_t inputs() const { return kInputs; }
    uint32_t groups() const { return kGroups; }
};

struct AnyShape
{
    static constexpr uint32_t kStride = RampColumns::kGroups;
    uint32_t outputs;
    uint32_t inputCount;
    uint32_t inputs() const { return inputCount; }
    uint32_t groups() const { return RampColumns::groups(outputs); }
};

// Where a ramp and a fade stand: the samples left of each, the fade gain and its step.
struct RampProgress
{
    uint32_t ramp;
    uint32_t fade;
    float gain;
    float fadeStep;
};

// One frame of a ramping mix: every output is the running matrix's row over the input frame,
// summed from zero in input order, times the fade gain.
template <class Shape>
[[gnu::always_inline]] inline void mixRampFrame(const Shape &shape, const Float4 *cells, Float4 fade, float *out,
                                                const float *in, bool overwrite)
{
    for (uint32_t g = 0; g < shape.groups(); g++)
    {
        Float4 acc = Float4::zero();
        for (uint32_t i = 0; i < shape.inputs(); i++)
        {
            acc += cells[i * Shape::kStride + g] * Float4::splat(in[i]);
        }
        writeOutputs(out + g * 4, acc * fade, std::min<uint32_t>(4, shape.outputs - g * 4), overwrite);
    }
}

// The frames of a ramping mix: each frame's mix, then each cell and the gain move one sample
// along their ramps.
template <class Shape>
[[gnu::always_inline]] inline void mixRampFrames(const Shape &shape, Float4 *cells, const Float4 *steps,
                                                 RampProgress &progress, float *out, const float *in, uint32_t length,
                                                 bool overwrite)
{
    for (uint32_t f = 0; f < length; f++)
    {
        mixRampFrame(shape, cells, Float4::splat(progress.gain), out, in, overwrite);
        if (progress.ramp)
        {
            for (uint32_t i = 0; i < shape.inputs(); i++)
            {
                for (uint32_t g = 0; g < shape.groups(); g++)
                {
                    cells[i * Shape::kStride + g] += steps[i * Shape::kStride + g];
                }
            }
            progress.ramp--;
        }
        if (progress.fade)
        {
            progress.fade--;
            progress.gain += progress.fadeStep;
        }
        in += shape.inputs();
        out += shape.outputs;
    }
}

// The frames of a voice's ramping mix into stereo, every one of which moves the cells a step and
// none the fade gain: the frames of mixRampFrames, without the checks and the choice of stores
// that each of its frames makes.
template <uint32_t Inputs, bool Overwrite>
void mixRampThrough(Float4 *cells, const Float4 *steps, float gain, float *out, const float *in, uint32_t length)
{
    // The cells and their steps are held apart from the frames' stores, which could otherwise
    // reach them: each step would wait for a store and a load.
    Float4 running[Inputs];
    Float4 step[Inputs];
    std::copy_n(cells, Inputs, running);
    std::copy_n(steps, Inputs, step);
    // Two outputs, which the inlined frame mix knows as a constant.
    constexpr NarrowShape<Inputs> kShape{2};
    const Float4 fade = Float4::splat(gain);
    for (uint32_t f = 0; f < length; f++)
    {
        mixRampFrame(kShape, running, fade, out, in, Overwrite);
        for (uint32_t i = 0; i < Inputs; i++)
        {
            running[i] += step[i];
        }
        in += Inputs;
        out += kShape.outputs;
    }
    std::copy_n(running, Inputs, cells);
}

// A narrow shape's cells copied out of the columns for the stretch, and back. A voice panned into
// stereo whose matrix ramps over the whole stretch, the usual case, takes the loop of its own.
template <uint32_t Inputs>
void mixRampNarrow(uint32_t outputs, RampColumns &running, const RampColumns &step, RampProgress &progress, float *out,
                   const float *in, uint32_t length, bool overwrite)
{
    Float4 cells[Inputs];
    Float4 steps[Inputs];
    for (uint32_t i = 0; i < Inputs; i++)
    {
        cells[i] = running.cells[i * RampColumns::kGroups];
        steps[i] = step.cells[i * RampColumns::kGroups];
    }
    if (outputs == 2 && progress.fade == 0 && length <= progress.ramp)
    {
        const auto through = overwrite ? mixRampThrough<Inputs, true> : mixRampThrough<Inputs, false>;
        through(cells, steps, progress.gain, out, in, length);
        progress.ramp -= length;
    }
    else
    {
        mixRampFrames(NarrowShape<Inputs>{outputs}, cells, steps, progress, out, in, length, overwrite);
    }
    for (uint32_t i = 0; i < Inputs; i++)
    {
        running.cells[i * RampColumns::kGroups] = cells[i];
    }
}
} // namespace

ZAVI_RESULT DSPConnectionI::mixAndRamp(float *out, const float *in, bool raw, uint32_t outchannels, uint32_t inchannels,
                                       uint32_t length, bool overwrite, float startVolume, float targetVolume)
{
    uint32_t ramp = mRampSamples;
    uint32_t fade = mFadeRampSamples;
    const bool fading = fade != 0;
    const float fadeStep = fade ? (mFadeGainTarget - mFadeGain) / float(fade) : 0.0f;
    const bool hasMatrix = mMixMatrixCurrent.hasStorage();
    uint32_t rows = outchannels;
    uint32_t columns = inchannels;

    RampColumns running;
    RampColumns step;
    {
        // The start and the step are worked out by rows, of which only the outputs' are read.
        WorkingMatrix start;
        WorkingMatrix change;
        start.clearRows(outchannels);
        change.clearRows(outchannels);
        if (!hasMatrix)
        {
            const bool ramping = startVolume != targetVolume && ramp != 0;
            if (ramping)
            {
                defaultRampStep(change, raw, outchannels, inchannels, startVolume, targetVolume, ramp);
            }
            buildDefaultMatrix(start.cells, raw, outchannels, inchannels, ramping ? startVolume : targetVolume);
        }
        else
        {
            ZAVI_ASSERT(outchannels <= uint32_t(mMixMatrixCurrent.numout()));
            ZAVI_ASSERT(inchannels <= uint32_t(mMixMatrixCurrent.numin()));
            rows = std::min<uint32_t>(outchannels, uint32_t(mMixMatrixCurrent.numout()));
            columns = std::min<uint32_t>(inchannels, uint32_t(mMixMatrixCurrent.numin()));
            copyCells(start, mMixMatrixCurrent, rows, columns);
            if (ramp)
            {
                matrixRampStep(change, start, mMixMatrix, rows, columns, targetVolume, ramp);
            }
        }
        running.takeFrom(start, outchannels, inchannels);
        step.takeFrom(change, outchannels, inchannels);
    }

    RampProgress progress{ramp, fade, mFadeGain, fadeStep};
    if (outchannels <= 4 && inchannels == 1)
    {
        mixRampNarrow<1>(outchannels, running, step, progress, out, in, length, overwrite);
    }
    else if (outchannels <= 4 && inchannels == 2)
    {
        mixRampNarrow<2>(outchannels, running, step, progress, out, in, length, overwrite);
    }
    else
    {
        mixRampFrames(AnyShape{outchannels, inchannels}, running.cells, step.cells, progress, out, in, length,
                      overwrite);
    }

    ramp = progress.ramp;
    mRampSamples = ramp;
    mFadeRampSamples = progress.fade;
    mFadeGain = progress.gain;
    if (hasMatrix)
    {
        running.giveTo(mMixMatrixCurrent, rows, columns);
        if (ramp == 0)
        {
            finishRamp();
        }
    }
    if (fading && progress.fade == 0)
    {
        mFadeGain = mFadeGainTarget;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
