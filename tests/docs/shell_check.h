// Commands a user types, checked as far as they can be here without running
// them: our programs' options against their --help, scripts that exist with
// the options they take, requests piped into nc that the daemon parses, and
// for what cannot run here (apt, systemctl, podman, mosquitto_pub) the names
// they give: packages, units, groups, settings and topics of the project.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docs/doc_blocks.h"

namespace doc_test {

// A command of a block as the shell would split it.
struct ShellCommand {
    int line = 0;
    std::string text;                // the command as written
    std::vector<std::string> words;  // quotes removed, redirections left out
    std::string piped_text;          // what `echo "..." |` or `printf '...' |` feeds it
    bool to_descriptor = false;      // its output goes to a descriptor of the script (>&3)
};

// The commands of a block: "$ " prompts taken off (lines without one are
// output), backslash continuations joined, comments dropped, split at ; & &&
// || and |.
std::vector<ShellCommand> shell_commands(const DocBlock& block);

// What the shell command `command` writes on its standard output.
std::string output_of(const std::string& command);

// True for a program a doc block may start with: ours, a script of ours,
// and the system programs the docs use.
bool is_shell_program(std::string_view word);

struct ShellVerdict {
    std::vector<std::string> faults;
    // What could not be checked on this machine (a program not built here).
    std::vector<std::string> unchecked;
};

ShellVerdict check_shell(const DocBlock& block);

}  // namespace doc_test
