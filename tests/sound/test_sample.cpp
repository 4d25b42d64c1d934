// Sample memory: its layout with the guard areas, the loop tail stitched after the loop's end and
// before the data, and the lock interface over the bytes.
#include "sound_fixture.h"

#include <vector>

using namespace ZAVI;

namespace
{
// Eight frames are 32 bytes in 16-bit stereo, the guard size that the layout test expects on each
// side of the data.
constexpr uint32_t kGuardFrames = 8;

// Reads one 16-bit value by frame and channel without a bounds check. The frame is signed so that
// the tests can look into the guard before the data: frame -8, channel 1 of a stereo sample is
// index -15. It suits PCM16 samples only.
int16_t at(const SampleSoftware *sample, int64_t frame, int channel)
{
    const auto *data = reinterpret_cast<const int16_t *>(sample->mData);
    return data[frame * sample->mChannels + channel];
}
} // namespace

TEST_F(SoundTest, SampleMemoryHasAGuardOfEightFramesOnEitherSideAndAlignedData)
{
    ZAVI_CODEC_WAVEFORMAT format = {};
    format.format = ZAVI_SOUND_FORMAT_PCM16;
    format.channels = 2;
    format.lengthpcm = 100;
    // Differs on purpose from the 400 bytes that 100 stereo frames of 16 bits take, so the checks
    // tell which figure was used: PCM is sized from its frames, a compressed sample from this
    // field.
    format.lengthbytes = 1000;
    SampleMemoryLayout layout;
    ASSERT_EQ(OutputSoftware::sampleMemoryLayout(ZAVI_DEFAULT, format, &layout), ZAVI_OK);
    EXPECT_EQ(layout.dataBytes, 400u);
    EXPECT_EQ(layout.guardBytes, 32u);
    // The 80 extra bytes are two guards of 32 and 16 more; the compressed layout below has no
    // guard and keeps only the 16.
    EXPECT_EQ(layout.allocBytes, 400u + 80u);
    EXPECT_TRUE(layout.separateLoopSave);
    ASSERT_EQ(OutputSoftware::sampleMemoryLayout(ZAVI_CREATECOMPRESSEDSAMPLE, format, &layout), ZAVI_OK);
    EXPECT_EQ(layout.dataBytes, 1000u);
    EXPECT_EQ(layout.guardBytes, 0u);
    EXPECT_EQ(layout.allocBytes, 1016u);

    SampleSoftware *made = sample(2, 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made->mData) % 16, 0u);
    // At least the guard must fit before the data; aligning the data to 16 bytes may widen the
    // gap, so the exact distance is not fixed.
    EXPECT_GE(made->mData - made->mAllocation, 32);
    EXPECT_NE(made->mLoopSave, made->mInlineSave);
    EXPECT_EQ(made->mLengthBytes, 400u);
    EXPECT_EQ(made->mPlayData.data, made->mData);
    EXPECT_EQ(made->release(), ZAVI_OK);

    // A mono 8-bit sample's guard fits the sample's own save area.
    format.format = ZAVI_SOUND_FORMAT_PCM8;
    format.channels = 1;
    Sample *small = nullptr;
    ASSERT_EQ(mSystem->mSoftware->createSample(ZAVI_DEFAULT, &format, &small), ZAVI_OK);
    // Eight frames of one byte each need only 8 bytes to save, against 32 for the stereo sample
    // above, which has a separate save area.
    EXPECT_EQ(static_cast<SampleSoftware *>(small)->mLoopSave, static_cast<SampleSoftware *>(small)->mInlineSave);
    EXPECT_EQ(small->release(), ZAVI_OK);
}

