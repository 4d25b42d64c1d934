// The convolution reverb against direct convolution, across the joins of its three stages, with
// the later stages on the mixer thread and on the worker threads; the worker threads' lifetime;
// the impulse data's checks; the tail, the gain ramps and reset; and the spectral kernels, vector
// against generic.
#include "effect_harness.h"
#include "effects/zavi_convolution_stage.h"
#include "effects/zavi_effect_units.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// The unit's data block: a 16-bit channel count, then interleaved 16-bit samples.
std::vector<uint8_t> impulseData(const std::vector<int16_t> &samples, int channels)
{
    // The count and each sample take two bytes, low byte first. Going through uint16_t keeps the
    // bit pattern of a negative value before the shift: a count of -1 is stored as FF FF, and a
    // sample of 16384 as 00 40.
    std::vector<uint8_t> data(2 + samples.size() * 2);
    const auto put = [&](size_t at, int16_t value) {
        data[at] = uint8_t(uint16_t(value) & 0xFF);
        data[at + 1] = uint8_t(uint16_t(value) >> 8);
    };
    put(0, int16_t(channels));
    for (size_t i = 0; i < samples.size(); i++)
    {
        put(2 + 2 * i, samples[i]);
    }
    return data;
}

// A decaying noise response of frames x channels.
std::vector<int16_t> decayingResponse(uint32_t frames, int channels)
{
    const std::vector<float> n = noise(size_t(frames) * size_t(channels), 1.0f, 777);
    std::vector<int16_t> out(n.size());
    for (size_t i = 0; i < n.size(); i++)
    {
        // Dividing by the channel count gives all channels of a frame the same decay, which falls
        // from 1 at the first frame to nearly e^-3, about 0.05, at the last. The late partitions
        // therefore still carry enough level for a mistake in them to show.
        const size_t frame = i / size_t(channels);
        const double decay = std::exp(-3.0 * double(frame) / double(frames));
        out[i] = int16_t(std::lround(n[i] * 20000.0 * decay));
    }
    return out;
}

// Returns the unit's own result, so a test can expect a refusal as well as success. The length is
// passed in bytes, the channel count included.
ZAVI_RESULT setImpulse(EffectHarness &unit, std::vector<uint8_t> &data)
{
    return unit.node()->setParameterData(ZAVI_DSP_CONVOLUTION_REVERB_IMPULSE_RESPONSE, data.data(),
                                         uint32_t(data.size()));
}

// Channel c of the direct convolution of x (channels interleaved) with h.
std::vector<double> direct(const std::vector<float> &x, const std::vector<int16_t> &h, int channels, int c)
{
    // The convolution sum is taken in double, frames times taps steps long, so that its own
    // rounding stays far below the tolerance it is used with. The result is as long as the input;
    // what would ring on after the last input frame is not computed.
    const size_t frames = x.size() / size_t(channels), taps = h.size() / size_t(channels);
    std::vector<double> y(frames, 0.0);
    for (size_t n = 0; n < frames; n++)
    {
        double sum = 0.0;
        // Stopping at k = n treats the input before frame 0 as silence, and keeps the unsigned n -
        // k from wrapping round.
        for (size_t k = 0; k < taps && k <= n; k++)
        {
            sum += double(x[(n - k) * size_t(channels) + size_t(c)]) *
                   (double(h[k * size_t(channels) + size_t(c)]) / 32768.0);
        }
        y[n] = sum;
    }
    return y;
}

// A limit for the system's convolution threads, and whether workers must exist once the response
// is set. With a limit of 1 the mixer thread does all the stages itself.
struct ThreadCase
{
    unsigned int maxThreads;
    bool workersRun;
};

