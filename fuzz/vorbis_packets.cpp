// The Vorbis decoder over arbitrary bytes: a set-up and the packets that follow it.
// Layout of an input: channel count (1 byte, taken modulo 8, plus 1), setup header body length
// (2 bytes little-endian) and body, then packets, each a 2-byte length and its bytes. Every piece
// is copied into memory of exactly its size, so that the sanitizers see any read beyond it.
#include "codecs/vorbis/zavi_vorbis_decoder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ZAVI;

namespace
{
struct Input
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool take(size_t n, std::vector<uint8_t> &out)
    {
        if (n > size - at)
        {
            return false;
        }
        out.assign(data + at, data + at + n);
        at += n;
        return true;
    }
    bool length(size_t &n)
    {
        if (size - at < 2)
        {
            return false;
        }
        n = data[at] | (data[at + 1] << 8);
        at += 2;
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
    {
        return 0;
    }
    Input input{data, size, 1};
    VorbisSetupContext context;
    context.channels = data[0] % 8 + 1;
    context.frequency = 44100;
    size_t bodySize;
    std::vector<uint8_t> body;
    if (!input.length(bodySize) || !input.take(bodySize, body))
    {
        return 0;
    }
    std::vector<uint8_t> packet = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    packet.insert(packet.end(), body.begin(), body.end());
    const int64_t measured = vorbisMeasureSetupPacket(context, packet.data(), packet.size());
    if (measured < 0 || measured > (64 << 20))
    {
        return 0;
    }
    const size_t bytes = vorbisSetupBlockBytes(measured);
    void *block = std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
    if (vorbisUnpackSetupPacket(context, block, bytes, packet.data(), packet.size()) == kVorbisOk)
    {
        std::vector<float> memory(VorbisDecoder::decoderFloats(context.channels));
        std::vector<float> pcm(2048 * context.channels);
        VorbisDecoder decoder;
        decoder.bind(&context, memory.data());
        size_t n;
        std::vector<uint8_t> audio;
        while (input.length(n) && input.take(n, audio))
        {
            VorbisBitReader peek(audio.data(), audio.size());
            VorbisDecoder::peekBlockSize(context, peek);
            VorbisBitReader reader(audio.data(), audio.size());
            if (decoder.decodePacket(reader, true) == kVorbisOk)
            {
                const uint32_t frames = decoder.readPCM(pcm.data(), 2048);
                decoder.advance(frames);
            }
        }
    }
    std::free(block);
    return 0;
}
