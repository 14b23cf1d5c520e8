#include "console_command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "x10emu/security_code.h"

namespace x10emu::console {
namespace {

// Noise beyond this would only overflow the port's queue and be lost.
constexpr std::size_t kMaxNoise = 4096;

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    std::istringstream stream{std::string(line)};
    while (stream >> word) words.push_back(word);
    return words;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

template <typename Number>
std::optional<Number> parse_number(std::string_view word, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parse_hex_byte(std::string_view word) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    if (word.empty() || word.size() > 2) return std::nullopt;
    const auto value = parse_number<unsigned>(word, 16);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::vector<std::uint8_t>> parse_hex_bytes(const std::vector<std::string>& words,
                                                         std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto byte = parse_hex_byte(words[i]);
        if (!byte) {
            error = "not a hexadecimal byte: '" + words[i] + "'";
            return std::nullopt;
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

std::optional<int> parse_count(const std::string& word, std::string& error) {
    const auto count = parse_number<int>(word);
    if (!count || *count < 0) {
        error = "not a count: '" + word + "'";
        return std::nullopt;
    }
    return count;
}

std::optional<int> parse_count(const std::vector<std::string>& words, std::string& error) {
    if (words.size() != 2) {
        error = "'" + words[0] + "' takes one count";
        return std::nullopt;
    }
    return parse_count(words[1], error);
}

struct PhaseFault {
    int count;
    std::optional<Phase> phase;
};

// "N" or "N address" or "N function".
std::optional<PhaseFault> parse_phase_fault(const std::vector<std::string>& words,
                                            std::string& error) {
    if (words.size() != 2 && words.size() != 3) {
        error = "usage: " + words[0] + " N [address|function]";
        return std::nullopt;
    }
    const auto count = parse_count(words[1], error);
    if (!count) return std::nullopt;
    if (words.size() == 2) return PhaseFault{*count, std::nullopt};
    const std::string phase = lower(words[2]);
    if (phase == "address") return PhaseFault{*count, Phase::address};
    if (phase == "function") return PhaseFault{*count, Phase::function};
    error = "phase must be address or function, not '" + words[2] + "'";
    return std::nullopt;
}

bool is_number(std::string_view word) { return parse_number<int>(word).has_value(); }

// The words of a function and its arguments, e.g. "dim 50", "preset 40",
// "extended-code 28 31", "all-units-off", "4", into `event`.
bool parse_function_words(const std::vector<std::string>& words, Event& event, std::string& error) {
    const std::string name = lower(words[0]);
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    auto takes = [&](std::size_t least, std::size_t most, const char* usage) {
        if (arguments.size() >= least && arguments.size() <= most) return true;
        error = std::string("usage: event HOUSE ") + usage;
        return false;
    };
    auto needs_unit = [&](const char* usage) {
        if (!event.units.empty()) return true;
        error = "'" + words[0] + "' needs the unit it is for: event HOUSE " + usage;
        return false;
    };

    if (name == "preset") {
        // The extended code's preset dim, the usual extended command.
        const char* usage = "[UNIT...] UNIT preset LEVEL";
        if (!takes(1, 1, usage) || !needs_unit(usage)) return false;
        const auto level = parse_number<int>(arguments[0]);
        if (!level || *level < 0 || *level > kMaxPresetLevel) {
            error = "preset level must be 0 to " + std::to_string(kMaxPresetLevel) + ", not '" +
                    arguments[0] + "'";
            return false;
        }
        event.function = Function::extended_code;
        event.extended_data = static_cast<std::uint8_t>(*level);
        event.extended_command = kExtendedPresetDim;
        return true;
    }
    const auto function = name == "extended" ? Function::extended_code : parse_function(name);
    if (!function) {
        error = "unknown function '" + words[0] + "'";
        return false;
    }
    event.function = *function;
    switch (*function) {
        case Function::dim:
        case Function::bright: {
            if (!takes(0, 1, "[UNIT...] dim|bright [AMOUNT]")) return false;
            if (arguments.empty()) return true;
            const auto amount = parse_number<int>(arguments[0]);
            if (!amount || *amount < 0 || *amount > kMaxDimAmount) {
                error = "dim amount must be 0 to " + std::to_string(kMaxDimAmount) + ", not '" +
                        arguments[0] + "'";
                return false;
            }
            event.dim_amount = *amount;
            return true;
        }
        case Function::extended_code: {
            const char* usage = "[UNIT...] UNIT extended-code DATA COMMAND";
            if (!takes(2, 2, usage) || !needs_unit(usage)) return false;
            const auto data = parse_hex_byte(arguments[0]);
            const auto command = parse_hex_byte(arguments[1]);
            if (!data || !command) {
                error = "not a hexadecimal byte: '" + arguments[data ? 1 : 0] + "'";
                return false;
            }
            event.extended_data = *data;
            event.extended_command = *command;
            return true;
        }
        default:
            if (arguments.empty()) return true;
            error = "'" + words[0] + "' takes nothing after it, not '" + arguments[0] + "'";
            return false;
    }
}

// Accepts "F 3 on", "F3 on", "A 1 2 3 off", "F all-units-off", "F 3 dim 50",
// "F 3 preset 40" and "F 3 extended-code 28 31". The function is the first
// word after the house that is not a number; a function given by its number
// is the last word, with nothing after it.
std::optional<Event> parse_event(const std::vector<std::string>& words, std::string& error) {
    if (words.size() < 3) {
        error = "usage: event HOUSE [UNIT...] FUNCTION [AMOUNT|LEVEL|DATA COMMAND]";
        return std::nullopt;
    }
    const std::string& house_word = words[1];
    const char house = static_cast<char>(std::toupper(static_cast<unsigned char>(house_word[0])));
    if (!house_code(house)) {
        error = "house must be a letter A to P, not '" + house_word + "'";
        return std::nullopt;
    }
    const auto named = std::find_if(words.begin() + 2, words.end(),
                                    [](const std::string& word) { return !is_number(word); });
    const auto function_word = named != words.end() ? named : words.end() - 1;

    std::vector<std::string> unit_words;
    if (house_word.size() > 1) unit_words.push_back(house_word.substr(1));
    unit_words.insert(unit_words.end(), words.begin() + 2, function_word);

    Event event{.house = house};
    for (const auto& word : unit_words) {
        const auto unit = parse_number<int>(word);
        if (!unit || !unit_code(*unit)) {
            error = "unit must be 1 to 16, not '" + word + "'";
            return std::nullopt;
        }
        event.units.push_back(*unit);
    }
    if (!parse_function_words(std::vector<std::string>(function_word, words.end()), event, error))
        return std::nullopt;
    return event;
}

std::optional<Repeat> parse_once(const std::vector<std::string>& words, bool repeat_allowed,
                                 std::string& error) {
    if (words.size() == 1 && !repeat_allowed) return Repeat::until_answered;
    if (words.size() == 2 && lower(words[1]) == "once") return Repeat::once;
    if (words.size() == 2 && repeat_allowed && lower(words[1]) == "repeat") {
        return Repeat::until_answered;
    }
    error =
        repeat_allowed ? "usage: " + words[0] + " once|repeat" : "usage: " + words[0] + " [once]";
    return std::nullopt;
}

// --- Radio commands ---------------------------------------------------------

// More would only keep the receiver busy for hours: surely a typing error.
constexpr int kMaxCopies = 1000;
constexpr int kMaxRadioMilliseconds = 3'600'000;
constexpr std::chrono::milliseconds kDefaultSplitGap{5};

// A name as compared: lower case, '-' as '_'.
std::string folded(const std::string& word) {
    std::string name = lower(word);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::optional<std::chrono::milliseconds> parse_radio_milliseconds(const std::string& word,
                                                                  std::string& error) {
    const auto value = parse_number<int>(word);
    if (!value || *value < 0 || *value > kMaxRadioMilliseconds) {
        error = "not a number of milliseconds up to " + std::to_string(kMaxRadioMilliseconds) +
                ": '" + word + "'";
        return std::nullopt;
    }
    return std::chrono::milliseconds(*value);
}

// The copies of a transmission: "copies N", "gap MS", "single" and, when
// allowed, "hold MS", in any order after `from`.
struct RepeatWords {
    std::optional<int> copies;
    std::optional<std::chrono::milliseconds> gap;
    std::optional<std::chrono::milliseconds> hold;
};

// Where the words about copies begin: the first of them, or the end.
std::size_t repeat_words_start(const std::vector<std::string>& words, std::size_t from) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string name = lower(words[i]);
        if (name == "copies" || name == "gap" || name == "hold" || name == "single") return i;
    }
    return words.size();
}

std::optional<RepeatWords> parse_repeat_words(const std::vector<std::string>& words,
                                              std::size_t from, bool hold_allowed,
                                              std::string& error) {
    RepeatWords repeats;
    bool single = false;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string name = lower(words[i]);
        if (name == "single") {
            single = true;
            continue;
        }
        const bool takes_value =
            name == "copies" || name == "gap" || (hold_allowed && name == "hold");
        if (!takes_value) {
            error = "unknown word '" + words[i] + "' (copies N, gap MS" +
                    (hold_allowed ? ", hold MS" : "") + " or single)";
            return std::nullopt;
        }
        if (i + 1 == words.size()) {
            error = "'" + words[i] + "' needs a number after it";
            return std::nullopt;
        }
        const std::string& value = words[++i];
        if (name == "copies") {
            const auto count = parse_number<int>(value);
            if (!count || *count < 1 || *count > kMaxCopies) {
                error =
                    "copies must be 1 to " + std::to_string(kMaxCopies) + ", not '" + value + "'";
                return std::nullopt;
            }
            repeats.copies = *count;
            continue;
        }
        const auto milliseconds = parse_radio_milliseconds(value, error);
        if (!milliseconds) return std::nullopt;
        (name == "gap" ? repeats.gap : repeats.hold) = *milliseconds;
    }
    if (single && (repeats.copies || repeats.hold)) {
        error = "'single' is one copy: no copies or hold with it";
        return std::nullopt;
    }
    if (repeats.copies && repeats.hold) {
        error = "a hold sets the copies: give copies or hold, not both";
        return std::nullopt;
    }
    if (repeats.hold && repeats.gap && repeats.gap->count() == 0) {
        error = "a held button needs a gap above 0";
        return std::nullopt;
    }
    if (single) repeats.copies = 1;
    return repeats;
}

std::optional<RadioFunction> parse_radio_function(const std::string& word) {
    const std::string name = folded(word);
    if (name == "on") return RadioFunction::on;
    if (name == "off") return RadioFunction::off;
    if (name == "dim") return RadioFunction::dim;
    if (name == "bright") return RadioFunction::bright;
    if (name == "all_lights_on") return RadioFunction::all_lights_on;
    // Remotes label the one code both ways.
    if (name == "all_lights_off" || name == "all_units_off") return RadioFunction::all_lights_off;
    return std::nullopt;
}

// "A 1 on", "A1 on", "A dim", "K 9 dim" from words[from] up to `end`.
std::optional<RadioPress> parse_radio_press(const std::vector<std::string>& words, std::size_t from,
                                            std::size_t end, std::string& error) {
    const char* usage = "usage: rf HOUSE [UNIT] on|off|dim|bright|all-lights-on|all-lights-off";
    if (end <= from) {
        error = usage;
        return std::nullopt;
    }
    const std::string& house_word = words[from];
    RadioPress press{};
    press.house = static_cast<char>(std::toupper(static_cast<unsigned char>(house_word[0])));
    if (!house_code(press.house)) {
        error = "house must be a letter A to P, not '" + house_word + "'";
        return std::nullopt;
    }
    std::vector<std::string> rest;
    if (house_word.size() > 1) rest.push_back(house_word.substr(1));
    rest.insert(rest.end(), words.begin() + static_cast<long>(from) + 1,
                words.begin() + static_cast<long>(end));
    if (rest.empty()) {
        error = usage;
        return std::nullopt;
    }
    if (rest.size() > 2) {
        // A remote sends one unit a press.
        std::string given;
        for (const auto& word : rest) given += (given.empty() ? "" : " ") + word;
        error = std::string(usage) + ", not '" + given + "'";
        return std::nullopt;
    }
    if (rest.size() == 2) {
        const auto unit = parse_number<int>(rest[0]);
        if (!unit || !unit_code(*unit)) {
            error = "unit must be 1 to 16, not '" + rest[0] + "'";
            return std::nullopt;
        }
        press.unit = *unit;
    }
    const auto function = parse_radio_function(rest.back());
    if (!function) {
        error = "unknown radio function '" + rest.back() + "'";
        return std::nullopt;
    }
    press.function = *function;
    const bool needs_unit = *function == RadioFunction::on || *function == RadioFunction::off;
    const bool takes_unit =
        *function != RadioFunction::all_lights_on && *function != RadioFunction::all_lights_off;
    if (needs_unit && press.unit == 0) {
        error = "'" + rest.back() + "' needs the unit it is for: rf HOUSE UNIT " + rest.back();
        return std::nullopt;
    }
    if (!takes_unit && press.unit != 0) {
        error = "'" + rest.back() + "' is for the whole house: no unit with it";
        return std::nullopt;
    }
    return press;
}

std::optional<RadioKey> parse_radio_key(const std::vector<std::string>& words, std::string& error) {
    const std::size_t end = repeat_words_start(words, 1);
    const auto press = parse_radio_press(words, 1, end, error);
    if (!press) return std::nullopt;
    const auto repeats = parse_repeat_words(words, end, true, error);
    if (!repeats) return std::nullopt;
    return RadioKey{*press, repeats->copies, repeats->gap, repeats->hold};
}

// The words after the kind of sensor, e.g. "alert min low", into its code.
std::optional<std::uint8_t> parse_security_code(const std::string& kind,
                                                const std::vector<std::string>& what,
                                                std::string& error) {
    auto usage = [&](const char* text) -> std::optional<std::uint8_t> {
        error = std::string("usage: sec ID ") + text;
        return std::nullopt;
    };
    std::vector<std::string> names;
    for (const auto& word : what) names.push_back(folded(word));
    auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Each word once, and only those `allowed`.
    auto only = [&](std::initializer_list<const char*> allowed) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool known = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const char* name) { return names[i] == name; });
            if (!known || std::count(names.begin(), names.end(), names[i]) > 1) return false;
        }
        return true;
    };
    auto delay = [&] { return has("min") ? Delay::min : Delay::max; };

    if (kind == "door" || kind == "window") {
        const char* text = "door alert|normal [min|max] [low] [tamper]";
        if (names.empty() || (names[0] != "alert" && names[0] != "normal") ||
            !only({"alert", "normal", "min", "max", "low", "tamper"}) ||
            (has("alert") && has("normal")) || (has("min") && has("max"))) {
            return usage(text);
        }
        return door_code({.state = names[0] == "alert" ? SensorState::alert : SensorState::normal,
                          .delay = delay(),
                          .low_battery = has("low"),
                          .tamper = has("tamper")});
    }
    if (kind == "motion") {
        if (names.empty() || (names[0] != "alert" && names[0] != "normal") ||
            !only({names[0].c_str(), "low"})) {
            return usage("motion alert|normal [low]");
        }
        return motion_code(names[0] == "alert" ? SensorState::alert : SensorState::normal,
                           has("low"));
    }
    if (kind == "keychain") {
        const struct {
            const char* name;
            KeychainButton button;
        } buttons[] = {{"arm", KeychainButton::arm},
                       {"disarm", KeychainButton::disarm},
                       {"lights_on", KeychainButton::lights_on},
                       {"lights_off", KeychainButton::lights_off},
                       {"panic", KeychainButton::panic}};
        for (const auto& button : buttons) {
            if (names.size() == 1 && names[0] == button.name) return keychain_code(button.button);
        }
        return usage("keychain arm|disarm|lights_on|lights_off|panic");
    }
    if (kind == "console") {
        const struct {
            const char* name;
            ConsoleButton button;
            bool has_delay;
        } buttons[] = {{"arm_home", ConsoleButton::arm_home, true},
                       {"arm_away", ConsoleButton::arm_away, true},
                       {"disarm", ConsoleButton::disarm, false},
                       {"panic", ConsoleButton::panic, false},
                       {"lights_on", ConsoleButton::lights_on, false},
                       {"lights_off", ConsoleButton::lights_off, false}};
        for (const auto& button : buttons) {
            if (names.empty() || names[0] != button.name) continue;
            const bool delay_given = names.size() == 2 && (names[1] == "min" || names[1] == "max");
            if (names.size() == 1 || (delay_given && button.has_delay)) {
                return console_code(button.button, delay());
            }
        }
        return usage("console arm_home|arm_away [min|max] | disarm|panic|lights_on|lights_off");
    }
    if (kind == "big_button") {
        if (names.size() == 1 && names[0] == "panic") return kBigButtonPanic;
        return usage("big-button panic");
    }
    if (kind == "raw") {
        const auto code = what.size() == 1 ? parse_hex_byte(what[0]) : std::nullopt;
        if (code) return code;
        return usage("raw HEX");
    }
    error = "unknown kind of sensor '" + kind +
            "' (door, window, motion, keychain, console, big-button or raw)";
    return std::nullopt;
}

