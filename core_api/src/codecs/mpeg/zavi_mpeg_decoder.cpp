// zavi_mpeg_decoder.cpp: the decoder's state, frame entry and layer II.
#include "zavi_mpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace ZAVI::MPEG
{
namespace
{
// Layer II quantisation classes: ungrouped classes have 2^bits - 1 levels coded in `bits` bits
// per sample; the grouped ones pack three samples of 3, 5 or 9 levels into one code.
struct QuantClass
{
    uint16_t levels;
    uint8_t bits;
    bool grouped;
};
// The allocation rows refer to these classes by index. A grouped code needs levels cubed values:
// 27 fit in 5 bits, 125 in 7 and 729 in 10, so each grouped class leaves some codes without a
// meaning.
constexpr QuantClass kClasses[17] = {
    {3, 5, true},      {5, 7, true},      {7, 3, false},      {9, 10, true},      {15, 4, false},     {31, 5, false},
    {63, 6, false},    {127, 7, false},   {255, 8, false},    {511, 9, false},    {1023, 10, false},  {2047, 11, false},
    {4095, 12, false}, {8191, 13, false}, {16383, 14, false}, {32767, 15, false}, {65535, 16, false},
};

// The classes that the allocation values 1 .. 2^bits - 1 of a subband select.
struct AllocationRow
{
    uint8_t bits;
    // Indexed by the value read minus one, because 0 stands for no samples. Shorter rows leave the
    // tail zero, which a read of `bits` bits cannot reach.
    uint8_t classes[15];
};
// The same value selects different classes from row to row: 2 gives 7 levels here but 5 levels in
// kRowMid4, so samples can only be read with the row of their own subband.
constexpr AllocationRow kRowHigh4 = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocationRow kRowMid4 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocationRow kRowMid3 = {3, {0, 1, 2, 3, 4, 5, 16}};
constexpr AllocationRow kRowLow2 = {2, {0, 1, 16}};
constexpr AllocationRow kRowNarrow4 = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocationRow kRowNarrow3 = {3, {0, 1, 3, 4, 5, 6, 7}};
constexpr AllocationRow kRowLsf4 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
constexpr AllocationRow kRowLsf2 = {2, {0, 1, 3}};

struct AllocationTable
{
    // The subbands that the table codes. The row pointers from here on are null, so loops over
    // rows must stop at this count.
    int limit;
    const AllocationRow *rows[30];
};
#define ZAVI_ROWS3(r) r, r, r
#define ZAVI_ROWS4(r) r, r, r, r
#define ZAVI_ROWS8(r) ZAVI_ROWS4(r), ZAVI_ROWS4(r)
// The high-rate tables of 27 and 30 subbands, the low-rate ones of 8 and 12, and the lower
// sampling rates' table.
constexpr AllocationTable kTable27 = {27,
                                      {ZAVI_ROWS3(&kRowHigh4), ZAVI_ROWS8(&kRowMid4), ZAVI_ROWS8(&kRowMid3),
                                       ZAVI_ROWS4(&kRowMid3), ZAVI_ROWS4(&kRowLow2)}};
constexpr AllocationTable kTable30 = {30,
                                      {ZAVI_ROWS3(&kRowHigh4), ZAVI_ROWS8(&kRowMid4), ZAVI_ROWS8(&kRowMid3),
                                       ZAVI_ROWS4(&kRowMid3), ZAVI_ROWS4(&kRowLow2), ZAVI_ROWS3(&kRowLow2)}};
constexpr AllocationTable kTable8 = {
    8, {&kRowNarrow4, &kRowNarrow4, ZAVI_ROWS4(&kRowNarrow3), &kRowNarrow3, &kRowNarrow3}};
constexpr AllocationTable kTable12 = {
    12, {&kRowNarrow4, &kRowNarrow4, ZAVI_ROWS8(&kRowNarrow3), &kRowNarrow3, &kRowNarrow3}};
constexpr AllocationTable kTableLsf = {30,
                                       {ZAVI_ROWS4(&kRowLsf4), ZAVI_ROWS4(&kRowNarrow3), ZAVI_ROWS3(&kRowNarrow3),
                                        ZAVI_ROWS8(&kRowLsf2), ZAVI_ROWS8(&kRowLsf2), ZAVI_ROWS3(&kRowLsf2)}};
#undef ZAVI_ROWS3
#undef ZAVI_ROWS4
#undef ZAVI_ROWS8

// Both sides of the bitstream must agree on this choice, as it fixes how many allocation bits
// follow. The rate counts per channel: 192 kbit/s in stereo is 96 each, which gives 30 subbands at
// 44100 Hz but 27 at 48000 Hz, while 96 kbit/s in stereo is 48 each and gives 8.
const AllocationTable &selectAllocation(const FrameHeader &h)
{
    if (h.lsf)
    {
        return kTableLsf;
    }
    const uint32_t perChannel = h.bitrate / h.channels;
    if (perChannel <= 48)
    {
        return h.rate == 32000 ? kTable12 : kTable8;
    }
    if (perChannel <= 80 || h.rate == 48000)
    {
        return kTable27;
    }
    return kTable30;
}

// Each granule carries three samples per subband, so 12 * 3 * 32 makes the 1152 samples of a
// frame.
constexpr int kLayer2Granules = 12;

// A layer II frame's side information by channel: each subband's class index + 1, or 0 for a
// subband without samples, then the scale factor of each third of the frame.
using Layer2Allocation = uint8_t[2][kSubbands];
using Layer2Scales = uint8_t[2][kSubbands][3];

// Above the bound, one allocation serves both channels.
void readLayer2Allocation(BitReader &bits, const AllocationTable &table, int channels, int bound,
                          Layer2Allocation &allocation)
{
    for (int sb = 0; sb < table.limit; ++sb)
    {
        const AllocationRow &row = *table.rows[sb];
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch)
        {
            const uint32_t a = bits.read(row.bits);
            // Storing the class plus one keeps 0 free for silence: value 3 in kRowLow2 selects
            // class 16 and is stored as 17, and decodeLayer2() takes the one off again.
            allocation[ch][sb] = uint8_t(a == 0 ? 0 : row.classes[a - 1] + 1);
        }
        if (sb >= bound)
        {
            // The copy lets the later steps test either channel alike; scale factors are still
            // sent for each channel here.
            allocation[1][sb] = allocation[0][sb];
        }
    }
}

// The selectors of every subband with samples, then the scale factors they ask for.
void readLayer2Scales(BitReader &bits, int limit, int channels, const Layer2Allocation &allocation, Layer2Scales &scale)
{
    // Two passes are needed because all the selectors come before the first scale factor in the
    // stream.
    uint8_t selector[2][kSubbands] = {};
    for (int sb = 0; sb < limit; ++sb)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (allocation[ch][sb])
            {
                selector[ch][sb] = uint8_t(bits.read(2));
            }
        }
    }
    for (int sb = 0; sb < limit; ++sb)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (!allocation[ch][sb])
            {
                continue;
            }
            uint8_t *s = scale[ch][sb];
            // The selector tells which thirds of the frame share a factor: 0 sends three, 1 shares
            // the first between thirds one and two, 2 sends one for all, 3 shares the second
            // between thirds two and three.
            switch (selector[ch][sb])
            {
            case 0:
                s[0] = uint8_t(bits.read(6));
                s[1] = uint8_t(bits.read(6));
                s[2] = uint8_t(bits.read(6));
                break;
            case 1:
                s[0] = s[1] = uint8_t(bits.read(6));
                s[2] = uint8_t(bits.read(6));
                break;
            case 2: s[0] = s[1] = s[2] = uint8_t(bits.read(6)); break;
            default:
                s[0] = uint8_t(bits.read(6));
                s[1] = s[2] = uint8_t(bits.read(6));
                break;
            }
        }
    }
}
} // namespace

