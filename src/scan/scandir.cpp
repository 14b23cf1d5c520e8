#include "scan/scandir.h"

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "x10/code_table.h"
#include "x10/line_driver.h"
#include "x10/serial_link.h"
#include "x10/transmit.h"

namespace {

constexpr int kHighestDevice = 29;
// A command that meets the line's traffic is tried again, once the traffic
// has been served, for this long after its first try.
constexpr std::uint64_t kBusyLineRetryMs = 60'000;
// Retries follow each other within a pass or two; a longer gap means the
// file went away meanwhile, and one of the same name is a new command.
constexpr std::uint64_t kRetryGapMs = 10'000;

// Commands kept because the line was busy: the file name, its first try and
// its latest.
struct BusyCommand {
    std::string name;
    std::uint64_t first_try;
    std::uint64_t last_try;
};
std::vector<BusyCommand> busy_commands;
// Set when a command of this scan was kept for a busy line: the rest of the
// folder waits for the next pass, after the polling has served the traffic.
bool line_was_busy = false;

// The command `name` kept for a busy line and tried again now, if it is one.
BusyCommand* kept_for_busy_line(const char* name, std::uint64_t now) {
    for (BusyCommand& busy : busy_commands)
        if (busy.name == name && now - busy.last_try <= kRetryGapMs) return &busy;
    return nullptr;
}

// The record of `name` as one more try that started at `now`.
BusyCommand& note_busy_try(const char* name, std::uint64_t now) {
    for (BusyCommand& busy : busy_commands) {
        if (busy.name != name) continue;
        if (now - busy.last_try > kRetryGapMs) busy.first_try = now;
        busy.last_try = now;
        return busy;
    }
    return busy_commands.emplace_back(BusyCommand{name, now, now});
}

void forget_busy(const char* name) {
    for (auto it = busy_commands.begin(); it != busy_commands.end(); ++it) {
        if (it->name == name) {
            busy_commands.erase(it);
            return;
        }
    }
}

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

LineTask<bool> command_file_exchange(std::string name) {
    const char* const file = name.c_str();
    int device = 0;
    int onoff = 0;
    line_was_busy = false;
    if (!matchme(file, device, onoff)) co_return true;
    const std::uint64_t started = env().now_ms();
    // A command tried again after traffic was found once: a jammed line
    // would otherwise write a line at every try.
    const BusyCommand* const kept = kept_for_busy_line(file, started);
    const std::uint64_t kept_since = kept != nullptr ? kept->first_try : 0;
    if (kept == nullptr) error2("Found file: ", file);
    CommandOutcome outcome = CommandOutcome::finished;
    if (!has_x10_code(device)) {
        error2n("Invalid device number: ", device);
    } else {
        X10Command command;
        command.house = HOUSECODE;
        command.unit = device;
        command.function = onoff ? X10Function::on : X10Function::off;
        // GCC 12 cannot keep a braced list's array in a coroutine frame.
        std::vector<X10Command> one(1, command);
        outcome = co_await send_x10_exchange(std::move(one));
    }
    // A command cut short by a lost device keeps its file, to be sent in full
    // once the port is back.
    if (outcome == CommandOutcome::port_lost) co_return true;
    if (outcome == CommandOutcome::line_busy) {
        // Nothing is wrong with the interface: remotes and sensors keep the
        // line busy for a while, and the user's command must not be lost.
        const BusyCommand& busy = note_busy_try(file, started);
        if (env().now_ms() - busy.first_try < kBusyLineRetryMs) {
            line_was_busy = true;
            co_return true;
        }
        error("Command given up: the interface's requests kept meeting it for 60 seconds.");
    } else if (kept != nullptr && outcome == CommandOutcome::finished) {
        error(std::string("Command ") + file + ": the line was free again after " +
              std::to_string((env().now_ms() - kept_since) / 1000) + " seconds.");
    }
    if (!busy_commands.empty()) forget_busy(file);
    // Deleted whatever the transmission's outcome: a failed command is
    // logged, not repeated.
    const std::string path = SCANDIRECTORY + file;
    const OsCode rc = DosDelete(path);
    if (rc != 0) {
        error2("Error removing file: ", path);
        error2n("OS/2 Error code: ", rc);
    }
    co_return outcome != CommandOutcome::must_end;
}

bool checkname(const FindEntry& results) {
    return run_blocking(command_file_exchange(results.achName));
}

namespace {

// Constant-initialised, so the idle pass pays no guard to reach it.
FolderWatch watch;

}  // namespace

FolderWatch& scan_watch() { return watch; }

bool line_was_busy_for_last_command() { return line_was_busy; }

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
