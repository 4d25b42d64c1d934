// zavi_output_wavwriter.cpp: the WAV-writer outputs, which write the mix to a file instead of a
// device: one in real time, paced like the no-sound output, one a block per System::update. The
// five drivers are the five sample formats of the file. The header is written with a length of 0
// when the file opens and rewritten with the final length when it closes, so only a closed file
// is complete.
#include "zavi_output_builtin.h"

#include "../codecs/zavi_wav_header.h"
#include "../foundation/zavi_os.h"

#include <array>
#include <cstdio>

namespace ZAVI
{
namespace
{
struct WavDriver
{
    ZAVI_SOUND_FORMAT format;
    const char *name;
};

constexpr std::array<WavDriver, 5> gDriverInfo = {{
    {ZAVI_SOUND_FORMAT_PCM16, "16 bit Integer"},
    {ZAVI_SOUND_FORMAT_PCM8, "8 bit Integer"},
    {ZAVI_SOUND_FORMAT_PCM24, "24 bit Integer"},
    {ZAVI_SOUND_FORMAT_PCM32, "32 bit Integer"},
    {ZAVI_SOUND_FORMAT_PCMFLOAT, "32 bit Float"},
}};

// WAVE's channel order: multichannel mixes are written with their side and back pairs exchanged.
constexpr int32_t kWaveChannelOrder = 1;
// 8-bit WAV samples are unsigned: the engine's signed ones with the top bit inverted.
constexpr uint8_t kSignFlip = 0x80;

struct WavWriterData
{
    RealTimePacer pacer; // block length for both; the rest paces the real-time writer only
    int32_t channels;
    uint32_t blockBytes;
    ZAVI_SOUND_FORMAT format;
    uint32_t dataBytes; // written to the data chunk so far
    void *buffer;       // one block
    ZAVI_OS_FILE *file;
};

WavWriterData *dataOf(ZAVI_OUTPUT_STATE *state) { return static_cast<WavWriterData *>(state->plugindata); }

ZAVI_RESULT ZAVI_CALL WavWriter_GetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers)
{
    (void)state;
    if (!ZAVI_ASSERT(numDrivers))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *numDrivers = int(gDriverInfo.size());
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL WavWriter_GetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength,
                                              ZAVI_GUID *guid, int *systemRate, ZAVI_SPEAKERMODE *speakerMode,
                                              int *speakerModeChannels)
{
    (void)state, (void)systemRate, (void)speakerMode, (void)speakerModeChannels;
    if (!ZAVI_ASSERT(id >= 0) || !ZAVI_ASSERT(id < int(gDriverInfo.size())))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (name && nameLength > 0)
    {
        std::snprintf(name, size_t(nameLength), "%s PCM wave writer (default filename = %s)",
                      gDriverInfo[size_t(id)].name, kWavWriterDefaultFile);
    }
    if (guid)
    {
        guid->Data1 = uint32_t(id);
    }
    return ZAVI_OK;
}

ZAVI_RESULT openWavWriter(ZAVI_OUTPUT_STATE *state, int selectedDriver, int *outputRate, ZAVI_SPEAKERMODE *speakerMode,
                          int *speakerModeChannels, ZAVI_SOUND_FORMAT *outputFormat, int dspBufferLength,
                          void *extraDriverData)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(outputRate) || !ZAVI_ASSERT(speakerMode) ||
        !ZAVI_ASSERT(speakerModeChannels) || !ZAVI_ASSERT(outputFormat) ||
        !ZAVI_ASSERT(selectedDriver >= 0 && selectedDriver < int(gDriverInfo.size())))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    Output::fromState(state)->mChannelOrder = kWaveChannelOrder;
    resolveDefaultSpeakerMode(speakerMode, speakerModeChannels);
    *outputFormat = gDriverInfo[size_t(selectedDriver)].format;

    WavWriterData *data = static_cast<WavWriterData *>(state->alloc(sizeof(WavWriterData), 0, __FILE__, __LINE__));
    if (!data)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *data = WavWriterData{};
    state->plugindata = data;
    data->pacer.init(*outputRate, uint32_t(dspBufferLength));
    data->channels = *speakerModeChannels;
    data->format = *outputFormat;

    const char *fileName = extraDriverData ? static_cast<const char *>(extraDriverData) : kWavWriterDefaultFile;
    uint32_t size = 0;
    if (ZAVI_OS_File_Open(fileName, ZAVI_OS_FILE_MODE_WRITE, &size, &data->file) != ZAVI_OK)
    {
        data->file = nullptr;
        ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_ERROR, "WavWriter_Init", "Could not open file '%s'\n", fileName);
        return ZAVI_ERR_OUTPUT_INIT;
    }
    ZAVI_CHECK(WriteWavHeader(data->file, data->format, data->channels, uint32_t(*outputRate), 0));
    ZAVI_CHECK(allocateBlock(state, data->format, data->channels, data->pacer.block, &data->buffer, &data->blockBytes));
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL WavWriter_Init(ZAVI_OUTPUT_STATE *state, int selectedDriver, ZAVI_INITFLAGS flags,
                                     int *outputRate, ZAVI_SPEAKERMODE *speakerMode, int *speakerModeChannels,
                                     ZAVI_SOUND_FORMAT *outputFormat, int dspBufferLength, int *dspNumBuffers,
                                     int *dspNumAdditionalBuffers, void *extraDriverData)
{
    (void)flags, (void)dspNumBuffers, (void)dspNumAdditionalBuffers;
    return openWavWriter(state, selectedDriver, outputRate, speakerMode, speakerModeChannels, outputFormat,
                         dspBufferLength, extraDriverData);
}

