// An engine output driven by hand: its description's callbacks called as a system calls them,
// with a mixer that hands out a known ramp and plug-in services that count their blocks.
#ifndef OUTPUT_FIXTURE_H
#define OUTPUT_FIXTURE_H

#include "dsp/zavi_dsp_resampler.h"
#include "output/zavi_outputi.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class DrivenOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = zavi_test::testWorkDir("output");
        sBlocks = 0;
        sMixes = 0;
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    std::string path(const std::string &name) const { return (mDir / name).string(); }

    // Gives the output its description and the counting services, as the factory does.
    void attach(const ZAVI_OUTPUT_DESCRIPTION *description)
    {
        ZAVI_OUTPUT_DESCRIPTION_EX ex{};
        ex.base = *description;
        mOutput.attach(nullptr, ex);
        ZAVI_OUTPUT_STATE *state = mOutput.state();
        state->alloc = alloc;
        state->free = release;
        state->log = log;
        state->readfrommixer = ramp;
    }

    // Calls init as the system does: 48 kHz, the given speaker mode, PCM16 proposed.
    ZAVI_RESULT init(int driver, ZAVI_SPEAKERMODE mode, int channels, int block, void *extra)
    {
        mRate = 48000;
        mMode = mode;
        mChannels = channels;
        mFormat = ZAVI_SOUND_FORMAT_PCM16;
        int blocks = 4;
        int additional = 0;
        return mOutput.mDescription.base.init(mOutput.state(), driver, 0, &mRate, &mMode, &mChannels, &mFormat, block,
                                              &blocks, &additional, extra);
    }

    // The mixer: sample i of the run (over all calls) is the byte pattern (i * 37 + 11) in every
    // byte; the readers compare against the same rule.
    static ZAVI_RESULT ZAVI_CALL ramp(ZAVI_OUTPUT_STATE *state, void *buffer, unsigned int length)
    {
        DrivenOutput *self = sCurrent;
        const uint32_t bytes = length * uint32_t(self->mChannels) * ZAVI::bytesPerSample(self->mFormat);
        uint8_t *out = static_cast<uint8_t *>(buffer);
        for (uint32_t i = 0; i < bytes; i++)
        {
            out[i] = patternByte(self->mBytesMixed + i);
        }
        self->mBytesMixed += bytes;
        sMixes++;
        (void)state;
        return ZAVI_OK;
    }
    static uint8_t patternByte(uint64_t i) { return uint8_t(i * 37 + 11); }

    static void *ZAVI_CALL alloc(unsigned int size, unsigned int, const char *, int)
    {
        sBlocks++;
        return std::malloc(size);
    }
    static void ZAVI_CALL release(void *pointer, const char *, int)
    {
        sBlocks--;
        std::free(pointer);
    }
    static void ZAVI_CALL log(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *, ...) {}

    DrivenOutput() { sCurrent = this; }

    ZAVI::Output mOutput;
    std::filesystem::path mDir;
    int mRate = 0;
    ZAVI_SPEAKERMODE mMode = ZAVI_SPEAKERMODE_DEFAULT;
    int mChannels = 0;
    ZAVI_SOUND_FORMAT mFormat = ZAVI_SOUND_FORMAT_NONE;
    uint64_t mBytesMixed = 0;

    static inline DrivenOutput *sCurrent = nullptr;
    static inline int sBlocks = 0; // plug-in blocks not yet freed
    static inline int sMixes = 0;
};

#endif
