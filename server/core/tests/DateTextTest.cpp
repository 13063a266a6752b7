/*
 * Checks the text form of a time in seconds since 1970, with and without a summer hour, and of the
 * current time read from a replaceable clock. The table sets the last second before a change
 * beside the first one after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock/ManualClock.h"
#include "server/core/text/DateText.h"

namespace {

TEST(DateText, SummerTimeTable) {
    struct Case {
        std::int64_t seconds;
        bool summer;
        const char* text;
    };
    // The summer hour is added before the text is made, so it can carry into the next day or
    // month. At the October change the text steps back, from 00:59:59 to 00:00:00 one second
    // later.
    const Case cases[] = {
        {1183248000, true, "07/01/2007 01:00:00"},   // 1 July
        {1183248000, false, "07/01/2007 00:00:00"},  // switch off
        {1172707200, true, "03/01/2007 00:00:00"},   // 1 March
        {1177977600, true, "05/01/2007 01:00:00"},   // May counts whole
        {1191193200, true, "10/01/2007 00:00:00"},   // 30 September 23:00 crosses a month
        // The first Sunday of April is 1 April 2007 and 6 April 2008.
        {1175385599, true, "03/31/2007 23:59:59"},
        {1175385600, true, "04/01/2007 01:00:00"},
        {1207439999, true, "04/05/2008 23:59:59"},
        {1207440000, true, "04/06/2008 01:00:00"},
        // The last Sunday of October is 28 October 2007 and 26 October 2008.
        {1193529599, true, "10/28/2007 00:59:59"},
        {1193529600, true, "10/28/2007 00:00:00"},
        {1224936000, true, "10/25/2008 13:00:00"},
        {1224979200, true, "10/26/2008 00:00:00"},
        // Years below 1950 are shown a century later.
        {-631157400, true, "12/31/2049 22:30:00"},
        {-631152000, true, "01/01/1950 00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(c.seconds, c.summer), c.text) << c.seconds;
    }
}

TEST(DateText, CurrentLocalTimeComesFromTheClock) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // 3723 seconds are 1 h, 2 min and 3 s after midnight of 1 July, and the text shows just that,
    // with no summer hour on top.
    clock.setWallTime(std::chrono::system_clock::from_time_t(1183248000 + 3723));
    EXPECT_EQ(currentDateTimeText(), "07/01/2007 01:02:03");

    // The text has 19 characters, so 20 bytes is the smallest buffer that holds it with its
    // terminator.
    char fits[20];
    EXPECT_TRUE(currentDateTimeText(fits, sizeof fits));
    EXPECT_STREQ(fits, "07/01/2007 01:02:03");
    // One byte short: the call refuses and leaves the old content as it was.
    char small[19];
    std::strcpy(small, "untouched");
    EXPECT_FALSE(currentDateTimeText(small, sizeof small));
    EXPECT_STREQ(small, "untouched");
}

}  // namespace
