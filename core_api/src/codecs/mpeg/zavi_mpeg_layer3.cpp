// zavi_mpeg_layer3.cpp: layer III: side information, bit reservoir, scale factors, Huffman
// decoding, requantisation, stereo processing, antialias and the hybrid filterbank.
//
// Departures from a plain reading of the standards, kept on purpose: the MPEG-1 intensity
// positions 8-15, outside the standard's range, code no intensity, as 7 does; long band 21 and
// short band 12 take the intensity position of the band below.
#include "../../foundation/zavi_simd.h"
#include "zavi_mpeg_decoder.h"
#include "zavi_mpeg_imdct.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ZAVI::MPEG
{
namespace
{
constexpr uint8_t kPretab[kLongBands] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// MPEG-1 scalefac_compress: the bit lengths of the low and the high bands' factors.
constexpr uint8_t kSlen[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                  {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};

// LSF: factors per length partition, by partition row and block kind (long, short, mixed). Short
// counts are in band-windows; the first 6 of a mixed block are its long bands.
constexpr uint8_t kPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

constexpr int kMixedShortStart = 3; // mixed blocks: short bands from 3 on

enum BlockType : uint8_t
{
    kBlockNormal = 0,
    kBlockStart = 1,
    kBlockShort = 2,
    kBlockStop = 3,
};

int mixedLongBands(bool lsf) { return lsf ? 6 : 8; }

// Decodes one Huffman value; false on bits that start no code.
inline bool huffman(BitWindow &bits, const uint32_t *entries, int rootBits, uint32_t &value)
{
    int width = rootBits;
    uint32_t e = entries[bits.peek(width)];
    while (e & kHuffmanLink)
    {
        bits.skip(width);
        width = int((e >> 24) & 15);
        e = entries[(e & 0xFFFFFF) + bits.peek(width)];
    }
    const uint32_t used = (e >> 8) & 0xFF;
    if (used == 0)
    {
        return false;
    }
    bits.skip(int(used));
    value = e & 0xFF;
    return true;
}

// The requantised value of a magnitude at a line's gain, |x|^(4/3) times the gain; a non-zero
// magnitude takes the next bit as its sign, which flips the product's (x times -g is -(x times g)
// exactly), and a zero has none.
inline float requantized(BitWindow &bits, const float *power43, uint32_t magnitude, float gain)
{
    const uint32_t negative = bits.takeBit(magnitude != 0);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(power43[magnitude] * gain) ^ (negative << 31));
}

void dct4x6(const float *x, float *y)
{
    const SharedTables &t = sharedTables();
    for (int n = 0; n < 6; ++n)
    {
        float s = 0.0f;
        for (int k = 0; k < 6; ++k)
        {
            s += x[k] * t.imdctCos6[k][n];
        }
        y[n] = s;
    }
}

// The IMDCT of M inputs to 2M outputs, from the DCT-IV y: out[i] = y'(i + M/2) where y' extends
// y with y'(m) = -y(2M - 1 - m) for M <= m < 2M and y'(m) = -y(m - 2M) beyond.
template <int M> void unfold(const float *y, float *out)
{
    for (int i = 0; i < 2 * M; ++i)
    {
        const int m = i + M / 2;
        out[i] = m < M ? y[m] : (m < 2 * M ? -y[2 * M - 1 - m] : -y[m - 2 * M]);
    }
}
} // namespace

bool Decoder::readSideInfo(BitReader &bits, SideInfo &side)
{
    const bool lsf = mHeader.lsf;
    const int channels = int(mHeader.channels);
    side.mainDataBegin = bits.read(lsf ? 8 : 9);
    bits.skip(lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
    side.scfsi[0] = side.scfsi[1] = 0;
    if (!lsf)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            side.scfsi[ch] = uint8_t(bits.read(4));
        }
    }
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (!readGranuleInfo(bits, side.granule[gr][ch]))
            {
                return false;
            }
        }
    }
    return true;
}

bool Decoder::readGranuleInfo(BitReader &bits, GranuleInfo &gi) const
{
    const bool lsf = mHeader.lsf;
    gi = {};
    gi.part23Length = bits.read(12);
    gi.bigValues = bits.read(9);
    if (gi.bigValues > kGranuleLines / 2)
    {
        return false;
    }
    gi.globalGain = bits.read(8);
    gi.scalefacCompress = bits.read(lsf ? 9 : 4);
    gi.windowSwitching = bits.readBit();
    if (gi.windowSwitching)
    {
        if (!readSwitchedBlock(bits, gi))
        {
            return false;
        }
    }
    else
    {
        const BandLayout &bands = sharedTables().bands[mHeader.rateIndex];
        for (uint8_t &t : gi.tableSelect)
        {
            t = uint8_t(bits.read(5));
        }
        const uint32_t region0 = bits.read(4);
        const uint32_t region1 = bits.read(3);
        gi.region1Start = bands.longBounds[region0 + 1];
        const uint32_t end = region0 + region1 + 2;
        gi.region2Start = end <= kLongBands ? bands.longBounds[end] : kGranuleLines;
    }
    if (gi.region1Start > gi.region2Start)
    {
        return false;
    }
    if (!lsf)
    {
        gi.preflag = bits.readBit();
    }
    gi.scalefacScale = bits.readBit();
    gi.count1Table = uint8_t(bits.read(1));
    return true;
}

