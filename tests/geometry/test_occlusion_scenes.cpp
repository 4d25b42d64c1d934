// Occlusion through the octrees against a brute-force test of every polygon, on random seeded
// scenes whose objects are moved, turned, scaled, edited, switched off and released between
// rounds of queries.
#include "geometry_fixture.h"

#include <cmath>
#include <random>
#include <vector>

using namespace geometrytest;

namespace
{
// Random scenes are kept twice, once in the engine and once as plain polygons and transforms here,
// and the engine's occlusion is compared with a slow test of every polygon. Each change is made to
// both copies with the same values; a change made to only one would show up as a false mismatch.
// For a query, the segment is brought into each active object's space and the transmissions of the
// polygons it crosses are multiplied. A single seeded generator supplies shapes, changes and
// queries, so adding or reordering a draw changes everything after it.
struct Polygon
{
    std::vector<ZAVI_VECTOR> vertices;
    float direct;
    float reverb;
    bool doubleSided;
};

// The test's copy of one engine object. The default transform and active flag must equal those of
// a newly created geometry, because addObject sends neither to the engine. A polygon's place in
// the vector is its engine index, which holds because polygons are only ever appended.
struct Object
{
    ZAVI_GEOMETRY *geometry = nullptr;
    std::vector<Polygon> polygons;
    ZAVI_VECTOR position = {0, 0, 0};
    ZAVI_VECTOR forward = {0, 0, 1};
    ZAVI_VECTOR up = {0, 1, 0};
    ZAVI_VECTOR scale = {1, 1, 1};
    bool active = true;
};

constexpr int kMaxPolygons = 40;
// Polygons have at most 6 vertices, so 240 is enough for 40 of them and the polygon count is the
// only limit that can be reached.
constexpr int kMaxVertices = 40 * 6;

ZAVI_VECTOR cross(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ZAVI_VECTOR minus(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const ZAVI_VECTOR &a, const ZAVI_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZAVI_VECTOR normalised(const ZAVI_VECTOR &v)
{
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// The transmission of one polygon for the segment a-b in object space: 1 when it is not hit.
void transmit(const Polygon &polygon, const ZAVI_VECTOR &a, const ZAVI_VECTOR &b, float *direct, float *reverb)
{
    const std::vector<ZAVI_VECTOR> &v = polygon.vertices;
    ZAVI_VECTOR n = {0, 0, 0};
    // Sums the cross products of a fan of triangles around the first vertex, giving a normal whose
    // length is twice the area. A square of side 2 gives 4 + 4 = 8.
    for (size_t k = 1; k + 1 < v.size(); k++)
    {
        const ZAVI_VECTOR c = cross(minus(v[k], v[0]), minus(v[k + 1], v[0]));
        n = {n.x + c.x, n.y + c.y, n.z + c.z};
    }
    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    // A polygon without area has no plane and is skipped; leaving the products untouched means
    // full transmission. Written as a negated comparison, the test also catches a NaN length.
    if (!(length > 0.0))
    {
        return;
    }
    n = {float(n.x / length), float(n.y / length), float(n.z / length)};
    const float d = dot(n, v[0]);
    const float da = n.x * a.x + n.y * a.y + n.z * a.z - d;
    const float db = n.x * b.x + n.y * b.y + n.z * b.z - d;
    // The signed distances must have strictly opposite signs, so an endpoint on the plane is no
    // crossing. Going from behind to front always counts, the other way only for a double-sided
    // polygon.
    if (!((da < 0 && db > 0) || (da > 0 && db < 0 && polygon.doubleSided)))
    {
        return;
    }
    // The fraction along the segment where it meets the plane: distances of -1 and 1 give -1 / -2
    // = 0.5. The opposite signs rule out a zero divisor.
    const float t = da / (da - db);
    const ZAVI_VECTOR p = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    for (size_t i = 0; i < v.size(); i++)
    {
        const ZAVI_VECTOR &next = v[(i + 1) % v.size()];
        // Edge cross normal points out of a polygon wound counter-clockwise around its normal, so
        // a positive product puts the point outside that edge. A point exactly on an edge is still
        // a hit.
        if (dot(cross(minus(next, v[i]), n), minus(p, v[i])) > 0.0f)
        {
            return;
        }
    }
    *direct *= 1.0f - polygon.direct;
    *reverb *= 1.0f - polygon.reverb;
}

// World to object space: the inverse of world = position + R local, R's rows side x sx, up x sy,
// forward x sz.
ZAVI_VECTOR toObject(const Object &o, const ZAVI_VECTOR &w)
{
    const ZAVI_VECTOR side = cross(o.up, o.forward);
    const ZAVI_VECTOR d = minus(w, o.position);
    // Each world component is divided by its scale before the rotation is undone, since scaling
    // acts along the world axes after the turn. The axes are orthonormal, so the transpose serves
    // as the inverse. With no rotation and scale (2, 1, 1), an offset of (4, 0, 0) becomes (2, 0,
    // 0).
    return {side.x / o.scale.x * d.x + o.up.x / o.scale.y * d.y + o.forward.x / o.scale.z * d.z,
            side.y / o.scale.x * d.x + o.up.y / o.scale.y * d.y + o.forward.y / o.scale.z * d.z,
            side.z / o.scale.x * d.x + o.up.z / o.scale.y * d.y + o.forward.z / o.scale.z * d.z};
}

class Scene
{
public:
    explicit Scene(unsigned seed) : mRandom(seed) {}

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(mRandom); }
    // Returns 0 to n - 1, so n must be at least 1; callers picking from a list must make sure it
    // is not empty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRandom); }
    ZAVI_VECTOR point(float extent)
    {
        // Braces guarantee that the three draws happen from left to right, so a seed gives the
        // same point with any compiler's evaluation order.
        return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    }
    ZAVI_VECTOR direction()
    {
        for (;;)
        {
            const ZAVI_VECTOR v = point(1.0f);
            // Dropping points outside the unit ball keeps the cube's corners from being favoured,
            // and dropping very short vectors keeps the normalisation accurate.
            if (dot(v, v) > 0.05f && dot(v, v) <= 1.0f)
            {
                return normalised(v);
            }
        }
    }

    // A regular convex polygon of 3 to 6 vertices in a random plane.
    Polygon polygon()
    {
        const ZAVI_VECTOR centre = point(15.0f);
        const ZAVI_VECTOR normal = direction();
        const ZAVI_VECTOR u = normalised(cross(normal, direction()));
        // u, w and normal form a right-handed set, so vertices placed at growing angles run
        // counter-clockwise around the normal, which is therefore the front.
        const ZAVI_VECTOR w = cross(normal, u);
        const float radius = uniform(1.0f, 8.0f);
        const int count = 3 + pick(4);
        // With occlusion of at most 0.6 a polygon lets through at least 0.4. Three hits leave
        // 0.064 or more, so at least four are needed to fall below the 0.05 used in compare.
        Polygon p{{}, uniform(0.0f, 0.6f), uniform(0.0f, 0.6f), pick(2) == 0};
        for (int k = 0; k < count; k++)
        {
            const float angle = 6.2831853f * float(k) / float(count);
            const float c = radius * std::cos(angle);
            const float s = radius * std::sin(angle);
            p.vertices.push_back(
                {centre.x + c * u.x + s * w.x, centre.y + c * u.y + s * w.y, centre.z + c * u.z + s * w.z});
        }
        return p;
    }

    std::mt19937 mRandom;
};
} // namespace

class OcclusionSceneTest : public GeometryTest
{
protected:
    void addPolygon(Object &o, Scene &scene)
    {
        // Drawn before the capacity check, so a full object uses up the same random numbers as one
        // with room.
        Polygon p = scene.polygon();
        if (o.polygons.size() >= size_t(kMaxPolygons))
        {
            return;
        }
        ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(o.geometry, p.direct, p.reverb, p.doubleSided,
                                                    int(p.vertices.size()), p.vertices.data(), nullptr));
        o.polygons.push_back(p);
    }
    void addObject(Scene &scene)
    {
        Object o;
        o.geometry = make(kMaxPolygons, kMaxVertices);
        const int count = 5 + scene.pick(20);
        for (int i = 0; i < count; i++)
        {
            addPolygon(o, scene);
        }
        mObjects.push_back(o);
    }
    void transform(Object &o, Scene &scene)
    {
        switch (scene.pick(3))
        {
        case 0:
            o.position = scene.point(30.0f);
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetPosition(o.geometry, &o.position));
            break;
        case 1:
        {
            o.forward = scene.direction();
            const ZAVI_VECTOR r = scene.direction();
            const float along = dot(r, o.forward);
            // Removes the part of r that lies along forward and rescales the rest, because the
            // engine refuses axes that are not perpendicular. For forward (0, 0, 1) and r (0.6, 0,
            // 0.8) this leaves (0.6, 0, 0), which becomes (1, 0, 0).
            o.up = normalised({r.x - along * o.forward.x, r.y - along * o.forward.y, r.z - along * o.forward.z});
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetRotation(o.geometry, &o.forward, &o.up));
            break;
        }
        default:
            // One time in four x is negative, which mirrors the object. Magnitudes stay at 0.5 or
            // more, so no scale is zero and toObject can divide by it.
            o.scale = {scene.uniform(0.5f, 2.0f) * (scene.pick(4) ? 1.0f : -1.0f), scene.uniform(0.5f, 2.0f),
                       scene.uniform(0.5f, 2.0f)};
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetScale(o.geometry, &o.scale));
            break;
        }
    }
    void edit(Object &o, Scene &scene)
    {
        if (o.polygons.empty())
        {
            return;
        }
        const int index = scene.pick(int(o.polygons.size()));
        Polygon &p = o.polygons[size_t(index)];
        if (scene.pick(2) == 0)
        {
            p.direct = scene.uniform(0.0f, 0.6f);
            p.reverb = scene.uniform(0.0f, 0.6f);
            p.doubleSided = !p.doubleSided;
            ASSERT_EQ(ZAVI_OK,
                      ZAVI_Geometry_SetPolygonAttributes(o.geometry, index, p.direct, p.reverb, p.doubleSided));
        }
        else if (p.vertices.size() == 3)
        {
            // Any three points stay a plane and a convex polygon, or a degenerate one.
            const int k = scene.pick(3);
            p.vertices[size_t(k)] = scene.point(15.0f);
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetPolygonVertex(o.geometry, index, k, &p.vertices[size_t(k)]));
        }
    }
    void brute(const ZAVI_VECTOR &from, const ZAVI_VECTOR &to, float *direct, float *reverb)
    {
        float d = 1.0f;
        float r = 1.0f;
        for (const Object &o : mObjects)
        {
            if (!o.active)
            {
                continue;
            }
            // Moving the segment instead of the polygons keeps the stored vertices as they were
            // sent. Front and back are then judged by the winding in object space, even when the
            // scale mirrors the object.
            const ZAVI_VECTOR a = toObject(o, from);
            const ZAVI_VECTOR b = toObject(o, to);
            for (const Polygon &p : o.polygons)
            {
                transmit(p, a, b, &d, &r);
            }
        }
        *direct = d;
        *reverb = r;
    }
    // Every query of the round against the brute force; a walk may stop once both products are
    // below 0.05, and then the brute force is below too.
    void compare(Scene &scene, int queries)
    {
        for (int q = 0; q < queries; q++)
        {
            const ZAVI_VECTOR from = scene.point(40.0f);
            const ZAVI_VECTOR to = scene.point(40.0f);
            float direct = -1.0f;
            float reverb = -1.0f;
            occlusion(from, to, &direct, &reverb);
            float d = 0.0f;
            float r = 0.0f;
            brute(from, to, &d, &r);
            // Factors never exceed 1, so a partial product can only shrink. When both are low the
            // engine may have stopped early, and only a lower bound on the occlusion can be
            // checked; if either is 0.05 or more, the walk must have been complete and the values
            // must agree.
            if (d < 0.05f && r < 0.05f)
            {
                EXPECT_GT(direct, 0.95f - 1e-5f);
                EXPECT_GT(reverb, 0.95f - 1e-5f);
            }
            else
            {
                EXPECT_NEAR(1.0f - d, direct, 1e-5f) << "query " << q;
                EXPECT_NEAR(1.0f - r, reverb, 1e-5f) << "query " << q;
            }
            mHits += d < 1.0f ? 1 : 0;
        }
    }

    std::vector<Object> mObjects;
    // Counts queries with some direct occlusion over all three seeds, as it is not reset with the
    // objects. Out of 3 * 12 * 150 = 5400 queries more than 1000 must hit something.
    int mHits = 0;
};

