/*
 * Parses the commands for the emulated interface and carries them out. A table maps each name to a
 * function that checks the words and builds one alternative of InterfaceCommand;
 * InterfaceConsole::run then visits that value and makes the matching call on the emulator. One
 * setting lasts from command to command, the poll mode: poll changes it, and event and upload hand
 * it to the emulator. Parsing never reads it, so a line parses the same whatever ran before.
 */
#include "interface_commands.h"

#include <algorithm>

namespace x10emu::console {
namespace {

// The arguments shared by bad-checksum and no-ready. An empty phase means the fault is not tied to
// one phase, which is not the same as naming either.
struct PhaseFault {
    int count;
    std::optional<Phase> phase;
};

// "N" or "N address" or "N function".
std::optional<PhaseFault> parse_phase_fault(const Words& words, std::string& error) {
    // "bad-checksum 2 address" has three words and gives count 2 with Phase::address;
    // "bad-checksum 2" leaves the phase empty. A count of 0 is accepted.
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

// The words of a function and its arguments, e.g. "dim 50", "preset 40",
// "extended-code 28 31", "all-units-off", "4", into `event`.
bool parse_function_words(const Words& words, Event& event, std::string& error) {
    // The caller must pass at least the function word and must have filled event.units already. On
    // failure the event may be half written, so the caller has to drop it, as parse_event does.
    const std::string name = lower(words[0]);
    const Words arguments(words.begin() + 1, words.end());
    // Both bounds are inclusive. Checking the number of arguments before any is read is what makes
    // arguments[0] and arguments[1] valid further down.
    auto takes = [&](std::size_t least, std::size_t most, const char* usage) {
        if (arguments.size() >= least && arguments.size() <= most) return true;
        error = std::string("usage: event HOUSE ") + usage;
        return false;
    };
    // An extended code is meant for a unit, so a house alone is not enough: "event F preset 40"
    // stops here.
    auto needs_unit = [&](const char* usage) {
        if (!event.units.empty()) return true;
        error = "'" + words[0] + "' needs the unit it is for: event HOUSE " + usage;
        return false;
    };

    // Handled ahead of parse_function because it is shorthand for an extended code, not a function
    // of its own. "preset 40" stores 40, which is 0x28, as the data byte, so with the command 0x31
    // named in the help it equals "extended-code 28 31". The level is decimal, the bytes of
    // extended-code hexadecimal.
    if (name == "preset") {
        // The extended code's preset dim, the usual extended command.
        const char* usage = "[UNIT...] UNIT preset LEVEL";
        // The count is tested first, so a line with several mistakes gets the message for the
        // first one only.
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
            // Without an amount the event keeps the dim_amount it was created with.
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
                // Names the first word that failed: if data was read, the command byte at index 1
                // is at fault. "28 zz" quotes zz, "xx zz" quotes xx.
                error = "not a hexadecimal byte: '" + arguments[data ? 1 : 0] + "'";
                return false;
            }
            event.extended_data = *data;
            event.extended_command = *command;
            return true;
        }
        // The remaining functions stand alone. "event F 3 on 5" ends here, with on as the function
        // and 5 as the word refused.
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
std::optional<Event> parse_event(const Words& words, std::string& error) {
    // The shortest forms have three words, as in "event F3 on". The iterator arithmetic below
    // relies on this minimum.
    if (words.size() < 3) {
        error = "usage: event HOUSE [UNIT...] FUNCTION [AMOUNT|LEVEL|DATA COMMAND]";
        return std::nullopt;
    }
    const std::string& house_word = words[1];
    const auto house = parse_house(house_word, error);
    if (!house) return std::nullopt;
    // The search starts after the house word, so in "event A 1 2 3 off" it passes three numbers
    // and stops at off.
    const auto named = std::find_if(words.begin() + 2, words.end(),
                                    [](const std::string& word) { return !is_number(word); });
    // When all the words are numbers the last one is the function: "event F 3 4" is function 4 for
    // unit 3.
    const auto function_word = named != words.end() ? named : words.end() - 1;

    Words unit_words;
    // A unit written against the house letter comes first, so "event F3 5 on" lists units 3 and 5.
    // Anything else after the letter is refused by parse_unit.
    if (house_word.size() > 1) unit_words.push_back(house_word.substr(1));
    // The range is empty when the function follows the house directly, as in "event F
    // all-units-off"; the event then has no units.
    unit_words.insert(unit_words.end(), words.begin() + 2, function_word);

    Event event{.house = *house};
    // Units keep the order typed, and repeats are kept too. The order matters because an extended
    // code is for the last unit.
    for (const auto& word : unit_words) {
        const auto unit = parse_unit(word, error);
        if (!unit) return std::nullopt;
        event.units.push_back(*unit);
    }
    // Runs after the units are stored, because preset and extended-code check that there is one.
    if (!parse_function_words(Words(function_word, words.end()), event, error)) return std::nullopt;
    return event;
}

// Serves two grammars. With repeat_allowed false, as for powerfail, the bare name means until
// answered and "repeat" is refused; with it true, as for poll, the mode has to be spelled out.
std::optional<Repeat> parse_once(const Words& words, bool repeat_allowed, std::string& error) {
    if (words.size() == 1 && !repeat_allowed) return Repeat::until_answered;
    if (words.size() == 2 && lower(words[1]) == "once") return Repeat::once;
    if (words.size() == 2 && repeat_allowed && lower(words[1]) == "repeat") {
        return Repeat::until_answered;
    }
    error =
        repeat_allowed ? "usage: " + words[0] + " once|repeat" : "usage: " + words[0] + " [once]";
    return std::nullopt;
}

using Parsed = std::optional<InterfaceCommand>;

// Names are in lower case because the lookup compares exactly with a name already lowered. The
// lambdas capture nothing, so they convert to the plain function pointers that NamedParser holds.
constexpr NamedParser<InterfaceCommand> kParsers[] = {
    {"event", parsing<InterfaceCommand, parse_event>},
    {"upload",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto bytes = parse_hex_bytes(words, error)) return Upload{*bytes};
         return std::nullopt;
     }},
    {"raw",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto bytes = parse_hex_bytes(words, error)) return Raw{*bytes};
         return std::nullopt;
     }},
    {"powerfail",
     [](const Words& words, std::string& error) -> Parsed {
         // "powerfail cold [once]": the memory is lost too.
         Words rest = words;
         const bool cold = rest.size() >= 2 && lower(rest[1]) == "cold";
         // Taking "cold" out leaves the form parse_once knows: "powerfail cold once" becomes
         // "powerfail once". The work is done on a copy because the words are const.
         if (cold) rest.erase(rest.begin() + 1);
         if (auto repeat = parse_once(rest, false, error)) return PowerFail{*repeat, cold};
         // Replaces the message from parse_once, whose usage line does not mention cold.
         error = "usage: powerfail [cold] [once]";
         return std::nullopt;
     }},
    {"poll",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto repeat = parse_once(words, true, error)) return PollMode{*repeat};
         return std::nullopt;
     }},
    {"bad-checksum",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto fault = parse_phase_fault(words, error))
             return BadChecksum{fault->count, fault->phase};
         return std::nullopt;
     }},
    {"no-ready",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto fault = parse_phase_fault(words, error))
             return NoReady{fault->count, fault->phase};
         return std::nullopt;
     }},
    {"no-upload",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto count = parse_count(words, error)) return NoUpload{*count};
         return std::nullopt;
     }},
    {"macro",
     [](const Words& words, std::string& error) -> Parsed {
         auto bytes = parse_hex_bytes(words, error);
         if (bytes && bytes->size() == 2) return Macro{(*bytes)[0], (*bytes)[1]};
         // Set only when the bytes were readable but not two in number; otherwise the message
         // naming the bad byte stands.
         if (bytes) error = "usage: macro HEX HEX";
         return std::nullopt;
     }},
    {"silent",
     [](const Words& words, std::string& error) -> Parsed {
         // A missing or extra word ends in the same usage message as an unknown mode.
         const std::string mode = words.size() == 2 ? lower(words[1]) : "";
         if (mode == "on" || mode == "off") return Silent{mode == "on"};
         error = "usage: silent on|off";
         return std::nullopt;
     }},
    {"noise",
     [](const Words& words, std::string& error) -> Parsed {
         if (auto count = parse_noise_count(words, error)) return Noise{*count};
         return std::nullopt;
     }},
    {"unplug", alone<InterfaceCommand, Unplug>},
    {"replug", alone<InterfaceCommand, Replug>},
    {"state", alone<InterfaceCommand, ShowState>},
};

}  // namespace

