// it_writer.h: writes IT files from the layout of the format: the 192-byte header with the order
// list and the offset tables, 554-byte instruments with keyboard tables and three envelopes,
// 80-byte sample headers, packed patterns, and the sample data plain or compressed (the encoder
// below writes the variable-width difference stream that the format's decoder rules read).
#ifndef ZAVI_TEST_IT_WRITER_H
#define ZAVI_TEST_IT_WRITER_H

#include "music_bytes.h"

#include <cstring>
#include <map>
#include <string>

namespace zavi_test
{
// Effects by letter: A = 1 .. Z = 26.
constexpr int itfx(char letter) { return letter - 'A' + 1; }

// Note and volume use -1 for absent because 0 is a real value for both. Instrument and command use
// 0 for absent, so a parameter without a command is not written to the pattern.
struct ITCell
{
    int note = -1; // 0..119 (C-0 .. B-9), 254 cut, 255 off
    int instrument = 0;
    int volume = -1; // the volume column's byte
    int command = 0;
    int parameter = 0;
};

// Flags of the song header.
enum ITWriterFlag : unsigned
{
    kITStereo = 0x1,
    kITInstruments = 0x4,
    kITLinear = 0x8,
    kITOldEffects = 0x10,
    kITLinkG = 0x20,
};

struct ITEnvelopeSpec
{
    // At most 25 points, since the file has 25 fixed slots per envelope; the slots after the last
    // point are filled with zeros.
    std::vector<std::pair<int, int>> points; // (tick, value)
    int flags = 0;                           // the file's: 1 on, 2 loop, 4 sustain, 8 carry, 0x80 filter
    int loopBegin = 0;
    int loopEnd = 0;
    int sustainBegin = 0;
    int sustainEnd = 0;
};

struct ITInstrumentSpec
{
    int sample = 1; // every note plays this sample at its own note
    int newNoteAction = 0;
    int duplicateType = 0;
    int duplicateAction = 0;
    int fadeout = 0;
    int globalVolume = 128;
    int defaultPan = 0x80; // none
    int pitchPanSeparation = 0;
    int pitchPanCentre = 60;
    int cutoff = 0;
    int resonance = 0;
    int midiChannel = 0; // 0x81..0xB2: effect slot (value & 0x7F) - 1
    ITEnvelopeSpec volume;
    ITEnvelopeSpec pan;
    ITEnvelopeSpec pitch;
};

// Writes values as the compressed block stream: each value's difference (twice differenced
// under the 2.15 rule) at the narrowest width that holds it, with the width changes the decoder
// rules define. bits is 8 or 16.
class ITCompressor
{
public:
    // Splits the values into blocks that decode independently: each starts again at the widest
    // width with both predictors at zero. Within a block, a value is differenced, its narrowest
    // width is found, a width change is written if that differs from the current one, and then the
    // value itself. Width is chosen value by value, so a change is written even where it costs
    // more bits than it saves.
    static std::vector<uint8_t> encode(const std::vector<int> &values, int bits, bool it215)
    {
        const int top = bits + 1;
        // Either count is 32768 bytes of unpacked data.
        const size_t blockValues = bits == 8 ? 0x8000 : 0x4000;
        const int mask = (1 << bits) - 1;
        Writer out;
        for (size_t start = 0; start < values.size(); start += blockValues)
        {
            const size_t end = std::min(values.size(), start + blockValues);
            ITCompressor block(bits);
            int width = top;
            int previous = 0;
            int previousDelta = 0;
            for (size_t i = start; i < end; i++)
            {
                // Differences wrap to the sample size, as the running sum does when it is decoded.
                // With 8 bits, going from 100 to -100 gives -200, which wraps to 56; 100 + 56 =
                // 156 wraps back to -100.
                int delta = wrap(values[i] - previous, bits);
                previous = values[i];
                int value = delta;
                if (it215)
                {
                    // The difference of differences: 10, 20, 30 has the deltas 10, 10, 10 and is
                    // stored as 10, 0, 0.
                    value = wrap(delta - previousDelta, bits);
                    previousDelta = delta;
                }
                const int want = narrowest(value, bits);
                if (want != width)
                {
                    block.change(width, want);
                    width = want;
                }
                // At the top width the extra high bit marks a width change, so a negative value's
                // sign bits must be cut to the sample size. With 8 bits, -128 is written in 9 bits
                // as 0x080; uncut it would be 0x180 and read as a change.
                block.put(unsigned(value) & ((1u << width) - 1) & unsigned(width == top ? mask : -1), width);
            }
            const std::vector<uint8_t> bytes = block.bytes();
            // The packed byte count goes before each block, so it is known only after the whole
            // block is encoded.
            out.u16le(unsigned(bytes.size())).raw(bytes);
        }
        return out.data;
    }

