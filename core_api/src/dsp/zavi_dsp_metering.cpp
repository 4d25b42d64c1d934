/*
 * Gathers each channel's peak and sum of squares block by block, then turns them into one reading
 * per cacheAndReset call and starts the sums afresh.
 */
#include "dsp/zavi_dsp_metering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
// A meter last fed at tick 10 still gives a reading at tick 12 and reads zero from tick 13.
constexpr uint32_t kReadingTicks = 2;
} // namespace

void meterKernel(const float *buffer, uint32_t length, uint32_t channels, float *peaks, float *sumSquares)
{
    for (uint32_t frame = 0; frame < length; frame++)
    {
        const float *samples = buffer + size_t(frame) * channels;
        for (uint32_t c = 0; c < channels; c++)
        {
            const float magnitude = std::fabs(samples[c]);
            // Written so that a NaN sample shows in the peak rather than being skipped.
            if (!(magnitude <= peaks[c]))
            {
                peaks[c] = magnitude;
            }
            sumSquares[c] += samples[c] * samples[c];
        }
    }
}

void DSPMeter::add(const float *buffer, uint32_t bufferChannels, uint32_t blockLength, uint32_t nodeTick)
{
    channels = uint16_t(std::min(bufferChannels, kMeterChannels));
    tick = nodeTick;
    if (buffer)
    {
        meterKernel(buffer, blockLength, channels, peaks, sumSquares);
    }
    samples += blockLength;
}

void DSPMeter::cacheAndReset(uint32_t now)
{
    if (tick + kReadingTicks < now)
    {
        std::memset(&reading, 0, sizeof(reading));
        return;
    }
    // With nothing added since the last call the previous reading stands, and the division below
    // never sees zero.
    if (samples == 0)
    {
        return;
    }
    std::memset(&reading, 0, sizeof(reading));
    reading.numsamples = int(samples);
    for (uint32_t c = 0; c < kMeterChannels; c++)
    {
        // samples counts frames, silent ones included: four frames at 0.5 give 1.0 / 4 and an RMS
        // of 0.5; four more from a null buffer give 1.0 / 8, about 0.354.
        const float meanSquare = sumSquares[c] / float(samples);
        reading.peaklevel[c] = peaks[c];
        reading.rmslevel[c] = meanSquare > 0.0f ? std::sqrt(meanSquare) : 0.0f;
    }
    reading.numchannels = short(channels);
    std::memset(sumSquares, 0, sizeof(sumSquares));
    std::memset(peaks, 0, sizeof(peaks));
    samples = 0;
}

// Zeroes enabled as well as the sums and the reading.
void DSPMeter::clear() { *this = DSPMeter{}; }

DSPMeteringContext::DSPMeteringContext() : half{}
{
    node.initNode();
    // The node keeps this address, so a linked context must not move.
    node.setData(this);
}

} // namespace ZAVI
