/*
 * Reads a WAV file whole into memory and walks its RIFF chunks, keeping the channel count, the
 * sample width and the data bytes that the sample accessor later decodes.
 */
#include "test_wav.h"
#include "test_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

float Wav::sample(size_t frame, int channel) const
{
    const size_t index = frame * size_t(channels) + size_t(channel);
    if (bits == 16)
    {
        int16_t value;
        // The samples are a plain byte vector, so the value is copied out rather than read through
        // a cast pointer.
        std::memcpy(&value, &data[index * 2], 2);
        return float(value) / 32768.0f;
    }
    float value;
    std::memcpy(&value, &data[index * 4], 4);
    return value;
}

Wav readWav(const std::string &path)
{
    const std::vector<uint8_t> bytes = zavi_test::readFile(path);
    Wav wav;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
    {
        return wav;
    }
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = le32(&bytes[at + 4]);
        const uint8_t *body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0)
        {
            wav.channels = body[2] | body[3] << 8;
            wav.bits = body[14] | body[15] << 8;
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            // A size field larger than what is left in the file is cut to the bytes present.
            wav.data.assign(body, body + std::min<size_t>(size, bytes.size() - at - 8));
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return wav;
}
