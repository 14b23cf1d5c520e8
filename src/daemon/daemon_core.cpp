#include "daemon/daemon_core.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <variant>
#include <vector>

#include "clients/limits.h"
#include "clients/client_lines.h"
#include "config/settings.h"
#include "env/env.h"
#include "log/log.h"
#include "scan/scandir.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/serial_link.h"

namespace {

// A command that meets a busy line is tried again once the traffic is
// served, for this long after it first met it.
constexpr std::uint64_t kBusyLineRetryMs = 60'000;
// Quiet on the line that ends a burst of bytes from the interface, and the
// longest wait for it.
constexpr std::uint32_t kQuietMs = 6;
constexpr std::uint32_t kMostSettleMs = 40;
// The most units one transmission addresses: a whole house.
constexpr std::size_t kMostInGroup = 16;

void queue_file(const char* name, void* queue) { static_cast<CommandQueue*>(queue)->add_file(name); }

// Bytes that come together are judged together, as a pass would see them: a
// byte is 2 ms on the line, so three quiet byte times end a burst, and the
// interface's next request is a second away.
LineTask<> settle_serial_input() {
    int waiting = porthasdata();
    for (std::uint32_t waited = 0; waited < kMostSettleMs && !port_lost(); waited += kQuietMs) {
        co_await line_pause(kQuietMs);
        const int now_waiting = porthasdata();
        if (now_waiting == waiting) co_return;
        waiting = now_waiting;
    }
}

}  // namespace

DaemonCore::DaemonCore(ClientLink& clients) : clients_(clients), state_file_(STATEFILE) {
    state_file_.load(states_);
    states_.on_change([this](int house, int unit, const UnitState& state) {
        clients_.broadcast_watchers(format_state(house, unit, state, prefix()));
    });
    observe_protocol(this);
}

DaemonCore::~DaemonCore() { observe_protocol(nullptr); }

void DaemonCore::queue_command_files() { collect_command_files(queue_file, &queue_); }

void DaemonCore::on_pass() {
    // Command files wait in the folder while the device is lost.
    if (!port_lost()) queue_command_files();
    queue_paused_ = false;
}

bool DaemonCore::work() {
    const std::uint64_t now = env().now_ms();
    run_due_tasks(now);
    state_file_.write_if_due(states_, now);
    driver_.advance();
    if (!driver_.busy() && drop_when_idle_) drop_client_requests();
    while (!must_end_ && !driver_.busy() && start_next()) {
    }
    return !must_end_;
}

std::uint64_t DaemonCore::next_deadline() const {
    std::uint64_t next = driver_.deadline();
    if (const auto due = next_task_due()) next = std::min(next, *due);
    // A changed state is written within a second.
    if (states_.dirty()) next = std::min(next, env().now_ms() + StateFile::kWriteInterval);
    if (!driver_.busy() && port_lost()) next = std::min(next, next_reopen_try_ms());
    return next;
}

bool DaemonCore::wants_serial() const { return !driver_.busy() || driver_.wants_byte(); }

void DaemonCore::on_serial_hang_up() {
    if (driver_.wants_byte()) {
        driver_.read_now();
    } else if (!driver_.busy() && porthasdata() == 0) {
        // A read shows whether the device went away.
        read_byte();
    }
}

bool DaemonCore::stop() {
    driver_.finish();
    if (must_end_) return false;
    // The tasks of events already read still start.
    run_all_tasks_now();
    state_file_.write_now(states_);
    return true;
}

bool DaemonCore::start_next() {
    if (port_lost()) {
        if (!reopen_due()) return false;
        driver_.start(reopen_lost_port_exchange());
        return true;
    }
    // The interface's requests first: it refuses commands until they are
    // served.
    if (x10.must_end || porthasdata() > 0) {
        driver_.start(serve_interface_exchange());
        return true;
    }
    if (queue_.empty() || queue_paused_) return false;
    QueuedCommand& front = queue_.at(0);
    if (front.answer_in_turn) {
        const QueuedCommand request = front;
        queue_.pop_front();
        answer(request.client, parse_request(request.line));
        count_queued(request.client);
        return true;
    }
    if (front.from_file()) {
        front.in_flight = true;
        driver_.start(command_file_exchange());
        return true;
    }
    const std::size_t members = group_at_front();
    for (std::size_t i = 0; i < members; ++i) queue_.at(i).in_flight = true;
    driver_.start(client_commands_exchange(members));
    return true;
}

