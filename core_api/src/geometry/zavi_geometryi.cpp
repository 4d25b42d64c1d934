// zavi_geometryi.cpp: geometry objects: polygons and their edits, the transform, the flush into
// the octrees, the segment test, and the saved block.
#include "zavi_geometryi.h"

#include "zavi_geometry_mgr.h"

#include "../codecs/zavi_riff.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_lock.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// A flat polygon's box has no thickness along one axis; the padding gives it some. A 1 x 1 square
// in the xy plane gets 0.01 on every side, so its z range becomes -0.01 to 0.01.
constexpr float kBoxPadding = 0.01f;       // of the largest extent, on every side of a polygon's box
constexpr float kStopTransmission = 0.05f; // a walk ends once both products fall below this
constexpr float kUnitSquaredMin = 0.9f;
constexpr float kUnitSquaredMax = 1.1f;
// Largest dot product of forward and up, either sign; for unit vectors that is about 0.6 degrees
// off a right angle.
constexpr float kPerpendicular = 0.01f;
constexpr uint8_t kGeometryMagic[4] = {'Z', 'A', 'V', 'I'};
// What one allocation of the pool may hold.
constexpr uint64_t kMaxStorageBytes = 0x7FFFFFFFull;

// Exact comparison without tolerance: the setters use it to skip edits that change nothing. A NaN
// equals nothing, itself included, so it never counts as unchanged.
bool same(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
float dot(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZAVI_VECTOR cross(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ZAVI_VECTOR minus(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Forward or up: finite (else ZAVI_ERR_BAD_FLOAT) and of unit length within a tenth of its square
// (else ZAVI_ERR_BAD_VECTORS).
ZAVI_RESULT checkDirection(const ZAVI_VECTOR &v)
{
    // Has to come before the range test: with a NaN both comparisons there are false, and the
    // vector would pass.
    if (!isFinite(v))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    const float squared = dot(v, v);
    if (squared < kUnitSquaredMin || squared > kUnitSquaredMax)
    {
        return ZAVI_ERR_BAD_VECTORS;
    }
    return ZAVI_OK;
}

// Appends little-endian 32-bit fields, or only counts them when it has no buffer.
class BlockWriter
{
public:
    BlockWriter(uint8_t *data, uint64_t capacity) : mData(data), mCapacity(capacity) {}
    ZAVI_RESULT put(uint32_t value)
    {
        // Without a buffer the capacity is not looked at and only the count grows; with one, a
        // field that does not fit whole is refused before any of its bytes is written.
        if (mData)
        {
            if (mWritten + 4 > mCapacity)
            {
                return ZAVI_ERR_BAD_PARAMETER;
            }
            for (int i = 0; i < 4; i++)
            {
                // Lowest byte first whatever the machine's own order: 0x04030201 is stored as 01
                // 02 03 04.
                mData[mWritten + i] = uint8_t(value >> (8 * i));
            }
        }
        mWritten += 4;
        return ZAVI_OK;
    }
    // The bits are stored, not a converted number, so a float comes back from
    // BlockReader::getFloat exactly as it was.
    ZAVI_RESULT putFloat(float value) { return put(std::bit_cast<uint32_t>(value)); }
    ZAVI_RESULT putVector(const ZAVI_VECTOR &v)
    {
        ZAVI_CHECK(putFloat(v.x));
        ZAVI_CHECK(putFloat(v.y));
        ZAVI_CHECK(putFloat(v.z));
        return ZAVI_OK;
    }
    uint64_t written() const { return mWritten; }

private:
    uint8_t *mData;
    uint64_t mCapacity;
    uint64_t mWritten = 0;
};

// Reads little-endian 32-bit fields; a read past the end fails with ZAVI_ERR_BAD_PARAMETER.
class BlockReader
{
public:
    BlockReader(const uint8_t *data, uint32_t size) : mData(data), mSize(size) {}
    ZAVI_RESULT get(uint32_t *value)
    {
        // mRead moves on only after this test, so it never passes mSize and the unsigned
        // subtraction cannot wrap.
        if (mSize - mRead < 4)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        *value = loadLE32(mData + mRead);
        mRead += 4;
        return ZAVI_OK;
    }
    ZAVI_RESULT getInt(int32_t *value)
    {
        uint32_t raw = 0;
        ZAVI_CHECK(get(&raw));
        *value = int32_t(raw);
        return ZAVI_OK;
    }
    ZAVI_RESULT getFloat(float *value)
    {
        uint32_t raw = 0;
        ZAVI_CHECK(get(&raw));
        *value = std::bit_cast<float>(raw);
        return ZAVI_OK;
    }
    ZAVI_RESULT getVector(ZAVI_VECTOR *v)
    {
        ZAVI_CHECK(getFloat(&v->x));
        ZAVI_CHECK(getFloat(&v->y));
        ZAVI_CHECK(getFloat(&v->z));
        return ZAVI_OK;
    }
    uint32_t remaining() const { return mSize - mRead; }

private:
    const uint8_t *mData;
    uint32_t mSize;
    uint32_t mRead = 0;
};
} // namespace

// The object starts without storage, and so without a place in the world octree; alloc gives it
// both.
GeometryI::GeometryI(GeometryMgr *manager) : mManager(manager)
{
    mNode.setData(this);
    // Leads from an item of the world octree back to the object it stands for.
    mWorldItem.owner = this;
    mOctree.init(manager->worldSize());
}

// ---- Storage and lifetime ----

ZAVI_RESULT GeometryI::alloc(int32_t maxPolygons, int32_t maxVertices)
{
    // Storage is given once; the arrays cannot be grown or replaced while the object has them.
    if (mHasStorage)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (maxPolygons < 0 || maxVertices < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Summed in 64 bits, since two large 32-bit counts would overflow before the limit could be
    // tested.
    const uint64_t bytes =
        uint64_t(maxPolygons) * sizeof(GeometryPolygon) + uint64_t(maxVertices) * sizeof(ZAVI_VECTOR);
    if (bytes > kMaxStorageBytes)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Both arrays are made in locals first: if an allocation or the handle fails, the members
    // still describe an object without storage.
    PoolArray<GeometryPolygon> polygons;
    PoolArray<ZAVI_VECTOR> vertices;
    ZAVI_CHECK(polygons.allocate(uint64_t(maxPolygons)));
    ZAVI_CHECK(vertices.allocate(uint64_t(maxVertices)));
    for (GeometryPolygon &polygon : polygons)
    {
        new (&polygon) GeometryPolygon();
    }
    // The handle outlives the storage: freeStorage leaves it alone, and release or destroy takes
    // it back.
    if (!mHandle)
    {
        ZAVI_CHECK(handles().add(this, HandleKind::Geometry, &mHandle));
    }
    mPolygons = std::move(polygons);
    mVertices = std::move(vertices);
    mMaxPolygons = maxPolygons;
    mMaxVertices = maxVertices;
    mHasStorage = true;

    LockScope lock(mManager->geometryLock());
    // Must come before the next line: worldOctree() returns null while no object with storage uses
    // the octree.
    mManager->createOctree();
    // The object lends the world octree a spare node along with its item; freeStorage takes it
    // back, because the node lies inside this object.
    mManager->worldOctree()->addPoolNode(&mWorldItem.spare);
    return ZAVI_OK;
}

// Out of the world octree and off the manager's supply; under the geometry lock.
void GeometryI::freeStorage()
{
    // The flag makes a second call harmless to the manager: the octree's user count drops once for
    // each alloc.
    if (mHasStorage && mManager)
    {
        // The manager's list links the objects themselves, so this one has to leave before its
        // polygons go.
        mManager->removeFromDirtyList(this);
        if (Octree *world = mManager->worldOctree())
        {
            // Item and spare node leave before releaseOctree, which may end the octree's last use
            // and make worldOctree() return null.
            world->removeItem(&mWorldItem.item);
            world->takePoolNode(&mWorldItem.spare);
        }
        mManager->releaseOctree();
        mManager->setChanged();
    }
    mHasStorage = false;
    // The pending list runs through the polygon array, so its head must not outlive the array
    // freed below.
    mPendingHead = nullptr;
    mPolygons.reset();
    mVertices.reset();
    mNumPolygons = mMaxPolygons = 0;
    mNumVertices = mMaxVertices = 0;
}

// Cuts the object loose from a manager that is closing. The object itself stays alive with its
// handle: from then on its calls answer ZAVI_ERR_BAD_HANDLE, load answers ZAVI_ERR_BAD_PARAMETER,
// and release still frees it. Takes no lock itself; the caller holds what freeStorage needs.
void GeometryI::detach()
{
    freeStorage();
    mNode.removeNode();
    mManager = nullptr;
}

// Frees the object without the main lock and without a system update. It also serves a detached
// object, whose storage is already gone and which has no lock left to take.
void GeometryI::destroy()
{
    if (mManager)
    {
        LockScope lock(mManager->geometryLock());
        freeStorage();
    }
    handles().remove(mHandle);
    mHandle = 0;
    GeometryI *self = this;
    ZAVI_DELETE(self);
}

ZAVI_RESULT GeometryI::release()
{
    if (!mManager)
    {
        destroy();
        return ZAVI_OK;
    }
    // The main lock comes first, so that a thread that may not take it changes nothing; the
    // geometry lock is then taken inside it, as the update takes the two.
    SystemI *system = mManager->system();
    SystemLockScope main;
    ZAVI_CHECK(main.lock(system));
    {
        // The inner scope gives the geometry lock back before the update runs; the main lock stays
        // held across both.
        LockScope lock(mManager->geometryLock());
        freeStorage();
    }
    // Every 3D channel recomputes its occlusion without this object.
    system->update();
    // Still under the main lock, which guards the manager's list of objects.
    mNode.removeNode();
    main.unlock();
    handles().remove(mHandle);
    mHandle = 0;
    mManager = nullptr;
    GeometryI *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

// ---- Polygons ----

GeometryPolygon *GeometryI::polygonAt(int32_t index)
{
    // Bounded by the polygons added so far, not by the room for them, so that an unfilled slot is
    // never handed out. The null return is how the callers detect a bad index.
    return index >= 0 && index < mNumPolygons ? &mPolygons[uint32_t(index)] : nullptr;
}

void GeometryI::markDirty() { mManager->markDirty(this); }

// Puts a polygon at the head of the list that updateOctree empties. Called under the geometry
// lock.
void GeometryI::queuePending(GeometryPolygon *polygon)
{
    // A polygon may be edited many times before a flush but is linked once. Linking the head a
    // second time would make it its own successor, and updateOctree would never reach the end.
    if (polygon->pending)
    {
        return;
    }
    polygon->pending = true;
    polygon->pendingNext = mPendingHead;
    mPendingHead = polygon;
}

ZAVI_RESULT GeometryI::addPolygon(float direct, float reverb, bool doubleSided, int32_t numVertices,
                                  const ZAVI_VECTOR *vertices, int32_t *index)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    // The vertex sum is taken in 64 bits so that it cannot overflow. Polygons share one vertex
    // array, so a call can fail for lack of vertices while polygon slots are still free.
    if (!vertices || numVertices < 3 || numVertices > kMaxPolygonVertices || mNumPolygons >= mMaxPolygons ||
        int64_t(mNumVertices) + numVertices > int64_t(mMaxVertices))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!allFinite(direct, reverb, std::span<const ZAVI_VECTOR>(vertices, size_t(numVertices))))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mManager->geometryLock());
    GeometryPolygon &polygon = mPolygons[uint32_t(mNumPolygons)];
    polygon = GeometryPolygon();
    // An offset into the shared vertex array, not a pointer. Vertices are packed in the order of
    // adding: after a triangle and a square, the next polygon starts at vertex 7.
    polygon.firstVertex = uint32_t(mNumVertices);
    polygon.numVertices = uint32_t(numVertices);
    polygon.direct = direct;
    polygon.reverb = reverb;
    polygon.doubleSided = doubleSided;
    ZAVI_VECTOR *store = &mVertices[polygon.firstVertex];
    // load has already read the vertices into this very place and passes a pointer to it; then
    // there is nothing to copy.
    if (store != vertices)
    {
        // memmove, because the source may overlap the destination when it lies in the same array.
        std::memmove(store, vertices, sizeof(ZAVI_VECTOR) * uint32_t(numVertices));
    }
    // Normal and box are not computed here; the next flush does that for all queued polygons
    // together.
    queuePending(&polygon);
    if (index)
    {
        *index = mNumPolygons;
    }
    mNumPolygons++;
    mNumVertices += numVertices;
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getNumPolygons(int32_t *count)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mNumPolygons;
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getMaxPolygons(int32_t *maxPolygons, int32_t *maxVertices)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (maxPolygons)
    {
        *maxPolygons = mMaxPolygons;
    }
    if (maxVertices)
    {
        *maxVertices = mMaxVertices;
    }
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getPolygonNumVertices(int32_t index, int32_t *count)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    const GeometryPolygon *polygon = polygonAt(index);
    if (!polygon)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (count)
    {
        *count = int32_t(polygon->numVertices);
    }
    return ZAVI_OK;
}

// Gives the vertex as it was stored, in the object's local space, without position, rotation or
// scale.
ZAVI_RESULT GeometryI::getPolygonVertex(int32_t index, int32_t vertexIndex, ZAVI_VECTOR *vertex)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    const GeometryPolygon *polygon = polygonAt(index);
    if (!polygon || vertexIndex < 0 || uint32_t(vertexIndex) >= polygon->numVertices || !vertex)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *vertex = mVertices[polygon->firstVertex + uint32_t(vertexIndex)];
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::setPolygonVertex(int32_t index, int32_t vertexIndex, const ZAVI_VECTOR *vertex)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    GeometryPolygon *polygon = polygonAt(index);
    if (!polygon || vertexIndex < 0 || uint32_t(vertexIndex) >= polygon->numVertices || !vertex)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!isFinite(*vertex))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mManager->geometryLock());
    ZAVI_VECTOR &stored = mVertices[polygon->firstVertex + uint32_t(vertexIndex)];
    // An equal vertex returns before anything is queued, so the 3D pass is not told of a change
    // that did not happen.
    if (same(stored, *vertex))
    {
        return ZAVI_OK;
    }
    stored = *vertex;
    // Queued whatever it was before: a polygon that had no area may have one now.
    mOctree.removeItem(&polygon->item);
    queuePending(polygon);
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getPolygonAttributes(int32_t index, float *direct, float *reverb, bool *doubleSided)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    const GeometryPolygon *polygon = polygonAt(index);
    if (!polygon)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mManager->geometryLock());
    if (direct)
    {
        *direct = polygon->direct;
    }
    if (reverb)
    {
        *reverb = polygon->reverb;
    }
    if (doubleSided)
    {
        *doubleSided = polygon->doubleSided;
    }
    return ZAVI_OK;
}

