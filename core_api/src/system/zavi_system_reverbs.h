// zavi_system_reverbs.h: a system's reverb instances, the properties that the host gave each, and
// the 3D reverbs (zones) whose blend the update writes into one of them.
#ifndef ZAVI_SYSTEM_REVERBS_H
#define ZAVI_SYSTEM_REVERBS_H

#include "zavi.h"

#include "../foundation/zavi_list.h"

#include <cstdint>

namespace ZAVI
{
class DSPI;
class ReverbI;

constexpr int32_t kReverbInstances = 4;

// One of the four reverb instances: the unit made when properties are first set on it.
struct ReverbInstance
{
    DSPI *dsp = nullptr;
};

class SystemReverbs
{
public:
    // The unit of an instance (0 to 3), null while the instance has no properties.
    DSPI *reverbUnit(int32_t instance) const { return mReverbInstance[instance].dsp; }

    ReverbInstance mReverbInstance[kReverbInstances];
    // What the host set on each instance, clamped into the ranges.
    ZAVI_REVERB_PROPERTIES mReverbProperties[kReverbInstances] = {};

protected:
    // The 3D reverbs. A zone leaves the list by itself when it is released.
    void addZone(LinkedListNode &node) { node.addBefore(&mReverb3DHead); }
    bool hasZones() const { return !mReverb3DHead.isEmpty(); }
    ReverbI *firstZone() const { return mReverb3DHead.getNext()->getDataAs<ReverbI>(); }
    template <class Visit> void visitZones(Visit &&visit) const
    {
        for (LinkedListNode *node = mReverb3DHead.getNext(); node != &mReverb3DHead; node = node->getNext())
        {
            visit(node->getDataAs<ReverbI>());
        }
    }

private:
    LinkedListNode mReverb3DHead;
};

} // namespace ZAVI

#endif
