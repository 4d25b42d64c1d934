// zavi_vorbis_decoder.cpp: the audio packet: header, mapping, coupling, transform and output.
#include "zavi_vorbis_decoder.h"

#include "../../foundation/zavi_os.h"
#include "../../foundation/zavi_simd.h"
#include "zavi_vorbis_floor.h"
#include "zavi_vorbis_imdct.h"
#include "zavi_vorbis_residue.h"
#include "zavi_vorbis_tables.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
bool useVector() { return ZAVI_OS_CPU_HasFeature(ZAVI_OS_CPU_FEATURE_SIMD); }

// The mode that a packet's first bits select, or the header's failure.
int32_t readMode(const VorbisSetup &setup, VorbisBitReader &reader)
{
    if (reader.readFlag())
    {
        return kVorbisNotAudio;
    }
    const uint32_t mode = reader.readBits(vorbisIlog(setup.modeCount - 1));
    if (mode >= setup.modeCount)
    {
        return kVorbisBadMode;
    }
    return static_cast<int32_t>(mode);
}

// How the previous block's right half and the current block's left half meet in the output.
struct Overlap
{
    int32_t prevQuarter; // P/4
    int32_t curQuarter;  // Q/4
    int32_t start;       // first frame of the overlap
    int32_t end;         // one past its last
    const float *window; // rising slope of end - start values
};

Overlap overlapOf(bool previousLong, bool currentLong)
{
    const int32_t p = previousLong ? kVorbisLongBlock : kVorbisShortBlock;
    const int32_t q = currentLong ? kVorbisLongBlock : kVorbisShortBlock;
    const int32_t small = std::min(p, q);
    Overlap o;
    o.prevQuarter = p / 4;
    o.curQuarter = q / 4;
    o.start = p / 4 - small / 4;
    o.end = o.start + small / 2;
    o.window = previousLong && currentLong ? kVorbisWindowLong.data() : kVorbisWindowShort.data();
    return o;
}

// The previous block's right half, y_prev[P/2 + k], from its tail.
inline float previousSample(const float *tail, int32_t quarter, int32_t k)
{
    return k < quarter ? tail[quarter - 1 - k] : tail[k - quarter];
}

// The current block's left half, y[k], from its folded block.
inline float currentSample(const float *folded, int32_t quarter, int32_t k)
{
    return k < quarter ? folded[k] : -folded[2 * quarter - 1 - k];
}
} // namespace

int32_t VorbisDecoder::bind(const VorbisSetupContext *context, float *memory)
{
    if (!context || !context->setup || !memory || context->channels != context->setup->channels)
    {
        return -1;
    }
    mContext = context;
    mSetup = context->setup;
    mChannels = context->channels;
    mCurrent = memory;
    mTails = memory + static_cast<size_t>(mChannels) * kVorbisBlockFloats;
    std::fill(memory, memory + decoderFloats(mChannels), 0.0f);
    return reset();
}

int32_t VorbisDecoder::reset()
{
    if (!mSetup)
    {
        return -1;
    }
    mPreviousLong = false;
    mCurrentLong = false;
    mPosition = -1;
    mEnd = -1;
    return kVorbisOk;
}

int32_t VorbisDecoder::peekBlockSize(const VorbisSetupContext &context, VorbisBitReader &reader)
{
    if (!context.setup)
    {
        return kVorbisNoSetup;
    }
    const int32_t mode = readMode(*context.setup, reader);
    if (mode < 0)
    {
        return mode;
    }
    return context.setup->blockSizes[context.setup->modes[mode].blockFlag];
}

int32_t VorbisDecoder::decodePacket(VorbisBitReader &reader, bool audio)
{
    if (!mSetup)
    {
        return kVorbisNoSetup;
    }
    const int32_t mode = readMode(*mSetup, reader);
    if (mode < 0)
    {
        return mode;
    }
    mPreviousLong = mCurrentLong;
    mCurrentLong = mSetup->modes[mode].blockFlag != 0;
    const int32_t previousQuarter = (mPreviousLong ? kVorbisLongBlock : kVorbisShortBlock) / 4;
    for (uint32_t c = 0; c < mChannels; c++)
    {
        const float *folded = mCurrent + c * kVorbisBlockFloats;
        std::memcpy(mTails + c * kVorbisTailFloats, folded + previousQuarter, previousQuarter * sizeof(float));
    }
    // The window flags of a long block: the overlap follows from the two block sizes instead.
    if (mCurrentLong)
    {
        reader.skip(2);
    }
    if (audio)
    {
        decodeAudio(mSetup->mappings[mSetup->modes[mode].mapping], reader);
    }
    const int32_t currentQuarter = (mCurrentLong ? kVorbisLongBlock : kVorbisShortBlock) / 4;
    mEnd = mPosition < 0 ? 0 : previousQuarter + currentQuarter;
    mPosition = 0;
    return kVorbisOk;
}

