// The daemon's task lines that hand power-line events to the bridge.
#pragma once

#include <string>
#include <string_view>

#include "parse.h"

namespace ombrelay_mqtt {

// `text` as one word for /bin/sh: unchanged when it holds only characters
// the shell takes literally, otherwise in single quotes.
std::string shell_word(std::string_view text);

// "control<n>on = <program> --config <config> publish <n> ON" and the
// matching "off" line for each unit in `units`, one line each, in unit order.
std::string task_lines(const std::string& program, const std::string& config, const UnitSet& units);

}  // namespace ombrelay_mqtt
