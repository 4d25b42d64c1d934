// zavi_net.h: the process-wide settings of the network layer that net streams use: the proxy
// (with its credentials) and the time-out of a connection attempt. One set for the process,
// whatever system a host sets them through.
#ifndef ZAVI_NET_H
#define ZAVI_NET_H

#include "../foundation/zavi_types.h"

namespace ZAVI
{
// A null or empty text sets no proxy.
ZAVI_RESULT ZAVI_Net_SetProxy(const char *proxy);
// Copies the setting as given, truncated to size bytes; nothing for a null buffer or size 0.
ZAVI_RESULT ZAVI_Net_GetProxy(char *proxy, int32_t size);
ZAVI_RESULT ZAVI_Net_SetTimeout(int32_t milliseconds);
ZAVI_RESULT ZAVI_Net_GetTimeout(int32_t *milliseconds);
} // namespace ZAVI

#endif
