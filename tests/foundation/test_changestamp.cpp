// The device watch's rule: one answer per burst of changes, once the burst has been quiet.
#include "zavi_changestamp.h"

#include <gtest/gtest.h>

namespace
{
TEST(ChangeStamp, OneAnswerPerBurstAfterASecondOfQuiet)
{
    ZAVI::ChangeStamp stamp;
    EXPECT_FALSE(stamp.take(5000)); // nothing pending

    // Three notifications within half a second.
    stamp.mark(10000);
    stamp.mark(10200);
    stamp.mark(10450);
    EXPECT_FALSE(stamp.take(10500));
    EXPECT_FALSE(stamp.take(11450)); // exactly 1000 ms: not yet
    EXPECT_TRUE(stamp.take(11451));
    EXPECT_FALSE(stamp.take(11452)); // answered once
    EXPECT_FALSE(stamp.take(20000));
}

TEST(ChangeStamp, SurvivesTheClockWrapAndAStampOfZero)
{
    ZAVI::ChangeStamp stamp;
    stamp.mark(0xFFFFFF00u);
    EXPECT_FALSE(stamp.take(0x100u)); // 512 ms later, across the wrap
    EXPECT_TRUE(stamp.take(0x300u));  // 1024 ms later

    stamp.mark(0); // a change at the clock's zero is not lost
    EXPECT_TRUE(stamp.take(2000));
}
} // namespace
