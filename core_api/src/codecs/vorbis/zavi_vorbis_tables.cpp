// zavi_vorbis_tables.cpp: the window and floor tables, evaluated by the compiler.
#include "zavi_vorbis_tables.h"

namespace ZAVI
{
namespace
{
// Fills the window and floor tables from their formulas, with constinit making the build fail if a
// value needed run-time work. Squares of mirrored slope entries add up to 1, since the inner sine
// becomes a cosine there.
template <uint32_t N> constexpr std::array<float, N / 2> makeWindow()
{
    std::array<float, N / 2> w{};
    for (uint32_t i = 0; i < N / 2; i++)
    {
        const double s = VorbisMath::sin((i + 0.5) / N * VorbisMath::kPi);
        w[i] = static_cast<float>(VorbisMath::sin(VorbisMath::kPi / 2.0 * s * s));
    }
    return w;
}

constexpr std::array<float, 256> makeFloorAmplitude()
{
    constexpr double ln10 = 2.30258509299404568402;
    std::array<float, 256> table{};
    for (int i = 0; i < 256; i++)
    {
        // Entry 255 is e^0 = 1 and entry 0 is about 1.07e-7.
        table[i] = static_cast<float>(VorbisMath::exp((i - 255) * 7.0 / 256.0 * ln10));
    }
    return table;
}
} // namespace

constinit const std::array<float, kVorbisShortBlock / 2> kVorbisWindowShort = makeWindow<kVorbisShortBlock>();
constinit const std::array<float, kVorbisLongBlock / 2> kVorbisWindowLong = makeWindow<kVorbisLongBlock>();
constinit const std::array<float, 256> kVorbisFloorAmplitude = makeFloorAmplitude();

} // namespace ZAVI
