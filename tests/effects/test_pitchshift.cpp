// The pitch shifter against mathematics: a sine comes out at the pitch times its frequency, at
// pitch 1 the output is the input a frame size later and about 1.5 times louder (the four
// overlapping squared Hann windows add to 1.5), silent blocks give zeros without advancing, and
// the parameters' own rules (size rounding, the fixed overlap, the channel limit), and its
// creation beside a mixer that is inside a block.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include "zavi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <string>
#include <thread>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr double kRate = 48000.0;

std::vector<float> sine(double frequency, size_t frames, int channels = 1, float amplitude = 0.5f)
{
    std::vector<float> out(frames * size_t(channels));
    for (size_t f = 0; f < frames; f++)
    {
        const float x = amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * double(f) / kRate));
        for (int c = 0; c < channels; c++)
        {
            out[f * size_t(channels) + size_t(c)] = x;
        }
    }
    return out;
}

// The frequency of the strongest component of x[from, from + count), by a 1 Hz scan of the
// Hann-weighted DFT magnitude between lo and hi Hz (a rotating phasor in place of sines).
double strongestFrequency(const std::vector<float> &x, size_t from, size_t count, double lo, double hi)
{
    std::vector<double> weighted(count);
    for (size_t n = 0; n < count; n++)
    {
        weighted[n] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(count))) * x[from + n];
    }
    double best = 0.0, bestMagnitude = -1.0;
    for (int i = 0; lo + i <= hi; i++)
    {
        const double f = lo + i;
        const double step = 2.0 * std::numbers::pi * f / kRate;
        const double c = std::cos(step), s = std::sin(step);
        double pr = 1.0, pi = 0.0, re = 0.0, im = 0.0;
        for (size_t n = 0; n < count; n++)
        {
            re += weighted[n] * pr;
            im += weighted[n] * pi;
            const double next = pr * c - pi * s;
            pi = pr * s + pi * c;
            pr = next;
        }
        const double magnitude = re * re + im * im;
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}

struct ShiftCase
{
    double pitch;
    double frequency;
    float fftSize;
};

TEST(PitchShift, MovesASineToThePitchTimesItsFrequency)
{
    const ShiftCase cases[] = {{2.0, 600.0, 1024},   {0.5, 1500.0, 1024},  {1.5, 937.5, 1024},
                               {1.25, 1000.0, 2048}, {0.75, 2000.0, 4096}, {1.0, 440.0, 256}};
    for (const ShiftCase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " at " << c.frequency << " Hz, N " << c.fftSize);
        EffectHarness unit(DSPPitchShift::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_PITCH, float(c.pitch)), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_FFT_SIZE, c.fftSize), ZAVI_OK);
        const std::vector<float> out = unit.run(sine(c.frequency, 24000), 1);
        const double expected = c.pitch * c.frequency;
        // Within one bin's spread of the scan, well inside the neighbouring bins.
        EXPECT_NEAR(strongestFrequency(out, 12000, 8192, expected * 0.9, expected * 1.1), expected,
                    std::max(3.0, kRate / double(c.fftSize) / 8.0));
    }
}

TEST(PitchShift, PitchOneDelaysByTheFrameSizeWithAGainOfOneAndAHalf)
{
    for (float size : {256.0f, 1024.0f})
    {
        SCOPED_TRACE(size);
        EffectHarness unit(DSPPitchShift::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_FFT_SIZE, size), ZAVI_OK);
        const std::vector<float> in = noise(16384, 0.5f);
        const std::vector<float> out = unit.run(in, 1);
        const size_t lag = size_t(size);
        double cross = 0.0, energyIn = 0.0, energyOut = 0.0;
        for (size_t n = 2 * lag; n < in.size(); n++)
        {
            cross += double(out[n]) * in[n - lag];
            energyIn += double(in[n - lag]) * in[n - lag];
            energyOut += double(out[n]) * out[n];
        }
        // The least-squares gain of out against the lagged input, and how much of out it explains:
        // all but the DC and N/2 bins, which the analysis doubles like the others and so count twice.
        const double gain = cross / energyIn;
        EXPECT_NEAR(gain, 1.5, 0.02);
        EXPECT_GT(gain * cross / energyOut, 1.0 - 8.0 / double(size));
        for (size_t other : {lag - 1, lag + 1, lag * 3 / 4})
        {
            double c = 0.0;
            for (size_t n = 2 * lag; n < in.size(); n++)
            {
                c += double(out[n]) * in[n - other];
            }
            EXPECT_LT(std::fabs(c / energyIn), 0.05) << other;
        }
    }
}

