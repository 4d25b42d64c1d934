// zavi_output_record.cpp: the output's side of recording. Once a mixed block the system asks
// each active recording how far its device has written and moves the new frames into the target
// sound, converting channel count (through a DownMix), rate (through a resampler that reads the
// device) and sample format on the way. Nothing here allocates while the mixer runs: the float
// buffers are made at start for the largest piece a fill asks for.
#include "zavi_outputi.h"

#include "../dsp/zavi_downmix.h"
#include "../dsp/zavi_dsp_pcm.h"
#include "../dsp/zavi_dsp_resampler.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../sound/zavi_soundi.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
// The resampler of a recording reads the device in blocks of 10 ms, a multiple of 16 frames.
constexpr float kRecordResampleBlockSeconds = 0.01f;
// Block lengths are rounded down to a multiple of this, and it is also the smallest block used.
constexpr uint32_t kRecordResampleBlockAlign = 16;
// A resampled recording leaves this many of its blocks unread, and waits for one more.
constexpr uint32_t kRecordResampleBlocksAhead = 3;

// A recording in any format but the narrow PCM ones is written as 32 bits a sample.
uint32_t bitsPerSample(int32_t format)
{
    // The result is 8, 16 or 24 for the narrow formats. A format with no fixed sample size reports
    // 0 bytes and so falls to 32, which keeps the divisions by this value valid.
    const uint32_t bytes = soundSampleBytes(format);
    return bytes != 0 && bytes < 4 ? bytes * 8 : 32;
}

// Zero-filled, and null both when the pool is exhausted and when the size would pass 32 bits. At
// least one channel is counted, so a zero channel count doesn't ask for an empty buffer.
float *allocFloats(uint32_t frames, int32_t channels)
{
    const uint64_t bytes = uint64_t(frames) * uint64_t(std::max(channels, 1)) * sizeof(float);
    return bytes > UINT32_MAX ? nullptr
                              : static_cast<float *>(globalPool()->calloc(uint32_t(bytes), __FILE__, __LINE__));
}

// Frames of the resampler's block, the most a resampled recording reads from its device at once.
uint32_t resampleBlockFrames(const RecordInfo *record)
{
    // Zero means the recording has no resampler, and recordUpdate picks its path by that.
    return record->resampler ? record->resampler->mResampleBlockLength : 0;
}
} // namespace

// The plug-in starts first because it fills in the device's channels, rate, format and length, and
// the conversion chain is chosen from those. Audio later passes through the DownMix, then the
// resampler, then the conversion to the sound's format.
ZAVI_RESULT Output::recordStart(RecordInfo *record)
{
    if (!mDescription.record_start)
    {
        assertFailed("mDescription.record_start", __FILE__, __LINE__, "recordStart");
        return ZAVI_ERR_NOT_IMPLEMENTED;
    }
    SoundI *sound = record->sound;
    const int32_t soundChannels = sound->mChannels;
    const float soundRate = sound->mDefaultFrequency;
    ZAVI_CHECK(mDescription.record_start(state(), record));
    if (record->channels < 1 || record->channels > ZAVI_MAX_CHANNEL_WIDTH || record->rate <= 0 || record->length == 0 ||
        record->format < ZAVI_SOUND_FORMAT_PCM8 || record->format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        assertFailed("record_start gave a usable device format", __FILE__, __LINE__, "recordStart");
        return ZAVI_ERR_INTERNAL_ERROR;
    }

    uint32_t blockFrames = 0;
    if (float(record->rate) != soundRate)
    {
        // At 44100 Hz, 10 ms is 441 frames, which round down to 432.
        blockFrames = uint32_t(float(record->rate) * kRecordResampleBlockSeconds) / kRecordResampleBlockAlign *
                      kRecordResampleBlockAlign;
        // Below 1600 Hz the rounding gives 0, which further down would mean that no resampler is
        // needed, so one alignment unit is the floor.
        blockFrames = std::max(blockFrames, kRecordResampleBlockAlign);
    }
    if (record->channels != soundChannels)
    {
        ZAVI_CHECK(DownMix::create(&record->downMix));
        // The DownMix works at the device's rate, since it sits ahead of the resampler.
        ZAVI_CHECK(record->downMix->init(mSystem, kRecordPieceFrames, record->rate, ZAVI_SPEAKERMODE_MAX,
                                         record->channels, ZAVI_SPEAKERMODE_MAX, soundChannels));
        // A resampled read asks for a whole resampler block at once, which above 204800 Hz is
        // more than a piece.
        record->downMixFrames = std::max(kRecordPieceFrames, blockFrames);
        record->downMixBuffer = allocFloats(record->downMixFrames, record->channels);
        if (!record->downMixBuffer)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    // Holds one piece after channel and rate conversion, hence the sound's channel count.
    // recordFill never asks for more than kRecordPieceFrames at a time.
    record->floatBuffer = allocFloats(kRecordPieceFrames, soundChannels);
    if (!record->floatBuffer)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (blockFrames != 0)
    {
        // It takes the sound's channel count because recordReadDriver has already converted the
        // channels by the time the resampler sees the audio. The user data is the output, not the
        // record, so recordFill has to name the record through mRecordInfo around each read.
        ZAVI_CHECK(createStandaloneResampler(mSystem, blockFrames, uint32_t(soundChannels), recordResampleCallback,
                                             this, int32_t(soundRate), float(record->rate), &record->resampler));
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "Output", "recordStart",
                 "Recording device only supports %d sample rate, a resampler will be used (adding latency).\n",
                 int(record->rate));
    }
    return ZAVI_OK;
}

