// midi_writer.h: writes Standard MIDI Files from the layout of the format: the "MThd" header
// (format, track count, ticks per quarter note) and "MTrk" chunks of events with variable-length
// delta times, all big-endian. Plain code, so that the fuzz seeds use it too.
#ifndef ZAVI_TEST_MIDI_WRITER_H
#define ZAVI_TEST_MIDI_WRITER_H

#include "music_bytes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zavi_test
{
struct SMFEvent
{
    uint32_t tick;
    std::vector<uint8_t> bytes; // status and data, as stored after the delta time
};

// A track as events at absolute ticks; written in tick order, those of one tick as added.
struct SMFTrack
{
    std::vector<SMFEvent> events;

    SMFTrack &add(uint32_t tick, std::vector<uint8_t> bytes)
    {
        events.push_back({tick, std::move(bytes)});
        return *this;
    }
    SMFTrack &noteOn(uint32_t tick, int channel, int key, int velocity)
    {
        return add(tick, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    }
    SMFTrack &noteOff(uint32_t tick, int channel, int key)
    {
        return add(tick, {uint8_t(0x80 | channel), uint8_t(key), 64});
    }
    SMFTrack &control(uint32_t tick, int channel, int controller, int value)
    {
        return add(tick, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)});
    }
    SMFTrack &program(uint32_t tick, int channel, int program)
    {
        return add(tick, {uint8_t(0xC0 | channel), uint8_t(program)});
    }
    // A 14-bit bend, -8192..8191 around the middle.
    SMFTrack &bend(uint32_t tick, int channel, int value)
    {
        const int raw = value + 8192;
        return add(tick, {uint8_t(0xE0 | channel), uint8_t(raw & 0x7F), uint8_t((raw >> 7) & 0x7F)});
    }
    SMFTrack &tempo(uint32_t tick, uint32_t microseconds)
    {
        return add(tick,
                   {0xFF, 0x51, 3, uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds)});
    }
    SMFTrack &text(uint32_t tick, int type, const std::string &s)
    {
        std::vector<uint8_t> bytes = {0xFF, uint8_t(type), uint8_t(s.size())};
        bytes.insert(bytes.end(), s.begin(), s.end());
        return add(tick, bytes);
    }
    SMFTrack &end(uint32_t tick) { return add(tick, {0xFF, 0x2F, 0}); }
};

inline void writeNumber(Writer &w, uint32_t value)
{
    uint8_t bytes[5];
    int n = 0;
    do
    {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 5);
    while (n-- > 0)
    {
        w.u8(bytes[n] | (n ? 0x80 : 0));
    }
}

inline std::vector<uint8_t> trackBytes(const SMFTrack &track)
{
    std::vector<SMFEvent> events = track.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const SMFEvent &a, const SMFEvent &b) { return a.tick < b.tick; });
    Writer w;
    uint32_t last = 0;
    for (const SMFEvent &event : events)
    {
        writeNumber(w, event.tick - last);
        last = event.tick;
        w.raw(event.bytes);
    }
    return w.data;
}

inline void u32be(Writer &w, uint32_t v) { w.u16be(v >> 16).u16be(v); }

// A file of the given tracks; trackCount overrides the header's count when not negative.
inline std::vector<uint8_t> writeSMF(const std::vector<SMFTrack> &tracks, int division, int format = 1,
                                     int trackCount = -1)
{
    Writer w;
    w.text("MThd", 4);
    u32be(w, 6);
    w.u16be(uint32_t(format))
        .u16be(uint32_t(trackCount < 0 ? int(tracks.size()) : trackCount))
        .u16be(uint32_t(division));
    for (const SMFTrack &track : tracks)
    {
        const std::vector<uint8_t> bytes = trackBytes(track);
        w.text("MTrk", 4);
        u32be(w, uint32_t(bytes.size()));
        w.raw(bytes);
    }
    return w.data;
}

} // namespace zavi_test

#endif
