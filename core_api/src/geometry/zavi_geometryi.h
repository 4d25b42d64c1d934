// zavi_geometryi.h: GeometryI, behind the public Geometry: planar convex polygons in object
// space, each with a direct and a reverb occlusion, placed in the world by a position, a
// rotation (forward and up) and a per-axis scale. Polygons are indexed in a local octree; the
// object itself is one item of the manager's world octree. Edits only record what changed: the
// manager brings the octrees up to date before each query (the flush).
//
// Everything the geometry thread reads is changed under the geometry lock. An object that
// outlives its system's close is detached: its calls give ZAVI_ERR_BAD_HANDLE and its release
// only frees it.
#ifndef ZAVI_GEOMETRYI_H
#define ZAVI_GEOMETRYI_H

#include "zavi_common.h"

#include "zavi_octree.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_memory.h"

namespace ZAVI
{
class GeometryMgr;
class GeometryI;
struct OcclusionQuery;

// The most vertices one polygon may have.
constexpr int32_t kMaxPolygonVertices = 65535;
// Bytes of a saved block before its polygons, and after them.
constexpr uint32_t kGeometryHeaderBytes = 20;
constexpr uint32_t kGeometryTrailerBytes = 48;

struct GeometryPolygon
{
    OctreeNode item; // first, so that the octree's callback reaches the polygon
    OctreeNode spare;
    float d = 0.0f; // plane: normal . p = d
    float normal[3] = {};
    float direct = 0.0f;
    float reverb = 0.0f;
    uint32_t firstVertex = 0;
    uint32_t numVertices = 0;
    bool doubleSided = false;
    bool degenerate = false; // the vertices span no area: never indexed, never occludes
    bool pending = false;    // on the pending list
    GeometryPolygon *pendingNext = nullptr;
};

// The object's item in the world octree.
struct GeometryWorldItem
{
    OctreeNode item; // first, so that the octree's callback reaches the object
    OctreeNode spare;
    GeometryI *owner = nullptr;
};

class GeometryI
{
public:
    explicit GeometryI(GeometryMgr *manager);
    GeometryI(const GeometryI &) = delete;
    GeometryI &operator=(const GeometryI &) = delete;

    // Makes the object's storage and gives it a handle; ZAVI_ERR_BAD_PARAMETER for capacities that
    // are negative or too large, ZAVI_ERR_INTERNAL_ERROR when it has storage already,
    // ZAVI_ERR_OUT_OF_MEMORY when memory runs out.
    ZAVI_RESULT alloc(int32_t maxPolygons, int32_t maxVertices);
    // Reads a block written by save into a fresh object.
    ZAVI_RESULT load(const void *data, int32_t size);
    // Ends the object (frees it). ZAVI_ERR_WRONG_THREAD when the calling thread may not take the
    // main lock.
    ZAVI_RESULT release();
    // Frees the object without touching the system: after a failed creation, or once detached.
    void destroy();

    ZAVI_RESULT addPolygon(float direct, float reverb, bool doubleSided, int32_t numVertices,
                           const ZAVI_VECTOR *vertices, int32_t *index);
    ZAVI_RESULT getNumPolygons(int32_t *count);
    ZAVI_RESULT getMaxPolygons(int32_t *maxPolygons, int32_t *maxVertices);
    ZAVI_RESULT getPolygonNumVertices(int32_t index, int32_t *count);
    ZAVI_RESULT getPolygonVertex(int32_t index, int32_t vertexIndex, ZAVI_VECTOR *vertex);
    ZAVI_RESULT setPolygonVertex(int32_t index, int32_t vertexIndex, const ZAVI_VECTOR *vertex);
    ZAVI_RESULT getPolygonAttributes(int32_t index, float *direct, float *reverb, bool *doubleSided);
    ZAVI_RESULT setPolygonAttributes(int32_t index, float direct, float reverb, bool doubleSided);
    ZAVI_RESULT getPosition(ZAVI_VECTOR *position);
    ZAVI_RESULT setPosition(const ZAVI_VECTOR *position);
    ZAVI_RESULT getRotation(ZAVI_VECTOR *forward, ZAVI_VECTOR *up);
    ZAVI_RESULT setRotation(const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up);
    ZAVI_RESULT getScale(ZAVI_VECTOR *scale);
    ZAVI_RESULT setScale(const ZAVI_VECTOR *scale);
    ZAVI_RESULT getActive(bool *active);
    ZAVI_RESULT setActive(bool active);
    ZAVI_API ZAVI_RESULT getUserData(void **userData);
    ZAVI_API ZAVI_RESULT setUserData(void *userData);
    ZAVI_RESULT save(void *data, int32_t *size);

    // ---- For the manager, under the geometry lock ----
    // Indexes the pending polygons and places the object in the world octree.
    void updateOctree();
    // Tests the query's world-space segment; false when the query asks to stop.
    bool lineTest(OcclusionQuery *query);
    void removeFromOctree();
    void setWorldSize(float size);
    // Leaves the manager for good (its system closes).
    void detach();

    uintptr_t handle() const { return mHandle; }
    bool attached() const { return mManager != nullptr; }

    LinkedListNode mNode; // in the system's list of geometry objects
    GeometryI *mDirtyNext = nullptr;
    bool mInDirtyList = false;

private:
    ZAVI_RESULT storeScale(const ZAVI_VECTOR &scale);
    void computeMatrices();
    void markDirty();
    void queuePending(GeometryPolygon *polygon);
    // A pending polygon's plane and padded box, and its place in the local octree (none while
    // it is degenerate).
    void indexPolygon(GeometryPolygon *polygon);
    // The world box around the local octree's bounds, and the object's place in the world octree.
    void placeInWorld();
    GeometryPolygon *polygonAt(int32_t index);
    void toLocal(const float world[3], float local[3]) const;
    void freeStorage();

    GeometryMgr *mManager;
    uintptr_t mHandle = 0;
    int32_t mMaxVertices = 0;
    int32_t mNumVertices = 0;
    int32_t mMaxPolygons = 0;
    int32_t mNumPolygons = 0;
    PoolArray<GeometryPolygon> mPolygons;
    PoolArray<ZAVI_VECTOR> mVertices;
    void *mUserData = nullptr;
    GeometryPolygon *mPendingHead = nullptr;
    OctreeBox mLocalBounds;
    bool mActive = true;
    ZAVI_VECTOR mForward = {0.0f, 0.0f, 1.0f};
    ZAVI_VECTOR mUp = {0.0f, 1.0f, 0.0f};
    ZAVI_VECTOR mPosition = {0.0f, 0.0f, 0.0f};
    ZAVI_VECTOR mScale = {1.0f, 1.0f, 1.0f};
    float mMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float mInverse[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    GeometryWorldItem mWorldItem;
    bool mHasStorage = false;
    Octree mOctree;
};

// The walk's context: the segment in world space, the transmission products and the object
// under test.
struct OcclusionQuery
{
    float a[3];
    float b[3];
    float direct = 1.0f;
    float reverb = 1.0f;
    GeometryI *geometry = nullptr;
    bool strongestOnly = false;
};

} // namespace ZAVI

#endif
