#include "daemon/command_queue.h"

#include <algorithm>

#include "env/env.h"

void CommandQueue::add_file(std::string_view name) {
    const bool queued = std::any_of(queue_.begin(), queue_.end(),
                                    [&](const QueuedCommand& c) { return c.file == name; });
    if (queued) return;
    QueuedCommand command;
    command.file.assign(name);
    command.queued_at = env().now_ms();
    queue_.push_back(std::move(command));
}

void CommandQueue::add_client(ClientId client, const X10Command& command, std::string request) {
    QueuedCommand queued;
    queued.client = client;
    queued.command = command;
    queued.request = std::move(request);
    queued.queued_at = env().now_ms();
    queue_.push_back(std::move(queued));
}

bool CommandQueue::fold_into_last(ClientId client, const X10Command& command) {
    if (queue_.empty()) return false;
    QueuedCommand& last = queue_.back();
    if (!last.is_client_command() || last.client != client || last.in_flight) return false;
    X10Command& waiting = last.command;
    if (waiting.house != command.house || waiting.unit != command.unit ||
        waiting.function != command.function)
        return false;
    if (waiting.function == X10Function::dim || waiting.function == X10Function::bright) {
        if (waiting.dim_steps + command.dim_steps > kMaxDimSteps) return false;
        waiting.dim_steps += command.dim_steps;
        return true;
    }
    return waiting.extended_data == command.extended_data &&
           waiting.extended_command == command.extended_command;
}

void CommandQueue::add_answer(ClientId client, std::string_view line) {
    QueuedCommand queued;
    queued.client = client;
    queued.answer_in_turn = true;
    queued.line.assign(line);
    queued.queued_at = env().now_ms();
    queue_.push_back(std::move(queued));
}

// The queue must not be empty here.
void CommandQueue::pop_front() { queue_.pop_front(); }

unsigned CommandQueue::waiting_for(ClientId client) const {
    return static_cast<unsigned>(std::count_if(
        queue_.begin(), queue_.end(),
        [&](const QueuedCommand& c) { return !c.from_file() && c.client == client; }));
}

std::size_t CommandQueue::clients_waiting() const {
    return static_cast<std::size_t>(std::count_if(
        queue_.begin(), queue_.end(), [](const QueuedCommand& c) { return !c.from_file(); }));
}
