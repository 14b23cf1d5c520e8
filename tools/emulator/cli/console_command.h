// The control commands the emulator program reads from standard input, one
// per line: parsing them, and carrying them out on an Interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "x10emu/interface.h"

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
// A blank line or a comment (starting with #).
struct Nothing {
    bool operator==(const Nothing&) const = default;
};

using Command =
    std::variant<Event, Upload, Raw, PowerFail, PollMode, BadChecksum, NoReady, NoUpload, Macro,
                 Silent, Noise, Unplug, Replug, ShowState, Help, Quit, Nothing>;

// Parses one line. On failure returns nullopt and sets `error` to a message
// naming the word that was not understood.
std::optional<Command> parse_command(std::string_view line, std::string& error);

// The command list, one command a line, for --help and the help command.
std::string_view command_help();

// Carries out commands on one emulator. Lines meant for the user (state,
// help, the new port path after replug) go to `print`, one call per line,
// without a line end.
class Console {
  public:
    Console(Interface& emulator, std::function<void(const std::string&)> print);

    // Runs `command`; returns false for quit.
    bool run(const Command& command);

  private:
    Interface& emulator_;
    std::function<void(const std::string&)> print_;
    // How uploads queued from now on are announced (changed by "poll").
    Repeat poll_mode_ = Repeat::until_answered;
};

}  // namespace x10emu::console
