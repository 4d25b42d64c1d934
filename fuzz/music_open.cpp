// Opens any bytes as a tracker song from memory, as a stream and as a sample with its length
// measured, then drives what the music calls reach: channel count and volumes, speed, order and
// PCM seeks, and reads. A failure must be a result code: never a crash, a hang or a leak.
#include "zavi_fuzz_host.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

void exercise(ZAVI_SOUND *sound)
{
    std::vector<uint8_t> buffer(8192);
    unsigned int read = 0;
    int channels = 0;
    ZAVI_Sound_GetMusicNumChannels(sound, &channels);
    ZAVI_Sound_SetMusicChannelVolume(sound, 0, 0.5f);
    ZAVI_Sound_SetMusicChannelVolume(sound, channels, 0.5f);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    ZAVI_Sound_SetMusicSpeed(sound, 100.0f);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    unsigned int length = 0;
    ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_MODORDER);
    ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_MODROW);
    ZAVI_Sound_SeekData(sound, 48000);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
    ZAVI_Sound_SeekData(sound, 0);
    ZAVI_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size()), &read);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 18))
    {
        return 0;
    }
    ZAVI_SYSTEM *system = zavi_fuzz::theSystem();
    std::vector<uint8_t> bytes(data, data + size);
    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESTREAM), ZAVI_MODE(ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH)})
    {
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        info.length = unsigned(bytes.size());
        ZAVI_SOUND *sound = nullptr;
        if (ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(bytes.data()), mode | ZAVI_OPENMEMORY, &info,
                                    &sound) == ZAVI_OK)
        {
            exercise(sound);
            ZAVI_Sound_Release(sound);
        }
    }
    return 0;
}
