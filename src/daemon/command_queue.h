// The one queue of commands waiting for the interface, in the order they
// arrived: command files found in the scan folder and clients' commands.
// One transmission at a time takes them from its front.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "x10/x10_types.h"

using ClientId = std::uint32_t;

struct QueuedCommand {
    // A command file's name; empty for a client's command.
    std::string file;
    // A client's command: who sent it, what to send and the request as the
    // client's lines name it.
    ClientId client = 0;
    X10Command command;
    std::string request;
    // When it was first tried because the line was busy (env() clock); 0 while
    // it has not met a busy line.
    std::uint64_t busy_since = 0;
    // A client's other request that came while its commands waited: it is
    // answered in turn, so that the client's answers come in the order of
    // its requests.
    bool answer_in_turn = false;
    std::string line;

    bool from_file() const { return !file.empty(); }
};

class CommandQueue {
  public:
    // Queues the command file `name` unless it waits in the queue already.
    void add_file(std::string_view name);
    // Queues a client's command.
    void add_client(ClientId client, const X10Command& command, std::string request);
    // Queues a client's request line to be answered when its turn comes.
    void add_answer(ClientId client, std::string_view line);

    // Puts a command taken from the front back there: it keeps its place
    // before everything that came after it.
    void put_back(QueuedCommand command);

    bool empty() const { return queue_.empty(); }
    QueuedCommand& front() { return queue_.front(); }
    void pop_front();

    // How many of `client`'s commands and requests wait.
    unsigned waiting_for(ClientId client) const;
    // How many commands and requests of all clients wait, of clients gone
    // too.
    std::size_t clients_waiting() const;

    // Takes every client's entry out of the queue, in order, calling
    // `dropped` for each (the port is gone: commands are refused, requests
    // answered); command files stay, waiting for the port.
    template <typename Dropped>
    void drop_client_commands(Dropped dropped) {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->from_file()) {
                ++it;
                continue;
            }
            const QueuedCommand command = *it;
            it = queue_.erase(it);
            dropped(command);
        }
    }

  private:
    std::deque<QueuedCommand> queue_;
};
