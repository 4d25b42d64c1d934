// zavi_net.cpp: the network layer's settings. The layer itself (sockets, proxy parsing, the
// time-out that bounds connection attempts) comes with net streams; until then no setting can
// take effect, so each call says so rather than pretend.
#include "zavi_net.h"

namespace ZAVI
{
ZAVI_RESULT ZAVI_Net_SetProxy(const char *) { return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED); }
ZAVI_RESULT ZAVI_Net_GetProxy(char *, int32_t) { return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED); }
ZAVI_RESULT ZAVI_Net_SetTimeout(int32_t) { return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED); }
ZAVI_RESULT ZAVI_Net_GetTimeout(int32_t *) { return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED); }
} // namespace ZAVI