bool Decoder::readSwitchedBlock(BitReader &bits, GranuleInfo &gi) const
{
    gi.blockType = uint8_t(bits.read(2));
    gi.mixed = bits.readBit();
    if (gi.blockType == kBlockNormal)
    {
        return false;
    }
    // The flag's only effect outside short blocks: the two lowest subbands take the normal
    // window, as the reference decoder has it.
    gi.longMixed = gi.mixed && gi.blockType != kBlockShort;
    gi.mixed = gi.mixed && gi.blockType == kBlockShort;
    gi.tableSelect[0] = uint8_t(bits.read(5));
    gi.tableSelect[1] = uint8_t(bits.read(5));
    for (uint8_t &g : gi.subblockGain)
    {
        g = uint8_t(bits.read(3));
    }
    const bool pureShort = gi.blockType == kBlockShort && !gi.mixed;
    if (!mHeader.lsf)
    {
        gi.region1Start = 36;
    }
    else if (!mHeader.mpeg25)
    {
        gi.region1Start = gi.blockType == kBlockShort ? 36 : 54;
    }
    else
    {
        gi.region1Start = sharedTables().bands[mHeader.rateIndex].longBounds[pureShort ? 6 : 8];
    }
    gi.region2Start = kGranuleLines;
    return true;
}

namespace
{
// LSF: the four factor lengths, the partition row and the preflag that scalefac_compress codes;
// the right channel of intensity stereo codes them its own way, after the intensity scale in bit
// 0, which sfc here no longer holds.
struct LSFLengths
{
    int slen[4] = {};
    int row = 0;
    bool preflag = false;
};

LSFLengths lsfLengths(uint32_t sfc, bool intensityChannel)
{
    LSFLengths l;
    if (intensityChannel)
    {
        if (sfc < 180)
        {
            l.slen[0] = int(sfc / 36);
            l.slen[1] = int((sfc % 36) / 6);
            l.slen[2] = int(sfc % 6);
            l.row = 3;
        }
        else if (sfc < 244)
        {
            sfc -= 180;
            l.slen[0] = int((sfc % 64) >> 4);
            l.slen[1] = int((sfc % 16) >> 2);
            l.slen[2] = int(sfc % 4);
            l.row = 4;
        }
        else
        {
            sfc -= 244;
            l.slen[0] = int(sfc / 3);
            l.slen[1] = int(sfc % 3);
            l.row = 5;
        }
        return l;
    }
    if (sfc < 400)
    {
        l.slen[0] = int((sfc >> 4) / 5);
        l.slen[1] = int((sfc >> 4) % 5);
        l.slen[2] = int((sfc % 16) >> 2);
        l.slen[3] = int(sfc % 4);
        l.row = 0;
    }
    else if (sfc < 500)
    {
        sfc -= 400;
        l.slen[0] = int((sfc >> 2) / 5);
        l.slen[1] = int((sfc >> 2) % 5);
        l.slen[2] = int(sfc % 4);
        l.row = 1;
    }
    else
    {
        sfc -= 500;
        l.slen[0] = int(sfc / 3);
        l.slen[1] = int(sfc % 3);
        l.row = 2;
        l.preflag = true;
    }
    return l;
}
} // namespace

void Decoder::readScaleFactors(BitReader &bits, SideInfo &side, int granule, int channel, bool intensityChannel)
{
    if (mHeader.lsf)
    {
        readScaleFactorsLSF(bits, side, granule, channel, intensityChannel);
    }
    else
    {
        readScaleFactorsMPEG1(bits, side, granule, channel);
    }
}