// Returns nullptr for a name not in the table, which tells the caller to look elsewhere.
InterfaceParser interface_parser(std::string_view name) { return find_parser(kParsers, name); }

InterfaceConsole::InterfaceConsole(Interface& emulator,
                                   std::function<void(const std::string&)> print)
    : emulator_(emulator), print_(std::move(print)) {}

// std::visit needs Runner to accept every alternative, so a command added to InterfaceCommand
// without a handler here does not compile. Being local to a member function, Runner may use the
// console's private members.
void InterfaceConsole::run(const InterfaceCommand& command) {
    struct Runner {
        InterfaceConsole& console;
        Interface& emulator;
        void operator()(const Event& event) const {
            // The mode is passed along with each event, so a later poll command affects only what
            // is injected after it.
            emulator.inject_event(event, console.poll_mode_);
        }
        void operator()(const Upload& upload) const {
            emulator.inject_upload(upload.bytes, console.poll_mode_);
        }
        void operator()(const Raw& raw) const { emulator.send_raw(raw.bytes); }
        void operator()(const PowerFail& power_fail) const {
            if (power_fail.cold) {
                emulator.cold_start(power_fail.requests);
            } else {
                emulator.power_fail(power_fail.requests);
            }
        }
        // Only remembers the mode; nothing is sent to the emulator.
        void operator()(const PollMode& mode) const { console.poll_mode_ = mode.polls; }
        void operator()(const BadChecksum& fault) const {
            // "bad-checksum 2 address" becomes fail_checksums_for(Phase::address, 2); without a
            // phase the general call is made.
            if (fault.phase) {
                emulator.fail_checksums_for(*fault.phase, fault.count);
            } else {
                emulator.fail_checksums(fault.count);
            }
        }
        void operator()(const NoReady& fault) const {
            if (fault.phase) {
                emulator.withhold_ready_for(*fault.phase, fault.count);
            } else {
                emulator.withhold_ready(fault.count);
            }
        }
        void operator()(const NoUpload& fault) const { emulator.withhold_uploads(fault.count); }
        void operator()(const Macro& macro) const { emulator.report_macro(macro.high, macro.low); }
        void operator()(const Silent& silent) const { emulator.set_silent(silent.on); }
        void operator()(const Noise& noise) const { emulator.send_noise(noise.count); }
        void operator()(const Unplug&) const { emulator.unplug(); }
        // What replug returns is printed, since the user needs the new port's path to connect
        // again.
        void operator()(const Replug&) const { console.print_(emulator.replug()); }
        void operator()(const ShowState&) const {
            // Builds a single line, as print_ takes one line per call; with no unit on it reads
            // "on: none".
            std::string line = "on:";
            const auto labels = emulator.units_on();
            for (const auto& label : labels) line += " " + label;
            if (labels.empty()) line += " none";
            console.print_(line);
        }
    };
    std::visit(Runner{*this, emulator_}, command);
}

}  // namespace x10emu::console
