// Packets through the decoder: output counts per block pair, reading in slices, the refused
// headers and set-ups, and damaged or truncated packets.
#include "vorbis_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZAVI;
using namespace VorbisTest;

namespace
{
// A packet of the small set-up with the given mode and an unused floor: a silent block.
Bytes silentPacket(uint32_t mode, uint32_t modeBits, bool longBlock)
{
    BitWriter w;
    // The first bit is 0 for an audio packet, and the mode number follows in as many bits as the
    // set-up's mode count needs.
    w.put(0, 1).put(mode, modeBits);
    if (longBlock)
    {
        // Long blocks alone carry two window flags, for the previous and the next block; both are
        // set here.
        w.put(3, 2);
    }
    // The 0 marks the floor as unused. The spare byte keeps the reader off the packet's end, since
    // a read that ends on the last bit already counts as past it.
    w.put(0, 1).put(0, 8);
    return w.bytes();
}

const Encoding kStream = {44100, 2, 4.0f, "2 pinknoise tremolo 5 100"};

std::vector<Bytes> streamPackets()
{
    // The encoder runs on the first call and later calls copy the kept result. The list can be
    // short where the tools cannot run, so callers check its size before indexing.
    static const std::vector<Bytes> packets = encode(kStream);
    return packets;
}
} // namespace

TEST(VorbisPackets, YieldAQuarterOfEachOfTheTwoBlocks)
{
    SetupShape shape;
    shape.modes = 2; // mode 0 short, mode 1 long
    Decoder d;
    ASSERT_TRUE(d.open(makeIdentification(1, 44100), makeSetup(shape)));
    const bool longs[] = {true, true, false, false, true};
    // With blocks of 2048 and 256, two long ones give 512 + 512 = 1024, a long and a short one 512
    // + 64 = 576, and two short ones 64 + 64 = 128. The first packet has no earlier block to
    // overlap with and gives 0.
    const uint32_t expected[] = {0, 1024, 576, 128, 576};
    for (size_t i = 0; i < std::size(longs); i++)
    {
        // A fresh vector for each packet, because decode appends to what it is given; with one
        // channel its size is the frame count.
        std::vector<float> pcm;
        ASSERT_EQ(d.decode(silentPacket(longs[i] ? 1 : 0, 1, longs[i]), pcm), kVorbisOk);
        EXPECT_EQ(pcm.size(), expected[i]) << "packet " << i;
    }
}

TEST(VorbisPackets, RefusedHeadersLeaveTheDecoderAsItWas)
{
    SetupShape shape;
    shape.modes = 3; // two mode bits: the value 3 is out of range
    Decoder d;
    ASSERT_TRUE(d.open(makeIdentification(1, 44100), makeSetup(shape)));
    std::vector<float> pcm;
    ASSERT_EQ(d.decode(silentPacket(0, 2, false), pcm), kVorbisOk);
    const Bytes second = silentPacket(0, 2, false);
    VorbisBitReader reader(second.data(), second.size());
    // Called on the decoder itself, so that the 128 samples stay pending instead of being read out
    // into pcm.
    ASSERT_EQ(d.decoder().decodePacket(reader, true), kVorbisOk);
    ASSERT_EQ(d.decoder().pending(), 128u);
    // Leaves 128 - 28 = 100 samples pending, so a refused header that disturbed a half-read packet
    // would show in the counts below.
    ASSERT_EQ(d.decoder().advance(28), kVorbisOk);

    EXPECT_EQ(d.decode(silentPacket(3, 2, false), pcm), kVorbisBadMode);
    Bytes header = silentPacket(0, 2, false);
    // The lowest bit of the first byte is the first one read, and a 1 there marks a header packet.
    header[0] |= 1;
    EXPECT_EQ(d.decode(header, pcm), kVorbisNotAudio);
    VorbisBitReader peek(header.data(), header.size());
    EXPECT_EQ(VorbisDecoder::peekBlockSize(d.context(), peek), kVorbisNotAudio);

    EXPECT_EQ(d.decoder().pending(), 100u);
    // One sample too many refuses the whole step: nothing is consumed, and all 100 can still be
    // advanced over afterwards.
    EXPECT_EQ(d.decoder().advance(101), kVorbisPastEnd);
    EXPECT_EQ(d.decoder().pending(), 100u);
    EXPECT_EQ(d.decoder().advance(100), kVorbisOk);
    EXPECT_EQ(d.decoder().pending(), 0u);
}

