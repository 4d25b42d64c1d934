// Geometry objects through the public functions: capacities, refusals, the segment test's
// rules, the saved block and the object's end.
#include "geometry_fixture.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace geometrytest;

namespace
{
// These tests drive geometry objects through the public C functions and check refusals and stored
// state by reading values back, and occlusion by casting segments. Each test runs on a system that
// the fixture starts before it and releases after it; make() creates an object, wall() adds a
// square across the z axis and occlusion() queries the system. A refused call is usually followed
// by a read or query showing that the earlier state survived. Results that calls must fill in
// often start at a value the right answer cannot have, so a call that writes nothing is noticed.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Callers compare two readings rather than absolute figures: a failed load must leave the count
// unchanged, and releasing an object must lower it.
int currentMemory()
{
    int current = 0;
    EXPECT_EQ(ZAVI_OK, ZAVI_Memory_GetStats(&current, nullptr, true));
    return current;
}
} // namespace

// Two objects isolate the two limits: the first runs out of vertices with a polygon slot to spare,
// the second runs out of polygon slots with most of its vertices unused.
TEST_F(GeometryTest, CapacitiesBoundPolygonsAndVertices)
{
    ZAVI_GEOMETRY *geometry = make(3, 7);
    const ZAVI_VECTOR v[4] = {vec(0, 0, 1), vec(1, 0, 1), vec(1, 1, 1), vec(0, 1, 1)};
    int index = -1;
    // A polygon needs at least three vertices and a vertex array. Neither refused call may use up
    // a slot, which is why the first accepted polygon below still gets index 0.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 2, v, &index));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 3, nullptr, &index));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 3, v, &index));
    EXPECT_EQ(0, index);
    // Exactly the four vertices left.
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 4, v, &index));
    EXPECT_EQ(1, index);
    // 3 + 4 vertices have filled the capacity of 7, while only two of the three polygon slots are
    // taken, so it is the vertex limit that refuses this one.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 3, v, &index));
    int polygons = 0;
    int maxPolygons = 0;
    int maxVertices = 0;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetNumPolygons(geometry, &polygons));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetMaxPolygons(geometry, &maxPolygons, &maxVertices));
    EXPECT_EQ(2, polygons);
    EXPECT_EQ(3, maxPolygons);
    EXPECT_EQ(7, maxVertices);

    // The reverse case: 3 of 100 vertices are used, but the single polygon slot is gone. The null
    // index pointer also shows that the caller need not ask for the index.
    ZAVI_GEOMETRY *one = make(1, 100);
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(one, 0.5f, 0.5f, 0, 3, v, nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(one, 0.5f, 0.5f, 0, 3, v, nullptr));
}

TEST_F(GeometryTest, OversizedCapacitiesAndPolygonsAreRefused)
{
    ZAVI_GEOMETRY *geometry = nullptr;
    // Sizes that overflow 32 bits are refused, not wrapped into a small block.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_System_CreateGeometry(mSystem, INT32_MAX, INT32_MAX, &geometry));
    // INT32_MAX / 4 is 536870911 vertices, and at 12 bytes each that makes 6442450932 bytes,
    // beyond 2^32. Wrapped to 32 bits it would be 2147483636, which still looks like a valid
    // positive size, so the check has to come before any narrowing.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_System_CreateGeometry(mSystem, 1, INT32_MAX / 4, &geometry));
    EXPECT_EQ(nullptr, geometry);

    // One vertex more than a polygon may have, with the capacity for it.
    constexpr int kVertices = 65536;
    // The object has room for all 65536 vertices, so the refusal below can only come from the
    // limit on a single polygon, which is 65535.
    geometry = make(2, kVertices);
    std::vector<ZAVI_VECTOR> ring(kVertices);
    for (int i = 0; i < kVertices; i++)
    {
        // The points go once round the unit circle in the plane z = 1, giving a convex ring;
        // leaving out the last point keeps it convex.
        const float angle = 6.2831853f * float(i) / float(kVertices);
        ring[size_t(i)] = vec(std::cos(angle), std::sin(angle), 1.0f);
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(geometry, 1, 1, 0, kVertices, ring.data(), nullptr));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, 1, 1, 0, kVertices - 1, ring.data(), nullptr));
    int count = 0;
    // Starts at 1 so that the 0 expected below must have been written by the getter. It shows that
    // a count of 65535, with all sixteen low bits set, does not disturb the single-sided flag.
    ZAVI_BOOL doubleSided = 1;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonNumVertices(geometry, 0, &count));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonAttributes(geometry, 0, nullptr, nullptr, &doubleSided));
    EXPECT_EQ(kVertices - 1, count);
    EXPECT_EQ(0, doubleSided);
}

