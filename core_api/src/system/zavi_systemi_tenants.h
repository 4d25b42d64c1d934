// zavi_systemi_tenants.h: what lives past its system's close but holds engine objects of that
// system. A song plays on private channels, units and sample sounds of its own, and its sound
// stays the host's after a close; the close takes every such tenant's engine side down while the
// channels, the connection pool and the groups still stand, so that the host's later release of
// the sound touches nothing that the close freed.
#ifndef ZAVI_SYSTEMI_TENANTS_H
#define ZAVI_SYSTEMI_TENANTS_H

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"

namespace ZAVI
{
class SystemTenants;

class SystemTenant
{
public:
    // Releases what the tenant holds of the engine; afterwards it holds nothing of it, and a
    // second call does nothing.
    virtual void releaseEngineObjects() = 0;

protected:
    SystemTenant() { mNode.setData(this); }
    ~SystemTenant() = default;
    // Leaves the list of the system that the tenant joined, unless its close took it out: a
    // tenant that its system's close has seen no longer reaches that system.
    void leaveSystem();

private:
    friend class SystemTenants;
    LinkedListNode mNode;
    SystemTenants *mList = nullptr;
};

// The tenants of one system. Songs come and go on the host's and the non-blocking threads, so the
// list is taken whole for each change.
class SystemTenants
{
public:
    SystemTenants() { mHead.initNode(); }
    SystemTenants(const SystemTenants &) = delete;
    SystemTenants &operator=(const SystemTenants &) = delete;

    void add(SystemTenant *tenant)
    {
        SpinScope scope(mBusy);
        tenant->mNode.addBefore(&mHead);
        tenant->mList = this;
    }
    void remove(SystemTenant *tenant)
    {
        SpinScope scope(mBusy);
        tenant->mNode.removeNode();
        tenant->mList = nullptr;
    }
    // The close: each tenant leaves the list, then releases its engine objects outside the lock.
    void releaseAll()
    {
        for (;;)
        {
            SystemTenant *tenant = nullptr;
            {
                SpinScope scope(mBusy);
                if (mHead.isEmpty())
                {
                    return;
                }
                tenant = mHead.getNext()->getDataAs<SystemTenant>();
                tenant->mNode.removeNode();
                tenant->mList = nullptr;
            }
            tenant->releaseEngineObjects();
        }
    }

private:
    LinkedListNode mHead;
    SpinLock mBusy;
};

inline void SystemTenant::leaveSystem()
{
    if (mList)
    {
        mList->remove(this);
    }
}

} // namespace ZAVI

#endif
