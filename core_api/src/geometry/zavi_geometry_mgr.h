// zavi_geometry_mgr.h: what all geometry objects of a system share: the list of the objects, the
// world octree of their boxes, the geometry lock, the list of objects changed since the last query, the changed flag
// that the 3D pass reads, the world size, and the geometry thread with its queue of occlusion
// requests with the time that the thread takes.
//
// Locks: the geometry lock guards the world octree, the dirty list and every object's polygons,
// transform, active flag and local octree, and every walk; it is taken inside the main lock,
// never the other way round. The request lock guards the queue and each request's fields; it is
// never held together with the geometry lock.
#ifndef ZAVI_GEOMETRY_MGR_H
#define ZAVI_GEOMETRY_MGR_H

#include "zavi_common.h"

#include "zavi_octree.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_timestamp.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class GeometryI;
class GeometryMgr;

enum OcclusionRequestState : uint32_t
{
    kOcclusionPending = 0,
    kOcclusionDone = 1, // results valid, not yet taken
    kOcclusionTaken = 2,
};

// One channel's or group's question to the geometry thread.
struct OcclusionRequest
{
    OcclusionRequest *next = this; // in the queue; self-linked when not queued
    OcclusionRequest *prev = this;
    std::atomic<uint32_t> state{kOcclusionPending};
    uint64_t handle = 0;
    ZAVI_VECTOR listener = {}; // the segment, fixed when queued
    ZAVI_VECTOR position = {};
    float direct = 0.0f;
    float reverb = 0.0f;
    // A newer question that came while this one was finished or being computed: it is asked
    // once the finished result has been taken.
    bool hasNewer = false;
    uint64_t newerHandle = 0;
    ZAVI_VECTOR newerListener = {};
    ZAVI_VECTOR newerPosition = {};

    bool queued() const { return next != this; }
};

class GeometryThread : public Thread
{
public:
    GeometryMgr *mManager = nullptr;
    // What the thread takes of a processor.
    const TimeStamp &time() const { return mTime; }

protected:
    ZAVI_RESULT threadFunc() override;

private:
    TimeStamp mTime;
};

class GeometryMgr
{
public:
    GeometryMgr();
    ~GeometryMgr();
    GeometryMgr(const GeometryMgr &) = delete;
    GeometryMgr &operator=(const GeometryMgr &) = delete;

    // Starts the manager once: locks, one request slot per virtual channel, the thread.
    ZAVI_RESULT init(SystemI *system);
    // Stops the thread and frees what init made; objects still alive are detached first.
    void close();
    bool started() const { return mStarted; }

    // The system's geometry objects, changed under the main lock: a new one joins the list, and
    // one leaves it as it is released or detached.
    void adopt(GeometryI *geometry);
    bool hasObjects() const { return !mObjects.isEmpty(); }
    // After the world size changed: every object leaves the octree, then each is placed again.
    void resizeObjects(float size);

    // One user per geometry object with storage keeps the world octree.
    void createOctree();
    void releaseOctree();
    Octree *worldOctree() { return mWorldUsers > 0 ? &mWorld : nullptr; }

    ZAVI_RESULT setWorldSize(float size);
    float worldSize() const { return mWorldSize; }

    // Direct and reverb occlusion between two points, on the calling thread.
    void getOcclusion(const ZAVI_VECTOR &from, const ZAVI_VECTOR &to, float *direct, float *reverb);

    // From the 3D pass, under the main lock: asks the thread about the segment, or refreshes
    // the question when it is still queued.
    void queueOcclusionRequest(uint64_t handle, const ZAVI_VECTOR &listener, const ZAVI_VECTOR &position);
    // The handle's finished answer, when there is one that was asked for this same handle; it
    // is taken, and a newer question for the slot goes to the thread.
    bool takeOcclusionResult(uint64_t handle, float *direct, float *reverb);
    // Takes a request out of the queue and waits while the thread computes it, so that its
    // owner may be freed.
    void withdrawRequest(OcclusionRequest *request);

    // Queues the object for the next flush and tells the 3D pass that geometry changed.
    void markDirty(GeometryI *geometry);
    void removeFromDirtyList(GeometryI *geometry);
    void setChanged() { mChanged.store(true, std::memory_order_relaxed); }
    bool changed() const { return mChanged.load(std::memory_order_relaxed); }
    void clearChanged() { mChanged.store(false, std::memory_order_relaxed); }

    ZAVI_OS_CRITICALSECTION *geometryLock() const { return mGeometryLock.get(); }
    SystemI *system() const { return mSystem; }
    // Counts polygon hits as the strongest single occluder instead of multiplying them.
    bool strongestOnly() const { return mStrongestOnly; }

    // One step of the geometry thread: false when there was nothing to do.
    bool serveOneRequest();
    // What the thread has before it: requests waiting, and whether it is answering one now.
    int32_t queuedRequests();
    bool answering();
    // What the geometry thread takes of a processor (System::getCPUUsage).
    const TimeStamp &threadTime() const { return mThread.time(); }

private:
    OcclusionRequest *requestFor(uint64_t handle);
    void append(OcclusionRequest *request);
    void flushDirty();

    SystemI *mSystem = nullptr;
    LinkedListNode mObjects; // GeometryI::mNode
    std::atomic<bool> mChanged{true};
    GeometryThread mThread;
    PoolArray<OcclusionRequest> mRequests;
    OcclusionRequest mQueue; // head of the queue
    CriticalSection mRequestLock;
    CriticalSection mGeometryLock;
    OcclusionRequest *mComputing = nullptr; // taken from the queue by the thread, under the request lock
    bool mStarted = false;
    bool mStrongestOnly = false;
    Octree mWorld;
    int32_t mWorldUsers = 0;
    GeometryI *mDirtyHead = nullptr;
    float mWorldSize = 1000.0f;
};

} // namespace ZAVI

#endif