TEST_F(GeometryTest, NonFiniteValuesAreRefusedAndNothingIsStored)
{
    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);
    // One NaN in one component of the middle vertex is enough to refuse the whole polygon. The
    // good triangle is paired with an infinite occlusion value instead, so each source of bad
    // floats is tested alone.
    const ZAVI_VECTOR bad[3] = {vec(0, 0, 0), vec(kNaN, 0, 0), vec(0, 1, 0)};
    const ZAVI_VECTOR good[3] = {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)};
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_AddPolygon(geometry, 0.5f, 0.5f, 0, 3, bad, nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_AddPolygon(geometry, kInf, 0.5f, 0, 3, good, nullptr));
    int polygons = 0;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetNumPolygons(geometry, &polygons));
    EXPECT_EQ(1, polygons);

    const ZAVI_VECTOR nan = vec(kNaN, 0, 0);
    const ZAVI_VECTOR inf = vec(1, kInf, 1);
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_SetPolygonVertex(geometry, 0, 1, &nan));
    // Only the direct value is bad here; the reverb value and the double-sided flag are valid and
    // differ from the stored ones. The flag read back as 0 below shows that the call does not
    // store part of its arguments before failing.
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_SetPolygonAttributes(geometry, 0, kNaN, 0.1f, 1));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_SetPosition(geometry, &nan));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_SetScale(geometry, &inf));
    const ZAVI_VECTOR up = vec(0, 1, 0);
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Geometry_SetRotation(geometry, &nan, &up));

    ZAVI_VECTOR vertex;
    ZAVI_VECTOR position;
    ZAVI_VECTOR scale;
    float direct = 0.0f;
    ZAVI_BOOL doubleSided = 1;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonVertex(geometry, 0, 1, &vertex));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonAttributes(geometry, 0, &direct, nullptr, &doubleSided));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPosition(geometry, &position));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetScale(geometry, &scale));
    // Vertex 1 of the wall is (1, -1, 1), so x stays 1 if the NaN was turned away. Likewise
    // scale.y is read because that is the component that was infinite.
    EXPECT_EQ(1.0f, vertex.x);
    EXPECT_EQ(0.5f, direct);
    EXPECT_EQ(0, doubleSided);
    EXPECT_EQ(0.0f, position.x);
    EXPECT_EQ(1.0f, scale.y);
    // And the wall still occludes as it did.
    float d = 0.0f;
    float r = 0.0f;
    occlusion(vec(0, 0, 0), vec(0, 0, 2), &d, &r);
    EXPECT_FLOAT_EQ(0.5f, d);
}

TEST_F(GeometryTest, RotationAndScaleChecks)
{
    ZAVI_GEOMETRY *geometry = make();
    const struct
    {
        ZAVI_VECTOR forward, up;
        ZAVI_RESULT expected;
    } cases[] = {
        {vec(0, 0, 1.1f), vec(0, 1, 0), ZAVI_ERR_BAD_VECTORS}, // squared length 1.21
        {vec(0, 0, 1), vec(0, 1.1f, 0), ZAVI_ERR_BAD_VECTORS},
        {vec(0, 0.02f, 1), vec(0, 1, 0), ZAVI_ERR_BAD_VECTORS}, // dot product 0.02
        {vec(0, 0.009f, 1), vec(0, 1, 0), ZAVI_OK},
        {vec(1, 0, 0), vec(0, 0, 1), ZAVI_OK},
    };
    // The refusals come first and the sideways rotation last, so the read after the loop must
    // return that final accepted pair. The dot product passes at 0.009 and fails at 0.02, which
    // puts the tolerance between the two.
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.expected, ZAVI_Geometry_SetRotation(geometry, &c.forward, &c.up));
    }
    ZAVI_VECTOR forward;
    ZAVI_VECTOR up;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetRotation(geometry, &forward, &up));
    EXPECT_EQ(1.0f, forward.x);
    EXPECT_EQ(1.0f, up.z);
    // A zero on one axis would flatten the object, and such a transform has no inverse to bring a
    // segment into object space.
    const ZAVI_VECTOR flat = vec(1, 0, 1);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_SetScale(geometry, &flat));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_SetRotation(geometry, nullptr, &up));
}

