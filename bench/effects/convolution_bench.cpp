// The convolution reverb with a two-second stereo response at 48 kHz, its later stages on the
// worker threads; the time is the mixer's wall-clock time, waits for the workers included.
#include "effect_bench.h"
#include "effects/zavi_effect_units.h"

#include <cmath>

namespace
{
bool twoSecondResponse(ZAVI::test::EffectHarness &unit)
{
    constexpr int kChannels = 2;
    constexpr size_t kFrames = 96000;
    const std::vector<float> n = ZAVI::test::noise(kFrames * kChannels, 1.0f, 31);
    std::vector<uint8_t> data(2 + n.size() * 2);
    data[0] = kChannels;
    for (size_t i = 0; i < n.size(); i++)
    {
        const size_t frame = i / kChannels;
        const double decay = std::exp(-6.9 * double(frame) / double(kFrames)); // -60 dB at the end
        const auto sample = uint16_t(int16_t(std::lround(n[i] * 16000.0 * decay)));
        data[2 + 2 * i] = uint8_t(sample & 0xFF);
        data[3 + 2 * i] = uint8_t(sample >> 8);
    }
    return unit.node()->setParameterBool(ZAVI_DSP_CONVOLUTION_REVERB_LINKED, false) == ZAVI_OK &&
           unit.node()->setParameterData(ZAVI_DSP_CONVOLUTION_REVERB_IMPULSE_RESPONSE, data.data(),
                                         uint32_t(data.size())) == ZAVI_OK;
}
} // namespace

ZAVI_BENCH_EFFECT_WITH(ConvolutionReverb2s, ZAVI::DSPConvolutionReverb::getDescriptionEx, twoSecondResponse);
