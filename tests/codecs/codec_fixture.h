// codec_fixture.h: opening a codec straight over bytes, as sound creation does, and the fixture
// files that sox makes at test time.
#ifndef ZAVI_TEST_CODEC_FIXTURE_H
#define ZAVI_TEST_CODEC_FIXTURE_H

#include "codecs/zavi_codec_description.h"
#include "foundation/zavi_file_kinds.h"
#include "foundation/zavi_memory.h"
#include "system/zavi_plugin_factory.h"
#include "zavi.h"

#include "byte_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zavi_test
{
inline std::string workFile(const std::string &name) { return (workDir("codecs") / name).string(); }

// Runs a tool; false when it failed or is not installed.
inline bool runTool(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A RIFF/WAVE file around the chunks given (already with their heads).
inline std::vector<uint8_t> riffWave(const std::vector<uint8_t> &chunks)
{
    Bytes file;
    file.text("RIFF").u32(uint32_t(chunks.size() + 4)).text("WAVE").raw(chunks);
    return file.data;
}

// A plain fmt body.
inline std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(bits / 8 * channels);
    Bytes body;
    body.u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits).u16(0);
    return body.data;
}

// A system on the non-real-time no-sound output, for tests that open sounds through the public
// interface.
class SoundSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    // A sound over the bytes of a file held in memory.
    ZAVI_RESULT createFromMemory(const std::vector<uint8_t> &file, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        ZAVI_CREATESOUNDEXINFO exinfo;
        std::memset(&exinfo, 0, sizeof(exinfo));
        exinfo.cbsize = sizeof(exinfo);
        exinfo.length = unsigned(file.size());
        return ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(file.data()), mode | ZAVI_OPENMEMORY,
                                       &exinfo, sound);
    }

    ZAVI_SYSTEM *system = nullptr;
};

// A codec of a description opened over a memory file of bytes, with the engine's services.
class OpenedCodec
{
public:
    OpenedCodec() = default;
    OpenedCodec(const OpenedCodec &) = delete;
    OpenedCodec &operator=(const OpenedCodec &) = delete;
    ~OpenedCodec()
    {
        if (codec)
        {
            codec->release(true);
        }
        else
        {
            ZAVI_DELETE(file);
        }
    }

    ZAVI_RESULT open(const ZAVI::CodecDescriptionEx *description, std::vector<uint8_t> data, ZAVI_MODE mode = 0,
                     ZAVI_CREATESOUNDEXINFO *info = nullptr, bool seekable = true)
    {
        bytes = std::move(data);
        functions = ZAVI::PluginFactory::codecStateFunctions();
        ZAVI::PluginFactory factory;
        ZAVI::Codec *made = nullptr;
        ZAVI_RESULT result = factory.createCodec(description, &made);
        if (result != ZAVI_OK)
        {
            return result;
        }
        file = ZAVI_NEW(ZAVI::MemoryFile);
        file->init(nullptr, 0, 0, bytes.data());
        result = file->open(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size()), 0, nullptr);
        if (!seekable)
        {
            file->clearFlags(ZAVI::kFileSeekable);
        }
        made->mFile = file;
        made->mState.functions = &functions;
        made->mMode = mode;
        made->mFlags = ZAVI::kCodecReadStopsAtLength;
        codec = made;
        if (result != ZAVI_OK)
        {
            return result;
        }
        return description->open(codec->state(), mode, info);
    }

    ZAVI_CODEC_WAVEFORMAT waveFormat()
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        EXPECT_EQ(codec->getWaveFormat(0, &format), ZAVI_OK);
        return format;
    }

    // Reads frames of 16-bit samples (or bytes of any width, by the element type).
    template <class T> std::vector<T> read(uint32_t frames, uint32_t channels, ZAVI_RESULT *result = nullptr)
    {
        std::vector<T> out(size_t(frames) * channels);
        uint32_t got = 0;
        const ZAVI_RESULT r = codec->read(out.data(), frames, &got);
        if (result)
        {
            *result = r;
        }
        out.resize(size_t(got) * channels);
        return out;
    }

    std::vector<uint8_t> bytes;
    ZAVI_CODEC_STATE_FUNCTIONS functions = {};
    ZAVI::MemoryFile *file = nullptr;
    ZAVI::Codec *codec = nullptr;
};

} // namespace zavi_test

#endif
