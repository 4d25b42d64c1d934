// The codec base that every codec is driven through: wave formats, lengths and positions in any
// time unit, reads through the PCM block buffer, tags, and release.
#include "codecs/zavi_codec_description.h"

#include "dsp/zavi_dsp_resampler.h"
#include "sound/zavi_metadata.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
// Both buffers this base allocates use this alignment, and allocateBlockBuffer() also keeps this
// many bytes of headroom below the 32-bit limit.
constexpr uint32_t kBufferAlignment = 16;
constexpr uint64_t kLargest32 = 0xFFFFFFFF;

// Clamps instead of wrapping, so a position too large for 32 bits becomes 0xFFFFFFFF rather than a
// small, plausible one.
uint32_t saturate32(uint64_t value) { return uint32_t(std::min(value, kLargest32)); }

// Converts a position from one unit to another for the wave format; false when the format
// lacks what the conversion divides by.
bool convertPosition(const ZAVI_CODEC_WAVEFORMAT &format, uint32_t position, ZAVI_TIMEUNIT from, ZAVI_TIMEUNIT to,
                     uint32_t *converted)
{
    // A negative channel count is taken as 0, which makes frameBytes 0, and the byte conversions
    // below then refuse the format instead of dividing by it.
    const uint64_t frameBytes = uint64_t(bytesPerSample(format.format)) * uint64_t(std::max(format.channels, 0));
    // Equal units need nothing from the format, so this succeeds even without a frequency or
    // channels, and no rounding through frames takes place.
    if (from == to)
    {
        *converted = position;
        return true;
    }
    // Everything goes through frames.
    uint64_t frames = 0;
    switch (from)
    {
    case ZAVI_TIMEUNIT_PCM: frames = position; break;
    case ZAVI_TIMEUNIT_PCMBYTES:
        if (frameBytes == 0)
        {
            return false;
        }
        // Rounds down to a whole frame: byte 10 of 16-bit stereo, at 4 bytes a frame, is frame 2.
        frames = position / frameBytes;
        break;
    case ZAVI_TIMEUNIT_MS:
        if (format.frequency <= 0)
        {
            return false;
        }
        // The product is formed in 64 bits before the division: 1500 ms at 44100 Hz is 66150
        // frames. Fractions of a frame are dropped.
        frames = uint64_t(position) * uint64_t(format.frequency) / 1000;
        break;
    default: return false;
    }
    switch (to)
    {
    case ZAVI_TIMEUNIT_PCM: *converted = saturate32(frames); return true;
    // The frames are clamped before the multiplication as well as after it, so the 64-bit product
    // starts from a 32-bit count.
    case ZAVI_TIMEUNIT_PCMBYTES:
        if (frameBytes == 0)
        {
            return false;
        }
        *converted = saturate32(saturate32(frames) * frameBytes);
        return true;
    // Rounds to the nearest millisecond, which makes up for the truncation on the way in: 1 ms at
    // 44100 Hz becomes 44 frames, or 0.998 ms, and comes back as 1 and not 0.
    case ZAVI_TIMEUNIT_MS:
        if (format.frequency <= 0)
        {
            return false;
        }
        *converted = saturate32(uint64_t(double(frames) / format.frequency * 1000.0 + 0.5));
        return true;
    default: return false;
    }
}
} // namespace

ZAVI_RESULT Codec::getWaveFormat(int32_t index, ZAVI_CODEC_WAVEFORMAT *format)
{
    if (!format)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A codec without its own callback is served from the wave format array in its state.
    ZAVI_CODEC_GETWAVEFORMAT_CALLBACK get =
        mDescription.getwaveformat ? mDescription.getwaveformat : defaultGetWaveFormat;
    return get(&mState, index, format);
}

ZAVI_RESULT Codec::getLength(uint32_t *length, ZAVI_TIMEUNIT unit)
{
    if (!length)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *length = 0;
    // The raw length is the lengthbytes of the current subsound's wave format, so it works for
    // codecs that have no getlength callback.
    if (unit == ZAVI_TIMEUNIT_RAWBYTES)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        ZAVI_CHECK(getWaveFormat(mSubsound, &format));
        *length = format.lengthbytes;
        return ZAVI_OK;
    }
    if (!mDescription.getlength)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    return mDescription.getlength(&mState, length, unit);
}

