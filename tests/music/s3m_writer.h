// s3m_writer.h: writes S3M files from the layout of the format: the 96-byte header with the
// channel settings, orders, sample and pattern paragraph pointers and the optional pan table,
// 80-byte sample headers, packed 64-row patterns and unsigned sample data.
#ifndef ZAVI_TEST_S3M_WRITER_H
#define ZAVI_TEST_S3M_WRITER_H

#include "music_bytes.h"

#include <algorithm>
#include <map>

namespace zavi_test
{
// Builds an S3M file image in memory from plain fields that a test fills in. Cells go into a map
// through set(), and bytes() lays everything out in one forward pass. Where a pointer or length
// comes before the thing it describes, zeros are written first and overwritten once the position
// is known. Pointers count 16-byte units, so align() has to run before each block that one refers
// to.
struct S3MCell
{
    int note = 255; // octave << 4 | semitone, 254 cut, 255 none
    int instrument = 0;
    int volume = -1; // -1 none
    int command = 0; // 1 = A
    int info = 0;
};

// Commands by letter.
constexpr int cmd(char letter) { return letter - 'A' + 1; }

struct S3MSample
{
    std::vector<int16_t> frames; // signed values; 8-bit samples use -128..127
    bool sixteen = false;
    bool stereo = false; // frames holds left then right halves
    int volume = 64;
    uint32_t c2Rate = 8363;
    int loopStart = 0;
    int loopEnd = 0; // 0: no loop
};

struct S3MFile
{
    std::vector<int> channelSettings = {0, 8, 1, 9}; // the rest unused
    std::vector<int> orders = {0};
    std::vector<S3MSample> samples;
    int patterns = 1;
    // Pattern, then row and channel; the pair's ordering lets bytes() meet a row's cells in
    // channel order.
    std::map<int, std::map<std::pair<int, int>, S3MCell>> cells; // by file channel
    int flags = 0;
    int masterVolume = 0xB0;
    int globalVolume = 64;
    int speed = 6;
    int tempo = 125;
    std::vector<int> panTable; // empty: none

    // A second cell at the same place replaces the first. The pattern count only grows: set(3,
    // ...) on a new file makes it 4, and patterns without cells are written as empty rows.
    S3MFile &set(int pattern, int row, int channel, S3MCell cell)
    {
        cells[pattern][{row, channel}] = cell;
        patterns = std::max(patterns, pattern + 1);
        return *this;
    }

    // Pads with zeros to the next multiple of 16: 0x65 bytes grow to 0x70, while 0x70 stays.
    static void align(Writer &w)
    {
        while (w.data.size() % 16)
        {
            w.u8(0);
        }
    }

