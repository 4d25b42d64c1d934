// The filterbank kernels: the synthesis DCT and the IMDCT's DCT-IV against their formulas, the
// vector kernels against the generic ones, and how samples are scaled, clipped, placed and
// skipped.
#include "codecs/mpeg/zavi_mpeg_imdct.h"
#include "codecs/mpeg/zavi_mpeg_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace ZAVI::MPEG;

namespace
{
// Runs the synthesis and transform kernels on silence, constants and seeded noise. Input is one
// pointer per channel to rows of 32 floats per slot, and output is 32 interleaved 16-bit samples
// per channel and slot. A SynthState carries history from call to call, so a test that compares
// two paths gives each its own zeroed state and feeds both the same slots in the same order. The
// two DCT tests keep no state and compare with sums worked out in double.
std::unique_ptr<SynthState> silentState()
{
    auto state = std::make_unique<SynthState>();
    *state = SynthState{};
    return state;
}

// One channel's slots of random subband samples in -limit..limit.
std::vector<float> randomSlots(int slots, float limit, unsigned seed)
{
    // A fixed seed repeats the same input on each run of a build, so a failure can be reproduced.
    // The standard leaves the distribution's algorithm to the library, so another library may draw
    // other values.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-limit, limit);
    std::vector<float> samples(size_t(slots) * 32);
    for (float &s : samples)
    {
        s = value(random);
    }
    return samples;
}

TEST(MPEGSynth, DctMatchesTheFormula)
{
    const std::vector<float> x = randomSlots(1, 1.0f, 1);
    float X[32];
    dct32(x.data(), X);
    for (int j = 0; j < 32; ++j)
    {
        // The transform is unscaled and gives output 0 no special weight: X[0] is the plain sum of
        // the 32 inputs.
        double expected = 0.0;
        for (int k = 0; k < 32; ++k)
        {
            expected += x[k] * std::cos(std::numbers::pi * j * (2 * k + 1) / 64.0);
        }
        EXPECT_NEAR(X[j], expected, 1e-5) << "output " << j;
    }
}

TEST(MPEGImdct, DctIVKernelsMatchTheFormulaAndEachOther)
{
    // Four inputs, which the lane kernel transforms at once: input l in lane l.
    ZAVI::Float4 lanesIn[18];
    ZAVI::Float4 lanesOut[18];
    float inputs[4][18];
    for (unsigned seed = 10; seed < 14; ++seed)
    {
        const std::vector<float> x = randomSlots(1, 100.0f, seed); // 18 of these 32
        std::memcpy(inputs[seed - 10], x.data(), sizeof(inputs[0]));
    }
    for (int k = 0; k < 18; ++k)
    {
        // Transposes the inputs: element k holds value k of all four, so one pass over 18 vectors
        // carries four separate transforms.
        lanesIn[k] = ZAVI::Float4::set(inputs[0][k], inputs[1][k], inputs[2][k], inputs[3][k]);
    }
    dct4x18Lanes(lanesIn, lanesOut);
    for (int l = 0; l < 4; ++l)
    {
        const float *x = inputs[l];
        float vector[18];
        float generic[18];
        dct4x18Vector(x, vector);
        dct4x18Generic(x, generic);
        for (int n = 0; n < 18; ++n)
        {
            double expected = 0.0;
            for (int k = 0; k < 18; ++k)
            {
                expected += x[k] * std::cos(std::numbers::pi / 18.0 * (n + 0.5) * (k + 0.5));
            }
            EXPECT_NEAR(vector[n], expected, 2e-3) << "output " << n;
            // The bound grows with the output: 0.0501 at a magnitude of 500, 0.0001 at zero. The
            // constant part keeps outputs near zero from having to match bit for bit.
            EXPECT_NEAR(vector[n], generic[n], 1e-4f * std::abs(generic[n]) + 1e-4f) << "output " << n;
            EXPECT_NEAR(lanesOut[n].lane(l), generic[n], 1e-4f * std::abs(generic[n]) + 1e-4f)
                << "lane " << l << " output " << n;
        }
    }
}

TEST(MPEGSynth, SilenceGivesExactZeros)
{
    auto state = silentState();
    const float zeros[32] = {};
    const float *rows[2] = {zeros, zeros};
    // The filler 7 makes any sample that is not written fail the check for zero.
    std::vector<int16_t> out(64 * 20, 7);
    // The standard's synthesis window reaches over 16 slots, so 20 slots go beyond its full
    // length.
    for (int slot = 0; slot < 20; ++slot)
    {
        synthSlots(*state, rows, 1, 2, out.data() + slot * 64, 2);
    }
    for (int16_t s : out)
    {
        ASSERT_EQ(s, 0);
    }
}

TEST(MPEGSynth, VectorKernelAgreesWithGenericKernel)
{
    auto vector = silentState();
    auto generic = silentState();
    const std::vector<float> left = randomSlots(200, 0.3f, 2);
    const std::vector<float> right = randomSlots(200, 0.3f, 3);
    for (int slot = 0; slot < 200; ++slot)
    {
        const float *rows[2] = {&left[size_t(slot) * 32], &right[size_t(slot) * 32]};
        int16_t a[64];
        int16_t b[64];
        synthSlots(*vector, rows, 1, 2, a, 2);
        synthSlotGeneric(*generic, rows, 2, b, 2);
        for (int i = 0; i < 64; ++i)
        {
            // The same sums in the same order; a fused multiply-add in the generic build may
            // round one sample across a boundary.
            ASSERT_LE(std::abs(a[i] - b[i]), 1) << "slot " << slot << " sample " << i;
        }
    }
}

TEST(MPEGSynth, SlotsInARowAgreeWithOneSlotAtATime)
{
    // Runs of 18, 3 and 5 slots: whole groups of four transforms and a group short of four, with
    // the history carried from run to run.
    auto batched = silentState();
    auto generic = silentState();
    const std::vector<float> left = randomSlots(26, 0.3f, 4);
    const std::vector<float> right = randomSlots(26, 0.3f, 5);
    int first = 0;
    for (int slots : {18, 3, 5})
    {
        // The runs start at slots 0, 18 and 21, so the second begins at float 576 of each channel.
        // Their sum, 26, is the number of slots generated above; a change to the run lengths must
        // change that too.
        const float *rows[2] = {&left[size_t(first) * 32], &right[size_t(first) * 32]};
        std::vector<int16_t> a(size_t(slots) * 64);
        synthSlots(*batched, rows, slots, 2, a.data(), 2);
        for (int slot = 0; slot < slots; ++slot)
        {
            const float *one[2] = {rows[0] + 32 * slot, rows[1] + 32 * slot};
            int16_t b[64];
            synthSlotGeneric(*generic, one, 2, b, 2);
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_LE(std::abs(a[size_t(slot) * 64 + i] - b[i]), 1) << "slot " << first + slot << " sample " << i;
            }
        }
        first += slots;
    }
}

