#include "tasks/launcher.h"

#include <deque>
#include <string>

#include "config.h"
#include "env/env.h"
#include "log/log.h"
#include "platform/os.h"

namespace {

// Each task waits this long after its event, and after the task before it.
constexpr std::uint64_t kTaskDelayMs = 1000;

struct ScheduledTask {
    int device;
    int onoff;
    std::uint64_t due;
};

std::deque<ScheduledTask> scheduled;
std::uint64_t last_due = 0;

void start_front() {
    const ScheduledTask task = scheduled.front();
    scheduled.pop_front();
    execute(task.device, task.onoff);
}

}  // namespace

void execute(int device, int onoff) {
    std::string command;
    if (!read_cmd(command, device, onoff)) {
        error("Nothing defined to do for controller " + std::to_string(device) +
              ", action: " + (onoff ? "on." : "off."));
        return;
    }
    error2("Executed task: ", command);
    // Only a space splits; the options keep any further blanks unchanged.
    const std::size_t blank = command.find(' ');
    const std::string_view whole(command);
    if (blank == std::string::npos) {
        os2run(whole, "");
    } else {
        os2run(whole.substr(0, blank), whole.substr(blank + 1));
    }
}

void os2run(std::string_view prg, std::string_view opts) {
    STARTDATA session;
    session.PgmName = kCommandProcessor;
    session.PgmInputs.append("/C ").append(prg).append(" ").append(opts);
    std::string object;
    const OsCode rc = DosStartSession(session, object);
    if (rc != 0) error("Error executing task. Rc/Objerr: " + std::to_string(rc) + "/" + object);
}

void schedule_task(int device, int onoff, std::uint64_t now_ms) {
    std::uint64_t due = now_ms + kTaskDelayMs;
    // The task before it may have started a moment ago, or may still wait.
    if (last_due != 0 && due < last_due + kTaskDelayMs) due = last_due + kTaskDelayMs;
    last_due = due;
    scheduled.push_back({device, onoff, due});
}

std::optional<std::uint64_t> next_task_due() {
    if (scheduled.empty()) return std::nullopt;
    return scheduled.front().due;
}

void run_due_tasks(std::uint64_t now_ms) {
    while (!scheduled.empty() && scheduled.front().due <= now_ms) start_front();
}

void run_all_tasks_now() {
    while (!scheduled.empty()) start_front();
}