// Mixes one block and appends it to the data chunk. A block that would take the file past what
// its RIFF size can describe is not written: 13, and the file stays valid.
ZAVI_RESULT writeBlock(ZAVI_OUTPUT_STATE *state, WavWriterData *data)
{
    ZAVI_CHECK(state->readfrommixer(state, data->buffer, data->pacer.block));
    if (data->blockBytes > wavMaxDataLength(data->format, data->channels) - data->dataBytes)
    {
        return ZAVI_TRACE(ZAVI_ERR_FILE_LOAD);
    }
    if (data->format == ZAVI_SOUND_FORMAT_PCM8)
    {
        uint8_t *bytes = static_cast<uint8_t *>(data->buffer);
        for (uint32_t i = 0; i < data->blockBytes; i++)
        {
            bytes[i] ^= kSignFlip;
        }
    }
    ZAVI_CHECK(ZAVI_OS_File_Write(data->file, data->buffer, data->blockBytes, false));
    data->dataBytes += data->blockBytes;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL WavWriter_Start(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    dataOf(state)->pacer.start();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL WavWriter_MixerThread(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WavWriterData *data = dataOf(state);
    return data->pacer.turn(state, "WavWriter_MixerThread", [&] { return writeBlock(state, data); });
}

ZAVI_RESULT ZAVI_CALL WavWriterNRT_Update(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(writeBlock(state, dataOf(state)));
    return ZAVI_OK;
}

// Completes the header with the final length and closes the file; the file is closed and the
// data freed whatever fails on the way, and the first failure is returned.
ZAVI_RESULT ZAVI_CALL WavWriter_Close(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    WavWriterData *data = dataOf(state);
    if (!data)
    {
        return ZAVI_OK;
    }
    ZAVI_RESULT result = ZAVI_OK;
    if (data->file)
    {
        result = WriteWavHeader(data->file, data->format, data->channels, uint32_t(data->pacer.rate), data->dataBytes);
        const ZAVI_RESULT closed = ZAVI_OS_File_Close(data->file);
        if (result == ZAVI_OK)
        {
            result = closed;
        }
    }
    if (data->buffer)
    {
        state->free(data->buffer, __FILE__, __LINE__);
    }
    state->free(data, __FILE__, __LINE__);
    state->plugindata = nullptr;
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

constexpr DevicelessCallbacks kWavWriterCallbacks = {WavWriter_GetNumDrivers, WavWriter_GetDriverInfo, WavWriter_Close};
} // namespace

const ZAVI_OUTPUT_DESCRIPTION *WavWriter_GetDescription()
{
    static constexpr ZAVI_OUTPUT_DESCRIPTION description = realTimeDescription(
        "ZAVI WavWriter Output", kWavWriterCallbacks, WavWriter_Init, WavWriter_Start, WavWriter_MixerThread);
    return &description;
}

const ZAVI_OUTPUT_DESCRIPTION *WavWriterNRT_GetDescription()
{
    static constexpr ZAVI_OUTPUT_DESCRIPTION description = nonRealTimeDescription(
        "ZAVI WavWriter Output - Non real-time", kWavWriterCallbacks, WavWriter_Init, WavWriterNRT_Update);
    return &description;
}

} // namespace ZAVI
