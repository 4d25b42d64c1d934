// What a channel says of itself through the C interface, for a test's checks.
#ifndef ZAVI_TEST_CHANNEL_CHECKS_H
#define ZAVI_TEST_CHANNEL_CHECKS_H

#include "zavi.h"

#include <gtest/gtest.h>

// Whether the channel plays virtually; a failed call fails the test and reads as false.
inline bool isVirtual(ZAVI_CHANNEL *channel)
{
    ZAVI_BOOL value = 0;
    EXPECT_EQ(ZAVI_Channel_IsVirtual(channel, &value), ZAVI_OK);
    return value != 0;
}

#endif
