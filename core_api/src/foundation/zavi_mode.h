// zavi_mode.h: the groups of mode bits of which a sound or channel holds one choice each, and how
// a requested mode changes a held one.
#ifndef ZAVI_MODE_H
#define ZAVI_MODE_H

#include "zavi_types.h"

namespace ZAVI
{
constexpr ZAVI_MODE kModeLoopBits = ZAVI_LOOP_OFF | ZAVI_LOOP_NORMAL | ZAVI_LOOP_BIDI;
constexpr ZAVI_MODE kModePositionBits = ZAVI_3D_LISTENERRELATIVE | ZAVI_3D_WORLDPOSITION;
constexpr ZAVI_MODE kModeRolloffBits = ZAVI_3D_ROLLOFF_INVERSE | ZAVI_3D_ROLLOFF_LINEAR | ZAVI_3D_ROLLOFF_LINEARSQUARE |
                                       ZAVI_3D_ROLLOFF_INVERSETAPERED | ZAVI_3D_ROLLOFF_CUSTOM;
// Copied as they stand in the new mode, set or clear.
constexpr ZAVI_MODE kModeCopiedBits = ZAVI_3D_NOOCCLUSION | ZAVI_MODE_RESERVED31;

// Whether a mode asks for a loop of either kind.
constexpr bool modeLoops(ZAVI_MODE mode) { return (mode & (ZAVI_LOOP_NORMAL | ZAVI_LOOP_BIDI)) != 0; }

// The held mode current with the choices that requested makes: of each group the first bit set
// in requested replaces the group's bits; the copied bits are taken as they stand; the rest stays.
ZAVI_MODE mergeMode(ZAVI_MODE current, ZAVI_MODE requested);
} // namespace ZAVI

#endif
