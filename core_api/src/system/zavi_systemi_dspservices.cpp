// The system's DSP services: the pooled mix buffers, fade points, codec pools and the units
// whose release waits for the next update.
#include "system/zavi_systemi.h"

#include "dsp/zavi_dsp_fadepoint.h"
#include "dsp/zavi_dspi.h"
#include "zavi_memtrack.h"

#include <new>

namespace ZAVI
{
namespace
{
// One block of fade points with its link in the system's block list.
struct FadePointBlock
{
    LinkedListNode link;
    DSPFadePoint points[kFadePointsPerBlock];
};
} // namespace

ZAVI_RESULT SystemI::allocateDSPBuffers()
{
    return mDSPBuffers.grow();
}

ZAVI_RESULT SystemI::releaseDSPBuffers()
{
    mDSPBuffers.release();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::allocateFadePoints()
{
    // Fade points serve every fader of the system; no unit is charged for them.
    void *memory = globalPool()->callocUntracked(sizeof(FadePointBlock), __FILE__, __LINE__);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    FadePointBlock *block = new (memory) FadePointBlock();
    block->link.setData(block);
    block->link.addBefore(&mFadePointBlocks);
    mNumFadePointBlocks++;
    for (DSPFadePoint &point : block->points)
    {
        point.link.setData(&point);
        point.link.addBefore(&mFadePointFreeListHead);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseFadePoints()
{
    mFadePointFreeListHead.initNode();
    while (!mFadePointBlocks.isEmpty())
    {
        LinkedListNode *link = mFadePointBlocks.getNext();
        link->removeNode();
        globalPool()->freeUntracked(link->getDataAs<FadePointBlock>(), __FILE__, __LINE__);
    }
    mNumFadePointBlocks = 0;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::flushDSPReleaseList()
{
    // Units are taken one at a time and released outside the lock, so that the mixer can go on
    // queueing releases meanwhile.
    for (;;)
    {
        DSPI *dsp = nullptr;
        {
            SystemCritScope lock(this, Lock::DSPRelease);
            if (mDSPReleaseListHead.isEmpty())
            {
                return ZAVI_OK;
            }
            LinkedListNode *link = mDSPReleaseListHead.getNext();
            link->removeNode();
            mNumDSPReleases--;
            dsp = link->getDataAs<DSPI>();
        }
        ZAVI_CHECK(dsp->releaseInternal());
    }
}

ZAVI_RESULT SystemI::stopChannelsPlayingDSP(DSPI *)
{
    // Channels that play a unit directly arrive with the channel code; until then no channel
    // can be playing one.
    return ZAVI_OK;
}

} // namespace ZAVI
