// What the daemon does with what reaches it, without ever waiting for any of
// it: clients' requests, command files, the interface's bytes and the time.
// It keeps the one queue of commands, the units' state and the tasks' timers,
// and runs one exchange with the interface at a time; the loop that owns the
// waits (daemon.h) calls it whenever something has arrived or a time has
// come, and asks it when to call again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clients/client_link.h"
#include "clients/request.h"
#include "daemon/command_queue.h"
#include "rf/radio_events.h"
#include "rf/rf_reader.h"
#include "state/state_file.h"
#include "state/unit_states.h"
#include "x10/line_driver.h"
#include "x10/protocol_observer.h"
#include "x10/transmit.h"

class DaemonCore final : public ProtocolObserver, public RadioObserver {
  public:
    static constexpr std::uint64_t kNever = LineDriver::kNoDeadline;

    // Reads the state file (STATEFILE) and starts observing the protocol, so
    // that the status exchange at start-up already counts. `clients` must
    // outlive it.
    explicit DaemonCore(ClientLink& clients);
    ~DaemonCore() override;
    DaemonCore(const DaemonCore&) = delete;
    DaemonCore& operator=(const DaemonCore&) = delete;

    // A request line from `client`.
    void on_line(ClientId client, std::string_view line);
    // A line longer than the door takes.
    void on_line_too_long(ClientId client);

    // Lists the scan folder and queues the command files it holds.
    void queue_command_files();

    // The once-a-second floor: the folder is listed (found also where it
    // cannot be watched), and a queue that waited for a busy line goes on.
    void on_pass();

    // Does all that can be done now without waiting: tasks and the state
    // file that are due, whatever the exchange under way can take from the
    // line and the clock, and the next exchange when none is under way (the
    // interface's requests first, then the queue's front). False once the
    // daemon must end (the 51st error from the interface, logged).
    bool work();

    // When work() has something to do by itself next (kNever: nothing), and
    // whether bytes from the interface would give it something sooner (false
    // while an exchange pauses: they wait for it).
    std::uint64_t next_deadline() const;
    bool wants_serial() const;

    // The serial device hung up: whatever waits for a byte learns at once
    // whether it is gone.
    void on_serial_hang_up();

    // What the radio receiver heard: the radio room says what it means,
    // and its codes and sensors go to every client (codes of the houses in
    // RFTOPL on to the power line too, through the queue).
    void on_radio(std::span<const RfResult> results);

    // The radio receiver's port was opened (`open`) or lost: watchers are
    // told, and told again after their "watch".
    void radio_port_changed(bool open);

    // Whether an exchange with the interface is under way.
    bool exchanging() const { return driver_.busy(); }

    // The clean stop: the exchange under way is finished (blocking on the
    // line), the tasks of events already read start, the state is written.
    // False when the exchange met the 51st error.
    bool stop();

    void code_on_line(const LineEvent& event) override;
    void port_changed(bool lost) override;
    void status_reply(const StatusReply& reply) override;
    void power_failed() override;
    void macro_ran(int address) override;

    void radio_code(const LineEvent& event, std::uint16_t units) override;
    void radio_repeat(const X10Command& command, std::string_view name) override;
    void radio_security(std::uint8_t id, std::string_view name, const SensorReport* says) override;
    void radio_sensor_missed(const SensorReport& report) override;

  private:
    // Starts the next exchange, or answers the next request in turn. False
    // when there is nothing to start now.
    bool start_next();
    // How many entries from the queue's front go out in one transmission.
    std::size_t group_at_front() const;

    LineTask<> serve_interface_exchange();
    LineTask<> command_file_exchange();
    LineTask<> client_commands_exchange(std::size_t members);
    // A transmission that started at `tried` ended: `busy` when the line's
    // traffic kept a command from going out, `got_through` when one went
    // out (or failed for another reason). Begins or ends the jam.
    void line_met(bool busy, bool got_through, std::uint64_t tried);
    // While the line is jammed: when `entry`'s wait ends (nothing for an
    // answer waiting its turn), and the first such end in the queue.
    std::optional<std::uint64_t> busy_window_end(const QueuedCommand& entry) const;
    std::optional<std::uint64_t> first_busy_window_end() const;
    // Gives up every command whose wait for a jammed line has passed (a
    // client's is told, a command file logged and deleted).
    void give_up_waits_past_busy_window();
    // The port is lost: clients' commands are refused, their other requests
    // answered.
    void drop_client_requests();

    void answer(ClientId client, const ParsedRequest& parsed);
    // Why a new request of `client` may not join the queue (`client_full`
    // when the client's own share is taken), or nothing when it may.
    std::optional<std::string_view> queue_refusal(ClientId client,
                                                  std::string_view client_full) const;
    void give_up(ClientId client, std::string_view request, std::string_view why);
    // The answer to "info".
    std::string interface_line() const;
    void count_queued(ClientId client);
    std::string prefix() const;

    ClientLink& clients_;
    UnitStates states_;
    StateFile state_file_;
    CommandQueue queue_;
    LineDriver driver_;

    // Set when a command met a busy line: the queue waits for the next pass,
    // after the traffic has been served.
    bool queue_paused_ = false;
    // When the line became jammed (the try that first met it began); 0
    // while it is not. The 60 s of every waiting command run from then.
    std::uint64_t jam_since_ = 0;
    bool must_end_ = false;
    // The port was lost during an exchange: clients' requests are dropped
    // once it has ended.
    bool drop_when_idle_ = false;

    // The interface's last status reply that was understood and when it
    // came, for "info".
    std::optional<StatusReply> last_reply_;
    std::time_t last_reply_time_ = 0;

    // Whether the radio receiver's port is open (never, without RFPORT).
    bool radio_open_ = false;

    // What the radio receiver heard means: its sensors, its remotes.
    RadioEvents radio_;
};
