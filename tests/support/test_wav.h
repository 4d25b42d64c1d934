// A WAV file as the tests read it back: channels, sample width and the data chunk.
#ifndef ZAVI_TEST_WAV_H
#define ZAVI_TEST_WAV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Wav
{
    int channels = 0;
    int bits = 0;
    std::vector<uint8_t> data;

    // One sample as a float: 16-bit PCM scaled by 1/32768, or the 32-bit float itself.
    float sample(size_t frame, int channel) const;
    size_t frames() const { return channels ? data.size() / (size_t(channels) * size_t(bits / 8)) : 0; }
};

// The fmt and data chunks of a RIFF/WAVE file; an empty record when it is none.
Wav readWav(const std::string &path);

#endif
