// PCM format conversion. Each direction is one loop over a reader or writer per format.
#include "dsp/zavi_dsp_pcm.h"

#include <cmath>
#include <utility>

namespace ZAVI
{
namespace
{
// Converts samples between float and integer PCM and swaps channel pairs in interleaved float
// blocks. convertPCMFormat checks the pair of formats, then hands the call to a float copy,
// convertFromFloat or convertToFloat. Those two fold the caller's scale and the format's full
// scale into one factor, so each inner loop does a single multiplication per sample. Nothing is
// kept between calls. swapSpeakerOrder stands apart and works in place on whole frames.
constexpr float kFullScale8 = 128.0f;
constexpr float kFullScale16 = 32768.0f;
constexpr float kFullScale24 = 8388608.0f;
constexpr float kFullScale32 = 2147483648.0f;

// A float already scaled to the integer range, truncated and clamped; NaN gives 0.
inline int32_t toInteger(float v, int32_t low, int32_t high)
{
    // NaN is the one value that differs from itself. It has to be caught first, because it fails
    // both limit tests below and would reach the integer cast, which is undefined for NaN.
    if (!(v == v))
    {
        return 0;
    }
    // The limits are tested before the cast, since casting an out-of-range float is undefined. For
    // PCM8 at scale 1, an input of 1.0 becomes 128 and gives 127, while -1.0 becomes -128 and
    // fits.
    if (v >= float(high))
    {
        return high;
    }
    if (v <= float(low))
    {
        return low;
    }
    return int32_t(v);
}

void fromFloat8(int8_t *out, const float *in, uint32_t count, uint32_t os, uint32_t is, float factor)
{
    for (uint32_t i = 0; i < count; i++)
    {
        out[i * os] = int8_t(toInteger(in[i * is] * factor, -128, 127));
    }
}

// Float to PCM16, four samples an iteration.
void fromFloat16(int16_t *out, const float *in, uint32_t count, uint32_t os, uint32_t is, float factor)
{
    uint32_t i = 0;
    // With a count of 10 this loop writes samples 0 to 7 in two passes and the loop below writes 8
    // and 9. Both must use the same limits and factor, or the tail would sound different from the
    // rest.
    for (; i + 4 <= count; i += 4)
    {
        out[i * os] = int16_t(toInteger(in[i * is] * factor, -32768, 32767));
        out[(i + 1) * os] = int16_t(toInteger(in[(i + 1) * is] * factor, -32768, 32767));
        out[(i + 2) * os] = int16_t(toInteger(in[(i + 2) * is] * factor, -32768, 32767));
        out[(i + 3) * os] = int16_t(toInteger(in[(i + 3) * is] * factor, -32768, 32767));
    }
    for (; i < count; i++)
    {
        out[i * os] = int16_t(toInteger(in[i * is] * factor, -32768, 32767));
    }
}

void fromFloat24(uint8_t *out, const float *in, uint32_t count, uint32_t os, uint32_t is, float factor)
{
    for (uint32_t i = 0; i < count; i++)
    {
        // The unsigned cast keeps the two's complement bits for the shifts: -1 becomes 0xFFFFFFFF
        // and is stored as FF FF FF. The low byte goes first, the order in which convertToFloat
        // reads it back.
        const uint32_t v = uint32_t(toInteger(in[i * is] * factor, -8388608, 8388607));
        // A packed PCM24 sample has no type of its own, so the stride in samples is turned into
        // bytes by the factor 3.
        uint8_t *p = out + size_t(i) * os * 3;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
}

void fromFloat32(int32_t *out, const float *in, uint32_t count, uint32_t os, uint32_t is, float factor)
{
    for (uint32_t i = 0; i < count; i++)
    {
        // The limits are tested on the float: 2^31 itself does not fit, and the low end is kept
        // symmetric at -2147483647.
        const float v = in[i * is] * factor;
        int32_t r;
        if (!(v == v))
        {
            r = 0;
        }
        else if (v >= kFullScale32)
        {
            r = 2147483647;
        }
        else if (v <= -kFullScale32)
        {
            r = -2147483647;
        }
        else
        {
            r = int32_t(v);
        }
        out[i * os] = r;
    }
}

template <class Read> void toFloat(float *out, uint32_t count, uint32_t os, float factor, Read read)
{
    for (uint32_t i = 0; i < count; i++)
    {
        // A float holds 24 significant bits, so large PCM32 values are rounded here: 2147483647
        // becomes 2147483648.0 and yields exactly 1.0 at scale 1.
        out[i * os] = float(read(i)) * factor;
    }
}

// Times scale, limited to -1..1 when clip is set; NaN passes the limit.
void floatToFloat(float *out, const float *in, uint32_t count, uint32_t os, uint32_t is, bool clip, float scale)
{
    for (uint32_t i = 0; i < count; i++)
    {
        float v = in[i * is] * scale;
        if (clip)
        {
            v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
        }
        out[i * os] = v;
    }
}

void convertFromFloat(void *destination, const float *in, int32_t format, uint32_t count, uint32_t os, uint32_t is,
                      float scale)
{
    switch (format)
    {
    case ZAVI_SOUND_FORMAT_PCM8:
        fromFloat8(static_cast<int8_t *>(destination), in, count, os, is, scale * kFullScale8);
        break;
    case ZAVI_SOUND_FORMAT_PCM16:
        fromFloat16(static_cast<int16_t *>(destination), in, count, os, is, scale * kFullScale16);
        break;
    case ZAVI_SOUND_FORMAT_PCM24:
        fromFloat24(static_cast<uint8_t *>(destination), in, count, os, is, scale * kFullScale24);
        break;
    // PCM32 is what remains here: convertPCMFormat has already rejected numbers that are not
    // formats and sent float to float elsewhere.
    default: fromFloat32(static_cast<int32_t *>(destination), in, count, os, is, scale * kFullScale32); break;
    }
}

void convertToFloat(float *out, const void *source, int32_t format, uint32_t count, uint32_t os, uint32_t is,
                    float scale)
{
    switch (format)
    {
    case ZAVI_SOUND_FORMAT_PCM8:
    {
        const int8_t *in = static_cast<const int8_t *>(source);
        toFloat(out, count, os, scale * (1.0f / kFullScale8), [&](uint32_t i) { return in[i * is]; });
        break;
    }
    case ZAVI_SOUND_FORMAT_PCM16:
    {
        const int16_t *in = static_cast<const int16_t *>(source);
        toFloat(out, count, os, scale * (1.0f / kFullScale16), [&](uint32_t i) { return in[i * is]; });
        break;
    }
    case ZAVI_SOUND_FORMAT_PCM24:
    {
        const uint8_t *in = static_cast<const uint8_t *>(source);
        toFloat(out, count, os, scale * (1.0f / kFullScale24), [&](uint32_t i) {
            const uint8_t *p = in + size_t(i) * is * 3;
            // The three bytes are placed in the top 24 bits so that the signed shift down by 8
            // copies the sign. Bytes 00 00 80 become 0x80000000, then -8388608, which is -1.0 at
            // scale 1.
            return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        });
        break;
    }
    default:
    {
        const int32_t *in = static_cast<const int32_t *>(source);
        toFloat(out, count, os, scale * (1.0f / kFullScale32), [&](uint32_t i) { return in[i * is]; });
        break;
    }
    }
}

bool isFormat(int32_t format) { return format >= ZAVI_SOUND_FORMAT_PCM8 && format <= ZAVI_SOUND_FORMAT_PCMFLOAT; }
} // namespace

ZAVI_RESULT convertPCMFormat(void *destination, const void *source, int32_t destinationFormat, int32_t sourceFormat,
                             uint32_t count, uint32_t destinationStride, uint32_t sourceStride, bool clip, float scale)
{
    // The clip argument matters when both sides are float. The integer writers clamp whatever it
    // says, and integer to float is not limited, so a scale above 1 can give results beyond -1..1.
    const bool fromFloat = sourceFormat == ZAVI_SOUND_FORMAT_PCMFLOAT;
    const bool intoFloat = destinationFormat == ZAVI_SOUND_FORMAT_PCMFLOAT;
    // Neither side float, or a float side paired with no format at all: nothing to convert.
    if ((!fromFloat && !intoFloat) || !isFormat(sourceFormat) || !isFormat(destinationFormat))
    {
        return ZAVI_ERR_DSP_FORMAT;
    }
    if (fromFloat && intoFloat)
    {
        floatToFloat(static_cast<float *>(destination), static_cast<const float *>(source), count, destinationStride,
                     sourceStride, clip, scale);
    }
    else if (fromFloat)
    {
        convertFromFloat(destination, static_cast<const float *>(source), destinationFormat, count, destinationStride,
                         sourceStride, scale);
    }
    else
    {
        convertToFloat(static_cast<float *>(destination), source, sourceFormat, count, destinationStride, sourceStride,
                       scale);
    }
    return ZAVI_OK;
}

ZAVI_RESULT swapSpeakerOrder(float *buffer, int32_t frames, uint32_t channels, int32_t order)
{
    uint32_t first = 0;
    // first is the lower of two neighbouring pairs, the other starting at first + 2. The channel
    // count is tested with the order because the loop touches frame[first + 3], which must lie
    // inside the frame: index 7 of 8 here, index 5 in the case below.
    if (order == kSpeakerOrderSwapBackSides && channels == 8)
    {
        first = 4;
    }
    else if (order == kSpeakerOrderSwapCentreSides && (channels == 6 || channels == 8))
    {
        first = 2;
    }
    else
    {
        return ZAVI_OK;
    }
    // A frame count of zero or less changes nothing. Swapping is its own inverse, so a second call
    // with the same arguments restores the block.
    for (int32_t f = 0; f < frames; f++)
    {
        float *frame = buffer + size_t(f) * channels;
        std::swap(frame[first], frame[first + 2]);
        std::swap(frame[first + 1], frame[first + 3]);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