// The polygon is not queued for indexing, since neither factor nor the side flag affects its box
// or plane. The object is still marked dirty, so that the 3D pass learns that its occlusion
// results are out of date.
ZAVI_RESULT GeometryI::setPolygonAttributes(int32_t index, float direct, float reverb, bool doubleSided)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    GeometryPolygon *polygon = polygonAt(index);
    if (!polygon)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!allFinite(direct, reverb))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mManager->geometryLock());
    polygon->direct = direct;
    polygon->reverb = reverb;
    polygon->doubleSided = doubleSided;
    markDirty();
    return ZAVI_OK;
}

// ---- The transform ----

// R has the rows side x sx, up x sy and forward x sz; its inverse the transposed rows over the
// same scales.
void GeometryI::computeMatrices()
{
    // With up (0,1,0) and forward (0,0,1) this gives (1,0,0), so the default axes with a scale of
    // 1 yield the identity matrix.
    const ZAVI_VECTOR side = cross(mUp, mForward);
    const ZAVI_VECTOR rows[3] = {side, mUp, mForward};
    const float scale[3] = {mScale.x, mScale.y, mScale.z};
    for (int r = 0; r < 3; r++)
    {
        const float v[3] = {rows[r].x, rows[r].y, rows[r].z};
        for (int c = 0; c < 3; c++)
        {
            mMatrix[r][c] = v[c] * scale[r];
            // The transposed rows invert a rotation only when they are of unit length and
            // perpendicular, which is why setRotation tests both. The division is why storeScale
            // refuses a zero on any axis.
            mInverse[c][r] = v[c] / scale[r];
        }
    }
}

