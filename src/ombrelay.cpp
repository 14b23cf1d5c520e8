// ombrelay: links a PC to an X-10 power-line interface on a serial port.
// Start-up, then one pass a second for as long as the process lives.

#include <cstdint>
#include <cstdlib>

#include "cli/command_line.h"
#include "config.h"
#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "platform/os.h"
#include "release.h"
#include "scan/scandir.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/serial_link.h"

namespace {

constexpr char kBanner[] =
    "ombrelay: X-10 power-line interface daemon. Free software, no warranty.";
constexpr char kWebAddress[] = "https://ombrelay.example.org/";

}  // namespace

int main(int num, char** opts) {
    // Options are answered before anything touches a file, the log or the port.
    const CommandLine command_line = parse_command_line(num, opts);
    if (!command_line.run) return finish_command_line(command_line);

    platform_start();
    use_env(system_env());

    error(kBanner);
    error2(std::string(kWebAddress) + " Release ", getrdate());
    // Only a lone argument names the configuration file; with more, all are
    // ignored.
    if (num == 2) {
        CFGFILE = opts[1];
        error2("Reading from config file: ", CFGFILE);
    }
    if (!read_cfg()) std::exit(1);
    initset();
    if (!open_sp()) {
        error("Can't open serial port. Exiting.");
        std::exit(1);
    }

    // A stop signal is looked at between exchanges, never inside one: the
    // command, upload or clock message under way always finishes.
    while (stop_signal() == 0) {
        if (debug) error("1 sec");
        if (port_lost()) {
            // Command files wait in the folder until the device is back.
            reopen_lost_port();
        } else {
            if (!poll_scandir()) std::exit(1);
            if (stop_signal() == 0 && !poll_serialport()) std::exit(1);
        }
        // A command file that arrives meanwhile is sent at once, and each
        // task starts when it is due; the interface is still served once a
        // second.
        const std::uint64_t pass_end = monotonic_ms() + 1000;
        for (;;) {
            run_due_tasks(monotonic_ms());
            std::uint64_t until = pass_end;
            if (const auto due = next_task_due(); due && *due < until) until = *due;
            if (pass_pause_until(until, scan_watch())) {
                if (!port_lost() && !poll_scandir()) std::exit(1);
            } else if (until == pass_end || stop_signal() != 0) {
                break;
            }
        }
    }
    // The tasks of events already read still start.
    run_all_tasks_now();
    error(std::string("Stopping on signal ") + stop_signal_name(stop_signal()) + ".");
    return 0;
}
