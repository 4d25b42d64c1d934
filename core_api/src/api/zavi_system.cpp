// zavi_system.cpp: ZAVI::System's methods and the ZAVI_System_ functions, from zavi_system.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
namespace
{
// The format that setSoftwareFormat stored; nothing to call, each output optional.
ZAVI_RESULT softwareFormat(SystemI *system, int *rate, ZAVI_SPEAKERMODE *speakerMode, int *rawSpeakers)
{
    if (rate)
    {
        *rate = system->mOutputRate;
    }
    if (speakerMode)
    {
        *speakerMode = system->mSpeakerMode;
    }
    if (rawSpeakers)
    {
        *rawSpeakers = system->mSpeakerModeChannels;
    }
    return ZAVI_OK;
}
} // namespace

#define ZAVI_API_CLASS System
#include "zavi_system.inc"

} // namespace ZAVI