TEST_F(GeometryTest, SettingTheSameTransformChangesNothing)
{
    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.5f);
    ZAVI::GeometryMgr &manager = internal()->mGeometryMgr;
    // The update clears the changed flag raised while the object was being set up. Without this
    // clean start the later check for an unchanged manager would mean nothing.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    ASSERT_FALSE(manager.changed());
    // These four values are the transform a new object already has, so each setter must notice the
    // equality and leave the flag down.
    const ZAVI_VECTOR position = vec(0, 0, 0);
    const ZAVI_VECTOR forward = vec(0, 0, 1);
    const ZAVI_VECTOR up = vec(0, 1, 0);
    const ZAVI_VECTOR scale = vec(1, 1, 1);
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetPosition(geometry, &position));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetRotation(geometry, &forward, &up));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetScale(geometry, &scale));
    EXPECT_FALSE(manager.changed());
    // A real move of half a unit must raise the flag, which proves that it was not simply stuck at
    // false above.
    const ZAVI_VECTOR moved = vec(0, 0, 0.5f);
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetPosition(geometry, &moved));
    EXPECT_TRUE(manager.changed());
}

// The rules of the segment test, each on a fresh object.
TEST_F(GeometryTest, SidesDegeneratePolygonsAndEdges)
{
    const ZAVI_VECTOR near = vec(0, 0, 0);
    const ZAVI_VECTOR far = vec(0, 0, 2);
    // The square has a half-width of 1, so the corner (1, 1) and the edge point (1, 0) lie on its
    // boundary and count as hits, while x = 1.001 misses. A segment ending exactly on the plane z
    // = 1 has not crossed it and is not occluded.
    struct Case
    {
        const char *what;
        bool doubleSided;
        ZAVI_VECTOR from, to;
        float expected;
    } cases[] = {
        {"behind to front", false, near, far, 0.5f},
        {"front to behind, single-sided", false, far, near, 0.0f},
        {"front to behind, double-sided", true, far, near, 0.5f},
        {"through a corner", false, vec(1, 1, 0), vec(1, 1, 2), 0.5f},
        {"along an edge's line", false, vec(1, 0, 0), vec(1, 0, 2), 0.5f},
        {"just outside", false, vec(1.001f, 0, 0), vec(1.001f, 0, 2), 0.0f},
        {"ending on the plane", false, near, vec(0, 0, 1), 0.0f},
    };
    for (const Case &c : cases)
    {
        ZAVI_GEOMETRY *geometry = make();
        wall(geometry, 1.0f, 0.5f, 0.5f, c.doubleSided);
        float direct = -1.0f;
        occlusion(c.from, c.to, &direct, nullptr);
        EXPECT_FLOAT_EQ(c.expected, direct) << c.what;
        // Releasing inside the loop keeps the cases independent. Two walls of 0.5 left standing
        // together would give 0.75 instead of the expected 0.5.
        EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));
    }

    // Three collinear vertices span no area and never occlude, even when crossed.
    ZAVI_GEOMETRY *geometry = make();
    // The segment passes exactly through the middle vertex (0, 0, 1). The polygon is double-sided
    // and fully occluding, so only its missing area can explain a result of 0. Adding it is still
    // accepted, not refused.
    const ZAVI_VECTOR line[3] = {vec(-1, 0, 1), vec(0, 0, 1), vec(1, 0, 1)};
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, 1.0f, 1.0f, 1, 3, line, nullptr));
    float direct = -1.0f;
    occlusion(near, far, &direct, nullptr);
    EXPECT_EQ(0.0f, direct);
    // Given an area later, it is indexed and occludes.
    const ZAVI_VECTOR lifted = vec(0, 1, 1);
    // The triangle becomes (-1, 0), (0, 1), (1, 0) in the plane z = 1. This winding is clockwise
    // seen from +z, so its front faces -z and the query runs from front to behind; it is hit only
    // because the polygon was added as double-sided.
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetPolygonVertex(geometry, 0, 1, &lifted));
    occlusion(vec(0, 0.2f, 0), vec(0, 0.2f, 2), &direct, nullptr);
    EXPECT_FLOAT_EQ(1.0f, direct);
}