TEST(PitchShift, SilentBlocksGiveZerosAndDoNotAdvance)
{
    EffectHarness unit(DSPPitchShift::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> in = noise(4096, 0.5f);
    const std::vector<float> first = unit.run(in, 1);
    // Quieter than the threshold over a block: zeros, and the vocoder resumes where it stopped.
    std::vector<float> quiet(512, 0.0f);
    quiet[100] = 0.0009f;
    const std::vector<float> out = unit.run(quiet, 1);
    for (float x : out)
    {
        ASSERT_EQ(x, 0.0f);
    }
    EffectHarness reference(DSPPitchShift::getDescriptionEx());
    ASSERT_EQ(reference.create(), ZAVI_OK);
    const std::vector<float> more = noise(2048, 0.5f, 99);
    std::vector<float> joined = in;
    joined.insert(joined.end(), more.begin(), more.end());
    const std::vector<float> expected = reference.run(joined, 1);
    const std::vector<float> resumed = unit.run(more, 1);
    for (size_t n = 0; n < resumed.size(); n++)
    {
        ASSERT_EQ(resumed[n], expected[in.size() + n]) << n;
    }
}

TEST(PitchShift, ParametersFollowTheirRules)
{
    EffectHarness unit(DSPPitchShift::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::pair<float, float> sizes[] = {
        {300.0f, 512.0f}, {4096.0f, 4096.0f}, {1025.0f, 2048.0f}, {256.0f, 256.0f}};
    for (const auto &[given, kept] : sizes)
    {
        ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_FFT_SIZE, given), ZAVI_OK);
        std::string text;
        EXPECT_EQ(unit.get(ZAVI_DSP_PITCHSHIFT_FFT_SIZE, &text), kept);
        EXPECT_EQ(text, std::to_string(int(kept)));
    }
    ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_OVERLAP, 17.0f), ZAVI_OK);
    std::string text;
    EXPECT_EQ(unit.get(ZAVI_DSP_PITCHSHIFT_OVERLAP, &text), 4.0f);
    EXPECT_EQ(text, "4");
    ASSERT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_MAX_CHANNELS, 2.7f), ZAVI_OK);
    EXPECT_EQ(unit.get(ZAVI_DSP_PITCHSHIFT_MAX_CHANNELS, &text), 2.0f);
    EXPECT_EQ(text, "2");

    // More input channels than the unit keeps pass through unchanged.
    const std::vector<float> in = noise(512 * 6, 0.5f);
    std::vector<float> out;
    unit.block(in, out, 512, 6);
    EXPECT_EQ(out, in);
}

TEST(PitchShift, WithoutItsChannelRecordsThePassThroughRetries)
{
    EffectHarness unit(DSPPitchShift::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    {
        RefuseAllocations refuse;
        EXPECT_EQ(unit.set(ZAVI_DSP_PITCHSHIFT_MAX_CHANNELS, 1.0f), ZAVI_ERR_OUT_OF_MEMORY);
        const std::vector<float> in = noise(512, 0.5f);
        std::vector<float> out;
        unit.block(in, out, 512, 1);
        EXPECT_EQ(out, in);
    }
    // Memory is back: the next block lays the records out and the vocoder runs, silent until its
    // first frame is done a quarter frame in.
    std::vector<float> out;
    unit.block(noise(512, 0.5f), out, 512, 1);
    for (size_t n = 0; n < 256; n++)
    {
        ASSERT_EQ(out[n], 0.0f) << n;
    }
    EXPECT_NE(std::count(out.begin() + 256, out.end(), 0.0f), 256);
}

// A unit whose read keeps the mixer inside its block until the test lets it go.
std::atomic<bool> gInsideBlock{false};
std::atomic<bool> gBlockMayEnd{false};

ZAVI_RESULT ZAVI_CALL heldRead(ZAVI_DSP_STATE *, float *, float *out, unsigned int length, int, int *outChannels)
{
    gInsideBlock = true;
    while (!gBlockMayEnd.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fill(out, out + size_t(length) * size_t(*outChannels), 0.0f);
    return ZAVI_OK;
}

// The shifter lays out its channel records as it is made; no block can run it yet, so the making
// does not wait for the block that the mixer is in.
TEST(PitchShift, IsMadeWithoutWaitingForTheBlockBeingMixed)
{
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    ZAVI_DSP_DESCRIPTION description{};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    description.numoutputbuffers = 1;
    description.read = heldRead;
    ZAVI_DSP *held = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(system, &description, &held), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(system, held, nullptr, false, &channel), ZAVI_OK);
    for (int tries = 0; tries < 5000 && !gInsideBlock.load(); tries++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(gInsideBlock.load());

    std::future<ZAVI_RESULT> made = std::async(std::launch::async, [system] {
        ZAVI_DSP *shifter = nullptr;
        const ZAVI_RESULT result = ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE_PITCHSHIFT, &shifter);
        return result == ZAVI_OK ? ZAVI_DSP_Release(shifter) : result;
    });
    const bool madeInTime = made.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    gBlockMayEnd = true;
    EXPECT_TRUE(madeInTime) << "the making waited for the mixer";
    EXPECT_EQ(made.get(), ZAVI_OK);
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(held), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

} // namespace
