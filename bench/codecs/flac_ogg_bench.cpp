// FLAC and Ogg Vorbis decoding through the engine's codecs beside libFLAC and libvorbisfile used
// alone, on the same file in memory, to interleaved PCM. The ratio benchmarks report
// ours_over_library, the time of the codec over the library's own.
#include "codecs/codec_fixture.h"

#include "codecs/zavi_codec_flac.h"
#include "codecs/zavi_codec_oggvorbis.h"

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <ctime>
#include <cstring>

namespace
{
constexpr uint32_t kChannels = 2;
// One read asks for at most 4096 frames, so the PCM buffers below start with 4096 x 2 = 8192
// samples, and ov_read is given 16384 bytes.
constexpr uint32_t kReadFrames = 4096;

// 20 seconds of stereo music-like sound, encoded by the tool of the format.
std::vector<uint8_t> makeFile(const std::string &name, const std::string &encode)
{
    // Both formats are encoded from this one WAV name, which each call writes again; sox's -R
    // repeats its random numbers, so the noise is the same each time.
    const std::string wav = zavi_test::workFile("bench_music.wav");
    const std::string out = zavi_test::workFile(name);
    // The encoder runs only when sox has succeeded. A failure of either gives an empty file, which
    // runDecode and runRatio turn into a skipped benchmark.
    if (!zavi_test::runTool("sox -R -n -r 44100 -c 2 -b 16 '" + wav +
                            "' synth 20 sine 220 sine 277 pinknoise sine 330 tremolo 5 40 remix 1,3v0.2 2,4,3v0.2"
                            " gain -6") ||
        !zavi_test::runTool(encode + " '" + wav + "' -o '" + out + "' >/dev/null"))
    {
        return {};
    }
    return zavi_test::readFile(out);
}

const std::vector<uint8_t> &flacFile()
{
    // Made on the first call and kept for the process, a failed, empty result included; the
    // benchmarks call this before their timed loops, so encoding is not measured.
    static const std::vector<uint8_t> bytes = makeFile("bench_music.flac", "flac -s -f -5");
    return bytes;
}

const std::vector<uint8_t> &oggFile()
{
    static const std::vector<uint8_t> bytes = makeFile("bench_music.ogg", "oggenc -Q -q 5");
    return bytes;
}

// The whole file through a codec of the engine, opened over memory; returns the frames made.
size_t decodeOurs(const ZAVI::CodecDescriptionEx *description, const std::vector<uint8_t> &file,
                  std::vector<int16_t> &pcm)
{
    // A new codec is opened in each call, so the cost of opening is part of the measured time, as
    // it is for the library decoders below.
    zavi_test::OpenedCodec opened;
    if (opened.open(description, file, ZAVI_CREATESTREAM) != ZAVI_OK)
    {
        return 0;
    }
    size_t total = 0;
    for (;;)
    {
        uint32_t got = 0;
        const ZAVI_RESULT result = opened.codec->read(pcm.data(), kReadFrames, &got);
        // Added before the result is examined, so that frames delivered together with an end or
        // error code still count. The zero check ends the loop if a read succeeds without making
        // progress.
        total += got;
        if (result != ZAVI_OK || got == 0)
        {
            return total;
        }
    }
}

// libFLAC alone: a stream decoder over the bytes in memory, interleaving each frame to 16 bits.
struct FlacAlone
{
    const std::vector<uint8_t> *file;
    // Never goes past file->size(), as read() clamps each step; the unsigned subtraction there
    // relies on this.
    size_t position = 0;
    std::vector<int16_t> *pcm;
    size_t frames = 0;

    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                              void *client)
    {
        FlacAlone *self = static_cast<FlacAlone *>(client);
        // With 10000 bytes in the file and requests of 8192, the calls yield 8192, then 1808, then
        // 0, and that 0 becomes the end-of-stream status.
        const size_t n = std::min(*bytes, self->file->size() - self->position);
        std::memcpy(buffer, self->file->data() + self->position, n);
        self->position += n;
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                const FLAC__int32 *const buffer[], void *client)
    {
        FlacAlone *self = static_cast<FlacAlone *>(client);
        const uint32_t samples = frame->header.blocksize;
        const uint32_t channels = frame->header.channels;
        // The stream chooses its block size, so the buffer grows when needed: a stereo block of
        // 4608 frames needs 9216 samples, more than the initial 8192. This must come before data()
        // is taken, as a resize can move the storage.
        if (self->pcm->size() < size_t(samples) * channels)
        {
            self->pcm->resize(size_t(samples) * channels);
        }
        int16_t *out = self->pcm->data();
        for (uint32_t c = 0; c < channels; c++)
        {
            for (uint32_t i = 0; i < samples; i++)
            {
                // libFLAC hands over one plane per channel; frame 3 of channel 1 in stereo lands
                // at 3 x 2 + 1 = 7. The cast does no scaling, so the source has to be 16-bit, as
                // makeFile requests from sox.
                out[size_t(i) * channels + c] = int16_t(buffer[c][i]);
            }
        }
        self->frames += samples;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // libFLAC refuses to initialise without an error callback, so an empty one is supplied.
    static void error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}
};

size_t decodeFlacAlone(const std::vector<uint8_t> &file, std::vector<int16_t> &pcm)
{
    FlacAlone self{&file, 0, &pcm, 0};
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    // Keeps the checksum of the decoded audio out of the measured time.
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    // The null callbacks are seek, tell, length, end-of-file and metadata, which purely forward
    // decoding can do without. The address of self reaches the callbacks as their client pointer,
    // so self has to outlive the decoder.
    FLAC__stream_decoder_init_stream(decoder, FlacAlone::read, nullptr, nullptr, nullptr, nullptr, FlacAlone::write,
                                     nullptr, FlacAlone::error, &self);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return self.frames;
}

