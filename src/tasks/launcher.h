// Starting the task configured for a unit and an action.
#pragma once

#include <string_view>

// The command processor that runs every task.
constexpr const char* kCommandProcessor = "/bin/sh";

// After a second's pause, looks up "control<device>on" or "...off" and starts
// that command in the background, logging what it does; logs that nothing is
// defined when the option is missing.
void execute(int device, int onoff);

// Starts the command processor with "/C <prg> <opts>" in a new background
// session; a failure to start is logged.
void os2run(std::string_view prg, std::string_view opts);
