// zavi_geometry_mgr.cpp: the occlusion query, the request queue and the geometry thread.
#include "zavi_geometry_mgr.h"

#include "zavi_geometryi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../foundation/zavi_os.h"
#include "../system/zavi_systemi.h"

#include <new>

namespace ZAVI
{
namespace
{
constexpr uint32_t kIdleSleepMs = 10;
constexpr int kThreadSmoothing = 95;

// Called for the items that the octree traversal meets. The cast needs the node to sit at the very
// start of GeometryWorldItem.
bool visitGeometry(OctreeNode *item, void *context)
{
    OcclusionQuery *query = static_cast<OcclusionQuery *>(context);
    GeometryI *geometry = reinterpret_cast<GeometryWorldItem *>(item)->owner;
    query->geometry = geometry;
    return geometry->lineTest(query);
}
} // namespace

GeometryMgr::GeometryMgr()
{
    mThread.mManager = this;
    mWorld.init(mWorldSize);
}

GeometryMgr::~GeometryMgr() { close(); }

// A second call does nothing. Locks, slots and queue must be ready before the thread starts,
// because it looks for requests at once.
ZAVI_RESULT GeometryMgr::init(SystemI *system)
{
    if (mStarted)
    {
        return ZAVI_OK;
    }
    mSystem = system;
    mStrongestOnly = (system->mFlags & ZAVI_INIT_GEOMETRY_STRONGEST_OCCLUDER) != 0;
    ZAVI_CHECK(ZAVI_TRACE(mGeometryLock.create()));
    ZAVI_CHECK(ZAVI_TRACE(mRequestLock.create()));
    // One slot per channel, found by the channel's index in requestFor.
    ZAVI_CHECK(mRequests.allocate(uint64_t(system->mNumChannels > 0 ? system->mNumChannels : 0)));
    for (OcclusionRequest &request : mRequests)
    {
        new (&request) OcclusionRequest();
    }
    // An empty ring is a head linked to itself, which is what the queue's readers test for.
    mQueue.next = mQueue.prev = &mQueue;
    // Neither wake semaphore nor sleep is asked for, since threadFunc does its own idling.
    ZAVI_RESULT result = mThread.initThread("ZAVI geometry thread", nullptr, nullptr, ZAVI_THREAD_TYPE_GEOMETRY, false,
                                            0, system->threads(), true);
    if (result != ZAVI_OK)
    {
        mRequests.reset();
        mRequestLock.free();
        mGeometryLock.free();
        return ZAVI_TRACE(result);
    }
    // Until this is set requestFor gives null, so nothing can be queued and the new thread only
    // idles.
    mStarted = true;
    return ZAVI_OK;
}

void GeometryMgr::close()
{
    if (!mStarted)
    {
        return;
    }
    // Joined first, so that the geometry thread no longer touches the slots, queue and locks torn
    // down below.
    mThread.closeThread();
    // Objects that outlive the system keep their memory until the host releases them, but no
    // longer reach the manager.
    if (mSystem)
    {
        LockScope lock(mGeometryLock.get());
        // Relies on detach taking the object off mObjects; otherwise the loop would not end.
        while (!mObjects.isEmpty())
        {
            mObjects.getNext()->getDataAs<GeometryI>()->detach();
        }
    }
    mDirtyHead = nullptr;
    mWorldUsers = 0;
    mWorld.init(mWorldSize);
    mQueue.next = mQueue.prev = &mQueue;
    mComputing = nullptr;
    mRequests.reset();
    mRequestLock.free();
    mGeometryLock.free();
    mStarted = false;
}

// ---- The objects ----

void GeometryMgr::adopt(GeometryI *geometry) { geometry->mNode.addBefore(&mObjects); }

void GeometryMgr::resizeObjects(float size)
{
    // All objects leave the octree before the first one takes the new size, so the two sizes never
    // mix in the tree.
    for (LinkedListNode *node = mObjects.getNext(); node != &mObjects; node = node->getNext())
    {
        node->getDataAs<GeometryI>()->removeFromOctree();
    }
    for (LinkedListNode *node = mObjects.getNext(); node != &mObjects; node = node->getNext())
    {
        node->getDataAs<GeometryI>()->setWorldSize(size);
    }
}

// ---- The world octree ----

void GeometryMgr::createOctree()
{
    // Counts the users of the world octree; the first one starts with an empty tree.
    if (mWorldUsers++ == 0)
    {
        mWorld.init(mWorldSize);
    }
}

void GeometryMgr::releaseOctree()
{
    // close sets the count to 0, so a release by an object that outlives it changes nothing.
    if (mWorldUsers > 0 && --mWorldUsers == 0)
    {
        mWorld.init(mWorldSize);
    }
}

ZAVI_RESULT GeometryMgr::setWorldSize(float size)
{
    if (size == mWorldSize)
    {
        return ZAVI_OK;
    }
    LockScope lock(mGeometryLock.get());
    mWorldSize = size;
    mWorld.setWorldSize(size);
    return ZAVI_OK;
}

// ---- The dirty list ----

void GeometryMgr::markDirty(GeometryI *geometry)
{
    setChanged();
    // The flag keeps an object in the list once, however often it is marked; a second link would
    // overwrite mDirtyNext and lose the rest of the list.
    if (!geometry->mInDirtyList)
    {
        geometry->mInDirtyList = true;
        geometry->mDirtyNext = mDirtyHead;
        mDirtyHead = geometry;
    }
}

void GeometryMgr::removeFromDirtyList(GeometryI *geometry)
{
    if (!geometry->mInDirtyList)
    {
        return;
    }
    // Walks the pointers that lead to the objects, so the head needs no case of its own.
    for (GeometryI **link = &mDirtyHead; *link; link = &(*link)->mDirtyNext)
    {
        if (*link == geometry)
        {
            *link = geometry->mDirtyNext;
            break;
        }
    }
    geometry->mDirtyNext = nullptr;
    geometry->mInDirtyList = false;
}

// The list is detached and each object unlinked before its update, so one marked dirty again
// meanwhile goes onto the fresh list and waits for the next flush.
void GeometryMgr::flushDirty()
{
    GeometryI *geometry = mDirtyHead;
    mDirtyHead = nullptr;
    while (geometry)
    {
        GeometryI *following = geometry->mDirtyNext;
        geometry->mDirtyNext = nullptr;
        geometry->mInDirtyList = false;
        geometry->updateOctree();
        geometry = following;
    }
}

// ---- The query ----

void GeometryMgr::getOcclusion(const ZAVI_VECTOR &from, const ZAVI_VECTOR &to, float *direct, float *reverb)
{
    // Stays at 0, no occlusion, when the manager is not started or there is no world octree.
    float directResult = 0.0f;
    float reverbResult = 0.0f;
    if (mStarted)
    {
        LockScope lock(mGeometryLock.get());
        if (Octree *world = worldOctree())
        {
            // Pending changes must reach the tree before it is traversed; the geometry lock covers
            // both steps.
            flushDirty();
            OcclusionQuery query{{from.x, from.y, from.z}, {to.x, to.y, to.z}};
            query.strongestOnly = mStrongestOnly;
            world->traverse(visitGeometry, &query, query.a, query.b);
            // The query holds the complement of the answer: 0.25 left in direct gives an occlusion
            // of 0.75.
            directResult = 1.0f - query.direct;
            reverbResult = 1.0f - query.reverb;
        }
    }
    if (direct)
    {
        *direct = directResult;
    }
    if (reverb)
    {
        *reverb = reverbResult;
    }
}

// ---- Requests ----

OcclusionRequest *GeometryMgr::requestFor(uint64_t handle)
{
    if (!mStarted)
    {
        return nullptr;
    }
    // The mark bit tells channel handles from group handles.
    if (handle & ChannelHandle::kMark)
    {
        ChannelI *channel = nullptr;
        // Stale handles, channels of another system and indices outside the slot table all give
        // null, so the index below stays in range.
        if (ChannelI::validate(reinterpret_cast<ZAVI_CHANNEL *>(uintptr_t(handle)), &channel, nullptr) != ZAVI_OK ||
            channel->mSystem != mSystem || channel->mIndex < 0 || uint32_t(channel->mIndex) >= mRequests.size())
        {
            return nullptr;
        }
        return &mRequests[uint32_t(channel->mIndex)];
    }
    ChannelGroupI *group = nullptr;
    if (ChannelGroupI::validate(reinterpret_cast<ZAVI_CHANNELGROUP *>(uintptr_t(handle)), &group, nullptr) != ZAVI_OK ||
        group->mSystem != mSystem)
    {
        return nullptr;
    }
    // This request lives inside the group, so withdrawRequest has to run before the group's memory
    // goes.
    return &group->mOcclusionRequest;
}

void GeometryMgr::append(OcclusionRequest *request)
{
    // A queued request keeps its place; linking it twice would break the ring. Callers hold
    // mRequestLock.
    if (request->queued())
    {
        return;
    }
    ring::linkBefore(&mQueue, request);
}

void GeometryMgr::queueOcclusionRequest(uint64_t handle, const ZAVI_VECTOR &listener, const ZAVI_VECTOR &position)
{
    OcclusionRequest *request = requestFor(handle);
    if (!request)
    {
        return;
    }
    LockScope lock(mRequestLock.get());
    if (request->state.load(std::memory_order_relaxed) == kOcclusionDone || request == mComputing)
    {
        // The finished or running answer stays as it is; the newest question follows it.
        request->hasNewer = true;
        request->newerHandle = handle;
        request->newerListener = listener;
        request->newerPosition = position;
        return;
    }
    // A request still waiting is overwritten in place, so only the newest positions are computed.
    request->state.store(kOcclusionPending, std::memory_order_relaxed);
    request->handle = handle;
    request->listener = listener;
    request->position = position;
    append(request);
}

// Both outputs must be valid pointers; they are written even when an outdated handle makes the
// result false.
bool GeometryMgr::takeOcclusionResult(uint64_t handle, float *direct, float *reverb)
{
    OcclusionRequest *request = requestFor(handle);
    // Lets callers poll without the lock while no answer is ready. The acquire load pairs with the
    // release store in serveOneRequest.
    if (!request || request->state.load(std::memory_order_acquire) != kOcclusionDone)
    {
        return false;
    }
    LockScope lock(mRequestLock.get());
    request->state.store(kOcclusionTaken, std::memory_order_relaxed);
    // A slot whose channel was reused answers the old handle: that answer is dropped.
    const bool own = request->handle == handle;
    *direct = request->direct;
    *reverb = request->reverb;
    // Moves the saved question into the freed slot. The handle may change here, which is why own
    // is worked out beforehand.
    if (request->hasNewer)
    {
        request->hasNewer = false;
        request->state.store(kOcclusionPending, std::memory_order_relaxed);
        request->handle = request->newerHandle;
        request->listener = request->newerListener;
        request->position = request->newerPosition;
        append(request);
    }
    return own;
}

// Returns once the geometry thread is done with the request. Hold neither lock when calling: the
// thread needs both to finish its answer.
void GeometryMgr::withdrawRequest(OcclusionRequest *request)
{
    if (!mStarted)
    {
        return;
    }
    for (;;)
    {
        {
            LockScope lock(mRequestLock.get());
            if (request->queued())
            {
                ring::unlink(request);
            }
            request->hasNewer = false;
            if (mComputing != request)
            {
                return;
            }
        }
        // Sleeps outside the lock, which serveOneRequest needs in order to clear mComputing.
        ZAVI_OS_Time_Sleep(1);
    }
}

// Takes a request under the lock, computes without it and publishes under it again, so other
// threads can queue and collect during a long query.
bool GeometryMgr::serveOneRequest()
{
    OcclusionRequest *request = nullptr;
    ZAVI_VECTOR from;
    ZAVI_VECTOR to;
    {
        LockScope lock(mRequestLock.get());
        if (mQueue.next == &mQueue)
        {
            return false;
        }
        request = mQueue.next;
        ring::unlink(request);
        if (request->state.load(std::memory_order_relaxed) != kOcclusionPending)
        {
            return false;
        }
        // From here on queueOcclusionRequest saves new questions aside and withdrawRequest waits.
        mComputing = request;
        from = request->listener;
        to = request->position;
    }
    float direct = 0.0f;
    float reverb = 0.0f;
    getOcclusion(from, to, &direct, &reverb);
    LockScope lock(mRequestLock.get());
    request->direct = direct;
    request->reverb = reverb;
    // Stored after both results, so a reader that sees the done state also sees them.
    request->state.store(kOcclusionDone, std::memory_order_release);
    // Last touch of the request: once the lock is released, withdrawRequest may return and its
    // owner may free it.
    mComputing = nullptr;
    return true;
}

// Leaves out the request being computed, which is already unlinked; answering reports that one.
int32_t GeometryMgr::queuedRequests()
{
    if (!mStarted)
    {
        return 0;
    }
    LockScope lock(mRequestLock.get());
    int32_t count = 0;
    for (const OcclusionRequest *r = mQueue.next; r != &mQueue; r = r->next)
    {
        count++;
    }
    return count;
}

bool GeometryMgr::answering()
{
    if (!mStarted)
    {
        return false;
    }
    LockScope lock(mRequestLock.get());
    return mComputing != nullptr;
}

ZAVI_RESULT GeometryThread::threadFunc()
{
    mTime.stampIn();
    const bool served = mManager->serveOneRequest();
    mTime.stampOut(kThreadSmoothing);
    // Sleeps only when nothing was served, so a backlog is worked off without pauses. The sleep
    // follows stampOut and so is not counted as busy.
    if (!served)
    {
        ZAVI_OS_Time_Sleep(kIdleSleepMs);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