// The device is stopped before the buffers its audio is converted through are freed. The pointers
// are cleared as they go, so a later recordStart begins from a clean record.
ZAVI_RESULT Output::recordStop(RecordInfo *record)
{
    if (!mDescription.record_stop)
    {
        assertFailed("mDescription.record_stop", __FILE__, __LINE__, "recordStop");
        return ZAVI_ERR_NOT_IMPLEMENTED;
    }
    ZAVI_CHECK(mDescription.record_stop(state(), record));
    ZAVI_Memory_Free(record->floatBuffer);
    record->floatBuffer = nullptr;
    ZAVI_Memory_Free(record->downMixBuffer);
    record->downMixBuffer = nullptr;
    if (record->downMix)
    {
        record->downMix->release();
        record->downMix = nullptr;
    }
    if (record->resampler)
    {
        DSPResampler *resampler = record->resampler;
        record->resampler = nullptr;
        ZAVI_CHECK(releaseStandaloneResampler(resampler));
    }
    return ZAVI_OK;
}

// Problems with the device or the fill mark the recording stopped and still return ZAVI_OK, so one
// lost device doesn't fail the caller. An error comes back only if the plug-in can't report a
// position at all.
ZAVI_RESULT Output::recordUpdate(RecordInfo *record)
{
    if (!mDescription.record_getposition)
    {
        assertFailed("mDescription.record_getposition", __FILE__, __LINE__, "recordUpdate");
        return ZAVI_ERR_NOT_IMPLEMENTED;
    }
    if (record->length == 0 || record->stopped)
    {
        return ZAVI_OK;
    }
    unsigned int devicePosition = 0;
    if (mDescription.record_getposition(state(), record, &devicePosition) != ZAVI_OK)
    {
        record->stopped = true;
        return ZAVI_OK;
    }
    // Both positions are frames in the device's circular buffer. With a length of 48000, a read
    // position of 47800 and the device at 200, the difference is -47600, and adding the length
    // gives the 400 new frames.
    int64_t available = int64_t(devicePosition) - int64_t(record->position);
    if (available < 0)
    {
        available += record->length;
    }
    // A position outside the device's buffer can't be trusted as a distance, so it counts as no
    // new audio.
    if (available < 0 || available > int64_t(record->length))
    {
        available = 0;
    }
    if (const uint32_t block = resampleBlockFrames(record))
    {
        if (available < int64_t(kRecordResampleBlocksAhead) * block)
        {
            return ZAVI_OK;
        }
        // Resampled reads go in whole blocks, with one held back. For a block of 480, 1500
        // available frames round down to 1440, and 960 of them are used.
        available = (available / block) * block - block;
    }
    else if (available == 0)
    {
        return ZAVI_OK;
    }
    if (recordFill(record, uint32_t(available)) != ZAVI_OK)
    {
        record->stopped = true;
    }
    return ZAVI_OK;
}