std::optional<SecurityReport> parse_security_report(const std::vector<std::string>& words,
                                                    std::string& error) {
    if (words.size() < 3) {
        error = "usage: sec ID KIND WHAT... [copies N] [gap MS] [single]";
        return std::nullopt;
    }
    const auto id = parse_hex_byte(words[1]);
    if (!id) {
        error = "a sensor's id is a hexadecimal byte, not '" + words[1] + "'";
        return std::nullopt;
    }
    const std::size_t end = repeat_words_start(words, 3);
    const auto code = parse_security_code(
        folded(words[2]),
        std::vector<std::string>(words.begin() + 3, words.begin() + static_cast<long>(end)), error);
    if (!code) return std::nullopt;
    const auto repeats = parse_repeat_words(words, end, false, error);
    if (!repeats) return std::nullopt;
    return SecurityReport{*id, *code, repeats->copies, repeats->gap};
}

// "together rf A 1 on + sec 0x79 door normal": two "rf" or "sec" commands'
// words, parted by '+'.
std::optional<RadioTogether> parse_radio_together(const std::vector<std::string>& words,
                                                  std::string& error) {
    const char* usage = "usage: together rf ...|sec ... + rf ...|sec ...";
    const auto plus = std::find(words.begin() + 1, words.end(), "+");
    if (plus == words.end() || std::find(plus + 1, words.end(), "+") != words.end()) {
        error = usage;
        return std::nullopt;
    }
    const auto part =
        [&](std::vector<std::string> part_words) -> std::optional<RadioTogether::Part> {
        const std::string name = part_words.empty() ? "" : lower(part_words[0]);
        if (name == "rf") {
            if (auto key = parse_radio_key(part_words, error)) return *key;
            return std::nullopt;
        }
        if (name == "sec") {
            if (auto report = parse_security_report(part_words, error)) return *report;
            return std::nullopt;
        }
        error = usage;
        return std::nullopt;
    };
    const auto first = part({words.begin() + 1, plus});
    if (!first) return std::nullopt;
    const auto second = part({plus + 1, words.end()});
    if (!second) return std::nullopt;
    return RadioTogether{*first, *second};
}

