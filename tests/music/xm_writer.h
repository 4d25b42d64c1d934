// xm_writer.h: writes XM files from the layout of the format: the 60-byte head, the header from
// offset 60 with the order table, packed patterns, and instruments with their note maps,
// envelopes, 40-byte sample headers and delta-coded sample data.
#ifndef ZAVI_TEST_XM_WRITER_H
#define ZAVI_TEST_XM_WRITER_H

#include "music_bytes.h"

#include <map>

namespace zavi_test
{
// Tests fill cells by position, so the order of these fields must not change. Zero means the field
// is absent from the packed cell; instruments count from 1.
struct XMCell
{
    int note = 0; // 1..96, 97 key-off
    int instrument = 0;
    int volume = 0;
    int effect = 0;
    int parameter = 0;
};

// Effects by letter (G = 16 ...).
constexpr int fx(char letter) { return letter - 'A' + 10; }

// Points are pairs of tick and value, but sustain and the loop bounds are indexes into points, not
// ticks: with points at ticks 0, 2 and 4, loopEnd 2 means tick 4.
struct XMEnvelopeSpec
{
    std::vector<std::pair<int, int>> points;
    int type = 0; // 1 on, 2 sustain, 4 loop
    int sustain = 0;
    int loopStart = 0;
    int loopEnd = 0;
};

struct XMSampleSpec
{
    std::vector<int16_t> values; // 8-bit samples use -128..127; 16-bit the full range
    bool sixteen = false;
    int type = 1;       // loop bits
    int loopStart = 0;  // frames
    int loopLength = 0; // frames; 0 the whole sample
    int volume = 64;
    int finetune = 0;
    int pan = 128;
    int relativeNote = 0;
    // The bytes go out unchanged and their count becomes the stored length, so values and sixteen
    // no longer affect the data.
    std::vector<uint8_t> raw; // replaces the delta-coded data (an embedded stream)
};

struct XMInstrumentSpec
{
    std::vector<XMSampleSpec> samples;
    XMEnvelopeSpec volume;
    XMEnvelopeSpec pan;
    int vibratoType = 0;
    int vibratoSweep = 0;
    int vibratoDepth = 0;
    int vibratoRate = 0;
    // With 4096 the tests expect 57344 of 65536 after the first tick past key-off and 49152 after
    // the second: twice this value goes each tick.
    int fadeout = 0;
};

struct XMFile
{
    int channels = 4;
    std::vector<int> orders = {0};
    int restart = 0;
    bool linear = false;
    int speed = 6;
    int bpm = 125;
    // One entry for each pattern. Its size is the pattern count, so cells set for a pattern
    // without an entry here are not written.
    std::vector<int> patternRows = {64};
    std::map<int, std::map<std::pair<int, int>, XMCell>> cells;
    std::vector<XMInstrumentSpec> instruments;

    // A second call for the same place replaces the cell. Nothing is checked here: bytes() looks
    // up only rows and channels inside the pattern, and others are left out.
    XMFile &set(int pattern, int row, int channel, XMCell cell)
    {
        cells[pattern][{row, channel}] = cell;
        return *this;
    }

    // Always writes 48 bytes, 12 points of two 16-bit words, because the fields after it sit at
    // fixed offsets. Unused points are zero, and points after the twelfth are dropped.
    static void envelope(Writer &w, const XMEnvelopeSpec &e)
    {
        for (int i = 0; i < 12; i++)
        {
            const bool have = i < int(e.points.size());
            w.u16le(have ? unsigned(e.points[size_t(i)].first) : 0)
                .u16le(have ? unsigned(e.points[size_t(i)].second) : 0);
        }
    }

