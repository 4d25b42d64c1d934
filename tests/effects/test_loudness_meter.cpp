// The loudness meter against BS.1770's reference levels, an inter-sample peak, and the ebur128
// filter of ffmpeg on steady signals at 48 kHz (a fixture written here and measured by ffmpeg);
// its requests, its pause, its histogram, and its gate when the lists cannot grow.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"
#include "test_files.h"

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kRate = 48000;

struct Meter
{
    EffectHarness unit{DSPLoudnessMeter::getDescriptionEx()};

    Meter() { EXPECT_EQ(unit.create(), ZAVI_OK); }

    void feed(const std::vector<float> &in, int channels)
    {
        std::vector<float> out(512 * size_t(channels));
        const size_t frames = in.size() / size_t(channels);
        for (size_t at = 0; at < frames; at += 512)
        {
            const uint32_t length = uint32_t(std::min<size_t>(512, frames - at));
            ASSERT_EQ(unit.process(in.data() + at * channels, out.data(), length, channels), ZAVI_OK);
            ASSERT_EQ(std::memcmp(out.data(), in.data() + at * channels, length * channels * sizeof(float)), 0);
        }
    }

    ZAVI_DSP_PARAMETER_LOUDNESS info()
    {
        void *data = nullptr;
        unsigned int length = 0;
        EXPECT_EQ(unit.node()->getParameterData(ZAVI_DSP_LOUDNESS_METER_INFO, &data, &length, nullptr, 0), ZAVI_OK);
        EXPECT_EQ(length, sizeof(ZAVI_DSP_PARAMETER_LOUDNESS));
        return *static_cast<const ZAVI_DSP_PARAMETER_LOUDNESS *>(data);
    }
};

// Interleaved sines, one (frequency, amplitude) per channel; a frequency of 0 is silence.
std::vector<float> tones(double seconds, const std::vector<std::pair<double, double>> &channels, double phase = 0.0)
{
    const size_t frames = size_t(seconds * kRate);
    const size_t n = channels.size();
    std::vector<float> out(frames * n);
    for (size_t i = 0; i < frames; i++)
    {
        for (size_t c = 0; c < n; c++)
        {
            const auto [hz, amplitude] = channels[c];
            out[i * n + c] = hz > 0 ? float(amplitude * std::sin(2.0 * kPi * hz * double(i) / kRate + phase)) : 0.0f;
        }
    }
    return out;
}

TEST(LoudnessMeter, FullScaleSineReadsTheReferenceLevels)
{
    struct Case
    {
        std::vector<std::pair<double, double>> channels;
        float expected;
    };
    const Case cases[] = {
        {{{997, 1}}, -3.01f},                                 // one front channel
        {{{997, 1}, {997, 1}}, 0.0f},                         // two
        {{{0, 0}, {0, 0}, {0, 0}, {997, 1}}, -80.691f},       // the LFE weighs nothing
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {997, 1}}, -1.52f}, // a surround weighs 1.41
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {997, 1}}, -80.691f}, // beyond 8
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels.size() << " channels");
        Meter meter;
        meter.feed(tones(4.0, c.channels), int(c.channels.size()));
        const ZAVI_DSP_PARAMETER_LOUDNESS info = meter.info();
        EXPECT_NEAR(info.momentary, c.expected, 0.02);
        EXPECT_NEAR(info.shortterm, c.expected, 0.02);
        if (c.expected > -70)
        {
            EXPECT_NEAR(info.integrated, c.expected, 0.02);
        }
        else
        {
            EXPECT_EQ(info.integrated, -80.0f); // every block below the absolute gate
        }
    }
}

TEST(LoudnessMeter, SilenceReadsNoLevels)
{
    Meter meter;
    meter.feed(std::vector<float>(kRate * 2 * 2, 0.0f), 2);
    const ZAVI_DSP_PARAMETER_LOUDNESS info = meter.info();
    EXPECT_FLOAT_EQ(info.momentary, -80.691f);
    EXPECT_FLOAT_EQ(info.shortterm, -80.691f);
    EXPECT_EQ(info.integrated, -80.0f);
    EXPECT_EQ(info.truepeak, -80.0f);
    for (float count : info.histogram)
    {
        EXPECT_EQ(count, 0.0f);
    }
}

