// Writes small MOD, S3M, XM, IT and MIDI songs and a DLS bank into a folder, as seeds for the music
// fuzzer: every effect command of each tracker format on a few rows, and every kind of MIDI event,
// so that the fuzzer starts inside the players.
#include "dls_writer.h"
#include "it_writer.h"
#include "midi_writer.h"
#include "mod_writer.h"
#include "s3m_writer.h"
#include "xm_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace zavi_test;

namespace
{
// The folder must exist already, since opening a stream creates no directories; a file of the same
// name in it is replaced.
void save(const std::string &folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    // Binary mode keeps a byte that equals a line feed from being widened on platforms that
    // translate line ends.
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    ModFile mod;
    mod.samples.push_back({sawSample(), 0, 64, 0, 128});
    mod.samples.push_back({dcSample(64, 32), 3, 48, 0, 0});
    mod.orders = {0, 1};
    mod.patterns = 2;
    S3MFile s3m;
    s3m.samples.push_back({widen(sawSample()), false, false, 64, 8363, 0, 256});
    // With two patterns, 254 names neither of them, so the order list also leads the player
    // through an entry that has no pattern behind it.
    s3m.orders = {0, 254, 1};
    s3m.patterns = 2;
    XMFile xm;
    XMInstrumentSpec instrument;
    XMSampleSpec sample;
    sample.values.assign(64, 20);
    instrument.samples = {sample};
    instrument.volume.points = {{0, 64}, {4, 32}, {8, 48}};
    instrument.volume.type = 7;
    instrument.volume.loopEnd = 2;
    instrument.fadeout = 512;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 8;
    xm.instruments = {instrument};
    xm.orders = {0, 254, 1};
    // These lengths bound the rows set further down: pattern 0 gets e % 16, at most 15, and
    // pattern 1 gets e * 2, at most 30.
    xm.patternRows = {16, 32};
    // IT: instruments with looping envelopes, compressed samples of both widths, and every
    // command A to Z with the volume column's ranges.
    ITFile it;
    it.flags |= kITInstruments;
    it.compatible = 0x215;
    ITSampleSpec narrow;
    ITSampleSpec wide;
    for (int i = 0; i < 64; i++)
    {
        // The values stay within eight bits: multiples of 5 wrap at 100, so i = 19 gives 45 and i
        // = 20 starts again at -50. The wide ones lie between -15000 and 14999, which needs
        // sixteen.
        narrow.values.push_back((i * 5) % 100 - 50);
        wide.values.push_back((i * 977) % 30000 - 15000);
    }
    narrow.compressed = true;
    wide.sixteen = true;
    wide.compressed = true;
    wide.it215 = true;
    wide.vibratoDepth = 8;
    wide.vibratoRate = 16;
    it.samples = {narrow, wide};
    ITInstrumentSpec melody;
    melody.newNoteAction = 1;
    melody.duplicateType = 1;
    melody.fadeout = 64;
    // The flags grow with the loops given: pan sets 1 and has no loop, pitch adds 2 with the pair
    // 0, 2, and volume adds 4 with a second pair 1, 1.
    melody.volume = {{{0, 64}, {4, 16}, {8, 48}}, 1 | 2 | 4, 0, 2, 1, 1};
    melody.pan = {{{0, -16}, {6, 16}}, 1};
    melody.pitch = {{{0, 0}, {3, 8}, {6, -8}}, 1 | 2, 0, 2};
    // Copied once the envelopes are in place, so a change to melody above this line reaches both
    // instruments.
    ITInstrumentSpec chord = melody;
    chord.sample = 2;
    chord.newNoteAction = 2;
    it.instruments = {melody, chord};
    it.orders = {0, 254, 1, 255};
    it.patternRows = {32, 16};
    for (int e = 0; e < 26; e++)
    {
        // Command e + 1 runs from 1 to 26, one to a row, which needs 26 of the pattern's 32 rows.
        // The volume column climbs in tens from 0 to 200 at e = 20, then restarts at 0.
        it.set(0, e, e % 4, {48 + e % 24, 1 + e % 2, 10 * (e % 21), e + 1, 0x11 + e * 3});
        it.set(1, e % 16, 4 + e % 4, {e == 7 ? 255 : 60, 2, -1, itfx('S'), 0x30 + (e % 13) * 0x10 + e % 3});
    }
    for (int e = 0; e < 16; e++)
    {
        // Eight effects go to each pattern, four rows apart: e = 13 lands in pattern 1, row 20,
        // channel 1.
        mod.set(e / 8, (e % 8) * 4, e % 4, {428, 1 + e % 2, e, 0x31});
        s3m.set(0, e * 2, e % 4, {0x40, 1, -1, e + 1, 0x32});
        // Pattern 0 holds commands 1 to 16 and this one 11 to 26 (e = 15 gives 26), so the two
        // together cover the alphabet.
        s3m.set(1, e * 2, e % 4, {0x4C, 1, 40, e + 11 > 26 ? 19 : e + 11, 0x91});
        xm.set(0, e % 16, e % 4, {49, 1, 0x10 + e * 4, e, 0x21});
        xm.set(1, e * 2, e % 4, {e == 5 ? 97 : 61, 1, 0x60 + e * 16, 16 + e, 0x13});
    }
    save(folder, "effects.mod", mod.bytes());
    save(folder, "effects.s3m", s3m.bytes());
    save(folder, "effects.xm", xm.bytes());

    SMFTrack events;
    events.text(0, 0x03, "lead").tempo(0, 400000).control(0, 0, 101, 0).control(0, 0, 100, 0);
    // Controllers 101 and 100 have just selected parameter 0, the bend range, so this data entry
    // sets it to 12 semitones; it has to come after them.
    events.control(0, 0, 6, 12).control(0, 0, 0, 1).control(0, 0, 32, 0).program(0, 0, 0).control(0, 0, 10, 20);
    // The pair 62, 90 has no status byte and relies on running status, so it must directly follow
    // a note-on of the same channel.
    events.noteOn(0, 0, 60, 100).add(0, {62, 90}).bend(10, 0, 4000).control(10, 0, 64, 127);
    // Note 60 ends while the pedal pressed at tick 10 is still down, so it is held until the pedal
    // lifts at tick 30. The 3 after 0xF0 counts the bytes that follow it, 0xF7 included.
    events.noteOff(20, 0, 60).add(20, {0xF0, 3, 1, 2, 0xF7}).add(20, {0xA0, 60, 10}).add(20, {0xD0, 30});
    events.control(30, 0, 64, 0).noteOn(30, 9, 42, 127).noteOn(32, 9, 46, 127).program(34, 9, 5);
    // Note 64 gets no note-off, so it is still sounding when the track ends at tick 60.
    events.add(40, {0xFF, 0x58, 4, 4, 2, 24, 8}).add(40, {0xFF, 0x21, 1, 0}).noteOn(40, 0, 64, 0).end(60);
    SMFTrack second;
    second.control(0, 1, 7, 90).noteOn(5, 1, 48, 80).noteOff(25, 1, 48).text(25, 0x01, "verse").end(50);
    save(folder, "events.mid", writeSMF({events, second}, 96));
    DLSWaveSpec wave;
    wave.samples.assign(32, 1000);
    wave.info.loop = true;
    wave.info.loopLength = 32;
    DLSInstrumentSpec piano;
    piano.regions.push_back(DLSRegionSpec{});
    piano.regions[0].articulation = {{kSrcNone, 0, kDstEG1Release, 0, timeCents(0.3)}};
    piano.articulation = {{kSrcKeyOnVelocity, 0, kDstEG1Attack, 0, timeCents(0.02)}};
    save(folder, "bank.dls", writeDLS({piano}, {wave}));
    // Saved before the chunks are appended below, so that this file and slots.it differ only by
    // the effect routing.
    save(folder, "effects.it", it.bytes());
    // The same song with channels routed into an echo, a flanger fed by it and a song-wide chorus.
    const std::vector<uint8_t> routing = channelEffects({1, 2, 1, 2});
    const std::vector<uint8_t> echo = effectChunk(0, "Echo", {0, 0.5f, 0.3f, 0.01f, 0.02f, 0});
    const std::vector<uint8_t> flanger = effectChunk(1, "Flanger", {0, 0.5f, 0, 0.1f, 1, 0, 0, 1}, 0, 1);
    const std::vector<uint8_t> chorus = effectChunk(2, "Chorus", {0, 0.2f, 0.1f, 0.1f, 0, 0, 0, 0}, 1);
    for (const std::vector<uint8_t> *chunk : {&routing, &echo, &flanger, &chorus})
    {
        it.extension.insert(it.extension.end(), chunk->begin(), chunk->end());
    }
    save(folder, "slots.it", it.bytes());
    return 0;
}
