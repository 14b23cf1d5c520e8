// The command line: the options a user tries first (-h, --help, --version)
// and the one optional argument that names the configuration file.
#pragma once

#include <string>

struct CommandLine {
    // True: start the daemon. False: print `output` (standard output when
    // `exit_status` is 0, standard error otherwise) and exit with it.
    bool run = true;
    int exit_status = 0;
    std::string output;
};

// Decides from the arguments alone; opens nothing and writes nothing, so an
// option never creates a configuration file, a log line or a port access.
// An argument of two or more characters starting with '-' is an option, and
// the first one decides; "-" alone is a file name. Without options the daemon
// runs and takes a lone argument as its configuration file, as before.
CommandLine parse_command_line(int argc, const char* const* argv);

// The usage text, lines ending in '\n'.
std::string usage_text();

// Prints what `parse_command_line` decided to print, to the stream it
// belongs on, and gives the exit status.
int finish_command_line(const CommandLine& line);
