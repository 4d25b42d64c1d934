// robust_media.h: small files of every format the library opens. Those with a layout of their own
// are written in memory (a PCM WAV tone, a sample bank, MOD, S3M, XM and IT songs that loop for
// ever, a MIDI song and a DLS bank); the others are made from the tone by the tools that the
// set-up installs.
#ifndef ZAVI_TEST_ROBUST_MEDIA_H
#define ZAVI_TEST_ROBUST_MEDIA_H

#include "bank_builder.h"
#include "byte_writer.h"
#include "dls_writer.h"
#include "it_writer.h"
#include "midi_writer.h"
#include "mod_writer.h"
#include "s3m_writer.h"
#include "xm_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace zavi_test
{
// Signed 16-bit samples of a sine of the given period, one channel after the other per frame.
inline std::vector<int16_t> sineSamples(uint32_t frames, uint32_t channels, uint32_t period)
{
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; i++)
    {
        const double value = std::sin(2.0 * std::numbers::pi * double(i % period) / double(period));
        for (uint32_t c = 0; c < channels; c++)
        {
            samples.push_back(int16_t(std::lround(value * 12000.0)));
        }
    }
    return samples;
}

inline std::vector<uint8_t> toneWav(uint32_t frames, uint16_t channels, uint32_t rate)
{
    const std::vector<uint8_t> data = pcm16(sineSamples(frames, channels, 100));
    Bytes file;
    file.text("RIFF").u32(uint32_t(36 + data.size())).text("WAVE");
    file.text("fmt ")
        .u32(16)
        .u16(1)
        .u16(channels)
        .u32(rate)
        .u32(rate * channels * 2u)
        .u16(uint16_t(channels * 2u))
        .u16(16);
    file.text("data").u32(uint32_t(data.size())).raw(data);
    return file.data;
}

// A bank of two PCM subsounds, mono and stereo.
inline std::vector<uint8_t> toneBank()
{
    Bank bank;
    BankSubSound mono;
    mono.length = 256;
    mono.data = pcm16(sineSamples(256, 1, 64));
    mono.name = "mono";
    BankSubSound stereo;
    stereo.channelCode = 1;
    stereo.length = 128;
    stereo.data = pcm16(sineSamples(128, 2, 32));
    stereo.name = "stereo";
    bank.subsounds = {mono, stereo};
    return bank.build();
}

// Songs of two patterns whose order list loops back, with a note on each channel.
inline std::vector<uint8_t> modSong()
{
    ModFile mod;
    mod.samples.push_back({sawSample(), 0, 64, 0, 32});
    mod.orders = {0, 1};
    for (int c = 0; c < 4; c++)
    {
        mod.set(0, c * 4, c, {428, 1, 0, 0});
        mod.set(1, c * 4, c, {214, 1, 0xA, 0x01});
    }
    return mod.bytes();
}

inline std::vector<uint8_t> s3mSong()
{
    S3MFile s3m;
    s3m.samples.push_back({widen(sawSample()), false, false, 64, 8363, 0, 64});
    s3m.orders = {0, 1};
    s3m.patterns = 2;
    for (int c = 0; c < 4; c++)
    {
        s3m.set(0, c * 2, c, {0x40, 1, 48, 0, 0});
        s3m.set(1, c * 2, c, {0x50, 1, 32, 4, 0x21});
    }
    return s3m.bytes();
}

inline std::vector<uint8_t> xmSong()
{
    XMFile xm;
    XMInstrumentSpec instrument;
    XMSampleSpec sample;
    sample.values = widen(sawSample());
    instrument.samples = {sample};
    instrument.pan.points = {{0, 0}, {16, 64}};
    instrument.pan.type = 1;
    xm.instruments = {instrument};
    xm.orders = {0, 1};
    xm.patternRows = {16, 16};
    for (int c = 0; c < 4; c++)
    {
        xm.set(0, c * 2, c, {49 + c, 1, 0x30, 0, 0});
        xm.set(1, c * 2, c, {61, 1, 0x40, 4, 0x21});
    }
    return xm.bytes();
}

