// zavi_channelcontrol_chain.cpp: the DSP chain of a channel or group: the unit array, the head,
// tail and fader, the graph edits that keep the mixer's view in step, and the gain-modifier
// list that the chain gain reads.
//
// Every operation checks and allocates before it edits anything, so that a refusal or an
// allocation failure leaves the chain as it was.
#include "zavi_channelcontroli.h"
#include "zavi_channelgroupi.h"

#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
namespace
{
// The unit's overall-gain parameter, when it has one.
bool gainParameterOf(DSPI *unit, int *index)
{
    return unit->getDataParameterIndex(ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, index) == ZAVI_OK && *index >= 0;
}

// A chain position (an index, or the head, the tail or the fader) as an index of a chain whose
// last position is last; false when it lies outside 0 to last.
bool resolveChainIndex(int index, int32_t last, int32_t fader, int32_t *at)
{
    switch (index)
    {
    case kChainHead: *at = 0; return true;
    case kChainTail: *at = last; return true;
    case kChainFader: *at = fader; return true;
    default: *at = index; return index >= 0 && index <= last;
    }
}

// Puts a gain entry into the list in front of the first entry of a unit at or after index.
void insertGainEntry(LinkedListNode &head, LinkedListNode *node, int32_t index)
{
    LinkedListNode *next = head.getNext();
    while (next != &head && gainModifierDSPIndex(next->getKey()) < index)
    {
        next = next->getNext();
    }
    node->addBefore(next);
}

// Enters the overall-gain parameter of the unit at index at into the chain's gain list.
ZAVI_RESULT addGainEntry(LinkedListNode &head, DSPI *unit, int32_t at, int parameter)
{
    LinkedListNode *node = &unit->mJob.mGainModifierNode;
    if (!ZAVI_ASSERT(node->isEmpty()))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    node->setData(unit);
    node->setKey(gainModifierKey(at, parameter));
    insertGainEntry(head, node, at);
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT ChannelControlI::getDSP(int index, DSPI **unit)
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *unit = nullptr;
    if (index < kChainTail)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mDSPHead)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (index == kChainFader)
    {
        *unit = mDSPFader;
        return ZAVI_OK;
    }
    if (index == kChainHead || index == 0)
    {
        *unit = mDSPHead;
        return ZAVI_OK;
    }
    if (index == kChainTail || index == mNumDSPs - 1)
    {
        *unit = mDSPTail;
        return ZAVI_OK;
    }
    if (index >= mNumDSPs)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    *unit = mDSPList[uint32_t(index)];
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getNumDSPs(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mNumDSPs;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getDSPIndex(DSPI *unit, int *index)
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (index)
    {
        *index = 0;
    }
    if (mDSPList.size() == 0)
    {
        return unit == mDSPHead && unit ? ZAVI_OK : ZAVI_ERR_DSP_NOT_FOUND;
    }
    for (uint32_t i = 0; i < mDSPList.size(); i++)
    {
        if (mDSPList[i] == unit)
        {
            if (index)
            {
                *index = int(i);
            }
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_DSP_NOT_FOUND;
}

ZAVI_RESULT ChannelControlI::faderIndex(int32_t *index)
{
    int found = 0;
    if (mDSPFader && getDSPIndex(mDSPFader, &found) != ZAVI_OK)
    {
        return ZAVI_TRACE(ZAVI_ERR_DSP_NOT_FOUND);
    }
    *index = found;
    return ZAVI_OK;
}

// The mixer takes the master group's head in the queue-lock section of its drain: an edit of that
// chain keeps the lock until the head it makes is published, so that the mixer never takes a head
// whose links are not yet drained, nor the old head with its links already gone. Any other chain's
// head is reached only through links, which the queue orders; its replacement may take the locks
// of a stream's voice, which come before the queue.
void ChannelControlI::releaseQueueUnlessHeadIsMixed(SystemCritScope &queue) const
{
    if (static_cast<const ChannelControlI *>(mSystem->mMasterChannelGroup) != this)
    {
        queue.unlock();
    }
}

ZAVI_RESULT ChannelControlI::pointFaderAtHead(DSPI *head)
{
    if (!mDSPFader)
    {
        return ZAVI_OK;
    }
    // The fader's own job is its clock when it heads the chain itself.
    return mDSPFader->setClockReference(head == mDSPFader ? nullptr : &head->mJob, false);
}

void ChannelControlI::renumberGainModifiers(int32_t from, int32_t delta)
{
    for (LinkedListNode *node = mGainModifierHead.getNext(); node != &mGainModifierHead; node = node->getNext())
    {
        const int32_t index = gainModifierDSPIndex(node->getKey());
        if (index >= from)
        {
            node->setKey(gainModifierKey(index + delta, gainModifierParamIndex(node->getKey())));
        }
    }
}

ZAVI_RESULT ChannelControlI::leaveOwnerChain(DSPI *unit, ChannelControlI *keep)
{
    ChannelControlI *owner = unit->mOwnerControl;
    if (!owner || owner == keep)
    {
        return ZAVI_OK;
    }
    // The unit cannot stand in two chains: its old owner's array and gain list would go stale.
    return owner->removeDSP(unit);
}

ZAVI_RESULT ChannelControlI::resolveAddIndex(int index, DSPI *unit, int32_t *at, int32_t *remaining, bool *inThisChain)
{
    int present = -1;
    *inThisChain = unit->mOwnerControl == this && getDSPIndex(unit, &present) == ZAVI_OK;
    *remaining = mNumDSPs - (*inThisChain ? 1 : 0);
    int32_t fader = 0;
    ZAVI_CHECK(faderIndex(&fader));
    fader -= *inThisChain && present < fader ? 1 : 0;
    return resolveChainIndex(index, *remaining, fader, at) ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

ZAVI_RESULT ChannelControlI::linkIntoChain(DSPI *unit, int32_t at, SystemCritScope &queue)
{
    unit->mOwnerControl = this;
    ZAVI_CHECK(unit->reset());
    unit->mJob.copyClockWindow(mDSPTail->mJob);
    unit->setFlag(DSPI_FLAG_IN_CHAIN);
    ZAVI_CHECK(unit->setActive(true, true));
    queue.relock();
    ZAVI_CHECK(mDSPHead->addInputChainAt(unit, -1, at, 1, false));
    if (at == 0)
    {
        ZAVI_CHECK(pointFaderAtHead(unit));
    }
    releaseQueueUnlessHeadIsMixed(queue);
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::addDSP(int index, DSPI *unit)
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mDSPHead)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    // A fader belongs to the object that made it.
    if (unit->hasFlag(DSPI_FLAG_RESERVED))
    {
        return ZAVI_ERR_DSP_RESERVED;
    }

    int32_t at = 0;
    int32_t remaining = 0;
    bool inThisChain = false;
    if (const ZAVI_RESULT resolved = resolveAddIndex(index, unit, &at, &remaining, &inThisChain); resolved != ZAVI_OK)
    {
        return resolved;
    }
    int parameter = -1;
    const bool modifier = gainParameterOf(unit, &parameter);
    if (modifier && (parameter >= kGainModifierIndexLimit || at >= kGainModifierIndexLimit))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    PoolArray<DSPI *> list(&mSystem->mDSPCachePool);
    ZAVI_CHECK(list.allocate(uint32_t(remaining + 1)));

    // Out of wherever it stands now; this chain's own removal may shift the fader, as counted.
    if (inThisChain)
    {
        ZAVI_CHECK(removeDSP(unit));
    }
    else
    {
        ZAVI_CHECK(leaveOwnerChain(unit, this));
    }
    if (!mDSPHead || mNumDSPs != remaining)
    {
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }

    SystemCritScope queue(mSystem, Lock::Queue, false);
    ZAVI_CHECK(linkIntoChain(unit, at, queue));

    renumberGainModifiers(at, 1);
    if (modifier)
    {
        ZAVI_CHECK(addGainEntry(mGainModifierHead, unit, at, parameter));
    }
    spliceIntoList(list, unit, at, remaining);

    if (at == 0 || at == mNumDSPs - 1)
    {
        ZAVI_CHECK(replaceHeadDSP(at == 0 ? unit : nullptr, at == mNumDSPs - 1 ? unit : nullptr));
    }
    queue.unlock();
    if (modifier)
    {
        ZAVI_CHECK(addToUpdateList());
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::removeDSP(DSPI *unit)
{
    if (!mDSPHead)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (mDSPHead == mDSPTail)
    {
        return ZAVI_OK;
    }
    if (!unit)
    {
        // Everything but the fader, from the head down.
        int32_t i = 0;
        while (mNumDSPs > 1 && i < mNumDSPs)
        {
            DSPI *next = mDSPList[uint32_t(i)];
            if (next == mDSPFader)
            {
                i++;
                continue;
            }
            ZAVI_CHECK(removeDSP(next));
        }
        return addToUpdateList();
    }
    if (unit->hasFlag(DSPI_FLAG_RESERVED))
    {
        return ZAVI_ERR_DSP_RESERVED;
    }
    int index = -1;
    if (getDSPIndex(unit, &index) != ZAVI_OK)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    const int32_t remaining = mNumDSPs - 1;
    PoolArray<DSPI *> list(&mSystem->mDSPCachePool);
    if (remaining > 1)
    {
        ZAVI_CHECK(list.allocate(uint32_t(remaining)));
    }
    DSPI *newHead = index == 0 ? mDSPList[1] : nullptr;
    DSPI *newTail = index == mNumDSPs - 1 ? mDSPList[uint32_t(index - 1)] : nullptr;

    SystemCritScope queue(mSystem, Lock::Queue);
    unit->clearFlag(DSPI_FLAG_IN_CHAIN);
    unit->mOwnerControl = nullptr;
    ZAVI_CHECK(unit->setActive(false, false));
    ZAVI_CHECK(unit->removeToInclusive(unit, false));
    if (newHead)
    {
        ZAVI_CHECK(pointFaderAtHead(newHead));
    }
    releaseQueueUnlessHeadIsMixed(queue);

    LinkedListNode *node = &unit->mJob.mGainModifierNode;
    if (!node->isEmpty())
    {
        node->removeNode();
    }
    renumberGainModifiers(index + 1, -1);

    uint32_t to = 0;
    for (uint32_t i = 0; i < mDSPList.size() && list.size(); i++)
    {
        if (int(i) != index)
        {
            list[to++] = mDSPList[i];
        }
    }
    mDSPList = static_cast<PoolArray<DSPI *> &&>(list);
    mNumDSPs = remaining;
    if (newHead || newTail)
    {
        ZAVI_CHECK(replaceHeadDSP(newHead, newTail));
    }
    queue.unlock();
    return addToUpdateList();
}

ZAVI_RESULT ChannelControlI::setDSPIndex(DSPI *unit, int index)
{
    if (!mDSPHead)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    int32_t fader = 0;
    ZAVI_CHECK(faderIndex(&fader));
    int32_t to = 0;
    if (!resolveChainIndex(index, mNumDSPs - 1, fader, &to))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int from = 0;
    if (getDSPIndex(unit, &from) != ZAVI_OK)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (from == to)
    {
        return ZAVI_OK;
    }
    const int32_t last = mNumDSPs - 1;
    DSPI *newHead = nullptr;
    DSPI *newTail = nullptr;
    if (to == 0)
    {
        newHead = unit;
    }
    else if (from == 0)
    {
        newHead = mDSPList[1];
    }
    if (to == last)
    {
        newTail = unit;
    }
    else if (from == last)
    {
        newTail = mDSPList[uint32_t(last - 1)];
    }

    moveWithinList(unit, from, to);
    resortGainModifiers();

    SystemCritScope queue(mSystem, Lock::Queue);
    ZAVI_CHECK(mDSPHead->addInputChainAt(unit, from, to, 1, false));
    if (newHead)
    {
        ZAVI_CHECK(pointFaderAtHead(newHead));
    }
    releaseQueueUnlessHeadIsMixed(queue);
    if (newHead || newTail)
    {
        ZAVI_CHECK(replaceHeadDSP(newHead, newTail));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::handHeadTo(DSPI *head, DSPI **old)
{
    *old = mDSPHead;
    setDSPHead(head);
    uint64_t start = 0;
    uint64_t end = 0;
    bool stopAtEnd = false;
    ZAVI_CHECK((*old)->getDelay(&start, &end, &stopAtEnd));
    ZAVI_CHECK(head->setDelay(start, end, stopAtEnd));
    ZAVI_CHECK(head->setPitch(true, mPitch));
    ZAVI_CHECK((*old)->setDelay(0, 0, false));
    return (*old)->setPitch(true, 1.0f);
}

void ChannelControlI::spliceIntoList(PoolArray<DSPI *> &list, DSPI *unit, int32_t at, int32_t remaining)
{
    uint32_t from = 0;
    for (int32_t i = 0; i <= remaining; i++)
    {
        if (i == at)
        {
            list[uint32_t(i)] = unit;
        }
        else
        {
            list[uint32_t(i)] = mDSPList.size() ? mDSPList[from++] : mDSPHead;
        }
    }
    mDSPList = static_cast<PoolArray<DSPI *> &&>(list);
    mNumDSPs = remaining + 1;
}

void ChannelControlI::moveWithinList(DSPI *unit, int32_t from, int32_t to)
{
    DSPI **units = mDSPList.data();
    if (from < to)
    {
        for (int32_t i = from; i < to; i++)
        {
            units[i] = units[i + 1];
        }
    }
    else
    {
        for (int32_t i = from; i > to; i--)
        {
            units[i] = units[i - 1];
        }
    }
    units[to] = unit;
}

void ChannelControlI::resortGainModifiers()
{
    LinkedListNode sorted;
    while (!mGainModifierHead.isEmpty())
    {
        LinkedListNode *node = mGainModifierHead.getNext();
        node->removeNode();
        int now = 0;
        getDSPIndex(node->getDataAs<DSPI>(), &now);
        node->setKey(gainModifierKey(now, gainModifierParamIndex(node->getKey())));
        insertGainEntry(sorted, node, now);
    }
    while (!sorted.isEmpty())
    {
        LinkedListNode *node = sorted.getNext();
        node->removeNode();
        node->addBefore(&mGainModifierHead);
    }
}

} // namespace ZAVI
