// Pure parsing of what the bridge reads from its configuration, its command
// line and the network. Nothing here touches a file or a socket, so every
// rule is checked by table tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/words.h"
#include "units.h"

namespace ombrelay_mqtt {

// The text helpers every part of ombrelay reads its settings with.
using ::parse_house;
using ::parse_plain_number;
using ::printable;

// "ON" or "OFF" in any letter case: true for on. Anything else, blanks and
// line ends included, gives nothing.
std::optional<bool> parse_state(std::string_view text);

// A TCP port, 1 to 65535, in plain decimal.
std::optional<int> parse_port(std::string_view text);

// A topic level the bridge builds topics from (the prefix, the discovery
// prefix): not empty, no wildcard ('+' or '#'), no zero byte, and neither
// starting nor ending with '/'.
bool valid_topic_prefix(std::string_view text);

// A command taken from the network, once every part of it has been checked.
struct Command {
    enum class Kind { on, off, brightness };
    Address unit;
    Kind kind = Kind::on;
    // Kind::brightness: 0 to 100.
    int brightness = 0;
};

// The outcome of checking one message: a command, or the reason it is
// refused.
struct Verdict {
    std::optional<Command> command;
    std::string refusal;
};

// Checks a message on "<prefix>/<house><unit>/set" (payload ON or OFF in any
// letter case) or "<prefix>/<house><unit>/brightness/set" (a whole number 0
// to 100). The house letter may be in either case, the unit is plain
// decimal; the unit must be in `units`, and for a brightness in `dimmable`.
Verdict check_command(std::string_view topic, std::string_view payload, std::string_view prefix,
                      const UnitSet& units, const UnitSet& dimmable);

}  // namespace ombrelay_mqtt
