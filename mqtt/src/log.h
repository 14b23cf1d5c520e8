// The bridge's output: one plain line per event, written at once, so that a
// service manager records each line as it happens.
#pragma once

#include <string_view>

namespace ombrelay_mqtt {

// An event of the running bridge, on standard output.
void say(std::string_view line);
// A refused request or an error, on standard error.
void complain(std::string_view line);

}  // namespace ombrelay_mqtt
