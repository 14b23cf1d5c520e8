#include "daemon_lines.h"

#include <array>
#include <optional>

#include "brightness.h"
#include "parse.h"

namespace ombrelay_mqtt {

namespace {

constexpr std::size_t kTimestampSize = 15;

// As the daemon names them on its Tx and Rx lines, in code order.
constexpr std::array<std::string_view, 16> kFunctionNames = {
    "All units off", "All lights on",  "On",         "Off",        "Dim",
    "Bright",        "All lights off", "Extended code", "Hail request", "Hail acknowledge",
    "Preset dim 1",  "Preset dim 2",   "Extended data transfer", "Status on", "Status off",
    "Status request",
};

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

// "0x28": two hex digits.
std::optional<int> hex_byte(std::string_view text) {
    if (!take(text, "0x") || text.size() != 2) return std::nullopt;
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

// "Dim(105)", "Extended code(data 0x28, command 0x31)", "On".
bool read_function(std::string_view text, LineCode& code) {
    const std::size_t open = text.find('(');
    const std::string_view name = text.substr(0, open);
    std::size_t index = 0;
    while (index < kFunctionNames.size() && kFunctionNames[index] != name) ++index;
    if (index == kFunctionNames.size()) return false;
    code.is_function = true;
    code.function = static_cast<X10Function>(index);
    if (open == std::string_view::npos) return true;
    if (text.back() != ')') return false;
    std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    if (code.function == X10Function::dim || code.function == X10Function::bright) {
        const std::optional<int> amount = number_or_zero(inside, 255);
        if (!amount) return false;
        code.amount = *amount;
        return true;
    }
    if (code.function != X10Function::extended_code || !take(inside, "data ")) return false;
    const std::size_t comma = inside.find(", command ");
    if (comma == std::string_view::npos) return false;
    const std::optional<int> data = hex_byte(inside.substr(0, comma));
    const std::optional<int> command = hex_byte(inside.substr(comma + 10));
    if (!data || !command) return false;
    code.extended_known = true;
    code.extended_data = *data;
    code.extended_command = *command;
    return true;
}

// "Tx PL HouseUnit: A3", "Rx PL House: A Func: On", "Rx PL HouseUnit: A3
// Func: Extended code(data 0x28, command 0x31)".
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
