// bank_render.h: a bank's first subsound played on a channel into the non-real-time WAV writer
// and read back, so that its sample, compressed sample and stream can be compared.
#ifndef ZAVI_TEST_BANK_RENDER_H
#define ZAVI_TEST_BANK_RENDER_H

#include "codec_fixture.h"

#include "zavi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zavi_test
{
// Plays subsound 0 of a bank on a mono float WAV writer at a rate, for blocks of 256 frames, and
// gives back what was written.
inline std::vector<float> renderBank(const std::vector<uint8_t> &file, ZAVI_MODE mode, int blocks,
                                     const std::string &name, int rate)
{
    const std::string out = workFile(name);
    ZAVI_SYSTEM *system = nullptr;
    EXPECT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetDriver(system, 4), ZAVI_OK); // 32-bit float
    EXPECT_EQ(ZAVI_System_SetSoftwareFormat(system, rate, ZAVI_SPEAKERMODE_MONO, 0), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_SetDSPBufferSize(system, 256, 4), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_Init(system, 8, ZAVI_INIT_STREAM_FROM_UPDATE, const_cast<char *>(out.c_str())), ZAVI_OK);
    ZAVI_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.length = unsigned(file.size());
    exinfo.decodebuffersize = 700;
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()), mode | ZAVI_OPENMEMORY,
                                      &exinfo, &sound),
              ZAVI_OK);
    ZAVI_SOUND *sub = nullptr;
    ZAVI_CHANNEL *channel = nullptr;
    if (sound && ZAVI_Sound_GetSubSound(sound, 0, &sub) == ZAVI_OK)
    {
        EXPECT_EQ(ZAVI_System_PlaySound(system, sub, nullptr, false, &channel), ZAVI_OK);
    }
    for (int i = 0; i < blocks; i++)
    {
        EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
        if (i == 2 && channel)
        {
            EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 1300, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        }
    }
    if (sound)
    {
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    // The data chunk of the float file the writer made.
    const std::vector<uint8_t> bytes = readFile(out);
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = uint32_t(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24);
        if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            samples.resize(std::min<size_t>(size, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Renders a bank as sample, compressed sample and stream at its subsound's rate and expects the
// same audio from each.
inline void expectSameAudioInEveryMode(const std::vector<uint8_t> &file, int blocks, const std::string &name,
                                       int rate = 44100)
{
    const std::vector<float> sample = renderBank(file, ZAVI_CREATESAMPLE, blocks, name + "_sample.wav", rate);
    const std::vector<float> compressed =
        renderBank(file, ZAVI_CREATECOMPRESSEDSAMPLE, blocks, name + "_compressed.wav", rate);
    const std::vector<float> stream = renderBank(file, ZAVI_CREATESTREAM, blocks, name + "_stream.wav", rate);
    ASSERT_GE(sample.size(), size_t(blocks) * 256) << name;
    ASSERT_EQ(compressed.size(), sample.size()) << name;
    ASSERT_EQ(stream.size(), sample.size()) << name;
    bool heard = false;
    for (size_t n = 0; n < sample.size(); n++)
    {
        heard = heard || sample[n] != 0.0f;
        ASSERT_EQ(compressed[n], sample[n]) << name << " frame " << n;
        ASSERT_EQ(stream[n], sample[n]) << name << " frame " << n;
    }
    EXPECT_TRUE(heard) << name;
}

} // namespace zavi_test

#endif
