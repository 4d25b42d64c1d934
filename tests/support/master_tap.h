// A unit of the host's own that hears the mix at the master group's head and passes it on.
#ifndef ZAVI_TEST_MASTER_TAP_H
#define ZAVI_TEST_MASTER_TAP_H

#include "zavi.h"
#include "zavi_dsp.h"

#include <cstring>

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

#endif
