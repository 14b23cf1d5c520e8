#include "clients/reply_format.h"

#include <cstdio>

#include "clients/function_names.h"
#include "x10/unit_name.h"

namespace {

// Adds the line end itself, so `text` must not bring its own, or the client would see an extra
// line.
std::string line(std::string_view prefix, std::string_view text) {
    std::string out;
    out.reserve(prefix.size() + text.size() + 1);
    out.append(prefix).append(text).push_back('\n');
    return out;
}

void append_hex_byte(std::string& out, std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
}

// One "House A: ..." line of the status answer, or nothing when `units`
// (bit unit - 1) is empty; `append_unit` writes each unit's entry.
template <typename AppendUnit>
void append_house_line(std::string& out, std::string_view prefix, int house, std::uint16_t units,
                       AppendUnit append_unit) {
    // A house with no unit to show gets no row at all, not an empty one.
    if (units == 0) return;
    out.append(prefix).append("House ").push_back(house_letter(house));
    out.append(": ");
    bool first = true;
    for (int unit = 1; unit <= 16; ++unit) {
        if (!(units & (1u << (unit - 1)))) continue;
        // The comma goes before every entry but the first, so units 1 and 3 (mask 0x0005) give
        // "1,3" with nothing trailing.
        if (!first) out.push_back(',');
        first = false;
        append_unit(unit);
    }
    out.push_back('\n');
}

}  // namespace

std::string timestamp_prefix(std::time_t when) {
    const std::tm* local = std::localtime(&when);
    // Stays in place when the time cannot be converted, so the prefix keeps its 15 characters even
    // then.
    char text[32] = "00/00 00:00:00 ";
    if (local != nullptr)
        std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d ", local->tm_mon + 1,
                      local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

std::string format_line_event(const LineEvent& event, std::string_view prefix) {
    std::string out(prefix);
    out.append(event.sent ? "Tx PL " : "Rx PL ");
    const bool with_unit = event.kind == LineEvent::Kind::address ||
                           (event.function == X10Function::extended_code && event.unit > 0);
    out.append(with_unit ? "HouseUnit: " : "House: ");
    append_unit_name(out, event.house, with_unit ? event.unit : 0);
    if (event.kind == LineEvent::Kind::function) {
        out.append(" Func: ").append(kFunctionNames[static_cast<std::size_t>(event.function) & 15]);
        const bool dims =
            event.function == X10Function::dim || event.function == X10Function::bright;
        if (dims && event.amount >= 0) out.append("(" + std::to_string(event.amount) + ")");
        if (event.function == X10Function::extended_code && event.extended_known) {
            out.append(kExtendedDataWord);
            append_hex_byte(out, event.extended_data);
            out.append(kExtendedCommandWord);
            append_hex_byte(out, event.extended_command);
        }
    }
    out.push_back('\n');
    return out;
}

// Both headings and the closing lines are sent even when no house has a row, so a client can rely
// on them as markers.
std::string format_status(const UnitStates& states, std::string_view prefix) {
    std::string out = line(prefix, "Device selected");
    for (int house = 1; house <= 16; ++house)
        append_house_line(out, prefix, house, states.selected(house),
                          [&](int unit) { out.append(std::to_string(unit)); });
    out.append(line(prefix, "Device status"));
    for (int house = 1; house <= 16; ++house) {
        // Collects the units worth listing first, so that append_house_line() can drop an empty
        // house. With unit 1 on, unit 3 off and the rest unknown the mask is 0x0005 and the row
        // reads "House A: 1=1,3=0".
        std::uint16_t known = 0;
        for (int unit = 1; unit <= 16; ++unit)
            if (states.at(house, unit).switched != UnitSwitch::unknown) known |= 1u << (unit - 1);
        append_house_line(out, prefix, house, known, [&](int unit) {
            out.append(std::to_string(unit));
            out.append(states.at(house, unit).switched == UnitSwitch::on ? "=1" : "=0");
        });
    }
    out.append(line(prefix, "Security sensor status"));
    out.append(line(prefix, "End status"));
    return out;
}

std::string format_getstatus(const UnitState& state, bool xdim) {
    // Clients compare the whole line with "on": no timestamp before it.
    if (!xdim) return line("", switch_name(state.switched));
    if (state.switched == UnitSwitch::off) return line("", "0");
    if (state.switched == UnitSwitch::unknown || state.level < 0) return line("", "unknown");
    return line("", std::to_string((state.level * 63 + 50) / 100));
}

std::string format_error(std::string_view what, std::string_view prefix) {
    return line(prefix, "Error: " + std::string(what));
}

std::string format_watch(bool on, std::string_view prefix) {
    return line(prefix, on ? "Watch: on" : "Watch: off");
}

std::string format_port(bool ok, std::string_view prefix) {
    return line(prefix, ok ? "Port: ok" : "Port: lost");
}

std::string format_state(int house, int unit, const UnitState& state, std::string_view prefix) {
    std::string text = "State: ";
    append_unit_name(text, house, unit);
    text.push_back(' ');
    text.append(switch_name(state.switched));
    // A unit whose switch state is unknown gets no level, which would otherwise repeat "unknown".
    if (state.switched != UnitSwitch::unknown)
        text.append(state.level >= 0 ? " " + std::to_string(state.level) : " unknown");
    return line(prefix, text);
}

std::string format_sent(std::string_view request, std::string_view prefix) {
    return line(prefix, "Sent: " + std::string(request));
}

std::string format_given_up(std::string_view request, std::string_view why,
                            std::string_view prefix) {
    return line(prefix, "Given up: " + std::string(request) + ": " + std::string(why));
}
