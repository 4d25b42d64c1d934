// zavi_output_winsonic.h: the spatial-audio output (zavi_output_winsonic.cpp).
#ifndef ZAVI_OUTPUT_WINSONIC_H
#define ZAVI_OUTPUT_WINSONIC_H

#include "zavi_win_audio.h"

#include "zavi_output.h"

namespace ZAVI
{
const ZAVI_OUTPUT_DESCRIPTION_EX *WinSonic_GetDescriptionEx();
} // namespace ZAVI

#endif
