#include "daemon/daemon.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "clients/client_lines.h"
#include "clients/limits.h"
#include "config/settings.h"
#include "daemon/daemon_settings.h"
#include "log/log.h"
#include "platform/folder_watch.h"
#include "scan/scandir.h"
#include "x10/serial_link.h"

namespace {

// The pass that serves the interface and the folder even when nothing wakes
// the daemon.
constexpr std::uint64_t kPassMs = 1000;

}  // namespace

Daemon::Daemon()
    : server_(
          loop_,
          ClientCallbacks{
              [this](ClientId client, std::string_view line) {
                  core_.on_line(client, line);
                  wake_ = true;
              },
              [this](ClientId client) { core_.on_line_too_long(client); },
              nullptr,
              [] { return format_error(kTooManyClients, timestamp_prefix(std::time(nullptr))); },
          }),
      core_(server_) {
    if (!radio_settings().port.empty())
        radio_ = std::make_unique<RadioLink>(radio_settings().port, radio_settings().receiver);
}

Daemon::~Daemon() {
    if (watched_port_ != kNoPort) loop_.remove(watched_port_);
    if (watched_radio_ != kNoPort) loop_.remove(watched_radio_);
}

int Daemon::run() {
    server_.configure(SOCKET, LISTEN);
    bool go_on = true;
    while (go_on && stop_signal() == 0) {
        if (debug) error("1 sec");
        const std::uint64_t pass_end = monotonic_ms() + kPassMs;
        core_.on_pass();
        go_on = serve_until(pass_end);
    }
    if (!go_on) return 1;
    // A stop signal never cuts an exchange short: the command, upload or
    // clock message under way always finishes.
    if (!core_.stop()) return 1;
    server_.close_all_and_remove_socket();
    error(std::string("Stopping on signal ") + stop_signal_name(stop_signal()) + ".");
    return 0;
}

bool Daemon::serve_until(std::uint64_t pass_end) {
    for (;;) {
        if (!core_.work()) return false;
        // A hang-up is looked at once something would read the line: an
        // exchange that pauses finds out when its pause ends.
        if (hung_up_port_ != kNoPort && hung_up_port_ != x10.sport) hung_up_port_ = kNoPort;
        if (hung_up_port_ != kNoPort && core_.wants_serial()) {
            hung_up_port_ = kNoPort;
            core_.on_serial_hang_up();
            if (!core_.work()) return false;
        }
        server_.on_time(monotonic_ms());
        if (radio_) {
            const std::uint64_t now = monotonic_ms();
            if (radio_ready_) core_.on_radio(radio_->read_ready(now));
            radio_ready_ = false;
            core_.on_radio(radio_->on_time(now));
        }
        if (stop_signal() != 0) return true;

        watch_serial_port();
        watch_radio_port();
        wake_ = false;
        std::uint64_t wake_at =
            std::min({pass_end, core_.next_deadline(), server_.next_deadline()});
        if (radio_) wake_at = std::min(wake_at, radio_->next_deadline());
        const bool arrived = pass_pause_until(wake_at, scan_watch(), loop_, wake_);
        if (arrived && !port_lost()) core_.queue_command_files();
        if (stop_signal() != 0) return true;
        if (monotonic_ms() >= pass_end) return true;
    }
}

void Daemon::watch_serial_port() {
    // A device that hung up would wake the wait again and again.
    if (hung_up_port_ != kNoPort) return;
    if (watched_port_ != x10.sport) {
        if (watched_port_ != kNoPort) loop_.remove(watched_port_);
        watched_port_ = x10.sport;
        if (watched_port_ != kNoPort)
            loop_.add(watched_port_, kReadable,
                      [this](unsigned events) { on_serial_ready(events); });
    }
    // Bytes that come while an exchange pauses are for it to take when the
    // pause ends: they must not wake the wait again and again.
    if (watched_port_ != kNoPort)
        loop_.set_interest(watched_port_, core_.wants_serial() ? kReadable : kNoEvents);
}

void Daemon::watch_radio_port() {
    const PortHandle open = radio_ ? radio_->descriptor() : kNoPort;
    if (watched_radio_ == open) return;
    if (watched_radio_ != kNoPort) loop_.remove(watched_radio_);
    watched_radio_ = open;
    core_.radio_port_changed(open != kNoPort);
    // A hang-up reads as readable too: the read finds the device gone.
    if (open != kNoPort)
        loop_.add(open, kReadable, [this](unsigned) {
            radio_ready_ = true;
            wake_ = true;
        });
}

void Daemon::on_serial_ready(unsigned events) {
    wake_ = true;
    if (events & kHangUp) {
        hung_up_port_ = watched_port_;
        // Looked at once by the core; a hang-up that is no loss must not
        // wake the wait again and again.
        loop_.set_interest(watched_port_, kNoEvents);
        loop_.remove(watched_port_);
        watched_port_ = kNoPort;
    }
}