    std::vector<uint8_t> bytes() const
    {
        Writer w;
        w.text("Extended Module: ", 17).text("test song", 20).u8(0x1A).text("writer", 20).u16le(0x0104);
        // The header size counts from its own field: 4 bytes, eight 16-bit words and the 256-byte
        // order table make 276. Tests patch these fields by offset, such as orders at 64 and
        // channels at 68.
        w.u32le(276).u16le(unsigned(orders.size())).u16le(unsigned(restart)).u16le(unsigned(channels));
        w.u16le(unsigned(patternRows.size())).u16le(unsigned(instruments.size())).u16le(linear ? 1 : 0);
        w.u16le(unsigned(speed)).u16le(unsigned(bpm));
        for (int i = 0; i < 256; i++)
        {
            w.u8(i < int(orders.size()) ? unsigned(orders[size_t(i)]) : 0);
        }
        for (size_t p = 0; p < patternRows.size(); p++)
        {
            Writer data;
            const auto found = cells.find(int(p));
            for (int row = 0; row < patternRows[p]; row++)
            {
                for (int c = 0; c < channels; c++)
                {
                    XMCell cell;
                    if (found != cells.end())
                    {
                        const auto at = found->second.find({row, c});
                        if (at != found->second.end())
                        {
                            cell = at->second;
                        }
                    }
                    // Each nonzero field gets a bit, and 0x80 marks the cell as packed. An
                    // arpeggio is effect 0, so only its parameter is stored: note 49, instrument
                    // 1, parameter 0x37 becomes 0x93, 49, 1, 0x37. An empty cell is the single
                    // byte 0x80.
                    const unsigned mask = (cell.note ? 1u : 0u) | (cell.instrument ? 2u : 0u) |
                                          (cell.volume ? 4u : 0u) | (cell.effect ? 8u : 0u) |
                                          (cell.parameter ? 16u : 0u);
                    data.u8(0x80 | mask);
                    for (const auto &[bit, value] : std::vector<std::pair<unsigned, int>>{{1, cell.note},
                                                                                          {2, cell.instrument},
                                                                                          {4, cell.volume},
                                                                                          {8, cell.effect},
                                                                                          {16, cell.parameter}})
                    {
                        if (mask & bit)
                        {
                            data.u8(unsigned(value));
                        }
                    }
                }
            }
            // The cells are packed into their own buffer first because this 9-byte header, which
            // precedes them, holds their size. That field has 16 bits, so a pattern must pack into
            // fewer than 65536 bytes.
            w.u32le(9).u8(0).u16le(unsigned(patternRows[p])).u16le(unsigned(data.data.size())).raw(data.data);
        }
        for (const XMInstrumentSpec &in : instruments)
        {
            // Without samples the header ends after the sample count: 4 + 22 + 1 + 2 = 29 bytes.
            if (in.samples.empty())
            {
                w.u32le(29).text("empty", 22).u8(0).u16le(0);
                continue;
            }
            // 263 covers everything up to the 22 zeros below, and 40 is the size of one sample
            // header. Adding or removing a field here means changing the matching size.
            w.u32le(263).text("instrument", 22).u8(0).u16le(unsigned(in.samples.size())).u32le(40);
            // Every note maps to the instrument's first sample.
            for (int note = 0; note < 96; note++)
            {
                w.u8(0);
            }
            envelope(w, in.volume);
            envelope(w, in.pan);
            w.u8(unsigned(in.volume.points.size())).u8(unsigned(in.pan.points.size()));
            w.u8(unsigned(in.volume.sustain)).u8(unsigned(in.volume.loopStart)).u8(unsigned(in.volume.loopEnd));
            w.u8(unsigned(in.pan.sustain)).u8(unsigned(in.pan.loopStart)).u8(unsigned(in.pan.loopEnd));
            w.u8(unsigned(in.volume.type)).u8(unsigned(in.pan.type));
            w.u8(unsigned(in.vibratoType)).u8(unsigned(in.vibratoSweep)).u8(unsigned(in.vibratoDepth));
            w.u8(unsigned(in.vibratoRate)).u16le(unsigned(in.fadeout)).zeros(22);
            for (const XMSampleSpec &s : in.samples)
            {
                const unsigned bytesPer = s.sixteen ? 2 : 1;
                // Lengths and loop points are stored in bytes, while the spec counts frames: 256
                // frames of 16 bits give 512.
                const unsigned length = s.raw.empty() ? unsigned(s.values.size()) * bytesPer : unsigned(s.raw.size());
                // The default loop covers the whole sample only from loopStart 0; a later start
                // needs its own length to stay inside the data.
                const unsigned loopLength = s.loopLength ? unsigned(s.loopLength) : unsigned(s.values.size());
                w.u32le(length).u32le(unsigned(s.loopStart) * bytesPer).u32le(loopLength * bytesPer);
                w.u8(unsigned(s.volume))
                    .u8(uint8_t(int8_t(s.finetune)))
                    .u8(unsigned(s.type) | (s.sixteen ? 0x10u : 0u));
                w.u8(unsigned(s.pan)).u8(uint8_t(int8_t(s.relativeNote))).u8(0).text("sample", 22);
            }
            // All the sample headers come before the first sample's data, so this needs a second
            // loop in the same order.
            for (const XMSampleSpec &s : in.samples)
            {
                if (!s.raw.empty())
                {
                    w.raw(s.raw);
                    continue;
                }
                // Each sample's deltas start from 0. They are cut to the sample's width, and a
                // decoder that adds with the same wrap gets the values back: -128 to 127 is 255,
                // stored as 0xFF, and -128 - 1 wraps to 127.
                int previous = 0;
                for (int16_t v : s.values)
                {
                    const int delta = v - previous;
                    previous = v;
                    if (s.sixteen)
                    {
                        w.u16le(uint16_t(delta));
                    }
                    else
                    {
                        w.u8(uint8_t(delta));
                    }
                }
            }
        }
        return w.data;
    }
};

} // namespace zavi_test

#endif
