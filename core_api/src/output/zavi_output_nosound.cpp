// zavi_output_nosound.cpp: the no-sound outputs, which mix and throw the result away. The
// real-time one paces itself on the clock and is where a system goes when no device can be had;
// the non-real-time one mixes one block per System::update, which lets a host run the engine
// faster or slower than real time.
#include "zavi_output_builtin.h"

#include <cstdio>

namespace ZAVI
{
namespace
{
constexpr char kNoSoundDriverName[] = "NoSound Driver";

// The data of both outputs; the non-real-time one uses only the pacer's block length.
struct NoSoundData
{
    // Its counters start at zero through the value initialisation in initNoSound, which init() and
    // start() rely on because neither resets them.
    RealTimePacer pacer;
    void *buffer; // one block in the output format, where the mix is thrown
};

// Gives null before initNoSound has stored the data and after NoSound_Close, so callers test
// plugindata or the result first.
NoSoundData *dataOf(ZAVI_OUTPUT_STATE *state) { return static_cast<NoSoundData *>(state->plugindata); }

// Set-up for both forms. The speaker mode is resolved first because the block is sized from the
// channel count that this may change. For 1024 frames of 2-byte stereo the block takes 4096 bytes.
ZAVI_RESULT initNoSound(ZAVI_OUTPUT_STATE *state, int *outputRate, ZAVI_SPEAKERMODE *speakerMode,
                        int *speakerModeChannels, ZAVI_SOUND_FORMAT *outputFormat, int dspBufferLength)
{
    resolveDefaultSpeakerMode(speakerMode, speakerModeChannels);
    NoSoundData *data = static_cast<NoSoundData *>(state->alloc(sizeof(NoSoundData), 0, __FILE__, __LINE__));
    if (!data)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *data = NoSoundData{};
    // Stored before the block is allocated, so that if that allocation fails NoSound_Close can
    // still reach the data and free it, with buffer still null.
    state->plugindata = data;
    // Without a rate the pacer gets 0, which only the non-real-time form can pass; that form reads
    // the block length and never asks the pacer whether a block is due.
    data->pacer.init(outputRate ? *outputRate : 0, uint32_t(dspBufferLength));
    uint32_t blockBytes = 0;
    ZAVI_CHECK(allocateBlock(state, *outputFormat, *speakerModeChannels, uint32_t(dspBufferLength), &data->buffer,
                             &blockBytes));
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL NoSound_Init(ZAVI_OUTPUT_STATE *state, int selectedDriver, ZAVI_INITFLAGS flags, int *outputRate,
                                   ZAVI_SPEAKERMODE *speakerMode, int *speakerModeChannels,
                                   ZAVI_SOUND_FORMAT *outputFormat, int dspBufferLength, int *dspNumBuffers,
                                   int *dspNumAdditionalBuffers, void *extraDriverData)
{
    (void)selectedDriver, (void)flags, (void)dspNumBuffers, (void)dspNumAdditionalBuffers, (void)extraDriverData;
    // The rate is required here, unlike in NoSoundNRT_Init, because the pacer turns elapsed
    // milliseconds into frames with it.
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(outputRate) || !ZAVI_ASSERT(speakerMode) ||
        !ZAVI_ASSERT(speakerModeChannels) || !ZAVI_ASSERT(outputFormat))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return initNoSound(state, outputRate, speakerMode, speakerModeChannels, outputFormat, dspBufferLength);
}

ZAVI_RESULT ZAVI_CALL NoSoundNRT_Init(ZAVI_OUTPUT_STATE *state, int selectedDriver, ZAVI_INITFLAGS flags,
                                      int *outputRate, ZAVI_SPEAKERMODE *speakerMode, int *speakerModeChannels,
                                      ZAVI_SOUND_FORMAT *outputFormat, int dspBufferLength, int *dspNumBuffers,
                                      int *dspNumAdditionalBuffers, void *extraDriverData)
{
    (void)selectedDriver, (void)flags, (void)dspNumBuffers, (void)dspNumAdditionalBuffers, (void)extraDriverData;
    // outputRate is left out of the test on purpose: initNoSound accepts null for it, and this
    // form is not paced by the clock.
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(speakerMode) || !ZAVI_ASSERT(speakerModeChannels) ||
        !ZAVI_ASSERT(outputFormat))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return initNoSound(state, outputRate, speakerMode, speakerModeChannels, outputFormat, dspBufferLength);
}

// Each call pulls exactly one block, whatever time has passed. At 48000 Hz with 1024-frame blocks,
// 100 updates advance the mix by 102400 frames, about 2.13 seconds of audio, however quickly they
// are made.
ZAVI_RESULT ZAVI_CALL NoSoundNRT_Update(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    NoSoundData *data = dataOf(state);
    // The same buffer is overwritten by each block; nothing here reads it back.
    ZAVI_CHECK(state->readfrommixer(state, data->buffer, data->pacer.block));
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL NoSound_Start(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Sets the clock reading the first turn measures from. Without it lastTime would still be 0,
    // and the first delta would be the whole clock value, usually taken for a stall.
    dataOf(state)->pacer.start();
    return ZAVI_OK;
}

// One turn of the mixer thread: it either mixes a single block or sleeps, then returns. After a
// delay the blocks owed are made up one per call, without sleeping in between.
ZAVI_RESULT ZAVI_CALL NoSound_MixerThread(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    NoSoundData *data = dataOf(state);
    // An error from readfrommixer leaves turn() before the block is counted as mixed, so the same
    // block is still due at the next call.
    return data->pacer.turn(state, "NoSound_MixerThread",
                            [&] { return state->readfrommixer(state, data->buffer, data->pacer.block); });
}

// Reports one driver whatever the machine has; state is not read.
ZAVI_RESULT ZAVI_CALL NoSound_GetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers)
{
    (void)state;
    if (!ZAVI_ASSERT(numDrivers))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *numDrivers = 1;
    return ZAVI_OK;
}

// Only the name is written, and the same one for any id; guid, rate and speaker mode keep the
// caller's values. A null name or a length of 0 is accepted and still succeeds.
ZAVI_RESULT ZAVI_CALL NoSound_GetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength,
                                            ZAVI_GUID *guid, int *systemRate, ZAVI_SPEAKERMODE *speakerMode,
                                            int *speakerModeChannels)
{
    (void)state, (void)id, (void)guid, (void)systemRate, (void)speakerMode, (void)speakerModeChannels;
    if (name && nameLength > 0)
    {
        // snprintf cuts the name to fit and always terminates it: a length of 8 yields "NoSound".
        std::snprintf(name, size_t(nameLength), "%s", kNoSoundDriverName);
    }
    return ZAVI_OK;
}

