// zavi_system_profiler.cpp: the system's profiler, which init starts when asked, update serves
// and close stops.
#include "zavi_system_profiler.h"

#include "../foundation/zavi_debug.h"
#include "../profiler/zavi_profile.h"
#include "../profiler/zavi_profile_dsp.h"
#include "../profiler/zavi_profile_remotefile.h"
#include "../profiler/zavi_profile_stats.h"

namespace ZAVI
{
// The modules are all created on mProfile, so it has to exist first. A module that fails returns
// at once and leaves mProfile set, which is how stopProfiler can still find and release it.
ZAVI_RESULT SystemProfiler::startProfiler(SystemI *system, uint16_t port)
{
    ZAVI_CHECK(Profile::create(&mProfile, true, port));
    ZAVI_CHECK(ProfileRemoteFile::create(mProfile));
    ZAVI_CHECK(ProfileDsp::create(mProfile, system, &mProfileDsp));
    ZAVI_CHECK(ProfileStats::create(mProfile, system));
    return ZAVI_OK;
}

ZAVI_RESULT SystemProfiler::startClientProfiler()
{
    if (mProfile)
    {
        assertFailed("mProfile == nullptr", __FILE__, __LINE__, "createClientProfile");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(Profile::create(&mProfile, false, kProfileDefaultPort));
    const ZAVI_RESULT result = ProfileRemoteFile::create(mProfile);
    if (result != ZAVI_OK)
    {
        // Unlike startProfiler, this undoes a failure on the spot. With the pointer null again, a
        // later call gets past the check at the top.
        mProfile->release();
        mProfile = nullptr;
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemProfiler::stopProfiler()
{
    if (!mProfile)
    {
        return ZAVI_OK;
    }
    // The result is held until both pointers are cleared, so even a failed release leaves
    // profileDsp() null and updateProfiler() with nothing to do.
    const ZAVI_RESULT result = mProfile->release();
    mProfile = nullptr;
    mProfileDsp = nullptr;
    return ZAVI_TRACE(result);
}

ZAVI_RESULT SystemProfiler::updateProfiler() { return mProfile ? mProfile->update() : ZAVI_OK; }
} // namespace ZAVI