// libvorbisfile alone, over the bytes in memory.
struct OggAlone
{
    const std::vector<uint8_t> *file;
    size_t position = 0;

    // Follows fread: the result counts elements, not bytes, and size must not be zero.
    static size_t read(void *buffer, size_t size, size_t count, void *source)
    {
        OggAlone *self = static_cast<OggAlone *>(source);
        const size_t n = std::min(size * count, self->file->size() - self->position);
        std::memcpy(buffer, self->file->data() + self->position, n);
        self->position += n;
        return n / size;
    }
    static int seek(void *source, ogg_int64_t offset, int origin)
    {
        OggAlone *self = static_cast<OggAlone *>(source);
        const int64_t base = origin == SEEK_SET   ? 0
                             : origin == SEEK_CUR ? int64_t(self->position)
                                                  : int64_t(self->file->size());
        // The end itself is a valid position. In a 1000-byte file, -100 from SEEK_END gives 900,
        // while +1 gives 1001 and is refused with the position unchanged.
        if (base + offset < 0 || base + offset > int64_t(self->file->size()))
        {
            return -1;
        }
        self->position = size_t(base + offset);
        return 0;
    }
    static long tell(void *source) { return long(static_cast<OggAlone *>(source)->position); }
};

size_t decodeOggAlone(const std::vector<uint8_t> &file, std::vector<int16_t> &pcm)
{
    OggAlone self{&file, 0};
    OggVorbis_File vf;
    // The seek and tell callbacks let libvorbisfile treat the memory as a seekable file. The close
    // callback is null because the bytes belong to the caller.
    if (ov_open_callbacks(&self, &vf, nullptr, 0,
                          ov_callbacks{OggAlone::read, OggAlone::seek, nullptr, OggAlone::tell}) < 0)
    {
        return 0;
    }
    size_t frames = 0;
    int link = 0;
    for (;;)
    {
        // The arguments after the size select little-endian, two-byte, signed samples. The result
        // is in bytes and may be well below the size asked for.
        const long got =
            ov_read(&vf, reinterpret_cast<char *>(pcm.data()), int(kReadFrames * kChannels * 2), 0, 2, 1, &link);
        // Zero is the end of the stream and a negative value an error; both stop the count here.
        if (got <= 0)
        {
            break;
        }
        // A stereo 16-bit frame takes 4 bytes, so 4096 bytes count as 1024 frames.
        frames += size_t(got) / (kChannels * 2);
    }
    ov_clear(&vf);
    return frames;
}

using Decode = size_t (*)(const std::vector<uint8_t> &, std::vector<int16_t> &);

size_t decodeFlacOurs(const std::vector<uint8_t> &file, std::vector<int16_t> &pcm)
{
    return decodeOurs(ZAVI::CodecFLAC::getDescriptionEx(), file, pcm);
}
size_t decodeOggOurs(const std::vector<uint8_t> &file, std::vector<int16_t> &pcm)
{
    return decodeOurs(ZAVI::CodecOggVorbis::getDescriptionEx(), file, pcm);
}

void runDecode(benchmark::State &state, const std::vector<uint8_t> &file, Decode decode)
{
    if (file.empty())
    {
        state.SkipWithError("sox or the encoder cannot be run");
        return;
    }
    std::vector<int16_t> pcm(size_t(kReadFrames) * kChannels);
    size_t frames = 0;
    for (auto _ : state)
    {
        frames = decode(file, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    // The count of the last iteration alone, not a sum, so the codec and the library can be
    // compared on how much they decoded.
    state.counters["frames"] = double(frames);
}

// Both in turn in every iteration, so that the ratio sees the same machine load; the times are
// processor time, which other work on a shared machine disturbs less than the clock.
void runRatio(benchmark::State &state, const std::vector<uint8_t> &file, Decode ours, Decode library)
{
    if (file.empty())
    {
        state.SkipWithError("sox or the encoder cannot be run");
        return;
    }
    std::vector<int16_t> pcm(size_t(kReadFrames) * kChannels);
    std::clock_t oursTime = 0;
    std::clock_t theirs = 0;
    for (auto _ : state)
    {
        const std::clock_t start = std::clock();
        benchmark::DoNotOptimize(ours(file, pcm));
        // This one reading closes the first interval and opens the second, leaving no gap between
        // them.
        const std::clock_t middle = std::clock();
        benchmark::DoNotOptimize(library(file, pcm));
        theirs += std::clock() - middle;
        oursTime += middle - start;
    }
    // Sums over all iterations are divided, for example 300 ticks over 200 gives 1.5. The floor of
    // 1 avoids a division by zero when the clock is too coarse to register the library's time.
    state.counters["ours_over_library"] = double(oursTime) / double(std::max<std::clock_t>(theirs, 1));
}

void BM_FLACOurs(benchmark::State &state) { runDecode(state, flacFile(), decodeFlacOurs); }
void BM_FLACLibrary(benchmark::State &state) { runDecode(state, flacFile(), decodeFlacAlone); }
void BM_FLACRatio(benchmark::State &state) { runRatio(state, flacFile(), decodeFlacOurs, decodeFlacAlone); }
void BM_OggOurs(benchmark::State &state) { runDecode(state, oggFile(), decodeOggOurs); }
void BM_OggLibrary(benchmark::State &state) { runDecode(state, oggFile(), decodeOggAlone); }
void BM_OggRatio(benchmark::State &state) { runRatio(state, oggFile(), decodeOggOurs, decodeOggAlone); }
BENCHMARK(BM_FLACOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FLACLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FLACRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OggOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
