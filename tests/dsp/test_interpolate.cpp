// Interpolation kernels and PCM conversion against values worked out from their definitions:
// exact sample reproduction, the straight line between frames, polynomials that a Catmull-Rom
// and a fifth-order spline reproduce exactly, and the vector table against the generic one.
#include "dsp/zavi_dsp_interpolate.h"
#include "dsp/zavi_dsp_pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace ZAVI;

namespace
{
// Positions and steps are 32.32 fixed point: the high 32 bits hold the frame index and the low 32
// bits the fraction between frames, so this constant is a step of exactly one frame.
constexpr uint64_t kOne = 1ull << 32;

// Rounds a frame number to the nearest 32.32 value, so at(0.5) is 0x80000000. Fractions such as
// 0.37 have no exact form here, which is why the tests derive their expected positions from the
// rounded value.
uint64_t at(double frame) { return uint64_t(std::llround(frame * 4294967296.0)); }

using Entry = void (*)(float *, uint32_t, const void *, int32_t, uint64_t *, uint64_t, int32_t);
// The four kernels share one signature, which lets a test run them through one loop or keep one in
// a table.
const Entry kMethods[] = {interpolateNone, interpolateLinear, interpolateCubic, interpolateSpline};
// The same four methods, in the same order, as the values that interpolate() takes to choose a
// kernel.
const int32_t kMethodValues[] = {ZAVI_DSP_RESAMPLER_NOINTERP, ZAVI_DSP_RESAMPLER_LINEAR, ZAVI_DSP_RESAMPLER_CUBIC,
                                 ZAVI_DSP_RESAMPLER_SPLINE};
} // namespace

// From a whole frame, in steps of one frame, the fraction stays 0 throughout, so the neighbours'
// weights must vanish and the stored samples come back unchanged. That is why the comparison is
// exact and not within a tolerance.
TEST(Interpolate, UnitStepReproducesSamplesWithEveryMethod)
{
    std::vector<float> source(40);
    for (size_t i = 0; i < source.size(); i++)
    {
        source[i] = std::sin(float(i) * 0.7f);
    }
    for (int32_t channels : {1, 2, 3, 6})
    {
        for (int32_t method : kMethodValues)
        {
            SCOPED_TRACE(testing::Message() << "method " << method << " channels " << channels);
            const uint32_t frames = 3;
            // The sine source stays within -1..1, so an output that still holds -9 was not
            // written.
            std::vector<float> out(frames * channels, -9.0f);
            uint64_t position = kOne * 2;
            interpolate(method, out.data(), frames, source.data(), ZAVI_SOUND_FORMAT_PCMFLOAT, &position, kOne,
                        channels);
            for (uint32_t i = 0; i < frames * channels; i++)
            {
                // Samples are interleaved, so frame 2 begins at sample 2 * channels: with 3
                // channels, out[4] must equal source[10].
                EXPECT_EQ(out[i], source[2 * channels + i]);
            }
            // The kernel writes the advanced position back, 2 + 3 = 5 frames, so that a following
            // call can carry on where this one stopped.
            EXPECT_EQ(position, kOne * 5);
        }
    }
}

// The positions run from 3.1 in steps of 0.37 to 3.1 + 40 * 0.37 = 17.9, well inside the 32 source
// frames, so the neighbours on both sides exist for every output.
TEST(Interpolate, EachMethodMatchesItsDefinition)
{
    // Linear data for linear; a quadratic for Catmull-Rom, which reproduces quadratics; a cubic
    // for the six-point spline, which reproduces cubics.
    auto line = [](double x) { return 0.25 - 0.03 * x; };
    auto quadratic = [](double x) { return 0.01 * x * x - 0.1 * x + 0.2; };
    auto cubic = [](double x) { return 0.001 * x * x * x - 0.01 * x * x + 0.02 * x - 0.3; };
    struct Case
    {
        Entry kernel;
        double (*f)(double);
    };
    // Unary plus turns a lambda without captures into the plain function pointer that Case stores.
    const Case cases[] = {{interpolateLinear, +line}, {interpolateCubic, +quadratic}, {interpolateSpline, +cubic}};
    for (const Case &c : cases)
    {
        std::vector<float> source(32);
        for (size_t i = 0; i < source.size(); i++)
        {
            source[i] = float(c.f(double(i)));
        }
        const uint64_t step = at(0.37);
        uint64_t position = at(3.1);
        std::vector<float> out(41);
        c.kernel(out.data(), uint32_t(out.size()), source.data(), ZAVI_SOUND_FORMAT_PCMFLOAT, &position, step, 1);
        for (size_t k = 0; k < out.size(); k++)
        {
            // Rebuilt from the same integers the kernel adds up, not from 3.1 + 0.37 * k, so the
            // rounding in at() cannot grow with k and be taken for an interpolation error.
            const double x = double(at(3.1) + k * step) / 4294967296.0;
            EXPECT_NEAR(out[k], c.f(x), 2e-6) << "frame " << k;
        }
        // The samples are compared within a tolerance but the position exactly, because advancing
        // it is pure integer addition: 41 steps from the start.
        EXPECT_EQ(position, at(3.1) + out.size() * step);
    }
}

