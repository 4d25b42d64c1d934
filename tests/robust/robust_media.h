// robust_media.h: small files of the formats that need no outside tool, written in memory from
// their layouts: a PCM WAV tone, a sample bank, and MOD, S3M and XM songs that loop for ever.
#ifndef ZAVI_TEST_ROBUST_MEDIA_H
#define ZAVI_TEST_ROBUST_MEDIA_H

#include "bank_builder.h"
#include "byte_writer.h"
#include "mod_writer.h"
#include "s3m_writer.h"
#include "xm_writer.h"

#include <cmath>
#include <numbers>
#include <cstdint>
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

} // namespace zavi_test

#endif