// Undoes placeInWorld's mapping in reverse order: first the position is subtracted, then the
// inverse matrix is applied.
void GeometryI::toLocal(const float world[3], float local[3]) const
{
    const float d[3] = {world[0] - mPosition.x, world[1] - mPosition.y, world[2] - mPosition.z};
    for (int r = 0; r < 3; r++)
    {
        local[r] = mInverse[r][0] * d[0] + mInverse[r][1] * d[1] + mInverse[r][2] * d[2];
    }
}

ZAVI_RESULT GeometryI::getPosition(ZAVI_VECTOR *position)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = mPosition;
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::setPosition(const ZAVI_VECTOR *position)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!isFinite(*position))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    LockScope lock(mManager->geometryLock());
    if (same(*position, mPosition))
    {
        return ZAVI_OK;
    }
    mPosition = *position;
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getRotation(ZAVI_VECTOR *forward, ZAVI_VECTOR *up)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (forward)
    {
        *forward = mForward;
    }
    if (up)
    {
        *up = mUp;
    }
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::setRotation(const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!forward || !up)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mManager->geometryLock());
    // Before the checks, as the stored pair needs no second test. A NaN cannot leave here, since
    // it compares unequal to everything.
    if (same(*forward, mForward) && same(*up, mUp))
    {
        return ZAVI_OK;
    }
    // All tests come before the first assignment, so a refused call leaves the old rotation and
    // matrices in place.
    ZAVI_CHECK(checkDirection(*forward));
    ZAVI_CHECK(checkDirection(*up));
    const float perpendicular = dot(*forward, *up);
    if (perpendicular < -kPerpendicular || perpendicular > kPerpendicular)
    {
        return ZAVI_ERR_BAD_VECTORS;
    }
    mForward = *forward;
    mUp = *up;
    computeMatrices();
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getScale(ZAVI_VECTOR *scale)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!scale)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *scale = mScale;
    return ZAVI_OK;
}