void VorbisDecoder::decodeAudio(const VorbisMapping &mapping, VorbisBitReader &reader)
{
    const int32_t half = (mCurrentLong ? kVorbisLongBlock : kVorbisShortBlock) / 2;
    uint32_t points[kVorbisMaxChannels][kVorbisMaxFloorPoints];
    bool used[kVorbisMaxChannels];
    bool floorUsed[kVorbisMaxChannels];
    float *vectors[kVorbisMaxChannels];

    for (uint32_t c = 0; c < mChannels; c++)
    {
        vectors[c] = mCurrent + c * kVorbisBlockFloats;
        const uint32_t submap = mapping.submapOf(c);
        const VorbisFloor1 &floor = *mSetup->floors[mapping.submapPairs[2 * submap]];
        floorUsed[c] = vorbisFloorDecode(*mSetup, floor, reader, points[c]);
        used[c] = floorUsed[c];
        std::fill(vectors[c], vectors[c] + half, 0.0f);
    }
    // A channel coupled with a used one carries residue even when its own floor is unused.
    for (int32_t step = 0; step < mapping.couplingSteps; step++)
    {
        const uint32_t m = mapping.couplingPairs[2 * step];
        const uint32_t a = mapping.couplingPairs[2 * step + 1];
        if (used[m] || used[a])
        {
            used[m] = used[a] = true;
        }
    }
    for (int32_t s = 0; s < mapping.submaps; s++)
    {
        float *subVectors[kVorbisMaxChannels];
        bool subDecode[kVorbisMaxChannels];
        uint32_t count = 0;
        for (uint32_t c = 0; c < mChannels; c++)
        {
            if (mapping.submapOf(c) == static_cast<uint32_t>(s))
            {
                subVectors[count] = vectors[c];
                subDecode[count] = used[c];
                count++;
            }
        }
        if (count > 0)
        {
            vorbisResidueDecode(*mSetup, mSetup->residues[mapping.submapPairs[2 * s + 1]], reader, subVectors,
                                subDecode, count, half);
        }
    }
    for (int32_t step = mapping.couplingSteps - 1; step >= 0; step--)
    {
        vorbisInverseCoupling(vectors[mapping.couplingPairs[2 * step]], vectors[mapping.couplingPairs[2 * step + 1]],
                              half);
    }
    for (uint32_t c = 0; c < mChannels; c++)
    {
        if (floorUsed[c])
        {
            const uint32_t submap = mapping.submapOf(c);
            vorbisFloorRender(*mSetup->floors[mapping.submapPairs[2 * submap]], points[c], vectors[c], half);
        }
        else
        {
            std::fill(vectors[c], vectors[c] + half, 0.0f);
        }
        vorbisImdct(vectors[c], mCurrentLong);
    }
}

uint32_t VorbisDecoder::pending() const
{
    return mPosition >= 0 && mPosition < mEnd ? static_cast<uint32_t>(mEnd - mPosition) : 0;
}

int32_t VorbisDecoder::advance(uint32_t frames)
{
    if (frames > pending())
    {
        return kVorbisPastEnd;
    }
    mPosition += static_cast<int32_t>(frames);
    return kVorbisOk;
}

uint32_t VorbisDecoder::readPCMGeneric(float *out, uint32_t count) const
{
    const uint32_t frames = std::min(count, pending());
    if (frames == 0 || !out)
    {
        return frames;
    }
    const Overlap o = overlapOf(mPreviousLong, mCurrentLong);
    const int32_t shift = o.curQuarter - o.prevQuarter;
    const int32_t first = mPosition;
    const int32_t last = mPosition + static_cast<int32_t>(frames);
    for (uint32_t c = 0; c < mChannels; c++)
    {
        const float *tail = mTails + c * kVorbisTailFloats;
        const float *folded = mCurrent + c * kVorbisBlockFloats;
        float *sample = out + c;
        for (int32_t j = first; j < last; j++, sample += mChannels)
        {
            if (j < o.start)
            {
                *sample = previousSample(tail, o.prevQuarter, j);
            }
            else if (j < o.end)
            {
                *sample = previousSample(tail, o.prevQuarter, j) * o.window[o.end - 1 - j] +
                          currentSample(folded, o.curQuarter, j + shift) * o.window[j - o.start];
            }
            else
            {
                *sample = currentSample(folded, o.curQuarter, j + shift);
            }
        }
    }
    return frames;
}

