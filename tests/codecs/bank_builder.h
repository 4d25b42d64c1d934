// bank_builder.h: sample banks written from the layout of the file: the 60-byte header, a 64-bit
// header per subsound with its meta-data chunks, the names table and the data area, each
// subsound's data at a 32-byte boundary. Fields are public so that a test can spoil any of them.
#ifndef ZAVI_TEST_BANK_BUILDER_H
#define ZAVI_TEST_BANK_BUILDER_H

#include "byte_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zavi_test
{
// Meta-data chunk types as the layout numbers them.
enum BankChunk : uint32_t
{
    kBankLength = 0,
    kBankChannels8 = 1,
    kBankFrequency = 2,
    kBankLoop = 3,
    kBankSyncNamed = 4,
    kBankSyncUnnamed = 5,
    kBankSetupSwapped = 6,
    kBankUnknown7 = 7,
    kBankSpeakerMap = 8,
    kBankVorbisSetup = 11,
    kBankPeak = 13,
    kBankChannels32 = 14,
};

struct BankChunkData
{
    uint32_t type;
    std::vector<uint8_t> payload;
};

struct BankSubSound
{
    uint32_t rateIndex = 8;   // 44100 Hz
    uint32_t channelCode = 0; // 0 mono, 1 stereo, 2 six, 3 eight channels
    uint64_t length = 0;      // samples, in the header's 30 bits
    std::vector<uint8_t> data;
    std::vector<BankChunkData> chunks;
    std::string name;
    // Overrides the data offset that the layout gives (in 32-byte units) when set.
    int64_t offsetUnits = -1;
};

struct Bank
{
    char magic[5] = "RUK5";
    uint32_t version = 1;
    uint32_t mode = 2;
    uint32_t dataVersion = 1;
    uint32_t flags = 0;
    std::array<uint8_t, 16> guid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    bool names = true;
    std::vector<BankSubSound> subsounds;
    // Overrides of the header's counts and sizes, when set.
    int64_t numSubSounds = -1;
    int64_t headerChunkBytes = -1;
    int64_t dataChunkBytes = -1;

    std::vector<uint8_t> build() const
    {
        Bytes headers;
        std::vector<uint32_t> offsets;
        uint32_t dataAt = 0;
        for (const BankSubSound &s : subsounds)
        {
            offsets.push_back(dataAt);
            dataAt += uint32_t((s.data.size() + 31) / 32 * 32);
        }
        for (size_t i = 0; i < subsounds.size(); i++)
        {
            const BankSubSound &s = subsounds[i];
            const uint64_t units = s.offsetUnits >= 0 ? uint64_t(s.offsetUnits) : offsets[i] / 32;
            const uint64_t word = (s.chunks.empty() ? 0 : 1) | uint64_t(s.rateIndex) << 1 |
                                  uint64_t(s.channelCode) << 5 | units << 7 | s.length << 34;
            headers.u32(uint32_t(word)).u32(uint32_t(word >> 32));
            for (size_t c = 0; c < s.chunks.size(); c++)
            {
                const BankChunkData &chunk = s.chunks[c];
                const uint32_t more = c + 1 < s.chunks.size() ? 1 : 0;
                headers.u32(more | uint32_t(chunk.payload.size()) << 1 | chunk.type << 25).raw(chunk.payload);
            }
        }
        Bytes nameChunk;
        if (names)
        {
            uint32_t at = uint32_t(4 * subsounds.size());
            for (const BankSubSound &s : subsounds)
            {
                nameChunk.u32(at);
                at += uint32_t(s.name.size() + 1);
            }
            for (const BankSubSound &s : subsounds)
            {
                nameChunk.raw(std::vector<uint8_t>(s.name.begin(), s.name.end()));
                nameChunk.data.push_back(0);
            }
        }
        Bytes data;
        for (const BankSubSound &s : subsounds)
        {
            data.raw(s.data);
            data.data.resize((data.data.size() + 31) / 32 * 32, 0);
        }
        Bytes file;
        file.text(magic).u32(version);
        file.u32(numSubSounds >= 0 ? uint32_t(numSubSounds) : uint32_t(subsounds.size()));
        file.u32(headerChunkBytes >= 0 ? uint32_t(headerChunkBytes) : uint32_t(headers.data.size()));
        file.u32(uint32_t(nameChunk.data.size()));
        file.u32(dataChunkBytes >= 0 ? uint32_t(dataChunkBytes) : uint32_t(data.data.size()));
        file.u32(mode).u32(dataVersion).u32(flags).u32(0).u32(0);
        file.raw(std::vector<uint8_t>(guid.begin(), guid.end()));
        file.raw(headers.data).raw(nameChunk.data).raw(data.data);
        return file.data;
    }
};

inline std::vector<uint8_t> u32Payload(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words)
    {
        b.u32(w);
    }
    return b.data;
}

// A named sync point record: the offset and a 256-byte name.
inline std::vector<uint8_t> syncRecord(uint32_t offset, const std::string &name)
{
    Bytes b;
    b.u32(offset);
    std::vector<uint8_t> text(256, 0);
    std::copy(name.begin(), name.end(), text.begin());
    return b.raw(text).data;
}

// 16-bit little-endian samples.
inline std::vector<uint8_t> pcm16(const std::vector<int16_t> &samples, bool bigEndian = false)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples)
    {
        const uint16_t v = uint16_t(s);
        out.push_back(uint8_t(bigEndian ? v >> 8 : v));
        out.push_back(uint8_t(bigEndian ? v : v >> 8));
    }
    return out;
}

} // namespace zavi_test

#endif