// Common to setScale and load. Expects a manager, which both have tested. Negative factors are
// accepted and mirror the object; only zero is refused, because it has no inverse.
ZAVI_RESULT GeometryI::storeScale(const ZAVI_VECTOR &scale)
{
    if (!isFinite(scale))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mManager->geometryLock());
    if (same(scale, mScale))
    {
        return ZAVI_OK;
    }
    mScale = scale;
    computeMatrices();
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::setScale(const ZAVI_VECTOR *scale)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!scale)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return storeScale(*scale);
}

ZAVI_RESULT GeometryI::getActive(bool *active)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!active)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *active = mActive;
    return ZAVI_OK;
}

// Switching takes effect at the next flush, where placeInWorld adds the object to the world octree
// or removes it. The polygons stay in the local octree either way.
ZAVI_RESULT GeometryI::setActive(bool active)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    LockScope lock(mManager->geometryLock());
    mActive = active;
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::getUserData(void **userData)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!userData)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *userData = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT GeometryI::setUserData(void *userData)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    mUserData = userData;
    return ZAVI_OK;
}

// ---- The flush ----

void GeometryI::indexPolygon(GeometryPolygon *polygon)
{
    const ZAVI_VECTOR *v = &mVertices[polygon->firstVertex];
    const uint32_t n = polygon->numVertices;
    ZAVI_VECTOR normal = {0.0f, 0.0f, 0.0f};
    // Sums the cross products of a fan around vertex 0, whose length is twice the area. The square
    // (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,1) twice, so (0,0,2) of length 2, and the
    // normal (0,0,1).
    for (uint32_t k = 1; k + 1 < n; k++)
    {
        const ZAVI_VECTOR c = cross(minus(v[k], v[0]), minus(v[k + 1], v[0]));
        normal = {normal.x + c.x, normal.y + c.y, normal.z + c.z};
    }
    // Squared in double, as the squares of very large or very small floats would overflow or
    // vanish.
    const double length =
        std::sqrt(double(normal.x) * normal.x + double(normal.y) * normal.y + double(normal.z) * normal.z);
    // Written as a negation so that a NaN length counts as degenerate too, which "length <= 0"
    // would miss.
    polygon->degenerate = !(length > 0.0);
    if (!polygon->degenerate)
    {
        normal = {float(normal.x / length), float(normal.y / length), float(normal.z / length)};
    }
    polygon->normal[0] = normal.x;
    polygon->normal[1] = normal.y;
    polygon->normal[2] = normal.z;
    // The plane is the set of points p with dot(normal, p) == d; any vertex of a flat polygon
    // would give the same d.
    polygon->d = dot(normal, v[0]);

    mOctree.addPoolNode(&polygon->spare);
    OctreeBox box;
    box.v[0] = box.v[1] = v[0].x;
    box.v[2] = box.v[3] = v[0].y;
    box.v[4] = box.v[5] = v[0].z;
    for (uint32_t k = 1; k < n; k++)
    {
        box.join(OctreeBox{{v[k].x, v[k].x, v[k].y, v[k].y, v[k].z, v[k].z}});
    }
    const float pad = kBoxPadding * std::max({box.v[1] - box.v[0], box.v[3] - box.v[2], box.v[5] - box.v[4]});
    for (int axis = 0; axis < 3; axis++)
    {
        box.v[axis * 2] -= pad;
        box.v[axis * 2 + 1] += pad;
    }
    polygon->item.box = box;
    if (polygon->degenerate)
    {
        // Without area there is no plane to cross, so the polygon is kept out of every walk. It
        // keeps its index and vertices, and a later setPolygonVertex may bring it back.
        mOctree.removeItem(&polygon->item);
    }
    else
    {
        mOctree.updateItem(&polygon->item);
    }
}

