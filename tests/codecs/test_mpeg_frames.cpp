// Frames written bit by bit: the decoder's handling of damaged and hostile data, and of the bit
// reservoir across a reset.
#include "mpeg_test_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace ZAVI::MPEG;

namespace
{
class BitWriter
{
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
        {
            if (mBit % 8 == 0)
            {
                mBytes.push_back(0);
            }
            if ((value >> i) & 1)
            {
                mBytes.back() |= uint8_t(0x80 >> (mBit % 8));
            }
            ++mBit;
        }
    }
    void putBits(const char *bits)
    {
        for (; *bits; ++bits)
        {
            put(*bits == '1', 1);
        }
    }
    std::vector<uint8_t> bytes(size_t size) const
    {
        std::vector<uint8_t> b = mBytes;
        b.resize(std::max(size, b.size()));
        return b;
    }

private:
    std::vector<uint8_t> mBytes;
    size_t mBit = 0;
};

// Side information of one MPEG-1 mono granule without window switching.
struct Granule
{
    uint32_t part23 = 0;
    uint32_t bigValues = 0;
    uint32_t globalGain = 180;
    uint32_t table = 0;
    bool windowSwitching = false;
    uint32_t blockType = 0;
    uint32_t count1Table = 0;
};

constexpr uint8_t kMonoLayer3[4] = {0xFF, 0xFB, 0x90, 0xC0}; // MPEG-1, 128 kbit/s, 44.1 kHz, mono
constexpr uint32_t kMonoLayer3Length = 413;
constexpr uint32_t kMonoSideInfo = 17;

// A whole mono layer III frame: header, side information, then `main` as the main data.
std::vector<uint8_t> layer3Frame(uint32_t mainDataBegin, const Granule &g0, const Granule &g1,
                                 const std::vector<uint8_t> &main)
{
    BitWriter w;
    for (uint8_t b : kMonoLayer3)
    {
        w.put(b, 8);
    }
    w.put(mainDataBegin, 9);
    w.put(0, 5); // private bits
    w.put(0, 4); // scfsi
    for (const Granule *g : {&g0, &g1})
    {
        w.put(g->part23, 12);
        w.put(g->bigValues, 9);
        w.put(g->globalGain, 8);
        w.put(0, 4); // scalefac_compress: no scale-factor bits
        w.put(g->windowSwitching, 1);
        if (g->windowSwitching)
        {
            w.put(g->blockType, 2);
            w.put(0, 1);
            w.put(g->table, 5);
            w.put(g->table, 5);
            w.put(0, 9);
        }
        else
        {
            w.put(g->table, 5);
            w.put(g->table, 5);
            w.put(g->table, 5);
            w.put(15, 4); // region 1 and 2 start at the top: the whole big-value area is region 0
            w.put(7, 3);
        }
        w.put(0, 2); // preflag, scalefac_scale
        w.put(g->count1Table, 1);
    }
    std::vector<uint8_t> frame = w.bytes(4 + kMonoSideInfo);
    frame.insert(frame.end(), main.begin(), main.end());
    frame.resize(4 + kMonoLayer3Length);
    return frame;
}

struct Decoded
{
    ZAVI_RESULT result;
    uint32_t samples;
    std::vector<int16_t> pcm;
};

constexpr int16_t kUntouched = 0x5A5A;

Decoded decode(Decoder &decoder, const std::vector<uint8_t> &frame, uint32_t channels = 1, size_t size = 0)
{
    Decoded d;
    d.pcm.assign(kMaxSamplesPerFrame * 2, kUntouched);
    PCMOutput out{d.pcm.data(), channels, channels};
    d.result = decoder.decodeFrame(frame.data(), uint32_t(size ? size : frame.size()), HeaderRules{}, out, &d.samples);
    return d;
}

bool untouched(const std::vector<int16_t> &pcm)
{
    return std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == kUntouched; });
}

bool silent(const Decoded &d)
{
    return std::all_of(d.pcm.begin(), d.pcm.begin() + d.samples, [](int16_t s) { return s == 0; });
}

// One pair (1, 1) of table 1, both positive: code 000 and two sign bits, 5 bits in all.
std::vector<uint8_t> onePair(size_t padTo)
{
    BitWriter w;
    w.putBits("00000");
    return w.bytes(padTo);
}