TEST(VorbisSetup, RefusesMalformedSetups)
{
    struct Case
    {
        const char *what;
        SetupShape shape;
        int32_t result;
    };
    // Each of these shapes departs from the default in one field, so a refusal can be put down to
    // that field.
    SetupShape repeatedX, scalarResidueBook, noFraming;
    repeatedX.secondX = 32;
    scalarResidueBook.residueBook = 0;
    noFraming.framing = 0;
    const Case cases[] = {
        {"valid", {}, kVorbisOk},
        {"repeated X", repeatedX, kVorbisBadSetup},
        {"residue book without vectors", scalarResidueBook, kVorbisBadSetup},
        {"no framing bit", noFraming, kVorbisBadSetup},
    };
    for (const Case &c : cases)
    {
        const Bytes setup = makeSetup(c.shape);
        VorbisSetupContext context;
        context.channels = 1;
        const int64_t measured = vorbisMeasureSetupPacket(context, setup.data(), setup.size());
        // Measuring yields a size for the malformed shapes too; it is unpacking that refuses them.
        ASSERT_GT(measured, 0) << c.what;
        const size_t bytes = vorbisSetupBlockBytes(measured);
        std::vector<uint8_t> block(bytes + 16);
        // Moves the start up to a multiple of 16: an address 4 past one moves by 12, and an
        // aligned one by 16 % 16 = 0. The 16 extra bytes leave room for the largest move, 15.
        void *aligned = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
        EXPECT_EQ(vorbisUnpackSetupPacket(context, aligned, bytes, setup.data(), setup.size()), c.result) << c.what;
    }
    // A set-up serves the channel count it was unpacked for.
    Decoder mono;
    ASSERT_TRUE(mono.open(makeIdentification(1, 44100), makeSetup()));
    VorbisSetupContext stereo = mono.context();
    // The copied context differs in the channel count alone, and bind has to notice the mismatch.
    stereo.channels = 2;
    std::vector<float> memory(VorbisDecoder::decoderFloats(2));
    VorbisDecoder decoder;
    EXPECT_EQ(decoder.bind(&stereo, memory.data()), -1);
    // Block sizes other than 256 and 2048 are not played.
    uint32_t channels, rate;
    // Block sizes are given as powers of two: 2^9 = 512 and 2^10 = 1024.
    const Bytes other = makeIdentification(2, 22050, 9, 10);
    EXPECT_FALSE(vorbisReadIdentification(other.data(), other.size(), &channels, &rate));
}

TEST(VorbisPackets, SlicesReadTheSameSamplesAsOneRead)
{
    const std::vector<Bytes> packets = streamPackets();
    if (packets.size() < 8)
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    Decoder d;
    // A Vorbis stream opens with three header packets: identification, comments and set-up. The
    // comments are passed over, and audio starts at index 3.
    ASSERT_TRUE(d.open(packets[0], packets[2]));
    std::vector<float> pcm;
    for (size_t i = 3; i < 7; i++)
    {
        ASSERT_EQ(d.decode(padded(packets[i]), pcm), kVorbisOk);
    }
    const Bytes next = padded(packets[7]);
    VorbisBitReader reader(next.data(), next.size());
    ASSERT_EQ(d.decoder().decodePacket(reader, true), kVorbisOk);
    const uint32_t frames = d.decoder().pending();
    ASSERT_GT(frames, 100u);
    const uint32_t channels = d.channels();
    std::vector<float> whole(frames * channels), sliced(frames * channels);
    // Asks for 10 frames more than there are, so the count has to be cut. Reading does not
    // consume, which lets the same frames be read again in slices.
    ASSERT_EQ(d.decoder().readPCM(whole.data(), frames + 10), frames);
    // The first slice is 100 frames and later ones 37, with the last cut to what is left: 128
    // frames would go as 100 and 28.
    for (uint32_t done = 0, slice = 100; done < frames; slice = 37)
    {
        const uint32_t n = d.decoder().readPCM(sliced.data() + done * channels, slice);
        ASSERT_EQ(d.decoder().advance(n), kVorbisOk);
        done += n;
    }
    EXPECT_EQ(whole, sliced);
    EXPECT_EQ(d.decoder().pending(), 0u);
}

