// What `info` prints of the daemon's Interface line.
#pragma once

#include <string>
#include <string_view>

#include "clients/client_lines.h"

// Lines, each with its line end: the program's version, the serial port,
// the interface's firmware revision, battery timer, clock and monitored
// house, and when it said so.
std::string interface_text(std::string_view version_line, const InterfaceReport& report);
