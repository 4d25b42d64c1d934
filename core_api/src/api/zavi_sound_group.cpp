// zavi_sound_group.cpp: ZAVI::SoundGroup's methods and the ZAVI_SoundGroup_ functions, from zavi_sound_group.inc.
#include "zavi_api_wrapper.h"

namespace ZAVI
{
#define ZAVI_API_CLASS SoundGroup
#include "zavi_sound_group.inc"

} // namespace ZAVI