TEST_F(SoundTest, SampleSizesAreComputedIn64BitsAndRefusedWhenTooLarge)
{
    ZAVI_CODEC_WAVEFORMAT format = {};
    format.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    format.channels = 32;
    // 2^25 frames of 32 channels at 4 bytes make exactly 2^32 bytes, which a 32-bit product would
    // wrap to 0 and take for a tiny sample.
    format.lengthpcm = 0x02000000; // 4 GiB of data
    Sample *made = nullptr;
    EXPECT_EQ(mSystem->mSoftware->createSample(ZAVI_DEFAULT, &format, &made), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(made, nullptr);
}

TEST_F(SoundTest, HostMemoryIsNeverCopiedNorWrittenAround)
{
    ZAVI_CODEC_WAVEFORMAT format = {};
    format.format = ZAVI_SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthpcm = 64;
    Sample *made = nullptr;
    ASSERT_EQ(mSystem->mSoftware->createSample(ZAVI_OPENMEMORY_POINT, &format, &made), ZAVI_OK);
    auto *sample = static_cast<SampleSoftware *>(made);
    EXPECT_EQ(sample->mData, nullptr);
    EXPECT_EQ(sample->mAllocation, nullptr);

    // The host's block, with canaries on either side, is shorter than the claimed length.
    std::vector<int16_t> block(2 + 40 + 2, 0x5A5A);
    sample->mLength = 64;
    // Skips the two leading canaries and hands over 80 bytes; at 2 bytes a frame the length drops
    // from 64 to 40.
    ASSERT_EQ(sample->setBufferData(block.data() + 2, 40 * 2), ZAVI_OK);
    EXPECT_EQ(sample->mLength, 40u);
    EXPECT_EQ(sample->mLengthBytes, 80u);
    EXPECT_EQ(sample->setMode(ZAVI_LOOP_NORMAL), ZAVI_OK);
    // The end point is the last frame played, so this loop reaches the end of the block, where a
    // sample with its own memory would get a stitched tail.
    EXPECT_EQ(sample->setLoopPoints(0, ZAVI_TIMEUNIT_PCM, 39, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    // The data fills indices 2 to 41, so these four are the canaries around it.
    for (int i : {0, 1, 42, 43})
    {
        EXPECT_EQ(block[size_t(i)], 0x5A5A) << i;
    }
    EXPECT_EQ(sample->release(), ZAVI_OK);
}

TEST_F(SoundTest, AForwardLoopIsFollowedByItsStartAndPrecededByItsEnd)
{
    constexpr uint32_t frames = 100;
    SampleSoftware *made = sample(2, frames, ZAVI_LOOP_NORMAL);
    for (uint32_t f = 0; f < kGuardFrames; ++f)
    {
        for (int c = 0; c < 2; ++c)
        {
            // With 100 frames, frames 100 to 107 repeat 0 to 7, and frames -8 to -1 repeat 92 to
            // 99.
            EXPECT_EQ(at(made, frames + f, c), rampValue(f, c)) << f;
            EXPECT_EQ(at(made, -int64_t(kGuardFrames) + f, c), rampValue(frames - kGuardFrames + f, c)) << f;
        }
    }
    // Switching the loop off puts back what lay after the end: the zeroed guard.
    ASSERT_EQ(made->setMode(ZAVI_LOOP_OFF), ZAVI_OK);
    for (uint32_t f = 0; f < kGuardFrames; ++f)
    {
        EXPECT_EQ(at(made, frames + f, 0), 0);
    }

    // A loop inside the data leaves the frames after its end as they are: they are heard once its
    // count is spent.
    ASSERT_EQ(made->setMode(ZAVI_LOOP_NORMAL), ZAVI_OK);
    ASSERT_EQ(made->setLoopPoints(10, ZAVI_TIMEUNIT_PCM, 49, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    for (uint32_t f = 0; f < kGuardFrames; ++f)
    {
        EXPECT_EQ(at(made, 50 + f, 1), rampValue(50 + f, 1));
        // The loop ran over the whole sample before its points moved, so the tail stitched after
        // frame 99 must be gone again.
        EXPECT_EQ(at(made, frames + f, 1), 0);
    }
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, APingPongLoopIsMirroredAfterItsEnd)
{
    constexpr uint32_t frames = 32;
    SampleSoftware *made = sample(2, frames, ZAVI_LOOP_BIDI);
    for (uint32_t f = 0; f < kGuardFrames; ++f)
    {
        for (int c = 0; c < 2; ++c)
        {
            // The end frame is repeated first: frame 32 holds 31, frame 33 holds 30, and so on to
            // frame 39, which holds 24.
            EXPECT_EQ(at(made, frames + f, c), rampValue(frames - 1 - f, c)) << f;
        }
    }
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, LockGivesTwoPartsWhenTheRangeWrapsAndRefusesRangesOutside)
{
    SampleSoftware *made = sample(1, 100); // 200 bytes
    void *p1 = nullptr;
    void *p2 = nullptr;
    unsigned int l1 = 0;
    unsigned int l2 = 0;
    // Byte 260 lies past the end of 200: 40 bytes remain from offset 160, and the other 60 start
    // again at the data's first byte.
    ASSERT_EQ(made->lock(160, 100, &p1, &p2, &l1, &l2), ZAVI_OK);
    EXPECT_EQ(p1, made->mData + 160);
    EXPECT_EQ(l1, 40u);
    EXPECT_EQ(p2, made->mData);
    EXPECT_EQ(l2, 60u);
    EXPECT_EQ(made->unlock(p1, p2, l1, l2), ZAVI_OK);

    struct Case
    {
        uint32_t offset, length;
    };
    // One offset just past the last byte and one length a byte longer than the sample: a range may
    // wrap, but may neither start outside nor exceed the whole.
    for (Case refused : {Case{200, 1}, Case{0, 201}})
    {
        // Any non-null value will do here; it shows that a refused lock clears both pointers
        // rather than leaving them untouched.
        p1 = p2 = made;
        EXPECT_EQ(made->lock(refused.offset, refused.length, &p1, &p2, &l1, &l2), ZAVI_ERR_BAD_PARAMETER);
        EXPECT_EQ(p1, nullptr);
        EXPECT_EQ(p2, nullptr);
        EXPECT_EQ(l1 + l2, 0u);
    }
    EXPECT_EQ(made->lock(0, 4, nullptr, &p2, &l1, &l2), ZAVI_ERR_BAD_PARAMETER);
    // The refused locks left p1 null, so this unlock has no first part.
    EXPECT_EQ(made->unlock(p1, nullptr, 0, 0), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, WhatTheHostWritesThroughTheWrappedPartSurvivesTheLoopTail)
{
    // The loop ends at frame 50: its tail is saved from bytes 100 to 116.
    SampleSoftware *made = sample(1, 100, ZAVI_LOOP_NORMAL);
    ASSERT_EQ(made->setLoopPoints(0, ZAVI_TIMEUNIT_PCM, 49, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    void *p1 = nullptr;
    void *p2 = nullptr;
    unsigned int l1 = 0;
    unsigned int l2 = 0;
    // 40 bytes at the end, then the first 130 bytes through the second part.
    ASSERT_EQ(made->lock(160, 170, &p1, &p2, &l1, &l2), ZAVI_OK);
    // 130 bytes from the start cover frames 0 to 64, and so include the eight frames after the
    // loop's end.
    ASSERT_EQ(l2, 130u);
    auto *second = static_cast<int16_t *>(p2);
    // The second part begins at frame 0, so its index is the frame number.
    for (int i = 50; i < 58; ++i)
    {
        second[i] = int16_t(-1000 - i);
    }
    ASSERT_EQ(made->unlock(p1, p2, l1, l2), ZAVI_OK);
    // Turning the loop off restores the saved frames; a save taken before the host's writes would
    // bring the old values back.
    ASSERT_EQ(made->setMode(ZAVI_LOOP_OFF), ZAVI_OK);
    for (int i = 50; i < 58; ++i)
    {
        EXPECT_EQ(at(made, i, 0), int16_t(-1000 - i)) << i;
    }
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, StreamsAndSoundsWithoutMemoryCannotBeLocked)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    void *p1 = nullptr;
    unsigned int l1 = 0;
    // The first pointer and length are valid, so the refusal comes from the stream's type and not
    // from a missing argument.
    EXPECT_EQ(made->lock(0, 4, &p1, nullptr, &l1, nullptr), ZAVI_ERR_WRONG_TYPE_FOR_CALL);
    EXPECT_EQ(made->release(), ZAVI_OK);
}
