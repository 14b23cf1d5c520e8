#include "scan/scandir.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "vocabulary/code_table.h"
#include "x10/line_driver.h"
#include "x10/serial_link.h"
#include "x10/transmit.h"

namespace {

constexpr int kHighestDevice = 29;

// Set when a command of this scan was kept for a busy line: the rest of the
// folder waits for the next pass, after the polling has served the traffic.
bool line_was_busy = false;

bool is_command_name(const char* name) {
    int dev = 0;
    int onoff = 0;
    return matchme(name, dev, onoff) == 1;
}

}  // namespace

int matchme(const char* str, int& dev, int& onoff) {
    // Parsed once instead of compared with every formatted candidate name:
    // the scan runs over every entry of the folder on every pass.
    if (str[0] != 'D' && str[0] != 'd') return 0;
    if (str[1] < '1' || str[1] > '9') return 0;
    int number = str[1] - '0';
    int i = 2;
    if (str[i] >= '0' && str[i] <= '9') number = number * 10 + (str[i++] - '0');
    if (number > kHighestDevice) return 0;
    int action;
    switch (str[i]) {
        case 'Y':
        case 'y':
            action = 1;
            break;
        case 'N':
        case 'n':
            action = 0;
            break;
        default:
            return 0;
    }
    if (str[i + 1] != '\0') return 0;
    dev = number;
    onoff = action;
    return 1;
}

LineTask<CommandOutcome> send_command_file(std::string name, bool again) {
    int device = 0;
    int onoff = 0;
    if (!matchme(name.c_str(), device, onoff)) co_return CommandOutcome::finished;
    if (!again) error2("Found file: ", name);
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
        co_return CommandOutcome::finished;
    }
    co_return co_await send_x10_exchange(command_of_device(device, onoff));
}

bool command_file_present(const std::string& name) {
    return regular_file_exists(SCANDIRECTORY + name);
}

void remove_command_file(const std::string& name) {
    const std::string path = SCANDIRECTORY + name;
    const OsCode rc = DosDelete(path);
    if (rc != 0) {
        error2("Error removing file: ", path);
        error2n("OS/2 Error code: ", rc);
    }
}

bool checkname(const FindEntry& results) {
    int device = 0;
    int onoff = 0;
    line_was_busy = false;
    if (!matchme(results.achName, device, onoff)) return true;
    const std::string name = results.achName;
    const CommandOutcome outcome = run_blocking(send_command_file(name, false));
    // A command cut short by a lost device keeps its file, to be sent in full
    // once the port is back (or left by a stop, at the next start); one that
    // met a busy line is tried again once the traffic has been served.
    if (outcome == CommandOutcome::port_lost || outcome == CommandOutcome::stopped) return true;
    if (outcome == CommandOutcome::line_busy) {
        line_was_busy = true;
        return true;
    }
    // Deleted whatever the transmission's outcome: a failed command is
    // logged, not repeated.
    remove_command_file(name);
    return outcome != CommandOutcome::must_end;
}

namespace {

// Constant-initialised, so the idle pass pays no guard to reach it.
FolderWatch watch;

}  // namespace

FolderWatch& scan_watch() { return watch; }

namespace {

// Lists the scan folder once, taking up its watch first, and hands each
// command file to `handle` in the order the folder delivers them, until it
// returns false. Says once when the folder cannot be read.
template <typename Handle>
void list_command_files(Handle handle) {
    if (!watch.watching()) watch.watch(SCANDIRECTORY, is_command_name);

    // Kept between passes so that an idle pass lists the folder without
    // allocating.
    static DirSearch search;
    static std::string pattern;
    pattern.assign(SCANDIRECTORY);
    pattern += '*';

    // Said once when the folder becomes unreadable, and not again until it
    // has been readable.
    static bool unreadable = false;

    FindEntry entry;
    const OsCode rc = DosFindFirst(pattern, search, entry, is_command_name);
    if (rc != 0 && rc != kNoMoreFiles) {
        if (!unreadable) {
            const std::string shown = SCANDIRECTORY.empty() ? "." : SCANDIRECTORY;
            error("Can't read scan directory '" + shown + "': " + os_error_text(rc));
        }
        unreadable = true;
        return;
    }
    unreadable = false;
    if (rc != 0) return;
    do {
        if (!handle(entry)) break;
    } while (DosFindNext(search, entry) == 0);
    DosFindClose(search);
}

}  // namespace

bool poll_scandir() {
    bool go_on = true;
    line_was_busy = false;
    list_command_files([&](const FindEntry& entry) {
        go_on = checkname(entry);
        // The command just sent was the exchange under way; the rest wait for
        // the port, for the next start, or, on a busy line, for the next pass.
        return go_on && !port_lost() && stop_signal() == 0 && !line_was_busy;
    });
    return go_on;
}

void collect_command_files(void (*found)(const char* name, void* context), void* context) {
    list_command_files([&](const FindEntry& entry) {
        found(entry.achName, context);
        return true;
    });
}
