// A unit of the host's own that hears the mix at the master group's head and passes it on.
#ifndef ZAVI_TEST_MASTER_TAP_H
#define ZAVI_TEST_MASTER_TAP_H

#include "zavi.h"
#include "zavi_dsp.h"

#include <cstring>
#include <vector>

// Makes a unit whose read callback sees each block and puts it at the master group's head.
inline ZAVI_RESULT addMasterTap(ZAVI_SYSTEM *system, const char *name, ZAVI_DSP_READ_CALLBACK read, ZAVI_DSP **unit)
{
    ZAVI_DSP_DESCRIPTION description = {};
    description.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::strncpy(description.name, name, sizeof(description.name) - 1);
    description.numinputbuffers = 1;
    description.numoutputbuffers = 1;
    description.read = read;
    ZAVI_CHANNELGROUP *master = nullptr;
    ZAVI_RESULT result = ZAVI_System_CreateDSP(system, &description, unit);
    if (result == ZAVI_OK)
    {
        result = ZAVI_System_GetMasterChannelGroup(system, &master);
    }
    return result == ZAVI_OK ? ZAVI_ChannelGroup_AddDSP(master, ZAVI_CHANNELCONTROL_DSP_HEAD, *unit) : result;
}

// What a tap made with captureMasterBlocks has heard, appended block by block.
inline std::vector<float> gMasterCaptured;

// A read callback for addMasterTap that keeps each block in gMasterCaptured and passes it on.
inline ZAVI_RESULT ZAVI_CALL captureMasterBlocks(ZAVI_DSP_STATE *, float *in, float *out, unsigned int length,
                                                 int inchannels, int *outchannels)
{
    gMasterCaptured.insert(gMasterCaptured.end(), in, in + size_t(length) * size_t(inchannels));
    std::memcpy(out, in, size_t(length) * size_t(inchannels) * sizeof(float));
    *outchannels = inchannels;
    return ZAVI_OK;
}

// Initialises a system made and set up by the caller with the given resampler method, and puts a
// tap that captures into gMasterCaptured at its master group's head.
inline ZAVI_RESULT initCapturing(ZAVI_SYSTEM *system, int resamplerMethod)
{
    ZAVI_ADVANCEDSETTINGS settings = {};
    settings.cbSize = sizeof(settings);
    ZAVI_RESULT result = ZAVI_System_GetAdvancedSettings(system, &settings);
    settings.resamplerMethod = ZAVI_DSP_RESAMPLER(resamplerMethod);
    if (result == ZAVI_OK)
    {
        result = ZAVI_System_SetAdvancedSettings(system, &settings);
    }
    if (result == ZAVI_OK)
    {
        result = ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr);
    }
    ZAVI_DSP *tap = nullptr;
    return result == ZAVI_OK ? addMasterTap(system, "capture", captureMasterBlocks, &tap) : result;
}

#endif
