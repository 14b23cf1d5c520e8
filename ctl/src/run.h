// Carrying out a plan that needs the daemon: its exit status, with what it
// prints on standard output and, for every failure, one line on standard
// error in the daemon's own words where it gave them.
#pragma once

#include <string>

#include "plan.h"

struct RunContext {
    // How the program names itself at the start of an error line.
    std::string program;
    // Its version line, for info.
    std::string version_line;
    // The daemon's socket; empty when not known (`socket_why`).
    std::string socket;
    std::string socket_why;
};

int run_plan(const Plan& plan, const RunContext& context);

// One line on standard error: the program's name and `what`.
void complain(const RunContext& context, const std::string& what);
