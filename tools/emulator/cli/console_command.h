// The control commands the emulator program reads from standard input, one
// per line: parsing them, and carrying them out on an Interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "x10emu/interface.h"
#include "x10emu/radio_receiver.h"

namespace x10emu::console {

// Power-line traffic for the PC.
using Event = LineEvent;
struct Upload {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Upload&) const = default;
};
struct Raw {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Raw&) const = default;
};
struct PowerFail {
    Repeat requests;
    // No battery kept the memory: a cold start.
    bool cold = false;
    bool operator==(const PowerFail&) const = default;
};
struct PollMode {
    Repeat polls;
    bool operator==(const PollMode&) const = default;
};
// A fault for the next `count` exchanges, of one phase only when given.
struct BadChecksum {
    int count;
    std::optional<Phase> phase;
    bool operator==(const BadChecksum&) const = default;
};
struct NoReady {
    int count;
    std::optional<Phase> phase;
    bool operator==(const NoReady&) const = default;
};
struct NoUpload {
    int count;
    bool operator==(const NoUpload&) const = default;
};
struct Macro {
    std::uint8_t high;
    std::uint8_t low;
    bool operator==(const Macro&) const = default;
};
struct Silent {
    bool on;
    bool operator==(const Silent&) const = default;
};
struct Noise {
    std::size_t count;
    bool operator==(const Noise&) const = default;
};
struct Unplug {
    bool operator==(const Unplug&) const = default;
};
struct Replug {
    bool operator==(const Replug&) const = default;
};
struct ShowState {
    bool operator==(const ShowState&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
// What the radio receiver hears. Copies and gap (their spacing) left out are
// the receiver's own; a hold gives a copy each gap while the button is down.
struct RadioKey {
    RadioPress press;
    std::optional<int> copies{};
    std::optional<std::chrono::milliseconds> gap{};
    std::optional<std::chrono::milliseconds> hold{};
    bool operator==(const RadioKey&) const = default;
};
// A security sensor, remote or console: its 8-bit id and the code it sends.
struct SecurityReport {
    std::uint8_t id;
    std::uint8_t code;
    std::optional<int> copies{};
    std::optional<std::chrono::milliseconds> gap{};
    bool operator==(const SecurityReport&) const = default;
};
// Two transmitters heard at once: each an "rf" or a "sec" command's words.
struct RadioTogether {
    using Part = std::variant<RadioKey, SecurityReport>;
    Part first;
    Part second;
    bool operator==(const RadioTogether&) const = default;
};
struct RadioNoise {
    std::size_t count;
    bool operator==(const RadioNoise&) const = default;
};
// Bytes written in pieces with a gap of silence between them.
struct RadioSplit {
    std::vector<std::vector<std::uint8_t>> pieces;
    std::chrono::milliseconds gap;
    bool operator==(const RadioSplit&) const = default;
};
// One copy of a press whose frame fails its check.
struct RadioBad {
    RadioPress press;
    bool operator==(const RadioBad&) const = default;
};
struct RadioUnplug {
    bool operator==(const RadioUnplug&) const = default;
};
struct RadioReplug {
    bool operator==(const RadioReplug&) const = default;
};
// A blank line or a comment (starting with #).
struct Nothing {
    bool operator==(const Nothing&) const = default;
};

using Command = std::variant<Event, Upload, Raw, PowerFail, PollMode, BadChecksum, NoReady,
                             NoUpload, Macro, Silent, Noise, Unplug, Replug, ShowState, Help, Quit,
                             RadioKey, SecurityReport, RadioTogether, RadioNoise, RadioSplit,
                             RadioBad, RadioUnplug, RadioReplug, Nothing>;

// Parses one line. On failure returns nullopt and sets `error` to a message
// naming the word that was not understood.
std::optional<Command> parse_command(std::string_view line, std::string& error);

// The command list, one command a line, for --help and the help command.
std::string_view command_help();

// Carries out commands on one emulator and, when given, its radio receiver.
// Lines meant for the user (state, help, the new port path after replug)
// go to `print`, one call per line, without a line end.
class Console {
  public:
    Console(Interface& emulator, std::function<void(const std::string&)> print,
            RadioReceiver* radio = nullptr);

    // Runs `command`; returns false for quit. Throws std::runtime_error for a
    // radio command without a radio receiver, and what the emulator throws.
    bool run(const Command& command);

  private:
    // The radio receiver; throws std::runtime_error when there is none.
    RadioReceiver& radio() const;

    Interface& emulator_;
    RadioReceiver* radio_;
    std::function<void(const std::string&)> print_;
    // How uploads queued from now on are announced (changed by "poll").
    Repeat poll_mode_ = Repeat::until_answered;
};

}  // namespace x10emu::console
