#include "log/log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "log/timecount.h"
#include "platform/files.h"

int debug = 0;

namespace {

constexpr char kLogFileName[] = "ombrelay.log";
// Composed messages are cut here before they reach the line limit anyway.
constexpr std::size_t kComposeLimit = 299;

void append(char* buffer, std::size_t& used, std::size_t limit, std::string_view text) {
    const std::size_t take = std::min(text.size(), limit - used);
    std::copy_n(text.data(), take, buffer + used);
    used += take;
}

}  // namespace

void error(std::string_view str) {
    char heading[100];
    logheading(heading);

    char line[kMaxLogLine + 2];
    std::size_t length = 0;
    append(line, length, kMaxLogLine, heading);
    append(line, length, kMaxLogLine, "-");
    append(line, length, kMaxLogLine, str);
    // Written explicitly: POSIX streams do no line-end translation.
    line[length++] = '\r';
    line[length++] = '\n';

    // Opened for each line, so a log rotation needs nothing but a rename. A
    // log that cannot be written still leaves the line on standard output,
    // and a line cut short by a full disk is not glued to the next one.
    file_append_line(kLogFileName, std::string_view(line, length));

    std::fwrite(line, 1, length, stdout);
    std::fflush(stdout);
}

void error2(std::string_view str, std::string_view str2) {
    char message[kComposeLimit];
    std::size_t length = 0;
    append(message, length, kComposeLimit, str);
    append(message, length, kComposeLimit, str2);
    error(std::string_view(message, length));
}

void error2n(std::string_view str, long n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    error2(str, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void error3n(std::string_view str, long n, long n2) {
    char numbers[50];
    char* end = std::to_chars(numbers, numbers + 24, n).ptr;
    *end++ = ',';
    *end++ = ' ';
    end = std::to_chars(end, numbers + sizeof numbers, n2).ptr;
    error2(str, std::string_view(numbers, static_cast<std::size_t>(end - numbers)));
}

void logheading(char* out) { timetostring(unixtime(), out); }

void timetostring(std::int32_t intime, char* out) {
    const CalendarFields f = humantime(intime);
    int hour = f.hour;
    char mark = 'a';
    if (hour >= 12) mark = 'p';
    if (hour == 0) hour = 12;
    if (hour > 12) hour -= 12;
    // Formatted with room to spare, then bounded to the caller's 21 characters.
    char formatted[96];
    std::snprintf(formatted, sizeof formatted, "%2d/%02d/%d %2d:%02d:%02d%c", f.month, f.day,
                  f.year, hour, f.minute, f.second, mark);
    std::size_t length = std::min(std::strlen(formatted), kTimestampSize - 1);
    std::memcpy(out, formatted, length);
    out[length] = '\0';
}
