// zavi_systemi_objects.cpp: what object creation and the queries ask of geometry and 3D reverb
// zones, whose classes are built later. Until then each point fails
// with ZAVI_ERR_NOT_IMPLEMENTED, or answers for the empty state where none of their objects can
// exist yet.
#include "zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::makeGeometry(int32_t maxPolygons, int32_t maxVertices, const void *data, int32_t dataSize,
                                  GeometryI **geometry)
{
    (void)maxPolygons, (void)maxVertices, (void)data, (void)dataSize;
    *geometry = nullptr;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::setGeometryWorldSize(float size)
{
    (void)size;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::getGeometryWorldSize(float *size)
{
    (void)size;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::computeGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                              float *reverb)
{
    (void)listener, (void)source, (void)direct, (void)reverb;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::makeReverb3D(ReverbI **reverb)
{
    *reverb = nullptr;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

} // namespace ZAVI
