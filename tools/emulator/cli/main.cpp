// x10-emulator: an emulated X-10 computer interface on a pseudo-terminal,
// and when asked a radio receiver on another, driven by commands on
// standard input.

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "console_command.h"
#include "options.h"
#include "stop_signals.h"
#include "x10emu/interface.h"
#include "x10emu/radio_receiver.h"

namespace {

using x10emu::console::Console;
using x10emu::console::StopSignals;

// Lines for stdout come from the command loop and the emulator's thread;
// each is written whole and flushed at once so a script sees it at once.
class Printer {
  public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
};

// Runs one input line; returns false when the program should stop.
bool handle_line(std::string line, Console& console) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    const auto command = x10emu::console::parse_command(line, error);
    if (!command) {
        std::fprintf(stderr, "x10-emulator: %s\n", error.c_str());
        return true;
    }
    try {
        return console.run(*command);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "x10-emulator: %s\n", failure.what());
        return true;
    }
}

// Reads commands until quit, end of input or a stop signal.
void command_loop(Console& console, const StopSignals& stop) {
    std::string pending;
    std::array<char, 4096> buffer{};
    for (;;) {
        std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {stop.fd(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if (watched[0].revents == 0) continue;

        const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (!pending.empty()) handle_line(pending, console);
            return;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!handle_line(line, console)) return;
        }
    }
}

// The id of user or group `name` (or a number as it stands); nothing when
// there is none.
std::optional<unsigned> user_id(const std::string& name) {
    if (const passwd* user = ::getpwnam(name.c_str())) return user->pw_uid;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<unsigned>(std::stoul(name));
    return std::nullopt;
}

std::optional<unsigned> group_id(const std::string& name) {
    if (const group* found = ::getgrnam(name.c_str())) return found->gr_gid;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<unsigned>(std::stoul(name));
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string error;
    const auto options = x10emu::console::parse_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "x10-emulator: %s\nTry 'x10-emulator --help'.\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(x10emu::console::usage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("x10-emulator " X10EMU_VERSION);
        return 0;
    }
    x10emu::PortAccess access;
    if (!options->port_owner.empty()) {
        access.user = user_id(options->port_owner);
        if (!access.user) {
            std::fprintf(stderr, "x10-emulator: --owner: no user '%s'\n",
                         options->port_owner.c_str());
            return 2;
        }
    }
    if (!options->port_group.empty()) {
        access.group = group_id(options->port_group);
        if (!access.group) {
            std::fprintf(stderr, "x10-emulator: --group: no group '%s'\n",
                         options->port_group.c_str());
            return 2;
        }
    }

    try {
        // A reader of our output that goes away must not kill us mid-line.
        signal(SIGPIPE, SIG_IGN);
        const StopSignals stop;

        Printer printer;
        x10emu::Settings settings;
        settings.ready_delay = options->ready_delay;
        settings.interval = options->interval;
        settings.link_path = options->link_path;
        settings.port_access = access;
        if (!options->paced) settings.byte_time = std::chrono::microseconds(0);
        settings.keep_records = false;
        settings.on_report = [&printer](const std::string& line) { printer.line(line); };
        x10emu::Interface emulator(settings);
        printer.line(emulator.port_path());

        std::optional<x10emu::RadioReceiver> radio;
        if (options->radio) {
            x10emu::RadioSettings radio_settings;
            radio_settings.model = *options->radio;
            radio_settings.paced = options->paced;
            radio_settings.answers_probe = options->radio_answers_probe;
            radio_settings.link_path = options->radio_link_path;
            radio_settings.port_access = access;
            radio_settings.keep_records = false;
            radio.emplace(radio_settings);
            printer.line(radio->port_path());
        }

        Console console(
            emulator, [&printer](const std::string& line) { printer.line(line); },
            radio ? &*radio : nullptr);
        command_loop(console, stop);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "x10-emulator: cannot start: %s\n", failure.what());
        return 1;
    }
    return 0;
}