TEST_F(GeometryTest, WallsMultiplyTheirTransmissionOrTheStrongestCounts)
{
    float direct = -1.0f;
    float reverb = -1.0f;
    // With no geometry at all the query must still succeed and write 0 to both results, replacing
    // the -1 they start with.
    occlusion(vec(0, 0, 0), vec(0, 0, 5), &direct, &reverb);
    EXPECT_EQ(0.0f, direct);
    EXPECT_EQ(0.0f, reverb);

    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);
    occlusion(vec(0, 0, 0), vec(0, 0, 5), &direct, &reverb);
    EXPECT_FLOAT_EQ(0.5f, direct);
    EXPECT_FLOAT_EQ(0.25f, reverb);
    wall(geometry, 2.0f, 0.5f, 0.25f);
    // Transmissions multiply: direct is 1 - 0.5 * 0.5 = 0.75 and reverb is 1 - 0.75 * 0.75 =
    // 0.4375.
    occlusion(vec(0, 0, 0), vec(0, 0, 5), &direct, &reverb);
    EXPECT_FLOAT_EQ(0.75f, direct);
    EXPECT_FLOAT_EQ(0.4375f, reverb);

    // Releasing the last object leaves no occlusion at all.
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));
    occlusion(vec(0, 0, 0), vec(0, 0, 5), &direct, &reverb);
    EXPECT_EQ(0.0f, direct);
    EXPECT_EQ(0.0f, reverb);

    // The occluder rule is chosen by an init flag, so the system has to be released and started
    // again. TearDown later releases this second system.
    stop();
    start(ZAVI_INIT_GEOMETRY_STRONGEST_OCCLUDER);
    geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);
    wall(geometry, 2.0f, 0.8f, 0.1f);
    wall(geometry, 3.0f, 0.8f, 0.05f);
    // Reverb comes out as 0.1 although the first wall has 0.25: both results belong to the wall
    // with the strongest direct occlusion, not to separate maxima. Walls two and three tie at 0.8,
    // and the one with reverb 0.1 wins over the one with 0.05.
    occlusion(vec(0, 0, 0), vec(0, 0, 5), &direct, &reverb);
    EXPECT_NEAR(0.8f, direct, 1e-6f);
    EXPECT_NEAR(0.1f, reverb, 1e-6f);
}

