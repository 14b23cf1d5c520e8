// Hands a command to the daemon: the file D<unit>Y or D<unit>N in its scan
// folder.
#pragma once

#include <string>

namespace ombrelay_mqtt {

// Writes the command file for `unit` (1 to 16) and `on` into `folder` (empty:
// the working directory). The file is made under a temporary name starting
// with '.', which the daemon never takes, and then renamed, so the daemon
// never meets a half-made file. A pending file for the opposite action
// (written by the bridge, upper-case name) is removed first, so the last
// command wins. Returns 0, or the errno of the step that failed with
// `failed_step` naming it; nothing is left behind then.
int write_command_file(const std::string& folder, int unit, bool on, std::string& failed_step);

// The name of the command file: "D3Y", "D12N".
std::string command_file_name(int unit, bool on);

}  // namespace ombrelay_mqtt
