// encoded_fixture.h: compressed files that the encoding tools make at test time, with what the
// format's reference decoder makes of them, and the sound reads that the tests compare with it.
#ifndef ZAVI_TEST_ENCODED_FIXTURE_H
#define ZAVI_TEST_ENCODED_FIXTURE_H

#include "codec_fixture.h"

#include <algorithm>
#include <random>

namespace zavi_test
{
// A file and the reference decoder's samples of it, as raw little-endian bytes.
struct Encoded
{
    std::string path;
    std::vector<uint8_t> expected;
};

// Two tones in each channel, a different pair per channel, so that a channel mix-up or a shift
// shows.
inline std::string toneSynth(int channels, double seconds)
{
    std::string synth = "synth " + std::to_string(seconds);
    for (int c = 0; c < channels; c++)
    {
        synth += " sine " + std::to_string(200 + 100 * c);
    }
    return synth + " gain -3";
}

// sox makes a WAV of the tones, then the encoder and the reference decoder run over it; false
// when a tool cannot be run here.
inline bool encodeTones(const std::string &name, int rate, int channels, int bits, double seconds,
                        const std::string &encode, const std::string &decode, Encoded &out, const char *extension)
{
    const std::string wav = workFile(name + ".wav");
    const std::string raw = workFile(name + ".raw");
    out.path = workFile(name + extension);
    auto fill = [&](std::string command) {
        for (const auto &[key, value] :
             {std::pair<std::string, std::string>{"IN", wav}, {"OUT", out.path}, {"RAW", raw}})
        {
            for (size_t at; (at = command.find("{" + key + "}")) != std::string::npos;)
            {
                command.replace(at, key.size() + 2, "'" + value + "'");
            }
        }
        return command;
    };
    if (!runTool("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                 std::to_string(bits) + " '" + wav + "' " + toneSynth(channels, seconds)) ||
        !runTool(fill(encode)) || !runTool(fill(decode)))
    {
        return false;
    }
    out.expected = readFile(raw);
    return true;
}

// Everything a sound gives until its data ends, and the result that ended it.
inline std::vector<uint8_t> readAllData(ZAVI_SOUND *sound, ZAVI_RESULT *end, unsigned int chunk = 12000)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> part(chunk);
    for (int guard = 0; guard < 1000000; guard++)
    {
        unsigned int read = 0;
        *end = ZAVI_Sound_ReadData(sound, part.data(), unsigned(part.size()), &read);
        all.insert(all.end(), part.begin(), part.begin() + read);
        if (*end != ZAVI_OK || read == 0)
        {
            break;
        }
    }
    return all;
}

// The file cut short at several lengths and with bytes changed at random: every one must give a
// result code, and a sound that opens must read to an end.
inline std::vector<std::vector<uint8_t>> damagedCopies(const std::vector<uint8_t> &clean, uint32_t seed)
{
    std::vector<std::vector<uint8_t>> copies;
    for (size_t length : {size_t(3), size_t(20), size_t(60), size_t(200), clean.size() / 3, clean.size() - 7})
    {
        copies.emplace_back(clean.begin(), clean.begin() + std::ptrdiff_t(std::min(length, clean.size())));
    }
    std::mt19937 random(seed);
    for (int round = 0; round < 12; round++)
    {
        std::vector<uint8_t> changed = clean;
        for (int i = 0; i < 1 + round * 3; i++)
        {
            // The first rounds hit the headers, the later ones anywhere.
            const size_t span = round < 6 ? std::min<size_t>(changed.size(), 4000) : changed.size();
            changed[random() % span] ^= uint8_t(1u << (random() % 8));
        }
        copies.push_back(std::move(changed));
    }
    return copies;
}

// Opens each damaged copy as a sample and as a stream, through open(bytes, mode, &sound), and
// reads it through.
template <class Open> void expectDamageGivesResultCodes(Open open, const std::vector<uint8_t> &clean, uint32_t seed)
{
    int index = 0;
    for (const std::vector<uint8_t> &bytes : damagedCopies(clean, seed))
    {
        SCOPED_TRACE(index++);
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESAMPLE), ZAVI_MODE(ZAVI_CREATESTREAM | ZAVI_OPENONLY)})
        {
            ZAVI_SOUND *sound = nullptr;
            if (open(bytes, mode, &sound) != ZAVI_OK)
            {
                continue;
            }
            ZAVI_RESULT end = ZAVI_OK;
            readAllData(sound, &end);
            EXPECT_NE(end, ZAVI_OK);
            unsigned int length = 0;
            ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM);
            ZAVI_Sound_SeekData(sound, length / 2);
            readAllData(sound, &end);
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
}

// What a sound says of its format.
struct SoundFormat
{
    ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
    int channels = 0;
    float frequency = 0;
    unsigned int length = 0; // PCM samples
};

inline SoundFormat soundFormat(ZAVI_SOUND *sound)
{
    SoundFormat f;
    EXPECT_EQ(ZAVI_Sound_GetFormat(sound, &f.type, &f.format, &f.channels, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_GetDefaults(sound, &f.frequency, nullptr), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_GetLength(sound, &f.length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    return f;
}

// The first bytes of a sample's data, through Lock.
inline std::vector<uint8_t> lockedSample(ZAVI_SOUND *sample, unsigned int bytes)
{
    void *ptr1 = nullptr;
    void *ptr2 = nullptr;
    unsigned int len1 = 0;
    unsigned int len2 = 0;
    if (ZAVI_Sound_Lock(sample, 0, bytes, &ptr1, &ptr2, &len1, &len2) != ZAVI_OK)
    {
        return {};
    }
    const std::vector<uint8_t> data(static_cast<const uint8_t *>(ptr1), static_cast<const uint8_t *>(ptr1) + len1);
    EXPECT_EQ(ZAVI_Sound_Unlock(sample, ptr1, ptr2, len1, len2), ZAVI_OK);
    return data;
}

// A tag's text.
inline std::string tagText(ZAVI_SOUND *sound, const char *name)
{
    ZAVI_TAG tag;
    if (ZAVI_Sound_GetTag(sound, name, 0, &tag) != ZAVI_OK)
    {
        return "(none)";
    }
    return std::string(static_cast<const char *>(tag.data), tag.datalen ? tag.datalen - 1 : 0);
}

} // namespace zavi_test

#endif
