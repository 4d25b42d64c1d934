// zavi_hostqueue.h: the scope under which a host thread runs the mixer's queued graph edits itself.
#ifndef ZAVI_HOSTQUEUE_H
#define ZAVI_HOSTQUEUE_H

#include "zavi_systemi.h"

namespace ZAVI
{
// The locks under which a host thread may run the queued graph edits itself: the mixer's own
// DSP and preparation locks, in the mixer's order, before the queue lock, so that no edit runs
// while the mixer walks the graph; the drain then takes the sources lock too, which a song holds
// while it renders its own graph on another thread. Without a drain only the queue lock is taken.
class HostQueueScope
{
public:
    HostQueueScope(SystemI *system, bool drain)
        : mDSP(system, Lock::DSP, drain), mPrepare(system, Lock::Prepare, drain), mQueue(system, Lock::Queue)
    {
        if (drain)
        {
            system->flushDSPQueue(true);
        }
    }

private:
    SystemCritScope mDSP;
    SystemCritScope mPrepare;
    SystemCritScope mQueue;
};

} // namespace ZAVI

#endif
