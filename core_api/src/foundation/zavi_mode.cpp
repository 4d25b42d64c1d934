// zavi_mode.cpp: how a requested mode changes a held one.
#include "zavi_mode.h"

namespace ZAVI
{
namespace
{
// The first bit of choices that requested holds replaces the group's bits in mode.
template <size_t N>
ZAVI_MODE choose(ZAVI_MODE mode, ZAVI_MODE requested, ZAVI_MODE group, const ZAVI_MODE (&choices)[N])
{
    for (ZAVI_MODE choice : choices)
    {
        if (requested & choice)
        {
            return (mode & ~group) | choice;
        }
    }
    return mode;
}
} // namespace

ZAVI_MODE mergeMode(ZAVI_MODE current, ZAVI_MODE requested)
{
    constexpr ZAVI_MODE loops[] = {ZAVI_LOOP_OFF, ZAVI_LOOP_NORMAL, ZAVI_LOOP_BIDI};
    constexpr ZAVI_MODE positions[] = {ZAVI_3D_LISTENERRELATIVE, ZAVI_3D_WORLDPOSITION};
    constexpr ZAVI_MODE rolloffs[] = {ZAVI_3D_ROLLOFF_INVERSE, ZAVI_3D_ROLLOFF_LINEAR, ZAVI_3D_ROLLOFF_LINEARSQUARE,
                                      ZAVI_3D_ROLLOFF_INVERSETAPERED, ZAVI_3D_ROLLOFF_CUSTOM};
    ZAVI_MODE mode = choose(current, requested, kModeLoopBits, loops);
    mode = choose(mode, requested, kModePositionBits, positions);
    mode = choose(mode, requested, kModeRolloffBits, rolloffs);
    return (mode & ~kModeCopiedBits) | (requested & kModeCopiedBits);
}
} // namespace ZAVI