    std::vector<uint8_t> bytes() const
    {
        Writer w;
        w.text("test song", 28).u8(0x1A).u8(16).u16le(0);
        w.u16le(unsigned(orders.size())).u16le(unsigned(samples.size())).u16le(unsigned(patterns));
        w.u16le(unsigned(flags)).u16le(0x1320).u16le(2).text("SCRM", 4);
        w.u8(unsigned(globalVolume)).u8(unsigned(speed)).u8(unsigned(tempo)).u8(unsigned(masterVolume)).u8(0);
        // The 252 must appear exactly when the pan table below is written, so both test
        // panTable.empty().
        w.u8(panTable.empty() ? 0 : 252).zeros(10);
        for (int i = 0; i < 32; i++)
        {
            w.u8(i < int(channelSettings.size()) ? unsigned(channelSettings[size_t(i)]) : 255);
        }
        for (int order : orders)
        {
            w.u8(unsigned(order));
        }
        // With one order and three samples the sample pointers start at 97 and the pattern
        // pointers at 103.
        const size_t samplePointers = w.data.size();
        w.zeros(2 * samples.size());
        const size_t patternPointers = w.data.size();
        w.zeros(2 * size_t(patterns));
        for (int i = 0; i < 32 && !panTable.empty(); i++)
        {
            w.u8(i < int(panTable.size()) ? unsigned(panTable[size_t(i)]) : 0);
        }
        std::vector<size_t> headers;
        for (size_t i = 0; i < samples.size(); i++)
        {
            align(w);
            // The position is taken after align(), so the division is exact: a header at 0x70 gets
            // pointer 7.
            w.put16le(samplePointers + 2 * i, unsigned(w.data.size() / 16));
            headers.push_back(w.data.size());
            const S3MSample &s = samples[i];
            // Length counts frames, so 100 stereo values are 50.
            const size_t length = s.stereo ? s.frames.size() / 2 : s.frames.size();
            // Bytes 13 to 15 stay zero here; the last loop fills in the data pointer.
            w.u8(1).zeros(12).u8(0).u16le(0).u32le(unsigned(length)).u32le(unsigned(s.loopStart));
            w.u32le(unsigned(s.loopEnd)).u8(unsigned(s.volume)).u8(0).u8(0);
            w.u8((s.loopEnd ? 1u : 0u) | (s.stereo ? 2u : 0u) | (s.sixteen ? 4u : 0u));
            w.u32le(s.c2Rate).zeros(12).text("sample", 28).text("SCRS", 4);
        }
        for (int p = 0; p < patterns; p++)
        {
            align(w);
            w.put16le(patternPointers + 2 * size_t(p), unsigned(w.data.size() / 16));
            const size_t start = w.data.size();
            w.u16le(0);
            const auto found = cells.find(p);
            for (int row = 0; row < 64; row++)
            {
                if (found != cells.end())
                {
                    for (const auto &[at, cell] : found->second)
                    {
                        if (at.first != row)
                        {
                            continue;
                        }
                        // The channel shares this byte with the flags, so it must stay below 32.
                        // Channel 2 with a note and a volume gives 0x62. Volume 0 is still
                        // written, as only a negative one means none.
                        unsigned what = unsigned(at.second);
                        what |= (cell.note != 255 || cell.instrument) ? 0x20u : 0u;
                        what |= cell.volume >= 0 ? 0x40u : 0u;
                        what |= cell.command ? 0x80u : 0u;
                        w.u8(what);
                        if (what & 0x20)
                        {
                            // Note and instrument travel together: an instrument alone is written
                            // with note 255.
                            w.u8(unsigned(cell.note)).u8(unsigned(cell.instrument));
                        }
                        if (what & 0x40)
                        {
                            w.u8(unsigned(cell.volume));
                        }
                        if (what & 0x80)
                        {
                            w.u8(unsigned(cell.command)).u8(unsigned(cell.info));
                        }
                    }
                }
                // A zero byte ends each row, so a pattern without cells takes 2 + 64 bytes.
                w.u8(0);
            }
            // The length includes its own two bytes.
            w.put16le(start, unsigned(w.data.size() - start));
        }
        for (size_t i = 0; i < samples.size(); i++)
        {
            align(w);
            const size_t paragraph = w.data.size() / 16;
            // The data pointer is split: bits 16 and up go in byte 13, the low 16 bits in bytes 14
            // and 15.
            w.data[headers[i] + 13] = uint8_t(paragraph >> 16);
            w.put16le(headers[i] + 14, unsigned(paragraph));
            for (int16_t v : samples[i].frames)
            {
                if (samples[i].sixteen)
                {
                    w.u16le(uint16_t(v) ^ 0x8000u);
                }
                else
                {
                    // Flipping the top bit makes signed values unsigned: -128 becomes 0, 0 becomes
                    // 0x80 and 127 becomes 0xFF.
                    w.u8(uint8_t(v) ^ 0x80u);
                }
            }
        }
        return w.data;
    }
};

// Values keep their sign, so -128 stays -128, as 8-bit frames expect.
inline std::vector<int16_t> widen(const std::vector<int8_t> &values) { return {values.begin(), values.end()}; }

} // namespace zavi_test

#endif
