// zavi_system_mixer_memory.h: the memory a system's mixer works in. The pooled mix buffers, the
// job list, the fade points that every fader's points come from, the pools for unit lists and
// for levels, and the pool of connections.
#ifndef ZAVI_SYSTEM_MIXER_MEMORY_H
#define ZAVI_SYSTEM_MIXER_MEMORY_H

#include "../dsp/zavi_dsp_buffer.h"
#include "../dsp/zavi_dsp_fadepoint.h"
#include "../dsp/zavi_dsp_joblist.h"
#include "../foundation/zavi_freelist.h"
#include "../foundation/zavi_memory.h"

namespace ZAVI
{
class ExpandingPoolCore;

class SystemMixerMemory
{
public:
    ZAVI_RESULT allocateDSPBuffers() { return mDSPBuffers.grow(); }
    ZAVI_RESULT releaseDSPBuffers()
    {
        mDSPBuffers.release();
        return ZAVI_OK;
    }
    void releaseFadePoints() { mFadePoints.release(); }
    // Frees the connection pool, which should hold no connection by then.
    ZAVI_RESULT closeConnectionPool();

    DSPBufferPool mDSPBuffers; // its channel limit and block length are set by init
    DSPJobList mJobList;
    FreeList<DSPFadePoint> mFadePoints; // under Lock::FadePoints
    MemPool mDSPCachePool;
    MemPool mDSPLevelsPool;
    ExpandingPoolCore *mConnectionPool = nullptr; // the DSPConnectionI pool, made by init
};

} // namespace ZAVI

#endif
