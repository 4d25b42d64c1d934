// Geometry and Reverb3D as a host calls them: null handles, and what a failure reports.
#include "api_fixture.h"

#include <limits>

// Checks two opposite reporting rules against the fixture's sReports list, which holds the error
// reports. Geometry failures come back only as a result code, both for null handles and for a live
// geometry given bad arguments, so the list must stay empty. A Reverb3D failure on a live zone
// adds one report that carries the handle and the method's name. Each test sets the output and
// initialises the system before it creates its object.
TEST_F(ApiTest, NullGeometryHandlesAreRefusedWithoutAReport)
{
    int count = 0;
    ZAVI_BOOL active = 0;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_GetNumPolygons(nullptr, &count));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_SetActive(nullptr, 1));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_GetActive(nullptr, &active));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_Release(nullptr));
    // Failures of a live object are not reported either.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr));
    ZAVI_GEOMETRY *geometry = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateGeometry(system, 1, 3, &geometry));
    // The handle is live here, so the refusal comes from the arguments: two vertices and no vertex
    // array.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Geometry_AddPolygon(geometry, 0, 0, 0, 2, nullptr, nullptr));
    EXPECT_TRUE(sReports.empty());
    EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));
}

TEST_F(ApiTest, Reverb3DFailuresAreReportedAsItsOwn)
{
    ZAVI_REVERB_PROPERTIES properties = ZAVI_PRESET_OFF;
    // The C function refuses a null handle itself, quietly, as for every class.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Reverb3D_SetProperties(nullptr, &properties));
    EXPECT_TRUE(sReports.empty());

    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Init(system, 8, ZAVI_INIT_NORMAL, nullptr));
    ZAVI_REVERB3D *zone = nullptr;
    ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateReverb3D(system, &zone));
    // Emptied here so that the count of one below covers only the call with the NaN.
    sReports.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Reverb3D_Set3DAttributes(zone, nullptr, nan, 10.0f));
    ASSERT_EQ(1u, sReports.size());
    EXPECT_EQ(zone, sReports[0].instance);
    EXPECT_EQ("Reverb3D::set3DAttributes", sReports[0].function);
    EXPECT_EQ("", sReports[0].parameters);
    EXPECT_EQ(ZAVI_OK, reinterpret_cast<ZAVI::Reverb3D *>(zone)->release());
}