ZAVI_RESULT Codec::getPosition(uint32_t *position, ZAVI_TIMEUNIT unit)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = 0;
    // Raw positions count from mFileStart, where the codec's data begins in the file, and a file
    // position before that reads as 0. Without a file the codec is asked, provided it declares the
    // unit.
    if (unit == ZAVI_TIMEUNIT_RAWBYTES && mFile)
    {
        uint32_t at = 0;
        ZAVI_CHECK(mFile->tell(&at));
        *position = at > mFileStart ? at - mFileStart : 0;
        return ZAVI_OK;
    }
    // timeunits is a bit mask of the units that the codec answers in; its callback is not called
    // for any other unit.
    if (mDescription.getposition && (mDescription.timeunits & unit))
    {
        return mDescription.getposition(&mState, position, unit);
    }
    return ZAVI_ERR_NOT_SUPPORTED;
}

namespace
{
// A bank's payload decoder, set up afresh for another subsound of the given format.
ZAVI_RESULT setUpPayloadDecoder(Codec *sub, int32_t subsound, const ZAVI_CODEC_WAVEFORMAT &format,
                                ZAVI_CODEC_STATE *bankState)
{
    // kCodecPoolInstanceSetUp pairs set-up with reset: the old instance is reset before its
    // context memory is handed out again.
    if ((sub->mFlags & kCodecPoolInstanceSetUp) && sub->mDescription.poolinstancereset)
    {
        sub->mDescription.poolinstancereset(sub->state(), nullptr);
    }
    // Cleared before the new set-up, so that if that fails, release() does not reset an instance
    // that was never set up.
    sub->mFlags &= ~uint32_t(kCodecPoolInstanceSetUp);
    // The payload decoder's own copy of the format is updated first, so that it already describes
    // the new subsound during set-up.
    if (sub->mSubCodecWaveFormat)
    {
        *sub->mSubCodecWaveFormat = format;
    }
    if (sub->mDescription.poolinstancesetup)
    {
        ZAVI_CHECK(sub->mDescription.poolinstancesetup(sub->state(), format.channels, format.frequency, subsound,
                                                       sub->mContextMemory, bankState, nullptr));
        sub->mFlags |= kCodecPoolInstanceSetUp;
    }
    return ZAVI_OK;
}

// The position in a unit the codec answers in (its declared units), frames first; false when
// none will do. Units that are not frames go to the codec as they are, when it declares them
// (the tracker codecs' orders).
bool seekUnit(const ZAVI_CODEC_WAVEFORMAT &format, uint32_t declared, uint32_t position, ZAVI_TIMEUNIT unit,
              ZAVI_TIMEUNIT *target, uint32_t *converted)
{
    *target = unit;
    *converted = position;
    constexpr uint32_t kFrameUnits = ZAVI_TIMEUNIT_PCM | ZAVI_TIMEUNIT_PCMBYTES | ZAVI_TIMEUNIT_MS;
    // Raw bytes and units outside the three frame units cannot be converted through frames, so the
    // codec must declare them itself.
    if (unit == ZAVI_TIMEUNIT_RAWBYTES || (unit & ~kFrameUnits))
    {
        return (declared & unit) != 0;
    }
    // The first declared unit that converts wins. For a codec that declares only PCMBYTES, 1000 ms
    // of 48000 Hz 16-bit stereo becomes byte 192000. A conversion that the format cannot support
    // moves on to the next candidate.
    for (ZAVI_TIMEUNIT candidate :
         {ZAVI_TIMEUNIT(ZAVI_TIMEUNIT_PCM), ZAVI_TIMEUNIT(ZAVI_TIMEUNIT_PCMBYTES), ZAVI_TIMEUNIT(ZAVI_TIMEUNIT_MS)})
    {
        if ((declared & candidate) && convertPosition(format, position, unit, candidate, converted))
        {
            *target = candidate;
            return true;
        }
    }
    return false;
}
} // namespace