    explicit ITCompressor(int bits) : mBits(bits) {}

    // Appends the low width bits of value, least significant first, running on across byte
    // borders. In an empty block, put(5, 3) followed by put(1, 2) leaves the byte 0x0D.
    void put(unsigned value, int width)
    {
        for (int i = 0; i < width; i++)
        {
            if (mBit % 8 == 0)
            {
                mData.push_back(0);
            }
            mData.back() = uint8_t(mData.back() | (((value >> i) & 1) << (mBit % 8)));
            mBit++;
        }
    }
    // The width change from width to want, in each width's own form.
    void change(int width, int want)
    {
        const int top = mBits + 1;
        // Below the top width the current width is left out of the numbering, so the larger ones
        // move down by one and the field runs from 1 to mBits. From width 3, going to 2 gives
        // field 2 and going to 5 gives field 4.
        const int field = want < width ? want : want - 1;
        if (width <= 6)
        {
            // The marker is the top bit alone, the pattern that narrowest refuses to values at
            // these widths. The field follows less one, so that 1..8 fits in 3 bits and 1..16 in
            // 4.
            put(1u << (width - 1), width);
            put(unsigned(field - 1), mBits == 8 ? 3 : 4);
        }
        else if (width < top)
        {
            // Here one code does both jobs: the mBits patterns just above the border name the new
            // width. With 8 bits at width 7 the border is 59, so 60 means width 1 and 67 means
            // width 9.
            put(unsigned(border(width) + field), width);
        }
        else
        {
            // The full width number less one is stored, without the skip: with 8 bits, a change to
            // width 4 is 0x103.
            put((1u << mBits) | unsigned((want - 1) & 0xFF), width);
        }
    }
    // The unused high bits of the last byte are zero.
    std::vector<uint8_t> bytes() const { return mData; }

    static int wrap(int v, int bits) { return bits == 8 ? int(int8_t(v)) : int(int16_t(v)); }
    // The last pattern below the change codes for widths above 6. The shift gives the largest
    // positive value of the width, and taking off half of mBits centres the codes on the step from
    // largest positive to most negative. At 8 bits and width 7 that is 63 - 4 = 59. Both change
    // and narrowest rely on it, so they must agree with the decoder together.
    int border(int width) const
    {
        const int top = mBits + 1;
        return ((((1 << mBits) - 1) >> (top - width)) - mBits / 2) & ((1 << mBits) - 1);
    }
    // The narrowest width whose sign-extended fields hold v and do not read as a width change.
    static int narrowest(int v, int bits)
    {
        // Made just to call border, which depends on the sample size.
        ITCompressor probe(bits);
        for (int w = 1; w <= bits; w++)
        {
            const int low = -(1 << (w - 1));
            const int high = (1 << (w - 1)) - 1;
            if (v < low || v > high)
            {
                continue;
            }
            const unsigned pattern = unsigned(v) & ((1u << w) - 1);
            if (w <= 6 && pattern == (1u << (w - 1)))
            {
                continue;
            }
            if (w > 6 && int(pattern) > probe.border(w) && int(pattern) <= probe.border(w) + bits)
            {
                continue;
            }
            return w;
        }
        // The top width has a separate bit for changes, so every wrapped value can be stored
        // there.
        return bits + 1;
    }

private:
    int mBits;
    std::vector<uint8_t> mData;
    int mBit = 0;
};

struct ITSampleSpec
{
    // Signed values, also when isSigned is false: sampleData converts them on writing.
    std::vector<int> values; // frames (a stereo sample: left and right interleaved)
    bool sixteen = false;
    bool stereo = false;
    bool loop = true;
    bool pingPong = false;
    int loopStart = 0;
    int loopEnd = -1; // -1: the sample's end
    int rate = 8363;
    int volume = 64;
    int globalVolume = 64;
    int pan = 0; // bit 7: the note's pan
    int vibratoSpeed = 0;
    int vibratoDepth = 0;
    int vibratoRate = 0;
    int vibratoWaveform = 0;
    bool compressed = false;
    // Selects the double difference in the encoder and sets the matching bit in the sample header,
    // which must go together for the data to decode.
    bool it215 = false;
    bool isSigned = true;
};

struct ITFile
{
    std::vector<int> orders = {0, 255};
    unsigned flags = kITStereo;
    int speed = 6;
    int tempo = 125;
    int globalVolume = 128;
    int mixVolume = 128;
    int compatible = 0x214;
    // Must keep 64 entries, as must volumes: the two tables fill the last 128 bytes of the
    // 192-byte header, and every offset counts on that.
    std::vector<int> pans = std::vector<int>(64, 32);
    std::vector<int> volumes = std::vector<int>(64, 64);
    // Its size is the number of patterns written. Cells in patterns or rows beyond it are left
    // out, and set does not extend it.
    std::vector<int> patternRows = {64};
    std::map<int, std::map<std::pair<int, int>, ITCell>> cells;
    // The row count in the pattern header still comes from patternRows.
    std::map<int, std::vector<uint8_t>> rawPatterns; // packed bytes that replace a pattern's cells
    std::vector<ITInstrumentSpec> instruments;
    std::vector<ITSampleSpec> samples;
    std::string message;
    std::vector<uint8_t> extension; // chunks written between the header tables and the message

