// dls_writer.h: writes DLS Level 1 banks from the layout of the format: a RIFF form "DLS " with
// "colh", the "lins" list of instruments ("insh", "rgn " lists with "rgnh", "wsmp", "wlnk" and
// "lart"/"art1", the instrument's own "lart" and "INFO"), "ptbl" and the "wvpl" list of waves
// ("fmt ", "wsmp", "data", "INFO"). Plain code, so that the fuzz seeds use it too.
#ifndef ZAVI_TEST_DLS_WRITER_H
#define ZAVI_TEST_DLS_WRITER_H

#include "music_bytes.h"

#include <cmath>
#include <string>
#include <vector>

namespace zavi_test
{
// Connection-block fields of DLS Level 1.
enum DLSArt : uint16_t
{
    kSrcNone = 0x0000,
    kSrcLFO = 0x0001,
    kSrcKeyOnVelocity = 0x0002,
    kSrcKeyNumber = 0x0003,
    kSrcEG1 = 0x0004,
    kSrcEG2 = 0x0005,
    kDstAttenuation = 0x0001,
    kDstPitch = 0x0003,
    kDstLFOFrequency = 0x0104,
    kDstLFODelay = 0x0105,
    kDstEG1Attack = 0x0206,
    kDstEG1Decay = 0x0207,
    kDstEG1Release = 0x0209,
    kDstEG1Sustain = 0x020A,
    kDstEG2Attack = 0x030A,
    kDstEG2Decay = 0x030B,
    kDstEG2Release = 0x030D,
    kDstEG2Sustain = 0x030E,
};

// One connection of an articulation, 12 bytes in the file: four 16-bit fields and the signed
// scale.
struct DLSBlock
{
    uint16_t source = kSrcNone;
    uint16_t control = 0;
    uint16_t destination = 0;
    uint16_t transform = 0;
    int32_t scale = 0;
};

// Time cents of a duration in seconds: 1200 x log2(s) x 65536.
inline int32_t timeCents(double seconds) { return int32_t(std::lround(1200.0 * std::log2(seconds) * 65536.0)); }

// Written as a "wsmp" chunk, for a wave or for a region that overrides it. loopStart and
// loopLength are left out of the file unless loop is set.
struct DLSSampleSpec
{
    int unityNote = 60;
    int fineTune = 0;        // cents
    int32_t attenuation = 0; // 1/655360 dB
    bool loop = false;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
};

struct DLSWaveSpec
{
    // Written in the order given, so several channels must already be interleaved.
    std::vector<int16_t> samples; // 16-bit values, or 8-bit values -128..127 when bits is 8
    int bits = 16;
    int channels = 1;
    uint32_t rate = 48000;
    DLSSampleSpec info;
    std::string name = "wave";
};

struct DLSRegionSpec
{
    int keyLow = 0;
    int keyHigh = 127;
    int keyGroup = 0;
    // Index into the waves passed to writeDLS; it is written as it stands, without a range check.
    uint32_t wave = 0;
    // When false, info is ignored and the region gets no "wsmp" of its own, leaving the one in the
    // wave to apply.
    bool ownSampleInfo = false;
    DLSSampleSpec info;
    std::vector<DLSBlock> articulation;
};

struct DLSInstrumentSpec
{
    std::string name = "instrument";
    uint32_t bank = 0; // top bit: drum kit
    uint32_t program = 0;
    std::vector<DLSRegionSpec> regions;
    std::vector<DLSBlock> articulation;
};

// The size field counts the body without the pad byte: a body of 5 bytes gives size 5 but 14 bytes
// in all, 8 of header, 5 of body and 1 of padding. Without the pad the next chunk would start at
// an odd offset, where RIFF readers do not look.
inline std::vector<uint8_t> riffChunk(const char *id, const std::vector<uint8_t> &body)
{
    Writer w;
    w.text(id, 4).u32le(uint32_t(body.size())).raw(body);
    if (body.size() & 1)
    {
        w.u8(0);
    }
    return w.data;
}

// The list type is part of the body and so counts in the size. The chunks must come from riffChunk
// or riffList, already padded.
inline std::vector<uint8_t> riffList(const char *type, const std::vector<std::vector<uint8_t>> &chunks)
{
    Writer body;
    body.text(type, 4);
    for (const std::vector<uint8_t> &chunk : chunks)
    {
        body.raw(chunk);
    }
    return riffChunk("LIST", body.data);
}

inline std::vector<uint8_t> dlsSampleInfo(const DLSSampleSpec &info)
{
    Writer w;
    // 20 is the length of the fixed part, from this field through the loop count. Fine tune passes
    // through int16_t to keep its sign, so -50 goes out as 0xFFCE.
    w.u32le(20)
        .u16le(uint32_t(info.unityNote))
        .u16le(uint32_t(int16_t(info.fineTune)))
        .u32le(uint32_t(info.attenuation));
    w.u32le(0).u32le(info.loop ? 1 : 0);
    if (info.loop)
    {
        // 16 is the length of this loop record of four 32-bit fields; the 0 after it is the loop
        // type, forward.
        w.u32le(16).u32le(0).u32le(info.loopStart).u32le(info.loopLength);
    }
    return riffChunk("wsmp", w.data);
}

inline std::vector<uint8_t> dlsArticulation(const std::vector<DLSBlock> &blocks)
{
    Writer w;
    // 8 is the length of this header, after which the blocks follow: two of them make a body of 8
    // + 2 x 12 = 32 bytes.
    w.u32le(8).u32le(uint32_t(blocks.size()));
    for (const DLSBlock &b : blocks)
    {
        w.u16le(b.source).u16le(b.control).u16le(b.destination).u16le(b.transform).u32le(uint32_t(b.scale));
    }
    return riffList("lart", {riffChunk("art1", w.data)});
}

inline std::vector<uint8_t> dlsName(const std::string &name)
{
    Writer w;
    // The extra byte is for the terminating zero, which INFO strings carry.
    w.text(name, name.size() + 1);
    return riffList("INFO", {riffChunk("INAM", w.data)});
}

// Builds from the inside out, because a chunk's size comes before its body and must be known when
// the header is written. Field values are not validated, so a caller can also produce banks that
// are inconsistent.
inline std::vector<uint8_t> writeDLS(const std::vector<DLSInstrumentSpec> &instruments,
                                     const std::vector<DLSWaveSpec> &waves)
{
    std::vector<std::vector<uint8_t>> list;
    for (const DLSInstrumentSpec &instrument : instruments)
    {
        std::vector<std::vector<uint8_t>> ins;
        Writer insh;
        insh.u32le(uint32_t(instrument.regions.size())).u32le(instrument.bank).u32le(instrument.program);
        ins.push_back(riffChunk("insh", insh.data));
        std::vector<std::vector<uint8_t>> regions;
        for (const DLSRegionSpec &region : instrument.regions)
        {
            std::vector<std::vector<uint8_t>> rgn;
            Writer rgnh;
            // After the key range come the velocity range, fixed at 0 to 127, and the option
            // flags, left at 0.
            rgnh.u16le(uint32_t(region.keyLow)).u16le(uint32_t(region.keyHigh)).u16le(0).u16le(127).u16le(0);
            rgnh.u16le(uint32_t(region.keyGroup));
            rgn.push_back(riffChunk("rgnh", rgnh.data));
            if (region.ownSampleInfo)
            {
                rgn.push_back(dlsSampleInfo(region.info));
            }
            Writer wlnk;
            // Options and phase group are 0, the channel is 1, and the last field picks the wave.
            wlnk.u16le(0).u16le(0).u32le(1).u32le(region.wave);
            rgn.push_back(riffChunk("wlnk", wlnk.data));
            if (!region.articulation.empty())
            {
                rgn.push_back(dlsArticulation(region.articulation));
            }
            regions.push_back(riffList("rgn ", rgn));
        }
        ins.push_back(riffList("lrgn", regions));
        if (!instrument.articulation.empty())
        {
            ins.push_back(dlsArticulation(instrument.articulation));
        }
        ins.push_back(dlsName(instrument.name));
        list.push_back(riffList("ins ", ins));
    }

    std::vector<std::vector<uint8_t>> pool;
    for (const DLSWaveSpec &wave : waves)
    {
        Writer fmt;
        // Bytes per frame: 2 channels of 16 bits give 4, which at 48000 frames a second makes
        // 192000 bytes a second.
        const uint32_t blockAlign = uint32_t(wave.channels * wave.bits / 8);
        fmt.u16le(1).u16le(uint32_t(wave.channels)).u32le(wave.rate).u32le(wave.rate * blockAlign);
        fmt.u16le(blockAlign).u16le(uint32_t(wave.bits));
        Writer data;
        for (int16_t v : wave.samples)
        {
            if (wave.bits == 8)
            {
                // 8-bit PCM is unsigned in RIFF files: -128 becomes 0, 0 becomes 128 and 127
                // becomes 255.
                data.u8(uint32_t(v + 128));
            }
            else
            {
                data.u16le(uint32_t(uint16_t(v)));
            }
        }
        pool.push_back(riffList("wave", {riffChunk("fmt ", fmt.data), dlsSampleInfo(wave.info),
                                         riffChunk("data", data.data), dlsName(wave.name)}));
    }

    Writer colh;
    colh.u32le(uint32_t(instruments.size()));
    Writer ptbl;
    ptbl.u32le(8).u32le(uint32_t(waves.size()));
    for (size_t i = 0; i < waves.size(); i++)
    {
        ptbl.u32le(0); // pool offsets, which readers need not use
    }

    Writer form;
    form.text("DLS ", 4);
    form.raw(riffChunk("colh", colh.data)).raw(riffList("lins", list)).raw(riffChunk("ptbl", ptbl.data));
    form.raw(riffList("wvpl", pool)).raw(dlsName("bank"));
    Writer file;
    // The size leaves out the 8 bytes of "RIFF" and itself. No padding is needed, since the form
    // is a 4-byte type followed by chunks of even length.
    file.text("RIFF", 4).u32le(uint32_t(form.data.size())).raw(form.data);
    return file.data;
}

// A one-instrument bank: program 0 of bank 0 over every key, playing one looping wave.
inline std::vector<uint8_t> simpleDLS(const std::vector<int16_t> &samples, uint32_t rate = 48000)
{
    DLSWaveSpec wave;
    wave.samples = samples;
    wave.rate = rate;
    wave.info.loop = true;
    // loopStart stays 0, so the loop spans the whole wave.
    wave.info.loopLength = uint32_t(samples.size());
    DLSInstrumentSpec instrument;
    // The defaults do the rest: keys 0 to 127, wave 0, and the wave's own sample info with unity
    // note 60.
    instrument.regions.push_back(DLSRegionSpec{});
    return writeDLS({instrument}, {wave});
}

} // namespace zavi_test

#endif
