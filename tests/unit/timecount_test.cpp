/*
 * Tests the conversion between calendar fields and a 32-bit second count, and the timestamp text
 * made from such a count. The count runs 18,032 seconds ahead of the usual Unix count, so the
 * start of 1970 is 18032 and not 0. It passes the signed limit in January 2038 and goes on as
 * negative numbers, which still convert back to the right date. The stamp helper chains both
 * steps, from fields to count to text.
 */
#include "log/timecount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log/log.h"

namespace {

// Division by 4 is enough for 1970 to 2099: 2000 is a leap year, and the exceptions 1900 and 2100
// lie outside.
bool is_leap(int year) { return year % 4 == 0; }

int days_in_month(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

TEST(SecondCount, EveryDayFrom1970Through2099RoundTrips) {
    // The times must stay in rising order, because the loop below requires each count to be larger
    // than the one before.
    const int times[][3] = {{0, 0, 0}, {11, 59, 59}, {12, 0, 0}, {23, 59, 59}};
    std::int64_t previous = -1;
    for (int year = 1970; year <= 2099; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= days_in_month(month, year); ++day) {
                for (const auto& t : times) {
                    const std::int32_t count = tounixtime(month, day, year, t[0], t[1], t[2]);
                    int mo, da, yr, h, m, s;
                    humantime(count, &mo, &da, &yr, &h, &m, &s);
                    ASSERT_EQ(mo, month) << year << "-" << month << "-" << day;
                    ASSERT_EQ(da, day) << year << "-" << month << "-" << day;
                    ASSERT_EQ(yr, year) << year << "-" << month << "-" << day;
                    ASSERT_EQ(h, t[0]);
                    ASSERT_EQ(m, t[1]);
                    ASSERT_EQ(s, t[2]);
                    // Read unsigned, the count keeps rising: no two times share one.
                    const std::int64_t unsigned_count = static_cast<std::uint32_t>(count);
                    ASSERT_GT(unsigned_count, previous);
                    previous = unsigned_count;
                }
            }
        }
    }
}

TEST(SecondCount, WorkedValuesIncludingPastThe32BitLimit) {
    // For noon on 2/29/1972, 789 full days give 68,169,600 seconds; 43,200 for the half day and
    // 18,032 for the offset make 68,230,832. One second past 2147483647 wraps to the lowest 32-bit
    // value.
    const struct {
        int mo, da, yr, h, m, s;
        std::int32_t count;
    } cases[] = {
        {1, 1, 1970, 0, 0, 0, 18032},
        {2, 29, 1972, 12, 0, 0, 68230832},
        {1, 1, 2000, 0, 0, 0, 946702832},
        {1, 18, 2038, 22, 13, 35, 2147483647},
        {1, 18, 2038, 22, 13, 36, -2147483647 - 1},
        {1, 19, 2038, 3, 14, 7, -2147465617},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tounixtime(c.mo, c.da, c.yr, c.h, c.m, c.s), c.count) << c.yr;
        const CalendarFields f = humantime(c.count);
        EXPECT_EQ(f.month, c.mo);
        EXPECT_EQ(f.day, c.da);
        EXPECT_EQ(f.year, c.yr);
        EXPECT_EQ(f.hour, c.h);
        EXPECT_EQ(f.minute, c.m);
        EXPECT_EQ(f.second, c.s);
    }
}

std::string stamp(int mo, int da, int yr, int h, int m, int s) {
    char out[kTimestampSize];
    // Filling the buffer with x makes sure that the end of the string is written by timetostring
    // and was not there by luck.
    std::memset(out, 'x', sizeof out);
    timetostring(tounixtime(mo, da, yr, h, m, s), out);
    return out;
}

TEST(Timestamp, FormatsMonthDayYearAndTwelveHourClock) {
    EXPECT_EQ(stamp(1, 5, 1999, 0, 0, 7), " 1/05/1999 12:00:07a");
    EXPECT_EQ(stamp(7, 4, 1998, 15, 5, 9), " 7/04/1998  3:05:09p");
    EXPECT_EQ(stamp(12, 24, 2001, 12, 30, 0), "12/24/2001 12:30:00p");
    EXPECT_EQ(stamp(10, 31, 2003, 23, 59, 59), "10/31/2003 11:59:59p");
    EXPECT_EQ(stamp(12, 31, 2099, 23, 59, 59), "12/31/2099 11:59:59p");
}

TEST(Timestamp, MapsMidnightNoonAndAfternoonHours) {
    // The date takes ten characters and a blank follows, so the clock starts at index 11. Hour 0
    // shows as 12 with a, hour 12 as 12 with p, and hour 13 as a blank-padded 1.
    EXPECT_EQ(stamp(3, 1, 2024, 0, 0, 0).substr(11), "12:00:00a");
    EXPECT_EQ(stamp(3, 1, 2024, 12, 0, 0).substr(11), "12:00:00p");
    EXPECT_EQ(stamp(3, 1, 2024, 12, 59, 59).substr(11), "12:59:59p");
    EXPECT_EQ(stamp(3, 1, 2024, 13, 0, 0).substr(11), " 1:00:00p");
    EXPECT_EQ(stamp(3, 1, 2024, 23, 59, 59).substr(11), "11:59:59p");
    EXPECT_EQ(stamp(3, 1, 2024, 11, 59, 59).substr(11), "11:59:59a");
}

}  // namespace
