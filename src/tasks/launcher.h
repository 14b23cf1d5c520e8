// Starting the task configured for a unit and an action.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The command processor that runs every task.
constexpr const char* kCommandProcessor = "/bin/sh";

// Looks up "control<device>on" or "...off" and starts that command in the
// background, logging what it does; logs that nothing is defined when the
// option is missing.
void execute(int device, int onoff);

// Starts the command processor with "/C <prg> <opts>" in a new background
// session; a failure to start is logged.
void os2run(std::string_view prg, std::string_view opts);

// Schedules execute(device, onoff) for an event received at `now_ms` (on
// env()'s clock): a second after the event and at least a second after the
// task scheduled before it, so tasks start in the order of their events.
// The daemon's loop is not held meanwhile.
void schedule_task(int device, int onoff, std::uint64_t now_ms);

// When the next scheduled task is due, if any.
std::optional<std::uint64_t> next_task_due();

// Starts every scheduled task due at `now_ms`, in order.
void run_due_tasks(std::uint64_t now_ms);

// Starts every scheduled task at once, in order: at a stop, the tasks of
// events already read still start.
void run_all_tasks_now();
