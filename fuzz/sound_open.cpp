// Opens any bytes as a sound from memory, as a sample, a compressed sample and a stream, then
// reads, seeks and releases it. Whatever codecs are registered take part in the probe, so each
// new codec is fuzzed here by being registered. A failure must be a result code: never a crash,
// a hang or a leak.
#include "zavi_fuzz_host.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr unsigned int kFarthestSeek = 1u << 23;

void exercise(ZAVI_SOUND *sound)
{
    unsigned int length = 0;
    ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM);
    ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_MS);
    int tags = 0;
    if (ZAVI_Sound_GetNumTags(sound, &tags, nullptr) == ZAVI_OK)
    {
        for (int i = 0; i < tags && i < 16; i++)
        {
            ZAVI_TAG tag;
            ZAVI_Sound_GetTag(sound, nullptr, i, &tag);
        }
    }
    // Read a little, seek into the middle and past the end, and read again. A song of no known
    // end is played through to reach a position, so seeks stay within a few minutes of sound.
    length = std::min(length, kFarthestSeek);
    std::vector<uint8_t> buffer(4096);
    unsigned int read = 0;
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    ZAVI_Sound_SeekData(sound, length / 2);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    ZAVI_Sound_SeekData(sound, length + 1);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    int subsounds = 0;
    if (ZAVI_Sound_GetNumSubSounds(sound, &subsounds) == ZAVI_OK && subsounds > 0)
    {
        ZAVI_SOUND *subsound = nullptr;
        // A bank's subsound is read and sought too; a stream decodes it through the parent's codec.
        if (ZAVI_Sound_GetSubSound(sound, subsounds - 1, &subsound) == ZAVI_OK && subsound)
        {
            ZAVI_Sound_GetLength(subsound, &length, ZAVI_TIMEUNIT_PCM);
            length = std::min(length, kFarthestSeek);
            ZAVI_Sound_SeekData(subsound, length / 2);
            ZAVI_Sound_ReadData(subsound, buffer.data(), unsigned(buffer.size()), &read);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 20))
    {
        return 0;
    }
    // A copy of exactly the input's size, so that a read past its end is seen by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    static const ZAVI_MODE kModes[] = {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM};
    for (ZAVI_MODE mode : kModes)
    {
        if (ZAVI_SOUND *sound = zavi_fuzz::openFromMemory(bytes, mode))
        {
            exercise(sound);
            ZAVI_Sound_Release(sound);
        }
    }
    return 0;
}
