// The second count that carries a local date and time from the clock to a
// log timestamp: seconds since 1 January 1970 00:00:00 on a calendar of
// 86400-second days, plus 18032, held in a signed 32-bit number that wraps.
#pragma once

#include <cstdint>

struct CalendarFields {
    int month;   // 1 to 12
    int day;     // 1 to 31
    int year;    // in full
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
};

// The count of the current local time.
std::int32_t unixtime();

// The count of the given local date and time (every year divisible by four
// is a leap year, which is exact from 1901 to 2099).
std::int32_t tounixtime(int mo, int da, int yr, int hr, int min, int sec);

// The fields of a count. The count less 18032 is read as an unsigned 32-bit
// number, so counts past the signed limit give back times up to 2099.
void humantime(std::int32_t l, int* mo, int* da, int* yr, int* h, int* m, int* s);
CalendarFields humantime(std::int32_t l);
