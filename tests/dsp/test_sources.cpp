// Sources: the resampler over a read callback, the plain source operations, the wave-table and
// emulated units over sample data, codec pools and the codec unit with a small codec of the
// test's own. Expected audio is worked out from the source frames and the interpolation's
// definition, never from another run of the engine.
#include "dsp/zavi_dsp_codec.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dsp_resampler.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace ZAVI;

namespace
{
// Positions are 64-bit fixed point with 32 fraction bits, so kOne is one whole frame and 250 *
// kOne + 7 is frame 250 plus 7/2^32 of a frame.
constexpr uint64_t kOne = 1ull << 32;

// A mono float source of frames value(n) = sin(0.05 n) + n / 1000, with an optional end.
struct FeedSource
{
    uint32_t next = 0;
    uint32_t end = 0xFFFFFFFF; // frames before the data ends
    bool stall = false;        // returns nothing and no end
    uint32_t calls = 0;

    // The sine makes neighbouring frames differ unevenly and the ramp keeps later periods from
    // repeating earlier ones, so a shifted or repeated frame shows up. value(0) is exactly 0 and
    // cannot be told from silence.
    static float value(uint32_t n) { return std::sin(0.05f * float(n)) + float(n) / 1000.0f; }
};
// The read callback is a plain function without access to the fixture, so it reaches the feed
// through this pointer. Tests restart the feed by assigning to the same object, which keeps the
// pointer valid.
FeedSource *gFeed = nullptr;

// Stands in for a decoder: it delivers up to *length frames from feed.next onwards and writes the
// delivered count back to *length. The three outcomes are a full read, a short read with end of
// file, and, when stalled, zero frames with ZAVI_OK.
ZAVI_RESULT feedRead(ZAVI_DSP_STATE *, void *destination, void *, unsigned int *length, int *channels)
{
    FeedSource &feed = *gFeed;
    feed.calls++;
    if (feed.stall)
    {
        *length = 0;
        return ZAVI_OK;
    }
    float *out = static_cast<float *>(destination);
    uint32_t frames = *length;
    ZAVI_RESULT result = ZAVI_OK;
    // A read that stops exactly at the end already reports end of file. With end = 20 and requests
    // of 16, the first read gives 16 frames, the second gives 4 with ZAVI_ERR_FILE_EOF, and a
    // further one gives 0 with the same result.
    if (feed.next + frames >= feed.end)
    {
        frames = feed.end - feed.next;
        result = ZAVI_ERR_FILE_EOF;
    }
    for (uint32_t i = 0; i < frames; i++)
    {
        for (int c = 0; c < *channels; c++)
        {
            // Samples are interleaved, and each channel of a frame gets the same value.
            out[i * *channels + c] = FeedSource::value(feed.next + i);
        }
    }
    feed.next += frames;
    *length = frames;
    return result;
}

// Deletes a resampler that the test made with new, as the exact type it was made as.
struct DeleteResampler
{
    void operator()(DSPResampler *resampler) const
    {
        // The qualified call runs exactly this destructor without virtual dispatch. The memory is
        // then returned separately, matching the plain new in makeResampler.
        resampler->DSPResampler::~DSPResampler();
        ::operator delete(resampler);
    }
};

// Owns the system, the feed and the resamplers of one test. Units hold a raw pointer to the
// system, so it has to outlive them.
class SourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = std::make_unique<SystemI>();
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        gFeed = &feed;
    }
    void TearDown() override
    {
        // Units are released while the system's locks still exist. Their memory goes later, when
        // the fixture's members are destroyed.
        for (auto &unit : resamplers)
        {
            unit->release();
        }
        system->freeLocks();
    }

    // A resampler of the given block length, mono float, fed by the feed at rate frequency.
    DSPResampler *makeResampler(uint32_t block, float frequency, int32_t method)
    {
        // The vector takes ownership at once, so TearDown releases the unit even if a later
        // expectation here fails. A test may make several resamplers.
        resamplers.emplace_back(new DSPResampler());
        DSPResampler *resampler = resamplers.back().get();
        resampler->mSystem = system.get();
        // The test owns the memory: the node's release must not free it.
        resampler->setFlag(DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_EXTERNAL_STORAGE);
        DSPResamplerCreateParams params;
        params.blockLength = block;
        params.channels = 1;
        params.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
        params.allocate = true;
        // The description is copied so that the creation data can point at this call's local
        // parameters without changing what getDescriptionEx returns.
        DSPDescriptionEx ex = *DSPResampler::getDescriptionEx();
        ex.mCreationData = &params;
        EXPECT_EQ(resampler->initFromDescription(&ex), ZAVI_OK);
        resampler->setReadCallback(feedRead);
        // The step per output frame is the frequency divided by this rate: 24000 gives half a
        // source frame, 48000 gives exactly one.
        resampler->mOutputRate = 48000.0f;
        resampler->setFrequency(frequency);
        resampler->mResamplerMethod = method;
        EXPECT_EQ(resampler->setChannelFormat(0, 1, ZAVI_SPEAKERMODE_DEFAULT), ZAVI_OK);
        return resampler;
    }

    std::vector<float> read(DSPResampler *unit, uint32_t frames)
    {
        // The fill value lies outside the range the feed and silence can produce, so a sample the
        // unit failed to write fails the comparison.
        std::vector<float> out(frames, -7.0f);
        int channels = 1;
        EXPECT_EQ(unit->readInternal(out.data(), &channels, frames), ZAVI_OK);
        return out;
    }

    // Declared before the resamplers so that it is destroyed after them, since members are
    // destroyed in reverse order.
    std::unique_ptr<SystemI> system;
    std::vector<std::unique_ptr<DSPResampler, DeleteResampler>> resamplers;
    FeedSource feed;
};
} // namespace