    ITFile &set(int pattern, int row, int channel, ITCell cell)
    {
        cells[pattern][{row, channel}] = cell;
        return *this;
    }

    // Writes 82 bytes: 6 of header, 25 points of 3 bytes and one of padding. The 554-byte
    // instrument size depends on this.
    static void envelope(Writer &w, const ITEnvelopeSpec &e)
    {
        w.u8(unsigned(e.flags)).u8(unsigned(e.points.size())).u8(unsigned(e.loopBegin)).u8(unsigned(e.loopEnd));
        w.u8(unsigned(e.sustainBegin)).u8(unsigned(e.sustainEnd));
        for (size_t i = 0; i < 25; i++)
        {
            const bool have = i < e.points.size();
            w.u8(have ? uint8_t(int8_t(e.points[i].second)) : 0).u16le(have ? unsigned(e.points[i].first) : 0);
        }
        w.u8(0);
    }

    std::vector<uint8_t> packed(int p) const
    {
        const auto raw = rawPatterns.find(p);
        if (raw != rawPatterns.end())
        {
            return raw->second;
        }
        Writer data;
        const auto found = cells.find(p);
        for (int row = 0; row < patternRows[size_t(p)]; row++)
        {
            // Without cells the loop is skipped but the row's end byte is still written, so an
            // empty 64-row pattern packs to 64 zero bytes.
            for (int c = 0; c < 64 && found != cells.end(); c++)
            {
                const auto at = found->second.find({row, c});
                if (at == found->second.end())
                {
                    continue;
                }
                const ITCell &cell = at->second;
                const unsigned mask = (cell.note >= 0 ? 1u : 0u) | (cell.instrument ? 2u : 0u) |
                                      (cell.volume >= 0 ? 4u : 0u) | (cell.command ? 8u : 0u);
                // Bit 7 of the channel byte says that a mask follows. It is set for each cell, so
                // no cell depends on an earlier one's mask. Note 60 with instrument 1 on channel 0
                // becomes 0x81, 0x03, 60, 1.
                data.u8(unsigned(c + 1) | 0x80).u8(mask);
                if (mask & 1)
                {
                    data.u8(unsigned(cell.note));
                }
                if (mask & 2)
                {
                    data.u8(unsigned(cell.instrument));
                }
                if (mask & 4)
                {
                    data.u8(unsigned(cell.volume));
                }
                if (mask & 8)
                {
                    data.u8(unsigned(cell.command)).u8(unsigned(cell.parameter));
                }
            }
            data.u8(0);
        }
        return data.data;
    }

