#include "radio_commands.h"

#include <algorithm>
#include <stdexcept>

#include "x10emu/security_code.h"

namespace x10emu::console {
namespace {

// More would only keep the receiver busy for hours: surely a typing error.
constexpr int kMaxCopies = 1000;
constexpr int kMaxRadioMilliseconds = 3'600'000;
constexpr std::chrono::milliseconds kDefaultSplitGap{5};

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
std::size_t repeat_words_start(const Words& words, std::size_t from) {
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string name = lower(words[i]);
        if (name == "copies" || name == "gap" || name == "hold" || name == "single") return i;
    }
    return words.size();
}

std::optional<RepeatWords> parse_repeat_words(const Words& words, std::size_t from,
                                              bool hold_allowed, std::string& error) {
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
std::optional<RadioPress> parse_radio_press(const Words& words, std::size_t from, std::size_t end,
                                            std::string& error) {
    const char* usage = "usage: rf HOUSE [UNIT] on|off|dim|bright|all-lights-on|all-lights-off";
    if (end <= from) {
        error = usage;
        return std::nullopt;
    }
    const std::string& house_word = words[from];
    const auto house = parse_house(house_word, error);
    if (!house) return std::nullopt;
    RadioPress press{.house = *house};
    Words rest;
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
        const auto unit = parse_unit(rest[0], error);
        if (!unit) return std::nullopt;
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

std::optional<RadioKey> parse_radio_key(const Words& words, std::string& error) {
    const std::size_t end = repeat_words_start(words, 1);
    const auto press = parse_radio_press(words, 1, end, error);
    if (!press) return std::nullopt;
    const auto repeats = parse_repeat_words(words, end, true, error);
    if (!repeats) return std::nullopt;
    return RadioKey{*press, repeats->copies, repeats->gap, repeats->hold};
}

// The words after the kind of sensor, e.g. "alert min low", into its code.
std::optional<std::uint8_t> parse_security_code(const std::string& kind, const Words& what,
                                                std::string& error) {
    auto usage = [&](const char* text) -> std::optional<std::uint8_t> {
        error = std::string("usage: sec ID ") + text;
        return std::nullopt;
    };
    Words names;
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

std::optional<SecurityReport> parse_security_report(const Words& words, std::string& error) {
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
        folded(words[2]), Words(words.begin() + 3, words.begin() + static_cast<long>(end)), error);
    if (!code) return std::nullopt;
    const auto repeats = parse_repeat_words(words, end, false, error);
    if (!repeats) return std::nullopt;
    return SecurityReport{*id, *code, repeats->copies, repeats->gap};
}

// "together rf A 1 on + sec 0x79 door normal": two "rf" or "sec" commands'
// words, parted by '+'.
std::optional<RadioTogether> parse_radio_together(const Words& words, std::string& error) {
    const char* usage = "usage: together rf ...|sec ... + rf ...|sec ...";
    const auto plus = std::find(words.begin() + 1, words.end(), "+");
    if (plus == words.end() || std::find(plus + 1, words.end(), "+") != words.end()) {
        error = usage;
        return std::nullopt;
    }
    const auto part = [&](Words part_words) -> std::optional<RadioTogether::Part> {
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
std::optional<RadioSplit> parse_radio_split(const Words& words, std::string& error) {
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

std::optional<RadioBad> parse_radio_bad(const Words& words, std::string& error) {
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

using Parsed = std::optional<RadioCommand>;

constexpr NamedParser<RadioCommand> kParsers[] = {
    {"rf", parsing<RadioCommand, parse_radio_key>},
    {"sec", parsing<RadioCommand, parse_security_report>},
    {"together", parsing<RadioCommand, parse_radio_together>},
    {"rfnoise",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto count = parse_noise_count(words, error)) return RadioNoise{*count};
         return std::nullopt;
     }},
    {"rfsplit", parsing<RadioCommand, parse_radio_split>},
    {"rfbad", parsing<RadioCommand, parse_radio_bad>},
    {"rfunplug", alone<RadioCommand, RadioUnplug>},
    {"rfreplug", alone<RadioCommand, RadioReplug>},
};

}  // namespace

RadioParser radio_parser(std::string_view name) { return find_parser(kParsers, name); }

RadioConsole::RadioConsole(RadioReceiver* radio, std::function<void(const std::string&)> print)
    : radio_(radio), print_(std::move(print)) {}

void RadioConsole::run(const RadioCommand& command) {
    if (radio_ == nullptr) {
        throw std::runtime_error("no radio receiver: start the emulator with --rf w800|mr26");
    }
    struct Runner {
        RadioConsole& console;
        RadioReceiver& radio;
        void operator()(const RadioKey& key) const {
            radio.press(key.press, copies_of(key, radio.default_copies()));
        }
        void operator()(const SecurityReport& report) const {
            radio.sense(report.id, report.code, copies_of(report, radio.default_copies()));
        }
        void operator()(const RadioTogether& together) const {
            const Copies usual = radio.default_copies();
            radio.together(transmitter_of(together.first, usual),
                           transmitter_of(together.second, usual));
        }
        void operator()(const RadioNoise& noise) const { radio.send_noise(noise.count); }
        void operator()(const RadioSplit& split) const {
            radio.send_in_pieces(split.pieces, split.gap);
        }
        void operator()(const RadioBad& bad) const { radio.send_failing_check(bad.press); }
        void operator()(const RadioUnplug&) const { radio.unplug(); }
        void operator()(const RadioReplug&) const { console.print_(radio.replug()); }
    };
    std::visit(Runner{*this, *radio_}, command);
}

}  // namespace x10emu::console