inline std::vector<uint8_t> itSong()
{
    ITFile it;
    it.flags |= kITInstruments;
    ITSampleSpec sample;
    for (int i = 0; i < 256; i++)
    {
        sample.values.push_back((i * 977) % 30000 - 15000);
    }
    sample.sixteen = true;
    sample.compressed = true;
    sample.it215 = true;
    it.samples = {sample};
    ITInstrumentSpec instrument;
    instrument.volume = {{{0, 64}, {4, 16}, {8, 48}}, 1 | 2, 0, 2};
    it.instruments = {instrument};
    it.orders = {0, 1};
    it.patternRows = {16, 16};
    for (int c = 0; c < 4; c++)
    {
        it.set(0, c * 2, c, {48 + c, 1, 64, 0, 0});
        it.set(1, c * 2, c, {60, 1, -1, itfx('D'), 0x21});
    }
    return it.bytes();
}

// A one-instrument bank of a looping wave, and a song of a few notes that plays through it.
inline std::vector<uint8_t> dlsBank()
{
    std::vector<int16_t> wave(64);
    for (size_t i = 0; i < wave.size(); i++)
    {
        wave[i] = int16_t(i * 400 - 12800);
    }
    return simpleDLS(wave);
}

inline std::vector<uint8_t> midiSong()
{
    SMFTrack track;
    track.tempo(0, 400000).program(0, 0, 0).control(0, 0, 7, 100);
    track.noteOn(0, 0, 60, 100).noteOn(24, 0, 64, 90).bend(30, 0, 2000).noteOff(48, 0, 60).noteOff(60, 0, 64);
    track.noteOn(60, 9, 42, 127).end(96);
    return writeSMF({track}, 96);
}

struct Media
{
    std::string name;
    std::vector<uint8_t> bytes;
};

inline Media textMedia(const char *name, const std::string &text)
{
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

// The files written in memory, in one order: the tones given (a WAV tone first), the sample bank,
// the four songs, the MIDI song and its DLS bank, then the playlists given.
inline std::vector<Media> memoryMedia(std::vector<Media> tones, const std::vector<Media> &playlists)
{
    std::vector<Media> made = std::move(tones);
    made.push_back({"bank", toneBank()});
    made.push_back({"mod", modSong()});
    made.push_back({"s3m", s3mSong()});
    made.push_back({"xm", xmSong()});
    made.push_back({"it", itSong()});
    made.push_back({"mid", midiSong()});
    made.push_back({"dls", dlsBank()});
    made.insert(made.end(), playlists.begin(), playlists.end());
    return made;
}

// AIFF, FLAC, Ogg Vorbis and MPEG layers II and III made from the WAV file at tone by sox, flac,
// lame and twolame, in the tone's folder; a tool that is missing or fails leaves its format out.
inline std::vector<Media> toolMedia(const std::filesystem::path &tone)
{
    const struct
    {
        const char *name;
        const char *command;
    } tools[] = {{"aiff", "sox %s %s.aiff"},
                 {"flac", "flac -s -f -o %2$s.flac %1$s"},
                 {"ogg", "sox %s %s.ogg"},
                 {"mp3", "lame --quiet -b 64 %s %s.mp3"},
                 {"mp2", "twolame --quiet -b 64 %s %s.mp2"}};
    std::vector<Media> made;
    const std::filesystem::path out = tone.parent_path() / tone.stem();
    for (const auto &tool : tools)
    {
        char command[1024];
        std::snprintf(command, sizeof(command), tool.command, tone.string().c_str(), out.string().c_str());
        const std::filesystem::path file = out.string() + "." + tool.name;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (std::system((std::string(command) + " 2>/dev/null").c_str()) == 0)
        {
            std::ifstream in(file, std::ios::binary);
            made.push_back({tool.name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
        }
    }
    return made;
}

} // namespace zavi_test

#endif
