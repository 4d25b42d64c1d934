// zavi_soundgroupi_channels.cpp: what a sound group does to the channels that play its sounds.
#include "zavi_soundgroupi.h"

#include "../system/zavi_systemi.h"

namespace ZAVI
{
// Channels join a group's list only while they play; with none playing there is nothing to do.
ZAVI_RESULT SoundGroupI::leaveMuteBehavior()
{
    return mChannels.isEmpty() ? ZAVI_OK : ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SoundGroupI::applyVolume()
{
    return mSystem->mChannelUsedListHead.isEmpty() ? ZAVI_OK : ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SoundGroupI::forgetChannels()
{
    return mChannels.isEmpty() ? ZAVI_OK : ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SoundGroupI::reapplyChannelVolumes()
{
    return mSystem->mChannelUsedListHead.isEmpty() ? ZAVI_OK : ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

} // namespace ZAVI
