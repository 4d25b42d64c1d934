// robust_system.h: the start of a robustness run: a system on the output it names, and an empty
// create info for the sounds it opens.
#ifndef ZAVI_TEST_ROBUST_SYSTEM_H
#define ZAVI_TEST_ROBUST_SYSTEM_H

#include "zavi.h"

#include <cstring>

namespace zavi_test
{
// A system initialised on the output with 16 channels and the flags; null when a step fails,
// with what was made released.
inline ZAVI_SYSTEM *startedSystem(ZAVI_OUTPUTTYPE output, ZAVI_INITFLAGS flags)
{
    ZAVI_SYSTEM *system = nullptr;
    if (ZAVI_System_Create(&system, ZAVI_VERSION) != ZAVI_OK)
    {
        return nullptr;
    }
    if (ZAVI_System_SetOutput(system, output) != ZAVI_OK || ZAVI_System_Init(system, 16, flags, nullptr) != ZAVI_OK)
    {
        ZAVI_System_Release(system);
        return nullptr;
    }
    return system;
}

inline ZAVI_CREATESOUNDEXINFO emptyCreateInfo()
{
    ZAVI_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    return info;
}

} // namespace zavi_test

#endif
