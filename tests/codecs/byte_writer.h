// byte_writer.h: a little-endian writer for files built by hand in tests and seed makers.
#ifndef ZAVI_TEST_BYTE_WRITER_H
#define ZAVI_TEST_BYTE_WRITER_H

#include <cstdint>
#include <vector>

namespace zavi_test
{
// Little-endian writer for fixtures built by hand.
struct Bytes
{
    std::vector<uint8_t> data;
    Bytes &text(const char *four)
    {
        for (int i = 0; i < 4; i++)
        {
            data.push_back(uint8_t(four[i]));
        }
        return *this;
    }
    Bytes &u16(uint32_t v)
    {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes &u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    Bytes &raw(const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
        {
            data.push_back(b);
        }
        return *this;
    }
    // A chunk with its head and the pad byte of an odd size.
    Bytes &chunk(const char *id, const std::vector<uint8_t> &body)
    {
        text(id).u32(uint32_t(body.size())).raw(body);
        if (body.size() & 1)
        {
            data.push_back(0);
        }
        return *this;
    }
};

} // namespace zavi_test

#endif