// ---- Resampler ----

TEST_F(SourceTest, ResamplerAtTheOutputRateCopiesTheSourceWithEveryMethod)
{
    for (int32_t method : {1, 2, 3, 4})
    {
        // All methods share one feed, so it must restart at frame 0 for each new resampler.
        feed = FeedSource();
        DSPResampler *unit = makeResampler(16, 48000.0f, method);
        const std::vector<float> out = read(unit, 100); // across several fills of 16
        for (uint32_t k = 0; k < out.size(); k++)
        {
            // Exact equality is right here: a step of one frame keeps the fraction at zero, so no
            // method has anything to blend.
            ASSERT_EQ(out[k], FeedSource::value(k)) << "method " << method << " frame " << k;
        }
        // The position counts rendered frames, not fetched ones. 100 is not a multiple of the
        // 16-frame block, so counting whole fills would give a different number.
        EXPECT_EQ(unit->mPosition, 100 * kOne);
    }
}

TEST_F(SourceTest, ResamplerAtHalfRateInterpolatesLinearlyAcrossFills)
{
    DSPResampler *unit = makeResampler(16, 24000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    // 90 outputs at half rate use source frames 0 to 45 and cross the block edges at 16 and 32.
    // Output 31, for example, is the mean of frames 15 and 16, the last of one fill and the first
    // of the next.
    const std::vector<float> out = read(unit, 90);
    for (uint32_t k = 0; k < out.size(); k++)
    {
        // Step 1/2: frame k lies halfway between source frames k/2 and k/2 + 1 when k is odd.
        const uint32_t i = k / 2;
        const float expected =
            k % 2 ? 0.5f * FeedSource::value(i) + 0.5f * FeedSource::value(i + 1) : FeedSource::value(i);
        ASSERT_NEAR(out[k], expected, 1e-6f) << k;
    }
}

TEST_F(SourceTest, ResamplerEndsWithSilenceAndFinishesFromTheNextTick)
{
    feed.end = 20;
    DSPResampler *unit = makeResampler(16, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    // With the mixer-side flag set, reaching the end finishes a unit at once. Clearing it makes
    // the finish wait for the next tick, which the checks at ticks 5 and 6 rely on.
    unit->clearFlag(DSPI_FLAG_MIXER_SIDE);
    system->mDSPTick = 5;
    std::vector<float> out = read(unit, 64);
    for (uint32_t k = 0; k < 20; k++)
    {
        EXPECT_EQ(out[k], FeedSource::value(k));
    }
    for (uint32_t k = 20; k < 64; k++)
    {
        ASSERT_EQ(out[k], 0.0f) << k;
    }
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten is caught.
    bool finished = true;
    unit->isFinished(&finished);
    EXPECT_FALSE(finished);
    system->mDSPTick = 6;
    unit->isFinished(&finished);
    EXPECT_TRUE(finished);

    // Silence from then on, until a position is set.
    out = read(unit, 32);
    for (float v : out)
    {
        EXPECT_EQ(v, 0.0f);
    }
    // The feed has no seek of its own, so the test rewinds it by hand, which also removes the end
    // at 20. Setting the position then takes the unit out of its finished state.
    feed = FeedSource();
    ASSERT_EQ(unit->setPositionInternal(0), ZAVI_OK);
    out = read(unit, 4);
    // Frame 1 is compared because frame 0 has the value 0 and would pass even if the unit were
    // still silent.
    EXPECT_EQ(out[1], FeedSource::value(1));
}

TEST_F(SourceTest, ResamplerGetsSilenceFromACallbackThatBringsNothing)
{
    // The callback now gives neither data nor an end. A fill loop that waited for either would not
    // return.
    feed.stall = true;
    DSPResampler *unit = makeResampler(16, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    const std::vector<float> out = read(unit, 64); // returns at all
    for (float v : out)
    {
        EXPECT_EQ(v, 0.0f);
    }
    // 64 frames in blocks of 16 would take four successful fills, so fewer than four calls shows
    // that the unit gives up early instead of retrying for each block.
    EXPECT_LT(feed.calls, 4u);
    bool finished = true;
    unit->isFinished(&finished);
    // No end of data was reported, so the silence must not be taken for the end of the sound.
    EXPECT_FALSE(finished);
}

TEST_F(SourceTest, ResamplerNearlyStandingStillReadsInsideItsBuffer)
{
    // A step at or below 256 once had runs unbounded by the filled frames; under the address
    // sanitizer a read past the buffer would stop this test.
    DSPResampler *unit = makeResampler(8, 0.001f, ZAVI_DSP_RESAMPLER_SPLINE);
    for (int block = 0; block < 8; block++)
    {
        const std::vector<float> out = read(unit, 512);
        for (float v : out)
        {
            ASSERT_TRUE(std::isfinite(v));
        }
    }
    // The same unit now jumps to nearly four source frames per output. 512 outputs cross about
    // 1997 source frames, or some 250 fills of 8, so refilling is exercised right after the near
    // standstill.
    unit->setFrequency(48000.0f * 3.9f);
    const std::vector<float> fast = read(unit, 512);
    EXPECT_TRUE(std::isfinite(fast.back()));
}

TEST_F(SourceTest, LoopingSourceKeepsReadingPastEndOfDataOnlyWhileLoopsRemain)
{
    feed.end = 10;
    DSPResampler *unit = makeResampler(16, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    unit->mMode = kSourceLoopNormal;
    // A loop count of -1 means looping without end, so end of file from the callback is not the
    // end of the sound and reading goes on. The feed does not rewind itself and answers the later
    // calls with zero frames.
    unit->mLoopCount = -1;
    read(unit, 40);
    EXPECT_GT(feed.calls, 1u);
    bool finished = true;
    unit->isFinished(&finished);
    EXPECT_FALSE(finished);

    feed = FeedSource();
    feed.end = 10;
    // With no loops remaining, the loop mode alone does not keep the source alive, and the same
    // end of file finishes it. The mixer-side flag is still set, so this shows without a tick
    // change.
    unit->mLoopCount = 0;
    ASSERT_EQ(unit->setPositionInternal(0), ZAVI_OK);
    read(unit, 40);
    unit->isFinished(&finished);
    EXPECT_TRUE(finished);
}

TEST_F(SourceTest, ResamplerCreationChecksBlockLengthAndFormat)
{
    struct Case
    {
        uint32_t block;
        int32_t format;
        ZAVI_RESULT expected;
    };
    // Each rejected case has just one bad value. Block lengths 7 and 8 straddle the smallest
    // accepted length, and formats 6 and -1 fail with a valid block of 16.
    for (const Case &c : {Case{7, 5, ZAVI_ERR_INTERNAL_ERROR}, Case{8, 5, ZAVI_OK}, Case{16, 6, ZAVI_ERR_FORMAT},
                          Case{16, -1, ZAVI_ERR_FORMAT}, Case{16, 0, ZAVI_OK}})
    {
        DSPResampler unit;
        unit.mSystem = system.get();
        DSPResamplerCreateParams params;
        params.blockLength = c.block;
        params.format = c.format;
        params.channels = 2;
        EXPECT_EQ(unit.create(&params), c.expected) << c.block << " " << c.format;
        if (c.expected == ZAVI_OK)
        {
            // Both accepted formats end up as float: 5 as given, and 0 by being replaced.
            EXPECT_EQ(unit.mSourceFormat, ZAVI_SOUND_FORMAT_PCMFLOAT);
        }
    }
}

TEST_F(SourceTest, SourcePositionStopsAtTheLengthOrWrapsFullyInsideTheLoop)
{
    DSPResampler *unit = makeResampler(16, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    unit->mLength = 1000;
    // 900 + 256 would be 1156, so the position must stop at the length of 1000.
    unit->mPosition = 900 * kOne;
    read(unit, 256);
    EXPECT_EQ(unit->mPosition, 1000 * kOne);

    // Loop 100..199 with 512 frames a read: wrapped fully, not once.
    unit->mMode = kSourceLoopNormal;
    unit->mLoopCount = -1;
    unit->mLoopStart = 100;
    unit->mLoopLength = 100;
    unit->mPosition = 150 * kOne;
    read(unit, 512);
    // 150 + 512 = 662 lies 562 frames past the loop start, and 562 % 100 = 62 leaves the position
    // at 162. Subtracting the loop length once would leave 562, still outside the loop.
    EXPECT_EQ(unit->mPosition, (100 + (150 + 512 - 100) % 100) * kOne);

    // Loop count 0: the loop bit alone does not wrap; the position stops at the length.
    unit->mLoopCount = 0;
    unit->mPosition = 150 * kOne;
    read(unit, 1024);
    EXPECT_EQ(unit->mPosition, 1000 * kOne);

    // Backwards without a loop: stops at 0.
    unit->mMode = 0;
    // A negative frequency moves the position down. 30 - 64 is below zero, which an unsigned
    // position would turn into a huge value if it were not stopped at 0.
    unit->setFrequency(-48000.0f);
    unit->mPosition = 30 * kOne;
    read(unit, 64);
    EXPECT_EQ(unit->mPosition, 0u);
}

// ---- Plain source operations ----

TEST_F(SourceTest, PlainSourceFinishingFrequencyAndLoopHandOver)
{
    DSPSource source;
    source.mSystem = system.get();
    source.reset();
    source.mLength = 100;
    source.setPositionInternal(250 * kOne + 7);
    // Only the whole frame is limited, from 250 to 100; the fraction of 7 is carried over.
    EXPECT_EQ(source.mPosition, 100 * kOne + 7);

    system->mDSPTick = 10;
    // Finishing at tick 10 arms tick 11. The second call at tick 11 would arm 12 if it replaced
    // the first, and a source told repeatedly to finish would then keep putting off its end.
    source.setFinished(true, false, false);
    system->mDSPTick = 11;
    source.setFinished(true, false, false); // the first tick stays
    EXPECT_EQ(source.mFinishTick.load(), 11u);
    bool finished = false;
    source.isFinished(&finished);
    EXPECT_TRUE(finished);
    // A pending disconnect hides the finished state for as long as the flag is set, although the
    // finish tick has been reached.
    source.setFlag(DSPI_FLAG_DISCONNECT_PENDING);
    source.isFinished(&finished);
    EXPECT_FALSE(finished);
    source.clearFlag(DSPI_FLAG_DISCONNECT_PENDING);
    // A true second argument finishes the source at once, without waiting for a tick.
    source.setFinished(true, true, false);
    source.setFinished(true, false, false); // a finished source is re-armed to the next tick
    EXPECT_EQ(source.mFinishTick.load(), 12u);

    float frequency = 0;
    source.setFrequency(-22050.0f);
    source.getFrequency(&frequency);
    EXPECT_EQ(frequency, -22050.0f);
    source.mMode = kSourceLoopBidi;
    // In a bidirectional loop the sign is the current direction, not part of the requested pitch.
    // The source was running backwards at -22050, so a request for 44100 becomes -44100.
    source.setFrequency(44100.0f);
    source.getFrequency(&frequency);
    EXPECT_EQ(frequency, -44100.0f);
    EXPECT_EQ(source.getFrequency(nullptr), ZAVI_ERR_BAD_PARAMETER);

    source.mLoopCount = 3;
    // Posting -2 leaves the count of 3 untouched, while -1 is taken over. Afterwards the pending
    // slot is back at its marker, so a posted count is applied once.
    source.postLoopCount(-2);
    source.takeOverLoopCount();
    EXPECT_EQ(source.mLoopCount, 3);
    source.postLoopCount(-1);
    source.takeOverLoopCount();
    EXPECT_EQ(source.mLoopCount, -1);
    EXPECT_EQ(source.mPendingLoopCount.load(), kSourceNoPendingLoopCount);
}

// ---- Wave-table and emulated units ----

namespace
{
// A sample in memory with spare frames on both sides, as the sample store keeps them.
struct StoredSample
{
    static constexpr uint32_t kSpare = 8;
    std::vector<int16_t> store;
    DSPSoundData data;

    StoredSample(uint32_t frames, int16_t spareValue)
    {
        // The whole store gets the spare value first and the real frames then overwrite the
        // middle, leaving eight spare frames on each side.
        store.assign(frames + 2 * kSpare, spareValue);
        for (uint32_t n = 0; n < frames; n++)
        {
            store[kSpare + n] = value(n);
        }
        data.length = frames;
        data.channels = 1;
        data.format = ZAVI_SOUND_FORMAT_PCM16;
        // The data pointer is frame 0, not the start of the allocation, so reading up to eight
        // frames before the start or past the end stays inside the store.
        data.data = store.data() + kSpare;
    }
    // A straight line through 16-bit values. It fits up to frame 858, which gives 32746; a longer
    // sample would overflow.
    static int16_t value(uint32_t n) { return int16_t(1000 + 37 * int32_t(n)); }
    static float scaled(int64_t n) { return float(value(uint32_t(n))) / 32768.0f; }
};

// A source bound to sample data and played without a mixer, with its last output kept for
// checking.
struct PlayedSource
{
    DSPSource unit;
    std::vector<float> out;

    PlayedSource(SystemI *system, const DSPSoundData *sound, float frequency, int32_t method)
    {
        unit.mSystem = system;
        unit.setFlag(DSPI_FLAG_MIXER_SIDE);
        unit.reset();
        unit.initFromSound(sound);
        unit.mOutputRate = 48000.0f;
        unit.setFrequency(frequency);
        unit.mResamplerMethod = method;
    }
    ZAVI_RESULT play(uint32_t frames, bool emulated = false)
    {
        out.assign(frames, -9.0f);
        // A null output selects the emulated path, which advances the position and loops without
        // writing audio. out then keeps its fill value of -9.
        return playSource(&unit, emulated ? nullptr : out.data(), frames, 1.0f);
    }
};
} // namespace

TEST_F(SourceTest, OneShotSampleAtTheOutputRatePlaysItsFramesThenSilence)
{
    StoredSample sample(50, 0);
    PlayedSource played(system.get(), &sample.data, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    played.unit.clearFlag(DSPI_FLAG_MIXER_SIDE);
    system->mDSPTick = 3;
    // One call runs across the end at frame 50, so the switch from sample to silence happens
    // inside a single block.
    ASSERT_EQ(played.play(64), ZAVI_OK);
    for (uint32_t k = 0; k < 50; k++)
    {
        ASSERT_EQ(played.out[k], StoredSample::scaled(k));
    }
    for (uint32_t k = 50; k < 64; k++)
    {
        ASSERT_EQ(played.out[k], 0.0f);
    }
    bool finished = true;
    played.unit.isFinished(&finished);
    EXPECT_FALSE(finished);
    system->mDSPTick = 4;
    played.unit.isFinished(&finished);
    EXPECT_TRUE(finished);
}

TEST_F(SourceTest, WaveTableRendersEachMethodAsDefined)
{
    // The sample is a straight line, so linear, cubic and spline all give the line itself at
    // any fraction, and no interpolation gives the frame below.
    StoredSample sample(400, 0);
    for (int32_t method : {1, 2, 3, 4})
    {
        PlayedSource played(system.get(), &sample.data, 48000.0f * 0.75f, method);
        played.unit.mPosition = 5 * kOne;
        ASSERT_EQ(played.play(200), ZAVI_OK);
        for (uint32_t k = 0; k < 200; k++)
        {
            // At k = 1, x is 5.75: method 1 gives frame 5, or 1185 / 32768, and the others give
            // 1212.75 / 32768. The last x is 154.25, well short of the end, so no zeros enter the
            // interpolation.
            const double x = 5.0 + 0.75 * k;
            const double expected = method == 1 ? StoredSample::scaled(int64_t(x)) : (1000.0 + 37.0 * x) / 32768.0;
            ASSERT_NEAR(played.out[k], expected, 2e-6) << "method " << method << " frame " << k;
        }
    }
}

TEST_F(SourceTest, BidirectionalLoopReflectsAtBothEndsWithoutCountingLoops)
{
    StoredSample sample(100, 0);
    sample.data.mode = kSourceLoopBidi;
    sample.data.loopStart = 20;
    sample.data.loopLength = 30;
    sample.data.loopCount = 2;
    PlayedSource played(system.get(), &sample.data, 48000.0f, ZAVI_DSP_RESAMPLER_NOINTERP);
    // The loop covers frames 20 to 49. 55 outputs pass its end and leave the source a few frames
    // into the way back.
    ASSERT_EQ(played.play(55), ZAVI_OK);
    // 0..49 forwards, reflected at 50 into 50, 49, ... backwards.
    EXPECT_EQ(played.out[49], StoredSample::scaled(49));
    EXPECT_EQ(played.out[51], StoredSample::scaled(49));
    EXPECT_EQ(played.unit.mReverse, 1u);
    // The way down to frame 20 takes about 26 of these 40 frames. The rest run upwards again
    // without reaching the end, so the direction is forwards when the call returns.
    ASSERT_EQ(played.play(40), ZAVI_OK); // back down to 20 and reflected again
    EXPECT_EQ(played.unit.mReverse, 0u);
    EXPECT_EQ(played.unit.mLoopCount, 2);
}

TEST_F(SourceTest, NormalLoopCountTwoJumpsBackTwiceThenPlaysToTheEnd)
{
    StoredSample sample(60, 0);
    sample.data.mode = kSourceLoopNormal;
    sample.data.loopStart = 10;
    sample.data.loopLength = 20; // frames 10..29
    sample.data.loopCount = 2;
    PlayedSource played(system.get(), &sample.data, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
    // A count of 2 means two jumps back, so the looped frames are heard three times. The total is
    // 30 frames up to the loop end, two repeats of 20, the 30 frames after it and 4 of silence.
    ASSERT_EQ(played.play(30 + 20 + 20 + 30 + 4), ZAVI_OK);
    std::vector<int64_t> frames;
    for (int64_t n = 0; n < 30; n++)
    {
        frames.push_back(n);
    }
    for (int pass = 0; pass < 2; pass++)
    {
        for (int64_t n = 10; n < 30; n++)
        {
            frames.push_back(n);
        }
    }
    for (int64_t n = 30; n < 60; n++)
    {
        frames.push_back(n);
    }
    for (size_t k = 0; k < frames.size(); k++)
    {
        ASSERT_EQ(played.out[k], StoredSample::scaled(frames[k])) << k;
    }
    EXPECT_EQ(played.out[frames.size()], 0.0f);
    EXPECT_EQ(played.unit.mLoopCount, 0);
}

TEST_F(SourceTest, LastFramesOfAFinishedLoopInterpolateAgainstZeros)
{
    // Spare frames hold a loud value; the last pass must not hear it.
    StoredSample sample(40, 30000);
    sample.data.mode = kSourceLoopNormal;
    sample.data.loopStart = 0;
    sample.data.loopLength = 40;
    sample.data.loopCount = 0;
    PlayedSource played(system.get(), &sample.data, 48000.0f * 0.5f, ZAVI_DSP_RESAMPLER_LINEAR);
    played.unit.mPosition = 36 * kOne;
    ASSERT_EQ(played.play(16), ZAVI_OK);
    // 36, 36.5, ... 39.5: the last half step goes from frame 39 towards a zero.
    EXPECT_NEAR(played.out[6], StoredSample::scaled(39), 1e-6);
    // Output 7 is at 39.5: half of frame 39 (2443) plus half of zero, or 1221.5 before scaling.
    // Blending with the spare value of 30000 instead would give about 16221.
    EXPECT_NEAR(played.out[7], 0.5f * StoredSample::scaled(39), 1e-6);
    EXPECT_EQ(played.out[8], 0.0f);
}

TEST_F(SourceTest, EmptyOrOutsideLoopPointsNeverHang)
{
    StoredSample sample(30, 0);
    sample.data.mode = kSourceLoopNormal;
    sample.data.loopCount = -1;
    // The three cases are an empty loop, a loop starting beyond the 30 frames and a loop ending
    // beyond them. With endless looping, an empty loop could jump back forever without moving on.
    for (auto [start, length] : {std::pair<uint32_t, uint32_t>{5, 0}, {500, 10}, {25, 1000}})
    {
        PlayedSource played(system.get(), &sample.data, 48000.0f, ZAVI_DSP_RESAMPLER_LINEAR);
        // The points are set on the unit after binding, so they reach the playing code directly
        // whatever binding does with a sound's own loop points.
        played.unit.mLoopStart = start;
        played.unit.mLoopLength = length;
        ASSERT_EQ(played.play(256), ZAVI_OK);
        EXPECT_LE(sourceFrame(played.unit.mPosition), 30u) << start << " " << length;
    }
}

TEST_F(SourceTest, EmulatedUnitKeepsTheWaveTablePosition)
{
    StoredSample sample(300, 0);
    sample.data.mode = kSourceLoopNormal;
    sample.data.loopStart = 40;
    sample.data.loopLength = 77;
    sample.data.loopCount = 3;
    PlayedSource wave(system.get(), &sample.data, 48000.0f * 1.37f, ZAVI_DSP_RESAMPLER_CUBIC);
    PlayedSource emulated(system.get(), &sample.data, 48000.0f * 1.37f, ZAVI_DSP_RESAMPLER_CUBIC);
    // Three jumps of 77 frames and the 300-frame length make 531 source frames, used up in the
    // seventh block at a step of 1.37. The twelve blocks therefore cover the loops, the end and
    // the time after it.
    for (int block = 0; block < 12; block++)
    {
        ASSERT_EQ(wave.play(64), ZAVI_OK);
        ASSERT_EQ(emulated.play(64, true), ZAVI_OK);
        ASSERT_EQ(wave.unit.mPosition, emulated.unit.mPosition) << block;
        ASSERT_EQ(wave.unit.mLoopCount, emulated.unit.mLoopCount);
    }
}

TEST_F(SourceTest, SoundWithoutDataGivesSilenceAndFinishes)
{
    DSPSoundData empty;
    // The sound has a length but no sample pointer, so the length alone must not lead the unit to
    // read.
    empty.length = 100;
    DSPSource unit;
    unit.mSystem = system.get();
    unit.setFlag(DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_EXTERNAL_STORAGE);
    DSPDescriptionEx ex = *DSPWaveTable::getDescriptionEx();
    ASSERT_EQ(unit.initFromDescription(&ex), ZAVI_OK);
    ASSERT_EQ(unit.initFromSound(&empty), ZAVI_OK);
    std::vector<float> samples(32, 5.0f);
    float *buffers[] = {samples.data()};
    int channels[] = {1};
    ZAVI_DSP_BUFFER_SET out = {1, channels, nullptr, buffers, ZAVI_SPEAKERMODE_MONO};
    ASSERT_EQ(DSPWaveTable::process(&unit.mState, 32, nullptr, &out, 0, ZAVI_DSP_PROCESS_PERFORM), ZAVI_OK);
    EXPECT_EQ(samples[31], 0.0f);
    // After the silent block, the query reports silence, which tells the caller that there is
    // nothing to process.
    EXPECT_EQ(DSPWaveTable::process(&unit.mState, 32, nullptr, &out, 0, ZAVI_DSP_PROCESS_QUERY), ZAVI_ERR_DSP_SILENCE);
    unit.release();
}

// ---- Codec pools and the codec unit ----

namespace
{
// A codec of the test's own: "decodes" PCM16 mono frames stored as they are, in blocks of 16
// frames; seeks only to block boundaries and can be told to fail them.
constexpr uint32_t kTestBlock = 16;
int gSeeks = 0;
bool gFailSeek = false;

ZAVI_RESULT ZAVI_CALL testContextInfo(ZAVI_CODEC_STATE *, int, unsigned int *instanceBytes, unsigned int *blockLength,
                                      ZAVI_SOUND_FORMAT *format, ZAVI_MEMORY_TYPE *, void *)
{
    *instanceBytes = 48;
    *blockLength = kTestBlock;
    // The caller may pass no format pointer; the instance size and block length are written
    // unconditionally.
    if (format)
    {
        *format = ZAVI_SOUND_FORMAT_PCM16;
    }
    return ZAVI_OK;
}

// Copies frames from the codec's file. With a null buffer the frames go to scratch memory, so the
// file still moves on and the caller can skip frames it does not want.
ZAVI_RESULT ZAVI_CALL testRead(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames, unsigned int *read)
{
    Codec *codec = Codec::fromState(state);
    std::vector<int16_t> scratch(frames);
    uint32_t bytes = 0;
    const ZAVI_RESULT result = codec->mFile->read(buffer ? buffer : scratch.data(), 2, frames, &bytes);
    *read = bytes;
    return result;
}

ZAVI_RESULT ZAVI_CALL testSetPosition(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT)
{
    // Counted before the checks, so refused seeks count as well.
    gSeeks++;
    if (gFailSeek || position % kTestBlock)
    {
        return ZAVI_ERR_FILE_SEEK;
    }
    // A mono PCM16 frame is two bytes, so frame 16 is byte 32.
    return Codec::fromState(state)->mFile->seek(int32_t(position * 2), 0);
}

CodecDescriptionEx testCodecDescription(bool withContext)
{
    CodecDescriptionEx description;
    description.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
    description.name = "test codec";
    description.read = testRead;
    description.setposition = testSetPosition;
    description.timeunits = ZAVI_TIMEUNIT_PCM;
    description.objectSize = sizeof(Codec);
    description.type = 77;
    description.getcontextinfo = withContext ? testContextInfo : nullptr;
    return description;
}

// The sound's own codec: it answers the wave format of its one subsound.
struct CompressedSound
{
    std::vector<int16_t> encoded;
    ZAVI_CODEC_WAVEFORMAT format = {};
    Codec codec;
    DSPSoundData data;

    explicit CompressedSound(uint32_t frames)
    {
        for (uint32_t n = 0; n < frames; n++)
        {
            // No frame is zero, not even the first, which is 1. A decoded frame can therefore not
            // be mistaken for silence.
            encoded.push_back(int16_t(n * 10 + 1));
        }
        format.format = ZAVI_SOUND_FORMAT_PCM16;
        format.channels = 1;
        format.frequency = 48000;
        format.lengthpcm = frames;
        codec.mDescription = testCodecDescription(true);
        codec.mState.waveformat = &format;
        codec.mState.numsubsounds = 0;
        data.mode = ZAVI_CREATECOMPRESSEDSAMPLE;
        data.length = frames;
        data.channels = 1;
        data.format = ZAVI_SOUND_FORMAT_PCM16;
        data.encodedData = encoded.data();
        data.encodedBytes = uint32_t(encoded.size() * 2);
        data.codec = &codec;
        data.frequency = 48000.0f;
    }
    static float scaled(uint32_t n) { return float(int16_t(n * 10 + 1)) / 32768.0f; }
};

class CodecPoolTest : public SourceTest
{
protected:
    void SetUp() override
    {
        SourceTest::SetUp();
        // These are globals and would otherwise carry over from the test before.
        gSeeks = 0;
        gFailSeek = false;
        pool.mSystem = system.get();
        description = testCodecDescription(true);
    }
    void TearDown() override
    {
        // The pool is closed before the base class frees the locks of the system that its units
        // use.
        EXPECT_EQ(pool.close(), ZAVI_OK);
        SourceTest::TearDown();
    }

    // Takes a unit from the pool and binds it to the sound. The cast relies on this pool creating
    // codec units. With the mixer-side flag set, the unit finishes without waiting for a tick.
    DSPCodec *bind(CompressedSound &sound)
    {
        DSPSource *unit = nullptr;
        EXPECT_EQ(pool.alloc(1, &unit), ZAVI_OK);
        DSPCodec *codec = static_cast<DSPCodec *>(unit);
        codec->setFlag(DSPI_FLAG_MIXER_SIDE);
        EXPECT_EQ(codec->initFromSound(&sound.data), ZAVI_OK);
        codec->mOutputRate = 48000.0f;
        codec->setFrequency(48000.0f);
        codec->mResamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
        return codec;
    }
    std::vector<float> read(DSPCodec *unit, uint32_t frames)
    {
        std::vector<float> out(frames, -7.0f);
        int channels = 1;
        EXPECT_EQ(unit->readInternal(out.data(), &channels, frames), ZAVI_OK);
        return out;
    }

    DSPCodecPool pool;
    CodecDescriptionEx description;
};
} // namespace

TEST_F(CodecPoolTest, PoolHandsOutItsUnitsAndTakesThemBack)
{
    CodecDescriptionEx bare = testCodecDescription(false);
    // A codec without context information cannot serve a pool. The refusal leaves the pool
    // uninitialised, so the next call can still succeed.
    EXPECT_EQ(pool.init(kCodecPoolADPCM, &bare, 2, 2), ZAVI_ERR_PLUGIN_ERROR);
    ASSERT_EQ(pool.init(kCodecPoolADPCM, &description, 2, 2), ZAVI_OK);
    // Repeating the same set-up is accepted, but asking for a different number of units is an
    // error.
    EXPECT_EQ(pool.init(kCodecPoolADPCM, &description, 2, 2), ZAVI_OK);
    EXPECT_EQ(pool.init(kCodecPoolADPCM, &description, 3, 2), ZAVI_ERR_INTERNAL_ERROR);

    DSPSource *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(pool.alloc(1, &a), ZAVI_OK);
    ASSERT_EQ(pool.alloc(1, &b), ZAVI_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.alloc(1, &c), ZAVI_ERR_CHANNEL_ALLOCATION);
    int32_t inUse = 0, count = 0;
    pool.getUsage(&inUse, &count);
    EXPECT_EQ(inUse, 2);
    EXPECT_EQ(count, 2);

    // Back in the pool but still playing: not handed out until it is finished.
    a->setFinished(false, false, false);
    // Giving up the owner slot is not enough to make a unit available; it must also be finished.
    // The other unit is still held, so allocation fails here and later can return only this one.
    a->clearOwnerSlot();
    EXPECT_EQ(pool.alloc(1, &c), ZAVI_ERR_CHANNEL_ALLOCATION);
    a->setFinished(true, true, false);
    ASSERT_EQ(pool.alloc(1, &c), ZAVI_OK);
    EXPECT_EQ(c, a);
}

TEST_F(CodecPoolTest, DefaultWaveFormatChecksTheIndex)
{
    CompressedSound sound(10);
    ZAVI_CODEC_WAVEFORMAT out = {};
    // The codec has a subsound count of 0, which stands for a single sound: index 0 is valid,
    // while 1 and -1 are not.
    EXPECT_EQ(Codec::defaultGetWaveFormat(sound.codec.state(), 0, &out), ZAVI_OK);
    EXPECT_EQ(out.lengthpcm, 10u);
    EXPECT_EQ(Codec::defaultGetWaveFormat(sound.codec.state(), 1, &out), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(Codec::defaultGetWaveFormat(sound.codec.state(), -1, &out), ZAVI_ERR_BAD_PARAMETER);
    sound.codec.mState.waveformat = nullptr;
    EXPECT_EQ(Codec::defaultGetWaveFormat(sound.codec.state(), 0, &out), ZAVI_ERR_PLUGIN_ERROR);
}

TEST_F(CodecPoolTest, LoopOffABlockBoundaryPlaysOnceMoreThenToTheEnd)
{
    ASSERT_EQ(pool.init(kCodecPoolADPCM, &description, 1, 2), ZAVI_OK);
    CompressedSound sound(100);
    sound.data.mode |= kSourceLoopNormal;
    // The test codec refuses a seek to 37, so the unit must go to 32 and drop five frames on the
    // jump back.
    sound.data.loopStart = 37;  // not on a block of 16
    sound.data.loopLength = 30; // 37..66
    sound.data.loopCount = 1;
    DSPCodec *unit = bind(sound);
    // 67 frames reach the end of the loop, one jump back then plays 37 to 99, which is 63 frames,
    // and the last 10 must be silent.
    const std::vector<float> out = read(unit, 67 + 63 + 10);
    std::vector<uint32_t> frames;
    for (uint32_t n = 0; n < 67; n++)
    {
        frames.push_back(n);
    }
    for (uint32_t n = 37; n < 100; n++)
    {
        frames.push_back(n);
    }
    for (size_t k = 0; k < frames.size(); k++)
    {
        ASSERT_EQ(out[k], CompressedSound::scaled(frames[k])) << k;
    }
    for (size_t k = frames.size(); k < out.size(); k++)
    {
        ASSERT_EQ(out[k], 0.0f) << k;
    }
    bool finished = false;
    unit->isFinished(&finished);
    EXPECT_TRUE(finished);
}

TEST_F(CodecPoolTest, PositionInsideABlockDecodesFromTheBoundaryAndSkips)
{
    ASSERT_EQ(pool.init(kCodecPoolADPCM, &description, 1, 2), ZAVI_OK);
    CompressedSound sound(100);
    DSPCodec *unit = bind(sound);
    ASSERT_EQ(unit->setPositionInternal(sourcePosition(21)), ZAVI_OK);
    // 21 lies in the block that starts at 16. The decoder stands at that boundary after the call,
    // and the five frames before 21 are dropped before the first output.
    EXPECT_EQ(unit->mDecodePosition, 16u);
    const std::vector<float> out = read(unit, 8);
    for (uint32_t k = 0; k < 8; k++)
    {
        ASSERT_EQ(out[k], CompressedSound::scaled(21 + k));
    }

    // A seek the codec refuses is reported, not played from the wrong place.
    gFailSeek = true;
    // Frame 40 belongs to the block at 32, a boundary the codec would accept, so this error comes
    // from gFailSeek alone.
    EXPECT_EQ(unit->setPositionInternal(sourcePosition(40)), ZAVI_ERR_FILE_SEEK);
}

TEST_F(CodecPoolTest, BindingKeepsTheBufferForTheSameShapeAndPendingDisconnectIsSilent)
{
    ASSERT_EQ(pool.init(kCodecPoolADPCM, &description, 1, 2), ZAVI_OK);
    CompressedSound first(50), second(60);
    DSPCodec *unit = bind(first);
    void *buffer = unit->mResampleBuffer;
    // The pool has one unit, so it must be both finished and without an owner before the second
    // sound can be bound to it.
    unit->setFinished(true, true, false);
    unit->clearOwnerSlot();
    DSPCodec *again = bind(second);
    EXPECT_EQ(again, unit);
    // Both sounds are mono PCM16 from the same codec. Only their lengths differ, which is no
    // reason to allocate the buffer again.
    EXPECT_EQ(again->mResampleBuffer, buffer);

    again->setFlag(DSPI_FLAG_DISCONNECT_PENDING);
    // Taken after binding, which may seek itself, so that the comparison covers the read alone.
    const int seeks = gSeeks;
    const std::vector<float> out = read(again, 32);
    for (float v : out)
    {
        EXPECT_EQ(v, 0.0f);
    }
    // A unit waiting to be disconnected must not touch its codec, so the read gives silence
    // without a single seek.
    EXPECT_EQ(gSeeks, seeks);
    again->clearFlag(DSPI_FLAG_DISCONNECT_PENDING);
}