// "rfsplit D5 AA | 60 00 AD gap 5": pieces parted by '|', or the bytes cut
// in two halves when there is none.
std::optional<RadioSplit> parse_radio_split(const std::vector<std::string>& words,
                                            std::string& error) {
    RadioSplit split{{{}}, kDefaultSplitGap};
    std::size_t end = words.size();
    if (end >= 3 && lower(words[end - 2]) == "gap") {
        const auto gap = parse_radio_milliseconds(words[end - 1], error);
        if (!gap) return std::nullopt;
        split.gap = *gap;
        end -= 2;
    }
    bool parted = false;
    std::size_t count = 0;
    for (std::size_t i = 1; i < end; ++i) {
        if (words[i] == "|") {
            split.pieces.emplace_back();
            parted = true;
            continue;
        }
        const auto byte = parse_hex_byte(words[i]);
        if (!byte) {
            error = "not a hexadecimal byte: '" + words[i] + "'";
            return std::nullopt;
        }
        split.pieces.back().push_back(*byte);
        ++count;
    }
    if (count == 0) {
        error = "usage: rfsplit HEX... [| HEX...] [gap MS]";
        return std::nullopt;
    }
    if (!parted) {
        auto& bytes = split.pieces[0];
        const auto half = bytes.begin() + static_cast<long>(bytes.size() / 2);
        split.pieces = {std::vector<std::uint8_t>(bytes.begin(), half),
                        std::vector<std::uint8_t>(half, bytes.end())};
    }
    return split;
}

