#include "dsp/zavi_dsp_joblist.h"

#include "zavi_debug.h"
#include "zavi_memory.h"

namespace ZAVI
{
ZAVI_RESULT DSPJobList::init(SystemI *system, uint32_t capacity, uint32_t growth)
{
    if (!ZAVI_ASSERT(capacity > 0) || capacity > UINT32_MAX / sizeof(DSPJob *))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPJob **entries = static_cast<DSPJob **>(ZAVI_Memory_Calloc(uint32_t(capacity * sizeof(DSPJob *))));
    if (!entries)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    close();
    mSystem = system;
    mEntries = entries;
    mCapacity = capacity;
    mGrowth = growth;
    mCount = 0;
    mMarked = 0;
    mRebuilt = false;
    requestRebuild();
    return ZAVI_OK;
}

void DSPJobList::close()
{
    if (mEntries)
    {
        ZAVI_Memory_Free(mEntries);
    }
    mEntries = nullptr;
    mCapacity = 0;
    mCount = 0;
}

} // namespace ZAVI
