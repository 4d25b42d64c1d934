// music_bytes.h: the byte writer and the test samples that the module writers share; plain code
// without the test framework, so that the fuzz seeds are written with it too.
#ifndef ZAVI_TEST_MUSIC_BYTES_H
#define ZAVI_TEST_MUSIC_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace zavi_test
{
// Appends little- or big-endian fields.
struct Writer
{
    std::vector<uint8_t> data;
    Writer &u8(uint32_t v)
    {
        data.push_back(uint8_t(v));
        return *this;
    }
    Writer &u16le(uint32_t v) { return u8(v).u8(v >> 8); }
    Writer &u16be(uint32_t v) { return u8(v >> 8).u8(v); }
    Writer &u32le(uint32_t v) { return u16le(v).u16le(v >> 16); }
    Writer &text(const std::string &s, size_t bytes)
    {
        for (size_t i = 0; i < bytes; i++)
        {
            u8(i < s.size() ? uint8_t(s[i]) : 0);
        }
        return *this;
    }
    Writer &zeros(size_t bytes) { return text("", bytes); }
    Writer &raw(const std::vector<uint8_t> &bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    void put16le(size_t at, uint32_t v)
    {
        data[at] = uint8_t(v);
        data[at + 1] = uint8_t(v >> 8);
    }
};

// Test samples, as signed 8-bit values.
inline std::vector<int8_t> dcSample(size_t frames, int8_t value) { return std::vector<int8_t>(frames, value); }
// 256 frames rising through every value: sample i holds i - 128.
inline std::vector<int8_t> sawSample()
{
    std::vector<int8_t> saw(256);
    for (int i = 0; i < 256; i++)
    {
        saw[size_t(i)] = int8_t(i - 128);
    }
    return saw;
}
// A slow staircase: sample i holds i / 16 - 64, so a position is known to 16 frames.
inline std::vector<int8_t> stairSample()
{
    std::vector<int8_t> stair(2048);
    for (int i = 0; i < 2048; i++)
    {
        stair[size_t(i)] = int8_t(i / 16 - 64);
    }
    return stair;
}

} // namespace zavi_test

#endif
