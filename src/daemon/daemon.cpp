#include "daemon/daemon.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <variant>

#include "clients/limits.h"
#include "clients/reply_format.h"
#include "clients/request.h"
#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "platform/folder_watch.h"
#include "scan/scandir.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/serial_link.h"
#include "x10/transmit.h"

namespace {

// The pass that serves the interface and the folder even when nothing wakes
// the daemon.
constexpr std::uint64_t kPassMs = 1000;
// A client's command that meets a busy line is tried again once the traffic
// is served, for this long after its first try.
constexpr std::uint64_t kBusyLineRetryMs = 60'000;
// Quiet on the line that ends a burst of bytes from the interface, and the
// longest wait for it.
constexpr std::uint32_t kQuietMs = 6;
constexpr std::uint32_t kMostSettleMs = 40;

void queue_file(const char* name, void* queue) { static_cast<CommandQueue*>(queue)->add_file(name); }

}  // namespace

Daemon::Daemon()
    : server_(loop_,
              ClientCallbacks{
                  [this](ClientId client, std::string_view line) { handle_line(client, line); },
                  [this](ClientId client) {
                      server_.send(client, format_error(kLineTooLong, prefix()));
                  },
                  nullptr,
                  [this] { return format_error(kTooManyClients, prefix()); },
              }),
      state_file_(STATEFILE) {
    state_file_.load(states_);
    states_.on_change([this](int house, int unit, const UnitState& state) {
        server_.broadcast_watchers(format_state(house, unit, state, prefix()));
    });
    observe_protocol(this);
}

Daemon::~Daemon() {
    observe_protocol(nullptr);
    if (watched_port_ != kNoPort) loop_.remove(watched_port_);
}

int Daemon::run() {
    server_.configure(SOCKET, LISTEN);
    bool go_on = true;
    // A stop signal is looked at between exchanges, never inside one: the
    // command, upload or clock message under way always finishes.
    while (go_on && stop_signal() == 0) {
        if (debug) error("1 sec");
        const std::uint64_t pass_end = monotonic_ms() + kPassMs;
        if (port_lost()) {
            // Command files wait in the folder until the device is back.
            reopen_lost_port();
        } else {
            queue_command_files();
            go_on = poll_serialport();
        }
        queue_paused_ = false;
        if (go_on) go_on = serve_until(pass_end);
    }
    if (!go_on) return 1;
    // The tasks of events already read still start.
    run_all_tasks_now();
    state_file_.write_now(states_);
    server_.close_all_and_remove_socket();
    error(std::string("Stopping on signal ") + stop_signal_name(stop_signal()) + ".");
    return 0;
}

bool Daemon::serve_until(std::uint64_t pass_end) {
    for (;;) {
        const std::uint64_t now = monotonic_ms();
        run_due_tasks(now);
        state_file_.write_if_due(states_, now);
        server_.on_time(now);
        if (stop_signal() != 0) return true;

        const bool may_send = !queue_.empty() && !port_lost() && !queue_paused_;
        // With a command waiting, only look at what has arrived; otherwise
        // wait for it, or for the next timer.
        watch_serial_port();
        wake_ = false;
        const bool arrived = pass_pause_until(may_send ? now : next_wake(pass_end),
                                              scan_watch(), loop_, wake_);
        if (serial_ready_ || serial_hung_up_) {
            const bool hung_up = serial_hung_up_ && !serial_ready_;
            serial_ready_ = serial_hung_up_ = false;
            if (hung_up && porthasdata() == 0) {
                // A read shows whether the device went away.
                read_byte();
            } else if (!port_lost()) {
                settle_serial_input();
                if (!poll_serialport()) return false;
            }
        }
        if (arrived && !port_lost()) queue_command_files();
        if (stop_signal() != 0) return true;
        if (may_send) {
            if (!send_front()) return false;
            // The pass ends on time with commands waiting too: it is what
            // finds command files where the folder cannot be watched.
            if (monotonic_ms() >= pass_end) return true;
            continue;
        }
        if (monotonic_ms() >= pass_end) return true;
    }
}

