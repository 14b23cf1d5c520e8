// The event log: every message becomes one line "<timestamp>-<message>" plus
// CR LF, appended to "ombrelay.log" in the working directory and echoed on
// standard output. No call ever fails towards its caller. A line that a full
// disk cut short in the file stays there as it is; the next line starts on a
// line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Trace switch: while 0 (the standard build; nothing sets it) the trace
// lines of the start-up loop and of the interface polling are not written.
extern int debug;

// Longest log line before its CR LF; a longer message is cut to fit.
constexpr std::size_t kMaxLogLine = 199;
// Room a timestamp needs, terminator included.
constexpr std::size_t kTimestampSize = 21;

// Logs `str` as it stands: it is data, never a format.
void error(std::string_view str);
// Logs `str` directly followed by `str2`.
void error2(std::string_view str, std::string_view str2);
// Logs `str` followed by `n` in decimal.
void error2n(std::string_view str, long n);
// Logs `str`, `n`, ", " and `n2`, the numbers in decimal.
void error3n(std::string_view str, long n, long n2);

// Writes the timestamp of the current local time into `out`
// (at least kTimestampSize characters).
void logheading(char* out);
// Writes the timestamp "%2d/%02d/%d %2d:%02d:%02d%c" of the second count
// `intime` into `out` (at least kTimestampSize characters).
void timetostring(std::int32_t intime, char* out);