TEST(MPEGFrames, DamagedSideInformationAbandonsTheFrame)
{
    struct Case
    {
        const char *what;
        Granule granule;
    };
    Granule tooManyBigValues;
    tooManyBigValues.bigValues = 289;
    Granule switchedToNormal;
    switchedToNormal.windowSwitching = true;
    switchedToNormal.blockType = 0;
    Granule pastTheData;
    pastTheData.part23 = 4095; // the frame's main data is 396 bytes, and nothing is in the reservoir
    Granule overBudget;
    overBudget.bigValues = 288; // 288 pairs of table 1 need at least 288 bits
    overBudget.table = 1;
    overBudget.part23 = 40;
    for (const Case &c :
         {Case{"big_values 289", tooManyBigValues}, Case{"block type 0", switchedToNormal},
          Case{"part2_3_length past the data", pastTheData}, Case{"Huffman data over the budget", overBudget}})
    {
        auto decoder = mpegtest::makeDecoder();
        const Decoded d = decode(*decoder, layer3Frame(0, c.granule, Granule{}, std::vector<uint8_t>(396, 0x00)));
        EXPECT_EQ(d.result, ZAVI_ERR_FILE_LOAD) << c.what;
        EXPECT_EQ(d.samples, 0u) << c.what;
        EXPECT_TRUE(untouched(d.pcm)) << c.what;
        // The decoder goes on with the next frame.
        const Decoded next = decode(*decoder, layer3Frame(0, Granule{}, Granule{}, {}));
        EXPECT_EQ(next.result, ZAVI_OK) << c.what;
        EXPECT_EQ(next.samples, 1152u) << c.what;
    }
}

TEST(MPEGFrames, QuadruplesStopAtTheLastLine)
{
    // big_values 287 leaves one quadruple's start at line 574: its last two values have no line.
    Granule g;
    g.bigValues = 287;
    g.count1Table = 1;
    g.part23 = 4 * 4 + 4; // "0000" is 1 1 1 1 in table B, then four sign bits
    auto decoder = mpegtest::makeDecoder();
    const Decoded d = decode(*decoder, layer3Frame(0, g, Granule{}, std::vector<uint8_t>(396, 0x00)));
    EXPECT_EQ(d.result, ZAVI_OK);
    EXPECT_EQ(d.samples, 1152u);
}

TEST(MPEGFrames, FrameThatDoesNotFitIsRefused)
{
    const std::vector<uint8_t> frame = layer3Frame(0, Granule{}, Granule{}, {});
    auto decoder = mpegtest::makeDecoder();
    const Decoded cut = decode(*decoder, frame, 1, frame.size() - 1);
    EXPECT_EQ(cut.result, ZAVI_ERR_FILE_LOAD);
    EXPECT_TRUE(untouched(cut.pcm));

    // Outputs that two channels do not fit: more than the stride, or more than two.
    std::vector<uint8_t> stereo = frame;
    stereo[3] = 0x00;
    for (const PCMOutput &output : {PCMOutput{nullptr, 1, 2}, PCMOutput{nullptr, 3, 3}})
    {
        Decoded d;
        d.pcm.assign(kMaxSamplesPerFrame * 2, kUntouched);
        const PCMOutput into{d.pcm.data(), output.stride, output.channels};
        EXPECT_EQ(decoder->decodeFrame(stereo.data(), uint32_t(stereo.size()), HeaderRules{}, into, &d.samples),
                  ZAVI_ERR_FILE_LOAD);
        EXPECT_EQ(d.samples, 0u);
        EXPECT_TRUE(untouched(d.pcm));
    }
}

TEST(MPEGFrames, ReservoirStartsEmptyAfterAResetAndThenCarriesOver)
{
    Granule g;
    g.bigValues = 1;
    g.table = 1;
    g.part23 = 5;

    // After a reset the first frame asks for 100 reservoir bytes that are not there: it plays as
    // silence. Its last two bytes of main data hold the next frame's granule.
    auto decoder = mpegtest::makeDecoder();
    std::vector<uint8_t> tail(396, 0);
    const std::vector<uint8_t> pair = onePair(2);
    std::copy(pair.begin(), pair.end(), tail.end() - 2);
    const Decoded first = decode(*decoder, layer3Frame(100, g, g, tail));
    EXPECT_EQ(first.result, ZAVI_OK);
    EXPECT_EQ(first.samples, 1152u);
    EXPECT_TRUE(silent(first));
    EXPECT_EQ(decoder->reservoirBytes(), 396u);
    Granule second = g;
    const Decoded carried = decode(*decoder, layer3Frame(2, second, Granule{}, {}));

    // The same granule in the frame's own data, after a silent frame.
    auto reference = mpegtest::makeDecoder();
    decode(*reference, layer3Frame(0, Granule{}, Granule{}, {}));
    const Decoded own = decode(*reference, layer3Frame(0, second, Granule{}, onePair(2)));

    ASSERT_EQ(carried.result, ZAVI_OK);
    ASSERT_EQ(own.result, ZAVI_OK);
    EXPECT_FALSE(silent(own));
    EXPECT_EQ(carried.pcm, own.pcm);
}

