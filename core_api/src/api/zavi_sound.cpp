// zavi_sound.cpp: ZAVI::Sound's methods and the ZAVI_Sound_ functions, from zavi_sound.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kReady = kOpenStatesReady;
constexpr uint32_t kReadyOrSeeking = kOpenStatesReadyOrSeeking;
} // namespace

#define ZAVI_API_CLASS Sound
#include "zavi_sound.inc"

} // namespace ZAVI