TEST_F(OcclusionSceneTest, OctreesAnswerAsEveryPolygonTestedInTurn)
{
    for (unsigned seed : {1u, 7u, 42u})
    {
        Scene scene(seed);
        mObjects.clear();
        for (int i = 0; i < 6; i++)
        {
            addObject(scene);
        }
        for (int round = 0; round < 12; round++)
        {
            compare(scene, 150);
            for (int change = 0; change < 6; change++)
            {
                Object &o = mObjects[size_t(scene.pick(int(mObjects.size())))];
                switch (scene.pick(5))
                {
                case 0:
                case 1: transform(o, scene); break;
                case 2: edit(o, scene); break;
                case 3:
                    o.active = !o.active;
                    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_SetActive(o.geometry, o.active));
                    break;
                default: addPolygon(o, scene); break;
                }
            }
            // In rounds 3, 7 and 11 one object is replaced by a new one, so there are always six
            // again when the next round picks from the list.
            if (round % 4 == 3)
            {
                const size_t gone = size_t(scene.pick(int(mObjects.size())));
                ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(mObjects[gone].geometry));
                mObjects.erase(mObjects.begin() + std::ptrdiff_t(gone));
                addObject(scene);
            }
            // A new world size rebuilds both octrees from scratch.
            if (round == 6)
            {
                ASSERT_EQ(ZAVI_OK, ZAVI_System_SetGeometrySettings(mSystem, 64.0f));
            }
        }
        // The handles must be released here, because clearing the vector for the next seed only
        // drops the copies and would leave the old objects occluding in the same system.
        for (Object &o : mObjects)
        {
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(o.geometry));
        }
    }
    // The scenes are dense enough that the comparison is about hits, not empty space.
    EXPECT_GT(mHits, 1000);
}
