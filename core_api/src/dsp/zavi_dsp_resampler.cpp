// The resampler: fills of source frames into a buffer with a look-back region, runs of an
// interpolation kernel bounded by the filled frames, the end of the data, and the play position
// that channels read.
#include "dsp/zavi_dsp_resampler.h"

#include "dsp/zavi_dsp_interpolate.h"
#include "dsp/zavi_dsp_pcm.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// Turns source frames arriving in blocks into output at another rate. readInternal alternates
// between refill, which brings frames from a read callback or a subgraph, and interpolateRun,
// which makes as many output frames as the filled buffer allows. mResamplePosition,
// mResampleFilled and mEndFrame count from the first frame after the look-back region and must be
// shifted together; positions are 32.32 fixed point. mPosition separately tracks the play position
// in the source. A unit has to be created, and have a buffer, before it can read.
constexpr int64_t kFrameOne = int64_t(1) << 32;
// Frames before the filled end beyond which no output frame of a run may lie; the name its checks print.
constexpr int64_t RESAMPLER_INTERPOLATE_VERIFY = 3;
constexpr float kMaxEffectiveRate = 1000000.0f;
// Room of the private job list of a subgraph before it grows.
constexpr uint32_t kSubgraphJobs = 16;

// A verification that logs its text when it fails and changes nothing.
void verify(bool condition, const char *text)
{
    if (!condition)
    {
        assertFailed(text, __FILE__, __LINE__, "readInternal");
    }
}

// How many output frames the next run makes: all that remain, or, where fewer take the 32.32
// position to the limit frame, as many as reach it, and *toLimit says so. A step of zero never
// reaches a limit ahead.
uint32_t runFrames(int64_t position, int64_t limit, int64_t step, uint32_t remaining, bool *toLimit)
{
    // A position already at or past the limit gives no frames and reports the limit as reached.
    const int64_t distance = (limit << 32) - position;
    uint64_t needed = 0;
    if (distance > 0)
    {
        // Rounded up, so the last frame made still lies before the limit. From position 0 with
        // limit 10 and step 1.5, the division gives 7 frames, at 0 to 9.0, and leaves the position
        // at 10.5. If 5 frames remain, 5 are made and the limit is not reported.
        needed = step > 0 ? (uint64_t(distance) + uint64_t(step) - 1) / uint64_t(step) : ~uint64_t(0);
    }
    *toLimit = needed <= remaining;
    return *toLimit ? uint32_t(needed) : remaining;
}

ZAVI_DSP_DESCRIPTION makeDescription()
{
    ZAVI_DSP_DESCRIPTION description;
    describeUnit(&description, "ZAVI Resampler", 0x00020000, 0);
    description.create = DSPResampler::createInternal;
    description.release = DSPResampler::releaseBuffer;
    description.process = DSPResampler::process;
    return description;
}

ZAVI_DSP_DESCRIPTION gResamplerDescription = makeDescription();

DSPDescriptionEx makeDescriptionEx()
{
    DSPDescriptionEx ex;
    ex.mDescription = &gResamplerDescription;
    ex.mObjectSize = sizeof(DSPResampler);
    ex.mType = kDSPTypeResampler;
    // Built in place in memory of mObjectSize bytes, so the two entries must name the same class.
    ex.mConstruct = [](void *memory) -> DSPI * { return new (memory) DSPResampler(); };
    return ex;
}

const DSPDescriptionEx gResamplerDescriptionEx = makeDescriptionEx();

// The cast is not checked; it holds for states whose unit was built by the constructor entry
// above.
DSPResampler *resamplerOf(ZAVI_DSP_STATE *state) { return static_cast<DSPResampler *>(DSPI::fromState(state)); }
} // namespace

ZAVI_RESULT resampleBufferBytes(uint32_t blockLength, uint32_t channels, int32_t format, uint32_t *bytes)
{
    // Worked out in 64 bits: a block length and a channel count from outside must not wrap.
    const uint64_t raw = (uint64_t(blockLength) + kResamplerOverflow) * channels * bytesPerSample(format);
    // Rounds up to a multiple of 16: 4104 bytes become 4112, and 4112 stays as it is.
    const uint64_t aligned = (raw + 15) & ~uint64_t(15);
    // The margin of 32 lets create add 16 bytes to the result in 32-bit arithmetic without
    // wrapping.
    if (aligned > 0xFFFFFFFFull - 32)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *bytes = uint32_t(aligned);
    return ZAVI_OK;
}

