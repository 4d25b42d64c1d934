// vorbis_fixture.h: Vorbis streams for the decoder's tests: files made by oggenc at test time,
// their packets taken out of the Ogg pages, our decoder over them, and the reference library's
// output for the same packets where the tests are built with it.
#ifndef ZAVI_TEST_VORBIS_FIXTURE_H
#define ZAVI_TEST_VORBIS_FIXTURE_H

#include "codecs/vorbis/zavi_vorbis_decoder.h"
#include "test_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace VorbisTest
{
using Bytes = std::vector<uint8_t>;

inline std::string workDir() { return zavi_test::workDir("vorbis").string(); }

using zavi_test::readFile;

// The packets of the first logical stream of an Ogg file, in order.
inline std::vector<Bytes> oggPackets(const Bytes &file)
{
    std::vector<Bytes> packets;
    Bytes current;
    size_t at = 0;
    while (at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS"))
    {
        const size_t segments = file[at + 26];
        size_t body = at + 27 + segments;
        if (body > file.size())
        {
            break;
        }
        for (size_t s = 0; s < segments; s++)
        {
            const size_t lace = file[at + 27 + s];
            if (body + lace > file.size())
            {
                return packets;
            }
            current.insert(current.end(), file.begin() + body, file.begin() + body + lace);
            body += lace;
            if (lace < 255)
            {
                packets.push_back(std::move(current));
                current.clear();
            }
        }
        at = body;
    }
    return packets;
}

// Encodes a generated signal with oggenc; the file's packets, or none when the tools cannot run.
struct Encoding
{
    uint32_t rate;
    uint32_t channels;
    float quality;
    const char *signal; // sox synth arguments
};

inline std::string describe(const Encoding &e)
{
    char text[96];
    std::snprintf(text, sizeof text, "%u Hz, %u ch, q%.1f", e.rate, e.channels, e.quality);
    return text;
}

inline std::vector<Bytes> encode(const Encoding &e)
{
    char name[128];
    std::snprintf(name, sizeof name, "%s/in_%u_%u_%d", workDir().c_str(), e.rate, e.channels,
                  static_cast<int>(e.quality * 10));
    const std::string wav = std::string(name) + ".wav";
    const std::string ogg = std::string(name) + ".ogg";
    char command[640];
    std::snprintf(command, sizeof command,
                  "sox -n -r %u -c %u -b 16 '%s' synth %s 2>/dev/null && oggenc -Q -q %.1f -o '%s' '%s' 2>/dev/null",
                  e.rate, e.channels, wav.c_str(), e.signal, e.quality, ogg.c_str(), wav.c_str());
    if (std::system(command) != 0)
    {
        return {};
    }
    return oggPackets(readFile(ogg));
}

// A packet copied into memory of exactly its size plus the one zero byte that keeps a codeword
// ending on its last bit from counting as past the end; the sanitizers see any read beyond it.
inline Bytes padded(const Bytes &packet)
{
    Bytes copy = packet;
    copy.push_back(0);
    return copy;
}

// Our decoder over a stream's set-up.
class Decoder
{
public:
    bool open(const Bytes &identification, const Bytes &setupPacket)
    {
        if (!ZAVI::vorbisReadIdentification(identification.data(), identification.size(), &mContext.channels,
                                            &mContext.frequency))
        {
            return false;
        }
        const int64_t measured = ZAVI::vorbisMeasureSetupPacket(mContext, setupPacket.data(), setupPacket.size());
        if (measured < 0)
        {
            return false;
        }
        mBytes = ZAVI::vorbisSetupBlockBytes(measured);
        mStorage.assign(mBytes + 15, 0);
        uint8_t *block = mStorage.data() + (16 - reinterpret_cast<uintptr_t>(mStorage.data()) % 16) % 16;
        if (ZAVI::vorbisUnpackSetupPacket(mContext, block, mBytes, setupPacket.data(), setupPacket.size()) !=
            ZAVI::kVorbisOk)
        {
            return false;
        }
        mMemory.assign(ZAVI::VorbisDecoder::decoderFloats(mContext.channels), 0.0f);
        return mDecoder.bind(&mContext, mMemory.data()) == 0;
    }

    // Decodes a packet and appends its output; the decoder's result.
    int32_t decode(const Bytes &packet, std::vector<float> &pcm)
    {
        ZAVI::VorbisBitReader reader(packet.data(), packet.size());
        const int32_t result = mDecoder.decodePacket(reader, true);
        if (result == ZAVI::kVorbisOk)
        {
            const uint32_t frames = mDecoder.pending();
            const size_t at = pcm.size();
            pcm.resize(at + static_cast<size_t>(frames) * mContext.channels);
            mDecoder.readPCM(pcm.data() + at, frames);
            mDecoder.advance(frames);
        }
        return result;
    }

    uint32_t channels() const { return mContext.channels; }
    size_t setupBytes() const { return mBytes; }
    ZAVI::VorbisDecoder &decoder() { return mDecoder; }
    ZAVI::VorbisSetupContext &context() { return mContext; }

private:
    ZAVI::VorbisSetupContext mContext;
    std::vector<uint8_t> mStorage; // the set-up's block, at its first 16-byte boundary
    size_t mBytes = 0;
    std::vector<float> mMemory;
    ZAVI::VorbisDecoder mDecoder;
};

} // namespace VorbisTest

#if ZAVI_TEST_HAVE_LIBVORBIS
#include <vorbis/codec.h>

namespace VorbisTest
{
// The reference library over the same packets, without end trimming: every audio packet's output
// appended, interleaved.
inline bool referenceDecode(const std::vector<Bytes> &headers, const std::vector<Bytes> &audio, std::vector<float> &pcm)
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    bool ok = true;
    for (size_t i = 0; i < 3 && ok; i++)
    {
        ogg_packet op{};
        op.packet = const_cast<unsigned char *>(headers[i].data());
        op.bytes = static_cast<long>(headers[i].size());
        op.b_o_s = i == 0;
        op.packetno = static_cast<ogg_int64_t>(i);
        op.granulepos = -1;
        ok = vorbis_synthesis_headerin(&info, &comment, &op) == 0;
    }
    vorbis_dsp_state dsp;
    vorbis_block block;
    if (ok)
    {
        ok = vorbis_synthesis_init(&dsp, &info) == 0 && vorbis_block_init(&dsp, &block) == 0;
        for (size_t i = 0; i < audio.size() && ok; i++)
        {
            ogg_packet op{};
            op.packet = const_cast<unsigned char *>(audio[i].data());
            op.bytes = static_cast<long>(audio[i].size());
            op.packetno = static_cast<ogg_int64_t>(i + 3);
            op.granulepos = -1;
            if (vorbis_synthesis(&block, &op) == 0)
            {
                vorbis_synthesis_blockin(&dsp, &block);
            }
            float **channels;
            int frames;
            while ((frames = vorbis_synthesis_pcmout(&dsp, &channels)) > 0)
            {
                for (int f = 0; f < frames; f++)
                {
                    for (int c = 0; c < info.channels; c++)
                    {
                        pcm.push_back(channels[c][f]);
                    }
                }
                vorbis_synthesis_read(&dsp, frames);
            }
        }
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}
} // namespace VorbisTest
#endif

#endif

namespace VorbisTest
{
// Writes bits least significant first, as Vorbis packs them.
class BitWriter
{
public:
    BitWriter &put(uint64_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; i++, mBit++)
        {
            if (mBit / 8 >= mBytes.size())
            {
                mBytes.push_back(0);
            }
            if ((value >> i) & 1)
            {
                mBytes[mBit / 8] |= static_cast<uint8_t>(1u << (mBit % 8));
            }
        }
        return *this;
    }
    const Bytes &bytes() const { return mBytes; }
    uint64_t bits() const { return mBit; }

private:
    Bytes mBytes;
    uint64_t mBit = 0;
};

// What to change in the small set-up that makeSetup() writes.
struct SetupShape
{
    uint32_t modes = 1;
    bool longModes = false;
    uint32_t secondX = 64;    // 32 repeats the floor's first X
    uint32_t residueBook = 1; // 0 names the book without vector lookup
    uint32_t framing = 1;
};

// A one-channel setup header packet: a two-entry scalar book (0), a two-entry vector book (1),
// a floor of one partition of two points at X 32 and secondX, a type-1 residue over 0..128 in
// partitions of 32, one mapping and the given modes.
inline Bytes makeSetup(const SetupShape &shape = {})
{
    BitWriter w;
    w.put(5, 8);
    for (char c : std::string("vorbis"))
    {
        w.put(static_cast<uint8_t>(c), 8);
    }
    w.put(1, 8); // two codebooks
    for (int book = 0; book < 2; book++)
    {
        w.put(0x564342, 24).put(1, 16).put(2, 24).put(0, 1).put(0, 1).put(0, 5).put(0, 5);
        if (book == 0)
        {
            w.put(0, 4);
        }
        else
        {
            // Lookup 1: minimum -1, delta 2 (mantissa 1, exponents 788 and 789), 1 value bit.
            w.put(1, 4).put((788u << 21) | 1u | 0x80000000u, 32).put((789u << 21) | 1u, 32).put(0, 4).put(0, 1);
            w.put(0, 1).put(1, 1);
        }
    }
    w.put(0, 6).put(0, 16);          // one time-domain transform, 0
    w.put(0, 6).put(1, 16);          // one floor of type 1
    w.put(1, 5).put(0, 4);           // one partition of class 0
    w.put(1, 3).put(0, 2).put(1, 8); // two dimensions, no subclasses, book 0
    w.put(1, 2).put(7, 4);           // multiplier 2, X range 128
    w.put(32, 7).put(shape.secondX, 7);
    w.put(0, 6).put(1, 16).put(0, 24).put(128, 24).put(31, 24).put(0, 6).put(0, 8); // residue
    w.put(1, 3).put(0, 1).put(shape.residueBook, 8);
    w.put(0, 6).put(0, 16).put(0, 1).put(0, 1).put(0, 2).put(0, 8).put(0, 8).put(0, 8); // mapping
    w.put(shape.modes - 1, 6);
    for (uint32_t m = 0; m < shape.modes; m++)
    {
        w.put(shape.longModes ? 1 : (m & 1), 1).put(0, 16).put(0, 16).put(0, 8);
    }
    w.put(shape.framing, 1);
    return w.bytes();
}

// An identification header for the given channels and rate with blocks of 2^shortBits and
// 2^longBits.
inline Bytes makeIdentification(uint32_t channels, uint32_t rate, uint32_t shortBits = 8, uint32_t longBits = 11)
{
    BitWriter w;
    w.put(1, 8);
    for (char c : std::string("vorbis"))
    {
        w.put(static_cast<uint8_t>(c), 8);
    }
    w.put(0, 32).put(channels, 8).put(rate, 32).put(0, 32).put(128000, 32).put(0, 32);
    w.put(shortBits, 4).put(longBits, 4).put(1, 1);
    return w.bytes();
}
} // namespace VorbisTest