// A sine at a quarter of the rate sampled 45 degrees off its crests: the samples peak 3 dB below
// the wave, which the oversampled peak finds.
TEST(LoudnessMeter, TruePeakFindsThePeakBetweenSamples)
{
    Meter meter;
    meter.feed(tones(1.0, {{kRate / 4.0, 0.5}}, kPi / 4.0), 1);
    EXPECT_NEAR(meter.info().truepeak, 20.0 * std::log10(0.5), 0.2);
}

// Every gated momentary block of a steady -20.5 LUFS sine falls in the bin from -21 to -20 LUFS.
TEST(LoudnessMeter, HistogramCountsGatedBlocksPerLoudnessUnit)
{
    Meter meter;
    const double amplitude = std::pow(10.0, (-20.5 + 3.0103) / 20.0);
    meter.feed(tones(3.0, {{997, amplitude}}), 1);
    const ZAVI_DSP_PARAMETER_LOUDNESS info = meter.info();
    // 29 blocks closed (the 30th closes with the next read), the first four before the window filled.
    EXPECT_EQ(info.histogram[39], 25.0f);
    float total = 0.0f;
    for (float count : info.histogram)
    {
        total += count;
    }
    EXPECT_EQ(total, 25.0f);
}

TEST(LoudnessMeter, RequestsAndRefusals)
{
    Meter meter;
    meter.feed(tones(1.0, {{997, 0.5}}), 1);
    EXPECT_GT(meter.info().integrated, -10.0f);
    std::string text;
    EXPECT_EQ(meter.unit.getInt(ZAVI_DSP_LOUDNESS_METER_STATE, &text), 1);
    EXPECT_EQ(text, "Analysing");

    // A reset request is not kept as the state; until the next read the results read as no levels.
    EXPECT_EQ(meter.unit.setInt(ZAVI_DSP_LOUDNESS_METER_STATE, ZAVI_DSP_LOUDNESS_METER_STATE_RESET_INTEGRATED),
              ZAVI_OK);
    EXPECT_EQ(meter.unit.getInt(ZAVI_DSP_LOUDNESS_METER_STATE), 1);
    ZAVI_DSP_PARAMETER_LOUDNESS info = meter.info();
    EXPECT_EQ(info.momentary, -80.0f);
    EXPECT_EQ(info.integrated, -80.0f);
    meter.feed(tones(0.1, {{997, 0.5}}), 1);
    info = meter.info();
    EXPECT_EQ(info.integrated, -80.0f);
    EXPECT_GT(info.momentary, -10.0f); // the 400 ms window kept running
    EXPECT_GT(info.truepeak, -7.0f);   // the peak was not asked to reset

    ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS weights = {};
    EXPECT_EQ(meter.unit.node()->setParameterData(ZAVI_DSP_LOUDNESS_METER_WEIGHTS, &weights, 124),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(meter.unit.node()->setParameterData(ZAVI_DSP_LOUDNESS_METER_WEIGHTS, nullptr, 0), ZAVI_OK);
    EXPECT_EQ(meter.unit.node()->setParameterData(ZAVI_DSP_LOUDNESS_METER_INFO, &info, sizeof(info)),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(meter.unit.node()->setParameterData(ZAVI_DSP_LOUDNESS_METER_INFO, nullptr, 0), ZAVI_OK);

    // New weights restart the measurement: channel 1 alone now counts.
    weights.weight[1] = 1.0f;
    ASSERT_EQ(meter.unit.node()->setParameterData(ZAVI_DSP_LOUDNESS_METER_WEIGHTS, &weights, sizeof(weights)), ZAVI_OK);
    meter.feed(tones(1.0, {{997, 1}, {997, 0.5}}), 2);
    info = meter.info();
    EXPECT_NEAR(info.momentary, -3.01f - 6.02f, 0.02);
    EXPECT_NEAR(info.truepeak, 0.0f, 0.05); // the peak is of the raw input, unweighted
}

TEST(LoudnessMeter, PauseFreezesTheIntegrationAndThePeaks)
{
    Meter meter;
    meter.feed(tones(2.0, {{997, 0.1}}), 1);
    const ZAVI_DSP_PARAMETER_LOUDNESS before = meter.info();
    ASSERT_EQ(meter.unit.setInt(ZAVI_DSP_LOUDNESS_METER_STATE, ZAVI_DSP_LOUDNESS_METER_STATE_PAUSED), ZAVI_OK);
    std::string text;
    EXPECT_EQ(meter.unit.getInt(ZAVI_DSP_LOUDNESS_METER_STATE, &text), 0);
    EXPECT_EQ(text, "Paused");
    meter.feed(tones(2.0, {{997, 0.9}}), 1);
    const ZAVI_DSP_PARAMETER_LOUDNESS after = meter.info();
    EXPECT_EQ(after.truepeak, before.truepeak);
    EXPECT_EQ(after.maxmomentary, before.maxmomentary);
    EXPECT_EQ(after.integrated, before.integrated);
    EXPECT_NEAR(after.momentary, 20.0 * std::log10(0.9) - 3.01, 0.02);
}

// Blocks that could not join the list stay out of its sum: a loud stretch lost for want of memory
// must not raise the relative gate over the quiet stretch that follows. (The silence between them
// keeps the windows that straddle the loud stretch out of the list too.)
TEST(LoudnessMeter, BlocksLeftOutOfAListStayOutOfItsSum)
{
    Meter meter;
    {
        RefuseAllocations refuse;
        meter.feed(tones(3.0, {{997, 1.0}}), 1);
        meter.feed(tones(0.5, {{0, 0}}), 1);
    }
    meter.feed(tones(10.0, {{997, std::pow(10.0, (-30 + 3.0103) / 20.0)}}), 1);
    // The three windows that rise out of the silence hold a quarter, half and three quarters of
    // the quiet power and pass the relative gate with the quiet blocks.
    EXPECT_NEAR(meter.info().integrated, -30.0f + 10.0f * std::log10((96.0f + 1.5f) / 99.0f), 0.05f);
}

// ---- Against ffmpeg ----

void writeWav(const std::string &path, const std::vector<float> &samples, int channels)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = uint32_t(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(uint16_t(channels));
    u32(kRate);
    u32(kRate * channels * 4);
    u16(uint16_t(channels * 4));
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char *>(samples.data()), bytes);
}

// The last value of each lavfi.r128 key that ffmpeg's ebur128 filter printed for the file; empty
// when ffmpeg cannot be run.
std::map<std::string, double> ffmpegLoudness(const std::string &wav)
{
    const std::string log = wav + ".r128";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + wav +
                                "' -af ebur128=metadata=1,ametadata=mode=print:file='" + log +
                                "' -f null - 2>/dev/null";
    std::map<std::string, double> values;
    if (std::system(command.c_str()) != 0)
    {
        return values;
    }
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t eq = line.find('=');
        if (line.rfind("lavfi.r128.", 0) == 0 && eq != std::string::npos)
        {
            values[line.substr(11, eq - 11)] = std::atof(line.c_str() + eq + 1);
        }
    }
    return values;
}