const DSPDescriptionEx *DSPResampler::getDescriptionEx() { return &gResamplerDescriptionEx; }

// ---- Creation and release ----

ZAVI_RESULT DSPResampler::createInternal(ZAVI_DSP_STATE *state)
{
    DSPResampler *resampler = resamplerOf(state);
    if (!resampler)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The creation data may be null; create then uses its defaults.
    return resampler->create(static_cast<const DSPResamplerCreateParams *>(resampler->mDescription.mCreationData));
}

ZAVI_RESULT DSPResampler::create(const DSPResamplerCreateParams *params)
{
    ZAVI_CHECK(reset());
    // A block length set before creation wins, then the one in the parameters, then the system's
    // block size.
    if (mResampleBlockLength == 0)
    {
        mResampleBlockLength =
            params && params->blockLength ? params->blockLength : (mSystem ? mSystem->mDSPBlockSize : 0);
    }
    // Compared as a signed number, so a length above the int range turns negative and fails as
    // well. Without a system or any given length the value is 0 and fails here unless the overflow
    // length is itself 0.
    if (!ZAVI_ASSERT((int)mResampleBlockLength >= ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mResampleBufferLength = mResampleBlockLength;

    uint32_t channels = params ? params->channels : 0;
    // No channel count means the system's speaker width, taken as at least 1, or stereo when there
    // is no system.
    if (channels == 0)
    {
        channels = mSystem ? uint32_t(std::max(mSystem->mSpeakerModeChannels, 1)) : 2;
    }
    int32_t format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    if (params)
    {
        // Format 0 is accepted and means float; anything outside 0 to the float format is refused
        // before the buffer size is worked out.
        if (params->format < 0 || params->format > ZAVI_SOUND_FORMAT_PCMFLOAT)
        {
            return ZAVI_ERR_FORMAT;
        }
        format = params->format ? params->format : ZAVI_SOUND_FORMAT_PCMFLOAT;
    }
    mSourceFormat = format;
    ZAVI_CHECK(resampleBufferBytes(mResampleBlockLength, channels, format, &mBufferBytes));
    // Memory is taken when the creator asks for it and no buffer is in place. Otherwise
    // mBufferBytes still records the size that a supplied buffer is expected to have. The zeroed
    // memory makes the look-back region silent for the first fill.
    if (!mResampleBuffer && params && params->allocate)
    {
        mBufferAllocation = globalPool()->callocAligned(mBufferBytes + 16, 16, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL);
        if (!mBufferAllocation)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mResampleBuffer = mBufferAllocation;
    }
    mResamplePosition = 0;
    mEndFrame = kResamplerNoEnd;
    // With nothing filled and the position at 0, the first read goes straight to refill.
    mResampleFilled = 0;
    mPosition = 0;
    // The job's length has 16 bits, so a longer block, such as 70000, is recorded as 65535 and
    // does not wrap to 4464.
    mJob.mLength = uint16_t(std::min<uint32_t>(mResampleBlockLength, 0xFFFF));
    mJob.mOffset = 0;
    mSubgraphTick = 1;
    return ZAVI_OK;
}

ZAVI_RESULT DSPResampler::releaseBuffer(ZAVI_DSP_STATE *state)
{
    DSPResampler *resampler = resamplerOf(state);
    if (resampler)
    {
        resampler->freeOwnBuffer();
    }
    return ZAVI_OK;
}

void DSPResampler::freeOwnBuffer()
{
    if (mBufferAllocation)
    {
        globalPool()->freeAligned(mBufferAllocation, __FILE__, __LINE__);
        // The buffer pointer is cleared if it still refers to this allocation; one that came from
        // elsewhere is left in place and not freed. Clearing each pointer makes a second call
        // harmless.
        if (mResampleBuffer == mBufferAllocation)
        {
            mResampleBuffer = nullptr;
        }
        mBufferAllocation = nullptr;
    }
    if (mSubgraphList)
    {
        ZAVI_DELETE(mSubgraphList);
        mSubgraphList = nullptr;
    }
}

ZAVI_RESULT DSPResampler::setSubgraph(DSPJob *head)
{
    // The private job list is made here, on the host side, so that reading never allocates.
    if (head && !mSubgraphList)
    {
        // The holder keeps the list until init has succeeded, so an early return frees it and
        // leaves the old head in place.
        PoolPtr<DSPJobList> list(ZAVI_NEW(DSPJobList));
        if (!list.get())
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        ZAVI_CHECK(list->init(mSystem, kSubgraphJobs, kSubgraphJobs));
        mSubgraphList = list.release();
    }
    // A null head detaches the subgraph but keeps the list, which a later head can reuse.
    mSubgraphHead = head;
    return ZAVI_OK;
}

// ---- Position and frequency ----

ZAVI_RESULT DSPResampler::setPositionInternal(uint64_t position)
{
    // Drops the filled frames and any known end, so the next read fetches anew. Position 100.25
    // leaves 0.25 in mResamplePosition, counted from the first frame of that fill, and 100.25 in
    // mPosition. The source itself is not moved here: its next block must begin at frame 100.
    mEndFrame = kResamplerNoEnd;
    mResampleFilled = 0;
    mResamplePosition = int64_t(position & kSourceFractionMask);
    mPosition = position;
    return ZAVI_OK;
}

// Whole frames come from the play position and the fraction from the buffer position. With
// mPosition at 100.75 and mResamplePosition at 3.25 the answer is 100.25. The fraction survives a
// refill, which subtracts whole frames.
ZAVI_RESULT DSPResampler::getPositionInternal(uint64_t *position)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = (mPosition & ~kSourceFractionMask) | (uint64_t(mResamplePosition) & kSourceFractionMask);
    return ZAVI_OK;
}

ZAVI_RESULT DSPResampler::setFrequency(float frequency)
{
    // The sign becomes a direction flag and the stored frequency is never negative. The step stays
    // positive, so interpolation walks forward through the buffer while advanceSourcePosition
    // counts backward.
    mReverse = frequency < 0.0f ? 1 : 0;
    mFrequency = std::fabs(frequency);
    return ZAVI_OK;
}

float DSPResampler::getEffectiveRate() const
{
    // The job's increment is a ratio to kDSPClockOne: half of it turns 48000 into 24000. NaN, for
    // example from infinity times zero, counts as 0, since clamp would let it through.
    const float rate = mFrequency * (float(mJob.mIncrement) / float(kDSPClockOne));
    return rate == rate ? std::clamp(rate, 0.0f, kMaxEffectiveRate) : 0.0f;
}

ZAVI_RESULT DSPResampler::synchronize(const DSPResampler *other)
{
    if (!other)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A mismatch is reported and the copy goes ahead.
    ZAVI_ASSERT(mResampleBufferLength == other->mResampleBufferLength);
    mResamplePosition = other->mResamplePosition;
    mResampleFilled = other->mResampleFilled;
    if (mResampleBuffer)
    {
        // The position and fill count are taken over but not the frames, so the filled part is
        // made silent and not left holding old audio.
        std::memset(mResampleBuffer, 0, mBufferBytes);
    }
    return ZAVI_OK;
}

int64_t DSPResampler::computeStep() const
{
    const float r = getEffectiveRate();
    const float R = mOutputRate;
    // Equal rates get a step of exactly one frame, free of the rounding of the division below.
    if (r == R)
    {
        return kFrameOne;
    }
    // Written as a negated test so that NaN is caught too. A step of 0 holds the position still,
    // and runFrames then never reports a limit that lies ahead.
    if (!(R > 0.0f))
    {
        return 0;
    }
    // In single precision, truncated, as the step has always been worked out.
    const float step = (4294967296.0f / R) * r;
    // A float beyond the int64 range must not be cast. 9.0e18 lies just below 2^63, about 9.22e18,
    // and also replaces an infinite step.
    return step < 9.0e18f ? int64_t(step) : int64_t(9.0e18f);
}

// ---- Reading ----

ZAVI_RESULT DSPResampler::fillBuffer(void *destination, uint32_t *length, int32_t channels)
{
    // The callback takes precedence over a subgraph and writes the frames it delivered back into
    // length. A subgraph fill leaves length as asked, because it pads with silence. With neither
    // source, zero frames and success make refill report starvation.
    if (mReadCallback)
    {
        int32_t produced = channels;
        unsigned int frames = *length;
        ZAVI_RESULT result = mReadCallback(&mState, destination, nullptr, &frames, &produced);
        *length = frames;
        if (result == ZAVI_ERR_FILE_EOF && (mMode & kSourceLoopNormal))
        {
            // A looping source loops by itself; only its last pass ends.
            result = mLoopCount != 0 ? ZAVI_OK : ZAVI_ERR_FILE_EOF;
        }
        return result;
    }
    if (mSubgraphHead && mSubgraphList && mSystem)
    {
        return fillFromSubgraph(destination, *length, channels);
    }
    *length = 0;
    return ZAVI_OK;
}

ZAVI_RESULT DSPResampler::fillFromSubgraph(void *destination, uint32_t length, int32_t channels)
{
    DSPJobList *list = mSubgraphList;
    // The same tick goes into the build and into each run, and it is raised after the fill so that
    // the next one counts as new work.
    ZAVI_CHECK(list->build(mSubgraphHead->mOwner, length, mSubgraphTick));
    ZAVI_ASSERT(mSystem->isInMixerThread());
    const ZAVI_SPEAKERMODE speakerMode = speakerModeFromChannels(channels);
    bool ended = false;
    ZAVI_RESULT result = ZAVI_OK;
    for (int32_t i = 0; i < list->count(); i++)
    {
        DSPI *node = list->entry(i)->mOwner;
        for (;;)
        {
            // Sampled anew before each attempt, so the comparison sees a shortage caused by this
            // run and not by an earlier one.
            const uint32_t shortages = mSystem->mDSPBuffers.shortages();
            result = node->runJob(length, uint32_t(speakerMode), uint32_t(channels), mSubgraphTick);
            // Only a run that lacked a pooled buffer is worth repeating, once the pool grew.
            if (result == ZAVI_ERR_OUT_OF_MEMORY && mSystem->mDSPBuffers.shortages() != shortages &&
                mSystem->allocateDSPBuffers() == ZAVI_OK)
            {
                continue;
            }
            break;
        }
        if (result == ZAVI_ERR_FILE_EOF)
        {
            // The end is remembered and the remaining units still run, so the last block is mixed
            // in full before the end is reported.
            ended = true;
            result = ZAVI_OK;
        }
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
    }

    const uint32_t sampleBytes = bytesPerSample(mSourceFormat);
    // Zero is silence in each of the PCM formats. It stays wherever the last unit left no buffer
    // or has fewer channels: with a 2-channel buffer and 6 channels asked for, channels 2 to 5
    // remain silent.
    std::memset(destination, 0, size_t(length) * uint32_t(channels) * sampleBytes);
    if (list->count() > 0)
    {
        // The last entry of the list is taken as the result of the whole subgraph. Its buffer is
        // released after the copy, so it returns no stale block on the next fill.
        DSPBufferHandle &buffer = list->entry(list->count() - 1)->mOwner->mBuffer;
        if (!buffer.empty())
        {
            // Channel by channel, so that a buffer of another width never writes past the frame.
            const uint32_t width = std::min<uint32_t>(buffer.mChannels, uint32_t(channels));
            for (uint32_t c = 0; c < width; c++)
            {
                ZAVI_CHECK(convertPCMFormat(static_cast<uint8_t *>(destination) + c * sampleBytes, buffer.get() + c,
                                            mSourceFormat, ZAVI_SOUND_FORMAT_PCMFLOAT, length, uint32_t(channels),
                                            buffer.mChannels, false, 1.0f));
            }
            buffer.release();
        }
    }
    mSubgraphTick++;
    mBuffer.release();
    return ended ? ZAVI_ERR_FILE_EOF : result;
}

ZAVI_RESULT DSPResampler::refill(int32_t channels, bool *starved)
{
    const uint32_t frameBytes = uint32_t(channels) * bytesPerSample(mSourceFormat);
    uint8_t *buffer = static_cast<uint8_t *>(mResampleBuffer);
    // Moves the frame of reference by one fill. With 1024 frames filled, position 1022.5 becomes
    // -1.5 and points into the look-back region. memmove is needed because a fill shorter than
    // that region makes the two ranges overlap.
    if (mResampleFilled > 0)
    {
        // The last source frames become the look-back region of the next fill.
        std::memmove(buffer, buffer + size_t(mResampleFilled) * frameBytes, size_t(kResamplerOverflow) * frameBytes);
        mResamplePosition -= int64_t(mResampleFilled) << 32;
        if (mEndFrame != kResamplerNoEnd)
        {
            // The end moves with the position. A source that ended after 600 of 1024 frames has
            // its end at 600, and at 0 after this shift.
            mEndFrame -= int32_t(mResampleFilled);
        }
        mResampleFilled = 0;
    }
    uint32_t readLength = mResampleBufferLength;
    ZAVI_RESULT result = ZAVI_OK;
    uint8_t *fill = buffer + size_t(kResamplerOverflow) * frameBytes;
    // Once the end is known the source is not asked again. Silence is appended instead, so that
    // the kernel has frames to look ahead to while the last real ones are played.
    if (mEndFrame == kResamplerNoEnd)
    {
        result = fillBuffer(fill, &readLength, channels);
        if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
        {
            return ZAVI_TRACE(result);
        }
    }
    else
    {
        std::memset(fill, 0, size_t(readLength) * frameBytes);
    }
    if (!ZAVI_ASSERT(readLength <= mResampleBufferLength))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mResampleFilled = readLength;
    if (mEndFrame == kResamplerNoEnd && result == ZAVI_ERR_FILE_EOF)
    {
        // Set after the shift above, so it counts from the start of this fill. A source that ends
        // without bringing a frame puts the end at 0.
        mEndFrame = int32_t(readLength);
    }
    // A source that brings nothing and no end would be asked again and again.
    *starved = readLength == 0 && mEndFrame == kResamplerNoEnd;
    return ZAVI_OK;
}

void DSPResampler::interpolateRun(float *output, uint32_t frames, int64_t step, int32_t channels)
{
    // The buffer begins with the look-back region, ahead of the frame the position counts from.
    uint64_t position = uint64_t(mResamplePosition + (int64_t(kResamplerOverflow) << 32));
    interpolate(mResamplerMethod, output, frames, mResampleBuffer, mSourceFormat, &position, uint64_t(step), channels);
    mResamplePosition = int64_t(position) - (int64_t(kResamplerOverflow) << 32);
    // The position of the last frame made, one step behind the next. It is kept for the checks
    // below, which bound where the kernel was last centred.
    mLastSample = mResamplePosition - step;
    verify((mResamplePosition >> 32) >= -ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH,
           "mResamplePosition.mHi >= -ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH");
    verify(mResamplePosition <= int64_t(mResampleFilled) << 32,
           "mResamplePosition.mValue <= ZAVI_SINT64P(mResampleFilled,0).mValue");
    verify(mResamplePosition <= int64_t(mResampleBufferLength) << 32,
           "mResamplePosition.mValue <= ZAVI_SINT64P(mResampleBufferLength,0).mValue");
    verify(mLastSample <= (int64_t(mResampleFilled) - RESAMPLER_INTERPOLATE_VERIFY) << 32,
           "mLastSample <= ZAVI_SINT64P(mResampleFilled - RESAMPLER_INTERPOLATE_VERIFY, 0)");
    verify(mLastSample <= int64_t(mResampleBufferLength) << 32,
           "mLastSample <= ZAVI_SINT64P(mResampleBufferLength, 0)");
}

ZAVI_RESULT DSPResampler::readInternal(float *output, int32_t *channelsInOut, uint32_t length)
{
    if (!output || !channelsInOut)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A forced channel count overrides the caller's, and the count in use is written back so the
    // caller knows the layout of the output.
    const uint16_t forced = forcedChannels();
    const int32_t channels = forced ? int32_t(forced) : *channelsInOut;
    *channelsInOut = channels;
    const uint32_t frameBytes = uint32_t(channels) * bytesPerSample(mSourceFormat);
    // The channel count can differ from the one the buffer was sized for at creation, so the room
    // is checked again, in 64 bits, before anything is filled.
    if (channels < 1 || !mResampleBuffer ||
        (uint64_t(mResampleBufferLength) + kResamplerOverflow) * frameBytes > uint64_t(mBufferBytes))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }

    // Must come before computeStep, so that one step holds for the whole request.
    takeOverFrequency();
    const int64_t step = computeStep();
    uint32_t done = 0;
    uint32_t remaining = length;
    bool silenceRest = false;
    while (remaining > 0)
    {
        // A large step can carry the position past the entire fill. Refilling repeats without
        // making output until the position lies inside the buffer or the source brings nothing.
        if ((mResamplePosition >> 32) >= int64_t(mResampleFilled))
        {
            bool starved = false;
            ZAVI_CHECK(refill(channels, &starved));
            if (starved)
            {
                silenceRest = true;
                break;
            }
            continue;
        }

        // Every run stops short of the filled end, so that no kernel reads past it, whatever
        // the step; a run that reaches the end of the data ends the source.
        const int64_t limit = std::min<int64_t>(mEndFrame, int64_t(mResampleFilled) - kResamplerLookAhead);
        bool toLimit = false;
        // The limit is the nearer of the end of the data and the look-ahead margin, so a run can
        // be empty; the code below then ends or refills.
        const uint32_t run = runFrames(mResamplePosition, limit, step, remaining, &toLimit);
        // Tells the end of the data from a plain shortage of look-ahead. With 600 frames filled
        // and the end at 600, the margin stops the run first; after the next refill the end is at
        // 0, well before the margin, and counts as reached.
        const bool endReached = toLimit && int64_t(mEndFrame) <= int64_t(mResampleFilled) - kResamplerLookAhead;
        if (run > 0)
        {
            interpolateRun(output + size_t(done) * channels, run, step, channels);
            done += run;
            remaining -= run;
        }
        if (endReached)
        {
            std::memset(output + size_t(done) * channels, 0, size_t(remaining) * channels * sizeof(float));
            remaining = 0;
            ZAVI_CHECK(setFinished(true, false, true));
            mResampleFilled = 0;
            mResamplePosition = 0;
            // The end stays at 0 and not at kResamplerNoEnd, so a further read gives silence and
            // reports the finish again without asking the source. setPositionInternal or create
            // lifts this.
            mEndFrame = 0;
            break;
        }
        if (remaining > 0)
        {
            // The run stopped at the look-ahead limit: the position has used up the filled frames.
            verify((mResamplePosition >> 32) >=
                       int64_t(mResampleFilled) - ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH + RESAMPLER_INTERPOLATE_VERIFY,
                   "mResamplePosition.mHi >= (int)mResampleFilled - ZAVI_DSP_RESAMPLER_OVERFLOWLENGTH + "
                   "RESAMPLER_INTERPOLATE_VERIFY");
            bool starved = false;
            // Keeps the last frames as look-back and brings new ones, after which the loop carries
            // on at the same fraction.
            ZAVI_CHECK(refill(channels, &starved));
            if (starved)
            {
                silenceRest = true;
                break;
            }
        }
    }
    if (silenceRest)
    {
        // Starvation gives silence and success; the source is not marked as finished and is asked
        // again on the next read.
        std::memset(output + size_t(done) * channels, 0, size_t(remaining) * channels * sizeof(float));
    }
    // Counts the whole request, frames filled with silence included.
    advanceSourcePosition(length, step);
    return ZAVI_OK;
}