std::optional<RadioBad> parse_radio_bad(const std::vector<std::string>& words, std::string& error) {
    if (words.size() == 1) return RadioBad{RadioPress{'A', 1, RadioFunction::on}};
    const auto press = parse_radio_press(words, 1, words.size(), error);
    if (!press) return std::nullopt;
    return RadioBad{*press};
}
// The copies a key or a report asks for; what it leaves out is `usual`.
Copies copies_of(const RadioKey& key, Copies usual) {
    const auto gap = key.gap.value_or(usual.spacing);
    return key.hold ? copies_while_held(*key.hold, gap)
                    : Copies{key.copies.value_or(usual.count), gap};
}

Copies copies_of(const SecurityReport& report, Copies usual) {
    return {report.copies.value_or(usual.count), report.gap.value_or(usual.spacing)};
}

Transmitter transmitter_of(const RadioTogether::Part& part, Copies usual) {
    if (const auto* key = std::get_if<RadioKey>(&part)) return {key->press, copies_of(*key, usual)};
    const auto& report = std::get<SecurityReport>(part);
    return {SensorSignal{report.id, report.code}, copies_of(report, usual)};
}

}  // namespace

std::optional<Command> parse_command(std::string_view line, std::string& error) {
    const auto words = split_words(line);
    if (words.empty() || words[0][0] == '#') return Nothing{};
    const std::string name = lower(words[0]);

    auto no_arguments = [&](Command command) -> std::optional<Command> {
        if (words.size() == 1) return command;
        error = "'" + words[0] + "' takes no arguments";
        return std::nullopt;
    };

    if (name == "event") {
        if (auto event = parse_event(words, error)) return *event;
    } else if (name == "upload") {
        if (auto bytes = parse_hex_bytes(words, error)) return Upload{*bytes};
    } else if (name == "raw") {
        if (auto bytes = parse_hex_bytes(words, error)) return Raw{*bytes};
    } else if (name == "powerfail") {
        // "powerfail cold [once]": the memory is lost too.
        std::vector<std::string> rest = words;
        const bool cold = rest.size() >= 2 && lower(rest[1]) == "cold";
        if (cold) rest.erase(rest.begin() + 1);
        if (auto repeat = parse_once(rest, false, error)) return PowerFail{*repeat, cold};
        error = "usage: powerfail [cold] [once]";
    } else if (name == "poll") {
        if (auto repeat = parse_once(words, true, error)) return PollMode{*repeat};
    } else if (name == "bad-checksum") {
        if (auto fault = parse_phase_fault(words, error))
            return BadChecksum{fault->count, fault->phase};
    } else if (name == "no-ready") {
        if (auto fault = parse_phase_fault(words, error))
            return NoReady{fault->count, fault->phase};
    } else if (name == "no-upload") {
        if (auto count = parse_count(words, error)) return NoUpload{*count};
    } else if (name == "macro") {
        auto bytes = parse_hex_bytes(words, error);
        if (bytes && bytes->size() == 2) return Macro{(*bytes)[0], (*bytes)[1]};
        if (bytes) error = "usage: macro HEX HEX";
    } else if (name == "silent") {
        const std::string mode = words.size() == 2 ? lower(words[1]) : "";
        if (mode == "on" || mode == "off") return Silent{mode == "on"};
        error = "usage: silent on|off";
    } else if (name == "noise") {
        const auto count = parse_count(words, error);
        if (count && static_cast<std::size_t>(*count) <= kMaxNoise) {
            return Noise{static_cast<std::size_t>(*count)};
        }
        if (count) error = "noise takes at most " + std::to_string(kMaxNoise) + " bytes";
    } else if (name == "rf") {
        if (auto key = parse_radio_key(words, error)) return *key;
    } else if (name == "sec") {
        if (auto report = parse_security_report(words, error)) return *report;
    } else if (name == "together") {
        if (auto together = parse_radio_together(words, error)) return *together;
    } else if (name == "rfnoise") {
        const auto count = parse_count(words, error);
        if (count && static_cast<std::size_t>(*count) <= kMaxNoise) {
            return RadioNoise{static_cast<std::size_t>(*count)};
        }
        if (count) error = "rfnoise takes at most " + std::to_string(kMaxNoise) + " bytes";
    } else if (name == "rfsplit") {
        if (auto split = parse_radio_split(words, error)) return *split;
    } else if (name == "rfbad") {
        if (auto bad = parse_radio_bad(words, error)) return *bad;
    } else if (name == "rfunplug") {
        return no_arguments(RadioUnplug{});
    } else if (name == "rfreplug") {
        return no_arguments(RadioReplug{});
    } else if (name == "unplug") {
        return no_arguments(Unplug{});
    } else if (name == "replug") {
        return no_arguments(Replug{});
    } else if (name == "state") {
        return no_arguments(ShowState{});
    } else if (name == "help") {
        return no_arguments(Help{});
    } else if (name == "quit") {
        return no_arguments(Quit{});
    } else {
        error = "unknown command '" + words[0] + "' (try help)";
    }
    return std::nullopt;
}