// Works through the new audio in pieces of at most kRecordPieceFrames: read as float, lock the
// sound, convert into it, unlock, then move the position. The caller has already checked that
// deviceFrames are there to read.
ZAVI_RESULT Output::recordFill(RecordInfo *record, uint32_t deviceFrames)
{
    SoundI *sound = record->sound;
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
    int32_t channels = 0;
    ZAVI_CHECK(sound->getFormat(nullptr, &format, &channels, nullptr));
    uint32_t soundLength = 0;
    ZAVI_CHECK(sound->getLength(&soundLength, ZAVI_TIMEUNIT_PCM));
    if (soundLength == 0 || channels < 1)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t frameBytes = bytesPerSample(format) * uint32_t(channels);

    // From here on the count is in the sound's frames: 960 device frames at 48000 Hz become 882 at
    // 44100 Hz. Fractions are dropped.
    uint32_t soundFrames = uint32_t(sound->mDefaultFrequency * float(deviceFrames) / float(record->rate));
    while (soundFrames > 0 && !record->stopped)
    {
        uint32_t piece = std::min(soundFrames, kRecordPieceFrames);
        if (record->recordPosition >= soundLength)
        {
            record->recordPosition = 0;
        }
        // A one-shot ends at the sound's end: its last piece is cut there, nothing wraps round.
        const bool last = !record->loop && record->recordPosition + piece >= soundLength;
        if (last)
        {
            piece = soundLength - record->recordPosition;
        }

        if (record->resampler)
        {
            // Tells recordResampleCallback which recording it reads for. It is cleared before the
            // result is checked, so a failed read doesn't leave it pointing at this record.
            mRecordInfo = record;
            int32_t produced = channels;
            const ZAVI_RESULT result = record->resampler->readInternal(record->floatBuffer, &produced, piece);
            mRecordInfo = nullptr;
            ZAVI_CHECK(result);
        }
        else
        {
            ZAVI_CHECK(recordReadDriver(record, record->floatBuffer, piece));
        }

        void *ptr1 = nullptr;
        void *ptr2 = nullptr;
        uint32_t len1 = 0;
        uint32_t len2 = 0;
        ZAVI_CHECK(sound->lock(record->recordPosition * frameBytes, piece * frameBytes, &ptr1, &ptr2, &len1, &len2));
        const uint32_t samplesBytes = bytesPerSample(format);
        // A lock across the sound's end comes back in two parts. For a stereo PCM16 sound of 1000
        // frames, a piece of 256 at position 900 gives 400 and 624 bytes, so 200 samples go to the
        // first part and 312 to the second.
        const uint32_t first = std::min(len1 / samplesBytes, piece * uint32_t(channels));
        const uint32_t second = std::min(len2 / samplesBytes, piece * uint32_t(channels) - first);
        ZAVI_RESULT result =
            convertPCMFormat(ptr1, record->floatBuffer, format, ZAVI_SOUND_FORMAT_PCMFLOAT, first, 1, 1, false, 1.0f);
        if (result == ZAVI_OK && ptr2 && second > 0)
        {
            result = convertPCMFormat(ptr2, record->floatBuffer + first, format, ZAVI_SOUND_FORMAT_PCMFLOAT, second, 1,
                                      1, false, 1.0f);
        }
        // Unlocked before the conversion result is checked, so an error doesn't leave the sound
        // locked.
        sound->unlock(ptr1, ptr2, len1, len2);
        ZAVI_CHECK(result);

        uint32_t next = record->recordPosition + piece;
        if (last)
        {
            // The position stays where the last piece began.
            record->stopped = true;
            break;
        }
        if (len2 > 0 || next >= soundLength)
        {
            // In the example of 1000 frames, 900 plus 256 is 1156, so the next piece starts at
            // 156.
            next = next >= soundLength ? next - soundLength : 0;
        }
        record->recordPosition = next;
        soundFrames -= piece;
    }

    record->positionMoved = true;
    return ZAVI_OK;
}

