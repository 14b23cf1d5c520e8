/*
 * Turns the daemon's events and states into text lines, and such lines back into a ClientLine,
 * with both directions sharing one set of word constants. On the way out, a format_ function puts
 * its words after the caller's prefix and ends the line in LF. On the way in, read_client_line
 * tries the bare answers, skips the timestamp and picks a reader by the words that follow. The
 * readers consume a string_view from the front and give false at the first mismatch; a line they
 * refuse keeps the kind `other`.
 */
#include "clients/client_lines.h"

#include <cstdio>

#include "clients/function_names.h"
#include "text/words.h"
#include "vocabulary/unit_name.h"

namespace {

// The words every line form is made of, written and read from here alone.
constexpr std::size_t kTimestampSize = 15;
// These words carry their own blanks, and take() matches them exactly: the blank after "Rx RF"
// keeps a security line, "Rx RFSEC Addr: ", from being read as a radio code.
constexpr std::string_view kSentCode = "Tx PL ";
constexpr std::string_view kReceivedCode = "Rx PL ";
constexpr std::string_view kRadioCode = "Rx RF ";
constexpr std::string_view kSecurityCode = "Rx RFSEC Addr: ";
constexpr std::string_view kSensorWord = "Sensor: ";
constexpr std::string_view kHouseUnitWord = "HouseUnit: ";
constexpr std::string_view kHouseWord = "House: ";
constexpr std::string_view kFunctionWord = "Func: ";
constexpr std::string_view kStateWord = "State: ";
constexpr std::string_view kModuleWord = "Kind: ";
constexpr std::string_view kMacroWord = "Rx Macro: 0x";
constexpr std::string_view kInterfaceWord = "Interface: ";
constexpr std::string_view kPortWord = "Port: ";
constexpr std::string_view kRadioWord = "Radio: ";
constexpr std::string_view kWatchWord = "Watch: ";
constexpr std::string_view kSentWord = "Sent: ";
constexpr std::string_view kGivenUpWord = "Given up: ";
constexpr std::string_view kErrorWord = "Error: ";
constexpr std::string_view kActedWord = "Acted: ";
// Starts with a blank because it follows the code's text on the same line; read_client_line cuts
// at it, so neither side keeps a stray blank.
constexpr std::string_view kUnitsWord = " Units: ";
constexpr std::string_view kNoUnits = "none";

// "Sensor: 0x79 door door_alert battery low tamper no", "Sensor: 0x79 door
// missing door_alert battery low tamper no".
std::string sensor_text(const SensorReport& report) {
    // Serves the Sensor line and the sensor entries of the status answer alike, so it adds neither
    // prefix nor line end. With `said` false the text stops after the kind or "missing", without
    // event, battery and tamper.
    std::string text(kSensorWord);
    text.append(security_id_text(report.id)).push_back(' ');
    text.append(sensor_kind_name(report.kind));
    if (report.missing) text.append(" missing");
    if (!report.said) return text;
    text.push_back(' ');
    text.append(security_event_name(report.event));
    text.append(report.low_battery ? " battery low" : " battery ok");
    text.append(report.tamper ? " tamper yes" : " tamper no");
    return text;
}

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
    // A house without units gets no line at all. Otherwise units 0x0005 of house 1 give "House A:
    // " and the entries of units 1 and 3 with a comma between them.
    if (units == 0) return;
    out.append(prefix).append("House ").push_back(house_letter(house));
    out.append(": ");
    bool first = true;
    for (int unit = 1; unit <= 16; ++unit) {
        if (!(units & (1u << (unit - 1)))) continue;
        if (!first) out.push_back(',');
        first = false;
        append_unit(unit);
    }
    out.push_back('\n');
}

}  // namespace