// MPEG-2 layer III, 64 kbit/s stereo at 22.05 kHz: the left channel holds one pair (1, 1) at
// lines `line` and `line` + 1 (table 1 codes the zero pairs below it in one bit each), the right
// channel nothing. In an intensity frame the right channel's scale factors are positions: bands
// 0-6, 7-13 and 14-20 take slen[0], slen[1] and slen[2] bits, and every band's is `position`;
// otherwise it has no bits at all.
std::vector<uint8_t> lsfStereoFrame(uint8_t mode, uint32_t line, const std::array<uint32_t, 3> &slen, uint32_t position)
{
    const bool intensity = mode == 0x50;
    BitWriter w;
    for (uint8_t b : {uint8_t(0xFF), uint8_t(0xF3), uint8_t(0x80), mode})
    {
        w.put(b, 8);
    }
    w.put(0, 8); // main_data_begin
    w.put(0, 2); // private bits
    const uint32_t zeroPairs = line / 2;
    const uint32_t part23[2] = {zeroPairs + 5, intensity ? 7 * (slen[0] + slen[1] + slen[2]) : 0u};
    const uint32_t bigValues[2] = {zeroPairs + 1, 0};
    // The intensity form of scalefac_compress below 360: lengths slen[0], slen[1], slen[2], and
    // 7, 7, 7 bands to them; bit 0 is the intensity scale.
    const uint32_t compress[2] = {0, intensity ? (slen[0] * 36 + slen[1] * 6 + slen[2]) << 1 : 0u};
    for (int ch = 0; ch < 2; ++ch)
    {
        w.put(part23[ch], 12);
        w.put(bigValues[ch], 9);
        w.put(180, 8);
        w.put(compress[ch], 9);
        w.put(0, 1); // no window switching
        w.put(1, 5);
        w.put(1, 5);
        w.put(1, 5);
        w.put(15, 4);
        w.put(7, 3);
        w.put(0, 2); // scalefac_scale, count1table_select
    }
    for (uint32_t i = 0; i < zeroPairs; ++i)
    {
        w.put(1, 1);
    }
    w.putBits("00000"); // channel 0: the pair, both signs positive
    if (intensity)
    {
        for (int band = 0; band < 21; ++band)
        {
            w.put(position, int(slen[size_t(band / 7)]));
        }
    }
    return w.bytes(4 + 204);
}

struct IntensityCase
{
    const char *what;
    uint32_t line;
    std::array<uint32_t, 3> slen;
    uint32_t position;
    // The factors of the left signal in each channel; an uncoded band keeps left as it is and
    // the right channel silent.
    double left;
    double right;
};

void PrintTo(const IntensityCase &c, std::ostream *os) { *os << c.what; }

class MPEGLsfIntensity : public testing::TestWithParam<IntensityCase>
{};

// At the lower rates the intensity position that codes nothing in a band is 2^slen - 1 of the
// length its factor was sent with; the others give the left signal times (1, 1) for position 0,
// (2^(-(p + 1) / 8), 1) for odd p and (1, 2^(-p / 8)) for even p (intensity scale 0).
TEST_P(MPEGLsfIntensity, IllegalPositionIsTheLargestValueOfTheBandsLength)
{
    const IntensityCase &c = GetParam();
    SCOPED_TRACE(c.what);
    constexpr uint8_t kStereo = 0x00;
    constexpr uint8_t kIntensity = 0x50; // joint stereo, intensity without mid/side
    auto plain = mpegtest::makeDecoder();
    const Decoded reference = decode(*plain, lsfStereoFrame(kStereo, c.line, c.slen, c.position), 2);
    ASSERT_EQ(reference.result, ZAVI_OK);
    ASSERT_EQ(reference.samples, 576u);
    auto coded = mpegtest::makeDecoder();
    const Decoded d = decode(*coded, lsfStereoFrame(kIntensity, c.line, c.slen, c.position), 2);
    ASSERT_EQ(d.result, ZAVI_OK);
    int peak = 0;
    for (size_t n = 0; n < 576; ++n)
    {
        const int left = reference.pcm[2 * n];
        peak = std::max(peak, std::abs(left));
        ASSERT_EQ(reference.pcm[2 * n + 1], 0);
        // Truncated to 16 bits after the factor: within 1 LSB of the scaled reference.
        ASSERT_NEAR(d.pcm[2 * n], c.left * left, 1.0) << n;
        ASSERT_NEAR(d.pcm[2 * n + 1], c.right * left, 1.0) << n;
    }
    EXPECT_GT(peak, 40);
}