std::uint64_t Daemon::next_wake(std::uint64_t pass_end) const {
    std::uint64_t wake = pass_end;
    if (const auto due = next_task_due()) wake = std::min(wake, *due);
    wake = std::min(wake, server_.next_deadline());
    // A changed state is written within a second.
    if (states_.dirty()) wake = std::min(wake, monotonic_ms() + StateFile::kWriteInterval);
    return wake;
}

void Daemon::queue_command_files() { collect_command_files(queue_file, &queue_); }

void Daemon::watch_serial_port() {
    if (watched_port_ == x10.sport) return;
    if (watched_port_ != kNoPort) loop_.remove(watched_port_);
    watched_port_ = x10.sport;
    if (watched_port_ != kNoPort)
        loop_.add(watched_port_, kReadable, [this](unsigned events) { on_serial_ready(events); });
}

void Daemon::settle_serial_input() {
    // Bytes that come together are judged together, as a pass would see
    // them: a byte is 2 ms on the line, so three quiet byte times end a
    // burst, and the interface's next request is a second away.
    int waiting = porthasdata();
    for (std::uint32_t waited = 0; waited < kMostSettleMs && !port_lost(); waited += kQuietMs) {
        DosSleep(kQuietMs);
        const int now_waiting = porthasdata();
        if (now_waiting == waiting) return;
        waiting = now_waiting;
    }
}

void Daemon::on_serial_ready(unsigned events) {
    wake_ = true;
    if (events & kReadable) serial_ready_ = true;
    if (events & kHangUp) {
        serial_hung_up_ = true;
        // Looked at once by the pass; a hang-up that is no loss must not
        // wake the wait again and again.
        loop_.set_interest(watched_port_, kNoEvents);
        loop_.remove(watched_port_);
        watched_port_ = kNoPort;
    }
}

bool Daemon::send_front() {
    const QueuedCommand command = queue_.front();
    queue_.pop_front();
    if (command.answer_in_turn) {
        answer(command.client, parse_request(command.line));
        count_queued(command.client);
        return true;
    }
    if (command.from_file()) {
        FindEntry entry;
        entry.achName = command.file.c_str();
        const bool go_on = checkname(entry);
        if (line_was_busy_for_last_command()) {
            // It keeps its place: the traffic is served first, then it goes
            // before everything that came after it.
            queue_.put_back(command);
            queue_paused_ = true;
        }
        return go_on;
    }

    sending_for_ = command.client;
    sending_address_only_ = !command.command.function.has_value();
    went_out_ = false;
    const std::uint64_t started = env().now_ms();
    const CommandOutcome outcome = send_x10(command.command);
    sending_for_ = 0;
    switch (outcome) {
        case CommandOutcome::must_end:
            return false;
        case CommandOutcome::port_lost:
            give_up(command.client, command.request,
                    "the serial port to the interface was lost while it was sent");
            break;
        case CommandOutcome::line_busy: {
            QueuedCommand again = command;
            if (again.busy_since == 0) again.busy_since = started;
            if (env().now_ms() - again.busy_since < kBusyLineRetryMs) {
                // Nothing is wrong with the interface: the traffic is served
                // first, then the command goes again.
                queue_.put_back(std::move(again));
                queue_paused_ = true;
                count_queued(command.client);
                return true;
            }
            give_up(command.client, command.request,
                    "the power line stayed busy: the interface's requests kept meeting it for 60 "
                    "seconds");
            break;
        }
        case CommandOutcome::finished:
            if (!went_out_) {
                give_up(command.client, command.request,
                        "the interface did not confirm it (see the daemon's log)");
            } else if (server_.watching(command.client)) {
                server_.send(command.client, format_sent(command.request, prefix()));
            }
            break;
    }
    count_queued(command.client);
    return true;
}

void Daemon::handle_line(ClientId client, std::string_view line) {
    const ParsedRequest parsed = parse_request(line);
    const auto* request = std::get_if<Request>(&parsed);
    // Commands keep their order in the queue; any other answer waits for the
    // client's commands before it.
    if ((request == nullptr || request->kind != Request::Kind::command) &&
        queue_.waiting_for(client) > 0) {
        if (const auto refused = queue_refusal(client, kTooManyAnswers)) {
            server_.send(client, format_error(*refused, prefix()));
            return;
        }
        queue_.add_answer(client, line);
        count_queued(client);
        return;
    }
    answer(client, parsed);
}

