// The mix kernels against the rule that defines them, worked out here in double precision, and
// the vector table against the generic one at odd lengths and unaligned buffers.
#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dsp_mixkernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace ZAVI;

// Matrix rows lie a fixed stride apart whatever the number of inputs, so the gain from input i to
// output o is at o * kStride + i.
constexpr uint32_t kStride = kMixMatrixStride;

// kernel is an index into the kernel tables; out and in are the channel counts passed with it.
struct Shape
{
    uint32_t kernel;
    uint32_t out;
    uint32_t in;
};

// Every kernel with the shape it is chosen for; the last ones are kernel 13 over odd shapes.
const Shape kShapes[] = {
    {kMixDiagonal, 2, 2}, {kMixDiagonal, 3, 3},   {kMixDiagonal, 6, 6},    {kMixDiagonal, 8, 8}, {kMixDiagonal, 12, 12},
    {kMix1From1, 1, 1},   {kMix2From1, 2, 1},     {kMix2From2, 2, 2},      {kMix6From1, 6, 1},   {kMix6From2, 6, 2},
    {kMix6From4, 6, 4},   {kMix6From6Row1, 6, 6}, {kMix6From6Rows2, 6, 6}, {kMix6From6, 6, 6},   {kMix8From1, 8, 1},
    {kMix8From2, 8, 2},   {kMix8From8, 8, 8},     {kMixAny, 1, 6},         {kMixAny, 3, 5},      {kMixAny, 5, 9},
    {kMixAny, 7, 32},     {kMixAny, 32, 3},       {kMixAny, 4, 4},
};

// Which cells a kernel reads and which outputs it writes.
bool reads(const Shape &shape, uint32_t o, uint32_t i)
{
    // Must stay in step with writes(): the two single-purpose 6 by 6 kernels skip whole rows, and
    // an output whose row is skipped is also one that gets no sum.
    switch (shape.kernel)
    {
    case kMixDiagonal: return o == i;
    case kMix6From6Row1: return o == 0;
    case kMix6From6Rows2: return o < 2;
    default: return true;
    }
}

bool writes(const Shape &shape, uint32_t o)
{
    return shape.kernel == kMix6From6Row1 ? o == 0 : shape.kernel == kMix6From6Rows2 ? o < 2 : true;
}

// Takes the generator by reference, so successive calls go on with one sequence and produce
// different data, yet a run with the same seed repeats exactly.
std::vector<float> randomFloats(std::mt19937 &random, size_t count)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float &v : values)
    {
        v = value(random);
    }
    return values;
}

// The kernel rule: acc = sum of matrix[o][i] x in[f][i] over the cells read; written or added.
std::vector<double> expected(const Shape &shape, const float *matrix, const float *in, const float *before,
                             uint32_t length, bool overwrite)
{
    std::vector<double> out(size_t(length) * shape.out);
    for (uint32_t f = 0; f < length; f++)
    {
        for (uint32_t o = 0; o < shape.out; o++)
        {
            // Summing in double keeps the reference's own rounding far below that of the float
            // kernels, so the tolerance is spent on them.
            double acc = 0.0;
            for (uint32_t i = 0; i < shape.in; i++)
            {
                if (reads(shape, o, i))
                {
                    acc += double(matrix[o * kStride + i]) * double(in[f * shape.in + i]);
                }
            }
            const double old = before[f * shape.out + o];
            // Four outcomes: with an old value of 0.25 and a sum of 0.5, a written output becomes
            // 0.5 when overwriting and 0.75 when adding. An output the kernel does not compute is
            // cleared to 0 when overwriting, so no stale audio stays there, and keeps 0.25 when
            // adding.
            out[f * shape.out + o] = writes(shape, o) ? (overwrite ? acc : old + acc) : (overwrite ? 0.0 : old);
        }
    }
    return out;
}

// The fixture holds no state. It exists so that each shape runs, and is reported, as a test of its
// own.
class MixKernelTest : public ::testing::TestWithParam<Shape>
{};