TEST(VorbisPackets, LongBlockWindowFlagsDoNotChangeTheOutput)
{
    const std::vector<Bytes> packets = streamPackets();
    if (packets.size() < 40)
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    Decoder plain, flipped;
    ASSERT_TRUE(plain.open(packets[0], packets[2]));
    ASSERT_TRUE(flipped.open(packets[0], packets[2]));
    // The width of the mode number: two modes need 1 bit, a single mode none.
    const uint32_t modeBits = vorbisIlog(plain.context().setup->modeCount - 1);
    std::vector<float> a, b;
    int longPackets = 0;
    for (size_t i = 3; i < 40; i++)
    {
        Bytes packet = padded(packets[i]);
        VorbisBitReader peek(packet.data(), packet.size());
        // Short blocks have no window flags; the same bits there belong to the floor data, and
        // flipping them would change the sound.
        const bool longBlock = VorbisDecoder::peekBlockSize(plain.context(), peek) == 2048;
        // Decoded before the flip, since both decoders read from the same buffer.
        ASSERT_EQ(plain.decode(packet, a), kVorbisOk);
        if (longBlock)
        {
            longPackets++;
            // The two flags follow the packet type bit and the mode number; with one mode bit they
            // are bits 2 and 3 of the first byte.
            for (uint32_t bit = 1 + modeBits; bit < 3 + modeBits; bit++)
            {
                packet[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
        ASSERT_EQ(flipped.decode(packet, b), kVorbisOk);
    }
    EXPECT_GT(longPackets, 0);
    EXPECT_EQ(a, b);
}

TEST(VorbisPackets, TruncatedPacketsDecodeWithinTheirBytes)
{
    const std::vector<Bytes> packets = streamPackets();
    if (packets.size() < 20)
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    Decoder d;
    ASSERT_TRUE(d.open(packets[0], packets[2]));
    std::vector<float> pcm;
    for (size_t i = 3; i < 20; i++)
    {
        const Bytes &whole = packets[i];
        // Steps widen with the length: each length up to 8 is tried, then 10, 12, 14, 16, 19 and
        // so on.
        for (size_t length = 0; length <= whole.size(); length += 1 + length / 8)
        {
            // An exact-size copy: the sanitizers see any byte read beyond it.
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const int32_t result = d.decode(cut, pcm);
            // A packet that ends early is not an error, not even an empty one, because reads past
            // the end give zeros.
            EXPECT_EQ(result, kVorbisOk) << "packet " << i << " cut to " << length;
        }
        // Decoding the packet whole after its cuts lets the cuts of the next one start from an
        // undamaged block.
        d.decode(padded(whole), pcm);
    }
    for (float v : pcm)
    {
        ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(VorbisPackets, VectorOutputEqualsTheGenericKernel)
{
    for (const Encoding &e : {kStream, Encoding{32000, 3, 2.0f, "2 pinknoise tremolo 9 100"}})
    {
        const std::vector<Bytes> packets = encode(e);
        if (packets.size() < 40)
        {
            GTEST_SKIP() << "sox and oggenc cannot run here";
        }
        Decoder d;
        ASSERT_TRUE(d.open(packets[0], packets[2]));
        const uint32_t channels = d.channels();
        for (size_t i = 3; i < packets.size(); i++)
        {
            const Bytes packet = padded(packets[i]);
            VorbisBitReader reader(packet.data(), packet.size());
            ASSERT_EQ(d.decoder().decodePacket(reader, true), kVorbisOk);
            // The whole packet, then a slice that starts and ends off the runs' boundaries.
            for (uint32_t skip : {0u, 61u})
            {
                const uint32_t frames = d.decoder().pending();
                // The first audio packet yields no frames, so the skip of 61 does not apply to it.
                if (frames < skip)
                {
                    continue;
                }
                ASSERT_EQ(d.decoder().advance(skip), kVorbisOk);
                std::vector<float> generic(frames * channels), vector(frames * channels);
                const uint32_t n = d.decoder().readPCMGeneric(generic.data(), frames);
                // Neither read consumes anything, so both kernels see the same pending frames and
                // have to return the same count.
                ASSERT_EQ(d.decoder().readPCMVector(vector.data(), frames), n);
                for (size_t k = 0; k < n * channels; k++)
                {
                    ASSERT_NEAR(vector[k], generic[k], 1e-6f) << describe(e) << " packet " << i << " value " << k;
                }
            }
        }
    }
}