TEST(ConvolutionReverb, EqualsDirectConvolutionAcrossTheStageJoins)
{
    // B = 64: stage 0 covers 448 frames, stage 1 (256-frame blocks) up to 1984 (T 2, 3) or 960
    // (T 1), stage 2 (1024-frame blocks) the rest; 3000 frames need all three.
    constexpr uint32_t kBlock = 64;
    constexpr int kChannels = 2;
    // With limits 2 and 3, stage 1 holds (1984 - 448) / 256 = 6 blocks and the last 1016 frames
    // fit one block of stage 2. With limit 1, stage 1 holds 2 blocks and the other 2040 frames
    // take two blocks of stage 2.
    const std::vector<int16_t> response = decayingResponse(3000, kChannels);
    const std::vector<float> in = noise(9000 * kChannels, 0.5f, 4242);
    std::vector<double> expected[kChannels];
    for (int c = 0; c < kChannels; c++)
    {
        expected[c] = direct(in, response, kChannels, c);
    }
    for (const ThreadCase t : {ThreadCase{1, false}, ThreadCase{2, true}, ThreadCase{3, true}})
    {
        SCOPED_TRACE(testing::Message() << "maxConvolutionThreads " << t.maxThreads);
        EffectHarness unit(DSPConvolutionReverb::getDescriptionEx(), {48000, kBlock});
        // The limit is set before the unit gets its response, because the workers are expected to
        // be there, or not, as soon as setImpulse returns.
        unit.system()->mAdvancedSettings.maxConvolutionThreads = t.maxThreads;
        ASSERT_EQ(unit.create(), ZAVI_OK);
        // The reference convolves each input channel with the same channel of the response, so the
        // channels must not be linked. The levels stay at their defaults, full wet and no dry,
        // since the reference holds no dry signal.
        ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_CONVOLUTION_REVERB_LINKED, false), ZAVI_OK);
        std::vector<uint8_t> data = impulseData(response, kChannels);
        ASSERT_EQ(setImpulse(unit, data), ZAVI_OK);
        EXPECT_EQ(unit.system()->mConvolutionWorkers != nullptr, t.workersRun);
        const std::vector<float> out = unit.run(in, kChannels, kBlock);
        ASSERT_EQ(out.size(), in.size());
        for (int c = 0; c < kChannels; c++)
        {
            double error = 0.0, energy = 0.0;
            for (size_t n = 0; n < expected[c].size(); n++)
            {
                const double d = double(out[n * kChannels + size_t(c)]) - expected[c][n];
                error += d * d;
                energy += expected[c][n] * expected[c][n];
            }
            // Both sums are of squares, hence the factor 10: -90 dB allows an error energy of one
            // part in 10^9. The error is taken over the whole signal, so a wrong or late block at
            // any join raises it.
            EXPECT_LT(10.0 * std::log10(error / energy), -90.0) << "channel " << c;
        }
        // The system outlives the unit here, so the pointer can still be read after the release.
        // This was the system's only unit, and its workers must go with it.
        unit.release();
        EXPECT_EQ(unit.system()->mConvolutionWorkers, nullptr);
    }
}

TEST(ConvolutionReverb, WorkerThreadsLiveFromTheFirstStageToTheLast)
{
    EffectHarness first(DSPConvolutionReverb::getDescriptionEx(), {48000, 64});
    ASSERT_EQ(first.create(), ZAVI_OK);
    std::vector<uint8_t> data = impulseData(decayingResponse(3000, 1), 1);
    ASSERT_EQ(setImpulse(first, data), ZAVI_OK);
    ConvolutionWorkers *workers = first.system()->mConvolutionWorkers;
    // Without this check the later comparisons with the same pointer would also hold if no workers
    // had ever been started.
    ASSERT_NE(workers, nullptr);

    // A second unit of the same system joins the same two threads.
    DSPI *firstNode = first.node();
    // The harness now refers to the new unit, which is why the first node was kept: it has to be
    // released by hand below, while the second unit still needs the workers.
    ASSERT_EQ(first.create(), ZAVI_OK);
    ASSERT_EQ(setImpulse(first, data), ZAVI_OK);
    EXPECT_EQ(first.system()->mConvolutionWorkers, workers);
    EXPECT_EQ(firstNode->releaseInternal(), ZAVI_OK);
    EXPECT_EQ(first.system()->mConvolutionWorkers, workers);
    // A response short enough for the mixer's stage alone leaves no worker behind.
    std::vector<uint8_t> shortData = impulseData(decayingResponse(100, 1), 1);
    ASSERT_EQ(setImpulse(first, shortData), ZAVI_OK);
    EXPECT_EQ(first.system()->mConvolutionWorkers, nullptr);
}

