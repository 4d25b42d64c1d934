// Decoding the same Vorbis packets with our decoder and with the reference library: a 44.1 kHz
// stereo stream made by oggenc at quality 5 and a mono one at quality 1. Each iteration decodes
// the whole stream from a reset; the ratio of the two times is what to watch. The same packets
// also play from a sample bank, through the bank's codec, its Vorbis codec and the engine's reads.
#include "codecs/bank_builder.h"
#include "codecs/vorbis/zavi_vorbis_setup_table.h"
#include "codecs/vorbis_fixture.h"
#include "zavi.h"

#include <benchmark/benchmark.h>

using namespace VorbisTest;

namespace
{
// The benchmark argument is an index into this table: Arg(0) is the stereo stream and Arg(1) the
// mono one.
const Encoding kStreams[] = {
    {44100, 2, 5.0f, "10 pinknoise tremolo 3 90"},
    {44100, 1, 1.0f, "10 sine 100-8000 tremolo 5 80"},
};

struct Stream
{
    std::vector<Bytes> headers;
    std::vector<Bytes> audio;
};

const Stream &stream(size_t which)
{
    // Each stream is encoded on first use and then shared by the benchmarks. Empty headers mark
    // one not made yet, so an encode that returned no packets is tried again on the next call, and
    // callers must check for three headers.
    static Stream streams[std::size(kStreams)];
    Stream &s = streams[which];
    if (s.headers.empty())
    {
        const std::vector<Bytes> packets = encode(kStreams[which]);
        // A Vorbis stream starts with three header packets: identification, comment and setup. The
        // rest is audio and goes through padded() first.
        for (size_t i = 0; i < packets.size(); i++)
        {
            (i < 3 ? s.headers : s.audio).push_back(i < 3 ? packets[i] : padded(packets[i]));
        }
    }
    return s;
}

void ours(benchmark::State &state)
{
    const Stream &s = stream(static_cast<size_t>(state.range(0)));
    Decoder d;
    // Only the identification and setup headers are needed to decode. The size check comes first,
    // as it guards the two indexings.
    if (s.headers.size() < 3 || !d.open(s.headers[0], s.headers[2]))
    {
        state.SkipWithError("no stream");
        return;
    }
    // Two successive blocks of 2048 yield 2048/4 + 2048/4 = 1024 frames, so one read per packet
    // suffices for blocks up to that size.
    std::vector<float> pcm(1024 * d.channels());
    size_t frames = 0;
    for (auto _ : state)
    {
        // The first packet after a reset has no earlier block to overlap with and yields no
        // frames, so n can be 0.
        d.decoder().reset();
        for (const Bytes &packet : s.audio)
        {
            ZAVI::VorbisBitReader reader(packet.data(), packet.size());
            d.decoder().decodePacket(reader, true);
            const uint32_t n = d.decoder().readPCM(pcm.data(), 1024);
            d.decoder().advance(n);
            frames += n;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

#if ZAVI_TEST_HAVE_LIBVORBIS
void reference(benchmark::State &state)
{
    const Stream &s = stream(static_cast<size_t>(state.range(0)));
    if (s.headers.size() < 3)
    {
        state.SkipWithError("no stream");
        return;
    }
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // libvorbis wants the headers in this order, with the first marked as the beginning of the
    // stream.
    for (size_t i = 0; i < 3; i++)
    {
        ogg_packet op{};
        op.packet = const_cast<unsigned char *>(s.headers[i].data());
        op.bytes = static_cast<long>(s.headers[i].size());
        op.b_o_s = i == 0;
        vorbis_synthesis_headerin(&info, &comment, &op);
    }
    size_t frames = 0;
    for (auto _ : state)
    {
        // The synthesis state is built anew in each iteration, the counterpart of reset() in ours,
        // so its setup is timed. The info is shared and has to outlive it.
        vorbis_dsp_state dsp;
        vorbis_block block;
        vorbis_synthesis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        for (const Bytes &packet : s.audio)
        {
            ogg_packet op{};
            op.packet = const_cast<unsigned char *>(packet.data());
            op.bytes = static_cast<long>(packet.size());
            // Minus one says that the packet carries no known position.
            op.granulepos = -1;
            if (vorbis_synthesis(&block, &op) == 0)
            {
                vorbis_synthesis_blockin(&dsp, &block);
            }
            float **pcm;
            // This gives pointers into the library's own planar buffers and consumes nothing;
            // vorbis_synthesis_read below marks the frames as taken.
            const int n = vorbis_synthesis_pcmout(&dsp, &pcm);
            benchmark::DoNotOptimize(pcm);
            vorbis_synthesis_read(&dsp, n);
            frames += static_cast<size_t>(n);
        }
        // The block goes before the state it was initialised with, and the info is cleared last.
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(reference)->Name("VorbisDecode/reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(ours)->Name("VorbisDecode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The stream as one subsound of a bank, opened as an open-only stream and read to its end.
void bank(benchmark::State &state)
{
    const Stream &s = stream(static_cast<size_t>(state.range(0)));
    Decoder d;
    if (s.headers.size() < 3 || !d.open(s.headers[0], s.headers[2]))
    {
        state.SkipWithError("no stream");
        return;
    }
    zavi_test::Bytes data;
    std::vector<float> pcm;
    for (const Bytes &packet : s.audio)
    {
        // In the bank each packet follows its own 16-bit size, so one of 300 bytes takes 302, and
        // a packet must stay below 65536 bytes.
        data.u16(static_cast<uint32_t>(packet.size())).raw(packet);
        // Decoded once outside the timing just to learn the length in frames that the subsound has
        // to declare.
        d.decode(packet, pcm);
    }
    zavi_test::Bank bank;
    bank.mode = 15;
    zavi_test::BankSubSound sub;
    sub.channelCode = d.channels() - 1;
    sub.length = pcm.size() / d.channels();
    sub.data = data.data;
    // The setup chunk carries a hash of the setup header and not the header itself.
    sub.chunks = {{zavi_test::kBankVorbisSetup,
                   zavi_test::u32Payload({ZAVI::vorbisSetupHash(s.headers[2].data(), s.headers[2].size()), 0})}};
    bank.subsounds = {sub};
    const std::vector<uint8_t> file = bank.build();

    ZAVI_SYSTEM *system = nullptr;
    ZAVI_System_Create(&system, ZAVI_VERSION);
    ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT);
    ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr);
    ZAVI_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.length = static_cast<unsigned>(file.size());
    ZAVI_SOUND *sound = nullptr;
    ZAVI_SOUND *subsound = nullptr;
    // The subsound is asked for only when the bank has opened; either failure releases the system
    // and skips.
    if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()),
                                ZAVI_OPENMEMORY | ZAVI_CREATESTREAM | ZAVI_OPENONLY, &exinfo, &sound) != ZAVI_OK ||
        ZAVI_Sound_GetSubSound(sound, 0, &subsound) != ZAVI_OK)
    {
        state.SkipWithError("the bank does not open");
        ZAVI_System_Release(system);
        return;
    }
    std::vector<float> out(4096 * d.channels());
    size_t frames = 0;
    for (auto _ : state)
    {
        ZAVI_Sound_SeekData(subsound, 0);
        unsigned got = 0;
        do
        {
            // Cleared before each read so that one which reports nothing ends the loop. A short
            // read means the end: 441000 frames take 107 full reads of 4096 and one of 2728. An
            // exact multiple costs one extra, empty read.
            got = 0;
            ZAVI_Sound_ReadData(subsound, out.data(), static_cast<unsigned>(out.size() * sizeof(float)), &got);
            // The bytes are float samples, so 32768 of them in stereo are 4096 frames.
            frames += got / sizeof(float) / d.channels();
        } while (got == out.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    ZAVI_Sound_Release(sound);
    ZAVI_System_Release(system);
}
BENCHMARK(bank)->Name("VorbisDecode/bank")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