void Decoder::readScaleFactorsMPEG1(BitReader &bits, const SideInfo &side, int granule, int channel)
{
    const GranuleInfo &gi = side.granule[granule][channel];
    ScaleFactors &sf = mScale[granule][channel];
    const int slen1 = kSlen[gi.scalefacCompress][0];
    const int slen2 = kSlen[gi.scalefacCompress][1];
    std::memset(&sf, 0, sizeof(sf));
    if (gi.blockType == kBlockShort)
    {
        int band = 0;
        if (gi.mixed)
        {
            for (int b = 0; b < mixedLongBands(false); ++b)
            {
                sf.longBands[b] = uint8_t(bits.read(slen1));
            }
            band = kMixedShortStart;
        }
        for (; band < kShortBands - 1; ++band)
        {
            for (int w = 0; w < 3; ++w)
            {
                sf.shortBands[band][w] = uint8_t(bits.read(band < 6 ? slen1 : slen2));
            }
        }
        return;
    }
    // Long blocks: four groups of bands, which granule 1 may share with granule 0.
    constexpr int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; ++g)
    {
        const bool shared = granule == 1 && (side.scfsi[channel] & (8 >> g));
        for (int b = kGroupStart[g]; b < kGroupStart[g + 1]; ++b)
        {
            sf.longBands[b] = shared ? mScale[0][channel].longBands[b] : uint8_t(bits.read(g < 2 ? slen1 : slen2));
        }
    }
}

void Decoder::readScaleFactorsLSF(BitReader &bits, SideInfo &side, int granule, int channel, bool intensityChannel)
{
    const GranuleInfo &gi = side.granule[granule][channel];
    ScaleFactors &sf = mScale[granule][channel];
    const uint32_t sfc = gi.scalefacCompress;
    const LSFLengths lengths = lsfLengths(intensityChannel ? sfc >> 1 : sfc, intensityChannel);
    std::memset(&sf, 0, sizeof(sf));
    sf.intensityScale = intensityChannel ? uint8_t(sfc & 1) : 0;
    // The side information has no preflag bit at the lower rates; it comes from here.
    side.granule[granule][channel].preflag = lengths.preflag;

    const int kind = gi.blockType == kBlockShort ? (gi.mixed ? 2 : 1) : 0;
    int unit = 0; // factor number in transmission order
    for (int p = 0; p < 4; ++p)
    {
        // The largest value of the partition's length is the intensity position that codes none.
        const uint8_t illegal = uint8_t((1 << lengths.slen[p]) - 1);
        for (int i = 0; i < kPartitions[lengths.row][kind][p]; ++i, ++unit)
        {
            const uint8_t value = uint8_t(bits.read(lengths.slen[p]));
            if (kind == 0 || (kind == 2 && unit < mixedLongBands(true)))
            {
                const int band = std::min(unit, kLongBands - 1);
                sf.longBands[band] = value;
                sf.longIllegal[band] = illegal;
            }
            else
            {
                const int shortUnit = kind == 2 ? unit - mixedLongBands(true) + 3 * kMixedShortStart : unit;
                const int band = std::min(shortUnit / 3, kShortBands - 1);
                sf.shortBands[band][shortUnit % 3] = value;
                sf.shortIllegal[band][shortUnit % 3] = illegal;
            }
        }
    }
}

// The gain of every line, 2^(q / 4) by its band's scale factor, in the order the lines are coded:
// long bands, then short bands window by window.
void Decoder::lineGains(const GranuleInfo &gi, int granule, int channel, float *gains) const
{
    const SharedTables &t = sharedTables();
    const BandLayout &bands = t.bands[mHeader.rateIndex];
    const ScaleFactors &sf = mScale[granule][channel];
    const int q0 = int(gi.globalGain) - 210;
    const int step = gi.scalefacScale ? 4 : 2; // quarter steps per scale-factor unit
    auto run = [&](uint32_t from, uint32_t to, int q) {
        std::fill(gains + from, gains + to, t.gain[std::clamp(SharedTables::kGainTop - q, 0, 399)]);
    };
    auto longBands = [&](int count) {
        for (int b = 0; b < count; ++b)
        {
            const int pre = gi.preflag ? kPretab[b] : 0;
            run(bands.longBounds[b], bands.longBounds[b + 1], q0 - step * (sf.longBands[b] + pre));
        }
    };
    if (gi.blockType != kBlockShort)
    {
        // Band 21 carries no scale factor (its entry stays 0): the global gain alone scales it.
        longBands(kLongBands);
        return;
    }
    int first = 0;
    if (gi.mixed)
    {
        longBands(mixedLongBands(mHeader.lsf));
        first = kMixedShortStart;
    }
    for (int b = first; b < kShortBands; ++b)
    {
        const uint32_t width = bands.shortBounds[b + 1] - bands.shortBounds[b];
        for (int w = 0; w < 3; ++w)
        {
            const uint32_t from = 3u * bands.shortBounds[b] + uint32_t(w) * width;
            run(from, from + width, q0 - 8 * gi.subblockGain[w] - step * sf.shortBands[b][w]);
        }
    }
}

