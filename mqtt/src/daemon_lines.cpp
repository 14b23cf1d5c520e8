#include "daemon_lines.h"

#include <algorithm>
#include <array>
#include <optional>

#include "brightness.h"
#include "clients/function_names.h"
#include "parse.h"

namespace ombrelay_mqtt {

namespace {

constexpr std::size_t kTimestampSize = 15;

constexpr std::array<std::string_view, 16> kEventTypes = {
    "all_units_off", "all_lights_on",  "on",          "off",          "dim",
    "bright",        "all_lights_off", "extended_code", "hail_request", "hail_acknowledge",
    "preset_dim_1",  "preset_dim_2",   "extended_data_transfer", "status_on", "status_off",
    "status_request",
};

bool take(std::string_view& text, std::string_view start) {
    if (text.substr(0, start.size()) != start) return false;
    text.remove_prefix(start.size());
    return true;
}

// Words are split at single spaces, as the daemon writes them.
std::string_view next_word(std::string_view& text) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    return word;
}

std::optional<int> number_or_zero(std::string_view text, int max) {
    if (text == "0") return 0;
    return parse_plain_number(text, max);
}

// "28", "3F": two hex digits.
std::optional<int> hex_byte(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// The function whose name starts `text`, the longest when several do;
// kFunctionNames.size() when none does.
std::size_t function_named_at_start(std::string_view text) {
    std::size_t found = kFunctionNames.size();
    for (std::size_t index = 0; index < kFunctionNames.size(); ++index) {
        const std::string_view name = kFunctionNames[index];
        if (text.substr(0, name.size()) == name &&
            (found == kFunctionNames.size() || name.size() > kFunctionNames[found].size()))
            found = index;
    }
    return found;
}

// "On", "Dim(105)", "Ext code 1, data, control Data: 28 Command: 31".
bool read_function(std::string_view text, LineCode& code) {
    const std::size_t index = function_named_at_start(text);
    if (index == kFunctionNames.size()) return false;
    text.remove_prefix(kFunctionNames[index].size());
    code.is_function = true;
    code.function = static_cast<X10Function>(index);
    if (text.empty()) return true;
    if (code.function == X10Function::dim || code.function == X10Function::bright) {
        if (!take(text, "(") || text.empty() || text.back() != ')') return false;
        text.remove_suffix(1);
        const std::optional<int> amount = number_or_zero(text, 255);
        if (!amount) return false;
        code.amount = *amount;
        return true;
    }
    if (code.function != X10Function::extended_code || !take(text, kExtendedDataWord))
        return false;
    const std::optional<int> data = hex_byte(text.substr(0, 2));
    text.remove_prefix(std::min<std::size_t>(2, text.size()));
    if (!data || !take(text, kExtendedCommandWord)) return false;
    const std::optional<int> command = hex_byte(text);
    if (!command) return false;
    code.extended_known = true;
    code.extended_data = *data;
    code.extended_command = *command;
    return true;
}

// "Tx PL HouseUnit: A3", "Rx PL House: A Func: On", "Rx PL HouseUnit: A3
// Func: Ext code 1, data, control Data: 28 Command: 31".
bool read_code(std::string_view text, LineCode& code) {
    if (take(text, "Rx PL ")) {
        code.received = true;
    } else if (!take(text, "Tx PL ")) {
        return false;
    }
    const bool with_unit = take(text, "HouseUnit: ");
    if (!with_unit && !take(text, "House: ")) return false;
    const std::string_view name = next_word(text);
    if (with_unit) {
        const std::optional<Address> unit = parse_address(name, 'A');
        if (!unit || name.size() < 2) return false;
        code.house = unit->house;
        code.unit = unit->unit;
    } else {
        const std::optional<char> house = parse_house(name);
        if (!house || name.size() != 1) return false;
        code.house = *house;
    }
    if (text.empty()) return with_unit;
    return take(text, "Func: ") && read_function(text, code);
}

// "A3 on 45", "A3 off 45", "A3 on unknown", "A3 unknown".
bool read_state(std::string_view text, Address& unit, UnitKnowledge& knowledge) {
    const std::string_view name = next_word(text);
    const std::optional<Address> address = parse_address(name, 'A');
    if (!address || name.size() < 2) return false;
    unit = *address;
    const std::string_view switched = next_word(text);
    if (switched == "unknown") {
        knowledge = {};
        return text.empty();
    }
    if (switched != "on" && switched != "off") return false;
    knowledge.switched = switched == "on" ? UnitSwitch::on : UnitSwitch::off;
    const std::string_view level = next_word(text);
    if (level == "unknown") {
        knowledge.level = -1;
    } else if (const std::optional<int> percent = number_or_zero(level, 100)) {
        knowledge.level = *percent;
    } else {
        return false;
    }
    return text.empty();
}

}  // namespace

std::string_view event_type(X10Function function) {
    return kEventTypes[static_cast<std::size_t>(function) & 15];
}

DaemonLine read_daemon_line(std::string_view line) {
    DaemonLine read;
    if (line == "on" || line == "off" || line == "unknown") {
        read.kind = DaemonLine::Kind::answer;
        read.text = std::string(line);
        return read;
    }
    if (const std::optional<int> level = number_or_zero(line, kPresetLevels)) {
        read.kind = DaemonLine::Kind::answer;
        read.text = std::string(line);
        read.level = *level;
        return read;
    }
    if (line.size() < kTimestampSize || line[kTimestampSize - 1] != ' ' || line[2] != '/')
        return read;
    std::string_view text = line.substr(kTimestampSize);
    if (read_code(text, read.code)) {
        read.kind = DaemonLine::Kind::code;
    } else if (take(text, "State: ")) {
        if (read_state(text, read.unit, read.knowledge)) read.kind = DaemonLine::Kind::state;
    } else if (take(text, "Port: ")) {
        read.kind = DaemonLine::Kind::port;
        read.ok = text == "ok";
    } else if (take(text, "Watch: ")) {
        read.kind = DaemonLine::Kind::watch;
        read.ok = text == "on";
    } else if (take(text, "Sent: ")) {
        read.kind = DaemonLine::Kind::sent;
        read.request = std::string(text);
    } else if (take(text, "Given up: ")) {
        // The request is the daemon's own lower-case words; the first ": "
        // after it starts the reason.
        const std::size_t colon = text.find(": ");
        read.kind = DaemonLine::Kind::given_up;
        read.request = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) read.text = std::string(text.substr(colon + 2));
    } else if (take(text, "Error: ")) {
        read.kind = DaemonLine::Kind::error;
        read.text = std::string(text);
    }
    return read;
}

}  // namespace ombrelay_mqtt
