/*
 * Turns a line of text into a typed command and then, as a separate step, carries it out on the
 * emulator. parse_command splits the line into words, picks a branch by the first word in lower
 * case and lets small parsers check the rest, so nothing reaches the emulator until the whole line
 * has been accepted. A rejected line gives nullopt with a message in `error`. Console::run
 * dispatches the command by its type to calls on the Interface. The one setting kept between
 * commands is the poll mode, which later events and uploads carry along.
 */
#include "console_command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace x10emu::console {
namespace {

// Noise beyond this would only overflow the port's queue and be lost.
constexpr std::size_t kMaxNoise = 4096;

// Splits at any run of whitespace, so no word is ever empty. The parsers below rely on this when
// they look at the first character of a word without checking its length.
std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    std::istringstream stream{std::string(line)};
    while (stream >> word) words.push_back(word);
    return words;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 0x7F.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts a word only if all of it is one number that fits Number. No leading plus sign, space or
// 0x prefix is taken, and a minus sign only for signed types.
template <typename Number>
std::optional<Number> parse_number(std::string_view word, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so "50x" would pass as 50
    // without the comparison of `end`. Overflow arrives through `error`.
    if (word.empty() || error != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Takes one or two hex digits, with or without 0x: "5", "5b" and "0x5B" pass, "005" and a bare
// "0x" do not.
std::optional<std::uint8_t> parse_hex_byte(std::string_view word) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    // Two digits reach at most 0xFF, so the narrowing cast below cannot lose bits.
    if (word.empty() || word.size() > 2) return std::nullopt;
    const auto value = parse_number<unsigned>(word, 16);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// Reads every word after the command word as a byte and stops at the first bad one. A command word
// alone gives an empty list rather than an error, so a caller that needs a certain number of bytes
// must check the size itself.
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

// Zero is a valid count; negative numbers and numbers too large for int are refused with the same
// message.
std::optional<int> parse_count(const std::string& word, std::string& error) {
    const auto count = parse_number<int>(word);
    if (!count || *count < 0) {
        error = "not a count: '" + word + "'";
        return std::nullopt;
    }
    return count;
}

// For commands whose only argument is a count: checks the number of words first, then leaves the
// value to the overload above.
std::optional<int> parse_count(const std::vector<std::string>& words, std::string& error) {
    if (words.size() != 2) {
        error = "'" + words[0] + "' takes one count";
        return std::nullopt;
    }
    return parse_count(words[1], error);
}

// The parsed form shared by bad-checksum and no-ready, which parse_command copies into the
// command's own type.
struct PhaseFault {
    int count;
    // Empty when the user named no phase; Console::run then calls the emulator function that takes
    // no phase.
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
    // Only the comparison uses the lower-case copy; the message quotes the word as it was typed.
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
    // Checks the number of arguments against an inclusive range and writes the usage message
    // itself, so callers need only return false.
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

    // Handled before parse_function because it is a shorthand for an extended code. The level is
    // decimal while extended-code takes hex: "preset 40" stores data 40, which is 0x28, the same
    // byte as in "extended-code 28 31".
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
        // The range check above has to come first, as the cast would silently wrap a level over
        // 255.
        event.extended_data = static_cast<std::uint8_t>(*level);
        event.extended_command = kExtendedPresetDim;
        return true;
    }
    // "extended" is accepted here as a second name for extended-code; other names and numbers are
    // left to parse_function.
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
            // Without an amount, dim_amount keeps the default that Event gives it.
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
                // Names the first bad argument: if the data byte was read, the command byte must
                // be the one that failed.
                error = "not a hexadecimal byte: '" + arguments[data ? 1 : 0] + "'";
                return false;
            }
            event.extended_data = *data;
            event.extended_command = *command;
            return true;
        }
        // The remaining functions take no argument and need no unit here, so "all-units-off"
        // passes with an empty unit list.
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
    // Three words are the minimum, as in "event F3 on". The iterator arithmetic below depends on
    // it: begin() + 2 and end() - 1 are then both valid, and the first never lies past the second.
    if (words.size() < 3) {
        error = "usage: event HOUSE [UNIT...] FUNCTION [AMOUNT|LEVEL|DATA COMMAND]";
        return std::nullopt;
    }
    const std::string& house_word = words[1];
    // Only the first character is the house; anything after it is treated as a unit further down.
    const char house = static_cast<char>(std::toupper(static_cast<unsigned char>(house_word[0])));
    if (!house_code(house)) {
        error = "house must be a letter A to P, not '" + house_word + "'";
        return std::nullopt;
    }
    // The search starts after the command and house words. For "event F 3 dim 50" it stops at
    // "dim", so 3 is a unit and 50 an argument.
    const auto named = std::find_if(words.begin() + 2, words.end(),
                                    [](const std::string& word) { return !is_number(word); });
    // If all the words are numbers, the last is the function: "event F 3 4" means function 4 for
    // unit 3, and "event F 4" means function 4 with no unit.
    const auto function_word = named != words.end() ? named : words.end() - 1;