// Each value is requantised as it is decoded. The bits are read through a window in a register,
// and each table's fields are copies that no store to the values can touch, so that they stay in
// registers. A pair takes at most 19 bits of code and two of 13 extension bits and a sign, within
// the window's bits after a refill; a quadruple at most 6 bits of code and 4 signs.
namespace
{
// The pairs of lines from .. to, coded with one table, requantised at their gains into v; last
// moves past each non-zero pair. False on bits that start no code or that run past endBit.
// Inlined into the granule's decoding, so that the bit window stays in registers.
[[gnu::always_inline]] inline bool decodePairs(BitWindow &bits, const HuffmanTable &table, uint32_t from, uint32_t to,
                                               uint32_t endBit, const float *power43, const float *gains, float *v,
                                               uint32_t &last)
{
    const uint32_t *const entries = table.entries;
    const int rootBits = table.rootBits;
    const int linbits = table.linbits;
    if (!entries)
    {
        return true; // all zero, no bits
    }
    for (uint32_t i = from; i < to; i += 2)
    {
        if (bits.position() > endBit)
        {
            return false;
        }
        bits.refill();
        uint32_t pair;
        if (!huffman(bits, entries, rootBits, pair))
        {
            return false;
        }
        uint32_t x = pair >> 4;
        uint32_t y = pair & 15;
        if (linbits && x == 15)
        {
            x += bits.read(linbits);
        }
        v[i] = requantized(bits, power43, x, gains[i]);
        if (linbits && y == 15)
        {
            y += bits.read(linbits);
        }
        v[i + 1] = requantized(bits, power43, y, gains[i + 1]);
        if (x | y)
        {
            last = i + 2;
        }
    }
    return true;
}

// Quadruples of -1, 0 and 1 from line `from` while bits remain; one that runs past the granule's
// bits is the stuffing's doing and is dropped, as the standard says. False on bits that start no
// code.
[[gnu::always_inline]] inline bool decodeQuadruples(BitWindow &bits, const HuffmanTable &quads, uint32_t from,
                                                    uint32_t endBit, const float *power43, const float *gains, float *v,
                                                    uint32_t &last)
{
    for (uint32_t line = from; line < kGranuleLines && bits.position() < endBit; line += 4)
    {
        bits.refill();
        uint32_t vwxy;
        if (!huffman(bits, quads.entries, quads.rootBits, vwxy))
        {
            return false;
        }
        float q[4];
        for (uint32_t k = 0; k < 4; ++k)
        {
            q[k] = requantized(bits, power43, (vwxy >> (3 - k)) & 1, gains[std::min(line + k, kGranuleLines - 1u)]);
        }
        if (bits.position() > endBit)
        {
            break;
        }
        for (uint32_t k = 0; k < 4 && line + k < kGranuleLines; ++k)
        {
            v[line + k] = q[k];
            if ((vwxy >> (3 - k)) & 1)
            {
                last = line + k + 1;
            }
        }
    }
    return true;
}
} // namespace

bool Decoder::decodeSpectrum(const BitReader &reader, const GranuleInfo &gi, uint32_t endBit, int granule, int channel)
{
    const float *const power43 = sharedTables().power43;
    alignas(16) float gains[kGranuleLines];
    lineGains(gi, granule, channel, gains);
    float *v = mValues[granule][channel];
    std::fill(v, v + kGranuleLines, 0.0f);
    BitWindow bits(reader);
    const uint32_t bigEnd = gi.bigValues * 2;
    const uint32_t starts[4] = {0, std::min(gi.region1Start, bigEnd), std::min(gi.region2Start, bigEnd), bigEnd};
    uint32_t last = 0;
    for (int r = 0; r < 3; ++r)
    {
        if (!decodePairs(bits, kPairTables[gi.tableSelect[r]], starts[r], starts[r + 1], endBit, power43, gains, v,
                         last))
        {
            return false;
        }
    }
    if (bits.position() > endBit ||
        !decodeQuadruples(bits, kQuadTables[gi.count1Table], bigEnd, endBit, power43, gains, v, last))
    {
        return false;
    }
    mNonZero[granule][channel] = last;
    return true;
}

uint32_t Decoder::mixedLongLines() const
{
    return sharedTables().bands[mHeader.rateIndex].longBounds[mixedLongBands(mHeader.lsf)];
}

// Joint stereo of one granule, band by band, on the two channels' spectra in place.
struct Decoder::JointStereo
{
    const SharedTables &tables;
    const BandLayout &bands;
    const ScaleFactors &rightScale;
    const float *rightValues;
    float *left;
    float *right;
    bool lsf;
    bool midSide;

