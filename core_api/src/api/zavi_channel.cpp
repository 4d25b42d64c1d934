// zavi_channel.cpp: ZAVI::Channel's own methods and their ZAVI_Channel_ functions, from
// zavi_channel.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
#define ZAVI_API_CLASS Channel
#include "zavi_channel.inc"

} // namespace ZAVI