std::string_view command_help() {
    return "event HOUSE [UNIT...] FUNCTION  power-line event for the PC, e.g. 'event F 3 on',\n"
           "                                'event F3 on', 'event A 1 2 3 off', 'event F "
           "all-units-off';\n"
           "                                FUNCTION is on, off, dim, bright, all-units-off,\n"
           "                                all-lights-on, all-lights-off, ... or a number 0-15\n"
           "event HOUSE [UNIT...] dim|bright AMOUNT\n"
           "                                with the dims counted, 0-210 (22 when left out)\n"
           "event HOUSE [UNIT...] UNIT extended-code DATA COMMAND\n"
           "                                an extended code (also 'extended') for the last UNIT,\n"
           "                                the others addressed first; DATA and COMMAND in hex,\n"
           "                                e.g. 'event F 3 extended-code 28 31'\n"
           "event HOUSE [UNIT...] UNIT preset LEVEL\n"
           "                                the extended code's preset dim (command 0x31), level "
           "0-63\n"
           "upload HEX...                   queue an upload sent verbatim after 0xC3 (length, "
           "mask,\n"
           "                                data), e.g. 'upload 03 02 66 62'\n"
           "raw HEX...                      write bytes to the PC now, e.g. 'raw 5a 5a 41'\n"
           "powerfail [once]                send 0xA5 every interval (or once) until the clock "
           "message\n"
           "powerfail cold [once]           the same after a cold start: the status reply's\n"
           "                                bitmaps cleared, the battery timer 0xFFFF\n"
           "poll once|repeat                announce uploads queued from now on with one poll, or\n"
           "                                with a poll every interval until answered (the "
           "default)\n"
           "bad-checksum N [PHASE]          answer the next N header+code pairs (of PHASE address "
           "or\n"
           "                                function only, when given) with a wrong checksum\n"
           "no-ready N [PHASE]              send no 0x55 after the next N acknowledgements (of "
           "PHASE)\n"
           "no-upload N                     send nothing after the next N 0xC3 (the upload stays\n"
           "                                and is announced again)\n"
           "macro HEX HEX                   report a macro the device ran: 0x5B and the two bytes\n"
           "silent on|off                   answer nothing at all while on\n"
           "noise N                         write N pseudo-random bytes to the PC now\n"
           "rf HOUSE [UNIT] FUNCTION [copies N] [gap MS] [hold MS] [single]\n"
           "                                the radio receiver (--rf) hears a remote, e.g.\n"
           "                                'rf A 1 on', 'rf A1 off', 'rf K dim hold 1000';\n"
           "                                FUNCTION is on, off, dim, bright, all-lights-on,\n"
           "                                all-lights-off (also all-units-off); a unit with dim\n"
           "                                or bright names the bank (1-8, 9-16), else the bank\n"
           "                                of the house's last unit is sent;\n"
           "                                5 copies 107 ms apart unless told (single: one copy,\n"
           "                                a wall switch; hold: a copy each gap while held)\n"
           "sec ID KIND WHAT [copies N] [gap MS] [single]\n"
           "                                a security sensor with the 8-bit ID (hex) reports:\n"
           "                                door|window alert|normal [min|max] [low] [tamper],\n"
           "                                motion alert|normal [low],\n"
           "                                keychain arm|disarm|lights_on|lights_off|panic,\n"
           "                                console arm_home|arm_away [min|max],\n"
           "                                console disarm|panic|lights_on|lights_off,\n"
           "                                big-button panic, raw HEX (any code); max when left\n"
           "                                out; e.g. 'sec 0x79 door alert min' (not heard by the\n"
           "                                5-byte receiver)\n"
           "together rf ...|sec ... + rf ...|sec ...\n"
           "                                two transmitters heard at once, their copies\n"
           "                                alternating on the line, e.g. 'together rf A 1 on +\n"
           "                                sec 0x79 door normal'; each part as its own command\n"
           "rfnoise N                       write N pseudo-random bytes on the radio port now\n"
           "rfsplit HEX... [| HEX...] [gap MS]\n"
           "                                write bytes in pieces parted by |, or in two halves,\n"
           "                                with a gap of silence between them (5 ms)\n"
           "rfbad [HOUSE [UNIT] FUNCTION]   one copy of a press (A1 on) whose frame fails its\n"
           "                                check\n"
           "rfunplug, rfreplug              pull the radio receiver's cable, plug it in again on "
           "a\n"
           "                                new port (its path printed)\n"
           "unplug                          pull the cable: the PC's port hangs up\n"
           "replug                          plug in again on a new port; prints its path\n"
           "state                           print the units that are on\n"
           "help                            print this list\n"
           "quit                            stop (so does end of input)\n";
}

