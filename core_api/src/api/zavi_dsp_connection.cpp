// zavi_dsp_connection.cpp: ZAVI::DSPConnection's methods and the ZAVI_DSPConnection_ functions,
// from zavi_dsp_connection.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
namespace
{
// The host's level and matrix changes reach the mixer through the queue.
constexpr bool kQueued = true;
} // namespace

#define ZAVI_API_CLASS DSPConnection
#include "zavi_dsp_connection.inc"

} // namespace ZAVI
