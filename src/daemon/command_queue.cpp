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

void CommandQueue::add_answer(ClientId client, std::string_view line) {
    QueuedCommand queued;
    queued.client = client;
    queued.answer_in_turn = true;
    queued.line.assign(line);
    queued.queued_at = env().now_ms();
    queue_.push_back(std::move(queued));
}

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
