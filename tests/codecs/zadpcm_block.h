// zadpcm_block.h: ZADPCM blocks made by hand from the block layout, and the samples they decode
// to by the format's predictor, worked out here in 64-bit arithmetic.
#ifndef ZAVI_TEST_ZADPCM_BLOCK_H
#define ZAVI_TEST_ZADPCM_BLOCK_H

#include "byte_writer.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace zavi_test
{
// One channel's block: per group a predictor selector, a shift and 32 codes (-8..7).
struct ZADPCMBlock
{
    std::array<uint32_t, 8> predictor{};
    std::array<uint32_t, 8> shift{};
    int16_t h1 = 0;
    int16_t h2 = 0;
    std::array<int, 256> codes{};

    std::vector<uint8_t> bytes() const
    {
        uint32_t predictors = 0;
        uint32_t shifts = 0;
        for (int g = 0; g < 8; g++)
        {
            predictors |= predictor[g] << (4 * g);
            shifts |= shift[g] << (4 * g);
        }
        Bytes out;
        out.u32(predictors).u32(shifts).u16(uint16_t(h1)).u16(uint16_t(h2));
        for (int word = 0; word < 32; word++)
        {
            uint32_t packed = 0;
            for (int n = 0; n < 8; n++)
            {
                packed |= uint32_t(codes[word * 8 + n] & 15) << (4 * n);
            }
            out.u32(packed);
        }
        return out.data;
    }

    // The decoded samples: prediction in 1/64 from the pairs (c1 of the last sample, c2 of the
    // one before), floored, then saturated to 16 bits.
    std::vector<int16_t> expected() const
    {
        static const int64_t c1[8] = {0, 60, 122, 115, 98, 0, 0, 0};
        static const int64_t c2[8] = {0, 0, 60, 52, 55, 0, 0, 0};
        std::vector<int16_t> out;
        int64_t last = h1;
        int64_t before = h2;
        for (int k = 0; k < 256; k++)
        {
            const int g = k / 32;
            const int64_t sum = int64_t(codes[k]) * (int64_t(1) << (6 + shift[g])) + c1[predictor[g]] * last -
                                c2[predictor[g]] * before;
            const int64_t floored = sum >= 0 ? sum / 64 : -((-sum + 63) / 64);
            const int64_t p = floored < -32768 ? -32768 : floored > 32767 ? 32767 : floored;
            out.push_back(int16_t(p));
            before = last;
            last = p;
        }
        return out;
    }
};

inline ZADPCMBlock randomBlock(std::mt19937 &random)
{
    ZADPCMBlock block;
    for (int g = 0; g < 8; g++)
    {
        block.predictor[g] = random() % 8;
        block.shift[g] = random() % 16;
    }
    block.h1 = int16_t(random());
    block.h2 = int16_t(random());
    for (int &code : block.codes)
    {
        code = int(random() % 16) - 8;
    }
    return block;
}

} // namespace zavi_test

#endif
