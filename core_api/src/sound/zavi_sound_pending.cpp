// zavi_sound_pending.cpp: the answers of the background loader and of stopping a sound's users
// while neither exists: no channel can play a sound yet and no sound loads in the background.
// Sound creation's files (zavi_sound_build.cpp, zavi_nonblocking.cpp) replace this file.
#include "zavi_nonblocking.h"

#include "../system/zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::stopSound(SoundI *sound) { return sound ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER; }

bool AsyncThread::remove(AsyncData *request)
{
    (void)request;
    return false;
}

ZAVI_RESULT AsyncThread::queue(SoundI *sound)
{
    (void)sound;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

void freeAsyncData(AsyncData *request) { (void)request; }

} // namespace ZAVI
