// Opens any bytes as a song from memory, as a stream and as a sample with its length measured,
// then drives what the music calls reach: channel count and volumes, speed, order and PCM seeks,
// and reads. MIDI files play through a small bank written once for the run. A failure must be a
// result code: never a crash, a hang or a leak.
#include "dls_writer.h"
#include "zavi_fuzz_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// A bank of a looping wave for melodic notes and a drum kit with a key group, with articulation.
const std::string &bankPath()
{
    static const std::string path = [] {
        zavi_test::DLSWaveSpec wave;
        wave.samples.assign(64, 8000);
        wave.info.loop = true;
        wave.info.loopLength = 64;
        zavi_test::DLSInstrumentSpec melodic;
        melodic.regions.push_back(zavi_test::DLSRegionSpec{});
        melodic.articulation = {{zavi_test::kSrcNone, 0, zavi_test::kDstEG1Attack, 0, zavi_test::timeCents(0.01)},
                                {zavi_test::kSrcLFO, 0, zavi_test::kDstPitch, 0, 50 << 16},
                                {zavi_test::kSrcNone, 0, zavi_test::kDstLFOFrequency, 0, 0}};
        zavi_test::DLSInstrumentSpec kit;
        kit.bank = 0x80000000;
        zavi_test::DLSRegionSpec hat;
        hat.keyGroup = 1;
        kit.regions = {hat};
        return zavi_fuzz::writeRunFile("bank.dls", zavi_test::writeDLS({melodic, kit}, {wave}));
    }();
    return path;
}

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
    std::vector<uint8_t> bytes(data, data + size);
    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESTREAM), ZAVI_MODE(ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH)})
    {
        ZAVI_CREATESOUNDEXINFO info = {};
        info.dlsname = bankPath().c_str();
        info.maxpolyphony = 8;
        if (ZAVI_SOUND *sound = zavi_fuzz::openFromMemory(bytes, mode, info))
        {
            exercise(sound);
            ZAVI_Sound_Release(sound);
        }
    }
    return 0;
}
