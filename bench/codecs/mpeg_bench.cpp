// MP3 decoding: the library's own decoder beside the system's libmpg123, on the same file, from
// memory to 16-bit PCM. FigureMP3 is the time of ours over libmpg123's, a figure of the README's
// speed table (figures.h).
#include "codecs/mpeg/zavi_mpeg_decoder.h"
#include "figures.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 20 seconds of stereo music-like sound: chords, noise and tremolo, at 128 kbit/s joint stereo.
const std::vector<uint8_t> &testFile()
{
    // The lambda runs once per process. It returns an empty vector when sox or lame fails, and the
    // benchmarks check for that before timing anything.
    static const std::vector<uint8_t> bytes = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zavi_mpeg_bench";
        std::filesystem::create_directories(dir);
        const std::string wav = (dir / "music.wav").string();
        const std::string mp3 = (dir / "music.mp3").string();
        const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav +
                                 "' synth 20 sine 220 sine 277 pinknoise sine 330 tremolo 5 40 remix 1,3v0.2 2,4,3v0.2"
                                 " gain -6 >/dev/null 2>&1 && lame --quiet -t -b 128 -m j '" +
                                 wav + "' '" + mp3 + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
        {
            return std::vector<uint8_t>();
        }
        std::ifstream in(mp3, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Decodes the whole file; returns the samples made.
size_t decodeOurs(const std::vector<uint8_t> &file, ZAVI::MPEG::Decoder &decoder, std::vector<int16_t> &pcm)
{
    using namespace ZAVI::MPEG;
    // The same decoder object serves every pass, so what it holds from the end of the previous
    // pass must be cleared before the file starts again.
    decoder.reset();
    const HeaderRules rules;
    size_t pos = 0;
    size_t total = 0;
    while (pos + kHeaderBytes <= file.size())
    {
        FrameHeader header;
        // Where no valid header begins, the search moves one byte at a time, which steps over tags
        // or damaged data until the next frame.
        if (decoder.checkHeader(&file[pos], rules, &header, nullptr) != ZAVI_OK)
        {
            ++pos;
            continue;
        }
        uint32_t samples = 0;
        const PCMOutput out{pcm.data(), header.channels, header.channels};
        // The decoder is given everything up to the end of the file, not just this frame. The
        // count starts at 0 for each frame and is per channel, so 1152 stereo samples add 2304 to
        // the total.
        decoder.decodeFrame(&file[pos], uint32_t(file.size() - pos), rules, out, &samples);
        total += samples * header.channels;
        // frameLength leaves out the header, so both are added to reach the next frame.
        pos += kHeaderBytes + header.frameLength;
    }
    return total;
}

// Owns one libmpg123 handle, created before the timed loop and reused by each pass, so setting it
// up is not measured.
struct Mpg123
{
    mpg123_handle *handle = nullptr;
    Mpg123()
    {
        int error = 0;
        handle = mpg123_new(nullptr, &error);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // All output formats are cleared and a single one allowed, so the bytes written always fit
        // the int16_t buffer's sample type.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    ~Mpg123() { mpg123_delete(handle); }
};

size_t decodeMpg123(const std::vector<uint8_t> &file, Mpg123 &m, std::vector<int16_t> &pcm)
{
    // Feed mode takes its input from memory through mpg123_decode. Opening here and closing at the
    // end makes every pass start from a fresh stream.
    mpg123_open_feed(m.handle);
    size_t total = 0;
    size_t done = 0;
    // The whole file goes in with this first call; the calls in the loop pass no input and only
    // draw out further PCM. Sizes are in bytes, hence pcm.size() * 2 going in and done / 2 coming
    // out.
    int result = mpg123_decode(m.handle, file.data(), file.size(), reinterpret_cast<unsigned char *>(pcm.data()),
                               pcm.size() * 2, &done);
    // MPG123_NEW_FORMAT only announces the format, so decoding goes on. The loop ends once the
    // decoder asks for more input, as there is none left, or on an error.
    while (result == MPG123_OK || result == MPG123_NEW_FORMAT)
    {
        total += done / 2;
        result =
            mpg123_decode(m.handle, nullptr, 0, reinterpret_cast<unsigned char *>(pcm.data()), pcm.size() * 2, &done);
    }
    // The call that ended the loop may still have delivered samples.
    total += done / 2;
    mpg123_close(m.handle);
    return total;
}

void BM_MP3Ours(benchmark::State &state)
{
    const std::vector<uint8_t> &file = testFile();
    if (file.empty())
    {
        state.SkipWithError("sox or lame cannot be run");
        return;
    }
    auto decoder = std::make_unique<ZAVI::MPEG::Decoder>();
    // Room for one frame of the largest size in stereo.
    std::vector<int16_t> pcm(ZAVI::MPEG::kMaxSamplesPerFrame * 2);
    size_t samples = 0;
    for (auto _ : state)
    {
        samples = decodeOurs(file, *decoder, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    // Both decoders count samples over all channels, so this figure can be compared directly with
    // that of BM_MP3Mpg123.
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_MP3Ours)->Unit(benchmark::kMillisecond);

void BM_MP3Mpg123(benchmark::State &state)
{
    const std::vector<uint8_t> &file = testFile();
    if (file.empty())
    {
        state.SkipWithError("sox or lame cannot be run");
        return;
    }
    Mpg123 m;
    std::vector<int16_t> pcm(ZAVI::MPEG::kMaxSamplesPerFrame * 2);
    size_t samples = 0;
    for (auto _ : state)
    {
        samples = decodeMpg123(file, m, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_MP3Mpg123)->Unit(benchmark::kMillisecond);

// The whole file decoded by each in turn, in pairs.
void FigureMP3(benchmark::State &state)
{
    const std::vector<uint8_t> &file = testFile();
    if (file.empty())
    {
        state.SkipWithError("sox or lame cannot be run");
        return;
    }
    auto decoder = std::make_unique<ZAVI::MPEG::Decoder>();
    Mpg123 m;
    std::vector<int16_t> pcm(ZAVI::MPEG::kMaxSamplesPerFrame * 2);
    figures::Ratio ratio;
    for (auto _ : state)
    {
        // Each outer lambda returns the processor time of one complete decode, ours first and
        // libmpg123 second, which fixes the direction of the ratio. A later iteration replaces the
        // result, so the last one is reported.
        ratio = figures::interleaved(
            61, [&] { return figures::cpuNsOf([&] { decodeOurs(file, *decoder, pcm); }); },
            [&] { return figures::cpuNsOf([&] { decodeMpg123(file, m, pcm); }); });
    }
    figures::report(state, "MP3 decoding, ZAVI / libmpg123", ratio);
}
} // namespace

ZAVI_FIGURE(FigureMP3);
