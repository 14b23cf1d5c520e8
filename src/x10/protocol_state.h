// Everything the protocol code keeps between calls, in one place, so that a
// test can start each case from the state of a process that has just begun.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/env.h"
#include "vocabulary/x10_types.h"

// Units addressed on the power line and not yet followed by a function.
constexpr std::size_t kMaxPendingUnits = 100;

struct X10State {
    // The open serial device, or kNoPort: before start-up and while the
    // device is lost.
    PortHandle sport = kNoPort;

    // Set while the device is gone, with when to try it again and when to
    // recall the loss in the log.
    bool port_lost = false;
    std::uint64_t next_reopen_try = 0;
    std::uint64_t next_lost_reminder = 0;

    // Unexpected bytes and power-fail requests in a row: an upload taken
    // whole or a code the interface confirmed ends the row.
    int serialerrors = 0;
    // Set at the 51st error in a row, wherever it was met: the daemon ends at
    // its next poll.
    bool must_end = false;

    // The pending list: unit numbers of address bytes, oldest first.
    int addresslist[kMaxPendingUnits] = {};
    int alsize = 0;

    // A received function whose bytes are still to come (a Dim's amount, an
    // extended code's three bytes), perhaps in the next upload.
    LineEvent carried;
    int carried_bytes_due = 0;

    // The houses (bit house - 1) whose addresses and functions the uploads
    // brought since a sender last cleared them: whoever serves a request
    // that met its transmission learns from them what the traffic did to
    // the units its own addresses had selected.
    std::uint16_t heard_addresses = 0;
    std::uint16_t heard_functions = 0;

    // Set when the daemon stops: a transmission under way ends as soon as
    // no module is left selected by it.
    bool stopping = false;
};

extern X10State x10;

// Back to the state of a process that has just started.
void reset_x10_state();