TEST(MPEGSynth, LoudInputClipsInsteadOfWrapping)
{
    // A constant in subband 0 is a DC level: far beyond full scale it must saturate.
    for (float level : {40.0f, -40.0f})
    {
        // A fresh state for each level keeps the positive run's history out of the negative one.
        auto state = silentState();
        float row[32] = {};
        row[0] = level;
        const float *rows[1] = {row};
        int16_t out[32];
        // Each slot overwrites the last, so only the final one is checked, when the constant has
        // filled the whole window and the start-up samples are gone.
        for (int slot = 0; slot < 32; ++slot)
        {
            synthSlots(*state, rows, 1, 1, out, 1);
        }
        for (int16_t s : out)
        {
            EXPECT_EQ(s, level > 0 ? 32767 : -32768);
        }
    }
}

TEST(MPEGSynth, NullOutputStillAdvancesTheHistory)
{
    auto skipping = silentState();
    auto writing = silentState();
    const std::vector<float> input = randomSlots(40, 0.5f, 4);
    int16_t a[32];
    int16_t b[32];
    for (int slot = 0; slot < 40; ++slot)
    {
        const float *rows[1] = {&input[size_t(slot) * 32]};
        // The first 30 slots are given no buffer. If they left the history untouched, slot 30
        // would start from silence here and differ from the state that wrote throughout.
        synthSlots(*skipping, rows, 1, 1, slot < 30 ? nullptr : a, 1);
        synthSlots(*writing, rows, 1, 1, b, 1);
        if (slot >= 30)
        {
            // Both sides run the same kernel on the same history, so the bytes must be equal, with
            // no allowance of 1.
            ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "slot " << slot;
        }
    }
}

TEST(MPEGSynth, StrideInterleavesAndLeavesOtherChannels)
{
    auto state = silentState();
    const std::vector<float> left = randomSlots(1, 0.5f, 5);
    const std::vector<float> right = randomSlots(1, 0.5f, 6);
    const float *rows[2] = {left.data(), right.data()};
    std::vector<int16_t> wide(32 * 6, 1234);
    // The stride counts samples, not bytes, and may exceed the channel count: channel c of sample
    // n lands at n * 6 + c, so the last write is at 31 * 6 + 1 = 187 of 192.
    synthSlots(*state, rows, 1, 2, wide.data(), 6);

    // The first state now holds this slot as history, so the packed run needs its own silent one
    // to give the same samples.
    auto reference = silentState();
    int16_t packed[64];
    synthSlots(*reference, rows, 1, 2, packed, 2);
    for (int n = 0; n < 32; ++n)
    {
        EXPECT_EQ(wide[n * 6], packed[2 * n]);
        EXPECT_EQ(wide[n * 6 + 1], packed[2 * n + 1]);
        for (int c = 2; c < 6; ++c)
        {
            EXPECT_EQ(wide[n * 6 + c], 1234);
        }
    }
}
} // namespace