TEST(ConvolutionReverb, ImpulseDataIsCheckedBeforeItIsRead)
{
    EffectHarness unit(DSPConvolutionReverb::getDescriptionEx(), {48000, 64});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<uint8_t> good = impulseData(decayingResponse(500, 2), 2);
    ASSERT_EQ(setImpulse(unit, good), ZAVI_OK);

    // One refused block, the result it must give, and whether the response set before it survives
    // the refusal.
    struct Bad
    {
        std::vector<uint8_t> data;
        ZAVI_RESULT result;
        bool keepsResponse;
    };
    std::vector<uint8_t> many = impulseData(decayingResponse(10, 33), 33);
    std::vector<uint8_t> none = impulseData({}, 0);
    std::vector<uint8_t> noFrames = impulseData({}, 2);
    noFrames.push_back(0); // one sample byte short of a frame
    // The first two are refused while the old response is still in place: one byte cannot hold the
    // channel count, and 33 channels are too many. The other three cost the unit its response. The
    // last has 3 bytes in all, one of them sample data, where a 2-channel frame takes 4.
    const Bad cases[] = {
        {{1}, ZAVI_ERR_BAD_PARAMETER, true},
        {many, ZAVI_ERR_BAD_PARAMETER, true},
        {impulseData({}, -1), ZAVI_ERR_INTERNAL_ERROR, false},
        {none, ZAVI_ERR_INTERNAL_ERROR, false},
        {noFrames, ZAVI_ERR_INTERNAL_ERROR, false},
    };
    for (const Bad &bad : cases)
    {
        SCOPED_TRACE(bad.data.size());
        // A case may have removed the response, so a good one is put back before each; otherwise
        // keepsResponse would depend on the order of the cases.
        ASSERT_EQ(setImpulse(unit, good), ZAVI_OK);
        std::vector<uint8_t> data = bad.data;
        EXPECT_EQ(setImpulse(unit, data), bad.result);
        int outChannels = 0;
        // The 2-channel response answers for itself; without one, the unit's two dry channels.
        EXPECT_EQ(unit.query(false, 64, 1, &outChannels), ZAVI_OK);
        EXPECT_EQ(outChannels, 2);
        // A unit left without a response has no tail.
        EXPECT_EQ(unit.query(true, 64, 1) == ZAVI_OK, bad.keepsResponse);
    }
}

TEST(ConvolutionReverb, RunningOutOfMemoryLeavesNoHalfBuiltStages)
{
    // Read before the harness exists and compared after its scope has closed, so whatever a failed
    // attempt left behind shows as a difference.
    const uint32_t before = globalPool()->current();
    {
        EffectHarness unit(DSPConvolutionReverb::getDescriptionEx(), {48000, 64});
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_CONVOLUTION_REVERB_LINKED, false), ZAVI_OK);
        std::vector<uint8_t> data = impulseData(decayingResponse(3000, 2), 2);
        // Allowances of 0, 7, 14 and so on up to 56 make the setup fail at nine different depths,
        // on the same unit, so each attempt also starts from what the last failure left.
        for (int allowed = 0; allowed < 60; allowed += 7)
        {
            SCOPED_TRACE(allowed);
            {
                // The inner scope ends the refusal before the unit runs, so that only setting the
                // response meets the shortage.
                RefuseAllocations refuse(allowed);
                EXPECT_EQ(setImpulse(unit, data), ZAVI_ERR_OUT_OF_MEMORY);
            }
            // Dry only, and processing touches no missing stage.
            ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_DRY_LEVEL, 0.0f), ZAVI_OK);
            const std::vector<float> in = noise(256 * 2, 0.5f);
            const std::vector<float> out = unit.run(in, 2, 64);
            // Sample 300 is the left channel of frame 150, past the 128-frame ramp that the dry
            // gain makes on the first pass.
            EXPECT_NEAR(out[300], in[300], 1e-6f);
            EXPECT_EQ(unit.system()->mConvolutionWorkers, nullptr);
        }
    }
    EXPECT_EQ(globalPool()->current(), before);
}

