// The console's commands for the radio receiver: what each says, reading one
// from its words, and carrying it out on a RadioReceiver.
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

#include "console_words.h"
#include "x10emu/radio_receiver.h"

namespace x10emu::console {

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

using RadioCommand = std::variant<RadioKey, SecurityReport, RadioTogether, RadioNoise, RadioSplit,
                                  RadioBad, RadioUnplug, RadioReplug>;

using RadioParser = NamedParser<RadioCommand>::Parse;
// The parser of the radio command called `name` (lower case); nullptr when
// the radio receiver has no command of that name.
RadioParser radio_parser(std::string_view name);

// Carries out the radio receiver's commands, when there is one. The new port
// path after rfreplug goes to `print`, without a line end.
class RadioConsole {
  public:
    RadioConsole(RadioReceiver* radio, std::function<void(const std::string&)> print);

    // Throws std::runtime_error when there is no radio receiver, and what the
    // receiver throws.
    void run(const RadioCommand& command);

  private:
    RadioReceiver* radio_;
    std::function<void(const std::string&)> print_;
};

}  // namespace x10emu::console
