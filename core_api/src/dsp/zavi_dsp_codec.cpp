// The codec unit: binding a pooled unit to a compressed sample, decoding into the resample
// buffer with loops followed by seeks, and positions set on a decode block boundary.
#include "dsp/zavi_dsp_codec.h"

#include "dsp/zavi_dsp_codecpool.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// Frames decoded and dropped at a time when a seek lands before the wanted frame.
constexpr uint32_t kDiscardChunk = 4096;

DSPCodec *codecUnitOf(ZAVI_DSP_STATE *state) { return static_cast<DSPCodec *>(DSPI::fromState(state)); }

// An instance size of 0 stands for no instance memory yet, so reserveBuffers allocates as soon as
// a codec asks for some.
ZAVI_RESULT ZAVI_CALL createCodecUnit(ZAVI_DSP_STATE *state)
{
    ZAVI_CHECK(DSPResampler::createInternal(state));
    codecUnitOf(state)->mInstanceMemorySize = 0;
    return ZAVI_OK;
}

// Has nothing to undo: DSPCodec::release resets and closes the codec itself.
ZAVI_RESULT ZAVI_CALL releaseCodecUnit(ZAVI_DSP_STATE *) { return ZAVI_OK; }

ZAVI_DSP_DESCRIPTION makeDescription()
{
    ZAVI_DSP_DESCRIPTION description;
    describeUnit(&description, "ZAVI DSP Codec", 0x00020000, 0);
    description.create = createCodecUnit;
    description.release = releaseCodecUnit;
    description.process = DSPResampler::process;
    return description;
}

ZAVI_DSP_DESCRIPTION gCodecDescription = makeDescription();

DSPDescriptionEx makeDescriptionEx()
{
    DSPDescriptionEx ex;
    ex.mDescription = &gCodecDescription;
    ex.mObjectSize = sizeof(DSPCodec);
    ex.mType = kDSPTypeCodec;
    ex.mConstruct = [](void *memory) -> DSPI * { return new (memory) DSPCodec(); };
    return ex;
}

const DSPDescriptionEx gCodecDescriptionEx = makeDescriptionEx();