void DSPResampler::advanceSourcePosition(uint32_t frames, int64_t step)
{
    const uint64_t length = mLength;
    const uint64_t start = mLoopStart.load(std::memory_order_relaxed);
    uint64_t loop = mLoopLength.load(std::memory_order_relaxed);
    // The loop is cut to the data: start 1000, length 500 and 1200 frames leave a loop of 200. A
    // start at or beyond the end leaves 0, which switches looping off and keeps the remainders
    // below from dividing by zero.
    if (length < start + loop)
    {
        loop = start < length ? length - start : 0;
    }
    const bool looping = (mMode & kSourceLoopNormal) && mLoopCount != 0 && loop > 0;
    const bool bounded = length != kSourceNoLength;
    const uint64_t distance = uint64_t(frames) * uint64_t(step);
    const uint64_t base = start << 32;
    const uint64_t span = loop << 32;

    if (!mReverse)
    {
        mPosition += distance;
        if (looping)
        {
            // Fully back inside the loop, however many times a short loop was passed.
            if (mPosition >= base + span)
            {
                // With a loop from 100 to 150, position 140 plus 130 gives 270; (270 - 150) % 50
                // is 20, so the position becomes 120.
                mPosition = base + (mPosition - base - span) % span;
            }
        }
        else if (bounded && sourceFrame(mPosition) >= length)
        {
            mPosition = length << 32;
        }
        return;
    }

    // Looping backward applies once the position is at or after the loop start; one before it runs
    // down to 0 and stays there.
    if (looping && mPosition >= base)
    {
        const uint64_t above = mPosition - base;
        if (distance > above)
        {
            const uint64_t deficit = (distance - above) % span;
            // With the same loop, going back 30 from 120 passes the start by 10 and lands on 140.
            // Going back 70 leaves no remainder and lands on the start, not on the loop's end,
            // which lies outside it.
            mPosition = deficit ? base + span - deficit : base;
        }
        else
        {
            mPosition -= distance;
        }
        return;
    }
    mPosition = distance > mPosition ? 0 : mPosition - distance;
}

