// zavi_geometry.cpp: ZAVI::Geometry's methods and the ZAVI_Geometry_ functions, from zavi_geometry.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
#define ZAVI_API_CLASS Geometry
#include "zavi_geometry.inc"

} // namespace ZAVI
