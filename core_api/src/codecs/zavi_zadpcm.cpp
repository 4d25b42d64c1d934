// ZADPCM block decoding.
#include "codecs/zavi_zadpcm.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// The layout multiplies out to the block's constants: 8 groups of 4 words of 8 codes are 256
// samples, and 12 header bytes plus 8 * 4 * 4 code bytes are 140.
constexpr uint32_t kGroups = 8;
constexpr uint32_t kWordsPerGroup = 4;
constexpr uint32_t kCodesPerWord = 8;
constexpr uint32_t kHeaderBytes = 12;

// Second-order predictor weights in 1/64: c1 weights the last sample, c2 the one before.
// Selectors 5 to 7 predict nothing.
struct Coefficients
{
    int32_t c1;
    int32_t c2;
};
constexpr Coefficients kCoefficients[8] = {{0, 0}, {60, 0}, {122, 60}, {115, 52}, {98, 55}, {0, 0}, {0, 0}, {0, 0}};

uint32_t loadU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t loadS16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
} // namespace

ZAVI_RESULT decodeZADPCMBlock(std::span<const uint8_t> block, int16_t *out, uint32_t stride)
{
    if (block.size() < kZADPCMBlockBytes || !out)
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint8_t *bytes = block.data();
    const uint32_t predictors = loadU32(bytes);
    const uint32_t shifts = loadU32(bytes + 4);
    // h1 is the most recent sample and h2 the one before it; they seed the predictor for the first
    // output and are not output themselves.
    int32_t h1 = loadS16(bytes + 8);
    int32_t h2 = loadS16(bytes + 10);
    const uint8_t *codes = bytes + kHeaderBytes;
    uint32_t k = 0;
    for (uint32_t group = 0; group < kGroups; group++)
    {
        // Each group has a 4-bit field, lowest group first. Only three of its bits select, which
        // keeps the index within the table's eight entries.
        const Coefficients c = kCoefficients[(predictors >> (4 * group)) & 7];
        // A code of -8 at shift 15 is -2^24: with the predictor it stays well inside 32 bits.
        const int32_t scale = int32_t(1) << (6 + ((shifts >> (4 * group)) & 15));
        for (uint32_t w = 0; w < kWordsPerGroup; w++, codes += 4)
        {
            const uint32_t word = loadU32(codes);
            for (uint32_t n = 0; n < kCodesPerWord; n++)
            {
                const int32_t code = int32_t((word >> (4 * n)) & 15);
                const int32_t s = code >= 8 ? code - 16 : code;
                // With selector 1, shift 2, h1 = 100 and code 15, s is -1 and scale 256: (-256 +
                // 60 * 100) >> 6 = 89. The clamped value also becomes the history, so later
                // predictions build on what was output.
                const int32_t p = std::clamp((s * scale + c.c1 * h1 - c.c2 * h2) >> 6, -32768, 32767);
                out[size_t(k++) * stride] = int16_t(p);
                h2 = h1;
                h1 = p;
            }
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
