// Arbitrary bytes into the MPEG audio decoder. The first byte chooses the surroundings (bank data,
// the output's channel count, whether the rest is a stream to search or one frame with its sync
// forced); the rest is the data.
#include "codecs/mpeg/zavi_mpeg_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
ZAVI::MPEG::Decoder gDecoder;
int16_t gOutput[ZAVI::MPEG::kMaxSamplesPerFrame * 6];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ZAVI::MPEG;
    if (size < 5)
    {
        return 0;
    }
    const uint8_t flags = data[0];
    HeaderRules rules;
    rules.bankData = flags & 1;
    const uint32_t channels = 1 + (flags >> 1) % 6;
    rules.soundChannels = (flags & 8) ? channels : 0;
    const bool forceSync = flags & 16;
    PCMOutput out{(flags & 32) ? nullptr : gOutput, channels, channels};
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (forceSync)
    {
        bytes[0] = 0xFF;
        bytes[1] |= 0xE0;
    }

    gDecoder.reset();
    size_t pos = 0;
    while (pos + kHeaderBytes <= bytes.size())
    {
        FrameHeader header;
        uint32_t toRead = 0;
        if (gDecoder.checkHeader(&bytes[pos], rules, &header, &toRead) != ZAVI_OK)
        {
            gDecoder.unlockLayer();
            ++pos;
            continue;
        }
        uint32_t samples = 0;
        gDecoder.decodeFrame(&bytes[pos], uint32_t(bytes.size() - pos), rules, out, &samples);
        if (samples > kMaxSamplesPerFrame)
        {
            __builtin_trap();
        }
        pos += kHeaderBytes + toRead;
    }
    return 0;
}