// Renews the object's box in the world octree. Runs after the polygons are indexed, because the
// local bounds come from the local octree.
void GeometryI::placeInWorld()
{
    mLocalBounds = mOctree.getBounds();

    // The world box encloses the transformed local box: centre moved by R, half extents by |R|.
    const float centre[3] = {(mLocalBounds.v[0] + mLocalBounds.v[1]) * 0.5f,
                             (mLocalBounds.v[2] + mLocalBounds.v[3]) * 0.5f,
                             (mLocalBounds.v[4] + mLocalBounds.v[5]) * 0.5f};
    const float half[3] = {(mLocalBounds.v[1] - mLocalBounds.v[0]) * 0.5f,
                           (mLocalBounds.v[3] - mLocalBounds.v[2]) * 0.5f,
                           (mLocalBounds.v[5] - mLocalBounds.v[4]) * 0.5f};
    const float position[3] = {mPosition.x, mPosition.y, mPosition.z};
    for (int r = 0; r < 3; r++)
    {
        const float c = position[r] + mMatrix[r][0] * centre[0] + mMatrix[r][1] * centre[1] + mMatrix[r][2] * centre[2];
        // The absolute values keep the extent positive under rotation and negative scale. Turned
        // 45 degrees about y at scale 1, half extents of 1 on x and z become 0.707 + 0.707 = 1.414
        // on both axes.
        const float e = std::fabs(mMatrix[r][0]) * half[0] + std::fabs(mMatrix[r][1]) * half[1] +
                        std::fabs(mMatrix[r][2]) * half[2];
        mWorldItem.item.box.v[r * 2] = c - e;
        mWorldItem.item.box.v[r * 2 + 1] = c + e;
    }
    Octree *world = mManager->worldOctree();
    if (!world)
    {
        return;
    }
    if (mActive)
    {
        world->updateItem(&mWorldItem.item);
    }
    else
    {
        world->removeItem(&mWorldItem.item);
    }
}