void Decoder::reset()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    // -1 records that no frame has been decoded yet, which a length of 0 would not distinguish.
    mPreviousLength = -1;
    mLockedLayer = 0;
    mSynth.newest = 0;
}

ZAVI_RESULT Decoder::checkHeader(const uint8_t *bytes, const HeaderRules &rules, FrameHeader *header, uint32_t *toRead)
{
    FrameHeader h;
    if (parseHeader(bytes, rules, h) != ZAVI_OK)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (mLockedLayer != 0 && h.layer != mLockedLayer)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The lock is taken even when the caller asks for neither output, so a header accepted while
    // searching binds later calls until unlockLayer() or reset().
    mLockedLayer = h.layer;
    if (header)
    {
        *header = h;
    }
    if (toRead)
    {
        *toRead = lengthToRead(h, rules, mPreviousLength);
    }
    return ZAVI_OK;
}

ZAVI_RESULT Decoder::decodeFrame(const uint8_t *data, uint32_t size, const HeaderRules &rules, const PCMOutput &output,
                                 uint32_t *samplesOut)
{
    *samplesOut = 0;
    // This test must come first: the header is read next, and the unsigned subtraction below would
    // wrap for a smaller size.
    if (size < kHeaderBytes)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    FrameHeader h;
    if (checkHeader(data, rules, &h, nullptr) != ZAVI_OK)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (size - kHeaderBytes < h.frameLength)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    if (output.channels < 1 || output.channels > 2 || (output.samples && output.channels > output.stride))
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    mHeader = h;
    // Working on a copy allows the zero padding that the bit readers need behind the data,
    // whatever follows the frame in the caller's buffer.
    std::memcpy(mFrame, data + kHeaderBytes, h.frameLength);
    std::memset(mFrame + h.frameLength, 0, kBitReaderPadding);
    BitReader bits(mFrame, h.frameLength);
    if (h.crc)
    {
        // The 16-bit check word lies between the header and the side information.
        bits.skip(16);
    }
    ZAVI_RESULT result;
    if (h.layer == 2)
    {
        result = decodeLayer2(bits, output);
        *samplesOut = kMaxSamplesPerFrame;
    }
    else
    {
        result = decodeLayer3(bits, output, samplesOut);
    }
    // Kept even when the layer's decoding failed, since the header was accepted and the frame was
    // whole; checkHeader() passes it to lengthToRead().
    mPreviousLength = int32_t(h.frameLength);
    return result;
}