// Gives 15 characters even when localtime fails: the zero stamp has the same shape, so the
// reader's fixed offsets still hold. tm_mon counts from 0, hence the + 1.
std::string timestamp_prefix(std::time_t when) {
    const std::tm* local = std::localtime(&when);
    char text[32] = "00/00 00:00:00 ";
    if (local != nullptr)
        std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d ", local->tm_mon + 1,
                      local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

std::string timestamp_text(std::time_t when) {
    std::string text = timestamp_prefix(when);
    // Drops the closing blank, which leaves the 14 characters that read_stamp demands.
    text.pop_back();
    return text;
}

std::string format_line_event(const LineEvent& event, std::string_view prefix) {
    std::string out(prefix);
    out.append(event.radio ? kRadioCode : event.sent ? kSentCode : kReceivedCode);
    // An address names its unit; a function does so when it came by radio or is an extended code,
    // and its unit is known (above 0). A power line On with a unit set is still written "House: A
    // Func: On".
    const bool with_unit =
        event.kind == LineEvent::Kind::address ||
        ((event.radio || event.function == X10Function::extended_code) && event.unit > 0);
    out.append(with_unit ? kHouseUnitWord : kHouseWord);
    append_unit_name(out, event.house, with_unit ? event.unit : 0);
    if (event.kind == LineEvent::Kind::function) {
        // The mask keeps the index within 0 to 15 whatever value the enum holds.
        out.append(" ")
            .append(kFunctionWord)
            .append(kFunctionNames[static_cast<std::size_t>(event.function) & 15]);
        const bool dims =
            event.function == X10Function::dim || event.function == X10Function::bright;
        // A negative amount means that none came; an amount of 0 is still written, as "Dim(0)".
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

std::string format_security(std::uint8_t id, std::string_view name, std::string_view prefix) {
    return line(prefix, std::string(kSecurityCode) + security_id_text(id) + " " +
                            std::string(kFunctionWord) + std::string(name));
}

std::string format_sensor(const SensorReport& report, std::string_view prefix) {
    return line(prefix, sensor_text(report));
}

std::string format_status(const UnitStates& states, std::span<const SensorStatus> sensors,
                          std::string_view prefix) {
    // The lambdas below append to the same `out` that append_house_line is writing, so an entry
    // lands right after the house's name or the comma.
    std::string out = line(prefix, "Device selected");
    for (int house = 1; house <= 16; ++house)
        append_house_line(out, prefix, house, states.selected(house),
                          [&](int unit) { out.append(std::to_string(unit)); });
    out.append(line(prefix, "Device status"));
    for (int house = 1; house <= 16; ++house) {
        // Collects the units whose switch state is known. The entry writer can then treat anything
        // but `on` as off: A1 on, A2 unknown and A3 off give the mask 0x0005 and the line "House
        // A: 1=1,3=0".
        std::uint16_t known = 0;
        for (int unit = 1; unit <= 16; ++unit)
            if (states.at(house, unit).switched != UnitSwitch::unknown) known |= 1u << (unit - 1);
        append_house_line(out, prefix, house, known, [&](int unit) {
            out.append(std::to_string(unit));
            out.append(states.at(house, unit).switched == UnitSwitch::on ? "=1" : "=0");
        });
    }
    out.append(line(prefix, "Security sensor status"));
    for (const SensorStatus& sensor : sensors)
        out.append(
            line(prefix, sensor_text(sensor.report) + " heard " + timestamp_text(sensor.heard)));
    out.append(line(prefix, "End status"));
    return out;
}

std::string format_getstatus(const UnitState& state, bool xdim) {
    // Clients compare the whole line with "on": no timestamp before it.
    if (!xdim) return line("", switch_name(state.switched));
    // Off comes before the level check: a unit that is off answers 0 even when its level is
    // unknown or above 0.
    if (state.switched == UnitSwitch::off) return line("", "0");
    if (state.switched == UnitSwitch::unknown || state.level < 0) return line("", "unknown");
    // Scales percent to 0-63; the + 50 rounds to the nearest step. 45 percent gives (2835 + 50) /
    // 100 = 28, and 100 percent gives 63.
    return line("", std::to_string((state.level * 63 + 50) / 100));
}

std::string format_error(std::string_view what, std::string_view prefix) {
    return line(prefix, std::string(kErrorWord).append(what));
}

std::string format_watch(bool on, std::string_view prefix) {
    return line(prefix, std::string(kWatchWord).append(on ? "on" : "off"));
}

std::string format_port(bool ok, std::string_view prefix) {
    return line(prefix, std::string(kPortWord).append(ok ? "ok" : "lost"));
}

std::string format_radio(bool ok, std::string_view prefix) {
    return line(prefix, std::string(kRadioWord).append(ok ? "ok" : "lost"));
}

std::string format_state(int house, int unit, const UnitState& state, std::string_view prefix) {
    std::string text(kStateWord);
    append_unit_name(text, house, unit);
    text.push_back(' ');
    text.append(switch_name(state.switched));
    // A known switch state is followed by a level or the word "unknown", and read_state requires
    // that second word. An unknown switch state ends the text at once.
    if (state.switched != UnitSwitch::unknown)
        text.append(state.level >= 0 ? " " + std::to_string(state.level) : " unknown");
    return line(prefix, text);
}

std::string format_acted(const LineEvent& event, std::uint16_t units, std::string_view prefix) {
    // The label goes in as part of the prefix, so the code's text comes from the same function as
    // a plain code line and read_code can read it back.
    std::string out = format_line_event(event, std::string(prefix) + std::string(kActedWord));
    // Takes off the line end that format_line_event wrote, as the units still belong on this line.
    out.pop_back();
    out.append(kUnitsWord);
    if (units == 0) out.append(kNoUnits);
    bool first = true;
    for (int unit = 1; unit <= 16; ++unit) {
        if (!(units & (1u << (unit - 1)))) continue;
        if (!first) out.push_back(',');
        first = false;
        out.append(std::to_string(unit));
    }
    out.push_back('\n');
    return out;
}

std::string format_module_kind(int house, int unit, ModuleKind kind, std::string_view prefix) {
    std::string text(kModuleWord);
    append_unit_name(text, house, unit);
    text.push_back(' ');
    text.append(module_kind_name(kind));
    return line(prefix, text);
}

std::string format_macro(int address, std::string_view prefix) {
    std::string text(kMacroWord);
    // High byte first, so that four digits come out: 0x123 becomes "01" and "23". The reader
    // demands exactly four.
    append_hex_byte(text, static_cast<std::uint8_t>(address >> 8));
    append_hex_byte(text, static_cast<std::uint8_t>(address & 0xFF));
    return line(prefix, text);
}

std::string format_interface(const InterfaceReport& report, std::string_view prefix) {
    const InterfaceStatus& status = report.status;
    char clock[96];
    // read_interface expects these words one by one in this order, so a change here needs the same
    // change there. The port is appended last because the reader takes the rest of the line for
    // it.
    std::snprintf(clock, sizeof clock,
                  "revision %d battery %d clock %02d:%02d:%02d day %d weekdays 0x%02X house %c",
                  status.revision, status.battery, status.hours, status.minutes, status.seconds,
                  status.day, status.weekdays, house_letter(status.house));
    return line(prefix, std::string(kInterfaceWord) + clock + " replied " + report.replied +
                            " port " + report.port);
}

std::string format_sent(std::string_view request, std::string_view prefix) {
    return line(prefix, std::string(kSentWord).append(request));
}

std::string format_given_up(std::string_view request, std::string_view why,
                            std::string_view prefix) {
    // The reader splits at the first ": ", so a request must not contain one; the reason may.
    return line(prefix, std::string(kGivenUpWord).append(request).append(": ").append(why));
}

namespace {

// Removes `start` from the front of `text` when it is there and leaves `text` alone when it is
// not, so callers can try one word after another. A text shorter than `start` does not match.
bool take(std::string_view& text, std::string_view start) {
    if (text.substr(0, start.size()) != start) return false;
    text.remove_prefix(start.size());
    return true;
}

// Words are split at single spaces, as the daemon writes them.
std::string_view next_written_word(std::string_view& text) {
    // Without a space the whole rest is the word and `text` becomes empty; on empty text the word
    // is empty too. Two spaces in a row yield an empty word, which the readers then refuse.
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    return word;
}

// Plain decimal digits, no sign and no leading zero (but "0"), at most `max`.
bool read_plain_number(std::string_view text, int max, int& value) {
    // At most nine digits, so the sum below stays under 1,000,000,000 and cannot overflow an int.
    // `value` is written on success alone, so a caller's default survives a refusal.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return false;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number > max) return false;
    value = number;
    return true;
}

// Two decimal digits, "05", at most `max`.
bool read_two_digits(std::string_view text, int max, int& value) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    // Stored before the range check: on false the value may already have changed, so callers must
    // go by the result.
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return value <= max;
}

// "A" as the daemon writes a house: one upper-case letter A to P.
bool read_house(std::string_view text, int& house) {
    if (text.size() != 1 || text[0] < 'A' || text[0] > 'P') return false;
    house = text[0] - 'A' + 1;
    return true;
}

// "A3", "P16".
bool read_unit(std::string_view text, int& house, int& unit) {
    // "P16" gives house 16 and unit 16; "A0", "A17" and "A03" are refused. `house` may already be
    // set when the number fails.
    int number = 0;
    if (text.size() < 2 || !read_house(text.substr(0, 1), house) ||
        !read_plain_number(text.substr(1), 16, number) || number < 1)
        return false;
    unit = number;
    return true;
}

// "28", "3F": two hex digits.
bool read_hex_byte(std::string_view text, std::uint8_t& value) {
    if (text.size() != 2) return false;
    int number = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        number = number * 16 + digit;
    }
    value = static_cast<std::uint8_t>(number);
    return true;
}

// The function whose name starts `text`, the longest when several do;
// kFunctionNames.size() when none does.
std::size_t function_named_at_start(std::string_view text) {
    // When one name begins another, taking the shorter would leave the rest of the longer one as
    // trailing text, and read_function would refuse the line.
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
bool read_function(std::string_view text, LineEvent& event) {
    const std::size_t index = function_named_at_start(text);
    if (index == kFunctionNames.size()) return false;
    text.remove_prefix(kFunctionNames[index].size());
    event.kind = LineEvent::Kind::function;
    event.function = static_cast<X10Function>(index);
    // The bare name is enough for any function, dims and extended codes included: their amount or
    // bytes are missing when they never came.
    if (text.empty()) return true;
    if (event.function == X10Function::dim || event.function == X10Function::bright) {
        // "Dim(105)" arrives here as "(105)"; with both brackets gone, "105" is read as the
        // amount, up to 255. Empty brackets fail in read_plain_number.
        if (!take(text, "(") || text.empty() || text.back() != ')') return false;
        text.remove_suffix(1);
        return read_plain_number(text, 255, event.amount);
    }
    if (event.function != X10Function::extended_code || !take(text, kExtendedDataWord))
        return false;
    if (!read_hex_byte(text.substr(0, 2), event.extended_data)) return false;
    // Cannot run past the end: read_hex_byte has just accepted exactly two characters.
    text.remove_prefix(2);
    if (!take(text, kExtendedCommandWord) || !read_hex_byte(text, event.extended_command))
        return false;
    // Set last, once both bytes are read, since format_line_event writes them on the strength of
    // this flag.
    event.extended_known = true;
    return true;
}

// "Tx PL HouseUnit: A3", "Rx PL House: A Func: On", "Rx PL HouseUnit: A3
// Func: Ext code 1, data, control Data: 28 Command: 31", "Rx RF HouseUnit: A1
// Func: On".
bool read_code(std::string_view text, LineEvent& event) {
    // Works on its own copy of `text`, so after a refusal the caller can still try other words on
    // it. `event` may be partly filled by then.
    if (take(text, kSentCode)) {
        event.sent = true;
    } else if (take(text, kRadioCode)) {
        event.radio = true;
    } else if (!take(text, kReceivedCode)) {
        return false;
    }
    // The word decides how the name is read: "HouseUnit: " needs letter and number, "House: " the
    // letter alone, so "House: A3" is refused.
    const bool with_unit = take(text, kHouseUnitWord);
    if (!with_unit && !take(text, kHouseWord)) return false;
    const std::string_view name = next_written_word(text);
    const bool named =
        with_unit ? read_unit(name, event.house, event.unit) : read_house(name, event.house);
    if (!named) return false;
    event.kind = LineEvent::Kind::address;
    // A radio code always has its function; its unit and function share
    // the line.
    if (text.empty()) return with_unit && !event.radio;
    if (!take(text, kFunctionWord) || !read_function(text, event)) return false;
    // A radio code carries no amount, so "Rx RF House: A Func: Dim(5)" is refused.
    return !event.radio || event.amount < 0;
}

// "0x79": a sensor's id, a mask.
bool read_0x_byte(std::string_view text, std::uint8_t& byte) {
    return take(text, "0x") && read_hex_byte(text, byte);
}

// "0x79 door door_alert battery low tamper no", "0x79 door missing ...".
bool read_sensor(std::string_view text, SensorReport& report) {
    if (!read_0x_byte(next_written_word(text), report.id)) return false;
    const std::string_view kind = next_written_word(text);
    if (kind == "unknown") {
        report.kind = SensorKind::unknown;
    } else if (const auto named = sensor_kind_named(kind)) {
        report.kind = *named;
    } else {
        return false;
    }
    // This word is either "missing" or the event itself. After "missing" the event is the next
    // word, and if there is none the sensor never said anything: "0x79 door missing" ends with
    // `said` false.
    std::string_view event = next_written_word(text);
    report.missing = event == "missing";
    if (report.missing) event = next_written_word(text);
    report.said = !report.missing || !event.empty();
    if (!report.said) return text.empty();
    const auto happened = security_event_named(event);
    if (!happened) return false;
    report.event = *happened;
    if (next_written_word(text) != "battery") return false;
    const std::string_view battery = next_written_word(text);
    if (battery != "low" && battery != "ok") return false;
    report.low_battery = battery == "low";
    if (next_written_word(text) != "tamper") return false;
    const std::string_view tamper = next_written_word(text);
    if (tamper != "yes" && tamper != "no") return false;
    report.tamper = tamper == "yes";
    // Nothing may follow. This also turns away the sensor lines of the status answer, which go on
    // with "heard" and a stamp and are left as `other`.
    return text.empty();
}

// "1,3,16" or "none": units of one house, bit unit - 1.
bool read_units(std::string_view text, std::uint16_t& units) {
    // "1,3,16" sets bits 0, 2 and 15 and gives 0x8005, while "none" gives 0. An empty text falls
    // through the loop and is refused, so a house without units must be spelled out.
    units = 0;
    if (text == kNoUnits) return true;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        int unit = 0;
        if (!read_plain_number(text.substr(0, comma), 16, unit) || unit < 1) return false;
        // The shift binds tighter than the |, and a unit named twice sets the same bit again.
        units = static_cast<std::uint16_t>(units | 1u << (unit - 1));
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
        // A comma at the end promises one more unit; without this check "1," would leave the loop
        // as an empty text.
        if (text.empty()) return false;
    }
    return false;
}

// "A3 on 45", "A3 off 45", "A3 on unknown", "A3 unknown".
bool read_state(std::string_view text, int& house, int& unit, UnitState& state) {
    if (!read_unit(next_written_word(text), house, unit)) return false;
    const std::string_view switched = next_written_word(text);
    // Clears what the caller held before, so the short form "A3 unknown" and a level of "unknown"
    // leave no old values behind.
    state = {};
    if (switched == "unknown") return text.empty();
    if (switched != "on" && switched != "off") return false;
    state.switched = switched == "on" ? UnitSwitch::on : UnitSwitch::off;
    const std::string_view level = next_written_word(text);
    // The level is required after "on" or "off": a missing one is an empty word, which
    // read_plain_number refuses.
    if (level != "unknown" && !read_plain_number(level, 100, state.level)) return false;
    return text.empty();
}

// "14:25:09": `hours` up to 23 (the clock of a stamp or the interface's).
bool read_clock(std::string_view text, int& hours, int& minutes, int& seconds) {
    // The length is checked first, which makes the fixed offsets that follow valid: hours at 0,
    // minutes at 3, seconds at 6.
    return text.size() == 8 && text[2] == ':' && text[5] == ':' &&
           read_two_digits(text.substr(0, 2), 23, hours) &&
           read_two_digits(text.substr(3, 2), 59, minutes) &&
           read_two_digits(text.substr(6, 2), 59, seconds);
}

// "01/05 14:25:09", a timestamp without its blank.
bool read_stamp(std::string_view text) {
    // These values are checked and then dropped; the caller keeps the stamp as text. There is no
    // lower bound for month and day, so the zero stamp "00/00 00:00:00" passes.
    int month = 0;
    int day = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    return text.size() == kTimestampSize - 1 && text[2] == '/' && text[5] == ' ' &&
           read_two_digits(text.substr(0, 2), 12, month) &&
           read_two_digits(text.substr(3, 2), 31, day) &&
           read_clock(text.substr(6), hours, minutes, seconds);
}

// "revision 1 battery 65535 clock 14:25:09 day 5 weekdays 0x01 house A
// replied 01/05 14:25:09 port /dev/ttyUSB0".
bool read_interface(std::string_view text, InterfaceReport& report) {
    InterfaceStatus& status = report.status;
    std::uint8_t weekdays = 0;
    // The chain runs left to right and next_written_word moves `text` on, so the order of the
    // conditions is the order of the words on the line. The first mismatch stops it. The week-day
    // mask has seven bits, hence the limit of 0x7F.
    if (next_written_word(text) != "revision" ||
        !read_plain_number(next_written_word(text), 15, status.revision) ||
        next_written_word(text) != "battery" ||
        !read_plain_number(next_written_word(text), 0xFFFF, status.battery) ||
        next_written_word(text) != "clock" ||
        !read_clock(next_written_word(text), status.hours, status.minutes, status.seconds) ||
        next_written_word(text) != "day" ||
        !read_plain_number(next_written_word(text), 511, status.day) ||
        next_written_word(text) != "weekdays" || !read_0x_byte(next_written_word(text), weekdays) ||
        weekdays > 0x7F || next_written_word(text) != "house" ||
        !read_house(next_written_word(text), status.house) || next_written_word(text) != "replied")
        return false;
    status.weekdays = weekdays;
    // Cut by length, not by word, because the stamp holds a blank of its own. A shorter rest gives
    // a shorter slice, which read_stamp refuses.
    const std::string_view replied = text.substr(0, kTimestampSize - 1);
    if (!read_stamp(replied)) return false;
    text.remove_prefix(replied.size());
    // The port is whatever is left, blanks included, but must not be empty.
    if (!take(text, " port ") || text.empty()) return false;
    report.replied = std::string(replied);
    report.port = std::string(text);
    return true;
}

}  // namespace

ClientLine read_client_line(std::string_view line) {
    ClientLine read;
    // The bare answers have no timestamp, so they must be recognised before the stamp check, which
    // would leave them as `other`.
    if (line == "on" || line == "off" || line == "unknown") {
        read.kind = ClientLine::Kind::answer;
        read.text = std::string(line);
        return read;
    }
    // The number is kept both as text and as `level`. "64" or "07" is no such answer; both are too
    // short for a stamp and end as `other`.
    if (int level = 0; read_plain_number(line, 63, level)) {
        read.kind = ClientLine::Kind::answer;
        read.text = std::string(line);
        read.level = level;
        return read;
    }
    // The length test comes first and guards the two indexes. Just the slash and the closing blank
    // of the stamp are looked at; its digits are not checked.
    if (line.size() < kTimestampSize || line[kTimestampSize - 1] != ' ' || line[2] != '/')
        return read;
    std::string_view text = line.substr(kTimestampSize);
    if (read_code(text, read.event)) {
        read.kind = ClientLine::Kind::code;
    } else if (take(text, kSecurityCode)) {
        const std::string_view id = next_written_word(text);
        // The name is the whole rest of the line, so it may contain blanks, but an empty one
        // leaves the line as `other`.
        if (read_0x_byte(id, read.sensor.id) && take(text, kFunctionWord) && !text.empty()) {
            read.kind = ClientLine::Kind::security;
            read.text = std::string(text);
        }
    } else if (take(text, kSensorWord)) {
        if (read_sensor(text, read.sensor)) read.kind = ClientLine::Kind::sensor;
    } else if (take(text, kActedWord)) {
        // Splits at the last " Units: ". "Rx PL House: A Func: On Units: 1,3" gives read_code
        // everything up to "On" and read_units "1,3", which becomes 0x0005. An address in front is
        // refused, as units belong to a function.
        const std::size_t units = text.rfind(kUnitsWord);
        if (units != std::string_view::npos && read_code(text.substr(0, units), read.event) &&
            read.event.kind == LineEvent::Kind::function &&
            read_units(text.substr(units + kUnitsWord.size()), read.units))
            read.kind = ClientLine::Kind::acted;
    } else if (take(text, kStateWord)) {
        if (read_state(text, read.house, read.unit, read.state))
            read.kind = ClientLine::Kind::state;
    } else if (take(text, kModuleWord)) {
        // read_unit has to come first: taking the unit's word off `text` leaves the bare kind,
        // such as "appliance", for module_kind_of_name.
        const std::optional<ModuleKind> kind =
            read_unit(next_written_word(text), read.house, read.unit) && read.unit != 0
                ? module_kind_of_name(text)
                : std::nullopt;
        if (kind) {
            read.kind = ClientLine::Kind::module;
            read.module = *kind;
        }
    } else if (take(text, kMacroWord)) {
        int address = 0;
        // The "0x" went with the macro word and is put back for parse_number. Exactly four digits
        // are wanted, up to 0x3FF.
        if (text.size() == 4 && parse_number("0x" + std::string(text), 0x3FF, address)) {
            read.kind = ClientLine::Kind::macro;
            read.macro = address;
        }
    } else if (take(text, kInterfaceWord)) {
        if (read_interface(text, read.interface)) read.kind = ClientLine::Kind::info;
    } else if (take(text, kPortWord)) {
        read.kind = ClientLine::Kind::port;
        // Any word but "ok" counts as lost; the kind is set either way.
        read.ok = text == "ok";
    } else if (take(text, kRadioWord)) {
        read.kind = ClientLine::Kind::radio;
        read.ok = text == "ok";
    } else if (take(text, kWatchWord)) {
        read.kind = ClientLine::Kind::watch;
        read.ok = text == "on";
    } else if (take(text, kSentWord)) {
        read.kind = ClientLine::Kind::sent;
        read.request = std::string(text);
    } else if (take(text, kGivenUpWord)) {
        // The request is the daemon's own lower-case words; the first ": "
        // after it starts the reason.
        const std::size_t colon = text.find(": ");
        // Without ": " the whole text becomes the request and the reason stays empty.
        read.kind = ClientLine::Kind::given_up;
        read.request = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) read.text = std::string(text.substr(colon + 2));
    } else if (take(text, kErrorWord)) {
        read.kind = ClientLine::Kind::error;
        read.text = std::string(text);
    }
    // Go by `kind` before using other fields: a reader that failed halfway may have filled some of
    // them while the kind is still `other`.
    return read;
}