// The object's part of a flush: indexes the queued polygons, then places the object. Takes no lock
// itself; the geometry lock must be held, as both octrees and the pending list change.
void GeometryI::updateOctree()
{
    GeometryPolygon *polygon = mPendingHead;
    mPendingHead = nullptr;
    while (polygon)
    {
        // Read before the link is cleared; the cleared flag then lets a later edit queue the
        // polygon again.
        GeometryPolygon *following = polygon->pendingNext;
        polygon->pendingNext = nullptr;
        polygon->pending = false;
        indexPolygon(polygon);
        polygon = following;
    }
    placeInWorld();
}

// Takes the object out of the world octree only; its polygons stay in the local one, and the next
// flush of the object can place it again.
void GeometryI::removeFromOctree()
{
    if (!mManager)
    {
        return;
    }
    LockScope lock(mManager->geometryLock());
    if (Octree *world = mManager->worldOctree())
    {
        world->removeItem(&mWorldItem.item);
    }
}

// Both octrees are rebuilt at the next flush.
void GeometryI::setWorldSize(float size)
{
    if (!mManager)
    {
        return;
    }
    LockScope lock(mManager->geometryLock());
    mOctree.setWorldSize(size);
    // Every polygon is queued, degenerate ones included, so that the flush rebuilds the whole
    // local octree for the new size.
    for (int32_t i = 0; i < mNumPolygons; i++)
    {
        GeometryPolygon *polygon = &mPolygons[uint32_t(i)];
        mOctree.removeItem(&polygon->item);
        queuePending(polygon);
    }
    markDirty();
}

// ---- The segment test ----

