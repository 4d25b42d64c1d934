// zavi_soundgroupi.cpp: creation and release of sound groups.
#include "zavi_soundgroupi.h"

#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SoundGroupI::create(SystemI *system, const char *name, SoundGroupI **group)
{
    PoolPtr<SoundGroupI> made(ZAVI_NEW(SoundGroupI));
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    made->mSystem = system;
    made->mUpdateNode.setData(made.get());
    if (name)
    {
        made->mName = ZAVI_strdup(name);
        if (!made->mName)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    const ZAVI_RESULT result = handles().add(made.get(), HandleKind::SoundGroup, &made->mHandle);
    if (result != ZAVI_OK)
    {
        ZAVI_Memory_Free(made->mName);
        return ZAVI_TRACE(result);
    }
    *group = made.release();
    return ZAVI_OK;
}

ZAVI_RESULT SoundGroupI::releaseInternal()
{
    handles().remove(mHandle);
    ZAVI_Memory_Free(mName);
    mName = nullptr;
    {
        SystemCritScope groups(mSystem, Lock::SoundGroups);
        mUpdateNode.removeNode();
    }
    SoundGroupI *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

// Sounds join groups once sounds exist; until then no sound of a group can play.
ZAVI_RESULT SoundGroupI::getNumPlaying(int32_t *playing)
{
    if (!playing)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope groups(mSystem, Lock::SoundGroups);
    *playing = 0;
    return ZAVI_OK;
}

} // namespace ZAVI