// Smooth polynomials can hide weights that are wrong in a way that cancels out, while random
// neighbours expose each of the four weights. The fixed seed makes a failure repeatable. The last
// output lies at 2.3 + 89 * 0.61 = 56.59, so the highest sample used is 58 of 64.
TEST(Interpolate, CubicAgreesWithTheHermiteMatrixFormOnArbitraryData)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> s(64);
    for (float &v : s)
    {
        v = value(random);
    }
    uint64_t position = at(2.3);
    const uint64_t step = at(0.61);
    std::vector<float> out(90);
    interpolateCubic(out.data(), uint32_t(out.size()), s.data(), ZAVI_SOUND_FORMAT_PCMFLOAT, &position, step, 1);
    for (size_t k = 0; k < out.size(); k++)
    {
        const uint64_t p = at(2.3) + k * step;
        const size_t i = size_t(p >> 32);
        // The cast drops the frame index and keeps the low 32 bits, the fraction: for k = 0 the
        // position 2.3 gives i = 2 and t = 0.3.
        const double t = double(uint32_t(p)) / 4294967296.0;
        const double a = s[i - 1], b = s[i], c = s[i + 1], d = s[i + 2];
        // At t = 0 this leaves 0.5 * 2b = b, and at t = 1 the terms in a, b and d cancel and leave
        // c, so the curve passes through the two middle samples while a and d shape its slope.
        const double expected =
            0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
        EXPECT_NEAR(out[k], expected, 1e-5);
    }
}

// The positions are 4.9, 3.9, 2.9 and 1.9. Taking the frame below, not the nearest, gives frames
// 4, 3, 2 and 1, which hold 500, -400, 300 and -200.
TEST(Interpolate, NoInterpolationTakesTheFrameBelowAndNegativeStepsGoBack)
{
    const int16_t source[] = {100, -200, 300, -400, 500, -600};
    float out[4];
    uint64_t position = at(4.9);
    // Steps are unsigned, so going back relies on wrapping: adding 2^64 - 2^32 modulo 2^64
    // subtracts one frame and leaves the fraction alone.
    interpolateNone(out, 4, source, ZAVI_SOUND_FORMAT_PCM16, &position, uint64_t(-int64_t(kOne)), 1);
    EXPECT_EQ(out[0], 500.0f / 32768.0f);
    EXPECT_EQ(out[1], -400.0f / 32768.0f);
    EXPECT_EQ(out[3], -200.0f / 32768.0f);
    EXPECT_EQ(position, at(0.9));
}

TEST(Interpolate, IntegerFormatsAreSignedAndScaled)
{
    // The lowest integer of a format must map to exactly -1, so the divisor is 2^(bits - 1) and
    // the highest integer falls just short of 1, here 127 / 128.
    const int8_t pcm8[] = {-128, 127};
    // Three bytes a sample, low byte first, with the sign in the top bit of the third byte. It has
    // to be extended by hand, as there is no 24-bit integer type to do it.
    const uint8_t pcm24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}; // -2^23, 2^23 - 1
    // 0x40000000 is 2^30, and divided by 2^31 it gives 0.5.
    const int32_t pcm32[] = {INT32_MIN, 0x40000000};
    float out[2];
    struct Case
    {
        int32_t format;
        const void *data;
        float first, second;
    };
    const Case cases[] = {
        {ZAVI_SOUND_FORMAT_PCM8, pcm8, -1.0f, 127.0f / 128.0f},
        {ZAVI_SOUND_FORMAT_PCM24, pcm24, -1.0f, 8388607.0f / 8388608.0f},
        {ZAVI_SOUND_FORMAT_PCM32, pcm32, -1.0f, 0.5f},
    };
    for (const Case &c : cases)
    {
        uint64_t position = 0;
        interpolateNone(out, 2, c.data, c.format, &position, kOne, 1);
        EXPECT_EQ(out[0], c.first) << c.format;
        EXPECT_FLOAT_EQ(out[1], c.second) << c.format;
    }
}

