// zavi_system_profiler.h: a system's profiler. The profiler that init starts when asked (or the
// sibling library's client), which the update serves and close stops, and its DSP-graph module,
// which the mixer calls after each block.
#ifndef ZAVI_SYSTEM_PROFILER_H
#define ZAVI_SYSTEM_PROFILER_H

#include "zavi.h"

#include <cstdint>

namespace ZAVI
{
class SystemI;
class Profile;
class ProfileDsp;

class SystemProfiler
{
public:
    // The listening profiler on a port with its three modules; a failure is undone by the close
    // of the failed init.
    ZAVI_RESULT startProfiler(SystemI *system, uint16_t port);
    // A profiler that connects out rather than listens, with only the remote-file module; one a
    // system.
    ZAVI_RESULT startClientProfiler();
    ZAVI_RESULT stopProfiler();
    ZAVI_RESULT updateProfiler();
    // The DSP-graph module, null without a listening profiler.
    ProfileDsp *profileDsp() const { return mProfileDsp; }

    Profile *mProfile = nullptr;

private:
    ProfileDsp *mProfileDsp = nullptr;
};

} // namespace ZAVI

#endif