// ---- Process ----

ZAVI_RESULT DSPResampler::process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPResampler *resampler = resamplerOf(state);
    if (!resampler)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Performing needs no input buffers: the frames come from the callback or the subgraph.
    if (operation == ZAVI_DSP_PROCESS_PERFORM)
    {
        if (!out || out->numbuffers < 1)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        return resampler->readInternal(out->buffers[0], &out->bufferchannels[0], length);
    }

    // A query of zero length is used to pass on the finish of the job. The flag is cleared first,
    // so the finish is announced once.
    if (resampler->mJob.mFinished && length == 0)
    {
        resampler->mJob.mFinished = false;
        ZAVI_CHECK(resampler->setFinished(true, false, true));
        return ZAVI_ERR_DSP_DONTPROCESS;
    }
    if (!in || !out)
    {
        return ZAVI_OK;
    }
    if (resampler->mReadCallback)
    {
        const int32_t channels = resampler->forcedChannels();
        out->bufferchannels[0] = channels;
        const ZAVI_SPEAKERMODE mode = speakerModeFromChannels(channels);
        // A channel count without a speaker mode of its own leaves the mode that is already in the
        // set.
        if (mode != ZAVI_SPEAKERMODE_RAW)
        {
            out->speakermode = mode;
        }
        return ZAVI_OK;
    }
    if (resampler->mSubgraphHead)
    {
        DSPI *played = resampler->mSubgraphHead->mOwner;
        const ZAVI_DSP_PROCESS_CALLBACK playedProcess = played ? played->mProcess : nullptr;
        // A unit that feeds another output, or has no process callback, is not played from here.
        if (!played || played->mNumOutputs > 0 || !playedProcess)
        {
            return ZAVI_ERR_DSP_DONTPROCESS;
        }
        // The query is passed on to the played unit, which fills in the channel count it would
        // deliver. The answer counts if that width equals the forced one, or the system's when
        // none is forced; otherwise nothing is processed.
        const ZAVI_RESULT result = playedProcess(&played->mState, length, in, out, inputsIdle, operation);
        int32_t expected = resampler->forcedChannels();
        if (expected == 0 && resampler->mSystem)
        {
            expected = resampler->mSystem->mSpeakerModeChannels;
        }
        return out->bufferchannels[0] == expected ? result : ZAVI_ERR_DSP_DONTPROCESS;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
