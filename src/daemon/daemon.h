// The daemon's one thread once it has started: the passes over the scan
// folder and the interface, the clients' door, the units' state, the tasks'
// timers, and the one wait between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clients/client_server.h"
#include "clients/request.h"
#include "daemon/command_queue.h"
#include "platform/event_loop.h"
#include "platform/os.h"
#include "state/state_file.h"
#include "state/unit_states.h"
#include "x10/protocol_observer.h"

class Daemon final : public ProtocolObserver {
  public:
    // Reads the state file (STATEFILE) and starts observing the protocol, so
    // that the status exchange at start-up already counts.
    Daemon();
    ~Daemon() override;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Serves until a stop signal (0: clean stop, logged) or until the 51st
    // error from the interface (1: the daemon must end).
    int run();

    void code_on_line(const LineEvent& event) override;
    void port_changed(bool lost) override;
    void status_reply(const StatusReply& reply) override;

  private:
    // Serves everything that arrives until `pass_end` or a stop signal.
    // False when the daemon must end.
    bool serve_until(std::uint64_t pass_end);
    // Sends the command at the queue's front. False when the daemon must end.
    bool send_front();
    void queue_command_files();
    void watch_serial_port();
    void on_serial_ready(unsigned events);
    void settle_serial_input();
    std::uint64_t next_wake(std::uint64_t pass_end) const;

    void handle_line(ClientId client, std::string_view line);
    void answer(ClientId client, const ParsedRequest& parsed);
    // Why a new request of `client` may not join the queue (`client_full`
    // when the client's own share is taken), or nothing when it may.
    std::optional<std::string_view> queue_refusal(ClientId client,
                                                  std::string_view client_full) const;
    void give_up(ClientId client, std::string_view request, std::string_view why);
    void count_queued(ClientId client);
    std::string prefix() const;

    EventLoop loop_;
    ClientServer server_;
    UnitStates states_;
    StateFile state_file_;
    CommandQueue queue_;

    PortHandle watched_port_ = kNoPort;
    bool serial_ready_ = false;
    bool serial_hung_up_ = false;
    // Set when a command met a busy line: the queue waits for the next pass,
    // after the traffic has been served.
    bool queue_paused_ = false;
    // Set by a handler that leaves work for the loop: the pause ends.
    bool wake_ = false;

    // The client command on the line now, and whether its last code went out.
    ClientId sending_for_ = 0;
    bool sending_address_only_ = false;
    bool went_out_ = false;
};
