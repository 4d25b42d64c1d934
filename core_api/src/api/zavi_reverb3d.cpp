// zavi_reverb3d.cpp: ZAVI::Reverb3D's methods and the ZAVI_Reverb3D_ functions, from zavi_reverb3d.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
#define ZAVI_API_CLASS Reverb3D
#include "zavi_reverb3d.inc"

} // namespace ZAVI