std::size_t DaemonCore::group_at_front() const {
    // Only commands that follow each other in the queue go together, so
    // that nothing queued between them could have to come between them on
    // the line, and every client's answers keep their order.
    const X10Command& first = queue_.at(0).command;
    std::size_t members = 1;
    while (members < queue_.size() && members < kMostInGroup) {
        const QueuedCommand& next = queue_.at(members);
        if (!next.is_client_command() || !groups_with(first, next.command)) break;
        bool unit_again = false;
        for (std::size_t i = 0; i < members; ++i)
            if (queue_.at(i).command.unit == next.command.unit) unit_again = true;
        if (unit_again) break;
        ++members;
    }
    return members;
}

LineTask<> DaemonCore::serve_interface_exchange() {
    co_await settle_serial_input();
    // The limit may have been passed inside a status exchange, which has no
    // way to end the daemon itself.
    if (x10.must_end) {
        must_end_ = true;
        co_return;
    }
    const int waiting = porthasdata();
    if (waiting <= 0) co_return;
    const bool go_on = co_await serve_interface(waiting);
    if (!go_on) must_end_ = true;
}

bool DaemonCore::keep_for_busy_line(QueuedCommand& entry, std::uint64_t tried) {
    if (entry.busy_since == 0) entry.busy_since = tried;
    if (env().now_ms() - entry.busy_since >= kBusyLineRetryMs) return false;
    // Nothing is wrong with the interface: remotes and sensors keep the line
    // busy for a while. The traffic is served first, then the command goes
    // before everything that came after it.
    queue_paused_ = true;
    return true;
}

LineTask<> DaemonCore::command_file_exchange() {
    const std::string name = queue_.at(0).file;
    const std::uint64_t busy_since = queue_.at(0).busy_since;
    const std::uint64_t started = env().now_ms();
    // A command tried again after traffic was found once: a jammed line
    // would otherwise write a line at every try.
    const CommandOutcome outcome = co_await send_command_file(name, busy_since != 0);
    if (outcome == CommandOutcome::must_end) must_end_ = true;
    queue_.end_flight([&](QueuedCommand& entry) {
        // A command cut short by a lost device keeps its file, to be sent
        // in full once the port is back.
        if (outcome == CommandOutcome::port_lost) return true;
        if (outcome == CommandOutcome::line_busy) {
            if (keep_for_busy_line(entry, started)) return true;
            error("Command given up: the interface's requests kept meeting it for 60 seconds.");
        } else if (busy_since != 0 && outcome == CommandOutcome::finished) {
            error("Command " + name + ": the line was free again after " +
                  std::to_string((env().now_ms() - busy_since) / 1000) + " seconds.");
        }
        // Deleted whatever the transmission's outcome: a failed command is
        // logged, not repeated.
        remove_command_file(name);
        return false;
    });
}

LineTask<> DaemonCore::client_commands_exchange(std::size_t members) {
    std::vector<X10Command> commands;
    for (std::size_t i = 0; i < members; ++i) commands.push_back(queue_.at(i).command);
    sending_for_client_ = true;
    sending_address_only_ = !commands.front().function.has_value();
    went_out_ = false;
    const std::uint64_t started = env().now_ms();
    const CommandOutcome outcome = co_await send_x10_exchange(std::move(commands));
    sending_for_client_ = false;
    if (outcome == CommandOutcome::must_end) must_end_ = true;

    std::vector<ClientId> told;
    queue_.end_flight([&](QueuedCommand& entry) {
        told.push_back(entry.client);
        switch (outcome) {
            case CommandOutcome::must_end:
                break;
            case CommandOutcome::port_lost:
                give_up(entry.client, entry.request,
                        "the serial port to the interface was lost while it was sent");
                break;
            case CommandOutcome::line_busy:
                if (keep_for_busy_line(entry, started)) return true;
                give_up(entry.client, entry.request,
                        "the power line stayed busy: the interface's requests kept meeting it "
                        "for 60 seconds");
                break;
            case CommandOutcome::finished:
                if (!went_out_) {
                    give_up(entry.client, entry.request,
                            "the interface did not confirm it (see the daemon's log)");
                } else if (clients_.watching(entry.client)) {
                    clients_.send(entry.client, format_sent(entry.request, prefix()));
                }
                break;
        }
        return false;
    });
    for (const ClientId client : told) count_queued(client);
}

void DaemonCore::on_line(ClientId client, std::string_view line) {
    const ParsedRequest parsed = parse_request(line);
    const auto* request = std::get_if<Request>(&parsed);
    // Commands keep their order in the queue; any other answer waits for the
    // client's commands before it.
    if ((request == nullptr || request->kind != Request::Kind::command) &&
        queue_.waiting_for(client) > 0) {
        if (const auto refused = queue_refusal(client, kTooManyAnswers)) {
            clients_.send(client, format_error(*refused, prefix()));
            return;
        }
        queue_.add_answer(client, line);
        count_queued(client);
        return;
    }
    answer(client, parsed);
}

