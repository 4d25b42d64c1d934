// IMA ADPCM block decoding: 20 seconds of stereo noise that sox encoded, decoded block by block
// into 16-bit PCM as a stream or a compressed sample does.
#include "codecs/zavi_codec_wav.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct Coded
{
    std::vector<uint8_t> data; // the data chunk
    uint32_t blockAlign = 0;
    // Counted per channel, which is why the output buffer is twice as long.
    uint32_t samplesPerBlock = 0;
};

const Coded &testData()
{
    static const Coded coded = [] {
        Coded made;
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zavi_wav_bench";
        std::filesystem::create_directories(dir);
        const std::string wav = (dir / "ima.wav").string();
        const std::string make =
            "sox -n -r 44100 -c 2 -e ima-adpcm '" + wav + "' synth 20 pinknoise gain -6 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
        {
            return made;
        }
        std::ifstream in(wav, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // sox writes fmt, fact, then data.
        for (size_t at = 12; at + 8 <= file.size();)
        {
            // The walk starts after the 12-byte RIFF/WAVE header; each chunk is a four-byte name,
            // a four-byte little-endian size and its body.
            const uint32_t size = ZAVI::loadLE32(file.data() + at + 4);
            if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "fmt "))
            {
                // Bytes 12 and 18 of the fmt body hold the block alignment and, in the IMA ADPCM
                // extension, the samples per block.
                made.blockAlign = ZAVI::loadLE16(file.data() + at + 8 + 12);
                made.samplesPerBlock = ZAVI::loadLE16(file.data() + at + 8 + 18);
            }
            if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "data"))
            {
                // Clamped to the file's end in case the chunk claims more than was written.
                made.data.assign(file.begin() + long(at) + 8,
                                 file.begin() + long(std::min<size_t>(at + 8 + size, file.size())));
            }
            // Chunk bodies are padded to an even length, so a size of 5 advances 8 + 5 + 1 = 14
            // bytes.
            at += 8 + size + (size & 1);
        }
        return made;
    }();
    return coded;
}

void BM_ImaAdpcmStereoDecode(benchmark::State &state)
{
    const Coded &coded = testData();
    if (coded.data.empty() || coded.blockAlign == 0)
    {
        state.SkipWithError("sox is not installed");
        return;
    }
    // Holds one decoded stereo block, overwritten by each following block.
    std::vector<int16_t> out(size_t(coded.samplesPerBlock) * 2);
    // The division drops an incomplete last block, so each decode call gets a full one.
    const size_t blocks = coded.data.size() / coded.blockAlign;
    for (auto _ : state)
    {
        for (size_t b = 0; b < blocks; b++)
        {
            ZAVI::CodecWav::decodeIMAStereo(coded.data.data() + b * coded.blockAlign, coded.blockAlign, out.data(),
                                            coded.samplesPerBlock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Items are sample frames, not single samples: the two channels count once.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blocks) * coded.samplesPerBlock);
}
BENCHMARK(BM_ImaAdpcmStereoDecode)->Unit(benchmark::kMillisecond);
} // namespace
