// zavi_channel_group.cpp: ZAVI::ChannelGroup's own methods and their ZAVI_ChannelGroup_ functions, from
// zavi_channel_group.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
#define ZAVI_API_CLASS ChannelGroup
#include "zavi_channel_group.inc"
} // namespace ZAVI