// Replaces a block of the pool's memory by a zeroed one of bytes bytes, or by none when wanted
// is 0. It allocates before freeing, so that a failure leaves the old block in place.
ZAVI_RESULT replaceBlock(MemPool *memory, uint32_t wanted, uint32_t bytes, ZAVI_MEMORY_TYPE type, void **block)
{
    // wanted only decides whether there is a new block, while bytes gives its size. reserveBuffers
    // passes the block length as wanted, because its byte count includes 16 spare bytes and would
    // not be 0 for an empty buffer. Old contents are not carried over.
    void *fresh = wanted ? memory->callocAligned(bytes, 16, __FILE__, __LINE__, type) : nullptr;
    if (wanted && !fresh)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (*block)
    {
        memory->freeAligned(*block, __FILE__, __LINE__);
    }
    *block = fresh;
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPCodec::getDescriptionEx() { return &gCodecDescriptionEx; }

// Rounds down to the start of a decode block: with blocks of 1152 frames, frame 2500 becomes 2500
// - 196 = 2304. Lengths 0 and 1 return the frame unchanged, which also avoids a modulo by zero.
uint32_t DSPCodec::alignToBlock(uint32_t frame) const
{
    return mCodecBlockLength > 1 ? frame - frame % mCodecBlockLength : frame;
}

ZAVI_RESULT DSPCodec::adoptSoundCodec(const DSPSoundData *sound)
{
    Codec *soundCodec = sound->codec;
    ZAVI_CODEC_GETWAVEFORMAT_CALLBACK getWaveFormat =
        soundCodec->mDescription.getwaveformat ? soundCodec->mDescription.getwaveformat : Codec::defaultGetWaveFormat;
    ZAVI_CHECK(getWaveFormat(soundCodec->state(), sound->subsoundIndex, &mWaveFormat));
    // Buffer sizes and byte offsets are later worked out from the channel count and sample format,
    // so values out of range have to stop here.
    if (mWaveFormat.channels < 1 || mWaveFormat.channels > ZAVI_MAX_CHANNEL_WIDTH ||
        mWaveFormat.format < ZAVI_SOUND_FORMAT_PCM8 || mWaveFormat.format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        return ZAVI_ERR_FORMAT;
    }
    // This overwrites all of the pooled codec's flags, including the mark of a set-up pool
    // instance. initFromSound therefore resets the old instance before it calls this method.
    mCodec->mFlags = soundCodec->mFlags | kCodecPooled;
    mCodec->mMode = soundCodec->mMode & kCodecModeKeptByPool;
    ZAVI_CHECK(mMemoryFile.init(nullptr, sound->encodedBytes, 0, sound->encodedData));
    mCodec->mFile = &mMemoryFile;
    return ZAVI_OK;
}

ZAVI_RESULT DSPCodec::reserveBuffers(const DSPSoundData *sound, int32_t previousChannels, int32_t previousFormat,
                                     uint32_t previousBlock)
{
    Codec *soundCodec = sound->codec;
    // The sound's codec is asked for the sizes when it can answer, otherwise the pooled one. The
    // description and the codec whose state is passed have to come from the same choice.
    const CodecDescriptionEx &info =
        soundCodec->mDescription.getcontextinfo ? soundCodec->mDescription : mCodec->mDescription;
    Codec *asked = soundCodec->mDescription.getcontextinfo ? soundCodec : mCodec;
    unsigned int instanceBytes = 0;
    unsigned int blockLength = 0;
    ZAVI_MEMORY_TYPE memoryType = 0;
    if (info.getcontextinfo)
    {
        ZAVI_CHECK(info.getcontextinfo(asked->state(), mWaveFormat.channels, &instanceBytes, &blockLength, nullptr,
                                       &memoryType, nullptr));
    }
    blockLength = codecBlockLength(blockLength, mSystem);
    mCodecBlockLength = blockLength;

    MemPool *memory = mOwnerPool->memory();
    if (instanceBytes != mInstanceMemorySize)
    {
        ZAVI_CHECK(replaceBlock(memory, instanceBytes, instanceBytes, memoryType, &mInstanceMemory));
        // Recorded only after the replacement succeeded, so that after a failure the size still
        // describes the old block.
        mInstanceMemorySize = instanceBytes;
    }
    // A unit bound again to the same shape keeps its buffer. Going from stereo to mono at an equal
    // block length does not qualify, since the byte count differs.
    if (blockLength == previousBlock && mWaveFormat.channels == previousChannels &&
        mWaveFormat.format == previousFormat && mResampleBuffer)
    {
        return ZAVI_OK;
    }
    uint32_t bytes = 0;
    ZAVI_CHECK(resampleBufferBytes(blockLength, uint32_t(mWaveFormat.channels), mWaveFormat.format, &bytes));
    ZAVI_CHECK(replaceBlock(memory, blockLength, bytes + 16, memoryType, &mResampleBuffer));
    mBufferBytes = bytes;
    mResampleBufferLength = blockLength;
    mResampleBlockLength = blockLength;
    return ZAVI_OK;
}

ZAVI_RESULT DSPCodec::initFromSound(const DSPSoundData *sound)
{
    if (!sound || !sound->codec || !mCodec || !mOwnerPool)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    Codec *soundCodec = sound->codec;
    // Saved now because adoptSoundCodec overwrites the wave format, and reserveBuffers needs the
    // old shape to decide whether the buffer can stay.
    const int32_t previousChannels = mWaveFormat.channels;
    const int32_t previousFormat = mWaveFormat.format;
    const uint32_t previousBlock = mResampleBufferLength;

    ZAVI_CHECK(DSPSource::initFromSound(sound));
    if ((mCodec->mFlags & kCodecPoolInstanceSetUp) && mCodec->mDescription.poolinstancereset)
    {
        ZAVI_CHECK(mCodec->mDescription.poolinstancereset(mCodec->state(), nullptr));
        mCodec->mFlags &= ~uint32_t(kCodecPoolInstanceSetUp);
    }
    ZAVI_CHECK(adoptSoundCodec(sound));
    ZAVI_CHECK(reserveBuffers(sound, previousChannels, previousFormat, previousBlock));
    mSourceFormat = mWaveFormat.format;
    // Comes after reserveBuffers because the codec is handed the instance memory reserved there.
    // The flag is set only on success, so that a later reset is made only for a completed set-up.
    if (mCodec->mDescription.poolinstancesetup)
    {
        ZAVI_CHECK(mCodec->mDescription.poolinstancesetup(mCodec->state(), mWaveFormat.channels, mWaveFormat.frequency,
                                                          sound->subsoundIndex, mInstanceMemory, soundCodec->state(),
                                                          nullptr));
        mCodec->mFlags |= kCodecPoolInstanceSetUp;
    }

    ZAVI_CHECK(setChannelFormat(0, mWaveFormat.channels, ZAVI_SPEAKERMODE_DEFAULT));
    mReadCallback = readCallback;
    mLength = sound->length;
    mLoopStart.store(sound->loopStart, std::memory_order_relaxed);
    mLoopLength.store(sound->loopLength, std::memory_order_relaxed);
    mLoopCount = sound->loopCount;
    mMode = sound->mode;
    // The resample buffer may be the one the previous sound used, so its fill count goes back to 0
    // along with the positions.
    mPosition = 0;
    mResamplePosition = 0;
    mResampleFilled = 0;
    mEndFrame = kResamplerNoEnd;
    mDecodePosition = 0;
    mPendingLoopCount.store(kSourceNoPendingLoopCount, std::memory_order_relaxed);
    mJob.mOffset = 0;
    mJob.mLength = 0;
    return ZAVI_OK;
}

// Lands on the block boundary at or before the frame and records it in mDecodePosition; the caller
// has to cover the rest of the way. The block buffer is cleared first because it belongs to the
// old position.
ZAVI_RESULT DSPCodec::seekDecode(uint32_t frame)
{
    const uint32_t aligned = alignToBlock(frame);
    mCodec->clearBlockBuffer();
    if (mCodec->mDescription.reset)
    {
        ZAVI_CHECK(mCodec->mDescription.reset(mCodec->state()));
    }
    const ZAVI_RESULT seek = mCodec->setPosition(0, aligned, ZAVI_TIMEUNIT_PCM);
    if (seek != ZAVI_OK)
    {
        return ZAVI_TRACE(seek);
    }
    mDecodePosition = aligned;
    return ZAVI_OK;
}

ZAVI_RESULT DSPCodec::setPositionInternal(uint64_t position)
{
    ZAVI_CHECK(DSPResampler::setPositionInternal(position));
    if (!mCodec)
    {
        return ZAVI_OK;
    }
    const uint32_t frame = sourceFrame(position);
    ZAVI_CHECK(seekDecode(frame));
    // The resampler skips the frames between the block boundary and the wanted one.
    mResamplePosition += int64_t(frame - mDecodePosition) << 32;
    return ZAVI_OK;
}

// The frames after a loop go on in the same fill, so the resampler cannot skip the lead-in as it
// does after setPositionInternal; it is decoded and dropped here. With blocks of 1152, a loop
// start of 10000 seeks to 9216 and drops 784 frames. Reaching the end of the data early is not an
// error here: decode notices it on its next pass.
ZAVI_RESULT DSPCodec::loopBack(uint32_t loopStart)
{
    ZAVI_CHECK(seekDecode(loopStart));
    while (mDecodePosition < loopStart)
    {
        uint32_t dropped = 0;
        const ZAVI_RESULT skip = mCodec->read(nullptr, std::min(loopStart - mDecodePosition, kDiscardChunk), &dropped);
        mDecodePosition += dropped;
        if (skip != ZAVI_OK || dropped == 0)
        {
            return skip != ZAVI_OK && skip != ZAVI_ERR_FILE_EOF ? ZAVI_TRACE(skip) : ZAVI_OK;
        }
    }
    return ZAVI_OK;
}

// Takes the wanted frame count in length and returns the produced one there. The end of the data
// gives ZAVI_ERR_FILE_EOF with the rest of the destination zeroed, and the frames produced before
// it still count.
ZAVI_RESULT DSPCodec::decode(uint8_t *destination, uint32_t *length)
{
    const uint32_t frameBytes = uint32_t(mWaveFormat.channels) * bytesPerSample(mWaveFormat.format);
    takeOverLoopCount();

    uint32_t produced = 0;
    uint32_t remaining = *length;
    ZAVI_RESULT result = ZAVI_OK;
    // Each pass reads up to the loop end or the end of the data; a loop seeks back and goes on
    // filling, so that a fill is whole unless the data ends.
    int stalls = 0; // loops that brought no frame: a loop the codec cannot decode ends the data
    while (remaining > 0)
    {
        // Read again on each pass, so that loop points changed during play take effect at the next
        // one.
        const uint32_t loopStart = mLoopStart.load(std::memory_order_relaxed);
        const uint32_t loopLength = mLoopLength.load(std::memory_order_relaxed);
        // A negative loop count repeats without end, because only positive counts are lowered
        // below.
        const bool looping = (mMode & kSourceLoopNormal) && mLoopCount != 0 && loopLength > 0;
        uint64_t last = 0xFFFFFFFF;
        if (looping)
        {
            // last is the final frame to play, inclusive. A loop from 1000 over 500 frames in a
            // sound of 1200 gives min(1500, 1200) - 1 = 1199. The 64-bit sum keeps large loop
            // points from wrapping.
            last = std::min<uint64_t>(uint64_t(loopStart) + loopLength, mLength) - 1;
        }
        else if (mCodec->mFlags & kCodecReadStopsAtLength)
        {
            last = uint64_t(mLength) - 1;
        }

        bool atEnd = false;
        const uint32_t began = mDecodePosition;
        uint32_t got = 0;
        // The position can already lie past the end, for instance after the loop was moved to
        // earlier frames; this counts as reaching the end, so a looping sound seeks back.
        if (uint64_t(mDecodePosition) > last)
        {
            result = ZAVI_ERR_FILE_EOF;
        }
        else
        {
            const uint32_t want = uint32_t(std::min<uint64_t>(remaining, last - mDecodePosition + 1));
            result = mCodec->read(destination + size_t(produced) * frameBytes, want, &got);
            if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
            {
                return ZAVI_TRACE(result);
            }
            mDecodePosition += got;
            produced += got;
            remaining -= got;
        }
        atEnd = result == ZAVI_ERR_FILE_EOF || uint64_t(mDecodePosition) > last || (mReverse && began == 0);
        if (!atEnd)
        {
            if (got == 0)
            {
                break; // the codec brought nothing: the resampler plays silence for now
            }
            continue;
        }
        // Any decoded frame clears the count. Two empty ends in a row still loop back; the third
        // gives up, which keeps a loop without data from spinning here forever.
        stalls = got == 0 ? stalls + 1 : 0;
        if (!looping || stalls > 2)
        {
            std::memset(destination + size_t(produced) * frameBytes, 0, size_t(remaining) * frameBytes);
            *length = produced;
            return ZAVI_ERR_FILE_EOF;
        }
        // A count of 2 plays the loop section three times: once on the way in and once for each
        // step from 2 to 0. After that the sound runs on past the loop end.
        if (mLoopCount > 0)
        {
            mLoopCount--;
        }
        if (const ZAVI_RESULT back = loopBack(loopStart); back != ZAVI_OK)
        {
            return back;
        }
        // Drops the end-of-file result of the pass before the loop. Otherwise a fill completed
        // exactly at the loop end would report the end of a sound that goes on.
        result = ZAVI_OK;
    }
    *length = produced;
    return result;
}

ZAVI_RESULT DSPCodec::readCallback(ZAVI_DSP_STATE *state, void *destination, void *, unsigned int *length,
                                   int *channels)
{
    DSPCodec *unit = codecUnitOf(state);
    const uint32_t frameBytes = uint32_t(unit->mWaveFormat.channels) * bytesPerSample(unit->mWaveFormat.format);
    // A unit about to be disconnected, or one without a codec, delivers a full length of silence
    // and leaves the decode position alone.
    if (unit->hasFlag(DSPI_FLAG_DISCONNECT_PENDING) || !unit->mCodec)
    {
        std::memset(destination, 0, size_t(*length) * frameBytes);
        return ZAVI_OK;
    }
    *channels = unit->mWaveFormat.channels;
    uint32_t frames = *length;
    const ZAVI_RESULT result = unit->decode(static_cast<uint8_t *>(destination), &frames);
    *length = frames;
    return result;
}

// The pool instance is reset before the codec is closed, as both work on the codec's state. A
// failed reset is remembered while the teardown goes on, but a failed close returns before
// DSPI::release. After that last call only local values are used.
ZAVI_RESULT DSPCodec::release()
{
    ZAVI_RESULT first = ZAVI_OK;
    if (mCodec)
    {
        if ((mCodec->mFlags & kCodecPoolInstanceSetUp) && mCodec->mDescription.poolinstancereset)
        {
            first = mCodec->mDescription.poolinstancereset(mCodec->state(), nullptr);
            mCodec->mFlags &= ~uint32_t(kCodecPoolInstanceSetUp);
        }
        if (mCodec->mDescription.close)
        {
            const ZAVI_RESULT closed = mCodec->mDescription.close(mCodec->state());
            if (closed != ZAVI_OK)
            {
                return ZAVI_TRACE(closed);
            }
        }
    }
    const ZAVI_RESULT released = DSPI::release();
    return first != ZAVI_OK ? ZAVI_TRACE(first) : released;
}

ZAVI_RESULT DSPCodec::detachResources()
{
    if (mCodec)
    {
        // adoptSoundCodec pointed this at the unit's own mMemoryFile, so the codec must not keep
        // it once the unit lets go of its resources.
        mCodec->mFile = nullptr;
        mCodec->mBlockBuffer = nullptr;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