void DaemonCore::on_line_too_long(ClientId client) {
    clients_.send(client, format_error(kLineTooLong, prefix()));
}

void DaemonCore::answer(ClientId client, const ParsedRequest& parsed) {
    if (const auto* bad = std::get_if<RequestError>(&parsed)) {
        clients_.send(client, format_error(bad->what, prefix()));
        return;
    }
    const Request& request = std::get<Request>(parsed);
    switch (request.kind) {
        case Request::Kind::blank:
            return;
        case Request::Kind::status:
            clients_.send(client, format_status(states_, prefix()));
            return;
        case Request::Kind::getstatus:
            clients_.send(client,
                          format_getstatus(states_.at(request.house, request.unit), request.xdim));
            return;
        case Request::Kind::watch: {
            clients_.set_watching(client, true);
            // What is known already, so that a watcher starts from the same
            // table as the daemon.
            const std::string stamp = prefix();
            std::string lines = format_watch(true, stamp) + format_port(!port_lost(), stamp);
            for (int house = 1; house <= 16; ++house)
                for (int unit = 1; unit <= 16; ++unit)
                    if (const UnitState state = states_.at(house, unit);
                        state.switched != UnitSwitch::unknown || state.level >= 0)
                        lines += format_state(house, unit, state, stamp);
            clients_.send(client, lines);
            return;
        }
        case Request::Kind::unwatch:
            clients_.set_watching(client, false);
            clients_.send(client, format_watch(false, prefix()));
            return;
        case Request::Kind::command:
            break;
    }
    if (port_lost()) {
        give_up(client, request.text, "the serial port to the interface is lost");
        return;
    }
    if (const auto refused = queue_refusal(client, kTooManyCommands)) {
        // A watcher is told which command was refused; the others get the
        // line they know.
        if (clients_.watching(client)) {
            clients_.send(client, format_given_up(request.text, *refused, prefix()));
        } else {
            clients_.send(client, format_error(*refused, prefix()));
        }
        return;
    }
    queue_.add_client(client, request.command, request.text);
    count_queued(client);
}

std::optional<std::string_view> DaemonCore::queue_refusal(ClientId client,
                                                          std::string_view client_full) const {
    if (queue_.waiting_for(client) >= kMaxQueuedCommands) return client_full;
    if (queue_.clients_waiting() >= kMaxQueuedRequests) return kQueueFull;
    return std::nullopt;
}

void DaemonCore::give_up(ClientId client, std::string_view request, std::string_view why) {
    if (clients_.watching(client)) {
        clients_.send(client, format_given_up(request, why, prefix()));
    } else {
        clients_.send(client, format_error(std::string(request) + ": " + std::string(why), prefix()));
    }
}

void DaemonCore::count_queued(ClientId client) {
    clients_.set_commands_queued(client, queue_.waiting_for(client));
}

std::string DaemonCore::prefix() const { return timestamp_prefix(std::time(nullptr)); }

void DaemonCore::code_on_line(const LineEvent& event) {
    // The code first, then the units it acted on, then what changed: cause
    // before effect for a watcher.
    const std::string stamp = prefix();
    clients_.broadcast(format_line_event(event, stamp));
    if (event.kind == LineEvent::Kind::function)
        clients_.broadcast_watchers(format_acted(event, states_.addressed_by(event), stamp));
    states_.learn(event);
    if (event.sent && sending_for_client_ &&
        (event.kind == LineEvent::Kind::function || sending_address_only_))
        went_out_ = true;
}

void DaemonCore::port_changed(bool lost) {
    clients_.broadcast_watchers(format_port(!lost, prefix()));
    if (!lost) return;
    // The command on the line is told first, when its exchange ends, so that
    // its client's answers keep their order.
    if (driver_.busy()) {
        drop_when_idle_ = true;
    } else {
        drop_client_requests();
    }
}

void DaemonCore::drop_client_requests() {
    drop_when_idle_ = false;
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

void DaemonCore::status_reply(const StatusReply& reply) {
    // The house the interface monitors, in the reply's own byte 7.
    int house = 0;
    int revision = 0;
    interfacetohuman(reply[7], &house, &revision);
    std::uint8_t bytes[14];
    std::copy(reply.begin(), reply.end(), bytes);
    if (house != 0) states_.learn_status_reply(house, bytes);
}
