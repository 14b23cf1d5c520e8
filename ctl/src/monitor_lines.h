// What `monitor` prints for the daemon's lines: one line per address and per
// function, "MM/DD HH:MM:SS", two blanks, the source, then the code:
//   01/05 14:25:09  rcvi addr unit       3 : hu A3  (_no_alias_)
//   01/05 14:25:09  rcvi func           On : hc A
//   01/05 14:25:13  sndc func          Dim : hc B dim %23 [5]
// The daemon's lines name no sender, so the source is what they can tell:
// "sndc" for every code that went out (a client's or a command file's),
// "rcvi" for a code received from the power line, "rcva" for one heard by
// radio, "sndm" for a macro the interface ran from its own memory.
#pragma once

#include <string>
#include <vector>

#include "clients/client_lines.h"

// The lines for `line` (as read from `text`, the daemon's whole line, whose
// timestamp they keep), each with its line end; none for a line that tells
// no code.
std::vector<std::string> monitor_lines(const ClientLine& line, std::string_view text);
