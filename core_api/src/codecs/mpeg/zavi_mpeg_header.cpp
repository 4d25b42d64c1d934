// zavi_mpeg_header.cpp: frame header checks.
#include "zavi_mpeg_header.h"

namespace ZAVI::MPEG
{
namespace
{
// kbit/s by bit-rate index: MPEG-1 layer II, MPEG-1 layer III, and both layers of MPEG-2 and 2.5.
constexpr uint16_t kBitrates[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Three groups of three, for MPEG-1, MPEG-2 and MPEG-2.5, each in the order of the header's 2-bit
// rate field, so a group offset of 0, 3 or 6 plus the field is the index.
constexpr uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Eleven set bits, not twelve: bit 20 is clear in MPEG-2.5 headers and is read as part of the
// version.
constexpr uint32_t kSyncMask = 0xFFE00000u;

bool layer2PairingAllowed(ChannelMode mode, uint32_t bitrate)
{
    if (mode == kModeSingleChannel)
    {
        return bitrate < 224;
    }
    return bitrate != 32 && bitrate != 48 && bitrate != 56 && bitrate != 80;
}
} // namespace

ZAVI_RESULT parseHeader(const uint8_t *h, const HeaderRules &rules, FrameHeader &out)
{
    // Big-endian assembly, so the shifts below count from the header's last bit; h must have four
    // readable bytes.
    const uint32_t word = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    if ((word & kSyncMask) != kSyncMask)
    {
        return ZAVI_ERR_FORMAT;
    }
    FrameHeader header;
    const bool bit20 = (word >> 20) & 1;
    const bool bit19 = (word >> 19) & 1;
    if (!bit20 && bit19)
    {
        return ZAVI_ERR_FORMAT;
    }
    header.lsf = !(bit20 && bit19);
    header.mpeg25 = !bit20;
    const uint32_t layerBits = (word >> 17) & 3;
    if (layerBits != 1 && layerBits != 2)
    {
        return ZAVI_ERR_FORMAT; // layer I, or the reserved value
    }
    header.layer = uint8_t(4 - layerBits);

    const uint32_t rateField = (word >> 10) & 3;
    if (rateField == 3)
    {
        return ZAVI_ERR_FORMAT;
    }
    header.rateIndex = uint8_t(rateField + (header.mpeg25 ? 6 : (header.lsf ? 3 : 0)));
    header.rate = kRates[header.rateIndex];
    // The bit is inverted: clear means a check word follows.
    header.crc = ((word >> 16) & 1) == 0;
    header.bitrateIndex = uint8_t((word >> 12) & 15);
    header.padding = (word >> 9) & 1;
    header.mode = ChannelMode((word >> 6) & 3);
    header.modeExtension = uint8_t((word >> 4) & 3);
    header.channels = header.mode == kModeSingleChannel ? 1 : 2;
    if (header.bitrateIndex == 0 || header.bitrateIndex == 15)
    {
        return ZAVI_ERR_FORMAT; // free format is not supported; 15 is reserved
    }
    header.bitrate = kBitrates[header.lsf ? 2 : (header.layer == 2 ? 0 : 1)][header.bitrateIndex];

    if (header.layer == 2)
    {
        if (!rules.bankData && !layer2PairingAllowed(header.mode, header.bitrate))
        {
            return ZAVI_ERR_FORMAT;
        }
        if (header.modeExtension != 0 && header.mode != kModeJointStereo)
        {
            return ZAVI_ERR_FORMAT;
        }
    }
    const bool halfFrame = header.layer == 3 && header.lsf;
    // 144000 is 1152 samples / 8 bits * 1000; doubling the rate halves it for 576 samples. Layer
    // III at 128 kbit/s and 44100 Hz gives 18432000 / 44100 = 417 bytes, so 413 after the header,
    // or 414 with padding.
    const uint32_t bytes = header.bitrate * 144000u / (header.rate << (halfFrame ? 1 : 0));
    const int64_t length = int64_t(bytes) + (header.padding ? 1 : 0) - int64_t(kHeaderBytes);
    // The upper bound does reject some headers: layer II at 160 kbit/s and 8000 Hz would need 2876
    // bytes.
    if (length < int64_t(kMinFrameData) || length > int64_t(kMaxFrameData))
    {
        return ZAVI_ERR_FORMAT;
    }
    header.frameLength = uint32_t(length);
    header.samplesPerFrame = halfFrame ? 576 : 1152;
    // Written only on success, so a rejected header leaves the caller's copy unchanged.
    out = header;
    return ZAVI_OK;
}

uint32_t lengthToRead(const FrameHeader &header, const HeaderRules &rules, int32_t previousLength)
{
    if (!rules.bankData)
    {
        return header.frameLength;
    }
    if (rules.soundChannels > 2)
    {
        uint32_t longer = header.frameLength;
        // Compared as signed, so that a negative previousLength loses instead of wrapping to a
        // huge value.
        if (previousLength > int32_t(longer))
        {
            longer = uint32_t(previousLength);
        }
        // The header counts towards the unit: for 413 and a previous 420, 424 rounds up to 432 and
        // 428 are read.
        return ((longer + kHeaderBytes + 15) & ~15u) - kHeaderBytes;
    }
    if (header.layer == 3)
    {
        return ((header.frameLength + kHeaderBytes + 3) & ~3u) - kHeaderBytes;
    }
    return header.frameLength;
}

} // namespace ZAVI::MPEG