    // A band without intensity coding: mid/side, or left as it is.
    void plain(uint32_t from, uint32_t to) const
    {
        if (!midSide)
        {
            return;
        }
        constexpr float kInvSqrt2 = float(1.0 / std::numbers::sqrt2);
        for (uint32_t i = from; i < to; ++i)
        {
            const float m = left[i];
            const float s = right[i];
            left[i] = (m + s) * kInvSqrt2;
            right[i] = (m - s) * kInvSqrt2;
        }
    }

    // At the lower rates the band's own illegal position codes no intensity; in MPEG-1, 7 does.
    void band(uint32_t from, uint32_t to, int position, int illegal) const
    {
        const bool coded = lsf ? position != illegal : position < 7;
        if (!coded)
        {
            plain(from, to);
            return;
        }
        const float *k = lsf ? tables.intensityLSF[rightScale.intensityScale][position] : tables.intensity1[position];
        for (uint32_t i = from; i < to; ++i)
        {
            const float x = left[i];
            left[i] = x * k[0];
            right[i] = x * k[1];
        }
    }

    bool rightNonZero(uint32_t from, uint32_t to) const
    {
        for (uint32_t i = from; i < to; ++i)
        {
            if (rightValues[i] != 0.0f)
            {
                return true;
            }
        }
        return false;
    }

    // The first count long bands: intensity coding starts at the first band above rightEnd, the
    // right channel's last non-zero value.
    void longBands(int count, uint32_t rightEnd) const
    {
        for (int b = 0; b < count; ++b)
        {
            const uint32_t from = bands.longBounds[b];
            const uint32_t to = bands.longBounds[b + 1];
            if (from < rightEnd)
            {
                plain(from, to);
            }
            else
            {
                const int own = b == kLongBands - 1 ? b - 1 : b;
                band(from, to, rightScale.longBands[own], rightScale.longIllegal[own]);
            }
        }
    }

    // The short bands from first on, window by window: intensity coding starts above the
    // window's last band in which the right channel has a non-zero value. True when the right
    // channel has one in any window.
    bool shortBands(int first) const
    {
        bool rightCoded = false;
        for (int w = 0; w < 3; ++w)
        {
            int firstIntensity = first;
            for (int b = kShortBands - 1; b >= first; --b)
            {
                const uint32_t from = shortFrom(b, w);
                if (rightNonZero(from, from + shortWidth(b)))
                {
                    firstIntensity = b + 1;
                    rightCoded = true;
                    break;
                }
            }
            for (int b = first; b < kShortBands; ++b)
            {
                const uint32_t from = shortFrom(b, w);
                if (b < firstIntensity)
                {
                    plain(from, from + shortWidth(b));
                }
                else
                {
                    const int own = b == kShortBands - 1 ? b - 1 : b;
                    band(from, from + shortWidth(b), rightScale.shortBands[own][w], rightScale.shortIllegal[own][w]);
                }
            }
        }
        return rightCoded;
    }

    // The long part of a mixed block codes intensity above the right channel's last non-zero
    // value only when the short part has none; otherwise it is all plain.
    uint32_t mixedLongEnd(uint32_t lines, bool rightCodedInShort) const
    {
        if (rightCodedInShort)
        {
            return lines;
        }
        uint32_t end = 0;
        for (uint32_t i = 0; i < lines; ++i)
        {
            if (rightValues[i] != 0.0f)
            {
                end = i + 1;
            }
        }
        return end;
    }

    uint32_t shortWidth(int b) const { return bands.shortBounds[b + 1] - bands.shortBounds[b]; }
    uint32_t shortFrom(int b, int w) const { return 3u * bands.shortBounds[b] + uint32_t(w) * shortWidth(b); }
};

void Decoder::stereo(const GranuleInfo &gi, int granule)
{
    if (mHeader.channels != 2 || mHeader.mode != kModeJointStereo || mHeader.modeExtension == 0)
    {
        return;
    }
    const SharedTables &t = sharedTables();
    const JointStereo joint{t,
                            t.bands[mHeader.rateIndex],
                            mScale[granule][1],
                            mValues[granule][1],
                            mSpectrum[0],
                            mSpectrum[1],
                            mHeader.lsf,
                            (mHeader.modeExtension & 2) != 0};
    uint32_t &end0 = mNonZero[granule][0];
    uint32_t &end1 = mNonZero[granule][1];
    const uint32_t end = std::max(end0, end1);
    const uint32_t rightEnd = end1;
    // Both channels now reach as far as the longer one: mid/side mixes the two, and intensity
    // coding makes the right channel of the left.
    end0 = end1 = end;
    if (!(mHeader.modeExtension & 1))
    {
        joint.plain(0, end);
        return;
    }
    if (gi.blockType != kBlockShort)
    {
        joint.longBands(kLongBands, rightEnd);
        return;
    }
    const bool rightCodedInShort = joint.shortBands(gi.mixed ? kMixedShortStart : 0);
    if (gi.mixed)
    {
        joint.longBands(mixedLongBands(mHeader.lsf), joint.mixedLongEnd(mixedLongLines(), rightCodedInShort));
    }
}

