// ombrelay: links a PC to an X-10 power-line interface on a serial port.
// Start-up, then the daemon's loop until a stop signal.

#include <cstdlib>

#include "cli/command_line.h"
#include "config/settings.h"
#include "daemon/daemon.h"
#include "daemon/daemon_settings.h"
#include "env/env.h"
#include "log/log.h"
#include "platform/os.h"
#include "release.h"
#include "x10/port_opening.h"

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
    // Before the port opens, so that its status exchange already counts.
    Daemon daemon;
    if (!open_sp()) {
        error("Can't open serial port. Exiting.");
        std::exit(1);
    }
    if (daemon.run() != 0) std::exit(1);
    return 0;
}
