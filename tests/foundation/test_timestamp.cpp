// CPU usage stamps, driven by explicit times so that nothing sleeps.
#include "zavi_timestamp.h"

#include <gtest/gtest.h>

namespace
{
using ZAVI::TimeStamp;

// Runs passes of the given busy time every period (microseconds), from an origin near the
// clock's wrap so that differences must be taken modulo 2^32.
float runPasses(TimeStamp &stamp, int passes, uint32_t busy, uint32_t period, uint32_t origin)
{
    for (int i = 0; i < passes; i++)
    {
        uint32_t start = origin + uint32_t(i) * period;
        stamp.stampInAt(start);
        stamp.stampOutAt(95, start + busy);
    }
    float usage = -1;
    EXPECT_EQ(stamp.getCPUUsage(&usage), ZAVI_OK);
    return usage;
}

TEST(TimeStamp, ConvergesToTheBusyShareAcrossTheClockWrap)
{
    TimeStamp stamp;
    // 0.95^400 is about 1e-9: the start-up has faded.
    EXPECT_NEAR(runPasses(stamp, 400, 2000, 10000, 0xFFFFFFFFu - 1000000u), 20.0f, 0.01f);
}

// The steady state of a 3 ms pass with a 1 ms exclusion equals that of a 2 ms pass; nested
// exclusions count once; an exclusion before the pass begins does nothing.
TEST(TimeStamp, ExclusionsCountOnceFromTheOutermostBeginToEnd)
{
    constexpr uint32_t kPeriod = 10000;
    TimeStamp stamp;
    for (int i = 0; i < 400; i++)
    {
        uint32_t t = uint32_t(i) * kPeriod + 5;
        stamp.setPausedAt(true, t); // not started: ignored
        stamp.stampInAt(t);
        stamp.setPausedAt(true, t + 500);
        stamp.setPausedAt(true, t + 800);
        stamp.setPausedAt(false, t + 1200);
        stamp.setPausedAt(false, t + 1500);
        stamp.stampOutAt(95, t + 3000);
    }
    float usage = 0;
    stamp.getCPUUsage(&usage);
    EXPECT_NEAR(usage, 20.0f, 0.01f);
}

TEST(TimeStamp, ZeroPeriodLeavesTheUsageAlone)
{
    TimeStamp stamp;
    stamp.stampInAt(0);
    stamp.stampOutAt(95, 0); // no time has passed since the origin
    float usage = -1;
    stamp.getCPUUsage(&usage);
    EXPECT_EQ(usage, 0.0f);
    stamp.stampInAt(0);
    stamp.stampOutAt(100, 500); // no smoothing: would divide by zero
    stamp.getCPUUsage(&usage);
    EXPECT_EQ(usage, 0.0f);
    EXPECT_EQ(stamp.getCPUUsage(nullptr), ZAVI_ERR_BAD_PARAMETER);
}
} // namespace