TEST_F(GeometryTest, SaveMeasuresWritesAndLoadsTheSameObject)
{
    ZAVI_GEOMETRY *empty = make(4, 12);
    int size = 0;
    // The size pointer is required. With a null block the call only measures, and the size it
    // reports must then be handed back for the writing call.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_Save(empty, nullptr, nullptr));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Save(empty, nullptr, &size));
    // An object without polygons takes 20 bytes of header and 48 of transform, the latter being
    // four vectors of 12 bytes.
    EXPECT_EQ(68, size);
    std::vector<uint8_t> block(69);
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Save(empty, block.data(), &size));
    EXPECT_EQ(0, std::memcmp(block.data(), "ZAVI", 4));
    // The vector really holds 69 bytes, so this refusal is not about lack of room: the size must
    // match exactly, and a larger one is rejected too.
    size = 69;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_Save(empty, block.data(), &size));

    ZAVI_GEOMETRY *geometry = make(5, 20);
    wall(geometry, 1.0f, 0.5f, 0.25f, true);
    const ZAVI_VECTOR triangle[3] = {vec(0, 0, 3), vec(2, 0, 3), vec(0, 2, 3)};
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_AddPolygon(geometry, 0.9f, 0.1f, 0, 3, triangle, nullptr));
    const ZAVI_VECTOR forward = vec(1, 0, 0);
    const ZAVI_VECTOR up = vec(0, 0, 1);
    const ZAVI_VECTOR position = vec(3, -2, 7);
    // None of the transform's vectors keeps its default, and the negative z shows that a mirroring
    // scale is accepted and survives saving.
    const ZAVI_VECTOR scale = vec(2, 0.5f, -1);
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetRotation(geometry, &forward, &up));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetPosition(geometry, &position));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetScale(geometry, &scale));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Save(geometry, nullptr, &size));
    // Each polygon costs 16 bytes plus 12 per vertex: 64 for the square and 52 for the triangle,
    // 184 bytes in total.
    EXPECT_EQ(68 + (16 + 48) + (16 + 36), size);
    block.assign(size_t(size), 0);
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Save(geometry, block.data(), &size));

    ZAVI_GEOMETRY *loaded = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_LoadGeometry(mSystem, block.data(), size, &loaded));
    int polygons = 0;
    int maxPolygons = 0;
    int maxVertices = 0;
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetNumPolygons(loaded, &polygons));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetMaxPolygons(loaded, &maxPolygons, &maxVertices));
    EXPECT_EQ(2, polygons);
    // The capacities travel with the block. The loaded object keeps room for 5 polygons and 20
    // vertices, not just the 2 and 7 in use.
    EXPECT_EQ(5, maxPolygons);
    EXPECT_EQ(20, maxVertices);
    for (int p = 0; p < 2; p++)
    {
        float d[2];
        float r[2];
        ZAVI_BOOL sides[2];
        int counts[2];
        EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonAttributes(geometry, p, &d[0], &r[0], &sides[0]));
        EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonAttributes(loaded, p, &d[1], &r[1], &sides[1]));
        EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonNumVertices(geometry, p, &counts[0]));
        EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonNumVertices(loaded, p, &counts[1]));
        EXPECT_EQ(d[0], d[1]);
        EXPECT_EQ(r[0], r[1]);
        EXPECT_EQ(sides[0], sides[1]);
        // This must stop the test on a mismatch, because the loop below uses the original's count
        // to index vertices in both objects.
        ASSERT_EQ(counts[0], counts[1]);
        for (int k = 0; k < counts[0]; k++)
        {
            ZAVI_VECTOR a;
            ZAVI_VECTOR b;
            EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonVertex(geometry, p, k, &a));
            EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPolygonVertex(loaded, p, k, &b));
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
        }
    }
    ZAVI_VECTOR got[4];
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetRotation(loaded, &got[0], &got[1]));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetPosition(loaded, &got[2]));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_GetScale(loaded, &got[3]));
    const ZAVI_VECTOR want[4] = {forward, up, position, scale};
    // Comparing bytes instead of using a tolerance demands that the floats come back bit for bit.
    EXPECT_EQ(0, std::memcmp(got, want, sizeof(got)));
    // The copy saves to the same bytes.
    std::vector<uint8_t> again(static_cast<size_t>(size));
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Save(loaded, again.data(), &size));
    EXPECT_EQ(block, again);
}

