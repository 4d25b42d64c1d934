/*
 * Measures the busy share of the time between stamp-outs and smooths it into a percentage. The
 * plain calls read the clock and hand the time to their At counterparts, which do the arithmetic.
 * Each pass goes from stampInAt through any pauses to stampOutAt, which publishes the usage and
 * clears the pass's state.
 */
#include "zavi_timestamp.h"

#include "zavi_os.h"

namespace ZAVI
{
namespace
{
uint32_t now()
{
    uint32_t us = 0;
    ZAVI_OS_Time_GetUs(&us);
    return us;
}
} // namespace

void TimeStamp::stampIn() { stampInAt(now()); }

void TimeStamp::setPaused(bool paused)
{
    if (mStarted)
    {
        setPausedAt(paused, now());
    }
}

void TimeStamp::stampOut(int percent) { stampOutAt(percent, now()); }

ZAVI_RESULT TimeStamp::getCPUUsage(float *usage) const
{
    if (!usage)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *usage = mUsage.load(std::memory_order_relaxed);
    return ZAVI_OK;
}

void TimeStamp::stampInAt(uint32_t time)
{
    mStart = time;
    mStarted = true;
}

void TimeStamp::setPausedAt(bool paused, uint32_t time)
{
    if (!mStarted)
    {
        return;
    }
    if (paused)
    {
        if (mPauseDepth++ == 0)
        {
            mPauseStart = time;
        }
    }
    else if (mPauseDepth > 0 && --mPauseDepth == 0)
    {
        mExcluded += time - mPauseStart;
    }
}

void TimeStamp::stampOutAt(int percent, uint32_t time)
{
    const float factor = float(percent) * 0.01f;
    // Differences of the wrapping clock are taken modulo 2^32.
    const uint32_t interval = time - mPrevious;
    const uint32_t elapsed = time - mStart;
    // At percent 95 and 1000 us between passes, mPeriod settles at 20000 and scale at 1000. With
    // 250 us busy each pass adds 25, mAccumulator settles at 500 and the usage at 25.
    mPeriod = mPeriod * factor + float(interval);
    const float scale = mPeriod * (1.0f - factor);
    // A period of 0 (two stamp-outs at one instant, or no smoothing at all) would divide by
    // zero: the usage stays as it was.
    if (scale > 0.0f)
    {
        mAccumulator *= factor;
        // Without a stamp-in nothing is added, so the usage only decays.
        if (mStarted && elapsed != 0)
        {
            const uint32_t busy = elapsed > mExcluded ? elapsed - mExcluded : 0;
            mAccumulator += float(busy) * 100.0f / scale;
        }
        mUsage.store((1.0f - factor) * mAccumulator, std::memory_order_relaxed);
    }
    mPrevious = time;
    mExcluded = 0;
    mPauseDepth = 0;
    mStarted = false;
}
} // namespace ZAVI
