// bank_payloads.h: small sample banks of every payload, for the runs that open hostile files:
// 16-bit PCM in both byte orders with every kind of meta-data chunk, IMA ADPCM, ZADPCM, MPEG and
// Vorbis (packets of noise under a set-up of the table).
#ifndef ZAVI_TEST_BANK_PAYLOADS_H
#define ZAVI_TEST_BANK_PAYLOADS_H

#include "bank_builder.h"
#include "zadpcm_block.h"

#include "codecs/vorbis/zavi_vorbis_setup_table.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zavi_test
{
// A bank of one subsound.
inline Bank singleSubSoundBank(uint32_t mode, uint32_t rateIndex, uint32_t channelCode, uint64_t length,
                               std::vector<uint8_t> data)
{
    Bank bank;
    bank.mode = mode;
    BankSubSound s;
    s.rateIndex = rateIndex;
    s.channelCode = channelCode;
    s.length = length;
    s.data = std::move(data);
    bank.subsounds = {s};
    return bank;
}

inline std::vector<uint8_t> noiseBytes(std::mt19937 &random, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (uint8_t &b : out)
    {
        b = uint8_t(random());
    }
    return out;
}

// The banks by file name.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> payloadBanks()
{
    std::mt19937 random(5);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> banks;

    Bank pcm;
    BankSubSound a;
    a.length = 64;
    a.data = noiseBytes(random, 128);
    a.name = "a";
    a.chunks = {{kBankLoop, u32Payload({4, 40})},      {kBankSyncNamed, syncRecord(8, "s")},
                {kBankSyncUnnamed, u32Payload({9})},   {kBankSpeakerMap, {1}},
                {kBankPeak, u32Payload({0x3F000000})}, {kBankUnknown7, {1}}};
    BankSubSound b;
    b.channelCode = 1;
    b.length = 16;
    b.data = noiseBytes(random, 64);
    b.name = "b";
    b.chunks = {{kBankLength, u32Payload({16})}, {kBankFrequency, u32Payload({8000})}, {kBankChannels8, {2}}};
    pcm.subsounds = {a, b};
    banks.emplace_back("bank_pcm16.ruk", pcm.build());
    pcm.flags = 1;
    banks.emplace_back("bank_pcm16_be.ruk", pcm.build());

    banks.emplace_back("bank_ima.ruk", singleSubSoundBank(7, 8, 1, 128, noiseBytes(random, 72 * 2)).build());
    banks.emplace_back("bank_zadpcm.ruk", singleSubSoundBank(16, 8, 0, 256, randomBlock(random).bytes()).build());

    // Three MPEG-1 layer II frames at 64 kbit/s, 48 kHz, mono, of silence.
    std::vector<uint8_t> frames;
    for (int f = 0; f < 3; f++)
    {
        std::vector<uint8_t> frame(192, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFD;
        frame[2] = 0x44;
        frame[3] = 0xC0;
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    banks.emplace_back("bank_mpeg.ruk", singleSubSoundBank(11, 9, 0, 3 * 1152, frames).build());

    // The table's first set-up: one channel at 32 kHz.
    std::vector<uint8_t> packets;
    for (int p = 0; p < 6; p++)
    {
        const std::vector<uint8_t> packet = noiseBytes(random, 40);
        Bytes counted;
        counted.u16(uint32_t(packet.size())).raw(packet);
        counted.data[2] &= 0xFE; // an audio packet
        packets.insert(packets.end(), counted.data.begin(), counted.data.end());
    }
    Bank vorbis = singleSubSoundBank(15, 7, 0, 4096, packets);
    vorbis.subsounds[0].chunks = {{kBankVorbisSetup, u32Payload({ZAVI::kVorbisSetupRows[0].hash, 0, 1000, 84})}};
    banks.emplace_back("bank_vorbis.ruk", vorbis.build());
    return banks;
}
} // namespace zavi_test

#endif