namespace
{
// What testPolygon needs besides the octree node: the query to update, the array that firstVertex
// counts from, and the segment's ends in local space.
struct LocalWalk
{
    OcclusionQuery *query;
    const ZAVI_VECTOR *vertices;
    float a[3];
    float b[3];
};

// Called for the items a walk meets; true goes on with the walk, false ends it.
bool testPolygon(OctreeNode *node, void *context)
{
    LocalWalk *walk = static_cast<LocalWalk *>(context);
    // The cast holds only while the octree node sits at the very start of GeometryPolygon; a
    // member placed before it would break this.
    const GeometryPolygon *polygon = reinterpret_cast<const GeometryPolygon *>(node);
    const float *n = polygon->normal;
    const float *a = walk->a;
    const float *b = walk->b;
    // Signed distances of the two ends from the plane, positive in front. An end exactly on the
    // plane gives 0 and counts as no crossing.
    const float da = n[0] * a[0] + n[1] * a[1] + n[2] * a[2] - polygon->d;
    const float db = n[0] * b[0] + n[1] * b[1] + n[2] * b[2] - polygon->d;
    // From behind to the front always crosses; from the front to behind only a double-sided polygon.
    const bool crossing = (da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f && polygon->doubleSided);
    if (!crossing)
    {
        return true;
    }
    // The signs differ here, so the divisor is not zero. With da = -1 and db = 3, t = -1 / -4 =
    // 0.25, a quarter of the way from a to b.
    const float t = da / (da - db);
    const ZAVI_VECTOR p = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
    const ZAVI_VECTOR normal = {n[0], n[1], n[2]};
    const ZAVI_VECTOR *v = walk->vertices + polygon->firstVertex;
    const uint32_t count = polygon->numVertices;
    for (uint32_t i = 0; i < count; i++)
    {
        const ZAVI_VECTOR &from = v[i];
        const ZAVI_VECTOR &to = v[i + 1 < count ? i + 1 : 0];
        // Points on an edge count as inside; the polygon is taken to be convex.
        if (dot(cross(minus(to, from), normal), minus(p, from)) > 0.0f)
        {
            return true;
        }
    }
    OcclusionQuery *query = walk->query;
    // Turns the occlusion into the share that passes: 0.3 lets 0.7 through.
    const float direct = 1.0f - polygon->direct;
    const float reverb = 1.0f - polygon->reverb;
    if (query->strongestOnly)
    {
        // Both values are taken from one polygon, the one with the least direct transmission;
        // reverb decides only between equals. Two polygons of occlusion 0.5 leave 0.5 here, but
        // 0.25 when multiplied.
        if (direct < query->direct || (direct == query->direct && reverb < query->reverb))
        {
            query->direct = direct;
            query->reverb = reverb;
        }
    }
    else
    {
        // Goes on from what the query already holds, so polygons of other objects met by the same
        // query count in as well.
        query->direct *= direct;
        query->reverb *= reverb;
    }
    // Both must be low: at direct 0.04 and reverb 0.5 the walk goes on, since reverb can still
    // change audibly.
    return !(query->direct < kStopTransmission && query->reverb < kStopTransmission);
}
} // namespace

// Moves the segment into local space instead of moving the polygons into the world, so planes and
// boxes need no update when the object moves. The mapping is linear, so crossings and their order
// along the segment are the same in both spaces. Takes no lock; the caller must hold the geometry
// lock.
bool GeometryI::lineTest(OcclusionQuery *query)
{
    LocalWalk walk{query, mVertices.data(), {}, {}};
    toLocal(query->a, walk.a);
    toLocal(query->b, walk.b);
    return mOctree.traverse(testPolygon, &walk, walk.a, walk.b);
}

// ---- The saved block ----

