// zavi_channelgroupi.cpp: the channel-group tree: hanging groups under each other, the values a
// group passes down, and release.
#include "zavi_channelgroupi.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
ChannelGroupI::ChannelGroupI()
{
    mChildNode.setData(this);
    mUpdateNode.setData(this);
}

bool ChannelGroupI::isMaster() const { return mSystem && mSystem->mMasterChannelGroup == this; }

ZAVI_RESULT ChannelGroupI::addGroup(ChannelGroupI *child, bool propagateClock, DSPConnectionI **connection)
{
    if (!child || child == this)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (child->mParent == this)
    {
        return ZAVI_OK;
    }
    // The mixer's preparation of the job list never sees a half-moved group.
    SystemCritScope prepare(mSystem, Lock::Prepare);
    child->mChildNode.removeNode();
    if (child->mParent && child->mParent->mDSPTail && !(child->mParent->mDSPTail->flags() & DSPI_FLAG_RELEASE_PENDING))
    {
        ZAVI_CHECK(child->mParent->mDSPTail->disconnectFrom(child->mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD));
    }
    child->mChildNode.addBefore(&mChildren);
    DSPConnectionI *made = nullptr;
    ZAVI_CHECK(mDSPTail->addInput(child->mDSPHead, &made, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    if (connection)
    {
        *connection = made;
    }
    (void)propagateClock; // the clock pair is copied by the channel code's chain walk
    child->mParent = this;
    ZAVI_CHECK(child->updateCombinedGain());
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::updateCombinedGain()
{
    float volume = 0.0f;
    float gain = 0.0f;
    if (!(mFlags & (kControlMuted | kControlEffectivelyPaused)))
    {
        volume = mVolume * (mParent ? mParent->mCombinedVolume : 1.0f);
        gain = mParent ? mParent->mCombinedGain : 1.0f;
    }
    if (volume == mCombinedVolume && gain == mCombinedGain)
    {
        return ZAVI_OK;
    }
    mCombinedVolume = volume;
    mCombinedGain = gain;
    for (LinkedListNode *node = mChildren.getNext(); node != &mChildren; node = node->getNext())
    {
        ZAVI_CHECK(node->getDataAs<ChannelGroupI>()->updateCombinedGain());
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::addToUpdateList()
{
    if (mUpdateNode.isEmpty())
    {
        mUpdateNode.addBefore(&mSystem->mUpdatedChannelGroups);
        mSystem->mNumUpdatedChannelGroups++;
    }
    mFlags |= kControlInUpdateList;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::update(uint32_t elapsedMs, bool force)
{
    (void)elapsedMs;
    if (force || (mFlags & (kControl3DChanged | kControlResort)))
    {
        mFlags &= ~(kControl3DChanged | kControlResort);
        ZAVI_CHECK(updateCombinedGain());
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelGroupI::releaseInternal(bool withChildren)
{
    if (withChildren)
    {
        while (!mChildren.isEmpty())
        {
            ZAVI_CHECK(mChildren.getNext()->getDataAs<ChannelGroupI>()->releaseInternal(true));
        }
    }
    if (!mUpdateNode.isEmpty())
    {
        mUpdateNode.removeNode();
        mSystem->mNumUpdatedChannelGroups--;
    }
    if (mDSPFader)
    {
        mDSPFader->clearFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
        ZAVI_CHECK(mDSPFader->release());
        mDSPFader = mDSPHead = mDSPTail = nullptr;
    }
    ZAVI_Memory_Free(mName);
    mName = nullptr;

    ChannelGroupI *master = mSystem->mMasterChannelGroup;
    while (!mChildren.isEmpty())
    {
        ChannelGroupI *child = mChildren.getNext()->getDataAs<ChannelGroupI>();
        if (master && master != this)
        {
            ZAVI_CHECK(master->addGroup(child, true, nullptr));
        }
        else
        {
            child->mChildNode.removeNode();
            child->mParent = nullptr;
        }
    }
    mChildNode.removeNode();
    mSystem->mNumChannelGroups--;
    handles().remove(mHandle);
    ChannelGroupI *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

} // namespace ZAVI
