/*
 * Turns local calendar fields into one wrapping second count and back. unixtime() passes the
 * clock's local time to tounixtime(), and humantime() reverses the count. Both directions share
 * the month table, the leap rule and kOffset, so they must change together.
 */
#include "log/timecount.h"

#include <ctime>

namespace {

constexpr std::int64_t kOffset = 18032;
constexpr int dayo[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool is_leap(int year) { return year % 4 == 0; }

// Days from 1 January 1970 to 1 January of the year 1970 + n.
std::int64_t days_before_year(std::int64_t n) { return 365 * n + (n + 1) / 4; }

}  // namespace

std::int32_t unixtime() {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return tounixtime(1, 1, 1970, 0, 0, 0);
    return tounixtime(local->tm_mon + 1, local->tm_mday, local->tm_year + 1900, local->tm_hour,
                      local->tm_min, local->tm_sec);
}

std::int32_t tounixtime(int mo, int da, int yr, int hr, int min, int sec) {
    std::int64_t days = days_before_year(yr - 1970) + dayo[mo - 1];
    // 1 March 1972 gives 730 + 59 + 1 = 790 days.
    if (is_leap(yr) && mo > 2) ++days;
    days += da - 1;
    const std::int64_t count = days * 86400 + hr * 3600 + min * 60 + sec + kOffset;
    // Wraps modulo 2^32 like the 32-bit arithmetic the count is defined by.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
}

CalendarFields humantime(std::int32_t l) {
    // Unsigned subtraction undoes the wrap, so a negative count still divides correctly.
    std::uint32_t t = static_cast<std::uint32_t>(l) - static_cast<std::uint32_t>(kOffset);
    CalendarFields f{};
    f.second = static_cast<int>(t % 60);
    t /= 60;
    f.minute = static_cast<int>(t % 60);
    t /= 60;
    f.hour = static_cast<int>(t % 24);
    const std::int64_t d = t / 24;

    // Leap days to take out before dividing by 365. Day 1095, 31 December 1972, gives q = 1 and
    // 1094 / 365 = 2; without q it would land in 1973.
    const std::int64_t q = ((d + 365) / 365) / 4;
    f.year = static_cast<int>((d - q) / 365 + 1970);
    const bool leap = is_leap(f.year);
    const int doy = static_cast<int>(d - days_before_year(f.year - 1970) + 1);

    // Day 60 of a leap year stops at month 2, since 31 + 28 + 1 is not below 60, and becomes 29
    // February.
    int month = 1;
    while (month < 12 && dayo[month] + (leap && month >= 2 ? 1 : 0) < doy) ++month;
    f.month = month;
    f.day = month == 1 ? doy : doy - dayo[month - 1] - (leap && month > 2 ? 1 : 0);
    return f;
}

void humantime(std::int32_t l, int* mo, int* da, int* yr, int* h, int* m, int* s) {
    const CalendarFields f = humantime(l);
    *mo = f.month;
    *da = f.day;
    *yr = f.year;
    *h = f.hour;
    *m = f.minute;
    *s = f.second;
}