// Seeks in a subsound, or in the current one when subsound is negative. The steps run in order:
// find the format, set up a bank's payload decoder, convert the unit, seek to a block start, then
// decode up to the exact frame.
ZAVI_RESULT Codec::setPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit)
{
    if (mState.numsubsounds > 0 && subsound >= mState.numsubsounds)
    {
        return ZAVI_ERR_BAD_SEEK_POSITION;
    }
    if (!mDescription.setposition)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    int32_t used = subsound < 0 ? mSubsound : subsound;
    // Without subsounds the one format sits at index 0, and defaultGetWaveFormat() refuses any
    // other index.
    if (mState.numsubsounds == 0)
    {
        used = 0;
    }
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(getWaveFormat(used, &format));

    // A bank's payload decoder is set up afresh for another subsound.
    if (mSubCodec && used != mSubsound)
    {
        ZAVI_CHECK(setUpPayloadDecoder(mSubCodec, used, format, &mState));
    }
    ZAVI_TIMEUNIT target = unit;
    uint32_t converted = position;
    if (!seekUnit(format, mDescription.timeunits, position, unit, &target, &converted))
    {
        return ZAVI_ERR_FORMAT;
    }

    // A codec that decodes whole blocks seeks to the block's start; the frames before the
    // position are decoded away below.
    uint32_t remainder = 0;
    // With blocks of 1152 frames, position 3000 seeks to 2304 and leaves 696 frames to drop. This
    // needs the block buffer, because dropped frames are decoded into it.
    if (target == ZAVI_TIMEUNIT_PCM && converted != 0 && format.pcmblocksize > 1 && mBlockBuffer)
    {
        remainder = converted % format.pcmblocksize;
        converted -= remainder;
    }

    // Frames still buffered belong to the old position; left in place, the next read would deliver
    // them before any from the new one.
    clearBlockBuffer();
    const ZAVI_RESULT seek = mDescription.setposition(&mState, used, converted, target);
    // Meeting the end of the data is accepted as a completed seek.
    if (seek != ZAVI_OK && seek != ZAVI_ERR_FILE_EOF)
    {
        return ZAVI_TRACE(seek);
    }
    // The frames dropped are the new subsound's.
    mSubsound = used;
    while (remainder > 0)
    {
        uint32_t dropped = 0;
        // A null buffer sends the read through the block buffer, which counts the frames as taken
        // without copying them out.
        const ZAVI_RESULT result = read(nullptr, remainder, &dropped);
        if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
        {
            return ZAVI_TRACE(result);
        }
        // Nothing more to drop means the data ended before the position; the seek still succeeds,
        // and the loop must not spin.
        if (dropped == 0)
        {
            break;
        }
        remainder -= std::min(dropped, remainder);
    }
    return ZAVI_OK;
}

// Hands out up to remaining frames from the block buffer, refilling it first when it is used up.
// One call gives no more than the buffer holds, so read() loops. On failure *took is left
// untouched.
ZAVI_RESULT Codec::readThroughBlock(uint8_t *out, uint32_t remaining, size_t frameBytes, uint32_t *took)
{
    // Zero taken means that no partly used block is waiting. With 1152 buffered frames and reads
    // of 500, the third read takes the last 152, the count returns to 0, and the next pass refills
    // for the other 348.
    if (mBlockBufferTaken == 0)
    {
        unsigned int got = 0;
        const ZAVI_RESULT result = mDescription.read(&mState, mBlockBuffer, mBlockBufferFrames, &got);
        // The callback's count is held to the buffer's size, since the copy below relies on it.
        mBlockBufferFill = std::min<uint32_t>(got, mBlockBufferFrames);
        if (result != ZAVI_OK)
        {
            // Frames of a refill that failed or met the end are not used.
            mBlockBufferFill = 0;
            return result;
        }
    }
    const uint32_t available = mBlockBufferFill > mBlockBufferTaken ? mBlockBufferFill - mBlockBufferTaken : 0;
    const uint32_t take = std::min(remaining, available);
    if (out && take > 0)
    {
        std::memcpy(out, mBlockBuffer + size_t(mBlockBufferTaken) * frameBytes, size_t(take) * frameBytes);
    }
    mBlockBufferTaken += take;
    // Back to 0 so that the next call refills. An empty refill also ends here, with *took 0, which
    // stops the loop in read().
    if (mBlockBufferTaken >= mBlockBufferFill)
    {
        mBlockBufferTaken = 0;
    }
    *took = take;
    return ZAVI_OK;
}