TEST_P(MixKernelTest, BothTablesFollowTheRuleAtOddLengthsAndAlignments)
{
    const Shape shape = GetParam();
    // The seed comes from the shape, so a failing shape sees the same numbers when it is run
    // alone: 6 outputs from 2 inputs add 6 * 33 + 2 = 200 to kernel * 1000.
    std::mt19937 random(shape.kernel * 1000 + shape.out * 33 + shape.in);
    // The matrix is aligned to 32 bytes, which a vector's storage does not promise, so the random
    // cells are copied in. Cells outside the shape are random too, so a kernel that reads a wrong
    // row or column gets a wrong sum.
    alignas(32) float matrix[kMixMatrixCells];
    const std::vector<float> cells = randomFloats(random, kMixMatrixCells);
    std::copy(cells.begin(), cells.end(), matrix);

    for (uint32_t length : {1u, 3u, 5u, 7u, 13u, 33u})
    {
        for (uint32_t offset : {0u, 1u, 3u})
        {
            for (bool overwrite : {true, false})
            {
                // Buffers exactly as long as the stretch, so that a read or write past it shows under ASan.
                std::vector<float> inStore = randomFloats(random, size_t(length) * shape.in + offset);
                // Random old output shows both mistakes: adding when told to overwrite, and
                // overwriting when told to add.
                std::vector<float> before = randomFloats(random, size_t(length) * shape.out);
                const float *in = inStore.data() + offset;
                const std::vector<double> want = expected(shape, matrix, in, before.data(), length, overwrite);
                for (const DSPMixKernel *table : {kDSPMixKernelsGeneric, kDSPMixKernelsVector})
                {
                    // The kernels change the output in place, so each table starts from its own
                    // copy of the old values. Offsets of 1 and 3 floats shift the buffers by 4 and
                    // 12 bytes, off any 16-byte boundary the storage may start on.
                    std::vector<float> outStore(size_t(length) * shape.out + offset);
                    float *out = outStore.data() + offset;
                    std::copy(before.begin(), before.end(), out);
                    table[shape.kernel](in, out, length, matrix, shape.in, shape.out, overwrite);
                    for (size_t s = 0; s < want.size(); s++)
                    {
                        // The allowance grows with the number of inputs, since every product added
                        // brings its own rounding: about 3.3e-4 for 32 inputs.
                        ASSERT_NEAR(out[s], want[s], 1e-5 * (1.0 + shape.in))
                            << "kernel " << shape.kernel << " " << shape.out << " from " << shape.in << ", length "
                            << length << ", offset " << offset << ", overwrite " << overwrite << ", sample " << s
                            << (table == kDSPMixKernelsVector ? " (vector)" : " (generic)");
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MixKernelTest, ::testing::ValuesIn(kShapes));

TEST(MixKernels, UnityDiagonalCopiesAndAddsExactlyAndOneGainChangesOnlyItsChannel)
{
    alignas(32) float matrix[kMixMatrixCells] = {};
    for (uint32_t c = 0; c < 6; c++)
    {
        matrix[c * kStride + c] = 1.0f;
    }
    // The values are chosen for a copy that must keep every bit: -0.0 would turn into 0.0 if it
    // were added to a zero, which memcmp sees and a float comparison does not.
    const float in[12] = {0.1f, -0.2f, 0.3f, 1e-30f, -0.0f, 7.0f, 1.5f, 2.5f, -3.5f, 4.5f, 5.5f, 6.5f};
    for (const DSPMixKernel *table : {kDSPMixKernelsGeneric, kDSPMixKernelsVector})
    {
        float out[12];
        std::fill(std::begin(out), std::end(out), 9.0f);
        table[kMixDiagonal](in, out, 2, matrix, 6, 6, true);
        EXPECT_EQ(0, std::memcmp(in, out, sizeof(in)));
        // Added at unity, as two stereo stretches of six frames, each sample is in + in exactly.
        table[kMixDiagonal](in, out, 6, matrix, 2, 2, false);
        for (uint32_t s = 0; s < 12; s++)
        {
            EXPECT_EQ(out[s], in[s] + in[s]) << s;
        }
        table[kMixDiagonal](in, out, 2, matrix, 6, 6, true);

        // One gain away from unity rules out a plain copy of the frame. Only samples 2 and 8 may
        // change, 0.3 to 0.15 and -3.5 to -1.75.
        matrix[2 * kStride + 2] = 0.5f;
        table[kMixDiagonal](in, out, 2, matrix, 6, 6, true);
        for (uint32_t s = 0; s < 12; s++)
        {
            EXPECT_EQ(out[s], s % 6 == 2 ? in[s] * 0.5f : in[s]) << s;
        }
        // Put back to unity, because the next table in the loop starts with the exact copy again.
        matrix[2 * kStride + 2] = 1.0f;
    }
}

// Compares the pointers themselves, so the table in use must be the vector one and not just one
// with equal entries.
TEST(MixKernels, SelectedTableIsTheVectorOne) { EXPECT_EQ(gDSPMixKernels, kDSPMixKernelsVector); }

} // namespace