Console::Console(Interface& emulator, std::function<void(const std::string&)> print,
                 RadioReceiver* radio)
    : emulator_(emulator), radio_(radio), print_(std::move(print)) {}

RadioReceiver& Console::radio() const {
    if (radio_ == nullptr) {
        throw std::runtime_error("no radio receiver: start the emulator with --rf w800|mr26");
    }
    return *radio_;
}

bool Console::run(const Command& command) {
    struct Runner {
        Console& console;
        Interface& emulator;
        bool operator()(const Event& event) const {
            emulator.inject_event(event, console.poll_mode_);
            return true;
        }
        bool operator()(const Upload& upload) const {
            emulator.inject_upload(upload.bytes, console.poll_mode_);
            return true;
        }
        bool operator()(const Raw& raw) const {
            emulator.send_raw(raw.bytes);
            return true;
        }
        bool operator()(const PowerFail& power_fail) const {
            if (power_fail.cold) {
                emulator.cold_start(power_fail.requests);
            } else {
                emulator.power_fail(power_fail.requests);
            }
            return true;
        }
        bool operator()(const PollMode& mode) const {
            console.poll_mode_ = mode.polls;
            return true;
        }
        bool operator()(const BadChecksum& fault) const {
            if (fault.phase) {
                emulator.fail_checksums_for(*fault.phase, fault.count);
            } else {
                emulator.fail_checksums(fault.count);
            }
            return true;
        }
        bool operator()(const NoReady& fault) const {
            if (fault.phase) {
                emulator.withhold_ready_for(*fault.phase, fault.count);
            } else {
                emulator.withhold_ready(fault.count);
            }
            return true;
        }
        bool operator()(const NoUpload& fault) const {
            emulator.withhold_uploads(fault.count);
            return true;
        }
        bool operator()(const Macro& macro) const {
            emulator.report_macro(macro.high, macro.low);
            return true;
        }
        bool operator()(const Silent& silent) const {
            emulator.set_silent(silent.on);
            return true;
        }
        bool operator()(const Noise& noise) const {
            emulator.send_noise(noise.count);
            return true;
        }
        bool operator()(const Unplug&) const {
            emulator.unplug();
            return true;
        }
        bool operator()(const Replug&) const {
            console.print_(emulator.replug());
            return true;
        }
        bool operator()(const ShowState&) const {
            std::string line = "on:";
            const auto labels = emulator.units_on();
            for (const auto& label : labels) line += " " + label;
            if (labels.empty()) line += " none";
            console.print_(line);
            return true;
        }
        bool operator()(const Help&) const {
            std::istringstream lines{std::string(command_help())};
            for (std::string line; std::getline(lines, line);) console.print_(line);
            return true;
        }
        bool operator()(const RadioKey& key) const {
            RadioReceiver& radio = console.radio();
            radio.press(key.press, copies_of(key, radio.default_copies()));
            return true;
        }
        bool operator()(const SecurityReport& report) const {
            RadioReceiver& radio = console.radio();
            radio.sense(report.id, report.code, copies_of(report, radio.default_copies()));
            return true;
        }
        bool operator()(const RadioTogether& together) const {
            RadioReceiver& radio = console.radio();
            const Copies usual = radio.default_copies();
            radio.together(transmitter_of(together.first, usual),
                           transmitter_of(together.second, usual));
            return true;
        }
        bool operator()(const RadioNoise& noise) const {
            console.radio().send_noise(noise.count);
            return true;
        }
        bool operator()(const RadioSplit& split) const {
            console.radio().send_in_pieces(split.pieces, split.gap);
            return true;
        }
        bool operator()(const RadioBad& bad) const {
            console.radio().send_failing_check(bad.press);
            return true;
        }
        bool operator()(const RadioUnplug&) const {
            console.radio().unplug();
            return true;
        }
        bool operator()(const RadioReplug&) const {
            console.print_(console.radio().replug());
            return true;
        }
        bool operator()(const Quit&) const { return false; }
        bool operator()(const Nothing&) const { return true; }
    };
    return std::visit(Runner{*this, emulator_}, command);
}

}  // namespace x10emu::console
