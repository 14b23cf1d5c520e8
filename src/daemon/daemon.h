// The daemon's one thread once it has started: the one wait on everything it
// serves (the stop signal, the scan folder's watch, the serial device, the
// clients' door and the timers), and the core that does the work whenever
// any of it is ready.
#pragma once

#include <cstdint>
#include <memory>

#include "clients/client_server.h"
#include "daemon/daemon_core.h"
#include "platform/event_loop.h"
#include "platform/os.h"
#include "rf/radio_link.h"

class Daemon final {
  public:
    // Reads the state file (STATEFILE) and starts observing the protocol, so
    // that the status exchange at start-up already counts.
    Daemon();
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Serves until a stop signal (0: clean stop, logged) or until the 51st
    // error from the interface (1: the daemon must end).
    int run();

  private:
    // Serves everything that arrives until `pass_end` or a stop signal.
    // False when the daemon must end.
    bool serve_until(std::uint64_t pass_end);
    void watch_serial_port();
    void on_serial_ready(unsigned events);
    // The radio receiver's port, when RFPORT names one: watched while open.
    void watch_radio_port();

    EventLoop loop_;
    ClientServer server_;
    DaemonCore core_;

    std::unique_ptr<RadioLink> radio_;
    PortHandle watched_radio_ = kNoPort;
    bool radio_ready_ = false;

    PortHandle watched_port_ = kNoPort;
    // The serial device that hung up, until the core has looked at it.
    PortHandle hung_up_port_ = kNoPort;
    // Set by a handler that leaves work for the core: the pause ends.
    bool wake_ = false;
};
