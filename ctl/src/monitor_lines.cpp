/*
 * Turns one parsed client line into the text lines a monitor prints, each led by the time stamp
 * cut from the original text. monitor_lines chooses by the line's kind; for a code, source_of
 * gives the origin, function_name the label and function_detail the rest. A code can give two
 * lines, and kinds not handled here give none.
 */
#include "monitor_lines.h"

#include <array>
#include <cstdio>

#include "vocabulary/code_table.h"

namespace {

// The monitor's names of the sixteen functions, in the order of their codes.
constexpr std::array<std::string_view, 16> kNames = {
    "AllOff", "LightsOn", "On",     "Off",    "Dim",     "Bright",   "LightsOff", "Extended",
    "Hail",   "HailAck",  "Preset", "Preset", "ExtData", "StatusOn", "StatusOff", "StatusReq",
};

constexpr int kFull = 100;

// The values go straight to C's snprintf, so strings must be passed as c_str() and each value must
// suit its conversion. Text beyond 159 characters is cut.
std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string source_of(const LineEvent& event) {
    // Radio is tested first, so a radio event reads "rcva" whatever its `sent` says.
    if (event.radio) return "rcva";
    return event.sent ? "sndc" : "rcvi";
}

// What follows "hc A" or stands in its place: the amount of a Dim or
// Bright, the unit and bytes of an extended code, a preset dim's level.
std::string function_detail(const LineEvent& event) {
    const char house = house_letter(event.house);
    switch (event.function) {
        case X10Function::dim:
        case X10Function::bright: {
            std::string text = format(": hc %c", house);
            // A negative amount stands for none known, and the text stops after the house.
            if (event.amount < 0) return text;
            // Sent and received amounts have different full scales. Adding half the range rounds
            // to the nearest percent: with a range of 8, an amount of 3 would give (300 + 4) / 8 =
            // 38, where plain division gives 37.
            const int range = event.sent ? kMaxDimSteps : kMaxReceivedDim;
            return text + format(" %s %%%d [%d]",
                                 event.function == X10Function::dim ? "dim" : "bright",
                                 (event.amount * kFull + range / 2) / range, event.amount);
        }
        case X10Function::extended_code:
            // The tests go from least known to most: no unit prints the house, no known bytes the
            // unit alone. Only then are the data and command bytes used.
            if (event.unit == 0) return format(": hc %c", house);
            if (!event.extended_known) return format(": hu %c%d", house, event.unit);
            // The level is the low six bits of the data byte, so 0xC5 prints as level 5.
            if (event.extended_command == kExtendedPresetDim)
                return format(": hu %c%d level %d", house, event.unit, event.extended_data & 63);
            return format(": hu %c%d data 0x%02X command 0x%02X", house, event.unit,
                          event.extended_data, event.extended_command);
        case X10Function::preset_dim_1:
        case X10Function::preset_dim_2: {
            // The house code is the level: its low four bits, 16 for 0.
            const int low = x10_code(event.house);
            // The first preset function covers levels 1 to 16 and the second 17 to 32: low bits of
            // 5 give 5 or 21, and 0 gives 16 or 32.
            const int level =
                (low == 0 ? 16 : low) + (event.function == X10Function::preset_dim_2 ? 16 : 0);
            return format(": level %d", level);
        }
        default:
            return format(": hc %c", house);
    }
}

// The command byte counts only when extended_known is set; otherwise the name comes from the
// table, where the mask with 15 keeps the index in bounds.
std::string function_name(const LineEvent& event) {
    if (event.function == X10Function::extended_code && event.extended_known &&
        event.extended_command == kExtendedPresetDim)
        return "xPreset";
    return std::string(kNames[static_cast<std::size_t>(event.function) & 15]);
}

}  // namespace

std::vector<std::string> monitor_lines(const ClientLine& line, std::string_view text) {
    // A text shorter than 14 characters is taken whole.
    const std::string_view stamp = text.substr(0, 14);
    const auto with_stamp = [&](const std::string& rest) {
        return std::string(stamp) + "  " + rest + "\n";
    };
    switch (line.kind) {
        case ClientLine::Kind::code: {
            const LineEvent& event = line.event;
            const std::string source = source_of(event);
            std::vector<std::string> out;
            // A radio code carries its unit and function in one line; an
            // extended code names its unit itself.
            const bool radio_unit = event.radio && event.unit != 0;
            // A radio function with a unit passes this test and the next, giving an address line
            // and then a function line. Other functions give just the second.
            if (event.kind == LineEvent::Kind::address || radio_unit)
                out.push_back(with_stamp(format("%s addr unit     %3d : hu %c%d  (_no_alias_)",
                                                source.c_str(), event.unit,
                                                house_letter(event.house), event.unit)));
            // The name is padded on the left to 12 characters, which keeps the colons in one
            // column.
            if (event.kind == LineEvent::Kind::function)
                out.push_back(with_stamp(
                    format("%s func %12s ", source.c_str(), function_name(event).c_str()) +
                    function_detail(event)));
            return out;
        }
        case ClientLine::Kind::security:
            return {with_stamp(
                format("rcva func %12s : sensor 0x%02X", line.text.c_str(), line.sensor.id))};
        // The macro number is padded to three hex digits, so 0x12 prints as 0x012.
        case ClientLine::Kind::macro:
            return {with_stamp(
                format("sndm macro       0x%03X : run by the interface itself", line.macro))};
        default:
            return {};
    }
}
