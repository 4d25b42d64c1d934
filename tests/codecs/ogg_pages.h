// ogg_pages.h: the Ogg page checksum, so that a test that changes a page on purpose can seal it
// again and reach the Vorbis decoder past the library's Ogg layer, which drops a page whose
// checksum is wrong.
#ifndef ZAVI_TEST_OGG_PAGES_H
#define ZAVI_TEST_OGG_PAGES_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace zavi_test
{
// The checksum (CRC-32, polynomial 0x04C11DB7, not reflected, from 0) of the page at `at`, taken
// with its checksum field zeroed, written into that field. A page that runs past the file's end
// is left as it is.
inline void resealOggPage(std::vector<uint8_t> &file, size_t at)
{
    if (at + 27 > file.size())
    {
        return;
    }
    const size_t segments = file[at + 26];
    size_t end = at + 27 + segments;
    for (size_t i = 0; i < segments && at + 27 + i < file.size(); i++)
    {
        end += file[at + 27 + i];
    }
    if (end > file.size())
    {
        return;
    }
    std::memset(&file[at + 22], 0, 4);
    uint32_t crc = 0;
    for (size_t i = at; i < end; i++)
    {
        crc ^= uint32_t(file[i]) << 24;
        for (int bit = 0; bit < 8; bit++)
        {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    for (int i = 0; i < 4; i++)
    {
        file[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
}

// Every page of the file that begins with the capture pattern, sealed again.
inline void resealOggPages(std::vector<uint8_t> &file)
{
    for (size_t at = 0; at + 4 <= file.size(); at++)
    {
        if (std::memcmp(&file[at], "OggS", 4) == 0)
        {
            resealOggPage(file, at);
        }
    }
}
} // namespace zavi_test

#endif