void Daemon::answer(ClientId client, const ParsedRequest& parsed) {
    if (const auto* bad = std::get_if<RequestError>(&parsed)) {
        server_.send(client, format_error(bad->what, prefix()));
        return;
    }
    const Request& request = std::get<Request>(parsed);
    switch (request.kind) {
        case Request::Kind::blank:
            return;
        case Request::Kind::status:
            server_.send(client, format_status(states_, prefix()));
            return;
        case Request::Kind::getstatus:
            server_.send(client,
                         format_getstatus(states_.at(request.house, request.unit), request.xdim));
            return;
        case Request::Kind::watch: {
            server_.set_watching(client, true);
            // What is known already, so that a watcher starts from the same
            // table as the daemon.
            const std::string stamp = prefix();
            std::string lines = format_watch(true, stamp) + format_port(!port_lost(), stamp);
            for (int house = 1; house <= 16; ++house)
                for (int unit = 1; unit <= 16; ++unit)
                    if (const UnitState state = states_.at(house, unit);
                        state.switched != UnitSwitch::unknown || state.level >= 0)
                        lines += format_state(house, unit, state, stamp);
            server_.send(client, lines);
            return;
        }
        case Request::Kind::unwatch:
            server_.set_watching(client, false);
            server_.send(client, format_watch(false, prefix()));
            return;
        case Request::Kind::command:
            break;
    }
    if (port_lost()) {
        give_up(client, request.text, "the serial port to the interface is lost");
        return;
    }
    if (const auto refused = queue_refusal(client, kTooManyCommands)) {
        server_.send(client, format_error(*refused, prefix()));
        return;
    }
    queue_.add_client(client, request.command, request.text);
    count_queued(client);
    wake_ = true;
}

std::optional<std::string_view> Daemon::queue_refusal(ClientId client,
                                                      std::string_view client_full) const {
    if (queue_.waiting_for(client) >= kMaxQueuedCommands) return client_full;
    if (queue_.clients_waiting() >= kMaxQueuedRequests) return kQueueFull;
    return std::nullopt;
}

void Daemon::give_up(ClientId client, std::string_view request, std::string_view why) {
    if (server_.watching(client)) {
        server_.send(client, format_given_up(request, why, prefix()));
    } else {
        server_.send(client, format_error(std::string(request) + ": " + std::string(why), prefix()));
    }
}

void Daemon::count_queued(ClientId client) {
    server_.set_commands_queued(client, queue_.waiting_for(client));
}

std::string Daemon::prefix() const { return timestamp_prefix(std::time(nullptr)); }

void Daemon::code_on_line(const LineEvent& event) {
    states_.learn(event);
    server_.broadcast(format_line_event(event, prefix()));
    if (event.sent && sending_for_ != 0 &&
        (event.kind == LineEvent::Kind::function || sending_address_only_))
        went_out_ = true;
}

void Daemon::port_changed(bool lost) {
    server_.broadcast_watchers(format_port(!lost, prefix()));
    if (!lost) return;
    // Clients are told at once rather than left waiting for a device that
    // may stay unplugged; command files wait in the folder.
    queue_.drop_client_commands([this](const QueuedCommand& command) {
        if (command.answer_in_turn) {
            answer(command.client, parse_request(command.line));
        } else {
            give_up(command.client, command.request, "the serial port to the interface was lost");
        }
        count_queued(command.client);
    });
}

void Daemon::status_reply(const StatusReply& reply) {
    // The house the interface monitors, in the reply's own byte 7.
    int house = 0;
    int revision = 0;
    interfacetohuman(reply[7], &house, &revision);
    std::uint8_t bytes[14];
    std::copy(reply.begin(), reply.end(), bytes);
    if (house != 0) states_.learn_status_reply(house, bytes);
}
