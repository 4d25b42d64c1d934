// Renders ten seconds of an eight-channel MOD song (a note on every row of every channel, with
// vibrato, slides and arpeggios) through the engine's MOD player, and of an IT song of the same
// notes through instruments with envelopes whose notes go on in the background, and the same
// files through libopenmpt at linear interpolation, in the same run. S3M and XM songs of the same
// notes and effects (the XM one through an instrument with envelopes, also through libopenmpt)
// show the other two players.
// A seek from the start to the end of a 33-minute S3M song shows what a PCM seek costs.
#include "music/it_writer.h"
#include "music/mod_writer.h"
#include "music/s3m_writer.h"
#include "figures.h"
#include "music/xm_writer.h"
#include "zavi.h"

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <vector>

using namespace zavi_test;

namespace
{
constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;

// Every cell of two 64-row patterns of eight channels: the note (row + channel + pattern) mod 8 of
// the scale, the two instruments in turn, and the effect (row + channel) mod 4 of the list.
template <class SetCell> void everyCell(SetCell set)
{
    for (int p = 0; p < 2; p++)
    {
        for (int row = 0; row < 64; row++)
        {
            for (int c = 0; c < 8; c++)
            {
                set(p, row, c, (row + c + p) % 8, 1 + (c & 1), (row + c) % 4);
            }
        }
    }
}

const std::vector<uint8_t> &modSong()
{
    static const std::vector<uint8_t> bytes = [] {
        ModFile mod;
        mod.tag = "8CHN";
        mod.channels = 8;
        mod.samples.push_back({sawSample(), 0, 64, 0, 128});
        mod.samples.push_back({stairSample(), 0, 48, 256, 768});
        mod.orders = {0, 1, 0, 1};
        mod.patterns = 2;
        const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
        const int effects[][2] = {{0x4, 0x46}, {0xA, 0x01}, {0x0, 0x37}, {0x0, 0}};
        everyCell([&](int p, int row, int c, int note, int instrument, int effect) {
            mod.set(p, row, c, {periods[note], instrument, effects[effect][0], effects[effect][1]});
        });
        return mod.bytes();
    }();
    return bytes;
}

const std::vector<uint8_t> &itSong()
{
    static const std::vector<uint8_t> bytes = [] {
        ITFile it;
        it.flags |= kITInstruments;
        ITSampleSpec saw;
        for (int8_t v : sawSample())
        {
            saw.values.push_back(v);
        }
        ITSampleSpec stair;
        for (int8_t v : stairSample())
        {
            stair.values.push_back(v);
        }
        stair.loopStart = 256;
        stair.loopEnd = 1024;
        it.samples = {saw, stair};
        for (int i = 1; i <= 2; i++)
        {
            ITInstrumentSpec instrument;
            instrument.sample = i;
            instrument.newNoteAction = 3; // fade in the background
            instrument.fadeout = 256;
            instrument.volume = {{{0, 64}, {8, 40}, {24, 56}}, 1 | 2, 0, 2};
            instrument.pan = {{{0, -16}, {16, 16}}, 1};
            it.instruments.push_back(instrument);
        }
        it.orders = {0, 1, 0, 1, 255};
        it.patternRows = {64, 64};
        const int notes[] = {48, 50, 52, 53, 55, 57, 59, 60};
        const int effects[][2] = {{itfx('H'), 0x46}, {itfx('D'), 0x01}, {itfx('J'), 0x37}, {0, 0}};
        everyCell([&](int p, int row, int c, int note, int instrument, int effect) {
            it.set(p, row, c, {notes[note], instrument, -1, effects[effect][0], effects[effect][1]});
        });
        return it.bytes();
    }();
    return bytes;
}

std::vector<uint8_t> s3mBytes(const std::vector<int> &orders)
{
    S3MFile s3m;
    s3m.channelSettings = {0, 8, 1, 9, 2, 10, 3, 11};
    s3m.samples.push_back({widen(sawSample())});
    S3MSample stair = {widen(stairSample())};
    stair.loopStart = 256;
    stair.loopEnd = 1024;
    s3m.samples.push_back(stair);
    s3m.orders = orders;
    const int notes[] = {0x40, 0x42, 0x44, 0x45, 0x47, 0x49, 0x4B, 0x50};
    const int effects[][2] = {{cmd('H'), 0x46}, {cmd('D'), 0x01}, {cmd('J'), 0x37}, {0, 0}};
    everyCell([&](int p, int row, int c, int note, int instrument, int effect) {
        s3m.set(p, row, c, {notes[note], instrument, -1, effects[effect][0], effects[effect][1]});
    });
    return s3m.bytes();
}

const std::vector<uint8_t> &s3mSong()
{
    static const std::vector<uint8_t> bytes = s3mBytes({0, 1, 0, 1});
    return bytes;
}

const std::vector<uint8_t> &xmSong()
{
    static const std::vector<uint8_t> bytes = [] {
        XMFile xm;
        xm.channels = 8;
        for (const std::vector<int8_t> &values : {sawSample(), stairSample()})
        {
            XMInstrumentSpec instrument;
            XMSampleSpec sample;
            sample.values = widen(values);
            instrument.samples.push_back(sample);
            instrument.volume = {{{0, 64}, {8, 40}, {24, 56}}, 1 | 2, 2};
            instrument.pan = {{{0, 16}, {16, 48}}, 1};
            instrument.fadeout = 256;
            xm.instruments.push_back(instrument);
        }
        xm.instruments[1].samples[0].loopStart = 256;
        xm.instruments[1].samples[0].loopLength = 768;
        xm.orders = {0, 1, 0, 1};
        xm.patternRows = {64, 64};
        const int notes[] = {49, 51, 53, 54, 56, 58, 60, 61};
        const int effects[][2] = {{0x4, 0x46}, {0xA, 0x01}, {0x0, 0x37}, {0x0, 0}};
        everyCell([&](int p, int row, int c, int note, int instrument, int effect) {
            xm.set(p, row, c, {notes[note], instrument, 0, effects[effect][0], effects[effect][1]});
        });
        return xm.bytes();
    }();
    return bytes;
}

// A module opened as a stream on a system of its own, on the non-real-time output.
struct OpenSong
{
    OpenSong(const std::vector<uint8_t> &module, ZAVI_MODE mode)
    {
        ZAVI_System_Create(&system, ZAVI_VERSION);
        ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT);
        ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr);
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(module.size());
        if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(module.data()),
                                    ZAVI_OPENMEMORY | ZAVI_CREATESTREAM | mode, &info, &sound) != ZAVI_OK)
        {
            sound = nullptr;
        }
    }
    ~OpenSong()
    {
        if (sound)
        {
            ZAVI_Sound_Release(sound);
        }
        ZAVI_System_Release(system);
    }
    OpenSong(const OpenSong &) = delete;
    OpenSong &operator=(const OpenSong &) = delete;

    ZAVI_SYSTEM *system = nullptr;
    ZAVI_SOUND *sound = nullptr;
};

