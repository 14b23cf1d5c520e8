/*
 * Turns a line of typed text into a Command value, and carries such a value out on the emulated
 * devices. Parsing and running are separate steps joined only by the Command variant, so
 * parse_command touches no device and needs no Console. A name is looked up among the interface's
 * commands, then the radio's, then the console's own; the device parsers return their own narrower
 * variants, which are widened to Command. Console::run goes the other way, choosing the device
 * console from the type held in the variant. The print function is shared by the console and both
 * device consoles.
 */
#include "console_command.h"

#include <sstream>
#include <type_traits>

namespace x10emu::console {
namespace {

// Whether `Chosen` is one of the alternatives of the variant `Commands`.
template <typename Chosen, typename Commands>
struct is_one_of : std::false_type {};
// Unpacks the variant's alternatives and compares each with Chosen. The match is on the exact
// type, without conversions, so a caller has to strip const and references first; anything that is
// not a variant falls to the primary template and gives false.
template <typename Chosen, typename... Alternatives>
struct is_one_of<Chosen, std::variant<Alternatives...>>
    : std::disjunction<std::is_same<Chosen, Alternatives>...> {};

// A device's command, or its parser's failure, as a console command.
template <typename DeviceCommand>
std::optional<Command> widened(std::optional<DeviceCommand> parsed) {
    // Only the emptiness is passed on here; the message is already in the caller's error string,
    // put there by the parser that failed.
    if (!parsed) return std::nullopt;
    // Visiting the variant as an rvalue lets the chosen command be moved, so the byte vector of an
    // upload is not copied again. The lambda names Command as its return type because std::visit
    // needs the same type from every alternative, and Command has to list each device command for
    // the conversion to work.
    return std::visit([](auto&& chosen) -> Command { return std::move(chosen); },
                      std::move(*parsed));
}

}  // namespace

// Gives a command or nullopt with a message, and Nothing for a line that asks for nothing, so a
// caller can tell a blank line from a mistake.
std::optional<Command> parse_command(std::string_view line, std::string& error) {
    const auto words = split_words(line);
    // The test for no words has to come first, since words[0] does not exist on a blank line. A
    // word is never empty, so its first character can be read. Only a leading # makes a comment:
    // "#note" is Nothing, while "unplug # now" is refused for having arguments.
    if (words.empty() || words[0][0] == '#') return Nothing{};
    // Only the case is folded, not the dashes: "BAD-CHECKSUM" finds its parser, "bad_checksum"
    // does not. The words themselves keep their spelling for messages.
    const std::string name = lower(words[0]);

    // A null pointer means the name is not an interface command, and the search goes on. Once a
    // name is found its parser's answer is final, so bad arguments are reported with that parser's
    // own message and not as an unknown command.
    if (const auto parse = interface_parser(name)) return widened(parse(words, error));
    if (const auto parse = radio_parser(name)) return widened(parse(words, error));
    if (name == "help") return no_arguments<Command>(words, Help{}, error);
    if (name == "quit") return no_arguments<Command>(words, Quit{}, error);
    error = "unknown command '" + words[0] + "' (try help)";
    return std::nullopt;
}

// The view refers to a string literal and so stays valid for the whole run. The text is kept in
// step with the parsers by hand: limits such as 0-210 and 0-63 are written out here, while the
// parsers check named constants.
std::string_view command_help() {
    // Adjacent literals are joined into one string, so a printed line ends only at a \n and may
    // span two literals, as "event F " and "all-units-off" do. Console::run cuts the text at these
    // line ends.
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

// Members are initialised in the order the class declares them, with print_ first. The device
// consoles are therefore given the filled member; the parameter of nearly the same name has been
// moved from by then. A null radio is passed on without a check.
Console::Console(Interface& emulator, std::function<void(const std::string&)> print,
                 RadioReceiver* radio)
    : print_(std::move(print)), interface_(emulator, print_), radio_(radio, print_) {}

// The lambda is compiled once for each alternative of Command, and if constexpr drops the branches
// that do not fit, so each device console is called only with types it accepts.
bool Console::run(const Command& command) {
    return std::visit(
        [this](const auto& chosen) {
            using Chosen = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Chosen, Quit>) {
                return false;
            } else {
                if constexpr (is_one_of<Chosen, InterfaceCommand>::value) {
                    // The command is converted to a temporary InterfaceCommand for the call, which
                    // copies it, because chosen is const.
                    interface_.run(chosen);
                } else if constexpr (is_one_of<Chosen, RadioCommand>::value) {
                    // Whether there is a receiver is not tested here; an exception from the radio
                    // console passes through std::visit to the caller of run.
                    radio_.run(chosen);
                } else if constexpr (std::is_same_v<Chosen, Help>) {
                    // getline drops the line ends, as print_ expects, and the \n that closes the
                    // text does not produce an extra empty line.
                    std::istringstream lines{std::string(command_help())};
                    for (std::string line; std::getline(lines, line);) print_(line);
                }
                return true;  // Nothing, too
            }
        },
        command);
}

}  // namespace x10emu::console
