// The lines the daemon sends its clients. Every line but the answer to
// "getstatus" starts with the 15-character timestamp prefix, and every line
// ends in LF; each function here returns whole lines, the prefix given.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "state/unit_states.h"
#include "x10/x10_types.h"

// "MM/DD HH:MM:SS " of `when` in local time: 15 characters.
std::string timestamp_prefix(std::time_t when);

// A code that went out ("Tx") or came in ("Rx"), its function named as in
// kFunctionNames:
//   "Tx PL HouseUnit: A1"                  an address
//   "Tx PL House: A Func: On"              a function ("Dim(5)" with its
//                                          amount when it came: steps sent,
//                                          the interface's count received)
//   "Rx PL HouseUnit: A1 Func: Ext code 1, data, control Data: 3F Command: 31"
//                                          an extended code with its unit
//                                          and bytes in hex (the name alone,
//                                          after "House: A" when its unit
//                                          never came, when they never came)
std::string format_line_event(const LineEvent& event, std::string_view prefix);

// The answer to "st": the selected units of each house, then each house's
// units of known state (1 on, 0 off), then an empty sensor section, then
// "End status".
std::string format_status(const UnitStates& states, std::string_view prefix);

// The answer to "getstatus", the bare word and LF with no timestamp: "on",
// "off" or "unknown"; with `xdim` the level on the 0-63 scale of a preset
// dim (0 when off), or "unknown".
std::string format_getstatus(const UnitState& state, bool xdim);

// "Error: <what>".
std::string format_error(std::string_view what, std::string_view prefix);

// Our own lines, for clients that asked for them with "watch".
// "Watch: on" / "Watch: off": the answer to "watch" / "unwatch".
std::string format_watch(bool on, std::string_view prefix);
// "Port: ok" / "Port: lost".
std::string format_port(bool ok, std::string_view prefix);
// "State: A3 on 45", "State: A3 off unknown", "State: A3 unknown" (level in
// percent).
std::string format_state(int house, int unit, const UnitState& state, std::string_view prefix);
// "Sent: pl a3 on": the command's last code went out.
std::string format_sent(std::string_view request, std::string_view prefix);
// "Given up: pl a3 on: <why>".
std::string format_given_up(std::string_view request, std::string_view why,
                            std::string_view prefix);