// The song's first ten seconds through the engine's player.
void renderZavi(const OpenSong &open, std::vector<float> &pcm)
{
    ZAVI_Sound_SeekData(open.sound, 0);
    unsigned int read = 0;
    ZAVI_Sound_ReadData(open.sound, pcm.data(), unsigned(pcm.size() * sizeof(float)), &read);
}

// A module opened by libopenmpt, rendering at linear interpolation.
struct OpenmptSong
{
    explicit OpenmptSong(const std::vector<uint8_t> &module)
        : mod(openmpt_module_create_from_memory2(module.data(), module.size(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr))
    {
        if (mod)
        {
            openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        }
    }
    ~OpenmptSong()
    {
        if (mod)
        {
            openmpt_module_destroy(mod);
        }
    }
    OpenmptSong(const OpenmptSong &) = delete;
    OpenmptSong &operator=(const OpenmptSong &) = delete;

    // The song's first ten seconds.
    void render(std::vector<float> &pcm) const
    {
        openmpt_module_set_position_seconds(mod, 0.0);
        size_t done = 0;
        while (done < size_t(kFrames))
        {
            const size_t got =
                openmpt_module_read_interleaved_float_stereo(mod, kRate, size_t(kFrames) - done, pcm.data() + 2 * done);
            if (got == 0)
            {
                break;
            }
            done += got;
        }
    }

    openmpt_module *mod;
};

void ZaviRender(benchmark::State &state, const std::vector<uint8_t> &(*song)())
{
    const OpenSong open(song(), 0);
    if (!open.sound)
    {
        state.SkipWithError("the module does not open");
        return;
    }
    std::vector<float> pcm(size_t(kFrames) * 2);
    for (auto _ : state)
    {
        renderZavi(open, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void LibopenmptRender(benchmark::State &state, const std::vector<uint8_t> &(*song)())
{
    const OpenmptSong theirs(song());
    if (!theirs.mod)
    {
        state.SkipWithError("the module does not open");
        return;
    }
    std::vector<float> pcm(size_t(kFrames) * 2);
    for (auto _ : state)
    {
        theirs.render(pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The XM song's ten seconds rendered by each in turn, in pairs: a figure of the README's speed
// table (figures.h).
void FigureXM(benchmark::State &state)
{
    const OpenSong open(xmSong(), 0);
    const OpenmptSong theirs(xmSong());
    if (!open.sound || !theirs.mod)
    {
        state.SkipWithError("the module does not open");
        return;
    }
    std::vector<float> pcm(size_t(kFrames) * 2);
    figures::Ratio ratio;
    for (auto _ : state)
    {
        ratio = figures::interleaved(
            61, [&] { return figures::cpuNsOf([&] { renderZavi(open, pcm); }); },
            [&] { return figures::cpuNsOf([&] { theirs.render(pcm); }); });
    }
    figures::report(state, "XM rendering, ZAVI / libopenmpt", ratio);
}
// The S3M song's two patterns over 256 orders: 98304 ticks, about 33 minutes, with a note on
// every row of its eight channels.
const std::vector<uint8_t> &longS3MSong()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<int> orders;
        for (int i = 0; i < 256; i++)
        {
            orders.push_back(i & 1);
        }
        return s3mBytes(orders);
    }();
    return bytes;
}

// A PCM seek from the start to the last tick of the long song: every tick in between runs with
// its notes, without mixing.
void ZaviSeekToEnd(benchmark::State &state)
{
    constexpr unsigned int kTickFrames = 960;
    const OpenSong open(longS3MSong(), ZAVI_EXACTLENGTH);
    unsigned int length = 0;
    if (!open.sound || ZAVI_Sound_GetLength(open.sound, &length, ZAVI_TIMEUNIT_PCM) != ZAVI_OK || length < kRate)
    {
        state.SkipWithError("the module does not open");
        return;
    }
    const unsigned int ticks = length / kTickFrames - 1;
    for (auto _ : state)
    {
        ZAVI_Sound_SeekData(open.sound, 0);
        if (ZAVI_Sound_SeekData(open.sound, ticks * kTickFrames) != ZAVI_OK)
        {
            state.SkipWithError("the seek failed");
            break;
        }
    }
    state.counters["ticks"] = double(ticks);
    state.counters["song_s"] = double(length) / double(kRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * ticks);
}
BENCHMARK(ZaviSeekToEnd)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(ZaviRender, Mod, modSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibopenmptRender, Mod, modSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZaviRender, IT, itSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibopenmptRender, IT, itSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZaviRender, S3M, s3mSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZaviRender, XM, xmSong)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibopenmptRender, XM, xmSong)->Unit(benchmark::kMillisecond);
ZAVI_FIGURE(FigureXM);
} // namespace