ZAVI_RESULT GeometryI::save(void *data, int32_t *size)
{
    if (!mManager)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!size)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (data && *size < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mManager->geometryLock());
    BlockWriter writer(static_cast<uint8_t *>(data), data ? uint64_t(*size) : 0);
    uint64_t measured = kGeometryHeaderBytes + kGeometryTrailerBytes;
    for (int32_t i = 0; i < mNumPolygons; i++)
    {
        // Vertex count, two factors and the side flag take 16 bytes, each vertex 12, so a triangle
        // takes 52.
        measured += 16 + 12 * uint64_t(mPolygons[uint32_t(i)].numVertices);
    }
    // The size is handed out as int32_t, so a larger block could not be described.
    if (measured > uint64_t(INT32_MAX))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(writer.put(loadLE32(kGeometryMagic)));
    // The block states its own length, which load compares with the size it is given.
    ZAVI_CHECK(writer.put(data ? uint32_t(*size) : uint32_t(measured)));
    ZAVI_CHECK(writer.put(uint32_t(mNumPolygons)));
    ZAVI_CHECK(writer.put(uint32_t(mMaxPolygons)));
    ZAVI_CHECK(writer.put(uint32_t(mMaxVertices)));
    for (int32_t i = 0; i < mNumPolygons; i++)
    {
        const GeometryPolygon &polygon = mPolygons[uint32_t(i)];
        ZAVI_CHECK(writer.put(polygon.numVertices));
        for (uint32_t k = 0; k < polygon.numVertices; k++)
        {
            ZAVI_CHECK(writer.putVector(mVertices[polygon.firstVertex + k]));
        }
        ZAVI_CHECK(writer.putFloat(polygon.direct));
        ZAVI_CHECK(writer.putFloat(polygon.reverb));
        ZAVI_CHECK(writer.put(polygon.doubleSided ? 1 : 0));
    }
    ZAVI_CHECK(writer.putVector(mForward));
    ZAVI_CHECK(writer.putVector(mUp));
    ZAVI_CHECK(writer.putVector(mPosition));
    ZAVI_CHECK(writer.putVector(mScale));
    if (!data)
    {
        *size = int32_t(writer.written());
        return ZAVI_OK;
    }
    return writer.written() == uint64_t(*size) ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

// Fills an object that has no storage yet, reading the fields in the order that save writes them.
// The geometry lock is held throughout while alloc, addPolygon and the setters take it again, so
// it has to be re-entrant.
ZAVI_RESULT GeometryI::load(const void *data, int32_t size)
{
    if (!data || size < 0 || !mManager)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(mManager->geometryLock());
    BlockReader reader(static_cast<const uint8_t *>(data), uint32_t(size));
    uint32_t magic = 0;
    uint32_t stated = 0;
    ZAVI_CHECK(reader.get(&magic));
    ZAVI_CHECK(reader.get(&stated));
    if (magic != loadLE32(kGeometryMagic) || stated != uint32_t(size))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    int32_t numPolygons = 0;
    int32_t maxPolygons = 0;
    int32_t maxVertices = 0;
    ZAVI_CHECK(reader.getInt(&numPolygons));
    ZAVI_CHECK(reader.getInt(&maxPolygons));
    ZAVI_CHECK(reader.getInt(&maxVertices));
    // Together the two tests also rule out a negative maxPolygons; alloc tests maxVertices.
    if (numPolygons < 0 || numPolygons > maxPolygons)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A failure after this point leaves the object with its storage and the polygons read so far.
    ZAVI_CHECK(alloc(maxPolygons, maxVertices));
    for (int32_t i = 0; i < numPolygons; i++)
    {
        int32_t count = 0;
        ZAVI_CHECK(reader.getInt(&count));
        // The vertices are read straight into their place; addPolygon checks them there.
        if (count < 3 || count > kMaxPolygonVertices || int64_t(mNumVertices) + count > int64_t(mMaxVertices) ||
            reader.remaining() / 12 < uint32_t(count))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        ZAVI_VECTOR *vertices = &mVertices[uint32_t(mNumVertices)];
        for (int32_t k = 0; k < count; k++)
        {
            ZAVI_CHECK(reader.getVector(&vertices[k]));
        }
        float direct = 0.0f;
        float reverb = 0.0f;
        uint32_t doubleSided = 0;
        ZAVI_CHECK(reader.getFloat(&direct));
        ZAVI_CHECK(reader.getFloat(&reverb));
        ZAVI_CHECK(reader.get(&doubleSided));
        ZAVI_CHECK(addPolygon(direct, reverb, doubleSided != 0, count, vertices, nullptr));
    }
    ZAVI_VECTOR forward;
    ZAVI_VECTOR up;
    ZAVI_VECTOR position;
    ZAVI_VECTOR scale;
    ZAVI_CHECK(reader.getVector(&forward));
    ZAVI_CHECK(reader.getVector(&up));
    ZAVI_CHECK(reader.getVector(&position));
    ZAVI_CHECK(reader.getVector(&scale));
    // Through the setters, so that a block's transform meets the same checks as a caller's, and
    // the matrices are recomputed.
    ZAVI_CHECK(setRotation(&forward, &up));
    ZAVI_CHECK(setPosition(&position));
    ZAVI_CHECK(storeScale(scale));
    // Bytes left over mean that the counts do not match the stated size, so the block is refused.
    return reader.remaining() == 0 ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

} // namespace ZAVI
