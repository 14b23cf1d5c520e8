// The control commands the emulator program reads from standard input, one
// per line: parsing them, and carrying them out on an Interface and, when
// there is one, a RadioReceiver. Each device's commands are in a file of its
// own (interface_commands.h, radio_commands.h); this is the whole console.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "interface_commands.h"
#include "radio_commands.h"

namespace x10emu::console {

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

// Every InterfaceCommand and RadioCommand, and the console's own.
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
    std::function<void(const std::string&)> print_;
    InterfaceConsole interface_;
    RadioConsole radio_;
};

}  // namespace x10emu::console