// A format that a kernel has no reader for must leave the caller's state alone: were the position
// to advance, the voice would skip frames that were not heard.
TEST(Interpolate, UnknownFormatWritesNothingAndKeepsThePosition)
{
    const float source[8] = {};
    for (Entry kernel : kMethods)
    {
        // The sevens differ from the all-zero source, so a kernel that took the data for some
        // known format and wrote it would be noticed.
        float out[4] = {7, 7, 7, 7};
        uint64_t position = at(2.5);
        kernel(out, 4, source, 9, &position, at(0.5), 1);
        EXPECT_EQ(position, at(2.5));
        EXPECT_EQ(out[3], 7.0f);
    }
}

// The vector linear table against the generic one, at odd lengths and odd alignments of both
// the source and the output, stepping forward and back (a reversed voice steps by a negative
// fraction, whose low 32 bits wrap).
TEST(Interpolate, VectorLinearKernelsEqualTheGenericOnesUpToRounding)
{
    // entry is the index of one kernel in both the generic and the vector table.
    struct Shape
    {
        int entry, format, channels;
    };
    const Shape shapes[] = {
        {kLinearPCM8Mono, ZAVI_SOUND_FORMAT_PCM8, 1},    {kLinearPCM8Stereo, ZAVI_SOUND_FORMAT_PCM8, 2},
        {kLinearPCM16x1, ZAVI_SOUND_FORMAT_PCM16, 1},    {kLinearPCM16x2, ZAVI_SOUND_FORMAT_PCM16, 2},
        {kLinearPCM16x4, ZAVI_SOUND_FORMAT_PCM16, 4},    {kLinearPCM16x6, ZAVI_SOUND_FORMAT_PCM16, 6},
        {kLinearPCM16x8, ZAVI_SOUND_FORMAT_PCM16, 8},    {kLinearFloatx1, ZAVI_SOUND_FORMAT_PCMFLOAT, 1},
        {kLinearFloatx2, ZAVI_SOUND_FORMAT_PCMFLOAT, 2}, {kLinearFloatx4, ZAVI_SOUND_FORMAT_PCMFLOAT, 4},
        {kLinearFloatx6, ZAVI_SOUND_FORMAT_PCMFLOAT, 6}, {kLinearFloatx8, ZAVI_SOUND_FORMAT_PCMFLOAT, 8},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Shape &shape : shapes)
    {
        // Checks the lookup from format and channel count as well, because a wrong index would
        // make a voice run a kernel for another sample layout.
        EXPECT_EQ(linearKernelEntry(shape.format, shape.channels), shape.entry);
        // Modulo 4 these counts leave 1, 3, 1, 3, 1, 1 and 2, so a kernel that works on four
        // frames at a time has to finish with its leftover path.
        for (uint32_t count : {1u, 3u, 5u, 7u, 13u, 37u, 130u})
        {
            for (int align = 0; align < 4; align++)
            {
                SCOPED_TRACE(testing::Message() << "entry " << shape.entry << " count " << count << " align " << align);
                // Random integer samples; float samples are ordinary numbers in -1..1.
                std::vector<uint8_t> bytes(4 * 8 * 512 + 64);
                for (uint8_t &b : bytes)
                {
                    // Any bit pattern is a valid 8-bit or 16-bit integer sample, so raw random
                    // bytes serve both formats.
                    b = uint8_t(random());
                }
                // Shifted by whole samples, so that no vector load lands on a 16-byte boundary.
                const int sampleBytes = shape.format == ZAVI_SOUND_FORMAT_PCM8    ? 1
                                        : shape.format == ZAVI_SOUND_FORMAT_PCM16 ? 2
                                                                                  : 4;
                uint8_t *source = bytes.data() + (align + 1) * sampleBytes;
                if (shape.format == ZAVI_SOUND_FORMAT_PCMFLOAT)
                {
                    // Raw random bytes read as floats could be NaN or enormous, which would make
                    // the tolerance meaningless, so they are replaced by values in -1..1. The 64
                    // spare bytes take up the shift of source, at most 4 * 4 = 16 bytes.
                    for (size_t i = 0; i + 4 <= bytes.size() - 64; i += 4)
                    {
                        const float f = value(random);
                        std::memcpy(source + i, &f, 4);
                    }
                }
                const bool backwards = random() % 2 == 0;
                // Zero, half or one frame plus a random fraction, so a step is below two frames.
                // The start of a backwards run relies on that limit.
                const uint64_t forward = uint64_t(random() % 3) * kOne / 2 + random();
                const uint64_t step = backwards ? 0 - forward : forward;
                // A backwards run moves less than 2 * count frames, so starting at least 2 * count
                // + 2 frames in keeps it from going below frame 0. With count 130 it starts at
                // frame 262 to 269 and stays above frame 2.
                const uint64_t startFrame = uint64_t(random() % 8) + (backwards ? 2 * count + 2 : 0);
                const uint64_t start = startFrame << 32 | random();
                // Eight spare floats, zero like the rest, surround the shifted output. The whole
                // vectors are compared below, so a stray write by one table before or after its
                // output shows up too.
                std::vector<float> generic(count * shape.channels + 8), vector(count * shape.channels + 8);
                // The kernels advance the position they are given, so each table gets its own copy
                // of the same start.
                uint64_t p1 = start, p2 = start;
                kLinearKernelsGeneric[shape.entry](generic.data() + align, count, source, &p1, step);
                kLinearKernelsVector[shape.entry](vector.data() + align, count, source, &p2, step);
                EXPECT_EQ(p1, p2);
                for (size_t i = 0; i < generic.size(); i++)
                {
                    ASSERT_NEAR(vector[i], generic[i], 4 * FLT_EPSILON) << "sample " << i;
                }
            }
        }
    }
}

