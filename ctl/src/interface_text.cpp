/*
 * Builds the printed report as one string: interface_text appends a labelled line for each value
 * and takes the day names from weekday_names.
 */
#include "interface_text.h"

#include <cstdio>

#include "vocabulary/x10_types.h"

namespace {

// A battery timer the interface has never had set (after a cold start).
constexpr int kBatteryUnknown = 0xFFFF;

constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

// Bit 0 is Sunday and bit 6 Saturday, so a mask of 0x22 gives "Monday, Friday". Bit 7 is ignored,
// and a mask of 0 gives an empty string.
std::string weekday_names(std::uint8_t mask) {
    std::string names;
    for (std::size_t day = 0; day < 7; ++day) {
        if (!(mask & (1u << day))) continue;
        if (!names.empty()) names += ", ";
        names += kWeekdays[day];
    }
    return names;
}

}  // namespace

std::string interface_text(std::string_view version_line, const InterfaceReport& report) {
    const InterfaceStatus& status = report.status;
    std::string text(version_line);
    text += "\nSerial port: " + report.port + "\n";
    text += "Firmware revision: " + std::to_string(status.revision) + "\n";
    text += status.battery == kBatteryUnknown
                ? std::string("Battery usage: not counted since the interface's cold start\n")
                : "Battery usage: " + std::to_string(status.battery) + " minutes\n";
    // Four ints of at most 11 characters each and the fixed text come to 52, so 64 bytes hold even
    // nonsense values uncut.
    char clock[64];
    std::snprintf(clock, sizeof clock, "day %d, %02d:%02d:%02d", status.day, status.hours,
                  status.minutes, status.seconds);
    const std::string days = weekday_names(status.weekdays);
    // With no weekday bit set the brackets are left out too.
    text +=
        "Interface clock: " + std::string(clock) + (days.empty() ? "" : " (" + days + ")") + "\n";
    text += "Monitored house: " + std::string(1, house_letter(status.house)) + "\n";
    text += "Status reply at: " + report.replied + "\n";
    return text;
}
