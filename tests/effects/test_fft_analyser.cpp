// The analyser against a direct DFT of the windowed frame, its band level and centroid, its
// one-block delay in the default mode, and its refusal of sizes that are not powers of two.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"

#include <cmath>
#include <complex>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr double kPi = 3.14159265358979323846;

// Gives the weight at position x, the sample index divided by the frame length. The callers pass i
// / n, so x starts at 0 and stops short of 1, which makes the windows periodic rather than
// symmetric: Hanning is 0 at x = 0 and 1 at x = 0.5, and its closing zero at x = 1 is left out. A
// type not named in the switch gets the four-term sum.
double windowValue(int type, double x)
{
    switch (type)
    {
    case ZAVI_DSP_FFT_WINDOW_RECT: return 1.0;
    case ZAVI_DSP_FFT_WINDOW_TRIANGLE: return 1.0 - std::fabs(2.0 * x - 1.0);
    case ZAVI_DSP_FFT_WINDOW_HAMMING: return 0.54 - 0.46 * std::cos(2 * kPi * x);
    case ZAVI_DSP_FFT_WINDOW_HANNING: return 0.5 * (1.0 - std::cos(2 * kPi * x));
    case ZAVI_DSP_FFT_WINDOW_BLACKMAN: return 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
    default:
        return 0.35875 - 0.48829 * std::cos(2 * kPi * x) + 0.14128 * std::cos(4 * kPi * x) -
               0.01168 * std::cos(6 * kPi * x);
    }
}

// Magnitudes 2 |X[k]| / sum of w (|X[k]| / sum at 0 and N/2) of the last n samples of channel c.
std::vector<double> dftMagnitudes(const std::vector<float> &signal, int channels, int c, int n, int type)
{
    const size_t frames = signal.size() / size_t(channels);
    std::vector<double> w(static_cast<size_t>(n));
    double sum = 0;
    for (int i = 0; i < n; i++)
    {
        w[size_t(i)] = windowValue(type, double(i) / n);
        sum += w[size_t(i)];
    }
    // A real signal's spectrum mirrors above N/2, so bins 0 to N/2 are enough: 65 of them for a
    // size of 128.
    std::vector<double> out(size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; k++)
    {
        std::complex<double> x = 0;
        for (int i = 0; i < n; i++)
        {
            // Samples are interleaved, and the frame is the newest n of the signal: with 1536
            // frames and n = 1024 it starts at frame 512. The signal must hold at least n frames,
            // as the unsigned subtraction would wrap otherwise.
            const double v = signal[(frames - size_t(n) + size_t(i)) * size_t(channels) + size_t(c)] * w[size_t(i)];
            x += v * std::polar(1.0, -2 * kPi * k * i / n);
        }
        // Doubling adds the mirrored half of the energy, which bins 0 and N/2 do not have. A
        // full-scale sine centred on a bin gives |X| = sum / 2, so it reads 1 whatever the window.
        out[size_t(k)] = std::abs(x) * (k > 0 && k < n / 2 ? 2.0 : 1.0) / sum;
    }
    return out;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one.
const ZAVI_DSP_PARAMETER_SPECTRUM *spectrumOf(EffectHarness &unit)
{
    void *data = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(unit.node()->getParameterData(ZAVI_DSP_FFT_SPECTRUM_DATA, &data, &length, nullptr, 0), ZAVI_OK);
    EXPECT_EQ(length, sizeof(ZAVI_DSP_PARAMETER_SPECTRUM));
    return static_cast<const ZAVI_DSP_PARAMETER_SPECTRUM *>(data);
}

TEST(FFTAnalyser, SpectrumEqualsTheDFTOfTheWindowedFrame)
{
    for (int type = 0; type <= 5; type++)
    {
        // One size is shorter than the 512-frame block and one longer, so the frame is taken both
        // from within a block and across two of them.
        for (int size : {128, 1024})
        {
            SCOPED_TRACE(testing::Message() << "window " << type << ", size " << size);
            EffectHarness unit(DSPFFT::getDescriptionEx());
            ASSERT_EQ(unit.create(), ZAVI_OK);
            ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_SIZE, size), ZAVI_OK);
            ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_TYPE, type), ZAVI_OK);
            // With the one-block delay off, the spectrum covers the block just processed, which is
            // what the reference takes from the end of the collected signal.
            ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_FFT_IMMEDIATE_MODE, true), ZAVI_OK);
            std::vector<float> signal, out;
            for (int b = 0; b < 3; b++)
            {
                // The seed differs for each block, type and size, so a frame taken from the wrong
                // block would not match by chance.
                const std::vector<float> in = noise(512 * 2, 1.0f, uint32_t(b + 7 * type + size));
                ASSERT_EQ(unit.block(in, out, 512, 2), ZAVI_OK);
                EXPECT_EQ(out, in) << "the output is the input";
                signal.insert(signal.end(), in.begin(), in.end());
            }
            const ZAVI_DSP_PARAMETER_SPECTRUM *spectrum = spectrumOf(unit);
            ASSERT_EQ(spectrum->length, size);
            ASSERT_EQ(spectrum->numchannels, 2);
            for (int c = 0; c < 2; c++)
            {
                const std::vector<double> expected = dftMagnitudes(signal, 2, c, size, type);
                for (size_t k = 0; k < expected.size(); k++)
                {
                    ASSERT_NEAR(spectrum->spectrum[c][k], expected[k], 2e-5) << "channel " << c << " bin " << k;
                }
            }
        }
    }
}