    // Stereo is stored as the whole left channel and then the whole right one, so the interleaved
    // frames are separated first. When compressed, each channel is its own run of blocks.
    std::vector<uint8_t> sampleData(const ITSampleSpec &s) const
    {
        const int channels = s.stereo ? 2 : 1;
        const size_t frames = s.values.size() / size_t(channels);
        Writer w;
        for (int c = 0; c < channels; c++)
        {
            std::vector<int> plane;
            for (size_t f = 0; f < frames; f++)
            {
                plane.push_back(s.values[f * size_t(channels) + size_t(c)]);
            }
            if (s.compressed)
            {
                w.raw(ITCompressor::encode(plane, s.sixteen ? 16 : 8, s.it215));
                continue;
            }
            for (int v : plane)
            {
                // Flipping the top bit turns signed into unsigned: in 8 bits, -128 becomes 0 and 0
                // becomes 0x80.
                const int flip = s.isSigned ? 0 : (s.sixteen ? 0x8000 : 0x80);
                if (s.sixteen)
                {
                    w.u16le(unsigned(v ^ flip) & 0xFFFF);
                }
                else
                {
                    w.u8(unsigned(v ^ flip) & 0xFF);
                }
            }
        }
        return w.data;
    }

    // Works in two passes: the first lays out every part and records its offset, the second writes
    // the parts. Both must keep the same order and sizes, or the offset tables point to the wrong
    // places. Patterns and sample data are built in the first pass because their sizes are needed
    // there.
    std::vector<uint8_t> bytes() const
    {
        constexpr size_t kInstrumentBytes = 554;
        constexpr size_t kSampleBytes = 80;
        // The 2 is the zero 16-bit field written after the offset tables. The default file gives
        // 192 + 2 + 4 + 2 = 200, which is also where the message starts.
        const size_t tables =
            192 + orders.size() + 4 * (instruments.size() + samples.size() + patternRows.size()) + 2 + extension.size();
        size_t at = tables + message.size();
        std::vector<size_t> instrumentAt, sampleAt, patternAt, dataAt;
        for (size_t i = 0; i < instruments.size(); i++, at += kInstrumentBytes)
        {
            instrumentAt.push_back(at);
        }
        for (size_t i = 0; i < samples.size(); i++, at += kSampleBytes)
        {
            sampleAt.push_back(at);
        }
        std::vector<std::vector<uint8_t>> patterns;
        for (size_t p = 0; p < patternRows.size(); p++)
        {
            patterns.push_back(packed(int(p)));
            patternAt.push_back(at);
            // The 8 bytes are the pattern's own header, which the length stored in it does not
            // count.
            at += 8 + patterns.back().size();
        }
        std::vector<std::vector<uint8_t>> data;
        for (const ITSampleSpec &s : samples)
        {
            data.push_back(sampleData(s));
            dataAt.push_back(at);
            at += data.back().size();
        }

        Writer w;
        w.text("IMPM", 4).text("test song", 26).u16le(0x1004);
        w.u16le(unsigned(orders.size())).u16le(unsigned(instruments.size())).u16le(unsigned(samples.size()));
        w.u16le(unsigned(patternRows.size())).u16le(0x214).u16le(unsigned(compatible)).u16le(flags).u16le(0);
        w.u8(unsigned(globalVolume)).u8(unsigned(mixVolume)).u8(unsigned(speed)).u8(unsigned(tempo));
        w.u8(128).u8(0).u16le(unsigned(message.size())).u32le(unsigned(tables)).u32le(0);
        for (int pan : pans)
        {
            w.u8(unsigned(pan));
        }
        for (int volume : volumes)
        {
            w.u8(unsigned(volume));
        }
        for (int order : orders)
        {
            w.u8(unsigned(order));
        }
        for (size_t offset : instrumentAt)
        {
            w.u32le(unsigned(offset));
        }
        for (size_t offset : sampleAt)
        {
            w.u32le(unsigned(offset));
        }
        for (size_t offset : patternAt)
        {
            w.u32le(unsigned(offset));
        }
        w.u16le(0).raw(extension).text(message, message.size());

        for (const ITInstrumentSpec &in : instruments)
        {
            w.text("IMPI", 4).zeros(13).u8(unsigned(in.newNoteAction)).u8(unsigned(in.duplicateType));
            w.u8(unsigned(in.duplicateAction)).u16le(unsigned(in.fadeout)).u8(uint8_t(int8_t(in.pitchPanSeparation)));
            w.u8(unsigned(in.pitchPanCentre)).u8(unsigned(in.globalVolume)).u8(unsigned(in.defaultPan)).u8(0).u8(0);
            w.u16le(0x214).u8(1).u8(0).text("instrument", 26).u8(unsigned(in.cutoff)).u8(unsigned(in.resonance));
            w.u8(unsigned(in.midiChannel)).zeros(3);
            // 120 pairs of note and sample, 240 bytes.
            for (int note = 0; note < 120; note++)
            {
                w.u8(unsigned(note)).u8(unsigned(in.sample));
            }
            envelope(w, in.volume);
            envelope(w, in.pan);
            envelope(w, in.pitch);
            w.zeros(4);
        }
        for (size_t i = 0; i < samples.size(); i++)
        {
            const ITSampleSpec &s = samples[i];
            // Frames per channel, not values: 200 interleaved stereo values are 100 frames.
            const unsigned frames = unsigned(s.values.size()) / (s.stereo ? 2u : 1u);
            const unsigned sampleFlags = 1u | (s.sixteen ? 2u : 0u) | (s.stereo ? 4u : 0u) | (s.compressed ? 8u : 0u) |
                                         (s.loop ? 0x10u : 0u) | (s.pingPong ? 0x40u : 0u);
            const unsigned conversion = (s.isSigned ? 1u : 0u) | (s.it215 ? 4u : 0u);
            w.text("IMPS", 4).zeros(13).u8(unsigned(s.globalVolume)).u8(sampleFlags).u8(unsigned(s.volume));
            w.text("sample", 26).u8(conversion).u8(unsigned(s.pan)).u32le(frames).u32le(unsigned(s.loopStart));
            // The loop end is exclusive, so the frame count loops to the sample's end.
            w.u32le(s.loopEnd < 0 ? frames : unsigned(s.loopEnd)).u32le(unsigned(s.rate)).u32le(0).u32le(0);
            w.u32le(unsigned(dataAt[i])).u8(unsigned(s.vibratoSpeed)).u8(unsigned(s.vibratoDepth));
            w.u8(unsigned(s.vibratoRate)).u8(unsigned(s.vibratoWaveform));
        }
        for (size_t p = 0; p < patterns.size(); p++)
        {
            w.u16le(unsigned(patterns[p].size())).u16le(unsigned(patternRows[p])).zeros(4).raw(patterns[p]);
        }
        for (const std::vector<uint8_t> &d : data)
        {
            w.raw(d);
        }
        return w.data;
    }
};

// An effect chunk for slot naming unit, with its routing flags, output slot and parameters; the
// parameter size and the chunk length are the parameters' and the body's unless given.
inline std::vector<uint8_t> effectChunk(int slot, const std::string &unit, const std::vector<float> &d,
                                        unsigned routing = 0, unsigned output = 0, int parameterBytes = -1,
                                        int length = -1)
{
    // The body is 132 bytes before the parameters. parameterBytes and length change just the sizes
    // declared, not the bytes written, so a test can make a chunk whose sizes disagree with its
    // content.
    Writer body;
    body.zeros(8).u32le(routing).u32le(output).zeros(48).text(unit, 64);
    body.u32le(parameterBytes < 0 ? unsigned(4 * d.size()) : unsigned(parameterBytes));
    for (float value : d)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        body.u32le(bits);
    }
    Writer w;
    // The slot is two decimal digits of the chunk's name, so it must be 0..99; slot 7 gives FX07.
    w.text("FX", 2).u8(unsigned('0' + slot / 10)).u8(unsigned('0' + slot % 10));
    w.u32le(length < 0 ? unsigned(body.data.size()) : unsigned(length)).raw(body.data);
    return w.data;
}

// The pattern channels' slot numbers (1-based, 0 none).
inline std::vector<uint8_t> channelEffects(const std::vector<unsigned> &table)
{
    Writer w;
    // 256 bytes are 64 channels of 4 bytes; channels past the table's end get 0.
    w.text("CHFX", 4).u32le(256);
    for (int c = 0; c < 64; c++)
    {
        w.u32le(size_t(c) < table.size() ? table[size_t(c)] : 0);
    }
    return w.data;
}

} // namespace zavi_test

#endif
