// The console's commands for the interface: what each says, reading one from
// its words, and carrying it out on an Interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console_words.h"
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

using InterfaceCommand = std::variant<Event, Upload, Raw, PowerFail, PollMode, BadChecksum, NoReady,
                                      NoUpload, Macro, Silent, Noise, Unplug, Replug, ShowState>;

using InterfaceParser = NamedParser<InterfaceCommand>::Parse;
// The parser of the interface command called `name` (lower case); nullptr
// when the interface has no command of that name.
InterfaceParser interface_parser(std::string_view name);

// Carries out the interface's commands on one emulator. Lines meant for the
// user (state, the new port path after replug) go to `print`, one call per
// line, without a line end.
class InterfaceConsole {
  public:
    InterfaceConsole(Interface& emulator, std::function<void(const std::string&)> print);

    // Throws what the emulator throws.
    void run(const InterfaceCommand& command);

  private:
    Interface& emulator_;
    std::function<void(const std::string&)> print_;
    // How uploads queued from now on are announced (changed by "poll").
    Repeat poll_mode_ = Repeat::until_answered;
};

}  // namespace x10emu::console