namespace
{
// Stores four consecutive frames of one channel of interleaved output.
inline void storeFrames(Float4 v, float *out, uint32_t stride)
{
    if (stride == 1)
    {
        v.store(out);
        return;
    }
    alignas(16) float lanes[4];
    v.storeAligned(lanes);
    out[0] = lanes[0];
    out[stride] = lanes[1];
    out[2 * stride] = lanes[2];
    out[3 * stride] = lanes[3];
}

// Four values from p[0], p[-1], p[-2], p[-3].
inline Float4 loadBackward(const float *p) { return Float4::reverse(Float4::load(p - 3)); }

// One channel's frames [first, last) of the packet's output. Both blocks change direction at
// P/4, where the overlap's centre lies, so the output is four runs each read in one direction:
// the previous block alone, the overlap on either side of its centre, and the current block
// alone.
void renderChannelVector(const Overlap &o, const float *tail, const float *folded, int32_t first, int32_t last,
                         float *out, uint32_t stride)
{
    const int32_t pq = o.prevQuarter;
    const int32_t shift = o.curQuarter - o.prevQuarter;
    const int32_t mirror = 2 * o.curQuarter - 1 - shift; // cur(j) = -F[mirror - j] past the centre
    const int32_t runEnd[4] = {o.start, pq, o.end, pq + o.curQuarter};
    int32_t runStart = 0;
    const float *w = o.window;
    for (int32_t run = 0; run < 4; run++)
    {
        const int32_t from = std::max(runStart, first);
        const int32_t to = std::min(runEnd[run], last);
        runStart = runEnd[run];
        int32_t j = from;
        float *o4 = out + static_cast<size_t>(j - first) * stride;
        switch (run)
        {
        case 0:
            for (; j + 4 <= to; j += 4, o4 += 4 * stride)
            {
                storeFrames(loadBackward(tail + pq - 1 - j), o4, stride);
            }
            break;
        case 1:
            for (; j + 4 <= to; j += 4, o4 += 4 * stride)
            {
                const Float4 prev = loadBackward(tail + pq - 1 - j);
                const Float4 cur = Float4::load(folded + j + shift);
                storeFrames(prev * loadBackward(w + o.end - 1 - j) + cur * Float4::load(w + j - o.start), o4, stride);
            }
            break;
        case 2:
            for (; j + 4 <= to; j += 4, o4 += 4 * stride)
            {
                const Float4 prev = Float4::load(tail + j - pq);
                const Float4 cur = Float4::zero() - loadBackward(folded + mirror - j);
                storeFrames(prev * loadBackward(w + o.end - 1 - j) + cur * Float4::load(w + j - o.start), o4, stride);
            }
            break;
        default:
            for (; j + 4 <= to; j += 4, o4 += 4 * stride)
            {
                storeFrames(Float4::zero() - loadBackward(folded + mirror - j), o4, stride);
            }
            break;
        }
        // What a slice leaves of the run, one frame at a time.
        // Outside the overlap only one block has samples.
        for (; j < to; j++, o4 += stride)
        {
            if (run == 0)
            {
                *o4 = previousSample(tail, pq, j);
            }
            else if (run == 3)
            {
                *o4 = currentSample(folded, o.curQuarter, j + shift);
            }
            else
            {
                // In vector arithmetic too, so that a slice gives the frames of a whole read to
                // the bit, whatever the compiler fuses in scalar code.
                const Float4 prev = Float4::splat(previousSample(tail, pq, j));
                const Float4 cur = Float4::splat(currentSample(folded, o.curQuarter, j + shift));
                *o4 = (prev * Float4::splat(w[o.end - 1 - j]) + cur * Float4::splat(w[j - o.start])).lane(0);
            }
        }
    }
}
} // namespace

uint32_t VorbisDecoder::readPCMVector(float *out, uint32_t count) const
{
    const uint32_t frames = std::min(count, pending());
    if (frames == 0 || !out)
    {
        return frames;
    }
    const Overlap o = overlapOf(mPreviousLong, mCurrentLong);
    for (uint32_t c = 0; c < mChannels; c++)
    {
        renderChannelVector(o, mTails + c * kVorbisTailFloats, mCurrent + c * kVorbisBlockFloats, mPosition,
                            mPosition + static_cast<int32_t>(frames), out + c, mChannels);
    }
    return frames;
}

uint32_t VorbisDecoder::readPCM(float *out, uint32_t count) const
{
    return useVector() ? readPCMVector(out, count) : readPCMGeneric(out, count);
}

void vorbisInverseCouplingGeneric(float *magnitude, float *angle, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
    {
        const float m = magnitude[i];
        const float a = angle[i];
        if (m > 0)
        {
            if (a > 0)
            {
                angle[i] = m - a;
            }
            else
            {
                angle[i] = m;
                magnitude[i] = m + a;
            }
        }
        else
        {
            if (a > 0)
            {
                angle[i] = m + a;
            }
            else
            {
                angle[i] = m;
                magnitude[i] = m - a;
            }
        }
    }
}

// The four cases as one: with s = a where m > 0 and -a elsewhere, a positive angle gives
// (m, m - s) and any other (m + s, m); the same additions as the generic kernel's.
void vorbisInverseCouplingVector(float *magnitude, float *angle, int32_t n)
{
    const Float4 zero = Float4::zero();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 m = Float4::load(magnitude + i);
        const Float4 a = Float4::load(angle + i);
        const Float4 s = Float4::select(Float4::greater(m, zero), a, zero - a);
        const Float4 positive = Float4::greater(a, zero);
        Float4::select(positive, m, m + s).store(magnitude + i);
        Float4::select(positive, m - s, m).store(angle + i);
    }
    vorbisInverseCouplingGeneric(magnitude + i, angle + i, n - i);
}

void vorbisInverseCoupling(float *magnitude, float *angle, int32_t n)
{
    if (useVector())
    {
        vorbisInverseCouplingVector(magnitude, angle, n);
    }
    else
    {
        vorbisInverseCouplingGeneric(magnitude, angle, n);
    }
}

} // namespace ZAVI
