// Serving what the interface sends on its own: polls announcing power-line
// traffic (uploaded, and the configured tasks started) and power-fail
// requests (answered by setting its clock).
#pragma once

#include <cstddef>

// Unexpected bytes and power-fail requests so far; never reset.
extern int serialerrors;

// Units addressed on the power line and not yet followed by a function.
constexpr std::size_t kMaxPendingUnits = 100;
extern int addresslist[kMaxPendingUnits];
extern int alsize;

// Serves the bytes waiting from the interface, if any. Returns false when the
// 51st unexpected byte or power-fail request has come (logged): the daemon
// must then end.
bool poll_serialport();

// The house and unit numbers (1 to 16) of an X-10 address byte.
void interfacetohuman(int byte, int* housecode, int* controller);

// Answers a power-fail request: sends the clock message, logs the interface's
// answer, then runs the status exchange.
void processsettime();