void Decoder::reorderShort(const GranuleInfo &gi, int channel)
{
    if (gi.blockType != kBlockShort)
    {
        return;
    }
    // From band, window, line order to subband order: subband s / 6 holds window w's lines
    // 6w .. 6w + 5 of its 18, for the 12-point IMDCT of each window.
    const BandLayout &bands = sharedTables().bands[mHeader.rateIndex];
    float *xr = mSpectrum[channel];
    float natural[kGranuleLines];
    std::memcpy(natural, xr, sizeof(natural));
    for (int b = gi.mixed ? kMixedShortStart : 0; b < kShortBands; ++b)
    {
        const uint32_t start = bands.shortBounds[b];
        const uint32_t width = bands.shortBounds[b + 1] - start;
        for (uint32_t w = 0; w < 3; ++w)
        {
            const float *src = natural + 3 * start + w * width;
            for (uint32_t k = 0; k < width; ++k)
            {
                const uint32_t line = start + k;
                xr[18 * (line / 6) + 6 * w + line % 6] = src[k];
            }
        }
    }
}

void Decoder::antialias(const GranuleInfo &gi, int granule, int channel)
{
    const SharedTables &t = sharedTables();
    uint32_t boundaries;
    if (gi.blockType == kBlockShort)
    {
        if (!gi.mixed)
        {
            return;
        }
        boundaries = mixedLongLines() / kSlotsPerGranule - 1;
    }
    else
    {
        boundaries = std::min<uint32_t>((mNonZero[granule][channel] + 17) / 18, kSubbands - 1);
    }
    // Each butterfly pairs line 17 - i of one subband with line i of the next, four at a time:
    // the upper lines are loaded and stored in reverse.
    const Float4 cs[2] = {Float4::load(t.aliasCs), Float4::load(t.aliasCs + 4)};
    const Float4 ca[2] = {Float4::load(t.aliasCa), Float4::load(t.aliasCa + 4)};
    float *xr = mSpectrum[channel];
    for (uint32_t sb = 0; sb < boundaries; ++sb)
    {
        float *upper = xr + 18 * sb + 14; // lines 17 - 3 .. 17
        float *lower = xr + 18 * (sb + 1);
        for (int h = 0; h < 2; ++h)
        {
            const Float4 u = Float4::reverse(Float4::load(upper - 4 * h));
            const Float4 d = Float4::load(lower + 4 * h);
            Float4::reverse(u * cs[h] - d * ca[h]).store(upper - 4 * h);
            (d * cs[h] + u * ca[h]).store(lower + 4 * h);
        }
    }
}