// Fills the buffer by mixing two paths: large requests decode straight into the caller's memory,
// while small ones and leftovers go through the block buffer. *read counts the frames delivered,
// even when the result is an error or the end of the data.
ZAVI_RESULT Codec::read(void *buffer, uint32_t frames, uint32_t *read)
{
    if (!read)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *read = 0;
    if (!mDescription.read)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    ZAVI_CODEC_WAVEFORMAT format = {};
    const ZAVI_RESULT formatResult = getWaveFormat(mSubsound, &format);
    if (formatResult != ZAVI_OK)
    {
        return ZAVI_TRACE(formatResult);
    }
    const size_t frameBytes = size_t(bytesPerSample(format.format)) * size_t(std::max(format.channels, 0));
    uint8_t *out = static_cast<uint8_t *>(buffer);

    ZAVI_RESULT result = ZAVI_OK;
    uint32_t total = 0;
    // Starts above zero so that the loop runs at least once; later a pass that yields nothing ends
    // it.
    uint32_t lastGot = 1;
    while (total < frames && lastGot > 0 && result == ZAVI_OK)
    {
        const uint32_t remaining = frames - total;
        uint8_t *at = out ? out + size_t(total) * frameBytes : nullptr;
        // Leftover frames must go first to keep the order. Requests smaller than the buffer, and
        // those without an output, also need it to decode into.
        const bool throughBlock =
            mBlockBuffer && mBlockBufferFrames > 0 && (mBlockBufferTaken > 0 || remaining < mBlockBufferFrames || !out);
        if (throughBlock)
        {
            result = readThroughBlock(at, remaining, frameBytes, &lastGot);
            if (result != ZAVI_OK)
            {
                break;
            }
        }
        else
        {
            uint32_t request = remaining;
            // A direct read asks for whole blocks: 5000 frames with blocks of 1152 request 4608,
            // and the last 392 are left for the next pass.
            if (format.pcmblocksize > 1)
            {
                request -= request % format.pcmblocksize;
            }
            // Less than one block is wanted and the block buffer did not take the request, so the
            // read ends short without an error.
            if (request == 0)
            {
                break;
            }
            unsigned int got = 0;
            result = mDescription.read(&mState, at, request, &got);
            // Clamped so that total cannot pass frames. Unlike a failed refill, a direct read that
            // fails still has its frames counted.
            lastGot = std::min<uint32_t>(got, request);
        }
        total += lastGot;
    }
    // Titles of a net stream arrive with its data.
    if (total > 0 && mFile && mFile->typeCode() == kFileTypeNet)
    {
        getMetadataFromFile();
    }
    *read = total;
    return result;
}

ZAVI_RESULT Codec::closeFileAfterOpen()
{
    File *file = mFile;
    // Detached before closing, so that release() finds no file to close a second time.
    mFile = nullptr;
    mFlags |= kCodecSeeksWithoutFile;
    return file ? ZAVI_TRACE(file->close()) : ZAVI_OK;
}

// Tears down in order of dependence: the payload codec, then the codec's own close callback, then
// the file and memory that the callback may still use.
ZAVI_RESULT Codec::release(bool freeMemory)
{
    if (mSubCodec)
    {
        Codec *sub = mSubCodec;
        // When both codecs share one file, it is closed and deleted once, by this codec below, and
        // not by the payload codec's release.
        if (sub->mFile == mFile)
        {
            sub->mFile = nullptr;
        }
        // The reset comes while the payload decoder's context memory still exists; its release
        // then frees that memory.
        if ((sub->mFlags & kCodecPoolInstanceSetUp) && sub->mDescription.poolinstancereset)
        {
            sub->mDescription.poolinstancereset(sub->state(), nullptr);
            sub->mFlags &= ~uint32_t(kCodecPoolInstanceSetUp);
        }
        ZAVI_CHECK(sub->release(true));
        mSubCodec = nullptr;
    }
    if (mDescription.close)
    {
        mDescription.close(&mState);
    }
    if (mFile)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "Codec", "release", "Close file (mFile = %p)\n", static_cast<void *>(mFile));
        mFile->close();
        ZAVI_DELETE(mFile);
        mFile = nullptr;
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "Codec", "release", "done\n");
    }
    if (mBlockBuffer)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "Codec", "release", "Free PCM Buffer\n");
        globalPool()->freeAligned(mBlockBuffer, __FILE__, __LINE__);
        mBlockBuffer = nullptr;
        mBlockBufferFrames = 0;
    }
    if (mSubCodecWaveFormat)
    {
        ZAVI_Memory_Free(mSubCodecWaveFormat);
        mSubCodecWaveFormat = nullptr;
    }
    if (mContextMemory)
    {
        globalPool()->freeAligned(mContextMemory, __FILE__, __LINE__);
        mContextMemory = nullptr;
    }
    Metadata::release(mMetadata);
    mMetadata = nullptr;
    // The destructor is called by hand because the memory goes back through ZAVI_Memory_Free and
    // not delete. No member may be touched after this.
    if (freeMemory)
    {
        this->~Codec();
        ZAVI_Memory_Free(this);
    }
    return ZAVI_OK;
}