    std::vector<std::string> unit_words;
    // "F3 on" and "F 3 on" give the same unit list, and "F3 1 on" gives units 3 and 1. In "Fx on"
    // the "x" is reported as a bad unit.
    if (house_word.size() > 1) unit_words.push_back(house_word.substr(1));
    unit_words.insert(unit_words.end(), words.begin() + 2, function_word);

    Event event{.house = house};
    for (const auto& word : unit_words) {
        const auto unit = parse_number<int>(word);
        if (!unit || !unit_code(*unit)) {
            error = "unit must be 1 to 16, not '" + word + "'";
            return std::nullopt;
        }
        // Units keep the order in which they were typed, and repeats are kept. The order matters
        // because an extended code is for the last one.
        event.units.push_back(*unit);
    }
    // Must follow the loop above, because the check for a needed unit reads event.units.
    if (!parse_function_words(std::vector<std::string>(function_word, words.end()), event, error))
        return std::nullopt;
    return event;
}

// Serves two commands with different rules. With repeat_allowed false (powerfail) the bare command
// means repeating, and "repeat" is refused; with it true (poll) the mode must be spelled out, so a
// bare "poll" is an error.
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

}  // namespace

std::optional<Command> parse_command(std::string_view line, std::string& error) {
    const auto words = split_words(line);
    // A # starts a comment only at the start of the first word; later in a line it is an ordinary
    // word. The empty check must come first, since words[0] does not exist for a blank line.
    if (words.empty() || words[0][0] == '#') return Nothing{};
    const std::string name = lower(words[0]);

    // Takes the finished command and hands it back only if nothing followed its name.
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
        if (auto repeat = parse_once(words, false, error)) return PowerFail{*repeat};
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
        // parse_hex_bytes has already set `error` when a byte is bad, so the usage message is
        // written only when the bytes are fine but their number is not.
        if (bytes && bytes->size() == 2) return Macro{(*bytes)[0], (*bytes)[1]};
        if (bytes) error = "usage: macro HEX HEX";
    } else if (name == "silent") {
        // A missing or extra word becomes an empty mode, which matches neither choice and so ends
        // in the usage message.
        const std::string mode = words.size() == 2 ? lower(words[1]) : "";
        if (mode == "on" || mode == "off") return Silent{mode == "on"};
        error = "usage: silent on|off";
    } else if (name == "noise") {
        const auto count = parse_count(words, error);
        // The cast is sound because parse_count has refused negative numbers. As with macro, the
        // message below is set only if no earlier one was.
        if (count && static_cast<std::size_t>(*count) <= kMaxNoise) {
            return Noise{static_cast<std::size_t>(*count)};
        }
        if (count) error = "noise takes at most " + std::to_string(kMaxNoise) + " bytes";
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
    // Reached by each branch that did not return a command; `error` has been set by then.
    return std::nullopt;
}

// Each entry must end in a line end: the help command splits the text there, and usage() appends
// it as it stands. Adjacent literals join without a break, so a split inside a sentence does not
// show.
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
           "unplug                          pull the cable: the PC's port hangs up\n"
           "replug                          plug in again on a new port; prints its path\n"
           "state                           print the units that are on\n"
           "help                            print this list\n"
           "quit                            stop (so does end of input)\n";
}

// Keeps a reference to the emulator, which must therefore outlive the console.
Console::Console(Interface& emulator, std::function<void(const std::string&)> print)
    : emulator_(emulator), print_(std::move(print)) {}

// std::visit picks the overload for the type held, so a type added to Command without an overload
// here does not compile. Exceptions from the emulator pass through to the caller.
bool Console::run(const Command& command) {
    struct Runner {
        Console& console;
        Interface& emulator;
        bool operator()(const Event& event) const {
            // The current poll mode goes along with the event, as it does with an upload below.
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
            emulator.power_fail(power_fail.requests);
            return true;
        }
        bool operator()(const PollMode& mode) const {
            // Only stores the mode; the emulator is told of it with the next event or upload.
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
            // replug() returns the new port's path, which the user needs because the old one is no
            // longer current.
            console.print_(emulator.replug());
            return true;
        }
        bool operator()(const ShowState&) const {
            // Builds a single line, with "on: none" when no unit is on, so a script gets exactly
            // one line per request.
            std::string line = "on:";
            const auto labels = emulator.units_on();
            for (const auto& label : labels) line += " " + label;
            if (labels.empty()) line += " none";
            console.print_(line);
            return true;
        }
        bool operator()(const Help&) const {
            std::istringstream lines{std::string(command_help())};
            // getline removes the line ends, as print_ expects, and the final one does not produce
            // an extra empty line.
            for (std::string line; std::getline(lines, line);) console.print_(line);
            return true;
        }
        // The one command that returns false, which ends the caller's command loop.
        bool operator()(const Quit&) const { return false; }
        bool operator()(const Nothing&) const { return true; }
    };
    return std::visit(Runner{*this, emulator_}, command);
}

}  // namespace x10emu::console