TEST(ConvolutionReverb, TheLastBlockOfTheTailStillPlays)
{
    EffectHarness unit(DSPConvolutionReverb::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<int16_t> response(100, 0);
    response[99] = 16384; // an echo of half the input, 99 frames late
    std::vector<uint8_t> data = impulseData(response, 1);
    ASSERT_EQ(setImpulse(unit, data), ZAVI_OK);
    std::vector<float> in(512, 0.0f), out;
    // The impulse sits late in its block so that its echo, at 500 + 99 = 599, falls at frame 87 of
    // the next one, which has no input of its own.
    in[500] = 1.0f;
    EXPECT_EQ(unit.block(in, out, 512, 1), ZAVI_OK);
    // Idle: the block that holds the echo plays, then silence.
    EXPECT_EQ(unit.block({}, out, 512, 1), ZAVI_OK);
    EXPECT_NEAR(out[500 + 99 - 512], 0.5f, 1e-6f);
    EXPECT_EQ(unit.block({}, out, 512, 1), ZAVI_ERR_DSP_SILENCE);
}

TEST(ConvolutionReverb, RampsFitShortBlocksAndResetSilencesEveryStage)
{
    // 32-frame blocks, shorter than the 128-frame ramps; a response reaching the worker stages.
    EffectHarness unit(DSPConvolutionReverb::getDescriptionEx(), {48000, 32});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<uint8_t> data = impulseData(decayingResponse(2000, 1), 1);
    ASSERT_EQ(setImpulse(unit, data), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_WET_LEVEL, -80.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_DRY_LEVEL, 0.0f), ZAVI_OK);
    const std::vector<float> in = noise(32, 0.5f);
    std::vector<float> out;
    ASSERT_EQ(unit.block(in, out, 32, 1), ZAVI_OK);
    // The dry gain ramps from 0 to 1 within the block and the wet from 1 to 0.
    EXPECT_NEAR(out[31], in[31] + 0.0f, 0.05f);
    // With the dry gain settled at 1 and the wet at 0 the unit has nothing to change and asks to
    // be skipped; the output must then equal the input exactly, not just nearly.
    ASSERT_EQ(unit.block(in, out, 32, 1), ZAVI_ERR_DSP_DONTPROCESS);
    EXPECT_EQ(out, in);

    // Reverb rings, then reset: nothing old sounds again, from any stage.
    ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_WET_LEVEL, 0.0f), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_DRY_LEVEL, -80.0f), ZAVI_OK);
    // 3200 frames are more than the 2000 of the response, so every part of it has had input. The
    // 3200 frames of silence after the reset are again long enough for anything left in a stage to
    // come out.
    unit.run(noise(32 * 100, 0.5f), 1, 32);
    ASSERT_EQ(unit.reset(), ZAVI_OK);
    const std::vector<float> after = unit.run(std::vector<float>(32 * 100, 0.0f), 1, 32);
    for (size_t n = 0; n < after.size(); n++)
    {
        ASSERT_EQ(after[n], 0.0f) << n;
    }
}

TEST(ConvolutionReverb, AShortCallHandsBackTheStartOfAWholeBlock)
{
    std::vector<uint8_t> data = impulseData(decayingResponse(300, 1), 1);
    const std::vector<float> in = noise(512, 0.5f);
    EffectHarness whole(DSPConvolutionReverb::getDescriptionEx());
    EffectHarness part(DSPConvolutionReverb::getDescriptionEx());
    ASSERT_EQ(whole.create(), ZAVI_OK);
    ASSERT_EQ(part.create(), ZAVI_OK);
    ASSERT_EQ(setImpulse(whole, data), ZAVI_OK);
    ASSERT_EQ(setImpulse(part, data), ZAVI_OK);
    std::vector<float> full, shorter;
    // Output frames before 200 cannot depend on input from frame 200 on, so the short call must
    // agree with the whole block there although it never sees the rest.
    whole.block(std::vector<float>(in.begin(), in.begin() + 512), full, 512, 1);
    std::vector<float> first(in.begin(), in.begin() + 200);
    first.resize(200);
    part.block(first, shorter, 200, 1);
    ASSERT_EQ(shorter.size(), 200u);
    for (size_t n = 0; n < shorter.size(); n++)
    {
        EXPECT_NEAR(shorter[n], full[n], 1e-5f) << n; // the transforms round differently
    }
}

