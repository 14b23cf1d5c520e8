// Pure parsing of what the bridge reads from its configuration, its command
// line and the network. Nothing here touches a file or a socket, so every
// rule is checked by table tests.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelay_mqtt {

// Units 1 to 16 by number; index 0 is never set.
using UnitSet = std::bitset<17>;

// A unit number in plain decimal, 1 to 16: no sign, no leading zero, no
// blanks. Anything else gives nothing.
std::optional<int> parse_unit(std::string_view text);

// A list of units and ranges such as "1-4,7" (blanks around the items are
// allowed). Gives nothing, with `why` saying what is wrong, for an empty list,
// a unit outside 1 to 16, a range that runs backwards or any other text.
std::optional<UnitSet> parse_unit_list(std::string_view text, std::string& why);

// "ON" or "OFF" in any letter case: true for on. Anything else, blanks and
// line ends included, gives nothing.
std::optional<bool> parse_state(std::string_view text);

// The house letter as the daemon reads it: the first character, A to P in
// either case, given in upper case; the rest of the value is ignored.
std::optional<char> parse_house(std::string_view text);

// A TCP port, 1 to 65535, in plain decimal.
std::optional<int> parse_port(std::string_view text);

// A topic level the bridge builds topics from (the prefix, the discovery
// prefix): not empty, no wildcard ('+' or '#'), no zero byte, and neither
// starting nor ending with '/'.
bool valid_topic_prefix(std::string_view text);

// A command taken from the network, once every part of it has been checked.
struct Command {
    int unit = 0;
    bool on = false;
};

// The outcome of checking one message: a command, or the reason it is
// refused.
struct Verdict {
    std::optional<Command> command;
    std::string refusal;
};

// Checks a message on "<prefix>/<house><unit>/set": the house letter (either
// case) must be `house`, the unit a plain decimal number in `units`, the
// payload ON or OFF in any letter case.
Verdict check_command(std::string_view topic, std::string_view payload, std::string_view prefix,
                      char house, const UnitSet& units);

// `text` made safe for one log line: every byte outside printable ASCII
// becomes '?', and text beyond `limit` characters is cut and marked "...".
std::string printable(std::string_view text, std::size_t limit = 80);

}  // namespace ombrelay_mqtt