// The voice's one pass (PCM16 mono into stereo frames, each output times the two gains added) is
// the vector kernel's interpolation added through the gains, to the bit, whichever kernel the
// processor runs: at steps either side of one, 1.2 and two frames, forwards and back, for counts that
// leave every tail, from a sample block that ends at the last sample the frames read.
TEST(Interpolate, SpreadingIntoStereoEqualsInterpolatingThenAddingThroughTheGains)
{
    std::mt19937 random(5);
    const double steps[] = {0.25, 0.9, 1.0, 1.19999, 1.2, 1.0 + 1.0 / 3.0, 1.9999, 2.0, 3.7, -1.3};
    for (double speed : steps)
    {
        for (uint32_t count : {1u, 8u, 9u, 15u, 16u, 23u, 64u, 517u})
        {
            SCOPED_TRACE(testing::Message() << "step " << speed << " count " << count);
            // The cast through a signed integer keeps a negative speed as its two's complement, so
            // -1.3 becomes the wrapped step that moves back 1.3 frames.
            const uint64_t step = uint64_t(int64_t(std::llround(speed * 4294967296.0)));
            // Going back, the start must exceed the distance travelled: at -1.3 and 64 frames,
            // ceil(83.2) + 2 = frame 86. Forwards, frame 3 will do. The random low half adds a
            // fraction.
            const uint64_t start = (speed < 0 ? uint64_t(std::ceil(-speed * count)) + 2 : 3) << 32 | random();
            // Linear interpolation reads the frame below the position and the one after it, hence
            // the added 1. A step of 2.0 over 8 frames ends at frame 3 + 14 = 17 and reads up to
            // 18, so the block holds 19 samples.
            const int64_t lastRead = int64_t((start + uint64_t(count - 1) * step) >> 32) + 1;
            // With a negative step the first frame is the highest one read, so both ends of the
            // run are considered.
            const int64_t highest = std::max(lastRead, int64_t(start >> 32) + 1);
            std::vector<int16_t> samples(size_t(highest) + 1);
            for (int16_t &sample : samples)
            {
                sample = int16_t(random());
            }
            std::vector<float> interpolated(count);
            uint64_t expectedEnd = start;
            kLinearKernelsVector[kLinearPCM16x1](interpolated.data(), count, samples.data(), &expectedEnd, step);

            std::vector<float> frames(2 * count), expected(2 * count);
            for (size_t i = 0; i < frames.size(); i++)
            {
                // The frames start with values between -1 and 1, not zeros, so that overwriting
                // them instead of adding to them would be caught.
                frames[i] = float(int(random() % 2001) - 1000) / 1000.0f;
            }
            // Gains that differ in size and sign would reveal swapped channels or one gain used
            // for both.
            const float left = 0.7f, right = -0.35f;
            for (uint32_t i = 0; i < count; i++)
            {
                // Each product rounded on its own, as the library rounds it: the tests are built
                // without the library's ban on fusing a multiply and an add, which Arm64 does.
                volatile float toLeft = left * interpolated[i];
                volatile float toRight = right * interpolated[i];
                expected[2 * i] = frames[2 * i] + toLeft;
                expected[2 * i + 1] = frames[2 * i + 1] + toRight;
            }
            uint64_t end = start;
            if (!spreadLinearPCM16Mono(frames.data(), count, samples.data(), &end, step, left, right))
            {
                return; // the generic kernels are in use: there is no one pass to compare
            }
            EXPECT_EQ(end, expectedEnd);
            for (size_t i = 0; i < frames.size(); i++)
            {
                ASSERT_EQ(frames[i], expected[i]) << "sample " << i;
            }
        }
    }
}