ZAVI_RESULT Codec::addMetaData(ZAVI_TAGTYPE tagType, const char *name, const void *data, uint32_t dataLength,
                               ZAVI_TAGDATATYPE dataType, bool unique)
{
    // The list is created with the first tag, so a codec without tags carries none.
    if (!mMetadata)
    {
        ZAVI_CHECK(Metadata::create(&mMetadata));
    }
    return mMetadata->add(tagType, name, data, dataLength, dataType, unique);
}

ZAVI_RESULT Codec::getMetadataFromFile()
{
    if (!mFile)
    {
        return ZAVI_OK;
    }
    // A private list needs no lock: nobody else sees it.
    Metadata fresh;
    const ZAVI_RESULT result = mFile->getMetadata(&fresh);
    // What was gathered is merged even when the file reported an error, which is returned
    // afterwards.
    ZAVI_CHECK(mergeMetadata(&fresh));
    return result;
}

ZAVI_RESULT Codec::mergeMetadata(Metadata *source)
{
    if (!source)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int32_t count = 0;
    source->getNumTags(&count, nullptr);
    // Returning here avoids creating a list for a source that has nothing to merge.
    if (count == 0)
    {
        return ZAVI_OK;
    }
    if (!mMetadata)
    {
        ZAVI_CHECK(Metadata::create(&mMetadata));
    }
    return mMetadata->merge(source);
}

ZAVI_RESULT Codec::allocateBlockBuffer(uint32_t frames, uint32_t frameBytes)
{
    // Multiplied in 64 bits so that an oversized request is caught by the check below instead of
    // wrapping to a small allocation.
    const uint64_t bytes = uint64_t(frames) * frameBytes;
    if (bytes == 0 || bytes > kLargest32 - kBufferAlignment)
    {
        return bytes == 0 ? ZAVI_ERR_BAD_PARAMETER : ZAVI_ERR_OUT_OF_MEMORY;
    }
    // Allocate before freeing, so that a failure leaves the old buffer in place.
    void *fresh =
        globalPool()->callocAligned(uint32_t(bytes), kBufferAlignment, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL);
    if (!fresh)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (mBlockBuffer)
    {
        globalPool()->freeAligned(mBlockBuffer, __FILE__, __LINE__);
    }
    mBlockBuffer = static_cast<uint8_t *>(fresh);
    mBlockBufferFrames = frames;
    // The new memory holds no decoded frames, so the counts that described the old buffer must not
    // survive it.
    clearBlockBuffer();
    return ZAVI_OK;
}

ZAVI_RESULT Codec::allocateContextMemory(uint32_t bytes, ZAVI_MEMORY_TYPE memoryType)
{
    // A codec that needs no context memory succeeds here, and any block it already has stays.
    if (bytes == 0)
    {
        return ZAVI_OK;
    }
    void *fresh = globalPool()->callocAligned(bytes, kBufferAlignment, __FILE__, __LINE__, memoryType);
    if (!fresh)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // The old block is freed once its replacement exists, and its contents are not carried over.
    if (mContextMemory)
    {
        globalPool()->freeAligned(mContextMemory, __FILE__, __LINE__);
    }
    mContextMemory = fresh;
    return ZAVI_OK;
}

// With both counts at 0, the next read through the buffer decodes afresh; the memory itself is
// kept.
void Codec::clearBlockBuffer()
{
    mBlockBufferTaken = 0;
    mBlockBufferFill = 0;
}

ZAVI_RESULT Codec::defaultGetWaveFormat(ZAVI_CODEC_STATE *state, int index, ZAVI_CODEC_WAVEFORMAT *waveformat)
{
    Codec *codec = fromState(state);
    if (!codec || !state->waveformat)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "Codec", "defaultGetWaveFormat",
                 "CODEC ERROR : Plugin (%s) does not have a valid waveformat.\n",
                 codec && codec->mDescription.name ? codec->mDescription.name : "");
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    // Without subsounds index 0 alone is valid; with n subsounds the range is 0 to n - 1, and
    // state->waveformat must hold an entry for each.
    if (index < 0 || (state->numsubsounds == 0 && index > 0) ||
        (state->numsubsounds > 0 && index >= state->numsubsounds))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!waveformat)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *waveformat = state->waveformat[index];
    return ZAVI_OK;
}

} // namespace ZAVI