TEST_F(GeometryTest, DamagedBlocksFailAndLeaveNothingBehind)
{
    ZAVI_GEOMETRY *geometry = make(2, 8);
    wall(geometry, 1.0f, 0.5f, 0.25f);
    int size = 0;
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Save(geometry, nullptr, &size));
    std::vector<uint8_t> good(static_cast<size_t>(size));
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Save(geometry, good.data(), &size));
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));

    // Offsets into the block of one 4-vertex polygon: the header, the polygon's count and first
    // vertex, and the transform that closes the block.
    const uint32_t trailer = uint32_t(size) - 48;
    // Not an offset but a marker that sends the case to the shortening branch in the loop, where
    // nothing is patched.
    constexpr uint32_t kTruncate = 0xFFFFFFFF;
    // Gives the bit pattern of a float, so that float damage fits the same 32-bit value column as
    // the integer cases.
    auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    const struct
    {
        const char *what;
        uint32_t at;
        uint32_t value;
        ZAVI_RESULT expected;
    } cases[] = {
        {"magic", 0, 0x49564158, ZAVI_ERR_BAD_PARAMETER},
        {"size field", 4, uint32_t(size) + 4, ZAVI_ERR_BAD_PARAMETER},
        {"truncated", kTruncate, 0, ZAVI_ERR_BAD_PARAMETER},
        {"polygons beyond capacity", 12, 0, ZAVI_ERR_BAD_PARAMETER},
        {"huge capacity", 12, 0x7FFFFFFF, ZAVI_ERR_BAD_PARAMETER},
        {"negative capacity", 16, 0xFFFFFFFF, ZAVI_ERR_BAD_PARAMETER},
        {"vertices beyond capacity", 16, 3, ZAVI_ERR_BAD_PARAMETER},
        {"two vertices", 20, 2, ZAVI_ERR_BAD_PARAMETER},
        {"a vertex count past the end", 20, 0x10000, ZAVI_ERR_BAD_PARAMETER},
        {"a NaN vertex", 24, bits(kNaN), ZAVI_ERR_BAD_FLOAT},
        {"a bent forward", trailer + 8, bits(2.0f), ZAVI_ERR_BAD_VECTORS},
        {"a NaN position", trailer + 24, bits(kNaN), ZAVI_ERR_BAD_FLOAT},
        {"a zero scale", trailer + 36, bits(0.0f), ZAVI_ERR_BAD_PARAMETER},
    };
    ZAVI_GEOMETRY *loaded = nullptr;
    // Loading the intact block first proves that it is valid, so every later failure is due to the
    // damage. It also means that anything a first load leaves allocated is already part of the
    // baseline taken below.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_LoadGeometry(mSystem, good.data(), int(good.size()), &loaded));
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(loaded));
    const int before = currentMemory();
    for (const auto &c : cases)
    {
        std::vector<uint8_t> block = good;
        if (c.at == kTruncate)
        {
            // The size field is rewritten to match the shortened block, from 132 to 128 bytes. The
            // size comparison then agrees, and the loader has to discover from the contents that
            // data is missing.
            block.resize(block.size() - 4);
            const uint32_t shorter = uint32_t(block.size());
            std::memcpy(&block[4], &shorter, 4);
        }
        else
        {
            std::memcpy(&block[c.at], &c.value, 4);
        }
        loaded = nullptr;
        EXPECT_EQ(c.expected, ZAVI_System_LoadGeometry(mSystem, block.data(), int(block.size()), &loaded)) << c.what;
        // The pointer was reset before the call, so it also shows that no partly built object was
        // handed out; the memory check below covers one that was built and dropped.
        EXPECT_EQ(nullptr, loaded) << c.what;
        EXPECT_EQ(before, currentMemory()) << c.what;
    }
}

TEST_F(GeometryTest, CloseDetachesSurvivorsAndAReleaseRefusedTheMainLockChangesNothing)
{
    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);

    // On a thread that may not take the main lock, release refuses and the object stays.
    ASSERT_EQ(ZAVI_OK, internal()->enterUserCallback(true));
    EXPECT_EQ(ZAVI_ERR_WRONG_THREAD, ZAVI_Geometry_Release(geometry));
    ASSERT_EQ(ZAVI_OK, internal()->leaveUserCallback());
    float direct = 0.0f;
    occlusion(vec(0, 0, 0), vec(0, 0, 2), &direct, nullptr);
    EXPECT_FLOAT_EQ(0.5f, direct);

    // Close ends the system's work but keeps the system object, which TearDown still releases. The
    // geometry handle outlives it in a detached state: other calls on it fail, yet it can and must
    // still be released.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Close(mSystem));
    int polygons = 0;
    EXPECT_EQ(ZAVI_ERR_BAD_HANDLE, ZAVI_Geometry_GetNumPolygons(geometry, &polygons));
    EXPECT_EQ(ZAVI_ERR_BAD_HANDLE, ZAVI_Geometry_AddPolygon(geometry, 0, 0, 0, 3, square(1).data(), nullptr));
    // Measured after the close, so the drop below comes from the release alone and not from what
    // closing freed.
    const int before = currentMemory();
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));
    EXPECT_LT(currentMemory(), before);
    // The handle is gone with the object.
    EXPECT_EQ(ZAVI_ERR_BAD_HANDLE, ZAVI_Geometry_GetNumPolygons(geometry, &polygons));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_Release(nullptr));
}
