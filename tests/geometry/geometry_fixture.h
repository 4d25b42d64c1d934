// A system on the non-real-time no-sound output, for geometry and reverb zones through the
// public functions, with small helpers to build walls.
#ifndef ZAVI_TEST_GEOMETRY_FIXTURE_H
#define ZAVI_TEST_GEOMETRY_FIXTURE_H

#include "zavi.h"

#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <vector>

namespace geometrytest
{
inline ZAVI_VECTOR vec(float x, float y, float z) { return ZAVI_VECTOR{x, y, z}; }

// A square of side 2h in the plane z = z0, counter-clockwise seen from +z: its front faces +z,
// so that a single-sided one blocks a segment from a listener at z < z0 to a source beyond it.
inline std::vector<ZAVI_VECTOR> square(float z0, float h = 1.0f)
{
    return {vec(-h, -h, z0), vec(h, -h, z0), vec(h, h, z0), vec(-h, h, z0)};
}

class GeometryTest : public ::testing::Test
{
protected:
    void SetUp() override { start(0); }
    void TearDown() override { stop(); }

    void start(unsigned flags)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Create(&mSystem, ZAVI_VERSION));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Init(mSystem, 32, ZAVI_INIT_STREAM_FROM_UPDATE | flags, nullptr));
    }
    void stop()
    {
        if (mSystem)
        {
            EXPECT_EQ(ZAVI_OK, ZAVI_System_Release(mSystem));
            mSystem = nullptr;
        }
    }
    ZAVI::SystemI *internal() const { return reinterpret_cast<ZAVI::SystemI *>(mSystem); }

    ZAVI_GEOMETRY *make(int polygons = 16, int vertices = 64)
    {
        ZAVI_GEOMETRY *geometry = nullptr;
        EXPECT_EQ(ZAVI_OK, ZAVI_System_CreateGeometry(mSystem, polygons, vertices, &geometry));
        return geometry;
    }
    // A single-sided square wall across z = z0.
    void wall(ZAVI_GEOMETRY *geometry, float z0, float direct, float reverb, bool doubleSided = false)
    {
        const std::vector<ZAVI_VECTOR> v = square(z0);
        EXPECT_EQ(ZAVI_OK,
                  ZAVI_Geometry_AddPolygon(geometry, direct, reverb, doubleSided, int(v.size()), v.data(), nullptr));
    }
    void occlusion(ZAVI_VECTOR from, ZAVI_VECTOR to, float *direct, float *reverb)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_System_GetGeometryOcclusion(mSystem, &from, &to, direct, reverb));
    }

    ZAVI_SYSTEM *mSystem = nullptr;
};
} // namespace geometrytest

#endif