TEST(PCMConvert, FromFloatTruncatesAndClamps)
{
    const float in[] = {1.0f, -1.0f, 0.99999f, 2.0f, NAN, -0.5f};
    int16_t pcm16[6];
    ASSERT_EQ(convertPCMFormat(pcm16, in, ZAVI_SOUND_FORMAT_PCM16, ZAVI_SOUND_FORMAT_PCMFLOAT, 6, 1, 1, false, 1.0f),
              ZAVI_OK);
    const int16_t expected16[] = {32767, -32768, 32767, 32767, 0, -16384};
    EXPECT_EQ(0, std::memcmp(pcm16, expected16, sizeof(pcm16)));

    int32_t pcm32[6];
    ASSERT_EQ(convertPCMFormat(pcm32, in, ZAVI_SOUND_FORMAT_PCM32, ZAVI_SOUND_FORMAT_PCMFLOAT, 6, 1, 1, false, 1.0f),
              ZAVI_OK);
    EXPECT_EQ(pcm32[0], 2147483647);
    // The 32-bit limits are symmetrical, so -1.0 stops at -2147483647 and not at INT32_MIN,
    // although the scale is 2^31, as -0.5 giving exactly -2^30 shows.
    EXPECT_EQ(pcm32[1], -2147483647);
    EXPECT_EQ(pcm32[4], 0);
    EXPECT_EQ(pcm32[5], -1073741824);

    uint8_t pcm24[6 * 3];
    ASSERT_EQ(convertPCMFormat(pcm24, in, ZAVI_SOUND_FORMAT_PCM24, ZAVI_SOUND_FORMAT_PCMFLOAT, 6, 1, 1, false, 1.0f),
              ZAVI_OK);
    // The packed bytes are stored low byte first, so the third byte of each sample carries the
    // sign. Unlike the 32-bit case, -1.0 reaches the full negative limit.
    EXPECT_EQ(pcm24[0], 0xFF); // 8388607
    EXPECT_EQ(pcm24[2], 0x7F);
    EXPECT_EQ(pcm24[3], 0x00); // -8388608
    EXPECT_EQ(pcm24[5], 0x80);

    int8_t pcm8[6];
    ASSERT_EQ(convertPCMFormat(pcm8, in, ZAVI_SOUND_FORMAT_PCM8, ZAVI_SOUND_FORMAT_PCMFLOAT, 6, 1, 1, false, 0.5f),
              ZAVI_OK);
    // The last argument is a gain applied before the conversion: 1.0 * 0.5 * 128 = 64.
    EXPECT_EQ(pcm8[0], 64);
    EXPECT_EQ(pcm8[1], -64);
}