// Fills destination with frames of float audio at the device's rate and in the sound's channel
// count, and moves the device read position along. The device may hand out less than asked for, so
// it locks again until the request is met or nothing more comes.
ZAVI_RESULT Output::recordReadDriver(RecordInfo *record, float *destination, uint32_t frames)
{
    const uint32_t bits = bitsPerSample(record->format);
    const uint32_t deviceChannels = uint32_t(record->channels);
    const uint32_t deviceFrameBytes = bits / 8 * deviceChannels;
    const uint32_t soundChannels = uint32_t(record->downMix ? record->downMix->getOutputChannels() : record->channels);
    if (record->downMix && frames > record->downMixFrames)
    {
        assertFailed("frames <= downMixFrames", __FILE__, __LINE__, "recordReadDriver");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // With a DownMix the device audio lands in its input buffer first. Without one it is converted
    // straight into the caller's memory.
    float *target = record->downMix ? record->downMixBuffer : destination;
    float *out = destination;
    while (frames > 0)
    {
        void *ptr1 = nullptr;
        void *ptr2 = nullptr;
        unsigned int len1 = 0;
        unsigned int len2 = 0;
        ZAVI_CHECK(mDescription.record_lock(state(), record, int(record->position * deviceFrameBytes),
                                            int(frames * deviceFrameBytes), &ptr1, &ptr2, &len1, &len2));
        // Never more than was asked for, and whole frames only.
        len1 = ptr1 ? std::min(len1, frames * deviceFrameBytes) : 0;
        len2 = ptr2 ? std::min(len2, frames * deviceFrameBytes - len1) : 0;
        // In stereo PCM16 a frame is 4 bytes. If the device gives 250 and 100 bytes, the 350 hold
        // 87 whole frames, or 348 bytes, so the second part is trimmed to 98. A frame may lie
        // across both parts, which is fine because the conversion below counts samples, not
        // frames.
        const uint32_t got = (len1 + len2) / deviceFrameBytes;
        len2 = got * deviceFrameBytes > len1 ? got * deviceFrameBytes - len1 : 0;
        len1 = std::min(len1, got * deviceFrameBytes);
        if (got == 0)
        {
            // A device that hands out nothing ends the read: the rest is silence.
            if (mDescription.record_unlock)
            {
                ZAVI_CHECK(mDescription.record_unlock(state(), record, ptr1, ptr2, len1, len2));
            }
            std::memset(out, 0, size_t(frames) * soundChannels * sizeof(float));
            return ZAVI_OK;
        }
        if (record->format == ZAVI_SOUND_FORMAT_PCM8)
        {
            for (uint8_t *part : {static_cast<uint8_t *>(ptr1), static_cast<uint8_t *>(ptr2)})
            {
                const uint32_t length = part == ptr1 ? len1 : len2;
                for (uint32_t i = 0; part && i < length; i++)
                {
                    // Flipping the top bit turns unsigned 8-bit samples into signed ones and back,
                    // so the midpoint 128 becomes 0. It is done in place in the locked memory, and
                    // so must come before the conversion and the unlock.
                    part[i] ^= 0x80;
                }
            }
        }
        const uint32_t samples1 = len1 * 8 / bits;
        const uint32_t samples2 = len2 * 8 / bits;
        ZAVI_CHECK(
            convertPCMFormat(target, ptr1, ZAVI_SOUND_FORMAT_PCMFLOAT, record->format, samples1, 1, 1, false, 1.0f));
        if (samples2 > 0)
        {
            ZAVI_CHECK(convertPCMFormat(target + samples1, ptr2, ZAVI_SOUND_FORMAT_PCMFLOAT, record->format, samples2,
                                        1, 1, false, 1.0f));
        }
        if (mDescription.record_unlock)
        {
            ZAVI_CHECK(mDescription.record_unlock(state(), record, ptr1, ptr2, len1, len2));
        }
        if (record->downMix)
        {
            ZAVI_CHECK(record->downMix->process(target, out, got));
        }
        else
        {
            // Only the direct path moves target along. With a DownMix, process has already
            // consumed the buffer, so the next pass fills it from the start again.
            target += size_t(got) * deviceChannels;
        }
        out += size_t(got) * soundChannels;
        // The position wraps at the device buffer's length and moves by what was actually
        // obtained, not by what was asked for.
        record->position = (record->position + got) % record->length;
        frames -= got;
    }
    return ZAVI_OK;
}

ZAVI_RESULT Output::recordResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused, unsigned int *length,
                                           int *channels)
{
    (void)unused, (void)channels;
    void *userData = resamplerUserData(state);
    if (!userData)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    Output *output = static_cast<Output *>(userData);
    // Set only while recordFill is inside readInternal. A pull at another time has no recording to
    // read from and is refused.
    if (!ZAVI_ASSERT(output->mRecordInfo))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return output->recordReadDriver(output->mRecordInfo, static_cast<float *>(destination), *length);
}

} // namespace ZAVI