// Also copes with a partly finished init: missing data or a missing block is skipped.
ZAVI_RESULT ZAVI_CALL NoSound_Close(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (NoSoundData *data = dataOf(state))
    {
        if (data->buffer)
        {
            // The block goes first, since its only pointer lives in the data freed next.
            state->free(data->buffer, __FILE__, __LINE__);
        }
        state->free(data, __FILE__, __LINE__);
        // Cleared so that a second close finds nothing to free, and the other callbacks' check of
        // plugindata fails instead of reaching freed memory.
        state->plugindata = nullptr;
    }
    return ZAVI_OK;
}

constexpr DevicelessCallbacks kNoSoundCallbacks = {NoSound_GetNumDrivers, NoSound_GetDriverInfo, NoSound_Close};
} // namespace

// The description is a static constant, so the pointer stays valid for the whole run and the
// caller must not free it.
const ZAVI_OUTPUT_DESCRIPTION *NoSound_GetDescription()
{
    static constexpr ZAVI_OUTPUT_DESCRIPTION description =
        realTimeDescription("ZAVI NoSound Output", kNoSoundCallbacks, NoSound_Init, NoSound_Start, NoSound_MixerThread);
    return &description;
}

// Sets neither start nor mixer, so mixing is driven by the update callback alone.
const ZAVI_OUTPUT_DESCRIPTION *NoSoundNRT_GetDescription()
{
    static constexpr ZAVI_OUTPUT_DESCRIPTION description = nonRealTimeDescription(
        "ZAVI NoSound Output - Non real-time", kNoSoundCallbacks, NoSoundNRT_Init, NoSoundNRT_Update);
    return &description;
}

} // namespace ZAVI