void Decoder::mixChannels(float *first, const float *second, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        first[i] = 0.5f * (first[i] + second[i]);
    }
}

void Decoder::synthesize(const float *left, const float *right, int slots, const PCMOutput &output, int16_t *&out)
{
    const float *rows[2] = {left, right};
    synthSlots(mSynth, rows, slots, int(output.channels), out, output.stride);
    if (out)
    {
        // `out` is the caller's pointer, so successive calls append: three slots at stride 2 move
        // it by 192 values. A null pointer stays null.
        out += 32 * uint32_t(slots) * output.stride;
    }
}

ZAVI_RESULT Decoder::decodeLayer2(BitReader &bits, const PCMOutput &output)
{
    const SharedTables &tables = sharedTables();
    const AllocationTable &table = selectAllocation(mHeader);
    const int channels = int(mHeader.channels);
    const int limit = table.limit;
    // Mode extensions 0 to 3 put the bound at 4, 8, 12 or 16, cut to the table's limit: extension
    // 2 with the 8-subband table gives 8. In other modes the bound equals the limit and nothing is
    // shared.
    const int bound = mHeader.mode == kModeJointStereo ? std::min(int(mHeader.modeExtension + 1) * 4, limit) : limit;
    uint8_t allocation[2][kSubbands] = {};
    readLayer2Allocation(bits, table, channels, bound, allocation);
    uint8_t scale[2][kSubbands][3] = {};
    readLayer2Scales(bits, limit, channels, allocation, scale);

    alignas(16) float subbands[2][3][kSubbands];
    int16_t *out = output.samples;
    for (int g = 0; g < kLayer2Granules; ++g)
    {
        // Subbands without an allocation or above the limit are skipped below, so they must start
        // each granule at zero.
        std::memset(subbands, 0, sizeof(subbands));
        // Four granules share one scale factor: granules 0 to 3 use the first, 4 to 7 the second,
        // 8 to 11 the third.
        const int part = g / 4;
        for (int sb = 0; sb < limit; ++sb)
        {
            const int coded = sb < bound ? channels : 1;
            for (int ch = 0; ch < coded; ++ch)
            {
                if (!allocation[ch][sb])
                {
                    continue;
                }
                const QuantClass &q = kClasses[allocation[ch][sb] - 1];
                // Fractions in -1..1 of the three samples; both channels share them above the bound.
                float fraction[3] = {};
                if (q.grouped)
                {
                    // The code is consumed before its range is tested, so a meaningless one leaves
                    // the reader in step for the next subband.
                    uint32_t code = bits.read(q.bits);
                    if (code < uint32_t(q.levels) * q.levels * q.levels) // other codes give silence
                    {
                        for (float &f : fraction)
                        {
                            // The lowest digit in base `levels` is the first sample. With 3
                            // levels, code 5 yields digits 2, 1, 0 and so 2/3, 0, -2/3.
                            f = float(int(2 * (code % q.levels)) - int(q.levels - 1)) / float(q.levels);
                            code /= q.levels;
                        }
                    }
                }
                else
                {
                    // The offset is the middle level, which decodes to zero: for 7 levels in 3
                    // bits it is 3, so codes 0, 3 and 6 become -6/7, 0 and 6/7.
                    const int offset = (1 << (q.bits - 1)) - 1;
                    for (float &f : fraction)
                    {
                        f = float(int(bits.read(q.bits)) - offset) * (2.0f / float(q.levels));
                    }
                }
                // Above the bound the one set of fractions goes to both channels, each scaled by
                // its own factor, which keeps their levels apart.
                const int last = sb < bound ? ch : channels - 1;
                for (int c = ch; c <= last; ++c)
                {
                    const float factor = tables.layer2Scale[scale[c][sb][part]];
                    for (int i = 0; i < 3; ++i)
                    {
                        subbands[c][i][sb] = fraction[i] * factor;
                    }
                }
            }
        }
        if (channels == 1 && output.channels == 2)
        {
            // Copying before the synthesis feeds both output channels' histories the same input.
            std::memcpy(subbands[1], subbands[0], sizeof(subbands[0]));
        }
        else if (channels == 2 && output.channels == 1)
        {
            // The three rows of a channel are contiguous, so one call covers them all. Mixing
            // subband values rather than PCM leaves a single channel to synthesise.
            mixChannels(subbands[0][0], subbands[1][0], 3 * kSubbands);
        }
        synthesize(subbands[0][0], subbands[1][0], 3, output, out);
    }
    return ZAVI_OK;
}

} // namespace ZAVI::MPEG
