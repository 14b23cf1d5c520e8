// Serving what the interface sends on its own: polls announcing power-line
// traffic (uploaded, and the configured tasks started) and power-fail
// requests (answered by setting its clock).
#pragma once

#include <cstdint>

#include "x10/line_task.h"
#include "x10/protocol_state.h"

// Serves the bytes waiting from the interface, if any. Returns false when the
// 51st unexpected byte or power-fail request has come (logged): the daemon
// must then end. Blocks on the line until it is done.
bool poll_serialport();

// The same exchange for `waiting` bytes counted in the receive queue, for a
// driver that serves its waits.
LineTask<bool> serve_interface(int waiting);

// Serves a request of the interface whose first byte `first` (0x5A or 0xA5)
// was read where another byte was due, exactly as poll_serialport serves the
// same bytes: polls waiting behind it are read too, then 0xC3, the upload and
// its tasks; a power-fail request is answered and counted. Returns false as
// poll_serialport does.
LineTask<bool> serve_request(std::uint8_t first);

// The first byte of the report of a macro that the interface ran by itself
// (a timer or a trigger of its own memory): two bytes follow, and no answer.
constexpr std::uint8_t kMacroReport = 0x5B;

// Reads the two bytes after a macro report's 0x5B, logs the report in one
// line and tells it to the protocol observer. Nothing is sent, no error is
// counted and no unit's state changes: what the macro switched is not in the
// report.
LineTask<> take_macro_report();

// The house and unit numbers (1 to 16) of an X-10 address byte.
void interfacetohuman(int byte, int* housecode, int* controller);

// Answers a power-fail request: sends the clock message, logs the interface's
// answer, then runs the status exchange.
LineTask<> answer_power_fail();
// The same, blocking on the line until it has ended.
void processsettime();