namespace
{
// The odd subbands come out of the analysis frequency-inverted: their odd time samples change
// sign, lanes 1 and 3 of every odd sample of four subbands.
Float4 invertedOddSubbands() { return Float4::set(1.0f, -1.0f, 1.0f, -1.0f); }

// The long-block IMDCT of four subbands from sb, one a lane: each subband's 18 lines become lanes
// of 18 vectors. w holds the 36 window values by lane.
[[gnu::always_inline]] inline void imdctLong4(const float *xr, uint32_t sb, const Float4 *w, float *overlap,
                                              float (*time)[kSubbands])
{
    const Float4 inverted = invertedOddSubbands();
    const Float4 minus = Float4::splat(-1.0f);
    // Lines from .. from + 3 of the four subbands, as four vectors of one line each.
    auto lines = [&](int from, Float4 *r) {
        for (uint32_t l = 0; l < 4; ++l)
        {
            r[l] = Float4::load(xr + 18 * (sb + l) + from);
        }
        Float4::transpose(r[0], r[1], r[2], r[3]);
    };
    Float4 x[18];
    for (int k = 0; k < 16; k += 4)
    {
        lines(k, x + k);
    }
    Float4 last[4];
    lines(14, last);
    x[16] = last[2];
    x[17] = last[3];
    Float4 y[18];
    dct4x18Lanes(x, y);
    // The 36 outputs of the IMDCT are y[9..17], -y[17..0], -y[0..8] (see unfold): the first 18
    // overlap-add, the last 18 are the next granule's overlap.
    for (int i = 0; i < 18; ++i)
    {
        const Float4 head = i < 9 ? y[9 + i] : y[26 - i] * minus;
        const Float4 tail = (i < 9 ? y[8 - i] : y[i - 9]) * minus;
        float *prev = overlap + kSubbands * i + sb;
        Float4 out = head * w[i] + Float4::loadAligned(prev);
        (tail * w[18 + i]).storeAligned(prev);
        if (i & 1)
        {
            out *= inverted;
        }
        out.storeAligned(time[i] + sb);
    }
}

// Four silent subbands from sb: the overlap comes out, and none is left.
[[gnu::always_inline]] inline void overlapOnly4(uint32_t sb, float *overlap, float (*time)[kSubbands])
{
    const Float4 inverted = invertedOddSubbands();
    for (int i = 0; i < 18; ++i)
    {
        float *prev = overlap + kSubbands * i + sb;
        const Float4 out = Float4::loadAligned(prev);
        (i & 1 ? out * inverted : out).storeAligned(time[i] + sb);
        Float4::zero().storeAligned(prev);
    }
}

// The three 12-point IMDCTs of a short-block subband's lines x, windowed and overlapped into
// out; prev holds the overlap before and after.
[[gnu::always_inline]] inline void imdctShort(const float *x, const float *window, float *prev, float *out)
{
    float z[36] = {};
    for (int w = 0; w < 3; ++w)
    {
        float y[6];
        float u[12];
        dct4x6(x + 6 * w, y);
        unfold<6>(y, u);
        for (int i = 0; i < 12; ++i)
        {
            z[6 + 6 * w + i] += u[i] * window[i];
        }
    }
    for (int i = 0; i < 18; ++i)
    {
        out[i] = z[i] + prev[i];
        prev[i] = z[18 + i];
    }
}

// The long-block IMDCT of one subband's lines x, as imdctShort.
[[gnu::always_inline]] inline void imdctLong(const float *x, const float *window, float *prev, float *out)
{
    float y[18];
    dct4x18Vector(x, y);
    float z[36];
    unfold<18>(y, z);
    for (int i = 0; i < 18; ++i)
    {
        out[i] = z[i] * window[i] + prev[i];
        prev[i] = z[18 + i] * window[18 + i];
    }
}
} // namespace

void Decoder::hybrid(const GranuleInfo &gi, int granule, int channel)
{
    if (gi.blockType == kBlockShort)
    {
        hybridShort(gi, channel);
    }
    else
    {
        hybridLong(gi, granule, channel);
    }
}

// Long blocks, four subbands at once. The two lowest subbands of a start or stop block with the
// mixed flag take the normal window.
void Decoder::hybridLong(const GranuleInfo &gi, int granule, int channel)
{
    const SharedTables &t = sharedTables();
    float *overlap = mOverlap[channel];
    // Above the last non-zero line and the one subband the antialias spreads into, only the
    // overlap remains.
    const uint32_t limit = std::min<uint32_t>((mNonZero[granule][channel] + 17) / 18 + 1, kSubbands);
    const float *window = t.imdctWindow[gi.blockType];
    const float *normal = t.imdctWindow[kBlockNormal];
    Float4 windows[36];
    Float4 mixedWindows[36];
    for (int i = 0; i < 36; ++i)
    {
        windows[i] = Float4::splat(window[i]);
        mixedWindows[i] = gi.longMixed ? Float4::set(normal[i], normal[i], window[i], window[i]) : windows[i];
    }
    uint32_t sb = 0;
    for (; sb < limit; sb += 4)
    {
        imdctLong4(mSpectrum[channel], sb, sb == 0 ? mixedWindows : windows, overlap, mTime[channel]);
    }
    for (; sb < kSubbands; sb += 4)
    {
        overlapOnly4(sb, overlap, mTime[channel]);
    }
}

// Short blocks, one subband at a time: three 12-point IMDCTs, or the long one with the normal
// window in the long subbands of a mixed block.
void Decoder::hybridShort(const GranuleInfo &gi, int channel)
{
    const SharedTables &t = sharedTables();
    const float *xr = mSpectrum[channel];
    float *overlap = mOverlap[channel];
    float(*time)[kSubbands] = mTime[channel];
    const uint32_t mixedSubbands = gi.mixed ? mixedLongLines() / kSlotsPerGranule : 0;
    for (uint32_t sb = 0; sb < kSubbands; ++sb)
    {
        float prev[18];
        for (int i = 0; i < 18; ++i)
        {
            prev[i] = overlap[kSubbands * i + sb];
        }
        float out[18];
        if (sb >= mixedSubbands)
        {
            imdctShort(xr + 18 * sb, t.imdctWindow[kBlockShort], prev, out);
        }
        else
        {
            imdctLong(xr + 18 * sb, t.imdctWindow[kBlockNormal], prev, out);
        }
        for (int i = 0; i < 18; ++i)
        {
            // x * -1 is -x exactly, as in the four-lane kernels above.
            time[i][sb] = (sb & 1) && (i & 1) ? out[i] * -1.0f : out[i];
            overlap[kSubbands * i + sb] = prev[i];
        }
    }
}

