#include "daemon/daemon_core.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <variant>
#include <vector>

#include "clients/client_lines.h"
#include "clients/limits.h"
#include "config/settings.h"
#include "daemon/daemon_settings.h"
#include "env/env.h"
#include "log/log.h"
#include "scan/scandir.h"
#include "tasks/launcher.h"
#include "vocabulary/status_reply.h"
#include "x10/polling.h"
#include "x10/port_opening.h"
#include "x10/serial_link.h"

namespace {

// While the line is busy, every command waiting is kept this long (from when
// the line became busy, or from when it joined the queue if later), and the
// one at the front is tried again once the traffic is served.
constexpr std::uint64_t kBusyLineRetryMs = 60'000;
constexpr std::string_view kBusyLineWhy =
    "the power line stayed busy: the interface's requests kept meeting it for 60 seconds";
// Quiet on the line that ends a burst of bytes from the interface, and the
// longest wait for it.
constexpr std::uint32_t kQuietMs = 6;
constexpr std::uint32_t kMostSettleMs = 40;
// The most units one transmission addresses: a whole house.
constexpr std::size_t kMostInGroup = 16;
// Who the radio codes repeated on the power line are queued for: no client
// connects with it, so what would be said of them is said to nobody.
constexpr ClientId kRadioClient = 0;

void queue_file(const char* name, void* queue) {
    static_cast<CommandQueue*>(queue)->add_file(name);
}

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

DaemonCore::DaemonCore(ClientLink& clients)
    : clients_(clients), state_file_(STATEFILE), radio_(radio_settings(), env().now_ms(), *this) {
    states_.set_kinds(module_kinds());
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
    radio_.on_time(now);
    driver_.advance();
    if (!driver_.busy() && drop_when_idle_) drop_client_requests();
    if (!driver_.busy()) give_up_waits_past_busy_window();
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
    if (!driver_.busy())
        if (const auto end = first_busy_window_end()) next = std::min(next, *end);
    next = std::min(next, radio_.next_deadline());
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
    // A transmission under way ends within a code or two: the function goes
    // to the units already addressed, the rest is left unsent.
    x10.stopping = true;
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
        if (!command_file_present(front.file)) {
            // Deleted by whoever wrote it while it waited: nothing to send.
            error("Command file " + front.file + " was deleted while it waited: not sent.");
            queue_.pop_front();
            return true;
        }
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

void DaemonCore::line_met(bool busy, bool got_through, std::uint64_t tried) {
    // A code that got through ends a jam; one that met the traffic again
    // (after it) begins one, or goes on with it.
    if (got_through) jam_since_ = 0;
    if (!busy) return;
    if (jam_since_ == 0) jam_since_ = got_through ? env().now_ms() : tried;
    // Nothing is wrong with the interface: remotes and sensors keep the line
    // busy for a while. The traffic is served first, then the front goes
    // again before everything that came after it.
    queue_paused_ = true;
}

std::optional<std::uint64_t> DaemonCore::busy_window_end(const QueuedCommand& entry) const {
    if (jam_since_ == 0 || entry.answer_in_turn) return std::nullopt;
    return std::max(jam_since_, entry.queued_at) + kBusyLineRetryMs;
}

std::optional<std::uint64_t> DaemonCore::first_busy_window_end() const {
    for (std::size_t i = 0; i < queue_.size(); ++i)
        if (const auto end = busy_window_end(queue_.at(i))) return end;
    return std::nullopt;
}

void DaemonCore::give_up_waits_past_busy_window() {
    // Windows end in the queue's order (each starts when the jam began or
    // when its entry came, whichever is later), so the entries past theirs
    // are at its front; answers among them are given in turn.
    const std::uint64_t now = env().now_ms();
    while (!queue_.empty() && jam_since_ != 0) {
        const QueuedCommand& front = queue_.at(0);
        if (front.in_flight) return;
        if (!front.answer_in_turn && now < *busy_window_end(front)) return;
        const QueuedCommand entry = front;
        queue_.pop_front();
        if (entry.answer_in_turn) {
            answer(entry.client, parse_request(entry.line));
        } else if (entry.from_file()) {
            if (command_file_present(entry.file)) {
                error("Command " + entry.file +
                      " given up: the interface's requests kept meeting it for 60 seconds.");
                remove_command_file(entry.file);
            } else {
                error("Command file " + entry.file + " was deleted while it waited: not sent.");
            }
            continue;
        } else {
            give_up(entry.client, entry.request, kBusyLineWhy);
        }
        count_queued(entry.client);
    }
}

LineTask<> DaemonCore::command_file_exchange() {
    const std::string name = queue_.at(0).file;
    const std::uint64_t busy_since = queue_.at(0).busy_since;
    const std::uint64_t started = env().now_ms();
    // A command tried again after traffic was found once: a jammed line
    // would otherwise write a line at every try.
    const CommandOutcome outcome = co_await send_command_file(name, busy_since != 0);
    if (outcome == CommandOutcome::must_end) must_end_ = true;
    const bool busy = outcome == CommandOutcome::line_busy;
    line_met(busy, outcome == CommandOutcome::finished, started);
    queue_.end_flight([&](QueuedCommand& entry) {
        // A command cut short by a lost device keeps its file, to be sent
        // in full once the port is back; one a stop left unsent is sent at
        // the next start.
        if (outcome == CommandOutcome::port_lost || outcome == CommandOutcome::stopped) return true;
        if (busy) {
            if (entry.busy_since == 0) entry.busy_since = started;
            return true;
        }
        if (busy_since != 0 && outcome == CommandOutcome::finished) {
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
    const std::uint64_t started = env().now_ms();
    const std::vector<CommandResult> results = co_await send_scene_exchange(std::move(commands));

    bool busy = false;
    bool got_through = false;
    for (const CommandResult& result : results) {
        if (result.outcome == CommandOutcome::must_end) must_end_ = true;
        busy |= result.outcome == CommandOutcome::line_busy;
        got_through |= result.outcome == CommandOutcome::finished;
    }
    line_met(busy, got_through, started);

    // Each command is told its own outcome, in the queue's order, which is
    // the order of its client's requests.
    std::vector<ClientId> told;
    std::size_t member = 0;
    queue_.end_flight([&](QueuedCommand& entry) {
        const CommandResult result = results[member++];
        told.push_back(entry.client);
        switch (result.outcome) {
            case CommandOutcome::must_end:
                break;
            case CommandOutcome::port_lost:
                give_up(entry.client, entry.request,
                        "the serial port to the interface was lost while it was sent");
                break;
            case CommandOutcome::stopped:
                give_up(entry.client, entry.request, "the daemon stopped before it went out");
                break;
            case CommandOutcome::line_busy:
                if (entry.busy_since == 0) entry.busy_since = started;
                return true;
            case CommandOutcome::finished:
                if (!result.went_out) {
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
    // A blank line asks nothing, so it takes no place in the queue either.
    if (request != nullptr && request->kind == Request::Kind::blank) return;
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
            clients_.send(client, format_status(states_, radio_.sensor_statuses(), prefix()));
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
            if (!radio_settings().port.empty()) lines += format_radio(radio_open_, stamp);
            const ModuleKinds& kinds = states_.kinds();
            for (int house = 1; house <= 16; ++house)
                for (int unit = 1; unit <= 16; ++unit)
                    if (kinds.named(house, unit))
                        lines += format_module_kind(house, unit, kinds.of(house, unit), stamp);
            for (int house = 1; house <= 16; ++house)
                for (int unit = 1; unit <= 16; ++unit)
                    if (const UnitState state = states_.at(house, unit);
                        state.switched != UnitSwitch::unknown || state.level >= 0)
                        lines += format_state(house, unit, state, stamp);
            for (const SensorReport& sensor : radio_.sensor_states())
                lines += format_sensor(sensor, stamp);
            clients_.send(client, lines);
            return;
        }
        case Request::Kind::unwatch:
            clients_.set_watching(client, false);
            clients_.send(client, format_watch(false, prefix()));
            return;
        case Request::Kind::info:
            clients_.send(client, interface_line());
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
        clients_.send(client,
                      format_error(std::string(request) + ": " + std::string(why), prefix()));
    }
}

std::string DaemonCore::interface_line() const {
    // A reply from before the port was lost may no longer be the interface
    // that is plugged in.
    if (port_lost())
        return format_error("info: the serial port to the interface is lost", prefix());
    if (!last_reply_)
        return format_error(
            "info: the interface has not answered a status request since the daemon started",
            prefix());
    return format_interface(
        {decode_status_reply(*last_reply_), timestamp_text(last_reply_time_), PORT}, prefix());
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
}

void DaemonCore::port_changed(bool lost) {
    clients_.broadcast_watchers(format_port(!lost, prefix()));
    if (!lost) return;
    // What the line does once the device is back is another matter.
    jam_since_ = 0;
    // The command on the line is told first, when its exchange ends, so that
    // its client's answers keep their order.
    if (driver_.busy()) {
        drop_when_idle_ = true;
    } else {
        drop_client_requests();
    }
}

void DaemonCore::radio_port_changed(bool open) {
    radio_open_ = open;
    clients_.broadcast_watchers(format_radio(open, prefix()));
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

void DaemonCore::on_radio(std::span<const RfResult> results) {
    radio_.heard(results, env().now_ms(), std::time(nullptr));
}

void DaemonCore::radio_code(const LineEvent& event, std::uint16_t units) {
    // No module heard it: the table of the power line's units is left alone.
    const std::string stamp = prefix();
    clients_.broadcast(format_line_event(event, stamp));
    clients_.broadcast_watchers(format_acted(event, units, stamp));
}

void DaemonCore::radio_repeat(const X10Command& command, std::string_view name) {
    if (port_lost()) return;
    // A held Dim comes every half second, and one address and Dim take a
    // second or more on the power line: what waits for the line already
    // takes the new steps, so that the dimming keeps pace with the remote
    // and stops soon after its release.
    if (queue_.fold_into_last(kRadioClient, command)) return;
    // Its own share of the queue, as a client's: a remote held down cannot
    // hold the line for minutes.
    if (queue_refusal(kRadioClient, kTooManyCommands)) {
        error("Radio code not repeated on the power line: 64 are waiting already.");
        return;
    }
    queue_.add_client(kRadioClient, command, std::string(name));
}

void DaemonCore::radio_security(std::uint8_t id, std::string_view name, const SensorReport* says) {
    const std::string stamp = prefix();
    clients_.broadcast(format_security(id, name, stamp));
    if (says != nullptr) clients_.broadcast_watchers(format_sensor(*says, stamp));
}

void DaemonCore::radio_sensor_missed(const SensorReport& report) {
    clients_.broadcast_watchers(format_sensor(report, prefix()));
}

void DaemonCore::power_failed() { states_.interface_lost_power(); }

void DaemonCore::macro_ran(int address) { clients_.broadcast(format_macro(address, prefix())); }

void DaemonCore::status_reply(const StatusReply& reply) {
    last_reply_ = reply;
    last_reply_time_ = std::time(nullptr);
    // The house the interface monitors, in the reply's own byte 7.
    int house = 0;
    int revision = 0;
    interfacetohuman(reply[7], &house, &revision);
    std::uint8_t bytes[14];
    std::copy(reply.begin(), reply.end(), bytes);
    if (house != 0) states_.learn_status_reply(house, bytes);
}