std::string workFile(const char *name) { return (zavi_test::workDir() / name).string(); }

TEST(LoudnessMeter, AgreesWithFfmpegOnSteadySignals)
{
    struct Case
    {
        const char *name;
        int channels;
        std::vector<float> samples;
    };
    std::vector<float> surround = noise(size_t(kRate) * 10 * 6, 0.3f, 777);
    for (size_t i = 0; i < surround.size(); i++)
    {
        surround[i] *= float(1 + i % 6) / 6.0f; // unequal channel levels
    }
    const Case cases[] = {
        {"mono_sine", 1, tones(10.0, {{997, 0.1}})},
        {"stereo_tones", 2, tones(10.0, {{100, 0.25}, {5000, 0.125}})},
        {"surround_noise", 6, surround},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string wav = workFile((std::string("loudness_") + c.name + ".wav").c_str());
        writeWav(wav, c.samples, c.channels);
        const std::map<std::string, double> reference = ffmpegLoudness(wav);
        if (reference.empty())
        {
            GTEST_SKIP() << "ffmpeg cannot be run here";
        }
        Meter meter;
        meter.feed(c.samples, c.channels);
        const ZAVI_DSP_PARAMETER_LOUDNESS info = meter.info();
        EXPECT_NEAR(info.integrated, reference.at("I"), 0.1);
        EXPECT_NEAR(info.momentary, reference.at("M"), 0.1);
        EXPECT_NEAR(info.shortterm, reference.at("S"), 0.1);
        EXPECT_NEAR(info.percentile95 - info.percentile10, reference.at("LRA"), 0.1);
        std::remove(wav.c_str());
        std::remove((wav + ".r128").c_str());
    }
}

} // namespace