TEST(FFTAnalyser, SineShowsItsAmplitudeLevelAndFrequency)
{
    EffectHarness unit(DSPFFT::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_SIZE, 1024), ZAVI_OK);
    ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_TYPE, ZAVI_DSP_FFT_WINDOW_HANNING), ZAVI_OK);
    const int bin = 64; // 3000 Hz at 48000 Hz
    std::vector<float> in(1024), out;
    // The block holds exactly 64 cycles, so repeating it continues the sine without a jump and the
    // frame stays centred on the bin.
    for (size_t i = 0; i < in.size(); i++)
    {
        in[i] = float(std::sin(2 * kPi * bin * double(i) / 1024.0));
    }
    // Default mode: the first block publishes nothing, the second the frame of the first.
    EXPECT_EQ(unit.block(in, out, 1024, 1), ZAVI_OK);
    EXPECT_EQ(spectrumOf(unit)->length, 0);
    EXPECT_EQ(unit.get(ZAVI_DSP_FFT_RMS), 0.0f);
    unit.system()->mDSPBlockSize = 1024;
    EXPECT_EQ(unit.block(in, out, 1024, 1), ZAVI_OK);
    const ZAVI_DSP_PARAMETER_SPECTRUM *spectrum = spectrumOf(unit);
    ASSERT_EQ(spectrum->length, 1024);
    // Hanning spreads the sine over bins 63, 64 and 65 at 0.5, 1 and 0.5. The peak thus shows the
    // amplitude, the level is that of a unit sine, about 0.707, and the symmetry keeps the
    // centroid at 3000 Hz.
    EXPECT_NEAR(spectrum->spectrum[0][bin], 1.0f, 1e-4f);
    EXPECT_NEAR(unit.get(ZAVI_DSP_FFT_RMS), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(unit.get(ZAVI_DSP_FFT_CENTROID), 3000.0f, 1.0f);
}

TEST(FFTAnalyser, DownmixAndChannelSelection)
{
    struct Case
    {
        int downmix;
        int channel;
        float expected; // the bin's magnitude of a sine at 1 on channel 1 only
    };
    // Two channels mix to one at 1/sqrt(2) each; channel 5 of a stereo input is silence.
    const Case cases[] = {{1, 0, float(1.0 / std::sqrt(2.0))}, {0, 1, 1.0f}, {0, 0, 0.0f}, {0, 5, 0.0f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "downmix " << c.downmix << ", channel " << c.channel);
        EffectHarness unit(DSPFFT::getDescriptionEx());
        ASSERT_EQ(unit.create(), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_SIZE, 512), ZAVI_OK);
        // 32 whole cycles in 512 samples under a flat window put the entire sine in bin 32, so
        // that one bin is enough to check.
        ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_TYPE, ZAVI_DSP_FFT_WINDOW_RECT), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_DOWNMIX_MODE, c.downmix), ZAVI_OK);
        ASSERT_EQ(unit.setInt(ZAVI_DSP_FFT_CHANNEL, c.channel), ZAVI_OK);
        ASSERT_EQ(unit.node()->setParameterBool(ZAVI_DSP_FFT_IMMEDIATE_MODE, true), ZAVI_OK);
        std::vector<float> in(512 * 2, 0.0f), out;
        for (size_t i = 0; i < 512; i++)
        {
            in[i * 2 + 1] = float(std::sin(2 * kPi * 32 * double(i) / 512.0));
        }
        ASSERT_EQ(unit.block(in, out, 512, 2), ZAVI_OK);
        const ZAVI_DSP_PARAMETER_SPECTRUM *spectrum = spectrumOf(unit);
        // One channel is published in every case, even when the selected index lies beyond the
        // input's two.
        EXPECT_EQ(spectrum->numchannels, 1);
        EXPECT_NEAR(spectrum->spectrum[0][32], c.expected, 1e-4f);
    }
}

TEST(FFTAnalyser, SizeMustBeAPowerOfTwo)
{
    EffectHarness unit(DSPFFT::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    // A refused size leaves the earlier value in place, here the initial 2048.
    EXPECT_EQ(unit.setInt(ZAVI_DSP_FFT_SIZE, 1000), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(unit.getInt(ZAVI_DSP_FFT_SIZE), 2048);
    EXPECT_EQ(unit.setInt(ZAVI_DSP_FFT_SIZE, 100000), ZAVI_OK); // clamped to 16384 first
    EXPECT_EQ(unit.getInt(ZAVI_DSP_FFT_SIZE), 16384);
}

TEST(FFTAnalyser, OutOfMemoryPassesTheInputThroughAndRetries)
{
    EffectHarness unit(DSPFFT::getDescriptionEx());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const std::vector<float> in = noise(512 * 2);
    std::vector<float> out(in.size());
    {
        // The refusal lasts until the end of this scope, so the calls after it can allocate again.
        RefuseAllocations refuse(2);
        EXPECT_EQ(unit.process(in.data(), out.data(), 512, 2), ZAVI_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(out, in);
    EXPECT_EQ(unit.process(in.data(), out.data(), 512, 2), ZAVI_OK);
    // The default mode publishes a block late, so a second successful call is needed before the
    // spectrum reports its channels.
    EXPECT_EQ(unit.process(in.data(), out.data(), 512, 2), ZAVI_OK);
    EXPECT_EQ(spectrumOf(unit)->numchannels, 2);
}
} // namespace