ZAVI_RESULT Decoder::decodeLayer3(BitReader &bits, const PCMOutput &output, uint32_t *samplesOut)
{
    const int granules = mHeader.lsf ? 1 : 2;
    SideInfo side;
    const bool sideValid = readSideInfo(bits, side);
    const uint32_t keep = fillReservoir((bits.position() + 7) / 8);
    if (!sideValid)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    if (side.mainDataBegin <= keep)
    {
        if (!decodeMainData(side, keep))
        {
            return ZAVI_ERR_FILE_LOAD;
        }
    }
    else
    {
        // The reservoir bytes went with a reset: the frame plays as silence, and the filterbank
        // lets the previous frame ring out.
        std::memset(mValues, 0, sizeof(mValues));
        std::memset(mNonZero, 0, sizeof(mNonZero));
        std::memset(mScale, 0, sizeof(mScale));
    }
    int16_t *out = output.samples;
    for (int gr = 0; gr < granules; ++gr)
    {
        synthesizeGranule(side, gr, output, out);
    }
    *samplesOut = uint32_t(granules) * kGranuleLines;
    return ZAVI_OK;
}

uint32_t Decoder::fillReservoir(uint32_t sideEnd)
{
    // The last bytes of earlier frames' main data, then this frame's.
    constexpr uint32_t kReservoirMax = 511;
    const uint32_t frameMain = sideEnd < mHeader.frameLength ? mHeader.frameLength - sideEnd : 0;
    const uint32_t keep = std::min(mReservoirFill, kReservoirMax);
    std::memmove(mMain, mMain + mReservoirFill - keep, keep);
    std::memcpy(mMain + keep, mFrame + sideEnd, frameMain);
    const uint32_t total = keep + frameMain;
    std::memset(mMain + total, 0, kBitReaderPadding);
    mReservoirFill = total;
    return keep;
}

bool Decoder::decodeMainData(SideInfo &side, uint32_t keep)
{
    const int channels = int(mHeader.channels);
    const int granules = mHeader.lsf ? 1 : 2;
    const bool intensity = mHeader.mode == kModeJointStereo && (mHeader.modeExtension & 1);
    const uint32_t total = mReservoirFill;
    BitReader main(mMain, total);
    main.setPosition((keep - side.mainDataBegin) * 8);
    for (int gr = 0; gr < granules; ++gr)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const GranuleInfo &gi = side.granule[gr][ch];
            const uint32_t endBit = main.position() + gi.part23Length;
            if (endBit > total * 8)
            {
                return false;
            }
            readScaleFactors(main, side, gr, ch, intensity && ch == 1);
            if (main.position() > endBit || !decodeSpectrum(main, gi, endBit, gr, ch))
            {
                return false;
            }
            main.setPosition(endBit);
        }
    }
    return true;
}

// A frame of one channel in a sound of two plays in both, each through its own filterbank, so
// that the next two-channel frame joins on; a frame of two channels in a sound of one is mixed,
// and the overlap that the mono filterbank keeps is the mix of the two channels'.
void Decoder::synthesizeGranule(const SideInfo &side, int gr, const PCMOutput &output, int16_t *&out)
{
    const int channels = int(mHeader.channels);
    const int outChannels = int(output.channels);
    const bool mixToOne = channels == 2 && outChannels == 1;
    // The granule's requantised values, which the stages below change in place.
    std::memcpy(mSpectrum, mValues[gr], sizeof(float) * kGranuleLines * size_t(channels));
    if (channels == 2)
    {
        stereo(side.granule[gr][0], gr);
    }
    else if (outChannels == 2)
    {
        std::memcpy(mSpectrum[1], mSpectrum[0], sizeof(mSpectrum[0]));
        mNonZero[gr][1] = mNonZero[gr][0];
    }
    if (mixToOne)
    {
        std::memcpy(mOverlap[1], mOverlap[0], sizeof(mOverlap[0]));
    }
    for (int ch = 0; ch < std::max(channels, outChannels); ++ch)
    {
        const GranuleInfo &gi = side.granule[gr][std::min(ch, channels - 1)];
        reorderShort(gi, ch);
        antialias(gi, gr, ch);
        hybrid(gi, gr, ch);
    }
    if (mixToOne)
    {
        mixChannels(&mTime[0][0][0], &mTime[1][0][0], kGranuleLines);
        mixChannels(mOverlap[0], mOverlap[1], kGranuleLines);
    }
    synthesize(mTime[0][0], mTime[1][0], kSlotsPerGranule, output, out);
}

} // namespace ZAVI::MPEG
