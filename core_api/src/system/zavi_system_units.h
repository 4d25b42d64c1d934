// zavi_system_units.h: the lists a system keeps of its DSP units outside the graph. The units whose
// release the mixer deferred, the units with update callbacks, and the metering contexts with the
// count of units that meter.
#ifndef ZAVI_SYSTEM_UNITS_H
#define ZAVI_SYSTEM_UNITS_H

#include "zavi.h"

#include "../foundation/zavi_list.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{
class DSPI;

class SystemUnitLists
{
public:
    // Under Lock::DSPRelease: a unit whose release the mixer deferred, and the first of them,
    // taken off the list (null when none is left).
    void deferRelease(LinkedListNode &node) { node.addBefore(&mDSPReleaseListHead); }
    DSPI *takeDeferredRelease()
    {
        if (mDSPReleaseListHead.isEmpty())
        {
            return nullptr;
        }
        LinkedListNode *link = mDSPReleaseListHead.getNext();
        link->removeNode();
        return link->getDataAs<DSPI>();
    }

    // Under Lock::UpdateUnits: a unit joins the end of the list whose update callbacks the update
    // runs, from wherever it stood; the walk allows the visited unit to leave the list.
    void listForUpdateCallback(LinkedListNode &node)
    {
        node.removeNode();
        node.addBefore(&mUpdateCallbackUnits);
    }
    template <class Visit> void forEachUpdateUnit(Visit &&visit)
    {
        for (LinkedListNode *node = mUpdateCallbackUnits.getNext(); node != &mUpdateCallbackUnits;)
        {
            LinkedListNode *next = node->getNext();
            visit(node->getDataAs<DSPI>());
            node = next;
        }
    }

    // Under Lock::Metering: the metering contexts that the update publishes.
    ZAVI_RESULT addDSPMeteringContext(LinkedListNode *context);
    ZAVI_RESULT removeDSPMeteringContext(LinkedListNode *context);
    template <class Context, class Visit> void forEachMeteringContext(Visit &&visit)
    {
        for (LinkedListNode *node = mMeteringContexts.getNext(); node != &mMeteringContexts; node = node->getNext())
        {
            visit(node->getDataAs<Context>());
        }
    }
    // The units' meters that are on, one count for each half, read without a lock.
    void meterTurnedOn() { mNumMeteringUnits.fetch_add(1, std::memory_order_relaxed); }
    void meterTurnedOff() { mNumMeteringUnits.fetch_sub(1, std::memory_order_relaxed); }
    bool anyMeterOn() const { return mNumMeteringUnits.load(std::memory_order_relaxed) > 0; }

    std::atomic<int32_t> mNumMeteringUnits{0};
    LinkedListNode mUpdateCallbackUnits;

private:
    LinkedListNode mDSPReleaseListHead;
    LinkedListNode mMeteringContexts;
};

} // namespace ZAVI

#endif
