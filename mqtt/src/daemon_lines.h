// The daemon's socket lines as the bridge reads them: the daemon's own
// grammar (clients/client_lines.h), so that what the daemon writes and what
// the bridge reads cannot drift apart, and the bridge's names for what they
// carry.
#pragma once

#include <string_view>

#include "clients/client_lines.h"
#include "units.h"

namespace ombrelay_mqtt {

using ::UnitSwitch;
using ::X10Function;
// What the daemon knows of one unit: on, off or unknown, and its level in
// percent (-1 unknown).
using UnitKnowledge = ::UnitState;
using DaemonLine = ::ClientLine;

inline DaemonLine read_daemon_line(std::string_view line) { return read_client_line(line); }

// The function's name as an event type: "on", "all_units_off".
std::string_view event_type(X10Function function);

// The house letter of a line's house number (1 to 16).
inline char house_of(int house) { return static_cast<char>('A' + house - 1); }

}  // namespace ombrelay_mqtt
