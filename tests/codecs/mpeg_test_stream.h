// mpeg_test_stream.h: what the MPEG decoder tests share: a whole-stream decode through the
// decoder's own interface, files read and written, and sample comparison.
#ifndef ZAVI_MPEG_TEST_STREAM_H
#define ZAVI_MPEG_TEST_STREAM_H

#include "codecs/mpeg/zavi_mpeg_decoder.h"
#include "test_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mpegtest
{
using zavi_test::readFile;

inline std::vector<int16_t> readPCM(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes = readFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

struct Decoded
{
    std::vector<int16_t> samples; // interleaved
    uint32_t channels = 0;
    uint32_t rate = 0;
    int frames = 0;
    int failedFrames = 0;
};

inline std::unique_ptr<ZAVI::MPEG::Decoder> makeDecoder()
{
    auto decoder = std::make_unique<ZAVI::MPEG::Decoder>();
    decoder->reset();
    return decoder;
}

// Finds frames as a codec does (a header whose successor also checks, or the end of the data) and
// decodes every one of them, each in its own channel count.
inline Decoded decodeStream(const std::vector<uint8_t> &bytes, ZAVI::MPEG::Decoder &decoder)
{
    using namespace ZAVI::MPEG;
    Decoded result;
    HeaderRules rules;
    size_t pos = 0;
    std::vector<int16_t> frame(kMaxSamplesPerFrame * 2);
    while (pos + 4 <= bytes.size())
    {
        FrameHeader header;
        if (decoder.checkHeader(&bytes[pos], rules, &header, nullptr) != ZAVI_OK)
        {
            decoder.unlockLayer();
            ++pos;
            continue;
        }
        const size_t next = pos + 4 + header.frameLength;
        if (next > bytes.size())
        {
            break;
        }
        if (result.channels == 0)
        {
            FrameHeader following;
            if (next + 4 <= bytes.size() && parseHeader(&bytes[next], rules, following) != ZAVI_OK)
            {
                decoder.unlockLayer();
                ++pos;
                continue;
            }
            result.channels = header.channels;
            result.rate = header.rate;
        }
        PCMOutput out{frame.data(), header.channels, header.channels};
        uint32_t samples = 0;
        if (decoder.decodeFrame(&bytes[pos], uint32_t(bytes.size() - pos), rules, out, &samples) == ZAVI_OK)
        {
            result.samples.insert(result.samples.end(), frame.begin(), frame.begin() + samples * header.channels);
        }
        else
        {
            ++result.failedFrames;
        }
        ++result.frames;
        pos = next;
    }
    return result;
}

struct Difference
{
    int maxAbs = 0;   // over the samples that neither side clipped
    double rms = 0.0; // over all samples compared
    size_t compared = 0;
};

// Compares a and b over their common length, skipping `skip` samples at the start of both.
inline Difference compare(const int16_t *a, const int16_t *b, size_t n, size_t skip = 0)
{
    Difference d;
    double sum = 0.0;
    for (size_t i = skip; i < n; ++i)
    {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        const auto clipped = [](int16_t s) { return s >= 32767 || s <= -32767; };
        if (!clipped(a[i]) && !clipped(b[i]))
        {
            d.maxAbs = std::max(d.maxAbs, diff);
        }
        sum += double(diff) * diff;
    }
    d.compared = n > skip ? n - skip : 0;
    d.rms = d.compared ? std::sqrt(sum / double(d.compared)) : 0.0;
    return d;
}

inline Difference compare(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t skip = 0)
{
    return compare(a.data(), b.data(), std::min(a.size(), b.size()), skip);
}

// The accuracy that the MPEG audio standard's compliance test calls limited: an RMS error below
// 2^-11 / sqrt(12) of full scale (32768 LSB), and no sample more than 2 LSB off but where one
// side clips.
constexpr double kLimitedAccuracyRms = 32768.0 / 2048.0 / 3.4641016151377544;
constexpr int kLimitedAccuracyPeak = 2;

inline bool limitedAccuracy(const Difference &d)
{
    return d.maxAbs <= kLimitedAccuracyPeak && d.rms < kLimitedAccuracyRms;
}

// Sound as ordinary material has it, for the encoders: two tones per channel over pink noise,
// which reaches to the top of the band, in a tremolo whose onsets make the encoders switch to
// short blocks; it fades out over its last 50 ms.
inline std::string musicSynth(int rate, double seconds)
{
    const std::string length = std::to_string(seconds);
    return "synth " + length + " sine " + std::to_string(rate / 40) + " sine " + std::to_string(rate / 9) + " synth " +
           length + " pinknoise mix tremolo 3 90 gain -6 fade 0 " + length + " 0.05";
}

inline std::filesystem::path workDir() { return zavi_test::workDir("mpeg"); }

// The conformance streams are not part of the checkout: they are looked for beside it, or where
// ZAVI_MPEG_VECTORS names.
inline std::filesystem::path vectorDir()
{
    if (const char *dir = std::getenv("ZAVI_MPEG_VECTORS"))
    {
        return dir;
    }
    return std::filesystem::path(ZAVI_TEST_SOURCE_DIR) / ".." / "shared" / "mpeg" / "vectors";
}

} // namespace mpegtest

#endif