TEST(ConvolutionReverb, ABlockLengthThatIsNoPowerOfTwoPlaysDryOnly)
{
    EffectHarness unit(DSPConvolutionReverb::getDescriptionEx(), {48000, 480});
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<uint8_t> data = impulseData(decayingResponse(300, 1), 1);
    // The response is accepted without an error even though this block length cannot be convolved.
    // The wet level is left at its full default, so any wet signal would show in the comparison
    // below.
    EXPECT_EQ(setImpulse(unit, data), ZAVI_OK);
    ASSERT_EQ(unit.set(ZAVI_DSP_CONVOLUTION_REVERB_DRY_LEVEL, 0.0f), ZAVI_OK);
    const std::vector<float> in = noise(480, 0.5f);
    std::vector<float> out;
    unit.block(in, out, 480, 1);
    ASSERT_EQ(out.size(), 960u); // two dry channels
    // The last frame is used because the dry gain has finished its ramp from 0 by then.
    EXPECT_FLOAT_EQ(out[2 * 479], in[479]);
    EXPECT_FLOAT_EQ(out[2 * 479 + 1], in[479]);
}

TEST(ConvolutionReverb, VectorKernelEqualsTheGenericOne)
{
    for (uint32_t blockSize : {8u, 64u, 1024u})
    {
        // A spectrum has blockSize + 1 bins, rounded up to a multiple of four: 9 become 12, 65
        // become 68 and 1025 become 1028. Each spectrum takes two such arrays, one stride apart.
        const uint32_t stride = (blockSize + 1 + 3) & ~3u;
        const uint32_t partitions = 5, history = 6;
        AlignedFloats h, k, a, b;
        ASSERT_EQ(h.allocate(2 * stride * history), ZAVI_OK);
        ASSERT_EQ(k.allocate(2 * stride * partitions), ZAVI_OK);
        ASSERT_EQ(a.allocate(2 * stride), ZAVI_OK);
        ASSERT_EQ(b.allocate(2 * stride), ZAVI_OK);
        const std::vector<float> values = noise(2 * stride * (history + partitions + 1), 1.0f, blockSize);
        std::memcpy(h.data(), values.data(), 2 * stride * history * sizeof(float));
        std::memcpy(k.data(), values.data() + 2 * stride * history, 2 * stride * partitions * sizeof(float));
        std::memcpy(a.data(), values.data() + 2 * stride * (history + partitions), 2 * stride * sizeof(float));
        // Both results start from the same noise rather than from zero, so a difference in how the
        // kernels treat what is already there would show too.
        std::memcpy(b.data(), a.data(), 2 * stride * sizeof(float));
        // The results are not reset between these reads. Starting at the first, a middle and the
        // last of six slots, a run of five neighbouring slots wraps round the end in some cases
        // and not in others.
        for (uint32_t read : {0u, 3u, 5u})
        {
            kConvolutionKernelGeneric({a.data(), a.data() + stride}, h.data(), k.data(), blockSize, stride, partitions,
                                      history, read);
            kConvolutionKernelVector({b.data(), b.data() + stride}, h.data(), k.data(), blockSize, stride, partitions,
                                     history, read);
        }
        for (uint32_t i = 0; i < 2 * stride; i++)
        {
            // Only real bins are compared; the padding may differ between the kernels. For a block
            // of 8 that leaves out indices 9 to 11 and 21 to 23.
            if (i % stride <= blockSize)
            {
                ASSERT_NEAR(b.data()[i], a.data()[i], 1e-5f * (1.0f + std::fabs(a.data()[i]))) << blockSize << " " << i;
            }
        }
    }
}

} // namespace