constexpr double kHalfStep = 0.8408964152537145; // 2^(-1/4)

INSTANTIATE_TEST_SUITE_P(Bands, MPEGLsfIntensity,
                         testing::Values(IntensityCase{"3 bits, position 7", 0, {3, 0, 0}, 7, 1.0, 0.0},
                                         IntensityCase{"3 bits, position 0", 0, {3, 0, 0}, 0, 1.0, 1.0},
                                         IntensityCase{"2 bits, position 3", 0, {2, 0, 0}, 3, 1.0, 0.0},
                                         IntensityCase{"2 bits, position 2", 0, {2, 0, 0}, 2, 1.0, kHalfStep},
                                         IntensityCase{"2 bits, position 1", 0, {2, 0, 0}, 1, kHalfStep, 1.0},
                                         // Band 7 (lines 44-53): no bits, so its position 0 is the illegal one.
                                         IntensityCase{"band 7 without bits", 44, {3, 0, 0}, 0, 1.0, 0.0},
                                         IntensityCase{"band 7, 1 bit, position 0", 44, {3, 1, 0}, 0, 1.0, 1.0},
                                         IntensityCase{"band 7, 1 bit, position 1", 44, {3, 1, 0}, 1, 1.0, 0.0}),
                         [](const testing::TestParamInfo<IntensityCase> &info) {
                             return "case" + std::to_string(info.index);
                         });

// Layer II, MPEG-1 mono 64 kbit/s at 48 kHz: subband 0 gets three-level grouped samples, every
// other subband none.
std::vector<uint8_t> layer2Frame(uint32_t code, uint8_t mode = 0xC0)
{
    BitWriter w;
    for (uint8_t b : {uint8_t(0xFF), uint8_t(0xFD), uint8_t(0x44), mode})
    {
        w.put(b, 8);
    }
    w.put(1, 4); // subband 0: allocation 1, three levels in 5-bit groups
    for (int sb = 1; sb < 27; ++sb)
    {
        w.put(0, sb < 11 ? 4 : (sb < 23 ? 3 : 2));
    }
    w.put(2, 2); // one scale factor for the frame
    w.put(3, 6); // scale 1.0
    for (int g = 0; g < 12; ++g)
    {
        w.put(code, 5);
    }
    return w.bytes(4 + 188);
}

TEST(MPEGFrames, Layer2GroupedCodesOutsideTheTableAreSilent)
{
    auto decoder = mpegtest::makeDecoder();
    const Decoded valid = decode(*decoder, layer2Frame(26));
    ASSERT_EQ(valid.result, ZAVI_OK);
    EXPECT_FALSE(silent(valid));
    for (uint32_t code : {27u, 31u})
    {
        auto fresh = mpegtest::makeDecoder();
        const Decoded d = decode(*fresh, layer2Frame(code));
        ASSERT_EQ(d.result, ZAVI_OK);
        EXPECT_EQ(d.samples, 1152u);
        EXPECT_TRUE(silent(d)) << "code " << code;
    }
}

TEST(MPEGFrames, Layer2JointStereoBoundBeyondTheCodedSubbands)
{
    // 64 kbit/s stereo at 48 kHz codes 8 subbands; mode extension 3 puts the bound at 16.
    std::vector<uint8_t> frame(4 + 188, 0xFF);
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = 0x44;
    frame[3] = 0x70;
    auto decoder = mpegtest::makeDecoder();
    const Decoded d = decode(*decoder, frame, 2);
    EXPECT_EQ(d.result, ZAVI_OK);
    EXPECT_EQ(d.samples, 1152u);
}
} // namespace