// The destination advances by 1 and the source by 2, so one channel is taken out of interleaved
// stereo and the 1, 2 and 3 are passed over. With gain 2, 16384 / 32768 * 2 = 1.0, and -32768
// gives -2.0 because a float result is not clamped here.
TEST(PCMConvert, ToFloatScalesWithStride)
{
    const int16_t stereo[] = {16384, 1, -32768, 2, 8192, 3};
    float out[3];
    ASSERT_EQ(convertPCMFormat(out, stereo, ZAVI_SOUND_FORMAT_PCMFLOAT, ZAVI_SOUND_FORMAT_PCM16, 3, 1, 2, false, 2.0f),
              ZAVI_OK);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], 0.5f);

    const uint8_t pcm24[] = {0x00, 0x00, 0xC0}; // -2^22
    ASSERT_EQ(convertPCMFormat(out, pcm24, ZAVI_SOUND_FORMAT_PCMFLOAT, ZAVI_SOUND_FORMAT_PCM24, 1, 1, 1, false, 1.0f),
              ZAVI_OK);
    // 0xC00000 with its sign extended is -4194304, and divided by 8388608 it is -0.5.
    EXPECT_EQ(out[0], -0.5f);
}

// The flag before the gain turns on clipping to -1..1. Without it, 1.5 * 2 = 3.0 passes through,
// leaving float signals their headroom.
TEST(PCMConvert, FloatToFloatClipsOnlyWhenAsked)
{
    const float in[] = {1.5f, -2.0f, 0.25f};
    float out[3];
    ASSERT_EQ(convertPCMFormat(out, in, 5, 5, 3, 1, 1, true, 1.0f), ZAVI_OK);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.25f);
    ASSERT_EQ(convertPCMFormat(out, in, 5, 5, 3, 1, 1, false, 2.0f), ZAVI_OK);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], -4.0f);
}

// One side of the conversion has to be float, so 16-bit to 8-bit is refused even though both
// formats are known, as are the format numbers 6 and 0. The nines prove that the refusal comes
// before the first write.
TEST(PCMConvert, WithoutAFloatSideOrWithAnUnknownFormatNothingIsWritten)
{
    const int16_t in[2] = {1, 2};
    const float fin[2] = {0.5f, 0.5f};
    int8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(convertPCMFormat(out, in, ZAVI_SOUND_FORMAT_PCM8, ZAVI_SOUND_FORMAT_PCM16, 2, 1, 1, false, 1.0f),
              ZAVI_ERR_DSP_FORMAT);
    EXPECT_EQ(convertPCMFormat(out, fin, 6, ZAVI_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, false, 1.0f), ZAVI_ERR_DSP_FORMAT);
    EXPECT_EQ(convertPCMFormat(out, in, ZAVI_SOUND_FORMAT_PCMFLOAT, 0, 2, 1, 1, false, 1.0f), ZAVI_ERR_DSP_FORMAT);
    for (int8_t v : out)
    {
        EXPECT_EQ(v, 9);
    }
}

TEST(PCMConvert, SpeakerOrderSwaps)
{
    float frame[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The third argument is the channel count of the frame. In 8 channels this order exchanges the
    // pair at 4 and 5 with the pair at 6 and 7.
    swapSpeakerOrder(frame, 1, 8, kSpeakerOrderSwapBackSides);
    const float back[8] = {0, 1, 2, 3, 6, 7, 4, 5};
    EXPECT_EQ(0, std::memcmp(frame, back, sizeof(frame)));
    float six[6] = {0, 1, 2, 3, 4, 5};
    // In 6 channels this order exchanges the pair at 2 and 3 with the pair at 4 and 5.
    swapSpeakerOrder(six, 1, 6, kSpeakerOrderSwapCentreSides);
    const float centre[6] = {0, 1, 4, 5, 2, 3};
    EXPECT_EQ(0, std::memcmp(six, centre, sizeof(six)));
    swapSpeakerOrder(six, 1, 6, kSpeakerOrderSwapBackSides); // not for 6 channels
    EXPECT_EQ(0, std::memcmp(six, centre, sizeof(six)));
}
