// zavi_systemi_profiler.cpp: the system's listening profiler, which init starts when asked,
// update serves and close stops.
#include "zavi_systemi.h"

#include "../profiler/zavi_profile.h"
#include "../profiler/zavi_profile_dsp.h"
#include "../profiler/zavi_profile_remotefile.h"
#include "../profiler/zavi_profile_stats.h"

namespace ZAVI
{
// The listening profiler with its three modules; a failure is undone by the close of the
// failed init.
ZAVI_RESULT SystemI::startProfiler()
{
    ZAVI_CHECK(Profile::create(&mProfile, true, mAdvancedSettings.profilePort));
    ZAVI_CHECK(ProfileRemoteFile::create(mProfile));
    ZAVI_CHECK(ProfileDsp::create(mProfile, this, &mProfileDsp));
    ZAVI_CHECK(ProfileStats::create(mProfile, this));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::stopProfiler()
{
    if (!mProfile)
    {
        return ZAVI_OK;
    }
    const ZAVI_RESULT result = mProfile->release();
    mProfile = nullptr;
    mProfileDsp = nullptr;
    return ZAVI_TRACE(result);
}

ZAVI_RESULT SystemI::updateProfiler() { return mProfile ? mProfile->update() : ZAVI_OK; }
} // namespace ZAVI
