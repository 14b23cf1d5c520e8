// Command files: a file named D<n>Y (device n on) or D<n>N (off) in the scan
// folder asks for one X-10 command; it is sent and the file deleted.
#pragma once

#include <string>

#include "platform/folder_watch.h"
#include "platform/os.h"
#include "x10/line_task.h"
#include "x10/transmit.h"

// Lists the scan folder once and handles every command file in it, in the
// order the folder delivers them. Returns false when the daemon must end (the
// 51st error from the interface came during a command).
bool poll_scandir();

// Lists the scan folder once, as poll_scandir does, and hands the name of
// every command file to `found` (with `context`) in the folder's order,
// without handling any: the daemon queues them with the clients' commands.
void collect_command_files(void (*found)(const char* name, void* context), void* context);

// The watch on the scan folder, woken by command names only. poll_scandir
// takes it up, and takes it up again after the folder was missing or
// replaced, before it lists the folder, so that a command file is either
// listed or wakes the pause after the pass.
FolderWatch& scan_watch();

// Handles one directory entry: a command name is logged, sent and deleted
// (kept when the device was lost on the way, or the power line was busy).
// False as poll_scandir. Blocks on the line until it is done.
bool checkname(const FindEntry& results);

// The command of the file `name`, for a driver that serves its waits:
// "Found file: " is logged unless `again` (a try after a busy line), then the
// command is sent. A name that is no command sends nothing.
LineTask<CommandOutcome> send_command_file(std::string name, bool again);

// Whether the command file `name` is still in the scan folder (a regular
// file, as the listing takes them).
bool command_file_present(const std::string& name);

// Deletes the command file `name` from the scan folder once it has been
// handled; a failure is logged.
void remove_command_file(const std::string& name);

// 1 when `str` is a command name, with `dev` the device (1 to 29) and
// `onoff` 1 for Y or 0 for N; else 0. Letter case does not matter; the number
// has no sign, blank or leading zero.
int matchme(const char* str, int& dev, int& onoff);
